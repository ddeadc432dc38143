#pragma once

#include <memory>
#include <string>
#include <vector>
#include <sys/types.h>

namespace tamb {

class ChildTask;

// Announces a short-lived child that must not outlive the application (a
// git run, the login PATH capture) to the application's child registry, so
// that the session keeper ends it when the application dies and the quit
// path stops it. Call right after a successful launch, from any thread.
// The registry tracks the child only while the returned handle lives: keep
// it until the child has been reaped. The one place where tool children
// are registered.
[[nodiscard]] std::shared_ptr<ChildTask> registerUnheldChild(pid_t pid, const std::string &executable,
                                                             const std::vector<std::string> &arguments);

} // namespace tamb
