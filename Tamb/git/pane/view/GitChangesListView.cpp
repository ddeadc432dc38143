/*
 * Shows a flat list of changed files with headings between them, lets the user select, open,
 * stage, rename, drag and discard them, and reports these choices through callbacks its owner
 * sets. Data enters through apply, which stores the inputs and has rebuild turn them into numbered
 * rows; the painting, mouse and menu code reads those rows back through changeAt and cellState.
 * Selection changes end in selectionChanged, which publishes the change and then opens it, unless
 * m_applyingSelection marks the selection as made by the list itself. While a name is being
 * edited, new inputs wait in m_deferred and are applied once the edit has ended. A rebuild that
 * changes the rows resets the model and so loses the selection, which is why callers note the
 * selected path first and look it up again afterwards.
 */
#include "git/pane/view/GitChangesListView.h"
#include "foundation/ChangedField.h"
#include "foundation/VisibleEscapes.h"
#include "foundation/view/KeyboardReturn.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtCore/QAbstractListModel>
#include <QtGui/QStyleHints>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/KeyRepeatDelay.h"
#include "git/diff/DiffBase.h"
#include "git/diff/GitChangeDrag.h"
#include "sidebar/SidebarRowGlide.h"
#include "sidebar/view/FileRowCell.h"
#include "sidebar/view/SidebarSectionHeaderCell.h"
#include "look/lists/SidebarStyle.h"

namespace tamb {

namespace {

constexpr int changeRowHeight = int(GitPaneLayout::rowHeight);

// Empty for a file at the top level: "src/a.cpp" gives "src", "a.cpp" gives "". cellState relies
// on that to leave the folder text out.
std::string folderOf(const std::string &relPath) { return std::filesystem::path(relPath).parent_path().string(); }
std::string nameOf(const std::string &relPath) { return std::filesystem::path(relPath).filename().string(); }

} // namespace

// The list's rows as the tree view sees them: a count and a height. The
// list paints every row itself from its own items, so no item objects are
// made per row, which 20,000 changes would feel on every reload.
class GitChangesRows final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // The rows form a flat list, so a valid parent has no children.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The height is the one thing the view learns here; text, icons and the selection band
        // come from drawRow.
        if (!index.isValid() || role != Qt::SizeHintRole) return {};
        return QSize(0, changeRowHeight);
    }
    // Every row may start a drag: the list's own drag carries only a
    // change's row, and the view asks the flags before it starts one.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return QAbstractListModel::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
    }
    void reset(int count)
    {
        // The reset makes the view drop its selection and current row, so whoever causes one has
        // to select again.
        beginResetModel();
        m_count = count;
        endResetModel();
    }

private:
    int m_count = 0;
};

namespace {

// Built afresh both for painting and for hit testing. Both must pass the same row and menu, or a
// click would be tested against an accessory other than the one drawn.
SidebarSectionHeaderCell headingCell(const GitPaneRow &row, const std::function<QMenu *()> &menu)
{
    SidebarSectionHeaderCell cell;
    cell.columns = SidebarSectionHeaderCell::Columns::SourceControl;
    SidebarSectionHeaderCell::Accessory accessory;
    // The menu accessory needs both the row's wish for one and a function that makes it; otherwise
    // the heading keeps the default accessory.
    if (row.menu && menu) {
        accessory.kind = SidebarSectionHeaderCell::Accessory::Kind::Menu;
        accessory.menu = menu;
    }
    cell.configure(row.title, false, false, accessory);
    return cell;
}

} // namespace

