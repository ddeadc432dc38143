#pragma once

#include "look/fades/FadingBlur.h"

#include <QtGui/QImage>
#include <QtWidgets/QGraphicsEffect>

#include <optional>
#include <vector>

namespace tamb {

// The band at the top of a scrolling view that its content passes under
// (a banner, a header): along the band's `height` points everything the
// view draws, its children included, keeps the opacity of `stops`
// (location 0 at the view's top, 1 at `height`), and full opacity below.
// With a `blur`, the band's rows are blurred first, framed to the band, so
// what passes under it is soft as well as faint. Set on the view that
// scrolls (a scroll area's viewport). A second band may run up from the
// view's bottom edge (`setBottom`: location 0 at the bottom, 1 at
// `height` above it), for a footer the content passes under as well; its
// blur reads the rows above it. Main thread.
class FadingBandEffect final : public QGraphicsEffect {
public:
    struct Stop {
        double location = 0;
        double opacity = 0;
    };

    // A height of 0 or no stops draws the view as it is.
    void set(double height, std::vector<Stop> stops, std::optional<FadingBlur> blur);
    void setBottom(double height, std::vector<Stop> stops, std::optional<FadingBlur> blur);
    double height() const { return m_top.height; }
    const std::vector<Stop> &stops() const { return m_top.stops; }
    const std::optional<FadingBlur> &blur() const { return m_top.blur; }
    double bottomHeight() const { return m_bottom.height; }
    const std::vector<Stop> &bottomStops() const { return m_bottom.stops; }
    const std::optional<FadingBlur> &bottomBlur() const { return m_bottom.blur; }

protected:
    void draw(QPainter *painter) override;

private:
    struct Band {
        double height = 0;
        std::vector<Stop> stops;
        std::optional<FadingBlur> blur;
        // The rows the band last worked on, as the view drew them, and what
        // the blur and the fade made of them: the view draws again for a
        // change anywhere in it, most often away from the band, whose rows
        // are then the same and their result is taken again.
        QImage drawnRows;
        double drawnFrame = 0;
        QImage faded;
        bool shown() const { return height > 0 && !stops.empty(); }
        // Takes the new values; false when they are the ones it had.
        bool take(double height, std::vector<Stop> stops, std::optional<FadingBlur> blur);
        // The band's rows blurred and faded, `frame` the band's top in them
        // (location 0 at `frame` when `downwards`, else at its foot).
        const QImage &fade(QImage rows, double frame, bool downwards);
    };

    Band m_top, m_bottom;
};

} // namespace tamb
