#include "workspace-tools/mcp/EditorMCPServer.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include "foundation/Log.h"
#include "foundation/Utf8.h"

namespace tamb {

struct EditorMCPServer::Connection {
    QTcpSocket *socket = nullptr;
    std::string buffer;
    bool answered = false;
};

EditorMCPServer::EditorMCPServer(std::string token, ContextProvider getContext)
    : EditorMCPServer(std::move(token), std::move(getContext), Limits{})
{
}

EditorMCPServer::EditorMCPServer(std::string token, ContextProvider getContext, Limits limits)
    : m_token(std::move(token)), m_getContext(std::move(getContext)), m_limits(limits), m_connections(std::make_unique<QObject>())
{
}

EditorMCPServer::~EditorMCPServer()
{
    stop();
    for (auto &connection : m_open) {
        QObject::disconnect(connection->socket, nullptr, nullptr, nullptr);
        connection->socket->abort();
    }
    m_open.clear();
    m_connections.reset(); // deletes the sockets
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
    if (m_listener) return m_listener->serverPort();
    ContextProvider provider = m_getContext;
    m_transport = std::make_shared<StatelessMCPServer>(
        "tamb", "0.1", tools(), [provider](const std::string &name, const JSONValue &) {
            return callTool(name, provider ? provider() : EditorContext::empty());
        });

    m_listener = std::make_unique<QTcpServer>();
    // Bound straight to the loopback address: no other interface is served,
    // and no window exists between probing a port and taking it.
    if (!m_listener->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        Log::mcp().error("listener failed on port 0: " + m_listener->errorString().toStdString());
        m_listener.reset();
        m_transport.reset();
        return 0;
    }
    QObject::connect(m_listener.get(), &QTcpServer::newConnection, m_connections.get(), [this] { accept(); });
    return m_listener->serverPort();
}

void EditorMCPServer::stop()
{
    if (m_listener) {
        m_listener->close();
        QObject::disconnect(m_listener.get(), nullptr, nullptr, nullptr);
        m_listener.reset();
    }
    m_transport.reset();
}

int EditorMCPServer::openConnections() const
{
    return static_cast<int>(m_open.size());
}

void EditorMCPServer::accept()
{
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket *socket = m_listener->nextPendingConnection();
        socket->setParent(m_connections.get());
        if (openConnections() >= m_limits.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        m_open.push_back(std::move(connection));
        QObject::connect(socket, &QTcpSocket::readyRead, m_connections.get(), [this, socket] { receive(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, m_connections.get(), [this, socket] { finish(socket, false); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, m_connections.get(), [this, socket] { finish(socket, true); });
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, m_connections.get(), [this, socket] { finish(socket, true); });
        deadline->start(m_limits.requestDeadline);
        if (socket->bytesAvailable() > 0) receive(socket);
    }
}

void EditorMCPServer::receive(QTcpSocket *socket)
{
    auto found = std::find_if(m_open.begin(), m_open.end(), [socket](const auto &c) { return c->socket == socket; });
    if (found == m_open.end()) return;
    Connection &connection = **found;
    const QByteArray bytes = socket->readAll();
    if (connection.answered) return; // one request per connection; the rest is ignored
    connection.buffer.append(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (connection.buffer.size() > EditorMCPHTTP::maxRequestBytes) {
        finish(socket, true);
        return;
    }
    const auto request = EditorMCPHTTP::parseRequest(connection.buffer);
    if (!request) return;
    connection.answered = true;
    connection.buffer.clear();
    const HTTPAnswer answer = handleRequest(*request);
    socket->write(QByteArray::fromStdString(EditorMCPHTTP::respond(answer.status, answer.body, answer.headers)));
    socket->disconnectFromHost(); // after the answer has been written
}

void EditorMCPServer::finish(QTcpSocket *socket, bool abort)
{
    auto found = std::find_if(m_open.begin(), m_open.end(), [socket](const auto &c) { return c->socket == socket; });
    if (found == m_open.end()) return;
    m_open.erase(found);
    QObject::disconnect(socket, nullptr, m_connections.get(), nullptr);
    if (abort) socket->abort();
    socket->deleteLater();
}

HTTPAnswer EditorMCPServer::handleRequest(const HTTPRequestParse &request)
{
    using namespace EditorMCPHTTP;
    if (const auto host = header(request.headers, "Host"); host && !isLoopbackName(hostWithoutPort(*host)))
        return plain(403, "forbidden");
    if (!isAllowedOrigin(header(request.headers, "Origin"))) return plain(403, "forbidden");
    if (!tokenMatches(header(request.headers, "Authorization").value_or(""), m_token)) return plain(401, "unauthorized");

    if (request.method == "GET" && request.path == "/prompt-context") {
        const EditorContext context = m_getContext ? m_getContext() : EditorContext::empty();
        return HTTPAnswer{200, {{"Content-Type", "text/plain; charset=utf-8"}}, EditorContext::promptText(context)};
    }
    if (request.path == "/mcp") {
        // Held for the length of this request, so a stop meanwhile does not
        // pull it away.
        const std::shared_ptr<const StatelessMCPServer> transport = m_transport;
        if (!transport) return plain(503, "not ready");
        return transport->handle(request.method, request.headers, request.body);
    }
    return plain(404, "not found");
}

} // namespace tamb
