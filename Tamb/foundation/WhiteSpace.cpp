#include "foundation/WhiteSpace.h"

#include "foundation/Utf8.h"

#include <algorithm>

namespace tamb {

namespace {

char32_t scalarValue(std::string_view sequence)
{
    const auto byte = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(sequence[k])); };
    switch (sequence.size()) {
    case 1: return byte(0);
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

bool isAsciiWhiteSpace(unsigned char byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// The Unicode sets reach beyond ASCII, so their ends are walked by scalar:
// forwards from the start, backwards from the end, so that only the blanks
// at the ends are decoded (a long text is trimmed on every key typed).
bool isBlankScalar(std::string_view text, std::size_t index, const Utf8Sequence &sequence, WhiteSpace set)
{
    return sequence.valid && isWhiteSpace(scalarValue(text.substr(index, sequence.length)), set);
}

bool isUnicodeSet(WhiteSpace set)
{
    return set == WhiteSpace::Unicode || set == WhiteSpace::Horizontal || set == WhiteSpace::LineBreaks;
}

// Where the white space at the end of `text` starts, not before `begin`.
std::size_t endOfUnicodeContent(std::string_view text, std::size_t begin, WhiteSpace set)
{
    std::size_t end = text.size();
    while (end > begin) {
        // The last scalar starts at the nearest byte before `end` that is
        // not a continuation byte (at most three back); an ill-formed tail
        // is never white space.
        const std::size_t start = std::max(utf8PreviousStart(text, end), begin);
        const Utf8Sequence sequence = utf8SequenceAt(text, start);
        if (start + sequence.length != end || !isBlankScalar(text, start, sequence, set)) break;
        end = start;
    }
    return end;
}

std::string_view trimmedOfUnicodeWhiteSpace(std::string_view text, WhiteSpace set)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Sequence sequence = utf8SequenceAt(text, begin);
        if (!isBlankScalar(text, begin, sequence, set)) break;
        begin += sequence.length;
    }
    if (begin == text.size()) return std::string_view();
    return text.substr(begin, endOfUnicodeContent(text, begin, set) - begin);
}

} // namespace

bool isWhiteSpace(char32_t character, WhiteSpace set)
{
    switch (set) {
    case WhiteSpace::SpacesAndTabs:
        return character == U' ' || character == U'\t';
    case WhiteSpace::Ascii:
        return character < 0x80 && isAsciiWhiteSpace(static_cast<unsigned char>(character));
    case WhiteSpace::Unicode:
        return (character < 0x80 && isAsciiWhiteSpace(static_cast<unsigned char>(character))) || character == 0x85
            || character == 0xA0 || character == 0x1680 || (character >= 0x2000 && character <= 0x200A)
            || character == 0x2028 || character == 0x2029 || character == 0x202F || character == 0x205F
            || character == 0x3000;
    case WhiteSpace::Horizontal:
        return character == U'\t' || character == U' ' || character == 0xA0 || character == 0x1680
            || (character >= 0x2000 && character <= 0x200A) || character == 0x202F || character == 0x205F
            || character == 0x3000;
    case WhiteSpace::LineBreaks:
        return (character >= '\n' && character <= '\r') || character == 0x85 || character == 0x2028 || character == 0x2029;
    }
    return false;
}

std::string_view trimmed(std::string_view text, WhiteSpace set)
{
    if (isUnicodeSet(set)) return trimmedOfUnicodeWhiteSpace(text, set);
    // Both byte sets are ASCII, which never occurs inside a multi-byte sequence.
    const auto blank = [set](char c) { return isWhiteSpace(static_cast<unsigned char>(c), set); };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view trimmedEnd(std::string_view text, WhiteSpace set)
{
    if (isUnicodeSet(set)) return text.substr(0, endOfUnicodeContent(text, 0, set));
    while (!text.empty() && isWhiteSpace(static_cast<unsigned char>(text.back()), set)) text.remove_suffix(1);
    return text;
}

std::u16string_view trimmed(std::u16string_view text, WhiteSpace set)
{
    while (!text.empty() && isWhiteSpace(text.front(), set)) text.remove_prefix(1);
    while (!text.empty() && isWhiteSpace(text.back(), set)) text.remove_suffix(1);
    return text;
}

} // namespace tamb
