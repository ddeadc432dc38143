/*
 * Keeps a prefix's tree together with its length, changing both at once, and clips ranges to that
 * prefix.
 */
#include "syntax/ProvisionalParse.h"

#include <algorithm>

namespace tamb::syntax {

void ProvisionalParse::install(SyntaxTree tree, int64_t length)
{
    m_tree = std::move(tree);
    m_length = length;
}

std::optional<TextRange> ProvisionalParse::covered(TextRange range) const
{
    const int64_t end = std::min<int64_t>(range.end(), m_length);
    // True for an empty range, one starting at or past the prefix's end, and any when nothing is
    // installed.
    if (end <= range.location) return std::nullopt;
    range.length = end - range.location;
    return range;
}

void ProvisionalParse::reset()
{
    m_tree.reset();
    m_length = 0;
}

} // namespace tamb::syntax
