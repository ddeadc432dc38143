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
#include "foundation/testing/WaitingQueue.h"

namespace tamb::format_test {

namespace fs = std::filesystem;

// The test's waiting queue, under the name these tests use.
using WaitingQueue = testing::WaitingQueue;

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
