#include "assistant/ui/chatview/StatusGlyph.h"

#include "foundation/view/LiveInkClock.h"
#include "WordloomTextView/timing/EngineClock.h"

#include <map>
#include <tuple>

#include "assistant/chat/AssistantState.h"
#include "assistant/ui/background/LiveInk.h"
#include "assistant/ui/transcript/view/StepMotion.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "richtext/RichTextFonts.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

namespace tamb {

// --- Ticker ---------------------------------------------------------------------------------------

MotionTicker &MotionTicker::shared()
{
    static MotionTicker *ticker = new MotionTicker;
    return *ticker;
}

MotionTicker::MotionTicker() { carryFramesOf(wordloom::EngineClock::system()); }

void MotionTicker::carryFramesOf(wordloom::EngineClock &clock)
{
    clock.setFrameBeat({frameMilliseconds / 1000.0, [this] { return m_timer && m_timer->isActive(); },
                        [this](double delay, std::function<void()> work) { carry(delay, std::move(work)); }});
}

void MotionTicker::carry(double delay, std::function<void()> work)
{
    m_carried.emplace_back(now() + delay, std::move(work));
    reschedule();
}

void MotionTicker::setClock(Clock *clock)
{
    m_clock = clock;
    // The ink sweeps on the same time as every other mark.
    LiveInkClock::shared().setClock(clock);
}

Clock &MotionTicker::clock() const { return m_clock ? *m_clock : Clock::system(); }

double MotionTicker::now() const { return std::chrono::duration<double>(clock().now().time_since_epoch()).count(); }

double MotionTicker::phase(double period) const
{
    const double value = std::fmod(now(), period);
    return value < 0 ? value + period : value;
}

MotionTicker::Token MotionTicker::subscribe(std::function<void()> tick)
{
    const uint64_t id = m_next++;
    m_listeners.emplace(id, Listener{std::move(tick)});
    if (!m_timer) {
        m_timer = new QTimer;
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, [this] { tickNow(); });
    }
    reschedule();
    // The token holds the listener's id, so an empty token is no listener.
    return std::shared_ptr<uint64_t>(new uint64_t(id), [this](uint64_t *held) {
        m_listeners.erase(*held);
        delete held;
        if (m_listeners.empty() && m_timer) {
            m_timer->stop();
            // What was carried runs on its own clock's timer instead.
            m_carried.clear();
        }
    });
}

void MotionTicker::rest(const Token &token, double until)
{
    if (!token) return;
    const auto found = m_listeners.find(*static_cast<const uint64_t *>(token.get()));
    if (found == m_listeners.end()) return;
    found->second.restUntil = until;
    reschedule();
}

int MotionTicker::tickInterval() const { return m_timer && m_timer->isActive() ? m_timer->interval() : -1; }

void MotionTicker::reschedule()
{
    if (!m_timer || m_listeners.empty()) return;
    // When the next tick must come: a frame on for a listener that is due,
    // at its time for a rest that ends, and for carried work the tick
    // within half a frame of it.
    const double at = now(), frame = frameMilliseconds / 1000.0;
    double wake = std::numeric_limits<double>::infinity();
    for (const auto &entry : m_listeners) wake = std::min(wake, std::max(entry.second.restUntil, at + frame));
    for (const auto &entry : m_carried) wake = std::min(wake, std::max(entry.first - frame / 2, at));
    // (Whole milliseconds, not a rounding error's one more.)
    const int interval = std::max(0, int(std::ceil((wake - at) * 1000 - 1e-6)));
    // A timer ticking every frame keeps its beat for what falls due within one.
    if (m_timer->isActive() && m_timer->interval() == frameMilliseconds && interval <= frameMilliseconds) return;
    m_timer->start(interval);
}

void MotionTicker::tickNow()
{
    // The ink's repaint joins this frame's when it is due about now, so
    // the window draws once for both.
    LiveInkClock::shared().rideFrame(std::chrono::milliseconds(frameMilliseconds));
    // Work carried into this tick: what falls due before the next tick would
    // come nearer to it.
    if (!m_carried.empty()) {
        const double until = now() + frameMilliseconds / 2000.0;
        std::vector<std::function<void()>> due;
        std::erase_if(m_carried, [&](auto &entry) {
            if (entry.first > until) return false;
            due.push_back(std::move(entry.second));
            return true;
        });
        for (const std::function<void()> &work : due) work();
    }
    // A listener may leave while the others run.
    std::vector<uint64_t> ids;
    ids.reserve(m_listeners.size());
    for (const auto &entry : m_listeners) ids.push_back(entry.first);
    for (uint64_t id : ids)
        if (const auto found = m_listeners.find(id); found != m_listeners.end() && found->second.restUntil <= now()) {
            const std::function<void()> tick = found->second.tick;
            tick();
        }
    reschedule();
}

