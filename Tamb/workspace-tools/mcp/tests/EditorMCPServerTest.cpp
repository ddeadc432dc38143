/*
 * Runs the editor's MCP server on a real loopback port and talks to it through raw sockets, so
 * that requests can be split, cut short or repeated at will. The server works on its own thread
 * but fetches the editor context on the thread that made it, so most tests put the client on a
 * worker while the main thread keeps its event loop turning. The first tests cover checks, framing
 * and JSON-RPC. The later ones cover limits under idle and flooding peers, stopping and destroying
 * the server at awkward moments, and two real clients run as child processes.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "foundation/JSONValue.h"
#include "foundation/Spawn.h"
#include "foundation/testing/HeldQueue.h"
#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "workspace-tools/mcp/EditorMCPServer.h"
#include "workspace-tools/mcp/tests/WorkedEditorContext.h"

using namespace tamb;

namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// What `/prompt-context` answers for the worked context. The same text stands in the prompt text
// table of the editor context tests, so a change of format touches both.
const std::string kWorkedExample =
    "Active editor file: /w/src/a.c \u2014 line 12, column 5 (unsaved changes)\nCurrent selection (lines 12\u201314):\nx\ny";

// Runs `work` on a thread of its own while this (the server's) thread keeps
// its event loop turning, for as long as the work runs: the server fetches
// each answer's context on this thread, so a loop that stopped first would
// leave every later request of the work unanswered until its own time-out.
// The work's own deadlines bound the wait.
void whileServing(const std::function<void()> &work)
{
    // Atomic because the worker sets it while this thread polls it. It is set after `work` has
    // returned, so the loop keeps serving until the last exchange is over.
    std::atomic<bool> done = false;
    std::thread worker([&] {
        work();
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The thread has to be joined before `worker` goes out of scope, as destroying a joinable
    // thread ends the process.
    worker.join();
}

struct ClientOptions {
    bool byteAtATime = false;
    // Ends the sending side while still reading, so the server sees the end of input but can still
    // answer.
    bool halfClose = false;
    // Bounds each wait for more bytes, not the whole exchange: the time starts afresh after every
    // piece received.
    int readTimeoutMs = 10000;
};

// Starts out as "nothing happened", so a failed connection leaves an exchange that no check for a
// status or a close can mistake for an answer.
struct Exchange {
    bool connected = false;
    std::string received;
    bool closedByServer = false; // EOF or reset before the read time-out
};

// Returns a blocking socket that the caller must close, or -1 when the connection is refused. The
// system can complete a connection to a listening port before the server accepts it, so success
// here doesn't show that the server has seen the peer.
int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, std::string_view bytes, bool byteAtATime)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const size_t chunk = byteAtATime ? 1 : bytes.size() - sent;
        // `send` may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a write to
        // a closed connection into an error return; otherwise SIGPIPE would end the test process.
        const ssize_t count = ::send(fd, bytes.data() + sent, chunk, MSG_NOSIGNAL);
        if (count <= 0) return; // the server gave up on us
        sent += static_cast<size_t>(count);
    }
}

void readToEnd(int fd, Exchange &out, int timeoutMs)
{
    char buffer[65536];
    while (true) {
        pollfd wait{fd, POLLIN, 0};
        // A time-out or a poll error returns with `closedByServer` still false, which is how the
        // tests tell a server that kept quiet from one that hung up.
        if (::poll(&wait, 1, timeoutMs) <= 0) return;
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is an orderly end and a negative count a reset. Both mean the server let the
        // connection go, and whatever came before is kept.
        if (count <= 0) {
            out.closedByServer = true;
            return;
        }
        out.received.append(buffer, static_cast<size_t>(count));
    }
}

// One whole exchange: connect, send, optionally half-close, then read until the server closes. The
// server ends every answer by closing, so the read needs no length; a server that kept the
// connection open would show up as a time-out.
Exchange talk(uint16_t port, const std::string &request, ClientOptions options = {})
{
    Exchange out;
    const int fd = connectTo(port);
    if (fd < 0) return out;
    out.connected = true;
    sendAll(fd, request, options.byteAtATime);
    if (options.halfClose) ::shutdown(fd, SHUT_WR);
    readToEnd(fd, out, options.readTimeoutMs);
    ::close(fd);
    return out;
}

int statusOf(const std::string &answer)
{
    // Returns 0 for anything that isn't the start of an HTTP/1.1 answer, including an empty
    // string, so a closed connection never looks like a status. The prefix is 9 characters long
    // and the code takes the next 3, hence the minimum of 12.
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
    return std::stoi(answer.substr(9, 3));
}

std::string bodyOf(const std::string &answer)
{
    const size_t end = answer.find("\r\n\r\n");
    // Skips the four bytes of the blank line. An answer without one gives the same empty string as
    // an empty body, so tests that care also check the status.
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

std::string get(const std::string &path, const std::string &headers)
{
    // Only the closing blank line is added here, so each header passed in must end with its own
    // line break.
    return "GET " + path + " HTTP/1.1\r\n" + headers + "\r\n";
}

std::string post(const std::string &path, const std::string &headers, const std::string &body)
{
    // The length is always added here. Tests that need a wrong, repeated or oversized length write
    // the request out by hand.
    return "POST " + path + " HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Built from `kToken`, which is initialised first because it stands earlier in the same file.
const std::string kAuth = "Authorization: Bearer " + kToken + "\r\n";
const std::string kJSON = "Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\n";

class EditorMCPServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callback reads the fixture's `context` at each request, so a test can change it
        // between requests without restarting the server.
        server = std::make_unique<EditorMCPServer>(kToken, [this] { return context; });
        port = server->start();
        ASSERT_NE(port, 0);
    }
    // Declared before `server` and therefore destroyed after it, which keeps it alive for as long
    // as the server might still ask for it.
    EditorContext context = mcp_testing::workedEditorContext();
    std::unique_ptr<EditorMCPServer> server;
    uint16_t port = 0;
};

} // namespace

// The rows together fix the order of the checks: repeated lengths or credentials give 400, then a
// wrong Host or Origin 403, then a wrong token 401, and only then does the route decide between
// 200, 404 and 405. Rows that break two rules at once show which comes first: another host without
// a token is 403, and another host with two tokens is 400.
TEST_F(EditorMCPServerTest, ChecksPrecedeEveryRoute)
{
    struct Row {
        std::string name;
        std::string request;
        int status;
        std::string body;
    };
    const std::string host = "Host: localhost:" + std::to_string(port) + "\r\n";
    const std::vector<Row> rows{
        {"localhost with a port", get("/prompt-context", host + kAuth), 200, kWorkedExample},
        {"no host", get("/prompt-context", kAuth), 200, kWorkedExample},
        {"bracketed ::1", get("/prompt-context", "Host: [::1]:9\r\n" + kAuth), 200, kWorkedExample},
        {"other host", get("/prompt-context", "Host: example.com\r\n" + kAuth), 403, "forbidden"},
        {"host prefix", get("/prompt-context", "Host: 127.0.0.1.evil.com\r\n" + kAuth), 403, "forbidden"},
        {"host before token", get("/prompt-context", "Host: example.com\r\n"), 403, "forbidden"},
        // One Host, naming the loopback exactly: a second one, in any letter
        // case and in either order, or anything after the name but a port,
        // is refused whatever the first one says.
        {"a second host in lower case", get("/prompt-context", host + "host: evil.com\r\n" + kAuth), 403, "forbidden"},
        {"a loopback host after another", get("/prompt-context", "Host: evil.com\r\n" + host + kAuth), 403, "forbidden"},
        {"the same host twice", get("/prompt-context", host + host + kAuth), 403, "forbidden"},
        {"bracketed ::1 then text", get("/prompt-context", "Host: [::1]evil\r\n" + kAuth), 403, "forbidden"},
        {"bracketed name", get("/prompt-context", "Host: [localhost]\r\n" + kAuth), 403, "forbidden"},
        {"bracketed ::1 without a port", get("/prompt-context", "Host: [::1]\r\n" + kAuth), 200, kWorkedExample},
        {"origin null", get("/prompt-context", "Origin: null\r\n" + kAuth), 403, "forbidden"},
        {"origin file", get("/prompt-context", "Origin: file:///tmp/x\r\n" + kAuth), 403, "forbidden"},
        {"origin elsewhere", get("/prompt-context", "Origin: http://evil.com\r\n" + kAuth), 403, "forbidden"},
        {"origin loopback http", get("/prompt-context", "Origin: http://127.0.0.1\r\n" + kAuth), 200, kWorkedExample},
        {"origin localhost https", get("/prompt-context", "Origin: https://localhost:8443\r\n" + kAuth), 200, kWorkedExample},
        {"no token", get("/prompt-context", host), 401, "unauthorized"},
        {"token in capitals", get("/prompt-context", "Authorization: Bearer " + std::string(64, 'A') + "\r\n"), 401, "unauthorized"},
        {"lower-case bearer", get("/prompt-context", "Authorization: bearer " + kToken + "\r\n"), 401, "unauthorized"},
        {"two spaces", get("/prompt-context", "Authorization: Bearer  " + kToken + "\r\n"), 401, "unauthorized"},
        {"query dropped", get("/prompt-context?x=1", kAuth), 200, kWorkedExample},
        {"post to prompt context", post("/prompt-context", kAuth, ""), 404, "not found"},
        {"slash after mcp", post("/mcp/", kAuth + kJSON, "{}"), 404, "not found"},
        {"get on mcp", get("/mcp", kAuth), 405, ""},
        // A length or a credential given twice, alike or not, in any letter
        // case, is refused before anything else is looked at.
        {"two lengths", "POST /mcp HTTP/1.1\r\n" + kAuth + kJSON + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", 400, "bad request"},
        {"two lengths that differ", "POST /mcp HTTP/1.1\r\n" + kAuth + kJSON + "Content-Length: 2\r\ncontent-length: 0\r\n\r\n{}", 400,
         "bad request"},
        {"two tokens", get("/prompt-context", kAuth + kAuth), 400, "bad request"},
        {"a token and another", get("/prompt-context", kAuth + "authorization: Bearer x\r\n"), 400, "bad request"},
        {"two tokens and another host", get("/prompt-context", "Host: example.com\r\n" + kAuth + kAuth), 400, "bad request"},
    };
    whileServing([&] {
        for (const auto &row : rows) {
            const Exchange result = talk(port, row.request);
            EXPECT_EQ(statusOf(result.received), row.status) << row.name << "\n" << result.received;
            // For a 405 just the status and the closing of the connection are checked.
            if (row.status != 405) {
                EXPECT_EQ(bodyOf(result.received), row.body) << row.name;
            }
            EXPECT_TRUE(result.closedByServer) << row.name;
            EXPECT_NE(result.received.find("\r\nConnection: close\r\n"), std::string::npos) << row.name;
        }
    });
}

// Four ways a request can arrive: in single bytes, with the input ended early, without an end to
// its head, and with another one right behind it.
TEST_F(EditorMCPServerTest, ReadsRequestsHoweverTheyArrive)
{
    Exchange slow, shortBody, huge, twice;
    whileServing([&] {
        slow = talk(port, get("/prompt-context", kAuth), {.byteAtATime = true});
        // Promises 100 bytes of body, sends 7 and ends its input. The request can never become
        // complete, so the server closes without an answer.
        shortBody = talk(port, "POST /mcp HTTP/1.1\r\n" + kAuth + kJSON + "Content-Length: 100\r\n\r\n{\"a\":1}",
                             {.halfClose = true});
        // Five million bytes of one header with no line end. The server has to give up on a head
        // that keeps growing, and it does so by closing, not by sending a status.
        huge = talk(port, "POST /mcp HTTP/1.1\r\n" + kAuth + "X-Fill: " + std::string(5 * 1000 * 1000, 'x'));
        // Two requests in one connection: only the first is answered.
        twice = talk(port, get("/prompt-context", kAuth) + get("/nothing", kAuth));
    });
    EXPECT_EQ(statusOf(slow.received), 200);
    EXPECT_EQ(bodyOf(slow.received), kWorkedExample);
    EXPECT_TRUE(shortBody.received.empty()) << shortBody.received;
    EXPECT_TRUE(shortBody.closedByServer);
    EXPECT_TRUE(huge.received.empty());
    EXPECT_TRUE(huge.closedByServer);
    EXPECT_EQ(statusOf(twice.received), 200);
    // Starts searching past the beginning so that the first status line isn't found again; any hit
    // would be an answer to the second request.
    EXPECT_EQ(twice.received.find("HTTP/1.1", 5), std::string::npos);
    // The server's thread finishes a connection when it sees the close.
    QElapsedTimer clock;
    clock.start();
    while (server->openConnections() != 0 && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(server->openConnections(), 0);
}

// Shows which failures are HTTP errors and which are not. A body that isn't JSON or isn't JSON-RPC
// gets status 400 with an error object, while an unknown method or tool is a well-formed exchange
// and gets 200 with the error inside the reply.
TEST_F(EditorMCPServerTest, SpeaksStatelessJSONRPC)
{
    struct Row {
        std::string name;
        std::string request;
        int status;
        // Left null when no body is expected, in which case the loop checks that the body is
        // empty.
        std::function<void(const JSONValue &)> check;
    };
    auto rpc = [](const std::string &body) { return post("/mcp", kAuth + kJSON, body); };
    // The version asked for by `initialize` is echoed. In the batch row a ping and a notification
    // go in and one reply comes out, because a notification is never answered.
    const std::vector<Row> rows{
        {"initialize",
         rpc(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"),
         200,
         [](const JSONValue &reply) {
             const JSONValue &result = *reply.find("result");
             EXPECT_EQ(result.string("protocolVersion"), std::string("2025-03-26"));
             EXPECT_EQ(result.find("serverInfo")->string("name"), std::string("tamb"));
             EXPECT_EQ(result.find("serverInfo")->string("version"), std::string("0.1"));
             EXPECT_EQ(result.find("capabilities")->find("tools")->boolean("listChanged"), false);
             EXPECT_FALSE(result.find("capabilities")->find("prompts"));
         }},
        {"notification", rpc(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), 202, nullptr},
        {"ping", rpc(R"({"jsonrpc":"2.0","id":"p","method":"ping"})"), 200,
         [](const JSONValue &reply) { EXPECT_EQ(*reply.find("result"), JSONValue::object()); }},
        {"unknown method", rpc(R"({"jsonrpc":"2.0","id":2,"method":"resources/list"})"), 200,
         [](const JSONValue &reply) { EXPECT_EQ(reply.find("error")->integer("code"), -32601); }},
        {"malformed", rpc("{not json"), 400,
         [](const JSONValue &reply) { EXPECT_EQ(reply.find("error")->integer("code"), -32700); }},
        {"not json-rpc", rpc(R"({"id":3,"method":"ping"})"), 400,
         [](const JSONValue &reply) { EXPECT_EQ(reply.find("error")->integer("code"), -32600); }},
        {"unknown tool", rpc(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"nope"}})"), 200,
         [](const JSONValue &reply) {
             const JSONValue &result = *reply.find("result");
             // A failed tool call is a normal result marked with `isError`, not a JSON-RPC error,
             // so the text reaches the model that made the call.
             EXPECT_EQ(result.boolean("isError"), true);
             EXPECT_EQ(result.find("content")->asArray()->at(0).string("text"), std::string("Unknown tool nope"));
         }},
        {"batch", rpc(R"([{"jsonrpc":"2.0","id":5,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/x"}])"), 200,
         [](const JSONValue &reply) { EXPECT_EQ(reply.asArray()->size(), 1u); }},
    };
    whileServing([&] {
        for (const auto &row : rows) {
            const Exchange result = talk(port, row.request);
            EXPECT_EQ(statusOf(result.received), row.status) << row.name << "\n" << result.received;
            if (row.check) {
                row.check(JSONValue::parse(bodyOf(result.received)));
            } else {
                EXPECT_EQ(bodyOf(result.received), "") << row.name;
            }
        }
    });
}

TEST_F(EditorMCPServerTest, SelectionToolWithNothingSelectedIsEmptyText)
{
    // Set on the main thread, where the server's callback also runs, and before any request is
    // sent, so no lock is needed.
    context = EditorContext::empty();
    Exchange result;
    whileServing([&] {
        result = talk(port, post("/mcp", kAuth + kJSON,
                                     R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_selection_text"}})"));
    });
    const JSONValue reply = JSONValue::parse(bodyOf(result.received));
    const JSONValue &content = *reply.find("result")->find("content");
    // With nothing selected there is still one content item, whose text is empty; the list itself
    // isn't empty and the call isn't an error.
    ASSERT_EQ(content.asArray()->size(), 1u);
    EXPECT_EQ(content.asArray()->at(0).string("text"), std::string(""));
    EXPECT_EQ(reply.find("result")->boolean("isError"), false);

    Exchange empty;
    whileServing([&] { empty = talk(port, get("/prompt-context", kAuth)); });
    EXPECT_EQ(statusOf(empty.received), 200);
    // An empty context is a successful answer of length zero, so a client that prints the body
    // prints nothing.
    EXPECT_NE(empty.received.find("Content-Length: 0\r\n"), std::string::npos);
}

TEST(EditorMCPServerLimitsTest, StalledClientsAreDroppedAndOthersServed)
{
    // The limits are a deadline of 400 ms and three connections at a time, small enough to fill
    // from one test.
    EditorMCPServer server(kToken, [] { return mcp_testing::workedEditorContext(); },
                           EditorMCPServer::Limits{std::chrono::milliseconds(400), 3});
    const uint16_t port = server.start();
    ASSERT_NE(port, 0);
    Exchange stalled, served, overCap;
    whileServing([&] {
        const int a = connectTo(port);
        const int b = connectTo(port);
        sendAll(a, "GET /prompt-context HTTP/1.1\r\n", false);
        // Served while `a` has sent an unfinished head and `b` nothing, so a stalled peer doesn't
        // block one with a complete request.
        served = talk(port, get("/prompt-context", kAuth));
        sendAll(b, "GET /prompt", false);
        // a, b and c hold the three places with no request shown: a fourth
        // takes the oldest one's place (a's) and is served.
        const int c = connectTo(port);
        // Gives the server time to take in `c` before the next connection arrives, while staying
        // well under the 400 ms deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        overCap = talk(port, get("/prompt-context", kAuth), {.readTimeoutMs = 5000});
        readToEnd(a, stalled, 10000);
        ::close(a);
        ::close(b);
        ::close(c);
    });
    EXPECT_EQ(statusOf(served.received), 200);
    EXPECT_TRUE(stalled.closedByServer);
    // Whether `a` is pushed out by the newer connection or runs into its deadline, it is closed
    // without a status.
    EXPECT_TRUE(stalled.received.empty());
    EXPECT_EQ(statusOf(overCap.received), 200) << overCap.received;
}

// Peers that connect and send nothing, or a head and no more, cannot keep
// the window's agents out: a connection holds its place for the head's
// deadline at most unless its head passes the checks, only a few places
// go to such connections at once, and a refused head is answered without
// its body being waited for.
TEST(EditorMCPServerLimitsTest, IdlePeersHoldFewPlacesForLittleTimeAndAgentsAreServed)
{
    EditorMCPServer::Limits limits;
    // The two deadlines lie far apart on purpose. When idle connections end within 3 seconds, the
    // 500 ms for the head must be the cause, since the 20 seconds for a whole request can't have
    // passed.
    limits.requestDeadline = std::chrono::milliseconds(20000);
    limits.headDeadline = std::chrono::milliseconds(500);
    EditorMCPServer server(kToken, [] { return mcp_testing::workedEditorContext(); }, limits);
    const uint16_t port = server.start();
    ASSERT_NE(port, 0);
    std::vector<Exchange> idle(limits.maxConnections);
    Exchange agent, slowBody, lateAgent;
    std::chrono::milliseconds idleHeld{0};
    whileServing([&] {
        // As many idle connections as there are places, and a partial head.
        std::vector<int> sockets;
        for (int i = 0; i < limits.maxConnections; ++i) sockets.push_back(connectTo(port));
        // One of the connections goes a step further and starts a head it never finishes; the
        // others send nothing.
        sendAll(sockets.front(), "GET /prompt-context HTTP/1.1\r\nHost: localhost\r\n", false);
        const auto before = std::chrono::steady_clock::now();
        agent = talk(port, get("/prompt-context", kAuth), {.readTimeoutMs = 5000});
        // A head without the token that promises a long body.
        slowBody = talk(port, "POST /mcp HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n{", {.readTimeoutMs = 5000});
        // The sockets are read one after another, but their deadlines run side by side, so the
        // total stays near one head deadline and doesn't grow with their number.
        for (size_t i = 0; i < sockets.size(); ++i) readToEnd(sockets[i], idle[i], 5000);
        idleHeld = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
        for (int fd : sockets) ::close(fd);
        lateAgent = talk(port, get("/prompt-context", kAuth), {.readTimeoutMs = 5000});
    });
    EXPECT_EQ(statusOf(agent.received), 200) << "the agent is served beside every idle connection";
    // The head promises a million bytes and one is sent. The 401 can only arrive in time if the
    // token is judged as soon as the head is complete.
    EXPECT_EQ(statusOf(slowBody.received), 401) << "a refused head is answered at once";
    for (const Exchange &each : idle) {
        EXPECT_TRUE(each.closedByServer);
        EXPECT_TRUE(each.received.empty());
    }
    EXPECT_LT(idleHeld.count(), 3000) << "an idle connection is dropped at the head's deadline";
    EXPECT_EQ(statusOf(lateAgent.received), 200);
    // The server thread lets the last one go once it sees the close.
    QElapsedTimer settle;
    settle.start();
    while (server.openConnections() != 0 && settle.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(server.openConnections(), 0) << "every place is free again";
}

// Connections that send nothing are kept by the system until the head's
// deadline, holding no place of the server's: beside eight of them an
// agent is answered, and once its own connection is let go no place is
// held (well before the deadline would free them).
TEST(EditorMCPServerLimitsTest, ConnectionsThatSendNothingHoldNoPlace)
{
    // Uses the default limits, because the point is how the server counts its places and not how
    // it behaves at a lowered cap.
    EditorMCPServer server(kToken, [] { return mcp_testing::workedEditorContext(); });
    const uint16_t port = server.start();
    ASSERT_NE(port, 0);
    constexpr int silent = 8;
    Exchange agent;
    // Starts at a value the count can't have, so a loop that never ran wouldn't pass as "no places
    // held".
    int held = -1;
    whileServing([&] {
        std::vector<int> sockets;
        for (int i = 0; i < silent; ++i) sockets.push_back(connectTo(port));
        agent = talk(port, get("/prompt-context", kAuth), {.readTimeoutMs = 5000});
        // The agent's place is let go once the server thread sees its close.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while ((held = server.openConnections()) != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The silent sockets are closed after the count has been taken. Closing them earlier would
        // make a count of zero prove nothing.
        for (int fd : sockets) ::close(fd);
    });
    EXPECT_EQ(statusOf(agent.received), 200) << "the agent is served beside the silent connections";
    EXPECT_EQ(held, 0) << "places held by connections that have sent nothing";
}

// A local program opening connections as fast as it can, sending nothing
// or a head it never finishes, costs none of an agent's requests, at the
// app's own deadlines (the server's, and the 15 s an agent waits for an
// answer): an agent's connection, which brings its request with it, is
// never the one that gives way.
TEST(EditorMCPServerLimitsTest, AConnectionFloodNeverCostsAnAgentItsRequest)
{
    struct Row {
        std::string name;
        // Sent on each flood connection and left unfinished; empty for the row where the peers say
        // nothing.
        std::string floodSends;
    };
    const std::vector<Row> rows{{"connections that send nothing", ""},
                                {"connections that start a head", "GET /prompt-context HTTP/1.1\r\nHost: localhost\r\n"}};
    constexpr int agentWaitMs = 15000;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EditorMCPServer server(kToken, [] { return mcp_testing::workedEditorContext(); });
        const uint16_t port = server.start();
        ASSERT_NE(port, 0);
        std::vector<std::string> failures;
        int requests = 0;
        std::chrono::milliseconds slowest{0};
        std::atomic<int> floodConnections = 0;
        whileServing([&] {
            std::atomic<bool> stop = false;
            // Two programs' worth of connections, each kept open a while.
            std::vector<std::thread> flood;
            for (int thread = 0; thread < 2; ++thread)
                flood.emplace_back([&] {
                    std::deque<int> held;
                    // The 30 seconds and the cap of 400000 connections end the flood even if
                    // `stop` is never set, so a stuck test can't run on without limit.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!stop && std::chrono::steady_clock::now() < until && floodConnections < 400000) {
                        const int fd = connectTo(port);
                        if (fd < 0) continue;
                        if (!row.floodSends.empty()) sendAll(fd, row.floodSends, false);
                        ++floodConnections;
                        // Closed with a reset: no port waits out its time
                        // afterwards, so the flood leaves the machine's
                        // ports to everyone else.
                        const linger reset{1, 0};
                        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                        held.push_back(fd);
                        // Each thread keeps its newest 64 connections open and closes the oldest
                        // when a 65th is added, so about 128 are held at any time between the two
                        // threads while new ones keep coming.
                        if (held.size() > 64) {
                            ::close(held.front());
                            held.pop_front();
                        }
                    }
                    for (int fd : held) ::close(fd);
                });
            // The flood under way before the agent asks; then the agent asks
            // again and again for a few seconds of it.
            while (floodConnections < 200 && !stop) std::this_thread::yield();
            // Four seconds of requests back to back. Each opens a new connection, so each has to
            // win a place against the flood again.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
            while (std::chrono::steady_clock::now() < until) {
                const auto asked = std::chrono::steady_clock::now();
                const Exchange answer = talk(port, get("/prompt-context", kAuth), {.readTimeoutMs = agentWaitMs});
                slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked));
                // The body is compared too, so a 200 with a wrong or cut text counts as a failure.
                // Failures are gathered and reported after the loop, together with how many
                // requests were made.
                if (statusOf(answer.received) != 200 || bodyOf(answer.received) != kWorkedExample)
                    failures.push_back("request " + std::to_string(requests) + ": " + (answer.received.empty() ? "closed unanswered" : answer.received));
                ++requests;
            }
            // The threads use `stop` by reference, and it lives in this lambda, so they must be
            // told to end and be joined before the lambda returns.
            stop = true;
            for (std::thread &each : flood) each.join();
        });
        EXPECT_TRUE(failures.empty()) << failures.size() << " of " << requests << " requests failed beside " << floodConnections
                                      << " flood connections; first: " << (failures.empty() ? "" : failures.front());
        // Within the server's own deadline too, however many copies of
        // this test flood the machine at once.
        EXPECT_LT(slowest.count(), 10000) << "an agent is answered before the server would give up on it";
        // Guards against an empty success: had the flood died early, the requests would have
        // passed without any pressure.
        EXPECT_GT(floodConnections, requests) << "the flood ran while the agent asked";
    }
}

TEST(EditorMCPServerLifecycleTest, AcceptedRequestOutlivesStop)
{
    EditorMCPServer server(kToken, [] { return mcp_testing::workedEditorContext(); });
    const uint16_t port = server.start();
    ASSERT_NE(port, 0);
    int early = -1;
    whileServing([&] {
        early = connectTo(port);
        // The head is left unfinished, and the pause that follows lets the server accept the
        // connection before it is stopped. Left in the system's queue, it would be a different
        // case.
        sendAll(early, "POST /mcp HTTP/1.1\r\n", false);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    // Stopping closes the port to newcomers but leaves accepted connections open. The rest of the
    // request, sent afterwards, is still read and answered with 503, whereas a new connection is
    // refused.
    server.stop();
    Exchange late, refused;
    whileServing([&] {
        sendAll(early, kAuth + kJSON + "Content-Length: 2\r\n\r\n{}", false);
        readToEnd(early, late, 10000);
        ::close(early);
        refused.connected = connectTo(port) >= 0;
    });
    EXPECT_EQ(statusOf(late.received), 503);
    EXPECT_EQ(bodyOf(late.received), "not ready");
    EXPECT_FALSE(refused.connected);
}

TEST_F(EditorMCPServerTest, RealMCPClientListsAndCallsTheTools)
{
    // Without the variable the paths start at the root, the SDK isn't found there, and the test is
    // skipped instead of failing.
    const std::string source = std::getenv("TAMB_SOURCE_DIR") ? std::getenv("TAMB_SOURCE_DIR") : "";
    const std::string script = source + "/Tamb/workspace-tools/mcp/tests/mcp-client.mjs";
    const auto node = findExecutable("node", currentEnvironment()["PATH"]);
    if (!node || !std::filesystem::exists(source + "/node_modules/@modelcontextprotocol/sdk/package.json"))
        GTEST_SKIP() << "node or the MCP SDK is not installed";

    QTemporaryDir folder;
    const std::string config = folder.path().toStdString() + "/mcp.json";
    // The configuration comes from the same function the terminal integration offers, so its
    // format is tested along with the server. The temporary stream is closed at the end of the
    // statement, so the file is complete before node opens it.
    std::ofstream(config) << ClaudeTerminalIntegration::mcpConfigText(port, kToken);
    // Starts as an error, so if the run is never assigned, the check below reports "not run".
    Result<CapturedRun> run = Error("not run");
    // The child is awaited on the worker thread, because its calls need the main thread free to
    // supply the context.
    whileServing([&] {
        SpawnRequest request;
        request.executable = *node;
        request.arguments = {script, config};
        request.environment = currentEnvironment();
        CaptureOptions options;
        options.timeout = std::chrono::seconds(30);
        run = runAndCaptureBlocking(request, options);
    });
    ASSERT_TRUE(run) << run.error().message;
    ASSERT_TRUE(run->status.exited && run->status.code == 0) << run->standardError << run->standardOutput;
    const JSONValue report = JSONValue::parse(run->standardOutput);
    const JSONValue::Array &tools = *report.find("tools")->asArray();
    ASSERT_EQ(tools.size(), 2u);
    // The list seen by the client is compared with the server's own table, so names, descriptions,
    // schemas and their order must all survive the trip.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(tools[i].string("name"), EditorMCPServer::tools()[i].name);
        EXPECT_EQ(tools[i].string("description"), EditorMCPServer::tools()[i].description);
        EXPECT_EQ(*tools[i].find("inputSchema"), EditorMCPServer::tools()[i].inputSchema);
    }
    EXPECT_EQ(report.string("selection"), std::string("x\ny"));
    // The context comes back as JSON text inside a tool result, so it is parsed twice over before
    // being compared with the original.
    EXPECT_EQ(EditorContext::fromJSON(JSONValue::parse(*report.string("context"))), mcp_testing::workedEditorContext());
    EXPECT_EQ(report.boolean("unknownIsError"), true);
    // The client script reports the messages of its failed connections, and the status code has to
    // be visible in them.
    EXPECT_NE(report.string("wrongToken")->find("401"), std::string::npos) << *report.string("wrongToken");
    EXPECT_NE(report.string("missingToken")->find("401"), std::string::npos) << *report.string("missingToken");
}

TEST_F(EditorMCPServerTest, PromptHookPrintsTheContext)
{
    if (!findExecutable("curl", currentEnvironment()["PATH"])) GTEST_SKIP() << "curl is not installed";
    QTemporaryDir folder;
    const std::string base = folder.path().toStdString();
    // Writes the hook script into `base`, from where it is run below just as a shell would run it.
    ASSERT_TRUE(ClaudeTerminalIntegration::install(base));
    const std::string tokenFile = base + "/token";
    std::ofstream(tokenFile) << kToken;
    Result<CapturedRun> run = Error("not run");
    whileServing([&] {
        SpawnRequest request;
        request.executable = "/bin/sh";
        request.arguments = {base + "/" + std::string(ClaudeTerminalIntegration::hookFileName)};
        request.environment = currentEnvironment();
        // The hook learns the port and the path of the token file from its environment; the token
        // itself is not passed there.
        request.environment["TAMB_MCP_PORT"] = std::to_string(port);
        request.environment["TAMB_MCP_TOKEN_FILE"] = tokenFile;
        run = runAndCaptureBlocking(request, {});
    });
    ASSERT_TRUE(run) << run.error().message;
    // The output must match to the last byte: an added line end would fail here.
    EXPECT_EQ(run->standardOutput, kWorkedExample) << run->standardError;
}

TEST_F(EditorMCPServerTest, MCPRequestsMustAcceptJSONAndEventStreams)
{
    struct Row {
        std::string name;
        std::string accept;
        int status;
    };
    // A request passes when its Accept header covers both JSON and event streams, by name or by
    // wildcard. Letter case, order and parameters such as `q=0.5` don't matter, and a missing
    // header counts as accepting neither.
    const std::vector<Row> rows{
        {"both", "Accept: application/json, text/event-stream\r\n", 200},
        {"both with parameters and case", "Accept: Text/Event-Stream;q=0.5 , APPLICATION/JSON;q=1\r\n", 200},
        {"anything", "Accept: */*\r\n", 200},
        {"type wildcards", "Accept: application/*, text/*\r\n", 200},
        {"json only", "Accept: application/json\r\n", 406},
        {"event stream only", "Accept: text/event-stream\r\n", 406},
        {"none", "", 406},
    };
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    whileServing([&] {
        for (const auto &row : rows) {
            // Writes its own content type instead of using `kJSON`, which already contains an
            // Accept header and would hide the one under test.
            const Exchange result = talk(port, post("/mcp", kAuth + "Content-Type: application/json\r\n" + row.accept, ping));
            EXPECT_EQ(statusOf(result.received), row.status) << row.name << "\n" << result.received;
            if (row.status == 406) {
                const JSONValue reply = JSONValue::parse(bodyOf(result.received));
                // A refusal over Accept still has a JSON-RPC error as its body, so a client can
                // read it like other failures.
                EXPECT_EQ(reply.find("error")->integer("code"), -32000) << row.name;
            }
        }
    });
}

