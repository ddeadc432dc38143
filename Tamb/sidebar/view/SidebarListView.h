#pragma once

#include <QtCore/QMargins>
#include <QtCore/QPointer>
#include <QtWidgets/QTreeView>

#include <chrono>
#include <memory>
#include <optional>

#include "sidebar/SidebarListKeys.h"
#include "sidebar/SidebarRowGlide.h"

class QPainter;
class QTimer;

namespace tamb {

// The list view the sidebar's other lists share (source-control changes
// and history, run tasks, chats, the repository navigator): rows painted
// by their list's delegate, the shared keyboard map (SidebarListKeys) sent
// to the list's handler, focus bookkeeping, focus requests, a press below
// the last row clearing the selection (dragged on, it moves the window),
// the animated fold toggle, and the row glide when the keyboard moves the
// selection out of the comfortable part. Main thread only.
class SidebarListView : public QTreeView {
public:
    explicit SidebarListView(QWidget *parent = nullptr);
    ~SidebarListView() override;

    // The list's owner; held weakly by the owner's own lifetime.
    void setHandler(SidebarListHandler *handler) { m_handler = handler; }
    SidebarListHandler *handler() const { return m_handler; }
    // The moment the list last took the keyboard; none while it has not.
    const std::optional<std::chrono::steady_clock::time_point> &focusedSince() const { return m_focusedSince; }
    // A counter from the list's model: each new positive value asks for
    // the keyboard, at once while the list is on screen (keys typed right
    // after come here, and a later move elsewhere stands), else on the
    // next turn.
    void applyFocusRequest(int request);
    // Selects a row as the keyboard does, gliding to it when needed.
    void selectRow(int row);
    int selectedRow() const;
    int rowCountFlat() const;
    // How many rows Page Up and Page Down move: the rows shown at once, but
    // one.
    int pageRows() const;
    // The index shown at a row counted from the top, folded rows left out.
    QModelIndex indexForFlatRow(int row) const;
    // The room kept around the rows (a list's insets). The tree view sets
    // its viewport margins for its header on every geometry pass, so a
    // list's own margins are kept here and put back after each pass.
    void setListMargins(const QMargins &margins);
    const QMargins &listMargins() const { return m_listMargins; }
    // Room under the last row that the list scrolls into, as a scroll
    // view's bottom content inset: rows pass under a foot laid over the
    // list's bottom, and the last one can still be scrolled clear of it.
    // Keyboard glides keep rows out of it. 0 leaves the scroll range as
    // the tree view makes it.
    void setBottomContentInset(int inset);
    int bottomContentInset() const { return m_bottomContentInset; }
    // A strip along the top of the list's viewport that lies out of sight
    // (a list whose viewport reaches above its own top, so that the room
    // above its first row can scroll away with the rows): rows the
    // keyboard moves to, and rows scrolled into view, stay below it.
    void setClippedTop(int points);
    int clippedTop() const { return m_clippedTop; }
    // Room above the first row that scrolls away with the rows. The list's
    // model holds `topRoomRows()` rows there that draw nothing and take no
    // selection, and the viewport reaches up out of sight by what those
    // rows hold beyond the room. A list that sat at its top stays there.
    // `Covered` room lies under something laid over the list (a header):
    // the keyboard keeps rows out of all of it; `Open` room only out of the
    // part out of sight. `minimumRows` room rows stay in the model even
    // without room. A list gives its row height and kind once, then sets
    // the room as it changes.
    enum class TopRoom { Open, Covered };
    void setTopRoomRows(int rowHeight, TopRoom kind, int minimumRows = 0);
    void setTopRoom(int points);
    int topRoom() const { return m_topRoom; }
    int topRoomRows() const { return m_topRoomRows; }
    // Where the vertical scroller starts, as a scroll view's top scroller
    // inset: `points` below the room above the first row (above it when
    // negative), down to the list's foot. Until a list sets one the
    // scroller runs the list's whole side.
    void setScrollerTop(int points);
    const std::optional<int> &scrollerTop() const { return m_scrollerTop; }
    // Whether a keyboard glide is still moving the rows.
    bool isGliding() const { return m_glide.wantsFrames(); }
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    // Folds or opens a row with its animation: an opening slides its rows
    // in as the tree view animates it; a fold takes a picture of the rows
    // it hides, folds at once, and slides the picture up into the row
    // while it fades, over `foldSeconds`.
    static constexpr double foldSeconds = 0.19;
    void toggleExpanded(const QModelIndex &index);
    // The picture of a fold while it slides (a view over the rows), or none.
    QWidget *foldSnapshot() const { return m_foldSnapshot; }
    // How many window drags the empty area below the rows has started.
    int windowDragsStarted() const { return m_windowDrags; }

    // The context-menu (or inline-edit) marker over a row: an accent
    // outline inset 9 from the left and 10.5 from the right.
    static void paintMenuTargetMarker(QPainter &painter, const QRectF &row, const QColor &accent);

protected:
    // The keyboard shows in the selected row's band; with no row selected
    // (an empty list, or none chosen) a ring round the list shows it
    // instead. Painted over the rows by a list's paint.
    void paintRingWhileNothingIsSelected();
    // Whether the key being handled is a held key's repeat: a list whose
    // selection opens its row opens only the row such keys stop on.
    bool handlingKeyRepeat() const { return m_keyRepeat; }
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void updateGeometries() override;
    // The rows' whole height, for the bottom content inset; a list whose
    // rows it knows gives it exactly.
    virtual int contentHeight() const;
    // The number of room rows changed: the list makes its rows again.
    virtual void topRoomRowsChanged() {}

private:
    void applyBottomContentInset();
    // The scroll area lays the scroller out along the whole side on each
    // of its passes; it is put back where the list wants it after each.
    void placeScroller();
    QWidget *scrollerHolder() const;

    SidebarListHandler *m_handler = nullptr;
    QMargins m_listMargins;
    int m_bottomContentInset = 0;
    int m_clippedTop = 0;
    int m_topRoom = 0;
    int m_topRoomRows = 0;
    int m_topRoomRowHeight = 0;
    int m_topRoomMinimumRows = 0;
    TopRoom m_topRoomKind = TopRoom::Open;
    std::optional<int> m_scrollerTop;
    bool m_placingScroller = false;
    bool m_applyingInset = false;
    bool m_keyRepeat = false;
    std::optional<std::chrono::steady_clock::time_point> m_focusedSince;
    int m_focusRequest = 0;
    SidebarRowGlide m_glide;
    std::optional<QPointF> m_emptyPressAt;
    int m_windowDrags = 0;
    QPointer<QWidget> m_foldSnapshot;
    QTimer *m_frames = nullptr;
    std::chrono::steady_clock::time_point m_lastFrame;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
