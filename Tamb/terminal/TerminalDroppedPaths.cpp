/*
 * Builds one line of shell words from file paths, giving each path the lightest of three forms
 * that keeps it a single word: bare, $'...' or '...'.
 */
#include "terminal/TerminalDroppedPaths.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace tamb {

namespace {

bool isPlain(const std::string &path)
{
    static constexpr std::string_view allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./";
    // An empty path is not plain, so it is written as '' and still makes a word.
    return !path.empty() && std::all_of(path.begin(), path.end(), [](char c) { return allowed.find(c) != std::string_view::npos; });
}

bool hasControlCharacters(const std::string &path)
{
    return std::any_of(path.begin(), path.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Unsigned, because UTF-8 bytes from 0x80 up would be negative in a signed char and count
        // as below 0x20.
        return byte < 0x20 || byte == 0x7f;
    });
}

} // namespace

std::string droppedPathsText(const std::vector<std::string> &paths)
{
    std::string text;
    for (const std::string &path : paths) {
        if (!text.empty()) text += ' ';
        if (isPlain(path)) {
            text += path;
        } else if (hasControlCharacters(path)) {
            text += "$'";
            for (char c : path) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20 || byte == 0x7f) {
                    char escaped[8];
                    // Two digits, the most the shell reads after \x: a newline before b gives
                    // \x0ab, still newline then b.
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                    text += escaped;
                } else if (c == '\\' || c == '\'') {
                    text += '\\';
                    text += c;
                } else {
                    text += c;
                }
            }
            text += '\'';
        } else {
            text += '\'';
            for (char c : path) {
                // Closes the quotes, adds an escaped quote and reopens them: it's becomes
                // 'it'\''s'.
                if (c == '\'') text += "'\\''";
                else text += c;
            }
            text += '\'';
        }
    }
    if (!paths.empty()) text += ' ';
    return text;
}

} // namespace tamb
