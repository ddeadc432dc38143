/*
 * Works out edits for a paste of several lines and for Enter inside a block comment.
 * reindentPastedText() splits the paste into lines and compares their indentation: where it
 * differs, the lines keep their relative shape; where it doesn't, levels come from bracket depth,
 * with a CodeMask hiding brackets in strings and comments. blockCommentContinuation() reads the
 * caret's line and scans outward for comment markers. Neither changes the document; both return
 * the text to put in, or nothing.
 */
#include "foundation/PasteReindent.h"

#include "foundation/LineUtilities.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>

namespace tamb {

namespace {

// In UTF-16 units: bounds how far the mask reaches back and how far the comment marker searches
// go, so their cost doesn't grow with the document.
constexpr std::ptrdiff_t scanLimit = 65536;

std::ptrdiff_t size(std::u16string_view text)
{
    return static_cast<std::ptrdiff_t>(text.size());
}

char16_t unitAt(std::u16string_view text, std::ptrdiff_t i)
{
    return text[static_cast<std::size_t>(i)];
}

// Needs 0 <= start <= end <= text.size(): substr throws when start is past the end, and a negative
// length would become a huge count and take the whole rest.
std::u16string_view slice(std::u16string_view text, std::ptrdiff_t start, std::ptrdiff_t end)
{
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool isIndentBlank(char16_t unit)
{
    return isWhiteSpace(unit, WhiteSpace::SpacesAndTabs);
}

bool isOpener(char16_t unit)
{
    return unit == u'(' || unit == u'[' || unit == u'{';
}

bool isCloser(char16_t unit)
{
    return unit == u')' || unit == u']' || unit == u'}';
}

std::ptrdiff_t leadingBlanks(std::u16string_view text, std::ptrdiff_t start, std::ptrdiff_t end)
{
    std::ptrdiff_t i = start;
    while (i < end && isIndentBlank(unitAt(text, i))) ++i;
    return i - start;
}

struct PastedLine {
    std::ptrdiff_t start;
    std::ptrdiff_t end; // terminator included, never past the paste
    std::ptrdiff_t blanks;

    bool hasContent(std::u16string_view text) const
    {
        const std::ptrdiff_t first = start + blanks;
        return first < end && unitAt(text, first) != u'\n' && unitAt(text, first) != u'\r';
    }
};

struct PasteContext {
    std::u16string_view text;
    std::u16string_view indentUnit;
    std::vector<PastedLine> lines;
    std::u16string caretIndentation;
    bool atIndentation;
    std::ptrdiff_t lineStart;
};

// Needs at least one indentation. Drops the prefix shared by the content lines and puts the
// caret's indentation in its place: with lines at 4 and 8 blanks and a caret at 2, four are
// dropped and the lines land at 2 and 6.
std::u16string reindentByCommonPrefix(const PasteContext &paste, const std::vector<std::u16string_view> &indentations)
{
    std::size_t common = indentations.front().size();
    for (std::u16string_view indentation : indentations) {
        // Compares the units themselves, not their width: a line led by a tab and one led by four
        // blanks share nothing, so nothing is dropped.
        std::size_t k = 0;
        while (k < common && k < indentation.size() && indentation[k] == indentations.front()[k]) ++k;
        common = k;
    }
    const auto dropped = static_cast<std::ptrdiff_t>(common);
    const std::u16string_view text = paste.text;
    std::u16string replacement;
    const PastedLine &first = paste.lines.front();
    if (paste.atIndentation)
        // Only indentation is ever dropped: a first line without content
        // keeps its line break.
        replacement += slice(text, first.start + std::min(dropped, first.blanks), first.end);
    else
        replacement += slice(text, first.start, first.end);
    for (std::size_t i = 1; i < paste.lines.size(); ++i) {
        const PastedLine &line = paste.lines[i];
        if (line.hasContent(text)) {
            replacement += paste.caretIndentation;
            replacement += slice(text, line.start + std::min(dropped, line.blanks), line.end);
        } else {
            replacement += slice(text, line.start + line.blanks, line.end);
        }
    }
    return replacement;
}

// Pasting "a {", "b", "}" at two blanks with a two-blank unit: the first line leaves depth 1, b
// gets 2 + 2 blanks, and the leading closer brings its line back to 2.
std::u16string reindentByBrackets(const PasteContext &paste)
{
    const std::u16string_view text = paste.text;
    // The mask starts well before the paste because a block comment or triple-quoted string opened
    // on an earlier line may still be running here.
    const std::ptrdiff_t maskStart = lineStartAt(text, std::max<std::ptrdiff_t>(paste.lineStart - scanLimit, 0));
    const detail::CodeMask mask = detail::codeMask(maskStart, paste.lines.back().end, text);
    const PastedLine &first = paste.lines.front();
    // Counts from the start of the caret's line, so an opener already standing before the caret
    // matters too: "foo(" followed by a pasted "a," gives depth 1. Surplus closers count as 0.
    int depth = std::max(detail::bracketDepth({paste.lineStart, first.end - paste.lineStart}, text, mask), 0);

    std::u16string replacement;
    replacement += slice(text, paste.atIndentation ? first.start + first.blanks : first.start, first.end);
    for (std::size_t i = 1; i < paste.lines.size(); ++i) {
        const PastedLine &line = paste.lines[i];
        const std::ptrdiff_t restStart = line.start + line.blanks;
        const std::u16string_view rest = slice(text, restStart, line.end);
        if (!line.hasContent(text)) {
            replacement += rest;
            continue;
        }
        int openers = 0, closers = 0, leadingClosers = 0;
        bool seen = false;
        std::ptrdiff_t k = restStart;
        while (k < line.end && unitAt(text, k) != u'\n' && unitAt(text, k) != u'\r') {
            const char16_t unit = unitAt(text, k);
            // A string or comment counts as seen, so a closer after it is no longer a leading one;
            // brackets inside the run are skipped.
            if (!mask.isCode(k)) {
                seen = true;
                while (k < line.end && !mask.isCode(k) && unitAt(text, k) != u'\n' && unitAt(text, k) != u'\r') ++k;
                continue;
            }
            if (isOpener(unit)) {
                ++openers;
                seen = true;
            } else if (isCloser(unit)) {
                ++closers;
                if (!seen) ++leadingClosers;
            } else if (!isIndentBlank(unit)) {
                seen = true;
            }
            ++k;
        }
        replacement += paste.caretIndentation;
        // Leading closers lower this line, the net count sets the next: "} else {" at depth 1 is
        // placed at level 0 and leaves depth 1 + 1 - 1 = 1.
        for (int level = std::max(depth - leadingClosers, 0); level > 0; --level) replacement += paste.indentUnit;
        replacement += rest;
        depth = std::max(depth + openers - closers, 0);
    }
    return replacement;
}

} // namespace

namespace detail {

std::optional<std::ptrdiff_t> firstLineBreakEnd(std::ptrdiff_t location, std::ptrdiff_t length, std::u16string_view text)
{
    const std::ptrdiff_t start = std::clamp<std::ptrdiff_t>(location, 0, size(text));
    const std::ptrdiff_t end = std::clamp<std::ptrdiff_t>(location + std::max<std::ptrdiff_t>(length, 0), start, size(text));
    for (std::ptrdiff_t i = start; i < end; ++i) {
        const char16_t unit = unitAt(text, i);
        if (unit == u'\n') return i + 1;
        // CR LF is taken as one break only when both units lie in the range; if the range ends
        // between them, the result is just after the CR.
        if (unit == u'\r') return (i + 1 < end && unitAt(text, i + 1) == u'\n') ? i + 2 : i + 1;
    }
    return std::nullopt;
}

bool CodeMask::isCode(std::ptrdiff_t location) const
{
    const std::ptrdiff_t index = location - start;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(flags.size())) return true;
    return flags[static_cast<std::size_t>(index)];
}

CodeMask codeMask(std::ptrdiff_t stretchStart, std::ptrdiff_t stretchEnd, std::u16string_view text)
{
    const std::ptrdiff_t s = std::clamp<std::ptrdiff_t>(stretchStart, 0, size(text));
    const std::ptrdiff_t e = std::clamp<std::ptrdiff_t>(stretchEnd, s, size(text));
    CodeMask mask;
    mask.start = s;
    mask.flags.assign(static_cast<std::size_t>(e - s), true);
    const auto markFalse = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        for (std::ptrdiff_t k = from; k < to; ++k) mask.flags[static_cast<std::size_t>(k - s)] = false;
    };
    const auto isLineBreak = [&](std::ptrdiff_t k) { return unitAt(text, k) == u'\n' || unitAt(text, k) == u'\r'; };
    const auto lineEnd = [&](std::ptrdiff_t k) {
        while (k < e && !isLineBreak(k)) ++k;
        return k;
    };

