#pragma once

// The area painted by the widgets a test or benchmark watches: in all, for
// each widget, and how many paints there were. Installed as an event filter
// on the widgets to watch, or on the application for every widget's paints.
// Header only, for the tests and benchmarks that link Qt's GUI module.

#include <QtCore/QObject>
#include <QtGui/QPaintEvent>

#include <cstdint>
#include <map>

namespace tamb::testing {

struct PaintedArea : QObject {
    int64_t pixels = 0;
    int paints = 0;
    std::map<const QObject *, int64_t> byWidget;

    // The area `widget` painted, 0 when it painted nothing.
    int64_t of(const QObject *widget) const
    {
        const auto found = byWidget.find(widget);
        return found == byWidget.end() ? 0 : found->second;
    }
    void reset()
    {
        pixels = 0;
        paints = 0;
        byWidget.clear();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint) return false;
        int64_t area = 0;
        for (const QRect &rect : static_cast<QPaintEvent *>(event)->region()) area += int64_t(rect.width()) * rect.height();
        pixels += area;
        ++paints;
        byWidget[watched] += area;
        return false;
    }
};

// Where the widgets a test watches were painted: the union of the regions
// of their paints, in the watched widgets' own points.
struct PaintedRegion : QObject {
    QRegion region;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

} // namespace tamb::testing
