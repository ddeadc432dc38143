/*
 * Runs one browser sign-in at a time as a small state machine held in m_flow, split between the
 * main thread and the subprocess queue. Starting drops the previous attempt, then connects, pins
 * the server and asks for a login off the main thread. The answer returns to the main thread,
 * where the attempt number decides whether it becomes the waiting flow or is cancelled and
 * released. A completion is matched to the flow by home and either clears it or leaves an error in
 * it. m_connection keeps the waiting sign-in's server at hand until it is released.
 */
#include "assistant/codex/CodexSignIn.h"

#include <QUrl>
#include <QUrlQuery>

#include <chrono>

#include "agents/AgentRunner.h"
#include "assistant/accounts/AssistantAccount.h"
#include "agents/AssistantCredential.h"
#include "assistant/accounts/SignInAddress.h"
#include "assistant/codex/CodexConnection.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/model/AssistantLog.h"
#include "assistant/model/TurnStatus.h"
#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// Blocks the calling thread on the future, which is why both callers run it on the subprocess
// queue. An unsuccessful answer becomes an Error carrying its description, so callers test one
// Result.
Result<JSONValue> answerOf(CodexConnection &connection, const std::string &method, JSONValue params, double timeoutSeconds)
{
    CodexConnection::Answer answer = connection.request(method, std::move(params), timeoutSeconds).get();
    if (!answer.succeeded()) return Error(answer.error->errorDescription());
    return std::move(answer.result);
}

} // namespace

CodexSignIn &CodexSignIn::shared()
{
    // Never destroyed: the pool routes completions here until the end.
    static CodexSignIn *signIn = new CodexSignIn(CodexServerPool::shared());
    return *signIn;
}

CodexSignIn::CodexSignIn(CodexServerPool &pool, Clock *clock)
    : m_pool(pool), m_clock(clock ? *clock : Clock::system()), m_self(std::make_shared<CodexSignIn *>(this))
{
}

// Queued work holds a weak pointer to m_self. It either fails to lock it or, if something still
// holds the shared pointer, finds null inside; both mean the instance is gone.
CodexSignIn::~CodexSignIn() { *m_self = nullptr; }

CodexSignIn::Connector CodexSignIn::connect(const AssistantAccount &account) const
{
    // The sign-in's server belongs to no account yet: it reports no usage.
    const AgentRunner runner{account.command.value_or("")};
    const CodexConnection::Key key{account.configDir, CodexConnection::runnerKey(runner)};
    // Captures the pool, key and runner but not `this`, so the connector can still run on the
    // queue after the sign-in is destroyed.
    return [pool = &m_pool, key, runner] { return pool->connection(key, AssistantCredential::defaultLogin(), runner, ""); };
}

void CodexSignIn::setFlow(std::optional<Flow> flow)
{
    // The signal fires when the stored value differs from the new one, so repeating the same
    // state, such as clearing an empty flow, wakes no listener.
    if (storeIfChanged(m_flow, std::move(flow))) flowChanged.emit();
}

void CodexSignIn::setCompleted(std::optional<std::string> completed)
{
    if (storeIfChanged(m_completed, std::move(completed))) completedChanged.emit();
}

bool CodexSignIn::isCurrent(int64_t attempt) const { return m_flow && m_flow->attempt == attempt; }

bool CodexSignIn::newerAttemptOwns(int64_t attempt, const std::string &store) const
{
    // Pins are taken and dropped by key, not by attempt, so a late attempt must not release a
    // server that a newer one is using. If attempt 3 answers while the flow holds attempt 4, the
    // same store gives true and the server is left alone; another store gives false and attempt 3
    // gives back its own.
    return m_flow && m_flow->store == store && m_flow->attempt > attempt;
}

// Turns false as soon as the flow carries an error, while hasFlow stays true so the failure can
// still be shown.
bool CodexSignIn::isSigningIn(const std::string &accountID) const { return m_flow && m_flow->accountID == accountID && !m_flow->error; }

