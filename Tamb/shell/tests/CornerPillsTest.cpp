// The language-server status pill in its place: the corner row of the pane
// that shows the document, in a real window, over a node stand-in server.

#include "editor/host/PaneCornerPills.h"
#include "editor/model/EditorPane.h"
#include "editor/host/NativeEditorView.h"
#include "editor/view/EditorTextView.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Spawn.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "language/LSPState.h"
#include "language/WorkspaceTrustStore.h"
#include "language/view/LSPStatusPillView.h"
#include "shell/AppDelegate.h"
#include "shell/WindowLanguageServers.h"
#include "shell/WorkspaceWindow.h"
#include "shell/tests/DelegateOnFolder.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

#include <QtGui/QImage>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;
using Phase = LSPStatusStore::Phase;

bool serverGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

struct CornerPillsFixture : ::testing::Test, DelegateOnFolder {
    bool spawned = LSPState::spawnsServers();

    CornerPillsFixture() : DelegateOnFolder("corner")
    {
        delegate.quit = [] {};
        // This executable keeps servers off for its other windows.
        LSPState::setSpawnsServers(true);
    }
    ~CornerPillsFixture() override { LSPState::setSpawnsServers(spawned); }

    // A window on the project's config.yaml, whose yaml-language-server is
    // `server` (a shell command line) and runs in the window's own
    // language servers, trusted; its corner shows the status pill. Empty
    // fields, with the step that failed added to the failures, when not.
    struct OnServer {
        WorkspaceWindow *window = nullptr;
        std::shared_ptr<LSPState> servers;
        LSPStatusPillView *pill = nullptr;
        EditorColumn *column = nullptr;
        std::string project, key;
    };
    OnServer openOnServer(const std::string &node, const std::string &server)
    {
        OnServer on;
        const char *path = std::getenv("PATH");
        on.project = folder + "/project";
        std::filesystem::create_directories(on.project + "/node_modules/.bin");
        const std::string script = on.project + "/node_modules/.bin/yaml-language-server";
        std::ofstream(script) << "#!/bin/sh\n" << server << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::ofstream(on.project + "/config.yaml") << "a: 1\n";

        delegate.router().enqueueOpen({PendingOpen::Folder{on.project}});
        WorkspaceWindow *window = delegate.makeMainWindow();
        window->resize(900, 600);
        const std::shared_ptr<AppModel> &model = window->model();
        // The window's own servers, as every window of the application gets
        // them (this delegate leaves the process-wide wiring out).
        std::shared_ptr<LSPState> servers = installLanguageServers(model);
        EXPECT_EQ(windowLanguageServers(*model), servers);
        if (!servers) {
            ADD_FAILURE() << "the window has language servers";
            return on;
        }
        auto &environment = servers->launchEnvironment();
        environment.locateTool = [node](std::string_view name) { return name == "node" ? std::optional(node) : std::optional<std::string>(); };
        environment.connectionOptions.environment = LSPConnection::serverEnvironment(currentEnvironment(), path ? path : "");
        // The project's own server runs only in a workspace the user trusts.
        servers->setWorkspaceTrust(std::make_shared<WorkspaceTrustStore>(folder + "/workspace-trust.json"));
        EXPECT_TRUE(servers->workspaceTrustDecided(on.project, true));

        const std::string document = on.project + "/config.yaml";
        model->openFile(document);
        if (!runUntil([&] { return model->activePane()->hasDocument(); })) {
            ADD_FAILURE() << "the document opened";
            return on;
        }
        EditorColumn *column = activeColumnOf(*window);
        if (!column) {
            ADD_FAILURE() << "the active pane shows in the window's content";
            return on;
        }
        if (!runUntil([&] { return column->cornerPills() != nullptr; })) {
            ADD_FAILURE() << "the pane has its corner pills";
            return on;
        }
        auto *row = dynamic_cast<PaneCornerPills *>(column->cornerPills());
        EXPECT_TRUE(row && row->showsLSP());
        EXPECT_TRUE(row && row->showsWarning());
        auto *pill = row ? dynamic_cast<LSPStatusPillView *>(row->statusPill()) : nullptr;
        if (!pill) {
            ADD_FAILURE() << "the corner shows the status pill";
            return on;
        }
        EXPECT_EQ(pill->model().documentURL(), model->activePane()->openedURL());
        on = {window, servers, pill, column, on.project, LSPState::handleKey("yaml", on.project)};
        return on;
    }
    std::optional<std::string> node() const
    {
        const char *path = std::getenv("PATH");
        return findExecutable("node", path ? path : "/usr/bin:/bin");
    }
};

