// Back and forward through the window's history of visited places: which
// tab still shows a stop, and showing it again.

#include "workspace/AppModelNavigation.h"

#include "workspace/AppModelCore.h"

#include "editor/model/EditorTab.h"
#include "editor/model/EditorTextSnapshot.h"
#include "git/diff/DiffLink.h"
#include "foundation/Utf8.h"

#include <QString>

#include <sys/stat.h>

namespace tamb {

// Walks the window's history of stops. goBack and goForward hand the history a test,
// navigationStopExists, and show the stop it returns through goToNavigationLocation; both rest on
// findNavigationTab, so a stop is tested by the same match that later shows it. A stop with a URL
// can outlive its tab, since its file can be opened again; one known by its tab id cannot.
AppModelNavigation::AppModelNavigation(AppModelCore &core, std::unique_ptr<Window> window)
    : m_core(core), m_window(std::move(window))
{
}

AppModelNavigation::~AppModelNavigation() = default;

std::optional<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
AppModelNavigation::findNavigationTab(const NavigationHistory::Location &location) const
{
    // The stop's own pane goes first, so a file open in two panes comes back in the one it was
    // visited in; the loop below then leaves that pane out.
    std::vector<std::shared_ptr<EditorPane>> order;
    if (location.paneID)
        if (auto own = m_window->pane(*location.paneID)) order.push_back(own);
    for (const auto &candidate : m_core.panes)
        if (order.empty() || candidate != order.front()) order.push_back(candidate);
    for (const auto &candidate : order) {
        for (const auto &tab : candidate->tabs()) {
            // A URL decides alone: the tab id is looked at just for stops without one, so a
            // reopened file matches though its tab is new.
            if (location.url) {
                if (candidate->urlForTab(*tab) == location.url) return std::pair(candidate, tab);
            } else if (location.tabID && tab->id == *location.tabID) {
                return std::pair(candidate, tab);
            }
        }
    }
    return std::nullopt;
}

bool AppModelNavigation::navigationStopExists(const NavigationHistory::Location &location) const
{
    if (findNavigationTab(location)) return true;
    struct stat info {};
    return location.url && ::stat(location.url->c_str(), &info) == 0;
}

void AppModelNavigation::goToNavigationLocation(const NavigationHistory::Location &location)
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
            m_window->selectTab(holder, tab, true);
            ++holder->revealActiveRequest;
            return;
        }
        // A line and column need the source, so a preview is left first; `false` keeps this from
        // being remembered as the user's choice for the file.
        m_window->showSource(tab, false);
        // Staged before selectTab, so the place is waiting when the tab shows.
        m_window->placeStagedReveal(holder, std::move(reveal));
        m_window->selectTab(holder, tab, true);
        if (holder->applyPendingReveal) holder->applyPendingReveal();
        return;
    }
    if (!location.url) return;
    auto target = m_window->activeDocumentPane();
    if (!target) target = m_window->activePane();
    // Staged before the file opens: opensInPreview picks the source for a file its pane has a
    // pending reveal for.
    m_window->placeStagedReveal(target, std::move(reveal));
    m_window->openFileForStop(*location.url);
}

// Index 0 has nothing before it. Stops are not tested here, so this can be true and goBack still
// find none that exists.
bool AppModelNavigation::canGoBack() const { return m_history->index() > 0; }

bool AppModelNavigation::canGoForward() const { return m_history->canGoForward(); }

void AppModelNavigation::goBack()
{
    const auto exists = [this](const NavigationHistory::Location &location) { return navigationStopExists(location); };
    if (const auto stop = m_history->back(exists)) goToNavigationLocation(*stop);
}

void AppModelNavigation::goForward()
{
    const auto exists = [this](const NavigationHistory::Location &location) { return navigationStopExists(location); };
    if (const auto stop = m_history->forward(exists)) goToNavigationLocation(*stop);
}

bool AppModelNavigation::canJumpToChange() const
{
    auto active = m_window->activeTab();
    return !(active && active->kind == TabKind::Diff) && m_window->isShowingDiff() && m_window->activeDocumentPane();
}

void AppModelNavigation::jumpToChange(bool forward)
{
    if (!canJumpToChange()) return;
    auto documentPane = m_window->activeDocumentPane();
    int line = 1;
    if (documentPane->editorTextSnapshot)
        if (const auto snapshot = documentPane->editorTextSnapshot(); snapshot && snapshot->cursor)
            line = int(snapshot->cursor->line);
    const std::u16string text = utf16FromUtf8(documentPane->text());
    const std::optional<int> target = DiffLink::adjacentChangeLine(text, line, forward);
    if (target && documentPane->revealRange) documentPane->revealRange(*target, 0, 0, true, true, std::nullopt);
}

void AppModelNavigation::recordTabVisit(const EditorTab &tab, const EditorPane &holder)
{
    if (m_core.restoring || tab.kind == TabKind::Document) return;
    // No URL is set, so the stop is found by its tab id alone and no longer exists once that tab
    // closes.
    NavigationHistory::Location location(std::nullopt, 0, false);
    location.tabID = tab.id;
    location.paneID = holder.id;
    location.column = 0;
    m_history->record(location, NavigationHistory::Cause::jump);
}

} // namespace tamb
