/*
 * Turns match ranges into rounded plates and paints them behind text. Three paths (wrapped plain
 * text, a single line, rich text) make boxes from the ranges and pass them to mergeFindChips(),
 * which compares each box with the last chip alone and so needs them in text order.
 * drawFindableText() also paints, chips first and glyphs over them; the other two paths return
 * chips that paintFindChips() can fill.
 */
#include "assistant/ui/transcript/view/FindChips.h"

#include "look/palette/EditorPalette.h"
#include "richtext/RichTextLayout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tamb {

std::vector<FindChip> mergeFindChips(const std::vector<FindChip> &boxes)
{
    std::vector<FindChip> chips;
    // Where the current line's chips begin: only the line's last chip may grow.
    size_t lineStart = 0;
    for (const FindChip &box : boxes) {
        const bool sameLine = !chips.empty() && std::abs(chips.back().box.top() - box.box.top()) < 0.5
            && std::abs(chips.back().box.height() - box.box.height()) < 0.5;
        // Moving the start to the end of the list makes the size test below fail, so the first box
        // of a line opens a new chip, and back() is not read there while the list is empty.
        if (!sameLine) lineStart = chips.size();
        // Boxes at 10 to 20 and 20.4 to 30 join as 10 to 30; one starting at 20.6 stays a chip of
        // its own.
        if (chips.size() > lineStart && chips.back().isCurrent == box.isCurrent && box.box.left() <= chips.back().box.right() + 0.5) {
            chips.back().box = chips.back().box.united(box.box);
            continue;
        }
        chips.push_back(box);
    }
    std::vector<FindChip> shown;
    for (FindChip chip : chips) {
        // Widened only after all joining, so the 0.5 tolerance is measured between the true edges
        // of the boxes: 10 to 30 ends as 9 to 31.
        chip.box.adjust(-1, 0, 1, 0);
        if (chip.box.width() > 0 && chip.box.height() > 0) shown.push_back(chip);
    }
    return shown;
}

void paintFindChips(QPainter &painter, const std::vector<FindChip> &chips)
{
    if (chips.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const FindChip &chip : chips) {
        // Half the height or width caps the radius on small chips: one 6 high and 20 wide gets 3,
        // which makes its ends fully round.
        const double radius = std::min({EditorPalette::findChipCornerRadius, chip.box.height() / 2, chip.box.width() / 2});
        QPainterPath plate;
        plate.addRoundedRect(chip.box, radius, radius);
        painter.fillPath(plate, chip.isCurrent ? EditorPalette::findChipColor() : EditorPalette::findChipInactiveColor());
    }
    painter.restore();
}

// Keeps one char16_t per QString unit, a surrogate pair staying two, so a location found in this
// text indexes the QString unchanged.
std::u16string findUnits(const QString &text) { return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())); }

double layOutAsDrawText(QTextLayout &layout, double width, int flags)
{
    QTextOption option;
    option.setWrapMode(flags & Qt::TextWordWrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    // The mask drops the vertical bits, which a line layout cannot use; the caller places the
    // block vertically from the returned height.
    option.setAlignment(Qt::Alignment(flags) & Qt::AlignHorizontal_Mask);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it must be set before the height is
        // read and before the next createLine(), which goes on where this line ends.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

void drawFindableText(QPainter &painter, const QRectF &rect, int flags, const QString &text, const QFont &font, const QColor &ink,
                      const std::vector<FindChipRange> &matches)
{
    // layout.draw() below takes its ink from the painter's pen. Font and pen stay set on the
    // painter after the return.
    painter.setFont(font);
    painter.setPen(ink);
    if (matches.empty()) {
        painter.drawText(rect, flags, text);
        return;
    }
    // The same lines drawText makes, laid out here so the chips know where
    // each match lies.
    QTextLayout layout(text, font, painter.device());
    const double y = layOutAsDrawText(layout, rect.width(), flags);
    QPointF origin = rect.topLeft();
    // A text 16 high in a rect 40 high starts 12 down when centred and 24 down at the bottom; top
    // alignment needs no shift.
    if (flags & Qt::AlignVCenter) origin.ry() += (rect.height() - y) / 2;
    else if (flags & Qt::AlignBottom) origin.ry() += rect.height() - y;
    std::vector<FindChip> boxes;
    QList<QTextLayout::FormatRange> current;
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        const qsizetype lineStart = line.textStart(), lineEnd = line.textStart() + line.textLength();
        for (const FindChipRange &match : matches) {
            const qsizetype start = std::max<qsizetype>(qsizetype(match.range.location), lineStart);
            const qsizetype end = std::min<qsizetype>(qsizetype(match.range.location + match.range.length), lineEnd);
            if (start >= end) continue;
            // In right-to-left text the end can lie left of the start, hence the minimum and the
            // absolute width.
            const double x1 = line.cursorToX(int(start)), x2 = line.cursorToX(int(end));
            boxes.push_back({QRectF(origin.x() + std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1), line.ascent() + line.descent()), match.isCurrent});
        }
    }
    // Format ranges count from the start of the whole text, not of a line, so the match goes in
    // unclipped and once.
    for (const FindChipRange &match : matches)
        if (match.isCurrent) {
            QTextLayout::FormatRange range;
            range.start = int(match.range.location);
            range.length = int(match.range.length);
            range.format.setForeground(EditorPalette::findChipTextColor());
            current.push_back(range);
        }
    paintFindChips(painter, mergeFindChips(boxes));
    painter.save();
    // Limits the glyphs to the rect within whatever clip the caller set. The chips are painted
    // before this, so their widened edges may reach past the rect.
    painter.setClipRect(rect, Qt::IntersectClip);
    layout.draw(&painter, origin, current);
    painter.restore();
}

std::vector<FindChip> lineFindChips(const QFont &font, const QString &text, QPointF topLeft, const std::vector<FindChipRange> &matches)
{
    const QFontMetricsF metrics(font);
    std::vector<FindChip> boxes;
    for (const FindChipRange &match : matches) {
        if (qsizetype(match.range.location + match.range.length) > text.size()) continue;
        // The advance of the text before the match is its left edge, which holds only while the
        // text is drawn unwrapped from topLeft.
        const double x = metrics.horizontalAdvance(text.left(qsizetype(match.range.location)));
        const double width = metrics.horizontalAdvance(text.mid(qsizetype(match.range.location), qsizetype(match.range.length)));
        boxes.push_back({QRectF(topLeft.x() + x, topLeft.y(), width, metrics.ascent() + metrics.descent()), match.isCurrent});
    }
    return mergeFindChips(boxes);
}

std::vector<FindChip> richTextFindChips(const RichTextLayout &layout, QPointF origin, const std::vector<FindChipRange> &matches)
{
    std::vector<FindChip> boxes;
    const qsizetype size = layout.text().text().size();
    for (const FindChipRange &match : matches) {
        // A range the drawn text cannot hold is not marked.
        if (qsizetype(match.range.location + match.range.length) > size || match.range.length == 0) continue;
        for (const QRectF &rect : layout.rangeRects({qsizetype(match.range.location), qsizetype(match.range.length)}))
            boxes.push_back({rect.translated(origin), match.isCurrent});
    }
    return mergeFindChips(boxes);
}

} // namespace tamb
