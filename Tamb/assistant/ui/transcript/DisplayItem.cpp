/*
 * Prepares an assistant turn's items for the transcript: it cuts findings reports out of prose,
 * rejoins sentences split by tool runs, gathers tools into groups, and gives an item its key and
 * the body drawn when it is open. The list steps move items along instead of copying them, so a
 * moved item's content must not be read again. Sentence mending rests on a test of the two
 * characters that meet at the cut.
 */
#include "assistant/ui/transcript/DisplayItem.h"

#include <algorithm>

#include "foundation/Graphemes.h"
#include "foundation/WhiteSpace.h"

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

namespace tamb {

namespace {

// The first code point of the text's first or last user-perceived
// character; 0 for an empty text. Only the edge of the text is decoded.
char32_t edgeCharacter(std::string_view text, bool last)
{
    if (text.empty()) return 0;
    constexpr size_t window = 64;
    std::string_view part = text;
    if (last && text.size() > window) {
        // The cut may land inside a UTF-8 sequence; continuation bytes (10xxxxxx) are skipped so
        // that decoding starts on a whole code point.
        size_t start = text.size() - window;
        while (start < text.size() && (static_cast<unsigned char>(text[start]) >> 6) == 2) ++start;
        part = text.substr(start);
    } else if (!last && text.size() > window) {
        // A character cut at the far end does no harm, as only the first code point is read.
        part = text.substr(0, window);
    }
    const QString string = QString::fromUtf8(part.data(), qsizetype(part.size()));
    if (string.isEmpty()) return 0;
    qsizetype start = 0;
    if (last) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
        finder.toEnd();
        // Steps back over a whole grapheme: for "e" followed by a combining accent it lands on the
        // "e", so the caller tests the letter and not the mark.
        start = finder.toPreviousBoundary();
        if (start < 0) start = 0;
    }
    const QChar unit = string.at(start);
    if (unit.isHighSurrogate() && start + 1 < string.size()) return QChar::surrogateToUcs4(unit, string.at(start + 1));
    return unit.unicode();
}

bool isApostrophe(char32_t point) { return point == '\'' || point == 0x2019; }

} // namespace

std::string DisplayItem::rowKey() const
{
    // `kind()` is the variant's index cast, so the enum and the variant must list their cases in
    // the same order.
    switch (kind()) {
    case Kind::Text: return "text";
    // Text past the first 40 graphemes is left out, so a passage that grows beyond them keeps its
    // key.
    case Kind::Thinking: return "thinking:" + leadingGraphemes(as<Thinking>()->text, 40);
    case Kind::Tool: {
        const Tool &tool = *as<Tool>();
        return "tool:" + tool.name + ":" + tool.title + ":" + tool.subtitle.value_or("");
    }
    case Kind::Edit: return "edit:" + as<Edit>()->verb + ":" + as<Edit>()->file;
    case Kind::Read: return "read:" + as<Read>()->file;
    case Kind::Todos: return "todos";
    case Kind::Findings: return "findings";
    case Kind::Image: return "image";
    case Kind::Agent: return "agent:" + as<Agent>()->kind.value_or("") + ":" + as<Agent>()->description.value_or("");
    case Kind::AnsweredQuestion: return "question";
    }
    return "text";
}

std::optional<DisplayItem::DrawnBody> DisplayItem::drawnBody() const
{
    if (const auto *thinking = as<Thinking>()) return DrawnBody{DrawnBody::Prose{thinking->text}};
    // A result holding just the input's text is not empty either, so that text is drawn even while
    // the output is awaited.
    if (const auto *tool = as<Tool>()) {
        // A failed call's output is what says why it failed: it shows too.
        // Without output the body says why it is empty: still running, or
        // nothing came.
        if (tool->result && !tool->result.empty()) return DrawnBody{DrawnBody::Code{tool->result}};
        return DrawnBody{DrawnBody::Code{tool->running ? "Running\u2026" : "(no output)"}};
    }
    if (const auto *agent = as<Agent>()) {
        if (agent->result && !agent->result->empty()) return DrawnBody{DrawnBody::Report{*agent->result, false}};
        return DrawnBody{DrawnBody::Report{agent->running ? "Running\u2026" : "(no output)", true}};
    }
    if (const auto *edit = as<Edit>()) {
        if (!edit->diff->lines.empty()) return DrawnBody{DrawnBody::Diff{edit->diff, edit->url}};
        return std::nullopt;
    }
    if (const auto *read = as<Read>()) {
        if (!read->content.text().empty()) return DrawnBody{DrawnBody::Read{read->url, read->content}};
        return std::nullopt;
    }
    if (const auto *findings = as<Findings>()) {
        if (!findings->findings.empty()) return DrawnBody{DrawnBody::Findings{findings->findings}};
        return std::nullopt;
    }
    // Text, to-dos, images and answered questions have no separate body to open.
    return std::nullopt;
}

