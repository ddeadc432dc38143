#include "assistant/ui/chatlist/view/AssistantSessionsListView.h"
#include "foundation/ChangedField.h"
#include "foundation/KeyRepeatDelay.h"
#include "foundation/view/ClearField.h"
#include "foundation/view/PlainText.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>

#include "foundation/view/LiveInkClock.h"
#include <QtCore/QVariantAnimation>
#include <QtGui/QPaintEvent>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDrag>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtCore/QAbstractListModel>
#include <QtGui/QStyleHints>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>
#include <QtGui/QHelpEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "assistant/chat/AssistantState.h"
#include "assistant/ui/background/LiveInk.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Graphemes.h"
#include "foundation/WhiteSpace.h"
#include "sidebar/SidebarItemDrag.h"
#include "sidebar/SidebarRowGlide.h"
#include "sidebar/view/SidebarSectionHeaderCell.h"
#include "foundation/view/FocusRing.h"
#include "foundation/view/KeyboardReturn.h"
#include "look/lists/SidebarStyle.h"
#include "look/fades/TitleFade.h"
#include "look/glyphs/FileGlyphs.h"

namespace tamb {

namespace {

constexpr double titleLeading = 20;
constexpr double trailingPadding = 18;
// A row's cell lies this far inside the row on both sides: the chat's title
// field starts 3 points before the cell (its text 2 points into the field),
// and a heading's label 2.5 points before it, so headings line up with the
// titles under them and their chevron and add button with the details.
constexpr double cellInset = titleLeading + 1;

QRectF headingCellRect(const QRectF &row) { return row.adjusted(cellInset, 0, -cellInset, 0); }

SidebarSectionHeaderCell headingCell(const AssistantSessionRow &row, bool folded, const std::function<void()> &add)
{
    SidebarSectionHeaderCell cell;
    cell.columns = SidebarSectionHeaderCell::Columns::Assistant;
    SidebarSectionHeaderCell::Accessory accessory;
    if (row.showsAdd) {
        accessory.kind = SidebarSectionHeaderCell::Accessory::Kind::Add;
        accessory.toolTip = "New Assistant Session";
        accessory.add = add;
    }
    cell.configure(row.header()->title, folded, row.collapsible, accessory);
    return cell;
}

QColor qColor(const RGBColor &colour) { return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue), float(colour.alpha)); }

RGBColor rgb(const QColor &colour) { return {colour.redF(), colour.greenF(), colour.blueF(), 1}; }

// A title's flat colour for its ink: what fades and the resting look draw
// (the moving inks paint over the same letters).
QColor inkColor(AssistantSessionRow::Ink ink, const QPalette &palette)
{
    const bool dark = SidebarStyle::isDark(palette);
    switch (ink) {
    case AssistantSessionRow::Ink::Live: return qColor(LiveInk::resting(dark));
    case AssistantSessionRow::Ink::Attention: return qColor(AttentionInk::flat(dark, rgb(SidebarStyle::label(palette))));
    case AssistantSessionRow::Ink::Plain: break;
    }
    return SidebarStyle::label(palette);
}

// The bookmark mark: the filled ribbon at 9 points, semibold.
void paintBookmark(QPainter &painter, const QRectF &box, const QColor &color)
{
    FileGlyphs::paintSymbol(painter, "bookmark.fill", box.center(), 9, FileIcon::Weight::Semibold, color);
}

// The alternate of an open chat's bookmark item: the menu's title for it
// follows the Alt key while the menu shows (a menu has no alternates of its
// own), and the item's action reads which form was shown.
const QString closingSuffix = QStringLiteral(" and Close");

class AlternateBookmark final : public QObject {
public:
    AlternateBookmark(QMenu *menu, QAction *item, QString title, std::shared_ptr<bool> shown)
        : QObject(menu), m_item(item), m_title(std::move(title)), m_shown(std::move(shown))
    {
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Alt) {
                // Consumed: a lone Alt would otherwise reach for a menu bar.
                show(event->type() == QEvent::KeyPress);
                return true;
            }
            show(key->modifiers() & Qt::AltModifier);
            break;
        }
        case QEvent::MouseMove: show(static_cast<QMouseEvent *>(event)->modifiers() & Qt::AltModifier); break;
        default: break;
        }
        return false;
    }

private:
    void show(bool closing)
    {
        if (closing == *m_shown) return;
        *m_shown = closing;
        m_item->setText(closing ? m_title + closingSuffix : m_title);
    }

    QAction *m_item;
    QString m_title;
    std::shared_ptr<bool> m_shown;
};

} // namespace

// The outline's model: only as many rows as the list has, each the row's
// height and draggable when it is a stored chat; the rows themselves paint
// from the list's values. A new list resets it in one step, so opening a
// long list allocates nothing per row.
class AssistantSessionsListView::RowsModel final : public QAbstractListModel {
public:
    RowsModel(const std::vector<AssistantSessionRow> &rows, QObject *parent) : QAbstractListModel(parent), m_rows(rows) {}
    void reset(int count)
    {
        beginResetModel();
        m_count = count;
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::SizeHintRole && index.isValid()) return QSize(0, AssistantSessionsListView::rowHeight);
        if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
        // The rows are painted, not delegated: what a screen reader says of a
        // row is told here, its whole title and its bookmark mark.
        const AssistantSessionRow &row = m_rows[size_t(index.row())];
        if (role == Qt::AccessibleTextRole) return QString::fromStdString(row.isHeader() ? row.header()->title : row.title);
        if (role == Qt::AccessibleDescriptionRole && !row.isHeader() && row.showsBookmark) return QStringLiteral("Bookmarked");
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size())) return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        if (m_rows[size_t(index.row())].recent()) flags |= Qt::ItemIsDragEnabled;
        return flags;
    }

private:
    const std::vector<AssistantSessionRow> &m_rows;
    int m_count = 0;
};

std::string AssistantSessionsListView::cutTitle(const std::string &title)
{
    if (graphemeCount(title) <= titleCut) return title;
    return std::string(trimmed(leadingGraphemes(title, titleCut), WhiteSpace::SpacesAndTabs)) + "\u2026";
}

AssistantSessionsListView::AssistantSessionsListView(QWidget *parent)
    : SidebarListView(parent)
    , m_model(new RowsModel(m_rows, this))
    , m_debouncedOpen(new QTimer(this))
    , m_fadeFrames(new QTimer(this))
    , m_foldHold(Clock::system(), mainQueue())
{
    setObjectName(QStringLiteral("assistantSessionsList"));
    // Titles are set at 13 points; the rename field takes the same font.
    QFont title = font();
    title.setPixelSize(13);
    setFont(title);
    setModel(m_model);
    setHandler(this);
    setMouseTracking(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The sidebar shows through: the roles a background would take are
    // clear, and the viewport fills nothing, so a repaint of a row draws
    // only the row (no style sheet, whose style works through every paint).
    QPalette clear = palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window}) clear.setBrush(role, Qt::transparent);
    setPalette(clear);
    viewport()->setAutoFillBackground(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    // The shared ink clock's time, so titles sweep in step with tabs and glyphs.
    m_clock = [] { return LiveInkClock::shared().now(); };
    // Working chats' titles move: about 30 frames a second while any shows.
    // Fades move at the display's pace while any plays.
    m_fadeFrames->setInterval(16);
    connect(m_fadeFrames, &QTimer::timeout, this, [this] {
        dropFinishedFades();
        viewport()->update();
    });
    m_debouncedOpen->setSingleShot(true);
    connect(m_debouncedOpen, &QTimer::timeout, this, [this] {
        if (auto row = std::exchange(m_debouncedRow, std::nullopt)) open(*row, false);
    });
}