GitChangesListView::GitChangesListView(QWidget *parent)
    : SidebarListView(parent), m_model(new GitChangesRows(this))
{
    setObjectName(QStringLiteral("gitChangesList"));
    setModel(m_model);
    // The list is its own handler: the overrides below, such as canSelect, activate and deleteRow,
    // answer for its rows. The destructor takes this back.
    setHandler(this);
    setTopRoomRows(changeRowHeight, TopRoom::Covered);
    setMouseTracking(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // See-through over the sidebar. A style sheet would do it too, but it
    // also turns the palette's window colour transparent, which the sidebar
    // colours read as a dark appearance: the headings went light on white.
    viewport()->setAutoFillBackground(false);
    // The change starts from the current palette and touches the Base role alone, so the other
    // colours stay as they were.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
}

GitChangesListView::~GitChangesListView()
{
    // The waiting open holds a bare pointer to this list, so it must be cancelled before the list
    // goes.
    cancelPendingOpen();
    // The base class outlives this part of the object for a moment and must not call a handler
    // that is already gone.
    setHandler(nullptr);
}

double GitChangesListView::keyRepeatOpenDelay(double repeatInterval)
{
    return keyRepeatSettleSeconds(repeatInterval);
}

void GitChangesListView::setBottomInset(int inset)
{
    m_bottomInset = inset;
    applyMargins();
}

void GitChangesListView::topRoomRowsChanged()
{
    // Room rows come first, so a new number of them shifts the number of each row below. The
    // selection is therefore carried over by path; changeAt returns a copy, which outlives the
    // rebuild.
    const auto selected = changeAt(selectedRow());
    rebuild();
    if (selected)
        if (const int row = rowOfChange(selected->relPath); row >= 0) selectWithoutOpening(row);
}

void GitChangesListView::applyMargins()
{
    QMargins margins = listMargins();
    // An inset of 34 gives a margin of 24; one of 10 or less gives 0, never a negative margin.
    margins.setBottom(std::max(0, m_bottomInset - 10));
    setListMargins(margins);
}

void GitChangesListView::paintEvent(QPaintEvent *event)
{
    // The rows are drawn into a layer of their own so the fade at the foot
    // takes away their own pixels, not what lies behind the list.
    const qreal ratio = viewport()->devicePixelRatioF();
    const QSize size = viewport()->size();
    // The layer is sized in device pixels, so it stays sharp on a dense screen: a 200 by 300
    // viewport at ratio 2 needs 400 by 600.
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    if (pixels.isEmpty()) return;
    // The image is kept between paints and made anew when the pixel size changes. That is why it
    // has to be cleared each time: old rows would show through the transparent parts.
    if (m_layer.size() != pixels) m_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_layer.setDevicePixelRatio(ratio);
    m_layer.fill(Qt::transparent);
    {
        QPainter layer(&m_layer);
        // Rows outside the event's region are left blank in the layer. That does no harm, as Qt
        // clips the final drawImage to the same region and the screen keeps its pixels there.
        drawTree(&layer, event->region());
        const int fadeTop = size.height() - fadeHeight;
        QLinearGradient fade(0, fadeTop, 0, size.height());
        fade.setColorAt(0, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        // DestinationIn keeps what is already drawn, scaled by the alpha of the fade: whole at
        // fadeTop, half at the middle of the strip, nothing at the bottom edge. The colour of the
        // gradient does not matter. It has to come after the rows are drawn.
        layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        layer.fillRect(QRect(0, fadeTop, size.width(), fadeHeight), fade);
    }
    QPainter painter(viewport());
    painter.drawImage(QPoint(0, 0), m_layer);
}

void GitChangesListView::apply(Inputs inputs)
{
    // Inputs that arrive during an edit replace those already waiting, so just the latest are
    // applied when endInlineRename finishes.
    if (m_editingURL) {
        // The row under the editor stays where it is until the edit ends.
        m_deferred = std::move(inputs);
        return;
    }
    // Equal inputs cost nothing, provided the model really holds the rows built from them.
    if (inputs == m_inputs && m_model->rowCount() == int(m_items.size())) return;
    // Both the row number and the change are taken before the rebuild: the change to find it again
    // by path, the number to mark a neighbour if it has gone.
    const int selectedBefore = selectedRow();
    const auto selected = changeAt(selectedBefore);
    const bool hadChanges = !m_inputs.changes.empty();
    m_inputs = std::move(inputs);
    rebuild();
    if (selected) {
        const int row = rowOfChange(selected->relPath);
        if (row >= 0) selectWithoutOpening(row);
    }
    // While the list holds the keyboard it shows where the keys go on:
    // when the marked change went (committed, discarded, reverted
    // outside) the change that now stands in its place is marked, and the
    // first change when the rows came after the keyboard did.
    if (hasFocus() && !changeAt(selectedRow()) && (selected || !hadChanges)) markChangeNear(selected ? selectedBefore : 0);
    // Needed even when no selection signal came, for instance when the selected change has
    // vanished or the same file now has another status. publishSelection drops repeats.
    publishSelection();
}

// Starts an edit for a url, or ends the running one when given none. Ending goes through the
// focus: the field loses it, eventFilter sees that, and the typed name is committed, not
// cancelled.
void GitChangesListView::setRenamingURL(const std::optional<std::string> &url)
{
    if (url == m_editingURL) return;
    if (url) {
        const auto found = std::find_if(m_inputs.changes.begin(), m_inputs.changes.end(),
                                        [&](const GitChange &change) { return change.url == *url; });
        // A url that is not listed, or a deleted file, is ignored, and an edit already open on
        // another row stays open.
        if (found == m_inputs.changes.end() || found->status == GitStatusKind::Deleted) return;
        // An edit still open on another row ends as losing focus ends it:
        // its typed name goes to its own file.
        if (m_editingURL) endInlineRename();
        beginInlineRename(*url);
        return;
    }
    if (m_editingURL) setFocus(Qt::OtherFocusReason);
}

void GitChangesListView::beginInlineRename(const std::string &url)
{
    // The change is looked up again by url: ending a previous edit may have applied deferred
    // inputs, which moves indexes and rows.
    int index = -1;
    for (size_t at = 0; at < m_inputs.changes.size(); ++at)
        if (m_inputs.changes[at].url == url) {
            index = int(at);
            break;
        }
    if (index < 0) return;
    const GitChange &change = m_inputs.changes[size_t(index)];
    const int row = m_rowOfChange[size_t(index)];
    const QModelIndex modelIndex = m_model->index(row, 0);
    // Set before the field exists, so that from here on apply defers new inputs instead of moving
    // the row.
    m_editingURL = url;
    m_editCancelled = false;
    // Scrolling comes before visualRect is asked below, or the field would be placed where the row
    // used to be.
    scrollTo(modelIndex);
    auto *field = new QLineEdit(viewport());
    m_renameField = field;
    field->setObjectName(QStringLiteral("renameField"));
    field->setFrame(false);
    field->setFont(FileRowCell::rowFont());
    const QString text = QString::fromStdString(nameOf(change.relPath));
    field->setText(text);
    const QRect rect = visualRect(modelIndex);
    const double x = FileRowCell::textX(0) - 2;
    // The field stops short of the space kept for the row's trailing parts, and a very narrow list
    // gives width 0, not a negative one.
    const double width = std::max(0.0, viewport()->width() - x -
                                           FileRowCell::trailingReserve(false, true, m_inputs.showsStageControls));
    field->setGeometry(QRect(int(x), rect.top() + 4, int(width), rect.height() - 8));
    // The name is chosen without its extension, as in the file tree.
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    if (change.isDirectory || dot <= 0) field->selectAll();
    else field->setSelection(0, dot);
    // Installed before the field gets the focus, so that no key or focus loss goes unseen.
    field->installEventFilter(this);
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

// Ends the edit once, by commit or by cancel. The editing state is emptied before any callback
// runs, so a callback that leads back here, or calls setRenamingURL with none, finds no edit open.
void GitChangesListView::endInlineRename()
{
    if (!m_editingURL || !m_renameField) return;
    const std::string typed = m_renameField->text().toStdString();
    const std::string url = *std::exchange(m_editingURL, std::nullopt);
    QLineEdit *field = std::exchange(m_renameField, nullptr);
    // Hiding a focused field makes it lose the focus; without the filter that event can't come
    // back here.
    field->removeEventFilter(this);
    field->hide();
    // This may run inside the field's own event handling, where deleting it at once would pull it
    // from under Qt.
    field->deleteLater();
    viewport()->update();
    // The flag is read and cleared together, so an Escape can't cancel the next edit as well.
    if (std::exchange(m_editCancelled, false)) {
        if (onCancelRename) onCancelRename();
    } else if (onCommitRename) {
        // The text goes out as typed, even if empty or unchanged; judging it is left to the
        // receiver.
        onCommitRename(url, typed);
    }
    // Comes last: m_editingURL must be empty, or apply would defer the inputs again.
    if (auto deferred = std::exchange(m_deferred, std::nullopt)) apply(std::move(*deferred));
}

bool GitChangesListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_renameField && m_renameField) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Set before setFocus, since the focus loss that follows at once calls
                // endInlineRename, which reads the flag.
                if (key->key() == Qt::Key_Escape) m_editCancelled = true;
                // The list takes the keyboard back; the field's focus loss
                // ends the edit.
                setFocus(Qt::OtherFocusReason);
                // Normally the focus loss has already ended the edit. This covers the case where
                // no such event came, for example because the field did not hold the focus.
                if (m_editingURL) endInlineRename();
                // The key is used up, so the field, by now hidden and due for deletion, doesn't
                // handle it too.
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && m_editingURL) {
            endInlineRename();
        }
    }
    return SidebarListView::eventFilter(watched, event);
}

