/*
 * Walks a user through a request's questions and collects the answers. Picks and typed text are
 * kept by question text, not by position, so moving back and forth loses nothing. Lookups go
 * through current(), which gives null for a request without questions, and the methods that use it
 * then do nothing or return an empty result. answers() reads every question at the end, while
 * progress() and the constructor carry the state from one card to the next.
 */
#include "assistant/ui/cards/QuestionCardModel.h"

#include <algorithm>

#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// Only spaces and tabs: a line break alone is an answer.
std::string trimSpacesAndTabs(const std::string &text) { return std::string(trimmed(text, WhiteSpace::SpacesAndTabs)); }

} // namespace

QuestionCardModel::QuestionCardModel(AssistantQuestionRequest request, const std::optional<AssistantQuestionProgress> &stored)
    : m_request(std::move(request))
{
    if (stored && stored->requestID == m_request.id) {
        // The inner max keeps the upper bound at 0 for a request without questions, as std::clamp
        // needs a low bound no higher than the high one. With 3 questions, a stored 7 becomes 2.
        m_index = std::clamp(stored->index, 0, std::max(count() - 1, 0));
        m_picks = stored->picks;
        m_other = stored->other;
        m_minimized = stored->minimized;
    }
}

const AssistantQuestion *QuestionCardModel::current() const
{
    if (m_index < 0 || m_index >= count()) return nullptr;
    return &m_request.questions[size_t(m_index)];
}

std::string QuestionCardModel::otherText() const
{
    const AssistantQuestion *question = current();
    if (!question) return {};
    auto found = m_other.find(question->text);
    return found == m_other.end() ? std::string() : found->second;
}

std::string QuestionCardModel::trimmedOther() const { return trimSpacesAndTabs(otherText()); }

bool QuestionCardModel::isPicked(const std::string &label) const
{
    const AssistantQuestion *question = current();
    if (!question) return false;
    auto found = m_picks.find(question->text);
    return found != m_picks.end() && found->second.count(label);
}

bool QuestionCardModel::hasAnswer() const
{
    const AssistantQuestion *question = current();
    if (!question) return false;
    auto found = m_picks.find(question->text);
    // An entry may exist with an empty set, left by an unpicked option or a typed answer, so
    // finding the key is not enough.
    return (found != m_picks.end() && !found->second.empty()) || !trimmedOther().empty();
}

std::string QuestionCardModel::primaryTitle() const
{
    if (isLast()) return "Submit";
    return hasAnswer() ? "Next" : "Skip";
}

QuestionCardModel::Step QuestionCardModel::togglePick(const std::string &label)
{
    const AssistantQuestion *question = current();
    if (!question) return Step::Stayed;
    std::set<std::string> &picked = m_picks[question->text];
    if (question->multiSelect) {
        // erase returns how many labels it removed: 0 means the label was not picked, so it is
        // added.
        if (!picked.erase(label)) picked.insert(label);
        return Step::Stayed;
    }
    picked = {label};
    m_other[question->text] = "";
    return advance();
}

void QuestionCardModel::setOther(const std::string &text)
{
    const AssistantQuestion *question = current();
    if (!question) return;
    m_other[question->text] = text;
    // Emptying the field leaves the pick alone; only real text replaces it.
    if (!text.empty() && !question->multiSelect) m_picks[question->text].clear();
}

QuestionCardModel::Step QuestionCardModel::advance()
{
    // A request without questions counts as last too, so it submits and the index stays at 0.
    if (!isLast()) {
        ++m_index;
        return Step::Moved;
    }
    return Step::Submit;
}

void QuestionCardModel::goBack()
{
    if (m_index > 0) --m_index;
}

void QuestionCardModel::stepBy(int offset)
{
    const int n = count();
    if (n == 0) return;
    // The remainder keeps the sign in C++, hence the added n: from 0 by -1 among 3, -1 + 3 gives
    // 2.
    m_index = ((m_index + offset) % n + n) % n;
}

std::map<std::string, AssistantAnswer> QuestionCardModel::answers() const
{
    std::map<std::string, AssistantAnswer> record;
    for (const AssistantQuestion &question : m_request.questions) {
        std::vector<std::string> chosen;
        // Walks the options, not the set, which is sorted by label; a stored label that no option
        // carries is dropped.
        if (auto picked = m_picks.find(question.text); picked != m_picks.end())
            for (const AssistantQuestion::Option &option : question.options)
                if (picked->second.count(option.label)) chosen.push_back(option.label);
        std::string free;
        if (auto typed = m_other.find(question.text); typed != m_other.end()) free = trimSpacesAndTabs(typed->second);
        if (question.multiSelect) {
            if (!free.empty()) chosen.push_back(free);
            if (!chosen.empty()) record[question.text] = chosen;
        } else if (!free.empty()) {
            record[question.text] = free;
        } else if (!chosen.empty()) {
            record[question.text] = chosen.front();
        }
    }
    return record;
}

AssistantQuestionProgress QuestionCardModel::progress() const
{
    return {m_request.id, m_index, m_picks, m_other, m_minimized};
}

} // namespace tamb
