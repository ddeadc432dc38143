#pragma once

#include <cstdint>

namespace tamb::syntax {

// What the highlighter's costly steps did, counted since it was made: the
// tests and the benchmarks read them to tell a step that does its work in
// place (around an edit, from what is kept) from one that does it all
// again. Counts only grow.
class HighlighterWork {
public:
    // Found injections the carries across edits read.
    void countInjectionsReadByCarry(uint64_t count = 1) { m_injectionsReadByCarry += count; }
    uint64_t injectionsReadByCarry() const { return m_injectionsReadByCarry; }
    // Builds of the index of the injection blocks over every block.
    void countInjectionBlockIndexBuilds(uint64_t count = 1) { m_injectionBlockIndexBuilds += count; }
    uint64_t injectionBlockIndexBuilds() const { return m_injectionBlockIndexBuilds; }
    // Embedded texts parsed on the main thread.
    void countInjectedParses(uint64_t count = 1) { m_injectedParses += count; }
    uint64_t injectedParses() const { return m_injectedParses; }
    // The units of embedded texts parsed from no earlier tree.
    void countInjectedUnitsParsedAfresh(uint64_t count) { m_injectedUnitsParsedAfresh += count; }
    uint64_t injectedUnitsParsedAfresh() const { return m_injectedUnitsParsedAfresh; }
    // Runs of a combined group's colour query.
    void countCombinedGroupQueries(uint64_t count = 1) { m_combinedGroupQueries += count; }
    uint64_t combinedGroupQueries() const { return m_combinedGroupQueries; }
    // Of those, the ones that searched only the stretches a reparse of the group's text left stale.
    void countCombinedGroupPatches(uint64_t count = 1) { m_combinedGroupPatches += count; }
    uint64_t combinedGroupPatches() const { return m_combinedGroupPatches; }
    // Units of combined groups' texts the searches for the blocks nested in them covered.
    void countNestedInjectionUnitsSearched(uint64_t count = 1) { m_nestedInjectionUnitsSearched += count; }
    uint64_t nestedInjectionUnitsSearched() const { return m_nestedInjectionUnitsSearched; }
    // Runs of the locals query over a whole combined group.
    void countCombinedGroupLocalsRuns(uint64_t count = 1) { m_combinedGroupLocalsRuns += count; }
    uint64_t combinedGroupLocalsRuns() const { return m_combinedGroupLocalsRuns; }
    // Settled edits that carried the injections across again, beyond the move
    // made for the visible lines.
    void countInjectionsCarriedAtSettling(uint64_t count = 1) { m_injectionsCarriedAtSettling += count; }
    uint64_t injectionsCarriedAtSettling() const { return m_injectionsCarriedAtSettling; }
    // Found injections and blocks the carries in place moved one by one.
    void countInjectionsMovedByCarry(uint64_t count = 1) { m_injectionsMovedByCarry += count; }
    uint64_t injectionsMovedByCarry() const { return m_injectionsMovedByCarry; }
    // Units of the combined groups' texts copied or compared to take up a
    // group's tree from before an edit.
    void countCombinedGroupUnitsRead(uint64_t count = 1) { m_combinedGroupUnitsRead += count; }
    uint64_t combinedGroupUnitsRead() const { return m_combinedGroupUnitsRead; }
    // Searches of the whole document on the main thread for its injections,
    // workflow expressions, SCSS interpolations, link reference definitions or
    // make `define` expansions.
    void countWholeDocumentSearches(uint64_t count = 1) { m_wholeDocumentSearches += count; }
    uint64_t wholeDocumentSearches() const { return m_wholeDocumentSearches; }
    // Edits that kept their locals through the window check rather than a run over the whole text.
    void countLocalsKeptAcrossEdits(uint64_t count = 1) { m_localsKeptAcrossEdits += count; }
    uint64_t localsKeptAcrossEdits() const { return m_localsKeptAcrossEdits; }

private:
    uint64_t m_injectionsReadByCarry = 0;
    uint64_t m_injectionBlockIndexBuilds = 0;
    uint64_t m_injectedParses = 0;
    uint64_t m_injectedUnitsParsedAfresh = 0;
    uint64_t m_combinedGroupQueries = 0;
    uint64_t m_combinedGroupPatches = 0;
    uint64_t m_nestedInjectionUnitsSearched = 0;
    uint64_t m_combinedGroupLocalsRuns = 0;
    uint64_t m_injectionsCarriedAtSettling = 0;
    uint64_t m_injectionsMovedByCarry = 0;
    uint64_t m_combinedGroupUnitsRead = 0;
    uint64_t m_wholeDocumentSearches = 0;
    uint64_t m_localsKeptAcrossEdits = 0;
};

} // namespace tamb::syntax
