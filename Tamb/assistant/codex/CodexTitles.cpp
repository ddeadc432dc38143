// Titles, side questions and one-shot completions of Codex chats: each runs
// one turn on a scratch thread (a new ephemeral thread, or an ephemeral fork
// of the chat's thread) and reads back the reply text.

#include "assistant/codex/CodexProvider.h"

#include "assistant/codex/CodexAnswers.h"

#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/codex/CodexServerPool.h"
#include "foundation/WhiteSpace.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/AssistantLog.h"
#include "assistant/ui/background/AssistantSuggester.h"
#include "foundation/Dispatch.h"

namespace tamb {

namespace {

using codex::answerOnMain;

constexpr int kTitleLength = 56;

} // namespace

std::string CodexProvider::titlePrompt(const std::string &excerpt)
{
    return "Give this conversation a title of at most six words. Reply with the title alone \u2014 no quotes, no punctuation at "
           "the end, no preamble.\n\n"
           + excerpt;
}

std::string CodexProvider::sideQuestionPrompt(const std::string &question, const std::vector<SideExchange> &history)
{
    std::string earlier;
    for (const SideExchange &exchange : history) {
        if (!earlier.empty())
            earlier += "\n\n";
        earlier += "Q: " + exchange.question + "\nA: " + exchange.response;
    }
    if (earlier.empty())
        return question;
    return earlier + "\n\nQ: " + question;
}

std::optional<std::string> CodexProvider::titleBlocking(const std::string &conversation, const std::string &description) const
{
    auto running = pool().live(conversation);
    if (!running)
        return std::nullopt;
    CodexConnection &connection = *running->first;
    const std::optional<std::string> scratch = startEphemeralThread(connection, cwd);
    if (!scratch)
        return std::nullopt;
    const std::optional<std::string> reply = runOneShotTurn(connection, *scratch, titlePrompt(description), std::nullopt, std::nullopt);
    if (!reply)
        return std::nullopt;
    std::optional<std::string> title = AssistantSuggester::cleanOneLineReply(*reply, kTitleLength, true);
    if (!title || title->empty())
        return std::nullopt;
    // The chat's own thread gets the name; whether the server took it does
    // not change the title.
    JSONValue params = JSONValue::object();
    params["threadId"] = running->second;
    params["name"] = *title;
    (void)connection.request("thread/name/set", std::move(params), kNameSeconds).get();
    return title;
}

std::optional<SideAnswer> CodexProvider::sideAnswerBlocking(const std::string &conversation, const std::string &question,
                                                            const std::vector<SideExchange> &history) const
{
    auto running = pool().live(conversation);
    if (!running)
        return std::nullopt;
    CodexConnection &connection = *running->first;
    JSONValue params = JSONValue::object();
    params["threadId"] = running->second;
    params["ephemeral"] = true;
    params["excludeTurns"] = true;
    // The fork is a thread of its own: in a folder not trusted it too
    // starts without the folder's configuration.
    if (auto config = folderConfig(cwd))
        params["config"] = std::move(*config);
    CodexConnection::Answer forked = connection.request("thread/fork", std::move(params), kOneShotRequestSeconds).get();
    if (!forked.succeeded())
        return std::nullopt;
    const std::optional<std::string> fork = threadField(forked.result, "id");
    if (!fork)
        return std::nullopt;
    std::optional<std::string> reply = runOneShotTurn(connection, *fork, sideQuestionPrompt(question, history), std::nullopt, std::nullopt);
    if (!reply)
        return std::nullopt;
    return SideAnswer{std::move(*reply), false, std::nullopt};
}

CodexProvider::OneShotAccount CodexProvider::oneShotAccount(const AssistantAccountStore &store, const CodexModelCatalog &catalog)
{
    const AssistantAccount &account = store.activeAccount();
    OneShotAccount out;
    out.runner.command = account.command.value_or("");
    out.key = {store.launchConfigDir(account), CodexConnection::runnerKey(out.runner)};
    // Home, runner and credential come from the one account, so a token
    // never goes to another account's home, and never to a runner.
    out.credential = account.hasRunner() ? AssistantCredential::defaultLogin() : store.credential(account);
    if (auto quick = catalog.quickModel(account.id)) {
        out.model = quick->model;
        out.effort = quick->effort;
    }
    return out;
}

CompletionOutcome CodexProvider::completeBlocking(const std::string &prompt, const std::string &purpose, const OneShotAccount &account) const
{
    auto reply = pool().borrowing(account.key, account.credential, account.runner, std::string(), false,
                                  [&](const std::shared_ptr<CodexConnection> &connection) -> std::optional<std::string> {
                                      const std::optional<std::string> scratch = startEphemeralThread(*connection, std::nullopt);
                                      if (!scratch)
                                          return std::nullopt;
                                      return runOneShotTurn(*connection, *scratch, prompt, account.model, account.effort);
                                  });
    if (!reply) {
        assistantLog("codex: " + purpose + " failed: " + reply.error().message);
        return CompletionOutcome::failed();
    }
    if (!*reply)
        return CompletionOutcome::failed();
    return CompletionOutcome::reply(std::move(**reply));
}

void CodexProvider::generateTitle(const std::string &conversation, const std::string &description, Completion<std::optional<std::string>> done)
{
    CodexProvider self(cwd, mode, credential, &pool());
    // On the pool's own tracked work: the turn uses the pool's tables, and
    // the pool waits for its work before it goes.
    pool().detach([self = std::move(self), conversation, description, done = std::move(done)]() mutable {
        answerOnMain(std::move(done), self.titleBlocking(conversation, description));
    });
}

void CodexProvider::askSideQuestion(const std::string &conversation, const std::string &question, const std::vector<SideExchange> &history,
                                    Completion<std::optional<SideAnswer>> done)
{
    CodexProvider self(cwd, mode, credential, &pool());
    pool().detach([self = std::move(self), conversation, question, history, done = std::move(done)]() mutable {
        answerOnMain(std::move(done), self.sideAnswerBlocking(conversation, question, history));
    });
}

void CodexProvider::complete(const std::string &prompt, const std::string &purpose, Completion<CompletionOutcome> done)
{
    CodexProvider self(cwd, mode, credential, &pool());
    // The account store and the model catalog are read on the main thread;
    // the turn runs off it.
    runOnMain(
        [self = std::move(self), prompt, purpose, done = std::move(done)]() mutable {
            AssistantSettings &settings = AssistantSettings::shared();
            // Only a Codex account has a Codex home to borrow a server
            // for; another kind's folder is no place to start one.
            if (settings.accounts().activeAccount().kind() != ProviderKind::Codex) {
                answerOnMain(std::move(done), CompletionOutcome::failed());
                return;
            }
            OneShotAccount account = oneShotAccount(settings.accounts(), CodexModelCatalog::shared());
            CodexServerPool &servers = self.pool();
            servers.detach([self = std::move(self), prompt, purpose, account = std::move(account), done = std::move(done)]() mutable {
                answerOnMain(std::move(done), self.completeBlocking(prompt, purpose, account));
            });
        },
        true);
}

} // namespace tamb