// Lays out room rows, headings and changes in one list and notes the row of each change. With one
// room row, three changes and headings at 0 and 2, the rows are room, heading, change 0, change 1,
// heading, change 2, and m_rowOfChange becomes 2, 3, 5.
void GitChangesListView::rebuild()
{
    std::vector<Item> items;
    items.reserve(size_t(topRoomRows()) + m_inputs.changes.size() + m_inputs.betweenRows.size());
    // The room above the rows: rows that hold nothing.
    items.resize(size_t(topRoomRows()));
    m_rowOfChange.assign(m_inputs.changes.size(), -1);
    const int count = int(m_inputs.changes.size());
    // Runs one step past the last change, so headings keyed by the count stand below all changes;
    // with no changes at all, those keyed 0 still appear.
    for (int index = 0; index <= count; ++index) {
        if (auto found = m_inputs.betweenRows.find(index); found != m_inputs.betweenRows.end())
            for (const GitPaneRow &heading : found->second) items.push_back(Item{heading, -1});
        if (index < count) {
            m_rowOfChange[size_t(index)] = int(items.size());
            items.push_back(Item{std::nullopt, index});
        }
    }
    ++m_reloads;
    // The view knows rows only by their count and height: when the rows
    // stand as before (only what they show changed, as after Stage All),
    // they are drawn again without laying out 20,000 rows anew, and the
    // selection stays on its row as a reload leaves it.
    if (items == m_items && m_model->rowCount() == int(items.size())) {
        viewport()->update();
        return;
    }
    m_items = std::move(items);
    // Whatever selection change the reset brings about must not open a file.
    m_applyingSelection = true;
    m_model->reset(int(m_items.size()));
    m_applyingSelection = false;
}

