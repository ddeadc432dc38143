#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Observable.h"
#include "foundation/Result.h"

namespace tamb {

class Clock;
class CodexConnection;
class CodexServerPool;
class JSONValue;
struct AssistantAccount;

// Signs a Codex account in with ChatGPT through the account's own
// app-server: "account/login/start" gives a sign-in address, which opens in
// the browser, and the server's "account/login/completed" notification
// (routed here by the server pool) ends it. No credential passes through
// here: the login lives in the account's CODEX_HOME. One sign-in is
// followed at a time; starting another abandons the previous one.
//
// Main thread only. The connector and the requests run on the subprocess
// queue; their outcomes come back to the main thread, where attempt
// numbers keep a late outcome from touching a newer sign-in.
class CodexSignIn {
public:
    struct Flow {
        int64_t attempt = 0;  // 0: refused at once
        std::string accountID;
        std::string store;    // the account's CODEX_HOME; empty when refused at once
        std::optional<std::string> authURL;
        std::optional<std::string> loginID;
        std::optional<std::string> error; // a failed sign-in, shown until replaced or cancelled
        friend bool operator==(const Flow &, const Flow &) = default;
    };
    // Gives the account's server (started when none runs) or the failure
    // to start it. Blocking; called off the main thread.
    using Connector = std::function<Result<std::shared_ptr<CodexConnection>>()>;

    static constexpr double loginTimeoutSeconds = 30;
    static constexpr double cancelTimeoutSeconds = 10;
    static constexpr double releaseDelaySeconds = 30;
    static constexpr const char *noHomeText = "This account has no CODEX_HOME to sign in to.";
    static constexpr const char *incompleteText = "Sign-in didn't complete.";

    // Over the shared server pool and the system clock.
    static CodexSignIn &shared();
    // `clock` (null: the system clock) times the release after a
    // completed sign-in.
    explicit CodexSignIn(CodexServerPool &pool, Clock *clock = nullptr);
    ~CodexSignIn();
    CodexSignIn(const CodexSignIn &) = delete;
    CodexSignIn &operator=(const CodexSignIn &) = delete;

    // Opens a sign-in address; the application installs the desktop's
    // browser. Without one the address is only shown (in `flow`).
    std::function<void(const std::string &url)> openInBrowser;

    // The account's server from the pool, for its home and runner.
    Connector connect(const AssistantAccount &account) const;
    void start(const AssistantAccount &account, Connector connector);
    void start(const AssistantAccount &account) { start(account, connect(account)); }
    void cancel();
    // "account/login/completed" from the server whose home is `home`.
    void handleCompletion(const JSONValue &params, const std::optional<std::string> &home);
    void clearCompleted();

    bool isSigningIn(const std::string &accountID) const;
    bool hasFlow(const std::string &accountID) const;
    const std::optional<Flow> &flow() const { return m_flow; }
    const std::optional<std::string> &completed() const { return m_completed; }
    int64_t attempts() const { return m_attempts; }

    Signal<> flowChanged;
    Signal<> completedChanged;

private:
    void setFlow(std::optional<Flow> flow);
    void setCompleted(std::optional<std::string> completed);
    bool isCurrent(int64_t attempt) const;
    bool newerAttemptOwns(int64_t attempt, const std::string &store) const;
    void fail(int64_t attempt, const std::string &text);
    void loginAnswered(int64_t attempt, const std::string &store, const std::shared_ptr<CodexConnection> &connection,
                       Result<JSONValue> answer);
    void sendCancel(const std::shared_ptr<CodexConnection> &connection, const std::string &loginID, bool thenRelease) const;
    void release(const std::shared_ptr<CodexConnection> &connection, double delaySeconds = 0) const;

    CodexServerPool &m_pool;
    Clock &m_clock;
    std::optional<Flow> m_flow;
    int64_t m_attempts = 0;
    std::shared_ptr<CodexConnection> m_connection;
    std::optional<std::string> m_completed;
    // Lets work that ends after the instance find out.
    std::shared_ptr<CodexSignIn *> m_self;
};

} // namespace tamb
