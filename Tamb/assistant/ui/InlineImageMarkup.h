#pragma once

#include <cctype>
#include <string_view>

namespace tamb {

// True when a markdown text holds an inline image: markdown image syntax
// (![alt](target)) or an HTML <img> tag, without regard to case.
inline bool containsInlineImageMarkup(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '!' && i + 1 < text.size() && text[i + 1] == '[') {
            const size_t close = text.find(']', i + 2);
            if (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == '(') {
                if (text.find(')', close + 2) != std::string_view::npos) return true;
            }
        }
        if (text[i] == '<' && i + 4 <= text.size()) {
            const auto lower = [&](size_t k) { return static_cast<char>(std::tolower(static_cast<unsigned char>(text[k]))); };
            if (lower(i + 1) == 'i' && lower(i + 2) == 'm' && lower(i + 3) == 'g'
                && (i + 4 == text.size() || std::isspace(static_cast<unsigned char>(text[i + 4])) || text[i + 4] == '>' || text[i + 4] == '/')) {
                return true;
            }
        }
    }
    return false;
}

} // namespace tamb
