/*
 * Draws and drives the sidebar's file tree as a QTreeView over FileOutlineModel, with selection,
 * expansion, renames and drops kept in step with a shared workspace model. User input runs from
 * the Qt event handlers to that model or its row actions; its answers come back through the
 * watches set up in the constructor, and modelChanged sorts them to the matching step. Flags in
 * Private tell the two directions apart, so a selection copied from the model opens no file and an
 * expansion restored by code is not announced as the user's. Folder reads, deferred work, glide
 * frames and the spring that opens a folder under a drag finish later on a queue, and each checks
 * that the view still lives. Selection band and drop highlights are painted beneath the rows,
 * which a delegate draws from a state built afresh for each paint.
 */
#include "sidebar/view/FileOutlineView.h"
#include "foundation/VisibleEscapes.h"
#include "foundation/view/PlainText.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/view/FocusRing.h"
#include "sidebar/FileOutlineRules.h"
#include "sidebar/view/FileOutlineModel.h"
#include "sidebar/view/FileOutlineWorkspace.h"
#include "look/lists/SidebarStyle.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"
#include "workspace-tools/view/FileRowMenu.h"

namespace tamb {

namespace {

namespace rules = FileOutlineRules;

// The wait before each glide frame, and the frame time assumed when the clock shows none has
// passed.
constexpr double frameSeconds = 1.0 / 60.0;
// How long a drag rests over a closed folder before armSpring opens it.
constexpr double springSeconds = 0.5;
// The tree must have held the keyboard longer than this before a click on a selected name may
// rename, so the click that brings the focus does not start an edit.
constexpr double renameFocusSeconds = 0.2;

// The cast cuts off the fraction of a nanosecond: 1/60 s becomes 16,666,666 ns.
std::chrono::nanoseconds seconds(double value)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

// Works on the text alone and takes "/" where no folder is left: "/a/b.txt" gives "/a", "/a" gives
// "/", and so does a name with no slash.
std::string parentPath(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// One URL that is not a local file empties the whole list, so a mixed drag is refused as a whole
// instead of being dropped in part. Callers read an empty list as nothing to drop.
std::vector<std::string> localFiles(const QMimeData *data)
{
    std::vector<std::string> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile()) return {};
        files.push_back(url.toLocalFile().toStdString());
    }
    return files;
}

// Paints each row through the cell, across the whole row.
class FileRowDelegate final : public QStyledItemDelegate {
public:
    // The view is the QObject parent as well as the source of the cell state, so the delegate goes
    // when the view does.
    explicit FileRowDelegate(FileOutlineView *view) : QStyledItemDelegate(view), m_view(view) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        FileRowCell::paint(*painter, QRectF(option.rect), m_view->cellState(index), option.palette);
    }
    // Uniform row heights are on, so the view takes this height for its rows; the width hardly
    // matters, as drawRow stretches the painted row to the viewport.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(100, int(rules::rowHeight));
    }

private:
    FileOutlineView *m_view;
};

} // namespace

// State between events. Rows kept past one event are persistent indexes, which follow their row as
// others come and go and turn invalid once it is removed.
struct FileOutlineView::Private {
    // The manifest whose install output shows beside its row.
    std::optional<std::string> installPopoverURL;
    // Turns the install spinners while an install runs.
    QTimer *spinner = nullptr;
    // Set while the view copies a selection from the model; selectionChanged then stops before it
    // writes the selection back or opens a file.
    bool applyingModelSelection = false;
    // Set during a mouse press, a key press or the selection made for a context menu. A selection
    // that changes outside these is recorded but opens nothing.
    bool gestureInFlight = false;
    // Lets a right click select its row without opening the file.
    bool rightClickGesture = false;
    // A held arrow key passes over many rows; with this set openSelected asks for a delayed open
    // instead of an immediate one.
    bool keyRepeat = false;
    Qt::KeyboardModifiers gestureModifiers;
    // Empty while the keyboard is elsewhere; mousePressEvent measures the focus time from it.
    std::optional<std::chrono::steady_clock::time_point> focusedSince;
    // The last focus request dealt with. The model counts requests up, so a number seen before
    // asks for nothing new.
    int lastFocusRequest = 0;
    // Set while code opens rows. The nodes still get their expanded flag, but the model is not
    // told that the user changed a folder.
    bool restoringExpansion = false;
    bool reopeningLoadedFolder = false; // a row opened again as its listing lands
    // Tells the name field's loss of focus apart: after Escape it drops the edit, otherwise it
    // commits the typed name.
    bool editCancelled = false;
    // The name the rename field started with: a name that is not UTF-8
    // shows its escapes there, and left as it was it is no new name.
    std::string editingShownName;
    // Which name of a compact row is being edited, counted from 0 along its chain; empty when the
    // row's whole name is edited.
    std::optional<int> editingSegment;
    QPersistentModelIndex editingRow;
    // Good for one refreshSelectionBand call, which clears it whether or not the band glided.
    bool bandAnimatesNextUpdate = false;
    QPersistentModelIndex contextRow;
    std::optional<int> contextSegment;
    QPersistentModelIndex hoveredRow;
    std::optional<int> hoveredSegment;
    // The compact row and the name in it that would take the drop. validateDrop sets either this
    // pair or the enclosure, not both.
    QPersistentModelIndex dropSegmentRow;
    std::optional<int> dropSegment;
    struct Segment {
        std::string url;
        std::string name;
        bool isDirectory = true;
    };
    // The folder name pressed inside a compact row. startDrag then drags that folder rather than
    // the row's own node, the deepest of the chain.
    std::optional<Segment> pendingDragSegment;
    // Keeps the release that follows a drag from counting as a click.
    bool dragDidStart = false;
    // The after-click actions of a press, run at its release.
    struct Click {
        QPersistentModelIndex row;
        QPoint position;
        bool rename = false;
        bool toggle = false;
        bool reopen = false;
        Qt::KeyboardModifiers modifiers;
    };
    // Filled by a left press on a row and used up by the release. A new press or a double click
    // throws it away.
    std::optional<Click> click;
    QTimer *renameDelay = nullptr;
    // When the current frame was scheduled; the next one measures its elapsed time from here.
    Clock::TimePoint lastFrame{};
    // Set while a drag from this tree runs. validateDrop judges the drop by it before it looks at
    // the dragged URLs.
    std::optional<std::string> draggingURL;
};

