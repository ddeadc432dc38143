#pragma once

#include <string_view>

// Unfinished markup at the end of a growing reply, which the transcript
// keeps out of sight until its line is complete.
namespace tamb::AssistantMarkdown {

// The text without its last line when that line, trimmed of spaces, starts
// a table row ("|"), starts a reference-link definition ("[label]:"), or is
// a bare list marker ("-", "*", "+", or up to three digits with an optional
// "." or ")") with nothing after it; otherwise the text unchanged.
inline std::string_view pendingTailTrim(std::string_view text)
{
    const size_t feed = text.rfind('\n');
    const size_t start = feed == std::string_view::npos ? 0 : feed + 1;
    std::string_view line = text.substr(start);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    bool pending = false;
    if (!line.empty() && line.front() == '|') {
        pending = true;
    } else if (!line.empty() && line.front() == '[') {
        const size_t close = line.find(']');
        pending = close != std::string_view::npos && close + 1 < line.size() && line[close + 1] == ':';
    } else if (line == "-" || line == "*" || line == "+") {
        pending = true;
    } else if (!line.empty()) {
        size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
        const std::string_view rest = line.substr(digits);
        pending = digits >= 1 && digits <= 3 && (rest.empty() || rest == "." || rest == ")");
    }
    return pending ? text.substr(0, start) : text;
}

} // namespace tamb::AssistantMarkdown
