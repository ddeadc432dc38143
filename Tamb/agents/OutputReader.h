#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tamb {

class FileHandle;

// Reads an agent's stdout and stderr, on a thread of its own, until stdout
// ends or its owner stops it. It holds the descriptors it polls, so that
// none is closed (and reused) under it; its owner it reaches only through
// the handlers, which hold it weakly.
class OutputReader {
public:
    struct Handlers {
        // A chunk of stdout; false when the owner has gone (the reading ends).
        std::function<bool(const char *bytes, std::size_t count)> output;
        // A chunk of stderr; false when the owner has gone.
        std::function<bool(const char *bytes, std::size_t count)> errors;
        // Stdout ended (or could not be read any more); the reading ends.
        std::function<void()> ended;
    };

    OutputReader();
    ~OutputReader();
    OutputReader(const OutputReader &) = delete;
    OutputReader &operator=(const OutputReader &) = delete;

    // Starts the reading thread, named `threadName`; `err` may be null.
    static std::shared_ptr<OutputReader> start(std::string threadName, std::shared_ptr<FileHandle> out,
                                               std::shared_ptr<FileHandle> err, Handlers handlers);
    // Ends the reading at once; what arrives later is left unread. Any thread.
    void stop();

private:
    static void run(std::shared_ptr<OutputReader> self, const std::string &threadName, std::shared_ptr<FileHandle> out,
                    std::shared_ptr<FileHandle> err, const Handlers &handlers);

    int m_wake = -1;
    std::atomic<bool> m_stopped{false};
};

} // namespace tamb