    std::ptrdiff_t i = s;
    // Each masked token is passed over whole, so a comment marker inside a string, or a quote
    // inside a comment, doesn't start a token of its own.
    while (i < e) {
        const char16_t unit = unitAt(text, i);
        const char16_t next = i + 1 < e ? unitAt(text, i + 1) : 0;
        // Must be tested before the single quote, which would read the first two quotes as an
        // empty string. Line breaks don't end this form; if it is never closed, the mask runs to
        // the end of the stretch.
        if (unit == u'"' && i + 2 < e && next == u'"' && unitAt(text, i + 2) == u'"') {
            std::ptrdiff_t k = i + 3;
            std::ptrdiff_t close = e;
            while (k < e) {
                if (unitAt(text, k) == u'\\') {
                    k += 2;
                    continue;
                }
                if (k + 2 < e && unitAt(text, k) == u'"' && unitAt(text, k + 1) == u'"' && unitAt(text, k + 2) == u'"') {
                    close = k + 3;
                    break;
                }
                ++k;
            }
            close = std::min(close, e);
            markFalse(i, close);
            i = close;
        } else if (unit == u'"' || unit == u'\'' || unit == u'`') {
            std::ptrdiff_t k = i + 1;
            std::ptrdiff_t close = e;
            while (k < e) {
                const char16_t current = unitAt(text, k);
                if (current == u'\\') {
                    k += 2;
                    continue;
                }
                // An unclosed quote ends at the line break, which stays code, so later lines are
                // unaffected. A backslash right before the break makes the scan step over it, and
                // the string goes on.
                if (current == u'\n' || current == u'\r') {
                    close = k;
                    break;
                }
                if (current == unit) {
                    close = k + 1;
                    break;
                }
                ++k;
            }
            close = std::min(close, e);
            markFalse(i, close);
            i = std::max(close, i + 1);
        } else if (unit == u'#' && (i + 1 >= e || next == 0 || next == u'\t' || next == u'\n' || next == u'\r' || next == u' ' || next == u'!')) {
            // A hash starts a comment only before a blank, tab, line break, zero unit, '!' or the
            // end of the stretch, so "#include" stays code.
            const std::ptrdiff_t end = lineEnd(i);
            markFalse(i, end);
            i = end;
        } else if (unit == u'/' && next == u'*') {
            int level = 1;
            std::ptrdiff_t k = i + 2;
            while (k < e && level > 0) {
                if (k + 1 < e && unitAt(text, k) == u'/' && unitAt(text, k + 1) == u'*') {
                    ++level;
                    k += 2;
                } else if (k + 1 < e && unitAt(text, k) == u'*' && unitAt(text, k + 1) == u'/') {
                    --level;
                    k += 2;
                } else {
                    ++k;
                }
            }
            markFalse(i, k);
            i = k;
        } else if (unit == u'/' && next == u'/') {
            const std::ptrdiff_t end = lineEnd(i);
            markFalse(i, end);
            i = end;
        } else {
            ++i;
        }
    }
    return mask;
}

int bracketDepth(TextRange range, std::u16string_view text, const CodeMask &mask)
{
    const std::ptrdiff_t start = std::clamp<std::ptrdiff_t>(range.location, 0, size(text));
    const std::ptrdiff_t end = std::clamp<std::ptrdiff_t>(range.end(), start, size(text));
    int depth = 0;
    for (std::ptrdiff_t i = start; i < end; ++i) {
        if (!mask.isCode(i)) continue;
        if (isOpener(unitAt(text, i))) ++depth;
        else if (isCloser(unitAt(text, i))) --depth;
    }
    return depth;
}

std::u16string indentationBefore(std::ptrdiff_t location, std::u16string_view text)
{
    // Stopping at the location means that a caret two blanks into a four-blank indentation yields
    // two.
    const std::ptrdiff_t end = std::clamp<std::ptrdiff_t>(location, 0, size(text));
    const std::ptrdiff_t start = lineStartAt(text, end);
    return std::u16string(slice(text, start, start + leadingBlanks(text, start, end)));
}

bool blockCommentUnclosedAhead(std::ptrdiff_t location, std::u16string_view text)
{
    const std::ptrdiff_t limit = std::min(location + scanLimit, size(text));
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(location, 0); i + 1 < limit; ++i) {
        if (unitAt(text, i) == u'/' && unitAt(text, i + 1) == u'*') return true;
        if (unitAt(text, i) == u'*' && unitAt(text, i + 1) == u'/') return false;
    }
    return true;
}

