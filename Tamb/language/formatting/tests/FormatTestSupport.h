#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "foundation/Dispatch.h"
#include "foundation/testing/TestEnvironment.h"
#include "agents/ToolPath.h"

namespace tamb::format_test {

namespace fs = std::filesystem;

// The main queue of a test: work posted from any thread waits here until
// the test runs it.
class WaitingQueue final : public DispatchQueue {
public:
    ~WaitingQueue() override { retire(); }
    void async(std::function<void()> work) override
    {
        std::lock_guard guard(m_lock);
        m_work.push_back(std::move(work));
        m_ready.notify_all();
    }
    const std::string &label() const override { return m_label; }
    bool runOne(std::chrono::milliseconds limit)
    {
        std::unique_lock guard(m_lock);
        if (!m_ready.wait_for(guard, limit, [&] { return !m_work.empty(); })) return false;
        auto work = std::move(m_work.front());
        m_work.pop_front();
        guard.unlock();
        work();
        return true;
    }
    // Runs posted work until `done` holds or `limit` passes without work.
    bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        while (!done())
            if (!runOne(limit)) return false;
        return true;
    }

private:
    std::string m_label = "test.main";
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_work;
};

inline void writeText(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline std::string writeScript(const fs::path &path, const std::string &body)
{
    writeText(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path.string();
}

// The source tree's node_modules, where package.json pins the node tools.
inline fs::path nodeModules() { return fs::path(testing::sourceDir()) / "node_modules"; }

// A folder with only the named system programs in it (as links), so a
// test sees exactly the tools it means to.
inline std::string pinnedToolPath(const fs::path &folder, std::initializer_list<const char *> programs)
{
    fs::create_directories(folder);
    for (const char *name : programs) {
        const auto found = ToolPath::locateIn(name, {"/usr/bin", "/bin"});
        if (found) fs::create_symlink(*found, folder / name);
    }
    return folder.string();
}

} // namespace tamb::format_test
