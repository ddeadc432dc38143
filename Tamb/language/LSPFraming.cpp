/*
 * Wraps outgoing message bodies in a Content-Length header and cuts incoming bodies back out of a
 * byte buffer filled in chunks of any size. The reader has two states: with no pending body it
 * searches for the blank line ending a header and lets contentLength() read that block, and with
 * one it waits for the announced bytes. The positions it remembers count from the front of the
 * buffer, so between calls the owner may append bytes but must not remove them. Once a failure is
 * set, next() returns nothing.
 */
#include "language/LSPFraming.h"

#include <algorithm>
#include <charconv>

#include "foundation/LineUtilities.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

namespace tamb::LSPFraming {

namespace {

constexpr std::string_view kMarker = "\r\n\r\n";

std::string lowercasedAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The sign is cut off first so that the digit check covers the rest: "+12" gives 12 and "-5" gives
// -5, while "-", "--5" and "1a" give nothing. The plus must go because from_chars does not accept
// one.
std::optional<int64_t> parseDecimal(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse with the sign attached so that INT64_MIN fits.
    std::string signedText = (negative ? "-" : "") + std::string(text);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // A number too large for 64 bits ends here and counts as no value.
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

} // namespace

std::string frame(std::string_view body)
{
    std::string out = "Content-Length: " + std::to_string(body.size());
    out += kMarker;
    out += body;
    return out;
}

std::optional<int64_t> contentLength(std::string_view header)
{
    for (const std::string_view line : allParts(header, "\r\n")) {
        if (line.empty()) continue;

        // Split at the first colon, leaving out empty pieces: a line needs
        // a name and a value on either side of it.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        if (name.empty() || value.empty()) continue;
        if (lowercasedAscii(trimmed(name, WhiteSpace::Horizontal)) != "content-length") continue;
        // The first matching line with something after its colon decides, even when its number
        // does not parse; later ones are not consulted.
        return parseDecimal(trimmed(value, WhiteSpace::Horizontal));
    }
    return std::nullopt;
}

std::optional<std::string> Reader::next()
{
    while (!failure) {
        if (pendingBody) {
            const auto [bodyStart, size] = *pendingBody;
            // Nothing is consumed before the whole body is here, and pendingBody stays set, so the
            // next call comes straight back to this test.
            if (buffer.size() - bodyStart < size) return std::nullopt;
            pendingBody.reset();
            std::string body = buffer.substr(bodyStart, size);
            buffer.erase(0, bodyStart + size);
            return body;
        }
        // The marker may straddle the end of what was searched before.
        const size_t from = std::min(buffer.size(), scanned >= kMarker.size() ? scanned - (kMarker.size() - 1) : size_t(0));
        const size_t marker = buffer.find(kMarker, from);
        examined += (marker == std::string::npos ? buffer.size() : marker + kMarker.size()) - from;
        if (marker == std::string::npos) {
            scanned = buffer.size();
            if (buffer.size() > kMaximumHeaderLength) {
                failure = "the server wrote " + std::to_string(buffer.size()) +
                          " bytes without ending a message header (is it printing plain text to its output?)";
                buffer.clear();
                scanned = 0;
            }
            return std::nullopt;
        }
        scanned = 0;
        // A header can be complete and still too long, when its end arrives in the same chunk as
        // the excess.
        if (marker > kMaximumHeaderLength) {
            failure = "the server wrote a message header of " + std::to_string(marker) + " bytes, above the accepted 64 KiB";
            buffer.clear();
            return std::nullopt;
        }
        const std::string header = decodeUtf8Lossy(std::string_view(buffer).substr(0, marker));
        examined += marker;
        const auto length = contentLength(header);
        const size_t bodyStart = marker + kMarker.size();
        if (!length) {
            buffer.erase(0, bodyStart);
            continue;
        }
        // The range is checked before the cast to size_t, which would turn -1 into a huge size.
        if (*length < 0 || *length > kMaximumBodyLength) {
            failure = "the server announced a message of " + std::to_string(*length) +
                      " bytes, outside the accepted 0 to 64 MiB";
            buffer.clear();
            return std::nullopt;
        }
        pendingBody = std::pair{bodyStart, size_t(*length)};
    }
    return std::nullopt;
}

} // namespace tamb::LSPFraming
