/*
 * Binds menu action names to closures that run them and, for many names, to a second closure that
 * works out the item's enabled state, check mark and title. Closures that need a workspace look up
 * the current model on each call instead of holding one, so a single registration serves whichever
 * window is current, and they must cope with there being none. Settings commands write to the
 * defaults store, and their check marks are read back from it. The find, editor and git groups are
 * added to the same registry by their own functions. A gate set near the end can override an
 * item's own state while a window outside the workspaces is in front.
 */
#include "shell/MenuActions.h"

#include <functional>

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "language/diagnostics/DiagnosticsState.h"
#include "git/RepositoryWindowControl.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Log.h"
#include "foundation/SettingsDefaults.h"
#include "git/GitLink.h"
#include "shell/MainMenu.h"
#include "shell/AboutPanel.h"
#include "shell/AppcastUpdater.h"
#include "shell/AppDelegate.h"
#include "shell/DiagnosticsText.h"
#include "shell/KeyboardHolder.h"
#include "shell/MenuEditorActions.h"
#include "shell/MenuFindActions.h"
#include "shell/MenuGitActions.h"
#include "shell/MenuCommands.h"
#include "shell/WorkspaceWindow.h"
#include "settings/view/SettingsWindowController.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "foundation/panes/PaneLayout.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "workspace/AppModel.h"

#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <set>

