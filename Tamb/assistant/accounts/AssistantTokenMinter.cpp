#include "assistant/accounts/AssistantTokenMinter.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "agents/ChildHandle.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/SignInAddress.h"
#include "foundation/ANSITextParser.h"
#include "foundation/CancelFlag.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/Spawn.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

constexpr const char *startID = "tamb-sign-in";
constexpr const char *codeID = "tamb-sign-in-code";
constexpr const char *doneID = "tamb-sign-in-done";

using Event = AssistantTokenMinter::Event;

std::string withoutWhiteSpace(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t length = 1;
        const char32_t c = utf8CodePointAt(text, i, length);
        if (!isWhiteSpace(c, WhiteSpace::Unicode)) kept.append(text.substr(i, length));
        i += std::max<size_t>(length, 1);
    }
    return kept;
}

bool isTokenCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isAddressCharacter(unsigned char c)
{
    return c > 0x20 && c != 0x7F && c != '"' && c != '\'';
}

// Waits up to `milliseconds` for `descriptor` to be readable (or closed).
void awaitReadable(int descriptor, int milliseconds)
{
    pollfd watched{descriptor, POLLIN, 0};
    ::poll(&watched, 1, milliseconds);
}

// Splits what the agent writes into lines; the bytes after the last line
// feed wait for the next read.
struct LineSplitter {
    std::string buffer;
    template<class Line> void feed(std::string_view bytes, Line &&line)
    {
        buffer.append(bytes);
        size_t start = 0;
        for (size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1)
            line(decodeUtf8Lossy(std::string_view(buffer).substr(start, end - start)));
        buffer.erase(0, start);
    }
};

} // namespace

bool AssistantTokenMinter::TerminalReader::feed(std::string_view bytes, std::vector<Event> &events)
{
    pending.append(bytes);
    const ANSITextParser::PlainText plain = ANSITextParser::plainTextPrefix(pending);
    pending.erase(0, plain.consumed);
    return !plain.text.empty() && scanTerminalText(plain.text, scan, events);
}

bool AssistantTokenMinter::TerminalReader::finish(std::vector<Event> &events)
{
    const std::string rest = ANSITextParser::plainText(pending);
    pending.clear();
    return scanTerminalText(rest, scan, events, true);
}

struct AssistantTokenMinter::Login {
    std::shared_ptr<ChildTask> process;
    int input = -1;
    std::shared_ptr<CancelFlag> readers = std::make_shared<CancelFlag>();
    std::shared_ptr<WorkItem> timeout;
};

AssistantTokenMinter::AssistantTokenMinter(const AgentCLI *cli, AgentCLIAvailability *availability, Clock *clock)
    : m_cli(cli ? *cli : AgentCLI::claude()), m_availability(availability), m_clock(clock), m_self(std::make_shared<AssistantTokenMinter *>(this))
{
}

AssistantTokenMinter::~AssistantTokenMinter()
{
    *m_self = nullptr;
    stop();
}

std::shared_ptr<ChildTask> AssistantTokenMinter::process() const
{
    if (m_process) return m_process;
    return m_login ? m_login->process : nullptr;
}

void AssistantTokenMinter::start(Job job, const std::optional<std::string> &configDir, TokenCallback onToken)
{
    if (isAuthorizing()) return;
    AgentCLIAvailability &availability = m_availability ? *m_availability : AgentCLIAvailability::shared();
    if (availability.status(m_cli).kind == AgentCLIAvailability::Status::Kind::Missing) {
        setPhase(Phase::failed(m_cli.notFoundMessage()));
        return;
    }
    m_onToken = std::move(onToken);
    ++m_run;
    m_job = job;
    setPhase(Phase::authorizing());
    reset();
    if (job == Job::login) beginLogin(configDir);
    else beginTokenRun(configDir);
}

