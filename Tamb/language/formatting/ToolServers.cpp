/*
 * Remembers how to stop the background servers that tool runs leave behind, and runs those stop
 * commands together on request. noteRun files one entry per program, leading arguments and
 * configuration folder in a map guarded by m_lock. stopAllBlocking takes the whole map in one swap
 * and gives each entry a thread, so the lock is not held while processes run.
 */
#include "language/formatting/ToolServers.h"

#include "foundation/Log.h"
#include "foundation/Spawn.h"
#include "language/formatting/FormatTool.h"
#include "language/formatting/FormatterRegistry.h"

#include <thread>

namespace tamb {

ToolServers &ToolServers::shared()
{
    // Allocated and not deleted, so it stays usable while other statics are destroyed at exit.
    static ToolServers *instance = new ToolServers;
    return *instance;
}

void ToolServers::noteRun(const FormatStep &step, const Environment &environment)
{
    if (!step.tool || step.tool->stopServerArguments.empty() || step.withheld) return;
    std::vector<std::string> arguments = step.leadingArgs;
    arguments.insert(arguments.end(), step.tool->stopServerArguments.begin(), step.tool->stopServerArguments.end());
    std::lock_guard lock(m_lock);
    // A second run with the same key overwrites its entry: one stop command per key, with the
    // latest environment.
    Server &server = m_servers[{step.executable, step.leadingArgs, step.configDir}];
    server.executable = step.executable;
    server.arguments = std::move(arguments);
    server.folder = step.configDir;
    server.environment = environment;
}

void ToolServers::stopAllBlocking(std::chrono::milliseconds timeout)
{
    std::map<std::tuple<std::string, std::vector<std::string>, std::string>, Server> servers;
    {
        std::lock_guard lock(m_lock);
        servers.swap(m_servers);
    }
    std::vector<std::thread> stops;
    stops.reserve(servers.size());
    for (auto &[key, server] : servers)
        stops.emplace_back([&server = server, timeout] {
            SpawnRequest request;
            request.executable = server.executable;
            request.arguments = server.arguments;
            request.workingDirectory = server.folder;
            request.environment = server.environment;
            CaptureOptions options;
            options.timeout = timeout;
            const Result<CapturedRun> run = runAndCaptureBlocking(std::move(request), options);
            if (!run) Log::app().error("the tool server in " + server.folder + " was not stopped: " + run.error().message);
            else if (run->timedOut) Log::app().error("the tool server in " + server.folder + " did not stop in time");
        });
    // The threads refer into the local map, so they must be joined before it goes away.
    for (std::thread &stop : stops) stop.join();
}

} // namespace tamb
