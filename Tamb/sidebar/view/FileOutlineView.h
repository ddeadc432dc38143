#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeView>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Observable.h"
#include "sidebar/SidebarRowGlide.h"
#include "sidebar/view/FileRowCell.h"
#include "sidebar/view/SidebarPane.h"


namespace tamb {

class Clock;
class DispatchQueue;
class FileNode;
class FileOutlineModel;
class FileOutlineWorkspace;
class FileRowWorkspace;
class WorkItem;

// The Files mode's outline of the workspace folder. It keeps the outline
// and the window's model in step: the selection (written to the model on
// every change; a file opens only for the user's own click or key), the
// folders' expansion (saved in the workspace state), reveals, focus
// requests, renames in place and the tree's reloads. Rows are painted by a
// delegate; the selection is a band behind the row that glides with the
// keyboard. Folders are read off the main thread, one level ahead of the
// open ones, so a folder that opens has its listing at hand. Rows drag out as file URLs; file drops move (Ctrl: copy) into
// the folder under the pointer, never over an existing name, and a folder
// held under a drag for half a second opens. Main thread only.
class FileOutlineView final : public QTreeView {
public:
    // `clock` and `queue` run the band's frames and the deferred work;
    // null: the system clock and the main queue.
    FileOutlineView(std::shared_ptr<FileOutlineWorkspace> model, SidebarServices services, QWidget *parent = nullptr, Clock *clock = nullptr,
                    DispatchQueue *queue = nullptr);
    ~FileOutlineView() override;

    FileOutlineModel *outlineModel() const { return m_outline; }
    const std::shared_ptr<FileOutlineWorkspace> &workspace() const { return m_model; }
    FileRowCellState cellState(const QModelIndex &index) const;
    // The row showing a path (read and expanded on the way when `reveal`).
    QModelIndex rowFor(const std::string &url, bool reveal);
    std::shared_ptr<FileNode> selectedNode() const;

    void setFilter(const std::string &text);
    const SidebarSelectionBand &band() const { return m_band; }
    const SidebarRowGlide &rowGlide() const { return m_glide; }
    // One display frame of `seconds` (the frames run on the clock).
    void stepFrame(double seconds);
    bool framesRunning() const { return m_frame != nullptr; }
    // The open rename field and the path it renames.
    QLineEdit *renameField() const { return m_renameField; }
    const std::optional<std::string> &editingURL() const { return m_editingURL; }
    // The current drop target folder while a drag hovers, and its
    // highlighted area (viewport coordinates).
    const std::optional<std::string> &dropDirectory() const { return m_dropDir; }
    const std::optional<QRect> &dropEnclosure() const { return m_dropEnclosure; }
    QMenu *contextMenu() const { return m_menu; }
    // A menu for the row at a viewport point, as a right click opens it.
    QMenu *openContextMenu(QPoint viewportPoint);
    // Where a drag of these paths dropped at a point would go, and whether
    // it would copy; none when refused.
    std::optional<std::string> validateDrop(QPoint viewportPoint, const std::vector<std::string> &sources);
    bool performDrop(const std::vector<std::string> &sources, bool copy);

protected:
    void showEvent(QShowEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;

    void modelChanged(int property);
    void applyInstallStates();
    void showInstallOutput(const std::string &url);
    // Whether an install output was on screen to close.
    bool closeInstallPopover();
    void resetRoot();
    void restoreExpansion(const QModelIndex &parent);
    void reloadPreservingState();
    void applySelection(const std::optional<std::string> &url);
    void refreshSelectionBand();
    void scrollRowIntoView(const QModelIndex &index);
    void performReveal(const std::string &url);
    void applyRenaming(const std::optional<std::string> &url);
    void beginInlineRename(const std::string &url);
    void endInlineRename(bool cancelled);
    void itemExpansionChanged(const QModelIndex &index, bool expanded);
    void readFolderInBackground(const std::shared_ptr<FileNode> &folder);
    void folderListed(const std::shared_ptr<FileNode> &folder);
    void readAheadChildren(const std::shared_ptr<FileNode> &folder);
    void openSelected(const std::shared_ptr<FileNode> &node, Qt::KeyboardModifiers modifiers, bool repeat);
    void moveSelectionByOne(bool down);
    // The file operation a key asks of the selected row, while the tree
    // takes its own keys; none for any other key.
    enum class RowKey { Cut, Copy, Paste, Rename, Trash, TrashNow };
    std::optional<RowKey> rowKey(const QKeyEvent &event) const;
    void selectRow(const QModelIndex &index);
    GlideViewport glideViewport() const;
    RowSpan documentSpan(const QModelIndex &index) const;
    void kickFrames();
    void clearDropState();
    void armSpring(const std::shared_ptr<FileNode> &folder);
    void cancelSpring();
    std::optional<int> segmentAt(const QModelIndex &index, QPoint viewportPoint) const;
    void later(std::function<void()> work);

    std::shared_ptr<FileOutlineWorkspace> m_model;
    // The rows' own commands (their menu, the tree's keys), from the model.
    std::shared_ptr<FileRowWorkspace> m_rows;
    SidebarServices m_services;
    Connection m_runnerChanged;
    Clock *m_clock;
    DispatchQueue *m_queue;
    FileOutlineModel *m_outline;
    SidebarRowGlide m_glide;
    SidebarSelectionBand m_band;
    std::shared_ptr<WorkItem> m_frame;
    std::shared_ptr<WorkItem> m_spring;
    std::weak_ptr<FileNode> m_springTarget;
    QPointer<QLineEdit> m_renameField;
    QPointer<QMenu> m_menu;
    std::optional<std::string> m_editingURL;
    std::optional<std::string> m_dropDir;
    std::optional<QRect> m_dropEnclosure;
    Connection m_changed;
    Connection m_reload;
    Connection m_redraw;
    uint64_t m_scanObserver = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
