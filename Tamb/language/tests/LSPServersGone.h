#pragma once

// The end of a test that ran real language servers through an LSPState:
// every server is shut down and the test waits until each one's process is
// gone, so that none outlives the test.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/testing/EventLoop.h"
#include "language/LSPState.h"
#include "language/tests/LSPStandIn.h"
#include "language/TSServerConnection.h"

namespace tamb::lspstandin {

// The process of every server the state runs: each handle's language
// server and, for a TypeScript project that has one, its tsserver.
inline std::vector<pid_t> serverProcesses(const LSPState &state)
{
    std::vector<pid_t> pids;
    for (const auto &[key, handle] : state.handles()) {
        if (handle->connection) pids.push_back(handle->connection->processIdentifier());
        if (handle->tsserver) pids.push_back(handle->tsserver->processIdentifier());
    }
    return pids;
}

// Shuts every server down and expects each process gone within `timeout`
// (the event loop runs meanwhile). A test on a manual clock hands it in: it
// is moved past the shutdown's wait, the terminate delay and the kill grace
// once the shutdown is asked for.
inline void shutDownServers(LSPState &state, ManualClock *clock = nullptr, std::chrono::milliseconds timeout = std::chrono::seconds(15))
{
    const std::vector<pid_t> pids = serverProcesses(state);
    state.shutdownAll();
    if (clock) clock->advance(LSPState::shutdownTimeout + LSPConnection::terminateDelay + LSPConnection::killGrace);
    for (pid_t pid : pids) EXPECT_TRUE(runUntil([&] { return processGone(pid); }, timeout)) << pid;
}

} // namespace tamb::lspstandin