// A null clock or queue stands for the system clock and the main queue; frames, springs and
// deferred work run on whichever is given. Signals and watches are connected before resetRoot
// fills the tree, so the first expansions already pass through itemExpansionChanged.
FileOutlineView::FileOutlineView(std::shared_ptr<FileOutlineWorkspace> model, SidebarServices services, QWidget *parent, Clock *clock,
                                 DispatchQueue *queue)
    : QTreeView(parent)
    , d(std::make_unique<Private>())
    , m_model(std::move(model))
    , m_rows(m_model->outlineRows())
    , m_services(std::move(services))
    , m_clock(clock ? clock : &Clock::system())
    , m_queue(queue ? queue : &mainQueue())
    , m_outline(new FileOutlineModel(this))
{
    setObjectName(QStringLiteral("fileOutline"));
    setHeaderHidden(true);
    // The view adds no indent or branch column of its own: cellState carries the depth and the
    // cell places its text by it, which keeps the whole row width paintable.
    setIndentation(0);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // mouseDoubleClickEvent decides by the pointer's position whether a folder opens.
    setExpandsOnDoubleClick(false);
    // Renames use a line edit laid over the row by beginInlineRename, not the view's item editors.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // With this on, the view would also scroll by itself when the current row changes, against
    // scrollRowIntoView and the glide.
    setAutoScroll(false);
    setAnimated(false);
    // Makes scroll bar values pixels. The glide, the band's position and the saved offset in
    // reloadPreservingState all count on that unit.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragEnabled(true);
    setAcceptDrops(true);
    // paintEvent and the cells show the drop target instead.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Without tracking, move events come only with a button held, and the name under a resting
    // pointer would not light up.
    setMouseTracking(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Clear over the sidebar's card.
    viewport()->setAutoFillBackground(false);
    setItemDelegate(new FileRowDelegate(this));
    d->renameDelay = new QTimer(this);
    d->renameDelay->setSingleShot(true);

    // Held weakly so the callback does not keep the workspace model alive; once that is gone it
    // lists no files.
    const std::weak_ptr<FileOutlineWorkspace> weakModel = m_model;
    m_outline->listedFiles = [weakModel] {
        std::vector<std::string> files;
        if (auto held = weakModel.lock())
            for (const auto &item : held->workspaceFiles().files().items) files.push_back(item.path);
        return files;
    };
    // A folder is read off the main thread: ahead, as the folder above it
    // opens, or as it opens itself, its rows coming in when it lands.
    m_outline->loadInBackground = [this](const std::shared_ptr<FileNode> &folder) { readFolderInBackground(folder); };
    setModel(m_outline);
    // Expansion by the user and by code both arrive here; the flags in Private tell
    // itemExpansionChanged which it was.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) { itemExpansionChanged(index, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) { itemExpansionChanged(index, false); });
    // Rows that come in for folders marked expanded are opened again, down through their open
    // subfolders. The view's own handling of the insertion was connected earlier, by setModel, so
    // it runs first and knows the rows when expand is called. Under a filter the callers use
    // expandAll instead.
    connect(m_outline, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        if (m_outline->filtering()) return;
        // The old value is put back afterwards rather than false, because rows can be inserted
        // while an outer restore is still running.
        const bool wasRestoring = std::exchange(d->restoringExpansion, true);
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = m_outline->index(row, 0, parent);
            if (auto node = m_outline->node(index); node && node->isDirectory && node->isExpanded()) {
                expand(index);
                restoreExpansion(index);
            }
        }
        d->restoringExpansion = wasRestoring;
    });
    // The click's rename waits out a double click; the keyboard gone
    // elsewhere meanwhile (a click into the text, a key that moved it) takes
    // it back, so what the user types next never lands in a name field.
    connect(d->renameDelay, &QTimer::timeout, this, [this] {
        if (!hasFocus()) return;
        if (auto node = selectedNode()) m_rows->beginRename(node->url);
    });

    // Requests made before this view existed count as dealt with, so building the view does not
    // take the keyboard.
    d->lastFocusRequest = m_model->treeFocusRequest();
    m_changed = m_model->watchOutline([this](FileOutlineWorkspace::OutlineChange change) { modelChanged(int(change)); });
    d->spinner = new QTimer(this);
    // Twenty repaints a second while an install runs; the spinner's angle comes from the clock in
    // cellState, not from counting ticks.
    d->spinner->setInterval(50);
    connect(d->spinner, &QTimer::timeout, this, [this] { viewport()->update(); });
    m_runnerChanged = m_model->watchInstallRuns([this] { applyInstallStates(); });
    // A list of folders updates just their rows; no list means the whole tree is built again with
    // scroll position and selection put back.
    m_reload = m_model->watchOutlineReload([this](const std::optional<std::vector<std::string>> &folders) {
        if (folders) {
            m_outline->reloadDirectories(*folders);
            refreshSelectionBand();
            viewport()->update();
        } else {
            reloadPreservingState();
        }
    });
    m_redraw = FileNode::outlineRedrawRequested().connect([this](const std::string &) { viewport()->update(); });
    // A listing that lands while a filter is typed shows what it found.
    m_scanObserver = m_model->workspaceFiles().addScanObserver([this](bool changed) {
        // Without a filter the rows come from the tree itself, so a new file listing changes
        // nothing shown.
        if (!changed || !m_outline->filtering()) return;
        m_outline->refreshFilter();
        expandAll();
        applySelection(m_model->outlineSelection());
        refreshSelectionBand();
    });
    // Needs the model set on the view, the background reader and the expansion signals in place,
    // hence its position near the end.
    resetRoot();
    if (m_model->renameTarget()) {
        // A rename asked for before this view existed (a mode switch).
        std::weak_ptr<bool> alive = m_alive;
        later([this, alive] {
            if (!alive.expired()) applyRenaming(m_model->renameTarget());
        });
    }
}

// Ends whatever could still call back while the members stand: the install output, the watches,
// the scan observer, the pending frame and the spring. Work already queued is stopped by its own
// check on m_alive.
FileOutlineView::~FileOutlineView()
{
    *m_alive = false;
    closeInstallPopover();
    m_runnerChanged = Connection();
    m_model->workspaceFiles().removeScanObserver(m_scanObserver);
    if (m_frame) m_frame->cancel();
    cancelSpring();
    m_changed = Connection();
    m_reload = Connection();
    m_redraw = Connection();
}

// Runs work on a later turn of the queue, or drops it if the view has been destroyed by then. That
// check is what lets callers capture `this` plainly.
void FileOutlineView::later(std::function<void()> work)
{
    std::weak_ptr<bool> alive = m_alive;
    m_queue->async([alive, work = std::move(work)] {
        if (!alive.expired()) work();
    });
}

// ---- The model ----

void FileOutlineView::modelChanged(int raw)
{
    using Change = FileOutlineWorkspace::OutlineChange;
    switch (Change(raw)) {
    case Change::Root:
        // A root notice with the same tree and folder option is ignored, since a reset would throw
        // away the handed-out rows for nothing.
        if (m_outline->root() != m_model->root() || m_outline->compactFolders() != m_model->compactsFolders()) resetRoot();
        break;
    case Change::Selection: applySelection(m_model->outlineSelection()); break;
    case Change::Renaming: applyRenaming(m_model->renameTarget()); break;
    case Change::RevealTarget:
        if (auto target = m_model->treeRevealTarget()) {
            // Copied, because the work runs later and the model's target may have changed;
            // performReveal compares the two before it acts.
            const std::string url = *target;
            later([this, url] { performReveal(url); });
        }
        break;
    case Change::FocusRequest: {
        const int request = m_model->treeFocusRequest();
        if (request != d->lastFocusRequest) {
            // Recorded even when the number is 0 or less, which asks for no focus. From 0 to 1 the
            // tree takes the keyboard; another notice with 1 does nothing.
            d->lastFocusRequest = request;
            if (request > 0) later([this] { setFocus(Qt::OtherFocusReason); });
        }
        break;
    }
    case Change::GitStatus: viewport()->update(); break;
    case Change::InstallTasks: applyInstallStates(); break;
    case Change::InstallOutput:
        if (const std::optional<std::string> target = m_model->installOutputRequest()) {
            const std::string url = *target;
            later([this, url] { showInstallOutput(url); });
        }
        break;
    default: break;
    }
}

// Keeps the spinner timer running exactly as long as some install is in the Running state, and
// repaints either way so finished states show.
void FileOutlineView::applyInstallStates()
{
    const bool running = !m_model->installStates().empty()
        && std::ranges::any_of(m_model->installStates(),
                               [](const auto &entry) { return entry.second == DependencyInstall::RunState::Running; });
    // Starting an active QTimer begins its interval again, so notices coming faster than 50 ms
    // would hold its ticks back.
    if (running && !d->spinner->isActive()) d->spinner->start();
    if (!running) d->spinner->stop();
    viewport()->update();
}

void FileOutlineView::showInstallOutput(const std::string &url)
{
    // Each request opens the output once.
    if (m_model->installOutputRequest() != url) return;
    // Cleared before the checks below, so a request whose install or row is gone is used up and
    // not tried again.
    m_model->clearInstallOutputRequest();
    if (!m_model->hasInstallTask(url)) return;
    // Opens the folders on the way, since the output is placed beside the row's rectangle.
    const QModelIndex row = rowFor(url, true);
    if (!row.isValid()) return;
    selectRow(row);
    scrollRowIntoView(row);
    if (!m_services.showInstallOutput) return;
    std::weak_ptr<bool> alive = m_alive;
    // The callback runs when the output goes away. It may outlast the view, hence the check before
    // it touches Private.
    m_services.showInstallOutput(url, viewport(), visualRect(row), [this, alive] {
        if (!alive.expired()) d->installPopoverURL.reset();
    });
    // Set after the call, so that a dismissal reported during it, such as an earlier output
    // closing, does not wipe the new path.
    d->installPopoverURL = url;
    // The keyboard stays in the tree.
    later([this] {
        if (window()) window()->activateWindow();
        setFocus(Qt::OtherFocusReason);
    });
}

// True only if an output was noted as open and the service reports that it closed one; Escape uses
// this to decide whether the key has been spent. The path is cleared first, so the dismissal
// callback finds nothing left to do.
bool FileOutlineView::closeInstallPopover()
{
    if (!d->installPopoverURL) return false;
    d->installPopoverURL.reset();
    return m_services.closeInstallOutput && m_services.closeInstallOutput();
}

// The order matters: the new rows come first, then their expansion, then the selection, which may
// open more folders, and last the band, which needs the final layout. Unlike reloadPreservingState
// it does not keep the scroll position.
void FileOutlineView::resetRoot()
{
    m_outline->setRoot(m_model->root(), m_model->compactsFolders());
    if (m_outline->filtering()) expandAll();
    else restoreExpansion(QModelIndex());
    applySelection(m_model->outlineSelection());
    refreshSelectionBand();
    readAheadChildren(m_model->root());
}

// ---- Folders read off the main thread ----

void FileOutlineView::readFolderInBackground(const std::shared_ptr<FileNode> &folder)
{
    // A folder already read or being read is left alone, so asking twice starts one read. Both the
    // model and the read-ahead come through here.
    if (!folder || folder->didLoad || folder->isLoadingInBackground()) return;
    std::weak_ptr<bool> alive = m_alive;
    // Weak, so a pending read does not by itself keep a folder that left the tree; its listing is
    // then not reported to the view.
    std::weak_ptr<FileNode> weakFolder = folder;
    folder->loadChildrenInBackground(computeQueue(), *m_queue, [this, alive, weakFolder](bool) {
        const std::shared_ptr<FileNode> held = weakFolder.lock();
        if (!alive.expired() && held) folderListed(held);
    });
}