AssistantSessionsListView::~AssistantSessionsListView()
{
    *m_alive = false;
    setHandler(nullptr);
}

// ---- Rows ----

void AssistantSessionsListView::applyRows(std::vector<AssistantSessionRow> rows)
{
    if (AssistantSessionRow::foldNeutralEqual(rows, m_rows) && m_model->rowCount() == int(m_rows.size())) {
        m_rows = std::move(rows);
        followInk();
        return;
    }
    if (isRenaming()) {
        m_pendingRows = std::move(rows);
        return;
    }
    if (m_foldHold.holding()) {
        // A fold is sliding: the newest rows land once it has ended.
        m_pendingRows = std::move(rows);
        m_foldHold.applyWhenFree([this] {
            if (auto pending = std::exchange(m_pendingRows, std::nullopt)) applyRows(std::move(*pending));
        });
        return;
    }
    if (AssistantSessionRow::structurallyEqual(m_rows, rows) && m_model->rowCount() == int(rows.size())) {
        // Titles and inks are the same: only the active chat moved.
        m_rows = std::move(rows);
        ++m_inPlaceUpdates;
        syncSelection();
        followInk();
        viewport()->update();
        return;
    }
    const auto titles = AssistantSessionRow::titleFades(m_rows, rows);
    const auto inks = AssistantSessionRow::inkChanges(m_rows, rows);
    // A typed title that changed keeps its old text through the reload; the
    // fade to the new one plays on the next turn. A title already held
    // keeps the oldest text, which is what the row still shows.
    bool held = false;
    for (const auto &[key, old] : titles) held |= m_heldRenames.emplace(key, old).second;
    m_rows = std::move(rows);
    reload();
    startFades({}, inks);
    if (held) queueFadeStep();
}

void AssistantSessionsListView::queueFadeStep()
{
    if (m_fadeStepQueued) return;
    m_fadeStepQueued = true;
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, this, [this, alive] {
        if (alive.expired()) return;
        m_fadeStepQueued = false;
        startFades(std::exchange(m_heldRenames, {}), {});
        viewport()->update();
    });
}

std::optional<std::string> AssistantSessionsListView::heldTitle(const std::string &rowKey) const
{
    const auto found = m_heldRenames.find(rowKey);
    if (found == m_heldRenames.end()) return std::nullopt;
    return found->second;
}

void AssistantSessionsListView::reload()
{
    m_applyingSelection = true;
    m_model->reset(int(m_rows.size()));
    m_applyingSelection = false;
    ++m_reloads;
    applyFolds();
    syncSelection();
    followInk();
}

bool AssistantSessionsListView::sectionFolded(const std::string &headingID) const
{
    if (const auto found = m_sectionFolds.find(headingID); found != m_sectionFolds.end()) return found->second;
    for (const AssistantSessionRow &row : m_rows)
        if (row.isHeader() && row.id() == headingID) return row.collapsible && row.collapsed;
    return false;
}

void AssistantSessionsListView::applyFolds()
{
    m_visible.clear();
    bool hiding = false;
    for (size_t index = 0; index < m_rows.size(); ++index) {
        const AssistantSessionRow &row = m_rows[index];
        if (row.isHeader()) hiding = row.collapsible && sectionFolded(row.id());
        const bool hidden = !row.isHeader() && hiding;
        // Each change costs the view a relayout: only real changes are made.
        if (isRowHidden(int(index), QModelIndex()) != hidden) setRowHidden(int(index), QModelIndex(), hidden);
        if (!hidden) m_visible.push_back(int(index));
    }
}

std::vector<AssistantSessionRow> AssistantSessionsListView::visibleRows() const
{
    std::vector<AssistantSessionRow> rows;
    for (int source : m_visible) rows.push_back(m_rows[size_t(source)]);
    return rows;
}

int AssistantSessionsListView::sourceIndex(int row) const
{
    return row >= 0 && row < int(m_visible.size()) ? m_visible[size_t(row)] : -1;
}

const AssistantSessionRow *AssistantSessionsListView::rowAt(int row) const
{
    const int source = sourceIndex(row);
    return source < 0 ? nullptr : &m_rows[size_t(source)];
}

int AssistantSessionsListView::visibleRowOf(const std::string &id) const
{
    for (size_t row = 0; row < m_visible.size(); ++row)
        if (m_rows[size_t(m_visible[row])].id() == id) return int(row);
    return -1;
}

QRect AssistantSessionsListView::rowRect(int row) const
{
    const int source = sourceIndex(row);
    if (source < 0) return {};
    QRect rect = visualRect(m_model->index(source, 0));
    rect.setLeft(0);
    rect.setWidth(viewport()->width());
    return rect;
}

QRect AssistantSessionsListView::titleRect(int row) const
{
    const QRect rect = rowRect(row);
    if (!rect.isValid()) return {};
    // The field starts 3 points before the cell, so its text (2 points in)
    // stays where the title was drawn, and runs 3.5 points past the cell's
    // end over the detail and the mark, which editing hides.
    const double cell = rect.width() - 2 * cellInset;
    return QRect(int(cellInset) - 3, rect.top() + 4, std::max(0, int(std::lround(cell + 3 + 3.5))), std::max(0, rect.height() - 8));
}

int AssistantSessionsListView::headingOf(int source) const
{
    for (int index = source; index >= 0; --index)
        if (m_rows[size_t(index)].isHeader()) return index;
    return -1;
}

bool AssistantSessionsListView::toggleSection(int row)
{
    const AssistantSessionRow *heading = rowAt(row);
    if (!heading || !heading->isHeader() || !heading->collapsible) return false;
    const bool folded = !sectionFolded(heading->id());
    const QRect headingRect = rowRect(row);
    // The list as it looks now, for the slide (a slide in progress ends first).
    if (m_foldAnimation) m_foldAnimation->stop();
    m_foldBefore = m_foldAfter = QPixmap();
    const bool slides = isVisible() && headingRect.isValid() && viewport()->width() > 0 && viewport()->height() > 0;
    // The pictures are taken unfaded: the slide fades its frames once.
    m_unfaded = true;
    const QPixmap before = slides ? viewport()->grab() : QPixmap();
    m_unfaded = false;
    const size_t shownBefore = m_visible.size();
    m_sectionFolds[heading->id()] = folded;
    const std::string title = heading->header()->title;
    applyFolds();
    syncSelection();
    const int moved = int(shownBefore > m_visible.size() ? shownBefore - m_visible.size() : m_visible.size() - shownBefore) * rowHeight;
    if (slides && moved > 0) {
        executeDelayedItemsLayout();
        m_unfaded = true;
        m_foldAfter = viewport()->grab();
        m_unfaded = false;
        m_foldBefore = before;
        m_foldTop = headingRect.bottom() + 1;
        m_foldHeight = std::min(moved, std::max(0, viewport()->height() - m_foldTop));
        m_foldCloses = folded;
        m_foldHold.arm(foldMilliseconds / 1000.0);
        if (!m_foldAnimation) {
            m_foldAnimation = new QVariantAnimation(this);
            m_foldAnimation->setStartValue(0.0);
            m_foldAnimation->setEndValue(1.0);
            m_foldAnimation->setDuration(foldMilliseconds);
            connect(m_foldAnimation, &QVariantAnimation::valueChanged, this, [this] { viewport()->update(); });
            connect(m_foldAnimation, &QVariantAnimation::finished, this, [this] {
                m_foldBefore = m_foldAfter = QPixmap();
                viewport()->update();
            });
        }
        m_foldAnimation->start();
    }
    viewport()->update();
    if (callbacks.onSectionFold) callbacks.onSectionFold(title, folded);
    return true;
}

