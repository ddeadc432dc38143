#pragma once

#include "foundation/TextRange.h"

#include <string>

namespace tamb {

// A run of typing in a diff's editable side that is being merged into one
// undo step: where it began, what it replaced and inserted so far, the
// caret on either side of it, and when it last grew (seconds of uptime).
struct DiffUndoRun {
    int location = 0;      // UTF-16 offset in the new side's text
    std::string replaced;  // UTF-8
    std::string inserted;  // UTF-8
    TextRange caretBefore;
    TextRange caretAfter;
    double lastAt = 0;

    friend bool operator==(const DiffUndoRun &, const DiffUndoRun &) = default;
};

} // namespace tamb
