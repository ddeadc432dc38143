#pragma once

#include <optional>
#include <string>

namespace tamb::shell {

// Starting Tamb from a terminal without keeping that terminal: the process
// forks; the child becomes the application in a session of its own, away
// from the terminal, and the parent stays only until the child reports
// that it runs, passing on what the child writes meanwhile (a missing
// display, say), then ends with the child's outcome. So `tamb file` in a
// terminal returns at once, and a launch that fails says why.
class BackgroundLaunch {
public:
    // How long the parent waits for the child to report.
    static constexpr int patienceSeconds = 60;

    // In the parent: the status to end with, once the child reported or
    // failed. In the child: nothing; the launch goes on, and ready() is
    // called once the application runs.
    std::optional<int> start();
    // The child runs: the parent ends with success, and the child's
    // output no longer goes to the terminal.
    void ready();
    bool isChild() const { return m_readyFd >= 0; }

private:
    int m_readyFd = -1;
};

} // namespace tamb::shell