bool insideBlockCommentBefore(std::ptrdiff_t location, std::u16string_view text)
{
    const std::ptrdiff_t y = std::min(location, size(text));
    if (y < 2) return false;
    const std::ptrdiff_t lowest = std::max<std::ptrdiff_t>(y - scanLimit, 1) - 1;
    for (std::ptrdiff_t i = y - 2; i >= lowest; --i) {
        if (unitAt(text, i) == u'*' && unitAt(text, i + 1) == u'/') return false;
        if (unitAt(text, i) == u'/' && unitAt(text, i + 1) == u'*') return true;
    }
    return false;
}

} // namespace detail

std::optional<PasteReindentation> reindentPastedText(std::ptrdiff_t pasteLocation, std::ptrdiff_t pastedLength,
                                                     std::u16string_view indentUnit, std::u16string_view text)
{
    const std::ptrdiff_t a = std::clamp<std::ptrdiff_t>(pasteLocation, 0, size(text));
    const std::ptrdiff_t pasteEnd = std::clamp<std::ptrdiff_t>(a + std::max<std::ptrdiff_t>(pastedLength, 0), a, size(text));
    const std::optional<std::ptrdiff_t> second = detail::firstLineBreakEnd(a, pasteEnd - a, text);
    if (!second || *second >= pasteEnd) return std::nullopt;

    PasteContext paste{text, indentUnit, {}, {}, false, lineStartAt(text, a)};
    const std::u16string_view prefix = slice(text, paste.lineStart, a);
    paste.atIndentation = std::all_of(prefix.begin(), prefix.end(), isIndentBlank);
    paste.caretIndentation = paste.atIndentation ? std::u16string(prefix) : lineIndentation(paste.lineStart, text);

    paste.lines.push_back({a, *second, leadingBlanks(text, a, *second)});
    for (std::ptrdiff_t start = *second; start < pasteEnd;) {
        // Cut at pasteEnd, so document text that follows the paste on its last line doesn't get
        // into the replacement.
        const std::ptrdiff_t end = std::min(lineEndAt(text, start), pasteEnd);
        paste.lines.push_back({start, end, leadingBlanks(text, start, end)});
        start = end;
    }

    std::vector<std::u16string_view> indentations;
    // Unless only blanks precede the caret, the first pasted line starts in mid-line and its
    // blanks say nothing about indentation, so it is left out.
    for (std::size_t i = paste.atIndentation ? 0 : 1; i < paste.lines.size(); ++i) {
        const PastedLine &line = paste.lines[i];
        if (line.hasContent(text)) indentations.push_back(slice(text, line.start, line.start + line.blanks));
    }
    // Fewer than two content lines, or equal indentation on all of them, carry no structure to
    // keep, so brackets decide instead.
    const bool differ = indentations.size() >= 2
                        && std::any_of(indentations.begin(), indentations.end(),
                                       [&](std::u16string_view indentation) { return indentation != indentations.front(); });
    std::u16string replacement = differ ? reindentByCommonPrefix(paste, indentations) : reindentByBrackets(paste);
    if (replacement == slice(text, a, pasteEnd)) return std::nullopt;
    return PasteReindentation{{a, pasteEnd - a}, std::move(replacement)};
}

