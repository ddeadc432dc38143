#pragma once

#include "foundation/TextRange.h"

#include "WordloomLanguages/TreeSitterLanguage.h"

#include <tree_sitter/api.h>

#include <optional>
#include <utility>

namespace tamb::editor {

// The keyword or tag at the caret and its partner in the block around it:
// a Ruby method's "def" and its "end", a bash "if" and its "elif", an HTML
// element's start and end tag names. `root` is the document's syntax tree,
// parsed from UTF-16 text. None for languages without block keywords
// (only bash, HTML, Lua and Ruby have them), or outside every block.
std::optional<std::pair<TextRange, TextRange>> matchKeywordPair(TSNode root, std::optional<wordloom::TreeSitterLanguage> language,
                                                                std::ptrdiff_t caret);

} // namespace tamb::editor
