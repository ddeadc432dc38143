/*
 * Tests the HTTP layer on plain strings, with no socket involved. A request is parsed in one go or
 * gathered by a reader from pieces, and then the Host, Origin and token rules are applied to
 * header values. The last test checks the answers, which carry their true length and announce that
 * the connection closes. The server tests cover the same rules again over real connections.
 */
#include <gtest/gtest.h>

#include "workspace-tools/mcp/EditorMCPHTTP.h"

using namespace tamb;
using namespace tamb::EditorMCPHTTP;

TEST(EditorMCPHTTPTest, ParsingWaitsForACompleteRequest)
{
    const std::vector<std::string> incomplete{
        "GET /prompt-context HTTP/1.1\r\nHost: localhost\r\n",         // no blank line
        "GET\r\n\r\n",                                                  // one word
        "GET /x HTTP/1.1\r\nX: \xff\xfe\r\n\r\n",                       // head not UTF-8
        "POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345",        // short body
    };
    // An empty result stands for both "more bytes needed" and "this head can't be read"; the
    // parser doesn't tell the caller which.
    for (const auto &text : incomplete) EXPECT_FALSE(parseRequest(text)) << text;

    // One request with many irregularities: repeated spaces between the words, a query to drop, a
    // tab before a value, a repeated header whose last value wins, a line without a colon that is
    // skipped, and three bytes beyond the stated length that are left out of the body.
    const auto request = parseRequest("POST   /mcp?x=1&y   HTTP/1.1\r\nHost:\t localhost:8080 \r\nX-A: 1\r\nX-A: 2\r\n"
                                      "junk line\r\ncontent-length: 3\r\n\r\nabcdef");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/mcp");
    EXPECT_EQ(request->headers.at("Host"), "localhost:8080");
    EXPECT_EQ(request->headers.at("X-A"), "2");
    EXPECT_EQ(request->body, "abc");
    // Host, X-A and content-length: the repeated X-A takes one entry, and the junk line none.
    EXPECT_EQ(request->headers.size(), 3u);
    // Every line counts under its lower-cased name, however the map keeps it.
    EXPECT_EQ(headerLineCount(*request, "x-a"), 2u);
    EXPECT_EQ(headerLineCount(*request, "HOST"), 1u);
    EXPECT_EQ(headerLineCount(*request, "Origin"), 0u);
    const auto twice = parseRequest("GET / HTTP/1.1\r\nHost: localhost\r\nhost: evil.com\r\n\r\n");
    ASSERT_TRUE(twice);
    // The two spellings are counted together, which lets a caller notice a second Host even when a
    // lookup in the map would show just one.
    EXPECT_EQ(headerLineCount(*twice, "Host"), 2u);

    const auto bad = parseRequest("POST /mcp HTTP/1.1\r\nContent-Length: lots\r\n\r\nabc");
    ASSERT_TRUE(bad);
    // A length that isn't a number counts as zero, so the request is complete with an empty body
    // and "abc" is not taken into it.
    EXPECT_EQ(bad->body, "");
    const auto query = parseRequest("GET ?a HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->path, "a");
}

TEST(EditorMCPHTTPTest, TheReaderCompletesARequestFedInPiecesAtItsLastByteOnly)
{
    const std::string whole = "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n\r\nhello";
    // The different steps split the blank line that ends the head at different places, including
    // between its four bytes.
    for (size_t step : {size_t(1), size_t(2), size_t(3), size_t(7)}) {
        SCOPED_TRACE(step);
        RequestReader reader;
        std::optional<HTTPRequestParse> request;
        for (size_t at = 0; at < whole.size(); at += step) {
            // Checked before each piece is handed over, so it fails if the request was already
            // complete with bytes still to come. The request is 63 bytes long, so in steps of 7
            // the last piece starts at byte 56.
            EXPECT_FALSE(request) << "complete before byte " << at;
            request = reader.take(std::string_view(whole).substr(at, step));
        }
        ASSERT_TRUE(request);
        EXPECT_EQ(request->body, "hello");
        EXPECT_EQ(request->headers.at("Host"), "localhost");
    }
    // Each byte of the head is searched a few times at most, however finely
    // it arrives: a reader that searched all it holds on every piece would
    // look at a long head's first bytes once per byte.
    std::string longHead = "POST /mcp HTTP/1.1\r\nHost: localhost\r\nX-Padding: " + std::string(200000, 'a') +
                           "\r\nContent-Length: 5\r\n\r\nhello";
    RequestReader atOnce, pieces;
    ASSERT_TRUE(atOnce.take(longHead));
    std::optional<HTTPRequestParse> last;
    size_t examinedBeforeTheEnd = 0;
    for (size_t at = 0; at < longHead.size(); ++at) {
        // Read before each piece, so after the loop it holds the count without the final byte's
        // work.
        examinedBeforeTheEnd = pieces.examined();
        last = pieces.take(std::string_view(longHead).substr(at, 1));
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->headers.at("X-Padding").size(), 200000u);
    // For each new byte the search goes back over up to three earlier ones, in case the blank line
    // began there, which makes four bytes looked at per byte received.
    EXPECT_LE(examinedBeforeTheEnd, 4 * longHead.size()) << "the pieces' searches overlap by three bytes each";
    // The five bytes taken off are the body "hello", which needs no search.
    EXPECT_GE(examinedBeforeTheEnd, longHead.size() - 5) << "the whole head is searched";
    // A head that cannot be read never completes, however much follows.
    RequestReader unusable;
    EXPECT_FALSE(unusable.take("GET\r\n\r\n"));
    EXPECT_FALSE(unusable.take("GET /x HTTP/1.1\r\n\r\n"));
    // The reader still holds everything it was given: 7 bytes from the first piece and 19 from the
    // second.
    EXPECT_EQ(unusable.size(), 26u);
}

TEST(EditorMCPHTTPTest, HostOriginAndTokenChecks)
{
    const std::vector<std::pair<std::string, std::string>> hosts{
        {"localhost:8080", "localhost"}, {"[::1]:9", "::1"}, {"::1", "::1"}, {"LOCALHOST", "localhost"},
        {"127.0.0.1", "127.0.0.1"}, {"127.0.0.1.evil.com", "127.0.0.1.evil.com"}, {"host:", "host:"},
        {"host:8a", "host:8a"}};
    // A port is cut off only when it is all digits, so "host:" and "host:8a" stay whole. A bare
    // "::1" is kept as an address and not split at its last colon, and letters are lowered.
    for (const auto &[value, host] : hosts) EXPECT_EQ(hostWithoutPort(value), host) << value;

    // A Host value is a loopback name exactly, then at most a port.
    const std::vector<std::pair<std::string, bool>> loopbackHosts{
        {"localhost", true},        {"LocalHost:8080", true},     {"127.0.0.1", true},         {"127.0.0.1:1", true},
        {"[::1]", true},            {"[::1]:65535", true},        {"::1", true},               {"[::1]evil", false},
        {"[::1]:", false},          {"[::1]:9x", false},          {"[::1]::9", false},         {"[localhost]", false},
        {"[127.0.0.1]:80", false},  {"localhost:", false},        {"localhost:80x", false},    {"localhost.", false},
        {"localhost:123456", false}, {"127.0.0.1.evil.com", false}, {"evil.com", false},        {"", false},
        {"::1:80", false},          {"[::1", false}};
    // The strict form accepts brackets around ::1 alone and a port of one to five digits, so 65535
    // passes and 123456 doesn't. "::1:80" is refused because without brackets the port can't be
    // told from the address.
    for (const auto &[value, loopback] : loopbackHosts) EXPECT_EQ(isLoopbackHost(value), loopback) << value;

    // No Origin header at all is allowed, while the literal text "null" is refused. Otherwise the
    // scheme must be http or https and the host a loopback name.
    const std::vector<std::pair<std::optional<std::string>, bool>> origins{
        {std::nullopt, true},          {"http://127.0.0.1", true},  {"https://localhost:8443", true},
        {"http://[::1]:3", true},      {"null", false},             {"file:///etc/passwd", false},
        {"http://evil.com", false},    {"ftp://localhost", false},  {"http://127.0.0.1.evil.com", false},
        {"localhost", false}};
    for (const auto &[origin, allowed] : origins) EXPECT_EQ(isAllowedOrigin(origin), allowed) << origin.value_or("(none)");

    const std::string token = "00ff";
    EXPECT_TRUE(tokenMatches("Bearer 00ff", token));
    // The scheme word, the single space and the token are all compared exactly, letter case
    // included; a shorter or longer token fails too.
    for (const char *wrong : {"Bearer 00FF", "bearer 00ff", "Bearer  00ff", "", "Bearer 00f", "Bearer 00ffx", "Bearer"})
        EXPECT_FALSE(tokenMatches(wrong, token)) << wrong;
}

TEST(EditorMCPHTTPTest, AnswersCarryOneLengthAndConnectionClose)
{
    EXPECT_EQ(respond(404, "not found", {}),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n"
              "Connection: close\r\n\r\nnot found");
    // The caller's length and connection headers are replaced in whatever letter case they come:
    // 99 becomes 2, the size of "{}". The content type is the caller's to choose.
    const std::string answer =
        respond(200, "{}", {{"content-length", "99"}, {"Connection", "keep-alive"}, {"Content-Type", "application/json"}});
    EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    EXPECT_EQ(respond(202, "", {}).rfind("HTTP/1.1 202 Accepted\r\n", 0), 0u);
    EXPECT_EQ(reasonPhrase(503), "Service Unavailable");
    EXPECT_EQ(reasonPhrase(401), "Unauthorized");
    EXPECT_EQ(reasonPhrase(403), "Forbidden");
    EXPECT_EQ(reasonPhrase(400), "Bad Request");
}