void FileOutlineView::folderListed(const std::shared_ptr<FileNode> &folder)
{
    // Invalid when the model has not handed out a row for this folder.
    const QModelIndex index = m_outline->indexOf(folder.get());
    // A folder read ahead shows nothing yet: its row is closed, and its
    // rows are made from the listing when it opens.
    if (!index.isValid() || !m_outline->isLoading(index)) {
        viewport()->update();
        return;
    }
    // A row that opened before its listing landed opens again over it, so
    // the view lays out just the new rows (an insertion under an open row
    // lays out the whole tree).
    m_outline->finishLoading(index);
    if (isExpanded(index)) {
        // Makes itemExpansionChanged ignore the collapse and expand below. Otherwise the collapse
        // would mark the folder closed and the model would hear of changes the user did not make.
        const bool wasReopening = std::exchange(d->reopeningLoadedFolder, true);
        collapse(index);
        expand(index);
        d->reopeningLoadedFolder = wasReopening;
        restoreExpansion(index); // folders below it left open
        readAheadChildren(folder);
    }
    refreshSelectionBand();
    viewport()->update();
}

void FileOutlineView::readAheadChildren(const std::shared_ptr<FileNode> &folder)
{
    // Enough for the folders a user opens next; a folder of thousands of
    // folders reads the rest as they open.
    constexpr int readAhead = 64;
    // Skipped under a filter, where folders are read at once, and for a folder whose own listing
    // has not arrived.
    if (!folder || !folder->children || m_outline->filtering() || !m_outline->loadInBackground) return;
    int started = 0;
    for (const auto &child : *folder->children) {
        if (started == readAhead) break;
        // Skipped entries do not count towards the limit: of 100 subfolders with 10 already read,
        // 64 of the other 90 start now and 26 wait until they are opened.
        if (!child->isDirectory || child->didLoad || child->isLoadingInBackground()) continue;
        readFolderInBackground(child);
        ++started;
    }
}

// Opens the rows whose nodes are marked expanded, from the top down, and goes no deeper than a
// closed folder. Asking for the rows of an open, unread folder may start a background read;
// folderListed calls this again for that folder when the listing lands.
void FileOutlineView::restoreExpansion(const QModelIndex &parent)
{
    const bool wasRestoring = std::exchange(d->restoringExpansion, true);
    const int rows = m_outline->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_outline->index(row, 0, parent);
        auto node = m_outline->node(index);
        if (!node || !node->isDirectory || !node->isExpanded()) continue;
        if (!isExpanded(index)) expand(index);
        restoreExpansion(index);
    }
    d->restoringExpansion = wasRestoring;
}

// Builds the tree again without moving what the user sees: selection and offset return, and the
// selected row is not scrolled to, as applySelection would do.
void FileOutlineView::reloadPreservingState()
{
    // Read before setRoot, because resetting the model resets the scroll range.
    const int offset = verticalScrollBar()->value();
    m_outline->setRoot(m_model->root(), m_model->compactsFolders());
    if (m_outline->filtering()) expandAll();
    else restoreExpansion(QModelIndex());
    if (auto url = m_model->outlineSelection()) {
        if (auto node = rules::findNode(m_model->root(), *url, m_model->compactsFolders())) {
            // A folder inside a compact row's chain shows on that row.
            const QModelIndex index = m_outline->indexOf(rules::compactTail(node, m_model->compactsFolders()).get());
            if (index.isValid()) {
                // The model already holds this selection, so putting it back must not be reported
                // or open the file.
                d->applyingModelSelection = true;
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
                d->applyingModelSelection = false;
            }
        }
    }
    // Comes after the expansion: a scroll bar limits its value to the current range, and with
    // folders still closed the range could be too short for the old offset.
    verticalScrollBar()->setValue(offset);
    refreshSelectionBand();
}

void FileOutlineView::setFilter(const std::string &text)
{
    // Typing that ends at the same text leaves the rows and their expansion alone.
    if (text == m_outline->filter()) return;
    // The filter finds files in folders the tree has not read through the
    // workspace's index, which must list this folder.
    if (!text.empty())
        if (const std::optional<std::string> &root = m_model->workspaceRoot(); root && m_model->workspaceFiles().root() != root)
            m_model->workspaceFiles().setRoot(*root);
    // With a filter the matches are shown by opening everything; clearing it goes back to the
    // expansion stored in the nodes, which itemExpansionChanged leaves untouched while filtering.
    m_outline->setFilter(text);
    if (m_outline->filtering()) expandAll();
    else restoreExpansion(QModelIndex());
    applySelection(m_model->outlineSelection());
    refreshSelectionBand();
}

QModelIndex FileOutlineView::rowFor(const std::string &url, bool reveal)
{
    // Without `reveal` only a row the model has already handed out is found, and nothing is
    // opened. With it, unread folders on the way are read and opened first.
    if (!reveal) {
        auto node = rules::findNode(m_model->root(), url, m_model->compactsFolders());
        return node ? m_outline->indexOf(node.get()) : QModelIndex();
    }
    // Folders opened on the way to a row are not announced to the model as the user's own
    // expansions.
    const bool wasRestoring = std::exchange(d->restoringExpansion, true);
    const QModelIndex index = m_outline->reveal(url, [this](const QModelIndex &folder) {
        if (!isExpanded(folder)) expand(folder);
    });
    d->restoringExpansion = wasRestoring;
    return index;
}

// Null when nothing is selected, and before a model is set, when the view has no selection model
// yet.
std::shared_ptr<FileNode> FileOutlineView::selectedNode() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? nullptr : m_outline->node(rows.first());
}

// ---- Cells ----

FileRowCellState FileOutlineView::cellState(const QModelIndex &index) const
{
    FileRowCellState state;
    state.depth = std::max(0, m_outline->level(index));
    // A truncation row has no node, so it returns here with just its depth and the number of
    // entries left out.
    if (m_outline->isTruncation(index)) {
        state.truncation = true;
        state.truncatedCount = m_outline->truncatedCount(index);
        return state;
    }
    const std::shared_ptr<FileNode> node = m_outline->node(index);
    if (!node) return state;
    state.path = node->url;
    // A name shows its bidirectional controls, never obeys them.
    state.name = visibleBidiControls(node->displayName());
    state.language = node->iconLanguage;
    state.isDirectory = node->isDirectory;
    state.expanded = isExpanded(index);
    state.isGitIgnored = node->isGitIgnored;
    state.isSymlink = node->isSymlink;
    state.licenseType = node->licenseType;
    if (!node->isDirectory) {
        state.installState = m_model->installStateOf(node->url);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        // The fraction of the current second, from 0 up to but not including 1: at 12.25 s the
        // phase is 0.25. One turn thus takes a second, however often the rows repaint.
        state.spinnerPhase = seconds - std::floor(seconds);
    }
    // The status map is keyed by the path below the folder.
    state.gitStatus = m_model->gitStatusOf(node->url);
    // The names along a compact chain. Their positions match the indexes used for hover, drop,
    // rename and context menu.
    state.segments = rules::segmentNames(node, m_outline->compactFolders());
    state.inactive = !isActiveWindow();
    const bool selected = selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent());
    // A row takes its emphasized look once the band has come to rest; while the band glides, the
    // selected row is still drawn plain.
    state.bandEmphasized = selected && m_band.focused && !m_band.gliding();
    // The outline goes round the whole row only while a menu is open and was not asked for on one
    // name of a compact row; in that case the name is marked instead.
    state.showsContextOutline = d->contextRow == index && !d->contextSegment && m_menu;
    if (d->contextRow == index) state.contextSegment = d->contextSegment;
    if (d->hoveredRow == index) state.hoveredSegment = d->hoveredSegment;
    if (d->dropSegmentRow == index) state.dropSegment = d->dropSegment;
    // Needs both the row and an edit under way, since the two are cleared one after the other in
    // endInlineRename.
    if (d->editingRow == index && m_editingURL) {
        state.isEditing = true;
        state.editingSegment = d->editingSegment;
    }
    return state;
}

void FileOutlineView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Calls the delegate directly, past the base class's branches and row background, which would
    // cover the band painted below. The rectangle runs from the viewport's left edge over its full
    // width.
    QStyleOptionViewItem row = option;
    row.rect = QRect(0, option.rect.y(), viewport()->width(), option.rect.height());
    itemDelegate()->paint(painter, row, index);
}

