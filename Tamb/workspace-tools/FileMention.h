#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// The "@" mention being typed before the caret of a draft: its range (from
// the "@" to the caret, UTF-16 units) and the query after the "@".
struct MentionQuery {
    size_t location = 0;
    size_t length = 0;
    std::u16string query;
    friend bool operator==(const MentionQuery &, const MentionQuery &) = default;
};

// None when no "@" stands between the caret and the white space before it,
// or when the "@" follows anything but white space or the start of the text
// (so a mail address opens nothing). A caret past the end counts as the end.
std::optional<MentionQuery> mentionQueryBeforeCaret(std::u16string_view text, size_t caret);
// What replaces a chosen mention: "@" + path, or the path between backticks
// when it holds a space.
std::string mentionToken(const std::string &relativePath);

} // namespace tamb
