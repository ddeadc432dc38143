#pragma once

// A test's own stand-in app-server: a home folder with the scenario the
// stand-in plays, the lines it received, and a pool over the system clock.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assistant/codex/CodexServerPool.h"
#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::codex_testing {

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = tamb::testing::makeTemporaryFolder("codex-standin-home");
        pool = std::make_unique<CodexServerPool>(Clock::system());
    }
    void TearDown() override
    {
        pool->closeAll();
        pool.reset();
    }
    CodexServerPool::Key key() const { return {home, "local"}; }
    void scenario(const std::vector<std::string> &steps) const
    {
        std::ofstream file(home + "/scenario.ndjson");
        for (const std::string &step : steps)
            file << step << "\n";
    }
    // Every line the stand-in received with that method, in order.
    std::vector<JSONValue> stdinLines(const std::string &method) const
    {
        std::vector<JSONValue> out;
        std::ifstream file(home + "/stdin.log");
        for (std::string line; std::getline(file, line);) {
            JSONValue parsed = JSONValue::parse(line);
            if (parsed.string("method") == method)
                out.push_back(parsed);
        }
        return out;
    }
    std::string params(const std::string &method, std::size_t index = 0) const
    {
        const auto lines = stdinLines(method);
        if (index >= lines.size())
            return "(no " + method + ")";
        const JSONValue *found = lines[index].find("params");
        return found ? found->serialize() : "(no params)";
    }
    // Starts the key's server and puts chat-1 on thread T1 there.
    std::shared_ptr<CodexConnection> attachChat()
    {
        auto connection = pool->connection(key(), AssistantCredential::defaultLogin(), AgentRunner{}, "cx");
        EXPECT_TRUE(connection) << (connection ? "" : connection.error().message);
        if (!connection)
            return nullptr;
        pool->attach("T1", "chat-1", key());
        return *connection;
    }

    std::string home;
    std::unique_ptr<CodexServerPool> pool;
};

} // namespace tamb::codex_testing
