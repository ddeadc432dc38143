/*
 * Lets a second launch pass its command to the instance already running, over a local socket
 * guarded by a lock file. handOverToRunningInstance tries the lock first: getting it means this
 * process carries on as the instance, otherwise the request is sent until a reply comes or
 * patience runs out. Both directions carry one JSON value ended by a newline, one request per
 * connection. InstanceServer is the receiving end: it checks the peer's uid, parses the line,
 * calls the handler and writes back its reply.
 */
#include "shell/InstanceChannel.h"

#include "foundation/Log.h"

#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tamb::shell {

namespace {

// 1 MiB, the bound on an unfinished line for both the client's reply and the server's request.
constexpr size_t maximumLine = 1 << 20;

// Waits for `events` on `fd` until `deadline`; false on timeout or error.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Worked out again on each turn, so interrupted polls do not stretch the wait. Less than a
        // whole millisecond left rounds to 0 and counts as a timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left.count()));
        // Ready also covers a hang-up or an error on the socket; the caller's next send or read
        // then reports it.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

} // namespace

namespace {

std::string bytesBase64(const std::string &bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64().toStdString();
}

std::optional<std::string> base64Bytes(const JSONValue &value)
{
    const std::optional<std::string> text = value.asString();
    if (!text) return std::nullopt;
    // Strict decoding: by default Qt skips characters outside the alphabet and would return
    // altered bytes.
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(QByteArray(text->data(), qsizetype(text->size())), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded.toStdString();
}

} // namespace

JSONValue InstanceRequest::toJSON() const
{
    // Paths and arguments are byte strings that need not be valid UTF-8. The base64 copies carry
    // them exactly, while the plain ones serve a reader that knows only those fields.
    JSONValue::Array items, raw;
    for (const auto &argument : arguments) {
        items.emplace_back(argument);
        raw.emplace_back(bytesBase64(argument));
    }
    return JSONValue::object({{"command", command},
                              {"cwd", workingDirectory},
                              {"arguments", JSONValue::array(items)},
                              {"rawCwd", bytesBase64(workingDirectory)},
                              {"rawArguments", JSONValue::array(raw)}});
}

std::optional<InstanceRequest> InstanceRequest::fromJSON(const JSONValue &value)
{
    InstanceRequest request;
    const JSONValue *command = value.find("command");
    if (!command || !command->asString()) return std::nullopt;
    request.command = *command->asString();
    // A raw folder that is absent or does not decode falls back to the plain text one.
    if (const JSONValue *raw = value.find("rawCwd"); raw && base64Bytes(*raw)) request.workingDirectory = *base64Bytes(*raw);
    else if (const JSONValue *cwd = value.find("cwd"); cwd && cwd->asString()) request.workingDirectory = *cwd->asString();
    if (const JSONValue *raw = value.find("rawArguments"); raw && raw->asArray()) {
        for (const JSONValue &argument : *raw->asArray()) {
            std::optional<std::string> bytes = base64Bytes(argument);
            // One undecodable argument refuses the whole request, rather than running the command
            // with an argument missing.
            if (!bytes) return std::nullopt;
            request.arguments.push_back(std::move(*bytes));
        }
        return request;
    }
    // Used when there is no raw list. Entries that are not strings are left out, and a request
    // with no argument list at all is still valid.
    if (const JSONValue *arguments = value.find("arguments"); arguments && arguments->asArray())
        for (const JSONValue &argument : *arguments->asArray())
            if (auto text = argument.asString()) request.arguments.push_back(*text);
    return request;
}

namespace {

int connectTo(const std::string &socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with Linux's 108-byte sun_path, the longest path accepted
    // is 107 bytes.
    if (socketPath.size() >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and must close it.
    return fd;
}

} // namespace

// A bare connect, closed without sending anything; the server sees a connection that ends before
// any line.
bool instanceAnswers(const std::string &socketPath)
{
    const int fd = connectTo(socketPath);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::optional<JSONValue> sendToRunningInstance(const std::string &socketPath, const InstanceRequest &request,
                                               std::chrono::milliseconds timeout, bool *reached)
{
    // Tells apart two kinds of empty result: false when nobody accepted the connection, true when
    // the exchange failed after connecting.
    if (reached) *reached = false;
    const int fd = connectTo(socketPath);
    if (fd < 0) return std::nullopt;
    if (reached) *reached = true;
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    // One deadline covers sending and receiving together, so a slow send leaves less time for the
    // reply.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string line = request.toJSON().serialize() + "\n";
    size_t written = 0;
    while (written < line.size()) {
        if (!waitFor(fd, POLLOUT, deadline)) return std::nullopt;
        // send may take part of the line, so the loop goes on from what was written. MSG_NOSIGNAL
        // turns a closed peer into an error instead of a SIGPIPE that would end the process.
        const ssize_t count = ::send(fd, line.data() + written, line.size() - written, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return std::nullopt;
        written += size_t(count);
    }
    std::string reply;
    char buffer[4096];
    while (reply.find('\n') == std::string::npos) {
        if (reply.size() > maximumLine || !waitFor(fd, POLLIN, deadline)) return std::nullopt;
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) continue;
        // Zero means the peer closed before finishing its line; a partial reply is dropped.
        if (count <= 0) return std::nullopt;
        reply.append(buffer, size_t(count));
    }
    Result<JSONValue> parsed = JSONValue::parseStrict(reply.substr(0, reply.find('\n')));
    if (!parsed) return std::nullopt;
    return *parsed;
}

InstanceLock::InstanceLock(const std::string &path)
{
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor and holding the
    // lock after this process ends. O_NOFOLLOW refuses a path whose last part is a symbolic link.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) Log::app().error("instance lock " + path + " unusable: " + std::strerror(errno));
}

InstanceLock::~InstanceLock()
{
    // Closing releases the lock, and the system does the same when the process dies, so the file
    // left behind does not block a later launch.
    if (m_fd >= 0) ::close(m_fd);
}

bool InstanceLock::tryAcquire()
{
    // A lock file that could not be opened counts as acquired, so the launch goes on. Only a lock
    // held elsewhere gives false.
    if (m_fd < 0) return true;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        Log::app().error(std::string("instance lock not taken: ") + std::strerror(errno));
        return true;
    }
}

HandOver handOverToRunningInstance(const std::string &socketPath, const InstanceRequest &request, InstanceLock &lock,
                                   std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // The lock stays with the caller's InstanceLock, which must live as long as this process
        // is to count as the running instance. Trying again on each turn also catches an instance
        // that ends during the wait.
        if (lock.tryAcquire()) return {};
        // An instance holds the lock: it runs, or is starting and not yet
        // listening. It gets the request, however busy it is.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        bool reached = false;
        // Each attempt may use all the time that is left. A refused connection returns at once,
        // and the 50 ms pause keeps that from becoming a busy loop.
        if (std::optional<JSONValue> reply = sendToRunningInstance(socketPath, request, left, &reached))
            return {HandOver::Outcome::Answered, std::move(*reply), {}};
        (void)reached; // an instance mid-start or mid-end: ask again shortly
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {HandOver::Outcome::Failed, JSONValue(), "Tamb: the running Tamb does not answer; try again once it does."};
}

InstanceServer::InstanceServer(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler)) {}

InstanceServer::~InstanceServer() { close(); }

Result<void> InstanceServer::listen(const std::string &socketPath)
{
    // Listening again replaces the earlier server.
    close();
    // The socket lies in the private runtime folder (the user's own, 0700),
    // which keeps everyone else from it, and each connection is checked for
    // the user's uid as it comes. Qt's user-only option would make and remove
    // a folder of its own for every listen: an inode taken and given back,
    // most of a millisecond of each launch.
    m_server = new QLocalServer(this);
    const QString name = QString::fromStdString(socketPath);
    if (!m_server->listen(name)) {
        // Another instance started at the same moment and listens already.
        if (instanceAnswers(socketPath)) return Error("another instance listens on " + socketPath);
        // A socket file left by an instance that died: nobody answers on it.
        QLocalServer::removeServer(name);
        if (!m_server->listen(name)) return Error("cannot listen on " + socketPath + ": " + m_server->errorString().toStdString());
    }
    QObject::connect(m_server, &QLocalServer::newConnection, this, [this] { accept(); });
    return success();
}

void InstanceServer::close()
{
    if (!m_server) return;
    m_server->close();
    // Sockets handed out by nextPendingConnection are children of the server and go with it.
    delete m_server;
    m_server = nullptr;
}

void InstanceServer::accept()
{
    // Takes all pending connections, since several may be waiting by the time the signal is
    // handled.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Connected before the uid check, so refused sockets are freed as well.
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        ucred peer{};
        socklen_t length = sizeof(peer);
        if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
            socket->abort();
            continue;
        }
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // A line may arrive in pieces; nothing is read until its newline is there, and the
            // next readyRead looks again.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > qint64(maximumLine)) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine();
            // The answer for a line that is not valid JSON or not a request; the handler's reply
            // replaces it otherwise.
            JSONValue reply = JSONValue::object({{"ok", false}});
            Result<JSONValue> parsed = JSONValue::parseStrict(std::string_view(line.constData(), size_t(line.size())));
            if (parsed) {
                if (auto request = InstanceRequest::fromJSON(*parsed)) reply = m_handler(*request);
            }
            const std::string text = reply.serialize() + "\n";
            socket->write(text.data(), qint64(text.size()));
            socket->flush();
            // Qt holds the close back until pending bytes are written, so a long reply is not cut
            // short.
            socket->disconnectFromServer();
        });
    }
}

} // namespace tamb::shell