void FileOutlineView::paintEvent(QPaintEvent *event)
{
    {
        // This painter lives in its own block so that it has ended before QTreeView::paintEvent
        // opens another on the same viewport. Painting first also puts the enclosure and the band
        // under the row text.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_dropEnclosure) {
            QColor fill = SidebarStyle::accent(palette());
            fill.setAlphaF(0.18f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(*m_dropEnclosure), 8, 8);
        }
        if (m_band.visible()) {
            // The band is kept in document coordinates: at 480 with the view scrolled by 400 it is
            // drawn at 80.
            const QRectF band(SidebarSelectionBand::sideInset, m_band.displayedY() - verticalOffset(),
                              std::max(0.0, viewport()->width() - 2 * SidebarSelectionBand::sideInset), m_band.height());
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_band.focused ? SidebarStyle::accentFill(palette()) : SidebarStyle::unfocusedBand(palette()));
            painter.drawRoundedRect(band, SidebarSelectionBand::corner, SidebarSelectionBand::corner);
        }
    }
    QTreeView::paintEvent(event);
    // The keyboard shows in the selected row's band; with no row selected,
    // a ring round the outline shows it instead.
    if (hasFocus() && !m_band.visible()) {
        // Drawn after the base class so the rows do not cover it.
        QPainter painter(viewport());
        paintFocusRing(painter, QRectF(viewport()->rect()).adjusted(SidebarSelectionBand::sideInset - 2, 0, -(SidebarSelectionBand::sideInset - 2), 0),
                       SidebarSelectionBand::corner, SidebarStyle::accent(palette()));
    }
}

// ---- Selection ----

void FileOutlineView::applySelection(const std::optional<std::string> &url)
{
    if (url) {
        // Opens closed folders above the row, so a selection made elsewhere becomes visible.
        const QModelIndex index = rowFor(*url, true);
        if (index.isValid()) {
            // Already the one selected row, as after the user's own click, so there is no
            // scrolling and no further notice. This also ends the round trip if the model answers
            // selectInOutline with a selection change.
            if (selectionModel()->isSelected(index) && selectionModel()->selectedRows().size() == 1) return;
            d->applyingModelSelection = true;
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            scrollRowIntoView(index);
            d->applyingModelSelection = false;
            refreshSelectionBand();
            return;
        }
    }
    // Reached with no path and with a path not found in the tree; both leave no row selected.
    if (selectionModel()->hasSelection()) {
        d->applyingModelSelection = true;
        selectionModel()->clearSelection();
        d->applyingModelSelection = false;
        refreshSelectionBand();
    }
}

// Every change refreshes the band, and one not copied from the model is passed on to it. A file
// opens only when the change came from a mouse or key gesture.
void FileOutlineView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    refreshSelectionBand();
    if (d->applyingModelSelection) return;
    const std::shared_ptr<FileNode> node = selectedNode();
    // A click or key that selects another row closes the install output
    // of the one before; its own row keeps it.
    if (d->gestureInFlight && d->installPopoverURL && (!node || node->url != *d->installPopoverURL)) closeInstallPopover();
    if (!node) return;
    // Told before the file opens, so the model knows the selected row when openFromOutline reaches
    // it.
    m_model->selectInOutline(node->url);
    if (!d->gestureInFlight) return;
    openSelected(node, d->gestureModifiers, d->keyRepeat);
}

// The order of the tests decides: a folder cancels a pending open, a right click opens nothing,
// Control or Alt sets all three open flags even on a repeated key, and a plain repeat waits. What
// is left is an ordinary open at once.
void FileOutlineView::openSelected(const std::shared_ptr<FileNode> &node, Qt::KeyboardModifiers modifiers, bool repeat)
{
    if (node->isDirectory) {
        m_model->cancelOpenFromOutline();
        return;
    }
    if (d->rightClickGesture) return;
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier)) {
        m_model->openFromOutline(node->url, FileOutlineWorkspace::OutlineOpen{true, true, true});
        return;
    }
    if (repeat) {
        m_model->openFromOutlineSoon(node->url);
        return;
    }
    m_model->openFromOutline(node->url, FileOutlineWorkspace::OutlineOpen{});
}

void FileOutlineView::refreshSelectionBand()
{
    // The focus state is taken over only while the application and this window are active. In the
    // background the band keeps the look it had.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive && isActiveWindow()) m_band.focused = hasFocus();
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    // A selected row inside a closed folder has no rectangle, so the band hides although the
    // selection stands.
    if (rows.isEmpty() || !visualRect(rows.first()).isValid()) {
        m_band.hide();
    } else if (d->bandAnimatesNextUpdate) {
        // The glide only sets its goal here; frames have to be running for the band to move.
        m_band.glideTo(documentSpan(rows.first()));
        kickFrames();
    } else {
        m_band.snapTo(documentSpan(rows.first()));
    }
    d->bandAnimatesNextUpdate = false;
    viewport()->update();
}

// Turns the row's viewport rectangle into document coordinates, which do not change with
// scrolling: a row 24 high at 30 with the view scrolled by 100 spans 130 to 154.
RowSpan FileOutlineView::documentSpan(const QModelIndex &index) const
{
    const QRect rect = visualRect(index);
    const double top = rect.top() + verticalOffset();
    return RowSpan{top, top + rect.height()};
}

GlideViewport FileOutlineView::glideViewport() const
{
    GlideViewport viewport;
    viewport.visibleMinY = verticalOffset();
    viewport.visibleMaxY = verticalOffset() + this->viewport()->height();
    // Per-pixel scrolling ends at content height minus viewport height, so adding the height gives
    // the content back: 600 + 400 is 1000. Content shorter than the viewport counts as one
    // viewport high.
    viewport.documentHeight = verticalScrollBar()->maximum() + this->viewport()->height();
    viewport.clipHeight = this->viewport()->height();
    return viewport;
}

void FileOutlineView::scrollRowIntoView(const QModelIndex &index)
{
    // A running glide would go on setting the scroll bar and undo the position chosen here.
    m_glide.stop();
    const QRect rect = visualRect(index);
    // A row with no rectangle cannot be measured, so the view is left to bring it up and centre
    // it.
    if (!rect.isValid()) {
        scrollTo(index, QAbstractItemView::PositionAtCenter);
        return;
    }
    // A row wholly in view stays where it is; one cut off at either edge is centred.
    if (rect.top() >= 0 && rect.bottom() < viewport()->height()) return;
    // Centres the row: scrolled by 100, with the row's middle at 500 in a viewport 400 high, the
    // new offset is 100 + 500 - 200 = 400. Near the top the result is held at 0.
    const double y = verticalOffset() + rect.center().y() - viewport()->height() / 2.0;
    verticalScrollBar()->setValue(int(std::lround(std::max(0.0, y))));
}

// Leaves applyingModelSelection alone, so this counts as the user's choice: the model is told, and
// within a gesture the file opens.
void FileOutlineView::selectRow(const QModelIndex &index)
{
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void FileOutlineView::moveSelectionByOne(bool down)
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    QModelIndex target;
    // With nothing selected, Down starts at the first row and Up at the last visible one, found by
    // going into the last child of each open folder. An empty tree gives an invalid target and
    // nothing happens.
    if (rows.isEmpty()) {
        if (down) target = m_outline->index(0, 0);
        else {
            target = m_outline->index(m_outline->rowCount() - 1, 0);
            while (target.isValid() && isExpanded(target) && m_outline->rowCount(target) > 0)
                target = m_outline->index(m_outline->rowCount(target) - 1, 0, target);
        }
    } else {
        target = down ? indexBelow(rows.first()) : indexAbove(rows.first());
        // At either end the target stays the selected row, which may still be scrolled into view.
        if (!target.isValid()) target = rows.first();
    }
    if (!target.isValid()) return;
    const RowSpan span = documentSpan(target);
    const bool reduceMotion = false;
    // Has to be set before selectRow, whose selection change runs refreshSelectionBand, where the
    // flag picks between gliding and snapping.
    d->bandAnimatesNextUpdate = m_glide.needsGlide(glideViewport(), span, reduceMotion);
    // A truncation row is scrolled to but not selected.
    if (!m_outline->isTruncation(target)) selectRow(target);
    // A returned offset is applied in one step and the band refreshed for it; with none, the move
    // is left to the frames.
    if (auto jump = m_glide.glide(glideViewport(), span, verticalOffset(), reduceMotion)) {
        verticalScrollBar()->setValue(int(std::lround(*jump)));
        refreshSelectionBand();
    } else {
        kickFrames();
    }
}

void FileOutlineView::kickFrames()
{
    // At most one frame is pending, and the chain ends by itself once the glide wants no more.
    if (m_frame || !m_glide.wantsFrames()) return;
    m_glide.band = &m_band;
    d->lastFrame = m_clock->now();
    std::weak_ptr<bool> alive = m_alive;
    m_frame = m_clock->schedule(seconds(frameSeconds), *m_queue, [this, alive] {
        if (alive.expired()) return;
        // Cleared before the step, or kickFrames at the end of stepFrame would take this finished
        // frame for a pending one and stop.
        m_frame.reset();
        const auto now = m_clock->now();
        const double elapsed = std::chrono::duration<double>(now - d->lastFrame).count();
        // A clock that has not moved on since the last frame counts as one nominal frame, so the
        // glide still advances.
        stepFrame(elapsed > 0 ? elapsed : frameSeconds);
    });
}

