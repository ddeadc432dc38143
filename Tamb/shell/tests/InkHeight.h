#pragma once

// How tall the letters in a picture stand: the band of rows holding a pixel
// whose lightness differs from the ground's (the lightness most of the
// picture has) by more than `contrast`. A window test lays a text's drawn
// height beside its neighbour's with it.

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace tamb::shell {

// The runs of inked rows, top to bottom, each as its first and last row: a
// glyph over a line of text gives two.
inline std::vector<std::pair<int, int>> inkBands(const QImage &image, int contrast = 60)
{
    std::map<int, int> lightnesses;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++lightnesses[image.pixelColor(x, y).lightness()];
    std::vector<std::pair<int, int>> bands;
    if (lightnesses.empty()) return bands;
    const int ground = std::max_element(lightnesses.begin(), lightnesses.end(), [](const auto &a, const auto &b) { return a.second < b.second; })->first;
    for (int y = 0; y < image.height(); ++y) {
        bool inked = false;
        for (int x = 0; x < image.width() && !inked; ++x) inked = std::abs(image.pixelColor(x, y).lightness() - ground) > contrast;
        if (!inked) continue;
        if (!bands.empty() && bands.back().second == y - 1) bands.back().second = y;
        else bands.emplace_back(y, y);
    }
    return bands;
}

inline int inkHeight(const QImage &image, int contrast = 60)
{
    const std::vector<std::pair<int, int>> bands = inkBands(image, contrast);
    return bands.empty() ? 0 : bands.back().second - bands.front().first + 1;
}

// How tall the letters of `part` stand as `shown`, the window that holds
// it, draws them: over the window's own ground, not a bare child's.
inline int inkHeightIn(QWidget *shown, const QWidget *part, int contrast = 60)
{
    return inkHeight(shown->grab(QRect(part->mapTo(shown, QPoint(0, 0)), part->size())).toImage(), contrast);
}

// Whether the letters of `part`, as `shown` draws them, stand as tall as
// `text` does in `named`, the font at the size it names: at most half a
// pixel over, and no more than 2.5 under (its faintest edge rows fall below
// the contrast).
inline ::testing::AssertionResult standsAtItsSize(QWidget *shown, const QWidget *part, const QString &text, const QFont &named, int contrast = 60)
{
    const int drawn = inkHeightIn(shown, part, contrast);
    const double letters = QFontMetricsF(named).tightBoundingRect(text).height();
    if (drawn >= letters - 2.5 && drawn <= letters + 0.5) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "its letters " << drawn << " pixels tall, " << letters << " at its size";
}

} // namespace tamb::shell
