// The language-server status pill in its place: the corner row of the pane
// that shows the document, in a real window, over a node stand-in server.

#include "editor/host/PaneCornerPills.h"
#include "editor/model/EditorPane.h"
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
};

TEST_F(CornerPillsFixture, AKilledServersPillFailsInTheCornerAndRetryRecovers)
{
    const char *path = std::getenv("PATH");
    const auto node = findExecutable("node", path ? path : "/usr/bin:/bin");
    if (!node) GTEST_SKIP() << "node is not installed";

    // The project's own yaml-language-server is the stand-in.
    const std::string project = folder + "/project";
    std::filesystem::create_directories(project + "/node_modules/.bin");
    const std::string script = project + "/node_modules/.bin/yaml-language-server";
    std::ofstream(script) << "#!/bin/sh\nexec '" << *node << "' '" << testing::sourceDir()
                          << "/Tamb/language/tests/testdata/lsp-stand-in.js' \"$PWD/received.jsonl\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::ofstream(project + "/config.yaml") << "a: 1\n";

    delegate.router().enqueueOpen({PendingOpen::Folder{project}});
    WorkspaceWindow *window = delegate.makeMainWindow();
    window->resize(900, 600);
    const std::shared_ptr<AppModel> &model = window->model();
    // The window's own servers, as every window of the application gets
    // them (this delegate leaves the process-wide wiring out).
    std::shared_ptr<LSPState> servers = installLanguageServers(model);
    EXPECT_EQ(windowLanguageServers(*model), servers);
    ASSERT_TRUE(servers);
    auto &environment = servers->launchEnvironment();
    environment.locateTool = [&](std::string_view name) { return name == "node" ? node : std::optional<std::string>(); };
    environment.connectionOptions.environment = LSPConnection::serverEnvironment(currentEnvironment(), path ? path : "");
    // The project's own server runs only in a workspace the user trusts.
    servers->setWorkspaceTrust(std::make_shared<WorkspaceTrustStore>(folder + "/workspace-trust.json"));
    ASSERT_TRUE(servers->workspaceTrustDecided(project, true));

    const std::string document = project + "/config.yaml";
    model->openFile(document);
    ASSERT_TRUE(runUntil([&] { return model->activePane()->hasDocument(); }));
    EditorColumn *column = activeColumnOf(*window);
    ASSERT_TRUE(column) << "the active pane shows in the window's content";
    ASSERT_TRUE(runUntil([&] { return column->cornerPills() != nullptr; }));
    auto *row = dynamic_cast<PaneCornerPills *>(column->cornerPills());
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->showsLSP());
    EXPECT_TRUE(row->showsWarning());
    auto *pill = dynamic_cast<LSPStatusPillView *>(row->statusPill());
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->model().documentURL(), model->activePane()->openedURL());

    const std::string key = LSPState::handleKey("yaml", project);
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

} // namespace
} // namespace tamb::shell
