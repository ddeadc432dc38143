/*
 * Checks the wire format of language server messages from both ends: contentLength reads a length
 * out of header text, frame writes a header before a body, and Reader takes bodies back out of a
 * byte stream. Tests append bytes to the reader's buffer and call next, which hands out one body,
 * or nullopt when more bytes are needed or the reader has failed. What next consumes leaves the
 * front of buffer, so buffer, failure and examined are the state to look at between calls.
 */
#include "language/LSPFraming.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace tamb {

namespace {

using LSPFraming::Reader;

// expected is nullopt where the header gives no usable length. A negative number still counts as
// parsed here; turning it down is the reader's part, which ReaderRefusalTable covers.
struct LengthRow {
    const char *name;
    std::string header;
    std::optional<int64_t> expected;
};

void PrintTo(const LengthRow &row, std::ostream *out)
{
    *out << row.name;
}

class ContentLengthTable : public ::testing::TestWithParam<LengthRow> {};

TEST_P(ContentLengthTable, Value)
{
    EXPECT_EQ(LSPFraming::contentLength(GetParam().header), GetParam().expected);
}

// Lines end only at CRLF, so a bare LF or CR leaves the wanted name inside another line. The first
// Content-Length line decides: x followed by 5 gives nullopt, 3 followed by 5 gives 3.
// 9223372036854775807 is the largest int64_t, and one more must give nullopt instead of wrapping
// round.
INSTANTIATE_TEST_SUITE_P(
    Headers, ContentLengthTable,
    ::testing::Values(
        LengthRow{"Plain", "Content-Length: 12", 12},
        LengthRow{"Capitals", "CONTENT-LENGTH: 12", 12},
        LengthRow{"LowerCase", "content-length: 12", 12},
        LengthRow{"MixedCase", "CoNtEnT-lEnGtH: 12", 12},
        LengthRow{"SpacesAndTabsAround", " \tContent-Length \t:\t 12 \t", 12},
        LengthRow{"NoSpaceAfterColon", "Content-Length:7", 7},
        LengthRow{"UnicodeSpaceAroundValue", "Content-Length:\u00A07\u3000", 7},
        LengthRow{"ContentTypeBefore", "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 5", 5},
        LengthRow{"ContentTypeAfter", "Content-Length: 5\r\nContent-Type: x", 5},
        LengthRow{"StrayLineBefore", "garbage\r\nContent-Length: 5", 5},
        LengthRow{"StrayLineWithBareLFJoinsName", "garbage\nContent-Length: 5", std::nullopt},
        LengthRow{"BareCRDoesNotSplit", "X: 1\rContent-Length: 5", std::nullopt},
        LengthRow{"LeadingPlus", "Content-Length: +5", 5},
        LengthRow{"Zero", "Content-Length: 0", 0},
        LengthRow{"NegativeParses", "Content-Length: -5", -5},
        LengthRow{"DecimalPoint", "Content-Length: 5.0", std::nullopt},
        LengthRow{"Hexadecimal", "Content-Length: 0x10", std::nullopt},
        LengthRow{"InnerSpace", "Content-Length: 1 2", std::nullopt},
        LengthRow{"NothingAfterColon", "Content-Length:", std::nullopt},
        LengthRow{"OnlySpacesAfterColon", "Content-Length:   ", std::nullopt},
        LengthRow{"SignAlone", "Content-Length: +", std::nullopt},
        LengthRow{"Letters", "Content-Length: twelve", std::nullopt},
        LengthRow{"OutOfRange", "Content-Length: 9223372036854775808", std::nullopt},
        LengthRow{"LargestInteger", "Content-Length: 9223372036854775807", INT64_MAX},
        LengthRow{"FirstLineBadSecondGood", "Content-Length: x\r\nContent-Length: 5", std::nullopt},
        LengthRow{"FirstGoodSecondOther", "Content-Length: 3\r\nContent-Length: 5", 3},
        LengthRow{"NoColon", "Content-Length 5", std::nullopt},
        LengthRow{"EmptyName", ": 5", std::nullopt},
        LengthRow{"DoubleColon", "Content-Length:: 5", std::nullopt},
        LengthRow{"EmptyLinesSkipped", "\r\n\r\nContent-Length: 4\r\n", 4},
        LengthRow{"Empty", "", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LSPFraming, FrameWritesOneHeaderLineThenTheBody)
{
    EXPECT_EQ(LSPFraming::frame("{}"), "Content-Length: 2\r\n\r\n{}");
    // 17 bytes of header line, 4 for the two CRLF pairs and 2 of body make 23.
    EXPECT_EQ(LSPFraming::frame("{}").size(), 23u);
    EXPECT_EQ(LSPFraming::frame(""), "Content-Length: 0\r\n\r\n");
    // Lengths count bytes, not characters: é is 2 bytes, € 3.
    EXPECT_EQ(LSPFraming::frame("é€a"), "Content-Length: 6\r\n\r\né€a");
}

// An empty body is still a value, so it does not end the loop; only nullopt does. That can mean
// waiting or failed, so a caller that cares has to look at buffer or failure afterwards.
std::vector<std::string> drain(Reader &reader)
{
    std::vector<std::string> bodies;
    while (auto body = reader.next()) bodies.push_back(*body);
    return bodies;
}

TEST(LSPFramingReader, TwoMessagesInOneChunkComeOutInOrderAndLeaveNothing)
{
    Reader reader;
    reader.buffer = LSPFraming::frame(R"({"id":1})") + LSPFraming::frame(R"({"id":2})");
    EXPECT_EQ(drain(reader), (std::vector<std::string>{R"({"id":1})", R"({"id":2})"}));
    EXPECT_TRUE(reader.buffer.empty());
    EXPECT_FALSE(reader.failure);
}

TEST(LSPFramingReader, EverySplitPointWaitsForTheLastByte)
{
    const std::string body = R"({"text":"é€a"})";
    const std::string wire = LSPFraming::frame(body);
    // cut stops one short of the full size, so at least the last byte is missing at the first
    // next. The cuts also fall inside the CRLFCRLF marker, the digits and the multi-byte
    // characters of the body.
    for (size_t cut = 0; cut < wire.size(); ++cut) {
        SCOPED_TRACE("split at " + std::to_string(cut));
        Reader reader;
        reader.buffer = wire.substr(0, cut);
        EXPECT_EQ(reader.next(), std::nullopt);
        EXPECT_EQ(reader.buffer, wire.substr(0, cut)); // nothing consumed while incomplete
        reader.buffer += wire.substr(cut);
        EXPECT_EQ(reader.next(), body);
        EXPECT_TRUE(reader.buffer.empty());
    }
}

TEST(LSPFramingReader, ByteByByteFeedingYieldsEveryMessage)
{
    // The middle message has no body, so it is complete the moment the last byte of its header
    // marker arrives, and it must come out as an empty string.
    const std::string wire = LSPFraming::frame("[1]") + LSPFraming::frame("") + LSPFraming::frame("\"x\"");
    Reader reader;
    std::vector<std::string> bodies;
    for (char byte : wire) {
        reader.buffer += byte;
        for (auto body : drain(reader)) bodies.push_back(body);
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"[1]", "", "\"x\""}));
}

TEST(LSPFramingReader, CompleteMessageThenPartialKeepsThePartialAtTheFront)
{
    const std::string second = LSPFraming::frame("{\"id\":2}");
    Reader reader;
    // The ten bytes are Content-Le, not even a whole header name. They must stay at the front of
    // buffer for the rest to be appended to.
    reader.buffer = LSPFraming::frame("{\"id\":1}") + second.substr(0, 10);
    EXPECT_EQ(reader.next(), "{\"id\":1}");
    EXPECT_EQ(reader.next(), std::nullopt);
    EXPECT_EQ(reader.buffer, second.substr(0, 10));
}

TEST(LSPFramingReader, HeaderWithoutUsableLengthIsDroppedWithWhatFollowsUntilTheNextGoodHeader)
{
    Reader reader;
    // The bad block's body is scanned as header text and dropped with the
    // next marker; the message after it is read.
    reader.buffer = "Content-Length: 2.0\r\n\r\nxx\r\n\r\n" + LSPFraming::frame("{}");
    EXPECT_EQ(reader.next(), "{}");
    EXPECT_EQ(reader.next(), std::nullopt);
    EXPECT_TRUE(reader.buffer.empty());
    EXPECT_FALSE(reader.failure);
}

TEST(LSPFramingReader, PlainTextWithoutAHeaderEndFailsOnceItPassesTheHeaderLimit)
{
    Reader reader;
    const std::string line = "a server printing its banner to stdout\n";
    size_t fed = 0;
    // The loop has its own bound, so a reader that does not fail ends at the assertion below
    // instead of being fed for ever. Text arrives one 39-byte line at a time, so failure may come
    // up to one line past the limit.
    while (!reader.failure && fed <= LSPFraming::kMaximumHeaderLength + line.size()) {
        reader.buffer += line;
        fed += line.size();
        EXPECT_EQ(reader.next(), std::nullopt);
    }
    ASSERT_TRUE(reader.failure) << "still buffering after " << fed << " bytes";
    EXPECT_NE(reader.failure->find("without ending a message header"), std::string::npos) << *reader.failure;
    EXPECT_LE(fed, LSPFraming::kMaximumHeaderLength + line.size());
    EXPECT_TRUE(reader.buffer.empty());
}

TEST(LSPFramingReader, AMarkerSplitAcrossChunksIsFoundAfterAFruitlessSearch)
{
    Reader reader;
    const std::string framed = LSPFraming::frame("{}");
    // find gives 17 for this frame, so the first chunk holds 19 bytes and ends halfway through the
    // marker. If the next search began at the new bytes, it would see a lone CRLF and miss the
    // marker.
    const size_t split = framed.find("\r\n\r\n") + 2;
    reader.buffer = framed.substr(0, split);
    EXPECT_EQ(reader.next(), std::nullopt);
    reader.buffer += framed.substr(split);
    EXPECT_EQ(reader.next(), "{}");
}

// However finely the stream is cut, each byte of a header is searched and
// read a few times at most, and a body arriving in pieces never has its
// header read again: a reader that went over all it holds on every chunk
// would look at a long header once per byte of the body.
TEST(LSPFramingReader, ALongHeaderAndBodyFedByteByByteAreExaminedAsOftenAsFedWhole)
{
    const std::string header = "X-Padding: " + std::string(60000, 'a') + "\r\n";
    const std::string body(1 << 20, 'b');
    const std::string stream = header + LSPFraming::frame(body) + LSPFraming::frame("{}");
    Reader whole;
    whole.buffer = stream;
    ASSERT_EQ(whole.next(), body);
    ASSERT_EQ(whole.next(), "{}");

    Reader pieces;
    std::vector<std::string> bodies;
    for (const char byte : stream) {
        pieces.buffer += byte;
        while (auto next = pieces.next()) bodies.push_back(std::move(*next));
    }
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], body);
    EXPECT_EQ(bodies[1], "{}");
    EXPECT_FALSE(pieces.failure);
    // The marker is four bytes: a search of each new byte looks back three.
    const size_t headers = stream.size() - body.size() - 2;
    // Searching looks at four bytes for each new one, and reading the finished header adds one
    // more, hence five. Here headers is 60,061, so about 300,000 bytes may be examined, while the
    // body alone has 1,048,576. Fed whole, one search and one read make two.
    EXPECT_LE(pieces.examined, 5 * headers) << "examined " << pieces.examined << " for " << headers << " header bytes";
    EXPECT_LE(whole.examined, 2 * headers);
}

