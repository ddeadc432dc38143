// Go to Definition in a JavaScript file whose project has no TypeScript of
// its own, in a real window with the window's own language servers: the key
// says in the pane's corner why nothing happens, and the project's
// TypeScript installed while the window is open starts the server, after
// which the same key goes to the definition.

#include "editor/host/NativeEditorView.h"
#include "editor/host/PaneCornerPills.h"
#include "editor/model/EditorPane.h"
#include "foundation/Spawn.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "language/LSPState.h"
#include "language/WorkspaceTrustStore.h"
#include "language/view/LSPStatusPillView.h"
#include "shell/MenuBarView.h"
#include "shell/WindowLanguageServers.h"
#include "shell/WorkspaceWindow.h"
#include "shell/tests/DelegateOnFolder.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <QtWidgets/QApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;
using tamb::testing::runUntil;
using Phase = LSPStatusStore::Phase;

// The file, with the caret at its start on a call whose function is
// defined on the next line, at this offset.
constexpr const char *script = "greet();\nfunction greet() {}\n";
constexpr size_t definitionOffset = 18;

struct DefinitionServerWindow : ::testing::Test, DelegateOnFolder {
    bool spawned = LSPState::spawnsServers();
    std::string project;
    std::string key;
    WorkspaceWindow *window = nullptr;
    std::shared_ptr<LSPState> servers;
    EditorColumn *column = nullptr;
    QWidget *editor = nullptr;

    DefinitionServerWindow() : DelegateOnFolder("definition")
    {
        delegate.quit = [] {};
        // This executable keeps servers off for its other windows.
        LSPState::setSpawnsServers(true);
    }
    ~DefinitionServerWindow() override
    {
        std::vector<pid_t> running;
        if (servers)
            for (const auto &[name, handle] : servers->handles())
                if (handle->connection) running.push_back(handle->connection->processIdentifier());
        servers.reset();
        if (window) window->close();
        // The window owns its servers: closing it ends them.
        for (const pid_t pid : running)
            EXPECT_TRUE(runUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 20s)) << "server " << pid << " ended";
        LSPState::setSpawnsServers(spawned);
    }

    // A window on a project without node_modules, showing main.js with the
    // keyboard in its editor; the TypeScript server failed for it (quietly,
    // as for every JavaScript file), so the corner shows nothing yet.
    void openOnJavaScript()
    {
        const char *path = std::getenv("PATH");
        const auto node = findExecutable("node", path ? path : "/usr/bin:/bin");
        ASSERT_TRUE(node) << "node runs the TypeScript server Tamb brings";
        project = folder + "/project";
        std::filesystem::create_directories(project);
        std::ofstream(project + "/package.json") << "{\"name\": \"project\"}\n";
        std::ofstream(project + "/main.js") << script;

        delegate.router().enqueueOpen({PendingOpen::Folder{project}});
        window = delegate.makeMainWindow();
        window->resize(900, 600);
        const std::shared_ptr<AppModel> &model = window->model();
        servers = installLanguageServers(model);
        ASSERT_TRUE(servers);
        auto &environment = servers->launchEnvironment();
        environment.locateTool = [node](std::string_view name) { return name == "node" ? node : std::optional<std::string>(); };
        environment.connectionOptions.environment = LSPConnection::serverEnvironment(currentEnvironment(), path ? path : "");
        // Not trusted: Tamb runs its own TypeScript, and asks nothing.
        servers->setWorkspaceTrust(std::make_shared<WorkspaceTrustStore>(folder + "/workspace-trust.json"));
        ASSERT_TRUE(servers->workspaceTrustDecided(project, false));
        key = LSPState::handleKey("typescript", project);

        model->openFile(project + "/main.js");
        ASSERT_TRUE(runUntil([&] { return model->activePane()->hasDocument(); }));
        column = activeColumnOf(*window);
        ASSERT_TRUE(column);
        ASSERT_TRUE(runUntil([&] {
            const auto handle = servers->handles().find(key);
            return handle != servers->handles().end() && handle->second->unavailable;
        }, 30s)) << "the server could not start";
        ASSERT_FALSE(servers->status().entry(key)) << "the failure was quiet";
        ASSERT_TRUE(runUntil([&] {
            auto *view = dynamic_cast<NativeEditorView *>(column->contentView());
            return view && view->textView() && view->textView()->textStorage()->string() == u"greet();\nfunction greet() {}\n";
        })) << "the editor shows the file";
        ASSERT_TRUE(runUntil([&] {
            editor = QApplication::focusWidget();
            return editor && column->isAncestorOf(editor);
        })) << "the editor has the keyboard";
    }

    LSPStatusPillView *pill() const
    {
        auto *row = dynamic_cast<PaneCornerPills *>(column->cornerPills());
        return row ? dynamic_cast<LSPStatusPillView *>(row->statusPill()) : nullptr;
    }
    bool pillShown() const
    {
        LSPStatusPillView *shown = pill();
        return shown && shown->shown() && shown->isVisible();
    }
    void pressGoToDefinition()
    {
        window->menuBarView()->validateAll();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_J, Qt::ControlModifier);
    }
    size_t caret() const
    {
        auto *view = dynamic_cast<NativeEditorView *>(column->contentView());
        return view && view->textView() ? view->textView()->selectionManager()->selectedRanges().front().location : size_t(-1);
    }
};