bool CodexSignIn::hasFlow(const std::string &accountID) const { return m_flow && m_flow->accountID == accountID; }

void CodexSignIn::clearCompleted() { setCompleted(std::nullopt); }

void CodexSignIn::fail(int64_t attempt, const std::string &text)
{
    if (!isCurrent(attempt)) return;
    m_connection.reset();
    // Edits a copy: changing m_flow in place would leave setFlow nothing to compare, and
    // flowChanged would not fire.
    Flow failed = *m_flow;
    failed.error = text;
    setFlow(std::move(failed));
}

void CodexSignIn::start(const AssistantAccount &account, Connector connector)
{
    if (!account.configDir) {
        // Refused before anything starts: a waiting sign-in keeps its server.
        setFlow(Flow{0, account.id, "", std::nullopt, std::nullopt, std::string(noHomeText)});
        return;
    }
    // Runs before the new number is taken, so the old login is cancelled or released while m_flow
    // and m_connection still describe it.
    cancel();
    // Numbers begin at 1, which keeps 0 free for refused flows: no running attempt can match one.
    ++m_attempts;
    const int64_t attempt = m_attempts;
    const std::string store = *account.configDir;
    setFlow(Flow{attempt, account.id, store, std::nullopt, std::nullopt, std::nullopt});

    std::weak_ptr<CodexSignIn *> self = m_self;
    CodexServerPool *pool = &m_pool;
    subprocessQueue().async([self, pool, attempt, store, connector = std::move(connector)] {
        Result<std::shared_ptr<CodexConnection>> connected = connector ? connector() : Result<std::shared_ptr<CodexConnection>>(Error("no connector"));
        if (!connected) {
            // Nothing has been pinned at this point, so a failed connection needs no release.
            runOnMain([self, attempt, error = connected.error().message] {
                if (auto alive = self.lock(); alive && *alive) (*alive)->fail(attempt, error);
            });
            return;
        }
        std::shared_ptr<CodexConnection> connection = *connected;
        // Pinned: the browser may take longer than the idle sweep waits.
        pool->pin(connection->key());
        Result<JSONValue> answer = answerOf(*connection, "account/login/start", JSONValue::object({{"type", "chatgpt"}}), loginTimeoutSeconds);
        runOnMain([self, attempt, store, connection, answer = std::move(answer)]() mutable {
            auto alive = self.lock();
            if (alive && *alive) {
                (*alive)->loginAnswered(attempt, store, connection, std::move(answer));
                return;
            }
            // Nobody follows this sign-in any more.
        });
    });
}

void CodexSignIn::loginAnswered(int64_t attempt, const std::string &store, const std::shared_ptr<CodexConnection> &connection,
                                Result<JSONValue> answer)
{
    if (!answer) {
        // Undoes the pin taken in start. It happens even when this attempt is no longer current,
        // whereas fail then ignores an outdated attempt.
        if (!newerAttemptOwns(attempt, store)) release(connection);
        fail(attempt, answer.error().message);
        return;
    }
    const std::optional<std::string> loginID = answer->string("loginId");
    const std::optional<std::string> authURL = answer->string("authUrl");
    // An address that httpsSignInAddress turns down is treated like a missing one, so the server's
    // raw text never reaches the browser.
    const std::optional<std::string> address = authURL ? httpsSignInAddress(*authURL) : std::nullopt;
    if (!address) {
        if (!newerAttemptOwns(attempt, store)) release(connection);
        fail(attempt, AssistantError::malformedResponse().errorDescription());
        return;
    }
    if (!isCurrent(attempt)) {
        // A newer sign-in took over: this login is abandoned on the server.
        const bool releasing = !newerAttemptOwns(attempt, store);
        // sendCancel does the release itself when asked to, so the server is released once at
        // most. Without a login id there is nothing to cancel.
        if (loginID) sendCancel(connection, *loginID, releasing);
        else if (releasing) release(connection);
        return;
    }
    Flow waiting = *m_flow;
    waiting.loginID = loginID;
    waiting.authURL = *address;
    // Set before setFlow, because a flowChanged listener may call cancel(), which needs both the
    // login id and the connection to tell the server.
    m_connection = connection;
    setFlow(waiting);
    const QString redirect = QUrlQuery(QUrl(QString::fromStdString(*address))).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    assistantLog("codex: sign-in for " + store + " will return to " + (redirect.isEmpty() ? std::string("an unstated callback") : redirect.toStdString()));
    // Reads the local copy, since a listener of flowChanged may already have emptied m_flow.
    if (openInBrowser) openInBrowser(*waiting.authURL);
}