void flushPendingItems(std::vector<DisplayItem> &pending, std::vector<TranscriptEntry> &entries)
{
    const size_t toolCount = size_t(std::count_if(pending.begin(), pending.end(), [](const DisplayItem &item) { return item.isToolLike(); }));
    // Read, image, edit, image becomes a group of the read and the edit, then one item with both
    // images; a read and an image stay two entries in their order. A group carries over only
    // tool-like items and images, so `pending` should hold nothing else.
    if (toolCount < 2) {
        for (DisplayItem &item : pending) entries.push_back({std::move(item)});
    } else {
        // The tools move into the group; the run's images follow it as one item.
        std::vector<DisplayItem> tools;
        tools.reserve(toolCount);
        for (DisplayItem &item : pending)
            if (item.isToolLike()) tools.push_back(std::move(item));
        entries.push_back({TranscriptEntry::Group{std::move(tools)}});
        DisplayItem::Image images;
        // The moved-from tools are still in `pending`, but a moved variant keeps its alternative,
        // so this test passes over them.
        for (const DisplayItem &item : pending)
            if (const auto *image = item.as<DisplayItem::Image>()) images.images.insert(images.images.end(), image->images.begin(), image->images.end());
        if (!images.images.empty()) entries.push_back({DisplayItem{std::move(images)}});
    }
    pending.clear();
}

std::vector<DisplayItem> splitFindings(const std::string &text)
{
    const std::optional<Finding::Found> found = Finding::extract(text);
    std::vector<DisplayItem> items;
    // Made in place: an initializer list would copy a text of megabytes twice.
    if (!found) {
        // Without a report the text is kept untrimmed, and even an empty one gives an item.
        items.push_back(DisplayItem{DisplayItem::Text{text}});
        return items;
    }
    const std::string_view all = text;
    if (auto before = trimmed(all.substr(0, found->begin), WhiteSpace::Unicode); !before.empty())
        items.push_back({DisplayItem::Text{std::string(before)}});
    items.push_back({DisplayItem::Findings{found->findings}});
    if (auto after = trimmed(all.substr(found->end), WhiteSpace::Unicode); !after.empty())
        items.push_back({DisplayItem::Text{std::string(after)}});
    return items;
}

bool continuesSentence(std::string_view first, std::string_view second)
{
    if (first.empty() || second.empty()) return false;
    const char32_t last = edgeCharacter(first, true);
    // "don" and "'t" continue, as do "index" and "ing"; "Done." fails on its full stop and "the "
    // on its trailing space. The halves are later joined with nothing between them.
    if (!(QChar::isLetterOrNumber(last) || isApostrophe(last) || last == '-')) return false;
    const char32_t next = edgeCharacter(second, false);
    if (isWhiteSpace(next, WhiteSpace::Unicode)) return false;
    return QChar::isLower(next) || QChar::isNumber(next) || isApostrophe(next);
}

std::vector<DisplayItem> mendSplitSentences(std::vector<DisplayItem> items)
{
    std::vector<DisplayItem> mended;
    mended.reserve(items.size());
    size_t index = 0;
    while (index < items.size()) {
        const auto *text = items[index].as<DisplayItem::Text>();
        if (text) {
            size_t after = index + 1;
            while (after < items.size() && items[after].isToolLike()) ++after;
            // At least one tool-like item must lie between; two adjacent texts are left apart.
            if (after > index + 1 && after < items.size()) {
                const auto *next = items[after].as<DisplayItem::Text>();
                if (next && continuesSentence(text->text, next->text)) {
                    mended.push_back({DisplayItem::Text{text->text + next->text}});
                    for (size_t k = index + 1; k < after; ++k) mended.push_back(std::move(items[k]));
                    // Steps past the second text, whose words are already in the joined one.
                    index = after + 1;
                    continue;
                }
            }
        }
        mended.push_back(std::move(items[index]));
        ++index;
    }
    return mended;
}

} // namespace tamb
