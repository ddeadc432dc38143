// The chat's side of the next-move suggestion: after a reply it gathers the
// exchange and git's view of the working folder, asks the suggester, and
// records the decision on the chat and on the reply.

#include "assistant/chat/AssistantStatePrivate.h"
#include "foundation/WhiteSpace.h"

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/WorkspaceContext.h"
#include "foundation/Dispatch.h"
#include "git/GitContext.h"

namespace tamb {

using namespace chat_detail;

struct AssistantState::SuggestionInputs {
    std::optional<std::string> folder;
    std::string userText;
    std::string replyText;
    std::string closingText;
    // The reply's tool calls, until their lines (`tools`) are made.
    std::vector<ContentBlock> toolCalls;
    std::vector<std::string> tools;
    // The part of the reply the prompt quotes, when made aside.
    std::optional<std::string> closingReport;
    std::shared_ptr<AssistantProvider> provider;
};

namespace {

constexpr size_t callsWhoseLinesAreMadeAside = 64;
// A reply this long has the part the prompt quotes made off the main
// thread: reading its characters costs the turn's end milliseconds.
constexpr size_t replyBytesReportedAside = 32 * 1024;

// Git's view of the folder as the suggester takes it: unknown without a
// repository; without an upstream nothing counts as ahead.
AssistantSuggester::RepositoryState suggesterRepositoryState(const std::optional<GitContext> &context)
{
    AssistantSuggester::RepositoryState state;
    if (!context) return state;
    state.dirty = context->staged + context->modified + context->conflicted + context->untracked > 0;
    state.noUpstream = !context->upstream;
    state.ahead = context->upstream ? context->ahead : 0;
    return state;
}

// Reads the folder's repository state off the main thread and answers on
// the chat's queue (nothing when it is gone by then).
void readGitContext(const std::string &folder, DispatchQueue &replyQueue, std::function<void(std::optional<GitContext>)> done)
{
    subprocessQueue().async([folder, handle = replyQueue.handle(), done = std::move(done)]() mutable {
        std::optional<GitContext> context = GitContext::load(folder);
        DispatchQueue::asyncIfAlive(handle, [done = std::move(done), context = std::move(context)]() mutable { done(std::move(context)); });
    });
}

} // namespace

void AssistantState::setSuggestion(const std::optional<std::string> &text, const AssistantSuggester::Verdict &verdict,
                                   ChatMessage *message)
{
    m_nextMove.suggestionVerdict = AssistantSuggester::verdictText(text, verdict);
    ChatMessage *target = message;
    if (!target) {
        for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it)
            if ((*it)->role() == Role::Assistant) {
                target = it->get();
                break;
            }
    }
    if (target) target->setSuggestionVerdict(m_nextMove.suggestionVerdict);
    observe(m_nextMove.suggestion, text && !text->empty() ? text : std::optional<std::string>(), Field::Suggestion);
}

namespace {

// The text cut to what `view`, a part of it, holds: one copy of a reply of
// megabytes is made, not one for each step.
void keepOnly(std::string &text, std::string_view view)
{
    if (view.empty()) {
        text.clear();
        return;
    }
    const size_t start = size_t(view.data() - text.data());
    text.resize(start + view.size());
    text.erase(0, start);
}

} // namespace

