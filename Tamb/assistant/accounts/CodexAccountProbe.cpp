/*
 * Asks Codex app-servers which identity an account is signed in under and writes the answers to
 * the account store. A sweep picks its candidates and marks them in flight on the main thread,
 * then queues one blocking request per account on the subprocess queue. Each result returns to the
 * main thread, where the mark is cleared and a successful answer is applied. The in-flight set is
 * touched only on the main thread and so needs no lock.
 */
#include "assistant/accounts/CodexAccountProbe.h"

#include <cctype>

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "agents/AgentRunner.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/codex/CodexConnection.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/CodexSignIn.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {
// A text member trimmed of white space and line breaks; none when it is
// missing or not text.
std::optional<std::string> trimmedText(const JSONValue &object, const char *key)
{
    const std::optional<std::string> value = object.string(key);
    if (!value) return std::nullopt;
    return std::string(trimmed(*value, WhiteSpace::Unicode));
}
} // namespace

CodexAccountProbe &CodexAccountProbe::shared()
{
    // Never destroyed: probes answer on the main queue until the end.
    static CodexAccountProbe *probe = new CodexAccountProbe(
        Services{&CodexServerPool::shared(), &CodexSignIn::shared(), &AgentCLIAvailability::shared(), nullptr});
    return *probe;
}

CodexAccountProbe::CodexAccountProbe(Services services) : m_services(services)
{
    // Filled in once here, since clock() and sweep dereference the pointer without a check.
    if (!m_services.clock) m_services.clock = &Clock::system();
}

std::optional<std::string> CodexAccountProbe::label(const JSONValue &account)
{
    const std::optional<std::string> email = trimmedText(account, "email");
    std::optional<std::string> plan = trimmedText(account, "planType");
    if (plan && plan->empty()) plan.reset();
    // The line above has dropped an empty plan, so there is a first character. The cast matters
    // because toupper is undefined for negative char values.
    if (plan) (*plan)[0] = char(std::toupper(static_cast<unsigned char>((*plan)[0])));
    const bool hasEmail = email && !email->empty();
    if (hasEmail && plan) return *email + " (" + *plan + ")";
    if (hasEmail) return *email;
    if (plan) return "ChatGPT (" + *plan + ")";
    return std::nullopt;
}

AuthProbe CodexAccountProbe::authProbe(const JSONValue &answer)
{
    const JSONValue *account = answer.find("account");
    if (!account || !account->isObject()) return AuthProbe{std::nullopt, true};
    return AuthProbe{label(*account), false};
}

void CodexAccountProbe::sweep(AssistantAccountStore &store, const std::optional<std::string> &only)
{
    // Only a definite Missing stops the sweep; with any other status the probes go ahead.
    if (m_services.availability &&
        m_services.availability->status(AgentCLI::codex()).kind == AgentCLIAvailability::Status::Kind::Missing)
        return;
    std::vector<AssistantAccount> candidates;
    for (const AssistantAccount &account : store.accountsOfKinds({ProviderKind::Codex})) {
        if (only && account.id != *only) continue;
        // A home in the middle of its sign-in has no account to tell yet; a
        // sign-in that failed no longer holds the probe off.
        if (m_services.signIn && m_services.signIn->isSigningIn(account.id)) continue;
        if (m_inFlight.contains(account.id)) continue;
        candidates.push_back(account);
    }
    if (candidates.empty()) return;
    // A sweep of one account leaves the stamp alone, so it can't delay the next sweep over all of
    // them.
    if (!only) m_lastSweep = m_services.clock->secondsSinceReferenceDate();

    CodexServerPool &pool = *m_services.pool;
    for (const AssistantAccount &account : candidates) {
        if (!account.configDir) continue;
        // Marked before the work is queued, so a second sweep in the meantime skips this account.
        m_inFlight.insert(account.id);
        // The home and id are copied because the candidates are gone by the time this runs. The
        // weak pointers tell the main-thread step whether the probe and the store still exist.
        subprocessQueue().async([&pool, home = *account.configDir, id = account.id, alive = std::weak_ptr<bool>(m_alive),
                                 storeAlive = store.lifetime(), &store, this] {
            auto outcome = pool.borrowing(CodexServerPool::Key{home, "local"}, AssistantCredential::defaultLogin(), AgentRunner{}, id, true,
                                          [](const std::shared_ptr<CodexConnection> &connection) {
                                              return connection->request("account/read", JSONValue::object(), readSeconds).get();
                                          });
            std::optional<AuthProbe> probe;
            std::optional<std::string> failed;
            if (!outcome) failed = outcome.error().message;
            else if (!outcome->succeeded()) failed = outcome->error->errorDescription();
            else probe = authProbe(outcome->result);
            if (failed) assistantLog("codex: account/read failed: " + *failed);
            // Posted after a failure too, with an empty probe: otherwise the id would stay in
            // flight and the account would never be probed again.
            runOnMain([alive, storeAlive, &store, this, id, probe] {
                // Checked before the first use of a member; the store's lifetime is separate and
                // is checked on its own below.
                if (!alive.lock()) return;
                m_inFlight.erase(id);
                // A probe that got no answer leaves the account as it was.
                if (probe && storeAlive.lock()) store.applyAuthProbes({{id, *probe}}, false);
            });
        });
    }
}

} // namespace tamb
