// Work a chat does beside its transcript: side questions answered from the
// chat's context, and the workspace tools a Messages-API reply calls.

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "assistant/chat/WorkspaceContext.h"
#include "assistant/config/AssistantSettings.h"
#include "foundation/Dispatch.h"

namespace tamb {

using namespace chat_detail;

// --- Side questions --------------------------------------------------------------------------

AssistantRequest AssistantState::prewarmRequest(const AssistantProvider &chosen) const
{
    AssistantRequest request;
    request.model = requestModelID();
    request.system = systemPrompt(chosen);
    request.maxTokens = maxTokens;
    if (chosen.usesEditorTools()) request.tools = AssistantHub::editorToolDefinitions();
    request.conversationID = conversationID;
    request.resume = true;
    request.effort = requestEffort();
    request.sessionFlags = requestFlags();
    request.permissionsRevision = permissionsRevision();
    request.sessionStoreDir = m_backendSession.sessionStoreDir;
    request.accountID = accountID();
    request.runner = runner();
    request.backendSessionID = m_backendSession.backendSessionID;
    return request;
}

void AssistantState::askSideQuestion(const std::string &question, const std::vector<SideExchange> &exchanges,
                                     std::function<void(std::optional<SideAnswer>)> done)
{
    if (sideQuestionBlocker()) return done(std::nullopt);
    std::shared_ptr<AssistantProvider> chosen = provider();
    if (!chosen) return done(std::nullopt);
    std::weak_ptr<AssistantState> weak = weak_from_this();
    chosen->askSideQuestion(conversationID, question, exchanges,
                            [weak, chosen, question, exchanges, done = std::move(done)](std::optional<SideAnswer> answer) {
                                if (answer) return done(std::move(answer));
                                auto chat = weak.lock();
                                // A session released since (idle eviction, a
                                // restart) comes back for one more try.
                                if (!chat || !chat->m_backendSession.conversationStarted) return done(std::nullopt);
                                chosen->prewarm(chat->prewarmRequest(*chosen));
                                chosen->askSideQuestion(chat->conversationID, question, exchanges, done);
                            });
}

// --- Editor tools ------------------------------------------------------------------------------

void AssistantState::runEditorTools(const std::vector<ContentBlock> &content, std::function<void()> done)
{
    struct Run {
        std::vector<ContentBlock::ToolUse> calls;
        std::vector<ContentBlock> results;
        size_t next = 0;
        // Read once: every call of the reply answers for the same folder,
        // even when the window opens another meanwhile.
        std::optional<std::string> root;
        std::weak_ptr<WorkspaceContext> place;
        std::function<void()> done;
    };
    auto run = std::make_shared<Run>();
    for (const ContentBlock &block : content)
        if (const auto *call = block.as<ContentBlock::ToolUse>()) run->calls.push_back(*call);
    if (auto place = m_links.workspace.lock()) {
        run->root = place->rootFolder();
        run->place = place;
    }
    run->done = std::move(done);

    // Each step is held only by whatever waits to run it (the queue, or a
    // tool's completion); it refers to itself weakly, so nothing is left
    // behind once the last step has run or the chat is gone.
    using Step = std::function<void()>;
    auto step = std::make_shared<Step>();
    *step = [weak = weak_from_this(), run, self = std::weak_ptr<Step>(step)] {
        auto chat = weak.lock();
        auto strong = self.lock();
        if (!chat || !strong) return;
        if (run->next == run->calls.size()) {
            if (!run->results.empty()) {
                ChatMessage::Init results;
                results.role = Role::User;
                results.content = std::move(run->results);
                chat->appendMessage(chat->newMessage(std::move(results)));
            }
            if (auto finish = std::move(run->done)) finish();
            return;
        }
        const ContentBlock::ToolUse &call = run->calls[run->next++];
        // The next call starts from the queue, so that tools answering at
        // once do not nest, and the calls never overlap.
        const auto answer = [weak, run, strong, id = call.id](std::string text, bool isError) {
            run->results.push_back(ContentBlock::toolResult(id, std::move(text), isError));
            if (auto owner = weak.lock()) owner->m_hub->queue().async([strong] { (*strong)(); });
        };
        auto place = run->place.lock();
        if (!run->root || !place) return answer("No workspace folder is open.", true);
        if (call.name != "read_file" && call.name != "list_directory" && call.name != "grep")
            return answer("Unknown tool: " + call.name, true);
        place->runWorkspaceTool(call.name, call.input, *run->root,
                                [answer](WorkspaceContext::ToolOutcome outcome) { answer(std::move(outcome.content), outcome.isError); });
    };
    (*step)();
}

} // namespace tamb