void AssistantState::startSuggestion(const ChatMessage &reply)
{
    std::string replyText = reply.text();
    keepOnly(replyText, trimmed(replyText, WhiteSpace::Unicode));
    if (replyText.empty()) return;
    std::optional<std::string> userText;
    for (auto it = m_messages.rbegin(); it != m_messages.rend() && !userText; ++it)
        if ((*it)->role() == Role::User && !trimmed((*it)->text(), WhiteSpace::Unicode).empty()) userText = (*it)->text();
    if (!userText) return;
    std::shared_ptr<AssistantProvider> chosen = provider();
    if (!chosen) return;

    SuggestionInputs inputs;
    inputs.userText = *userText;
    // A closing text that is the whole reply is not held twice: the
    // closing report reads the reply then.
    if (const std::string_view closing = reply.lastReplyText(); closing != replyText) inputs.closingText = std::string(closing);
    inputs.replyText = std::move(replyText);
    // Only the calls are taken here (their inputs shared, not copied): a
    // turn of thousands of them has its lines made off the main thread.
    for (const ContentBlock &block : reply.content())
        if (block.as<ContentBlock::ToolUse>()) inputs.toolCalls.push_back(block);
    inputs.provider = std::move(chosen);
    // An agent that runs through a runner command works on another
    // machine's folder: this one's repository says nothing about it.
    if (runner().isEmpty())
        if (auto context = m_links.workspace.lock()) inputs.folder = context->rootFolder();

    if (m_nextMove.suggestionTask) m_nextMove.suggestionTask->cancelled = true;
    auto token = std::make_shared<TaskToken>();
    m_nextMove.suggestionTask = token;
    runSuggestion(std::move(inputs), weak_from_this(), token);
}

void AssistantState::runSuggestion(SuggestionInputs inputs, std::weak_ptr<AssistantState> weak, std::shared_ptr<TaskToken> token)
{
    auto chat = weak.lock();
    if (!chat) return;
    // Held once: a reply of megabytes is not copied into each step.
    auto held = std::make_shared<SuggestionInputs>(std::move(inputs));
    const auto ask = [held, weak, token](AssistantSuggester::RepositoryState repository) {
        if (token->cancelled || weak.expired()) return;
        SuggestionInputs &inputs = *held;
        AssistantSuggester::Inputs asked{std::move(inputs.userText), std::move(inputs.replyText), std::move(inputs.closingText),
                                         std::move(inputs.tools), repository, std::move(inputs.closingReport)};
        std::shared_ptr<AssistantProvider> provider = inputs.provider;
        AssistantSuggester::suggest(
            std::move(asked),
            [provider](const std::string &prompt, const std::string &label, std::function<void(CompletionOutcome)> done) {
                provider->complete(prompt, label, std::move(done));
            },
            [token] { return token->cancelled; },
            [weak, token](std::optional<AssistantSuggester::Suggestion> result) {
                auto chat = weak.lock();
                if (!chat || token->cancelled) return;
                if (chat->m_nextMove.suggestionTask == token) chat->m_nextMove.suggestionTask.reset();
                if (result) chat->setSuggestion(result->text, result->verdict);
                else
                    chat->setSuggestion(std::nullopt, AssistantSuggester::Verdict{AssistantSuggester::Round::NoRound,
                                                                                  AssistantSuggester::Outcome::NothingToPredictFrom,
                                                                                  std::nullopt, std::nullopt});
            });
    };
    // The question is asked once: its inputs move into it.
    const auto look = [held, weak, ask] {
        auto chat = weak.lock();
        if (!chat) return;
        if (!held->folder) {
            ask({});
            return;
        }
        readGitContext(*held->folder, chat->hub().queue(),
                       [ask](std::optional<GitContext> context) { ask(suggesterRepositoryState(context)); });
    };
    // A few calls' lines are made here: what they allocate (a command of
    // megabytes is copied a few times over) is freed where the main thread
    // takes it again, not left in a worker's heap.
    const bool longReply = held->replyText.size() + held->closingText.size() > replyBytesReportedAside;
    if (held->toolCalls.size() < callsWhoseLinesAreMadeAside && !longReply) {
        held->tools = AssistantSuggester::toolsRan(held->toolCalls);
        held->toolCalls = {};
        look();
        return;
    }
    computeQueue().async([held, look, longReply, main = chat->hub().queue().handle()] {
        held->tools = AssistantSuggester::toolsRan(held->toolCalls);
        held->toolCalls = {};
        if (longReply) held->closingReport = AssistantSuggester::detail::closingReport(held->closingText, held->replyText);
        DispatchQueue::asyncIfAlive(main, look);
    });
}

} // namespace tamb
