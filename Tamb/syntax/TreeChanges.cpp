#include "syntax/TreeChanges.h"

#include "syntax/SharedSubtrees.h"
#include "syntax/TextPositions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tamb::syntax {

namespace {

// What a node's slot holds: the shared, immutable subtree's address, or a
// small leaf stored in place. A parse that reuses a subtree of the old
// tree shares it, so equal handles mean equal contents. This reads the
// one word tree-sitter hands out as the node's id.
uint64_t subtreeHandle(TSNode node)
{
    uint64_t handle = 0;
    std::memcpy(&handle, node.id, sizeof handle);
    return handle;
}

bool sameShape(const TSTreeCursor &oldCursor, TSNode oldNode, const TSTreeCursor &newCursor, TSNode newNode)
{
    return ts_node_start_byte(oldNode) == ts_node_start_byte(newNode) && ts_node_end_byte(oldNode) == ts_node_end_byte(newNode)
        && ts_node_symbol(oldNode) == ts_node_symbol(newNode) && ts_node_is_missing(oldNode) == ts_node_is_missing(newNode)
        && ts_tree_cursor_current_field_id(&oldCursor) == ts_tree_cursor_current_field_id(&newCursor);
}

TSRange byteRange(TSNode node)
{
    return {ts_node_start_point(node), ts_node_end_point(node), ts_node_start_byte(node), ts_node_end_byte(node)};
}

std::vector<TSRange> walkChangedRanges(const TSTree *oldTree, const TSTree *newTree, bool seekSharedRuns)
{
    std::vector<TSRange> ranges;
    if (!oldTree || !newTree) return ranges;
    TSNode oldRoot = ts_tree_root_node(oldTree);
    TSNode newRoot = ts_tree_root_node(newTree);
    TSTreeCursor oldCursor = ts_tree_cursor_new(oldRoot);
    TSTreeCursor newCursor = ts_tree_cursor_new(newRoot);
    auto report = [&ranges](TSNode node) { ranges.push_back(byteRange(node)); };

    if (subtreeHandle(oldRoot) == subtreeHandle(newRoot)) {
        // The very same tree: nothing changed.
    } else if (!sameShape(oldCursor, oldRoot, newCursor, newRoot)) {
        report(oldRoot);
        report(newRoot);
    } else {
        // Both cursors walk the children of a pair of nodes of one shape
        // side by side, matched by extent; the cursors themselves are the
        // stack, so deep trees need no recursion.
        bool hasOld = ts_tree_cursor_goto_first_child(&oldCursor);
        bool hasNew = ts_tree_cursor_goto_first_child(&newCursor);
        if (hasOld != hasNew) {
            // A leaf against a node with children.
            report(oldRoot);
            report(newRoot);
            hasOld = hasNew = false;
        }
        int depth = hasOld ? 1 : 0;
        while (depth > 0) {
            if (hasOld && hasNew) {
                TSNode oldNode = ts_tree_cursor_current_node(&oldCursor);
                TSNode newNode = ts_tree_cursor_current_node(&newCursor);
                // Most siblings are subtrees the new parse took over, at
                // the same place under parents of one shape, often whole
                // runs of them at once: those are passed by a seek.
                if (subtreeHandle(oldNode) == subtreeHandle(newNode) && ts_node_start_byte(oldNode) == ts_node_start_byte(newNode)
                    && ts_tree_cursor_current_field_id(&oldCursor) == ts_tree_cursor_current_field_id(&newCursor)) {
                    if (const SharedRunSkip skip = seekSharedRuns ? skipSharedSiblings(&oldCursor, &newCursor) : SharedRunSkip();
                        skip.skipped) {
                        hasOld = skip.hasOld;
                        hasNew = skip.hasNew;
                        continue;
                    }
                    hasOld = ts_tree_cursor_goto_next_sibling(&oldCursor);
                    hasNew = ts_tree_cursor_goto_next_sibling(&newCursor);
                    continue;
                }
                if (sameShape(oldCursor, oldNode, newCursor, newNode)) {
                    if (subtreeHandle(oldNode) != subtreeHandle(newNode)) {
                        const bool oldChildren = ts_tree_cursor_goto_first_child(&oldCursor);
                        const bool newChildren = ts_tree_cursor_goto_first_child(&newCursor);
                        if (oldChildren && newChildren) {
                            ++depth;
                            continue;
                        }
                        if (oldChildren) ts_tree_cursor_goto_parent(&oldCursor);
                        if (newChildren) ts_tree_cursor_goto_parent(&newCursor);
                        // A leaf against a node with children differs. Two
                        // leaves of one type over one extent differ only
                        // when the edit reached the old one (its text may
                        // have changed); otherwise the new parse merely
                        // took it again in another parse state, as it
                        // does around the nodes it cannot reuse whole.
                        if (oldChildren || newChildren || ts_node_has_changes(oldNode)) report(newNode);
                    }
                    hasOld = ts_tree_cursor_goto_next_sibling(&oldCursor);
                    hasNew = ts_tree_cursor_goto_next_sibling(&newCursor);
                    continue;
                }
                // Unmatched: report the one that ends first (both when they
                // end together) and move past it.
                const uint32_t oldEnd = ts_node_end_byte(oldNode);
                const uint32_t newEnd = ts_node_end_byte(newNode);
                if (oldEnd <= newEnd) {
                    report(oldNode);
                    hasOld = ts_tree_cursor_goto_next_sibling(&oldCursor);
                }
                if (newEnd <= oldEnd) {
                    report(newNode);
                    hasNew = ts_tree_cursor_goto_next_sibling(&newCursor);
                }
                continue;
            }
            for (; hasOld; hasOld = ts_tree_cursor_goto_next_sibling(&oldCursor)) report(ts_tree_cursor_current_node(&oldCursor));
            for (; hasNew; hasNew = ts_tree_cursor_goto_next_sibling(&newCursor)) report(ts_tree_cursor_current_node(&newCursor));
            ts_tree_cursor_goto_parent(&oldCursor);
            ts_tree_cursor_goto_parent(&newCursor);
            if (--depth == 0) break;
            hasOld = ts_tree_cursor_goto_next_sibling(&oldCursor);
            hasNew = ts_tree_cursor_goto_next_sibling(&newCursor);
        }
    }
    ts_tree_cursor_delete(&oldCursor);
    ts_tree_cursor_delete(&newCursor);
    return ranges;
}

} // namespace

std::vector<TSRange> changedRanges(const TSTree *oldTree, const TSTree *newTree)
{
    return walkChangedRanges(oldTree, newTree, true);
}

namespace detail {

std::vector<TSRange> changedRangesSiblingBySibling(const TSTree *oldTree, const TSTree *newTree)
{
    return walkChangedRanges(oldTree, newTree, false);
}

} // namespace detail

} // namespace tamb::syntax
