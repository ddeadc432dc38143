// The Qt application object of the chat engine's test executable: the event
// loop that the end-to-end turn through the real Claude back-end runs on.
// The stand-in agent's PATH and variables are set first, while the process
// has no other thread that could read the environment.

#include "assistant/claude/tests/ClaudeTestSupport.h"

#include <QtCore/QCoreApplication>

extern "C" void tambTestCreateApplication(int &argc, char **argv)
{
    tamb::claude_testing::installStandin();
    (void)new QCoreApplication(argc, argv);
}