void FileOutlineView::stepFrame(double frameTime)
{
    m_glide.band = &m_band;
    const double fraction = SidebarRowGlide::frameFraction(frameTime);
    const std::optional<double> origin = m_glide.step(fraction, devicePixelRatioF());
    // The glide may move the band alone; the scroll bar changes only when it returns a new origin.
    if (origin) verticalScrollBar()->setValue(int(std::lround(*origin)));
    viewport()->update();
    // A step taken while a frame is still scheduled cancels that one, so the two do not both run;
    // kickFrames then measures from now.
    if (m_frame) {
        m_frame->cancel();
        m_frame.reset();
    }
    kickFrames();
}

// ---- Expansion ----

void FileOutlineView::itemExpansionChanged(const QModelIndex &index, bool expanded)
{
    // folderListed closes and opens the row just to lay it out, so the nodes keep their flags and
    // nothing is announced.
    if (d->reopeningLoadedFolder) return;
    const std::shared_ptr<FileNode> node = m_outline->node(index);
    if (!node) return;
    if (expanded) readAheadChildren(node);
    // A listing marked out of date is read again at once, as the folder opens, and its rows are
    // brought in step before the user sees them.
    if (expanded && node->needsReload) {
        node->loadChildren();
        m_outline->reloadDirectories({node->url});
    }
    // expandAll opens folders for the filter's sake. Storing that would lose the expansion the
    // user had before typing.
    if (!m_outline->filtering()) {
        // A compact row stands for several folders, so its whole chain takes the same state;
        // otherwise part of it would be closed once compact folders are turned off.
        for (const auto &member : rules::compactChain(node, m_outline->compactFolders())) member->setExpanded(expanded);
        if (!d->restoringExpansion && m_model->root()) m_model->folderExpansionChanged();
    }
    refreshSelectionBand();
}

// ---- Reveal and rename ----

void FileOutlineView::performReveal(const std::string &url)
{
    // A newer target, or one already cleared, makes this deferred call stale.
    if (m_model->treeRevealTarget() != url) return;
    m_model->clearTreeRevealTarget();
    // Taking the focus would end a name field's edit through its FocusOut. The target has been
    // cleared by now, so the reveal is dropped, not put off.
    if (m_model->renameTarget()) return;
    setFocus(Qt::OtherFocusReason);
    const QModelIndex index = rowFor(url, true);
    if (index.isValid()) scrollRowIntoView(index);
}

void FileOutlineView::applyRenaming(const std::optional<std::string> &url)
{
    // Covers both a repeated notice for the name being edited and one saying there is no rename
    // when none is under way.
    if (url == m_editingURL) return;
    if (url) {
        // Put away while the source-control list shows the sidebar: that
        // list renames the file in its own row; this tree takes a rename
        // still asked for when it comes back.
        if (window() && !isVisibleTo(window())) return;
        beginInlineRename(*url);
        return;
    }
    // The model withdrew the rename while the field was open. Moving the focus off the field makes
    // eventFilter end the edit, and endInlineRename finds no target, so nothing is renamed.
    if (m_editingURL) setFocus(Qt::OtherFocusReason);
}

void FileOutlineView::showEvent(QShowEvent *event)
{
    QTreeView::showEvent(event);
    // Picks up a rename that applyRenaming passed over while the tree was hidden, one queue turn
    // later.
    if (m_model->renameTarget() && !m_editingURL) {
        std::weak_ptr<bool> alive = m_alive;
        later([this, alive] {
            if (!alive.expired()) applyRenaming(m_model->renameTarget());
        });
    }
}

void FileOutlineView::beginInlineRename(const std::string &url)
{
    if (!m_model->root()) return;
    std::shared_ptr<FileNode> node = rules::findNode(m_model->root(), url, m_outline->compactFolders());
    if (!node) return;
    std::optional<int> segment;
    std::shared_ptr<FileNode> rowNode = node;
    // A folder may lie inside a compact row, whose item is the chain's last folder. With a row
    // showing src/main/java, renaming main uses java's row and segment 1.
    if (m_outline->compactFolders() && node->isDirectory) {
        const auto tail = rules::compactTail(node, true);
        const auto chain = rules::compactChain(tail, true);
        if (chain.size() > 1)
            for (size_t index = 0; index < chain.size(); ++index)
                if (chain[index]->url == url) {
                    rowNode = tail;
                    segment = int(index);
                }
        if (!segment) rowNode = node;
    }
    const QModelIndex row = m_outline->indexOf(rowNode.get());
    // Without a row or a window there is nowhere to put the field; the model's rename target stays
    // as it is.
    if (!row.isValid() || !window()) return;
    // Set before the field exists: cellState below needs the path, row and segment to report an
    // edit, and applyRenaming uses the path to ignore repeated notices.
    m_editingURL = url;
    d->editCancelled = false;
    d->editingRow = row;
    d->editingSegment = segment;
    // Must come before visualRect, which gives the row's place after scrolling.
    scrollTo(row);
    if (m_renameField) m_renameField->deleteLater();
    auto *field = new QLineEdit(viewport());
    m_renameField = field;
    field->setObjectName(QStringLiteral("renameField"));
    field->setFrame(false);
    field->setFont(FileRowCell::rowFont());
    const QString text = QString::fromStdString(node->displayName());
    d->editingShownName = node->displayName();
    field->setText(text);
    const FileRowCellState state = cellState(row);
    const QRect rect = visualRect(row);
    // The field starts 2 pixels left of the text. For a name inside a compact row, the width of
    // the names before it is added, so the field lies over its own segment.
    double x = FileRowCell::textX(state.depth) - 2;
    if (d->editingSegment) x += QFontMetricsF(FileRowCell::rowFont()).horizontalAdvance(FileRowCell::editingPrefix(state));
    const double width = std::max(0.0, viewport()->width() - 16 - x);
    field->setGeometry(QRect(int(x), rect.top() + 4, int(width), rect.height() - 8));
    // For a file the part before the last dot is selected: "notes.txt" selects "notes" and
    // "a.tar.gz" selects "a.tar". With no dot, or only a leading one as in ".gitignore", the whole
    // name is, and likewise for folders.
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    if (node->isDirectory || dot <= 0) field->selectAll();
    else field->setSelection(0, dot);
    // Installed before the field gets the focus, so no key or focus loss goes past it.
    field->installEventFilter(this);
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

bool FileOutlineView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_renameField) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape) {
                d->editCancelled = true;
                // Returning true after Escape, Return or Enter keeps the key from the field, which
                // is already hidden and due for deletion.
                endInlineRename(true);
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                endInlineRename(false);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && m_editingURL) {
            // Clicking elsewhere commits what was typed. Once an edit has ended m_editingURL is
            // empty, so a focus loss caused by the ending itself does not come back in here.
            endInlineRename(d->editCancelled);
        }
    }
    return QTreeView::eventFilter(watched, event);
}

// Closes the field first and talks to the model after, so notices the model sends back find no
// edit under way.
void FileOutlineView::endInlineRename(bool cancelled)
{
    if (!m_editingURL || !m_renameField) return;
    const std::string typed = m_renameField->text().toStdString();
    // Emptied before hide and setFocus, both of which can take the focus from the field and lead
    // back here.
    m_editingURL.reset();
    QLineEdit *field = m_renameField;
    m_renameField = nullptr;
    field->removeEventFilter(this);
    field->hide();
    // Deleted later because this usually runs inside the field's own event, through eventFilter.
    field->deleteLater();
    d->editingRow = QPersistentModelIndex();
    d->editingSegment.reset();
    viewport()->update();
    setFocus(Qt::OtherFocusReason);
    if (cancelled) {
        m_model->endTreeRename();
        return;
    }
    if (auto url = m_model->renameTarget()) {
        // A copy, taken before the rename is ended in the model; it is still needed for renameTo.
        const std::string item = *url;
        m_model->endTreeRename();
        // The field started with the shown name, so unchanged text means no rename, also where
        // that name differs from the one on disk.
        if (typed != d->editingShownName) m_model->renameTo(item, typed);
    }
}

// ---- Mouse ----

std::optional<int> FileOutlineView::segmentAt(const QModelIndex &index, QPoint point) const
{
    if (!index.isValid()) return std::nullopt;
    // The hit test uses the same state the row is painted from, so a name is found where it is
    // drawn; the height of the point plays no part.
    const FileRowCellState state = cellState(index);
    return FileRowCell::segmentIndex(state, viewport()->width(), point.x());
}

