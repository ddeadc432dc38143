#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tamb {

// A 128-bit identifier. Its text form is the canonical 36-character string
// with upper-case hexadecimal digits ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
// the form every stored record uses. Plain value, no Qt.
class Uuid {
public:
    using Bytes = std::array<uint8_t, 16>;

    constexpr Uuid() = default; // all zeros
    explicit constexpr Uuid(const Bytes &bytes) : m_bytes(bytes) {}

    // A fresh random (version 4) identifier from the kernel's random source.
    static Uuid random();
    // Reads the canonical 8-4-4-4-12 form; hexadecimal digits of either case
    // are accepted. Anything else gives nothing.
    static std::optional<Uuid> parse(std::string_view text);

    // Canonical form, upper-case.
    std::string toString() const;
    const Bytes &bytes() const { return m_bytes; }
    bool isNull() const { return m_bytes == Bytes{}; }

    friend auto operator<=>(const Uuid &, const Uuid &) = default;

private:
    Bytes m_bytes{};
};

std::ostream &operator<<(std::ostream &, const Uuid &);

} // namespace tamb

template<>
struct std::hash<tamb::Uuid> {
    size_t operator()(const tamb::Uuid &uuid) const noexcept
    {
        size_t h = 1469598103934665603ull;
        for (uint8_t b : uuid.bytes()) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
