#pragma once

// Real language servers run through an LSPState in a test: how they start
// (the node stand-in planted in a project, a state that launches servers as
// the application does), and how they end (every server shut down and its
// process awaited, so that none outlives the test).

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"
#include "language/LSPConnection.h"
#include "foundation/testing/EventLoop.h"
#include "language/LSPState.h"
#include "language/tests/LSPStandIn.h"
#include "language/TSServerConnection.h"

namespace tamb::lspstandin {

// Plants the node stand-in (testdata/lsp-stand-in.js) in the project at
// `root` as its yaml-language-server; it records what it receives in the
// project's received.jsonl.
inline void plantYAMLStandIn(const std::string &root, const std::string &node)
{
    const std::string script = root + "/node_modules/.bin/yaml-language-server";
    std::filesystem::create_directories(root + "/node_modules/.bin");
    std::ofstream(script) << "#!/bin/sh\nexec '" << node << "' '" << testing::sourceDir()
                          << "/Tamb/language/tests/testdata/lsp-stand-in.js' \"$PWD/received.jsonl\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

// A state on `clock` whose servers start as the application starts them:
// node found at `node`, in this process's environment with `extra` added,
// their timers on `timers`.
inline std::shared_ptr<LSPState> stateLaunchingServers(const std::optional<std::string> &node, ManualClock &clock, DispatchQueue &timers,
                                                       const std::map<std::string, std::string> &extra = {})
{
    auto state = LSPState::create(&clock);
    auto &environment = state->launchEnvironment();
    environment.locateTool = [node](std::string_view name) { return name == "node" ? node : std::optional<std::string>(); };
    std::map<std::string, std::string> variables = currentEnvironment();
    for (const auto &[name, value] : extra) variables[name] = value;
    environment.connectionOptions.environment = LSPConnection::serverEnvironment(variables, std::getenv("PATH") ? std::getenv("PATH") : "");
    environment.connectionOptions.clock = &clock;
    environment.connectionOptions.timerQueue = &timers;
    return state;
}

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

// A project whose config.yaml ("name: x") the node stand-in serves,
// through a state that launches servers as the application does (on a
// manual clock, with no schema catalog to fetch), every server shut down
// after the test. Skipped where node is not installed.
class YAMLStandInProject : public ::testing::Test {
protected:
    explicit YAMLStandInProject(std::string folderPrefix) : m_folderPrefix(std::move(folderPrefix)) {}

    void SetUp() override
    {
        node = nodeExecutable();
        if (!node) GTEST_SKIP() << "node is not installed";
        root = testing::makeTemporaryFolder(m_folderPrefix);
        file = root + "/config.yaml";
        std::ofstream(file) << "name: x\n";
        plantYAMLStandIn(root, *node);
    }

    void TearDown() override
    {
        if (!state) return;
        shutDownServers(*state, &clock);
    }

    // Makes the state, its servers started with `extraVariables` added to
    // their environment.
    void start(const std::map<std::string, std::string> &extraVariables = {})
    {
        state = stateLaunchingServers(node, clock, timers, extraVariables);
        state->launchEnvironment().yamlSchemaCatalogURL.reset();
        state->setRoot(root);
    }

    // Every message the stand-in received, as it logged them.
    std::vector<JSONValue> received() const
    {
        std::vector<JSONValue> messages;
        std::ifstream in(root + "/received.jsonl");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) messages.push_back(JSONValue::parse(line));
        return messages;
    }

    std::optional<std::string> node;
    std::string root, file;
    ManualClock clock;
    ImmediateQueue timers;
    std::shared_ptr<LSPState> state;

private:
    std::string m_folderPrefix;
};

} // namespace tamb::lspstandin
