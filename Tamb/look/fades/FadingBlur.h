#pragma once

class QImage;

namespace tamb {

// A backdrop blur whose radius fades along the height it is framed to: the
// full `maxRadius` at one edge (the bottom, or the top when `flipped`),
// easing linearly to nothing over the ramp, and sharp beyond it; a ramp of
// nothing blurs the whole frame at the full radius. It draws
// on pixels another view has already rendered off screen (a graphics effect
// over the content that scrolls under a band), so it never takes clicks.
class FadingBlur {
public:
    // How far from the strong edge the radius reaches nothing: a fraction
    // of the framed height, or a length in points.
    struct Ramp {
        enum class Kind { fraction, points };
        Kind kind = Kind::fraction;
        double value = 1;
        static Ramp fraction(double value) { return {Kind::fraction, value}; }
        static Ramp points(double value) { return {Kind::points, value}; }
    };

    double maxRadius = 0;
    bool flipped = false;
    Ramp ramp = Ramp::fraction(1);

    // The blur radius, in points, at `y` points from the top of a frame
    // `height` points tall; 0 outside the frame.
    double radiusAt(double y, double height) const;

    // How far beyond the frame, in points, the blur reads its context.
    double reach() const { return 3 * maxRadius; }

    // Blurs the rows of `image` from `top` down `height` points (in the
    // image's logical coordinates: its device pixel ratio scales both the
    // frame and the radius). Pixels below the frame (above it when
    // flipped) are read as the blur's context but never written. An image not already in premultiplied
    // ARGB32 is converted, so colour and coverage blur together.
    void draw(QImage &image, double top, double height) const;
};

} // namespace tamb
