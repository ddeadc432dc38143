// The one Qt application object of the claude back-end's test executable:
// the event loop that main-thread completions, the session timers and the
// Messages API requests run on. The stand-in agent's PATH and variables are
// set first, while the process has no other thread that could read the
// environment.

#include "ClaudeTestSupport.h"

#include "foundation/testing/TestEnvironment.h"

#include <QtCore/QCoreApplication>

extern "C" void tambTestCreateApplication(int &argc, char **argv)
{
    tamb::claude_testing::installStandin();
    (void)new QCoreApplication(argc, argv);
}
