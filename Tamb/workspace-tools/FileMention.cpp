/*
 * Finds the "@" word being typed before a draft's caret and builds the text that replaces it once
 * a file is chosen.
 */
#include "workspace-tools/FileMention.h"

#include <algorithm>

namespace tamb {

namespace {

bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

bool isSpaceOrBreak(char16_t unit)
{
    switch (unit) {
    case u' ': case u'\t': case u'\n': case u'\r': case 0x0B: case 0x0C: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: return true;
    default: return unit >= 0x2000 && unit <= 0x200A;
    }
}

} // namespace

std::optional<MentionQuery> mentionQueryBeforeCaret(std::u16string_view text, size_t caret)
{
    const size_t end = std::min(caret, text.size());
    if (end == 0) return std::nullopt;
    // Walking back from the caret lets the nearest "@" decide: for "hi @src" with the caret at 7
    // the loop stops at index 3 and returns location 3, length 4 and query "src".
    for (size_t index = end; index-- > 0;) {
        const char16_t unit = text[index];
        if (!isSurrogate(unit) && isSpaceOrBreak(unit)) return std::nullopt;
        if (unit != u'@') continue;
        if (index > 0) {
            const char16_t before = text[index - 1];
            if (isSurrogate(before) || !isSpaceOrBreak(before)) return std::nullopt;
        }
        // With the caret right after the "@" the query is empty, but the mention still counts.
        return MentionQuery{index, end - index, std::u16string(text.substr(index + 1, end - index - 1))};
    }
    return std::nullopt;
}

std::string mentionToken(const std::string &relativePath)
{
    if (relativePath.find(' ') != std::string::npos) return "`" + relativePath + "`";
    return "@" + relativePath;
}

} // namespace tamb
