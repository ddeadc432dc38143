#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// The small piece of HTTP/1.1 the window's loopback MCP server speaks:
// one request per connection, read until complete, one answer with
// Content-Length and "Connection: close". Plain C++ so that the reading,
// the checks and the writing can be tested byte for byte.

struct HTTPRequestParse {
    std::string method;                         // as sent, case kept
    std::string path;                           // the target up to its first "?"
    std::map<std::string, std::string> headers; // names as sent; values trimmed
    // How many header lines carry each name, the names lower-cased: a
    // header sent twice, in whatever letter case, counts 2 here while
    // `headers` keeps one value (or one per spelling) of it.
    std::map<std::string, std::size_t> headerLines;
    std::string body;                           // exactly Content-Length bytes
};

using HTTPHeaders = std::map<std::string, std::string>;

struct HTTPAnswer {
    int status = 200;
    HTTPHeaders headers;
    std::string body;
    friend bool operator==(const HTTPAnswer &, const HTTPAnswer &) = default;
};

namespace EditorMCPHTTP {

// The most one connection may send before its request is complete.
inline constexpr std::size_t maxRequestBytes = 4u * 1024u * 1024u;

bool isLoopbackName(std::string_view host);
// A complete request, or nothing while more bytes are needed.
std::optional<HTTPRequestParse> parseRequest(std::string_view buffer);

// One request read from a connection's bytes as they arrive: each chunk is
// searched once for the end of the head, the head is parsed once, and then
// only the body's length is waited for. A head that cannot be read never
// completes (the connection's limits end it).
class RequestReader {
public:
    // Appends a chunk; the whole request once it is complete.
    std::optional<HTTPRequestParse> take(std::string_view chunk);
    size_t size() const { return m_buffer.size(); }
    // The request's head once it has been read whole, while its body is
    // still on the way; none before.
    const HTTPRequestParse *head() const { return m_head ? &*m_head : nullptr; }
    // The bytes searched for the head's end so far: each at most four
    // times, however finely the request arrives, so a request read in
    // small pieces costs what it costs read whole.
    size_t examined() const { return m_examined; }

private:
    std::string m_buffer;
    size_t m_scanned = 0;
    size_t m_examined = 0;
    std::optional<HTTPRequestParse> m_head;
    size_t m_bodyStart = 0;
    size_t m_length = 0;
    bool m_unusable = false;
};
// Header lookup without regard to the name's case.
std::optional<std::string> header(const HTTPHeaders &headers, std::string_view name);
// How many header lines of the request carry `name`, without regard to case.
std::size_t headerLineCount(const HTTPRequestParse &request, std::string_view name);
std::string hostWithoutPort(std::string_view value);
// Whether a Host value is exactly a loopback name or address, optionally
// followed by ":" and a port number: "localhost", "127.0.0.1", "[::1]" (or
// "::1" alone, which cannot take a port). Anything after the name other
// than a port ("[::1]evil", "localhost:80x") fails.
bool isLoopbackHost(std::string_view value);
bool isAllowedOrigin(const std::optional<std::string> &origin);
// Compares the Authorization value against "Bearer " + token in a time that
// does not depend on where the bytes differ.
bool tokenMatches(std::string_view authorization, std::string_view token);
std::string reasonPhrase(int status);
// The whole answer as sent: head, then body.
std::string respond(int status, std::string_view body, const HTTPHeaders &headers);
// A refusal or routing answer of the server itself: short plain text.
HTTPAnswer plain(int status, std::string body);

} // namespace EditorMCPHTTP
} // namespace tamb
