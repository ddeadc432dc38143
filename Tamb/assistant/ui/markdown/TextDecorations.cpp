#include "assistant/ui/markdown/TextDecorations.h"

#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/CanvasText.h"
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace tamb {

namespace {

using Range = AttrString::Range;
using Fragment = RichTextLayout::LineFragment;

// The longest stretches over which one attribute keeps one set value, in
// text order.
// From `from` on, which starts a run or lies where the attribute is unset.
template <typename Value>
std::vector<std::pair<Range, Value>> attributeRanges(const AttrString &text, const std::function<std::optional<Value>(const TextAttributes &)> &read,
                                                     const std::function<bool(const Value &, const Value &)> &same, qsizetype from = 0)
{
    std::vector<std::pair<Range, Value>> ranges;
    text.forEachRun({from, text.length() - from}, [&](Range run, const TextAttributes &attributes) {
        const std::optional<Value> value = read(attributes);
        if (!value) return;
        if (!ranges.empty() && ranges.back().first.end() == run.location && same(ranges.back().second, *value))
            ranges.back().first.length += run.length;
        else
            ranges.emplace_back(run, *value);
    });
    return ranges;
}

// The lines a range meets, each with the part of the range on it.
struct Piece {
    std::size_t line = 0;
    Range range;
};

std::vector<Piece> piecesOf(const RichTextLayout &layout, Range range)
{
    std::vector<Piece> pieces;
    const std::vector<Fragment> &lines = layout.lineFragments();
    const std::optional<std::size_t> first = layout.lineForCharacter(range.location);
    for (std::size_t k = first.value_or(0); k < lines.size(); ++k) {
        const Range line = lines[k].range;
        if (line.location >= range.end()) break;
        const qsizetype from = std::max(line.location, range.location);
        const qsizetype to = std::min(line.end(), range.end());
        if (to > from) pieces.push_back({k, {from, to - from}});
    }
    return pieces;
}

// From the caret before a piece's first character to the caret after its last.
std::pair<double, double> pieceSpan(const RichTextLayout &layout, const Piece &piece)
{
    const double start = layout.caretX(piece.line, piece.range.location);
    const double end = layout.caretX(piece.line, piece.range.end());
    return {std::min(start, end), std::max(start, end)};
}

// The extra advance before `index`: the kern of the nearest character
// before it that has one, passing over a bare word joiner; 0 at any other
// character or at `floor`.
double kernBefore(const AttrString &text, qsizetype index, qsizetype floor)
{
    for (qsizetype at = index - 1; at >= floor && at >= 0; --at) {
        const TextAttributes &attributes = text.attributesAt(at);
        if (attributes.kern) return *attributes.kern;
        if (text.text().at(at) != QChar(0x2060)) return 0;
    }
    return 0;
}

double lineGap(const std::vector<Fragment> &lines, std::size_t k)
{
    return baselineGap(k, lines.size(), [&](std::size_t line) { return lines[line].baseline; });
}

} // namespace

double baselineGap(std::size_t line, std::size_t count, const std::function<double(std::size_t)> &baseline)
{
    double gap = std::numeric_limits<double>::infinity();
    if (line > 0) gap = std::min(gap, baseline(line) - baseline(line - 1));
    if (line + 1 < count) gap = std::min(gap, baseline(line + 1) - baseline(line));
    return gap;
}

QRectF capHeightBox(double startX, double endX, double baseline, double capHeight, double gap)
{
    const double pad = std::clamp((gap - 1 - capHeight) / 2, 0.0, 4.0);
    return QRectF(startX, baseline - capHeight - pad, endX - startX, capHeight + 2 * pad);
}

namespace {

std::vector<CapHeightBox> capHeightBoxes(const RichTextLayout &layout, AttrString::Range range, double cap)
{
    std::vector<CapHeightBox> boxes;
    const AttrString &text = layout.text();
    const std::vector<Fragment> &lines = layout.lineFragments();
    for (const Piece &piece : piecesOf(layout, range)) {
        const Fragment &line = lines[piece.line];
        const auto [startX, endX] = pieceSpan(layout, piece);
        const double trail = piece.range.end() < line.range.end() ? kernBefore(text, piece.range.end(), piece.range.location) : 0;
        boxes.push_back({piece.range, capHeightBox(startX, endX - trail, line.baseline, cap, lineGap(lines, piece.line))});
    }
    return boxes;
}

} // namespace

std::vector<CapHeightBox> capHeightBoxes(const RichTextLayout &layout, AttrString::Range range, const QFont &font)
{
    return capHeightBoxes(layout, range, QFontMetricsF(font).capHeight());
}

namespace {

// How many of the decorations of one kind, from `first` on, to keep:
// those whose characters end before `cut` (their spans lie in text order),
// and where to look again for the rest (the first dropped one's start, or
// `cut`).
std::pair<std::size_t, qsizetype> keptBefore(const std::vector<Range> &spans, std::size_t first, std::size_t last, qsizetype cut)
{
    const auto end = std::partition_point(spans.begin() + std::ptrdiff_t(first), spans.begin() + std::ptrdiff_t(last),
                                          [&](const Range &span) { return span.end() < cut; });
    const std::size_t kept = std::size_t(end - spans.begin()) - first;
    return {kept, end == spans.begin() + std::ptrdiff_t(last) ? cut : std::min(cut, end->location)};
}

// Where to look again for one kind past the ones kept before `cut`: as
// keptBefore says, or, when the text is as it was up to `moved` (past the
// cut), from the first dropped one if it lies before `moved`, else from
// `moved` (the text marks no more of them before it than it did).
qsizetype lookFrom(const std::vector<Range> &spans, std::size_t first, std::size_t last, qsizetype cut, qsizetype moved)
{
    const auto [kept, from] = keptBefore(spans, first, last, cut);
    if (moved <= cut) return from;
    const std::size_t next = first + kept;
    return next < last ? std::min(moved, spans[next].location) : moved;
}

using PlateCarets = TextDecorations::PlateCarets;

// A plate on its line as the lines stand now, from what it was measured
// from.
QRectF plateRect(const std::vector<Fragment> &lines, const PlateCarets &carets)
{
    const Fragment &line = lines[carets.line];
    // As caretX gives them: the line's left edge and the offsets.
    const double start = line.rect.left() + carets.start;
    const double end = line.rect.left() + carets.end;
    return capHeightBox(std::min(start, end), std::max(start, end) - carets.trail, line.baseline, carets.cap, lineGap(lines, carets.line))
        .adjusted(-2.5, 0, 2.5, 0);
}

template <typename Item>
qsizetype keepBefore(std::vector<Item> &items, std::vector<Range> &spans, qsizetype cut, std::vector<Item> &kept, std::vector<Range> &keptSpans)
{
    const auto [count, from] = keptBefore(spans, 0, spans.size(), cut);
    kept = std::move(items);
    keptSpans = std::move(spans);
    kept.resize(count);
    keptSpans.resize(count);
    return from;
}

} // namespace

TextDecorations findTextDecorations(const RichTextLayout &layout, TextDecorations *before)
{
    TextDecorations found;
    const AttrString &text = layout.text();
    const std::vector<Fragment> &lines = layout.lineFragments();
    found.layoutCount = layout.layoutCount();
    // The lines the last layout left standing, but for the last of them
    // (its neighbour below may have moved): decorations wholly on them
    // stand too.
    qsizetype cut = 0;
    const bool bookkept = before && before->pillSpans.size() == before->pills.size() && before->barSpans.size() == before->bars.size()
                          && before->markerSpans.size() == before->markers.size() && before->numberMarkers <= before->markers.size();
    if (bookkept && before->layoutCount + 1 == found.layoutCount && layout.standingLineFragments() >= 2)
        cut = lines[layout.standingLineFragments() - 1].range.location;
    // Back out of any marked stretch that goes on past the cut, so each
    // decoration lies wholly before it or wholly after.
    const auto marks = [](const TextAttributes &a) { return a.inlineCode || a.quoteBar || a.listMarker || a.lineNumber; };
    while (cut > 0) {
        Range run;
        if (!marks(text.attributesAt(cut - 1, &run))) break;
        cut = run.location;
    }
    // Past the standing lines, the text may be as it was up to a point: its
    // lines there hold the same characters, though they may have moved (a
    // table whose columns moved). A plate on a line whose carets stand is
    // placed again where the line now is; each kind is looked for again
    // only from the first of its decorations there (or the point).
    qsizetype moved = 0;
    if (bookkept && before->layoutCount + 1 == found.layoutCount) {
        moved = layout.unchangedStart();
        while (moved > cut) {
            Range run;
            if (!marks(text.attributesAt(moved - 1, &run))) break;
            moved = run.location;
        }
    }
    qsizetype pillsFrom = 0, barsFrom = 0, numbersFrom = 0, bulletsFrom = 0;
    std::vector<TextDecorations::Marker> bullets;
    std::vector<Range> bulletSpans;
    if (cut > 0 || moved > 0) {
        const std::vector<TextDecorations::Pill> pills = std::move(before->pills);
        const std::vector<Range> pillSpans = std::move(before->pillSpans);
        const std::vector<PlateCarets> carets = before->pillCarets.size() == pills.size() ? std::move(before->pillCarets) : std::vector<PlateCarets>();
        const auto [pillsKept, pillsAt] = keptBefore(pillSpans, 0, pillSpans.size(), cut);
        pillsFrom = pillsAt;
        found.pills.assign(pills.begin(), pills.begin() + std::ptrdiff_t(pillsKept));
        found.pillSpans.assign(pillSpans.begin(), pillSpans.begin() + std::ptrdiff_t(pillsKept));
        if (!carets.empty()) found.pillCarets.assign(carets.begin(), carets.begin() + std::ptrdiff_t(pillsKept));
        if (moved > cut && !carets.empty()) {
            std::size_t k = pillsKept;
            for (; k < pills.size() && pillSpans[k].end() < moved; ++k) {
                const PlateCarets &measured = carets[k];
                if (measured.line >= lines.size() || lines[measured.line].range != measured.lineRange
                    || layout.caretStamp(measured.line) != measured.stamp)
                    break;
                found.pills.push_back({plateRect(lines, measured), pills[k].leading, pills[k].trailing});
                found.pillSpans.push_back(pillSpans[k]);
                found.pillCarets.push_back(measured);
            }
            if (k < pills.size() && pillSpans[k].end() < moved) {
                // A span's plates are kept together or found again together.
                while (found.pills.size() > pillsKept && found.pillSpans.back() == pillSpans[k]) {
                    found.pills.pop_back();
                    found.pillSpans.pop_back();
                    found.pillCarets.pop_back();
                }
                pillsFrom = pillSpans[k].location;
            } else {
                pillsFrom = k < pills.size() ? std::min(moved, pillSpans[k].location) : moved;
            }
        }
        barsFrom = lookFrom(before->barSpans, 0, before->barSpans.size(), cut, moved);
        keepBefore(before->bars, before->barSpans, cut, found.bars, found.barSpans);
        // The markers: the line numbers, then the bullets.
        const std::size_t numbers = before->numberMarkers;
        const std::size_t numbersKept = keptBefore(before->markerSpans, 0, numbers, cut).first;
        const std::size_t bulletsKept = keptBefore(before->markerSpans, numbers, before->markers.size(), cut).first;
        numbersFrom = lookFrom(before->markerSpans, 0, numbers, cut, moved);
        bulletsFrom = lookFrom(before->markerSpans, numbers, before->markers.size(), cut, moved);
        bullets.assign(std::make_move_iterator(before->markers.begin() + std::ptrdiff_t(numbers)),
                       std::make_move_iterator(before->markers.begin() + std::ptrdiff_t(numbers + bulletsKept)));
        bulletSpans.assign(before->markerSpans.begin() + std::ptrdiff_t(numbers), before->markerSpans.begin() + std::ptrdiff_t(numbers + bulletsKept));
        found.markers = std::move(before->markers);
        found.markerSpans = std::move(before->markerSpans);
        found.markers.resize(numbersKept);
        found.markerSpans.resize(numbersKept);
    }
    const qsizetype scanFrom = std::min({pillsFrom, barsFrom, numbersFrom, bulletsFrom});
    // Which kinds the text marks past the decorations kept: a kind it does
    // not mark there is not looked for (a long table of code spans has no
    // quotes, numbers or bullets to read every run for).
    bool anyCode = false, anyQuote = false, anyNumber = false, anyBullet = false;
    text.forEachRun({scanFrom, text.length() - scanFrom}, [&](Range, const TextAttributes &a) {
        anyCode = anyCode || a.inlineCode;
        anyQuote = anyQuote || a.quoteBar;
        anyNumber = anyNumber || a.lineNumber;
        anyBullet = anyBullet || a.listMarker;
    });
    if (!anyCode && !anyQuote && !anyNumber && !anyBullet) {
        if (found.empty() && bullets.empty()) {
            TextDecorations none;
            none.layoutCount = found.layoutCount;
            return none;
        }
        found.numberMarkers = found.markers.size();
        found.markers.insert(found.markers.end(), bullets.begin(), bullets.end());
        found.markerSpans.insert(found.markerSpans.end(), bulletSpans.begin(), bulletSpans.end());
        return found;
    }

    // Plates behind inline code, one per line the code meets. The spans
    // share a font or two: each is measured once.
    const auto code = anyCode ? attributeRanges<QFont>(
                                    text, [](const TextAttributes &a) { return a.inlineCode; }, [](const QFont &a, const QFont &b) { return a == b; },
                                    pillsFrom)
                              : std::vector<std::pair<Range, QFont>>();
    // What each plate is measured from is kept with it, so that it can be
    // placed again when its line moves.
    if (found.pillCarets.size() != found.pills.size()) found.pillCarets.clear();
    const bool keepCarets = found.pillCarets.size() == found.pills.size();
    std::optional<QFont> measuredFont;
    double cap = 0;
    for (const auto &[range, font] : code) {
        if (!measuredFont || *measuredFont != font) {
            measuredFont = font;
            cap = QFontMetricsF(font).capHeight();
        }
        for (const Piece &piece : piecesOf(layout, range)) {
            const Fragment &line = lines[piece.line];
            PlateCarets carets;
            carets.stamp = layout.caretStamp(piece.line);
            carets.line = piece.line;
            carets.lineRange = line.range;
            carets.start = layout.caretOffset(piece.line, piece.range.location);
            carets.end = layout.caretOffset(piece.line, piece.range.end());
            carets.trail = piece.range.end() < line.range.end() ? kernBefore(text, piece.range.end(), piece.range.location) : 0;
            carets.cap = cap;
            found.pills.push_back({plateRect(lines, carets), piece.range.location == range.location ? 3.0 : 0.0, piece.range.end() == range.end() ? 3.0 : 0.0});
            found.pillSpans.push_back(range);
            if (keepCarets) found.pillCarets.push_back(carets);
        }
    }

    // One bar beside each quote, from its first line to its last.
    const auto quotes = anyQuote ? attributeRanges<bool>(
                                       text, [](const TextAttributes &a) { return a.quoteBar ? std::optional<bool>(true) : std::nullopt; },
                                       [](bool, bool) { return true; }, barsFrom)
                                 : std::vector<std::pair<Range, bool>>();
    for (const auto &quote : quotes) {
        const Range range = quote.first;
        std::optional<double> top;
        double bottom = 0;
        for (const Piece &piece : piecesOf(layout, range)) {
            const QFontMetricsF metrics(text.attributesAt(piece.range.location).font.value_or(systemFont(13)));
            const double mid = lines[piece.line].baseline - metrics.xHeight() / 2;
            const double half = (metrics.ascent() + metrics.descent()) / 2;
            if (!top) top = mid - half;
            bottom = std::max(bottom, mid + half);
        }
        if (top && bottom > *top) {
            found.bars.emplace_back(0, *top - 1.5, 3, bottom - *top + 3);
            found.barSpans.push_back(range);
        }
    }

    // Line numbers in their hanging indent, on the line their number starts.
    const auto numbers = anyNumber ? attributeRanges<std::string>(
                                         text, [](const TextAttributes &a) { return a.lineNumber; },
                                         [](const std::string &a, const std::string &b) { return a == b; }, numbersFrom)
                                   : std::vector<std::pair<Range, std::string>>();
    for (const auto &[range, label] : numbers) {
        const TextAttributes &attributes = text.attributesAt(range.location);
        if (!attributes.font) continue;
        const std::vector<Piece> pieces = piecesOf(layout, range);
        if (pieces.empty()) continue;
        const Fragment &line = lines[pieces.front().line];
        const AttrString shown = tertiaryAttributedText(QString::fromStdString(label), *attributes.font);
        const QFontMetricsF metrics(*attributes.font);
        const QPointF at(line.usedRect.left() - 8 - std::ceil(metrics.horizontalAdvance(shown.text())), line.baseline - metrics.ascent());
        found.markers.push_back({at, shown.text(), *attributes.font, shown.attributesAt(0).foreground});
        found.markerSpans.push_back(range);
    }
    found.numberMarkers = found.markers.size();
    found.markers.insert(found.markers.end(), bullets.begin(), bullets.end());
    found.markerSpans.insert(found.markerSpans.end(), bulletSpans.begin(), bulletSpans.end());

    // List bullets: the laid-out marker is clear; its label ends where it
    // ends, its ink centred on the cap height of the item's text.
    const auto bulletRanges = anyBullet ? attributeRanges<double>(
                                              text, [](const TextAttributes &a) { return a.listMarker; }, [](double a, double b) { return a == b; },
                                              bulletsFrom)
                                        : std::vector<std::pair<Range, double>>();
    // A list's bullets share a few marker texts and sizes: each is measured once.
    std::map<std::pair<QString, double>, std::pair<QRectF, double>> measured;
    for (const auto &[range, size] : bulletRanges) {
        const TextAttributes &attributes = text.attributesAt(range.location);
        if (!attributes.font) continue;
        const std::vector<Piece> pieces = piecesOf(layout, range);
        if (pieces.empty()) continue;
        const Piece &first = pieces.front();
        const Fragment &line = lines[first.line];
        const QString marker = text.text().mid(first.range.location, first.range.length);
        const AttrString label = secondaryAttributedText(marker, size);
        const QFont markerFont = systemFont(size);
        auto known = measured.find({marker, size});
        if (known == measured.end())
            known = measured.emplace(std::pair(marker, size), std::pair(glyphInkBounds(marker, markerFont), QFontMetricsF(markerFont).ascent())).first;
        const auto &[ink, ascent] = known->second;
        const double xEnd = pieceSpan(layout, first).second;
        const double dy = ink.height() > 0 ? QFontMetricsF(*attributes.font).capHeight() / 2 - ink.center().y() : 0;
        const QPointF at(xEnd - ink.right(), line.baseline - ascent - dy);
        found.markers.push_back({at, label.text(), markerFont, label.attributesAt(0).foreground});
        found.markerSpans.push_back(range);
    }
    return found;
}

QPainterPath pillPath(const QRectF &rect, double leading, double trailing)
{
    const double r = std::min(rect.height() / 2, rect.width() / 2);
    const double lead = std::max(0.0, std::min(r, leading));
    const double trail = std::max(0.0, std::min(r, trailing));
    QPainterPath path;
    path.moveTo(rect.left() + lead, rect.top());
    path.lineTo(rect.right() - trail, rect.top());
    if (trail > 0) path.arcTo(QRectF(rect.right() - 2 * trail, rect.top(), 2 * trail, 2 * trail), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - trail);
    if (trail > 0) path.arcTo(QRectF(rect.right() - 2 * trail, rect.bottom() - 2 * trail, 2 * trail, 2 * trail), 0, -90);
    path.lineTo(rect.left() + lead, rect.bottom());
    if (lead > 0) path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * lead, 2 * lead, 2 * lead), 270, -90);
    path.lineTo(rect.left(), rect.top() + lead);
    if (lead > 0) path.arcTo(QRectF(rect.left(), rect.top(), 2 * lead, 2 * lead), 180, -90);
    path.closeSubpath();
    return path;
}

