/*
 * Runs blocking exchanges with a pooled Codex server on the subprocess queue and brings the
 * results back to the main thread, one path for a plain usage read and one for redeeming a banked
 * reset. On both paths, failing to get a server and getting an error answer collapse into one text
 * that is logged and reported. A redemption also leaves an entry in a main-thread table before it
 * starts; the entry outlives a failure and goes once a reply settles it. The worker lambdas
 * therefore use their own copies and leave that table alone.
 */
#include "assistant/accounts/CodexUsageRead.h"

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "assistant/accounts/AssistantAccount.h"
#include "assistant/accounts/CodexUsageProbe.h"
#include "assistant/codex/CodexSignIn.h"
#include "foundation/Uuid.h"

#include <map>
#include "assistant/codex/CodexConnection.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"

namespace tamb {

namespace {
// A redemption waits for its two answers in turn, so its requests can hold the queue's thread for
// up to 20 + 15 = 35 seconds, besides the time it takes to get the server.
constexpr double rateLimitsReadSeconds = 15;
constexpr double consumeSeconds = 20;

// The last unsettled redemption attempt of each account: the credit it
// named and the idempotency key it sent. Main thread.
struct ResetAttempt {
    std::optional<std::string> creditID;
    std::string key;
};
std::map<std::string, ResetAttempt> &resetAttempts()
{
    // Allocated once and never freed, so no destructor runs at exit while a late main-thread task
    // could still look into the map.
    static auto *attempts = new std::map<std::string, ResetAttempt>;
    return *attempts;
}

AccountUsageStore::Reading unanswered(const std::string &detail)
{
    AccountUsageStore::Reading reading;
    // A failed read learned nothing about banked resets, so it must not clear the ones already
    // known.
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
    // The returned function may run after the caller's arguments are gone, hence the copies; only
    // the pool is held by reference.
    return [&pool, home, runnerKey, accountID](AccountUsageStore::ReadDone done) {
        subprocessQueue().async([&pool, home, runnerKey, accountID, done = std::move(done)]() mutable {
            const CodexServerPool::Key key{home, runnerKey};
            auto outcome = pool.borrowing(key, AssistantCredential::defaultLogin(), AgentRunner{}, accountID, true,
                                          [](const std::shared_ptr<CodexConnection> &connection) {
                                              return connection->request("account/rateLimits/read", JSONValue::object(),
                                                                         rateLimitsReadSeconds)
                                                  .get();
                                          });
            // Three ends stay apart here: a reading, a failure that is turned into a reading
            // below, and an answer without rate limits, which leaves this empty and is passed on
            // empty.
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

std::optional<std::string> codexResetAttemptKey(const std::string &accountID)
{
    // Looked up with find() because operator[] would add an entry with an empty key and report it
    // as an attempt.
    const auto found = resetAttempts().find(accountID);
    if (found == resetAttempts().end()) return std::nullopt;
    return found->second.key;
}

void codexRedeemReset(const CodexResetRedeemer &redeemer, const AssistantAccount &account, const std::optional<std::string> &creditID)
{
    if (!redeemer.pool || !redeemer.store) return;
    if (redeemer.availability && redeemer.availability->status(AgentCLI::codex()).kind == AgentCLIAvailability::Status::Kind::Missing)
        return;
    if (account.signedOut.value_or(false)) return;
    if (redeemer.signIn && redeemer.signIn->isSigningIn(account.id)) return;
    if (!account.configDir) return;
    // Last of the checks, because it marks the account as redeeming: a return after it would leave
    // that mark with nothing to end it. From here on the main-thread block at the end has to
    // report a result.
    if (!redeemer.store->beginRedeem(account.id)) return;
    // A retry of the same credit sends the key of the attempt before it.
    ResetAttempt &attempt = resetAttempts()[account.id];
    // A new entry has an empty key and gets one here. After a failure with credit A, a second try
    // with A keeps its key; one with B replaces both fields, so the key of A is forgotten. Two
    // tries that name no credit count as the same credit.
    if (attempt.key.empty() || attempt.creditID != creditID) attempt = {creditID, Uuid::random().toString()};
    const std::string key = attempt.key;

    CodexServerPool &pool = *redeemer.pool;
    AccountUsageStore *store = redeemer.store;
    const std::string home = *account.configDir;
    const std::string accountID = account.id;
    subprocessQueue().async([&pool, store, home, accountID, creditID, key] {
        const CodexServerPool::Key serverKey{home, "local"};
        auto outcome = pool.borrowing(
            serverKey, AssistantCredential::defaultLogin(), AgentRunner{}, accountID, true,
            [&](const std::shared_ptr<CodexConnection> &connection) -> std::pair<CodexConnection::Answer, std::optional<CodexConnection::Answer>> {
                JSONValue::Object params;
                params["idempotencyKey"] = JSONValue(key);
                if (creditID) params["creditId"] = JSONValue(*creditID);
                CodexConnection::Answer consumed =
                    connection->request("account/rateLimitResetCredit/consume", JSONValue::object(std::move(params)), consumeSeconds).get();
                if (!consumed.succeeded()) return {std::move(consumed), std::nullopt};
                // Read on the same borrowed connection and only after the redemption succeeded, so
                // the figures already include its effect.
                return {std::move(consumed), connection->request("account/rateLimits/read", JSONValue::object(), rateLimitsReadSeconds).get()};
            });
        std::optional<std::string> failed;
        CodexUsageProbe::ResetReply reply;
        if (!outcome) failed = outcome.error().message;
        else if (!outcome->first.succeeded()) failed = outcome->first.error->errorDescription();
        else {
            reply.outcome = CodexUsageProbe::resetOutcome(outcome->first.result);
            // A failed read after the redemption is not worth a word: the
            // outcome still counts without it.
            if (outcome->second && outcome->second->succeeded())
                reply.reading = CodexUsageProbe::reading(outcome->second->result, Date::fromReference(Clock::system().secondsSinceReferenceDate()));
        }
        if (failed) assistantLog("codex: reset credit consume failed: " + *failed);
        runOnMain([store, accountID, creditID, failed, reply = std::move(reply)] {
            if (failed) {
                // The key stays, so a retry cannot spend a second reset.
                store->setResetMessage(std::string(CodexUsageProbe::consumeFailedMessage), accountID);
                return;
            }
            // Once the entry is erased, the next redemption draws a new key even for the same
            // credit; an unsettled reply keeps the entry and its key.
            if (CodexUsageProbe::apply(reply, accountID, creditID, *store)) resetAttempts().erase(accountID);
        });
    });
}

} // namespace tamb
