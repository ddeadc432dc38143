/*
 * Converts between absolute paths and file URL text, percent-encoding one way and decoding the
 * other.
 */
#include "assistant/config/FileURL.h"

#include "foundation/PercentEncoding.h"

#include <cctype>
#include <string_view>

namespace tamb {

std::string fileURLText(const std::string &path)
{
    // The slash is passed as a character to leave as it is, so the path keeps its separators.
    return "file://" + percentEncoded(path, "/");
}

std::optional<std::string> pathFromFileURL(const std::string &text)
{
    constexpr std::string_view scheme = "file://";
    if (!text.starts_with(scheme)) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string path;
    for (size_t i = scheme.size(); i < text.size(); ++i) {
        // Only a percent sign with two hex digits is decoded: "%20" gives 2 * 16 + 0 = 32, a
        // space. Anything else, such as "%zz" or a trailing "%2", is kept literally.
        if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
            path += char(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            path += text[i];
        }
    }
    if (path.empty() || path.front() != '/') return std::nullopt;
    return path;
}

} // namespace tamb
