#pragma once

#include "foundation/TextRange.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// Two editing aids that read the document text alone (UTF-16, offsets in
// UTF-16 units), with no language knowledge beyond quotes, comments and
// brackets.

struct PasteReindentation {
    TextRange range;          // the pasted text
    std::u16string replacement;

    friend bool operator==(const PasteReindentation &, const PasteReindentation &) = default;
};

// After a paste of several lines: how the pasted lines should be indented
// where they landed. `text` is the document with the paste already in it;
// `indentUnit` is a tab or the document's indentation width in blanks.
// Nothing when the paste holds a single line or needs no change.
std::optional<PasteReindentation> reindentPastedText(std::ptrdiff_t pasteLocation, std::ptrdiff_t pastedLength,
                                                     std::u16string_view indentUnit, std::u16string_view text);

struct BlockCommentContinuation {
    std::u16string text;                       // goes after the new line break
    std::optional<std::u16string> closingLine; // goes on a further line after the caret

    friend bool operator==(const BlockCommentContinuation &, const BlockCommentContinuation &) = default;
};

// Enter inside a block comment: what starts the new line (" * " under a
// fresh "/*", "* " under a "*" line) and, for a comment not yet closed, its
// closing line.
std::optional<BlockCommentContinuation> blockCommentContinuation(std::ptrdiff_t caretLocation, std::ptrdiff_t selectionLength,
                                                                 std::u16string_view text);

namespace detail {

// Inner steps, exposed for tests.

// Just after the first line break (LF, CR, or CR LF as one) inside the range.
std::optional<std::ptrdiff_t> firstLineBreakEnd(std::ptrdiff_t location, std::ptrdiff_t length, std::u16string_view text);

// One flag per unit of text[stretchStart, stretchEnd): false inside quoted
// strings and comments. Units outside the stretch count as code.
struct CodeMask {
    std::ptrdiff_t start = 0;
    std::vector<bool> flags;
    bool isCode(std::ptrdiff_t location) const;
};
CodeMask codeMask(std::ptrdiff_t stretchStart, std::ptrdiff_t stretchEnd, std::u16string_view text);

// Openers minus closers among the code units of the range; may be negative.
int bracketDepth(TextRange range, std::u16string_view text, const CodeMask &mask);

// The blanks and tabs that start the location's line, before the location.
std::u16string indentationBefore(std::ptrdiff_t location, std::u16string_view text);

bool blockCommentUnclosedAhead(std::ptrdiff_t location, std::u16string_view text);
bool insideBlockCommentBefore(std::ptrdiff_t location, std::u16string_view text);

} // namespace detail

} // namespace tamb
