#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Observable.h"
#include "workspace-tools/search/SearchMatch.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace tamb {

class WorkspaceSearchState;
class SearchResultsList;

// The sidebar's find-in-workspace panel over the window's search state:
// the query with its case and pattern toggles and filters, a one-line
// status (searching, an error, the count, search again when files
// changed), and the results file by file. Files fold on a click; a click
// on a match selects it (Ctrl or Shift adds lines of the same file) and
// opens it through `onOpenMatch`; matches and files can be dragged to the
// editor. Return in the query runs the search again; Escape in a field
// calls `onEscape`. In the results ↑ and ↓ move the selection through the
// matches, Return opens the selected one and hands the keyboard on with
// `onEscape` (the host gives it to the editor, now at the match), and
// Escape goes back to the query. Main thread only.
class SearchResultsView final : public QWidget {
public:
    using OpenMatch = std::function<void(const SearchFileResult &file, const SearchMatch &match, bool extend)>;

    SearchResultsView(WorkspaceSearchState &search, std::optional<std::string> rootURL, OpenMatch onOpenMatch,
                      std::function<void()> onEscape = {}, QWidget *parent = nullptr);
    ~SearchResultsView() override;

    // A file row's context menu, when the host offers one.
    std::function<void(const std::string &url, const QPoint &globalPosition)> showFileMenu;

    QLineEdit *queryField() const { return m_query; }
    QToolButton *caseButton() const { return m_case; }
    QToolButton *regexButton() const { return m_regex; }
    QToolButton *filterButton() const { return m_filter; }
    QToolButton *rerunButton() const { return m_rerun; }
    QLineEdit *includeField() const { return m_include; }
    QLineEdit *excludeField() const { return m_exclude; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *emptyLabel() const { return m_empty; }
    SearchResultsList *list() const { return m_list; }

    // The status line's count: "7 results in 2 files", "2000+ results in 311 files".
    static std::string countText(int64_t matches, bool capped, int64_t files);
    // The folder shown beside a file's name: relative to the root, empty
    // at the root, absolute outside it.
    static std::string directoryText(const std::string &fileURL, const std::optional<std::string> &rootURL);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sync();
    void focusQuery();

    WorkspaceSearchState &m_search;
    std::optional<std::string> m_root;
    std::function<void()> m_onEscape;
    QLineEdit *m_query = nullptr;
    QToolButton *m_case = nullptr;
    QToolButton *m_regex = nullptr;
    QToolButton *m_filter = nullptr;
    QWidget *m_filters = nullptr;
    QLineEdit *m_include = nullptr;
    QLineEdit *m_exclude = nullptr;
    QCheckBox *m_hidden = nullptr;
    QLabel *m_status = nullptr;
    QToolButton *m_rerun = nullptr;
    QLabel *m_empty = nullptr;
    SearchResultsList *m_list = nullptr;
    int m_lastFocusRequest = 0;
    int m_lastScrollReset = 0;
    uint64_t m_lastRevision = 0;
    Connection m_changed;
};

// The rows of the results: a heading per file (unless folded, followed by
// its matching lines). Drawn by hand; the selection lives here and follows
// its lines through new results. It takes the keyboard (a click, Tab):
// then its selected match is ringed, the first one selected when none was,
// ↑ and ↓ move the selection (without opening), Return opens the match and
// calls `onChosen`, Escape calls `onEscape`. Main thread only.
class SearchResultsList final : public QAbstractScrollArea {
public:
    static constexpr int rowHeight = 24;

    struct MatchKey {
        std::string url;
        int64_t line = 0;
        std::string text;
        friend auto operator<=>(const MatchKey &, const MatchKey &) = default;
    };
    struct Row {
        const SearchFileResult *file = nullptr;
        const SearchMatch *match = nullptr; // none: the file's heading
    };

    SearchResultsList(WorkspaceSearchState &search, std::optional<std::string> rootURL, SearchResultsView::OpenMatch onOpenMatch,
                      QWidget *parent = nullptr);

    std::function<void(const std::string &url, const QPoint &globalPosition)> showFileMenu;
    std::function<void()> onChosen;
    std::function<void()> onEscape;

    std::vector<Row> rows() const;
    const std::set<MatchKey> &selected() const { return m_selected; }
    const std::set<std::string> &collapsed() const { return m_collapsed; }
    // A click on a row: a heading folds or unfolds its file; a match is
    // selected (added to the selection with `extend` in the same file) and
    // opened.
    void clickRow(size_t row, bool extend);
    // Follows the selected lines into new results.
    void reanchorSelection();
    void contentChanged();
    void scrollToTop();
    int rowAt(const QPoint &point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void startDrag(const Row &row);
    // The row of the match the keys move from: the last one clicked or
    // stepped to while it is selected, else the first selected one shown.
    std::optional<size_t> cursorRow(const std::vector<Row> &list) const;
    // Makes the match at `index` the selection alone, in view.
    void selectOnly(const std::vector<Row> &list, size_t index);
    void scrollToRow(size_t index);

    WorkspaceSearchState &m_search;
    std::optional<std::string> m_root;
    SearchResultsView::OpenMatch m_onOpenMatch;
    std::set<MatchKey> m_selected;
    std::optional<std::string> m_selectedFile;
    std::set<std::string> m_collapsed;
    std::optional<MatchKey> m_cursor;
    QPoint m_pressPoint;
    int m_pressRow = -1;
};

} // namespace tamb
