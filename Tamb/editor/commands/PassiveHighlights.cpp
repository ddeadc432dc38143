/*
 * Keeps two emphasis groups of the text view in step with the selection: places that repeat the
 * selected text, and the pair at or around a lone caret. Each update method judges the selection,
 * returns early if its remembered key or pair is unchanged, and otherwise stores the new result
 * and redraws. The reapply methods redraw from the stored results without searching. Occurrences
 * also feed the tick marks of the overview ruler. Both groups take their colours from lastDark, so
 * it has to be set before a redraw.
 */
#include "editor/commands/PassiveHighlights.h"

#include "editor/commands/LineCommandRunner.h"
#include "editor/view/OverviewMarksView.h"

#include "WordloomTextView/emphasis/Emphasis.h"
#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/textview/TextView.h"

#include <QGuiApplication>

#include <algorithm>
#include <unordered_map>

namespace tamb::editor {

namespace {

wordloom::TextRange toEngine(TextRange range)
{
    return {range.location, range.length};
}

// Grey-scale colours: white in dark appearance, black in light.
QColor grey(bool dark, double darkAlpha, double lightAlpha)
{
    return dark ? QColor::fromRgbF(1, 1, 1, float(darkAlpha)) : QColor::fromRgbF(0, 0, 0, float(lightAlpha));
}

} // namespace

std::vector<wordloom::Emphasis> PassiveHighlights::occurrenceEmphases(const std::vector<TextRange> &ranges) const
{
    // The style is built from lastDark at the time of the call. Emphases already shown keep their
    // old colour until a reapply method builds them again.
    const auto style = wordloom::EmphasisStyle::outline(grey(lastDark, 0.32, 0.24), false, true);
    std::vector<wordloom::Emphasis> emphases;
    emphases.reserve(ranges.size());
    for (const auto &range : ranges) emphases.push_back({toEngine(range), style, false, false, false});
    return emphases;
}

std::vector<wordloom::Emphasis> PassiveHighlights::matchEmphases(const MatchPair &pair) const
{
    const auto style = wordloom::EmphasisStyle::outline(grey(lastDark, 0.14, 0.10), true, false);
    return {{toEngine(pair.open), style, false, false, false}, {toEngine(pair.close), style, false, false, false}};
}

void PassiveHighlights::updateOccurrences()
{
    if (!m_view || !m_view->emphasisManager()) return;
    const bool dragging = isLeftMouseDragging ? isLeftMouseDragging()
                                              : QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
    // Only the selected units are read to judge the candidate and its key;
    // the whole text only when a new key has to be searched for. A caret
    // move or a typed key therefore copies nothing of a large document.
    const auto selections = selectedRanges(*m_view);
    const auto length = viewLength(*m_view);
    std::optional<TextRange> candidate;
    std::u16string selected;
    // These tests need only numbers, so a long document, several selections or an oversized
    // selection is turned down before any text is copied.
    if (occurrenceHighlightEnabled && selections.size() == 1 && length <= Occurrences::kMaxDocumentLength) {
        const TextRange selection = selections.front();
        if (selection.length >= 1 && selection.length <= Occurrences::kMaxSelectionLength && selection.location >= 0
            && selection.end() <= length) {
            selected = viewSubstring(*m_view, selection);
            // The candidate is judged on the copied units alone, so its range is rebased to 0: a
            // selection {500, 4} is judged as {0, 4}. The real range is kept for the search.
            if (Occurrences::candidate(selected, {{0, selection.length}}, dragging)) candidate = selection;
        }
    }
    if (!candidate) {
        clearOccurrences();
        return;
    }
    // The location is part of the key, so selecting the same word at another place searches again.
    // noteEdit drops the key, since after an edit the same key could stand for different results.
    OccurrenceKey key{std::move(selected), candidate->location};
    if (lastOccurrenceKey == key) return;
    lastOccurrenceKey = std::move(key);
    occurrenceRanges = Occurrences::find(viewText(*m_view), *candidate);
    updateOccurrenceMarks();
    auto *emphases = m_view->emphasisManager();
    if (!occurrenceRanges.empty()) {
        // The flag is set whenever the group is filled. The clearing and reapplying paths read it
        // to tell whether there is anything to remove or redraw.
        occurrenceEmphasesShown = true;
        emphases->removeEmphases(kOccurrencesGroup);
        emphases->addEmphases(occurrenceEmphases(occurrenceRanges), kOccurrencesGroup);
    } else {
        if (occurrenceEmphasesShown) emphases->removeEmphases(kOccurrencesGroup);
        occurrenceEmphasesShown = false;
    }
}

void PassiveHighlights::clearOccurrences()
{
    // Without a key, selecting the same text again later runs a new search instead of stopping at
    // the unchanged-key test.
    lastOccurrenceKey.reset();
    occurrenceRanges.clear();
    // This runs after the ranges are emptied, so the ruler is handed an empty list and loses its
    // ticks.
    updateOccurrenceMarks();
    if (occurrenceEmphasesShown && m_view && m_view->emphasisManager())
        m_view->emphasisManager()->removeEmphases(kOccurrencesGroup);
    occurrenceEmphasesShown = false;
}

// Redraws the stored ranges without a new search, as needed when lastDark has changed. Nothing
// happens while no occurrences are shown.
void PassiveHighlights::reapplyOccurrences()
{
    if (!occurrenceEmphasesShown || !m_view || !m_view->emphasisManager()) return;
    m_view->emphasisManager()->removeEmphases(kOccurrencesGroup);
    m_view->emphasisManager()->addEmphases(occurrenceEmphases(occurrenceRanges), kOccurrencesGroup);
}

void PassiveHighlights::updateOccurrenceMarks()
{
    if (!m_marks) return;
    auto *layout = m_view ? m_view->layoutManager() : nullptr;
    std::vector<double> marks;
    if (layout && !occurrenceRanges.empty()) {
        // A mark is the line's index as a fraction of the line count: index 50 of 200 lines gives
        // 0.25. The minimum of 1 avoids a division by zero, and a range for which the layout has
        // no line gets no mark.
        const double lines = static_cast<double>(std::max<wordloom::TextOffset>(layout->lineCount(), 1));
        for (const auto &range : occurrenceRanges)
            if (const auto line = layout->textLineForOffset(range.location))
                marks.push_back(static_cast<double>(line->index) / lines);
    }
    m_marks->setOccurrenceMarks(marks);
}

void PassiveHighlights::updateBracketMatch()
{
    if (!m_view || !m_view->emphasisManager()) return;
    const auto selections = selectedRanges(*m_view);
    // Only a single caret has a pair to show; a selection with any length, or a second caret,
    // takes the shading away.
    if (!bracketMatchingEnabled || selections.size() != 1 || !selections.front().empty()) {
        clearBracketMatch();
        return;
    }
    const std::ptrdiff_t caret = selections.front().location;
    const auto length = viewLength(*m_view);
    // No scan looks further than kBracketScan units either side of the
    // caret, so only that window of the text is read (with a little slack).
    const std::ptrdiff_t reach = Occurrences::kBracketScan + 8;
    // The start is clamped first and then serves as the lower bound of the end, so the window's
    // length cannot be negative, even for a caret outside the text.
    const auto windowStart = std::clamp<std::ptrdiff_t>(caret - reach, 0, length);
    const auto windowEnd = std::clamp<std::ptrdiff_t>(caret + reach, windowStart, length);
    // Strings and comments are looked up only at the brackets the scan
    // meets, one place at a time: a scan from a caret that no bracket
    // encloses runs the whole limit, and the spans of that whole window
    // cost a walk over every node in it.
    const auto spansStart = std::max<std::ptrdiff_t>(caret - Occurrences::kBracketScan, 0);
    const auto spansEnd = std::min<std::ptrdiff_t>(caret + Occurrences::kBracketScan, length);
    const PlaceTest inStringOrComment = stringAndCommentTest ? stringAndCommentTest({spansStart, spansEnd - spansStart}) : nullptr;
    // Remembers the answer for each offset during this one update, so a bracket met twice is
    // looked up once.
    std::unordered_map<std::ptrdiff_t, bool> asked;
    const auto excluded = [&](std::ptrdiff_t offset) {
        // Without a test, or outside the range it was made for, a bracket counts as ordinary code.
        if (!inStringOrComment || offset < spansStart || offset >= spansEnd) return false;
        // try_emplace adds a placeholder only for an offset not met before; only then is the test
        // called and its answer stored over the placeholder.
        const auto [place, added] = asked.try_emplace(offset, false);
        if (added) place->second = inStringOrComment(offset);
        return place->second;
    };
    std::optional<MatchPair> pair;
    if (caret >= 0 && caret <= length) {
        const auto window = viewSubstring(*m_view, {windowStart, windowEnd - windowStart});
        // The scan counts from the window's start, the test from the text's start. With
        // windowStart 900, offset 20 in the window is asked about as 920. The caret is shifted the
        // other way for the call, and the brackets found are shifted back.
        const auto excludedInWindow = [&](std::ptrdiff_t offset) { return excluded(offset + windowStart); };
        if (auto brackets = bracketPairAtCaret(caret - windowStart, window, Occurrences::kBracketScan,
                                               excludedInWindow, excluded(caret)))
            pair = MatchPair{{brackets->open + windowStart, 1}, {brackets->close + windowStart, 1}};
    }
    // The syntax tree is asked only when the bracket scan found nothing, so a bracket pair wins
    // over a keyword or tag pair.
    if (!pair && syntaxPairAtCaret) pair = syntaxPairAtCaret(caret);
    if (!pair) {
        clearBracketMatch();
        return;
    }
    if (lastMatchPair == pair) return;
    lastMatchPair = pair;
    // A key typed inside the pair moves its offsets, mostly not its place.
    m_view->emphasisManager()->replaceEmphases(matchEmphases(*pair), kMatchGroup);
}

void PassiveHighlights::clearBracketMatch()
{
    // A remembered pair stands for shaded emphases, so without one there is nothing to remove.
    if (!lastMatchPair) return;
    lastMatchPair.reset();
    if (m_view && m_view->emphasisManager()) m_view->emphasisManager()->removeEmphases(kMatchGroup);
}

// Rebuilds the shading from the remembered pair, which updateBracketMatch would leave alone
// because the pair itself has not changed.
void PassiveHighlights::reapplyBracketMatch()
{
    if (!m_view || !m_view->emphasisManager() || !lastMatchPair) return;
    m_view->emphasisManager()->removeEmphases(kMatchGroup);
    m_view->emphasisManager()->addEmphases(matchEmphases(*lastMatchPair), kMatchGroup);
}

} // namespace tamb::editor
