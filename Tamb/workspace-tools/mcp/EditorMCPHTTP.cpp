/*
 * Reads HTTP/1.1 requests from bytes, judges their Host, Origin and Authorization values, and
 * builds responses. RequestReader collects chunks until the blank line, has parseHead read the
 * head once, then waits for the announced body length. The checks are independent functions on
 * plain strings, with names compared in lower case. Nothing here touches a socket.
 */
#include "workspace-tools/mcp/EditorMCPHTTP.h"

#include <QUrl>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "foundation/LineUtilities.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

namespace tamb::EditorMCPHTTP {
namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

// Expects a name already in lower case, without port or brackets. Callers fold and strip first.
bool isLoopbackName(std::string_view host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

std::optional<std::string> header(const HTTPHeaders &headers, std::string_view name)
{
    const std::string wanted = lower(name);
    for (const auto &[key, value] : headers)
        if (lower(key) == wanted) return value;
    return std::nullopt;
}

namespace {

// The request line and headers of a head (without its closing blank line);
// nothing when the head is unusable.
std::optional<HTTPRequestParse> parseHead(std::string_view head, size_t &length)
{
    if (!isValidUtf8(head)) return std::nullopt;
    const auto lines = allParts(head, "\r\n");
    // Empty pieces are skipped, so doubled spaces between method and target do no harm. The
    // version word is not required.
    std::vector<std::string_view> words;
    for (const auto piece : allParts(lines.front(), " "))
        if (!piece.empty()) words.push_back(piece);
    if (words.size() < 2) return std::nullopt;

    HTTPRequestParse request;
    request.method = std::string(words[0]);
    request.path = std::string(words[1]);
    // Takes the first non-empty piece around "?", so "/mcp?x=1" becomes "/mcp". A target of
    // nothing but question marks stays as it is.
    for (const auto piece : allParts(words[1], "?")) {
        if (!piece.empty()) {
            request.path = std::string(piece);
            break;
        }
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        // Splits at the first colon only, so "Host: localhost:80" keeps its port in the value.
        const size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trimmed(lines[i].substr(0, colon), WhiteSpace::SpacesAndTabs);
        request.headers[std::string(name)] = std::string(trimmed(lines[i].substr(colon + 1), WhiteSpace::SpacesAndTabs));
        // A repeated name overwrites the value above, but each line is counted here under the
        // lower-case name. That is how headerLineCount can tell one Host line from two.
        ++request.headerLines[lower(name)];
    }
    length = 0;
    if (const auto value = header(request.headers, "Content-Length")) {
        int64_t parsed = 0;
        const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), parsed);
        // The whole value must be a positive number that fits. "12abc", "-1" or an overflowing
        // number leaves the length at 0, and the request then counts as complete without a body.
        if (error == std::errc() && end == value->data() + value->size() && parsed > 0) length = size_t(parsed);
    }
    return request;
}

} // namespace

// Nothing means either "more bytes needed" or "head unusable", and once unusable the reader stays
// so. A finished request is returned by the call that brings its last byte.
std::optional<HTTPRequestParse> RequestReader::take(std::string_view chunk)
{
    m_buffer.append(chunk);
    if (m_unusable) return std::nullopt;
    if (!m_head) {
        // Only the new bytes (and the three before them) can end the head.
        const size_t from = m_scanned >= 3 ? m_scanned - 3 : 0;
        const size_t headEnd = m_buffer.find("\r\n\r\n", from);
        m_examined += (headEnd == std::string::npos ? m_buffer.size() : headEnd + 4) - from;
        if (headEnd == std::string::npos) {
            m_scanned = m_buffer.size();
            return std::nullopt;
        }
        m_head = parseHead(std::string_view(m_buffer).substr(0, headEnd), m_length);
        if (!m_head) {
            m_unusable = true;
            return std::nullopt;
        }
        m_bodyStart = headEnd + 4;
    }
    // m_bodyStart is never past the buffer's end, so the subtraction cannot wrap.
    if (m_buffer.size() - m_bodyStart < m_length) return std::nullopt;
    HTTPRequestParse request = std::move(*m_head);
    // The body has to be copied out before the reset below, which empties the buffer, including
    // any bytes beyond this body.
    request.body = m_buffer.substr(m_bodyStart, m_length);
    *this = RequestReader();
    return request;
}