void FileOutlineView::mousePressEvent(QMouseEvent *event)
{
    // A new press takes back what the last click left waiting, a delayed rename included.
    d->click.reset();
    d->renameDelay->stop();
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool optionOrCommand = modifiers & (Qt::ControlModifier | Qt::AltModifier);
    // Set for the whole press: the selection changes inside the base class call at the end, and
    // selectionChanged reads these fields to decide how to open the file.
    d->gestureInFlight = true;
    d->rightClickGesture = event->button() == Qt::RightButton;
    d->gestureModifiers = modifiers;
    d->keyRepeat = false;
    // Clears the gesture on each way out of this function, so later selection changes from code do
    // not open files.
    struct Reset {
        Private &d;
        ~Reset() { d.gestureInFlight = false, d.rightClickGesture = false; }
    } reset{*d};
    if (!index.isValid()) {
        selectionModel()->clearSelection();
        setFocus(Qt::MouseFocusReason);
        return;
    }
    if (m_outline->isTruncation(index)) return QTreeView::mousePressEvent(event);
    const std::shared_ptr<FileNode> node = m_outline->node(index);
    const int level = m_outline->level(index);
    // A press in the toggle zone opens or closes the folder at once and leaves the selection
    // alone, since the base class does not see it.
    if (event->button() == Qt::LeftButton && node->isDirectory && rules::inToggleZone(level, point.x())) {
        setExpanded(index, !isExpanded(index));
        return;
    }
    const FileRowCellState state = cellState(index);
    const QRect rect = visualRect(index);
    if (event->button() == Qt::LeftButton && !node->isDirectory)
        if (auto kind = FileRowCell::gitLetterHit(state, viewport()->width(), point.x(), point.y() - rect.top(), rect.height())) {
            // A press on the git letter opens the change for a modified or deleted file and the
            // file itself for other states. It returns before the base class, so the press does
            // not move the selection here.
            if (*kind == GitStatusKind::Modified || *kind == GitStatusKind::Deleted)
                m_model->openChangeFromOutline(node->url, optionOrCommand);
            else m_model->openFromOutline(node->url, FileOutlineWorkspace::OutlineOpen{optionOrCommand, optionOrCommand, optionOrCommand});
            return;
        }
    const auto chain = m_outline->compactFolders() ? rules::compactChain(node, true) : std::vector<std::shared_ptr<FileNode>>{};
    d->pendingDragSegment.reset();
    // A single folder has no segment to drag apart from its row, so only chains of two or more are
    // looked at.
    if (chain.size() >= 2)
        if (auto segment = segmentAt(index, point); segment && size_t(*segment) < chain.size())
            d->pendingDragSegment = Private::Segment{chain[size_t(*segment)]->url, chain[size_t(*segment)]->displayName(), true};
    const bool onName = rules::inNameZone(level, point.x(), FileRowCell::nameWidth(state));
    const bool focusedLong =
        d->focusedSince && std::chrono::steady_clock::now() - *d->focusedSince > seconds(renameFocusSeconds);
    // Read before the base class call below, which selects the pressed row and would make this
    // true for nearly every click.
    const bool wasSelected = selectionModel()->isSelected(index) && !m_model->renameTarget();
    if (event->button() == Qt::LeftButton) {
        // What the release may do, settled from the state before the press. A click on an already
        // selected row starts a rename on a name, toggles a folder beside its name, or opens a
        // file again; a row not yet selected gets none of these, as selecting it is the action.
        Private::Click click;
        click.row = index;
        click.position = point;
        click.modifiers = modifiers;
        // A compact row shows several names, so a click does not start a rename there.
        click.rename = onName && wasSelected && chain.size() < 2 && focusedLong;
        click.toggle = !onName && node->isDirectory && wasSelected;
        click.reopen = wasSelected && !node->isDirectory;
        d->click = click;
    }
    d->dragDidStart = false;
    // Selects the row and, through selectionChanged, opens a file; the base class also notes the
    // start of a possible drag.
    QTreeView::mousePressEvent(event);
}

void FileOutlineView::mouseReleaseEvent(QMouseEvent *event)
{
    QTreeView::mouseReleaseEvent(event);
    // Taken out of Private, so whatever happens below, one press acts at most once.
    std::optional<Private::Click> click = std::exchange(d->click, std::nullopt);
    if (!click || event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    const QPoint moved = point - click->position;
    // More than 4 pixels between press and release is no click: a move of 3 and 2 (about 3.6)
    // still counts, 3 and 3 (about 4.2) does not.
    if (d->dragDidStart || std::hypot(moved.x(), moved.y()) > 4) return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    // The press itself may have changed the selection or a rename may have begun; the action then
    // no longer fits the row.
    if (rows.isEmpty() || rows.first() != click->row || m_model->renameTarget()) return;
    const std::shared_ptr<FileNode> node = m_outline->node(click->row);
    if (!node) return;
    if (click->rename) {
        // Waits out a double click, which opens instead.
        d->renameDelay->start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    } else if (click->toggle) {
        setExpanded(click->row, !isExpanded(click->row));
    } else if (click->reopen) {
        // Control or Alt sets all three flags, the same way openSelected treats a click that
        // selects the file.
        const bool flags = click->modifiers & (Qt::ControlModifier | Qt::AltModifier);
        m_model->openFromOutline(node->url, FileOutlineWorkspace::OutlineOpen{flags, flags, flags});
    }
}

void FileOutlineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first click's release may have started the rename timer, and this is the double click it
    // was waiting for.
    d->renameDelay->stop();
    d->click.reset();
    const QModelIndex index = indexAt(event->position().toPoint());
    const std::shared_ptr<FileNode> node = m_outline->node(index);
    if (!node || event->button() != Qt::LeftButton) return QTreeView::mouseDoubleClickEvent(event);
    if (node->isDirectory) {
        // In the toggle zone the first press has already toggled the folder; doing it again would
        // undo that.
        if (!rules::inToggleZone(m_outline->level(index), event->position().x())) setExpanded(index, !isExpanded(index));
        return;
    }
    // A double click keeps the file open and hands it the keyboard. Its
    // first click showed the file already when it loaded in between, and
    // an open of the file shown gives nothing the keyboard: the editor
    // takes it here, once it stands.
    m_model->openFromOutline(node->url, FileOutlineWorkspace::OutlineOpen{false, true, true});
    m_model->focusEditorFromOutline();
}

void FileOutlineView::mouseMoveEvent(QMouseEvent *event)
{
    QTreeView::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    const std::optional<int> segment = segmentAt(index, point);
    if (QPersistentModelIndex(index) != d->hoveredRow || segment != d->hoveredSegment) {
        // The row is kept only together with a segment, so leaving the names for another part of
        // the row clears both.
        d->hoveredRow = segment ? QPersistentModelIndex(index) : QPersistentModelIndex();
        d->hoveredSegment = segment;
        viewport()->update();
    }
}

void FileOutlineView::leaveEvent(QEvent *event)
{
    QTreeView::leaveEvent(event);
    if (d->hoveredSegment) {
        d->hoveredRow = QPersistentModelIndex();
        d->hoveredSegment.reset();
        viewport()->update();
    }
}

void FileOutlineView::wheelEvent(QWheelEvent *event)
{
    // The user's scrolling wins over a glide, which would pull the view back to its own goal.
    m_glide.stop();
    QTreeView::wheelEvent(event);
}

void FileOutlineView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    // The row layout and viewport may have changed, so the band is placed again.
    refreshSelectionBand();
}

// ---- Keys ----

std::optional<FileOutlineView::RowKey> FileOutlineView::rowKey(const QKeyEvent &event) const
{
    // Only while the row is the tree's to act on: no name being typed, no
    // name sheet or question up, a row selected.
    if (!m_model->root() || m_editingURL || m_model->renameTarget() || m_model->holdsTreeKeys() || !m_model->outlineSelection())
        return std::nullopt;
    // Other modifier bits, such as the keypad's, are masked out so that they do not make a plain
    // key look modified.
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Backspace and Delete mean the same here: alone they ask before trashing, with Control they
    // trash without asking.
    const bool erase = event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete;
    if (modifiers == Qt::ControlModifier) {
        switch (event.key()) {
        case Qt::Key_X: return RowKey::Cut;
        case Qt::Key_C: return RowKey::Copy;
        case Qt::Key_V: return RowKey::Paste;
        default: return erase ? std::optional(RowKey::TrashNow) : std::nullopt;
        }
    }
    // Chords with Shift, Alt or Meta are not row keys and go on to the tree's own handling.
    if (modifiers != Qt::NoModifier) return std::nullopt;
    if (event.key() == Qt::Key_Return) return RowKey::Rename;
    return erase ? std::optional(RowKey::Trash) : std::nullopt;
}

