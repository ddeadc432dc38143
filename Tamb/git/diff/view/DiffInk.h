#pragma once

#include <QtGui/QColor>

namespace tamb {

// The fixed colours of the diff view, each for the appearance it is drawn
// in: the green and red of added and removed lines, the faint washes
// behind changed rows, the stronger flash behind a row that refused an
// edit, emphasis, and the hunk rows' wash and text.
namespace DiffInk {

constexpr double washOpacity = 0.1;

QColor added(bool dark);
QColor removed(bool dark);
QColor addedWash(bool dark);
QColor removedWash(bool dark);
QColor addedFlash(bool dark);
QColor removedFlash(bool dark);
QColor contextFlash(bool dark);
QColor addedEmphasis(bool dark);
QColor removedEmphasis(bool dark);
QColor hunkWash(bool dark);
QColor hunkText(bool dark);

} // namespace DiffInk

} // namespace tamb
