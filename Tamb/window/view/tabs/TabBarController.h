#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Observable.h"
#include "foundation/Uuid.h"
#include "foundation/panes/TabTransfer.h"
#include "window/tabs/TabBarGeometry.h"

namespace tamb {

class AppModel;
class Clock;
class DispatchQueue;
class EditorPane;
class EditorTab;
class WorkItem;
struct FileDropIntent;

// The state and the drag machine of one pane's tab bar, without a widget:
// live reordering under a floating copy, the settle on release, tearing a
// tab out into a platform drag and putting it back when no drop took it,
// the gap that opens where a tab from elsewhere would land, and drops of
// tabs and files on the bar. The view feeds it the pointer and paints what
// it holds; the window model does the moves.
//
// It installs the pane's tab-bar hooks (reserve a gap, land a tab in it,
// reveal a tab) while its bar is on screen, marked with its own token so a
// bar leaving the screen removes only its own.
//
// Holds the model and the pane weakly; once either is gone every step does
// nothing. Delayed steps run on the given main queue and clock and hold the
// controller weakly. Main thread only.
class TabBarController {
public:
    struct Services {
        DispatchQueue *mainQueue = nullptr; // null: the main thread
        Clock *clock = nullptr;             // null: the system clock
    };

    TabBarController(std::weak_ptr<AppModel> model, std::weak_ptr<EditorPane> pane,
                     std::shared_ptr<TabBarGeometry> geometry, Services services);
    ~TabBarController();
    TabBarController(const TabBarController &) = delete;
    TabBarController &operator=(const TabBarController &) = delete;

    // Something the view shows changed; `slide`: the change animates with
    // the slide spring.
    Signal<bool> changed;

    const std::shared_ptr<TabBarGeometry> &geometry() const { return m_geo; }
    const Uuid &hookToken() const { return m_hookToken; }

    // ---- The view's state ----
    bool fileHovering = false;
    std::optional<Uuid> dragID;
    double dragAnchorMidX = 0;
    std::optional<double> floatX;
    std::optional<Uuid> detachedTabID;
    std::optional<size_t> dragOriginalIndex;
    bool dropCommitted = false;
    bool restoring = false;
    bool dropSettling = false;
    std::optional<size_t> crossGapIndex;
    double crossGapWidth = 0;
    std::optional<Uuid> droppedTabID;

    // A drag is on in the bar (dragging, settling, torn out or restoring):
    // the bar keeps its layout and stops following its active tab.
    bool dragInProgress() const { return dragID || detachedTabID || restoring; }
    // The tab items are told the bar is busy: no hover shows.
    bool barBusy() const;
    // The pane's tabs in order, less a torn-out one.
    std::vector<std::shared_ptr<EditorTab>> visibleTabs() const;
    // Where the gap shows now, unless the tab dropped into it is in the row.
    std::optional<size_t> shownGap() const;
    // Whether a gap's removal is pending.
    bool gapClearPending() const;

    // ---- Drags inside the bar ----
    void dragStart(const Uuid &tabID);
    void dragChange(double dx);
    // The drag ended inside the bar: the order is saved and the floating
    // copy settles into the slot; `settleTarget` is where it glides to.
    void dragEnd();
    std::optional<double> settleTarget() const;
    // The settle's animation is over.
    void settleFinished();
    // The drag left the bar: the tab leaves the row, a gap keeps its place,
    // and the platform drag takes over. `onRelease` runs when the button
    // is up (the bar passes the cursor hold's wait); the tear-out then ends
    // 0.08 s later.
    void dragDetach(const std::function<void(std::function<void()> atRelease)> &holdUntilRelease);
    // Puts a torn-out tab back unless a drop moved it or landed it here.
    void endTearOut();

    // ---- Tabs from elsewhere ----
    // A tab drag over the bar at x (bar coordinates), its tab `width` wide;
    // none: the drag left.
    void tabHover(std::optional<double> x, double width);
    void tabDrop(double x, const TabTransfer &transfer);
    bool canCopyTab(const TabTransfer &transfer) const;
    // The pane hooks, as other drop targets call them.
    void reserveEndGap(std::optional<double> width);
    void dropReservedTab(const TabTransfer &transfer);
    // Where a tab dragged over the bar at x would land.
    size_t landingIndex(double x) const;

    // ---- Files ----
    void setFileHovering(bool hovering);
    void fileDrop(const std::vector<std::string> &urls, const std::optional<FileDropIntent> &intent);

    // ---- Hooks ----
    void installHooks();
    void removeHooks();

private:
    std::shared_ptr<AppModel> lockModel() const { return m_model.lock(); }
    std::shared_ptr<EditorPane> lockPane() const { return m_pane.lock(); }
    std::optional<size_t> indexOf(const Uuid &tabID) const;
    void dropAt(size_t index, const TabTransfer &transfer);
    void scheduleGapRemoval();
    void cancelGapRemoval();
    void after(double seconds, std::function<void(TabBarController &)> step);
    void notify(bool slide) { changed.emit(slide); }

    std::weak_ptr<AppModel> m_model;
    std::weak_ptr<EditorPane> m_pane;
    std::shared_ptr<TabBarGeometry> m_geo;
    Services m_services;
    Uuid m_hookToken = Uuid::random();
    std::shared_ptr<WorkItem> m_gapClearWork;
    std::shared_ptr<TabBarController *> m_self;
};

} // namespace tamb
