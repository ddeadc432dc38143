#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/LineUtilities.h"
#include "foundation/TextRange.h"

namespace tamb {

struct SearchFileResult;
struct SearchMatch;

// What dragging a search match carries beside the file itself: the file,
// the line (from 1), the match's UTF-16 column and length in that line
// (0 and 0 when unknown) and the line's text when it was found. Its JSON
// form goes on the drag under "org.tamb.search-match".
struct SearchMatchDrag {
    static constexpr std::string_view pasteboardType = "org.tamb.search-match";

    std::string path;
    int64_t line = 1;
    int64_t column = 0;
    int64_t length = 0;
    std::optional<std::string> lineText;
    friend bool operator==(const SearchMatchDrag &, const SearchMatchDrag &) = default;

    // The drag of one match: its first range converted to UTF-16.
    static SearchMatchDrag of(const SearchFileResult &file, const SearchMatch &match);
    // {"path", "line", "column", "length"[, "lineText"]}, in that order.
    std::string encode() const;
    // Nothing when a required member is missing or of another type.
    static std::optional<SearchMatchDrag> decode(std::string_view json);
};

// The UTF-16 offset of a UTF-8 byte offset of `text`; none off a
// character boundary or outside the text.
std::optional<int64_t> utf16OffsetForUTF8Offset(int64_t byteOffset, std::string_view text);

} // namespace tamb
