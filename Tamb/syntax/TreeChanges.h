#pragma once

#include "syntax/TextSource.h"

#include <tree_sitter/api.h>

#include <vector>

namespace tamb::syntax {

// The ranges (bytes, in no particular order, possibly overlapping) where an
// edited tree and the tree parsed from it differ: every visible node whose
// type, field, extent or "missing" mark differs, with its whole range in
// either tree, and every leaf of the old tree that the edit reached.
// Subtrees that the new parse took over from the old tree unchanged are
// skipped without being walked, so a small edit costs about the depth of
// the tree times its fan-out.
//
// It stands in for tree-sitter's own changed ranges, for two reasons.
// Those take two subtrees of the same type, size and parse state to be
// equal without looking inside, when after error recovery their insides
// can still differ (a keyword in an error node that became a name), and
// colours hang on those insides. And on grammars with an external scanner
// they cost as much as the reparse, looking the last external token up
// again at every step of their walk.
// Runs of siblings that both trees share whole (a file's statements under
// the grammar's hidden repetition nodes) are passed by a seek.
std::vector<TSRange> changedRanges(const TSTree *oldTree, const TSTree *newTree);

namespace detail {

// The same walk stepping through every shared sibling one by one, without
// the seeks: the plain form the tests hold `changedRanges` to.
std::vector<TSRange> changedRangesSiblingBySibling(const TSTree *oldTree, const TSTree *newTree);

} // namespace detail

} // namespace tamb::syntax