// Gives no value for rows outside the list, headings and the room above, so callers use it as the
// test for a real change. It returns a copy, which stays valid when callbacks or a rebuild replace
// the inputs.
std::optional<GitChange> GitChangesListView::changeAt(int row) const
{
    if (row < 0 || row >= int(m_items.size()) || m_items[size_t(row)].change < 0) return std::nullopt;
    return m_inputs.changes[size_t(m_items[size_t(row)].change)];
}

// Searches by path and gives the first match, or -1. It is right only after rebuild, which brings
// m_rowOfChange into step with the changes.
int GitChangesListView::rowOfChange(const std::string &relPath) const
{
    for (size_t index = 0; index < m_inputs.changes.size(); ++index)
        if (m_inputs.changes[index].relPath == relPath) return m_rowOfChange[index];
    return -1;
}

FileRowCellState GitChangesListView::cellState(int row) const
{
    FileRowCellState state;
    const auto change = changeAt(row);
    if (!change) return state;
    // A name shows its bidirectional controls, never obeys them.
    state.name = visiblePath(nameOf(change->relPath));
    // The full url goes in as the path, while the shown name has its controls made visible; the
    // two may differ.
    state.path = change->url;
    state.isDirectory = change->isDirectory;
    state.gitStatus = change->status;
    if (m_inputs.showsStageControls) state.stagedState = change->staged;
    if (m_inputs.showsDirectory) {
        const std::string folder = folderOf(change->relPath);
        // The folder text travels in licenseType. A top-level file has no folder and leaves the
        // field unset.
        if (!folder.empty()) state.licenseType = visiblePath(folder);
    }
    state.contentNudge = m_contentColumn == ContentColumn::Pill ? 2 : 0;
    state.showsContextOutline = m_contextRow == row;
    return state;
}

