#pragma once

#include <optional>

namespace tamb {

class SidebarSelectionBand;

// What a row glide knows of its list's scroll view, in the list's document
// coordinates (y grows downwards): the visible stretch, the content insets
// and the heights.
struct GlideViewport {
    double visibleMinY = 0;
    double visibleMaxY = 0;
    double topInset = 0;
    double bottomInset = 0;
    double documentHeight = 0;
    double clipHeight = 0; // the visible height, insets included
};

struct RowSpan {
    double minY = 0;
    double maxY = 0;
    double height() const { return maxY - minY; }
};

// The smooth scroll of one sidebar list towards a row the keyboard moved
// to: the row lands in the comfortable part of the visible area (at least
// a row height from the edges when there is room), gliding by
// 1 − 0.54^(frame time × 60) of the remaining distance per frame and
// settling within half a point. A target farther than 1.5 visible heights
// is jumped to, as is every target while the system asks to reduce motion.
// An attached band glides on the same frames. The owner runs the frames
// (`step`) while `wantsFrames()`; plain arithmetic, main thread only.
class SidebarRowGlide {
public:
    static constexpr double glideBase = 0.54;
    static constexpr double maxLagFactor = 1.5;
    static constexpr double minFrameSeconds = 1.0 / 240.0;

    struct Range {
        double top = 0;
        double bottom = 0;
    };
    static Range comfortablePart(const GlideViewport &viewport, const RowSpan &row);
    // The share of the remaining distance one frame of this length moves.
    static double frameFraction(double frameSeconds);
    // Rounds to the device pixel grid, halves away from zero.
    static double pixelRounded(double value, double scale);

    bool needsGlide(const GlideViewport &viewport, const RowSpan &row, bool reduceMotion) const;
    // Aims at a row. Answers the origin to jump to at once, or none when the
    // row is already comfortable or a glide was started.
    std::optional<double> glide(const GlideViewport &viewport, const RowSpan &row, double currentOrigin, bool reduceMotion);
    // One frame: the origin to scroll to (pixel-rounded), none when the
    // scroll does not move. The band advances by the same fraction.
    std::optional<double> step(double fraction, double scale);
    void stop() { m_gliding = false; }
    bool gliding() const { return m_gliding; }
    bool wantsFrames() const;
    double target() const { return m_target; }
    double current() const { return m_current; }

    SidebarSelectionBand *band = nullptr;

private:
    double m_target = 0;
    double m_current = 0;
    bool m_gliding = false;
};

// The selection band of the file outline: a rounded rectangle inset 9
// points from the list's sides behind the selected row, which glides from
// row to row with the row glide's frames. A move of more than ten row
// heights jumps, and a hidden band shows up in place.
class SidebarSelectionBand {
public:
    static constexpr int maxGlideRows = 10;
    static constexpr double sideInset = 9;
    static constexpr double corner = 8;

    void glideTo(const RowSpan &row);
    void snapTo(const RowSpan &row);
    void hide() { m_visible = false; m_gliding = false; }
    // One frame; true while the band still glides.
    bool advance(double fraction);

    bool visible() const { return m_visible; }
    bool gliding() const { return m_gliding; }
    double displayedY() const { return m_displayedY; }
    double targetY() const { return m_targetY; }
    double height() const { return m_height; }
    bool focused = true;

private:
    double m_displayedY = 0;
    double m_targetY = 0;
    double m_height = 0;
    bool m_gliding = false;
    bool m_visible = false;
};

} // namespace tamb
