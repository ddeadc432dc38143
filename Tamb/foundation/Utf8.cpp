#include "foundation/Utf8.h"

namespace tamb {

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
