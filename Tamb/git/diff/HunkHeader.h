#pragma once

#include <optional>
#include <string_view>

namespace tamb {

// A unified diff's hunk header, "@@ -a[,b] +c[,d] @@", with whatever
// follows it (the enclosing function git names) ignored. A count left out
// is 1, as diff writes a one-line side.
struct HunkHeader {
    int oldStart = 0;
    int oldCount = 1;
    int newStart = 0;
    int newCount = 1;
    friend bool operator==(const HunkHeader &, const HunkHeader &) = default;

    // Nothing unless `line` opens with a whole header whose numbers fit an
    // int.
    static std::optional<HunkHeader> parse(std::string_view line);
    // The same for a line of editor text: the header itself is ASCII.
    static std::optional<HunkHeader> parse(std::u16string_view line);
};

} // namespace tamb