// --- Spin -----------------------------------------------------------------------------------------

double SparkSpin::angleAt(double t)
{
    if (t >= points.back().second) return points.back().first;
    if (t <= 0) return points.front().first;
    size_t segment = 0;
    while (segment + 2 < points.size() && t >= points[segment + 1].second) ++segment;
    const auto [p0, t0] = points[segment];
    const auto [p1, t1] = points[segment + 1];
    const double d = t1 - t0;
    const auto tangent = [&](size_t key) -> double {
        if (key == 0 || key + 1 == points.size()) return 0;
        return (points[key + 1].first - points[key - 1].first) / (points[key + 1].second - points[key - 1].second) * d;
    };
    const double m0 = tangent(segment), m1 = tangent(segment + 1);
    const double u = (t - t0) / d, u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 + (3 * u2 - 2 * u3) * p1 + (u3 - u2) * m1;
}

std::vector<double> SparkSpin::samples()
{
    std::vector<double> values;
    values.reserve(121);
    for (int i = 0; i <= 120; ++i) values.push_back(angleAt(period * i / 120.0) * -M_PI / 180.0);
    return values;
}

double SparkSpin::sampledRadians(double phase)
{
    static const std::vector<double> table = samples();
    const double position = std::clamp(phase / period, 0.0, 1.0) * 120.0;
    const size_t index = std::min<size_t>(size_t(position), 119);
    const double fraction = position - double(index);
    return table[index] + (table[index + 1] - table[index]) * fraction;
}

double SparkSpin::restStart()
{
    static const double start = [] {
        const std::vector<double> table = samples();
        size_t first = table.size() - 1;
        while (first > 0 && table[first - 1] == table.back()) --first;
        return period * double(first) / 120.0;
    }();
    return start;
}

// --- Shimmer --------------------------------------------------------------------------------------

std::vector<std::pair<double, double>> SparkShimmer::stops(double floor)
{
    const double d = bandHalfWidth / tiles;
    std::vector<std::pair<double, double>> result{{0, floor}};
    for (int band = 0; band < tiles; ++band) {
        const double centre = (band + 0.5) / tiles;
        result.push_back({centre - d, floor});
        result.push_back({centre, 1.0});
        result.push_back({centre + d, floor});
    }
    result.push_back({1, floor});
    return result;
}

void SparkShimmer::applyMask(QImage &image, const QRectF &rect, double floor, double phase)
{
    if (rect.width() <= 0) return;
    // Three view widths of bands, centred on the left edge at the start of
    // a sweep and moved one width across by its end: the bands line up at
    // both ends, so the loop shows no jump.
    const double w = rect.width();
    const double shift = w * (phase / period);
    QLinearGradient gradient(QPointF(rect.left() - 1.5 * w + shift, 0), QPointF(rect.left() + 1.5 * w + shift, 0));
    for (const auto &[location, opacity] : stops(floor)) gradient.setColorAt(location, QColor::fromRgbF(1, 1, 1, float(opacity)));
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(rect, gradient);
}

// --- Chat state -----------------------------------------------------------------------------------

bool statusGlyphActive(const AssistantState &state, bool messageStreaming)
{
    const bool working = messageStreaming || !state.backgroundWork().tasks.empty();
    return working && !state.pendingQuestion() && state.pendingPermissions().empty();
}

LiveTintFades &LiveTintFades::shared()
{
    static LiveTintFades *fades = new LiveTintFades;
    return *fades;
}

LiveTintFades::Fade LiveTintFades::observe(const std::string &key, std::optional<AssistantStateTint> tint, double now)
{
    const auto [found, first] = m_entries.try_emplace(key, Entry{tint, tint, now - LiveInk::transitionDuration});
    Entry &entry = found->second;
    if (!first && entry.to != tint) {
        // A change midway starts from the tint it was going to.
        entry.from = entry.to;
        entry.to = tint;
        entry.since = now;
    }
    const double progress = easeInOut((now - entry.since) / LiveInk::transitionDuration);
    if (progress >= 1) entry.from = entry.to;
    return {entry.from, entry.to, progress};
}