bool AssistantSessionsListView::folding() const
{
    return m_foldAnimation && m_foldAnimation->state() == QAbstractAnimation::Running && !m_foldAfter.isNull();
}

void AssistantSessionsListView::paintEvent(QPaintEvent *event)
{
    if (!folding() && !event->rect().contains(viewport()->rect())) {
        // A frame of a working chat's title repaints just the title: the
        // rows under it are drawn directly, without the tree's pass over
        // every row and its round trip to the display for the pointer.
        QPainter painter(viewport());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        m_partialPaint = event->rect();
        for (int row = 0; row < int(m_visible.size()); ++row) {
            const QRect rect = rowRect(row);
            if (!rect.intersects(event->rect())) continue;
            option.rect = rect;
            drawRow(&painter, option, m_model->index(m_visible[size_t(row)], 0));
        }
        m_partialPaint.reset();
        return;
    }
    if (!folding()) {
        SidebarListView::paintEvent(event);
        paintRingWhileNothingIsSelected();
        return;
    }
    // Above the heading's bottom the list as it now is; under it the part
    // of the section still open, then the rest of the list pushed down by it.
    const double ratio = viewport()->devicePixelRatioF();
    QImage frame(QSize(int(std::ceil(viewport()->width() * ratio)), int(std::ceil(viewport()->height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    const double progress = TitleFade::ease(m_foldAnimation->currentValue().toDouble());
    const double open = m_foldCloses ? m_foldHeight * (1 - progress) : m_foldHeight * progress;
    const QPixmap &section = m_foldCloses ? m_foldBefore : m_foldAfter;
    const QPixmap &rest = m_foldCloses ? m_foldAfter : m_foldBefore;
    const double width = viewport()->width(), height = viewport()->height(), top = m_foldTop;
    const auto piece = [&painter](const QPixmap &pixmap, const QRectF &target, double sourceTop) {
        const double ratio = pixmap.devicePixelRatio();
        if (target.height() <= 0) return;
        painter.drawPixmap(target, pixmap, QRectF(target.left() * ratio, sourceTop * ratio, target.width() * ratio, target.height() * ratio));
    };
    piece(m_foldAfter, QRectF(0, 0, width, top), 0);
    piece(section, QRectF(0, top, width, open), top);
    piece(rest, QRectF(0, top + open, width, height - top - open), top);
    painter.end();
    fadeAlongFoot(frame, 0);
    QPainter(viewport()).drawImage(QPointF(0, 0), frame);
}

void AssistantSessionsListView::setInsets(int top, int bottom)
{
    setListMargins(QMargins(0, top, 0, 0));
    setBottomContentInset(bottom);
}

int AssistantSessionsListView::contentHeight() const { return int(m_visible.size()) * rowHeight; }

// ---- Selection and opening ----

void AssistantSessionsListView::syncSelection()
{
    // A press that is moving the selection across rows keeps it; the sync
    // waits for the press to end.
    if (m_pressing && selectedRow() >= 0) {
        m_selectionSyncDeferred = true;
        viewport()->update();
        return;
    }
    m_selectionSyncDeferred = false;
    int target = -1;
    for (size_t row = 0; row < m_visible.size(); ++row)
        if (m_rows[size_t(m_visible[row])].active) {
            target = int(row);
            break;
        }
    m_applyingSelection = true;
    if (target < 0) selectionModel()->clearSelection();
    else if (target != selectedRow())
        selectionModel()->setCurrentIndex(m_model->index(m_visible[size_t(target)], 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_applyingSelection = false;
}

void AssistantSessionsListView::open(const AssistantSessionRow &row, bool focus)
{
    m_debouncedOpen->stop();
    m_debouncedRow.reset();
    if (callbacks.onSelect) callbacks.onSelect(row, focus);
}

void AssistantSessionsListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    SidebarListView::selectionChanged(selected, deselected);
    viewport()->update();
    if (m_applyingSelection) return;
    const AssistantSessionRow *row = rowAt(selectedRow());
    // Selecting the chat that is already the active one opens nothing.
    if (!row || row->isHeader() || row->active) return;
    if (m_pressing) {
        // Dragging across rows in one press opens the first chat at once and
        // the last one when the press ends.
        if (!m_pressOpenedARow) {
            m_pressOpenedARow = true;
            open(*row, false);
        } else {
            m_pendingPressOpen = *row;
        }
        return;
    }
    if (handlingKeyRepeat()) {
        // Holding an arrow key opens only the chat it stops on.
        const int rate = std::max(1, QGuiApplication::styleHints()->keyboardAutoRepeatRate());
        m_debouncedRow = *row;
        m_debouncedOpen->start(keyRepeatSettleDelay(1.0 / rate));
        return;
    }
    open(*row, false);
}

void AssistantSessionsListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const int source = index.isValid() ? index.row() : -1;
    int row = -1;
    for (size_t visible = 0; visible < m_visible.size(); ++visible)
        if (m_visible[visible] == source) row = int(visible);
    if (isRenaming()) setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton && row >= 0 && m_rows[size_t(source)].isHeader()) {
        const AssistantSessionRow &heading = m_rows[size_t(source)];
        const QRectF cell = headingCellRect(QRectF(rowRect(row)));
        const auto header = headingCell(heading, sectionFolded(heading.id()), callbacks.onNew);
        if (header.accessoryHit(cell, cell.right(), event->position())) header.accessoryClicked(cell, cell.right(), this);
        else toggleSection(row);
        event->accept();
        return;
    }
    if (row >= 0 && m_rows[size_t(source)].isHeader()) {
        event->accept();
        return;
    }
    // A right-click on a chat only marks it, under its menu: the selection
    // and the open chat stay as they are.
    if (row >= 0 && event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    m_pressRow = row >= 0 ? std::optional<int>(row) : std::nullopt;
    // A click that ends on the selected chat opens it again, whether or not
    // the list had the keyboard.
    m_pressWasSelected = row >= 0 && row == selectedRow();
    // A click on the selected chat's title text renames it, once the list
    // has held the keyboard a moment (the click that focused it does not).
    const bool focusSettled = hasFocus() && m_focusedAt && m_clock() - *m_focusedAt > 0.2;
    m_pressMayRename = m_pressWasSelected && event->button() == Qt::LeftButton && focusSettled && !isRenaming() &&
                       onTitleText(row, event->position().x());
    m_pressPoint = event->position().toPoint();
    if (event->button() != Qt::LeftButton) {
        SidebarListView::mousePressEvent(event);
        return;
    }
    m_pressing = true;
    m_pressOpenedARow = false;
    m_pendingPressOpen.reset();
    m_pressedStored.reset();
    if (const AssistantSessionRow *pressed = rowAt(row); pressed && pressed->recent()) m_pressedStored = *pressed;
    SidebarListView::mousePressEvent(event);
}

void AssistantSessionsListView::finishPress()
{
    m_pressing = false;
    if (auto pending = std::exchange(m_pendingPressOpen, std::nullopt)) {
        m_selectionSyncDeferred = false;
        open(*pending, false);
        viewport()->update();
    } else if (m_selectionSyncDeferred) {
        syncSelection();
    }
}

void AssistantSessionsListView::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressedStored.reset();
    SidebarListView::mouseReleaseEvent(event);
    const bool wasPressing = m_pressing;
    finishPress();
    if (wasPressing && event->button() == Qt::LeftButton && m_pressWasSelected && m_pressRow && *m_pressRow == selectedRow() &&
        std::hypot(event->position().x() - m_pressPoint.x(), event->position().y() - m_pressPoint.y()) <= 4) {
        // A second click on a selected chat's title renames it; elsewhere on
        // the row it opens the chat again.
        if (m_pressMayRename && canRename(*m_pressRow)) beginRename(*m_pressRow);
        else if (const AssistantSessionRow *row = rowAt(*m_pressRow)) open(*row, false);
    }
    m_pressWasSelected = false;
    m_pressMayRename = false;
    m_pressRow.reset();
}

void AssistantSessionsListView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressedStored && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        const AssistantSessionRow pressed = *m_pressedStored;
        dragRow(pressed);
        return;
    }
    SidebarListView::mouseMoveEvent(event);
    std::optional<std::string> over;
    const QModelIndex index = indexAt(event->position().toPoint());
    // The backdrop follows the pointer only in the window that has the keyboard.
    if (isActiveWindow() && index.isValid() && index.row() < int(m_rows.size()) && event->buttons() == Qt::NoButton) {
        const AssistantSessionRow &row = m_rows[size_t(index.row())];
        if (const auto button = addButtonRect(visibleRowOf(row.id())); button && button->contains(event->position())) over = row.id();
    }
    setHoveredButton(std::move(over));
}

void AssistantSessionsListView::leaveEvent(QEvent *event)
{
    SidebarListView::leaveEvent(event);
    setHoveredButton(std::nullopt);
}

// A button that goes out of sight, or out of the key window, under the
// pointer loses its backdrop: no leave follows to take it away.
void AssistantSessionsListView::hideEvent(QHideEvent *event)
{
    SidebarListView::hideEvent(event);
    setHoveredButton(std::nullopt);
}

void AssistantSessionsListView::changeEvent(QEvent *event)
{
    SidebarListView::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) setHoveredButton(std::nullopt);
}

