#include "git/GitText.h"

namespace tamb {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `position`, or 0 with `invalid` set
// to the length of its maximal invalid subpart (at least 1).
size_t sequenceAt(std::string_view bytes, size_t position, size_t &invalid)
{
    const auto byte = [&](size_t offset) { return static_cast<unsigned char>(bytes[position + offset]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        invalid = 1;
        return 0;
    }
    for (size_t offset = 1; offset < length; ++offset) {
        if (position + offset >= bytes.size()) {
            invalid = offset;
            return 0;
        }
        const unsigned char next = byte(offset);
        const unsigned char min = offset == 1 ? low : 0x80;
        const unsigned char max = offset == 1 ? high : 0xBF;
        if (next < min || next > max) {
            invalid = offset;
            return 0;
        }
    }
    return length;
}

} // namespace

std::string decodeUTF8Lossy(std::string_view bytes)
{
    size_t position = 0;
    // Most output is valid: copy it whole once the first fault is not found.
    size_t invalid = 0;
    while (position < bytes.size()) {
        const size_t length = sequenceAt(bytes, position, invalid);
        if (length == 0) break;
        position += length;
    }
    if (position == bytes.size()) return std::string(bytes);

    std::string result;
    result.reserve(bytes.size() + 8);
    result.append(bytes.substr(0, position));
    while (position < bytes.size()) {
        const size_t length = sequenceAt(bytes, position, invalid);
        if (length == 0) {
            result.append(kReplacement);
            position += invalid;
        } else {
            result.append(bytes.substr(position, length));
            position += length;
        }
    }
    return result;
}

bool isValidUTF8(std::string_view bytes)
{
    size_t invalid = 0;
    for (size_t position = 0; position < bytes.size();) {
        const size_t length = sequenceAt(bytes, position, invalid);
        if (length == 0) return false;
        position += length;
    }
    return true;
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    size_t position = 0;
    const auto finish = [&](size_t end, size_t separatorLength) {
        if (end > start) lines.push_back(text.substr(start, end - start));
        position = end + separatorLength;
        start = position;
    };
    while (position < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[position]);
        if (byte == '\n' || byte == '\v' || byte == '\f') finish(position, 1);
        else if (byte == '\r') finish(position, position + 1 < text.size() && text[position + 1] == '\n' ? 2 : 1);
        else if (byte == 0xC2 && position + 1 < text.size() && static_cast<unsigned char>(text[position + 1]) == 0x85)
            finish(position, 2);
        else if (byte == 0xE2 && position + 2 < text.size() && static_cast<unsigned char>(text[position + 1]) == 0x80
                 && (static_cast<unsigned char>(text[position + 2]) == 0xA8
                     || static_cast<unsigned char>(text[position + 2]) == 0xA9))
            finish(position, 3);
        else ++position;
    }
    finish(text.size(), 0);
    return lines;
}

std::string_view trimWhiteSpace(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string_view trimSpacesAndTabs(std::string_view text)
{
    constexpr std::string_view blanks = " \t";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool isHexObjectName(std::string_view text, size_t minimumLength)
{
    if (text.size() < minimumLength || text.size() > 64) return false;
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

bool isValidRefName(std::string_view name)
{
    if (name.empty() || name == "@" || name.front() == '-' || name.front() == '/' || name.back() == '/'
        || name.back() == '.')
        return false;
    if (name.find("..") != std::string_view::npos || name.find("//") != std::string_view::npos
        || name.find("@{") != std::string_view::npos)
        return false;
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
        switch (c) {
        case ' ': case '~': case '^': case ':': case '?': case '*': case '[': case '\\':
            return false;
        default:
            break;
        }
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view component = name.substr(start, end - start);
        if (component.empty() || component.front() == '.') return false;
        if (component.size() >= 5 && component.substr(component.size() - 5) == ".lock") return false;
        start = end + 1;
    }
    return true;
}

} // namespace tamb