void paintTextDecorations(QPainter &painter, const TextDecorations &decorations, QPointF origin, bool dark, const QRectF &clip)
{
    if (decorations.empty()) return;
    // Only the rows a paint shows: a long list draws the few bullets in view.
    const auto shown = [&](double top, double bottom) {
        return !clip.isValid() || (origin.y() + bottom >= clip.top() && origin.y() + top <= clip.bottom());
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor plate = dark ? QColor::fromRgbF(1, 1, 1, 0.07f) : QColor::fromRgbF(0, 0, 0, 0.035f);
    for (const TextDecorations::Pill &pill : decorations.pills)
        if (shown(pill.rect.top(), pill.rect.bottom()))
            painter.fillPath(pillPath(pill.rect.translated(origin), pill.leading, pill.trailing), plate);
    QColor bar = assistantSecondaryLabelColor().resolve(dark);
    bar.setAlphaF(0.35f);
    for (const QRectF &rect : decorations.bars) {
        if (!shown(rect.top(), rect.bottom())) continue;
        QPainterPath path;
        path.addRoundedRect(rect.translated(origin), 1.5, 1.5);
        painter.fillPath(path, bar);
    }
    for (const TextDecorations::Marker &marker : decorations.markers) {
        if (!shown(marker.at.y(), marker.at.y() + QFontMetricsF(marker.font).height())) continue;
        painter.setFont(marker.font);
        painter.setPen(marker.color.resolve(dark));
        painter.drawText(origin + marker.at + QPointF(0, QFontMetricsF(marker.font).ascent()), marker.text);
    }
    painter.restore();
}

} // namespace tamb