void FileOutlineView::keyPressEvent(QKeyEvent *event)
{
    if (const std::optional<RowKey> key = rowKey(*event)) {
        // rowKey returns a key only while the model has a selection, so there is a value to read.
        // It is copied because the action may change the selection.
        const std::string item = *m_model->outlineSelection();
        switch (*key) {
        case RowKey::Cut: m_rows->cutToClipboard(item); break;
        case RowKey::Copy: m_rows->copyToClipboard(item); break;
        case RowKey::Paste: m_rows->paste(item); break;
        case RowKey::Rename: m_rows->beginRename(item); break;
        case RowKey::Trash: m_rows->requestTrash(item); break;
        case RowKey::TrashNow: m_model->trashWithoutAsking(item); break;
        }
        return;
    }
    // From here on a changed selection counts as the user's, so moving with the arrow keys opens
    // files as a click does.
    d->gestureInFlight = true;
    d->gestureModifiers = event->modifiers();
    d->keyRepeat = event->isAutoRepeat();
    struct Reset {
        Private &d;
        ~Reset() { d.gestureInFlight = false, d.keyRepeat = false; }
    } reset{*d};
    const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool command = modifiers & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool down = event->key() == Qt::Key_Down;
        // Control with an arrow jumps to the first or last visible row; the last is found by going
        // into the last child of each open folder.
        if (command) {
            if (m_outline->rowCount() == 0) return;
            QModelIndex target = m_outline->index(0, 0);
            if (down) {
                target = m_outline->index(m_outline->rowCount() - 1, 0);
                while (isExpanded(target) && m_outline->rowCount(target) > 0)
                    target = m_outline->index(m_outline->rowCount(target) - 1, 0, target);
            }
            if (!m_outline->isTruncation(target)) selectRow(target);
            scrollTo(target);
            return;
        }
        if (modifiers == Qt::NoModifier) {
            // An empty tree has no row to move to, so the base class gets the key.
            if (m_outline->rowCount() == 0) return QTreeView::keyPressEvent(event);
            moveSelectionByOne(down);
            return;
        }
        return QTreeView::keyPressEvent(event);
    }
    case Qt::Key_Right: {
        const QModelIndexList rows = selectionModel()->selectedRows();
        const std::shared_ptr<FileNode> node = rows.isEmpty() ? nullptr : m_outline->node(rows.first());
        if (!node) return QTreeView::keyPressEvent(event);
        if (!node->isDirectory) {
            // Control sets the first two open flags; the third is set either way, and the editor
            // is then asked to take the keyboard.
            m_model->openFromOutline(node->url, FileOutlineWorkspace::OutlineOpen{command, command, true});
            m_model->focusEditorFromOutline();
        } else if (isExpanded(rows.first())) {
            // A second Right on an open folder steps to its first child, provided its listing has
            // landed and holds something. A truncation row there is scrolled to but not selected.
            if (node->children && !node->children->empty() && m_outline->rowCount(rows.first()) > 0) {
                const QModelIndex first = m_outline->index(0, 0, rows.first());
                if (!m_outline->isTruncation(first)) selectRow(first);
                scrollTo(first);
            }
        } else {
            expand(rows.first());
        }
        return;
    }
    case Qt::Key_Escape:
        // Escape with a modifier falls through to the base class.
        if (modifiers == Qt::NoModifier) {
            // An install output shown over the tree goes first, and the
            // keyboard stays in the tree, where the output left it; the
            // next Escape takes it to the active tab.
            if (closeInstallPopover()) return;
            m_model->focusActiveTabFromOutline();
            return;
        }
        break;
    default: break;
    }
    // Other keys, Left among them, move in the tree's own way. The gesture flag is still set, so a
    // file they select opens too.
    QTreeView::keyPressEvent(event);
}

// ---- Focus ----

void FileOutlineView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    // Kept if already set, so a repeated focus event does not start the rename wait again.
    if (!d->focusedSince) d->focusedSince = std::chrono::steady_clock::now();
    refreshSelectionBand();
    viewport()->update();
}

void FileOutlineView::focusOutEvent(QFocusEvent *event)
{
    QTreeView::focusOutEvent(event);
    d->focusedSince.reset();
    // A rename waiting out a double click is dropped when the keyboard leaves the tree.
    d->renameDelay->stop();
    viewport()->update();
    // Left for the next queue turn, when the focus change is over and the band can be drawn for
    // where the keyboard ended up.
    later([this] { refreshSelectionBand(); });
}

bool FileOutlineView::event(QEvent *event)
{
    // The row's own keys come before the menus' shortcuts of the same
    // chords (Edit's Cut, Copy and Paste).
    if (event->type() == QEvent::ShortcutOverride && rowKey(*static_cast<QKeyEvent *>(event))) {
        // Accepting the override makes Qt send the chord on as an ordinary key press, which
        // keyPressEvent turns into the row's action instead of the menu's shortcut firing.
        event->accept();
        return true;
    }
    // The band and the cells look different in an inactive window, and the focus state may be
    // taken over again once the window is active.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        refreshSelectionBand();
        viewport()->update();
    }
    return QTreeView::event(event);
}

bool FileOutlineView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip) return QTreeView::viewportEvent(event);
    auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = indexAt(help->pos());
    QString text;
    if (m_outline->isTruncation(index)) {
        text = QString::fromStdString(rules::truncationToolTip());
    } else if (const std::shared_ptr<FileNode> node = m_outline->node(index)) {
        const FileRowCellState state = cellState(index);
        // The width left for the name after the indent and the symbols at the right. A symlink
        // shows its target regardless; other names show a tip only when cut off, with 1 pixel
        // allowed for rounding.
        const double room = viewport()->width() - FileRowCell::trailingReserve(state.isSymlink, state.gitStatus.has_value()) -
                            FileRowCell::textX(state.depth);
        if (node->isSymlink) text = QString::fromStdString(node->displayName() + " → " + node->symlinkTarget.value_or("?"));
        else if (FileRowCell::nameWidth(state) > room + 1) text = QString::fromStdString(state.name);
    }
    // Nothing to say also hides the tip of the row the pointer came from.
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), plainToolTip(text), viewport());
    return true;
}

// ---- Context menu ----

QMenu *FileOutlineView::openContextMenu(QPoint point)
{
    const QModelIndex index = indexAt(point);
    const std::shared_ptr<FileNode> node = m_outline->node(index);
    if (!node) return nullptr;
    // A right click on an unselected row selects it first. The flags let the selection reach the
    // model while openSelected opens nothing.
    if (!selectionModel()->isSelected(index)) {
        d->gestureInFlight = true;
        d->rightClickGesture = true;
        selectRow(index);
        d->gestureInFlight = false;
        d->rightClickGesture = false;
    }
    // The menu acts on the name under the pointer: on a compact row that may be a folder in the
    // middle of the chain, although the selection is the row's own node.
    std::shared_ptr<FileNode> target = node;
    std::optional<int> segment;
    if (m_outline->compactFolders()) {
        const auto chain = rules::compactChain(node, true);
        if (auto hit = segmentAt(index, point); hit && chain.size() >= 2 && size_t(*hit) < chain.size()) {
            target = chain[size_t(*hit)];
            segment = hit;
        }
    }
    // Must come before the context fields are set: the old menu's aboutToHide clears them and
    // would wipe the new row's mark.
    if (m_menu) m_menu->close();
    d->contextRow = index;
    d->contextSegment = segment;
    FileRowMenu::Services services{m_services.openFolderAsWorkspace, m_services.showInFileManager};
    QMenu *menu = FileRowMenu::makeMenu(FileRowMenu::entries(target->url, target->isDirectory, m_rows, services), false, this);
    menu->setObjectName(QStringLiteral("fileRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Set before the repaint, since cellState draws the outline only while m_menu holds a menu.
    m_menu = menu;
    std::weak_ptr<bool> alive = m_alive;
    connect(menu, &QMenu::aboutToHide, this, [this] {
        d->contextRow = QPersistentModelIndex();
        d->contextSegment.reset();
        viewport()->update();
    });
    viewport()->update();
    // popup returns at once, so the caller gets a menu that is still open; it deletes itself when
    // closed.
    menu->popup(viewport()->mapToGlobal(point));
    return menu;
}

void FileOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    openContextMenu(viewport()->mapFromGlobal(event->globalPos()));
}

// ---- Drags out ----

void FileOutlineView::startDrag(Qt::DropActions)
{
    const std::shared_ptr<FileNode> node = selectedNode();
    if (!node) return;
    std::string url = node->url, name = node->displayName();
    bool isDirectory = node->isDirectory;
    std::optional<std::string> language = node->iconLanguage;
    // A press on one name of a compact row drags that folder, with a folder's picture in place of
    // the row's file icon.
    if (d->pendingDragSegment) {
        url = d->pendingDragSegment->url, name = d->pendingDragSegment->name, isDirectory = true;
        language.reset();
    }
    d->dragDidStart = true;
    // Set before exec, whose drag events come back into validateDrop while it runs.
    d->draggingURL = url;
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(url))});
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QPixmap picture = SidebarStyle::dragImage(QString::fromStdString(name),
                                                     SidebarStyle::fileSymbolImage(url, isDirectory, language, palette()), palette());
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(int(picture.deviceIndependentSize().width() / 2), int(picture.deviceIndependentSize().height() / 2)));
    std::weak_ptr<bool> alive = m_alive;
    // Runs an event loop until the drop is over. The view may be destroyed meanwhile, so no member
    // is touched before the check below.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    if (alive.expired()) return;
    d->draggingURL.reset();
    d->pendingDragSegment.reset();
    d->click.reset();
    clearDropState();
}

