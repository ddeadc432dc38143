#pragma once

#include <QtGui/QPixmap>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Observable.h"
#include "git/GitLog.h"
#include "sidebar/view/SidebarListView.h"

class QMenu;
class QStandardItem;
class QStandardItemModel;
class QVariantAnimation;

namespace tamb {

class AvatarStore;

// A repository's commits as a sidebar list, newest first, with a last row
// that loads more. Rows are painted by the list: summary and date, the
// short hash, up to three avatars, the authors and the ref chips. The list
// runs no git command: its owner supplies the commits and pages, and gets
// the user's actions through the closures. Showing the "more" row while no
// page loads asks the owner for the next page. Main thread only.
class GitHistoryListView final : public SidebarListView, private SidebarListHandler {
public:
    static constexpr int commitRowHeight = 46;
    static constexpr int moreRowHeight = 28;

    struct Inputs {
        std::vector<GitCommit> commits;
        bool hasMore = false;
        bool isLoading = false;
        int topInset = 0;
        int bottomInset = 0;
        // The hash to select from outside.
        std::optional<std::string> selected;
        int focusRequest = 0;
        // When set: where, in the list's own coordinates, the first row's
        // text should start; the top inset is worked out from it.
        std::optional<double> firstRowInkTop;
    };

    // A null store is the application's.
    explicit GitHistoryListView(AvatarStore *store = nullptr, QWidget *parent = nullptr);
    ~GitHistoryListView() override;

    std::function<void()> onLoadMore;
    std::function<void()> onBack;
    std::function<void()> onEscape;
    // Opens a commit; the flag is true when Ctrl or Alt is held.
    std::function<void(const GitCommit &, bool)> onOpen;
    // When set, a selection calls it instead of onOpen.
    std::function<void(const GitCommit &)> onSelect;
    std::function<void(const GitCommit &)> onBranchFrom;
    std::function<void(const GitCommit &)> onTagAt;
    std::function<void()> onStepIn;
    // The current time, for the dates (the system's when unset).
    std::function<Date()> now;

    void apply(Inputs inputs);
    // The selection given alone, the rows and the rest as last applied
    // (as apply with the same rows would take it, without comparing them).
    void applySelected(const std::optional<std::string> &selected);
    const std::vector<GitCommit> &commits() const { return m_commits; }
    bool hasMore() const { return m_hasMore; }
    bool isLoading() const { return m_isLoading; }

    std::optional<GitCommit> commitAt(int row) const;
    bool isMoreRow(int row) const { return m_hasMore && row == int(m_commits.size()); }
    // The text of the "more" row.
    QString moreText() const;
    // The context menu of a row, or none for the "more" row.
    QMenu *menuForRow(int row);

    // One chip of a commit row: what it shows, and whether it is a tag or
    // the overflow chip.
    struct Chip {
        std::string text;
        bool isTag = false;
        bool isOverflow = false;
        double width = 0;
        friend bool operator==(const Chip &, const Chip &) = default;
    };
    // The chips of a row's second line, rightmost first, for refs and the
    // room between the author text's start and the line's end.
    static std::vector<Chip> chips(const std::vector<std::string> &refs, double authorStart, double lineEnd,
                                   double authorWidth, const std::function<double(const std::string &)> &measure);
    // What a ref shows on its chip, and whether it is a tag.
    static std::pair<std::string, bool> chipText(const std::string &ref);
    // The avatar rows: the author, then the co-authors, at most 3.
    static std::vector<GitPerson> people(const GitCommit &commit);

    // For tests: how often the rows were rebuilt whole, and the rows last
    // inserted at the top.
    int reloads() const { return m_reloads; }
    int lastPrepended() const { return m_lastPrepended; }
    // How far the rows are still drawn above their places while commits
    // prepended at the top slide in (negative; 0 at rest).
    double slideOffset() const { return m_slideOffset; }
    // The top inset in force.
    int topInset() const { return viewportMargins().top(); }
    // The top inset that puts the first row's text at `inkTop`.
    static double insetForInkTop(double inkTop, const QFont &font);

    // A commit row's tooltip: its summary.
    QString toolTipAt(const QPoint &viewportPoint) const;

protected:
    bool viewportEvent(QEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    // SidebarListHandler
    bool canSelect(int row) override;
    void focusDidChange() override;
    void stepIn(int row) override;
    void stepOut(int row) override;
    void activate(int row) override;
    void escape() override;

    AvatarStore &store() const;
    void applySelection(const std::optional<std::string> &hash, bool scroll);
    void applyInbound();
    void requestMore() const;
    void applyInkTop(const std::optional<double> &inkTop, int topInset);
    void drawCommit(QPainter &painter, const QRectF &row, const GitCommit &commit, bool selected, bool focused) const;
    void drawMore(QPainter &painter, const QRectF &row) const;
    QStandardItem *makeRow(bool more) const;

    // A commit row as last drawn, with what its picture shows. Most of a
    // row's cost is shaping its words, and a held arrow that scrolls the
    // list draws every row again each step: a row whose words, width,
    // selection, colours and pictures are the same is copied instead.
    struct DrawnRow {
        GitCommit commit;
        QString date;
        double width = 0;
        double scale = 1;
        bool selected = false;
        bool focused = false;
        qint64 colours = 0;
        std::vector<const QImage *> avatars;
        QPixmap picture;
        bool shows(const DrawnRow &other) const;
    };
    // The avatar images a commit's row draws now (none when avatars are off).
    std::vector<const QImage *> avatarImages(const GitCommit &commit) const;

    AvatarStore *m_store;
    QStandardItemModel *m_model;
    std::vector<GitCommit> m_commits;
    bool m_hasMore = false;
    bool m_isLoading = false;
    std::optional<std::string> m_inbound;
    bool m_applyingSelection = false;
    bool m_rightPress = false;
    mutable bool m_morePending = false;
    // Rows applied and not yet drawn, while the developer log is on.
    bool m_drawnUnlogged = false;
    int m_reloads = 0;
    int m_lastPrepended = 0;
    double m_slideOffset = 0;
    QVariantAnimation *m_slide = nullptr;
    Connection m_avatarChanges;
    mutable std::vector<DrawnRow> m_drawnRows;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
