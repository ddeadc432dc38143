/*
 * A constexpr value type for a left and a right inset, whose arithmetic treats each side on its
 * own.
 */
#pragma once

namespace wordloom {

// A left and a right inset in points.
struct HorizontalEdgeInsets {
    double left = 0;
    double right = 0;

    constexpr double horizontal() const { return left + right; }
    static constexpr HorizontalEdgeInsets zero() { return {}; }

    constexpr HorizontalEdgeInsets operator+(HorizontalEdgeInsets other) const { return {left + other.left, right + other.right}; }
    // Nothing is clamped at zero: {2, 5} - {3, 1} gives {-1, 4}.
    constexpr HorizontalEdgeInsets operator-(HorizontalEdgeInsets other) const { return {left - other.left, right - other.right}; }
    constexpr HorizontalEdgeInsets &operator+=(HorizontalEdgeInsets other) { return *this = *this + other; }
    constexpr HorizontalEdgeInsets &operator-=(HorizontalEdgeInsets other) { return *this = *this - other; }
    // Compares the doubles exactly, so insets that differ by a rounding error are unequal.
    friend constexpr bool operator==(HorizontalEdgeInsets, HorizontalEdgeInsets) = default;
};

} // namespace wordloom
