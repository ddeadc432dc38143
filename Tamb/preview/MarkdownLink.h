#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamb::MarkdownLink {

// A link found in a text (UTF-16 offsets): what it opens, the whole link,
// and the part that names its destination.
struct Hit {
    std::string target;
    std::ptrdiff_t location = 0;
    std::ptrdiff_t length = 0;
    std::ptrdiff_t destinationLocation = 0;
    std::ptrdiff_t destinationLength = 0;
    friend bool operator==(const Hit &, const Hit &) = default;
};

// Whether a plain path (as written in the text) names a file.
using PathResolver = std::function<bool(const std::string &)>;

// The link at `offset` on its line: an inline link "[text](destination)",
// an autolink "<scheme:...>" or "<name@host>", a bare http, https or
// mailto URL (trailing punctuation left out), or, failing those, a file
// reference the resolver accepts: a path token with its line suffix
// ("guide.md:42" opens "guide.md#L42"), or a line phrase beside one ("line
// 12 of guide.md", hit on the phrase or on the path). Inline links,
// autolinks and bare URLs are each decided by their first match that holds
// the offset; a link whose range ends at the offset counts.
std::optional<Hit> hitAt(std::u16string_view text, std::ptrdiff_t offset, const PathResolver &resolvePath);

// An autolink, else a bare http, https or mailto URL, whose range holds
// `offset` (its end included).
std::optional<Hit> urlHitAt(std::u16string_view text, std::ptrdiff_t offset);

} // namespace tamb::MarkdownLink
