/*
 * Turns ranked slash commands into popup rows and reports the chosen one. The base class holds the
 * rows in m_rows and asks rowAt for each row's look; the label comes back as a closure that paints
 * prefix, name and argument hint from left to right. choose passes the command behind an index to
 * onSelect, and setSelectedIndex maps an index to the row to highlight.
 */
#include "assistant/config/view/SlashCommandMenuView.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <algorithm>

#include "editor/completion/PopupRowList.h"
#include "foundation/view/AppFont.h"

namespace tamb {

namespace {

QFont rowFont(bool bold)
{
    return appFontInPixels(13, bold ? QFont::Bold : QFont::Normal);
}

} // namespace

SlashCommandMenuView::SlashCommandMenuView(QWidget *parent) : ComposerMenuOf(parent, QStringLiteral("slashCommandMenu"), menuWidth) {}

// The index must lie within m_rows; it is not checked here. The same holds for choose.
PopupRow SlashCommandMenuView::rowAt(int index, bool active, bool) const
{
    const SlashCommandRanking::Ranked &row = m_rows[size_t(index)];
    PopupRow popup;
    if (row.command.description && !row.command.description->empty())
        popup.secondary = QString::fromStdString(*row.command.description);
    // Half of menuWidth, so a long description cannot push the label out of the row.
    popup.secondaryMaxWidth = 180;
    const QString prefix = QString::fromStdString(row.prefix);
    const QString name = QString::fromStdString(row.command.name);
    const QString hint = row.command.argumentHint ? QString::fromStdString(" " + *row.command.argumentHint) : QString();
    // The closure below captures copies of all it draws, never the row, so it can be painted after
    // m_rows has been replaced.
    const std::vector<int> matched = row.matchedIndices;
    const QColor base = active ? QColor(255, 255, 255) : palette().color(QPalette::WindowText);
    popup.label = [prefix, name, hint, matched, base](QPainter &p, const QRectF &frame) {
        QColor plain = base, strong = base, faint = base;
        plain.setAlphaF(0.8f);
        strong.setAlphaF(0.95f);
        faint.setAlphaF(0.45f);
        double x = frame.left();
        const double limit = frame.right();
        const auto draw = [&](const QString &text, bool bold, const QColor &color) {
            const QFont font = rowFont(bold);
            const QFontMetricsF metrics(font);
            p.setFont(font);
            p.setPen(color);
            // The width left shrinks with each piece drawn; it is held at zero or above, and what
            // does not fit ends in an ellipsis.
            const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, limit - x));
            // drawText takes the baseline, not the top. With ascent 12 and descent 4 the baseline
            // lies 4 below the centre, so the text reaches 8 above it and 8 below.
            p.drawText(QPointF(x, frame.center().y() + (metrics.ascent() - metrics.descent()) / 2), shown);
            x += metrics.horizontalAdvance(shown);
        };
        draw(prefix, false, plain);
        // The name letter by letter, the matched ones bold.
        for (int i = 0; i < name.size() && x < limit; ++i) {
            // Matched indices count from the start of the name, without the prefix: for "review"
            // with 0 and 2, the "r" and the "v" are bold.
            const bool bold = std::find(matched.begin(), matched.end(), i) != matched.end();
            draw(QString(name[i]), bold, bold ? strong : plain);
        }
        if (!hint.isEmpty() && x < limit) draw(hint, false, faint);
    };
    return popup;
}

void SlashCommandMenuView::choose(int index)
{
    // onSelect may be unset, and then a choice does nothing.
    if (onSelect) onSelect(m_rows[size_t(index)].command);
}

void SlashCommandMenuView::setSelectedIndex(int index)
{
    if (index < 0 || size_t(index) >= m_rows.size()) {
        highlight(std::nullopt);
        return;
    }
    // The first row with that command's name is the one shown active.
    const std::string &name = m_rows[size_t(index)].command.name;
    int shown = index;
    // With rows named a, b, a, index 2 highlights row 0. The search always ends at a match, at the
    // latest at the index itself.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].command.name == name) {
            shown = int(i);
            break;
        }
    highlight(shown);
}

} // namespace tamb
