#pragma once

#include "window/view/root/FadingBlur.h"

#include <QtWidgets/QGraphicsEffect>

#include <optional>
#include <vector>

namespace tamb {

// The band at the top of a scrolling view that its content passes under
// (a banner, a header), or at its bottom (a foot): along the band's
// `height` points everything the view draws, its children included, keeps
// the opacity of `stops` (location 0 at the band's top, 1 at its bottom),
// and full opacity elsewhere.
// With a `blur`, the band's rows are blurred first, framed to the band, so
// what passes under it is soft as well as faint. Set on the view that
// scrolls (a scroll area's viewport). Main thread.
class FadingBandEffect final : public QGraphicsEffect {
public:
    struct Stop {
        double location = 0;
        double opacity = 0;
    };
    enum class Edge { Top, Bottom };

    // Where the band lies; the top unless set.
    void setEdge(Edge edge);
    Edge edge() const { return m_edge; }

    // A height of 0 or no stops draws the view as it is.
    void set(double height, std::vector<Stop> stops, std::optional<FadingBlur> blur);
    double height() const { return m_height; }
    const std::vector<Stop> &stops() const { return m_stops; }
    const std::optional<FadingBlur> &blur() const { return m_blur; }

protected:
    void draw(QPainter *painter) override;

private:
    bool sameBlur(const std::optional<FadingBlur> &blur) const;

    Edge m_edge = Edge::Top;
    double m_height = 0;
    std::vector<Stop> m_stops;
    std::optional<FadingBlur> m_blur;
};

} // namespace tamb
