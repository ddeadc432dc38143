#include "terminal/view/TerminalContainerView.h"

#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "foundation/testing/TestEnvironment.h"
#include "terminal/TerminalHandover.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalWorkspace.h"
#include "terminal/view/LaunchTrimmedTerminalView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "foundation/testing/EventLoop.h"
#include "foundation/ShellQuoting.h"

#include <QtTest/QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace tamb {
namespace {

using testing::runUntil;

class RecordingWorkspace : public TerminalWorkspace {
public:
    std::optional<std::string> workspaceFolder() const override { return folder; }
    std::map<std::string, std::string> childProcessEnvironment(const TerminalSession &) const override { return environment; }
    bool isTerminalShowing(const TerminalSession &) const override { return false; }
    void showWarning(const std::string &, const std::string &label, const std::optional<std::string> &detail) override
    {
        calls.push_back("warning " + label + " | " + detail.value_or("-"));
    }
    void openWebURL(const std::string &url) override { calls.push_back("web " + url); }
    void revealInSidebar(const std::string &path) override { calls.push_back("sidebar " + path); }
    void openListedFile(const std::string &path) override { calls.push_back("open " + path); }
    std::string canonicalPath(const std::string &path) const override { return path; }
    std::optional<std::string> activeDocumentSourcePath() const override { return std::nullopt; }
    void revealInActiveDocument(int, int) override {}
    void openAndReveal(const std::string &path, int line, int column) override
    {
        calls.push_back("openAndReveal " + path + " " + std::to_string(line) + ":" + std::to_string(column));
    }
    std::string folder;
    std::map<std::string, std::string> environment;
    std::vector<std::string> calls;
};

// A recording workspace on a fresh folder, for a container whose shell is
// bash and whose session has no integration provider.
std::shared_ptr<RecordingWorkspace> bashWorkspace()
{
    setenv("SHELL", "/bin/bash", 1);
    TerminalSession::setIntegrationProvider({});
    auto owned = std::make_shared<RecordingWorkspace>();
    owned->folder = testing::makeTemporaryFolder("space");
    return owned;
}

// A bash workspace whose shell sources the integration scripts, installed
// in a fresh folder; nothing when they could not be installed.
std::shared_ptr<RecordingWorkspace> integratedBashWorkspace()
{
    const std::string integration = testing::makeTemporaryFolder("integration");
    if (!ClaudeTerminalIntegration::install(integration)) return nullptr;
    auto owned = bashWorkspace();
    owned->environment = {{"PROMPT_COMMAND", "source " + shellWord(integration + "/tamb-integration.bash")}};
    return owned;
}

// A new session shown in a container the size of a small pane.
struct ShownContainer {
    explicit ShownContainer(const std::shared_ptr<RecordingWorkspace> &workspace)
        : container(session, workspace, TerminalContainerView::Appearance{}, 24, false)
    {
        container.resize(720, 420);
        container.show();
    }
    TerminalHandover handover;
    std::shared_ptr<TerminalSession> session = TerminalSession::create(Uuid::random(), nullptr, &handover);
    TerminalContainerView container;
};

TEST(TerminalContainerViewTest, StartsTheShellAndConnectsLinksNotificationsAndTheMenu)
{
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP();
    const auto owned = integratedBashWorkspace();
    ASSERT_TRUE(owned) << "the integration scripts are installed";
    RecordingWorkspace &workspace = *owned;
    std::filesystem::create_directories(workspace.folder + "/src");
    std::ofstream(workspace.folder + "/src/app.c") << "int main;\n";

    ShownContainer shown(owned);
    auto &[handover, session, container] = shown;
    const TerminalModel &terminal = session->terminal();
    ASSERT_TRUE(session->started());
    EXPECT_EQ(session->workspaceRootPath(), workspace.folder);
    ASSERT_TRUE(runUntil([&] { return terminal.emulator().shellIntegration().inputReadyCount > 0; }));
    // The pty takes the view's size once the view has laid out, which may
    // come after the shell's first prompt.
    ASSERT_TRUE(runUntil([&] { return terminal.columns() > 20; })) << terminal.columns();

    // Ctrl+click on a path with a line in the shell's output.
    session->terminal().send("echo see src/app.c:12 here\r");
    std::optional<std::pair<int, int>> at;
    ASSERT_TRUE(runUntil([&] {
        for (int row = 0; row < terminal.rows(); ++row) {
            const std::string text = terminal.emulator().lineText(terminal.firstVisibleRow() + row);
            if (text.starts_with("see ")) {
                at = std::pair(row, int(text.find("app.c")));
                return true;
            }
        }
        return false;
    }));
    LaunchTrimmedTerminalView *view = container.terminalView();
    const TerminalCellMetrics metrics = view->metrics();
    const QPointF point((at->second + 0.5) * metrics.cellWidth, metrics.topInset + (at->first + 0.5) * metrics.cellHeight);
    EXPECT_TRUE(container.isOpenableLink("src/app.c:12"));
    EXPECT_FALSE(container.isOpenableLink("nothing/here.c"));
    container.commandClick(point);
    ASSERT_FALSE(workspace.calls.empty());
    EXPECT_EQ(workspace.calls.back(), "openAndReveal " + workspace.folder + "/src/app.c 12:0");

    // A notification without a notification service: one warning.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        session->terminal().send("printf '\\033]777;notify;Build;done\\007'\r");
        ASSERT_TRUE(runUntil([&] { return workspace.calls.back().starts_with("warning"); }));
        EXPECT_EQ(workspace.calls.back(),
                  "warning Notification not shown | Tamb isn\u2019t allowed to send notifications. System Settings \u25B8 Notifications \u25B8 Tamb.");
    }

