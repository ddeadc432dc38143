#include "workspace-tools/mcp/EditorMCPServer.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <atomic>
#include <mutex>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/Utf8.h"

namespace tamb {

namespace {

const char *const serverThreadName = "org.tamb.mcp-server";

// The checks a request's head must pass, in order: a refusal, or none.
std::optional<HTTPAnswer> headRefusal(const HTTPRequestParse &request, const std::string &token)
{
    using namespace EditorMCPHTTP;
    // A length or a credential given twice is read one way here and
    // another way by whatever sits between: the request is refused whole.
    if (headerLineCount(request, "Content-Length") > 1 || headerLineCount(request, "Authorization") > 1)
        return plain(400, "bad request");
    // One Host at most, and that one naming this machine's loopback exactly:
    // with two, whichever a lookup happened to find would decide.
    if (headerLineCount(request, "Host") > 1) return plain(403, "forbidden");
    if (const auto host = header(request.headers, "Host"); host && !isLoopbackHost(*host)) return plain(403, "forbidden");
    if (!isAllowedOrigin(header(request.headers, "Origin"))) return plain(403, "forbidden");
    if (!tokenMatches(header(request.headers, "Authorization").value_or(""), token)) return plain(401, "unauthorized");
    return std::nullopt;
}

// The checks, then the route: a refusal or fixed answer, or the endpoint
// that answers once the context is at hand.
EditorMCPServer::Routing routeWith(const HTTPRequestParse &request, const std::string &token,
                                   std::shared_ptr<const StatelessMCPServer> transport)
{
    using namespace EditorMCPHTTP;
    if (auto refusal = headRefusal(request, token)) return {std::move(*refusal), nullptr};
    if (request.method == "GET" && request.path == "/prompt-context") return {std::nullopt, nullptr};
    if (request.path == "/mcp") {
        // Held for the length of this request, so a stop meanwhile does not
        // pull it away.
        if (!transport) return {plain(503, "not ready"), nullptr};
        return {std::nullopt, std::move(transport)};
    }
    return {plain(404, "not found"), nullptr};
}

// The listener hands each connection over as its bare descriptor: a
// connection makes no socket object until its request head is in.
class HeadFirstListener final : public QTcpServer {
public:
    explicit HeadFirstListener(QObject *parent) : QTcpServer(parent) {}
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (onIncoming) onIncoming(descriptor);
        else ::close(int(descriptor));
    }
};

// A socket listening on the loopback address, on a port the system picks,
// and that port; -1 and the reason when none could be had. Bound straight
// to the loopback address: no other interface is served, and no window
// exists between probing a port and taking it. A deep queue of connections
// waiting to be taken: a burst from a local program then does not make the
// system drop what an agent sends while the server's thread catches up,
// or before it runs. A connection is handed over only once its first bytes
// are in: an agent writes its whole request as it connects, so its
// connection arrives with its head and is checked before any place is at
// stake, while a local program's connections that send nothing wait in the
// system, holding no place here, until the head's deadline has passed.
int listenOnLoopback(std::chrono::milliseconds headDeadline, uint16_t &port, std::string &failure)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) {
        failure = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(descriptor, 4096) != 0 ||
        ::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        failure = std::strerror(errno);
        ::close(descriptor);
        return -1;
    }
    const int deferSeconds = std::max(1, int((headDeadline.count() + 999) / 1000));
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
    port = ntohs(address.sin_port);
    return descriptor;
}

// What a connection not yet handed on has sent: its whole head, not yet,
// or nothing more to come (closed or failed).
enum class HeadState { Arrived, Pending, Gone };

HeadState peekHead(int descriptor)
{
    // A head that has not ended within this much is handed on as it is,
    // and read (and refused) as any request.
    static constexpr size_t window = 64 * 1024;
    thread_local std::string buffer(window, '\0');
    const ssize_t count = ::recv(descriptor, buffer.data(), window, MSG_PEEK | MSG_DONTWAIT);
    if (count == 0) return HeadState::Gone;
    if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? HeadState::Pending : HeadState::Gone;
    const std::string_view seen(buffer.data(), size_t(count));
    if (seen.find("\r\n\r\n") != std::string_view::npos || seen.find("\n\n") != std::string_view::npos || size_t(count) == window)
        return HeadState::Arrived;
    return HeadState::Pending;
}

} // namespace

