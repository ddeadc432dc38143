#include "shell/MenuFindActions.h"

#include "foundation/find/FindState.h"
#include "editor/model/EditorPane.h"
#include "git/RepositoryWindowControl.h"
#include "shell/AppDelegate.h"
#include "shell/MenuCommands.h"
#include "shell/MenuRouter.h"
#include "workspace/AppModel.h"

namespace tamb::shell {

std::shared_ptr<EditorPane> findPane(const AppModel &model)
{
    if (model.panesAndTabs().activeTabIsNonDocument()) return model.activePane();
    if (auto documentPane = model.activeDocumentPane()) return documentPane;
    return model.activePane();
}

void addMenuFindActions(MenuCommands &commands, AppDelegate &delegate)
{
    MenuRouter &router = delegate.router();
    const auto model = [&router] { return router.model(); };
    // Routed first every time: the active tab may have changed since the
    // bar was last pointed at an engine.
    const auto onFindState = [model](const std::function<void(FindState &)> &act) {
        auto current = model();
        if (!current) return;
        auto pane = findPane(*current);
        if (!pane) return;
        pane->routeFind();
        act(*pane->find);
    };
    const auto canFind = [model](const MenuEntry &) {
        auto current = model();
        return MenuItemState{current && current->canFind(), std::nullopt, std::nullopt};
    };
    // The repository browser's panel while it is the key window.
    const auto browserIsKey = [](const AppModel &current) {
        return current.git().repositoryWindow() && current.git().repositoryWindow()->isPanelKey();
    };

    // Find searches in the repository browser while its panel is key, else
    // in the pane.
    commands.add("findInDocument", [model, onFindState, browserIsKey](const MenuEntry &) {
        if (auto current = model(); current && browserIsKey(*current)) {
            current->git().repositoryWindow()->focusSearch();
            return;
        }
        onFindState([](FindState &find) { find.open(false); });
    }, [model, browserIsKey](const MenuEntry &) {
        auto current = model();
        return MenuItemState{current && (browserIsKey(*current) || current->canFind()), std::nullopt, std::nullopt};
    });
    commands.add("replaceInDocument", [onFindState](const MenuEntry &) { onFindState([](FindState &find) { find.open(true); }); },
                 [model](const MenuEntry &) {
                     auto current = model();
                     return MenuItemState{current && current->hasActiveDocument(), std::nullopt, std::nullopt};
                 });
    commands.add("findNext", [onFindState](const MenuEntry &) { onFindState([](FindState &find) { find.step(1); }); }, canFind);
    commands.add("findPrevious", [onFindState](const MenuEntry &) { onFindState([](FindState &find) { find.step(-1); }); },
                 canFind);
    commands.add("useSelectionForFind", [model, onFindState](const MenuEntry &) {
        auto current = model();
        if (!current) return;
        // Workspace search has its own query: the command only brings the
        // Files page back and leaves the pane's find alone.
        if (current->sidebarMode() == SidebarMode::Search) {
            current->activateSidebarMode(SidebarMode::Files);
            return;
        }
        onFindState([](FindState &find) { find.useSelectionForFind(); });
    }, canFind);
}

} // namespace tamb::shell