TEST(EditorMCPServerThreadTest, ServesOnItsOwnThreadAndAsksForTheContextOnTheMainThread)
{
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> asked = 0;
    std::atomic<bool> askedElsewhere = false;
    EditorMCPServer server(kToken, [&] {
        ++asked;
        // Records the wrong thread in a flag, because the callback might run off the main thread,
        // and the test checks the flag once serving has ended.
        if (std::this_thread::get_id() != mainThread) askedElsewhere = true;
        return mcp_testing::workedEditorContext();
    });
    const uint16_t port = server.start();
    ASSERT_NE(port, 0);
    // The main thread turns no event loop here: refusals and routes that
    // need no context are still answered.
    const Exchange refused = talk(port, get("/prompt-context", ""));
    const Exchange missing = talk(port, get("/nothing", kAuth));
    EXPECT_EQ(statusOf(refused.received), 401);
    EXPECT_EQ(statusOf(missing.received), 404);
    // Neither a refused token nor an unknown route may ask for the context; with no event loop
    // turning, asking would leave the request waiting.
    EXPECT_EQ(asked, 0);

    Exchange served;
    whileServing([&] { served = talk(port, get("/prompt-context", kAuth)); });
    EXPECT_EQ(bodyOf(served.received), kWorkedExample);
    // One request asks exactly once, and it does so on the main thread.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(askedElsewhere);
}

