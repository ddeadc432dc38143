#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace tamb {

// A 128-bit digest, wide enough that two different cache keys never meet in
// practice (a 64-bit hash collides after some billions of keys, and agent
// text is chosen by others).
struct Digest128 {
    uint64_t high = 0;
    uint64_t low = 0;

    // 32 lower-case hexadecimal digits.
    std::string hex() const;
    friend auto operator<=>(const Digest128 &, const Digest128 &) = default;
};

std::ostream &operator<<(std::ostream &, const Digest128 &);

// SipHash-2-4 with its 128-bit output, fed piece by piece. Without a key it
// uses one random key per process, so digests mean something within one run
// only and are never stored. Not thread-safe; cheap to make.
class Digest128Hasher {
public:
    Digest128Hasher();
    explicit Digest128Hasher(const std::array<uint8_t, 16> &key);

    // Raw bytes, exactly as given: "ab" then "c" equals "abc".
    void addBytes(const void *data, std::size_t size);
    // A string with its length in front, so that ("ab", "c") and ("a", "bc")
    // differ.
    void add(std::string_view text);
    void add(uint64_t value);
    void add(int64_t value) { add(static_cast<uint64_t>(value)); }
    void add(int value) { add(static_cast<uint64_t>(static_cast<int64_t>(value))); }
    void add(bool value) { add(static_cast<uint64_t>(value ? 1 : 0)); }

    // The digest of everything added so far; adding may go on afterwards.
    Digest128 finish() const;

private:
    void compress(uint64_t block);

    uint64_t m_v0 = 0, m_v1 = 0, m_v2 = 0, m_v3 = 0;
    uint64_t m_tail = 0;       // the bytes of an unfinished 8-byte block
    std::size_t m_length = 0;  // bytes added in all
};

// The process-keyed digest of `bytes`.
Digest128 digest128(std::string_view bytes);

} // namespace tamb

template<>
struct std::hash<tamb::Digest128> {
    size_t operator()(const tamb::Digest128 &digest) const noexcept { return size_t(digest.low ^ (digest.high * 0x9E3779B97F4A7C15ull)); }
};
