#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamb {

// How a formatter's rewrite moved the text: the edits that turn the old
// text into the new one (UTF-16 ranges of the old text), and a mapping of
// UTF-16 offsets of the old text to offsets in the new one. Offsets before
// and after the rewritten region keep their place relative to the unchanged
// text around them; an offset inside it stays inside the new region.
class FormatCaretMap {
public:
    struct Edit {
        int64_t location = 0; // UTF-16 range of the old text
        int64_t length = 0;
        std::string replacement; // UTF-8
        friend bool operator==(const Edit &, const Edit &) = default;
    };

    FormatCaretMap(const std::string &oldText, const std::string &newText);

    const std::vector<Edit> &edits() const { return m_edits; }
    int64_t map(int64_t oldOffset) const;

private:
    std::vector<Edit> m_edits;
    int64_t m_prefix = 0;     // unchanged UTF-16 units at the start
    int64_t m_oldChanged = 0; // length of the rewritten region in the old text
    int64_t m_newChanged = 0; // and in the new text
};

} // namespace tamb