// The commands that ask the document's server, by their keys.
struct AskingKeyRow {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    friend void PrintTo(const AskingKeyRow &row, std::ostream *out) { *out << row.name; }
};

struct AskingKeyWindow : DefinitionServerWindow, ::testing::WithParamInterface<AskingKeyRow> {};

TEST_P(AskingKeyWindow, TheKeySaysWhyInTheCornerWhenTheServerCouldNotStart)
{
    ASSERT_NO_FATAL_FAILURE(openOnJavaScript());
    ASSERT_EQ(caret(), 0u);
    ASSERT_FALSE(pillShown());
    const std::u16string text = u"greet();\nfunction greet() {}\n";

    // The key finds no server: the corner says why, and the keyboard stays.
    window->menuBarView()->validateAll();
    QTest::keyClick(QApplication::focusWidget(), GetParam().key, GetParam().modifiers);
    ASSERT_TRUE(runUntil([&] { return pillShown(); }, 10s)) << "the status pill came up";
    EXPECT_EQ(pill()->toolTip().toStdString(), "TypeScript language server: no typescript/lib/tsserver.js in this project's "
                                               "node_modules \u2014 TypeScript support needs the project's own copy");
    const auto entry = servers->status().entry(key);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->phase, Phase::Failed);
    EXPECT_EQ(entry->installCommand, std::optional<std::string>("npm install --save-dev typescript")) << "with what to install";
    EXPECT_EQ(caret(), 0u);
    EXPECT_EQ(QApplication::focusWidget(), editor) << "the keyboard stays in the editor";
    auto *view = dynamic_cast<NativeEditorView *>(column->contentView());
    ASSERT_TRUE(view && view->textView());
    EXPECT_EQ(view->textView()->textStorage()->string(), text) << "the key typed nothing";
}

INSTANTIATE_TEST_SUITE_P(Commands, AskingKeyWindow,
                         ::testing::Values(AskingKeyRow{"GoToDefinition", Qt::Key_J, Qt::ControlModifier},
                                           AskingKeyRow{"TriggerCompletion", Qt::Key_Space, Qt::ControlModifier}),
                         [](const ::testing::TestParamInfo<AskingKeyRow> &info) { return std::string(info.param.name); });

TEST_F(DefinitionServerWindow, TheProjectsTypeScriptInstalledWhileTheWindowIsOpenStartsTheServer)
{
    ASSERT_NO_FATAL_FAILURE(openOnJavaScript());
    ASSERT_EQ(caret(), 0u);

    // The project's TypeScript appears while the window is open: the server
    // starts, and once it is ready the pill goes.
    const std::shared_ptr<LSPState::Handle> failed = servers->handles().at(key);
    std::filesystem::create_directories(project + "/node_modules/typescript/lib");
    std::ofstream(project + "/node_modules/typescript/package.json") << "{\"name\": \"typescript\", \"version\": \"5.4.5\"}\n";
    std::ofstream(project + "/node_modules/typescript/lib/tsserver.js") << "";
    const auto phase = [&]() -> std::optional<Phase> {
        const auto entry = servers->status().entry(key);
        return entry ? std::optional(entry->phase) : std::nullopt;
    };
    ASSERT_TRUE(runUntil([&] {
        const auto handle = servers->handles().find(key);
        return handle != servers->handles().end() && handle->second != failed && handle->second->connection;
    }, 30s)) << "a new server runs";
    ASSERT_TRUE(runUntil([&] { return phase() == Phase::Ready; }, 60s)) << "the server is ready";
    EXPECT_FALSE(pillShown());

    // The key now goes to the definition (pressed again while the new
    // server still reads the project).
    bool moved = false;
    for (int attempt = 0; attempt < 20 && !moved; ++attempt) {
        pressGoToDefinition();
        moved = runUntil([&] { return caret() == definitionOffset; }, 3s);
    }
    EXPECT_TRUE(moved) << "the caret is at " << caret();
    EXPECT_TRUE(column->isAncestorOf(QApplication::focusWidget())) << "the keyboard is in the editor";
}

} // namespace
} // namespace tamb::shell