// Everything the server thread works on. Fields marked "server thread" are
// touched only there; the transport is swapped under its lock by stop().
struct EditorMCPServer::Core {
    struct Connection {
        QPointer<QTcpSocket> socket;
        EditorMCPHTTP::RequestReader reader;
        bool answered = false;
        // Its request head passed the checks (or it was answered).
        bool proven = false;
        QPointer<QTimer> headDeadline;
        std::chrono::steady_clock::time_point acceptedAt = std::chrono::steady_clock::now();
    };
    // How long a connection that has sent nothing counts as just made.
    static constexpr std::chrono::milliseconds silentGrace{100};

    std::string token;
    ContextProvider getContext; // main thread only
    Limits limits;
    QThread thread;
    DispatchQueue *threadStarts = nullptr;
    bool threadAsked = false; // main thread: a start has been given to threadStarts
    uint16_t port = 0;        // main thread: the port listened on, 0 when none
    std::mutex startLock;
    bool threadStarted = false; // under startLock
    QObject *worker = nullptr; // lives on the server thread; parent of the listener and sockets

    mutable std::mutex transportLock;
    std::shared_ptr<const StatelessMCPServer> transport;
    std::atomic<int> openCount{0};

    QTcpServer *listener = nullptr;                  // server thread
    std::vector<std::unique_ptr<Connection>> open;   // server thread
    // Connections accepted whose head is not yet in, oldest first: bare
    // descriptors, so a flood of them costs a close each, and the socket
    // of an agent's connection (which brings its request as it connects)
    // is made at once, never waiting behind them.
    struct Waiting {
        int descriptor;
        std::chrono::steady_clock::time_point acceptedAt;
    };
    std::deque<Waiting> waiting;   // server thread
    QTimer *sweeper = nullptr;     // server thread

    std::shared_ptr<const StatelessMCPServer> currentTransport() const
    {
        std::lock_guard guard(transportLock);
        return transport;
    }

    Connection *find(QTcpSocket *socket)
    {
        for (auto &connection : open)
            if (connection->socket == socket) return connection.get();
        return nullptr;
    }

    // Starts the server's thread unless it runs already; any thread.
    void startThread()
    {
        std::lock_guard guard(startLock);
        if (threadStarted) return;
        thread.start();
        threadStarted = true;
    }

    // Server thread.
    void incoming(const std::shared_ptr<Core> &self, int descriptor);
    // Hands on the waiting connections whose heads are in, and lets go of
    // those gone, past their deadline or beyond the places.
    void sweep(const std::shared_ptr<Core> &self);
    void countOpen() { openCount.store(static_cast<int>(open.size() + waiting.size())); }
    // Takes a connection whose head is in on as a socket; a descriptor it
    // cannot wrap is closed.
    void adopt(const std::shared_ptr<Core> &self, int descriptor);
    // Reads what the system already holds for `socket`.
    void readWaiting(const std::shared_ptr<Core> &self, QTcpSocket *socket);
    // Frees places until the limits hold.
    void makeRoom(const std::shared_ptr<Core> &self);
    void receive(const std::shared_ptr<Core> &self, QTcpSocket *socket);
    void finish(QTcpSocket *socket, bool abort);
    void write(QTcpSocket *socket, const HTTPAnswer &answer);
    void closeEverything();
};

void EditorMCPServer::Core::incoming(const std::shared_ptr<Core> &self, int descriptor)
{
    switch (peekHead(descriptor)) {
    case HeadState::Gone: ::close(descriptor); return;
    case HeadState::Arrived: adopt(self, descriptor); return;
    case HeadState::Pending: break;
    }
    waiting.push_back({descriptor, std::chrono::steady_clock::now()});
    // Beyond its places the oldest that still has not sent its head goes.
    while (static_cast<int>(waiting.size()) > limits.maxUnprovenConnections) {
        ::close(waiting.front().descriptor);
        waiting.pop_front();
    }
    countOpen();
    if (!sweeper) {
        std::weak_ptr<Core> weak = self;
        sweeper = new QTimer(worker);
        sweeper->setInterval(20);
        QObject::connect(sweeper, &QTimer::timeout, worker, [weak] {
            if (auto core = weak.lock()) core->sweep(core);
        });
    }
    if (!sweeper->isActive()) sweeper->start();
}

void EditorMCPServer::Core::sweep(const std::shared_ptr<Core> &self)
{
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = std::min(limits.headDeadline, limits.requestDeadline);
    std::deque<Waiting> still;
    std::vector<int> arrived;
    for (const Waiting &each : waiting) {
        const HeadState state = peekHead(each.descriptor);
        if (state == HeadState::Arrived) arrived.push_back(each.descriptor);
        else if (state == HeadState::Gone || now - each.acceptedAt >= deadline) ::close(each.descriptor);
        else still.push_back(each);
    }
    waiting = std::move(still);
    countOpen();
    for (const int descriptor : arrived) adopt(self, descriptor);
    if (waiting.empty() && sweeper) sweeper->stop();
}

