#pragma once

#include <QtCore/QRectF>
#include <QtGui/QBrush>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/ui/chatlist/AssistantSessionRow.h"
#include "foundation/JSONValue.h"
#include "sidebar/SidebarFoldHold.h"
#include "sidebar/view/SidebarListView.h"

class QLineEdit;
class QMimeData;
class QMenu;
class QTimer;
class QVariantAnimation;

namespace tamb {

// The chat list of the sidebar's Assistant mode: section headings and chat
// rows as one outline with foldable sections. It never changes a chat
// itself: clicks, keys, menus, renames and drags become calls of its
// callbacks, which the pane carries out on the window. A new row list that
// differs only in fold flags changes nothing; one that differs only in
// which chat is active refreshes in place; anything else reloads. Main
// thread only.
class AssistantSessionsListView final : public SidebarListView, private SidebarListHandler {
public:
    struct Callbacks {
        std::function<void(const AssistantSessionRow &, bool focus)> onSelect;
        std::function<void()> onNew;
        std::function<void(const std::string &title, bool folded)> onSectionFold;
        std::function<void(const Uuid &tab)> onCloseTab;
        std::function<void(const AssistantSessionRow &)> onToggleBookmark;
        std::function<void(const AssistantSessionRow &, const std::string &text)> onRename;
        std::function<void(const AssistantSessionRow &)> onFork;
        std::function<void(const AssistantSessionRow &, bool confirm)> onDelete;
        std::function<void(const std::string &)> onFilterChange;
        std::function<void()> onEscape;
    };
    static constexpr int rowHeight = 24;
    static constexpr int titleCut = 80;

    explicit AssistantSessionsListView(QWidget *parent = nullptr);
    ~AssistantSessionsListView() override;

    Callbacks callbacks;
    // The filter text as the pane holds it (Escape clears it first).
    std::string sidebarListFilter;

    void applyRows(std::vector<AssistantSessionRow> rows);
    // The room kept above the first row, and the room under the last one
    // that the rows scroll into (the pane's foot lies over it).
    void setInsets(int top, int bottom);
    // Rows fade along the list's bottom edge, under the pane's foot: a band
    // this high, at 30 % opacity at its top and 12 % at the edge.
    static constexpr double footFadeHeight = 34;
    static constexpr double footFadeTop = 0.3;
    static constexpr double footFadeBottom = 0.12;
    const std::vector<AssistantSessionRow> &sourceRows() const { return m_rows; }
    // The rows on screen, folded sections' chats left out, in order; every
    // row number of this class counts these.
    std::vector<AssistantSessionRow> visibleRows() const;
    int visibleRowOf(const std::string &id) const;
    // A visible row's rectangle in the viewport.
    QRect rowRect(int row) const;
    bool sectionFolded(const std::string &headingID) const;
    // Folds or unfolds the section of a heading row; false for other rows
    // and headings that cannot fold.
    bool toggleSection(int row);

    bool canRename(int row) const;
    // Whether x (viewport coordinates) lies on a chat row's title text, or
    // within 2 points after it.
    bool onTitleText(int row, double x) const;
    void beginRename(int row);
    // Starts renaming the open chat of that tab once the list shows it.
    void renameTab(const Uuid &tab);
    bool isRenaming() const { return m_editingRowID.has_value(); }
    QLineEdit *renameField() const { return m_editor; }
    // The row's menu, built afresh (the caller owns it); none for headings.
    QMenu *menuForRow(int row);
    // What dragging a row carries (the caller owns it): a stored chat as a
    // sidebar drag; none for other rows.
    QMimeData *dragData(int row) const;
    // The picture under the pointer while a row is dragged: its title after
    // the chat-bubbles symbol.
    QPixmap dragPicture(int row) const;
    // Where a heading row's add button is drawn, in the viewport; none for
    // other rows.
    std::optional<QRectF> addButtonRect(int row) const;
    // The heading whose add button shows its backdrop under the pointer.
    const std::optional<std::string> &hoveredButton() const { return m_hoveredButton; }
    // The tip at a viewport point: a chat's whole title, a heading's fold
    // or its add button's action.
    std::optional<QString> toolTipAt(QPoint point) const;
    // Scrolls the active chat into view when it is not wholly visible
    // between the insets.
    void reveal();
    // The chat row marked while its menu is open.
    const std::optional<std::string> &menuRowID() const { return m_menuRowID; }
    // A selection sync that waits for the press under way to end.
    bool selectionSyncDeferred() const { return m_selectionSyncDeferred; }
    // The old title a row shows while its title fade waits for the turn
    // after the reload that changed it.
    std::optional<std::string> heldTitle(const std::string &rowKey) const;
    // What the list shows, for the running instance's report of its
    // windows: each visible row's id, text and whether it is active, with
    // its middle in the window's coordinates, and the Open heading's add
    // button's.
    JSONValue report() const;