QRect GitChangesListView::checkboxRect(int row) const
{
    const QRect rect = visualRect(m_model->index(row, 0));
    if (!rect.isValid()) return {};
    const std::optional<QRectF> box = FileRowCell::stageBoxRect(cellState(row), viewport()->width(), rect.height());
    if (!box) return {};
    // The box is measured from the top of its row, so the row's own top is added: a row at 48 with
    // a box at 4.5 gives 52.
    return QRect(int(std::floor(box->left())), rect.top() + int(std::floor(box->top())), int(box->width()), int(box->height()));
}

// The selection signal arrives during setCurrentIndex, so the flag has to be up around that call.
// selectionChanged still publishes the change, then stops before opening it.
void GitChangesListView::selectWithoutOpening(int row)
{
    m_applyingSelection = true;
    selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_applyingSelection = false;
}

// Looks from the given row downwards first and upwards only if nothing is found there. If row 4 is
// now a heading and row 5 a change, 5 is marked; if nothing but headings follow, the nearest
// change above is. A row past the end goes straight to the upward search.
void GitChangesListView::markChangeNear(int row)
{
    int found = -1;
    for (int at = std::max(row, 0); at < m_model->rowCount() && found < 0; ++at)
        if (changeAt(at)) found = at;
    for (int at = std::min(row, m_model->rowCount() - 1); at >= 0 && found < 0; --at)
        if (changeAt(at)) found = at;
    if (found < 0) return;
    selectWithoutOpening(found);
    scrollTo(m_model->index(found, 0));
}

// Makes sure a change is selected before taking the keyboard. Without any change it returns false
// and leaves the focus where it is.
bool GitChangesListView::takeKeyboardWithARow()
{
    if (!changeAt(selectedRow())) {
        int first = -1;
        for (int row = 0; row < m_model->rowCount() && first < 0; ++row)
            if (changeAt(row)) first = row;
        if (first < 0) return false;
        selectWithoutOpening(first);
        scrollTo(m_model->index(first, 0));
    }
    setFocus(Qt::OtherFocusReason);
    return true;
}

// Reached by Tab with no change selected, the first one is (without
// opening), so the list shows it holds the keyboard and ↓ goes on from
// there; a click selects what it hits.
void GitChangesListView::focusInEvent(QFocusEvent *event)
{
    SidebarListView::focusInEvent(event);
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason) return;
    if (changeAt(selectedRow())) return;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (changeAt(row)) {
            selectWithoutOpening(row);
            scrollTo(m_model->index(row, 0));
            return;
        }
}

// Tells the owner when the selected change differs from the last one published, including when it
// turns to none. Both apply and selectionChanged call it, so one step that reaches it twice is
// reported once.
void GitChangesListView::publishSelection()
{
    const auto change = changeAt(selectedRow());
    if (storeIfChanged(m_published, change)) if (onSelectionChange) onSelectionChange(change);
}

void GitChangesListView::cancelPendingOpen()
{
    // The member is emptied before the cancel, so a second call finds nothing to do.
    if (auto pending = std::exchange(m_pendingOpen, nullptr)) pending->cancel();
}

void GitChangesListView::openRow(int row, bool newTab)
{
    const auto change = changeAt(row);
    if (!change || change->isDirectory) return;
    // A delayed open left running would fire later and replace what is opened now.
    cancelPendingOpen();
    if (onOpen) onOpen(*change, newTab);
}

void GitChangesListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    SidebarListView::selectionChanged(selected, deselected);
    // The list draws the selection band itself, so both the old and the new row need painting
    // again.
    viewport()->update();
    // Stands before the checks below: selections made by the list are reported too, they just
    // don't open anything.
    publishSelection();
    if (m_applyingSelection) return;
    const auto change = changeAt(selectedRow());
    // A right click selects the row for its menu without opening it.
    if (!change || m_rightPress) return;
    if (change->isDirectory) {
        cancelPendingOpen();
        return;
    }
    const auto modifiers = QGuiApplication::keyboardModifiers();
    const bool newTab = modifiers & (Qt::ControlModifier | Qt::AltModifier);
    if (!newTab && handlingKeyRepeat()) {
        // Holding an arrow key opens only the row it stops on.
        const int rate = std::max(1, QGuiApplication::styleHints()->keyboardAutoRepeatRate());
        const double seconds = keyRepeatOpenDelay(1.0 / rate);
        // Each repeat drops the open of the row before, so while the key is held, rows passed
        // sooner than the delay never open.
        cancelPendingOpen();
        Clock &clock = m_clock ? *m_clock : Clock::system();
        // The item is cancelled when the list goes, so `this` outlives it.
        m_pendingOpen = clock.schedule(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)), mainQueue(),
                                       [this, change = *change] {
                                           // The slot is emptied before the callback, so an open
                                           // that leads back here finds nothing pending. The
                                           // captured copy of the change is opened even if the
                                           // rows were rebuilt meanwhile.
                                           m_pendingOpen.reset();
                                           if (onOpen) onOpen(change, false);
                                       });
        return;
    }
    cancelPendingOpen();
    if (onOpen) onOpen(*change, newTab);
}

void GitChangesListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const int row = index.isValid() ? index.row() : -1;
    if (event->button() == Qt::LeftButton && row >= 0) {
        const Item &item = m_items[size_t(row)];
        const QRect rowRect = visualRect(index);
        // The point is made relative to the row, as the box is. A hit toggles staging and returns,
        // so the row is neither selected nor opened.
        if (item.change >= 0 && FileRowCell::stageBoxHit(cellState(row), viewport()->width(), rowRect.height(),
                                                         event->position() - QPointF(0, rowRect.top()))) {
            // Copied, because the callback may bring new inputs that replace the vector.
            const GitChange change = m_inputs.changes[size_t(item.change)];
            if (onToggleStage) onToggleStage(change);
            event->accept();
            return;
        }
        if (item.heading) {
            const QRectF cell = QRectF(visualRect(index));
            const auto header = headingCell(*item.heading, leadingMenu);
            if (header.accessoryHit(cell, cell.right(), event->position())) {
                header.accessoryClicked(cell, cell.right(), this);
                event->accept();
                return;
            }
        }
    }
    // Set before the base class handles the press, since selectionChanged runs inside that call
    // and reads it.
    m_rightPress = event->button() == Qt::RightButton;
    m_pressRow = row >= 0 ? std::optional<int>(row) : std::nullopt;
    // Must be read before the base class selects the row, or each press would seem to hit a
    // selected one and the release would open it a second time.
    m_pressWasSelected = row >= 0 && row == selectedRow() && !m_editingURL;
    m_dragDidStart = false;
    m_pressPoint = event->position().toPoint();
    m_commandHeld = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    // Headings and the room above take the press without passing it on, so the current selection
    // stands.
    if (row >= 0 && !canSelect(row)) {
        event->accept();
        return;
    }
    SidebarListView::mousePressEvent(event);
    m_rightPress = false;
}

void GitChangesListView::mouseReleaseEvent(QMouseEvent *event)
{
    SidebarListView::mouseReleaseEvent(event);
    // A click on the row already selected opens its change again.
    if (event->button() == Qt::LeftButton && m_pressWasSelected && m_pressRow && *m_pressRow == selectedRow() && !m_editingURL && !m_dragDidStart &&
        (event->position().toPoint() - m_pressPoint).manhattanLength() <= 4)
        openRow(*m_pressRow, m_commandHeld);
    // Cleared after each release, so the next one can't use an old press. A reopening click may
    // move at most 4 pixels, across and down added together: 3 and 1 still count, 3 and 2 do not.
    m_pressWasSelected = false;
    m_pressRow.reset();
}

// Opens folders, which selecting does not do. Files have been opened by the click already and are
// left alone here.
void GitChangesListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (const auto change = changeAt(index.isValid() ? index.row() : -1); change && change->isDirectory && onOpen)
        onOpen(*change, false);
    event->accept();
}