TEST_F(CornerPillsFixture, AKilledServersPillFailsInTheCornerAndRetryRecovers)
{
    const auto node = this->node();
    if (!node) GTEST_SKIP() << "node is not installed";

    // The project's own yaml-language-server is the stand-in.
    OnServer on = openOnServer(*node, "exec '" + *node + "' '" + testing::sourceDir() +
                                          "/Tamb/language/tests/testdata/lsp-stand-in.js' \"$PWD/received.jsonl\"");
    ASSERT_TRUE(on.pill);
    WorkspaceWindow *window = on.window;
    // Only the window holds its servers once the test lets go of them.
    std::shared_ptr<LSPState> servers = std::move(on.servers);
    LSPStatusPillView *pill = on.pill;
    EditorColumn *column = on.column;
    QWidget *row = column->cornerPills();
    const std::string key = on.key;
    const auto phase = [&]() -> std::optional<Phase> {
        const auto entry = servers->status().entry(key);
        return entry ? std::optional(entry->phase) : std::nullopt;
    };
    ASSERT_TRUE(runUntil([&] { return phase() == Phase::Ready; }, std::chrono::seconds(30)));
    EXPECT_FALSE(pill->shown());
    EXPECT_TRUE(runUntil([&] { return !pill->isVisible(); }));

    // The server dies: the pill shows at once, in the pane's corner.
    const pid_t pid = servers->handles().at(key)->connection->processIdentifier();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(runUntil([&] { return phase() == Phase::Failed; }, std::chrono::seconds(30)));
    ASSERT_TRUE(pill->shown());
    ASSERT_TRUE(runUntil([&] { return pill->isVisible() && pill->rect().width() > 0; }));
    QApplication::processEvents();
    const QRect inColumn(pill->mapTo(column, QPoint(0, 0)), pill->size());
    const int padding = int(std::lround(PaneCornerPills::padding()));
    EXPECT_EQ(inColumn.right() + 1, column->width() - padding) << "against the trailing edge";
    EXPECT_NEAR(inColumn.center().y(), column->height() - padding - inColumn.height() / 2.0, 1.0) << "on the bottom row";
    EXPECT_TRUE(pill->toolTip().startsWith("YAML language server: ")) << pill->toolTip().toStdString();
    // Only the pill takes clicks; beside it the editor keeps them.
    QWidget *onPill = column->childAt(inColumn.center());
    EXPECT_TRUE(onPill == pill || pill->isAncestorOf(onPill)) << "the pill, or the cursor claim behind its content";
    QWidget *beside = column->childAt(QPoint(inColumn.left() - 40, inColumn.center().y()));
    EXPECT_TRUE(beside != row && beside != pill);

    // Once faded in, the pill is drawn where it lies: its rim, sign and
    // name stand out of the canvas around it.
    auto *fade = dynamic_cast<QGraphicsOpacityEffect *>(pill->graphicsEffect());
    ASSERT_TRUE(fade);
    ASSERT_TRUE(runUntil([&] { return fade->opacity() == 1.0; }));
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());
    std::filesystem::create_directories(testing::binaryDir() + "/screenshots");
    EXPECT_TRUE(shot.save(QString::fromStdString(testing::binaryDir() + "/screenshots/lsp-pill-in-window-failed.png")));
    const qreal scale = shot.devicePixelRatio();
    const QRect inWindow(pill->mapTo(window, QPoint(0, 0)), pill->size());
    const QRgb canvas = shot.pixel(QPoint(inWindow.left() - 20, inWindow.center().y()) * scale);
    int marked = 0, warm = 0;
    for (int y = inWindow.top(); y <= inWindow.bottom(); ++y)
        for (int x = inWindow.left(); x <= inWindow.right(); ++x) {
            const QColor colour(shot.pixel(QPoint(x, y) * scale));
            marked += colour.rgb() != canvas;
            warm += colour.red() > 200 && colour.green() > 120 && colour.blue() < 80; // the warning sign
        }
    EXPECT_GT(marked, inWindow.width() * inWindow.height() / 10) << "the pill is drawn";
    EXPECT_GT(warm, 10) << "with its warning sign";

    // Retry: the server starts again and the pill goes once it is ready.
    pill->click();
    ASSERT_TRUE(pill->detailView());
    ASSERT_EQ(pill->detailView()->button()->text(), "Retry");
    pill->detailView()->button()->click();
    ASSERT_TRUE(runUntil([&] { return phase() == Phase::Ready; }, std::chrono::seconds(30)));
    EXPECT_FALSE(pill->shown());
    EXPECT_TRUE(runUntil([&] { return !pill->isVisible(); }));
    const pid_t restarted = servers->handles().at(key)->connection->processIdentifier();
    EXPECT_NE(restarted, pid);

    // The window owns its servers: closing it ends them.
    servers.reset();
    window->close();
    EXPECT_TRUE(runUntil([&] { return serverGone(restarted); }, std::chrono::seconds(20)));
}

