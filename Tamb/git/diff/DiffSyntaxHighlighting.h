#pragma once

#include "git/diff/DiffSyntaxColoring.h"

#include "syntax/IncrementalSpans.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace tamb {

struct SyntaxTheme;

// Colouring both sides of a diff with the syntax highlighter. Pure
// functions of their arguments (apart from the caller's incremental
// highlighter), safe on any thread; each parses with its own parser.
namespace DiffSyntaxColoring {

// A new side's incremental highlighter kept by its owner between
// colourings (a tab's, over its edits).
using IncrementalHighlighter = std::unique_ptr<syntax::TreeSitterHighlighter::IncrementalSpans>;

// Colours only the shown rows: each run of rows between hunk rows is
// joined into one text per side and highlighted once. The new side keys
// context and addition rows by new line; the old side keys removal rows by
// old line (its context rows are parsed but get no entry). `url` chooses
// the language.
SideSpans rowSpans(const DiffDocument &document, const std::filesystem::path &url, const SyntaxTheme &theme);

// Colours both whole side texts, every line of each, once every row is
// found to agree exactly with the side line it claims; none (and nothing
// computed) at the first row that does not. The new side goes through
// `incremental` when it was made for the same token and appearance, else a
// new one is made into the slot (cleared when none can be made). Given old
// spans are used unchanged.
std::optional<SideSpans> wholeFileSpans(const DiffDocument &document, const DiffDocument::Sides &sides,
                                        const std::filesystem::path &url, const SyntaxTheme &theme,
                                        const std::string &themeToken, bool dark, const LineSpans *oldSpans,
                                        IncrementalHighlighter &incremental);

// A colouring without any stored record: whole-file for a document with
// sides when its rows agree, else by rows, in the current theme.
SideSpans spans(const DiffDocument &document, const std::filesystem::path &url, bool dark);

} // namespace DiffSyntaxColoring

} // namespace tamb
