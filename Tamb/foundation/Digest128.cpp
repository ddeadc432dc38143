/*
 * Computes a keyed 128-bit SipHash over bytes that arrive in pieces of whatever size. Each add
 * call ends in addBytes, which packs the input into 8-byte little-endian blocks and passes each
 * full one to compress; leftover bytes wait in m_tail. finish closes a copy of the state, so the
 * hasher can go on.
 */
#include "foundation/Digest128.h"

#include "foundation/Uuid.h"

#include <cstring>

namespace tamb {

namespace {

// b must stay within 1 to 63: a shift by 64 is undefined.
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sipRound(uint64_t &v0, uint64_t &v1, uint64_t &v2, uint64_t &v3)
{
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}

// Needs 8 readable bytes. Going byte by byte, it works at any alignment and on any host byte
// order.
uint64_t readLittleEndian(const uint8_t *bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// Random once per process: the version bits of a random UUID cost a few of
// its 128 bits, which leaves ample key for cache keys.
const std::array<uint8_t, 16> &processKey()
{
    // Initialized once even when threads race here, so digests from all default-keyed hashers in
    // the process can be compared.
    static const std::array<uint8_t, 16> key = Uuid::random().bytes();
    return key;
}

} // namespace

std::string Digest128::hex() const
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        // Digits are filled from the right: i = 0 puts the lowest four bits of high at index 15
        // and those of low at index 31.
        out[size_t(15 - i)] = digits[(high >> (4 * i)) & 0xF];
        out[size_t(31 - i)] = digits[(low >> (4 * i)) & 0xF];
    }
    return out;
}

std::ostream &operator<<(std::ostream &out, const Digest128 &digest) { return out << digest.hex(); }

Digest128Hasher::Digest128Hasher() : Digest128Hasher(processKey()) {}

Digest128Hasher::Digest128Hasher(const std::array<uint8_t, 16> &key)
{
    const uint64_t k0 = readLittleEndian(key.data());
    const uint64_t k1 = readLittleEndian(key.data() + 8);
    m_v0 = 0x736f6d6570736575ull ^ k0;
    m_v1 = 0x646f72616e646f6dull ^ k1 ^ 0xee; // the 128-bit output's variant
    m_v2 = 0x6c7967656e657261ull ^ k0;
    m_v3 = 0x7465646279746573ull ^ k1;
}

void Digest128Hasher::compress(uint64_t block)
{
    m_v3 ^= block;
    sipRound(m_v0, m_v1, m_v2, m_v3);
    sipRound(m_v0, m_v1, m_v2, m_v3);
    m_v0 ^= block;
}

void Digest128Hasher::addBytes(const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    std::size_t i = 0;
    // Finish a block begun by an earlier call first.
    while ((m_length & 7) != 0 && i < size) {
        m_tail |= uint64_t(bytes[i]) << (8 * (m_length & 7));
        ++m_length;
        ++i;
        if ((m_length & 7) == 0) {
            compress(m_tail);
            m_tail = 0;
        }
    }
    for (; i + 8 <= size; i += 8) {
        compress(readLittleEndian(bytes + i));
        m_length += 8;
    }
    // m_tail is zero here if bytes remain, so OR is enough. With 3 bytes held, adding 10 uses 5 to
    // complete a block and leaves 5 here, m_length being 13.
    for (; i < size; ++i) {
        m_tail |= uint64_t(bytes[i]) << (8 * (m_length & 7));
        ++m_length;
    }
}

void Digest128Hasher::add(std::string_view text)
{
    add(uint64_t(text.size()));
    addBytes(text.data(), text.size());
}

void Digest128Hasher::add(uint64_t value)
{
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (8 * i));
    addBytes(bytes, 8);
}

Digest128 Digest128Hasher::finish() const
{
    uint64_t v0 = m_v0, v1 = m_v1, v2 = m_v2, v3 = m_v3;
    // The tail fills at most 7 bytes, leaving the top one for the length modulo 256; 13 bytes give
    // 0x0d there.
    const uint64_t last = (uint64_t(m_length) << 56) | m_tail;
    v3 ^= last;
    sipRound(v0, v1, v2, v3);
    sipRound(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xee;
    for (int i = 0; i < 4; ++i) sipRound(v0, v1, v2, v3);
    const uint64_t first = v0 ^ v1 ^ v2 ^ v3;
    v1 ^= 0xdd;
    for (int i = 0; i < 4; ++i) sipRound(v0, v1, v2, v3);
    const uint64_t second = v0 ^ v1 ^ v2 ^ v3;
    // Read as the reference's 16 output bytes, first word first, each
    // little-endian.
    return {first, second};
}

Digest128 digest128(std::string_view bytes)
{
    Digest128Hasher hasher;
    // No length goes in front, so the result differs from that of add() with the same text.
    hasher.addBytes(bytes.data(), bytes.size());
    return hasher.finish();
}

} // namespace tamb
