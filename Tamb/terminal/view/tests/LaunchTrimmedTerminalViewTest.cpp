/*
 * Drives the terminal view end to end with a real bash: typed keys must reach the shell, its
 * output must come back to the screen, Ctrl+C must interrupt a running program, and the text must
 * be painted. The steps depend on each other, so each waits for an observed state of the session
 * before the next begins.
 */
#include "terminal/view/LaunchTrimmedTerminalView.h"

#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "foundation/testing/TestEnvironment.h"
#include "terminal/TerminalHandover.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "foundation/testing/EventLoop.h"
#include "foundation/ShellQuoting.h"

#include <chrono>
#include <fstream>
#include <cstdlib>

TAMB_TEST_APPLICATION(QApplication)

namespace tamb {
namespace {

using testing::runUntil;

// Joins the visible rows only, starting at the screen's top row and not in the scrollback. Each
// row ends in a newline, so text that wraps across two rows is not found as one string.
std::string screenText(const TerminalEmulator &emulator)
{
    std::string text;
    for (int64_t row = emulator.screenTopRow(); row < emulator.screenTopRow() + emulator.rows(); ++row)
        text += emulator.lineText(row) + "\n";
    return text;
}

TEST(LaunchTrimmedTerminalViewTest, ShowsAShellThatTakesTypedInput)
{
    setenv("SHELL", "/bin/bash", 1);
    const std::string folder = testing::makeTemporaryFolder("integration");
    ASSERT_TRUE(ClaudeTerminalIntegration::install(folder));
    TerminalSession::setIntegrationProvider([folder](const std::string &name) {
        TerminalSession::ShellIntegration integration;
        if (name == "bash")
            integration.environment["PROMPT_COMMAND"] = "source " + shellWord(folder + "/tamb-integration.bash");
        return integration;
    });
    TerminalHandover handover;
    auto session = TerminalSession::create(Uuid::random(), nullptr, &handover);
    LaunchTrimmedTerminalView view(session->terminal());
    view.resize(640, 400);
    view.show();
    const auto [columns, rows] = view.gridSizeFor(view.size());
    // The grid must have the view's size before the shell starts, so that the shell begins at that
    // size.
    ASSERT_TRUE(runUntil([&] { return session->terminal().columns() == columns; }));
    EXPECT_EQ(session->terminal().rows(), rows);
    session->start(testing::makeTemporaryFolder("work"), {});
    // Keys are typed only after the shell has reported that it is ready for input.
    ASSERT_TRUE(runUntil([&] { return session->terminal().emulator().shellIntegration().inputReadyCount > 0; }));

    view.setFocus();
    // The shell has to compute the 42: the echo of the typed line shows the expression itself, so
    // finding "typed-42" proves that the command ran.
    QTest::keyClicks(&view, "echo typed-$((6*7))");
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return screenText(session->terminal().emulator()).find("typed-42") != std::string::npos; }))
        << screenText(session->terminal().emulator());

    // Ctrl+C reaches the shell as an interrupt.
    QTest::keyClicks(&view, "sleep 30");
    QTest::keyClick(&view, Qt::Key_Return);
    // Once sleep itself holds the terminal: an interrupt that reaches the
    // shell's fork before it runs sleep is the shell's to handle.
    ASSERT_TRUE(runUntil([&] {
        const pid_t group = session->terminal().driver().foregroundProcessGroup();
        std::string name;
        // A process group has its leader's pid, so the name is read from that process. If there is
        // no such process, the read fails, name stays empty and the wait goes on.
        std::ifstream(std::string("/proc/") + std::to_string(group) + "/comm") >> name;
        return group > 0 && name == "sleep";
    }));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return !session->foregroundBusy(); })) << screenText(session->terminal().emulator()) << session->terminal().emulator().shellIntegration().commandRunning;

    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.size(), view.size() * view.devicePixelRatio());
    // The text is drawn: the first row holds pixels of other colours than the background.
    const QRgb background = image.pixel(image.width() - 40, image.height() - 2);
    int inked = 0;
    for (int x = 0; x < image.width() / 2; ++x)
        for (int y = 0; y < int(view.font().pointSize() * 2); ++y)
            if (image.pixel(x, y) != background) ++inked;
    EXPECT_GT(inked, 20);
    session->terminate();
}

} // namespace
} // namespace tamb
