#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace tamb {

struct FormatStep;

// The servers that formatter and linter runs leave behind for the next
// run: rubocop's `--server` (and its warm-up's `--start-server`) starts a
// server for the project folder it runs in when none runs there, detached,
// and that server runs until it is told to stop. Every folder where Tamb
// ran such a tool is noted here, and the application stops the servers of
// all of them as it quits, each with the tool's own stop command run as
// the tool's runs were (same program, folder and environment). A server
// that was already running before Tamb's first run in that folder stops
// too: the tool starts another on its next `--server` run, wherever that
// comes from. Threads: any.
class ToolServers {
public:
    using Environment = std::map<std::string, std::string>;

    static ToolServers &shared();

    // A run of `step` with `environment` is about to start; nothing for a
    // tool that keeps no server.
    void noteRun(const FormatStep &step, const Environment &environment);

    // Runs every noted folder's stop command, all at once, and waits for
    // them; a command still going at `timeout` is ended. The notes are
    // cleared.
    void stopAllBlocking(std::chrono::milliseconds timeout);

private:
    struct Server {
        std::string executable;
        std::vector<std::string> arguments; // the stop command's
        std::string folder;
        Environment environment;
    };
    std::mutex m_lock;
    std::map<std::tuple<std::string, std::vector<std::string>, std::string>, Server> m_servers;
};

} // namespace tamb
