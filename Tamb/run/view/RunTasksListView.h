#pragma once

#include <QtCore/QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/view/RunPaneRows.h"
#include "sidebar/SidebarFoldHold.h"
#include "sidebar/view/SidebarListView.h"
#include "sidebar/view/SidebarSectionHeaderCell.h"
#include "run/view/RunPaneWorkspace.h"

class QMenu;
class QMimeData;
class QTimer;

namespace tamb {

class RunOutputPopoverPresenter;
class RunPaneOutline;
class RunTaskEditor;

// The list of the sidebar's Tasks mode: the "Tasks" heading with its add
// button, then one row per saved task with its symbol (a spinner while it
// runs), its name or command, the elapsed time and the output button with
// the verdict of its last headless run; below them the skills, under their
// headings, by agent provider and by plugin namespace, each fold kept (the
// headings' by the pane, the providers' and namespaces' in the defaults).
// Rows are painted by the list's delegate; one view timer drives the
// spinners, the elapsed times and the fades, on the list's clock. It never
// changes a task itself: what the user does comes back through the
// callbacks. Main thread only.
class RunTasksListView final : public SidebarListView, private SidebarListHandler {
public:
    struct Callbacks {
        std::function<void(const RunTask &)> onRun;
        std::function<void(const Uuid &)> onStop;
        std::function<void(const std::string &, const std::optional<std::string> &, bool)> onAdd;
        std::function<void(const RunTask &, const std::string &, const std::optional<std::string> &, bool)> onSave;
        std::function<void(const RunTask &, bool confirm)> onDelete;
        std::function<void(const std::vector<RunTask> &)> onReorder;
        // A skill runs in a new chat; `withArguments` leaves it in the
        // composer for the user to complete.
        std::function<void(const Skill &, bool withArguments)> onRunSkill;
        std::function<void(const Skill &)> onOpenSkill;
        // A skills heading folded (true) or opened.
        std::function<void(Skill::ScopeGroup, bool collapsed)> onSkillFold;
        std::function<void()> onEscape;
    };
    static constexpr int rowHeight = 24;
    static constexpr int headingHeight = 28;
    static constexpr const char *rowMimeType = "org.tamb.runcommand.row";

    RunTasksListView(std::shared_ptr<RunPaneWorkspace> model, QWidget *parent = nullptr);
    ~RunTasksListView() override;

    Callbacks callbacks;

    // A new flat row list (the tree is made here); one that differs from
    // the shown one only in the headings' fold flags changes nothing.
    // Rows that come while a fold slides wait for its end.
    void applyRows(std::vector<RunPaneRow> rows);
    // The rows on screen, in order (folded ones left out).
    const std::vector<RunPaneRow> &rows() const { return m_rows; }
    const std::vector<RunPaneNode> &nodes() const { return m_nodes; }
    int reloads() const { return m_reloads; }
    int rowOfID(const std::string &id) const;
    // The outline level of a row on screen: 0 for the top level.
    int level(int row) const;
    bool isExpanded(int row) const;
    // A click on a heading, provider or group: folds or opens it.
    void toggleNode(int row);
    // Double click, Return, Enter or → on a row.
    void performPrimaryAction(int row);
    bool folding() const { return m_foldHold.holding(); }
    const SkillFolderFolds &skillFolders() const { return m_folders; }
    // The row its menu or the edit popover belongs to, marked while open;
    // none when the selection already marks it.
    const std::optional<std::string> &menuTargetID() const { return m_menuTargetID; }
    bool showMenuTarget(int row);
    void clearMenuTarget();
    // The text a skill row's tooltip and "Copy Command" use when the skill
    // names no provider: the active account's.
    static ProviderKind effectiveProvider();
    // Selects and shows the task of a new request (each seq once).
    void applyReveal(const std::optional<RunTaskReveal> &reveal);
    void setTopInset(int inset);

    // The list's clock, seconds since the reference date (tests set it).
    void setClock(std::function<double()> now) { m_now = std::move(now); }
    double now() const;
    // Whether the view timer runs (only while a spinner turns, a run's time
    // counts or a fade goes on).
    bool animating() const;

    // Geometry of a row, in the viewport.
    QRect rowRect(int row) const;
    QRectF infoButtonRect(int row) const;
    std::optional<QRectF> addButtonRect() const;
    // What a task row shows now.
    struct TaskLook {
        bool spinner = false;
        std::string symbol;      // when no spinner
        std::string elapsed;     // empty: none
        double elapsedAlpha = 1;
        bool infoShown = false;
        RunVerdict verdict = RunVerdict::None;
        double infoAlpha = 1;
        double glyphAlpha = 1;
        friend bool operator==(const TaskLook &, const TaskLook &) = default;
    };
    std::optional<TaskLook> taskLook(int row) const;

