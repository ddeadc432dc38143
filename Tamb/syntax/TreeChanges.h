#pragma once

#include "syntax/TextSource.h"

#include <tree_sitter/api.h>

#include <vector>

namespace tamb::syntax {

// Tree-sitter's changed ranges between an edited tree and the tree parsed
// from it, in bytes.
std::vector<TSRange> changedRanges(const TSTree *oldTree, const TSTree *newTree);

// The ranges (UTF-16 units, ordered, possibly overlapping) of the visible
// nodes that differ between an edited tree and the tree parsed from it:
// a node whose type, field, extent or "missing" mark differs, with its
// whole range in either tree, inside subtrees that hold errors. Subtrees
// that the new parse took over from the old tree unchanged, and subtrees
// without errors on either side (which tree-sitter's changed ranges see
// rightly), are skipped without being walked.
//
// Tree-sitter's own changed ranges take two subtrees of the same type,
// size and parse state to be equal without looking inside; after error
// recovery their insides can still differ (a keyword in an error node
// that became a name), and colours hang on those insides.
std::vector<TextRange> rebuiltNodeRanges(const TSTree *oldTree, const TSTree *newTree);

} // namespace tamb::syntax
