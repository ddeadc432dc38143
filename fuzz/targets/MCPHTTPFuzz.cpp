// The window's MCP server as a client's bytes reach it: the request reader
// (whole, and in the pieces a socket hands over), then the checks and the
// routes of a complete request. A request read in pieces is the request
// read whole, and its head costs a bounded number of looks; every answer
// is one the server can write.

#include "FuzzSupport.h"

#include <memory>

#include "workspace-tools/mcp/EditorMCPServer.h"

using namespace tamb;

namespace {

constexpr const char *token = "fuzz-token";

bool same(const HTTPRequestParse &a, const HTTPRequestParse &b)
{
    return a.method == b.method && a.path == b.path && a.headers == b.headers && a.headerLines == b.headerLines &&
           a.body == b.body;
}

EditorMCPServer &server()
{
    static EditorMCPServer *server = [] {
        auto *made = new EditorMCPServer(token, [] {
            EditorContext context;
            context.workspaceRoot = "/work";
            context.activeFile = "/work/a.txt";
            context.lineCount = 3;
            context.hasSelection = true;
            context.selectedText = "sel";
            return context;
        });
        made->start();
        return made;
    }();
    return *server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    const std::optional<HTTPRequestParse> whole = EditorMCPHTTP::parseRequest(input);

    EditorMCPHTTP::RequestReader reader;
    std::optional<HTTPRequestParse> first;
    for (const std::string_view piece : fuzzing::pieces(input, 24)) {
        if (auto request = reader.take(piece)) {
            first = std::move(request);
            break;
        }
        TAMB_FUZZ_CHECK(reader.examined() <= 4 * reader.size() + 4);
    }
    TAMB_FUZZ_CHECK(first.has_value() == whole.has_value());
    if (!whole) return 0;
    TAMB_FUZZ_CHECK(same(*first, *whole));

    const HTTPAnswer answer = server().handleRequest(*whole);
    TAMB_FUZZ_CHECK(answer.status >= 200 && answer.status < 600);
    const std::string written = EditorMCPHTTP::respond(answer.status, answer.body, answer.headers);
    TAMB_FUZZ_CHECK(written.ends_with(answer.body));
    (void)EditorMCPHTTP::isLoopbackHost(EditorMCPHTTP::header(whole->headers, "Host").value_or(""));
    (void)EditorMCPHTTP::isAllowedOrigin(EditorMCPHTTP::header(whole->headers, "Origin"));
    return 0;
}
