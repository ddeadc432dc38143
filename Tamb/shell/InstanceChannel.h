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

// {"command": "open", "cwd": …, "arguments": […]} and friends.
struct InstanceRequest {
    std::string command = "open";
    std::string workingDirectory;
    std::vector<std::string> arguments;
    JSONValue toJSON() const;
    static std::optional<InstanceRequest> fromJSON(const JSONValue &value);
};

// Sends one request to the instance listening at `socketPath` and returns
// its reply; nothing when no instance listens there (no socket, refused, a
// stale socket file) or it did not answer within `timeout`.
std::optional<JSONValue> sendToRunningInstance(const std::string &socketPath, const InstanceRequest &request,
                                               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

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

    // Listens at `socketPath`, replacing a socket file nobody answers on;
    // fails when another instance answers there.
    Result<void> listen(const std::string &socketPath);
    void close();

private:
    void accept();

    Handler m_handler;
    QLocalServer *m_server = nullptr;
};

} // namespace tamb::shell
