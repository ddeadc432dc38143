#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/accounts/AssistantAccount.h"
#include "foundation/Observable.h"
#include "foundation/Result.h"

namespace tamb {

class AgentCLIAvailability;
class AssistantAccountStore;
class CancelFlag;
class ChildTask;
class Clock;
struct AgentCLI;

// Signs a Claude account in by driving the `claude` agent itself. Two kinds
// of job:
//
// - login: the agent in its stream-json mode over pipes; control requests
//   start the browser sign-in, wait for its completion and take a pasted
//   authorization code. The reply names the organisation and plan. For the
//   agent's default login ("primary"), which the agent keeps itself.
// - token: `claude setup-token` inside a pseudo-terminal, in the account's
//   own configuration folder; its screen is read for the sign-in address,
//   the code prompt, code complaints and at last the minted OAuth token,
//   which goes to the owner's callback (tokenStorer: the keyring) and
//   nowhere else: never to a log, an argument, the screen or a file.
//
// The owner (the Claude accounts settings) shows `phase`, `authURL`, the
// code field while `acceptsCode`, `codeError` and progress, and calls
// start / submitCode / cancel. When the phase becomes succeeded it hands
// `confirmedSignIn` and `loginProbe` to AssistantAccountStore::completeSignIn
// and then calls cancel. The minter writes nothing to the accounts store.
//
// Main thread only. The readers run on threads of their own and hand their
// events over as main-thread work stamped with the job's generation (`run`):
// an event of an older job, or one arriving once the phase left authorizing,
// changes nothing. Every way out of authorizing goes through stop(), so no
// agent outlives its job.
class AssistantTokenMinter {
public:
    enum class Job { token, login };

    struct Phase {
        enum class Kind { idle, authorizing, succeeded, failed };
        Kind kind = Kind::idle;
        std::string message; // failed only
        static Phase idle() { return {}; }
        static Phase authorizing() { return {Kind::authorizing, {}}; }
        static Phase succeeded() { return {Kind::succeeded, {}}; }
        static Phase failed(std::string message) { return {Kind::failed, std::move(message)}; }
        friend bool operator==(const Phase &, const Phase &) = default;
    };

    // Everything a job reports.
    struct Event {
        enum class Kind { url, token, authorize, signedIn, codeRejected, ended, codePromptAppeared, exited };
        Kind kind = Kind::exited;
        std::string text;                 // url, token, codeRejected, ended; authorize: the manual address
        std::string automatic;            // authorize: the address opened in the browser
        std::optional<std::string> label; // signedIn
        friend bool operator==(const Event &, const Event &) = default;
    };

    // Receives the token of a token job. A failure fails the sign-in with
    // its message; nothing keeps the token then.
    using TokenCallback = std::function<Result<void>(const std::string &token)>;

    // The reader state of one terminal run (its own thread's).
    struct TerminalScan {
        std::string tail; // at most the last tailLimit bytes seen
        bool urlSent = false;
        bool promptSeen = false;
    };

    // The reading side of a terminal run: each read's bytes, escapes and
    // carriage returns taken out (an escape or character cut by the read
    // waits for the next one), then scanned. One per run, on its thread.
    struct TerminalReader {
        TerminalScan scan;
        std::string pending;
        // Appends the read's events; true once the run is finished.
        bool feed(std::string_view bytes, std::vector<Event> &events);
        // At the end of output: what was held back, scanned once more.
        bool finish(std::vector<Event> &events);
    };

    static constexpr int terminalRows = 60;
    static constexpr int terminalColumns = 500;
    static constexpr size_t tailLimit = 4096;
    static constexpr double timeoutSeconds = 300;
    // The agent maker's OAuth token prefix and the sign-in addresses the
    // `claude` agent prints (its releases have used both hosts).
    static constexpr const char *tokenPrefix = "sk-ant-oat01-";
    static constexpr const char *signInPrefix = "https://claude.com/cai/oauth/authorize?";
    static constexpr const char *signInPrefixes[] = {signInPrefix, "https://claude.ai/oauth/authorize?"};
    static constexpr const char *invalidCodeText = "Invalid code. Please make sure the full code was copied.";
    static constexpr const char *noLinkText = "The CLI didn\u2019t return a sign-in link.";
    static constexpr const char *failedText = "The sign-in failed.";
    static constexpr const char *timedOutText = "Timed out waiting for the sign-in to finish.";
    static constexpr const char *loginExitedText = "The sign-in ended before it finished.";
    static constexpr const char *tokenExitedText = "The sign-in ended without returning a token.";
    static constexpr const char *noTerminalText = "Could not open a terminal for the sign-in.";

