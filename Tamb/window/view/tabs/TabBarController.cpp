/*
 * Carries one pane's tab bar through reordering, tearing out, hovering and dropping as changes to
 * plain fields. A drag inside the bar runs dragStart, dragChange, dragEnd and settleFinished; one
 * that leaves it goes through dragDetach and ends in endTearOut. Tabs from elsewhere open a gap
 * through tabHover or reserveEndGap and land through dropAt. Slot frames come in from the shared
 * geometry, moves go out to the model, and the `changed` signal tells the view to lay out again.
 * Steps that must wait for a later turn or a delay go through `after`, which does nothing once the
 * controller is gone.
 */
#include "window/view/tabs/TabBarController.h"

#include "editor/model/EditorPane.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "window/tabs/TabBarRules.h"
#include "workspace/AppModel.h"

#include <chrono>

namespace tamb {

namespace {

// The cast goes through floating-point seconds and drops any fraction of a nanosecond: 0.5 becomes
// 500,000,000 ns.
std::chrono::nanoseconds seconds(double s)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

} // namespace

// `m_self` owns a small box holding `this`. Delayed steps and pane hooks keep weak references to
// that box, so they can tell whether the controller still lives without sharing ownership of it.
TabBarController::TabBarController(std::weak_ptr<AppModel> model, std::weak_ptr<EditorPane> pane,
                                   std::shared_ptr<TabBarGeometry> geometry, Services services)
    : m_model(std::move(model)), m_pane(std::move(pane)), m_geo(std::move(geometry)), m_services(services),
      m_self(std::make_shared<TabBarController *>(this))
{
}

TabBarController::~TabBarController()
{
    cancelGapRemoval();
    removeHooks();
    m_self.reset();
}

// Queues the step even for a zero delay, so it never runs inside the caller. The step has no
// handle to cancel it; the weak lock is what stops it after destruction.
void TabBarController::after(double delay, std::function<void(TabBarController &)> step)
{
    std::weak_ptr<TabBarController *> weak = m_self;
    DispatchQueue &queue = m_services.mainQueue ? *m_services.mainQueue : mainQueue();
    auto work = [weak, step = std::move(step)] {
        if (const auto self = weak.lock()) step(**self);
    };
    if (delay <= 0) {
        queue.async(std::move(work));
        return;
    }
    Clock &clock = m_services.clock ? *m_services.clock : Clock::system();
    clock.schedule(seconds(delay), queue, std::move(work));
}

// Wider than dragInProgress: a drop still sliding in and an open gap count as busy too, though
// neither freezes the layout.
bool TabBarController::barBusy() const { return dragInProgress() || dropSettling || shownGap().has_value(); }

// The pane still owns a torn-out tab, so positions here can differ from those in the pane. With A,
// B, C and B torn out, C is at 1 here and at 2 in `pane->tabs()`.
std::vector<std::shared_ptr<EditorTab>> TabBarController::visibleTabs() const
{
    std::vector<std::shared_ptr<EditorTab>> tabs;
    const std::shared_ptr<EditorPane> pane = lockPane();
    if (!pane) return tabs;
    for (const auto &tab : pane->tabs())
        if (!detachedTabID || tab->id != *detachedTabID) tabs.push_back(tab);
    return tabs;
}

// After a drop, crossGapIndex stays set until the next queue turn. Hiding the gap as soon as the
// dropped tab is in the row keeps the two from taking up space together.
std::optional<size_t> TabBarController::shownGap() const
{
    if (!crossGapIndex) return std::nullopt;
    if (droppedTabID) {
        for (const auto &tab : visibleTabs())
            if (tab->id == *droppedTabID) return std::nullopt;
    }
    return crossGapIndex;
}

bool TabBarController::gapClearPending() const { return m_gapClearWork && !m_gapClearWork->isCancelled(); }

// Searches the pane's full list, so a torn-out tab is still found; endTearOut relies on that.
std::optional<size_t> TabBarController::indexOf(const Uuid &tabID) const
{
    const std::shared_ptr<EditorPane> pane = lockPane();
    if (!pane) return std::nullopt;
    const auto &tabs = pane->tabs();
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i]->id == tabID) return i;
    return std::nullopt;
}

// ---- Drags inside the bar ----