namespace {

// The coverage of a label's letters or a glyph's shape, drawn once per
// text (or glyph), font, size and pixel ratio: each frame of the sweep then
// only colours the covered pixels, within the box that holds them.
struct LetterMask {
    QImage coverage;
    double width = 0;
    // The device pixels that hold any coverage; empty for a blank text.
    QRect inked;
};

// The box of the pixels of `coverage` that hold any coverage.
QRect coveredPixels(const QImage &coverage)
{
    int left = coverage.width(), right = -1, top = coverage.height(), bottom = -1;
    for (int y = 0; y < coverage.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(coverage.constScanLine(y));
        for (int x = 0; x < coverage.width(); ++x) {
            if (!qAlpha(row[x])) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right >= 0 ? QRect(QPoint(left, top), QPoint(right, bottom)) : QRect();
}

const LetterMask &letterMask(const QString &text, const QFont &font, double height, qreal ratio)
{
    // The font's key is a text made afresh each time: asked once per font.
    static QFont lastFont;
    static QString lastKey = lastFont.key();
    if (!(font == lastFont)) {
        lastFont = font;
        lastKey = font.key();
    }
    using Key = std::tuple<QString, QString, int, int>;
    static std::map<Key, LetterMask> masks;
    Key key{text, lastKey, int(std::lround(height * 64)), int(std::lround(ratio * 64))};
    const auto found = masks.find(key);
    if (found != masks.end()) return found->second;
    // A bounded cache: the labels on screen are few.
    if (masks.size() > 256) masks.clear();
    LetterMask made;
    made.width = std::ceil(QFontMetricsF(font).horizontalAdvance(text));
    const QSize pixels(std::max(1, int(std::ceil(made.width * ratio))), std::max(1, int(std::ceil(height * ratio))));
    made.coverage = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    made.coverage.setDevicePixelRatio(ratio);
    made.coverage.fill(Qt::transparent);
    QPainter letters(&made.coverage);
    letters.setFont(font);
    letters.setPen(Qt::white);
    letters.drawText(QRectF(0, 0, made.width, height), Qt::AlignLeft | Qt::AlignVCenter, text);
    letters.end();
    made.inked = coveredPixels(made.coverage);
    return masks.emplace(std::move(key), std::move(made)).first->second;
}

// A glyph's shape, drawn by `drawGlyph` in white into a box of `size`;
// kept per `shapeKey` (and size and ratio) when the caller names the shape.
const LetterMask &glyphMask(const std::string &shapeKey, QSizeF size, qreal ratio, const std::function<void(QPainter &, const QRectF &)> &drawGlyph)
{
    using Key = std::tuple<std::string, int, int, int>;
    static std::map<Key, LetterMask> masks;
    static LetterMask unnamed;
    Key key{shapeKey, int(std::lround(size.width() * 64)), int(std::lround(size.height() * 64)), int(std::lround(ratio * 64))};
    if (!shapeKey.empty())
        if (const auto found = masks.find(key); found != masks.end()) return found->second;
    LetterMask made;
    made.width = size.width();
    made.coverage = QImage(QSize(std::max(1, int(std::ceil(size.width() * ratio))), std::max(1, int(std::ceil(size.height() * ratio)))),
                           QImage::Format_ARGB32_Premultiplied);
    made.coverage.setDevicePixelRatio(ratio);
    made.coverage.fill(Qt::transparent);
    {
        QPainter shape(&made.coverage);
        shape.setRenderHint(QPainter::Antialiasing);
        drawGlyph(shape, QRectF(QPointF(0, 0), size));
    }
    made.inked = coveredPixels(made.coverage);
    if (shapeKey.empty()) return unnamed = std::move(made);
    if (masks.size() > 64) masks.clear();
    return masks.emplace(std::move(key), std::move(made)).first->second;
}

// Draws the sweep's `frame` through the coverage of `mask`'s first
// `columns` pixel columns, at `origin`, at `strength` opacity: the
// gradient's colour in each pixel column, opaque, then scaled by the
// coverage pixel by pixel. Tells the shared ink clock which rectangle of
// the painter's widget it inked; nothing is drawn for a blank mask.
void paintSweepThrough(QPainter &painter, const LetterMask &mask, int columns, QPointF origin, const LiveInk::Frame &frame, double strength)
{
    const qreal ratio = mask.coverage.devicePixelRatio();
    const QRect covered = mask.inked.intersected(QRect(0, 0, columns, mask.coverage.height()));
    if (covered.isEmpty()) return;
    // The buffers are kept from paint to paint.
    static std::vector<uint32_t> colours;
    static std::vector<QRgb> pixels;
    colours.resize(size_t(covered.width()));
    constexpr int spans = LiveInk::stopCount - 1;
    const auto channel = [](double value) { return uint32_t(std::clamp(int(value * 255 + 0.5), 0, 255)); };
    for (int x = covered.left(); x <= covered.right(); ++x) {
        const double at = columns > 1 ? double(x) / double(columns - 1) : 0;
        const int stop = std::min(int(at * spans), spans - 1);
        const double t = std::clamp(at * spans - stop, 0.0, 1.0);
        const RGBColor &a = frame[size_t(stop)];
        const RGBColor &b = frame[size_t(stop + 1)];
        colours[size_t(x - covered.left())] = 0xff000000u | channel(a.red + (b.red - a.red) * t) << 16 |
                                              channel(a.green + (b.green - a.green) * t) << 8 | channel(a.blue + (b.blue - a.blue) * t);
    }
    // Every channel of an opaque colour times the coverage (0…255), rounded,
    // two channels at a time: the premultiplied pixel, without a branch.
    const auto scaled = [](uint32_t colour, uint32_t alpha) {
        uint32_t redBlue = (colour & 0xff00ffu) * alpha;
        redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
        uint32_t alphaGreen = ((colour >> 8) & 0xff00ffu) * alpha;
        alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
        return alphaGreen | redBlue;
    };
    pixels.resize(size_t(covered.width()) * size_t(covered.height()));
    const uint32_t *columnColour = colours.data();
    for (int y = 0; y < covered.height(); ++y) {
        const QRgb *coverage = reinterpret_cast<const QRgb *>(mask.coverage.constScanLine(covered.top() + y)) + covered.left();
        QRgb *out = pixels.data() + size_t(y) * size_t(covered.width());
        for (int x = 0; x < covered.width(); ++x) out[x] = scaled(columnColour[x], coverage[x] >> 24);
    }
    QImage sweep(reinterpret_cast<const uchar *>(pixels.data()), covered.width(), covered.height(), covered.width() * int(sizeof(QRgb)),
                 QImage::Format_ARGB32_Premultiplied);
    sweep.setDevicePixelRatio(ratio);
    const QRectF drawn(origin.x() + covered.left() / ratio, origin.y() + covered.top() / ratio, covered.width() / ratio, covered.height() / ratio);
    painter.save();
    painter.setOpacity(painter.opacity() * strength);
    painter.drawImage(drawn.topLeft(), sweep);
    painter.restore();
    if (auto *widget = dynamic_cast<QWidget *>(painter.device()))
        LiveInkClock::shared().inked(widget, painter.worldTransform().mapRect(drawn).toAlignedRect().adjusted(-1, -1, 1, 1));
}

// One styled copy of the glyph: the attention gradient, the live ink's
// sweep, or its resting colour for a still picture. Says whether it moves.
bool paintStyledCopy(QPainter &painter, const QRectF &box, const std::function<void(QPainter &, const QRectF &)> &drawGlyph,
                     AssistantStateTint tint, bool emphasized, double seed, bool snapshot, bool dark, double opacity, const std::string &shapeKey)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const double strength = opacity * (tint == AssistantStateTint::Activity && !emphasized ? 0.8 : 1.0);
    if (tint == AssistantStateTint::Activity && !snapshot) {
        // The sweep through the glyph's kept shape; the shared ink clock
        // then repaints just the glyph while it sweeps (a picture painted
        // off screen does not move).
        const LetterMask &shape = glyphMask(shapeKey, box.size(), ratio, drawGlyph);
        paintSweepThrough(painter, shape, shape.coverage.width(), box.topLeft(), LiveInk::sweepAt(dark, true, seed, LiveInkClock::shared().now()),
                          strength);
        return true;
    }
    QImage glyph(QSize(int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio))), QImage::Format_ARGB32_Premultiplied);
    glyph.setDevicePixelRatio(ratio);
    glyph.fill(Qt::transparent);
    const QRectF local(0, 0, box.width(), box.height());
    {
        QPainter shape(&glyph);
        shape.setRenderHint(QPainter::Antialiasing);
        drawGlyph(shape, local);
        // The ink takes the glyph's shape.
        shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const auto colour = [](const RGBColor &c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); };
        QLinearGradient ink(local.topLeft(), local.topRight());
        if (tint == AssistantStateTint::Attention) {
            const QColor label = EditorPalette::resolvedLabelColor(dark);
            const RGBColor labelRGB{label.redF(), label.greenF(), label.blueF(), label.alphaF()};
            ink.setColorAt(0, colour(AttentionInk::lead(dark, labelRGB)));
            ink.setColorAt(1, colour(AttentionInk::trail(dark, labelRGB)));
        } else {
            ink.setColorAt(0, colour(LiveInk::resting(dark)));
            ink.setColorAt(1, colour(LiveInk::resting(dark)));
        }
        shape.fillRect(local, ink);
    }
    painter.save();
    painter.setOpacity(painter.opacity() * strength);
    painter.drawImage(box.topLeft(), glyph);
    painter.restore();
    return false;
}

} // namespace

