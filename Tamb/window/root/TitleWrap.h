#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

// A title filled into at most `maxLines` lines no wider than `width`, as the
// measuring function (a font's advance of a UTF-8 text) sees them: pieces
// broken at spaces and filled greedily, a piece too long for a line broken
// with a hyphen. When more lines would be needed, the last kept line drops a
// trailing hyphen and then characters from its end until it fits with "…".
//
// Nothing when the width or the line budget is not positive, the title is
// empty, its first six characters do not fit, or a piece cannot be broken
// (not even one character fits beside a hyphen).
std::optional<std::vector<std::string>> wrapTitleLines(const std::string &title, int maxLines, double width,
                                                       const std::function<double(const std::string &)> &measure);

} // namespace tamb
