#pragma once

#include "look/fades/FadingBlur.h"

#include <QtGui/QImage>

class QPainter;
class QRect;
class QRegion;

namespace tamb {

// What the views under a translucent band (a pane's top chrome) last drew
// there, blurred for the band. A band that does not fill its background is
// painted after everything beneath it whenever any of it changes, so as
// each of the band's paints begins, the surface it paints on (the window's
// backing store, or the image a grab renders into) holds, inside the
// region being painted, what lies beneath the band; outside that region it
// holds the band's own earlier result. The rows are kept as they come, so
// each blur reads only what lies beneath, and only the region being
// painted is drawn. Main thread.
class BandBackdrop {
public:
    // Takes what lies under `band` (in the painter's logical coordinates)
    // within `region`, then draws it blurred by `blur`, framed to the band.
    // Nothing is drawn when the painter's surface cannot be read.
    void draw(QPainter &painter, const QRect &band, const QRegion &region, const FadingBlur &blur);

private:
    // In the surface's pixels, the band's top-left at (0, 0).
    QImage m_beneath;
    QImage m_soft;
};

} // namespace tamb