void paintLiveInkText(QPainter &painter, const QRectF &box, const QString &text, double phase, bool dark, double strength, bool snapshot,
                      double time)
{
    const auto colour = [](const RGBColor &c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); };
    if (snapshot) {
        painter.save();
        painter.setOpacity(painter.opacity() * strength);
        painter.setPen(colour(LiveInk::resting(dark)));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
        painter.restore();
        return;
    }
    if (box.width() <= 0 || box.height() <= 0) return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const LetterMask &letters = letterMask(text, painter.font(), box.height(), ratio);
    // The sweep spreads across the label's columns; only the columns and
    // rows that hold letters are coloured, drawn and repainted.
    const double width = std::min(box.width(), letters.width);
    const int columns = std::min(letters.coverage.width(), int(std::ceil(width * ratio)));
    paintSweepThrough(painter, letters, columns, box.topLeft(), LiveInk::sweepAt(dark, false, phase, time), strength);
}

LiveStyle paintAssistantLiveStyle(QPainter &painter, const QRectF &box, const std::function<void(QPainter &, const QRectF &)> &drawGlyph,
                                  std::optional<AssistantStateTint> tint, bool emphasized, double seed, bool snapshot, bool dark,
                                  const std::string &fadeKey, const std::string &shapeKey)
{
    LiveTintFades::Fade fade{tint, tint, 1};
    if (!fadeKey.empty()) fade = LiveTintFades::shared().observe(fadeKey, tint, MotionTicker::shared().now());
    // A still picture shows where the glyph is going.
    if (snapshot) fade = {tint, tint, 1};
    LiveStyle style;
    style.plainOpacity = 0;
    const auto layer = [&](std::optional<AssistantStateTint> shown, double opacity) {
        if (opacity <= 0) return;
        if (!shown) {
            style.plainOpacity += opacity;
            return;
        }
        style.painted = true;
        // The sweep itself moves on the shared ink clock.
        (void)paintStyledCopy(painter, box, drawGlyph, *shown, emphasized, seed, snapshot, dark, opacity, shapeKey);
    };
    if (fade.from != fade.to) layer(fade.from, 1 - fade.progress);
    layer(fade.to, fade.from != fade.to ? fade.progress : 1);
    style.plainOpacity = std::min(style.plainOpacity, 1.0);
    style.moving = style.moving || fade.moving();
    return style;
}