std::optional<HTTPRequestParse> parseRequest(std::string_view buffer)
{
    RequestReader reader;
    return reader.take(buffer);
}

// "LocalHost:80" gives "localhost" and "[::1]:80" gives "::1". Text after the last colon counts as
// a port only if it is all digits.
std::string hostWithoutPort(std::string_view value)
{
    const std::string text = lower(value);
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close != std::string::npos) return text.substr(1, close - 1);
    }
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return text;
    const std::string after = text.substr(colon + 1);
    if (after.empty()) return text;
    if (!std::all_of(after.begin(), after.end(), [](unsigned char c) { return std::isdigit(c); })) return text;
    const std::string before = text.substr(0, colon);
    // A second colon means a bare IPv6 address: in "::1" the last "1" is part of the address, not
    // a port.
    if (before.find(':') != std::string::npos) return text;
    return before;
}

std::size_t headerLineCount(const HTTPRequestParse &request, std::string_view name)
{
    const auto found = request.headerLines.find(lower(name));
    return found == request.headerLines.end() ? 0 : found->second;
}

bool isLoopbackHost(std::string_view value)
{
    const std::string host = hostWithoutPort(value);
    if (!isLoopbackName(host)) return false;
    // hostWithoutPort ignores what follows a closing bracket, so the full text is checked again.
    // "[::1]x" and "[localhost]" both reduce to loopback names but are refused here.
    const std::string text = lower(value);
    if (text == host) return true;
    // The name as it stands in a Host value, then nothing or a port.
    const std::string written = host == "::1" ? "[::1]" : host;
    if (!text.starts_with(written)) return false;
    const std::string_view port = std::string_view(text).substr(written.size());
    if (port.empty()) return true;
    // A colon and one to five digits.
    return port.size() >= 2 && port.size() <= 6 && port.front() == ':' &&
           std::all_of(port.begin() + 1, port.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A request without an Origin passes. The text "null" has no scheme and is refused, and the port
// plays no part.
bool isAllowedOrigin(const std::optional<std::string> &origin)
{
    if (!origin) return true;
    const QUrl url(QString::fromStdString(*origin), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const std::string scheme = url.scheme().toLower().toStdString();
    const std::string host = url.host().toLower().toStdString();
    if (scheme.empty() || host.empty()) return false;
    return (scheme == "http" || scheme == "https") && isLoopbackName(host);
}

bool tokenMatches(std::string_view authorization, std::string_view token)
{
    const std::string expected = "Bearer " + std::string(token);
    // The size has to count by itself, because the loop pads the shorter side with zeros and a
    // trailing zero byte would otherwise match the padding.
    unsigned difference = authorization.size() != expected.size() ? 1u : 0u;
    const size_t longest = std::max(authorization.size(), expected.size());
    // Goes through the longer text in full and gathers differences with OR, so the time taken does
    // not show where the first wrong byte is.
    for (size_t i = 0; i < longest; ++i) {
        const auto a = i < authorization.size() ? static_cast<unsigned char>(authorization[i]) : 0u;
        const auto b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0u;
        difference |= a ^ b;
    }
    // Keep the compiler from turning the loop into an early exit.
    volatile unsigned settled = difference;
    return settled == 0;
}

std::string reasonPhrase(int status)
{
    switch (status) {
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 503: return "Service Unavailable";
    // Covers 200 and any status not listed, so a new error status needs its own case above.
    default: return "OK";
    }
}

std::string respond(int status, std::string_view body, const HTTPHeaders &headers)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    bool hasContentType = false;
    for (const auto &[name, value] : headers) {
        const std::string folded = lower(name);
        // Skipped because both are written below. A second Content-Length that disagreed would
        // leave the client unsure where the body ends.
        if (folded == "content-length" || folded == "connection") continue;
        if (folded == "content-type") hasContentType = true;
        head += name + ": " + value + "\r\n";
    }
    if (!hasContentType) head += "Content-Type: text/plain; charset=utf-8\r\n";
    // Counts bytes, as HTTP requires, not characters.
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    head.append(body);
    return head;
}

HTTPAnswer plain(int status, std::string body)
{
    // With no headers set, respond falls back to its plain text content type.
    return HTTPAnswer{status, {}, std::move(body)};
}

} // namespace tamb::EditorMCPHTTP
