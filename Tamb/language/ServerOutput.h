#pragma once

#include <functional>
#include <memory>
#include <string>

#include "language/LSPFraming.h"

namespace tamb {

// What a server's output readers hand on. The chunk callbacks return false
// once their owner is gone, which ends that reader.
struct ServerOutputCallbacks {
    std::function<bool(const std::string &chunk, LSPFraming::Reader &reader)> stdoutChunk;
    // Once, when stdout reaches its end or fails.
    std::function<void()> stdoutEnded;
    std::function<bool(const std::string &chunk)> stderrChunk;
};

// Reads a server's stdout and stderr on detached threads of their own,
// named `threadStem` + ".stdout" / ".stderr", each until its pipe closes or
// the owner is gone; each thread closes its descriptor. The stdout reader
// keeps one framing reader across chunks.
void startServerOutputReaders(int stdoutDescriptor, int stderrDescriptor, const std::string &threadStem,
                              ServerOutputCallbacks callbacks);

// The same for an owner held by a shared pointer: its members are called
// while it lives, never after.
template<class Owner>
void startServerOutputReaders(const std::weak_ptr<Owner> &owner, int stdoutDescriptor, int stderrDescriptor,
                              const std::string &threadStem,
                              void (Owner::*readStdout)(const std::string &, LSPFraming::Reader &),
                              void (Owner::*stdoutEnded)(), void (Owner::*readStderr)(const std::string &))
{
    ServerOutputCallbacks callbacks;
    callbacks.stdoutChunk = [owner, readStdout](const std::string &chunk, LSPFraming::Reader &reader) {
        const std::shared_ptr<Owner> alive = owner.lock();
        if (alive) ((*alive).*readStdout)(chunk, reader);
        return alive != nullptr;
    };
    callbacks.stdoutEnded = [owner, stdoutEnded] {
        if (const std::shared_ptr<Owner> alive = owner.lock()) ((*alive).*stdoutEnded)();
    };
    callbacks.stderrChunk = [owner, readStderr](const std::string &chunk) {
        const std::shared_ptr<Owner> alive = owner.lock();
        if (alive) ((*alive).*readStderr)(chunk);
        return alive != nullptr;
    };
    startServerOutputReaders(stdoutDescriptor, stderrDescriptor, threadStem, std::move(callbacks));
}

} // namespace tamb
