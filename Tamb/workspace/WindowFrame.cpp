#include "workspace/WindowFrame.h"
#include "foundation/DecimalText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tamb {

namespace {

std::string number(double value)
{
    if (value == std::floor(value) && std::fabs(value) < 1e15) return fixedDecimal(value, 0);
    return generalDecimal(value, 17);
}

} // namespace

WindowRect WindowRect::roundedOutward() const
{
    const double left = std::floor(x), bottom = std::floor(y);
    const double right = std::ceil(x + width), top = std::ceil(y + height);
    return {left, bottom, right - left, top - bottom};
}

std::string WindowRect::toString() const
{
    return "{{" + number(x) + ", " + number(y) + "}, {" + number(width) + ", " + number(height) + "}}";
}

std::optional<WindowRect> WindowRect::parse(std::string_view text)
{
    // Four numbers with braces, commas and spaces between them.
    double values[4];
    int count = 0;
    size_t i = 0;
    const std::string copy(text);
    while (i < copy.size() && count < 4) {
        const char c = copy[i];
        if (c == '{' || c == '}' || c == ',' || c == ' ') {
            ++i;
            continue;
        }
        const auto read = leadingDecimal(std::string_view(copy).substr(i));
        if (!read) return std::nullopt;
        values[count++] = read->first;
        i += read->second;
    }
    if (count != 4) return std::nullopt;
    for (; i < copy.size(); ++i)
        if (copy[i] != '}' && copy[i] != ' ') return std::nullopt;
    return WindowRect{values[0], values[1], values[2], values[3]};
}

WindowRect defaultWindowFrame(const WindowRect &visible)
{
    const double midX = visible.x + visible.width / 2, midY = visible.y + visible.height / 2;
    // 24 points above the middle: screen coordinates here run top down.
    return WindowRect{midX - 520, midY - 320 - 24, 1040, 640}.roundedOutward();
}

WindowRect cascadedWindowFrame(WindowRect frame, const std::vector<WindowRect> &open, const WindowRect &visible)
{
    // The step the desktop's own cascades take: a title bar's height.
    constexpr double step = 26, near = 4;
    const auto taken = [&](const WindowRect &at) {
        for (const WindowRect &window : open)
            if (std::abs(window.x - at.x) <= near && std::abs(window.y - at.y) <= near) return true;
        return false;
    };
    // Every corner a cascade can reach on the screen is tried at most once:
    // with all of them taken, the last one is as good as any.
    const int corners = 1 + int(std::max(visible.width, visible.height) / step);
    for (int tried = 0; tried < corners && taken(frame); ++tried) {
        frame.x += step;
        frame.y += step;
        if (frame.x + frame.width > visible.x + visible.width || frame.y + frame.height > visible.y + visible.height) {
            frame.x = visible.x;
            frame.y = visible.y;
        }
    }
    return frame;
}

} // namespace tamb