void AssistantSessionsListView::setHoveredButton(std::optional<std::string> id)
{
    if (storeIfChanged(m_hoveredButton, std::move(id))) viewport()->update();
}

// ---- Keys ----

bool AssistantSessionsListView::canSelect(int row)
{
    const AssistantSessionRow *found = rowAt(row);
    return found && !found->isHeader();
}

void AssistantSessionsListView::focusDidChange() { viewport()->update(); }

// When the list took the keyboard, on the list's own clock.
void AssistantSessionsListView::focusInEvent(QFocusEvent *event)
{
    if (!m_focusedAt) m_focusedAt = m_clock();
    SidebarListView::focusInEvent(event);
    viewport()->update();
}

void AssistantSessionsListView::focusOutEvent(QFocusEvent *event)
{
    m_focusedAt.reset();
    SidebarListView::focusOutEvent(event);
    viewport()->update();
}

void AssistantSessionsListView::stepIn(int row)
{
    const AssistantSessionRow *found = rowAt(row);
    if (found && !found->isHeader()) open(*found, true);
}

void AssistantSessionsListView::stepOut(int row)
{
    const int source = sourceIndex(row);
    if (source < 0) return;
    const int heading = headingOf(source);
    if (heading < 0 || !m_rows[size_t(heading)].collapsible || sectionFolded(m_rows[size_t(heading)].id())) return;
    int headingRow = -1;
    for (size_t visible = 0; visible < m_visible.size(); ++visible)
        if (m_visible[visible] == heading) headingRow = int(visible);
    toggleSection(headingRow);
}

void AssistantSessionsListView::activate(int row)
{
    if (canRename(row)) beginRename(row);
}

void AssistantSessionsListView::deleteRow(int row, bool confirm)
{
    const AssistantSessionRow *found = rowAt(row);
    if (!found || !(found->openTab() || found->recent())) return;
    if (callbacks.onDelete) callbacks.onDelete(*found, confirm);
}

void AssistantSessionsListView::escape()
{
    if (callbacks.onEscape) callbacks.onEscape();
}

void AssistantSessionsListView::setFilterText(const std::string &text)
{
    if (callbacks.onFilterChange) callbacks.onFilterChange(text);
}

// ---- Rename ----

bool AssistantSessionsListView::canRename(int row) const
{
    const AssistantSessionRow *found = rowAt(row);
    return found && (found->openTab() || found->recent());
}

void AssistantSessionsListView::beginRename(int row)
{
    if (!canRename(row)) return;
    const std::string id = rowAt(row)->id();
    if (isRenaming()) {
        // Another rename ends first, and counts.
        setFocus(Qt::OtherFocusReason);
        endRename();
        row = visibleRowOf(id);
        if (row < 0) return;
    }
    scrollTo(m_model->index(m_visible[size_t(row)], 0));
    const AssistantSessionRow &target = *rowAt(row);
    m_editingRowID = target.id();
    m_editCancelled = false;
    if (!m_editor) {
        m_editor = new QLineEdit(viewport());
        m_editor->setObjectName(QStringLiteral("chatRenameField"));
        m_editor->setFrame(false);
        clearFieldGround(m_editor);
        m_editor->installEventFilter(this);
    }
    // The field lies on the row without a background of its own, its text
    // in the label colour.
    const QPalette &appearance = parentWidget() ? parentWidget()->palette() : palette();
    QPalette colours = m_editor->palette();
    colours.setColor(QPalette::Text, SidebarStyle::label(appearance));
    m_editor->setPalette(colours);
    m_editor->setText(QString::fromStdString(target.title));
    m_editor->setGeometry(titleRect(row));
    m_editor->show();
    m_editor->selectAll();
    m_editor->setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

void AssistantSessionsListView::renameTab(const Uuid &tab)
{
    const std::string id = AssistantSessionRow(AssistantSessionRow::OpenTab{tab}).id();
    if (m_editingRowID == id) return;
    const int row = visibleRowOf(id);
    if (row >= 0) beginRename(row);
}

void AssistantSessionsListView::endRename()
{
    if (!m_editingRowID || m_ending) return;
    m_ending = true;
    const std::string text = m_editor->text().toStdString();
    const std::string id = *std::exchange(m_editingRowID, std::nullopt);
    m_editor->hide();
    if (!m_editCancelled) {
        const auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const AssistantSessionRow &row) { return row.id() == id; });
        if (found != m_rows.end() && callbacks.onRename) {
            const AssistantSessionRow row = *found;
            callbacks.onRename(row, text);
        }
    }
    m_ending = false;
    if (auto pending = std::exchange(m_pendingRows, std::nullopt)) applyRows(std::move(*pending));
    viewport()->update();
}

bool AssistantSessionsListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && isRenaming()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_editCancelled = key == Qt::Key_Escape;
                setFocus(Qt::OtherFocusReason);
                endRename();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            endRename();
        }
    }
    return SidebarListView::eventFilter(watched, event);
}

void AssistantSessionsListView::resizeEvent(QResizeEvent *event)
{
    SidebarListView::resizeEvent(event);
    if (isRenaming()) m_editor->setGeometry(titleRect(visibleRowOf(*m_editingRowID)));
}

std::optional<QRectF> AssistantSessionsListView::addButtonRect(int row) const
{
    const AssistantSessionRow *found = rowAt(row);
    if (!found || !found->isHeader() || !found->showsAdd) return std::nullopt;
    const QRectF cell = headingCellRect(QRectF(rowRect(row)));
    const auto rect = headingCell(*found, sectionFolded(found->id()), callbacks.onNew).accessoryRect(cell, cell.right());
    return rect ? std::optional<QRectF>(rect->translated(cell.topLeft())) : std::nullopt;
}

