#pragma once

#include <QtGui/QColor>

#include <algorithm>

namespace tamb {

// A colour at an opacity of its own (0 clear, 1 solid), whatever it had.
inline QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

// A colour made fainter: its own opacity times `factor` (0 to 1).
inline QColor fadedBy(QColor colour, double factor)
{
    colour.setAlphaF(float(colour.alphaF() * std::clamp(factor, 0.0, 1.0)));
    return colour;
}

// `from` moved `fraction` of the way towards `to` in every channel, its
// opacity too; `from` itself when either colour is invalid.
inline QColor blendedTowards(const QColor &from, const QColor &to, double fraction)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    if (!a.isValid() || !b.isValid()) return from;
    auto mix = [fraction](float x, float y) { return x + (y - x) * float(fraction); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

} // namespace tamb
