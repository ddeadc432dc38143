/*
 * Derives the wash, flash and emphasis of changed rows from one opaque ink per kind and
 * appearance, so altering added or removed shifts all three together; the context flash and hunk
 * wash start from the git palette instead.
 */
#include "git/diff/view/DiffInk.h"
#include "foundation/view/ColourAlpha.h"

#include "git/GitChangeColor.h"

namespace tamb::DiffInk {

namespace {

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
// An unchanged row has no ink of its own here, so its flash borrows the palette's modified colour.
QColor contextFlash(bool dark) { return withAlpha(fromRGB(GitChangeColor::modified(dark)), 0.3); }
// The strongest of the three tints: 0.4, against 0.3 for a flash and 0.1 for a wash.
QColor addedEmphasis(bool dark) { return withAlpha(added(dark), 0.4); }
QColor removedEmphasis(bool dark) { return withAlpha(removed(dark), 0.4); }
// The git palette's band of a hunk, washed thinner on the light side.
QColor hunkWash(bool dark) { return withAlpha(fromRGB(GitChangeColor::hunkBand(dark)), dark ? 0.16 : 0.25); }
// Translucent white or black, so the result depends on what is painted beneath.
QColor hunkText(bool dark) { return dark ? QColor::fromRgbF(1, 1, 1, 0.2f) : QColor::fromRgbF(0, 0, 0, 0.3f); }

} // namespace tamb::DiffInk
