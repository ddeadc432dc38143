/*
 * Chooses a layout for a file view and sizes its pictures. choose walks a candidate table with the
 * caller's measuring callback and returns an index into that table, while fitImage and dragPreview
 * are independent arithmetic.
 */
#include "window/root/FileViewLayout.h"

#include <algorithm>
#include <cmath>

namespace tamb::FileViewLayout {

const std::array<Candidate, 5> &imageCandidates()
{
    static const std::array<Candidate, 5> candidates{{
        {true, 12, 360, 24, 24},
        {true, 10, 220, 24, 16},
        {true, 6, 120, 24, 8},
        {false, 12, 100, 24, 12},
        {false, 12, 56, 24, 6},
    }};
    return candidates;
}

const std::array<Candidate, 5> &binaryCandidates()
{
    static const std::array<Candidate, 5> candidates{{
        {true, 10, 64, 24, 24},
        {true, 8, 64, 24, 12},
        {true, 6, 48, 24, 8},
        {false, 12, 40, 24, 12},
        {false, 12, 28, 24, 6},
    }};
    return candidates;
}

size_t choose(const std::array<Candidate, 5> &candidates, double offered,
              const std::function<double(const Candidate &)> &idealHeight)
{
    // The first fit ends the scan, so the order of the tables is the order of preference.
    for (size_t i = 0; i < candidates.size(); ++i)
        if (idealHeight(candidates[i]) <= offered) return i;
    return candidates.size() - 1;
}

Size fitImage(double square, double pixelWidth, double pixelHeight)
{
    if (pixelWidth <= 0 || pixelHeight <= 0) return {};
    const double maxWidth = std::min(square, pixelWidth);
    const double maxHeight = std::min(square, pixelHeight);
    const double aspect = pixelWidth / pixelHeight;
    double width = maxWidth;
    double height = width / aspect;
    // 1000 × 2000 pixels in a 360 square first give 360 × 720, which is too high, so the height
    // becomes 360 and the width 180.
    if (height > maxHeight) {
        height = maxHeight;
        width = height * aspect;
    }
    return {width, height};
}

Size dragPreview(std::optional<double> aspect)
{
    // The negated comparison also sends NaN to the square.
    if (!aspect || !(*aspect > 0)) return {64, 64};
    if (*aspect > 1) return {64, std::isinf(*aspect) ? 64 : 64 / *aspect};
    return {64 * *aspect, 64};
}

} // namespace tamb::FileViewLayout
