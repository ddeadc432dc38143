#include "assistant/accounts/CodexUsageRead.h"

#include "assistant/accounts/CodexUsageProbe.h"
#include "assistant/codex/CodexConnection.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"

namespace tamb {

namespace {
constexpr double rateLimitsReadSeconds = 15;

AccountUsageStore::Reading unanswered(const std::string &detail)
{
    AccountUsageStore::Reading reading;
    reading.resets = AccountUsageStore::ResetCreditsUpdate::keep();
    AccountUsageStore::Failure failure;
    failure.cause = AccountUsageStore::Failure::Cause::NoAnswer;
    failure.detail = detail;
    reading.failure = failure;
    return reading;
}
} // namespace

AccountUsageStore::Read codexUsageRead(CodexServerPool &pool, const std::optional<std::string> &home, const std::string &runnerKey,
                                       const std::string &accountID)
{
    return [&pool, home, runnerKey, accountID](AccountUsageStore::ReadDone done) {
        subprocessQueue().async([&pool, home, runnerKey, accountID, done = std::move(done)]() mutable {
            const CodexServerPool::Key key{home, runnerKey};
            auto outcome = pool.borrowing(key, AssistantCredential::defaultLogin(), AgentRunner{}, accountID, true,
                                          [](const std::shared_ptr<CodexConnection> &connection) {
                                              return connection->request("account/rateLimits/read", JSONValue::object(),
                                                                         rateLimitsReadSeconds)
                                                  .get();
                                          });
            std::optional<AccountUsageStore::Reading> reading;
            std::optional<std::string> failed;
            if (!outcome) failed = outcome.error().message;
            else if (!outcome->succeeded()) failed = outcome->error->errorDescription();
            else reading = CodexUsageProbe::reading(outcome->result, Date::fromReference(Clock::system().secondsSinceReferenceDate()));
            if (failed) {
                assistantLog("codex: account/rateLimits/read failed: " + *failed);
                reading = unanswered(*failed);
            }
            runOnMain([done = std::move(done), reading = std::move(reading)]() mutable { done(std::move(reading)); });
        });
    };
}

} // namespace tamb
