/*
 * Plans multi-cursor commands from the text and the current selections alone, without touching a
 * view. The three plan builders return a CursorPlan for the caller to carry out, and
 * addCursorReference returns one offset; no result means there is nothing to do. Selecting all
 * occurrences searches here without regard to case, while line ends and the next occurrence come
 * from helpers declared elsewhere.
 */
#include "editor/commands/MultiCursor.h"

#include "editor/commands/CaseFolding.h"
#include "foundation/LineUtilities.h"

#include <QChar>

#include <algorithm>

namespace tamb::editor {

namespace detail {

// Folds one unit to one unit, so a match is as long as its needle. ASCII capitals take the short
// path: 'A' (65) becomes 'a' (97). Surrogates pass unchanged, so characters outside the BMP match
// only exactly.
char16_t foldCase(char16_t unit)
{
    if (unit < 0x80) return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + 32) : unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
    return QChar(unit).toCaseFolded().unicode();
}

std::optional<std::ptrdiff_t> findIgnoringCase(std::u16string_view text, std::u16string_view needle, std::ptrdiff_t from)
{
    const auto n = static_cast<std::ptrdiff_t>(text.size()), m = static_cast<std::ptrdiff_t>(needle.size());
    // An empty needle matches nowhere, and the return also keeps needle[0] below in range.
    if (m == 0) return std::nullopt;
    const char16_t first = foldCase(needle[0]);
    // A negative start counts as 0. The bound i + m <= n keeps text[i + k] inside the text for
    // every k below m.
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(from, 0); i + m <= n; ++i) {
        if (foldCase(text[static_cast<size_t>(i)]) != first) continue;
        std::ptrdiff_t k = 1;
        while (k < m && foldCase(text[static_cast<size_t>(i + k)]) == foldCase(needle[static_cast<size_t>(k)])) ++k;
        if (k == m) return i;
    }
    return std::nullopt;
}

} // namespace detail

namespace {

// The first selection with the largest start.
const TextRange *lastByStart(const std::vector<TextRange> &selections)
{
    const TextRange *reference = nullptr;
    for (const auto &selection : selections)
        if (!reference || selection.location > reference->location) reference = &selection;
    return reference;
}

} // namespace

std::optional<CursorPlan> MultiCursor::addCursorsToLineEnds(std::u16string_view text,
                                                           const std::vector<TextRange> &selections)
{
    if (selections.empty()) return std::nullopt;
    auto ends = lineEndLocations(text, selections);
    if (ends.empty()) return std::nullopt;
    CursorPlan plan;
    plan.selections = ends;
    plan.primaryIndex = ends.size() - 1;
    plan.scrollTo = ends.back();
    plan.scrollOnlyWhenOutOfView = true;
    return plan;
}

std::optional<CursorPlan> MultiCursor::addNextOccurrence(std::u16string_view text, const std::vector<TextRange> &selections)
{
    if (selections.empty()) return std::nullopt;
    auto next = nextOccurrence(text, selections);
    if (!next) return std::nullopt;
    CursorPlan plan;
    plan.scrollCentered = true;
    // One range more than before is planned as an addition: the first range not among the old
    // selections goes into `added`, and `selections` stays empty. Any other result falls through
    // and replaces the selections.
    if (next->size() == selections.size() + 1) {
        for (const auto &range : *next) {
            if (std::find(selections.begin(), selections.end(), range) != selections.end()) continue;
            plan.addOnly = true;
            plan.added = range;
            plan.scrollTo = range;
            return plan;
        }
    }
    plan.selections = std::move(*next);
    if (!plan.selections.empty()) plan.scrollTo = plan.selections.back();
    return plan;
}

std::optional<CursorPlan> MultiCursor::selectAllOccurrences(std::u16string_view text,
                                                           const std::vector<TextRange> &selections)
{
    const TextRange *reference = lastByStart(selections);
    if (!reference) return std::nullopt;
    // The target is clamped because the substr below needs a start within the text. A bare caret
    // then stands for the word at its place.
    TextRange target = clampToText(*reference, static_cast<std::ptrdiff_t>(text.size()));
    if (target.empty()) target = wordRange(target.location, text);
    if (target.empty()) return std::nullopt;
    const auto needle = text.substr(static_cast<size_t>(target.location), static_cast<size_t>(target.length));
    CursorPlan plan;
    // Each search resumes after the last match, so matches never overlap: "aa" in "aaaa" is found
    // at 0 and 2. The primary index is read before the push, when the size is the index the match
    // is about to take.
    for (auto at = detail::findIgnoringCase(text, needle, 0); at;
         at = detail::findIgnoringCase(text, needle, *at + std::max<std::ptrdiff_t>(target.length, 1))) {
        if (TextRange{*at, target.length} == target) plan.primaryIndex = plan.selections.size();
        plan.selections.push_back({*at, target.length});
    }
    if (plan.selections.empty()) return std::nullopt;
    return plan;
}

std::optional<std::ptrdiff_t> MultiCursor::addCursorReference(bool below, const std::vector<TextRange> &selections)
{
    if (selections.empty()) return std::nullopt;
    const TextRange *reference = nullptr;
    for (const auto &selection : selections) {
        // The strict comparisons keep the first of several selections with the same start.
        if (!reference || (below ? selection.location > reference->location : selection.location < reference->location))
            reference = &selection;
    }
    return below ? reference->end() : reference->location;
}

} // namespace tamb::editor
