#pragma once

#include <QAbstractScrollArea>
#include <QMenu>
#include <QFrame>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Observable.h"
#include "language/DocumentDiagnostics.h"
#include "language/view/ProblemMarks.h"

class QLabel;

namespace tamb {

class ProblemsWorkspace;
class EditorTab;
class ProblemsListView;

// The rows of the problems list: a focusable scroll area that draws only
// the rows in view. Its keys (Up, Down, Return) and clicks go to the list.
class ProblemRowsArea final : public QAbstractScrollArea {
public:
    explicit ProblemRowsArea(ProblemsListView &list);
    // The rows' tops in content coordinates, one more than the rows.
    void setRows(std::vector<int> tops);
    // A row's rectangle in viewport coordinates.
    QRect rowRect(int index) const;
    std::optional<int> rowAt(const QPoint &viewportPoint) const;
    // Scrolls by the least amount that shows the row.
    void scrollToRow(int index);
    // How many rows Page Up and Page Down move the selection.
    int pageRows() const;
    static constexpr int stackInset = 7;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void syncScrollRange();
    ProblemsListView &m_list;
    std::vector<int> m_tops{0};
    std::optional<int> m_hoveredRule;
};

// The Problems panel: the problems of the document the window's Problems
// list refers to, one row each, or a one-line state message when there is
// nothing to list; a failure banner above the rows when a linter failed.
// Arrows move the selection and reveal the problem while the list keeps
// the keyboard; Return reveals; a row's menu fixes, runs a code action or
// ignores. It reads everything from the window model and its lint state
// and follows them. 360 wide; its height is estimated once, when it first
// shows, and then kept. Main thread.
class ProblemsListView final : public QFrame {
public:
    explicit ProblemsListView(std::shared_ptr<ProblemsWorkspace> model, QWidget *parent = nullptr);
    ~ProblemsListView() override;

    static constexpr int panelWidth = 360;
    // 42 per problem and 17 per related place, plus 14; 120 to 360.
    static int estimatedHeight(const std::vector<Diagnostic> &results);

    // What the panel shows.
    enum class Shows { NoDocument, Linting, NotLinted, NoLinter, Clean, Rows, FailedMessage, FailedWithRows };
    static Shows showsFor(bool hasDocument, const std::optional<DocumentDiagnostics> &record, bool lintingThisTab);
    // The state message's mark and text (empty for the rows).
    struct Message {
        std::optional<ProblemMark> mark; // none: no icon ("Linting…") or a plain symbol
        QString symbol;                  // "doc", "ellipsis", "checkmark.seal", "checkmark.circle", "exclamationmark.triangle"
        QString text;
    };
    static Message messageFor(Shows shows, const std::optional<DocumentDiagnostics> &record);

    Shows shows() const { return m_shows; }
    const std::vector<Diagnostic> &results() const { return m_results; }
    ProblemRowsArea *rowsArea() const { return m_rows; }
    QLabel *messageLabel() const { return m_messageText; }
    QWidget *banner() const { return m_banner; }
    QLabel *bannerLabel() const { return m_bannerText; }
    std::optional<int> frozenHeight() const { return m_frozenHeight; }

    // The list's operations.
    void rowTapped(int64_t position);
    void moveSelection(int step);
    void activateSelection();
    void consumePendingFocus();
    void relatedTapped(int row, int related);
    void openRule(int row);

    // A row's menu: "Fix" (or one item per code action when there are two
    // or more), then "Ignore".
    struct MenuItem {
        QString title;
        bool enabled = false;
        std::function<void()> run;
    };
    std::vector<MenuItem> menuItems(const Diagnostic &diagnostic) const;
    // Shows a row's menu at a global point (not modal); the last one shown
    // stays reachable until it closes.
    void showContextMenu(int row, const QPoint &globalPoint);
    QMenu *contextMenu() const { return m_menu; }
    // The panel went off screen (the popover was dismissed).
    std::function<void()> dismissed;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class ProblemRowsArea;
    void refresh();
    void watchDocument();
    void takeKeyboard(Qt::FocusReason reason);

    std::shared_ptr<ProblemsWorkspace> m_model;
    Shows m_shows = Shows::NoDocument;
    std::vector<Diagnostic> m_results;
    std::optional<DocumentDiagnostics> m_record;
    std::shared_ptr<EditorTab> m_document;
    std::optional<int> m_frozenHeight;
    QWidget *m_message = nullptr;
    QWidget *m_messageMark = nullptr;
    QLabel *m_messageText = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    ProblemRowsArea *m_rows = nullptr;
    QPointer<QMenu> m_menu;
    Connection m_stateChanged, m_modelChanged, m_documentChanged;
};

} // namespace tamb
