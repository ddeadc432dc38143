#include "terminal/ChildRegistration.h"

namespace tamb {

void registerUnheldChild(pid_t pid, pid_t processGroup, const std::string &executable,
                         const std::vector<std::string> &arguments)
{
    // The application's child registry (and its link to the session keeper)
    // is not part of the build yet. Until it is, tool children are not
    // announced: they still end with their time-outs, but are not reaped
    // when the application itself is killed.
    (void)pid;
    (void)processGroup;
    (void)executable;
    (void)arguments;
}

} // namespace tamb
