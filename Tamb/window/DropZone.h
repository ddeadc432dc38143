#pragma once

#include <optional>

#include "foundation/Uuid.h"

namespace tamb {

// The side of a pane (or of a layout node) where a drop would add a pane.
enum class SplitEdge { Left, Right, Top, Bottom };

// Where over a pane a drag is: one of its edges, or its body.
struct DropZone {
    std::optional<SplitEdge> edge; // none: the centre of the pane
    friend bool operator==(const DropZone &, const DropZone &) = default;
};

// Where a dragged tab would land.
struct PaneDropTarget {
    Uuid paneID;
    DropZone zone;
    std::optional<Uuid> outerNode; // the drop spans that layout node
    friend bool operator==(const PaneDropTarget &, const PaneDropTarget &) = default;
};

} // namespace tamb