TEST(EditorMCPServerThreadTest, ARequestWaitingForTheContextEndsWithTheServer)
{
    std::atomic<int> asked = 0;
    auto server = std::make_unique<EditorMCPServer>(kToken, [&] {
        ++asked;
        return mcp_testing::workedEditorContext();
    });
    const uint16_t port = server->start();
    ASSERT_NE(port, 0);
    Exchange pending;
    // A plain thread is used here and not `whileServing`, since the main thread's event loop must
    // stand still for the request to stay waiting for its context.
    std::thread client([&] { pending = talk(port, get("/prompt-context", kAuth), {.readTimeoutMs = 10000}); });
    // Wait until the request has been read and its context hop posted.
    while (server->openConnections() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Destroys the server with the request still pending. This must neither wait for the context,
    // which the blocked main thread can't supply, nor leave the client hanging.
    server.reset();
    client.join();
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents); // the hop finds no server
    // The callback belongs to a server that is gone, so the events handled above must not reach
    // it.
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(pending.received.empty()) << pending.received;
    EXPECT_TRUE(pending.closedByServer);
}

namespace {

// The server's threads in this process, by the name the system keeps (its
// first 15 bytes).
int serverThreadsRunning()
{
    int count = 0;
    // Linux lists one directory per thread here. If a thread ends during the walk, its `comm`
    // can't be read, `name` stays empty and it isn't counted.
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // The full name is longer than the system keeps, so both sides are compared in the
        // shortened form, "org.tamb.mcp-se".
        count += name == std::string("org.tamb.mcp-server").substr(0, 15);
    }
    return count;
}

} // namespace

