#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

namespace FDChannel {

inline constexpr size_t maxDescriptors = 8;
inline constexpr size_t readSize = 65536;

// Sends every byte, the descriptors (still the caller's) attached to the
// first sendmsg only. Empty bytes succeed at once and send nothing; more
// than maxDescriptors fail before anything is written. Never raises
// SIGPIPE. Blocking.
bool send(int socket, std::string_view bytes, const std::vector<int> &descriptors = {});

struct Received {
    std::string bytes;
    std::vector<int> descriptors; // the caller's to keep or close; close-on-exec
};

// One recvmsg. Nothing at end of stream, on an error or a receive time-out.
// Descriptors cut short by the kernel (MSG_CTRUNC) are all closed, so a
// count check downstream refuses the message. Blocking.
std::optional<Received> receive(int socket, size_t maxLength = readSize);

void closeAll(const std::vector<int> &descriptors);

} // namespace FDChannel

} // namespace tamb
