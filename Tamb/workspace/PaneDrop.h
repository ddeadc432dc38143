#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "foundation/Uuid.h"
#include "foundation/panes/PaneLayout.h"

namespace tamb {

// Where on a pane a drop lands: one of its edge bands, or its body.
struct DropZone {
    std::optional<SplitEdge> edge; // none: the centre of the pane
    friend bool operator==(const DropZone &, const DropZone &) = default;
};

// Where a dragged item would land.
struct PaneDropTarget {
    Uuid paneID;
    DropZone zone;
    // For a drop on an outer edge of the layout: the layout node the new
    // pane would be placed beside. None for a drop on a pane.
    std::optional<Uuid> outerNode;
    friend bool operator==(const PaneDropTarget &, const PaneDropTarget &) = default;
};

std::ostream &operator<<(std::ostream &, const PaneDropTarget &);

// Whether a tab drop copies the tab instead of moving it.
enum class TabCopyDecision {
    Never = 0,
    WhenPossible = 1, // copy whenever the tab can be duplicated (asks whether a copy is possible)
    WithModifier = 2, // copy only while a copy modifier is held (every actual drop)
};

// What a dropped file carries besides its URL: where it was dragged from.
// Each case names the file it is about; an intent naming another file than
// the one dropped is ignored.
struct FileDropIntent {
    enum class Kind { Match, Diff, Location, Mode };
    Kind kind = Kind::Match;
    std::string path;
    // Match: the line (1-based), UTF-16 column and length, and the line's
    // text. Location: line, column and an optional end line.
    int line = 1;
    int column = 0;
    int length = 0;
    std::optional<int> endLine;
    std::optional<std::string> lineText;
    // Diff: the raw diff base. Mode: the raw base of a "diff" mode.
    std::optional<std::string> base;
    // Mode: "file", "diff" or "preview" (anything else counts as "file").
    std::string mode;
};

} // namespace tamb