std::optional<BlockCommentContinuation> blockCommentContinuation(std::ptrdiff_t caretLocation, std::ptrdiff_t selectionLength,
                                                                 std::u16string_view text)
{
    const std::ptrdiff_t c = std::clamp<std::ptrdiff_t>(caretLocation, 0, size(text));
    const std::ptrdiff_t m = std::clamp<std::ptrdiff_t>(selectionLength, 0, size(text) - c);
    const std::u16string indent = detail::indentationBefore(c, text);
    const std::ptrdiff_t lineStart = lineStartAt(text, c);
    const std::ptrdiff_t first = lineStart + static_cast<std::ptrdiff_t>(indent.size());
    if (first >= c) return std::nullopt;
    const std::u16string_view lead = slice(text, first, c);

    if (lead.starts_with(u"/*")) {
        if (lead.find(u"*/") != std::u16string_view::npos) return std::nullopt;
        // The rest of the line is judged from the end of the selection, not from the caret. A
        // closing line is offered only when that rest is blank.
        std::ptrdiff_t k = c + m;
        while (k < size(text) && isIndentBlank(unitAt(text, k))) ++k;
        const bool restBlank = k >= size(text) || unitAt(text, k) == u'\n' || unitAt(text, k) == u'\r' || unitAt(text, k) == 0;
        BlockCommentContinuation result{indent + u" * ", std::nullopt};
        if (restBlank && detail::blockCommentUnclosedAhead(c + m, text)) result.closingLine = indent + u" */";
        return result;
    }
    if (lead.starts_with(u"*") && !slice(text, first, size(text)).starts_with(u"*/")
        && detail::insideBlockCommentBefore(lineStart, text))
        return BlockCommentContinuation{indent + u"* ", std::nullopt};
    return std::nullopt;
}

} // namespace tamb
