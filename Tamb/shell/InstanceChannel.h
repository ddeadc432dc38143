#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/JSONValue.h"
#include "foundation/Result.h"

class QLocalServer;

namespace tamb::shell {

// One application instance per user: the first `tamb` listens on a socket
// in the per-user private runtime folder; a later one hands its request
// over and exits. Requests and replies are one line of JSON each.
inline constexpr const char *instanceSocketName = "instance.sock";
inline constexpr const char *instanceLockName = "instance.lock";

// {"command": "open", "cwd": …, "arguments": […]} and friends. Paths are
// bytes, not always UTF-8: the folder and the arguments also travel as
// their exact bytes (Base64), which the reading side prefers.
struct InstanceRequest {
    std::string command = "open";
    std::string workingDirectory;
    std::vector<std::string> arguments;
    JSONValue toJSON() const;
    static std::optional<InstanceRequest> fromJSON(const JSONValue &value);
};

// Sends one request to the instance listening at `socketPath` and returns
// its reply; nothing when no instance listens there (no socket, refused, a
// stale socket file) or it did not answer within `timeout`. `reached` says
// whether the connection was made (an instance that is there but busy).
std::optional<JSONValue> sendToRunningInstance(const std::string &socketPath, const InstanceRequest &request,
                                               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000),
                                               bool *reached = nullptr);

// The lock that makes an instance the one instance of its user: held by
// the running application for its whole life (a lock file in the private
// runtime folder), so that a later `tamb` never runs a second application
// over the same stores, however slowly the first one answers.
class InstanceLock {
public:
    explicit InstanceLock(const std::string &path);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;
    // Takes the lock when no instance holds it; false while one does. An
    // unusable lock file counts as free (and is logged).
    bool tryAcquire();

private:
    int m_fd = -1;
};

// What a later `tamb` does with its request: hand it to the running
// instance, or learn that it is the instance itself.
struct HandOver {
    enum class Outcome { RunHere, Answered, Failed } outcome = Outcome::RunHere;
    JSONValue reply;     // Answered: the instance's reply
    std::string message; // Failed: for the user
};
// Takes `lock` when no instance runs (RunHere); otherwise waits for the
// running instance to take the request, however long it is busy, up to
// `patience`, and never runs a second instance.
HandOver handOverToRunningInstance(const std::string &socketPath, const InstanceRequest &request, InstanceLock &lock,
                                   std::chrono::milliseconds patience = std::chrono::seconds(60));

// True when something accepts connections at `socketPath` (a live
// instance rather than a socket file left behind).
bool instanceAnswers(const std::string &socketPath);

// The listening side. Accepts only peers of this user; each connection
// carries one request line and gets one reply line.
class InstanceServer final : public QObject {
public:
    using Handler = std::function<JSONValue(const InstanceRequest &)>;
    explicit InstanceServer(Handler handler, QObject *parent = nullptr);
    ~InstanceServer() override;

    // Listens at `socketPath`, in a folder only the user reaches (the
    // runtime folder), replacing a socket file nobody answers on; fails
    // when another instance answers there.
    Result<void> listen(const std::string &socketPath);
    void close();

private:
    void accept();

    Handler m_handler;
    QLocalServer *m_server = nullptr;
};

} // namespace tamb::shell
