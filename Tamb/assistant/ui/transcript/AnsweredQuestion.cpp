/*
 * Rebuilds the questions of a question-tool call together with the answers the user gave. decode
 * takes answers from the call's input where it has them and otherwise reads them out of the tool's
 * result text. That text is free-form, so resultAnswers locates the known questions in it and
 * takes what lies between them, and splitChoices breaks a multiple-choice answer into option
 * labels. A question with no answer in either place still yields a record, with nothing chosen.
 */
#include "assistant/ui/transcript/AnsweredQuestion.h"

#include "foundation/Graphemes.h"
#include "foundation/JSONValue.h"

#include <algorithm>
#include <map>

namespace tamb {

namespace {

// The answers the result text records as "question"="answer" pairs. Each
// answer runs to the last double quote before the next pair, so an answer
// may itself hold quotes.
std::map<std::string, std::string> resultAnswers(const std::string &result, const std::vector<std::string> &questions)
{
    // `start` is where the quoted question begins and `end` is the first byte of its answer, just
    // past the opening quote.
    struct Marker {
        std::string question;
        size_t start = 0;
        size_t end = 0;
    };
    std::vector<Marker> markers;
    for (const std::string &question : questions) {
        // An empty question would search for a bare pair of quotes and could match unrelated text.
        if (question.empty()) continue;
        const std::string marker = "\"" + question + "\"=\"";
        const size_t at = result.find(marker);
        if (at != std::string::npos) markers.push_back({question, at, at + marker.size()});
    }
    // The text may list the pairs in another order than they were asked. Sorting by position makes
    // the next marker the bound of the current answer.
    std::stable_sort(markers.begin(), markers.end(), [](const Marker &a, const Marker &b) { return a.start < b.start; });
    std::map<std::string, std::string> answers;
    for (size_t i = 0; i < markers.size(); ++i) {
        const size_t begin = markers[i].end;
        size_t end = i + 1 < markers.size() ? markers[i + 1].start : result.size();
        // A question asked twice gives two markers at the same place, so the first would end
        // before it begins and the unsigned length would wrap round. Its region becomes empty
        // instead, and the second marker supplies the answer.
        if (end < begin) end = begin;
        const std::string_view region = std::string_view(result).substr(begin, end - begin);
        // With "A"="say "hi"", "B"="no" the region for A runs up to B's opening quote. Its last
        // quote is the closing one, so the answer is say "hi". A region without a quote records no
        // answer.
        const size_t quote = region.rfind('"');
        if (quote != std::string_view::npos && !answers.count(markers[i].question))
            answers.emplace(markers[i].question, std::string(region.substr(0, quote)));
    }
    return answers;
}

// A multiple-choice answer as the options it names, longest label first so
// that a label beginning with another wins; the rest is one free answer.
std::vector<std::string> splitChoices(const std::string &answer, const JSONValue &element)
{
    std::vector<std::string> labels;
    if (const JSONValue *options = element.find("options"); options && options->isArray()) {
        for (const JSONValue &option : *options->asArray())
            if (auto label = option.string("label"); label && !label->empty()) labels.push_back(*label);
    }
    // With labels "Red" and "Red, dark", the answer "Red, dark" would otherwise match "Red" and
    // leave "dark" as a free answer.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const std::string &a, const std::string &b) { return graphemeCount(a) > graphemeCount(b); });
    std::vector<std::string> chosen;
    std::string_view rest = answer;
    for (;;) {
        const std::string *match = nullptr;
        for (const std::string &label : labels) {
            if (rest.substr(0, label.size()) != label) continue;
            const std::string_view after = rest.substr(label.size());
            // A label counts only as a whole entry, ended by the separator or the end of the
            // answer, so "Red" does not match "Redwood".
            if (after.empty() || after.substr(0, 2) == ", ") {
                match = &label;
                break;
            }
        }
        // Labels are never empty, so a match always shortens the rest and the loop ends.
        if (!match) break;
        chosen.push_back(*match);
        rest.remove_prefix(match->size());
        if (rest.substr(0, 2) == ", ") rest.remove_prefix(2);
    }
    // From "Red, Blue, or teal, please" the first two are taken as labels and "or teal, please"
    // stays one entry, its comma included.
    if (!rest.empty()) chosen.emplace_back(rest);
    return chosen;
}

} // namespace

std::optional<std::vector<AnsweredQuestion>> AnsweredQuestion::decode(const JSONValue &input, const std::optional<std::string> &result)
{
    const JSONValue *questions = input.isObject() ? input.find("questions") : nullptr;
    if (!questions || !questions->isArray() || questions->asArray()->empty()) return std::nullopt;
    const JSONValue::Array &asked = *questions->asArray();

    std::map<std::string, std::vector<std::string>> inputAnswers;
    if (const JSONValue *answers = input.find("answers"); answers && answers->isObject()) {
        for (const auto &[question, value] : *answers->asObject()) {
            if (auto single = value.asString()) {
                // A single string is kept as one choice even for a multiple-choice question; only
                // answers read from the result text are split.
                inputAnswers[question] = {*single};
            } else if (const JSONValue::Array *list = value.asArray()) {
                std::vector<std::string> texts;
                for (const JSONValue &item : *list)
                    if (auto text = item.asString()) texts.push_back(*text);
                // A list without strings still makes an entry, and that entry keeps the result
                // text from being consulted for this question.
                inputAnswers[question] = std::move(texts);
            }
        }
    }
    std::map<std::string, std::string> fromResult;
    if (result) {
        std::vector<std::string> texts;
        for (const JSONValue &element : asked)
            if (auto text = element.string("question")) texts.push_back(*text);
        fromResult = resultAnswers(*result, texts);
    }

    std::vector<AnsweredQuestion> records;
    for (const JSONValue &element : asked) {
        AnsweredQuestion record;
        // The identity is new on every decode, so records of two decodes must be compared with ==,
        // which ignores it.
        record.id = Uuid::random();
        record.question = element.string("question").value_or("");
        record.header = element.string("header").value_or("");
        const bool multiple = element.boolean("multiSelect").value_or(false);
        if (auto given = inputAnswers.find(record.question); given != inputAnswers.end()) {
            record.chosen = given->second;
        } else if (auto read = fromResult.find(record.question); read != fromResult.end()) {
            record.chosen = multiple ? splitChoices(read->second, element) : std::vector<std::string>{read->second};
        }
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace tamb
