// The application object of the shell's test executable. The stand-in
// agent goes first on PATH before any thread starts, so the chats of the
// windows these tests open find it wherever they look it up; the user's
// shell is left alone for the terminals.

#include "shell/Application.h"

#include "agents/AgentReleaseCheck.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "foundation/DefaultsStore.h"

#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace {

// QTest keeps the buttons its mouse sequences hold for the whole process: a
// double click whose release lands after its window took the editor, or a
// test that stops between press and release, leaves the next test's window
// taking its first move as a drag and its click as nothing. Each test starts
// with the buttons up, as a user's hand does.
struct ButtonsUp : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        const Qt::MouseButtons held = QGuiApplication::mouseButtons();
        if (held == Qt::NoButton) return;
        QWidget probe;
        for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            if (held & button) QTest::mouseRelease(&probe, button);
    }
};

} // namespace

extern "C" void tambTestCreateApplication(int &argc, char **argv)
{
    tamb::claude_testing::installStandin(false);
    (void)new tamb::shell::Application(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ButtonsUp);
    // The chat screens ask for the agents' newest releases; here that goes
    // to a local port nothing listens on, never to the internet.
    tamb::appDefaults().setString(tamb::agent_releases::hostSettingKey, "http://127.0.0.1:9");
}
