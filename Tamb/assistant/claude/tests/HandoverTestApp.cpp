// The previous application instance of the claude hand-over tests. It
// starts the children it is given, registers each as held with a real
// keeper, prints their pids as one JSON line, then waits to be killed.
//
//   claude_handover_test_app <keeper> <socket folder> <instance name> <child>...
//
// Each child is a JSON object: {"key", "meta", "roles": [...], "argv": [...]};
// roles missing from "stdin", "stdout", "stderr" are /dev/null.

#include "agents/ChildProcesses.h"

#include "foundation/JSONValue.h"
#include "foundation/Spawn.h"

#include "agents/tests/ProcessTestSupport.h"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tamb;

int main(int argc, char **argv)
{
    if (argc < 4) return 2;
    std::signal(SIGPIPE, SIG_IGN);
    ChildProcesses registry(tamb::testing::earlierInstanceRegistry(argv));

    std::vector<SpawnedProcess> processes; // their pipe ends stay open until the kill
    JSONValue pids = JSONValue::array();
    for (int index = 4; index < argc; ++index) {
        const JSONValue childPlan = JSONValue::parse(argv[index]);
        std::vector<std::string> command, roles;
        for (const JSONValue &word : *childPlan.find("argv")->asArray()) command.push_back(*word.asString());
        for (const JSONValue &role : *childPlan.find("roles")->asArray()) roles.push_back(*role.asString());
        const auto has = [&](const char *role) { return std::find(roles.begin(), roles.end(), role) != roles.end(); };

        SpawnRequest request;
        request.executable = command.front();
        request.arguments.assign(command.begin() + 1, command.end());
        request.environment = currentEnvironment();
        request.stdinMode = has("stdin") ? SpawnRequest::Stdio::Pipe : SpawnRequest::Stdio::Null;
        request.stdoutMode = has("stdout") ? SpawnRequest::Stdio::Pipe : SpawnRequest::Stdio::Null;
        request.stderrMode = has("stderr") ? SpawnRequest::Stdio::Pipe : SpawnRequest::Stdio::Null;
        Result<SpawnedProcess> spawned = spawnProcess(request);
        if (!spawned) {
            std::cerr << "spawn failed: " << spawned.error().message << "\n";
            return 3;
        }
        DescriptorMap descriptors;
        if (has("stdin")) descriptors["stdin"] = spawned->stdinDescriptor();
        if (has("stdout")) descriptors["stdout"] = spawned->stdoutDescriptor();
        if (has("stderr")) descriptors["stderr"] = spawned->stderrDescriptor();
        const HoldRequest hold{*childPlan.string("key"), childPlan.string("meta").value_or(""), 30};
        registry.registerChild(ChildTask::fromSpawned(*spawned, request), "claude", hold, descriptors);
        pids.push(static_cast<int64_t>(spawned->pid()));
        processes.push_back(std::move(*spawned));
    }
    JSONValue report = JSONValue::object();
    report["pids"] = pids;
    report["keeper"] = static_cast<int64_t>(registry.supervisorProcessId());
    std::cout << report.serialize() << std::endl;
    for (;;) ::pause();
}