namespace tamb::shell {

namespace {

// The two empty values are the check mark and the title: an item built here says nothing about
// either, only whether it can be chosen.
MenuItemState enabledWhen(bool enabled) { return MenuItemState{enabled, std::nullopt, std::nullopt}; }

// One row yields one complete command: the loop in addMenuActions registers both the toggle and
// its check mark from these three fields, so a further plain on/off setting needs only a further
// row.
struct BoolToggle {
    // The name the command is registered under, which a menu entry must carry to reach it.
    const char *action;
    // The defaults key that is both read for the check mark and written by the toggle.
    const char *key;
    // The value read while the key is not stored. With nothing stored, showLineNumbers reads as
    // true, so its first toggle stores false.
    bool fallback;
};

// The Boolean view settings; the views follow their keys.
constexpr BoolToggle boolToggles[] = {
    {"toggleLineHighlight", "lineHighlightEnabled", false},
    {"toggleWrapLines", "wrapLinesEnabled", false},
    {"toggleLineNumbers", "showLineNumbers", true},
    {"toggleFrameMeter", "showFrameMeter", false},
};

// The commands that stay available while a window no workspace owns
// (Settings, About) is in front.
bool alwaysEnabled(const std::string &action)
{
    // Built once, on the first call. The names must match those given to commands.add exactly: the
    // gate disables an item whose name is missing here. closeFile and performClose are left out
    // because the gate answers for them before it consults this set.
    static const std::set<std::string> actions = {
        "showAbout", "checkForUpdates", "showSettings", "installShellCommand", "reportIssue", "copyDiagnostics", "newWindow",
        "newAssistantWindow", "newTerminalWindow", "newFile", "reopenClosedTab", "openFolder", "openRecentFolder", "clearRecentFolders",
    };
    return actions.contains(action);
}

// The tab the File, Preview and Diff commands act on: the active pane's
// active tab when it is a document or a diff, else the active document.
std::shared_ptr<EditorTab> modeTarget(const AppModel &model)
{
    // There may be no active pane, or a pane without an active tab; both leave tab null and lead
    // to the fallback below.
    auto pane = model.activePane();
    auto tab = pane ? pane->activeTab() : nullptr;
    if (tab && (tab->kind == TabKind::Document || tab->kind == TabKind::Diff)) return tab;
    // Reached when a terminal or an assistant tab is in front, for example, so the mode commands
    // still act on the active document. The result can be null, which callers test.
    return model.panesAndTabs().activeDocumentTab();
}

// Finds the file behind a tab by trying three sources in order: the pane that holds the tab, the
// tab's own URL, then the URL of its diff. The first one present wins, and a tab with none of them
// gives an empty result.
std::optional<std::string> tabFileOf(const AppModel &model, const EditorTab &tab)
{
    // A tab that sits in no pane, or whose pane knows no URL for it, goes on to the sources below.
    if (auto pane = model.panesAndTabs().paneContaining(tab))
        if (auto url = pane->urlForTab(tab)) return url;
    if (tab.url) return tab.url;
    if (tab.diffSpec) return tab.diffSpec->url;
    return std::nullopt;
}

// Binary tabs and tabs that are neither document nor diff are turned down before the file is
// looked up. A tab without a file cannot be previewed either, since the kind of preview is judged
// from the URL.
bool canPreview(const AppModel &model, const EditorTab &tab)
{
    if (tab.isBinary || (tab.kind != TabKind::Document && tab.kind != TabKind::Diff)) return false;
    const auto url = tabFileOf(model, tab);
    return url && previewKind(*url) != 2;
}

// Whether the tab shows a web page's preview in its pane.
bool showsWebPreview(const AppModel &model, const EditorTab &tab)
{
    auto pane = model.panesAndTabs().paneContaining(tab);
    // The tab must be previewing right now: a web page shown as source does not count, which keeps
    // reloadPreview disabled for it.
    return pane && tab.previewing && !tab.isBinary && pane->previewKind(tab) == 1;
}

} // namespace

// Fills the registry once; the closures run later, after this function has returned. They hold the
// delegate, router and defaults by reference, so those must outlive the registry, while local
// helpers such as model and hasModel are captured by copy because they end with this call.
void addMenuActions(MenuCommands &commands, AppDelegate &delegate)
{
    MenuRouter &router = delegate.router();
    DefaultsStore &defaults = delegate.defaults();
    // Asks the router anew on every call, so the answer follows the current window. It can be
    // null, and therefore both the run and the state closures test it.
    const auto model = [&router] { return router.model(); };
    const auto hasModel = [model](const MenuEntry &) { return enabledWhen(model() != nullptr); };
    // Workspace commands act on the current window, and not while a window
    // that no workspace owns (Settings, About) is in front.
    const auto workspaceModel = [&delegate] { return delegate.shortcutModel(); };
    // The request is queued before the window is asked for, so that it is already waiting when the
    // new window comes up. The window handler is optional and is tested before the call.
    const auto openInNewWindow = [&router](PendingOpen request) {
        router.enqueueOpen(std::move(request));
        if (router.openNewWindow) router.openNewWindow();
    };

    // ---- Application ----
    commands.add("showAbout", [](const MenuEntry &) { AboutPanel::show(); });
    // The updater is looked up again on each call and may be absent, in which case choosing the
    // item does nothing.
    commands.add("checkForUpdates", [&delegate](const MenuEntry &) {
        if (AppcastUpdater *updater = delegate.updater()) updater->checkForUpdates();
    }, [&delegate](const MenuEntry &) {
        AppcastUpdater *updater = delegate.updater();
        // The title comes from the shared coordinator whether or not there is an updater, so a
        // disabled item still has its text.
        MenuItemState state{updater && updater->canCheckForUpdates(), std::nullopt, UpdateCoordinator::shared().checkForUpdatesTitle()};
        // Without an updater the item stays disabled and says why.
        if (!updater) state.toolTip = updateFeedProblem(configuredFeedURL(delegate.defaults().string("updateFeedURL")));
        return state;
    });
    // Help › Copy Diagnostics: the build lines and the current chat's transcript measurements.
    commands.add("copyDiagnostics", [model](const MenuEntry &) {
        // A missing model is allowed: the text is then built from a null chat list, and the
        // command works with no workspace open.
        const auto current = model();
        QApplication::clipboard()->setText(QString::fromStdString(diagnosticsText(current ? &current->chatTabs() : nullptr)));
    });
    // Help › Report an Issue…: a mail draft in the user's mail program,
    // with only the build lines and layout figures; nothing is sent from here.
    commands.add("reportIssue", [model](const MenuEntry &) {
        const auto current = model();
        // An empty URL means there is no draft to open and ends the command quietly. Only a draft
        // that the opener refuses is logged.
        const QUrl url = issueReportURL(diagnosticsText(current ? &current->chatTabs() : nullptr));
        if (!url.isEmpty() && !mailDraftOpener()(url)) Log::app().error("no mail program took the issue report");
    });
    commands.add("showSettings", [](const MenuEntry &) { SettingsWindowController::shared().show(std::nullopt); });
    commands.add("terminate", [&delegate](const MenuEntry &) { delegate.requestQuit(); });

    // ---- File ----
    commands.add("newWindow", [openInNewWindow](const MenuEntry &) { openInNewWindow({PendingOpen::EmptyBuffer{}}); });
    // The flag in UtilityTab separates this command from the next one: true asks for a terminal,
    // false for an assistant.
    commands.add("newTerminalWindow", [openInNewWindow](const MenuEntry &) {
        recordAction("newTerminalWindow");
        openInNewWindow({PendingOpen::UtilityTab{true}});
    });
    commands.add("newAssistantWindow", [openInNewWindow](const MenuEntry &) {
        recordAction("newAssistantWindow");
        openInNewWindow({PendingOpen::UtilityTab{false}});
    });
    // Uses workspaceModel rather than model: with Settings or About in front there is no workspace
    // to add a tab to, so the empty buffer goes to a new window instead.
    commands.add("newFile", [workspaceModel, openInNewWindow](const MenuEntry &) {
        if (auto current = workspaceModel()) current->newUntitledTab();
        else openInNewWindow({PendingOpen::EmptyBuffer{}});
    });
    // The tab list is saved right after the tab is added, so the stored tabs include the new one.
    commands.add("newAssistantTab", [model](const MenuEntry &) {
        if (auto current = model()) {
            current->panesAndTabs().newAssistantTab(current->activePane());
            current->persistence().persistTabs();
        }
    }, hasModel);
    // Tries three places in order: the workspace in front, a window already showing the last
    // folder, and finally a new window that restores the last session's state.
    commands.add("reopenClosedTab", [workspaceModel, &router, &defaults, openInNewWindow](const MenuEntry &) {
        if (auto current = workspaceModel()) {
            current->documents().reopenClosedTab();
            return;
        }
        // A key that was never stored and one stored empty are treated alike: both skip the search
        // for an open window.
        const std::string last = defaults.string("lastRootPath").value_or("");
        if (!last.empty()) {
            if (auto showing = router.modelShowing(last)) {
                // The window comes forward first, so the reopened tab appears where the user is
                // looking.
                router.bringWindowToFront(*showing);
                showing->documents().reopenClosedTab();
                return;
            }
        }
        openInNewWindow({PendingOpen::RestoreLast{}});
    }, [workspaceModel, &defaults](const MenuEntry &) {
        // With a workspace the item depends on that workspace having a closed tab. Without one, a
        // stored last folder is enough, and no check is made that it holds a tab to reopen.
        if (auto current = workspaceModel()) return enabledWhen(current->documents().canReopenClosedTab());
        return enabledWhen(!defaults.string("lastRootPath").value_or("").empty());
    });
    commands.add("openFolder", [&router](const MenuEntry &) {
        if (router.runOpenPanel) router.runOpenPanel();
    });
    // The folder travels in the entry's represented object; an entry without one does nothing.
    commands.add("openRecentFolder", [&router](const MenuEntry &entry) {
        if (entry.representedObject) router.openFolderURL(*entry.representedObject);
    });
    // Removes the whole key instead of storing an empty list.
    commands.add("clearRecentFolders", [&defaults](const MenuEntry &) { defaults.remove("recentFolders"); });
    // Quick open: files and lines need a folder; the palette does not.
    commands.add("openQuickly", [model](const MenuEntry &) {
        if (auto current = model()) current->toggleQuickOpen();
    }, [model](const MenuEntry &) { return enabledWhen(model() && model()->root()); });
    commands.add("commandPalette", [model](const MenuEntry &) {
        if (auto current = model()) current->toggleCommandPalette();
    }, hasModel);
    commands.add("goToLine", [model](const MenuEntry &) {
        if (auto current = model()) current->showGoToLine();
    }, [model](const MenuEntry &) { return enabledWhen(model() && model()->hasActiveDocument()); });
    // The state turns the item off while a terminal session is active. The window is looked up
    // from the model and may be missing, so it is tested before its menu is toggled.
    commands.add("switchWorkspace", [&delegate, model](const MenuEntry &) {
        if (auto current = model())
            if (WorkspaceWindow *window = delegate.windowOf(*current)) window->workspaceMenu().toggle();
    }, [model](const MenuEntry &) { return enabledWhen(model() && !model()->panesAndTabs().activeTerminalSession()); });
    const auto hasDocument = [model](const MenuEntry &) { return enabledWhen(model() && model()->hasActiveDocument()); };
    commands.add("saveDocument", [model](const MenuEntry &) {
        if (auto current = model()) current->saveActiveDocument();
    }, [model](const MenuEntry &) {
        // Wider than hasDocument: a tab that is not a document but has an unsaved buffer can be
        // saved too.
        auto current = model();
        return enabledWhen(current && (current->hasActiveDocument() || current->documents().activeDirtyTabBuffer()));
    });
    // An operation of the window's documents.
    const auto onDocument = [&](const char *action, auto operation) {
        // The operation is a pointer to a member of AppModelDocuments, and std::invoke calls it on
        // the documents of the window current at that moment. It is captured by copy because the
        // parameters of onDocument are gone by the time the command runs.
        commands.add(action, [model, operation](const MenuEntry &) {
            if (auto current = model()) std::invoke(operation, current->documents());
        }, hasDocument);
    };
    onDocument("saveDocumentAs", &AppModelDocuments::saveDocumentAs);
    onDocument("saveAll", &AppModelDocuments::saveAll);
    onDocument("saveWithoutFormatting", &AppModelDocuments::saveWithoutFormatting);
    onDocument("formatDocument", &AppModelDocuments::formatDocument);
    // The file tree's selection: renamed in its row, moved through the
    // Move sheet, or moved to the Trash after asking (only while the tree
    // has the keyboard, so the item is the one the user is looking at).
    const auto treeSelection = [model](bool needsFocus) {
        // Builds a state closure with the focus rule fixed in it. With a file selected but the
        // keyboard in the editor, renameSelection and moveSelection are enabled while moveToTrash
        // is not.
        return [model, needsFocus](const MenuEntry &) {
            auto current = model();
            return enabledWhen(current && current->selectedURL() && (!needsFocus || current->sidebar().sidebarHasFocus()));
        };
    };
    commands.add("renameSelection", [model](const MenuEntry &) {
        if (auto current = model()) current->fileRows().beginRename(current->selectedURL());
    }, treeSelection(false));
    commands.add("moveSelection", [model](const MenuEntry &) {
        if (auto current = model()) current->fileRows().beginMove(current->selectedURL());
    }, treeSelection(false));
    commands.add("moveToTrash", [model](const MenuEntry &) {
        if (auto current = model()) current->trashSelection();
    }, treeSelection(true));
    // Closes the frontmost thing only, so the order of the tests matters: a window outside the
    // workspaces, then quick open, then the repository panel, then the active tab. Each case
    // returns before the next, or one keystroke could close something behind what the user sees.
    commands.add("closeFile", [&delegate, model](const MenuEntry &) {
        QWidget *active = QApplication::activeWindow();
        if (active && delegate.foreignWindowIsActive()) {
            active->close();
            return;
        }
        auto current = model();
        if (!current) return;
        // Escape closes quick open; Close leaves the tab behind it alone.
        if (current->quickOpen().isPresented()) return;
        // The repository panel in front closes, and the keyboard goes back
        // to where it was before the panel came.
        if (current->git().repositoryWindow() && current->git().repositoryWindow()->isPanelKey()) {
            current->git().repository().closeWindow(true);
            return;
        }
        // The tab goes through requestCloseTabs, which takes a list; here it holds just the one
        // active tab.
        if (auto tab = current->panesAndTabs().activeTab()) current->documents().requestCloseTabs({tab});
    }, [model](const MenuEntry &) {
        // Follows the same order as the action for the repository panel and the tab, so the title
        // names what would be closed.
        auto current = model();
        if (!current) return MenuItemState{false, std::nullopt, std::string("Close File")};
        if (current->git().repositoryWindow() && current->git().repositoryWindow()->isPanelKey())
            return MenuItemState{true, std::nullopt, std::string("Close Repository")};
        auto tab = current->activePane() ? current->activePane()->activeTab() : nullptr;
        const bool terminal = tab && tab->kind == TabKind::Terminal;
        // These kinds can be closed although they are not documents; document tabs are covered by
        // hasActiveDocument below.
        const bool closable = tab && (tab->kind == TabKind::Terminal || tab->kind == TabKind::Assistant || tab->kind == TabKind::Diff);
        // A terminal tab gives "Close Terminal" and sets the last field; a diff tab is enabled as
        // well but keeps "Close File".
        return MenuItemState{closable || current->hasActiveDocument(), std::nullopt, std::string(terminal ? "Close Terminal" : "Close File"),
                             std::nullopt, terminal};
    });
    commands.add("performClose", [](const MenuEntry &) {
        if (QWidget *active = QApplication::activeWindow()) active->close();
    });

    // ---- Edit ----
    commands.add("clearTerminal", [model](const MenuEntry &) {
        auto current = model();
        if (!current) return;
        // The state below asks only for an active session, while clearing also needs
        // terminalSessionOf to yield a terminal from it; otherwise nothing happens.
        if (auto session = terminalSessionOf(current->panesAndTabs().activeTerminalSession().get())) session->clear();
    }, [model](const MenuEntry &) {
        auto current = model();
        return enabledWhen(current && current->panesAndTabs().activeTerminalSession());
    });

    addMenuFindActions(commands, delegate);
    addMenuEditorActions(commands, delegate);
    addMenuGitActions(commands, delegate);

    // ---- View: the sidebar and its modes ----
    const auto hasFolder = [model](const MenuEntry &) { return enabledWhen(model() && model()->root()); };
    commands.add("toggleSidebar", [model](const MenuEntry &) {
        if (auto current = model()) current->sidebar().toggleSidebar();
    }, [model](const MenuEntry &) {
        auto current = model();
        // Without a model this is false, so the item reads "Hide Sidebar" and is disabled.
        const bool collapsed = current && current->sidebarCollapsed();
        return MenuItemState{current && current->root(), std::nullopt, std::string(collapsed ? "Show Sidebar" : "Hide Sidebar")};
    });
    commands.add("showFilesPane", [model](const MenuEntry &) {
        if (auto current = model()) current->activateSidebarMode(SidebarMode::Files);
    }, hasFolder);
    // The Problems panel of the document the list refers to, which needs
    // a file.
    commands.add("showProblems", [model](const MenuEntry &) {
        if (auto current = model()) current->toggleProblemsPanel();
    }, [model](const MenuEntry &) {
        auto current = model();
        // The tab asked for is the one the diagnostics belong to, which need not be the active
        // one. A tab that has no URL keeps the item disabled.
        auto tab = current ? current->diagnosticsDocumentTab() : nullptr;
        return enabledWhen(tab && tab->url && current->diagnostics());
    });
    commands.add("findInWorkspace", [model](const MenuEntry &) {
        if (auto current = model()) current->sidebar().showWorkspaceSearch();
    }, hasFolder);
    commands.add("showSourceControl", [model](const MenuEntry &) {
        if (auto current = model()) current->sidebar().showSourceControl();
    }, hasFolder);
    const auto browsable = [model](const MenuEntry &) {
        auto current = model();
        return enabledWhen(current && current->git().isBrowsableRepo());
    };
    commands.add("showRepository", [model](const MenuEntry &) {
        // The second argument is the only difference from showRepositoryBranches below, which
        // passes false.
        if (auto current = model()) current->git().toggleRepositoryBrowser(std::nullopt, true);
    }, browsable);
    commands.add("showRepositoryBranches", [model](const MenuEntry &) {
        if (auto current = model()) current->git().toggleRepositoryBrowser(std::nullopt, false);
    }, browsable);
    commands.add("showAssistantPane", [model](const MenuEntry &) {
        if (auto current = model()) current->sidebar().revealAssistantInSidebar(true);
    }, hasFolder);
    commands.add("showRunTasks", [model](const MenuEntry &) {
        if (auto current = model()) current->activateSidebarMode(SidebarMode::Run);
    }, hasFolder);
    // Works in both directions: from elsewhere it moves the keyboard to the file tree, and from
    // the sidebar it gives it back to the active tab. While quick open is up it does nothing, so
    // the keyboard stays there.
    commands.add("revealInSidebar", [model](const MenuEntry &) {
        auto current = model();
        if (!current || current->quickOpen().isPresented()) return;
        // Back from the sidebar to what the active tab shows: a document,
        // a chat or a terminal.
        if (current->sidebar().sidebarHasFocus()) {
            if (auto pane = current->activePane()) pane->focusActiveTab();
            return;
        }
        current->sidebar().focusFileTree();
    }, hasModel);

    // ---- View ----
    commands.add("increaseFontSize", [&defaults](const MenuEntry &) {
        // The current size is read at each press and the result stored, so repeated presses build
        // on one another. Nothing is applied to an editor here.
        defaults.setDouble("editorFontSize", steppedEditorFontSize(editorFontSize(defaults), 1));
    });
    commands.add("decreaseFontSize", [&defaults](const MenuEntry &) {
        defaults.setDouble("editorFontSize", steppedEditorFontSize(editorFontSize(defaults), -1));
    });
    // Drops the stored size instead of writing a number, so that the default applies again.
    commands.add("resetFontSize", [&defaults](const MenuEntry &) { defaults.remove("editorFontSize"); });
    for (const BoolToggle &toggle : boolToggles) {
        // Copied so that the closures below own their key and do not refer to the loop's row.
        const std::string key = toggle.key;
        const bool fallback = toggle.fallback;
        // A setting of the table reads as its features read it.
        const auto read = [&defaults, key, fallback] {
            return isBoolSetting(key) ? boolDefault(defaults, key, fallback) : defaults.boolean(key, fallback);
        };
        // Action and check mark share one read, so the toggle writes the opposite of what the menu
        // shows. With showFrameMeter not stored, read gives false, the toggle stores true, and the
        // item is checked the next time its state is asked for.
        commands.add(toggle.action, [&defaults, key, read](const MenuEntry &) { defaults.setBool(key, !read()); },
                     [read](const MenuEntry &) { return MenuItemState{true, read(), std::nullopt}; });
    }
    // Kept out of the table because its state also needs an open folder. The fallback of true must
    // be the same in the action and in the state: if they differed, the first toggle could store
    // the value already shown.
    commands.add("toggleShowIgnoredFiles", [&defaults](const MenuEntry &) {
        defaults.setBool("showIgnoredFiles", !boolDefault(defaults, "showIgnoredFiles", true));
    }, [&defaults, model](const MenuEntry &) {
        return MenuItemState{model() && model()->root(), boolDefault(defaults, "showIgnoredFiles", true), std::nullopt};
    });
    // The change goes through the router instead of a direct write, while the check mark is read
    // from the stored setting.
    commands.add("toggleDiffWhitespace", [&router](const MenuEntry &) { router.flipDiffIgnoresWhitespace(); }, [&defaults](const MenuEntry &) { return MenuItemState{true, boolDefault(defaults, "diffIgnoresWhitespace", false), std::nullopt}; });
    commands.add("setSyntaxColoring", [model](const MenuEntry &entry) {
        auto current = model();
        if (!current) return;
        // Stays empty when the entry carries no language or one that is not in the list, and an
        // empty value clears the override. Only "plainText" or a listed language sets one.
        std::optional<std::string> language;
        if (entry.representedObject) {
            const auto &known = syntaxColoringLanguages();
            const bool listed = *entry.representedObject == "plainText" ||
                                std::any_of(known.begin(), known.end(), [&](const auto &pair) { return pair.first == *entry.representedObject; });
            if (listed) language = entry.representedObject;
        }
        current->persistence().setActiveLanguageOverride(language);
    }, [model](const MenuEntry &entry) {
        auto current = model();
        const std::optional<std::string> chosen = entry.representedObject;
        // The override is read only when there is an active document tab; otherwise it counts as
        // empty.
        const std::optional<std::string> override = current && current->panesAndTabs().activeDocumentTab() ? current->activeLanguageOverride() : std::nullopt;
        // Two empty values compare equal, so the entry without a language is the checked one when
        // no override is set. With an override of "plainText", only the entry carrying that text
        // is checked.
        return MenuItemState{current && current->hasActiveDocument(), chosen == override, std::nullopt};
    });

    // ---- View: how the tab shows its file ----
    const auto modeState = [model](int mode) {
        // One closure serves all three mode items: 0 is the source, 1 the preview, 2 the diff. The
        // number is compared with what the target tab shows now to set the check mark.
        return [model, mode](const MenuEntry &) {
            auto current = model();
            auto tab = current ? modeTarget(*current) : nullptr;
            if (!tab) return MenuItemState{false, false, std::nullopt};
            // The kind is tested first, so a diff tab counts as 2 whatever its previewing flag
            // says. A document is 1 while previewing and 0 otherwise.
            const int shows = tab->kind == TabKind::Diff ? 2 : tab->previewing ? 1 : 0;
            // The source can be chosen whenever there is a target tab; preview and diff each ask
            // their own test.
            const bool enabled = mode == 0 || (mode == 1 ? canPreview(*current, *tab) : current->canShowDiff(*tab));
            return MenuItemState{enabled, shows == mode, std::nullopt};
        };
    };
    // Back to the source, and once a diff has turned back into its
    // document, that document's source too.
    const auto showFile = [](AppModel &current, const std::shared_ptr<EditorTab> &tab) {
        // Acts at once on the tab as it is. The callback below repeats it for the document that
        // takes the diff's place.
        current.showSource(tab, true);
        // The callback may run after the window is gone. A weak pointer keeps it from holding the
        // model alive, and lock gives null if the model has ended.
        std::weak_ptr<AppModel> weak = current.weak_from_this();
        current.morphDiffToDocument(tab, [weak](const std::shared_ptr<EditorTab> &shown) {
            if (auto strong = weak.lock()) strong->showSource(shown, true);
        });
    };
    commands.add("showFileMode", [model, showFile](const MenuEntry &) {
        auto current = model();
        if (auto tab = current ? modeTarget(*current) : nullptr) showFile(*current, tab);
    }, modeState(0));
    commands.add("showPreviewMode", [model, showFile](const MenuEntry &) {
        auto current = model();
        auto tab = current ? modeTarget(*current) : nullptr;
        if (!tab) return;
        // Choosing Preview a second time leaves it, so the item works as a toggle.
        if (tab->previewing) showFile(*current, tab);
        else current->showPreview(tab);
    }, modeState(1));
    commands.add("showDiffMode", [model, showFile](const MenuEntry &) {
        auto current = model();
        auto tab = current ? modeTarget(*current) : nullptr;
        if (!tab) return;
        // A tab that is already a diff turns back into its document, so this item toggles as well.
        if (tab->kind == TabKind::Diff) {
            showFile(*current, tab);
            return;
        }
        // Leaves any preview before the tab becomes a diff.
        current->showSource(tab, true);
        current->morphTabToDiff(tab);
        // The keyboard follows into the diff, now or once its view shows, as
        // it does from the title's toggle: never left on the menu bar.
        if (const auto holder = current->panesAndTabs().paneContaining(*tab); holder && holder->isActive(*tab)) holder->focusActiveTab();
    }, modeState(2));
    commands.add("reloadPreview", [model](const MenuEntry &) {
        auto current = model();
        auto tab = current ? modeTarget(*current) : nullptr;
        // Repeats the test of the state closure, because the tab may have changed since the state
        // was last worked out.
        if (tab && showsWebPreview(*current, *tab)) current->watcher().reloadWebPreviewHard(tab);
    }, [model](const MenuEntry &) {
        auto current = model();
        auto tab = current ? modeTarget(*current) : nullptr;
        return enabledWhen(tab && showsWebPreview(*current, *tab));
    });

    // ---- Terminal, completion and the remote ----
    commands.add("showTerminal", [model](const MenuEntry &) {
        recordAction("showTerminal");
        auto current = model();
        if (current) current->showTerminal();
    }, hasModel);
    // Completion inserts into the editor: only into one that holds the
    // keyboard, as the other commands that edit text.
    const auto completionPane = [model, &delegate]() -> std::shared_ptr<EditorPane> {
        // Gives the pane completion may insert into, or null. It needs a model, a document as the
        // active tab, and the keyboard in that document's editor; the model is tested first
        // because the other tests use it.
        auto current = model();
        if (!current || current->panesAndTabs().activeTabIsNonDocument() || !documentEditorHoldsKeyboard(delegate, *current)) return nullptr;
        return current->activeDocumentPane();
    };
    commands.add("triggerCompletion", [completionPane](const MenuEntry &) {
        auto pane = completionPane();
        // The callable may be unset, and it reports whether it did anything. A missing pane, an
        // unset callable and a false result all end in a beep, so the keystroke is never silently
        // ignored.
        if (!pane || !pane->triggerCompletionAtCaret || !pane->triggerCompletionAtCaret()) QApplication::beep();
    }, [model, completionPane](const MenuEntry &) {
        auto pane = completionPane();
        // model() is used without a test because a pane from completionPane implies a current
        // model, so the pane has to stay first in this chain.
        return enabledWhen(pane && pane->hasDocument() && pane->triggerCompletionAtCaret && model()->tools().canTriggerCompletion());
    });
    // The entry's tag carries option flags, and a missing tag counts as 0. An active document
    // without a URL, or a file for which no web address can be built, ends the command without
    // opening anything.
    commands.add("openOnRemote", [model](const MenuEntry &entry) {
        auto current = model();
        const auto url = current ? current->panesAndTabs().activeDocumentURL() : std::nullopt;
        if (!url) return;
        if (const auto address = GitLink::webURL(*url, entry.tag.value_or(0), current->caretLine()))
            if (current->hooks.openExternalURL) current->hooks.openExternalURL(*address);
    }, [model](const MenuEntry &entry) {
        auto current = model();
        const int flags = entry.tag.value_or(0);
        const auto url = current ? current->panesAndTabs().activeDocumentURL() : std::nullopt;
        const auto context = url ? GitLink::context(*url) : std::nullopt;
        // Even without a git context the item gets a title made from its flags, so it is disabled
        // but still readable.
        if (!context) return MenuItemState{false, std::nullopt, remoteItemTitle(flags, std::nullopt)};
        // The bit of value 2 enables the item regardless of context->second. A tag of 3 has that
        // bit (3 & 2 is 2) and is enabled; a tag of 1 does not (1 & 2 is 0) and depends on
        // context->second.
        return MenuItemState{context->second || (flags & 2), std::nullopt, remoteItemTitle(flags, context->first)};
    });

    // While a window no workspace owns is in front, only the commands that
    // need no workspace stay, with the standard items that act on the
    // application or the window in front (Quit, Hide, the edit commands,
    // Minimize, Zoom, Full Screen, Bring All to Front); Close and Close
    // Window close that window. A modal one (an alert of its own) lets only
    // those two through.
    commands.gate = [&delegate](const MenuEntry &entry) -> std::optional<MenuItemState> {
        // An empty result means the gate has no say and the item keeps its own state; a returned
        // state stands in its place.
        if (!delegate.foreignWindowIsActive()) return std::nullopt;
        QWidget *active = QApplication::activeWindow();
        // Answered before the modal test, so an alert can still be closed from the menu. The title
        // is plain "Close" because no file is involved.
        if (entry.action == "closeFile") return MenuItemState{active != nullptr, std::nullopt, std::string("Close")};
        if (entry.action == "performClose") return MenuItemState{active != nullptr, std::nullopt, std::nullopt};
        const bool modal = active && active == QApplication::activeModalWidget();
        // Entries without an action name have nothing here to switch off, so they pass even while
        // a modal window is up.
        if (entry.action.empty()) return std::nullopt;
        // Has to come before the next test: under a modal window even names listed in
        // alwaysEnabled, such as showSettings, are disabled.
        if (modal) return MenuItemState{false, std::nullopt, std::nullopt};
        if (entry.target == MenuTarget::responderChain || alwaysEnabled(entry.action)) return std::nullopt;
        return MenuItemState{false, std::nullopt, std::nullopt};
    };

    // Acts on the active window whatever its kind, and returns it to its normal size if it already
    // fills the screen.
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
    // Switches between maximized and normal, so a second use undoes the first.
    commands.add("performZoom", [](const MenuEntry &) {
        QWidget *active = QApplication::activeWindow();
        if (!active) return;
        if (active->isMaximized()) active->showNormal();
        else active->showMaximized();
    });
    commands.add("arrangeInFront", [&delegate](const MenuEntry &) {
        const std::vector<WorkspaceWindow *> windows = delegate.windowsFrontFirst();
        // Goes from the rearmost window to the front one, because each raise puts its window on
        // top. For an order of A, B, C it raises C, B, then A, which leaves the order among them
        // as it was.
        for (auto each = windows.rbegin(); each != windows.rend(); ++each) (*each)->raise();
        if (!windows.empty()) windows.front()->bringToFront();
    });
    const auto severalTabs = [model](const MenuEntry &) { return enabledWhen(model() && model()->panesAndTabs().focusedPaneHasSeveralTabs()); };
    const auto severalPanes = [model](const MenuEntry &) { return enabledWhen(model() && model()->hasMultiplePanes()); };
    // Moving a tab needs a pane with an active tab but not a second pane, so this differs from
    // severalPanes.
    const auto activeTabInPane = [model](const MenuEntry &) {
        auto current = model();
        auto pane = current ? current->activePane() : nullptr;
        return enabledWhen(pane && pane->activeTab());
    };
    commands.add("selectNextTab", [model](const MenuEntry &) {
        if (auto current = model()) current->panesAndTabs().selectNextTab();
    }, severalTabs);
    commands.add("selectPreviousTab", [model](const MenuEntry &) {
        if (auto current = model()) current->panesAndTabs().selectPreviousTab();
    }, severalTabs);
    commands.add("moveTabToOtherPane", [model](const MenuEntry &) {
        if (auto current = model()) current->panesAndTabs().moveActiveTabToOtherPane();
    }, activeTabInPane);
    for (const auto &[action, axis] : {std::pair{"toggleSplitEditor", SplitOrientation::Horizontal},
                                       std::pair{"splitEditorDown", SplitOrientation::Vertical}}) {
        // The axis is copied into both closures, since the pair it comes from ends with the loop.
        // One body thus serves both directions.
        commands.add(action, [model, axis](const MenuEntry &) {
            if (auto current = model()) current->panesAndTabs().splitEditor(axis);
        }, [model, axis](const MenuEntry &) {
            auto current = model();
            auto pane = current ? current->activePane() : nullptr;
            // Asked for each axis separately, so one direction can be disabled while the other is
            // still available.
            return enabledWhen(pane && pane->activeTab() && current->panesAndTabs().canSplitPane(*pane, axis));
        });
    }
    // Enabled only with more than one pane, so the menu does not offer to close the last one.
    commands.add("closeEditorPane", [model](const MenuEntry &) {
        if (auto current = model())
            if (auto pane = current->activePane()) current->panesAndTabs().closePane(pane);
    }, severalPanes);
    // The step gives the direction: 1 for the next pane, -1 for the previous one.
    for (const auto &[action, step] : {std::pair{"focusNextPane", 1}, std::pair{"focusPreviousPane", -1}}) {
        commands.add(action, [model, step](const MenuEntry &) {
            auto current = model();
            if (!current) return;
            // There may be no neighbour to go to; the active pane is then left as it is.
            auto next = current->panesAndTabs().adjacentPane(current->activePane(), step);
            if (!next) return;
            // The pane is made active before its content is focused, so the keyboard lands in the
            // pane that commands now act on.
            current->activatePane(next);
            current->panesAndTabs().focusPaneContent(next);
        }, severalPanes);
    }
}

} // namespace tamb::shell
