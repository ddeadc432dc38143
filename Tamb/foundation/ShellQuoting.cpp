/*
 * Builds shell words by quoting, which shellWord skips for text made of plain characters.
 */
#include "foundation/ShellQuoting.h"

namespace tamb {

std::string shellQuoted(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string shellWord(std::string_view text)
{
    const auto safe = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '/';
    };
    // Empty text must become '' or the word would vanish from the command.
    bool plain = !text.empty();
    for (char c : text) plain = plain && safe(c);
    return plain ? std::string(text) : shellQuoted(text);
}

} // namespace tamb
