/*
 * Pairs brackets around a caret by scanning with a stack, and finds the other places that repeat a
 * selected text. The caret search tries the unit at the caret, then the unit before it, and last
 * walks back to an enclosing opener whose closer the same forward scan looks for; the first step
 * that yields a pair ends it. For occurrences the candidate check belongs before the search, which
 * slices the text by the selection without checking its bounds. Offsets count UTF-16 units.
 */
#include "editor/commands/BracketMatch.h"

#include "editor/commands/CaseFolding.h"

#include <QChar>

#include <algorithm>

namespace tamb::editor {

namespace {

using Offset = std::ptrdiff_t;

// Maps both ways, so one comparison serves closers met going forwards and openers met going
// backwards; 0 means no partner.
char16_t partnerOf(char16_t unit)
{
    switch (unit) {
    case u'(': return u')';
    case u'[': return u']';
    case u'{': return u'}';
    case u')': return u'(';
    case u']': return u'[';
    case u'}': return u'{';
    default: return 0;
    }
}

bool isOpener(char16_t unit)
{
    return unit == u'(' || unit == u'[' || unit == u'{';
}

bool isCloser(char16_t unit)
{
    return unit == u')' || unit == u']' || unit == u'}';
}

bool isBracket(char16_t unit)
{
    return isOpener(unit) || isCloser(unit);
}

// Only brackets are asked whether they are excluded: what else the scan
// passes does nothing either way, and the question may cost a look into a
// syntax tree.
struct Scanner {
    // The text and the function are borrowed from the caller, so a scanner must not outlive the
    // call that builds it.
    std::u16string_view text;
    Offset limit;
    const std::function<bool(Offset)> &isExcluded;

    // An empty function excludes nothing; it is tested first because calling it would throw.
    bool excluded(Offset i) const { return isExcluded && isExcluded(i); }

    // The bracket that balances `start`, scanning from `from` by `step`: 1
    // onwards from an opener for its closer, -1 backwards from a closer for
    // its opener.
    std::optional<Offset> balancing(Offset from, char16_t start, Offset step) const
    {
        // Brackets that open in the scan's direction are pushed, and the others must match the top
        // of the stack. In `([])`, scanning from 1 for the `(` at 0, `[` is pushed, `]` pops it
        // and `)` empties the stack, so the result is 3.
        const bool onwards = step > 0;
        std::vector<char16_t> stack{start};
        const auto n = static_cast<Offset>(text.size());
        // `examined` counts every unit stepped over, bracket or not, so the limit bounds the
        // distance and not the nesting depth.
        for (Offset i = from, examined = 0; i >= 0 && i < n && examined < limit; i += step, ++examined) {
            const char16_t unit = text[static_cast<size_t>(i)];
            if (!isBracket(unit) || excluded(i)) continue;
            if (isOpener(unit) == onwards) {
                stack.push_back(unit);
            } else {
                // Crossed brackets end the scan instead of being skipped: in `([)]` the `)` meets
                // `[` on top, so the first `(` has no pair.
                if (partnerOf(unit) != stack.back()) return std::nullopt;
                stack.pop_back();
                if (stack.empty()) return i;
            }
        }
        return std::nullopt;
    }

    std::optional<Offset> forward(Offset from, char16_t opener) const { return balancing(from, opener, 1); }
    std::optional<Offset> backward(Offset from, char16_t closer) const { return balancing(from, closer, -1); }

