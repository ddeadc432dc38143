#pragma once

#include <string>

namespace tamb {

// The arithmetic of the image window's zoom: its stops, its limits, the
// fitted magnification, the window's starting size and the bar's texts.
// Sizes are in points. Plain C++.
namespace ImageZoom {

inline constexpr double stops[] = {0.1, 0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 5};
inline constexpr double minimum = 0.1;
inline constexpr double maximum = 5;
// Room kept free on each side of a fitted image.
inline constexpr double imagePadding = 32;

// A magnification within the limits.
double clamped(double magnification);
// The next stop above and below; a magnification within 0.001 of a stop
// counts as that stop, and the ends stay where they are.
double zoomInStop(double magnification);
double zoomOutStop(double magnification);
// The magnification that fits an image into a view less the padding; 1
// for an empty image, and at most 1 unless `upscales`.
double fitMagnification(double viewWidth, double viewHeight, double imageWidth, double imageHeight, bool upscales);

// The window's first magnification and content size for an image on a
// screen whose visible area is given: 95 % of that area at most, 800 × 500
// at least, the image snapped down to a stop no larger than 1.
struct InitialLayout {
    double magnification = 1;
    double width = 0;
    double height = 0;
    friend bool operator==(const InitialLayout &, const InitialLayout &) = default;
};
InitialLayout initialLayout(double imageWidth, double imageHeight, double visibleWidth, double visibleHeight);

// "150%": the magnification in percent, halves rounded away from zero.
std::string percentText(double magnification);
// "2 of 5" for the second of five.
std::string counterText(int index, int count);
// "Image — 1024 × 768" for an image of that many pixels; "Image" for one
// without pixels.
std::string defaultTitle(int pixelWidth, int pixelHeight);

} // namespace ImageZoom
} // namespace tamb
