#pragma once

#include "syntax/PatchColors.h"

namespace tamb::syntax::testing {

// The unified-diff line rules by their first characters, with the changed
// words a test sets; records the lines it is asked for words of.
class LineRules final : public DiffLineClassifier {
public:
    DiffLineKind lineKind(const TextSource &text, TextRange line) const override
    {
        std::u16string s = text.substring(line);
        auto starts = [&](std::u16string_view p) { return s.compare(0, p.size(), p) == 0; };
        if (starts(u"+++") || starts(u"---") || starts(u"diff ") || starts(u"index ")) return DiffLineKind::fileHeader;
        if (starts(u"+")) return DiffLineKind::addition;
        if (starts(u"-")) return DiffLineKind::removal;
        if (starts(u"@@")) return DiffLineKind::hunkHeader;
        if (starts(u"\\")) return DiffLineKind::meta;
        return DiffLineKind::other;
    }
    std::vector<DiffWordEmphasis> changedWords(const TextSource &, TextRange lines) const override
    {
        asked.push_back(lines);
        return words;
    }
    std::vector<DiffWordEmphasis> words;
    mutable std::vector<TextRange> asked;
};

} // namespace tamb::syntax::testing
