/*
 * Judges a byte string in one forward pass, decoding each multi-byte sequence so that its value
 * can be checked as well as its bit patterns.
 */
#include "workspace/Utf8.h"

namespace tamb::workspace_detail {

bool isValidUtf8(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t count;
        char32_t value;
        char32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            count = 2, value = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            count = 3, value = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            count = 4, value = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its absent bytes are read.
        if (i + count > size) return false;
        for (size_t k = 1; k < count; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            value = value << 6 | (bytes[i + k] & 0x3F);
        }
        // An overlong form decodes to less than its length's minimum: C0 80 gives 0, below 0x80.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += count;
    }
    return true;
}

} // namespace tamb::workspace_detail
