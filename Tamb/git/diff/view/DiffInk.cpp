#include "git/diff/view/DiffInk.h"

#include "git/GitChangeColor.h"

namespace tamb::DiffInk {

namespace {

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

QColor fromRGB(const RGBColor &c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

} // namespace

QColor added(bool dark) { return dark ? QColor(78, 182, 96) : QColor(64, 184, 88); }
QColor removed(bool dark) { return dark ? QColor(232, 74, 64) : QColor(236, 96, 82); }
QColor addedWash(bool dark) { return withAlpha(added(dark), washOpacity); }
QColor removedWash(bool dark) { return withAlpha(removed(dark), washOpacity); }
QColor addedFlash(bool dark) { return withAlpha(added(dark), 0.3); }
QColor removedFlash(bool dark) { return withAlpha(removed(dark), 0.3); }
QColor contextFlash(bool dark) { return withAlpha(fromRGB(GitChangeColor::modified(dark)), 0.3); }
QColor addedEmphasis(bool dark) { return withAlpha(added(dark), 0.4); }
QColor removedEmphasis(bool dark) { return withAlpha(removed(dark), 0.4); }
// The band colour of hunks: the system blue of the appearance.
QColor hunkWash(bool dark)
{
    return dark ? QColor::fromRgbF(10 / 255.f, 132 / 255.f, 1.f, 0.16f) : QColor::fromRgbF(0.f, 122 / 255.f, 1.f, 0.25f);
}
QColor hunkText(bool dark) { return dark ? QColor::fromRgbF(1, 1, 1, 0.2f) : QColor::fromRgbF(0, 0, 0, 0.3f); }

} // namespace tamb::DiffInk
