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

} // namespace tamb