    void showAddPopover();
    void setPlusFocused(bool focused);
    bool plusFocused() const { return m_plusFocused; }
    void edit(int row);
    void showOutput(int row);
    void toggleOutput(const Uuid &taskID);
    void closeOutput();
    RunTaskEditor *editor() const { return m_editor; }
    RunOutputPopoverPresenter &outputPresenter() const { return *m_output; }
    // The task whose output popover is open, process-wide.
    static std::optional<Uuid> openOutputTaskID;
    QMenu *menuForRow(int row);
    // Pops the row's menu up at a global point, the row marked while open.
    void openMenu(int row, const QPoint &global);
    QMimeData *dragData(int row) const;
    // The reorder a drop would make at a viewport point: the tasks in
    // their new order; none when refused.
    std::optional<std::vector<RunTask>> reorderForDrop(const QMimeData &data, QPoint point) const;

    void paintRow(QPainter &painter, const QRectF &rect, int row) const;
    // What a screen reader says of a row (by id): its title, or with
    // `description` what its controls say (a chevron its title, the output
    // button its verdict, the "Tasks" heading's plus "Add Task").
    std::string spokenText(const std::string &id, bool description) const;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void hideEvent(QHideEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // SidebarListHandler
    bool canSelect(int row) override;
    void activate(int row) override { performPrimaryAction(row); }
    void stepIn(int row) override { performPrimaryAction(row); }
    void stepOut(int row) override;
    void deleteRow(int row, bool confirm) override;
    void escape() override;
    void focusDidChange() override { viewport()->update(); }

    struct Fade {
        Date end;
        double seenAt = 0;
        RunFadeSchedule schedule;
    };
    const RunRowData *taskAt(int row) const;
    const RunPaneRow *rowAt(int row) const;
    const RunPaneRow *rowOf(const QModelIndex &index) const;
    int rowOfTask(const Uuid &id) const;
    QModelIndex indexOfRow(int row) const;
    void reload(std::vector<RunPaneNode> nodes, const std::optional<std::string> &keep);
    void restoreExpansion(const QModelIndex &parent);
    void refreshVisibleRows();
    void folded(const QModelIndex &index, bool expanded);
    void closeOutputIfOtherTask();
    void paintSkillRow(QPainter &painter, const QRectF &rect, int row, const RunPaneRow &data) const;
    // The selection band under a task or skill row and the mark of its open
    // menu; whether the row is drawn emphasized.
    bool paintSelection(QPainter &painter, const QRectF &rect, int row, const std::string &id) const;
    void tick();
    void updateTimer();
    // Closes the open form; the keyboard comes back to the list unless
    // another form takes its place.
    void closeEditor(bool giveKeyboardBack = true);
    RunTaskEditor *makeEditor(const std::optional<RunTask> &initial, std::function<void(const std::string &, const std::optional<std::string> &, bool)> save);

    std::shared_ptr<RunPaneWorkspace> m_model;
    std::vector<RunPaneNode> m_nodes; // the tree; the outline's items are its nodes
    RunPaneOutline *m_items;
    std::vector<RunPaneRow> m_rows;       // on screen
    std::vector<QPersistentModelIndex> m_visible;
    std::map<std::string, int> m_rowOfID;
    std::vector<RunPaneRow> m_sourceRows; // the flat rows last applied
    std::map<std::string, RunPaneRow> m_rowByID;
    std::vector<std::pair<int, std::string>> m_shape; // the tree's ids by depth
    std::map<Skill::ScopeGroup, bool> m_skillFolds;
    SkillFolderFolds m_folders;
    SidebarFoldHold m_foldHold;
    std::optional<std::vector<RunPaneRow>> m_pendingRows;
    bool m_applyingFolds = false;
    bool m_built = false;
    std::optional<std::string> m_menuTargetID;
    SidebarSectionHeaderCell m_heading;
    std::optional<std::string> m_pendingSelectionID;
    int64_t m_lastRevealSeq = 0;
    int m_reloads = 0;
    int m_topInset = 0;
    std::function<double()> m_now;
    QTimer *m_timer;
    mutable std::map<Uuid, Fade> m_fades;
    std::optional<Uuid> m_hoveredInfo;
    bool m_headingHovered = false;
    // The "Tasks" heading's plus holds the keyboard's ring (Tab from the rows).
    bool m_plusFocused = false;
    QPointer<RunTaskEditor> m_editor;
    std::unique_ptr<RunOutputPopoverPresenter> m_output;
    // Tab gave the keyboard to the open output, which gives it back when it
    // closes (unless what closed it took the keyboard elsewhere).
    bool m_keyboardInOutput = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
