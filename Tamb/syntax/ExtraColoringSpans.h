#pragma once

#include "syntax/DocumentFacts.h"
#include "syntax/TextSource.h"

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace tamb::syntax {

// What the extra colourings of workflow files, SCSS and make find in a
// document, each on first use after a new text (or with a background
// parse's tree): the workflow expressions and SCSS interpolations, which
// depend on the text alone, so that an edit's new tree for the same text
// keeps them and they are carried across the edits since (searched again
// only from the first span the edits meet); and the expansions inside make
// `define` bodies, found in each new tree.
class ExtraColoringSpans {
public:
    // The spans of the text, carried across the edits since or found over
    // the whole of it (counted in `searches`).
    const std::vector<DelimitedSpan> &workflowExpressions(const TextSource &text, uint64_t &searches);
    const std::vector<DelimitedSpan> &scssInterpolations(const TextSource &text, uint64_t &searches);
    const std::optional<std::vector<TextRange>> &makeDefineExpansions() const { return m_makeDefineExpansions; }
    void setMakeDefineExpansions(std::vector<TextRange> expansions) { m_makeDefineExpansions = std::move(expansions); }

    // The text's replacement of (a, b) by n units.
    void noteEdit(int64_t a, int64_t b, int64_t n);
    // Takes up what a background parse found with its tree.
    void install(DocumentFacts &facts);
    // A new text: everything is found again.
    void reset();

    // What a new tree of the same text keeps.
    struct Kept {
        std::optional<std::vector<DelimitedSpan>> workflowExpressions;
        std::optional<std::vector<DelimitedSpan>> scssInterpolations;
        std::optional<std::tuple<int64_t, int64_t, int64_t>> edit;
    };
    Kept takeForSameText();
    void restore(Kept kept);

private:
    void carryAcrossEdits(const TextSource &text);

    std::optional<std::vector<DelimitedSpan>> m_workflowExprSpans;
    std::optional<std::vector<DelimitedSpan>> m_scssInterpSpans;
    // The replacement the edits since they were found add up to.
    std::optional<std::tuple<int64_t, int64_t, int64_t>> m_delimitedSpansEdit;
    std::optional<std::vector<TextRange>> m_makeDefineExpansions;
};

} // namespace tamb::syntax