void CodexSignIn::handleCompletion(const JSONValue &params, const std::optional<std::string> &home)
{
    // Completions are matched by home alone; one for another home, or arriving with no flow, is
    // ignored.
    if (!home || !m_flow || m_flow->store != *home) return;
    if (params.isObject() && params.boolean("success") == true) {
        // Copied out first, because the next call destroys the flow that holds it.
        const std::string accountID = m_flow->accountID;
        setFlow(std::nullopt);
        // The server lingers a little: the account's first reads follow.
        if (m_connection) release(m_connection, releaseDelaySeconds);
        m_connection.reset();
        // Announced last, so whoever reacts finds the sign-in over and may
        // start the account's reads at once.
        setCompleted(accountID);
        return;
    }
    std::string text;
    if (params.isObject())
        if (auto error = params.string("error")) text = std::string(trimmed(*error, WhiteSpace::Unicode));
    if (text.empty()) text = incompleteText;
    Flow failed = *m_flow;
    failed.error = text;
    setFlow(std::move(failed));
    if (m_connection) release(m_connection);
    m_connection.reset();
}

void CodexSignIn::cancel()
{
    // A sign-in still connecting has no m_connection, so there is nothing to cancel here. Its
    // answer later finds the attempt outdated, and loginAnswered cleans up.
    if (m_flow && m_flow->loginID && m_connection) sendCancel(m_connection, *m_flow->loginID, true);
    else if (m_connection) release(m_connection);
    setFlow(std::nullopt);
    m_connection.reset();
    setCompleted(std::nullopt);
}

void CodexSignIn::sendCancel(const std::shared_ptr<CodexConnection> &connection, const std::string &loginID,
                             bool thenRelease) const
{
    // The release waits for the cancel in the same task: released first, the
    // server could be closed before the cancel was ever written to it.
    // The pool waits for the task before it goes.
    CodexServerPool *pool = &m_pool;
    pool->runOn(subprocessQueue(), [connection, loginID, thenRelease, pool] {
        // What the server says to a cancel changes nothing here.
        (void)answerOf(*connection, "account/login/cancel", JSONValue::object({{"loginId", loginID}}), cancelTimeoutSeconds);
        if (!thenRelease) return;
        pool->unpin(connection->key());
        pool->closeIfUnused(connection->key());
    });
}

// Takes only the key into the task, so a pending release does not itself keep the connection
// object alive. With no delay the work goes through the pool's runOn; a positive delay, used after
// a completed sign-in, goes through the clock.
void CodexSignIn::release(const std::shared_ptr<CodexConnection> &connection, double delaySeconds) const
{
    CodexServerPool *pool = &m_pool;
    auto work = [pool, key = connection->key()] {
        pool->unpin(key);
        pool->closeIfUnused(key);
    };
    if (delaySeconds > 0) {
        // The pool outlives its sign-ins: once the sign-in is gone, the
        // pool may be going too, and its own end closes the server.
        m_clock.schedule(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(delaySeconds)), subprocessQueue(),
                         [self = std::weak_ptr<CodexSignIn *>(m_self), work = std::move(work)] {
                             const std::shared_ptr<CodexSignIn *> alive = self.lock();
                             if (alive && *alive) work();
                         });
    } else {
        pool->runOn(subprocessQueue(), std::move(work));
    }
}

} // namespace tamb
