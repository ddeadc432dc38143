#pragma once

#include <optional>
#include <string>

#include "assistant/accounts/AccountUsageStore.h"

namespace tamb {

class AgentCLIAvailability;
class CodexServerPool;
class CodexSignIn;
struct AssistantAccount;

// A Codex account's usage read for the usage store: "account/rateLimits/read"
// on the server of (home, runner key), borrowed from the pool and closed
// afterwards unless something else keeps it. Runs on the subprocess queue
// and answers on the main thread: the reading; a failed reading (no
// answer) when the server cannot be had or does not answer; nothing when
// the answer has no rate limits. The pool must outlive the read.
AccountUsageStore::Read codexUsageRead(CodexServerPool &pool, const std::optional<std::string> &home, const std::string &runnerKey,
                                       const std::string &accountID);

// Where a redemption of a banked reset runs and reports.
struct CodexResetRedeemer {
    CodexServerPool *pool = nullptr;
    AccountUsageStore *store = nullptr;
    AgentCLIAvailability *availability = nullptr; // null: taken as installed
    CodexSignIn *signIn = nullptr;                // null: no sign-in runs
};

// Redeems one banked reset of a Codex account ("account/rateLimitResetCredit/
// consume" on its local server, then a fresh usage read), reporting through
// the account's usage entry: redeeming, then the outcome's message. Does
// nothing while the agent is missing, the account is signed out, signing in
// or without a home, or a redemption of it runs. A retry of the same credit
// after a failure sends the same idempotency key, so a redemption the
// server did apply is never made twice. Main thread; the exchange runs on
// the subprocess queue. The pool and the store must outlive it.
void codexRedeemReset(const CodexResetRedeemer &redeemer, const AssistantAccount &account, const std::optional<std::string> &creditID);

// The idempotency key the account's last unsettled attempt used, if any.
std::optional<std::string> codexResetAttemptKey(const std::string &accountID);

} // namespace tamb
