// The transcript view tests' application: widgets, and the stand-in agent
// first on PATH (set while no other thread can read the environment), so
// that a chat on the real Claude back-end streams a turn into the view.

#include "assistant/claude/tests/ClaudeTestSupport.h"

#include <QtWidgets/QApplication>

extern "C" void tambTestCreateApplication(int &argc, char **argv)
{
    tamb::claude_testing::installStandin();
    (void)new QApplication(argc, argv);
}
