#pragma once

#include <QtGui/QIcon>
#include <QtGui/QImage>

#include <functional>
#include <vector>

namespace tamb::shell {

// The application's icon drawn at `side` pixels (a null image when the
// SVG reader is missing), and as an icon for every window.
QImage appIconImage(int side);
// The images of every size a window's icon comes in; any thread.
std::vector<QImage> appIconImages();
// The icon made of them. Main thread.
QIcon appIcon(const std::vector<QImage> &images);
// Sets the icon made of them as every window's once a window is on screen
// and `launchShown` holds (every window shows what its launch restores),
// after the frames already asked for have painted: handing a window its
// icon sends every size of it to the display, which is no work for before
// the first paint nor before the restored text's. Main thread.
void setAppIconOnceAWindowShows(std::vector<QImage> images, std::function<bool()> launchShown);
// The index of the first column from the left with a pixel more than half
// opaque, in an image of the icon `side` pixels square; 0 when there is
// none or the image can't be made.
int appIconLeftInset(int side);
int leftInset(const QImage &image);

} // namespace tamb::shell