void EditorMCPServer::Core::adopt(const std::shared_ptr<Core> &self, int descriptor)
{
    auto *socket = new QTcpSocket(worker);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(descriptor);
        return;
    }
    std::weak_ptr<Core> weak = self;
    {
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        open.push_back(std::move(connection));
        countOpen();
        QObject::connect(socket, &QTcpSocket::readyRead, worker, [weak, socket] {
            if (auto core = weak.lock()) core->receive(core, socket);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, worker, [weak, socket] {
            if (auto core = weak.lock()) core->finish(socket, false);
        });
        QObject::connect(socket, &QTcpSocket::errorOccurred, worker, [weak, socket](QAbstractSocket::SocketError error) {
            // A poll that found nothing is no fault of the connection.
            if (error == QAbstractSocket::SocketTimeoutError) return;
            if (auto core = weak.lock()) core->finish(socket, true);
        });
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, worker, [weak, socket] {
            if (auto core = weak.lock()) core->finish(socket, true);
        });
        deadline->start(limits.requestDeadline);
        auto *headDeadline = new QTimer(socket);
        headDeadline->setSingleShot(true);
        QObject::connect(headDeadline, &QTimer::timeout, worker, [weak, socket] {
            auto core = weak.lock();
            if (!core) return;
            if (Connection *late = core->find(socket); late && !late->proven) core->finish(socket, true);
        });
        headDeadline->start(limits.headDeadline);
        open.back()->headDeadline = headDeadline;
        // Its head is in: read and checked now, before any place is at
        // stake.
        readWaiting(self, socket);
        makeRoom(self);
    }
}

void EditorMCPServer::Core::readWaiting(const std::shared_ptr<Core> &self, QTcpSocket *socket)
{
    if (!find(socket)) return;
    // Only when the system holds bytes for it: the poll then reads them at
    // once (and hands them to receive), never waiting.
    char byte = 0;
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor >= 0 && ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) socket->waitForReadyRead(0);
    if (find(socket) && socket->bytesAvailable() > 0) receive(self, socket);
}

void EditorMCPServer::Core::makeRoom(const std::shared_ptr<Core> &self)
{
    while (true) {
        std::vector<QTcpSocket *> unproven;
        for (const auto &each : open)
            if (!each->proven) unproven.push_back(each->socket);
        if (static_cast<int>(open.size()) <= limits.maxConnections && static_cast<int>(unproven.size()) <= limits.maxUnprovenConnections)
            return;
        // A connection's place is never taken while its request is on the
        // way: what each waiting peer sent meanwhile is read first. Then a
        // connection that has sent nothing for a while gives way, else the
        // oldest whose head is still unfinished, and only then the oldest
        // that has just connected and not yet written: an agent writes its
        // request as it connects, a flood of new connections takes only its
        // own places.
        // (A connection whose head is already arriving has been read as
        // its bytes came: only the silent ones are asked.)
        for (QTcpSocket *socket : unproven)
            if (Connection *each = find(socket); each && each->reader.size() == 0) readWaiting(self, socket);
        const auto now = std::chrono::steady_clock::now();
        Connection *idle = nullptr, *unfinished = nullptr, *fresh = nullptr;
        int stillUnproven = 0;
        for (const auto &each : open) {
            if (each->proven) continue;
            ++stillUnproven;
            Connection *&tier = each->reader.size() > 0 ? unfinished : now - each->acceptedAt >= silentGrace ? idle : fresh;
            if (!tier) tier = each.get();
        }
        if (static_cast<int>(open.size()) <= limits.maxConnections && stillUnproven <= limits.maxUnprovenConnections) return;
        Connection *victim = idle ? idle : unfinished ? unfinished : fresh;
        if (!victim) {
            // Every place holds a request being answered: the newest
            // connection is turned away.
            finish(open.back()->socket, true);
            continue;
        }
        finish(victim->socket, true);
    }
}

