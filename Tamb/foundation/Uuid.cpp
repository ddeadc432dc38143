/*
 * Makes, reads and writes 128-bit identifiers. Random bytes come from the kernel, topped up from
 * the standard library's device where it gives too few, and are then stamped with version and
 * variant bits. Parsing and printing share one 36-character form, so a printed identifier parses
 * back to the same bytes.
 */
#include "foundation/KernelRandom.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Uuid.h"

#include <random>

namespace tamb {

namespace {

void fillRandom(uint8_t *data, size_t size)
{
    size_t filled = fillFromKernelRandom(data, size);
    if (filled == size) return;
    // Only on kernels without getrandom: fall back to the standard
    // library's device, which reads /dev/urandom.
    std::random_device device;
    for (; filled < size; ++filled) data[filled] = uint8_t(device());
}

} // namespace

Uuid Uuid::random()
{
    Bytes bytes;
    fillRandom(bytes.data(), bytes.size());
    // Six of the 128 bits are fixed here, leaving 122 random: a byte 0xE7 becomes 0x47 at place 6
    // and 0xA7 at place 8.
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    size_t byte = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // The groups between hyphens have even lengths, so a pair never straddles one and i + 1 is
        // at most 35.
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[byte++] = uint8_t(high << 4 | low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < m_bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[m_bytes[i] >> 4]);
        out.push_back(digits[m_bytes[i] & 0x0F]);
    }
    return out;
}

std::ostream &operator<<(std::ostream &os, const Uuid &uuid)
{
    return os << uuid.toString();
}

} // namespace tamb
