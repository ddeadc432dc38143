#pragma once

#include <string>
#include <string_view>

namespace tamb {

// `text` in single quotes, each single quote inside written as '\'': one
// word to a POSIX shell whatever it holds.
std::string shellQuoted(std::string_view text);

// `text` unchanged when it is not empty and made only of characters no
// shell treats specially (ASCII letters, digits, "_", "-", ".", "/"),
// otherwise shellQuoted.
std::string shellWord(std::string_view text);

} // namespace tamb
