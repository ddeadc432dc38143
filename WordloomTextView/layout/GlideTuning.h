#pragma once

#include <algorithm>
#include <cmath>

namespace wordloom {

// The constants the engine's glides share. A glide moves its shown value
// towards its target by a fraction of the remaining distance each display
// frame; the bases below are those fractions per sixtieth of a second.
struct GlideTuning {
    static constexpr double base = 0.24;
    static constexpr double optionBase = 0.6;
    static constexpr double typingBase = 0.5;
    static constexpr double epsilon = 0.5;
    static constexpr double maxGlideLines = 5;
    static constexpr double crossLineGlideChars = 2;
    static constexpr int caretFloatAfterMoves = 2;
    static constexpr double movementRampDistance = 120;
    static constexpr double undoRedoMaxGlideChars = 8;

    // Longer shifts glide faster: 0.5 up to about 87 points, rising to 0.6
    // at 120 points.
    static double movementBase(double shift)
    {
        return std::max(base + (optionBase - base) * std::min(std::abs(shift) / movementRampDistance, 1.0), typingBase);
    }

    // A horizontal caret move within this time of the previous one counts
    // as key repeat.
    static double rapidMoveWindow(double keyRepeatIntervalSeconds)
    {
        return std::min(std::max(keyRepeatIntervalSeconds + 0.03, 0.12), 0.35);
    }
    // The same with the platform's key-repeat interval (from the style hints).
    static double rapidMoveWindow();

    // The fraction of the remaining distance a glide of base `glideBase`
    // covers in a frame of `frameInterval` seconds (at least 1/240 s).
    static double frameFraction(double glideBase, double frameInterval)
    {
        const double interval = std::max(frameInterval, 1.0 / 240.0);
        return 1.0 - std::pow(1.0 - glideBase, 60.0 * interval);
    }
};

} // namespace wordloom
