/*
 * Wraps a just launched pid in a shared ChildTask, registers it under a label made from its
 * command line, and hands that same task back.
 */
#include "agents/ChildRegistration.h"

#include "agents/ChildProcesses.h"

namespace tamb {

std::shared_ptr<ChildTask> registerUnheldChild(pid_t pid, const std::string &executable,
                                               const std::vector<std::string> &arguments)
{
    auto task = std::make_shared<ChildTask>(pid, executable, arguments);
    ChildProcesses::shared().registerChild(task, ChildProcesses::label(executable, arguments));
    return task;
}

} // namespace tamb
