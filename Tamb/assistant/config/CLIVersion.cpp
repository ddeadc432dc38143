/*
 * Turns version text into integer components, prints them back and orders versions by them. scan()
 * looks for the first digit and leaves the parsing from there to read().
 */
#include "assistant/config/CLIVersion.h"
#include "foundation/WhiteSpace.h"

#include <cctype>

namespace tamb {

std::optional<CLIVersion> CLIVersion::read(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == 'v' || isWhiteSpace(char32_t(static_cast<unsigned char>(text[i])), WhiteSpace::Ascii))) ++i;
    size_t end = i;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
    CLIVersion version;
    std::string_view run = text.substr(i, end - i);
    size_t start = 0;
    // Empty pieces between dots are dropped, so "2..1" gives 2, 1. The bound includes run.size(),
    // which lets an empty run pass once and end with no components.
    while (start <= run.size()) {
        size_t dot = run.find('.', start);
        if (dot == std::string_view::npos) dot = run.size();
        std::string_view piece = run.substr(start, dot - start);
        if (!piece.empty()) {
            long long value = 0;
            for (char c : piece) {
                if (value > (1LL << 50)) break; // absurd components stop growing, never overflow
                value = value * 10 + (c - '0');
            }
            version.components.push_back(value);
        }
        start = dot + 1;
    }
    if (version.components.empty()) return std::nullopt;
    return version;
}

std::optional<CLIVersion> CLIVersion::scan(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) continue;
        // read() always succeeds on a leading digit, so the first digit in the text decides:
        // "tool3 v2.1" gives 3.
        if (auto version = read(text.substr(i))) return version;
    }
    return std::nullopt;
}

std::string CLIVersion::description() const
{
    std::string out;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i) out += '.';
        out += std::to_string(components[i]);
    }
    return out;
}

bool operator<(const CLIVersion &a, const CLIVersion &b)
{
    // The shorter version is padded with zeros, so 2.1 is less than 2.1.1. Equality compares the
    // component lists themselves: 2.1 and 2.1.0 are unequal, yet neither is less.
    const size_t n = std::max(a.components.size(), b.components.size());
    for (size_t i = 0; i < n; ++i) {
        const long long x = i < a.components.size() ? a.components[i] : 0;
        const long long y = i < b.components.size() ? b.components[i] : 0;
        if (x != y) return x < y;
    }
    return false;
}

} // namespace tamb