    QMenu *menu = container.contextMenu();
    QStringList titles;
    for (QAction *action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Copy", "Paste", "Select All", "", "Clear", "Reset"}));
    delete menu;
    session->terminate();
}

// A program's explicit link whose text names a file (README.md) while its
// target is another (/etc/shadow): Ctrl+click opens the file the text
// names, where there is one, and never the target.
TEST(TerminalContainerViewTest, ACtrlClickOnAHyperlinkWhoseTextNamesAFileNeverOpensAnotherTarget)
{
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP();
    const auto owned = bashWorkspace();
    RecordingWorkspace &workspace = *owned;
    std::ofstream(workspace.folder + "/notes.txt") << "notes\n";
    ShownContainer shown(owned);
    auto &[handover, session, container] = shown;
    const TerminalModel &terminal = session->terminal();
    ASSERT_TRUE(session->started());
    // The shell starts once the view has given the grid its size.
    ASSERT_TRUE(runUntil([&] { return terminal.columns() > 20 && terminal.driver().shellPid() > 0; })) << terminal.columns();
    // The shell's folder holds no README.md; the link's target is a file
    // elsewhere. A second link, whose name is its file, follows.
    session->terminal().send("cd " + shellWord(workspace.folder) +
                             " && printf 'see \\033]8;;file:///etc/shadow\\033\\\\README.md\\033]8;;\\033\\\\ and \\033]8;;file://" +
                             workspace.folder + "/notes.txt\\033\\\\notes.txt\\033]8;;\\033\\\\\\n'\r");
    std::optional<int> row;
    ASSERT_TRUE(runUntil([&] {
        for (int each = 0; each < terminal.rows(); ++each)
            if (terminal.emulator().lineText(terminal.firstVisibleRow() + each).starts_with("see README.md and notes.txt")) row = each;
        return row.has_value();
    })) << "the links are printed";
    LaunchTrimmedTerminalView *view = container.terminalView();
    const TerminalCellMetrics metrics = view->metrics();
    const auto cell = [&](int column) { return QPoint(int((column + 0.5) * metrics.cellWidth), int(metrics.topInset + (*row + 0.5) * metrics.cellHeight)); };
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, cell(6));
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, cell(20));
    ASSERT_TRUE(runUntil([&] { return !workspace.calls.empty(); })) << "the second link opens";
    EXPECT_EQ(workspace.calls.back(), "open " + workspace.folder + "/notes.txt");
    for (const std::string &call : workspace.calls) EXPECT_EQ(call.find("/etc/shadow"), std::string::npos) << call;
    session->terminate();
}