// ---- Drops ----

void FileOutlineView::clearDropState()
{
    // Takes back both kinds of highlight, the target and a waiting spring together, so no folder
    // opens after the drag has left.
    m_dropDir.reset();
    m_dropEnclosure.reset();
    d->dropSegmentRow = QPersistentModelIndex();
    d->dropSegment.reset();
    cancelSpring();
    viewport()->update();
}

std::optional<std::string> FileOutlineView::validateDrop(QPoint point, const std::vector<std::string> &sources)
{
    const std::shared_ptr<FileNode> root = m_model->root();
    // A drag from this tree is judged by the item it started with, one from elsewhere by its first
    // file.
    const std::string source = d->draggingURL ? *d->draggingURL : (sources.empty() ? std::string() : sources.front());
    // Each refusal also clears the target, so performDrop cannot use a folder from an earlier
    // position.
    auto refuse = [&]() -> std::optional<std::string> {
        clearDropState();
        return std::nullopt;
    };
    if (source.empty() || !root) return refuse();
    const QModelIndex index = indexAt(point);
    const std::shared_ptr<FileNode> node = m_outline->node(index);
    // A compact row's segment takes the drop into that folder.
    if (node && m_outline->compactFolders()) {
        const auto chain = rules::compactChain(node, true);
        if (auto segment = segmentAt(index, point); segment && chain.size() >= 2 && size_t(*segment) < chain.size()) {
            const std::string target = chain[size_t(*segment)]->url;
            if (!rules::dropAllowed(target, source)) return refuse();
            // The name inside the row is marked instead of the enclosure, and no spring is needed
            // because the folder is already the exact target.
            m_dropEnclosure.reset();
            cancelSpring();
            d->dropSegmentRow = index;
            d->dropSegment = segment;
            m_dropDir = target;
            viewport()->update();
            return target;
        }
    }
    d->dropSegmentRow = QPersistentModelIndex();
    d->dropSegment.reset();
    std::shared_ptr<FileNode> folder;
    // A folder row takes the drop itself; a file row passes it to the folder that holds it. Over
    // /w/src/a.txt the target is /w/src, and over /w/a.txt with root /w it is the root. Over empty
    // space it is the root too.
    if (node && node->isDirectory) folder = node;
    else if (node) {
        const std::string parent = parentPath(node->url);
        folder = parent == root->url ? nullptr : rules::findNode(root, parent, m_outline->compactFolders());
        if (parent != root->url && !folder) return refuse();
    }
    const std::string target = folder ? folder->url : root->url;
    if (!rules::dropAllowed(target, source)) return refuse();
    m_dropDir = target;
    // The enclosure covers the folder's row and its visible contents.
    QModelIndex first = folder ? m_outline->indexOf(rules::compactTail(folder, m_outline->compactFolders()).get()) : QModelIndex();
    // With the root as target this is -1 and the enclosure runs over all visible rows; otherwise
    // rows below count while they lie deeper than the folder's own.
    const int level = folder ? m_outline->level(first) : -1;
    QRect area;
    if (!folder) {
        if (m_outline->rowCount() > 0) area = visualRect(m_outline->index(0, 0));
        for (QModelIndex row = area.isValid() ? m_outline->index(0, 0) : QModelIndex(); row.isValid(); row = indexBelow(row))
            area = area.united(visualRect(row));
    } else if (first.isValid()) {
        area = visualRect(first);
        for (QModelIndex row = indexBelow(first); row.isValid() && m_outline->level(row) > level; row = indexBelow(row))
            area = area.united(visualRect(row));
    }
    if (area.isValid()) {
        // The left edge follows the folder's indent and the right edge stays 9 pixels inside the
        // viewport: with x at 20 and a width of 300 the box is 271 wide and ends at 291. The -1 of
        // the root is raised to 0.
        const int x = int(std::max(level, 0) * rules::indent + rules::glyphColumnStart - 5);
        m_dropEnclosure = QRect(x, area.top(), std::max(0, viewport()->width() - 9 - x), area.height());
    } else {
        m_dropEnclosure.reset();
    }
    // Called on each accepted move; armSpring itself keeps a running wait for the same folder.
    armSpring(folder);
    viewport()->update();
    return target;
}

void FileOutlineView::armSpring(const std::shared_ptr<FileNode> &folder)
{
    const QModelIndex index = folder ? m_outline->indexOf(folder.get()) : QModelIndex();
    // The root, a folder without a row of its own and an open folder leave nothing to spring open.
    if (!folder || !index.isValid() || isExpanded(index)) {
        cancelSpring();
        return;
    }
    // Moving about over the same folder lets its wait run on; starting again on each move event
    // would keep it from ending.
    if (m_springTarget.lock() == folder && m_spring) return;
    cancelSpring();
    m_springTarget = folder;
    std::weak_ptr<bool> alive = m_alive;
    std::weak_ptr<FileNode> weakFolder = folder;
    m_spring = m_clock->schedule(seconds(springSeconds), *m_queue, [this, alive, weakFolder] {
        if (alive.expired()) return;
        // Cleared as it fires, so the finished timer is not taken for one still waiting.
        m_spring.reset();
        auto held = weakFolder.lock();
        // The drag may have moved to another folder, or this one may have left the tree.
        if (!held || m_springTarget.lock() != held) return;
        // Read at once rather than in the background, so the rows are there to drop on as the
        // folder opens.
        if (!held->didLoad) held->loadChildren();
        const QModelIndex target = m_outline->indexOf(held.get());
        if (target.isValid()) expand(target);
    });
}

// Forgets the folder as well as the timer, so coming back to it starts a full wait.
void FileOutlineView::cancelSpring()
{
    if (m_spring) m_spring->cancel();
    m_spring.reset();
    m_springTarget.reset();
}

// Uses the folder the last validateDrop settled on. It is copied first, because the highlights and
// the target are cleared before any file moves. False means there was no target or nothing to
// drop.
bool FileOutlineView::performDrop(const std::vector<std::string> &sources, bool copy)
{
    const std::optional<std::string> folder = m_dropDir;
    m_dropEnclosure.reset();
    d->dropSegmentRow = QPersistentModelIndex();
    d->dropSegment.reset();
    m_dropDir.reset();
    cancelSpring();
    viewport()->update();
    if (!folder || sources.empty()) return false;
    d->draggingURL.reset();
    if (copy) {
        // A copy hands over the whole list in one call, while a move goes file by file.
        m_model->copyInto(sources, *folder);
        return true;
    }
    for (const std::string &source : sources) m_model->moveInto(source, *folder);
    return true;
}

void FileOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering takes any drag of local files while there is a tree to drop
    // into: each move then decides at its own position. Refusing the enter
    // (where the drag comes in over the source's own folder) would leave
    // the tree without the move events that reach the other folders.
    const std::vector<std::string> sources = localFiles(event->mimeData());
    if (sources.empty() || !m_model->root()) return event->ignore();
    // Also puts up the highlight and may arm the spring, as a move at this position would.
    const bool allowedHere = validateDrop(event->position().toPoint(), sources).has_value();
    const bool copy = event->modifiers() & Qt::ControlModifier;
    // Over a spot that refuses the drop the enter is still accepted, but with no action, so the
    // pointer shows that nothing would happen there.
    event->setDropAction(allowedHere ? (copy ? Qt::CopyAction : Qt::MoveAction) : Qt::IgnoreAction);
    event->accept();
}

void FileOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    const std::vector<std::string> sources = localFiles(event->mimeData());
    // Judged afresh at each position; a refusal here holds only until the next move.
    if (sources.empty() || !validateDrop(event->position().toPoint(), sources)) {
        event->ignore();
        return;
    }
    const bool copy = event->modifiers() & Qt::ControlModifier;
    event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

void FileOutlineView::dragLeaveEvent(QDragLeaveEvent *) { clearDropState(); }

void FileOutlineView::dropEvent(QDropEvent *event)
{
    const std::vector<std::string> sources = localFiles(event->mimeData());
    // Checked once more at the point of release, which also sets the folder that performDrop
    // reads.
    if (sources.empty() || !validateDrop(event->position().toPoint(), sources)) {
        clearDropState();
        event->ignore();
        return;
    }
    // The chosen meaning is kept here, since the action set on the event no longer tells a move
    // from a copy.
    const bool copy = event->modifiers() & Qt::ControlModifier;
    // Accepted as a copy either way, so a source application never
    // deletes its item after a move we made ourselves.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    performDrop(sources, copy);
}

} // namespace tamb
