#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// The matcher that prose find and the diff view's find share.

// The query of a find in prose: the find bar's text, its case flag, and
// whether the text is a regular expression.
struct ProseQuery {
    std::string text;
    bool caseSensitive = false;
    bool usesRegex = false;
    friend bool operator==(const ProseQuery &, const ProseQuery &) = default;
};

// Where a match lies in a text, in UTF-16 units.
struct ProseRange {
    std::size_t location = 0;
    std::size_t length = 0;
    friend bool operator==(const ProseRange &, const ProseRange &) = default;
};

// A query made ready to search many texts: a regular expression is compiled
// once (case-insensitive unless the case flag is on). Literal text matches
// composed and decomposed forms of a character alike, ignoring case unless
// asked; matches never overlap. A regular expression that does not compile
// finds nothing, and its empty matches are never reported. Any thread.
class ProseMatcher {
public:
    explicit ProseMatcher(ProseQuery query);
    ~ProseMatcher();

    // False for a regular expression that does not compile.
    bool isValid() const;
    // The matches in text order: all of them with `countAll`, else at most `cap`.
    std::vector<ProseRange> ranges(std::u16string_view text, std::size_t cap, bool countAll) const;
    // One directed search from `from` (clamped to the text), wrapping round
    // once. Literal text: forward the first hit in [from, end), backward the
    // hit nearest before `from` that ends by it; when there is none, the
    // first (last) hit in the whole text. A regular expression takes the
    // matches `ranges` reports: forward the first at or after `from`,
    // backward the last before it, else the first (last) of all. Only as
    // much of the text as the answer needs is read, except when wrapping.
    std::optional<ProseRange> next(std::u16string_view text, std::size_t from, bool forward) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The matches of one query in one text (compiling it for this text alone).
std::vector<ProseRange> findMatchRanges(std::u16string_view text, const ProseQuery &query, std::size_t cap, bool countAll);

} // namespace tamb