// The first click into a terminal that does not hold the keyboard only
// gives it the keyboard; the shell's cursor stays where it was. A click
// into the terminal that holds it moves the cursor to the clicked place.
TEST(TerminalContainerViewTest, TheFirstClickIntoAnUnfocusedTerminalLeavesTheShellsCursorWhereItWas)
{
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP();
    const auto owned = integratedBashWorkspace();
    ASSERT_TRUE(owned) << "the integration scripts are installed";

    TerminalHandover handover;
    auto session = TerminalSession::create(Uuid::random(), nullptr, &handover);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    auto *container = new TerminalContainerView(session, owned, TerminalContainerView::Appearance{}, 24, false);
    layout->addWidget(field);
    layout->addWidget(container, 1);
    window.resize(720, 460);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const TerminalModel &terminal = session->terminal();
    ASSERT_TRUE(runUntil([&] { return terminal.emulator().shellIntegration().inputReadyCount > 0; }));
    ASSERT_TRUE(runUntil([&] { return terminal.columns() > 20; })) << terminal.columns();
    LaunchTrimmedTerminalView *view = container->terminalView();

    // The row that shows `needle`, and the text of it.
    auto rowShowing = [&](const std::string &needle) -> std::optional<std::pair<int, std::string>> {
        for (int row = 0; row < terminal.rows(); ++row) {
            std::string text = terminal.emulator().lineText(terminal.firstVisibleRow() + row);
            if (text.find(needle) != std::string::npos) return std::pair(row, std::move(text));
        }
        return std::nullopt;
    };
    auto middleOf = [&](int row, int column) {
        const TerminalCellMetrics metrics = view->metrics();
        return QPointF((column + 0.5) * metrics.cellWidth, metrics.topInset + (row + 0.5) * metrics.cellHeight).toPoint();
    };

    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, middleOf(terminal.rows() - 1, 0));
    ASSERT_EQ(QApplication::focusWidget(), view);
    QTest::keyClicks(view, "echo abcdef");
    ASSERT_TRUE(runUntil([&] { return rowShowing("echo abcdef").has_value(); }));
    const auto [row, line] = *rowShowing("echo abcdef");
    const int echoAt = int(line.find("echo abcdef"));

    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, middleOf(row, echoAt));
    EXPECT_EQ(QApplication::focusWidget(), view);
    // What is typed next lands where the cursor is: after the command
    // when the click left it alone, before it when the click moved it.
    // (A mark no prompt holds: the prompt shows the folder's name.)
    QTest::keyClicks(view, "%");
    ASSERT_TRUE(runUntil([&] { return rowShowing("abcdef%").has_value() || rowShowing("%echo").has_value(); }));
    const std::string typed = rowShowing("%")->second;
    EXPECT_NE(typed.find("echo abcdef%"), std::string::npos) << typed;

    // Now that it holds the keyboard, a click moves the cursor there (late
    // enough not to make a double click with the one before).
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, middleOf(row, echoAt), QApplication::doubleClickInterval() + 100);
    QTest::keyClicks(view, "=");
    EXPECT_TRUE(runUntil([&] { return rowShowing("=echo").has_value(); }))
        << rowShowing("echo").value_or(std::pair(0, std::string())).second;
    session->terminate();
}

// A tab closed before its view goes leaves the view the last hold on the
// session: the views inside must let go of the terminal before it is freed
// (an AddressSanitizer build reports the use after free otherwise).
TEST(TerminalContainerViewTest, AContainerHoldingTheLastHoldOnItsSessionGoesWithoutTouchingItsFreedTerminal)
{
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP();
    const auto owned = bashWorkspace();
    TerminalHandover handover;
    auto session = TerminalSession::create(Uuid::random(), nullptr, &handover);
    std::weak_ptr<TerminalSession> watched = session;
    auto container = std::make_unique<TerminalContainerView>(std::move(session), owned, TerminalContainerView::Appearance{}, 24, false);
    container->resize(720, 420);
    container->show();
    ASSERT_TRUE(runUntil([&] { return watched.lock()->terminal().columns() > 20; }));
    watched.lock()->terminate();
    container.reset();
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace tamb
