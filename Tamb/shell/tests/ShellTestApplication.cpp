// The shell tests' application: the real one, with the stand-in agent first
// on PATH (set while no other thread can read the environment), so that a
// chat in a test window runs its turns against it.

#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "shell/Application.h"

extern "C" void tambTestCreateApplication(int &argc, char **argv)
{
    tamb::claude_testing::installStandin();
    (void)new tamb::shell::Application(argc, argv);
}
