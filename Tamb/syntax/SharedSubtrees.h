#pragma once

#include <tree_sitter/api.h>

namespace tamb::syntax {

// Where two cursors stand after skipping what two trees share.
struct SharedRunSkip {
    bool skipped = false; // false: nothing larger than the current nodes is shared
    bool hasOld = false;  // the old cursor stands on a next sibling
    bool hasNew = false;  // the new cursor stands on a next sibling
};

// Both cursors stand on visible nodes that are the very same subtree, at
// the same place and with the same field, under parents of one shape. A
// long run of siblings (a file's statements) hangs under hidden repetition
// nodes, and a reparse takes over whole hidden nodes unchanged: when a
// hidden ancestor of the current nodes is shared too, at the same place,
// and the levels above it give its nodes the same field, every visible
// sibling inside it is the same on both sides. The cursors then move, each
// by a seek, to the first sibling after it; a cursor with no sibling left
// stays where it is. Reads the runtime's own cursor and subtree records,
// which the public interface does not open.
SharedRunSkip skipSharedSiblings(TSTreeCursor *oldCursor, TSTreeCursor *newCursor);

} // namespace tamb::syntax
