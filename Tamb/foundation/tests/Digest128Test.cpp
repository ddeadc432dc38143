/*
 * Checks the 128-bit keyed hash against fixed answers, then for properties its callers can lean
 * on. The two helpers build the key and turn expected bytes into a digest, so the vector test
 * compares whole digests. The remaining tests compare digests with each other: split input, string
 * boundaries and spread.
 */
#include "foundation/Digest128.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>

using namespace tamb;

namespace {

std::array<uint8_t, 16> referenceKey()
{
    std::array<uint8_t, 16> key{};
    std::iota(key.begin(), key.end(), uint8_t(0));
    return key;
}

// The 16 output bytes of SipHash-2-4-128 as one digest: two little-endian
// words.
Digest128 fromBytes(const std::array<uint8_t, 16> &bytes)
{
    Digest128 digest;
    // Runs from the last byte down so that byte 0 ends lowest: a3 81 .. e6 becomes high =
    // 0xe6a825ba047f81a3.
    for (int i = 7; i >= 0; --i) {
        digest.high = (digest.high << 8) | bytes[size_t(i)];
        digest.low = (digest.low << 8) | bytes[size_t(i + 8)];
    }
    return digest;
}

} // namespace

TEST(Digest128Test, MatchesTheReferenceVectors)
{
    // The published vectors for the key 00..0f over the messages 00..(n-1).
    const std::array<uint8_t, 16> empty = {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6,
                                           0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02, 0x93};
    const std::array<uint8_t, 16> oneByte = {0xda, 0x87, 0xc1, 0xd8, 0x6b, 0x99, 0xaf, 0x44,
                                             0x34, 0x76, 0x59, 0x11, 0x9b, 0x22, 0xfc, 0x45};
    Digest128Hasher hasher(referenceKey());
    EXPECT_EQ(hasher.finish(), fromBytes(empty));
    const uint8_t zero = 0;
    // Continues the hasher already finished above, so finish() must leave the running state
    // unchanged.
    hasher.addBytes(&zero, 1);
    EXPECT_EQ(hasher.finish(), fromBytes(oneByte));
}

TEST(Digest128Test, PiecesGiveTheDigestOfTheWhole)
{
    std::string message;
    // 70 bytes span eight full 8-byte SipHash words plus 6 left over, so the splits below fall at
    // every offset within a word, empty pieces included.
    for (int i = 0; i < 70; ++i) message.push_back(char(i * 7));
    for (size_t length = 0; length <= message.size(); ++length) {
        Digest128Hasher whole(referenceKey());
        whole.addBytes(message.data(), length);
        for (size_t split = 0; split <= length; ++split) {
            Digest128Hasher pieces(referenceKey());
            pieces.addBytes(message.data(), split);
            pieces.addBytes(message.data() + split, length - split);
            ASSERT_EQ(pieces.finish(), whole.finish()) << "length " << length << " split " << split;
        }
    }
}

TEST(Digest128Test, StringsCarryTheirLength)
{
    // Without the lengths both hashers would take in the same bytes, "abc".
    Digest128Hasher a, b;
    a.add(std::string_view("ab"));
    a.add(std::string_view("c"));
    b.add(std::string_view("a"));
    b.add(std::string_view("bc"));
    EXPECT_NE(a.finish(), b.finish());
    EXPECT_EQ(digest128("same"), digest128("same"));
    EXPECT_NE(digest128("same"), digest128("Same"));
    EXPECT_EQ(digest128("").hex().size(), 32u);
}

TEST(Digest128Test, NearbyInputsSpreadOverBothWords)
{
    // Each word is checked alone; a chance repeat among 1000 64-bit values is about 3 in 10^14.
    std::set<uint64_t> highs, lows;
    for (int i = 0; i < 1000; ++i) {
        const Digest128 digest = digest128(std::to_string(i));
        highs.insert(digest.high);
        lows.insert(digest.low);
    }
    EXPECT_EQ(highs.size(), 1000u);
    EXPECT_EQ(lows.size(), 1000u);
}
