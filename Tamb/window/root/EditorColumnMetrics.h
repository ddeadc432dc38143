#pragma once

namespace tamb {

// The numbers a pane's column derives from its pane before it builds its
// layers. The top 40 points are the title strip; the tab bar below it is 12
// points of breathing room with one tab and a full 48-point bar with more.
struct EditorColumnMetrics {
    static constexpr double titleStrip = 40;

    // The strip kept for the title: always at the window's top edge, else
    // only while the pane has an active tab.
    static double stripInset(bool chromeAtTop, bool hasActiveTab);
    // The pane draws its own title when the window's title bar does not.
    static bool showsOwnTitle(bool chromeAtTop, bool hasActiveTab);
    // Where the content starts: 52 for a single-tab pane, 88 with more tabs,
    // 12 or 48 without the strip.
    static double contentTopInset(bool chromeAtTop, bool hasActiveTab, int tabCount);

    // The empty window's mark shows only in a lone pane with nothing open,
    // once the launch has settled.
    struct MarkInputs {
        bool hasDocument = false;
        bool isDocumentActive = true;
        bool previewing = false;
        bool launchOpenSettled = false;
        int paneCount = 1;
    };
    static bool showsEmptyMark(const MarkInputs &inputs);
};

} // namespace tamb
