#pragma once

#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "git/GitChange.h"
#include "git/pane/GitPaneLayout.h"
#include "sidebar/view/FileRowCell.h"
#include "sidebar/view/SidebarListView.h"
#include "git/pane/view/GitFileAction.h"

class QLineEdit;
class QMimeData;
class QMenu;

namespace tamb {

class Clock;
class GitChangesRows;
class WorkItem;

// The changed files of a repository as a flat single-selection list, with
// section headings between them. Rows are painted by the list's delegate:
// the staged-state box, the file's glyph and name, its folder and its git
// letter. The list runs no git command: clicks, keys and menus become
// calls of its owner's closures.
class GitChangesListView final : public SidebarListView, private SidebarListHandler {
public:
    // Where the list stands: the sidebar, or the repository window's pill
    // column, whose rows sit 2 points further in.
    enum class ContentColumn { Pill, Sidebar };

    struct Inputs {
        std::vector<GitChange> changes;
        std::map<int, std::vector<GitPaneRow>> betweenRows;
        bool showsStageControls = true;
        bool showsDirectory = true;
        // The diff base the list compares against, in its raw form.
        std::string base = "staging";
        friend bool operator==(const Inputs &, const Inputs &) = default;
    };

    explicit GitChangesListView(QWidget *parent = nullptr);
    ~GitChangesListView() override;

    std::function<void(const GitChange &, bool newTab)> onOpen;
    std::function<void()> onFocusEditor;
    std::function<void(GitFileAction, const std::string &url)> onFileAction;
    std::function<void(const GitChange &)> onToggleStage;
    std::function<void(const GitChange &)> onDiscard;
    std::function<void(const std::optional<GitChange> &)> onSelectionChange;
    std::function<void()> onEscape;
    std::function<QMenu *()> leadingMenu;
    // The end of an inline rename: the edited file and the typed name, or
    // Escape.
    std::function<void(const std::string &url, const std::string &name)> onCommitRename;
    std::function<void()> onCancelRename;
    // → and ← on a selected row; without onStepIn, → opens the row and
    // moves the keyboard to the editor.
    std::function<void()> onStepIn;
    std::function<void()> onStepBack;

    // Applies new rows; the same rows again cost a comparison. The selected
    // change stays selected by its path, without opening again.
    void apply(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    void setContentColumn(ContentColumn column);
    // Selects the change of a path from outside (none: no selection). The
    // same path again does nothing, so a selection the user moved since
    // stays where it is.
    void applySelectedPath(const std::optional<std::string> &relPath);
    // The room kept clear for the commit box. The rows fade out over the
    // 16 points above the last (inset - 10) points and are hidden there.
    void setBottomInset(int inset);
    int bottomInset() const { return m_bottomInset; }
    // The room above the first row (`setTopRoom`) lies under a header
    // laid over the list's top: at the top the first row starts below it,
    // scrolled the rows pass under it; the keyboard keeps rows below it.
    // The rows that list a change or a heading, the room above them left out.
    int shownRowCount() const { return int(m_items.size()) - topRoomRows(); }
    static constexpr int fadeHeight = 16;
    // The file whose row shows the inline name editor. While it runs the
    // list takes no update: the latest waits until the edit ends.
    void setRenamingURL(const std::optional<std::string> &url);
    const std::optional<std::string> &editingURL() const { return m_editingURL; }
    QLineEdit *renameField() const { return m_renameField; }

    // The change of a row; none for headings and rows out of range.
    std::optional<GitChange> changeAt(int row) const;
    // Takes the keyboard with a row marked, so that it shows where it is:
    // the selected row, else the first change, selected without opening.
    // False when the list has no change to mark.
    bool takeKeyboardWithARow();
    int rowOfChange(const std::string &relPath) const;
    // The staged-state box of a row, in the viewport's coordinates; empty
    // without stage controls.
    QRect checkboxRect(int row) const;
    // What dragging a row carries: the file's URL, and for a file the
    // change's payload with the list's diff base. None for headings.
    QMimeData *dragData(int row) const;
    // The menu a row offers (built afresh), or none.
    QMenu *menuForRow(int row);
    int reloads() const { return m_reloads; }
    // The row outlined for the context menu on show, if any.
    std::optional<int> contextRow() const { return m_contextRow; }
    // The clock of the open that waits for a held arrow key to stop (the
    // system's when null).
    void setClock(Clock *clock) { m_clock = clock; }
    // How long a selection made by a key repeat waits before it opens.
    static double keyRepeatOpenDelay(double repeatInterval);

protected:
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Item {
        std::optional<GitPaneRow> heading;
        int change = -1;
        friend bool operator==(const Item &, const Item &) = default;
    };
    friend class GitChangesDelegate;

    // SidebarListHandler
    bool canSelect(int row) override;
    void stepIn(int row) override;
    void stepOut(int row) override;
    void activate(int row) override;
    void deleteRow(int row, bool confirm) override;
    void escape() override;

    void rebuild();
    void topRoomRowsChanged() override;
    // What the row's cell draws, before its selection band.
    FileRowCellState cellState(int row) const;
    void publishSelection();
    void openRow(int row, bool newTab);
    void cancelPendingOpen();
    void selectWithoutOpening(int row);
    // Marks, without opening, the change at `row` or the nearest one after
    // it, else before it.
    void markChangeNear(int row);
    void beginInlineRename(const std::string &url);
    void endInlineRename();

    Inputs m_inputs;
    std::vector<Item> m_items;
    std::vector<int> m_rowOfChange;
    GitChangesRows *m_model;
    bool m_applyingSelection = false;
    std::optional<GitChange> m_published;
    Clock *m_clock = nullptr;
    std::shared_ptr<WorkItem> m_pendingOpen;
    bool m_rightPress = false;
    bool m_commandHeld = false;
    std::optional<int> m_pressRow;
    bool m_pressWasSelected = false;
    bool m_dragDidStart = false;
    QPoint m_pressPoint;
    int m_reloads = 0;
    int m_bottomInset = 0;
    void applyMargins();
    ContentColumn m_contentColumn = ContentColumn::Sidebar;
    std::optional<int> m_contextRow;
    std::optional<std::optional<std::string>> m_inbound;
    std::optional<std::string> m_editingURL;
    bool m_editCancelled = false;
    QLineEdit *m_renameField = nullptr;
    std::optional<Inputs> m_deferred;
    QImage m_layer;
};

} // namespace tamb
