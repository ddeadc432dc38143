// Back and forward through the window's history of visited places: which
// tab still shows a stop, and showing it again.

#include "workspace/AppModel.h"

#include "editor/model/EditorTextSnapshot.h"
#include "git/diff/DiffLink.h"
#include "foundation/Utf8.h"

#include <QString>

#include <sys/stat.h>

namespace tamb {

std::optional<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
AppModelDocuments::findNavigationTab(const NavigationHistory::Location &location) const
{
    std::vector<std::shared_ptr<EditorPane>> order;
    if (location.paneID)
        if (auto own = model().panesAndTabs().pane(*location.paneID)) order.push_back(own);
    for (const auto &candidate : m_core.panes)
        if (order.empty() || candidate != order.front()) order.push_back(candidate);
    for (const auto &candidate : order) {
        for (const auto &tab : candidate->tabs()) {
            if (location.url) {
                if (candidate->urlForTab(*tab) == location.url) return std::pair(candidate, tab);
            } else if (location.tabID && tab->id == *location.tabID) {
                return std::pair(candidate, tab);
            }
        }
    }
    return std::nullopt;
}

bool AppModelDocuments::navigationStopExists(const NavigationHistory::Location &location) const
{
    if (findNavigationTab(location)) return true;
    struct stat info {};
    return location.url && ::stat(location.url->c_str(), &info) == 0;
}

void AppModelDocuments::goToNavigationLocation(const NavigationHistory::Location &location)
{
    EditorPane::StagedReveal reveal;
    reveal.line = location.line;
    reveal.column = location.column;
    reveal.length = 0;
    reveal.center = false;
    reveal.url = location.url;
    if (const auto found = findNavigationTab(location)) {
        const auto &[holder, tab] = *found;
        if (!location.isDocument) {
            model().selectTab(holder, tab, true);
            ++holder->revealActiveRequest;
            return;
        }
        model().showSource(tab, false);
        model().persistence().placeStagedReveal(holder, std::move(reveal));
        model().selectTab(holder, tab, true);
        if (holder->applyPendingReveal) holder->applyPendingReveal();
        return;
    }
    if (!location.url) return;
    auto target = model().activeDocumentPane();
    if (!target) target = model().activePane();
    model().persistence().placeStagedReveal(target, std::move(reveal));
    OpenRequest request;
    request.newTab = true;
    request.focusAfterLoad = true;
    request.focusEditor = true;
    model().openFile(*location.url, request);
}

bool AppModelDocuments::canGoBack() const { return model().navigation().index() > 0; }

bool AppModelDocuments::canGoForward() const { return model().navigation().canGoForward(); }

void AppModelDocuments::goBack()
{
    const auto exists = [this](const NavigationHistory::Location &location) { return navigationStopExists(location); };
    if (const auto stop = model().navigation().back(exists)) goToNavigationLocation(*stop);
}

void AppModelDocuments::goForward()
{
    const auto exists = [this](const NavigationHistory::Location &location) { return navigationStopExists(location); };
    if (const auto stop = model().navigation().forward(exists)) goToNavigationLocation(*stop);
}

bool AppModelDocuments::canJumpToChange() const
{
    auto active = model().panesAndTabs().activeTab();
    return !(active && active->kind == TabKind::Diff) && model().isShowingDiff() && model().activeDocumentPane();
}

void AppModelDocuments::jumpToChange(bool forward)
{
    if (!canJumpToChange()) return;
    auto documentPane = model().activeDocumentPane();
    int line = 1;
    if (documentPane->editorTextSnapshot)
        if (const auto snapshot = documentPane->editorTextSnapshot(); snapshot && snapshot->cursor)
            line = int(snapshot->cursor->line);
    const std::u16string text = utf16FromUtf8(documentPane->text());
    const std::optional<int> target = DiffLink::adjacentChangeLine(text, line, forward);
    if (target && documentPane->revealRange) documentPane->revealRange(*target, 0, 0, true, true, std::nullopt);
}

void AppModelDocuments::recordTabVisit(const EditorTab &tab, const EditorPane &holder)
{
    if (m_core.restoring || tab.kind == TabKind::Document) return;
    NavigationHistory::Location location(std::nullopt, 0, false);
    location.tabID = tab.id;
    location.paneID = holder.id;
    location.column = 0;
    model().navigation().record(location, NavigationHistory::Cause::jump);
}

} // namespace tamb
