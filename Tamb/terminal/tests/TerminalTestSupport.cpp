#include "TerminalTestSupport.h"

#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "foundation/testing/TestEnvironment.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdlib>

TAMB_TEST_APPLICATION(QCoreApplication)

namespace tamb::testing {

bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

const std::string &integrationFolder()
{
    static const std::string folder = [] {
        const std::string made = makeTemporaryFolder("integration");
        (void)ClaudeTerminalIntegration::install(made);
        return made;
    }();
    return folder;
}

} // namespace tamb::testing
