// A terminal tab of a real window, with the shell integration the
// application installs at launch and a real bash: prompt marks arrive, a
// paste cannot end its bracket, and a program that asked for mouse reports
// (vim) gets the clicks.

#include "foundation/ChildSearch.h"
#include "EditorWindowFixture.h"

#include "shell/WindowWiring.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "terminal/view/LaunchTrimmedTerminalView.h"

#include <QClipboard>
#include <QInputMethodEvent>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

std::string screenText(const TerminalModel &terminal)
{
    std::string text;
    for (int row = 0; row < terminal.rows(); ++row) text += terminal.emulator().lineText(terminal.firstVisibleRow() + row) + "\n";
    return text;
}

struct TerminalWindowFixture : EditorWindowFixture {
    TerminalWindowFixture() : EditorWindowFixture("terminalWindow") {}

    std::shared_ptr<TerminalSession> session;
    LaunchTrimmedTerminalView *view = nullptr;

    // A window with a terminal tab running bash, as a user's login shell,
    // with nothing but what the application gives it.
    void openBashTerminal()
    {
        ASSERT_TRUE(std::filesystem::exists("/bin/bash")) << "the terminal tests need bash";
        ::setenv("SHELL", "/bin/bash", 1);
        ::unsetenv("PROMPT_COMMAND");
        TerminalSession::setIntegrationProvider({});
        installTerminalShellIntegration();
        openEditorWindow("notes.txt", "notes\n");
        const std::shared_ptr<AppModel> &model = window->model();
        // What the application gives each window, its terminal sessions
        // among them.
        wireWindowModel(model, &defaults);
        const std::shared_ptr<EditorTab> tab = model->addTerminalTab();
        session = terminalSessionOf(tab->terminalSession.get());
        ASSERT_TRUE(session);
        ASSERT_TRUE(runUntil([&] { return session->started(); }));
        for (auto *candidate : findChildrenOfType<LaunchTrimmedTerminalView>(window))
            if (&candidate->model() == &session->terminal()) view = candidate;
        ASSERT_TRUE(view);
        ASSERT_TRUE(runUntil([&] { return session->terminal().columns() >= 40; }))
            << session->terminal().columns() << " columns in a view " << view->width() << " wide";
        ASSERT_TRUE(runUntil([&] { return session->terminal().emulator().shellIntegration().inputReadyCount > 0; },
                             std::chrono::seconds(15)))
            << screenText(session->terminal());
        view->setFocus();
    }

    void TearDown() override
    {
        if (session) session->terminate();
        TerminalSession::setIntegrationProvider({});
    }
};

TEST_F(TerminalWindowFixture, BashGetsPromptMarksFromTheApplicationsOwnEnvironment)
{
    openBashTerminal();
    const int ready = session->terminal().emulator().shellIntegration().inputReadyCount;
    QTest::keyClicks(view, "false");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return session->terminal().emulator().shellIntegration().finishedCount > 0; }))
        << screenText(session->terminal());
    EXPECT_EQ(session->terminal().emulator().shellIntegration().lastExitCode, 1);
    EXPECT_TRUE(runUntil([&] { return session->terminal().emulator().shellIntegration().inputReadyCount > ready; }));
}

TEST_F(TerminalWindowFixture, APasteHoldingTheBracketsEndMarkerRunsNothing)
{
    openBashTerminal();
    const std::string planted = folder + "/planted";
    QApplication::clipboard()->setText(QString::fromStdString("echo pasted\x1b[201~\ntouch " + planted + "\n"));
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The pasted lines wait on the command line, unrun.
    ASSERT_TRUE(runUntil([&] { return screenText(session->terminal()).find("touch " + planted) != std::string::npos; }))
        << screenText(session->terminal());
    const int finished = session->terminal().emulator().shellIntegration().finishedCount;
    QTest::qWait(500);
    EXPECT_FALSE(std::filesystem::exists(planted));
    EXPECT_EQ(session->terminal().emulator().shellIntegration().finishedCount, finished);
}

TEST_F(TerminalWindowFixture, TextFromTheInputMethodReachesTheShell)
{
    openBashTerminal();
    EXPECT_TRUE(view->testAttribute(Qt::WA_InputMethodEnabled));
    QInputMethodEvent composing(QStringLiteral("zhong"), {});
    QApplication::sendEvent(view, &composing);
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("echo \u4E2D\u6587-$((2*3))"));
    QApplication::sendEvent(view, &committed);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return screenText(session->terminal()).find("\xE4\xB8\xAD\xE6\x96\x87-6") != std::string::npos; }))
        << screenText(session->terminal());
    EXPECT_EQ(screenText(session->terminal()).find("zhong"), std::string::npos);
}

TEST_F(TerminalWindowFixture, VimWithMouseReportsGetsAClickOnItsText)
{
    ASSERT_EQ(std::system("command -v vim >/dev/null 2>&1"), 0) << "the mouse test needs vim";
    openBashTerminal();
    const std::string file = folder + "/lines.txt";
    std::ofstream(file) << "first line\nsecond line\nthird line\n";
    QTest::keyClicks(view, QString::fromStdString("vim -u NONE -N -i NONE -c 'set mouse=a ttymouse=sgr' " + file));
    QTest::keyClick(view, Qt::Key_Return);
    TerminalModel &terminal = session->terminal();
    ASSERT_TRUE(runUntil([&] { return terminal.emulator().mouseReporting() && screenText(terminal).find("third line") != std::string::npos; },
                         std::chrono::seconds(10)))
        << screenText(terminal);
    // Vim draws the file from the top row; click on the "l" of "third line"
    // (reports in the SGR encoding, as vim asks of an xterm it knows).
    const TerminalCellMetrics metrics = view->metrics();
    const QPoint cell(int(metrics.cellWidth * 6.5), int(metrics.topInset + metrics.cellHeight * 2.5));
    QTest::qWait(500);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, cell);
    ASSERT_TRUE(runUntil([&] { return terminal.emulator().cursorRow() == 2 && terminal.emulator().cursorColumn() == 6; }, std::chrono::seconds(5)))
        << "vim's cursor stayed at " << terminal.emulator().cursorRow() << ":" << terminal.emulator().cursorColumn();
    QTest::keyClicks(view, "iX");
    QTest::keyClick(view, Qt::Key_Escape);
    QTest::keyClicks(view, ":wq");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !terminal.emulator().alternateScreen() && !session->foregroundBusy(); }, std::chrono::seconds(10)))
        << screenText(terminal);
    std::ifstream in(file);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), "first line\nsecond line\nthird Xline\n");
}

} // namespace
} // namespace tamb::shell
