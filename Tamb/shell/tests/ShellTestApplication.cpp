// The application object of the shell's test executable. The stand-in
// agent goes first on PATH before any thread starts, so the chats of the
// windows these tests open find it wherever they look it up; the user's
// shell is left alone for the terminals.

#include "shell/Application.h"

#include "assistant/claude/tests/ClaudeTestSupport.h"

extern "C" void tambTestCreateApplication(int &argc, char **argv)
{
    tamb::claude_testing::installStandin(false);
    (void)new tamb::shell::Application(argc, argv);
}
