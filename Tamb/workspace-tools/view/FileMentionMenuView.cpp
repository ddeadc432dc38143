/*
 * Turns ranked file items into popup rows with icon, name and folder, and passes a clicked item to
 * onSelect. Rows arrive through setRows in the base template, which keeps the list's count equal
 * to m_rows; the base class checks indexes against that count before it calls rowAt or choose.
 */
#include "workspace-tools/view/FileMentionMenuView.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <algorithm>

#include "editor/completion/PopupRowList.h"
#include "look/glyphs/FileGlyphs.h"

namespace tamb {

namespace {

QFont monospace(bool bold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    font.setBold(bold);
    return font;
}

} // namespace

FileMentionMenuView::FileMentionMenuView(QWidget *parent) : ComposerMenuOf(parent, QStringLiteral("fileMentionMenu"), menuWidth) {}

PopupRow FileMentionMenuView::rowAt(int index, bool active, bool dark) const
{
    const WorkspaceFileIndex::Item &item = m_rows[size_t(index)];
    PopupRow row;
    if (auto folder = item.directory()) row.secondary = QString::fromStdString(*folder);
    row.secondaryMaxWidth = 220;
    // Cutting on the left keeps the end of the path, the folders nearest the file.
    row.secondaryTruncation = Qt::ElideLeft;
    row.badgeWidth = 16;
    // The badge and label closures are run later, when the row paints, so they hold copies and no
    // reference into m_rows.
    const std::string path = item.path;
    row.badge = [path, active, dark](QPainter &p, const QRectF &frame) {
        FileGlyphs::paintFileIcon(p, path, std::nullopt, frame.center(), active ? std::optional(QColor(Qt::white)) : std::nullopt, dark);
    };
    // For "src/a.txt" the slash is at 3 and the name starts at 4. Without a slash, npos + 1 wraps
    // to 0 and the whole path is the name.
    const QString name = QString::fromStdString(item.relativePath.substr(item.relativePath.find_last_of('/') + 1));
    const std::vector<int> matched = item.nameMatchedIndices();
    const QColor base = active ? QColor(255, 255, 255) : palette().color(QPalette::WindowText);
    row.label = [name, matched, base](QPainter &p, const QRectF &frame) {
        QColor plain = base, strong = base;
        plain.setAlphaF(base == QColor(255, 255, 255) ? 0.85f : 0.75f);
        strong.setAlphaF(0.95f);
        const QString shown = QFontMetricsF(monospace(false)).elidedText(name, Qt::ElideMiddle, frame.width());
        double x = frame.left();
        // Eliding replaces the middle of the name, so the matched positions no longer fit the
        // shown text; an elided name is drawn without bold.
        const bool elided = shown != name;
        for (int i = 0; i < shown.size(); ++i) {
            const bool bold = !elided && std::find(matched.begin(), matched.end(), i) != matched.end();
            const QFont font = monospace(bold);
            p.setFont(font);
            p.setPen(bold ? strong : plain);
            const QFontMetricsF metrics(font);
            // drawText takes the baseline: with ascent 12 and descent 4 it lies 4 below the
            // centre, which centres the letter vertically.
            p.drawText(QPointF(x, frame.center().y() + (metrics.ascent() - metrics.descent()) / 2), QString(shown[i]));
            x += metrics.horizontalAdvance(shown[i]);
        }
    };
    return row;
}

void FileMentionMenuView::choose(int index)
{
    // The callback gets a reference into m_rows, good only until setRows replaces the rows.
    if (onSelect) onSelect(m_rows[size_t(index)]);
}

void FileMentionMenuView::setSelectedIndex(int index)
{
    highlight(index >= 0 && size_t(index) < m_rows.size() ? std::optional(index) : std::nullopt);
}

} // namespace tamb