    // The list's clock, in seconds: its inks, its fades and how long it has
    // held the keyboard (tests set their own).
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    // Whether the live inks are being animated (only while a chat works).
    bool animatingInk() const;
    // How many times a selected row's band was drawn as its rounded shape
    // (a repaint within its flat middle fills that alone).
    int roundedBandDraws() const { return m_roundedBandDraws; }
    // The per-chat phase of a working chat's ink (the live ink's seed of
    // the tab's id).
    static double inkSeed(const Uuid &tab);
    // The phase a chat's live ink runs at: its seed plus its place in the
    // window (the point at the title's left middle, from the window's top
    // left), so rows in different places show one continuous sweep.
    static double inkPhase(double seed, QPointF inWindow);
    // The brush a title's letters are drawn with, for a row's ink in the
    // box the title's text takes: the white shimmer of a selected working
    // chat, or the attention amber; none: flat colour, or (for a working
    // chat that is not selected) the live ink, which the label painter of
    // the live ink draws. `label` is the appearance's label colour, which
    // the attention amber leans towards.
    static std::optional<QBrush> titleBrush(const AssistantSessionRow &row, bool emphasized, const QRectF &title, QPointF inWindow,
                                            double now, bool dark, const QColor &label);
    // The same for an ink of the row's chat (a fading look).
    static std::optional<QBrush> inkBrush(AssistantSessionRow::Ink ink, double seed, bool emphasized, const QRectF &title, QPointF inWindow,
                                          double now, bool dark, const QColor &label);

    // A title changing under its row plays a fade: the added tail fades in
    // (grow), the dropped tail fades out (shrink), or the old title gives
    // way to the new (cross). It ends 0.55 s after it starts.
    static constexpr double titleFadeSeconds = 0.55;
    struct TitleFadeShown {
        enum class Kind { Grow, Shrink, Cross };
        Kind kind;
        QString from;
        QString to;
        friend bool operator==(const TitleFadeShown &, const TitleFadeShown &) = default;
    };
    std::optional<TitleFadeShown> titleFade(const std::string &rowKey) const;
    // A row whose ink changed cross-fades from its old look over 0.35 s.
    static constexpr double inkFadeSeconds = 0.35;
    std::optional<AssistantSessionRow::Ink> inkFadingFrom(const std::string &rowKey) const;
    // Folding a section slides the rows below its heading; list changes
    // that come meanwhile wait for the end.
    static constexpr int foldMilliseconds = 200;
    bool folding() const;

    int reloads() const { return m_reloads; }
    int inPlaceUpdates() const { return m_inPlaceUpdates; }

    // "…" after the first 80 characters, trimmed, for longer titles.
    static std::string cutTitle(const std::string &title);
    // A chat row's title (13 points) and detail (11 points) fonts.
    QFont titleFont() const { return font(); }
    QFont detailFont() const;
    // Where a chat row's detail, bookmark mark and title go in its rectangle.
    struct Columns {
        std::optional<QRectF> detail;
        std::optional<QRectF> bookmark;
        QRectF titleField; // the title's whole field
        QRectF title;      // where its text is drawn: 2 points inside the field
    };
    // The bookmark mark's picture.
    static constexpr QSizeF bookmarkSize{8, 11};
    Columns columnsOf(const AssistantSessionRow &row, const QRectF &rect) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragRow(const AssistantSessionRow &row);
    QPixmap dragPicture(const AssistantSessionRow &row) const;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    int contentHeight() const override;

private:
    // SidebarListHandler
    bool canSelect(int row) override;
    void focusDidChange() override;
    void stepIn(int row) override;
    void stepOut(int row) override;
    void activate(int row) override;
    void deleteRow(int row, bool confirm) override;
    void escape() override;
    bool isEditing() const override { return isRenaming(); }
    std::string filterText() const override { return sidebarListFilter; }
    void setFilterText(const std::string &text) override;

