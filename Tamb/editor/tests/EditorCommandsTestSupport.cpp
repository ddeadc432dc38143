/*
 * Converts between a marked string, in which carets and selections are written as characters, and
 * plain UTF-16 text with a list of ranges. Parsing widens the notation first, so offsets count
 * UTF-16 units and not bytes; formatting narrows its result last, so it compares with ordinary
 * string literals. Both directions use the same backslash escape, which lets a literal bracket or
 * bar survive a round trip.
 */
#include "EditorCommandsTestSupport.h"

#include <QString>

#include <algorithm>
#include <map>

namespace tamb::editor::notation {

std::string utf8(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

std::u16string utf16(std::string_view text)
{
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return std::u16string(reinterpret_cast<const char16_t *>(string.utf16()), static_cast<size_t>(string.size()));
}

Marked parseMarked(std::string_view notation)
{
    Marked marked;
    const std::u16string units = utf16(notation);
    std::ptrdiff_t openAt = -1;
    bool escaped = false;
    for (char16_t unit : units) {
        // Marks are not appended to the text, so its size is the offset without them: "a[bc]d"
        // opens at 1, closes at 3 and gives {1, 2}.
        const auto here = static_cast<std::ptrdiff_t>(marked.text.size());
        if (escaped) {
            marked.text += unit;
            escaped = false;
        } else if (unit == u'\\') {
            escaped = true;
        } else if (unit == u'|') {
            marked.selections.push_back({here, 0});
        } else if (unit == u'[') {
            openAt = here;
        } else if (unit == u']') {
            marked.selections.push_back({openAt, here - openAt});
        } else {
            marked.text += unit;
        }
    }
    return marked;
}

std::string formatMarked(std::u16string_view text, const std::vector<TextRange> &selections)
{
    std::multimap<std::ptrdiff_t, char16_t> marks;
    for (const auto &selection : selections) {
        if (selection.length == 0) {
            marks.insert({selection.location, u'|'});
        } else {
            marks.insert({selection.location, u'['});
            marks.insert({selection.end(), u']'});
        }
    }
    std::u16string out;
    // Runs one step past the last unit so that a mark at the very end is written too.
    for (std::ptrdiff_t i = 0; i <= static_cast<std::ptrdiff_t>(text.size()); ++i) {
        // A closing mark before an opening one at the same place.
        auto [first, last] = marks.equal_range(i);
        std::vector<char16_t> here;
        for (auto it = first; it != last; ++it) here.push_back(it->second);
        // For "ab" with {1, 1} listed before {0, 1}, offset 1 collects "[" and then "]"; the sort
        // turns them round and the result is "[a][b]".
        std::stable_sort(here.begin(), here.end(), [](char16_t a, char16_t b) { return (a == u']') > (b == u']'); });
        out.append(here.begin(), here.end());
        if (i < static_cast<std::ptrdiff_t>(text.size())) {
            const char16_t unit = text[static_cast<size_t>(i)];
            if (unit == u'[' || unit == u']' || unit == u'|' || unit == u'\\') out += u'\\';
            out += unit;
        }
    }
    return utf8(out);
}

} // namespace tamb::editor::notation