// The popover by keys: over a server that never finishes starting, a click
// on the pill opens it holding the keyboard, and Return presses its
// Restart, which starts the server again while the pill stays up; Escape
// closes it, the keyboard is back in the editor, and the next click opens
// it again.
TEST_F(CornerPillsFixture, ThePopoversRestartAnswersReturnAndKeepsAStartingServersPill)
{
    const auto node = this->node();
    if (!node) GTEST_SKIP() << "node is not installed";
    // A server that reads its requests and never answers the first.
    OnServer on = openOnServer(*node, "STAND_IN_INITIALIZE=silent exec '" + *node + "' '" + testing::sourceDir() +
                                          "/Tamb/language/tests/testdata/lsp-stand-in.js' \"$PWD/received.jsonl\"");
    ASSERT_TRUE(on.pill);
    LSPStatusPillView *pill = on.pill;
    const auto pid = [&]() -> pid_t {
        const auto handle = on.servers->handles().find(on.key);
        return handle != on.servers->handles().end() && handle->second->connection ? handle->second->connection->processIdentifier() : 0;
    };
    ASSERT_TRUE(runUntil([&] { return pid() != 0 && pill->isVisible() && pill->shown(); }, std::chrono::seconds(30)))
        << "the starting server's pill shows after its lead-in";
    ASSERT_EQ(on.servers->status().entry(on.key)->phase, Phase::Starting);
    QWidget *editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && on.column->isAncestorOf(editor)) << "the editor has the keyboard";

    const auto clickPill = [&] {
        QTest::mouseClick(on.window->windowHandle(), Qt::LeftButton, {}, pill->mapTo(on.window, pill->rect().center()));
        return runUntil([&] { return pill->detailView() && pill->detailView()->isVisible(); });
    };
    const auto key = [&](Qt::Key key) {
        QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget()->windowHandle() : on.window->windowHandle(), key);
    };
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        ASSERT_TRUE(clickPill()) << "a click opened the popover";
        EXPECT_EQ(QApplication::activePopupWidget(), pill->detailView()) << "the popover has the keyboard";
        ASSERT_EQ(pill->detailView()->button()->text(), "Restart");
        const pid_t before = pid();
        key(Qt::Key_Return);
        // The server starts again, and the pill never leaves for a lead-in
        // of its own: watched until well past one.
        bool hidden = false;
        const auto restarted = std::chrono::steady_clock::now();
        const bool done = runUntil([&] {
            hidden = hidden || !pill->shown() || !pill->isVisible();
            return pid() != 0 && pid() != before && std::chrono::steady_clock::now() - restarted > 2 * LSPStatusPillModel::loadingLeadIn;
        }, std::chrono::seconds(30));
        EXPECT_TRUE(done) << "Return restarted the server: " << before << " then " << pid();
        EXPECT_FALSE(hidden) << "the pill went away while the server started again";
        ASSERT_TRUE(pill->detailView()) << "the popover stays open on the new start";
        EXPECT_TRUE(pill->detailView()->text().contains(QString::fromUtf8("Starting\u2026")));

        // Escape closes it and the editor has the keys again.
        key(Qt::Key_Escape);
        ASSERT_TRUE(runUntil([&] { return !pill->detailView() || !pill->detailView()->isVisible(); })) << "Escape closed the popover";
        EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor; })) << "the keyboard went back to the editor";
        auto *view = dynamic_cast<NativeEditorView *>(on.column->contentView());
        ASSERT_TRUE(view && view->textView());
        const std::u16string text = view->textView()->textStorage()->string();
        QTest::keyClick(on.window->windowHandle(), Qt::Key_Z, Qt::NoModifier);
        EXPECT_TRUE(runUntil([&] { return view->textView()->textStorage()->string() == u"z" + text; })) << "the letter reached no document";
    }
    // The window owns its servers: closing it ends them.
    const pid_t last = pid();
    on.servers.reset();
    on.window->close();
    EXPECT_TRUE(runUntil([&] { return serverGone(last); }, std::chrono::seconds(20)));
}

} // namespace
} // namespace tamb::shell
