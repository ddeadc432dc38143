#include "workspace/WindowFrame.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tamb {

namespace {

std::string number(double value)
{
    char buffer[64];
    if (value == std::floor(value) && std::fabs(value) < 1e15) std::snprintf(buffer, sizeof buffer, "%.0f", value);
    else std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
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
        char *end = nullptr;
        const double value = std::strtod(copy.c_str() + i, &end);
        if (end == copy.c_str() + i || !std::isfinite(value)) return std::nullopt;
        values[count++] = value;
        i = size_t(end - copy.c_str());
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

} // namespace tamb
