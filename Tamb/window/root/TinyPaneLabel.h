#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

// How a collapsed pane's label fits its strip: a few centred lines of the
// wrapped title when they fit, a row turned on its side in a tall, narrow
// strip, else one line across a wide, low one.
struct TinyPaneLabel {
    enum class Form { Wrapped, Rotated, OneLine };

    Form form = Form::OneLine;
    std::vector<std::string> lines;  // Wrapped: the title's lines
    double rotatedLength = 0;        // Rotated: the row's length before turning
    std::optional<std::string> tabCount; // "+N" for the further tabs

    // Lines that fit in the height, leaving room for the glyph (and the
    // tab-count line when there are several tabs); always at least one.
    static int lineBudget(double height, double lineHeight, int tabCount);
    static std::optional<std::string> tabCountText(int tabCount);
    static TinyPaneLabel layout(const std::string &title, int tabCount, double width, double height, double lineHeight,
                                const std::function<double(const std::string &)> &measure);
};

} // namespace tamb
