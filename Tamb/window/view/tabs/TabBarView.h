#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Observable.h"
#include "foundation/Uuid.h"
#include "window/tabs/TabBarGeometry.h"
#include "window/view/tabs/TabBarController.h"
#include "window/view/tabs/TabCapsule.h"

class QMenu;
class QTimer;

namespace tamb {

class AppModel;
class EditorPane;
class EditorTab;
class FadingTitle;

// The tab bar of one pane: its tabs as a row of capsules along the pane's
// top. The row is laid out unchanged when every tab fits, and scrolls with
// a scrim at each end when they do not (never switching between the two
// during a drag). A click selects a tab, a click in its close slot closes
// it, a drag reorders it live, and a drag off the bar tears it out into a
// platform drag to another pane or a split zone. Tabs, files dropped on the
// bar land in it. Every decision is the controller's and the geometry's;
// this view lays out, paints and feeds them the pointer.
//
// Its x coordinates ("bar space") start at its leading edge; a row at rest
// starts at x = 10. Main thread only.
class TabBarView final : public QWidget {
public:
    struct Services {
        TabBarController::Services controller;
        std::function<double()> mediaTime;  // null: the monotonic clock
        FrameLinkFactory frameLinks;        // null: a 60 Hz timer
        // The window counts as key (tests); null: the window's own state.
        std::function<bool()> keyWindow;
        // Builds a tab's context menu; null: no menu.
        std::function<QMenu *(const std::shared_ptr<EditorTab> &tab, QWidget *parent)> tabMenu;
    };

    TabBarView(std::shared_ptr<AppModel> model, std::shared_ptr<EditorPane> pane, Services services,
               QWidget *parent = nullptr);
    ~TabBarView() override;

    // Paints every tab bar again: a chat's state, which its tab's icon
    // shows, changed.
    static void refreshChatIcons();
    // Whether a chat tab's icon moves now (the bar paints on a frame timer).
    bool animatingIcons() const;

    TabBarController &controller() { return *m_controller; }
    const std::shared_ptr<TabBarGeometry> &geometry() const { return m_geo; }
    bool isOverflow() const { return m_overflow; }
    double scrollOffset() const { return m_scroll; }
    // The colour the scrims fade into; dark follows the palette unless set.
    void setDarkOverride(std::optional<bool> dark);
    bool dark() const;

    // Lays the row out now (slot frames, edges, the scrolling choice).
    void relayout();
    // The capsule of a tab as it shows now, in bar space; none when the
    // tab is not in the row.
    std::optional<QRectF> capsuleRect(const Uuid &tabID) const;
    std::optional<Uuid> hoveredTab() const { return m_hovered; }
    bool closeHovered() const { return m_closeHovered; }
    std::string rowSignature() const { return m_signature; }

    // Scrolls the row (clamped); the tab row's clip.
    void scrollTo(double offset);
    double documentWidth() const { return m_rowWidth; }
    double visibleWidth() const;

    // The platform drag of a torn-out tab starts from here: its payload and
    // picture. QDrag::exec returns at once offscreen; the outcome is read
    // from the pane's tabs afterwards.
    void startTearOutDrag(const Uuid &tabID, QPointF grabLocal);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Item {
        std::shared_ptr<EditorTab> tab;
        TabCapsule::Look look;
        double width = 0;
        double rowX = 0;   // in the row, before scrolling
        double shownX = 0; // as painted now (slides toward rowX)
    };
    struct Press {
        Uuid tabID;
        QPointF start;     // bar space, at the press
        QPointF grabLocal; // in the capsule
        bool dragging = false;
        // Where the last move put the pointer, in bar space: the edge
        // scroll keeps dragging from there between moves.
        std::optional<QPointF> last;
    };

    bool keyWindow() const;
    TabCapsule::Scheme scheme() const;
    QColor scrimBackground() const;
    void watchModel();
    void rebuildItems(bool slide);
    void placeItems(bool slide);
    const Item *itemAt(QPointF point) const;
    void updateHover(QPointF point);
    void resyncHover();
    void clearHover();
    void activate(const std::shared_ptr<EditorTab> &tab);
    void close(const std::shared_ptr<EditorTab> &tab);
    void tick();
    void ensureTicking();
    void armReveal();
    void followActive();
    void scrollActiveIntoView();
    void edgeScroll(QPointF barPoint);
    FadingTitle &fadeFor(const Uuid &id);
    Qt::DropAction dragUpdate(const QMimeData &data, QPointF at, Qt::DropActions possible);
    void dragCleared();

    std::shared_ptr<AppModel> m_model;
    std::weak_ptr<EditorPane> m_pane;
    Services m_services;
    std::shared_ptr<TabBarGeometry> m_geo;
    std::unique_ptr<TabBarController> m_controller;
    std::shared_ptr<TabRowClip> m_clip;
    std::optional<bool> m_darkOverride;
    std::vector<Item> m_items;
    std::map<Uuid, std::unique_ptr<FadingTitle>> m_fades;
    std::string m_signature;
    double m_rowWidth = 0;
    double m_scroll = 0;
    bool m_overflow = false;
    std::optional<double> m_gapX; // the gap's place in the row
    // The row as last drawn: a pass that leaves it so (a key in the editor
    // rebuilds the row) draws nothing again.
    struct DrawnRow {
        std::vector<std::tuple<TabCapsule::Look, double, double>> capsules; // look, width, shown x
        double scroll = 0;
        std::optional<double> gapX;
        bool overflow = false;
        bool operator==(const DrawnRow &) const = default;
    };
    std::optional<DrawnRow> m_drawnRow;
    std::optional<Uuid> m_hovered;
    bool m_closeHovered = false;
    std::optional<Press> m_press;
    QTimer *m_frameTimer = nullptr;
    QTimer *m_iconFrames = nullptr;
    QTimer *m_edgeTimer = nullptr;
    double m_lastTick = 0;
    // The floating copy gliding into its slot after a drag.
    std::optional<double> m_floatShown;
    bool m_settling = false;
    // The reveal of the active tab.
    double m_revealDeadline = 0;
    double m_lastRevealScroll = 0;
    std::optional<double> m_scrollAnimationFrom, m_scrollAnimationTo;
    double m_scrollAnimationStart = 0;
    size_t m_knownTabCount = 0;
    int m_knownRevealRequest = 0;
    std::string m_knownAssistantTitle;
    bool m_onScreen = false;
    std::vector<Connection> m_tabConnections;
    Connection m_modelChanged, m_tabsChanged, m_activeTabChanged, m_documentChanged, m_controllerChanged, m_rampsA,
        m_rampsB;
};

} // namespace tamb
