#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// A window rectangle in screen points, stored in the rectangle notation
// "{{x, y}, {w, h}}".
struct WindowRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const WindowRect &, const WindowRect &) = default;

    // The smallest rectangle with integral edges that holds this one.
    WindowRect roundedOutward() const;
    std::string toString() const;
    // Nothing for text that is not the notation (a zero rectangle is read
    // as such, as the platform's conversion does).
    static std::optional<WindowRect> parse(std::string_view text);
};

// 1040 x 640, centred horizontally and 24 points above the middle of the
// screen's visible frame, made integral.
WindowRect defaultWindowFrame(const WindowRect &visibleScreenFrame);

// `frame` moved down and right by a cascade step while a window of `open`
// has its top left corner there, so a new window never hides one already
// open; a step that would take it past the screen's visible frame starts
// again at that frame's top left. The size never changes.
WindowRect cascadedWindowFrame(WindowRect frame, const std::vector<WindowRect> &open, const WindowRect &visibleScreenFrame);

} // namespace tamb
