#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// The value of a hex digit, either case; -1 for any other byte.
inline int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "a%20b" -> "a b". A "%" without two hex digits after it stays as it is.
inline std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
        if (low < 0) {
            out += text[i];
            continue;
        }
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

// The same for text that must be well formed: nothing when a "%" lacks
// its two hex digits.
inline std::optional<std::string> strictlyPercentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

// `text` with each byte written "%XX" (upper-case hex) but the unreserved
// ones (ASCII letters and digits, "-", ".", "_", "~") and those in
// `alsoKept`: "a b/\u00e9" keeping "/" is "a%20b/%C3%A9".
inline std::string percentEncoded(std::string_view text, std::string_view alsoKept)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
                                || std::string_view("-._~").find(c) != std::string_view::npos;
        if (unreserved || alsoKept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

} // namespace tamb
