#pragma once

// What the Codex back-end's tests share: the stand-in server's scenario
// and stdin log in its home folder, and the assistant log's lines.

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assistant/model/AssistantLog.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/EventLoop.h"

namespace tamb::codex_testing {

inline void writeScenario(const std::string &home, const std::vector<std::string> &steps)
{
    std::ofstream file(home + "/scenario.ndjson");
    for (const std::string &step : steps)
        file << step << "\n";
}

// Every line the stand-in read on its stdin, parsed.
inline std::vector<JSONValue> standinStdin(const std::string &home)
{
    std::vector<JSONValue> out;
    std::ifstream file(home + "/stdin.log");
    for (std::string line; std::getline(file, line);)
        out.push_back(JSONValue::parse(line));
    return out;
}

inline bool standinReads(const std::string &home, const JSONValue &wanted)
{
    return tamb::testing::runUntil([&] {
        const auto lines = standinStdin(home);
        return std::find(lines.begin(), lines.end(), wanted) != lines.end();
    });
}

// Collects the assistant log's lines for the test's lifetime.
class AssistantLogLines {
public:
    // `This` keeps only what the constructing thread logs: for code that
    // logs on its caller's thread, while a server of an earlier test may
    // still be ending on a thread of its own and logging that.
    enum class Threads { All, This };
    explicit AssistantLogLines(Threads threads = Threads::All)
    {
        const std::thread::id only = threads == Threads::This ? std::this_thread::get_id() : std::thread::id();
        setAssistantLogObserver([this, only](const std::string &line) {
            if (only != std::thread::id() && std::this_thread::get_id() != only)
                return;
            std::lock_guard lock(m_lock);
            m_lines.push_back(line);
        });
    }
    ~AssistantLogLines() { setAssistantLogObserver({}); }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_lock);
        return m_lines;
    }
    int count(const std::string &line) const
    {
        const auto all = lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }
    bool contains(const std::string &line) const { return count(line) > 0; }
    bool waitFor(const std::string &line) const
    {
        return tamb::testing::runUntil([&] { return contains(line); });
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

} // namespace tamb::codex_testing
