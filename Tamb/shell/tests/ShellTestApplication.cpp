// The application object of the shell's test executable. The stand-in
// agent goes first on PATH before any thread starts, so the chats of the
// windows these tests open find it wherever they look it up; the user's
// shell is left alone for the terminals.

#include "shell/Application.h"

#include "agents/AgentReleaseCheck.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "foundation/DefaultsStore.h"

extern "C" void tambTestCreateApplication(int &argc, char **argv)
{
    tamb::claude_testing::installStandin(false);
    (void)new tamb::shell::Application(argc, argv);
    // The chat screens ask for the agents' newest releases; here that goes
    // to a local port nothing listens on, never to the internet.
    tamb::appDefaults().setString(tamb::agent_releases::hostSettingKey, "http://127.0.0.1:9");
}