void AssistantTokenMinter::beginLogin(const std::optional<std::string> &configDir)
{
    AgentCLI::Launch launch;
    launch.arguments = {"-p", "--verbose", "--input-format", "stream-json", "--output-format", "stream-json",
                        "--strict-mcp-config", "--no-session-persistence"};
    launch.configDir = configDir;
    launch.purpose = "sign-in";
    Result<AgentCLI::PipedProcess> started = m_cli.launch(launch);
    if (!started) {
        setPhase(Phase::failed("Could not launch " + m_cli.executable + "."));
        return;
    }
    AgentCLI::PipedProcess piped = std::move(*started);
    stop(); // releases any previous session
    m_login = std::make_unique<Login>();
    m_login->process = piped.process;
    m_login->input = piped.stdinDescriptor;

    const std::weak_ptr<AssistantTokenMinter *> weak = m_self;
    const int64_t run = m_run;
    const std::shared_ptr<CancelFlag> cancelled = m_login->readers;
    const int output = piped.stdoutDescriptor;
    std::thread([weak, run, cancelled, output] {
        setCurrentThreadName("assistant.sign-in");
        ::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK);
        LineSplitter splitter;
        char buffer[4096];
        while (!cancelled->isCancelled()) {
            const ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n > 0) {
                std::vector<Event> events;
                splitter.feed(std::string_view(buffer, size_t(n)), [&](const std::string &line) {
                    if (std::optional<Event> event = parseReply(line)) events.push_back(std::move(*event));
                });
                if (!events.empty() && !cancelled->isCancelled()) {
                    runOnMain([weak, run, events = std::move(events)]() mutable {
                        if (const auto self = weak.lock(); self && *self) (*self)->deliver(std::move(events), run);
                    });
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                awaitReadable(output, 1000);
                continue;
            }
            if (!cancelled->isCancelled()) {
                runOnMain([weak, run] {
                    if (const auto self = weak.lock(); self && *self) (*self)->deliver({Event{Event::Kind::exited, {}, {}, {}}}, run);
                });
            }
            break;
        }
        ::close(output);
    }).detach();
    const int errors = piped.stderrDescriptor;
    std::thread([cancelled, errors] {
        setCurrentThreadName("assistant.sign-in.err");
        ::fcntl(errors, F_SETFL, ::fcntl(errors, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        while (!cancelled->isCancelled()) {
            const ssize_t n = ::read(errors, buffer, sizeof buffer);
            if (n > 0 || (n < 0 && errno == EINTR)) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                awaitReadable(errors, 1000);
                continue;
            }
            break;
        }
        ::close(errors);
    }).detach();

    sendControlRequest(controlRequestLine(startID, "claude_authenticate", {}, true));
    m_login->timeout = mainQueue().asyncAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(timeoutSeconds)),
                                              [weak, run] {
                                                  const auto self = weak.lock();
                                                  if (!self || !*self) return;
                                                  AssistantTokenMinter &minter = **self;
                                                  if (minter.m_run != run || !minter.isAuthorizing()) return;
                                                  minter.stop();
                                                  minter.setPhase(Phase::failed(timedOutText));
                                              },
                                              m_clock);
}

