/*
 * Builds the function the model catalog calls to fetch one account's lineup. Calling it queues
 * work on the subprocess queue, where a connection is borrowed from the pool and the catalog's
 * body runs with a request function bound to that connection. The body's result, or the error that
 * kept the connection from being borrowed, then goes to the done callback on the main thread.
 */
#include "assistant/codex/CodexModelLineups.h"

#include "assistant/codex/CodexServerPool.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"

namespace tamb {

CodexModelCatalog::Fetch codexLineupFetch(CodexServerPool &pool, const std::optional<std::string> &home,
                                          const AssistantCredential &credential, const AgentRunner &runner,
                                          const std::string &accountID, bool closeWhenDone)
{
    // The pool is captured by reference and must outlive the fetch; the rest is copied, since the
    // function may be called after the arguments are gone.
    return [&pool, home, credential, runner, accountID, closeWhenDone](CodexModelCatalog::Body body,
                                                        std::function<void(Result<CodexModelCatalog::Lineup>)> done) {
        subprocessQueue().async([&pool, home, credential, runner, accountID, closeWhenDone, body = std::move(body), done = std::move(done)]() mutable {
            const CodexConnection::Key key{home, CodexConnection::runnerKey(runner)};
            auto outcome = pool.borrowing(key, credential, runner, accountID, closeWhenDone,
                                          [&](const std::shared_ptr<CodexConnection> &connection) {
                                              // The request function refers to the borrowed
                                              // connection and blocks on each answer, so the body
                                              // may use it only until it returns.
                                              return body([&](const std::string &method, const JSONValue &params,
                                                              double timeoutSeconds) -> Result<JSONValue> {
                                                  CodexConnection::Answer answer = connection->request(method, params, timeoutSeconds).get();
                                                  if (!answer.succeeded()) return Error(answer.error->errorDescription());
                                                  return std::move(answer.result);
                                              });
                                          });
            // Two layers of failure fold into one: a failed borrow becomes a failed lineup, just
            // as a failure inside the body does.
            Result<CodexModelCatalog::Lineup> fetched = outcome ? std::move(*outcome) : Result<CodexModelCatalog::Lineup>(outcome.error());
            runOnMain([done = std::move(done), fetched = std::move(fetched)]() mutable { done(std::move(fetched)); });
        });
    };
}

} // namespace tamb
