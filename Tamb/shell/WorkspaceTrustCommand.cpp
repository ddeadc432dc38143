#include "shell/WorkspaceTrustCommand.h"

#include "foundation/Dispatch.h"
#include "foundation/PathComponents.h"
#include "language/LSPState.h"
#include "language/WorkspaceTrustStore.h"
#include "shell/WindowGitTrust.h"
#include "shell/WindowLanguageServers.h"
#include "workspace/AppModel.h"

namespace tamb {

std::optional<PaletteCommand> workspaceTrustCommand(AppModel &model)
{
    const std::shared_ptr<LSPState> servers = windowLanguageServers(model);
    if (!servers || !servers->workspaceTrust() || !servers->askWorkspaceTrust || !model.workspaceRoot()) return std::nullopt;
    const std::string root = standardizedPath(*model.workspaceRoot());
    if (workspaceTrustsDirectory(*servers->workspaceTrust(), root)) return std::nullopt;
    PaletteCommand command;
    command.id = "workspace.trust";
    command.title = "Trust Workspace…";
    command.symbol = "checkmark.circle";
    command.aliases = {"workspace trust", "restricted", "trust folder"};
    command.run = [root](AppModel &current) {
        // Asked again whatever the answer was: a user who declined the
        // question earlier gives another answer here. The palette has just
        // asked the front tab to take the keyboard back, on the next turn:
        // the question comes up after that, so that the answer gives the
        // keyboard back there, not to the palette's field, which has gone.
        mainQueue().async([weakServers = std::weak_ptr<LSPState>(windowLanguageServers(current)), root] {
            if (const std::shared_ptr<LSPState> held = weakServers.lock(); held && held->askWorkspaceTrust) held->askWorkspaceTrust(root);
        });
    };
    return command;
}

} // namespace tamb
