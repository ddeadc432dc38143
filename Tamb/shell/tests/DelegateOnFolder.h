#pragma once

// The application's delegate over stores of its own in a temporary folder,
// restoring no window: the base of the tests that open windows the way the
// application does.

#include "foundation/DefaultsStore.h"
#include "editor/model/EditorTab.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "shell/AppDelegate.h"
#include "shell/WorkspaceWindow.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"

#include <QtWidgets/QApplication>

#include <fstream>
#include <memory>
#include <string>

namespace tamb::shell {

struct DelegateOnFolder {
    std::string folder;
    DefaultsStore defaults;
    UnsavedBufferStore buffers;
    WorkspaceStore store;
    AppDelegate delegate;

    // `label` names the temporary folder; the settings file holds
    // `settings` (JSON text) when given, as a user's file would at launch.
    explicit DelegateOnFolder(const std::string &label, const std::string &settings = {})
        : folder(AppModel::canonicalURL(testing::makeTemporaryFolder(label)))
        , defaults(settingsFile(folder, settings))
        , buffers(folder + "/buffers")
        , store(defaults, WorkspaceStore::Options{nullptr, nullptr, &buffers, false})
        , delegate(*parseLaunchOptions({"--no-restore"}, nullptr), AppDelegate::Services{&defaults, &store, &buffers, folder, false})
    {
        // A test's last window closing ends nothing but that window.
        QApplication::setQuitOnLastWindowClosed(false);
    }

private:
    static std::string settingsFile(const std::string &folder, const std::string &settings)
    {
        const std::string path = folder + "/defaults.json";
        if (!settings.empty()) std::ofstream(path) << settings;
        return path;
    }
};

// A terminal tab in the model's active pane, with the terminal wiring the
// application gives every window (the process-wide parts left out): its
// session once the shell has started or the wait ran out, none if the tab
// has none. The tab itself in `tab` when asked.
inline std::shared_ptr<TerminalSession> startTerminal(const std::shared_ptr<AppModel> &model, std::shared_ptr<EditorTab> *tab = nullptr)
{
    model->makeTerminalSession = [](const TerminalSessionRequest &request) {
        auto session = TerminalSession::create(request.id);
        session->setStartCWD(request.workingDirectory);
        return makeTerminalTabSession(std::move(session));
    };
    const std::shared_ptr<EditorTab> added = model->panesAndTabs().addTerminalTab(model->activePane(), model->workspaceRoot());
    if (tab) *tab = added;
    const std::shared_ptr<TerminalSession> session = added ? terminalSessionOf(added->terminalSession.get()) : nullptr;
    // The shell runs once its view has given the grid a size (or its wait
    // for one ran out).
    if (session) tamb::testing::runUntil([&] { return session->started() && session->terminal().driver().shellPid() > 0; });
    return session;
}

// The column of the window's active pane; none when the window shows no
// content view or the pane no column.
inline EditorColumn *activeColumnOf(const WorkspaceWindow &window)
{
    auto *content = dynamic_cast<ContentView *>(window.centralWidget());
    return content ? content->detail()->column(window.model()->activePaneID()) : nullptr;
}

} // namespace tamb::shell
