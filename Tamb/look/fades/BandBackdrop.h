#pragma once

#include "look/fades/FadingBlur.h"

#include <QtGui/QImage>
#include <QtGui/QRegion>

#include <utility>

class QPaintDevice;
class QPainter;
class QPoint;
class QRect;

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
    // Nothing is drawn when the painter's surface cannot be read. Gives the
    // part of the band outside `region` whose blur reads what changed
    // inside it (a scroll beneath redraws the text beside a scroll bar that
    // stays): the band's earlier paint is stale there, and the caller
    // paints it again. `shown`, when given, is the surface the window
    // shows (its backing store's): a paint on any other (a grab of the
    // window) blurs what lies beneath the band there for itself, and what
    // is kept stays that of the shown surface.
    QRegion draw(QPainter &painter, const QRect &band, const QRegion &region, const FadingBlur &blur,
                 const QPaintDevice *shown = nullptr);

private:
    // Writes `pixels` (premultiplied ARGB32, lying inside the band) into
    // `m_beneath` at `at`; the rows of it that differed (their span, in
    // `pixels`' rows: empty when none did).
    std::pair<int, int> keepRows(const QImage &pixels, const QPoint &at);

    // In the surface's pixels, the band's top-left at (0, 0).
    QImage m_beneath;
    // What `m_beneath` blurred by `m_softBlur` at `m_softScale` made, kept
    // while neither changes: the band is painted again for a change over
    // it (its title, its tabs) as well as beneath it, and only the second
    // changes the blur.
    QImage m_soft;
    FadingBlur m_softBlur;
    double m_softScale = 0;
};

} // namespace tamb
