#include "shell/MenuActions.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/DefaultsStore.h"
#include "shell/AboutPanel.h"
#include "shell/AppcastUpdater.h"
#include "shell/AppDelegate.h"
#include "shell/MenuEditorActions.h"
#include "shell/MenuFindActions.h"
#include "shell/MenuGitActions.h"
#include "shell/MenuCommands.h"
#include "shell/WorkspaceWindow.h"
#include "settings/view/SettingsWindowController.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "window/PaneLayout.h"
#include "workspace/AppModel.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace tamb::shell {

namespace {

MenuItemState enabledWhen(bool enabled) { return MenuItemState{enabled, std::nullopt, std::nullopt}; }

struct BoolToggle {
    const char *action;
    const char *key;
    bool fallback;
};

// The Boolean view settings; the views follow their keys.
constexpr BoolToggle boolToggles[] = {
    {"toggleLineHighlight", "lineHighlightEnabled", false},
    {"toggleWrapLines", "wrapLinesEnabled", false},
    {"toggleLineNumbers", "showLineNumbers", true},
    {"toggleShowIgnoredFiles", "showIgnoredFiles", true},
};

} // namespace

void addMenuActions(MenuCommands &commands, AppDelegate &delegate)
{
    MenuRouter &router = delegate.router();
    DefaultsStore &defaults = delegate.defaults();
    const auto model = [&router] { return router.model(); };
    const auto hasModel = [model](const MenuEntry &) { return enabledWhen(model() != nullptr); };
    // Workspace commands act on the current window, and not while a window
    // that no workspace owns (Settings, About) is in front.
    const auto workspaceModel = [&delegate] { return delegate.shortcutModel(); };
    const auto openInNewWindow = [&router](PendingOpen request) {
        router.enqueueOpen(std::move(request));
        if (router.openNewWindow) router.openNewWindow();
    };

    // ---- Application ----
    commands.add("showAbout", [](const MenuEntry &) { AboutPanel::show(); });
    commands.add("checkForUpdates", [&delegate](const MenuEntry &) {
        if (AppcastUpdater *updater = delegate.updater()) updater->checkForUpdates();
    }, [&delegate](const MenuEntry &) {
        AppcastUpdater *updater = delegate.updater();
        return MenuItemState{updater && updater->canCheckForUpdates(), std::nullopt, UpdateCoordinator::shared().checkForUpdatesTitle()};
    });
    commands.add("showSettings", [](const MenuEntry &) { SettingsWindowController::shared().show(std::nullopt); });
    commands.add("terminate", [&delegate](const MenuEntry &) { delegate.requestQuit(); });
    commands.add("hide", [&delegate](const MenuEntry &) {
        for (WorkspaceWindow *window : delegate.windowsFrontFirst()) window->showMinimized();
    });

    // ---- File ----
    commands.add("newWindow", [openInNewWindow](const MenuEntry &) { openInNewWindow({PendingOpen::EmptyBuffer{}}); });
    commands.add("newTerminalWindow", [openInNewWindow](const MenuEntry &) { openInNewWindow({PendingOpen::UtilityTab{true}}); });
    commands.add("newAssistantWindow", [openInNewWindow](const MenuEntry &) { openInNewWindow({PendingOpen::UtilityTab{false}}); });
    commands.add("newFile", [workspaceModel, openInNewWindow](const MenuEntry &) {
        if (auto current = workspaceModel()) current->newUntitledTab();
        else openInNewWindow({PendingOpen::EmptyBuffer{}});
    });
    commands.add("newAssistantTab", [model](const MenuEntry &) {
        if (auto current = model()) {
            current->newAssistantTab(current->activePane());
            current->persistTabs();
        }
    }, hasModel);
    commands.add("reopenClosedTab", [workspaceModel, &router, &defaults, openInNewWindow](const MenuEntry &) {
        if (auto current = workspaceModel()) {
            current->reopenClosedTab();
            return;
        }
        const std::string last = defaults.string("lastRootPath").value_or("");
        if (!last.empty()) {
            if (auto showing = router.modelShowing(last)) {
                router.bringWindowToFront(*showing);
                showing->reopenClosedTab();
                return;
            }
        }
        openInNewWindow({PendingOpen::RestoreLast{}});
    });
    commands.add("openFolder", [&router](const MenuEntry &) {
        if (router.runOpenPanel) router.runOpenPanel();
    });
    commands.add("openRecentFolder", [&router](const MenuEntry &entry) {
        if (entry.representedObject) router.openFolderURL(*entry.representedObject);
    });
    commands.add("clearRecentFolders", [&defaults](const MenuEntry &) { defaults.remove("recentFolders"); });
    commands.add("switchWorkspace", [&delegate, model](const MenuEntry &) {
        if (auto current = model())
            if (WorkspaceWindow *window = delegate.windowOf(*current)) window->workspaceMenu().toggle();
    }, hasModel);
    const auto onModel = [&](const char *action, void (AppModel::*operation)()) {
        commands.add(action, [model, operation](const MenuEntry &) {
            if (auto current = model()) ((*current).*operation)();
        }, hasModel);
    };
    onModel("saveDocument", &AppModel::saveActiveDocument);
    onModel("saveDocumentAs", &AppModel::saveDocumentAs);
    onModel("saveAll", &AppModel::saveAll);
    onModel("saveWithoutFormatting", &AppModel::saveWithoutFormatting);
    onModel("formatDocument", &AppModel::formatDocument);
    // The file tree's selection: renamed in its row, moved through the
    // Move sheet, or moved to the Trash after asking (only while the tree
    // has the keyboard, so the item is the one the user is looking at).
    const auto treeSelection = [model](bool needsFocus) {
        return [model, needsFocus](const MenuEntry &) {
            auto current = model();
            return enabledWhen(current && current->selectedURL() && (!needsFocus || current->sidebarHasFocus()));
        };
    };
    commands.add("renameSelection", [model](const MenuEntry &) {
        if (auto current = model()) current->beginRename(current->selectedURL());
    }, treeSelection(false));
    commands.add("moveSelection", [model](const MenuEntry &) {
        if (auto current = model()) current->beginMove(current->selectedURL());
    }, treeSelection(false));
    commands.add("moveToTrash", [model](const MenuEntry &) {
        if (auto current = model()) current->trashSelection();
    }, treeSelection(true));
    commands.add("closeFile", [&delegate, model](const MenuEntry &) {
        QWidget *active = QApplication::activeWindow();
        if (active && delegate.foreignWindowIsActive()) {
            active->close();
            return;
        }
        auto current = model();
        if (!current) return;
        if (auto tab = current->activeTab()) current->requestCloseTabs({tab});
    });
    commands.add("performClose", [](const MenuEntry &) {
        if (QWidget *active = QApplication::activeWindow()) active->close();
    });

    // ---- Edit ----
    commands.add("clearTerminal", [model](const MenuEntry &) {
        auto current = model();
        if (!current) return;
        if (auto session = terminalSessionOf(current->activeTerminalSession().get())) session->clear();
    }, [model](const MenuEntry &) {
        auto current = model();
        return enabledWhen(current && current->activeTerminalSession());
    });

    addMenuFindActions(commands, delegate);
    addMenuEditorActions(commands, delegate);
    addMenuGitActions(commands, delegate);

    // ---- View ----
    commands.add("increaseFontSize", [&defaults](const MenuEntry &) {
        defaults.setDouble("editorFontSize", steppedFontSize(defaults.number("editorFontSize", 12), 1));
    });
    commands.add("decreaseFontSize", [&defaults](const MenuEntry &) {
        defaults.setDouble("editorFontSize", steppedFontSize(defaults.number("editorFontSize", 12), -1));
    });
    commands.add("resetFontSize", [&defaults](const MenuEntry &) { defaults.remove("editorFontSize"); });
    for (const BoolToggle &toggle : boolToggles) {
        const std::string key = toggle.key;
        const bool fallback = toggle.fallback;
        commands.add(toggle.action, [&defaults, key, fallback](const MenuEntry &) {
            defaults.setBool(key, !defaults.boolean(key, fallback));
        }, [&defaults, key, fallback](const MenuEntry &) {
            return MenuItemState{true, defaults.boolean(key, fallback), std::nullopt};
        });
    }
    commands.add("toggleFullScreen", [](const MenuEntry &) {
        QWidget *active = QApplication::activeWindow();
        if (!active) return;
        if (active->isFullScreen()) active->showNormal();
        else active->showFullScreen();
    });

    // ---- Window ----
    commands.add("performMiniaturize", [](const MenuEntry &) {
        if (QWidget *active = QApplication::activeWindow()) active->showMinimized();
    });
    commands.add("performZoom", [](const MenuEntry &) {
        QWidget *active = QApplication::activeWindow();
        if (!active) return;
        if (active->isMaximized()) active->showNormal();
        else active->showMaximized();
    });
    commands.add("arrangeInFront", [&delegate](const MenuEntry &) {
        const std::vector<WorkspaceWindow *> windows = delegate.windowsFrontFirst();
        for (auto each = windows.rbegin(); each != windows.rend(); ++each) (*each)->raise();
        if (!windows.empty()) windows.front()->bringToFront();
    });
    onModel("selectNextTab", &AppModel::selectNextTab);
    onModel("selectPreviousTab", &AppModel::selectPreviousTab);
    onModel("moveTabToOtherPane", &AppModel::moveActiveTabToOtherPane);
    commands.add("toggleSplitEditor", [model](const MenuEntry &) {
        if (auto current = model()) current->splitEditor(SplitOrientation::Horizontal);
    }, hasModel);
    commands.add("splitEditorDown", [model](const MenuEntry &) {
        if (auto current = model()) current->splitEditor(SplitOrientation::Vertical);
    }, hasModel);
    commands.add("closeEditorPane", [model](const MenuEntry &) {
        if (auto current = model())
            if (auto pane = current->activePane()) current->closePane(pane);
    }, hasModel);
    for (const auto &[action, step] : {std::pair{"focusNextPane", 1}, std::pair{"focusPreviousPane", -1}}) {
        commands.add(action, [model, step](const MenuEntry &) {
            auto current = model();
            if (!current) return;
            auto next = current->adjacentPane(current->activePane(), step);
            if (!next) return;
            current->activatePane(next);
            current->focusPaneContent(next);
        }, hasModel);
    }
}

} // namespace tamb::shell