void AssistantTokenMinter::beginTokenRun(const std::optional<std::string> &configDir)
{
    int master = -1, worker = -1;
    winsize size{};
    size.ws_row = terminalRows;
    size.ws_col = terminalColumns;
    if (::openpty(&master, &worker, nullptr, nullptr, &size) != 0) {
        setPhase(Phase::failed(noTerminalText));
        return;
    }
    // Neither side belongs in another child; the spawn gives the worker to
    // the agent as its three standard descriptors.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(worker, F_SETFD, FD_CLOEXEC);

    AgentCLI::Launch launch;
    launch.arguments = {"setup-token"};
    launch.configDir = configDir;
    launch.purpose = "sign-in";
    std::shared_ptr<ChildTask> agent = m_cli.launchOnTerminal(launch, worker);
    ::close(worker);
    if (!agent) {
        ::close(master);
        setPhase(Phase::failed("Could not launch " + m_cli.executable + "."));
        return;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const auto flag = std::make_shared<CancelFlag>();
    m_master = master;
    m_process = std::move(agent);
    m_cancelFlag = flag;

    const std::weak_ptr<AssistantTokenMinter *> weak = m_self;
    const int64_t run = m_run;
    const std::chrono::milliseconds limit = terminalTimeout;
    std::thread([weak, run, flag, master, limit] {
        setCurrentThreadName("assistant.token-minter");
        const auto send = [&](std::vector<Event> events) {
            for (Event &event : events) {
                runOnMain([weak, run, event = std::move(event)]() mutable {
                    if (const auto self = weak.lock(); self && *self) (*self)->deliver({std::move(event)}, run);
                });
            }
        };
        const auto deadline = std::chrono::system_clock::now() + limit;
        TerminalReader reader;
        bool endedByExit = false;
        char buffer[4096];
        while (std::chrono::system_clock::now() < deadline) {
            if (flag->isCancelled()) break;
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                std::vector<Event> events;
                const bool finished = reader.feed(std::string_view(buffer, size_t(n)), events);
                send(std::move(events));
                if (finished) {
                    ::close(master);
                    return;
                }
                continue;
            }
            if (n == 0) {
                endedByExit = true;
                break;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                awaitReadable(master, 1000);
                continue;
            }
            if (errno == EIO) endedByExit = true;
            break;
        }
        if (!flag->isCancelled()) {
            std::vector<Event> events;
            const bool finished = reader.finish(events);
            send(std::move(events));
            if (!finished) {
                if (endedByExit) send({Event{Event::Kind::exited, {}, {}, {}}});
                else send({Event{Event::Kind::ended, timedOutText, {}, {}}});
            }
        }
        ::close(master);
    }).detach();
}