std::optional<QString> AssistantSessionsListView::toolTipAt(QPoint point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || index.row() >= int(m_rows.size())) return std::nullopt;
    const AssistantSessionRow &row = m_rows[size_t(index.row())];
    if (row.isHeader()) {
        const QRectF cell = headingCellRect(QRectF(rowRect(visibleRowOf(row.id()))));
        const SidebarSectionHeaderCell header = headingCell(row, sectionFolded(row.id()), callbacks.onNew);
        if (header.accessoryHit(cell, cell.right(), point)) return QString::fromStdString(header.accessoryToolTip());
        if (const auto tip = header.toolTip()) return QString::fromStdString(*tip);
        return std::nullopt;
    }
    // The whole title, however it is cut on the row.
    return QString::fromStdString(row.title);
}

bool AssistantSessionsListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const std::optional<QString> tip = toolTipAt(help->pos());
        if (tip && !tip->isEmpty()) QToolTip::showText(help->globalPos(), plainToolTip(*tip), viewport());
        else QToolTip::hideText();
        return true;
    }
    return SidebarListView::viewportEvent(event);
}

// ---- Menu ----

QMenu *AssistantSessionsListView::menuForRow(int row)
{
    const AssistantSessionRow *found = rowAt(row);
    if (!found || found->isHeader()) return nullptr;
    const AssistantSessionRow target = *found;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("chatRowMenu"));
    const QPalette &appearance = parentWidget() ? parentWidget()->palette() : palette();
    const auto add = [&](const QString &title, const char *symbol, std::function<void()> action) {
        QAction *item = menu->addAction(QIcon(SidebarStyle::symbolImage(symbol, appearance)), title);
        item->setProperty("symbol", QString::fromLatin1(symbol));
        QObject::connect(item, &QAction::triggered, this, std::move(action));
        return item;
    };
    if (target.recent() || target.codex()) add(QStringLiteral("Open"), "rectangle.badge.plus", [this, target] { open(target, false); });
    if (const auto *tab = target.openTab()) {
        const Uuid id = tab->tabID;
        add(QStringLiteral("Close"), "xmark", [this, id] {
            if (callbacks.onCloseTab) callbacks.onCloseTab(id);
        });
    }
    if (target.codex()) return menu;
    // An open chat's bookmark item takes its closing form while Alt is
    // held, whether from before the menu opened or pressed while it shows.
    const QString bookmark = target.bookmarked ? QStringLiteral("Remove Bookmark") : QStringLiteral("Bookmark");
    auto alternate = std::make_shared<bool>(target.openTab() && (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier));
    QAction *bookmarkItem = add(*alternate ? bookmark + closingSuffix : bookmark, target.bookmarked ? "bookmark.slash" : "bookmark",
                                [this, target, alternate] {
                                    if (callbacks.onToggleBookmark) callbacks.onToggleBookmark(target);
                                    if (*alternate && callbacks.onCloseTab) callbacks.onCloseTab(target.openTab()->tabID);
                                });
    if (target.openTab()) menu->installEventFilter(new AlternateBookmark(menu, bookmarkItem, bookmark, alternate));
    add(QStringLiteral("Fork"), "arrow.triangle.branch", [this, target] {
        if (callbacks.onFork) callbacks.onFork(target);
    })->setEnabled(target.forkable);
    const std::string id = target.id();
    add(QStringLiteral("Rename"), "pencil", [this, id] {
        const int at = visibleRowOf(id);
        if (at >= 0) beginRename(at);
    });
    menu->addSeparator();
    add(QStringLiteral("Delete"), "trash", [this, target] {
        if (callbacks.onDelete) callbacks.onDelete(target, true);
    });
    return menu;
}

void AssistantSessionsListView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    const int row = visibleRowOf(m_rows[size_t(index.row())].id());
    QMenu *menu = menuForRow(row);
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Closed, the menu gives the rows the keyboard back (see the changes
    // list's menu).
    giveKeyboardBackOnClose(menu, this);
    // The row under the menu is marked unless the focused selection already
    // shows it.
    if (!(row == selectedRow() && hasFocus())) {
        m_menuRowID = m_rows[size_t(index.row())].id();
        viewport()->update();
    }
    connect(menu, &QMenu::aboutToHide, this, [this] {
        m_menuRowID.reset();
        viewport()->update();
    });
    menu->popup(event->globalPos());
}

// ---- Drag ----

namespace {

QMimeData *storedChatDragData(const AssistantSessionRow &row)
{
    if (!row.recent()) return nullptr;
    const SidebarItemDrag payload{AssistantSessionDrag{row.recent()->conversationID, row.title}};
    auto *data = new QMimeData;
    const std::string_view type = SidebarItemDrag::typeOf(payload);
    data->setData(QString::fromLatin1(type.data(), qsizetype(type.size())), QByteArray::fromStdString(SidebarItemDrag::encode(payload)));
    return data;
}

} // namespace

QMimeData *AssistantSessionsListView::dragData(int row) const
{
    const AssistantSessionRow *found = rowAt(row);
    return found ? storedChatDragData(*found) : nullptr;
}

QPixmap AssistantSessionsListView::dragPicture(int row) const
{
    const AssistantSessionRow *found = rowAt(row);
    return found ? dragPicture(*found) : QPixmap();
}

QPixmap AssistantSessionsListView::dragPicture(const AssistantSessionRow &row) const
{
    // The clear list's own colours are transparent: the picture takes the
    // pane's, as the headings do.
    const QPalette &appearance = parentWidget() ? parentWidget()->palette() : palette();
    return SidebarStyle::dragImage(QString::fromStdString(row.title),
                                   SidebarStyle::symbolImage("bubble.left.and.text.bubble.right", appearance), appearance);
}

void AssistantSessionsListView::startDrag(Qt::DropActions)
{
    if (const AssistantSessionRow *row = rowAt(selectedRow())) dragRow(*row);
}

void AssistantSessionsListView::dragRow(const AssistantSessionRow &row)
{
    m_pressedStored.reset();
    QMimeData *data = storedChatDragData(row);
    if (!data) return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QPixmap picture = dragPicture(row);
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(int(picture.deviceIndependentSize().width() / 2), int(picture.deviceIndependentSize().height() / 2)));
    SidebarItemDrag::dragActive = true;
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    SidebarItemDrag::dragActive = false;
    // The drag took the press's release.
    if (m_pressing) finishPress();
    m_pressWasSelected = false;
    m_pressMayRename = false;
    m_pressRow.reset();
}

// ---- Painting ----

