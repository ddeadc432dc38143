#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QDialog>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/config/PermissionsPanelModel.h"

class QAccessibleInterface;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tamb {

class AssistantPermissionsSheet;
class PermissionEditor;

// The sheet's list: a heading per section (Deny, Ask, Allow, Folders) with
// its count, then one row per rule or folder: the behaviour's dot (a folder
// symbol for folders), the text, a lock on read-only rows and the source's
// badge. Up and Down move the selection, Return edits it, Backspace and
// Delete delete it; a right click offers Edit… and Delete, or the reason a
// row cannot change. Main thread.
class PermissionsListView final : public QAbstractScrollArea {
public:
    static constexpr int rowHeight = 24;

    explicit PermissionsListView(AssistantPermissionsSheet &sheet);
    ~PermissionsListView() override;
    AssistantPermissionsSheet &sheet() const { return m_sheet; }
    // A row's registered interface for assistive technology, made by
    // `make` on first use; kept while the list lives.
    QAccessibleInterface *accessibleRow(const std::string &id, const std::function<QAccessibleInterface *(const std::string &)> &make);
    QAccessibleInterface *accessibleRowIfMade(const std::string &id) const;

    // The row rectangles in viewport coordinates, by row id.
    std::optional<QRect> rowRect(const std::string &id) const;
    // Where a row's source badge lies, in viewport coordinates.
    QRectF badgeRect(const QRect &rowBox, PermissionRule::Source source) const;
    // The context menu the row would show (built afresh; caller owns it).
    QMenu *contextMenuFor(const std::string &id, QWidget *parent);
    void relayout();
    void scrollToRow(const std::string &id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Line {
        int top = 0;
        int height = 0;
        std::optional<size_t> section; // a heading
        std::optional<PermissionRow> row;
    };
    const Line *lineAt(QPoint viewportPoint) const;

    AssistantPermissionsSheet &m_sheet;
    std::vector<Line> m_lines;
    int m_contentHeight = 0;
    std::optional<std::string> m_hover;
    std::map<std::string, unsigned> m_accessibleRows;
};

// The permissions of the `claude` agent in a chat's workspace, as a
// window-modal sheet of 560 × 520: every allow, ask and deny rule and extra
// folder the agent reports (asked of a short-lived `claude`), with where
// each comes from. Rules of the three settings files can be added, edited
// and deleted; the others are shown read-only. Every write raises the
// permissions revision (so the next turn starts a fresh session) and asks
// the agent again. A fresh model each time it opens; deleted on close.
// Main thread.
class AssistantPermissionsSheet final : public QDialog {
public:
    // `workspaceRoot`: the chat's workspace folder, none without one.
    // `cli` (may be null: the installed `claude`) is asked for the rules.
    AssistantPermissionsSheet(std::optional<std::string> workspaceRoot, QWidget *parent, const AgentCLI *cli = nullptr);
    ~AssistantPermissionsSheet() override;

    PermissionsPanelModel &model() { return *m_model; }
    const std::optional<std::string> &workspaceRoot() const { return m_root; }
    // The sections and rows for the current filter, computed afresh.
    std::vector<PermissionSection> sections() const;
    std::vector<PermissionRow> rows() const { return visibleRows(sections()); }
    std::string filter() const;

    QLineEdit *filterField() const { return m_filter; }
    QToolButton *clearFilterButton() const { return m_clear; }
    PermissionsListView *list() const { return m_list; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *doneButton() const { return m_done; }
    QLabel *subtitle() const { return m_subtitle; }
    // The banner texts shown, in order.
    std::vector<QString> banners() const;
    // The text over an empty list ("No rules yet — everything asks.",
    // "No match."), empty when rows show or while loading.
    QString emptyText() const;
    bool showsProgress() const;
    // The open rule editor, if any.
    PermissionEditor *editor() const;

    // The list's actions.
    void moveSelection(int delta);
    bool editSelected();
    bool deleteSelected();
    void edit(const PermissionSubject &subject);
    void deleteRow(const PermissionRow &row);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class PermissionsListView;
    void refresh();
    void commitEdit(const PermissionSubject &subject, const PermissionEditResult &result);
    void reload();

    std::optional<std::string> m_root;
    std::unique_ptr<PermissionsPanelModel> m_model;
    bool m_loadStarted = false;
    QLabel *m_subtitle;
    QWidget *m_capsule;
    QLineEdit *m_filter;
    QToolButton *m_clear;
    QVBoxLayout *m_banners;
    std::vector<QLabel *> m_bannerLabels;
    PermissionsListView *m_list;
    QLabel *m_empty;
    QProgressBar *m_progress;
    QPushButton *m_add;
    QPushButton *m_done;
    QPointer<PermissionEditor> m_editor;
    std::vector<Connection> m_observed;
};

} // namespace tamb
