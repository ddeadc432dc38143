/*
 * Works out zoom steps, fits and window sizes from the header's stops and limits, keeping nothing
 * between calls. Stepping scans the ascending stops from the end that meets the nearest one first.
 * The starting layout picks its stop first, then sizes the window around the image at that stop.
 */
#include "preview/ImageZoom.h"

#include <algorithm>
#include <cmath>

namespace tamb::ImageZoom {

namespace {
constexpr double tolerance = 0.001;
}

double clamped(double magnification) { return std::max(std::min(magnification, maximum), minimum); }

double zoomInStop(double magnification)
{
    // The first stop past the allowance is the nearest: 0.9995 skips 1, which is not above 1.0005,
    // and gives 1.5.
    for (double stop : stops)
        if (stop > magnification + tolerance) return stop;
    return maximum;
}

double zoomOutStop(double magnification)
{
    for (auto stop = std::rbegin(stops); stop != std::rend(stops); ++stop)
        if (*stop < magnification - tolerance) return *stop;
    return minimum;
}

double fitMagnification(double viewWidth, double viewHeight, double imageWidth, double imageHeight, bool upscales)
{
    // The negated tests make a NaN size count as empty too.
    if (!(imageWidth > 0) || !(imageHeight > 0)) return 1;
    const double fit = std::min((viewWidth - 2 * imagePadding) / imageWidth, (viewHeight - 2 * imagePadding) / imageHeight);
    return !upscales && fit > 1 ? 1 : fit;
}

InitialLayout initialLayout(double imageWidth, double imageHeight, double visibleWidth, double visibleHeight)
{
    const double maxWidth = 0.95 * visibleWidth, maxHeight = 0.95 * visibleHeight;
    const double scale = std::min(1.0, std::min(maxWidth / imageWidth, maxHeight / imageHeight));
    // Snapped down to a stop; the allowance lets 0.7499 count as 0.75.
    double magnification = minimum;
    // The stop 0.1 is passed over, so a scale under 0.249 keeps the minimum set above.
    for (auto stop = std::rbegin(stops); stop != std::rend(stops); ++stop)
        if (*stop >= 0.25 && scale + tolerance >= *stop) {
            magnification = *stop;
            break;
        }
    InitialLayout layout;
    layout.magnification = magnification;
    // A 4000 × 3000 image on a visible 1440 × 900 has scale 0.285, so stop 0.25, and gets 1064 ×
    // 814: 1000 + 64 by 750 + 64.
    layout.width = std::max(std::min(maxWidth, 800.0), std::min(maxWidth, imageWidth * magnification + 2 * imagePadding));
    layout.height = std::max(std::min(maxHeight, 500.0), std::min(maxHeight, imageHeight * magnification + 2 * imagePadding));
    return layout;
}

std::string percentText(double magnification) { return std::to_string(std::lround(magnification * 100)) + "%"; }

std::string counterText(int index, int count) { return std::to_string(index + 1) + " of " + std::to_string(count); }

std::string defaultTitle(int pixelWidth, int pixelHeight)
{
    if (pixelWidth <= 0 || pixelHeight <= 0) return "Image";
    return "Image \u2014 " + std::to_string(pixelWidth) + " \u00D7 " + std::to_string(pixelHeight);
}

} // namespace tamb::ImageZoom
