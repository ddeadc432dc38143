#pragma once

#include <QtGui/QIcon>
#include <QtGui/QImage>

namespace tamb::shell {

// The application's icon drawn at `side` pixels (a null image when the
// SVG reader is missing), and as an icon for every window.
QImage appIconImage(int side);
QIcon appIcon();
// The index of the first column from the left with a pixel more than half
// opaque, in an image of the icon `side` pixels square; 0 when there is
// none or the image can't be made.
int appIconLeftInset(int side);
int leftInset(const QImage &image);

} // namespace tamb::shell
