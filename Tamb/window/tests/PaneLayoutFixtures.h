#pragma once

#include "foundation/Uuid.h"
#include "foundation/panes/PaneLayout.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tamb::panetest {

// A pane or split id that reads as its number in failure messages.
inline Uuid id(uint8_t n)
{
    Uuid::Bytes bytes{};
    bytes[15] = n;
    return Uuid(bytes);
}

inline PaneLayout split(uint8_t n, SplitOrientation axis, std::vector<double> weights, std::vector<PaneLayout> children)
{
    return PaneLayout::makeSplit(id(n), axis, std::move(weights), std::move(children));
}

} // namespace tamb::panetest
