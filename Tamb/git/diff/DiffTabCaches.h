#pragma once

#include "git/diff/DiffSyntaxHighlighting.h"

#include <cstdint>
#include <string>

namespace tamb {

// The colouring of a diff's old side, kept by its tab: valid while the old
// text (its fingerprint), the theme and the appearance are unchanged.
struct DiffOldSpans {
    uint64_t fingerprint = 0;
    std::string themeToken;
    bool dark = false;
    DiffSyntaxColoring::LineSpans spans;
};

// The incremental highlighter of a diff's new side, carried by its tab
// from one re-diff to the next so an edit re-colours only what changed.
struct DiffNewSpans {
    DiffSyntaxColoring::IncrementalHighlighter highlighter;
};

} // namespace tamb
