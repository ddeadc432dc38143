#pragma once

#include "foundation/Result.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

namespace tamb {

// The local-process driver of a terminal: a shell in a pseudo-terminal
// (posix_openpt) that it started itself, or one it attached to by its
// master descriptor and pid (a shell handed over from the previous
// instance). A reader thread reads the master side in chunks of at most
// 128 KiB and queues them, at most 256 KiB ahead of the main thread, which
// takes a small piece per turn of its event loop so that a flood of output
// never keeps it from painting and taking input; the shell's exit is
// watched through a pidfd and reported after the last of its output.
// Main thread only.
class PseudoTerminal {
public:
    static constexpr size_t chunkSize = 131072;

    struct Launch {
        std::string executable;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment; // the whole environment
        std::string argv0;                              // "-zsh" for a login shell
        std::string workingDirectory;
    };

    struct Callbacks {
        std::function<void(std::string_view)> output;
        // The shell ended: its exit status when it exited normally and was
        // our child; nothing when it was killed or was not ours to reap.
        std::function<void(std::optional<int> exitCode)> terminated;
    };

    PseudoTerminal();
    // Stops reading and closes the master side without signalling; a child
    // of ours that still runs is reaped by a background waiter.
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    void setCallbacks(Callbacks callbacks);

    // Starts the shell on a fresh pseudo-terminal of the given size. An
    // error when one already runs or the start fails.
    Result<void> start(const Launch &launch, int columns, int rows);
    // Takes over a running shell: reads `descriptor`, watches `pid`; no
    // process is started. False (and nothing done) while one runs or for a
    // negative descriptor. The descriptor is owned from then on.
    bool attach(int descriptor, pid_t pid);

    bool isRunning() const;
    pid_t shellPid() const;
    int descriptor() const;

    // Input for the shell; what the pseudo-terminal cannot take at once is
    // written as it drains.
    void send(std::string_view bytes);
    // Sets the pseudo-terminal's window size when it differs (or cannot be
    // read); true when it was set.
    bool setWindowSize(int columns, int rows);
    std::optional<std::pair<int, int>> windowSize() const; // columns, rows
    // The foreground process group of the terminal; -1 when unknown.
    pid_t foregroundProcessGroup() const;

    // Stops reading and hands over at once what was read and not yet
    // delivered, with what the shell has written by now: what it writes
    // from then on stays in the pseudo-terminal for whoever holds the
    // descriptor next (the keeper, once the application quits). The shell
    // runs on and the descriptor stays open; no termination report follows.
    void finishReading();

    // Ends for good: stops reading, closes the master side and sends
    // SIGTERM to the shell (through its pidfd); our own child is reaped in
    // the background. No termination report follows.
    void terminate();

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace tamb