void EditorMCPServer::Core::receive(const std::shared_ptr<Core> &self, QTcpSocket *socket)
{
    Connection *connection = find(socket);
    if (!connection) return;
    const QByteArray bytes = socket->readAll();
    if (connection->answered) return; // one request per connection; the rest is ignored
    auto request = connection->reader.take(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!request && connection->reader.size() > EditorMCPHTTP::maxRequestBytes) {
        finish(socket, true);
        return;
    }
    // The head is checked as soon as it is read: a refused one is answered
    // without waiting for its body, and one that passes holds its place
    // past the head's deadline.
    const HTTPRequestParse *head = request ? &*request : connection->reader.head();
    if (head && !connection->proven) {
        connection->proven = true;
        if (connection->headDeadline) connection->headDeadline->stop();
        if (auto refusal = headRefusal(*head, token)) {
            connection->answered = true;
            write(socket, *refusal);
            return;
        }
    }
    if (!request) return;
    connection->answered = true;

    Routing routing = routeWith(*request, token, currentTransport());
    if (routing.answer) {
        write(socket, *routing.answer);
        return;
    }
    // The context lives on the main thread: fetch it there, then come back
    // here to answer. Neither thread waits for the other.
    std::weak_ptr<Core> weak = self;
    QPointer<QTcpSocket> target = socket;
    runOnMain([weak, target, request = std::move(*request), transport = std::move(routing.transport)]() mutable {
        auto core = weak.lock();
        if (!core) return;
        const EditorContext context = core->getContext ? core->getContext() : EditorContext::empty();
        QMetaObject::invokeMethod(
            core->worker,
            [weak, target, request = std::move(request), transport = std::move(transport), context] {
                auto back = weak.lock();
                if (!back || !target) return;
                back->write(target, EditorMCPServer::answer(request, transport, context));
            },
            Qt::QueuedConnection);
    });
}

void EditorMCPServer::Core::write(QTcpSocket *socket, const HTTPAnswer &answer)
{
    if (!find(socket)) return;
    socket->write(QByteArray::fromStdString(EditorMCPHTTP::respond(answer.status, answer.body, answer.headers)));
    socket->disconnectFromHost(); // after the answer has been written
}

void EditorMCPServer::Core::finish(QTcpSocket *socket, bool abort)
{
    auto found = std::find_if(open.begin(), open.end(), [socket](const auto &c) { return c->socket == socket; });
    if (found == open.end()) return;
    open.erase(found);
    countOpen();
    QObject::disconnect(socket, nullptr, worker, nullptr);
    if (abort) socket->abort();
    socket->deleteLater();
}

void EditorMCPServer::Core::closeEverything()
{
    if (listener) {
        listener->close();
        delete listener;
        listener = nullptr;
    }
    for (auto &connection : open) {
        if (!connection->socket) continue;
        QObject::disconnect(connection->socket, nullptr, nullptr, nullptr);
        connection->socket->abort();
    }
    open.clear();
    for (const Waiting &each : waiting) ::close(each.descriptor);
    waiting.clear();
    sweeper = nullptr; // a child of the worker, deleted below
    openCount.store(0);
    // The sockets and their timers go with their parent's children.
    const QObjectList children = worker->children();
    for (QObject *child : children) delete child;
}

EditorMCPServer::EditorMCPServer(std::string token, ContextProvider getContext)
    : EditorMCPServer(std::move(token), std::move(getContext), Limits{})
{
}

EditorMCPServer::EditorMCPServer(std::string token, ContextProvider getContext, Limits limits)
    : EditorMCPServer(std::move(token), std::move(getContext), limits, subprocessQueue())
{
}

EditorMCPServer::EditorMCPServer(std::string token, ContextProvider getContext, Limits limits, DispatchQueue &threadStarts)
    : m_core(std::make_shared<Core>())
{
    m_core->token = std::move(token);
    m_core->getContext = std::move(getContext);
    m_core->limits = limits;
    m_core->threadStarts = &threadStarts;
    m_core->thread.setObjectName(serverThreadName);
    m_core->worker = new QObject;
    m_core->worker->moveToThread(&m_core->thread);
    QMetaObject::invokeMethod(m_core->worker, [] { setCurrentThreadName(serverThreadName); }, Qt::QueuedConnection);
}

EditorMCPServer::~EditorMCPServer()
{
    stop();
    Core *core = m_core.get();
    if (!core->threadAsked) {
        // Never started: nothing runs on the server's thread.
        delete core->worker;
        core->worker = nullptr;
        return;
    }
    core->startThread();
    // Hops still on their way find no core from here on.
    QObject *mainThreadHome = QCoreApplication::instance();
    QThread *home = mainThreadHome ? mainThreadHome->thread() : QThread::currentThread();
    QMetaObject::invokeMethod(
        core->worker,
        [core, home] {
            core->closeEverything();
            core->worker->moveToThread(home);
        },
        Qt::BlockingQueuedConnection);
    core->thread.quit();
    core->thread.wait();
    delete core->worker;
    core->worker = nullptr;
}

