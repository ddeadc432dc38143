#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// How a formatter's rewrite moved the text: a small ordered set of edits
// that turns the old text into the new one, and a map of old offsets to new
// ones, so carets and selections keep their place. Lines pair up by their
// text without blanks, and paired lines are aligned unit by unit, so a
// re-indented line keeps its caret beside the same character. All offsets
// are UTF-16 units. Pure; any thread.
class FormatCaretMap {
public:
    struct Edit {
        int64_t location = 0; // UTF-16 range of the old text
        int64_t length = 0;
        std::string replacement; // UTF-8
        friend bool operator==(const Edit &, const Edit &) = default;
    };

    struct Mapping {
        int64_t oldLength = 0;
        int64_t regionStart = 0; // the same offset in both texts
        int64_t regionEnd = 0;   // in the old text; the tails are equal from here on
        int64_t delta = 0;       // new length minus old length
        // For each old offset regionStart ... regionEnd (both included):
        // its new offset minus regionStart.
        std::vector<int64_t> offsets;
        // Sorted, disjoint, relative to the old text; nothing when an edit
        // boundary would split a surrogate pair (the whole text is then
        // replaced, and the offsets still apply).
        std::optional<std::vector<Edit>> edits;

        int64_t mapOffset(int64_t oldOffset) const;
    };

    // Every diff of one build draws on one budget of this many units.
    static constexpr int64_t diffBudget = 500000;
    // Line ranges whose counts add up to more than this are first split at
    // lines that occur once on each side.
    static constexpr int64_t anchorThreshold = 256;

    static Mapping make(std::string_view oldText, std::string_view newText);
    static Mapping make(std::u16string_view oldText, std::u16string_view newText);

    // How many maps were made in this process, for tests.
    static std::size_t madeCount();
};

} // namespace tamb
