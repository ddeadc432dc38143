#pragma once

#include <cstdint>

namespace tamb::syntax {

// The units from a text's start that its first colouring covers when
// nothing is shown yet, and the reach either side of the focus of the
// window a tab switch parses of a long text.
inline constexpr int64_t kInitialColorLength = 12000;
// The longest text parsed whole on the main thread; a longer one's first
// colouring parses a prefix there, the whole in the background.
inline constexpr int64_t kMaxSyncParseLength = 400000;

} // namespace tamb::syntax