    // Over the `claude` agent, the shared availability and the system clock
    // (each when null). `clock` times the login job's limit.
    explicit AssistantTokenMinter(const AgentCLI *cli = nullptr, AgentCLIAvailability *availability = nullptr,
                                  Clock *clock = nullptr);
    ~AssistantTokenMinter();
    AssistantTokenMinter(const AssistantTokenMinter &) = delete;
    AssistantTokenMinter &operator=(const AssistantTokenMinter &) = delete;

    // Starts a job unless one is authorizing (that one goes on, callback
    // and all). `configDir`: the account's agent configuration folder;
    // none means the agent's default.
    void start(Job job, const std::optional<std::string> &configDir, TokenCallback onToken);
    // The pasted authorization code (whitespace anywhere is dropped).
    void submitCode(const std::string &pasted);
    // Ends the current job's agent, readers and timer; the observed
    // properties stay as they are.
    void stop();
    // Clears the address, code state, confirmation and probe; not the phase.
    void reset();
    // Abandons the job: a new generation, stop, idle, reset.
    void cancel();
    void setPhase(Phase phase);

    // The callback of a token job for `accountID`: the token goes to the
    // keyring through the store, then the account counts as signed in.
    static TokenCallback tokenStorer(AssistantAccountStore &store, std::string accountID);

    // Opens a sign-in address; the application installs the desktop's
    // browser. Only https addresses ever reach it.
    std::function<void(const std::string &url)> openInBrowser;
    // How long a terminal run waits for its token (wall clock).
    std::chrono::milliseconds terminalTimeout{300000};

    const Phase &phase() const { return m_phase; }
    const std::optional<std::string> &authURL() const { return m_authURL; }
    bool acceptsCode() const { return m_acceptsCode; }
    bool submittedCode() const { return m_submittedCode; }
    const std::optional<std::string> &codeError() const { return m_codeError; }
    bool confirmedSignIn() const { return m_confirmedSignIn; }
    const std::optional<AuthProbe> &loginProbe() const { return m_loginProbe; }
    Job job() const { return m_job; }
    int64_t run() const { return m_run; }
    bool isAuthorizing() const { return m_phase.kind == Phase::Kind::authorizing; }
    // The running agent of the current job (tests watch it end).
    std::shared_ptr<ChildTask> process() const;

    // Bindings for the views.
    void setAuthURL(std::optional<std::string> url);
    void setAcceptsCode(bool accepts);
    void setSubmittedCode(bool submitted);
    void setCodeError(std::optional<std::string> error);
    void setConfirmedSignIn(bool confirmed);
    void setLoginProbe(std::optional<AuthProbe> probe);

    // Any observed property changed (loginProbe: every assignment).
    Signal<> changed;

    // The pieces, for their tables.
    static std::optional<Event> parseReply(std::string_view line);
    // The code and the state of a pasted "code#state"; none when either
    // is missing.
    static std::optional<std::pair<std::string, std::string>> splitCode(const std::string &code);
    // Scans a chunk of plain terminal text; appends its events and answers
    // whether the run is finished. A token counts once something that can
    // not belong to it follows, or at the end of output (`final`): a read
    // that stops inside the token never cuts it short.
    static bool scanTerminalText(std::string_view chunk, TerminalScan &scan, std::vector<Event> &events, bool final = false);
    // The control request line (with its newline) for an id and subtype.
    static std::string controlRequestLine(const std::string &id, const std::string &subtype,
                                          const std::vector<std::pair<std::string, std::string>> &textFields = {},
                                          bool loginWithClaudeAi = false);

    // Hands events to the main thread for the job of generation `run`.
    void deliver(std::vector<Event> events, int64_t run);
    void handle(const Event &event, int64_t run);

private:
    void beginLogin(const std::optional<std::string> &configDir);
    void beginTokenRun(const std::optional<std::string> &configDir);
    void sendControlRequest(const std::string &line);
    void writeToTerminal(const std::string &code);
    void notify() { changed.emit(); }
    // Stores `value` in `field` and tells the observers, when it changes it.
    template<class T>
    void update(T &field, T value)
    {
        if (value == field) return;
        field = std::move(value);
        notify();
    }

    const AgentCLI &m_cli;
    AgentCLIAvailability *m_availability;
    Clock *m_clock;

    Phase m_phase;
    std::optional<std::string> m_authURL;
    bool m_acceptsCode = false;
    bool m_submittedCode = false;
    std::optional<std::string> m_codeError;
    bool m_confirmedSignIn = false;
    std::optional<AuthProbe> m_loginProbe;

    Job m_job = Job::token;
    TokenCallback m_onToken;
    int64_t m_run = 0;
    int m_master = -1;
    std::shared_ptr<ChildTask> m_process;
    std::shared_ptr<CancelFlag> m_cancelFlag;

    struct Login;
    std::unique_ptr<Login> m_login;

    // Lets work that ends after the instance find out.
    std::shared_ptr<AssistantTokenMinter *> m_self;
};

} // namespace tamb
