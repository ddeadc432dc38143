/*
 * Checks the layers of the keeper's protocol without a keeper: messages as JSON objects, a framer
 * that cuts a byte stream into lines, and a channel that carries bytes with file descriptors over
 * a Unix socket. The first two meet at the newline: encodeMessage ends a message with one, and
 * parse takes a line without it. Only the channel test needs real sockets, a pipe and a second
 * thread.
 */
#include "wire/FDChannel.h"
#include "wire/LineFramer.h"
#include "wire/WireMessage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tamb {

using wire::LineFramer;
using wire::WireMessage;
namespace FDChannel = wire::FDChannel;
namespace {

TEST(WireMessage, ParsesObjectsOnly)
{
    EXPECT_FALSE(WireMessage::parse(""));
    EXPECT_FALSE(WireMessage::parse("[]"));
    EXPECT_FALSE(WireMessage::parse("{\"a\":"));
    EXPECT_FALSE(WireMessage::parse("7"));
    EXPECT_TRUE(WireMessage::parse("{}"));
}

TEST(WireMessage, LenientTypedGetters)
{
    const auto message = *WireMessage::parse(R"({"s":"x","t":true,"f":false,"n":2.9,"m":-2.9,"z":0,"big":1e300,"arr":[1]})");
    EXPECT_EQ(message.string("s"), "x");
    EXPECT_FALSE(message.string("n"));
    // Values convert where that makes sense: true reads as 1 and a fraction is cut toward zero, so
    // 2.9 gives 2 and -2.9 gives -2. 1e300 fits no integer and gives nothing.
    EXPECT_EQ(message.integer("t"), 1);
    EXPECT_EQ(message.integer("n"), 2);
    EXPECT_EQ(message.integer("m"), -2);
    EXPECT_FALSE(message.integer("big"));
    EXPECT_EQ(message.number("n"), 2.9);
    EXPECT_EQ(message.boolean("n"), true);
    EXPECT_EQ(message.boolean("z"), false);
    EXPECT_EQ(message.boolean("f"), false);
    EXPECT_FALSE(message.boolean("missing")) << "a missing key is nothing, not false";
    EXPECT_FALSE(message.boolean("s"));
    EXPECT_FALSE(message.integer("arr"));
}

TEST(WireMessage, EncodesOneCompactLineThatKeepsStartTimes)
{
    const std::string line = wire::encodeMessage(wire::Json{{"op", "register"}, {"start", 1734380000.123456}});
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const auto back = WireMessage::parse(line.substr(0, line.size() - 1));
    // At this size neighbouring doubles lie about 0.00000024 apart, so the test passes only if the
    // encoder writes enough digits to keep microseconds.
    EXPECT_LT(std::abs(*back->number("start") - 1734380000.123456), 0.000001);
}

TEST(LineFramer, LinesCapsAndTheTailOfAnOverlongLine)
{
    LineFramer framer;
    framer.append("a\n\nb");
    EXPECT_EQ(framer.nextLine(), "a");
    EXPECT_EQ(framer.nextLine(), "");
    EXPECT_FALSE(framer.nextLine());
    framer.append("\n");
    EXPECT_EQ(framer.nextLine(), "b");

    // With a cap of 10, 6 + 4 bytes just fit and are kept, while 6 + 5 go over it and empty the
    // buffer.
    LineFramer kept(10), dropped(10);
    kept.append("123456");
    kept.append("7890");
    EXPECT_EQ(kept.size(), 10u);
    dropped.append("123456");
    dropped.append("78901");
    EXPECT_EQ(dropped.size(), 0u);
    // This object is still part of the overlong line, which ends only at the first newline here.
    dropped.append(R"({"ok":true})" "\n" "next\n");
    EXPECT_EQ(dropped.nextLine(), "next") << "the cut line's tail is skipped, not parsed";

    LineFramer raw;
    raw.append("line\nraw bytes");
    EXPECT_EQ(raw.nextLine(), "line");
    // Whatever follows the last line taken comes out as it is, with no newline needed.
    EXPECT_EQ(raw.takeAll(), "raw bytes");
    EXPECT_EQ(raw.size(), 0u);
}

// Owns both ends of a connected stream socket and closes them when it goes out of scope.
struct Pair {
    int a = -1, b = -1;
    Pair()
    {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        a = ends[0];
        b = ends[1];
    }
    ~Pair()
    {
        ::close(a);
        ::close(b);
    }
};

TEST(FDChannel, DescriptorsTravelOnceWithTheFirstBytes)
{
    Pair pair;
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    // An empty payload succeeds but passes nothing on: the first receive below gets the three
    // descriptors of the big message, and withDescriptors ends at 1.
    EXPECT_TRUE(FDChannel::send(pair.a, "", {pipeEnds[0]}));
    // Nine descriptors are refused as a whole, and the "x" must not turn up in the received bytes.
    EXPECT_FALSE(FDChannel::send(pair.a, "x", std::vector<int>(9, pipeEnds[0])));
    const int small = 4096;
    ::setsockopt(pair.a, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const std::string big(512 * 1024, 'b');
    // The small send buffer forces 512 KiB through in many pieces. The sender blocks until the
    // other end reads, so it needs a thread of its own.
    std::thread sender([&] { EXPECT_TRUE(FDChannel::send(pair.a, big, {pipeEnds[0], pipeEnds[1], pipeEnds[0]})); });
    std::string bytes;
    std::vector<int> descriptors;
    int withDescriptors = 0;
    while (bytes.size() < big.size()) {
        auto received = FDChannel::receive(pair.b);
        ASSERT_TRUE(received);
        if (!received->descriptors.empty()) {
            EXPECT_TRUE(bytes.empty());
            ++withDescriptors;
            descriptors = received->descriptors;
        }
        bytes += received->bytes;
    }
    sender.join();
    EXPECT_EQ(bytes, big);
    EXPECT_EQ(withDescriptors, 1);
    ASSERT_EQ(descriptors.size(), 3u);
    // The received descriptors are new numbers for the same pipe in the order sent: index 1 is a
    // write end, index 0 a read end.
    ASSERT_EQ(::write(descriptors[1], "z", 1), 1);
    char byte = 0;
    ASSERT_EQ(::read(descriptors[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'z');
    FDChannel::closeAll(descriptors);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    ::shutdown(pair.a, SHUT_WR);
    EXPECT_FALSE(FDChannel::receive(pair.b)) << "end of stream";
}

} // namespace
} // namespace tamb
