#pragma once

#include "assistant/model/TranscriptMode.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The reader's place in a transcript and the window of rows measured
// first: plain arithmetic over row keys and heights, so the view only
// gathers its numbers and applies the answers.
namespace tamb {

// A block row's key: "b<message id>#<index>[.<member>]".
struct BlockRowKey {
    std::string messageID;
    int index = 0;
    std::optional<int> member;
    friend bool operator==(const BlockRowKey &, const BlockRowKey &) = default;
};
std::string blockRowKey(const std::string &messageID, int index, std::optional<int> member);
// The parts of a block key; nothing for any other key, a message id that is
// not a UUID, or an index or member that is not a whole number.
std::optional<BlockRowKey> parseBlockRowKey(std::string_view key);

// A reader's place relative to a row: the distance from the row's top to
// the viewport's top edge, with the message the row belongs to and the
// mode the key was taken in.
struct RowPin {
    std::string key;
    double offset = 0;
    std::optional<std::string> message;
    TranscriptMode mode = TranscriptMode::Normal;
    friend bool operator==(const RowPin &, const RowPin &) = default;
};
// A pin for a block row's key; nothing for any other key.
std::optional<RowPin> rowPin(const std::string &key, double offset, TranscriptMode mode);

struct ResolvedPin {
    size_t row = 0;
    double offset = 0;
    friend bool operator==(const ResolvedPin &, const ResolvedPin &) = default;
};
// The row a pin designates: its own key while the mode is unchanged and the
// key still exists, else the first block row of its message at offset 0.
std::optional<ResolvedPin> resolvePin(const RowPin &pin, TranscriptMode mode, const std::vector<std::string> &rowKeys,
                                      const std::map<std::string, size_t> &rowIndexByKey);

// The scroll y that puts a resolved row at its offset, stacked under a
// bottom offset and clamped to the bottom target: min(bottom, offset
// above the rows + the rows before it + the pin's offset); nothing when the
// row lies outside the heights.
std::optional<double> pinnedScrollY(const std::vector<double> &heights, double bottomOffset, double bottomTarget, const ResolvedPin &pin);

// The scroll y that brings a target span into view, or nothing when it is
// already inside the visible span with an 8-point margin: its top then
// lands 30 % of the usable height (at most 140 points) below the top inset.
std::optional<double> revealScrollY(double targetTop, double targetBottom, double visibleTop, double visibleBottom, double topInset,
                                    double bottomInset);

// Where the live turn status shows over the status row, in the viewport's
// coordinates (the row's top and height, the top of the visible span and its
// foot above what floats over the transcript): the whole strip lifted to the
// foot while the reader is at the very end and the row lies just below it;
// the strip over its row while the row is wholly visible; only the glyph at
// the foot while the row lies below and the turn is live (or works in the
// background); otherwise nothing, and the canvas draws its resting glyph.
struct StatusStripPlace {
    enum class Shown { Nothing, Strip, Glyph };
    Shown shown = Shown::Nothing;
    double y = 0;
    // The view stands away from its row.
    bool held = false;
    friend bool operator==(const StatusStripPlace &, const StatusStripPlace &) = default;
};
StatusStripPlace statusStripPlace(double rowTop, double rowHeight, double visibleTop, double visibleFoot, bool scrolledOff, bool live);

// Where, from the strip's left edge, the chat's floating pills begin when
// they share the strip's line: the strip fades out before them. Nothing
// when there are no pills (a width of a point or less), when they lie
// above or below the strip, or when they begin past its right edge; 0 when
// they begin left of it. Both spans in one space, y growing downwards.
std::optional<double> statusStripFadePoint(double pillsX, double pillsTop, double pillsWidth, double pillsHeight, double stripX,
                                           double stripTop, double stripWidth, double stripHeight);

// The lazy window: the rows measured at a reload; the rest are placeholders
// until a backfill realises them.
namespace LazyWindow {
inline constexpr size_t none = std::numeric_limits<size_t>::max();
inline constexpr double startDelaySeconds = 0.26;
inline constexpr double chunkBudgetSeconds = 0.005;
inline constexpr double stepSeconds = 0.001;
inline constexpr double refreshSeconds = 0.35;
inline constexpr double aboveAnchor = 400;
inline constexpr double placeholderRowHeight = 12;

// max(h, 600) + 800 from the clip's height (when over 1) or else the
// screen's; 1400 without either.
double budget(std::optional<double> clipHeight, std::optional<double> screenHeight);

struct Bounds {
    // The first realised row; `none`: no window.
    size_t boundary = none;
    // The first row after the realised range; `none`: to the end.
    size_t tail = none;
    friend bool operator==(const Bounds &, const Bounds &) = default;
    bool spansEverything(size_t rowCount) const { return (boundary == none || boundary == 0) && (tail == none || tail >= rowCount); }
};

// Walks the rows for a reload: from the end back while the rounded-up
// estimates stay under the budget, or, around an anchor row that is not the
// last, down from it by measured heights within the budget and up by
// estimates within 400 points. A window that covers every row is no window.
// The budget below an anchor counts from the reader's place in it
// (`anchorOffset` below its top): a place low in a tall row still has a
// budget of measured rows under it.
Bounds build(size_t rowCount, std::optional<size_t> anchor, double budget, const std::function<double(size_t)> &estimate,
             const std::function<double(size_t)> &measure, double anchorOffset = 0);
} // namespace LazyWindow

} // namespace tamb
