/*
 * Pure functions that turn a pane's position, tabs and launch state into insets and yes/no
 * answers; the content inset builds on the strip inset, so the two move together.
 */
#include "window/root/EditorColumnMetrics.h"

namespace tamb {

double EditorColumnMetrics::stripInset(bool chromeAtTop, bool hasActiveTab)
{
    return chromeAtTop || hasActiveTab ? titleStrip : 0;
}

bool EditorColumnMetrics::showsOwnTitle(bool chromeAtTop, bool hasActiveTab)
{
    return !chromeAtTop && hasActiveTab;
}

double EditorColumnMetrics::contentTopInset(bool chromeAtTop, bool hasActiveTab, int tabCount)
{
    // Zero tabs count like one, so a pane without tabs still gets the 12 points.
    return stripInset(chromeAtTop, hasActiveTab) + (tabCount < 2 ? 12 : 48);
}

bool EditorColumnMetrics::showsEmptyMark(const MarkInputs &inputs)
{
    return !inputs.hasDocument && inputs.isDocumentActive && !inputs.previewing && inputs.launchOpenSettled &&
           inputs.paneCount == 1;
}

} // namespace tamb
