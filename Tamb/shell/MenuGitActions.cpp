/*
 * Registers two commands by name, each as a pair of closures: one runs the command, the other
 * computes the menu item's state from the current model or the defaults.
 */
#include "shell/MenuGitActions.h"

#include "editor/model/EditorPane.h"
#include "foundation/DefaultsStore.h"
#include "foundation/SettingsDefaults.h"
#include "shell/AppDelegate.h"
#include "shell/MenuCommands.h"
#include "shell/MenuRouter.h"
#include "workspace/AppModel.h"

namespace tamb::shell {

void addMenuGitActions(MenuCommands &commands, AppDelegate &delegate)
{
    MenuRouter &router = delegate.router();
    DefaultsStore &defaults = delegate.defaults();
    const auto model = [&router] { return router.model(); };

    commands.add("discardChanges", [model](const MenuEntry &) {
        auto current = model();
        if (!current) return;
        // Looked up again here, since the selection may have changed after the item was enabled;
        // with no change left, nothing happens.
        if (auto change = current->git().gitChangeForCommand()) current->git().promptDiscard({*change});
    }, [model](const MenuEntry &) {
        auto current = model();
        return MenuItemState{current && current->git().gitChangeForCommand().has_value(), std::nullopt, std::nullopt};
    });

    commands.add("toggleInlineBlame", [&defaults, &router](const MenuEntry &) {
        // A setting never stored counts as off, so the first use stores true. The store comes
        // before the loops, so every refresh runs after the flip.
        defaults.setBool("showInlineBlame", !boolDefault(defaults, "showInlineBlame", false));
        for (const auto &window : router.models())
            for (const auto &pane : window->panes())
                if (auto tab = pane->activeTab()) window->git().refreshInlineBlame(tab);
    }, [&defaults](const MenuEntry &) {
        return MenuItemState{true, boolDefault(defaults, "showInlineBlame", false), std::nullopt};
    });
}

} // namespace tamb::shell