// A terminal or agent started the moment the window is made is given the
// port start() returned, before the server's thread may have run: what it
// sends then is answered once the thread runs, and a server stopped or
// destroyed first turns it away rather than leaving it waiting.
TEST(EditorMCPServerThreadTest, APortGivenOutBeforeTheThreadRunsIsTheOneServed)
{
    enum class BeforeTheThread { nothing, stop, destroy };
    struct Row {
        const char *name;
        BeforeTheThread before;
        bool answered;
    };
    const Row rows[] = {
        {"the thread starts", BeforeTheThread::nothing, true},
        {"stopped first", BeforeTheThread::stop, false},
        {"destroyed first", BeforeTheThread::destroy, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Holds back the job that starts the server's thread until `runAll()`, which makes the gap
        // between `start()` and the running thread as long as the test needs. It is declared
        // before the server and outlives it.
        tamb::testing::HeldQueue starts;
        auto server = std::make_unique<EditorMCPServer>(
            kToken, [] { return mcp_testing::workedEditorContext(); }, EditorMCPServer::Limits{}, starts);
        // The port already takes connections at this point, so the client can connect and send
        // although no thread is there to read yet.
        const uint16_t port = server->start();
        ASSERT_NE(port, 0);

        Exchange early;
        std::atomic<bool> done = false;
        std::thread client([&] {
            early = talk(port, get("/prompt-context", kAuth), {.readTimeoutMs = 10000});
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(done) << "answered before the server's thread ran: " << early.received;
        // The thread has to come from the queued job; if `start()` created it directly, the caller
        // would pay for that.
        EXPECT_EQ(serverThreadsRunning(), 0) << "the caller made the server's thread";
        if (row.before == BeforeTheThread::stop) server->stop();
        if (row.before == BeforeTheThread::destroy) server.reset();
        // Runs the held job after the server was stopped or destroyed in two of the rows, so the
        // job must cope with finding nothing left to serve.
        starts.runAll();
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        client.join();

        if (row.answered) {
            EXPECT_EQ(statusOf(early.received), 200);
            EXPECT_EQ(bodyOf(early.received), kWorkedExample);
        } else {
            EXPECT_TRUE(early.received.empty()) << early.received;
            EXPECT_TRUE(early.closedByServer);
            // The client was turned away and the port is closed as well, so nobody else can
            // connect and wait for an answer that won't come.
            EXPECT_LT(connectTo(port), 0) << "the port still takes connections";
        }
        // Does nothing in the row that has already destroyed the server; in the others it ends the
        // server, so the thread count below must fall to zero within about five seconds.
        server.reset();
        // An ended thread leaves the process a moment after the wait for it
        // returns.
        for (int tries = 0; serverThreadsRunning() != 0 && tries < 500; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(serverThreadsRunning(), 0) << "the server's thread outlived it";
    }
}
