/*
 * Finds the differing middle of two texts by measuring their common prefix, then their common
 * suffix, and shrinks either one that would split a surrogate pair.
 */
#include "foundation/MinimalEdit.h"

#include <algorithm>

namespace tamb {

std::optional<MinimalEdit> minimalEdit(std::u16string_view oldText, std::u16string_view newText)
{
    const size_t shorter = std::min(oldText.size(), newText.size());
    const auto firstDifference = std::mismatch(oldText.begin(), oldText.begin() + std::ptrdiff_t(shorter), newText.begin());
    size_t prefix = size_t(firstDifference.first - oldText.begin());
    if (prefix == oldText.size() && prefix == newText.size()) return std::nullopt;
    size_t suffix = 0;
    // The suffix may use only what the prefix left of the shorter text, so the two never overlap.
    // From "aa" to "aaa" the prefix is 2 and room 0, giving an insertion of "a" at 2.
    const size_t room = shorter - prefix;
    while (suffix < room && oldText[oldText.size() - 1 - suffix] == newText[newText.size() - 1 - suffix]) ++suffix;
    // Never cut between the halves of a surrogate pair.
    if (prefix > 0 && oldText[prefix - 1] >= 0xD800 && oldText[prefix - 1] <= 0xDBFF) --prefix;
    if (suffix > 0 && oldText[oldText.size() - suffix] >= 0xDC00 && oldText[oldText.size() - suffix] <= 0xDFFF) --suffix;
    MinimalEdit edit;
    edit.range = TextRange{std::ptrdiff_t(prefix), std::ptrdiff_t(oldText.size() - suffix - prefix)};
    edit.replacement = std::u16string(newText.substr(prefix, newText.size() - suffix - prefix));
    return edit;
}

} // namespace tamb
