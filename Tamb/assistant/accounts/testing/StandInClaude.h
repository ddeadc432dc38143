#pragma once

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agents/AgentCLI.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::testing {

// The scripted stand-in agent in a folder of its own, found by its full
// path (nothing else in this executable sees it on PATH), with folders
// for its records and scenarios.
struct StandIn {
    std::string root, records, scenarios;
    AgentCLI cli = AgentCLI::claude();

    // Set up once per test executable, before any agent starts.
    static StandIn &shared()
    {
        namespace fs = std::filesystem;
        static StandIn *instance = [] {
            auto *made = new StandIn;
            made->root = makeTemporaryFolder("minter-standin");
            made->records = made->root + "/records";
            made->scenarios = made->root + "/scenarios";
            fs::create_directories(made->records);
            fs::create_directories(made->scenarios);
            fs::copy_file(sourceDir() + "/Tamb/assistant/claude/tests/standin/claude", made->root + "/claude");
            fs::permissions(made->root + "/claude", fs::perms::owner_all, fs::perm_options::replace);
            made->cli.executable = made->root + "/claude";
            setenv("TAMB_STANDIN_RECORDS", made->records.c_str(), 1);
            setenv("TAMB_STANDIN_SCENARIOS", made->scenarios.c_str(), 1);
            std::signal(SIGPIPE, SIG_IGN);
            return made;
        }();
        return *instance;
    }

    // The stream-json scenario (default.ndjson) and the terminal one.
    void play(const std::string &name, const std::vector<std::string> &steps) const
    {
        std::ofstream file(scenarios + "/" + name);
        for (const std::string &step : steps) file << step << '\n';
    }
    std::vector<std::string> typed(pid_t pid) const
    {
        std::ifstream file(records + "/" + std::to_string(pid) + ".stdin");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }
};

// A stand-in step that writes `text` as it is.
inline std::string rawStep(const std::string &text)
{
    return JSONValue::object({{"raw", JSONValue(text)}}).serialize();
}

} // namespace tamb::testing