void TabBarController::dragStart(const Uuid &tabID)
{
    dragID = tabID;
    const auto &frames = m_geo->slotFrames();
    const auto found = frames.find(tabID);
    dragAnchorMidX = found == frames.end() ? 0 : found->second.midX();
    floatX = dragAnchorMidX;
    // Taken before any reorder, since endTearOut uses it to put the tab back where the drag began.
    dragOriginalIndex = indexOf(tabID);
    dropCommitted = false;
    notify(true);
}

void TabBarController::dragChange(double dx)
{
    if (!dragID) return;
    const std::optional<size_t> index = indexOf(*dragID);
    const std::shared_ptr<EditorPane> pane = lockPane();
    const std::shared_ptr<AppModel> model = lockModel();
    if (!index || !pane || !model) return;
    // Measured from the slot's middle at the start of the drag, as the slot itself moves with each
    // reorder. An anchor of 100 and a dx of 30 give 130.
    const double x = dragAnchorMidX + dx;
    floatX = x;
    // Frames are matched to tabs by position, so a tab without a known frame gets an empty entry
    // instead of being skipped.
    std::vector<std::optional<PaneRect>> frames;
    for (const auto &tab : pane->tabs()) {
        const auto found = m_geo->slotFrames().find(tab->id);
        frames.push_back(found == m_geo->slotFrames().end() ? std::nullopt : std::optional(found->second));
    }
    const size_t target = TabBarRules::reorderTarget(*index, x, frames);
    if (target != *index) model->panesAndTabs().reorderTab(*dragID, pane, target);
    notify(true);
}

void TabBarController::dragEnd()
{
    // dragID stays set here: the floating copy still needs it while it glides, and settleFinished
    // clears it.
    if (!dragID) return;
    if (const std::shared_ptr<AppModel> model = lockModel()) model->persistence().persistTabs();
    notify(true);
}

std::optional<double> TabBarController::settleTarget() const
{
    // Without a frame for the tab the copy's own position is the target, which leaves it no
    // distance to glide.
    if (!dragID) return std::nullopt;
    const auto found = m_geo->slotFrames().find(*dragID);
    if (found != m_geo->slotFrames().end()) return found->second.midX();
    return floatX;
}

void TabBarController::settleFinished()
{
    dragID.reset();
    floatX.reset();
    notify(false);
}

void TabBarController::dragDetach(const std::function<void(std::function<void()>)> &holdUntilRelease)
{
    if (!dragID) return;
    const Uuid id = *dragID;
    // The gap opens at the drag's first index, else at the tab's present one, else at the end.
    size_t returnIndex = visibleTabs().size();
    if (dragOriginalIndex) returnIndex = *dragOriginalIndex;
    else if (const std::optional<size_t> index = indexOf(id)) returnIndex = *index;
    const auto found = m_geo->slotFrames().find(id);
    if (found != m_geo->slotFrames().end()) crossGapWidth = found->second.width;
    detachedTabID = id;
    // detachedTabID is already set, so the count leaves the torn-out tab out. Of three tabs with
    // the last one torn out, two remain, and min(2, 2) puts the gap after them.
    crossGapIndex = std::min(visibleTabs().size(), returnIndex);
    dragID.reset();
    floatX.reset();
    if (const std::shared_ptr<AppModel> model = lockModel()) model->persistence().persistTabs();
    notify(true);
    std::weak_ptr<TabBarController *> weak = m_self;
    holdUntilRelease([weak] {
        // A drop that came with the release is handled first. A bar that
        // went meanwhile (its pane emptied by the move) still ends the drag.
        if (const auto self = weak.lock())
            (*self)->after(TabBarRules::tearOutSettleDelay, [](TabBarController &bar) { bar.endTearOut(); });
        else
            TabTransfer::crossPaneDragActive = false;
    });
}

void TabBarController::endTearOut()
{
    TabTransfer::crossPaneDragActive = false;
    const std::optional<Uuid> detached = detachedTabID;
    crossGapIndex.reset();
    cancelGapRemoval();
    // A move to another pane took the tab out of this pane; a copy left it
    // here, and it comes back to its place.
    const std::shared_ptr<EditorPane> pane = lockPane();
    const std::shared_ptr<AppModel> model = lockModel();
    // A tab moved to another pane is no longer found here, so there is nothing to put back.
    const bool stillHere = detached && indexOf(*detached).has_value();
    if (!dropCommitted && dragOriginalIndex && stillHere && pane && model) {
        // Set before the reorder and before detachedTabID is cleared, so dragInProgress stays true
        // throughout and the view slides the row changes this causes.
        restoring = true;
        model->panesAndTabs().reorderTab(*detached, pane, *dragOriginalIndex);
        detachedTabID.reset();
        model->persistence().persistTabs();
        after(TabBarRules::settleDelay, [](TabBarController &bar) {
            bar.restoring = false;
            bar.notify(false);
        });
    } else {
        detachedTabID.reset();
    }
    dragOriginalIndex.reset();
    dropCommitted = false;
    notify(true);
}

