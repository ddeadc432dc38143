/*
 * Installs trees and turns offsets into tree-sitter points, counting newlines only between the
 * last offset asked for and the new one.
 */
#include "syntax/DocumentTree.h"

#include "syntax/TextPositions.h"

#include <algorithm>

namespace tamb::syntax {

void DocumentTree::install(SyntaxTree tree)
{
    m_tree = std::move(tree);
    ++m_generation;
}

TSPoint DocumentTree::pointForOffset(int64_t offset, const TextSource &text)
{
    const int64_t length = text.length();
    const int64_t p = std::min(offset, length);
    std::pair<int64_t, int64_t> cached{0, 0};
    // A known offset past the text's end is ignored, and counting starts at offset 0, row 0.
    if (m_knownPoint && m_knownPoint->first <= length) cached = *m_knownPoint;
    int64_t row = cached.second;
    if (p > cached.first) row += countNewlines(text, {static_cast<std::ptrdiff_t>(cached.first), static_cast<std::ptrdiff_t>(p - cached.first)});
    else if (p < cached.first) row -= countNewlines(text, {static_cast<std::ptrdiff_t>(p), static_cast<std::ptrdiff_t>(cached.first - p)});
    m_knownPoint = std::make_pair(p, row);
    const int64_t start = lineStart(p, text);
    // Two bytes per UTF-16 unit: offset 7 on a line starting at 4 gives column 6.
    return {static_cast<uint32_t>(row), static_cast<uint32_t>(2 * (offset - start))};
}

} // namespace tamb::syntax
