#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

namespace tamb {

// Announces a short-lived child that must not outlive the application (a
// git run, the login PATH capture) to the application's child registry, so
// that the session keeper ends it when the application dies. Call right
// after a successful launch, from any thread. The one place where tool
// children are registered.
void registerUnheldChild(pid_t pid, pid_t processGroup, const std::string &executable,
                         const std::vector<std::string> &arguments);

} // namespace tamb
