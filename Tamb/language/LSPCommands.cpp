/*
 * Carries out the commands and edits that language servers ask for. Command names are read from a
 * server's capabilities, and a handle's set of names both filters the actions on offer and is
 * checked again before a command is sent. An action's edits go in first, then its command leaves
 * as workspace/executeCommand. A server's own workspace/applyEdit request is moved to the main
 * queue and ends in the same applyFileEdits callback, and its outcome is sent back as the reply.
 */
#include "language/LSPState.h"

#include "foundation/Dispatch.h"

namespace tamb {

std::set<std::string> LSPState::executeCommandsOffered(const JSONValue &capabilities)
{
    std::set<std::string> commands;
    const JSONValue *provider = capabilities.isObject() ? capabilities.find("executeCommandProvider") : nullptr;
    const JSONValue *names = provider && provider->isObject() ? provider->find("commands") : nullptr;
    if (!names || !names->isArray()) return commands;
    for (const JSONValue &name : *names->asArray())
        if (name.isString() && !name.asString()->empty()) commands.insert(*name.asString());
    return commands;
}

std::vector<LSPCodeAction> LSPState::Handle::keepingRunnableCommands(std::vector<LSPCodeAction> actions) const
{
    return LSPCodeAction::keepingCommands(std::move(actions), [this](std::string_view command) {
        return executeCommands.find(std::string(command)) != executeCommands.end();
    });
}

void LSPState::executeCommand(const std::string &url, const LSPCodeAction::Command &command,
                              std::function<void(bool)> completion)
{
    const auto handle = trackingHandle(url);
    // Only a command the server itself named: a title from an answer is no
    // licence to run anything else on it.
    if (!handle || !handle->ready || !handle->connection || !handle->executeCommands.contains(command.command))
        return completion(false);
    handle->connection->request("workspace/executeCommand", command.executeParams(), featureTimeout,
                                [completion = std::move(completion)](const LSPReply &reply) {
                                    // Only the absence of an error counts; the result itself is
                                    // ignored. A timeout or a closed connection also arrives as an
                                    // error and so gives false.
                                    const bool ran = !reply.error;
                                    // The reply's completion is passed on to the main queue,
                                    // whereas the refusal above calls back at once, before
                                    // executeCommand returns.
                                    mainQueue().async([completion, ran] { completion(ran); });
                                });
}

void LSPState::applyCodeAction(const std::string &url, const LSPCodeAction &action, std::function<void(bool)> completion)
{
    // Edits that cannot be applied, or a missing callback, stop the action here, so the command
    // never runs against files that lack its edits.
    if (!action.edits.empty() && !(applyFileEdits && applyFileEdits(action.edits))) return completion(false);
    if (!action.command) return completion(true);
    executeCommand(url, *action.command, std::move(completion));
}

JSONValue LSPState::applyWorkspaceEdit(const std::optional<JSONValue> &params)
{
    const auto refused = [](const std::string &reason) {
        return JSONValue::object({{"applied", false}, {"failureReason", reason}});
    };
    const JSONValue *edit = params && params->isObject() ? params->find("edit") : nullptr;
    if (!edit || !edit->isObject()) return refused("no workspace edit");
    const auto fileEdits = LSPCodeAction::fileEditsFromWorkspaceEdit(*edit);
    if (!fileEdits) return refused("the edit holds a file operation or a malformed change");
    // Tested before the callback, so an edit with nothing in it counts as applied even without a
    // window.
    if (fileEdits->empty()) return JSONValue::object({{"applied", true}});
    if (!applyFileEdits) return refused("no window to apply it");
    if (!applyFileEdits(*fileEdits)) return refused("the edit does not fit the files");
    return JSONValue::object({{"applied", true}});
}

void LSPState::takeServerRequests(const std::shared_ptr<LSPConnection> &connection)
{
    // The connection stores this handler, so a strong pointer to the connection inside it would
    // keep the connection alive for good.
    std::weak_ptr<LSPState> weakSelf = weak_from_this();
    std::weak_ptr<LSPConnection> weakConnection = connection;
    connection->setOnServerRequest(
        [weakSelf, weakConnection](const JSONValue &id, const std::string &method, const std::optional<JSONValue> &params) {
            // False leaves the answer to the connection's defaults; true below takes on the duty
            // to call respond() later.
            if (method != "workspace/applyEdit") return false;
            mainQueue().async([weakSelf, weakConnection, id, params] {
                const auto connection = weakConnection.lock();
                if (!connection) return;
                const auto self = weakSelf.lock();
                connection->respond(id, self ? self->applyWorkspaceEdit(params)
                                             : JSONValue::object({{"applied", false}, {"failureReason", "the window closed"}}));
            });
            return true;
        });
}

} // namespace tamb
