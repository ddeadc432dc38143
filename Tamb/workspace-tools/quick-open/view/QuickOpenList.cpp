/*
 * Draws the rows of quick open by hand in a scroll area and turns a left click into a selection
 * and an open. Rows, selection and mode are read from QuickOpenState at each paint or hit test, so
 * after the rows change contentChanged() has to be called for the scroll range and the picture to
 * follow. The height, rowRect() and rowAt() rest on one geometry, rows of kRow between two spacers
 * shifted by the scroll offset, and must change together.
 */
#include "workspace-tools/quick-open/view/QuickOpenList.h"
#include "foundation/view/ColourAlpha.h"

#include "workspace-tools/quick-open/QuickOpenState.h"
#include "workspace-tools/quick-open/view/MatchedText.h"
#include "workspace-tools/quick-open/view/QuickOpenView.h"
#include "look/glyphs/FileGlyphs.h"

#include <QtCore/QDateTime>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <cmath>

namespace tamb {

namespace {

// Taken from QuickOpenView because its scrollTarget() computes offsets with the same sizes; other
// values here would scroll to the wrong place.
constexpr int kRow = QuickOpenView::rowHeight;
constexpr int kSpacer = QuickOpenView::listSpacer;
constexpr int kInset = 7;

// `since` counts seconds from an origin 978307200 seconds after the Unix epoch, so the current
// time is moved to that origin before the subtraction. A start in the future gives 0:00:00. Hours
// are neither padded nor wrapped: 3725 seconds give 1:02:05.
QString elapsedText(double since)
{
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
    const qint64 seconds = std::max<qint64>(0, qint64(now - since));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QuickOpenList::QuickOpenList(QuickOpenState &state, std::function<void()> onOpen, QWidget *parent)
    : QAbstractScrollArea(parent), m_state(state), m_onOpen(std::move(onOpen))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The card paints its own rounded ground, which a filled viewport would cover.
    viewport()->setAutoFillBackground(false);
    // A click on a row must not take the keyboard from the query field.
    setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setSingleStep(kRow);
}

int QuickOpenList::contentHeight() const { return m_state.rowCount() * kRow + 2 * kSpacer; }

// 12 rows take 12 * 30 + 24 = 384 and show whole; 13 would take 414, so the height stops at 390
// and the list scrolls.
int QuickOpenList::preferredHeight() const { return std::min(contentHeight(), QuickOpenView::maxListHeight); }

void QuickOpenList::contentChanged()
{
    updateRange();
    viewport()->update();
}

// Depends on both the row count and the viewport's height, so it runs after a change of either. 20
// rows in a viewport 390 high give a range of 0 to 624 - 390 = 234; content that fits gives 0 to
// 0.
void QuickOpenList::updateRange()
{
    verticalScrollBar()->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void QuickOpenList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
}

// In viewport coordinates: at offset 0 row 0 starts at y 12, at offset 30 it starts at -18.
QRect QuickOpenList::rowRect(int row) const
{
    return QRect(kInset, kSpacer + row * kRow - verticalScrollBar()->value(), viewport()->width() - 2 * kInset, kRow);
}

int QuickOpenList::rowAt(const QPoint &point) const
{
    const int y = point.y() + verticalScrollBar()->value() - kSpacer;
    // Tested before the division, which rounds toward zero: a point 5 above the first row would
    // otherwise count as row 0.
    if (y < 0) return -1;
    const int row = y / kRow;
    return row < m_state.rowCount() ? row : -1;
}

void QuickOpenList::followSelection(int oldIndex, int newIndex)
{
    const std::optional<double> target = QuickOpenView::scrollTarget(oldIndex, newIndex, m_state.rowCount(),
                                                                     verticalScrollBar()->value(), viewport()->height());
    if (target) verticalScrollBar()->setValue(int(std::lround(*target)));
}

void QuickOpenList::mousePressEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    if (row < 0 || event->button() != Qt::LeftButton) return;
    // The selection moves first because m_onOpen is not told which row was clicked.
    if (row != m_state.selectedIndex()) m_state.setSelectedIndex(row);
    if (m_onOpen) m_onOpen();
}

void QuickOpenList::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QPalette colours = palette();
    const QColor label = colours.color(QPalette::WindowText);
    const QColor secondary = fadedBy(label, 0.6);
    const QColor accent = colours.color(QPalette::Highlight);
    const QColor white(255, 255, 255);
    const int count = m_state.rowCount();
    // The rows that can touch the viewport. The lower bound ignores the spacer and may take in a
    // row just past the edge, which is clipped: at offset 0 and height 390 it gives 13, though row
    // 13 starts at 402. Without rows `last` is -1 and the loop does not run.
    const int first = std::max(0, (verticalScrollBar()->value() - kSpacer) / kRow);
    const int last = std::min(count - 1, (verticalScrollBar()->value() + viewport()->height()) / kRow);
    const bool commands = m_state.isCommandMode();
    const std::vector<QuickOpenState::Item> files = commands ? std::vector<QuickOpenState::Item>{} : m_state.visibleResults();
    const std::optional<std::string> gotoText = m_state.gotoDescription();
    for (int row = first; row <= last; ++row) {
        const QRect rect = rowRect(row);
        const bool active = row == m_state.selectedIndex();
        if (active) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            painter.drawRoundedRect(QRectF(rect).adjusted(5, 0, -5, 0), 6, 6);
            painter.restore();
        }
        QRectF content = QRectF(rect).adjusted(13, 0, -10, 0);
        const QRectF icon(content.left(), content.top(), 18, content.height());
        content.setLeft(icon.right() + 8);
        const QColor trailingColour = active ? fadedBy(white, 0.85) : secondary;
        QString trailing;
        if (commands) {
            const QuickOpenState::CommandItem &item = m_state.commandResults()[size_t(row)];
            // The command's own symbol from the one set, 13 points regular.
            FileGlyphs::paintSymbol(painter, item.symbol, icon.center(), 13, FileIcon::Weight::Regular, active ? white : secondary);
            if (item.elapsedSince) trailing = elapsedText(*item.elapsedSince);
            else if (item.shortcut) trailing = QString::fromStdString(*item.shortcut);
        } else if (gotoText) {
            trailing = QString::fromStdString(*gotoText);
        }
        // Drawn before the title or name, and its width plus a gap of 8 taken off the content, so
        // that a long title is cut short of it instead of running under it.
        if (!trailing.isEmpty()) {
            painter.setFont(listFont(11));
            painter.setPen(trailingColour);
            const double width = QFontMetricsF(painter.font()).horizontalAdvance(trailing);
            painter.drawText(QRectF(content.right() - width, content.top(), width, content.height()), Qt::AlignVCenter, trailing);
            content.setRight(content.right() - width - 8);
        }
        const QColor plain = active ? fadedBy(white, 0.85) : fadedBy(label, 0.75);
        const QColor matched = active ? fadedBy(white, 0.95) : fadedBy(label, 0.95);
        if (commands) {
            const QuickOpenState::CommandItem &item = m_state.commandResults()[size_t(row)];
            MatchedText title;
            title.text = QString::fromStdString(item.title);
            title.runs = MatchedText::runsOfPositions(title.text, item.matchedIndices);
            title.font = listFont(13);
            title.plain = plain;
            title.matched = matched;
            title.paint(painter, content);
            continue;
        }
        const QuickOpenState::Item &item = files[size_t(row)];
        // The file's icon as every list composes it: white on the selection,
        // else its own tint.
        FileGlyphs::paintFileIcon(painter, item.relativePath, std::nullopt, icon.center(), active ? std::optional<QColor>(white) : std::nullopt,
                                  label.lightnessF() > 0.5);
        const size_t slash = item.relativePath.rfind('/');
        MatchedText name;
        name.text = QString::fromStdString(slash == std::string::npos ? item.relativePath : item.relativePath.substr(slash + 1));
        name.runs = MatchedText::runsOfPositions(name.text, item.nameMatchedIndices());
        name.font = listFont(13);
        name.plain = plain;
        name.matched = matched;
        const double nameWidth = name.paint(painter, content);
        if (slash == std::string::npos) continue;
        MatchedText directory;
        directory.text = QString::fromStdString(item.relativePath.substr(0, slash));
        directory.runs = MatchedText::runsOfPositions(directory.text, item.directoryMatchedIndices());
        directory.font = listFont(11);
        // Three quarters of the name's strength: 0.85 * 0.75 = 0.6375 on the selection, 0.75 *
        // 0.75 = 0.5625 elsewhere.
        directory.plain = active ? fadedBy(white, 0.6375) : fadedBy(label, 0.5625);
        directory.matched = matched;
        QRectF rest = content;
        rest.setLeft(content.left() + nameWidth + 8);
        // The folder gets what the name left over and is cut at its start, which keeps the folders
        // nearest the file readable. In 12 pixels or less it is left out.
        if (rest.width() > 12) directory.paint(painter, rest, true);
    }
}

} // namespace tamb
