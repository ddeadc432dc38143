/*
 * Drives FDChannel over a real Unix stream socket pair, sending bytes and descriptors into one end
 * and receiving them at the other. Received descriptors are checked by use: bytes written into a
 * pipe must come out of the received copy. The tests own both the originals and the copies, and
 * close them separately.
 */
#include "wl-supervisor/WireNames.h"

#include "KeeperTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace wlsupervisor {
namespace {

using namespace testing;

struct SocketPair {
    int a = -1, b = -1;
    SocketPair()
    {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        a = ends[0];
        b = ends[1];
    }
    ~SocketPair()
    {
        closeIfOpen(a);
        closeIfOpen(b);
    }
};

// A descriptor received is a live duplicate: what we write into the pipe
// behind it comes out of the received copy.
void expectSamePipe(int writeEnd, int receivedReadEnd)
{
    ASSERT_EQ(::write(writeEnd, "ping", 4), 4);
    EXPECT_EQ(readExactly(receivedReadEnd, 4), "ping");
}

TEST(FDChannel, PassesDescriptorsWithTheFirstBytes)
{
    SocketPair pair;
    Pipe first = makePipe(), second = makePipe();
    ASSERT_TRUE(FDChannel::send(pair.a, "hello\n", {first.read, second.read}));
    auto received = FDChannel::receive(pair.b);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->bytes, "hello\n");
    ASSERT_EQ(received->descriptors.size(), 2u);
    // A received copy must be close-on-exec, or it would leak into programs started later.
    EXPECT_TRUE(::fcntl(received->descriptors[0], F_GETFD) & FD_CLOEXEC);
    expectSamePipe(first.write, received->descriptors[0]);
    expectSamePipe(second.write, received->descriptors[1]);
    FDChannel::closeAll(received->descriptors);
    for (Pipe *pipe : {&first, &second}) {
        closeIfOpen(pipe->read);
        closeIfOpen(pipe->write);
    }
}

TEST(FDChannel, EmptyBytesSendNothingAndTooManyDescriptorsFailBeforeWriting)
{
    SocketPair pair;
    Pipe pipe = makePipe();
    EXPECT_TRUE(FDChannel::send(pair.a, "", {pipe.read, pipe.write}));
    // The parentheses matter: they make nine copies of one descriptor, where braces would make a
    // list of two numbers. Nine is refused and eight, on the next line, is accepted.
    EXPECT_FALSE(FDChannel::send(pair.a, "x\n", std::vector<int>(9, pipe.read)));
    EXPECT_TRUE(FDChannel::send(pair.a, "y\n", std::vector<int>(8, pipe.read)));
    auto received = FDChannel::receive(pair.b);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->bytes, "y\n"); // nothing of the refused or empty sends
    EXPECT_EQ(received->descriptors.size(), 8u);
    FDChannel::closeAll(received->descriptors);
    closeIfOpen(pipe.read);
    closeIfOpen(pipe.write);
}

TEST(FDChannel, AMessageSplitByTheKernelCarriesItsDescriptorsOnce)
{
    SocketPair pair;
    const int small = 4096;
    ::setsockopt(pair.a, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    Pipe pipe = makePipe();
    // 1048576 bytes against a send buffer request of 4096, so the message has to cross in many
    // pieces.
    const std::string message(1 << 20, 'm');
    // The sender needs its own thread, because it blocks once the buffer is full and this thread
    // has to drain it.
    std::thread sender([&] { EXPECT_TRUE(FDChannel::send(pair.a, message, {pipe.read})); });
    std::string bytes;
    size_t withDescriptors = 0, reads = 0;
    while (bytes.size() < message.size()) {
        auto received = FDChannel::receive(pair.b);
        ASSERT_TRUE(received);
        ++reads;
        if (!received->descriptors.empty()) {
            // Nothing has been collected yet when the descriptors arrive, which ties them to the
            // first piece.
            EXPECT_TRUE(bytes.empty()) << "descriptors must come with the first bytes";
            ++withDescriptors;
        }
        FDChannel::closeAll(received->descriptors);
        bytes += received->bytes;
    }
    sender.join();
    // More than one read proves that the message really was split; otherwise the count below would
    // show nothing.
    EXPECT_GT(reads, 1u);
    EXPECT_EQ(withDescriptors, 1u);
    EXPECT_EQ(bytes, message);
    closeIfOpen(pipe.read);
    closeIfOpen(pipe.write);
}

TEST(FDChannel, EndOfFileAndAClosedPeer)
{
    SocketPair pair;
    closeIfOpen(pair.a);
    EXPECT_FALSE(FDChannel::receive(pair.b));
    EXPECT_FALSE(FDChannel::send(pair.b, "x\n")); // no SIGPIPE either
}

} // namespace
} // namespace wlsupervisor