void AssistantSessionsListView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const double bandTop = viewport()->height() - footFadeHeight;
    if (m_unfaded || option.rect.bottom() + 1 <= bandTop) return drawRowContent(painter, option, index);
    // A row in the band along the bottom edge is painted on its own and
    // faded there, so the rows under the pane's foot do not fight its text.
    const double ratio = viewport()->devicePixelRatioF();
    QImage image(QSize(int(std::ceil(viewport()->width() * ratio)), int(std::ceil(option.rect.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter inner(&image);
        inner.translate(0, -option.rect.top());
        drawRowContent(&inner, option, index);
    }
    fadeAlongFoot(image, option.rect.top());
    painter->drawImage(QPointF(0, option.rect.top()), image);
}

void AssistantSessionsListView::fadeAlongFoot(QImage &image, double top) const
{
    const double height = viewport()->height();
    const double bandTop = height - footFadeHeight;
    QPainter mask(&image);
    mask.translate(0, -top);
    mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QLinearGradient fade(QPointF(0, bandTop), QPointF(0, height));
    QColor from(Qt::black), to(Qt::black);
    from.setAlphaF(float(footFadeTop));
    to.setAlphaF(float(footFadeBottom));
    fade.setColorAt(0, from);
    fade.setColorAt(1, to);
    mask.fillRect(QRectF(0, bandTop, viewport()->width(), footFadeHeight), fade);
}

void AssistantSessionsListView::drawRowContent(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int source = index.row();
    if (source < 0 || source >= int(m_rows.size())) return;
    const AssistantSessionRow &row = m_rows[size_t(source)];
    const QRectF rect(0, option.rect.top(), viewport()->width(), option.rect.height());
    if (row.isHeader()) {
        // The clear list's own window colour is transparent, which reads as a
        // dark appearance: headings take the appearance of the pane under it.
        const QPalette &appearance = parentWidget() ? parentWidget()->palette() : option.palette;
        const QRectF cell = headingCellRect(rect);
        SidebarSectionHeaderCell heading = headingCell(row, sectionFolded(row.id()), callbacks.onNew);
        heading.accessoryHovered = m_hoveredButton == row.id();
        heading.paint(*painter, cell, cell.right(), appearance);
        return;
    }
    const bool selected = selectionModel()->isSelected(index);
    const bool focused = hasFocus() && isActiveWindow();
    const bool editing = m_editingRowID == row.id();
    const bool emphasized = selected && focused && !editing;
    // The clear list's own colours read as dark: the band and the marks
    // take the pane's.
    const QPalette &appearance = parentWidget() ? parentWidget()->palette() : option.palette;
    painter->save();
    if (selected) {
        const QBrush fill = emphasized ? SidebarStyle::accentFill(option.palette) : SidebarStyle::unfocusedBand(appearance);
        const QRectF band = rect.adjusted(SidebarSelectionBand::sideInset, 0, -SidebarSelectionBand::sideInset, 0);
        // A frame of the title's ink that stays clear of the band's rounded
        // ends finds the band's flat middle wherever it paints: the pixels a
        // plain fill gives there are the rounded shape's own.
        const QRectF middle = band.adjusted(SidebarSelectionBand::corner, 0, -SidebarSelectionBand::corner, 0);
        const QTransform toDevice = painter->deviceTransform();
        const auto onPixels = [&toDevice](const QRectF &shape) {
            const QRectF shown = toDevice.mapRect(shape);
            return shown == QRectF(shown.toAlignedRect());
        };
        const bool whole = toDevice.type() <= QTransform::TxScale && onPixels(band) && onPixels(middle);
        const bool flat = m_partialPaint && whole && middle.contains(QRectF(*m_partialPaint).intersected(band));
        if (flat) painter->fillRect(middle, fill);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        if (!flat) {
            painter->drawRoundedRect(band, SidebarSelectionBand::corner, SidebarSelectionBand::corner);
            ++m_roundedBandDraws;
        }
    }
    if (m_menuRowID == row.id() || editing) SidebarListView::paintMenuTargetMarker(*painter, rect, SidebarStyle::accent(option.palette));
    const QFont font = this->font();
    if (!editing) {
        const Columns columns = columnsOf(row, rect);
        if (columns.detail) {
            QColor white(Qt::white);
            white.setAlphaF(0.85f);
            painter->setFont(detailFont());
            painter->setPen(emphasized ? white : SidebarStyle::tertiaryLabel(appearance));
            painter->drawText(QPointF(columns.detail->left(), columns.detail->top() + QFontMetricsF(detailFont()).ascent()),
                              QString::fromStdString(*row.detail));
        }
        if (columns.bookmark) paintBookmark(*painter, *columns.bookmark, emphasized ? QColor(Qt::white) : SidebarStyle::tertiaryLabel(appearance));
        painter->setFont(font);
        paintTitle(painter, row, columns.title, emphasized, option.palette);
    }
    painter->restore();
}

QFont AssistantSessionsListView::detailFont() const
{
    QFont small = font();
    small.setPixelSize(11);
    return small;
}

AssistantSessionsListView::Columns AssistantSessionsListView::columnsOf(const AssistantSessionRow &row, const QRectF &rect) const
{
    // The row's cell spans the list less its inset on both sides; the
    // title's field starts 3 points before it and draws its text 2 points
    // inside, the detail and the mark hang 3.5 points past its right edge.
    Columns columns;
    const double left = rect.left() + cellInset;
    const double width = std::max(0.0, rect.width() - 2 * cellInset);
    const double height = rect.height();
    const QFontMetricsF titleMetrics(font());
    const QFontMetricsF detailMetrics(detailFont());
    double detailWidth = 0, detailGap = 0, bookmarkGap = 0;
    if (row.detail) {
        detailWidth = std::ceil(detailMetrics.horizontalAdvance(QString::fromStdString(*row.detail))) + 1;
        detailGap = detailWidth - 3.5 + 3;
    }
    if (row.showsBookmark) bookmarkGap = bookmarkSize.width() + 6;
    const double titleHeight = std::ceil(titleMetrics.height());
    columns.titleField = QRectF(left - 3, rect.top() + (height - titleHeight) * 0.5, std::max(0.0, width - detailGap - bookmarkGap + 3), titleHeight);
    columns.title = QRectF(columns.titleField.left() + 2, columns.titleField.top(), std::max(0.0, columns.titleField.width() - 2), titleHeight);
    if (row.showsBookmark)
        columns.bookmark = QRectF(left + width + 3.5 - detailGap - bookmarkSize.width(), rect.top() + std::round((height - bookmarkSize.height()) * 0.5),
                                  bookmarkSize.width(), bookmarkSize.height());
    if (row.detail) {
        // The smaller detail stands on the title's baseline.
        const double top = columns.titleField.top() + titleMetrics.ascent() - detailMetrics.ascent();
        columns.detail = QRectF(left + width - detailWidth + 3.5, top, detailWidth, std::ceil(detailMetrics.height()));
    }
    return columns;
}

bool AssistantSessionsListView::onTitleText(int row, double x) const
{
    const AssistantSessionRow *found = rowAt(row);
    if (!found || found->isHeader()) return false;
    const QRectF field = columnsOf(*found, QRectF(rowRect(row))).titleField;
    const double text = std::ceil(QFontMetricsF(font()).horizontalAdvance(visibleBidiControls(QString::fromStdString(cutTitle(found->title)))));
    return x >= field.left() && x <= field.left() + std::min(field.width(), text) + 2;
}

void AssistantSessionsListView::paintTitle(QPainter *painter, const AssistantSessionRow &row, const QRectF &titleBox, bool emphasized,
                                           const QPalette &palette) const
{
    const QFont font = this->font();
    const QFontMetricsF metrics(font);
    const std::string key = row.rowKey();
    // A held old title shows until its fade starts.
    const auto held = m_heldRenames.find(key);
    // A title comes from a message or the agent: its bidirectional controls
    // show, so they reorder nothing after them.
    const QString title = visibleBidiControls(QString::fromStdString(cutTitle(held != m_heldRenames.end() ? held->second : row.title)));
    const double now = m_clock();
    // The clear list's own colours read as dark: the inks take the pane's.
    const QPalette &appearance = parentWidget() ? parentWidget()->palette() : palette;
    const bool dark = SidebarStyle::isDark(appearance);
    const AssistantSessionRow::Ink ink = row.ink();

    // A title fade draws the titles as pictures, in the flat ink; the moving
    // inks wait for its end.
    if (const auto found = m_titleFades.find(key); found != m_titleFades.end() && now >= found->second.startedAt && now - found->second.startedAt < titleFadeSeconds) {
        TitleFadeRun &run = found->second;
        const QColor colour = emphasized ? QColor(Qt::white) : inkColor(ink, appearance);
        const TitleFade::Ink look{font, colour};
        const double scale = devicePixelRatioF();
        const double width = titleBox.width();
        const QString preparedFor = colour.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') + QString::number(scale);
        if (!run.prepared || run.preparedFor != preparedFor) {
            run.prepared = true;
            run.preparedFor = preparedFor;
            run.lower = run.upper = QImage();
            run.upperX = 0;
            const TitleFadeShown &shown = run.shown;
            if (shown.kind == TitleFadeShown::Kind::Cross) {
                const auto out = TitleFade::renderTitleImage(shown.from, look, width, scale);
                const auto in = TitleFade::renderTitleImage(shown.to, look, width, scale);
                if (out && in) {
                    run.lower = out->image;
                    run.upper = in->image;
                }
            } else {
                // The longer title, cut where the shorter one ends.
                const bool grows = shown.kind == TitleFadeShown::Kind::Grow;
                const QString &longer = grows ? shown.to : shown.from;
                const QString &shorter = grows ? shown.from : shown.to;
                if (const auto rendered = TitleFade::renderTitleImage(longer, look, width, scale)) {
                    const double cut = std::ceil(std::min(width, metrics.horizontalAdvance(shorter)));
                    if (const auto split = TitleFade::splitTitleImage(rendered->image, cut, scale)) {
                        run.lower = split->head;
                        run.upper = split->tail;
                        run.upperX = split->offset;
                    }
                }
            }
        }
        if (!run.lower.isNull()) {
            const double elapsed = now - run.startedAt;
            const auto place = [&](const QImage &image, double x, double opacity) {
                if (image.isNull() || opacity <= 0) return;
                const double height = image.height() / image.devicePixelRatio();
                painter->save();
                painter->setOpacity(painter->opacity() * opacity);
                painter->drawImage(QPointF(titleBox.left() + x, std::round(titleBox.center().y() - height / 2)), image);
                painter->restore();
            };
            switch (run.shown.kind) {
            case TitleFadeShown::Kind::Cross: {
                const double in = TitleFade::ease(elapsed / TitleFade::crossDuration);
                place(run.lower, 0, 1 - in);
                place(run.upper, 0, in);
                break;
            }
            case TitleFadeShown::Kind::Grow:
                place(run.lower, 0, 1);
                place(run.upper, run.upperX, TitleFade::ease(elapsed / TitleFade::cutDuration));
                break;
            case TitleFadeShown::Kind::Shrink:
                place(run.lower, 0, 1);
                place(run.upper, run.upperX, 1 - TitleFade::ease(elapsed / TitleFade::cutDuration));
                break;
            }
            return;
        }
    }

    // A working chat's title is painted every frame of its ink: its cut and
    // width are measured once per text, font and room.
    if (!(m_shownTitles.font == font)) m_shownTitles = {font, {}};
    if (m_shownTitles.titles.size() > 256) m_shownTitles.titles.clear();
    auto [fitted, fresh] = m_shownTitles.titles.try_emplace({title, int(std::lround(titleBox.width() * 64))});
    if (fresh) {
        fitted->second.text = metrics.elidedText(title, Qt::ElideRight, titleBox.width());
        fitted->second.width = metrics.horizontalAdvance(fitted->second.text);
    }
    const QString &shown = fitted->second.text;
    const QRectF inked(titleBox.left(), titleBox.top(), std::min(titleBox.width(), fitted->second.width), titleBox.height());
    const QWidget *top = window();
    const QPointF inWindow = viewport()->mapTo(top, QPointF(inked.left(), inked.center().y()).toPoint());
    const double seed = row.openTab() ? inkSeed(row.openTab()->tabID) : 0;
    const auto drawIn = [&](AssistantSessionRow::Ink look, double opacity) {
        if (opacity <= 0) return;
        painter->save();
        painter->setOpacity(painter->opacity() * opacity);
        painter->setFont(font);
        painter->setPen(emphasized ? QColor(Qt::white) : inkColor(look, appearance));
        if (look == AssistantSessionRow::Ink::Live && !emphasized) {
            // The live ink's label painter: the sweep through the letters on
            // the shared ink clock, which repaints just this title.
            paintLiveInkText(*painter, QRectF(titleBox.left(), titleBox.top(), inked.width(), metrics.height()), shown, inkPhase(seed, inWindow),
                             dark, 1, false, now);
            painter->restore();
            return;
        }
        if (look == AssistantSessionRow::Ink::Live) {
            // The shimmer moves on the shared ink clock as well.
            if (auto brush = inkBrush(look, seed, emphasized, inked, inWindow, now, dark, SidebarStyle::label(appearance))) {
                painter->setPen(QPen(*brush, 1));
                LiveInkClock::shared().inked(viewport(), painter->worldTransform().mapRect(inked).toAlignedRect().adjusted(-2, -2, 2, 2));
            }
        } else if (auto brush = inkBrush(look, seed, emphasized, inked, inWindow, now, dark, SidebarStyle::label(appearance))) {
            painter->setPen(QPen(*brush, 1));
        }
        painter->drawText(QPointF(titleBox.left(), titleBox.top() + metrics.ascent()), shown);
        painter->restore();
    };
    // A changed ink cross-fades from the old look; a selected row in a
    // focused list always shows its chat's real state.
    const auto fading = m_inkFades.find(key);
    if (!emphasized && fading != m_inkFades.end() && now >= fading->second.startedAt && now - fading->second.startedAt < inkFadeSeconds) {
        const double in = TitleFade::ease((now - fading->second.startedAt) / inkFadeSeconds);
        drawIn(fading->second.from, 1 - in);
        drawIn(ink, in);
        return;
    }
    drawIn(ink, 1);
}

void AssistantSessionsListView::startFades(const std::map<std::string, std::string> &titles,
                                           const std::map<std::string, AssistantSessionRow::Ink> &inks)
{
    const double now = m_clock();
    for (const auto &[key, old] : titles) {
        const auto row = std::find_if(m_rows.begin(), m_rows.end(), [&](const AssistantSessionRow &each) { return each.rowKey() == key; });
        if (row == m_rows.end()) continue;
        const QString from = QString::fromStdString(cutTitle(old)), to = QString::fromStdString(cutTitle(row->title));
        if (from == to || from.isEmpty() || to.isEmpty()) continue;
        TitleFadeShown shown{TitleFadeShown::Kind::Cross, from, to};
        if (const auto shared = TitleFade::sharedPrefixTail(from, to))
            shown.kind = shared->second ? TitleFadeShown::Kind::Shrink : TitleFadeShown::Kind::Grow;
        // A newer change replaces a fade in play, and with it the time it ends.
        m_titleFades[key] = TitleFadeRun{shown, now, {}, {}, 0, {}, false};
    }
    const bool focused = hasFocus() && isActiveWindow();
    for (const auto &[key, old] : inks) {
        const auto row = std::find_if(m_rows.begin(), m_rows.end(), [&](const AssistantSessionRow &each) { return each.rowKey() == key; });
        if (row == m_rows.end() || (row->active && focused)) continue;
        // A change during a fade still starts from the look before the
        // first one, which is what the row still shows.
        const auto playing = m_inkFades.find(key);
        const bool inPlay = playing != m_inkFades.end() && now >= playing->second.startedAt && now - playing->second.startedAt < inkFadeSeconds;
        m_inkFades[key] = InkFadeRun{inPlay ? playing->second.from : old, now};
    }
    dropFinishedFades();
    if (!m_titleFades.empty() || !m_inkFades.empty()) {
        if (!m_fadeFrames->isActive()) m_fadeFrames->start();
        viewport()->update();
    }
}

void AssistantSessionsListView::dropFinishedFades()
{
    const double now = m_clock();
    // A clock that went back (a test's own) ends a fade too.
    const auto over = [now](double startedAt, double seconds) { return now < startedAt || now - startedAt >= seconds; };
    std::erase_if(m_titleFades, [&](const auto &entry) { return over(entry.second.startedAt, titleFadeSeconds); });
    std::erase_if(m_inkFades, [&](const auto &entry) { return over(entry.second.startedAt, inkFadeSeconds); });
    if (m_titleFades.empty() && m_inkFades.empty()) m_fadeFrames->stop();
}

std::optional<AssistantSessionsListView::TitleFadeShown> AssistantSessionsListView::titleFade(const std::string &rowKey) const
{
    const auto found = m_titleFades.find(rowKey);
    if (found == m_titleFades.end() || m_clock() < found->second.startedAt || m_clock() - found->second.startedAt >= titleFadeSeconds) return std::nullopt;
    return found->second.shown;
}

std::optional<AssistantSessionRow::Ink> AssistantSessionsListView::inkFadingFrom(const std::string &rowKey) const
{
    const auto found = m_inkFades.find(rowKey);
    if (found == m_inkFades.end() || m_clock() < found->second.startedAt || m_clock() - found->second.startedAt >= inkFadeSeconds) return std::nullopt;
    return found->second.from;
}

// ---- Inks ----

bool AssistantSessionsListView::animatingInk() const { return LiveInkClock::shared().moves(viewport()); }

void AssistantSessionsListView::followInk()
{
    const bool live = std::any_of(m_rows.begin(), m_rows.end(), [](const AssistantSessionRow &row) {
        return row.ink() == AssistantSessionRow::Ink::Live;
    });
    // A live title starts the shared ink clock when it is painted.
    if (live) viewport()->update();
}

double AssistantSessionsListView::inkSeed(const Uuid &tab) { return LiveInk::seed(tab); }

std::optional<QBrush> AssistantSessionsListView::titleBrush(const AssistantSessionRow &row, bool emphasized, const QRectF &title,
                                                            QPointF inWindow, double now, bool dark, const QColor &label)
{
    return inkBrush(row.ink(), row.openTab() ? inkSeed(row.openTab()->tabID) : 0, emphasized, title, inWindow, now, dark, label);
}

double AssistantSessionsListView::inkPhase(double seed, QPointF inWindow) { return seed + LiveInk::positionPhase(inWindow.x(), inWindow.y()); }

// The seed and the place only phase the live ink, which is no brush.
std::optional<QBrush> AssistantSessionsListView::inkBrush(AssistantSessionRow::Ink ink, double /*seed*/, bool emphasized, const QRectF &title,
                                                          QPointF /*inWindow*/, double now, bool dark, const QColor &label)
{
    const double width = title.width();
    if (width <= 0.5) return std::nullopt;
    if (emphasized) {
        if (ink != AssistantSessionRow::Ink::Live) return std::nullopt;
        // The shimmer: white letters at 75 % with brighter bands, a gradient
        // three titles wide sweeping across once every 2.8 s, every row in
        // step.
        const double sweep = std::fmod(now, 2.8) / 2.8 * width;
        QLinearGradient mask(QPointF(title.left() + sweep - 1.5 * width, 0), QPointF(title.left() + sweep + 1.5 * width, 0));
        const auto white = [](double alpha) {
            QColor colour(Qt::white);
            colour.setAlphaF(float(alpha));
            return colour;
        };
        mask.setColorAt(0, white(0.75));
        for (const double centre : {1.0 / 6, 0.5, 5.0 / 6}) {
            mask.setColorAt(centre - 0.35 / 3, white(0.75));
            mask.setColorAt(centre, white(1.0));
            mask.setColorAt(centre + 0.35 / 3, white(0.75));
        }
        mask.setColorAt(1, white(0.75));
        return QBrush(mask);
    }
    QLinearGradient gradient(QPointF(title.left(), 0), QPointF(title.right(), 0));
    if (ink == AssistantSessionRow::Ink::Attention) {
        const RGBColor labelColour = rgb(label);
        gradient.setColorAt(0, qColor(AttentionInk::lead(dark, labelColour)));
        gradient.setColorAt(1, qColor(AttentionInk::trail(dark, labelColour)));
        return QBrush(gradient);
    }
    // The live ink is no brush: `paintLiveInkText` draws it.
    return std::nullopt;
}

// ---- Report ----

JSONValue AssistantSessionsListView::report() const
{
    const QWidget *top = window();
    const auto place = [&](QPointF inViewport) {
        const QPoint point = viewport()->mapTo(top, inViewport.toPoint());
        return JSONValue::array({JSONValue(int64_t(point.x())), JSONValue(int64_t(point.y()))});
    };
    JSONValue::Array rows;
    for (size_t row = 0; row < m_visible.size(); ++row) {
        const AssistantSessionRow &shown = m_rows[size_t(m_visible[row])];
        const QRect rect = rowRect(int(row));
        JSONValue entry = JSONValue::object({{"id", shown.id()},
                                             {"title", shown.isHeader() ? shown.header()->title : shown.title},
                                             {"active", shown.active},
                                             {"working", shown.shimmering},
                                             {"ink", shown.ink() == AssistantSessionRow::Ink::Live        ? "live"
                                                     : shown.ink() == AssistantSessionRow::Ink::Attention ? "attention"
                                                                                                          : "plain"},
                                             {"middle", place(QRectF(rect).center())}});
        if (const auto add = addButtonRect(int(row))) entry["add"] = place(add->center());
        rows.push_back(std::move(entry));
    }
    // What a key pressed now would act on: the selected row, and whether
    // the keys reach the list at all.
    const AssistantSessionRow *selected = rowAt(selectedRow());
    return JSONValue::object({{"rows", JSONValue::array(std::move(rows))},
                              {"renaming", isRenaming()},
                              {"selected", selected ? JSONValue(selected->id()) : JSONValue()},
                              {"focused", hasFocus()},
                              {"inkMoves", animatingInk()}});
}

// ---- Reveal ----

void AssistantSessionsListView::reveal()
{
    int target = -1;
    for (size_t row = 0; row < m_visible.size(); ++row)
        if (m_rows[size_t(m_visible[row])].active) {
            target = int(row);
            break;
        }
    if (target < 0) return;
    const QRect rect = rowRect(target);
    // The visible area leaves out the room under the pane's foot.
    const QRect visible = viewport()->rect().adjusted(0, 0, 0, -bottomContentInset());
    if (visible.height() <= 0 || visible.contains(rect)) return;
    // The chat's middle at the middle of the visible area, as far as the
    // content allows.
    const int wanted = verticalScrollBar()->value() + rect.center().y() - visible.height() / 2;
    verticalScrollBar()->setValue(std::clamp(wanted, verticalScrollBar()->minimum(), verticalScrollBar()->maximum()));
}

} // namespace tamb