    void reload();
    void applyFolds();
    void syncSelection();
    // The source index of a visible row; -1 outside.
    int sourceIndex(int row) const;
    const AssistantSessionRow *rowAt(int row) const;
    int headingOf(int source) const;
    void open(const AssistantSessionRow &row, bool focus);
    // The press's tracking has ended: the chat last selected during it
    // opens, or a sync put off meanwhile runs.
    void finishPress();
    void queueFadeStep();
    void endRename();
    QRect titleRect(int row) const;

    std::vector<AssistantSessionRow> m_rows;
    std::vector<int> m_visible;
    class RowsModel;
    RowsModel *m_model;
    std::map<std::string, bool> m_sectionFolds;
    bool m_applyingSelection = false;
    std::optional<std::vector<AssistantSessionRow>> m_pendingRows;
    std::optional<std::string> m_editingRowID;
    bool m_editCancelled = false;
    bool m_ending = false;
    QLineEdit *m_editor = nullptr;
    std::optional<std::string> m_menuRowID;
    // The heading whose add button the pointer rests on.
    std::optional<std::string> m_hoveredButton;
    void setHoveredButton(std::optional<std::string> id);
    // A press that selects several chats opens the first at once and the
    // last when it ends.
    bool m_pressing = false;
    bool m_pressOpenedARow = false;
    std::optional<AssistantSessionRow> m_pendingPressOpen;
    std::optional<int> m_pressRow;
    // The stored chat a left press came down on, as it was then: the press
    // opens it at once, which takes its row out of Recent, and a drag that
    // the press goes on into still carries that chat.
    std::optional<AssistantSessionRow> m_pressedStored;
    bool m_pressWasSelected = false;
    bool m_pressMayRename = false;
    QPoint m_pressPoint;
    std::optional<double> m_focusedAt;
    QTimer *m_debouncedOpen;
    std::optional<AssistantSessionRow> m_debouncedRow;
    int m_reloads = 0;
    int m_inPlaceUpdates = 0;
    std::function<double()> m_clock;
    void followInk();

    // Fades of titles and inks, by row key.
    struct TitleFadeRun {
        TitleFadeShown shown;
        double startedAt = 0;
        // Pictures made at the first paint, for one width, ink and scale.
        QImage lower, upper;
        double upperX = 0;
        QString preparedFor;
        bool prepared = false;
    };
    struct InkFadeRun {
        AssistantSessionRow::Ink from;
        double startedAt = 0;
    };
    mutable std::map<std::string, TitleFadeRun> m_titleFades;
    // Titles as shown (cut to their room) and their widths, in one font.
    struct ShownTitle {
        QString text;
        double width = 0;
    };
    struct ShownTitles {
        QFont font;
        std::map<std::pair<QString, int>, ShownTitle> titles;
    };
    mutable ShownTitles m_shownTitles;
    std::map<std::string, InkFadeRun> m_inkFades;
    QTimer *m_fadeFrames;
    void startFades(const std::map<std::string, std::string> &titles, const std::map<std::string, AssistantSessionRow::Ink> &inks);
    void dropFinishedFades();
    void drawRowContent(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // Fades what is painted in the image (the viewport's stretch from
    // `top`) along the list's bottom edge.
    void fadeAlongFoot(QImage &image, double top) const;
    // Grabs made for a fold slide are left unfaded; the slide fades once.
    bool m_unfaded = false;
    // While a frame of moving ink repaints part of the list: that part.
    std::optional<QRect> m_partialPaint;
    mutable int m_roundedBandDraws = 0;
    bool m_selectionSyncDeferred = false;
    // Old titles shown until the fade step after a reload.
    std::map<std::string, std::string> m_heldRenames;
    bool m_fadeStepQueued = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    void paintTitle(QPainter *painter, const AssistantSessionRow &row, const QRectF &titleBox, bool emphasized, const QPalette &palette) const;

    // The fold's slide: the list as it was and as it is, composed while
    // the section's rows open or close under its heading.
    SidebarFoldHold m_foldHold;
    QVariantAnimation *m_foldAnimation = nullptr;
    QPixmap m_foldBefore, m_foldAfter;
    int m_foldTop = 0;
    int m_foldHeight = 0;
    bool m_foldCloses = false;
};

} // namespace tamb
