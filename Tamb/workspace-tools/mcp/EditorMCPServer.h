#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "workspace-tools/mcp/EditorContext.h"
#include "workspace-tools/mcp/EditorMCPHTTP.h"
#include "workspace-tools/mcp/MCPProtocol.h"

class QObject;
class QTcpServer;
class QTcpSocket;

namespace tamb {

// One per window: a small HTTP server on 127.0.0.1 through which the
// `claude` agents of the window's terminals learn what the user is looking
// at. Routes: "/mcp" (the MCP endpoint with two read-only tools) and
// "/prompt-context" (the prompt hook's plain text). Every request needs the
// window's bearer token and loopback Host/Origin names.
//
// Lives on the thread that creates it (the main thread): reading and
// writing are asynchronous, so the context provider is called right there.
class EditorMCPServer {
public:
    using ContextProvider = std::function<EditorContext()>;

    struct Limits {
        // From accept to the answer being sent; a stalled peer is dropped.
        std::chrono::milliseconds requestDeadline{10000};
        // Connections beyond this are closed at once, unanswered.
        int maxConnections = 32;
    };

    EditorMCPServer(std::string token, ContextProvider getContext);
    EditorMCPServer(std::string token, ContextProvider getContext, Limits limits);
    ~EditorMCPServer();
    EditorMCPServer(const EditorMCPServer &) = delete;
    EditorMCPServer &operator=(const EditorMCPServer &) = delete;

    // Listens on a port the system picks; 0 when none could be had.
    uint16_t start();
    // Stops listening. Connections already accepted still get their answer
    // (503 once the MCP endpoint is gone).
    void stop();

    // The checks and the routes for one complete request.
    HTTPAnswer handleRequest(const HTTPRequestParse &request);

    int openConnections() const;

    static const std::vector<MCPToolDefinition> &tools();
    static MCPToolResult callTool(const std::string &name, const EditorContext &context);

private:
    struct Connection;
    void accept();
    void receive(QTcpSocket *socket);
    void finish(QTcpSocket *socket, bool abort);

    std::string m_token;
    ContextProvider m_getContext;
    Limits m_limits;
    std::unique_ptr<QObject> m_connections; // parent of the accepted sockets; outlives stop
    std::unique_ptr<QTcpServer> m_listener;  // present while listening
    std::shared_ptr<const StatelessMCPServer> m_transport;
    std::vector<std::unique_ptr<Connection>> m_open;
};

} // namespace tamb
