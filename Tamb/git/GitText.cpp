/*
 * Reads and checks text with no git process and no state of its own. Lines come back as views into
 * the caller's buffer, so that buffer must outlive them. The two name checks build on each other:
 * a revision passes as a hexadecimal object name or, failing that, as a ref name. Failure is told
 * by the return value, false or an empty optional.
 */
#include "git/GitText.h"

#include <charconv>

namespace tamb {

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    size_t position = 0;
    // Both ends of a line are handled here: the bytes since `start` become a line unless there are
    // none, then both positions move past the separator. "a\n\nb" thus gives "a" and "b". The call
    // after the loop uses length 0 to hand over a last line that has no separator.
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

bool isHexObjectName(std::string_view text, size_t minimumLength)
{
    if (text.size() < minimumLength || text.size() > 64) return false;
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

bool isSafeRevision(std::string_view revision)
{
    return isHexObjectName(revision) || isValidRefName(revision);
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
    // Each component between slashes is checked by itself, so "a/.b" and "a.lock/b" are refused
    // although neither fault is at the start or end of the whole name.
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

std::optional<long long> decimalNumber(std::string_view text)
{
    // from_chars reads a "-" but no "+", so the plus is taken off here. Without the second test
    // "+-5" would then be read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses a number too large for long long, which sets `error`, and text with a tail: for
    // "12a" the parse stops before the "a", short of the end.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace tamb