bool assistantShimmering(const AssistantState &state)
{
    const bool working = state.isResponding() || !state.backgroundWork().tasks.empty();
    return working && !state.pendingQuestion() && state.pendingPermissions().empty();
}

// --- Glyph ----------------------------------------------------------------------------------------

CommandGlyphView::CommandGlyphView(double pointSize, bool active, QWidget *parent)
    : QWidget(parent)
    , m_pointSize(pointSize)
    , m_active(active)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    rebuild();
}

void CommandGlyphView::configure(double pointSize, bool active)
{
    if (pointSize != m_pointSize) m_built.reset();
    if (pointSize == m_pointSize && active == m_active) return;
    m_pointSize = pointSize;
    m_active = active;
    rebuild();
}

QColor commandGlyphTint(bool dark)
{
    // The accent a touch towards the label colour, mixed as the eye sees colours.
    QColor tint = EditorPalette::mixPerceptually(EditorPalette::resolvedAccentColor(dark), EditorPalette::resolvedLabelColor(dark), 0.12);
    tint.setAlphaF(0.92f);
    return tint;
}

const QPixmap &commandGlyphImage(double pointSize, bool dark, double devicePixelRatio)
{
    const QColor tint = commandGlyphTint(dark);
    static std::map<std::tuple<double, QRgb, double>, QPixmap> drawn;
    QPixmap &image = drawn[{pointSize, tint.rgba(), devicePixelRatio}];
    if (!image.isNull()) return image;
    // A four-pointed spark as tall as a line of the font: the Mac's
    // command-key sign means nothing on a Linux desktop.
    const double side = std::ceil(QFontMetricsF(systemFont(pointSize, QFont::DemiBold)).height());
    image = QPixmap(int(side * devicePixelRatio), int(side * devicePixelRatio));
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(side / 2, side / 2);
    const double reach = side * 0.4, waist = reach * 0.2;
    QPainterPath spark(centre + QPointF(0, -reach));
    for (const auto &[x, y] : {std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}, std::pair{-1, -1}}) {
        // From one point to the next, bowed in towards the centre.
        const QPointF next = x == y ? centre + QPointF(0, y * reach) : centre + QPointF(x * reach, 0);
        spark.quadTo(centre + QPointF(x * waist, y * waist), next);
    }
    painter.fillPath(spark, tint);
    return image;
}

