#pragma once

#include <string>
#include <string_view>

namespace wordloom::testing {

// `piece` written `count` times over.
inline std::u16string repeated(std::u16string_view piece, int count)
{
    std::u16string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace wordloom::testing