// ---- Tabs from elsewhere ----

size_t TabBarController::landingIndex(double x) const
{
    std::vector<std::optional<PaneRect>> frames;
    for (const auto &tab : visibleTabs()) {
        const auto found = m_geo->slotFrames().find(tab->id);
        frames.push_back(found == m_geo->slotFrames().end() ? std::nullopt : std::optional(found->second));
    }
    // The slot frames already make room for an open gap, so its index and width go along with
    // them.
    return TabBarRules::landingIndex(x, frames, crossGapIndex, crossGapWidth);
}

void TabBarController::cancelGapRemoval()
{
    if (m_gapClearWork) m_gapClearWork->cancel();
    m_gapClearWork.reset();
}

// The gap outlives the pointer by a short delay, so a hover or a reservation arriving in that time
// keeps it open. Scheduling cancels the earlier removal, which leaves at most one pending.
void TabBarController::scheduleGapRemoval()
{
    cancelGapRemoval();
    std::weak_ptr<TabBarController *> weak = m_self;
    Clock &clock = m_services.clock ? *m_services.clock : Clock::system();
    DispatchQueue &queue = m_services.mainQueue ? *m_services.mainQueue : mainQueue();
    m_gapClearWork = clock.schedule(seconds(TabBarRules::gapClearDelay), queue, [weak] {
        if (const auto self = weak.lock()) {
            (*self)->m_gapClearWork.reset();
            (*self)->crossGapIndex.reset();
            (*self)->notify(true);
        }
    });
}

void TabBarController::tabHover(std::optional<double> x, double width)
{
    if (!x) {
        scheduleGapRemoval();
        return;
    }
    const size_t landing = landingIndex(*x);
    cancelGapRemoval();
    // Compared before the fields are overwritten. A pointer moving within the same landing place
    // then causes no new layout.
    const bool moved = crossGapIndex != landing || crossGapWidth != width;
    crossGapWidth = width;
    crossGapIndex = landing;
    if (moved) notify(true);
}

void TabBarController::reserveEndGap(std::optional<double> width)
{
    if (!width) {
        scheduleGapRemoval();
        return;
    }
    cancelGapRemoval();
    crossGapWidth = *width;
    crossGapIndex = visibleTabs().size();
    notify(true);
}

void TabBarController::tabDrop(double x, const TabTransfer &transfer)
{
    // An open gap decides over x, so the tab lands where the bar showed it would.
    dropAt(crossGapIndex ? *crossGapIndex : landingIndex(x), transfer);
}

void TabBarController::dropReservedTab(const TabTransfer &transfer)
{
    dropAt(crossGapIndex ? *crossGapIndex : visibleTabs().size(), transfer);
}

bool TabBarController::canCopyTab(const TabTransfer &transfer) const
{
    const std::shared_ptr<AppModel> model = lockModel();
    const std::shared_ptr<EditorPane> pane = lockPane();
    if (!model || !pane) return false;
    // A tab is never offered for copying into its own pane.
    return model->panesAndTabs().tabDragCopies(transfer, TabCopyDecision::WhenPossible) && transfer.paneID != pane->id;
}

