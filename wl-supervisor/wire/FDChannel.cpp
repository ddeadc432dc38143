/*
 * Moves bytes and open descriptors over a Unix stream socket. send loops until all bytes are out
 * and passes the descriptors with the first successful call; receive makes one successful read at
 * most, gathers the descriptors that came with it and leaves them to the caller, who can release
 * them with closeAll.
 */
#include "wire/FDChannel.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace wire::FDChannel {

bool send(int socket, std::string_view bytes, const std::vector<int> &descriptors)
{
    if (bytes.empty()) return true;
    if (descriptors.size() > maxDescriptors) return false;

    // The cmsghdr member gives the byte buffer the alignment that the control message macros rely
    // on.
    union {
        char buffer[CMSG_SPACE(sizeof(int) * maxDescriptors)];
        cmsghdr align;
    } control;

    size_t sent = 0;
    while (sent < bytes.size()) {
        iovec vector{const_cast<char *>(bytes.data()) + sent, bytes.size() - sent};
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        // sent stays 0 until a call succeeds, so a retry after EINTR attaches the descriptors
        // again, while the rest of a partial send does not pass them twice.
        if (sent == 0 && !descriptors.empty()) {
            std::memset(control.buffer, 0, sizeof control.buffer);
            const size_t payload = sizeof(int) * descriptors.size();
            message.msg_control = control.buffer;
            message.msg_controllen = CMSG_SPACE(payload);
            cmsghdr *header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(payload);
            std::memcpy(CMSG_DATA(header), descriptors.data(), payload);
        }
        const ssize_t result = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (result > 0) {
            sent += size_t(result);
            continue;
        }
        if (result < 0 && errno == EINTR) continue;
        // False may follow a partial send, so the peer can already hold the beginning of the
        // message.
        return false;
    }
    return true;
}

std::optional<Received> receive(int socket, size_t maxLength)
{
    Received received;
    received.bytes.resize(maxLength);
    union {
        char buffer[CMSG_SPACE(sizeof(int) * maxDescriptors)];
        cmsghdr align;
    } control;

    ssize_t result;
    msghdr message{};
    iovec vector{received.bytes.data(), maxLength};
    do {
        std::memset(control.buffer, 0, sizeof control.buffer);
        // recvmsg writes its results into the header, so it is built anew for each attempt.
        message = msghdr{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control.buffer;
        message.msg_controllen = sizeof control.buffer;
        result = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (result < 0 && errno == EINTR);

    if (result <= 0) return std::nullopt;

    // Descriptors that arrived are ours to close whatever happens next.
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // A shorter length would make the unsigned subtraction below wrap round to a huge count.
        if (header->cmsg_len < CMSG_LEN(0)) continue;
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t index = 0; index < count; ++index) {
            int descriptor;
            std::memcpy(&descriptor, CMSG_DATA(header) + index * sizeof(int), sizeof(int));
            received.descriptors.push_back(descriptor);
        }
    }
    if (message.msg_flags & MSG_CTRUNC) {
        closeAll(received.descriptors);
        received.descriptors.clear();
        received.controlTruncated = true;
    }
    // The string was sized to maxLength for the read; this cuts it to what arrived.
    received.bytes.resize(size_t(result));
    return received;
}

void closeAll(const std::vector<int> &descriptors)
{
    for (const int descriptor : descriptors)
        if (descriptor >= 0) ::close(descriptor);
}

} // namespace wire::FDChannel
