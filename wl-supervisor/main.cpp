// wl-supervisor: keeps the application's children across its restart.
//   wl-supervisor [rendezvous-socket-path]
// Standard input is the application's end of a Unix stream socket pair.

#include "wl-supervisor/Keeper.h"

#include <csignal>
#include <optional>
#include <string>

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    wlsupervisor::Keeper keeper(STDIN_FILENO);
    std::optional<std::string> path;
    if (argc > 1) path = argv[1];
    return keeper.run(path);
}