void TabBarController::dropAt(size_t index, const TabTransfer &transfer)
{
    // Read before anything clears the index, since it chooses between sliding the tab in and
    // swapping it for the gap.
    const bool gapWasShown = crossGapIndex.has_value();
    cancelGapRemoval();
    const std::shared_ptr<AppModel> model = lockModel();
    const std::shared_ptr<EditorPane> pane = lockPane();
    // No source means that this model has no pane with the transfer's ID, which is the case handed
    // to receiveTabFromOtherWindow below.
    const std::shared_ptr<EditorPane> source = model ? model->panesAndTabs().pane(transfer.paneID) : nullptr;
    std::shared_ptr<EditorTab> tab;
    if (source)
        for (const auto &candidate : source->tabs())
            if (candidate->id == transfer.tabID) tab = candidate;
    // A chat tab from another window moves here with its chat.
    if (model && pane && !source && model->panesAndTabs().receiveTabFromOtherWindow(transfer, pane, index)) {
        crossGapIndex.reset();
        notify(true);
        return;
    }
    if (!model || !pane || !tab) {
        crossGapIndex.reset();
        notify(true);
        return;
    }
    const bool ownPane = source == pane;
    const bool copies = !ownPane && model->panesAndTabs().tabDragCopies(transfer, TabCopyDecision::WithModifier);
    if (!gapWasShown) {
        // No gap was prepared: the row slides the tab in.
        crossGapIndex.reset();
        // Set before the tab moves, as the view reads it when the row changes to decide whether to
        // slide.
        dropSettling = true;
        after(TabBarRules::settleDelay, [](TabBarController &bar) {
            bar.dropSettling = false;
            bar.notify(false);
        });
        if (ownPane) {
            dropCommitted = true;
            model->panesAndTabs().reorderTab(tab->id, pane, index);
            model->persistence().persistTabs();
        } else if (copies) {
            // A copy that can't be made falls back to a move, so the drop still has a result.
            if (!model->panesAndTabs().duplicateTab(tab, pane, index)) model->panesAndTabs().moveTab(tab, pane, index);
        } else {
            model->panesAndTabs().moveTab(tab, pane, index);
        }
        notify(true);
        return;
    }
    // The tab takes the gap's place in the same frame, without a slide.
    Uuid dropped = tab->id;
    if (ownPane) {
        // Tells endTearOut, which runs after the drop, to leave the tab at its new place.
        dropCommitted = true;
        model->panesAndTabs().reorderTab(tab->id, pane, index);
        model->persistence().persistTabs();
    } else if (std::shared_ptr<EditorTab> copy = copies ? model->panesAndTabs().duplicateTab(tab, pane, index) : nullptr) {
        // The copy has its own ID, and it is the copy that shows up in this row; shownGap would
        // not find the original here.
        dropped = copy->id;
    } else {
        model->panesAndTabs().moveTab(tab, pane, index);
    }
    droppedTabID = dropped;
    notify(false);
    // Both fields go together before the notification. Clearing droppedTabID alone would let
    // shownGap report the gap again beside the tab.
    after(0, [](TabBarController &bar) {
        bar.crossGapIndex.reset();
        bar.droppedTabID.reset();
        bar.notify(false);
    });
}

// ---- Files ----

void TabBarController::setFileHovering(bool hovering)
{
    // Drag moves repeat the same value, and this check keeps them from causing a layout every
    // time.
    if (fileHovering == hovering) return;
    fileHovering = hovering;
    notify(false);
}

void TabBarController::fileDrop(const std::vector<std::string> &urls, const std::optional<FileDropIntent> &intent)
{
    setFileHovering(false);
    const std::shared_ptr<AppModel> model = lockModel();
    const std::shared_ptr<EditorPane> pane = lockPane();
    if (!model || !pane) return;
    for (const std::string &url : urls) model->fileOpens().openFileInPane(url, pane, intent);
}

// ---- Hooks ----

void TabBarController::installHooks()
{
    const std::shared_ptr<EditorPane> pane = lockPane();
    if (!pane) return;
    // The token marks whose hooks these are, so that a later bar on the same pane can take them
    // over.
    pane->tabBarHookOwner = m_hookToken;
    std::weak_ptr<TabBarController *> weak = m_self;
    pane->reserveEndGap = [weak](std::optional<double> width) {
        if (const auto self = weak.lock()) (*self)->reserveEndGap(width);
    };
    pane->dropReservedTab = [weak](const TabTransfer &transfer) {
        if (const auto self = weak.lock()) (*self)->dropReservedTab(transfer);
    };
    // The reveal hook holds the geometry alone; a stray geometry whose clip
    // has gone answers false to every reveal.
    pane->revealTabNow = [geo = m_geo](const Uuid &tabID) { return geo->revealTab(tabID); };
}

void TabBarController::removeHooks()
{
    const std::shared_ptr<EditorPane> pane = lockPane();
    // Another token means another bar has since installed its hooks, and those must stay.
    if (!pane || pane->tabBarHookOwner != m_hookToken) return;
    pane->reserveEndGap = nullptr;
    pane->dropReservedTab = nullptr;
    pane->tabBarHookOwner.reset();
}

} // namespace tamb
