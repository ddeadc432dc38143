/*
 * Turns selected text into what a chat's draft receives. A text view's UTF-16 selection is
 * bounded, converted to UTF-8 and then cleaned. A filled-in context is written out as a fenced
 * block under its location when it has a path, and as a block quote otherwise. The menu verbs that
 * pick the target chat are a fixed table.
 */
#include "foundation/ask/SelectionAskContext.h"
#include "foundation/ask/SelectionAskMenu.h"

#include "foundation/Graphemes.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>
#include <vector>

namespace tamb {
// A selection of white space alone asks nothing.
bool SelectionAskContext::isBlank() const
{
    return trimmed(text, WhiteSpace::Unicode).empty();
}

std::string SelectionAskContext::quotedText() const
{
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    for (;;) {
        const size_t end = rest.find('\n');
        // With no line feed left, end is npos and the whole rest is the last line. Text ending in
        // a line feed gives a final empty line, which is dropped below.
        lines.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    while (!lines.empty() && trimmed(lines.front(), WhiteSpace::Unicode).empty()) lines.erase(lines.begin());
    while (!lines.empty() && trimmed(lines.back(), WhiteSpace::Unicode).empty()) lines.pop_back();
    std::string quoted;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) quoted += "\n";
        // Only an empty line is a bare ">"; a line of spaces keeps them.
        quoted += lines[i].empty() ? std::string(">") : "> " + std::string(lines[i]);
    }
    return quoted;
}

std::optional<std::string> SelectionAskContext::location() const
{
    if (!path) return std::nullopt;
    if (!lines) return *path;
    if (lines->first == lines->second) return *path + ":" + std::to_string(lines->first);
    return *path + ":" + std::to_string(lines->first) + "-" + std::to_string(lines->second);
}

std::string SelectionAskContext::promptBlock() const
{
    const std::optional<std::string> where = location();
    if (!where) {
        const std::string quoted = quotedText();
        return quoted.empty() ? std::string() : quoted + "\n\n";
    }
    size_t longestRun = 0;
    size_t run = 0;
    for (char c : text) {
        run = c == '`' ? run + 1 : 0;
        longestRun = std::max(longestRun, run);
    }
    // A fence closes at a run of backticks at least as long as its own, so a longest run of 4 gets
    // a fence of 5; runs of up to 2 get the usual 3.
    const std::string fence(std::max<size_t>(3, longestRun + 1), '`');
    return "`" + *where + "`\n" + fence + language + "\n" + text + "\n" + fence + "\n\n";
}

std::optional<std::string> SelectionAskContext::cleanSelection(std::string_view text)
{
    if (trimmed(text, WhiteSpace::Unicode).empty()) return std::nullopt;
    std::string kept = text.size() > selectionPromptByteLimit ? leadingGraphemes(text, int64_t(selectionPromptByteLimit)) : std::string(text);
    static constexpr std::string_view wordJoiner = "\xE2\x81\xA0";
    // After an erase the search goes on from the same place, where the next joiner of a run may
    // now stand.
    for (size_t at = kept.find(wordJoiner); at != std::string::npos; at = kept.find(wordJoiner, at)) kept.erase(at, wordJoiner.size());
    return kept;
}

std::string SelectionAskContext::capText(std::string_view text)
{
    // Fewer bytes than the limit cannot hold more characters than it.
    if (text.size() <= promptClipCharacters || size_t(graphemeCount(text)) <= promptClipCharacters) return std::string(text);
    // The mark comes on top of the 4,000 characters, so the result is longer than the limit.
    return leadingGraphemes(text, int64_t(promptClipCharacters)) + std::string(promptClipMark);
}

std::optional<std::string> SelectionAskContext::textViewSelection(std::u16string_view text, TextRange selected)
{
    // The signs are tested here, before a location or length is cast to size_t, where a negative
    // one would become huge.
    if (selected.length <= 0 || selected.location < 0 || size_t(selected.end()) > text.size()) return std::nullopt;
    size_t length = std::min(size_t(selected.length), selectionPromptUnitLimit);
    // A cut between the halves of a pair would leave a broken character.
    if (length < size_t(selected.length)) {
        // When the unit at place 15,999 of the selection is a high surrogate, its other half lies
        // past the cut, so 15,999 units are kept.
        const char16_t last = text[size_t(selected.location) + length - 1];
        if (last >= 0xD800 && last <= 0xDBFF) --length;
    }
    return cleanSelection(utf8FromUtf16(text.substr(size_t(selected.location), length)));
}

namespace SelectionAskMenu {

const std::array<Verb, 2> &verbs()
{
    static const std::array<Verb, 2> table = {
        Verb{SelectionAskTarget::currentChat, "Ask Assistant", "sparkles", "askAboutSelection"},
        Verb{SelectionAskTarget::newChat, "Ask Assistant in New Tab", "plus.bubble", "askAboutSelectionInNewTab"},
    };
    return table;
}

} // namespace SelectionAskMenu

} // namespace tamb
