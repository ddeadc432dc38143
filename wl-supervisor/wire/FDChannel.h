#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

// Bytes and descriptors over a Unix stream socket. Descriptors travel as
// one SCM_RIGHTS control message with the first bytes of a message.
namespace FDChannel {

inline constexpr size_t maxDescriptors = 8;
// Both of the keeper's channels are read in chunks of at most this size.
inline constexpr size_t chunkSize = 65536;

// Sends every byte, the descriptors (still owned by the caller) attached to
// the first sendmsg only. Empty bytes succeed without sending anything;
// more than maxDescriptors fail before anything is written. A peer that
// closed its end makes it fail (never raises SIGPIPE).
bool send(int socket, std::string_view bytes, const std::vector<int> &descriptors = {});

struct Received {
    std::string bytes;
    // Owned by the caller, close-on-exec. Empty when the kernel had to cut
    // the control data short: partial sets are closed rather than handed on,
    // so a count check downstream refuses the message.
    std::vector<int> descriptors;
    bool controlTruncated = false;
};

// One recvmsg of at most maxLength bytes (EINTR retried). Nothing at end of
// file or on an error (a receive time-out included).
std::optional<Received> receive(int socket, size_t maxLength = chunkSize);

void closeAll(const std::vector<int> &descriptors);

} // namespace FDChannel

} // namespace wire