    // Both starting points must lie beside `position`, not on it, because the bracket there is
    // already on the scan's stack.
    std::optional<BracketPair> at(Offset position, Offset forwardFrom, Offset backwardFrom) const
    {
        if (position < 0 || position >= static_cast<Offset>(text.size())) return std::nullopt;
        const char16_t unit = text[static_cast<size_t>(position)];
        if (!isBracket(unit) || excluded(position)) return std::nullopt;
        if (isOpener(unit)) {
            if (auto close = forward(forwardFrom, unit)) return BracketPair{position, *close};
        } else if (isCloser(unit)) {
            if (auto open = backward(backwardFrom, unit)) return BracketPair{*open, position};
        }
        return std::nullopt;
    }
};

} // namespace

std::optional<BracketPair> bracketPairAtCaret(std::ptrdiff_t caret, std::u16string_view text, std::ptrdiff_t limit,
                                              const std::function<bool(std::ptrdiff_t)> &isExcluded,
                                              bool caretExcluded)
{
    const auto n = static_cast<Offset>(text.size());
    // A caret at n, after the last unit, is valid: the first try finds nothing there and the
    // second still looks at n - 1.
    if (caret < 0 || caret > n) return std::nullopt;
    const Scanner scanner{text, limit, isExcluded};
    // In `a(b)c` a caret at 1 finds the opener ahead of it and a caret at 4 the closer behind it;
    // both give {1, 3}.
    if (auto pair = scanner.at(caret, caret + 1, caret - 1)) return pair;
    if (auto pair = scanner.at(caret - 1, caret, caret - 2)) return pair;
    if (caretExcluded) return std::nullopt;

    // The nearest opener before the caret that nothing closes before it.
    std::vector<char16_t> closers;
    // Each closer passed cancels one opener further back. In `(a[b]cd)` with the caret at 6, `]`
    // is stored, `[` removes it, and `(` at 0 is left as the enclosing opener, giving {0, 7}.
    for (Offset i = caret - 1, examined = 0; i >= 0 && examined < limit; --i, ++examined) {
        const char16_t unit = text[static_cast<size_t>(i)];
        if (!isBracket(unit) || scanner.excluded(i)) continue;
        if (isCloser(unit)) {
            closers.push_back(unit);
        } else if (isOpener(unit)) {
            if (!closers.empty()) {
                closers.pop_back();
                continue;
            }
            // This scan has a limit of its own, counted from the opener. If it fails, the search
            // ends without trying an opener further out.
            const auto close = scanner.forward(i + 1, unit);
            if (close && *close >= caret) return BracketPair{i, *close};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool offsetInSpans(std::ptrdiff_t offset, const std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> &spans)
{
    // The last span starting at or before the offset.
    auto it = std::upper_bound(spans.begin(), spans.end(), offset,
                               [](std::ptrdiff_t value, const auto &span) { return value < span.first; });
    // No span starts at or before the offset. Otherwise only the previous one can hold it: with
    // {2, 5} and {8, 10}, offset 5 steps back to {2, 5} and fails on its exclusive end.
    if (it == spans.begin()) return false;
    --it;
    return offset >= it->first && offset < it->second;
}

std::optional<TextRange> Occurrences::candidate(std::u16string_view text, const std::vector<TextRange> &selections,
                                                bool leftMouseDragging)
{
    if (leftMouseDragging || selections.size() != 1) return std::nullopt;
    const TextRange selection = selections.front();
    if (selection.length < 1 || selection.length > kMaxSelectionLength) return std::nullopt;
    const auto n = static_cast<std::ptrdiff_t>(text.size());
    if (n > kMaxDocumentLength || selection.location < 0 || selection.end() > n) return std::nullopt;
    bool anyVisible = false;
    for (std::ptrdiff_t i = selection.location; i < selection.end(); ++i) {
        const char16_t unit = text[static_cast<size_t>(i)];
        if ((unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029) return std::nullopt;
        if (!QChar(unit).isSpace()) anyVisible = true;
    }
    if (!anyVisible) return std::nullopt;
    return selection;
}

// The selection must lie within the text, as candidate() ensures. For `ab AB ab` with {3, 2}
// selected, the matches are 0, 3 and 6; 3 is the selection itself, so 0 and 6 are returned and
// only those count towards the cap.
std::vector<TextRange> Occurrences::find(std::u16string_view text, TextRange selection, size_t cap)
{
    std::vector<TextRange> ranges;
    const auto needle = text.substr(static_cast<size_t>(selection.location), static_cast<size_t>(selection.length));
    if (needle.empty()) return ranges;
    for (auto at = detail::findIgnoringCase(text, needle, 0); at && ranges.size() < cap;
         at = detail::findIgnoringCase(text, needle, *at + selection.length)) {
        if (*at != selection.location) ranges.push_back({*at, selection.length});
    }
    return ranges;
}

} // namespace tamb::editor
