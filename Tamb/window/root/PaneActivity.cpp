/*
 * Compares pane ids to decide how a pane is dimmed and which pills it shows; no state is kept, so
 * equal arguments give equal answers.
 */
#include "window/root/PaneActivity.h"

namespace tamb {

double PaneActivity::focusOpacity(const Uuid &activePaneID, const Uuid &paneID)
{
    return activePaneID == paneID ? 1.0 : inactiveContentOpacity;
}

std::optional<double> PaneActivity::scrimOpacity(const Uuid &activePaneID, const Uuid &paneID)
{
    if (activePaneID == paneID) return std::nullopt;
    return inactiveScrimOpacity;
}

bool PaneActivity::chromeInactive(int paneCount, const Uuid &activePaneID, const Uuid &paneID, bool windowKey)
{
    if (paneCount >= 2 && activePaneID != paneID) return true;
    // A lone pane gets here whatever the ids say, as does the active one, and the window's key
    // state decides.
    return !windowKey;
}

PaneActivity::CornerPills PaneActivity::cornerPills(const Uuid &paneID, bool paneDocumentActive, const Uuid &activePaneID,
                                                    const std::optional<Uuid> &activeDocumentPaneID)
{
    CornerPills pills;
    // The optional is tested before it is dereferenced; without an active document this pill stays
    // hidden.
    pills.showsLSP = paneDocumentActive && activeDocumentPaneID && *activeDocumentPaneID == paneID;
    pills.showsWarning = activePaneID == paneID;
    return pills;
}

} // namespace tamb