const std::vector<MCPToolDefinition> &EditorMCPServer::tools()
{
    static const std::vector<MCPToolDefinition> definitions = [] {
        JSONValue schema = JSONValue::object();
        schema["type"] = "object";
        schema["properties"] = JSONValue::object();
        return std::vector<MCPToolDefinition>{
            {"get_editor_context",
             "The user's current state in the Tamb app: active file path, workspace root, whether the file has unsaved "
             "edits, total line count, the caret position (1-based line/column), and any selection ranges. Call this to "
             "know exactly what file and line the user is looking at right now.",
             schema},
            {"get_selection_text",
             "The text currently selected in Tamb's active editor (reflects unsaved edits). Empty when nothing is "
             "selected. Use this when the user refers to \"this\", \"the selection\", or \"the highlighted code\".",
             schema},
        };
    }();
    return definitions;
}

MCPToolResult EditorMCPServer::callTool(const std::string &name, const EditorContext &context)
{
    if (name == "get_editor_context") return {decodeUtf8Lossy(EditorContext::jsonData(context)), false};
    if (name == "get_selection_text") return {context.selectedText, false};
    return {"Unknown tool " + name, true};
}

uint16_t EditorMCPServer::start()
{
    Core &core = *m_core;
    if (core.port != 0) return core.port;

    std::string failure;
    uint16_t port = 0;
    const int descriptor = listenOnLoopback(core.limits.headDeadline, port, failure);
    if (descriptor < 0) {
        Log::mcp().error("listener failed on port 0: " + failure);
        return 0;
    }
    {
        std::lock_guard guard(core.transportLock);
        core.transport = std::make_shared<StatelessMCPServer>(
            // Each request brings the context it was answered with.
            "tamb", "0.1", tools(), [](const std::string &name, const JSONValue &) {
                return callTool(name, EditorContext::empty());
            });
    }
    core.port = port;
    std::weak_ptr<Core> weak = m_core;
    // Taken up by the server's thread once it runs; stop() and the
    // destructor reach that thread only after this.
    QMetaObject::invokeMethod(
        core.worker,
        [descriptor, weak] {
            auto strong = weak.lock();
            if (!strong) {
                ::close(descriptor);
                return;
            }
            auto *listener = new HeadFirstListener(strong->worker);
            if (!listener->setSocketDescriptor(descriptor)) {
                Log::mcp().error("the listener would not take its socket: " + listener->errorString().toStdString());
                ::close(descriptor);
                delete listener;
                return;
            }
            listener->onIncoming = [weak](qintptr incoming) {
                if (auto core = weak.lock()) core->incoming(core, int(incoming));
                else ::close(int(incoming));
            };
            strong->listener = listener;
        },
        Qt::QueuedConnection);
    if (!core.threadAsked) {
        core.threadAsked = true;
        core.threadStarts->async([weak] {
            if (auto strong = weak.lock()) strong->startThread();
        });
    }
    return port;
}

void EditorMCPServer::stop()
{
    Core &core = *m_core;
    core.port = 0;
    if (core.threadAsked) {
        // A listener still waiting for the thread is taken up first, then
        // closed.
        core.startThread();
        QMetaObject::invokeMethod(
            core.worker, [&core] {
                if (!core.listener) return;
                core.listener->close();
                QObject::disconnect(core.listener, nullptr, nullptr, nullptr);
                delete core.listener;
                core.listener = nullptr;
            },
            Qt::BlockingQueuedConnection);
    }
    std::lock_guard guard(core.transportLock);
    core.transport.reset();
}

int EditorMCPServer::openConnections() const
{
    return m_core->openCount.load();
}

EditorMCPServer::Routing EditorMCPServer::route(const HTTPRequestParse &request) const
{
    return routeWith(request, m_core->token, m_core->currentTransport());
}

HTTPAnswer EditorMCPServer::answer(const HTTPRequestParse &request, const std::shared_ptr<const StatelessMCPServer> &transport,
                                   const EditorContext &context)
{
    if (!transport) return HTTPAnswer{200, {{"Content-Type", "text/plain; charset=utf-8"}}, EditorContext::promptText(context)};
    return transport->handle(request.method, request.headers, request.body,
                             [&context](const std::string &name, const JSONValue &) { return callTool(name, context); });
}

HTTPAnswer EditorMCPServer::handleRequest(const HTTPRequestParse &request)
{
    Routing routing = route(request);
    if (routing.answer) return *routing.answer;
    const EditorContext context = m_core->getContext ? m_core->getContext() : EditorContext::empty();
    return answer(request, routing.transport, context);
}

} // namespace tamb