// The caller owns the result, which is null for a heading or room row. Files carry their url and a
// diff description; folders just the url.
QMimeData *GitChangesListView::dragData(int row) const
{
    const auto change = changeAt(row);
    if (!change) return nullptr;
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(change->url))});
    if (!change->isDirectory) {
        const std::optional<DiffBase> base = DiffBase::fromRaw(m_inputs.base);
        // A stored base that can't be read as one falls back to staging.
        const GitChangeDrag drag = GitChangeDrag::make(change->url, base.value_or(DiffBase::staging()));
        data->setData(QString::fromLatin1(GitChangeDrag::pasteboardType.data(), qsizetype(GitChangeDrag::pasteboardType.size())),
                      QByteArray::fromStdString(drag.encode()));
    }
    return data;
}

void GitChangesListView::startDrag(Qt::DropActions)
{
    // The pressed row counts, which need not be the selected one.
    const int row = m_pressRow.value_or(selectedRow());
    QMimeData *data = dragData(row);
    if (!data) return;
    // Tells mouseReleaseEvent that this press became a drag and must not open the row.
    m_dragDidStart = true;
    cancelPendingOpen();
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // The sidebar's drag picture: the file's symbol and its name on a card,
    // centred under the pointer.
    if (const auto change = changeAt(row)) {
        const QPixmap image = SidebarStyle::dragImage(QString::fromStdString(nameOf(change->relPath)),
                                                      SidebarStyle::fileSymbolImage(change->url, change->isDirectory, std::nullopt, palette()),
                                                      palette());
        drag->setPixmap(image);
        // Halves the size in logical units, not pixels: an image 400 pixels wide at ratio 2 is 200
        // wide, so the pointer sits at 100.
        drag->setHotSpot(QPoint(int(image.deviceIndependentSize().width() / 2), int(image.deviceIndependentSize().height() / 2)));
    }
    drag->exec(Qt::CopyAction);
}

// Builds the menu for a row, or returns null where there is none; a heading gets the owner's menu
// instead.
QMenu *GitChangesListView::menuForRow(int row)
{
    if (row < 0 || row >= int(m_items.size())) return nullptr;
    const Item &item = m_items[size_t(row)];
    if (item.heading) return item.heading->menu && leadingMenu ? leadingMenu() : nullptr;
    if (item.change < 0) return nullptr; // the room above the rows
    // The actions keep copies of the change or its url, so they act on the file the menu was
    // opened for even if the list changes while it is up.
    const GitChange change = m_inputs.changes[size_t(item.change)];
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool deleted = change.status == GitStatusKind::Deleted;
    if (m_inputs.showsStageControls) {
        // Unmerged is tested first, so such a change reads "Mark Resolved" whatever its staged
        // state. All three titles call onToggleStage.
        const char *title = change.status == GitStatusKind::Unmerged ? "Mark Resolved"
                            : change.staged == StagedState::Staged   ? "Unstage"
                                                                     : "Stage";
        menu->addAction(QString::fromUtf8(title), this, [this, change] {
            if (onToggleStage) onToggleStage(change);
        });
        menu->addSeparator();
    }
    const auto fileAction = [this, url = change.url](GitFileAction action) {
        return [this, url, action] {
            if (onFileAction) onFileAction(action, url);
        };
    };
    if (!deleted) {
        menu->addAction(QStringLiteral("Rename…"), this, fileAction(GitFileAction::Rename));
        menu->addAction(QStringLiteral("Move…"), this, fileAction(GitFileAction::Move));
        menu->addAction(QStringLiteral("Move to Trash"), this, fileAction(GitFileAction::Trash));
    }
    if (change.status != GitStatusKind::Unmerged && onDiscard) {
        QAction *discard = menu->addAction(QStringLiteral("Discard Changes"), this, [discard = onDiscard, change] { discard(change); });
        discard->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace));
    }
    if (!deleted) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Open in Terminal"), this, fileAction(GitFileAction::OpenInTerminal));
        menu->addAction(QStringLiteral("Show in File Manager"), this, fileAction(GitFileAction::ShowInFinder));
    }
    // Happens for a deleted file when stage controls are off and no discard callback is set. The
    // menu was never shown, so closing can't delete it.
    if (menu->actions().isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

void GitChangesListView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    QMenu *menu = menuForRow(index.row());
    if (!menu) return;
    // menuForRow sets this on a change's menu; here it covers a heading's menu as well, which
    // comes from the owner.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Closed, the menu gives the rows the keyboard back: left to the window
    // system, a menu closed on a busy machine leaves it in no window (the
    // menu's own activation arrives after it has gone). What its item opens
    // (a rename field, a question) keeps the keyboard it takes.
    giveKeyboardBackOnClose(menu, this);
    // A change's row wears the outline while its menu shows.
    if (changeAt(index.row())) {
        m_contextRow = index.row();
        viewport()->update();
        connect(menu, &QMenu::aboutToHide, this, [this] {
            m_contextRow.reset();
            viewport()->update();
        });
    }
    menu->popup(event->globalPos());
}