bool AssistantTokenMinter::scanTerminalText(std::string_view chunk, TerminalScan &scan, std::vector<Event> &events, bool final)
{
    std::string text = scan.tail;
    text.append(chunk);
    scan.tail = std::string(utf8SuffixWithin(text, tailLimit));

    // The token: the prefix and at least 20 token characters, taken once
    // something else follows it (or the output ended).
    const std::string_view prefix = tokenPrefix;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        size_t end = at + prefix.size();
        while (end < text.size() && isTokenCharacter(text[end])) ++end;
        if (end - at - prefix.size() < 20) continue;
        if (end == text.size() && !final) break; // more of it may follow
        events.push_back({Event::Kind::token, text.substr(at, end - at), {}, {}});
        return true;
    }

    for (const std::string_view address : signInPrefixes) {
        if (scan.urlSent) break;
        if (const size_t at = text.find(address); at != std::string::npos) {
            size_t end = at + address.size();
            while (end < text.size() && isAddressCharacter(static_cast<unsigned char>(text[end]))) ++end;
            if (end > at + address.size() && (end < text.size() || final)) {
                scan.urlSent = true;
                events.push_back({Event::Kind::url, text.substr(at, end - at), {}, {}});
            }
        }
    }

    if (!scan.promptSeen) {
        std::string squeezed = withoutWhiteSpace(text);
        std::transform(squeezed.begin(), squeezed.end(), squeezed.begin(),
                       [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        if (squeezed.find("pastecodehere") != std::string::npos) {
            scan.promptSeen = true;
            events.push_back({Event::Kind::codePromptAppeared, {}, {}, {}});
        }
    }

    // A line of at most `limit` characters after `marker`; none until its
    // end is seen (a line feed, the limit, or the end of output).
    const auto lineAfter = [&](std::string_view marker, size_t limit, size_t &from) -> std::optional<std::string_view> {
        const size_t at = text.find(marker);
        if (at == std::string::npos) return std::nullopt;
        from = at;
        size_t end = at + marker.size();
        size_t count = 0;
        while (end < text.size() && text[end] != '\n' && count < limit) {
            end += std::max<size_t>(utf8SequenceLength(text, end), 1);
            ++count;
        }
        if (end == text.size() && count < limit && !final) return std::nullopt;
        return std::string_view(text).substr(at + marker.size(), end - at - marker.size());
    };

    size_t from = 0;
    if (const auto complaint = lineAfter("Invalid code", 160, from)) {
        const std::string_view whole = std::string_view(text).substr(from, complaint->data() + complaint->size() - (text.data() + from));
        scan.tail.clear();
        events.push_back({Event::Kind::codeRejected, std::string(trimmed(whole, WhiteSpace::Unicode)), {}, {}});
    }
    if (auto error = lineAfter("OAuth error:", 200, from)) {
        std::string_view message = *error;
        while (!message.empty() && message.front() == ' ') message.remove_prefix(1);
        message = trimmed(message, WhiteSpace::Unicode);
        if (!message.empty()) {
            events.push_back({Event::Kind::ended, std::string(message), {}, {}});
            return true;
        }
    }
    return false;
}

std::string AssistantTokenMinter::controlRequestLine(const std::string &id, const std::string &subtype,
                                                     const std::vector<std::pair<std::string, std::string>> &textFields,
                                                     bool loginWithClaudeAi)
{
    JSONValue request = JSONValue::object();
    request["subtype"] = subtype;
    for (const auto &[key, value] : textFields) request[key] = value;
    if (loginWithClaudeAi) request["loginWithClaudeAi"] = true;
    JSONValue line = JSONValue::object();
    line["type"] = "control_request";
    line["request_id"] = id;
    line["request"] = std::move(request);
    return line.serialize() + "\n";
}

void AssistantTokenMinter::sendControlRequest(const std::string &line)
{
    if (!m_login || m_login->input < 0) return;
    (void)writeWhole(m_login->input, line); // no reply then: the timer ends the job
}

std::optional<Event> AssistantTokenMinter::parseReply(std::string_view line)
{
    Result<JSONValue> parsed = JSONValue::parseStrict(line);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    if (parsed->string("type") != "control_response") return std::nullopt;
    const JSONValue *response = parsed->find("response");
    if (!response || !response->isObject()) return std::nullopt;
    const std::optional<std::string> id = response->string("request_id");
    if (id != startID && id != codeID && id != doneID) return std::nullopt;
    if (response->string("subtype") == "success") {
        const JSONValue *nested = response->find("response");
        if (*id == startID) {
            const std::optional<std::string> manual = nested ? nested->string("manualUrl") : std::nullopt;
            const std::optional<std::string> automatic = nested ? nested->string("automaticUrl") : std::nullopt;
            // Only the web is offered: a link the user follows or the
            // browser opens names nothing else.
            if (!manual || !automatic || !httpsSignInAddress(*manual)) return Event{Event::Kind::ended, noLinkText, {}, {}};
            return Event{Event::Kind::authorize, *manual, *automatic, {}};
        }
        const JSONValue *account = nested ? nested->find("account") : nullptr;
        const std::optional<std::string> organisation = account ? account->string("organization") : std::nullopt;
        const std::optional<std::string> plan = account ? account->string("subscriptionType") : std::nullopt;
        return Event{Event::Kind::signedIn, {}, {}, AssistantAccountStore::authStatusLabel(organisation, plan, false)};
    }
    return Event{Event::Kind::ended, response->string("error").value_or(failedText), {}, {}};
}

void AssistantTokenMinter::deliver(std::vector<Event> events, int64_t run)
{
    for (const Event &event : events) handle(event, run);
}

void AssistantTokenMinter::handle(const Event &event, int64_t run)
{
    if (run != m_run || !isAuthorizing()) return;
    switch (event.kind) {
    case Event::Kind::url:
        setAuthURL(event.text);
        break;
    case Event::Kind::token: {
        stop();
        if (m_onToken) {
            if (Result<void> kept = m_onToken(event.text); !kept) {
                setPhase(Phase::failed("The token could not be stored: " + kept.error().message));
                break;
            }
        }
        setConfirmedSignIn(true);
        setPhase(Phase::succeeded());
        break;
    }
    case Event::Kind::authorize:
        setAuthURL(event.text);
        setAcceptsCode(true);
        if (openInBrowser) {
            if (const std::optional<std::string> address = httpsSignInAddress(event.automatic)) openInBrowser(*address);
        }
        sendControlRequest(controlRequestLine(doneID, "claude_oauth_wait_for_completion"));
        break;
    case Event::Kind::signedIn:
        stop();
        setConfirmedSignIn(true);
        setLoginProbe(AuthProbe{event.label, false});
        setPhase(Phase::succeeded());
        break;
    case Event::Kind::codeRejected:
        setSubmittedCode(false);
        setCodeError(event.text);
        break;
    case Event::Kind::ended:
        stop();
        setPhase(Phase::failed(event.text));
        break;
    case Event::Kind::codePromptAppeared:
        setAcceptsCode(true);
        break;
    case Event::Kind::exited:
        stop();
        setPhase(Phase::failed(m_job == Job::login ? loginExitedText : tokenExitedText));
        break;
    }
}

std::optional<std::pair<std::string, std::string>> AssistantTokenMinter::splitCode(const std::string &code)
{
    const size_t hash = code.find('#');
    if (hash == std::string::npos) return std::nullopt;
    const size_t next = code.find('#', hash + 1);
    std::string first = code.substr(0, hash);
    std::string second = code.substr(hash + 1, next == std::string::npos ? std::string::npos : next - hash - 1);
    if (first.empty() || second.empty()) return std::nullopt;
    return std::make_pair(std::move(first), std::move(second));
}

void AssistantTokenMinter::submitCode(const std::string &pasted)
{
    const std::string code = withoutWhiteSpace(pasted);
    if (code.empty()) return;
    if (m_job == Job::login) {
        if (!m_login) return;
        const auto parts = splitCode(code);
        if (!parts) {
            setCodeError(std::string(invalidCodeText));
            return;
        }
        setCodeError(std::nullopt);
        setSubmittedCode(true);
        sendControlRequest(controlRequestLine(codeID, "claude_oauth_callback",
                                              {{"authorizationCode", parts->first}, {"state", parts->second}}));
        return;
    }
    if (m_master < 0) return;
    setCodeError(std::nullopt);
    setSubmittedCode(true);
    writeToTerminal(code);
}

void AssistantTokenMinter::writeToTerminal(const std::string &code)
{
    const std::string typed = code + "\r";
    (void)!::write(m_master, typed.data(), typed.size()); // the agent's next output tells
}

void AssistantTokenMinter::stop()
{
    if (m_login) {
        if (m_login->timeout) m_login->timeout->cancel();
        m_login->readers->cancel();
        if (m_login->input >= 0) ::close(m_login->input);
        if (m_login->process && m_login->process->isRunning()) m_login->process->end();
        m_login.reset();
    }
    if (m_cancelFlag) {
        m_cancelFlag->cancel();
        m_cancelFlag.reset();
    }
    if (m_process) {
        if (m_process->isRunning()) m_process->end();
        m_process.reset();
    }
    m_master = -1;
}

void AssistantTokenMinter::reset()
{
    setAuthURL(std::nullopt);
    setCodeError(std::nullopt);
    setAcceptsCode(false);
    setSubmittedCode(false);
    setConfirmedSignIn(false);
    setLoginProbe(std::nullopt);
}

void AssistantTokenMinter::cancel()
{
    ++m_run;
    stop();
    setPhase(Phase::idle());
    reset();
}

AssistantTokenMinter::TokenCallback AssistantTokenMinter::tokenStorer(AssistantAccountStore &store, std::string accountID)
{
    return [&store, accountID = std::move(accountID)](const std::string &token) -> Result<void> {
        Result<void> kept = store.setToken(accountID, token);
        if (!kept) return kept;
        store.markSignedIn(accountID);
        return success();
    };
}

void AssistantTokenMinter::setPhase(Phase phase) { update(m_phase, std::move(phase)); }

void AssistantTokenMinter::setAuthURL(std::optional<std::string> url) { update(m_authURL, std::move(url)); }

void AssistantTokenMinter::setAcceptsCode(bool accepts) { update(m_acceptsCode, accepts); }

void AssistantTokenMinter::setSubmittedCode(bool submitted) { update(m_submittedCode, submitted); }

void AssistantTokenMinter::setCodeError(std::optional<std::string> error) { update(m_codeError, std::move(error)); }

void AssistantTokenMinter::setConfirmedSignIn(bool confirmed) { update(m_confirmedSignIn, confirmed); }

void AssistantTokenMinter::setLoginProbe(std::optional<AuthProbe> probe)
{
    m_loginProbe = std::move(probe);
    notify();
}

} // namespace tamb
