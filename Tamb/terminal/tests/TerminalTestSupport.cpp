/*
 * Makes the shell integration folder on the first call and hands every later call in the process
 * the same path, so tests share one installation.
 */
#include "TerminalTestSupport.h"

#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "foundation/testing/TestEnvironment.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdlib>

TAMB_TEST_APPLICATION(QCoreApplication)

namespace tamb::testing {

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