void paintCommandGlyph(QPainter &painter, const QPixmap &glyph, const QRectF &box, double radians)
{
    if (glyph.isNull()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = glyph.deviceIndependentSize();
    const double scale = std::min(box.width() / size.width(), box.height() / size.height());
    painter.translate(box.center());
    painter.rotate(radians * 180.0 / M_PI);
    painter.scale(scale, scale);
    painter.drawPixmap(QPointF(-size.width() / 2, -size.height() / 2), glyph);
    painter.restore();
}

void CommandGlyphView::rebuild()
{
    if (width() <= 0) return;
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    // A new accent is a new tint: the glyph is drawn again in it.
    const std::pair<double, QRgb> built{m_pointSize, commandGlyphTint(dark).rgba()};
    if (m_built != built) {
        m_built = built;
        m_glyph = commandGlyphImage(m_pointSize, dark, devicePixelRatioF());
    }
    updateSpin();
    update();
}

void CommandGlyphView::updateSpin()
{
    // A running spin keeps running; only going still stops it.
    if (m_active && isVisible()) {
        // The spin rests at a full turn for 40 % of its period: a tick
        // that would draw the glyph as it stands draws nothing, and through
        // the rest the glyph asks for no ticks until the next turn begins.
        if (!m_tick)
            m_tick = MotionTicker::shared().subscribe([this] {
                MotionTicker &ticker = MotionTicker::shared();
                const double phase = ticker.phase(SparkSpin::period);
                const double next = SparkSpin::sampledRadians(phase);
                if (std::abs(std::remainder(next - m_angle, 2 * M_PI)) > 1e-6) update();
                if (phase >= SparkSpin::restStart()) ticker.rest(m_tick, ticker.now() + SparkSpin::period - phase);
            });
    } else {
        m_tick.reset();
        m_angle = 0;
    }
}

void CommandGlyphView::paintEvent(QPaintEvent *)
{
    if (m_glyph.isNull()) return;
    m_angle = m_active ? SparkSpin::sampledRadians(MotionTicker::shared().phase(SparkSpin::period)) : 0;
    QPainter painter(this);
    paintCommandGlyph(painter, m_glyph, QRectF(rect()), m_angle);
}

void CommandGlyphView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    rebuild();
}

void CommandGlyphView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_tick.reset();
}

void CommandGlyphView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        m_built.reset();
        rebuild();
    }
}

// --- Overlay --------------------------------------------------------------------------------------

// A chat's overlay as the registry holds it. Once the overlay's destructor
// has begun it is on its way to being only a QWidget: reading the entry
// then is the reader's fault, reported, and answered with no overlay.
class RegisteredStatusLayer {
public:
    RegisteredStatusLayer &operator=(StatusGlyphLayerView *layer)
    {
        m_layer = layer;
        return *this;
    }
    StatusGlyphLayerView *get() const
    {
        StatusGlyphLayerView *layer = m_layer.data();
        return layer && layer->askedAfterEnd("for by the chats it overlays") ? nullptr : layer;
    }
    explicit operator bool() const { return get() != nullptr; }
    // Whether this names `layer`; a comparison of addresses, safe at any
    // time.
    bool names(const StatusGlyphLayerView *layer) const { return layer && m_layer.data() == layer; }

private:
    QPointer<StatusGlyphLayerView> m_layer;
};

