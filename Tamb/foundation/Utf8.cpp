#include "foundation/Utf8.h"

namespace tamb {

Utf8Sequence utf8SequenceAt(std::string_view text, std::size_t index)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(index);
    if (lead < 0x80) return {};
    std::size_t length = 0;
    // The second byte's range narrows for the leads whose full range would
    // allow overlong forms, surrogates or values beyond U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false, false};
    }
    for (std::size_t offset = 1; offset < length; ++offset) {
        if (index + offset >= text.size()) return {offset, false, true};
        const unsigned char next = byte(index + offset);
        const unsigned char min = offset == 1 ? low : 0x80;
        const unsigned char max = offset == 1 ? high : 0xBF;
        if (next < min || next > max) return {offset, false, false};
    }
    return {length, true, false};
}

std::size_t utf8SequenceLength(std::string_view text, std::size_t index)
{
    const Utf8Sequence sequence = utf8SequenceAt(text, index);
    return sequence.valid ? sequence.length : 0;
}

bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string decodeUtf8Lossy(std::string_view bytes)
{
    // Most text is well-formed: find the first fault before building a copy.
    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::size_t length = utf8SequenceLength(bytes, position);
        if (length == 0) break;
        position += length;
    }
    if (position == bytes.size()) return std::string(bytes);

    std::string result;
    result.reserve(bytes.size() + 8);
    result.append(bytes.substr(0, position));
    while (position < bytes.size()) {
        const Utf8Sequence sequence = utf8SequenceAt(bytes, position);
        if (sequence.valid) result.append(bytes.substr(position, sequence.length));
        else result.append(kUtf8ReplacementCharacter);
        position += sequence.length;
    }
    return result;
}

} // namespace tamb
