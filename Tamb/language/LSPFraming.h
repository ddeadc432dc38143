#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// The Content-Length framing spoken with language servers (and read from
// tsserver's stdout): a header block of CR LF ended lines, an empty line,
// then exactly Content-Length bytes of JSON. Byte strings are std::string.
namespace LSPFraming {

// The largest body a peer may announce. A server that announces more (or
// a negative length) is broken or hostile: its connection is failed rather
// than left buffering without bound.
inline constexpr int64_t kMaximumBodyLength = int64_t(64) << 20;

// The most bytes a header block may take before its end. A server that
// prints plain text to its output never ends one: its connection is failed
// rather than left buffering (and rescanning) without bound.
inline constexpr size_t kMaximumHeaderLength = size_t(64) << 10;

// "Content-Length: <n>\r\n\r\n" followed by the body.
std::string frame(std::string_view body);

// The value of the first Content-Length line of a header block (without
// its closing CR LF CR LF); nothing when no line carries a usable value.
std::optional<int64_t> contentLength(std::string_view header);

// Takes whole message bodies out of a growing byte buffer. Its owner
// appends each chunk read from the stream to `buffer`, then calls next()
// until it returns nothing. Not thread-safe: one reader per stream.
struct Reader {
    // Bytes read that no message has consumed yet.
    std::string buffer;
    // Set once a header announced a negative length or one above
    // kMaximumBodyLength, or ran past kMaximumHeaderLength; the reader then hands out nothing more, and its
    // owner must fail the connection.
    std::optional<std::string> failure;
    // How much of the front of `buffer` was searched for a header's end
    // without finding one, so that a chunk appended later is searched alone.
    size_t scanned = 0;
    // The body the header at the front of `buffer` announced, while that
    // body is still arriving: where it starts and how long it is, so the
    // header is read once however finely the body comes.
    std::optional<std::pair<size_t, size_t>> pendingBody;
    // The bytes searched or read as headers so far: each a few times at
    // most, however the stream is cut.
    size_t examined = 0;

    // The next complete body, removed from the front of `buffer` together
    // with its header; header blocks without a usable length are dropped
    // on the way. Nothing while the next message is incomplete.
    std::optional<std::string> next();
};

} // namespace LSPFraming

} // namespace tamb
