#pragma once

#include <string>
#include <string_view>

#include "foundation/WhiteSpace.h"

namespace tamb::codex_text {

// ASCII letters lowered; the failure tests look for ASCII phrases only.
inline std::string lowercased(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace tamb::codex_text
