#pragma once

#include "foundation/Uuid.h"

#include <optional>

namespace tamb {

// How a pane looks while another pane of its window is the active one. The
// rules take the window's active pane and the pane in question, so every
// pane view re-evaluates them when the active pane changes.
struct PaneActivity {
    static constexpr double inactiveContentOpacity = 0.85;
    static constexpr double inactiveScrimOpacity = 0.15;

    // Content of an inactive pane is slightly dimmed.
    static double focusOpacity(const Uuid &activePaneID, const Uuid &paneID);
    // The scrim over an inactive terminal; none over the active pane. It
    // never takes clicks.
    static std::optional<double> scrimOpacity(const Uuid &activePaneID, const Uuid &paneID);
    // Chrome turns to the inactive look only when there is another pane to
    // be active instead.
    static bool chromeInactive(int paneCount, const Uuid &activePaneID, const Uuid &paneID, bool windowKey);
    // While quick open is up the columns keep the key look whatever the
    // window's own state.
    static bool columnsLookKey(bool quickOpenPresented, bool windowKey) { return quickOpenPresented || windowKey; }

    // The corner pills: the language-server pill on the pane holding the
    // active document (while its active tab is a document), the warning pill
    // on the active pane.
    struct CornerPills {
        bool showsLSP = false;
        bool showsWarning = false;
        bool any() const { return showsLSP || showsWarning; }
        friend bool operator==(const CornerPills &, const CornerPills &) = default;
    };
    static CornerPills cornerPills(const Uuid &paneID, bool paneDocumentActive, const Uuid &activePaneID,
                                   const std::optional<Uuid> &activeDocumentPaneID);
};

} // namespace tamb
