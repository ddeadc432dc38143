#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workspace-tools/mcp/EditorContext.h"
#include "workspace-tools/mcp/EditorMCPHTTP.h"
#include "workspace-tools/mcp/MCPProtocol.h"

namespace tamb {

class DispatchQueue;

// One per window: a small HTTP server on 127.0.0.1 through which the
// `claude` agents of the window's terminals learn what the user is looking
// at. Routes: "/mcp" (the MCP endpoint with two read-only tools) and
// "/prompt-context" (the prompt hook's plain text). Every request needs the
// window's bearer token and loopback Host/Origin names.
//
// start, stop and the destructor are called on the main thread. Listening,
// reading, the checks, the MCP work and writing run on the server's own
// thread, "org.tamb.mcp-server"; the context provider is always called on
// the main thread, and a request waits for it without blocking either
// thread. Destroying the server closes every connection and ends the
// thread; a context hop still on its way then does nothing.
//
// The server's thread is made by work given to `threadStarts` (the shared
// subprocess queue by default), never by the caller: start() binds the
// port itself and returns at once, and connections made before the thread
// runs wait in the system's queue until it takes them up.
class EditorMCPServer {
public:
    using ContextProvider = std::function<EditorContext()>;

    struct Limits {
        // From accept to the answer being sent; a stalled peer is dropped.
        std::chrono::milliseconds requestDeadline{10000};
        // Connections beyond this are closed at once, unanswered.
        int maxConnections = 32;
        // From accept to a request head that passes the checks (loopback
        // Host and Origin, the bearer token); a connection that has not
        // shown one by then is dropped.
        std::chrono::milliseconds headDeadline{2000};
        // Places connections may hold before their whole head is in: the
        // system hands a connection over only once it has sent something,
        // one whose head is in is taken up at once, and one still sending
        // its head waits as a bare descriptor, a newer one taking the place
        // of the oldest. An agent writes its request as it connects, so
        // peers that connect and send nothing or half a head, however
        // fast, cannot keep the agents out or waiting.
        int maxUnprovenConnections = 16;
    };

    EditorMCPServer(std::string token, ContextProvider getContext);
    EditorMCPServer(std::string token, ContextProvider getContext, Limits limits);
    EditorMCPServer(std::string token, ContextProvider getContext, Limits limits, DispatchQueue &threadStarts);
    ~EditorMCPServer();
    EditorMCPServer(const EditorMCPServer &) = delete;
    EditorMCPServer &operator=(const EditorMCPServer &) = delete;

    // Listens on a port the system picks; 0 when none could be had. The
    // port is bound when this returns, whether or not the server's thread
    // has started yet.
    uint16_t start();
    // Stops listening. Connections already accepted still get their answer
    // (503 once the MCP endpoint is gone).
    void stop();

    // The checks and the routes for one complete request, answered on the
    // calling thread with the provider called right there.
    HTTPAnswer handleRequest(const HTTPRequestParse &request);

    // Connections accepted and not yet finished; any thread.
    int openConnections() const;

    static const std::vector<MCPToolDefinition> &tools();
    static MCPToolResult callTool(const std::string &name, const EditorContext &context);

    // What a complete request needs before it can be answered.
    struct Routing {
        std::optional<HTTPAnswer> answer; // a refusal or a fixed answer
        // Otherwise the context is fetched and the answer made with it, by
        // this endpoint (null for the prompt text).
        std::shared_ptr<const StatelessMCPServer> transport;
    };
    Routing route(const HTTPRequestParse &request) const;
    static HTTPAnswer answer(const HTTPRequestParse &request, const std::shared_ptr<const StatelessMCPServer> &transport,
                             const EditorContext &context);

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace tamb
