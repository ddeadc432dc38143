#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamb {

// The pieces one after another with `separator` between each two:
// {"a", "b"} and ", " give "a, b"; no pieces give "". Any range of strings
// or string views will do (a span takes a stretch of a vector).
inline std::string joined(const auto &pieces, std::string_view separator)
{
    std::size_t size = 0;
    for (const auto &piece : pieces) size += std::string_view(piece).size() + separator.size();
    std::string out;
    out.reserve(size);
    bool first = true;
    for (const auto &piece : pieces) {
        if (!first) out += separator;
        out += std::string_view(piece);
        first = false;
    }
    return out;
}

} // namespace tamb
