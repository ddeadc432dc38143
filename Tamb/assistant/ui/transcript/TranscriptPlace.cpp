/*
 * Works out scroll positions and row ranges from plain row keys and heights, holding no state of
 * its own. A reading place passes through three steps: a block key is parsed into a pin, the pin
 * is resolved to a row index against the current keys, and the heights before that row give the
 * scroll y. The other functions each answer one layout question, and an empty result means there
 * is nothing to move or show.
 */
#include "assistant/ui/transcript/TranscriptPlace.h"

#include "foundation/Uuid.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tamb {

namespace {

// The whole text must be a number that fits an int: "3x", "+3", " 3" and an overflowing value all
// fail. A leading minus is accepted, so "-1" reads as -1.
std::optional<int> wholeNumber(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::string blockRowKey(const std::string &messageID, int index, std::optional<int> member)
{
    return "b" + messageID + "#" + std::to_string(index) + (member ? "." + std::to_string(*member) : std::string());
}

std::optional<BlockRowKey> parseBlockRowKey(std::string_view key)
{
    if (key.empty() || key.front() != 'b') return std::nullopt;
    // The first '#' ends the id, which works because a UUID's text contains none.
    const size_t hash = key.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    const std::string_view id = key.substr(1, hash - 1);
    if (!Uuid::parse(id)) return std::nullopt;
    const std::string_view rest = key.substr(hash + 1);
    const size_t dot = rest.find('.');
    // Without a dot, `dot` is npos and substr takes all of `rest`.
    const auto index = wholeNumber(rest.substr(0, dot));
    if (!index) return std::nullopt;
    std::optional<int> member;
    if (dot != std::string_view::npos) {
        member = wholeNumber(rest.substr(dot + 1));
        // A dot promises a member, so "3." is refused rather than read as index 3 alone.
        if (!member) return std::nullopt;
    }
    return BlockRowKey{std::string(id), *index, member};
}

std::optional<RowPin> rowPin(const std::string &key, double offset, TranscriptMode mode)
{
    const auto parsed = parseBlockRowKey(key);
    if (!parsed) return std::nullopt;
    return RowPin{key, offset, parsed->messageID, mode};
}

std::optional<ResolvedPin> resolvePin(const RowPin &pin, TranscriptMode mode, const std::vector<std::string> &rowKeys,
                                      const std::map<std::string, size_t> &rowIndexByKey)
{
    // A key taken in another mode is not looked up even if the map holds it; the search by message
    // takes over.
    if (pin.mode == mode)
        if (const auto found = rowIndexByKey.find(pin.key); found != rowIndexByKey.end()) return ResolvedPin{found->second, pin.offset};
    if (!pin.message) return std::nullopt;
    for (size_t index = 0; index < rowKeys.size(); ++index) {
        const auto parsed = parseBlockRowKey(rowKeys[index]);
        // The saved offset was measured in a different row, so it is dropped for the row's top.
        if (parsed && parsed->messageID == *pin.message) return ResolvedPin{index, 0};
    }
    return std::nullopt;
}

// With heights 100, 50 and 80, a bottom offset of 20 and a pin at row 2 with offset 10, the answer
// is 20 + 150 + 10 = 180, or 150 if that is the bottom target. Only the upper end is clamped.
std::optional<double> pinnedScrollY(const std::vector<double> &heights, double bottomOffset, double bottomTarget, const ResolvedPin &pin)
{
    if (pin.row >= heights.size()) return std::nullopt;
    double above = bottomOffset;
    for (size_t index = 0; index < pin.row; ++index) above += heights[index];
    return std::min(bottomTarget, above + pin.offset);
}

std::optional<double> revealScrollY(double targetTop, double targetBottom, double visibleTop, double visibleBottom, double topInset,
                                    double bottomInset)
{
    const double top = visibleTop + topInset;
    const double bottom = visibleBottom - bottomInset;
    const double usable = bottom - top;
    // A target taller than the usable span less both margins can't pass this test, so it gets a
    // position on each call.
    if (targetTop >= top + 8 && targetBottom <= bottom - 8) return std::nullopt;
    // Insets that overlap leave a negative usable height, and the margin is then 0. A usable
    // height of 700 gives 210, capped at 140.
    const double margin = usable >= 0 ? std::min(usable * 0.3, 140.0) : 0;
    return targetTop - topInset - margin;
}

StatusStripPlace statusStripPlace(double rowTop, double rowHeight, double visibleTop, double visibleFoot, bool scrolledOff, bool live)
{
    const double liftedTop = visibleFoot - rowHeight;
    // The half point of slack here and below absorbs rounding, so a row resting at the foot counts
    // as in place, not below it.
    const bool belowFold = rowTop > liftedTop + 0.5;
    const bool fitsLifted = liftedTop >= visibleTop - 0.5;
    const bool inPlace = rowTop >= visibleTop - 0.5 && rowTop + rowHeight <= visibleFoot + 0.5;
    using Shown = StatusStripPlace::Shown;
    StatusStripPlace place;
    // Order matters between the first and third cases: both need a row below the fold with room to
    // lift, and the glyph is left for a reader who has scrolled off.
    if (belowFold && !scrolledOff && fitsLifted) place = {Shown::Strip, liftedTop};
    else if (inPlace) place = {Shown::Strip, rowTop};
    else if (belowFold && fitsLifted && live) place = {Shown::Glyph, liftedTop};
    else return {};
    place.held = std::abs(place.y - rowTop) > 0.5;
    return place;
}

std::optional<double> statusStripFadePoint(double pillsX, double pillsTop, double pillsWidth, double pillsHeight, double stripX,
                                           double stripTop, double stripWidth, double stripHeight)
{
    if (pillsWidth <= 1) return std::nullopt;
    // The comparisons are strict, so pills that merely touch the strip's top or bottom edge don't
    // share its line.
    if (!(pillsTop < stripTop + stripHeight && pillsTop + pillsHeight > stripTop)) return std::nullopt;
    const double offset = pillsX - stripX;
    if (offset >= stripWidth) return std::nullopt;
    return std::max(offset, 0.0);
}

namespace LazyWindow {

double budget(std::optional<double> clipHeight, std::optional<double> screenHeight)
{
    std::optional<double> height;
    if (clipHeight && *clipHeight > 1) height = clipHeight;
    else if (screenHeight && *screenHeight > 0) height = screenHeight;
    if (!height) return 1400;
    // A clip of 300 gives 1400, the same as having no height at all, and one of 900 gives 1700.
    return std::max(*height, 600.0) + 800;
}

Bounds build(size_t rowCount, std::optional<size_t> anchor, double budget, const std::function<double(size_t)> &estimate,
             const std::function<double(size_t)> &measure, double anchorOffset)
{
    Bounds bounds;
    // This also takes in an anchor past the last row and an empty transcript, so the other branch
    // can index from the anchor.
    if (!anchor || *anchor + 1 >= rowCount) {
        bounds.boundary = rowCount;
        if (budget > 0) {
            double sum = 0;
            // The sum is tested before a row is added, so the row that crosses the budget is
            // included: rows of 300 under a budget of 1000 realise four.
            for (size_t index = rowCount; index > 0 && sum < budget;) {
                --index;
                sum += std::ceil(estimate(index));
                bounds.boundary = index;
            }
        }
    } else {
        // Starting below zero extends the budget by the part of the anchor already scrolled past:
        // an offset of 500 and a budget of 1400 measure rows until they total 1900.
        double below = -std::max(0.0, anchorOffset);
        size_t next = *anchor;
        while (next < rowCount && below < budget) below += std::ceil(measure(next++));
        bounds.tail = next;
        bounds.boundary = *anchor;
        double above = 0;
        for (size_t index = *anchor; index > 0 && above < aboveAnchor;) {
            --index;
            above += std::ceil(estimate(index));
            bounds.boundary = index;
        }
    }
    if (bounds.spansEverything(rowCount)) return Bounds{};
    return bounds;
}

} // namespace LazyWindow

} // namespace tamb
