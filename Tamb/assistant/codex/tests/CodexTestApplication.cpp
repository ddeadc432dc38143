// The one Qt application object of the Codex back-end's test executable.
// The stand-in app-server goes first on PATH before any other thread could
// read the environment. SIGPIPE is left at its default on purpose: writing
// to a server that went away must not kill the process.

#include <QtCore/QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/testing/TestEnvironment.h"

namespace fs = std::filesystem;

extern "C" void tambTestCreateApplication(int &argc, char **argv)
{
    const std::string bin = tamb::testing::makeTemporaryFolder("codex-standin") + "/bin";
    fs::create_directories(bin);
    fs::copy_file(tamb::testing::sourceDir() + "/Tamb/assistant/codex/tests/standin/codex", bin + "/codex");
    fs::permissions(bin + "/codex", fs::perms::owner_all, fs::perm_options::replace);
    // The login shell asked for the tool PATH reports ours.
    {
        std::ofstream shell(bin + "/login-shell");
        shell << "#!/bin/sh\nexec /usr/bin/printenv PATH\n";
    }
    fs::permissions(bin + "/login-shell", fs::perms::owner_all, fs::perm_options::replace);
    const char *path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    setenv("SHELL", (bin + "/login-shell").c_str(), 1);
    const std::string keeper = tamb::testing::binaryDir() + "/bin/wl-supervisor";
    if (fs::exists(keeper))
        setenv("TAMB_SUPERVISOR_PATH", keeper.c_str(), 1);
    (void)new QCoreApplication(argc, argv);
}
