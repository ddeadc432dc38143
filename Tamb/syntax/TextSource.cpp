/*
 * Builds strings from a text source through its virtual copyCharacters, which the two in-memory
 * sources implement as a plain memory copy.
 */
#include "syntax/TextSource.h"

#include <algorithm>
#include <cstring>

namespace tamb::syntax {

std::u16string TextSource::substring(TextRange range) const
{
    std::u16string out(static_cast<size_t>(std::max<std::ptrdiff_t>(range.length, 0)), u'\0');
    if (!out.empty()) copyCharacters(range, out.data());
    return out;
}

std::u16string TextSource::clippedSubstring(TextRange range) const
{
    int64_t start = std::clamp<int64_t>(range.location, 0, length());
    // The lower bound start keeps the length from going negative: of 10 units, {8, 5} leaves 8 to
    // 10 and {12, 3} leaves nothing.
    int64_t end = std::clamp<int64_t>(range.end(), start, length());
    return substring({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)});
}

void U16TextSource::copyCharacters(TextRange range, char16_t *out) const
{
    std::memcpy(out, m_text.data() + range.location, static_cast<size_t>(range.length) * sizeof(char16_t));
}

void OwnedU16TextSource::copyCharacters(TextRange range, char16_t *out) const
{
    std::memcpy(out, m_text.data() + range.location, static_cast<size_t>(range.length) * sizeof(char16_t));
}

} // namespace tamb::syntax
