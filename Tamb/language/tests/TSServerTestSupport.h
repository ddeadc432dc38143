#pragma once

// Shared by the tsserver tests: the stand-in tsserver's files, planted
// project files, the real tsserver when one is installed, and the "lsp"
// log lines.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "language/LSPConnection.h"

namespace tamb::tsserver_testing {

inline std::string standInScript()
{
    return testing::sourceDir() + "/Tamb/language/tests/testdata/tsserver-stand-in.js";
}

inline std::string readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The request lines the stand-in tsserver running in `folder` received.
inline std::vector<std::string> receivedLines(const std::string &folder)
{
    std::vector<std::string> lines;
    std::ifstream in(folder + "/tsserver-received.jsonl");
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

inline void writeProjectFile(const std::string &path, const std::string &text, bool executable = false)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable) ::chmod(path.c_str(), 0755);
}

// A tsserver plugin that changes nothing, as `<folder>/node_modules/<name>`;
// that package folder is returned.
inline std::string writeNoOpPlugin(const std::string &folder, const std::string &name)
{
    const std::string package = folder + "/node_modules/" + name;
    writeProjectFile(package + "/package.json", R"({"name":")" + name + R"(","version":"1.0.0","main":"index.js"})");
    writeProjectFile(package + "/index.js",
                     "module.exports = () => ({ create: (info) => info.languageService });\n");
    return package;
}

// The folder of the real typescript package: in the node_modules that
// TAMB_TEST_LSP_SERVERS names, else in the source tree's node_modules.
inline std::optional<std::string> realTypeScriptPackage()
{
    std::vector<std::string> candidates;
    if (const char *servers = std::getenv("TAMB_TEST_LSP_SERVERS"); servers && *servers)
        candidates.push_back(std::string(servers) + "/typescript");
    candidates.push_back(testing::sourceDir() + "/node_modules/typescript");
    for (const std::string &candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate + "/lib/tsserver.js", error))
            return std::filesystem::canonical(candidate, error).string();
    }
    return std::nullopt;
}

inline std::optional<std::string> realTSServerScript()
{
    const auto package = realTypeScriptPackage();
    if (!package) return std::nullopt;
    return *package + "/lib/tsserver.js";
}

inline std::string realTSServerMissing()
{
    return "no typescript/lib/tsserver.js in the node_modules of TAMB_TEST_LSP_SERVERS or of the source tree";
}

// The "lsp" log's default-level lines while it lives.
class LogLines {
public:
    LogLines()
    {
        setLSPLogObserver([this](const std::string &line) {
            std::lock_guard guard(m_lock);
            m_lines.push_back(line);
        });
    }
    ~LogLines() { setLSPLogObserver({}); }
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    // Waits a little for lines written by other threads.
    bool contains(const std::string &line) const
    {
        return testing::runUntil([&] {
            const auto all = lines();
            return std::find(all.begin(), all.end(), line) != all.end();
        });
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

} // namespace tamb::tsserver_testing
