#pragma once

#include "syntax/TextSource.h"

#include "WordloomLanguages/TreeSitterQuery.h"

#include <tree_sitter/api.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tamb::syntax {

// Building blocks of the highlighter's own passes for markdown, JSDoc and
// makefiles.

// Built-in queries, compiled on first request for the grammar given and
// kept; a failure keeps nothing, so the next request tries again.
wordloom::QueryHandle linkLabelDefinitionQuery(const TSLanguage *markdownGrammar);
wordloom::QueryHandle referenceLinkQuery(const TSLanguage *markdownInlineGrammar);

// "[Foo  Bar]" -> "foo bar".
std::string normalizedLinkLabel(std::u16string_view label);

struct EmphasisRun {
    TextRange range;
    uint8_t bits = 0; // 1 emphasis, 2 strong, 3 both
    friend bool operator==(const EmphasisRun &, const EmphasisRun &) = default;
};
// The emphasis and strong emphasis of an inline Markdown tree over `range`.
std::vector<EmphasisRun> emphasisRuns(const TSTree *tree, TextRange range);

// Per line that begins before the end of the range: the part of its
// content (no terminator) inside the range.
std::vector<TextRange> lineContentRanges(const TextSource &text, TextRange range);
// The code of "@example" blocks inside a JSDoc comment. Lines are read
// as written, or with `skipDecoration` from after their leading spaces,
// tabs and one "* " (the usual decoration of a comment's lines).
std::vector<TextRange> jsdocExampleRanges(const TextSource &text, TextRange commentRange, bool skipDecoration = false);
// The first "*" of every line (after spaces and tabs) becomes a space.
std::u16string blankCommentAsterisks(std::u16string_view text);
// Variable expansions inside the bodies of make `define` directives.
std::vector<TextRange> findMakeDefineExpansions(const TSTree *tree, const TextSource &text, const TSLanguage *makeGrammar);

} // namespace tamb::syntax
