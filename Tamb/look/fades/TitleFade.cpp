/*
 * Plays a title change as images blended over time and falls back to plain elided text when no
 * change is playing. setValue records the change and its start time; paint asks activeRun whether
 * it still plays, has prepare make the images, then blends them by the time elapsed. The TitleFade
 * functions hold no state: they render, compare and cut, and prepare picks the kind of fade from
 * what they return. No timer runs here, so the picture moves on only when the owner calls paint
 * again.
 */
#include "look/fades/TitleFade.h"

#include "foundation/Graphemes.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

namespace tamb {

namespace TitleFade {

std::optional<Rendered> renderTitleImage(const QString &text, const Ink &ink, double maxWidth, double scale)
{
    if (text.isEmpty()) return std::nullopt;
    const QFontMetricsF metrics(ink.font);
    const double natural = metrics.horizontalAdvance(text);
    QString drawn = text;
    double drawingWidth = natural;
    // An elided title takes the full maxWidth as its image width, even when the shortened text is
    // narrower; inkRight below tells where the ink really ends.
    if (maxWidth < natural) {
        drawn = metrics.elidedText(text, Qt::ElideRight, maxWidth);
        drawingWidth = maxWidth;
    }
    const double width = std::ceil(drawingWidth);
    const double height = std::ceil(metrics.height());
    // Both sizes are whole after the ceil, so this turns away zero and negative ones, such as from
    // a maxWidth of 0.
    if (width <= 0.5 || height <= 0.5) return std::nullopt;
    Rendered rendered;
    rendered.image = QImage(int(width * scale), int(height * scale), QImage::Format_ARGB32_Premultiplied);
    if (rendered.image.isNull()) return std::nullopt;
    // Set before the painter opens, so the text is laid out in points. The fill is needed because
    // a new QImage holds undefined pixels.
    rendered.image.setDevicePixelRatio(scale);
    rendered.image.fill(Qt::transparent);
    {
        QPainter painter(&rendered.image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(ink.font);
        painter.setPen(ink.color);
        painter.drawText(QPointF(0, metrics.ascent()), drawn);
    }
    rendered.width = width;
    rendered.height = height;
    const std::optional<int> column = inkedColumn(rendered.image, true);
    // The pixel width was cut to an integer, so the real ratio can fall below scale: 41 points at
    // 1.25 give 51 pixels, about 1.244 per point.
    const double perPoint = width > 0 ? rendered.image.width() / width : 1;
    rendered.inkRight = column ? (*column + 1) / perPoint : 0;
    return rendered;
}

std::optional<int> inkedColumn(const QImage &image, bool fromRight)
{
    if (image.isNull() || image.depth() != 32) return std::nullopt;
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = argb.width();
    for (int step = 0; step < width; ++step) {
        const int x = fromRight ? width - 1 - step : step;
        for (int y = 0; y < argb.height(); ++y)
            if (qAlpha(reinterpret_cast<const QRgb *>(argb.constScanLine(y))[x]) > 12) return x;
    }
    return std::nullopt;
}

// Counts grapheme clusters so that the cut never splits a character. For "Note" and "Notes" the
// counts are 4 and 5, the head is "Note" and the result is ("s", false). Equal texts, or ones that
// differ only inside the last cluster, leave an empty tail and give none.
std::optional<std::pair<QString, bool>> sharedPrefixTail(const QString &a, const QString &b)
{
    if (!a.startsWith(b) && !b.startsWith(a)) return std::nullopt;
    const std::string ua = a.toStdString();
    const std::string ub = b.toStdString();
    const int64_t countA = graphemeCount(ua);
    const int64_t countB = graphemeCount(ub);
    const bool aLonger = countB < countA;
    const std::string &longer = aLonger ? ua : ub;
    const std::string head = leadingGraphemes(longer, aLonger ? countB : countA);
    const QString tail = QString::fromStdString(longer.substr(head.size()));
    if (tail.isEmpty()) return std::nullopt;
    return std::pair(tail, aLonger);
}

std::optional<Split> splitTitleImage(const QImage &image, double offset, double scale)
{
    const int p = int(std::round(offset * scale));
    if (p <= 0 || p >= image.width()) return std::nullopt;
    Split split;
    split.head = image.copy(0, 0, p, image.height());
    split.tail = image.copy(p, 0, image.width() - p, image.height());
    if (split.head.isNull() || split.tail.isNull()) return std::nullopt;
    split.head.setDevicePixelRatio(scale);
    split.tail.setDevicePixelRatio(scale);
    // The snapped offset is returned, not the one asked for, so the tail lands flush against the
    // head: 10.25 points at scale 2 cut at pixel 21, which is 10.5.
    split.offset = p / scale;
    return split;
}

double ease(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

} // namespace TitleFade

FadingTitle::FadingTitle(std::function<double()> mediaTime) : m_mediaTime(std::move(mediaTime)) {}

void FadingTitle::setValue(const QString &value, bool animates)
{
    // Setting the same text again leaves a playing fade and its start time alone.
    if (m_shown && *m_shown == value) {
        m_value = value;
        return;
    }
    std::optional<TitleFadeRun> run;
    // The first value has no m_shown to fade from, so it appears at once.
    if (animates && m_shown && !m_shown->isEmpty() && !value.isEmpty()) {
        const auto shared = TitleFade::sharedPrefixTail(*m_shown, value);
        // A true second means the old title is the longer one: it only lost its tail, so no run is
        // made.
        if (!shared || !shared->second) run = TitleFadeRun{*m_shown, value};
    }
    m_value = value;
    m_shown = value;
    // A change without a run also ends a fade that is playing.
    m_held = run;
    m_prepared.reset();
    if (run) m_startedAt = m_mediaTime();
}

std::optional<TitleFadeRun> FadingTitle::activeRun() const
{
    // A snapshot hides the run without dropping it; the fade shows again if the snapshot ends
    // within the hold time.
    if (m_snapshot || !m_held) return std::nullopt;
    if (m_mediaTime() - m_startedAt >= TitleFade::holdDuration) return std::nullopt;
    return m_held;
}

void FadingTitle::prepare(const TitleFadeRun &run, const TitleFade::Ink &ink, double width, double scale)
{
    // paint calls this on every frame, so the images are remade only when the run, ink, width or
    // scale differs. The start time is untouched, so a resize midway does not restart the fade.
    if (m_prepared && m_prepared->run == run && m_prepared->ink == ink && m_prepared->width == width &&
        m_prepared->scale == scale)
        return;
    Prepared prepared;
    prepared.run = run;
    prepared.ink = ink;
    prepared.width = width;
    prepared.scale = scale;
    if (width > 0.5) {
        const auto shared = TitleFade::sharedPrefixTail(run.oldText, run.newText);
        if (!shared) {
            const auto out = TitleFade::renderTitleImage(run.oldText, ink, width, scale);
            const auto in = TitleFade::renderTitleImage(run.newText, ink, width, scale);
            if (out && in) {
                prepared.kind = Prepared::Kind::Cross;
                prepared.lower = out->image;
                prepared.upper = in->image;
            }
        } else if (const auto rendered = TitleFade::renderTitleImage(run.newText, ink, width, scale)) {
            const double oldWidth = QFontMetricsF(ink.font).horizontalAdvance(run.oldText);
            // Rounding up keeps the old text's last partly covered point in the steady head. With
            // width 100 and old text 120 wide, the cut falls at the image's end, the split gives
            // none, and the new title is shown whole without a fade.
            if (const auto split = TitleFade::splitTitleImage(rendered->image, std::ceil(std::min(width, oldWidth)), scale)) {
                prepared.kind = Prepared::Kind::Cut;
                prepared.lower = split->head;
                prepared.upper = split->tail;
                prepared.upperX = split->offset;
            } else {
                prepared.kind = Prepared::Kind::Whole;
                prepared.lower = rendered->image;
            }
        }
    }
    // Kind None is stored too, so a failed rendering is not tried again each frame.
    m_prepared = std::move(prepared);
}

void FadingTitle::paint(QPainter &painter, const QRectF &rect, const TitleFade::Ink &ink, double scale)
{
    const std::optional<TitleFadeRun> run = activeRun();
    if (!run) {
        m_prepared.reset();
        const QFontMetricsF metrics(ink.font);
        painter.save();
        painter.setFont(ink.font);
        painter.setPen(ink.color);
        const QString shown = metrics.elidedText(m_value, Qt::ElideRight, rect.width());
        const double baseline = std::round(rect.center().y() - metrics.height() / 2) + metrics.ascent();
        painter.drawText(QPointF(rect.x(), baseline), shown);
        painter.restore();
        return;
    }
    prepare(*run, ink, rect.width(), scale);
    // Nothing could be drawn for the run: the title stays hidden until the
    // run ends.
    if (m_prepared->kind == Prepared::Kind::None) return;
    const double elapsed = m_mediaTime() - m_startedAt;
    const auto place = [&](const QImage &image, double x, double opacity) {
        if (image.isNull() || opacity <= 0) return;
        const double height = image.height() / image.devicePixelRatio();
        const double top = std::round(rect.center().y() - height / 2);
        painter.save();
        // Multiplied into the painter's own opacity, so a caller drawing the title faint keeps it
        // faint.
        painter.setOpacity(painter.opacity() * opacity);
        painter.drawImage(QPointF(rect.x() + x, top), image);
        painter.restore();
    };
    switch (m_prepared->kind) {
    case Prepared::Kind::Cut:
        place(m_prepared->lower, 0, 1);
        // The cut ends at 0.44 s but the run holds until 0.6 s; ease clamps, so the tail stays
        // fully opaque in between. At 0.11 s, t is 0.25 and the opacity about 0.16.
        place(m_prepared->upper, m_prepared->upperX, TitleFade::ease(elapsed / TitleFade::cutDuration));
        break;
    case Prepared::Kind::Cross: {
        const double in = TitleFade::ease(elapsed / TitleFade::crossDuration);
        place(m_prepared->lower, 0, 1 - in);
        place(m_prepared->upper, 0, in);
        break;
    }
    case Prepared::Kind::Whole:
        place(m_prepared->lower, 0, 1);
        break;
    case Prepared::Kind::None:
        break;
    }
}

} // namespace tamb
