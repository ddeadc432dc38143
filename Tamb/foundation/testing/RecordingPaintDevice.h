#pragma once

// A paint device that keeps each drawing made on it, in order: whether it
// was a filled rectangle, where it landed in the device's pixels, and the
// characters of a text drawn. A test renders a view into it to see what a
// paint draws and where, which pixels alone cannot tell (what was drawn and
// then drawn over, what the clip threw away, which characters the glyphs
// were). Header only, for the tests that link Qt's GUI module.

#include <QtCore/QList>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>
#include <QtGui/QTextItem>
#include <QtGui/QTransform>

#include <vector>

namespace tamb::testing {

class RecordingPaintDevice : public QPaintDevice {
public:
    struct Drawing {
        bool rectangle = false; // a rectangle fill; else a path, text, picture
        QRectF place;           // its bounds, in the device's pixels
        QString text;           // the characters of a text item
    };
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        std::vector<Drawing> drawn;
        QTransform transform;
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & QPaintEngine::DirtyTransform) transform = state.transform();
        }
        void keep(bool rectangle, const QRectF &rect, const QString &text = QString())
        {
            drawn.push_back({rectangle, transform.mapRect(rect), text});
        }
        void drawRects(const QRectF *rects, int count) override
        {
            for (int i = 0; i < count; ++i) keep(true, rects[i]);
        }
        void drawRects(const QRect *rects, int count) override
        {
            for (int i = 0; i < count; ++i) keep(true, QRectF(rects[i]));
        }
        void drawPath(const QPainterPath &path) override { keep(false, path.controlPointRect()); }
        void drawPolygon(const QPointF *points, int count, PolygonDrawMode) override
        {
            keep(false, QPolygonF(QList<QPointF>(points, points + count)).boundingRect());
        }
        void drawTextItem(const QPointF &at, const QTextItem &item) override
        {
            keep(false, QRectF(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent()), item.text());
        }
        void drawPixmap(const QRectF &rect, const QPixmap &, const QRectF &) override { keep(false, rect); }
        void drawImage(const QRectF &rect, const QImage &, const QRectF &, Qt::ImageConversionFlags) override { keep(false, rect); }
        Type type() const override { return QPaintEngine::User; }
    };

    explicit RecordingPaintDevice(QSize size) : m_size(size) {}
    const std::vector<Drawing> &drawn() const { return engine.drawn; }
    // Every text drawn, in order, one after the other (the runs of one
    // line of text are drawn apart).
    QString drawnText() const
    {
        QString all;
        for (const Drawing &drawing : engine.drawn) all += drawing.text;
        return all;
    }
    QPaintEngine *paintEngine() const override { return &engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 72;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    mutable Engine engine;
    QSize m_size;
};

} // namespace tamb::testing
