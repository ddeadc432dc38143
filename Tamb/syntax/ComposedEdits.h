#pragma once

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace tamb::syntax {

// The replacement (location, oldLength, newLength) that the earlier
// replacement followed by the one of (a, b) by n units make together:
// several edits before one reparse (the edits of one change, or keys typed
// in one turn) are followed as one.
inline std::tuple<int64_t, int64_t, int64_t> composedEdits(std::tuple<int64_t, int64_t, int64_t> earlier, int64_t a, int64_t b, int64_t n)
{
    const auto [location, oldLength, newLength] = earlier;
    // The span both touched, in the text between the two edits.
    const int64_t start = std::min(location, a);
    const int64_t end = std::max(location + newLength, a + b);
    return {start, end - (newLength - oldLength) - start, end + (n - b) - start};
}

} // namespace tamb::syntax