// Keeps the selection off headings and the room above.
bool GitChangesListView::canSelect(int row) { return changeAt(row).has_value(); }

void GitChangesListView::setContentColumn(ContentColumn column)
{
    if (!storeIfChanged(m_contentColumn, column)) return;
    rebuild();
    viewport()->update();
}

void GitChangesListView::applySelectedPath(const std::optional<std::string> &relPath)
{
    // The same path given again is ignored, so an owner repeating its old value doesn't undo a
    // selection the user has made since.
    if (m_inbound && *m_inbound == relPath) return;
    m_inbound = relPath;
    // No path and a path that isn't listed both give -1 and clear the selection below.
    const int row = relPath ? rowOfChange(*relPath) : -1;
    if (row >= 0) {
        if (selectedRow() == row) return;
        m_applyingSelection = true;
        selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_applyingSelection = false;
        scrollTo(m_model->index(row, 0));
        return;
    }
    if (selectedRow() >= 0) {
        m_applyingSelection = true;
        clearSelection();
        // clearSelection leaves the current row in place, so that is taken away separately;
        // otherwise the keyboard would go on from it.
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        m_applyingSelection = false;
    }
}

void GitChangesListView::stepOut(int row)
{
    if (changeAt(row) && onStepBack) onStepBack();
}

void GitChangesListView::stepIn(int row)
{
    const auto change = changeAt(row);
    if (!change) return;
    // When set, onStepIn takes the whole step over; opening and focusing the editor happen only
    // without it.
    if (onStepIn) {
        onStepIn();
        return;
    }
    cancelPendingOpen();
    if (onOpen) onOpen(*change, false);
    if (onFocusEditor) onFocusEditor();
}

void GitChangesListView::activate(int row)
{
    const auto change = changeAt(row);
    if (change && change->status != GitStatusKind::Deleted && onFileAction) onFileAction(GitFileAction::Rename, change->url);
}

// Follows the same rule as the menu: an unmerged change can't be discarded.
void GitChangesListView::deleteRow(int row, bool)
{
    const auto change = changeAt(row);
    if (change && change->status != GitStatusKind::Unmerged && onDiscard) onDiscard(*change);
}

void GitChangesListView::escape()
{
    if (onEscape) onEscape();
}

void GitChangesListView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int row = index.row();
    if (row < 0 || row >= int(m_items.size())) return;
    const Item &item = m_items[size_t(row)];
    if (!item.heading && item.change < 0) return; // the room above the rows
    // Spans the whole viewport from its left edge, so the painting matches the widths used for hit
    // testing in mousePressEvent.
    const QRectF rect(0, option.rect.top(), viewport()->width(), option.rect.height());
    if (item.heading) {
        headingCell(*item.heading, leadingMenu).paint(*painter, rect, rect.right(), option.palette);
        return;
    }
    const bool selected = row == selectedRow();
    // Both are needed: in a window that isn't active, the band takes its unfocused colour even if
    // the list has the focus there.
    const bool focused = hasFocus() && isActiveWindow();
    if (selected) {
        // Saved and restored so that the pen, brush and smoothing of the band don't carry over
        // into the row's text.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(focused ? SidebarStyle::accentFill(option.palette) : SidebarStyle::unfocusedBand(option.palette));
        painter->drawRoundedRect(rect.adjusted(SidebarSelectionBand::sideInset, 0, -SidebarSelectionBand::sideInset, 0),
                                 SidebarSelectionBand::corner, SidebarSelectionBand::corner);
        painter->restore();
    }
    FileRowCellState state = cellState(row);
    state.bandEmphasized = selected && focused;
    state.inactive = !isActiveWindow();
    FileRowCell::paint(*painter, rect, state, option.palette);
}

} // namespace tamb
