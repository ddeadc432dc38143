#pragma once

#include "syntax/PatchColors.h"

namespace tamb {

// The diff documents' reading of unified-diff text, as the highlighter's
// diff mode asks for it (the syntax library does not link this one).
class DiffLinkLineClassifier final : public syntax::DiffLineClassifier {
public:
    syntax::DiffLineKind lineKind(const syntax::TextSource &text, TextRange line) const override;
    // The changed words of the paired lines among the whole lines that
    // `wholeLines` touches.
    std::vector<syntax::DiffWordEmphasis> changedWords(const syntax::TextSource &text, TextRange wholeLines) const override;
};

// The diff view's green and red for lines, and the same at the emphasis
// strength for changed words, in both appearances.
syntax::PatchPalette diffPatchPalette();

} // namespace tamb
