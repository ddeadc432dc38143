/*
 * Measures and paints one line of text with its matched runs in bold and a second colour, elided
 * at either end when too wide. Hidden control characters are first swapped for visible forms, with
 * the runs shifted to fit, so measuring and painting work on the same text. Runs are offsets in
 * UTF-16 units and have to be remapped whenever the text changes.
 */
#include "workspace-tools/quick-open/view/MatchedText.h"

#include "foundation/Graphemes.h"
#include "foundation/VisibleEscapes.h"
#include "foundation/view/PlainText.h"
#include "foundation/view/AppFont.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>

namespace tamb {

QFont listFont(double pixels, QFont::Weight weight) { return appFontInPixels(pixels, weight); }

std::vector<TextRange> MatchedText::runsOfPositions(const QString &text, const std::vector<int> &positions)
{
    // Borrows the string's own buffer without copying, so the view is good only while `text`
    // lives, which covers this call.
    const std::u16string_view units(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
    return matchRanges(positions, units);
}

MatchedText MatchedText::drawn() const
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isHiddenControl(c.unicode()); })) return *this;
    MatchedText shown = *this;
    shown.text.clear();
    // Where each character of the text starts in the drawn one, and its end.
    std::vector<qsizetype> moved(size_t(text.size()) + 1);
    for (qsizetype at = 0; at < text.size(); ++at) {
        moved[size_t(at)] = shown.text.size();
        shown.text += isHiddenControl(text[at].unicode()) ? visibleBidiControls(QString(text[at])) : QString(text[at]);
    }
    // The extra last entry maps the end of the text, which a run reaching the last character
    // needs. If the control in a three-unit text sits at 1 and its form takes 8 units, `moved` is
    // 0, 1, 9, 10, and a run at 1 of length 2 becomes 1 of length 9.
    moved.back() = shown.text.size();
    const auto movedTo = [&](std::ptrdiff_t at) { return std::ptrdiff_t(moved[size_t(std::clamp<std::ptrdiff_t>(at, 0, text.size()))]); };
    for (TextRange &run : shown.runs) {
        const std::ptrdiff_t start = movedTo(run.location);
        // The length comes first because run.end() still needs the old location.
        run.length = movedTo(run.end()) - start;
        run.location = start;
    }
    return shown;
}

double MatchedText::width() const
{
    // A changed length is the sign that something was replaced, so a visible form must be longer
    // than the one unit it stands for.
    if (const MatchedText shown = drawn(); shown.text.size() != text.size()) return shown.width();
    QFont bold = font;
    bold.setBold(true);
    const QFontMetricsF plainMetrics(font), boldMetrics(bold);
    double total = plainMetrics.horizontalAdvance(text);
    for (const TextRange &run : runs) {
        const QString part = text.mid(run.location, run.length);
        // Swaps the plain advance of a run for its bold one: 60 in all with a run of 20 that is 23
        // in bold gives 63. Overlapping runs would count twice.
        total += boldMetrics.horizontalAdvance(part) - plainMetrics.horizontalAdvance(part);
    }
    return total;
}

double MatchedText::paint(QPainter &painter, const QRectF &rect, bool elideStart) const
{
    if (const MatchedText shown = drawn(); shown.text.size() != text.size()) return shown.paint(painter, rect, elideStart);
    if (text.isEmpty() || rect.width() <= 0) return 0;
    QString shown = text;
    std::vector<TextRange> shownRuns = runs;
    if (width() > rect.width()) {
        const QFontMetricsF metrics(font);
        const QString ellipsis = QStringLiteral("…");
        // Cut by characters until the plain width fits; the bold parts may
        // add a little, which the clip takes.
        qsizetype keep = text.size();
        while (keep > 0 && metrics.horizontalAdvance(elideStart ? ellipsis + text.right(keep) : text.left(keep) + ellipsis) > rect.width())
            --keep;
        const qsizetype dropped = text.size() - keep;
        shown = elideStart ? ellipsis + text.right(keep) : text.left(keep) + ellipsis;
        shownRuns.clear();
        for (const TextRange &run : runs) {
            TextRange moved = run;
            if (elideStart) {
                // The ellipsis takes index 0, hence the 1. With 10 units and 6 kept, a run at 3 of
                // length 4 lands at 0; it is cut to start at 1 with length 3, so the ellipsis
                // stays plain.
                moved.location = run.location - dropped + 1;
                if (moved.location < 1) {
                    moved.length += moved.location - 1;
                    moved.location = 1;
                }
            } else if (moved.end() > keep) {
                moved.length = keep - moved.location;
            }
            // A run wholly inside the cut part ends up with a length of zero or less and is left
            // out.
            if (moved.length > 0) shownRuns.push_back(moved);
        }
    }
    QTextLayout layout(shown, font);
    QTextCharFormat base;
    base.setForeground(plain);
    QList<QTextLayout::FormatRange> formats{{0, int(shown.size()), base}};
    QTextCharFormat emphasis;
    emphasis.setFontWeight(QFont::Bold);
    emphasis.setForeground(matched);
    for (const TextRange &run : shownRuns) formats.append({int(run.location), int(run.length), emphasis});
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return 0;
    }
    // Only one line is created, so it must be wide enough that nothing wraps out of it.
    line.setLineWidth(1e6);
    layout.endLayout();
    const double y = rect.top() + (rect.height() - line.height()) / 2;
    painter.save();
    // Intersecting keeps a clip the caller has already set, and the restore removes this one
    // again.
    painter.setClipRect(rect, Qt::IntersectClip);
    layout.draw(&painter, QPointF(rect.left(), y));
    painter.restore();
    return std::min(line.naturalTextWidth(), rect.width());
}

} // namespace tamb