namespace {

std::unordered_map<const AssistantState *, RegisteredStatusLayer> &attachedLayers()
{
    static std::unordered_map<const AssistantState *, RegisteredStatusLayer> layers;
    return layers;
}

} // namespace

StatusGlyphLayerView::StatusGlyphLayerView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    updateMask();
}

bool StatusGlyphLayerView::askedAfterEnd(const char *what) const
{
    if (!m_ended) [[likely]]
        return false;
    // Once the destructor has begun the hosts are going, and once it has
    // run the object is only a QWidget.
    reportSelfRepair(Log::assistant(), std::string("a status overlay was asked ") + what + " after its destructor began");
    return true;
}

QWidget *StatusGlyphLayerView::host(Slot slot)
{
    if (const auto found = m_hosts.find(slot); found != m_hosts.end()) return found->second;
    auto *made = new QWidget(this);
    made->hide();
    made->installEventFilter(this);
    m_hosts[slot] = made;
    return made;
}

void StatusGlyphLayerView::hideAll()
{
    if (askedAfterEnd("to hide its hosts")) return;
    for (Slot slot : {Slot::Strip, Slot::Glyph})
        if (const auto found = m_hosts.find(slot); found != m_hosts.end()) found->second->hide();
    updateMask();
}

bool StatusGlyphLayerView::isShowing(Slot slot) const
{
    if (askedAfterEnd("what it shows")) return false;
    const auto found = m_hosts.find(slot);
    if (found == m_hosts.end()) return false;
    const QWidget *made = found->second;
    return !made->isHidden() && made->width() > 1 && made->height() > 1;
}

void StatusGlyphLayerView::setWash(QWidget *wash)
{
    m_wash = wash;
    applyWash();
}

void StatusGlyphLayerView::setWashOpacity(double opacity)
{
    m_washOpacity = opacity;
    applyWash();
}

void StatusGlyphLayerView::applyWash()
{
    if (!m_wash) return;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_wash->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_wash);
        m_wash->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::clamp(m_washOpacity, 0.0, 1.0));
}

void StatusGlyphLayerView::attach(const std::shared_ptr<AssistantState> &state)
{
    if (!state) return;
    RegisteredStatusLayer &slot = attachedLayers()[state.get()];
    m_state = state;
    if (slot.names(this)) return;
    if (StatusGlyphLayerView *previous = slot.get()) previous->hideAll();
    slot = this;
    m_attachedStates[state.get()] = state;
    if (state->presentation().placeStatusGlyph()) state->presentation().placeStatusGlyph()();
}

StatusGlyphLayerView::~StatusGlyphLayerView()
{
    m_ended = true;
    // Here, while this is still a StatusGlyphLayerView: by the time
    // QWidget's destructor signals `destroyed`, it is only a QWidget, and
    // the slots naming it are not null yet.
    // Every slot goes before any chat hears of it: a chat lowering its
    // glyph may ask for another's overlay.
    auto &layers = attachedLayers();
    std::vector<std::shared_ptr<AssistantState>> lowered;
    for (const auto &[key, weak] : m_attachedStates) {
        const auto found = layers.find(key);
        if (found == layers.end() || !found->second.names(this)) continue;
        layers.erase(found);
        if (auto chat = weak.lock()) lowered.push_back(std::move(chat));
    }
    for (const std::shared_ptr<AssistantState> &chat : lowered) {
        chat->setStatusGlyphLifted(false);
        chat->setStatusStatsLifted(false);
    }
}

StatusGlyphLayerView *StatusGlyphLayerView::attachedTo(const AssistantState *state)
{
    const auto found = attachedLayers().find(state);
    return found == attachedLayers().end() ? nullptr : found->second.get();
}

bool StatusGlyphLayerView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize: updateMask(); break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void StatusGlyphLayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void StatusGlyphLayerView::updateMask()
{
    // Clicks outside a visible slot fall through to the pane.
    QRegion region;
    for (const auto &[slot, made] : m_hosts)
        if (!made->isHidden()) region += made->geometry();
    if (region.isEmpty()) region = QRegion(-1, -1, 1, 1);
    setMask(region);
}

} // namespace tamb
