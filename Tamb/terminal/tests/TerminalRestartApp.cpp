// The "previous application instance" of the terminal restart test: it
// runs two terminal sessions on real bash shells registered for holding with
// a real keeper, makes the first one print a line now and another one a
// moment after it quits, then quits the way the application does (exit
// dumps, detach) and prints the shells' pids.
#include "agents/ChildProcesses.h"
#include "foundation/Uuid.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace tamb;

namespace {

bool runUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

bool screenContains(TerminalSession &session, const std::string &needle)
{
    const TerminalEmulator &emulator = session.terminal().emulator();
    for (int64_t row = emulator.firstRow(); row < emulator.firstRow() + emulator.bufferLineCount(); ++row)
        if (emulator.lineText(row).find(needle) != std::string::npos) return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) return 2;
    QCoreApplication application(argc, argv);
    const auto claimed = Uuid::parse(argv[1]);
    const auto unclaimed = Uuid::parse(argv[2]);
    const std::string workFolder = argv[3];
    const std::string promptCommand = argv[4];
    if (!claimed || !unclaimed) return 2;

    auto first = TerminalSession::create(*claimed);
    auto second = TerminalSession::create(*unclaimed);
    for (auto *session : {first.get(), second.get()}) {
        session->terminal().resize(80, 24);
        session->start(workFolder, {{"PROMPT_COMMAND", promptCommand}});
    }
    if (!runUntil([&] {
            return first->terminal().emulator().shellIntegration().inputReadyCount > 0 &&
                   second->terminal().emulator().shellIntegration().inputReadyCount > 0;
        }))
        return 3;
    first->terminal().send("echo before-$((1+1)); (sleep 0.5; echo during-$((2+2)); : > during.mark) &\r");
    if (!runUntil([&] { return screenContains(*first, "before-2"); })) return 4;
    std::printf("%d %d\n", first->terminal().driver().shellPid(), second->terminal().driver().shellPid());
    std::fflush(stdout);
    first->writeExitDump();
    second->writeExitDump();
    ChildProcesses::shared().detach(30);
    std::_Exit(0);
}