TEST(LSPFramingReader, InvalidUTF8InTheHeaderDoesNotStopIt)
{
    Reader reader;
    reader.buffer = std::string("X-Junk: \xff\xfe\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ(reader.next(), "{}");
}

struct RefusalRow {
    const char *name;
    std::string header;
};

void PrintTo(const RefusalRow &row, std::ostream *out)
{
    *out << row.name;
}

class ReaderRefusalTable : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(ReaderRefusalTable, FailsAndHandsOutNothingMore)
{
    Reader reader;
    // A well-formed message follows the refused one, and another is added after the failure.
    // Neither may come out: once a length is refused, where the next message starts is unknown.
    reader.buffer = GetParam().header + "\r\n\r\n{}" + LSPFraming::frame("{}");
    EXPECT_EQ(reader.next(), std::nullopt);
    ASSERT_TRUE(reader.failure);
    EXPECT_NE(reader.failure->find("64 MiB"), std::string::npos);
    reader.buffer += LSPFraming::frame("[]");
    EXPECT_EQ(reader.next(), std::nullopt);
}

// 67108865 is 64 MiB plus one byte. The extreme values still fit an int64_t, so they parse and
// reach the limit check.
INSTANTIATE_TEST_SUITE_P(Lengths, ReaderRefusalTable,
                         ::testing::Values(RefusalRow{"Negative", "Content-Length: -1"},
                                           RefusalRow{"MostNegative", "Content-Length: -9223372036854775808"},
                                           RefusalRow{"JustOver64MiB", "Content-Length: 67108865"},
                                           RefusalRow{"Huge", "Content-Length: 9223372036854775807"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LSPFramingReader, ExactlyTheLimitIsAccepted)
{
    Reader reader;
    reader.buffer = "Content-Length: 67108864\r\n\r\n";
    // Nothing comes out yet since the body is absent, but the length itself, 64 times 1,048,576,
    // must not count as a failure.
    EXPECT_EQ(reader.next(), std::nullopt);
    EXPECT_FALSE(reader.failure);
    reader.buffer += std::string(size_t(64) << 20, 'x');
    const auto body = reader.next();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->size(), size_t(64) << 20);
}

} // namespace

} // namespace tamb
