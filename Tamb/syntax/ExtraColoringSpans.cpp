/*
 * Keeps the delimited spans of a text between colouring passes, so that an edit does not force a
 * new search of the whole text. noteEdit only records a replacement; the next request for either
 * kind of span first carries the kept lists across it and then searches only if its own list is
 * absent. Both lists share the one pending edit. For a new tree of the same text, takeForSameText
 * and restore move the lists out and back together with that edit.
 */
#include "syntax/ExtraColoringSpans.h"

#include "syntax/ComposedEdits.h"

namespace tamb::syntax {

namespace {

// The spans kept in `spans`, found over the whole text (and counted in
// `searches`) the first time they are asked for.
const std::vector<DelimitedSpan> &spansFound(std::optional<std::vector<DelimitedSpan>> &spans, const TextSource &text,
                                             Delimiters delimiters, uint64_t &searches)
{
    // An empty list counts as found, so a text without such spans is not searched at each request.
    if (!spans) {
        ++searches;
        spans = findDelimitedSpans(text, delimiters);
    }
    return *spans;
}

} // namespace

const std::vector<DelimitedSpan> &ExtraColoringSpans::workflowExpressions(const TextSource &text, uint64_t &searches)
{
    carryAcrossEdits(text);
    return spansFound(m_workflowExprSpans, text, kWorkflowExpressionDelimiters, searches);
}

const std::vector<DelimitedSpan> &ExtraColoringSpans::scssInterpolations(const TextSource &text, uint64_t &searches)
{
    carryAcrossEdits(text);
    return spansFound(m_scssInterpSpans, text, kScssInterpolationDelimiters, searches);
}

void ExtraColoringSpans::carryAcrossEdits(const TextSource &text)
{
    if (!m_delimitedSpansEdit) return;
    const auto [location, oldLength, newLength] = *m_delimitedSpansEdit;
    // The edit is used up here for both lists, whichever was asked for. Carrying just one would
    // leave the other at its old positions with nothing left to correct it.
    m_delimitedSpansEdit.reset();
    if (m_workflowExprSpans) {
        m_workflowExprSpans =
            carryDelimitedSpans(std::move(*m_workflowExprSpans), text, kWorkflowExpressionDelimiters, location, oldLength, newLength);
    }
    if (m_scssInterpSpans) {
        m_scssInterpSpans =
            carryDelimitedSpans(std::move(*m_scssInterpSpans), text, kScssInterpolationDelimiters, location, oldLength, newLength);
    }
}

void ExtraColoringSpans::noteEdit(int64_t a, int64_t b, int64_t n)
{
    // With neither list kept there is nothing to carry, and a later search reads the edited text
    // anyway.
    if (m_workflowExprSpans || m_scssInterpSpans) {
        m_delimitedSpansEdit = m_delimitedSpansEdit ? composedEdits(*m_delimitedSpansEdit, a, b, n) : std::make_tuple(a, b, n);
    }
}

void ExtraColoringSpans::install(DocumentFacts &facts)
{
    if (facts.workflowExpressions) m_workflowExprSpans = std::move(facts.workflowExpressions);
    if (facts.scssInterpolations) m_scssInterpSpans = std::move(facts.scssInterpolations);
    if (facts.makeDefineExpansions) m_makeDefineExpansions = std::move(facts.makeDefineExpansions);
}

void ExtraColoringSpans::reset()
{
    m_workflowExprSpans.reset();
    m_scssInterpSpans.reset();
    m_delimitedSpansEdit.reset();
    m_makeDefineExpansions.reset();
}

ExtraColoringSpans::Kept ExtraColoringSpans::takeForSameText()
{
    Kept kept{std::move(m_workflowExprSpans), std::move(m_scssInterpSpans), m_delimitedSpansEdit};
    // A moved-from optional still holds a value, so without these resets spansFound would take the
    // emptied list as a finished search.
    m_workflowExprSpans.reset();
    m_scssInterpSpans.reset();
    return kept;
}

void ExtraColoringSpans::restore(Kept kept)
{
    m_workflowExprSpans = std::move(kept.workflowExpressions);
    m_scssInterpSpans = std::move(kept.scssInterpolations);
    m_delimitedSpansEdit = kept.edit;
}

} // namespace tamb::syntax
