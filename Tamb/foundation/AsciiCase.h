#pragma once

#include <string>
#include <string_view>

namespace tamb {

// `text` with A–Z made a–z and every other byte as it was, whatever the
// process's locale: for keys, names and markers that are ASCII by their
// format (a UTF-8 sequence passes through untouched).
inline std::string asciiLowercased(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

} // namespace tamb
