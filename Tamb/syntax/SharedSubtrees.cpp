#include "syntax/SharedSubtrees.h"

// The runtime's private records (built apart from the unity batches: their
// macros and short names are theirs alone).
extern "C" {
#include "language.h"
#include "tree.h"
#include "tree_cursor.h"
}

#include <cstdint>
#include <cstring>

namespace tamb::syntax {

namespace {

const TreeCursor &records(const TSTreeCursor *cursor)
{
    return *reinterpret_cast<const TreeCursor *>(cursor);
}

const TreeCursorEntry &entryAt(const TreeCursor &cursor, uint32_t level)
{
    return cursor.stack.contents[level];
}

// The word a subtree's slot holds: equal words, equal subtrees.
uint64_t slotWord(const Subtree *subtree)
{
    uint64_t word = 0;
    std::memcpy(&word, subtree, sizeof word);
    return word;
}

// As the runtime tells a visible level of its cursor.
bool levelVisible(const TreeCursor &cursor, uint32_t level)
{
    const TreeCursorEntry &entry = entryAt(cursor, level);
    if (level == 0 || ts_subtree_visible(*entry.subtree)) return true;
    if (ts_subtree_extra(*entry.subtree)) return false;
    const TreeCursorEntry &parent = entryAt(cursor, level - 1);
    return ts_language_alias_at(cursor.tree->language, parent.subtree->ptr->production_id, entry.structural_child_index) != 0;
}

uint32_t visibleParentLevel(const TreeCursor &cursor)
{
    uint32_t level = cursor.stack.size - 1;
    while (level > 0 && !levelVisible(cursor, --level)) {
    }
    return level;
}

// The field that the hidden levels from `level` up to the visible parent
// give a node whose own levels below give it none, as the runtime's field
// lookup walks them.
TSFieldId fieldFromAbove(const TreeCursor &cursor, uint32_t level, uint32_t parentLevel)
{
    for (; level > parentLevel; --level) {
        const TreeCursorEntry &entry = entryAt(cursor, level);
        if (ts_subtree_extra(*entry.subtree)) return 0;
        const TSFieldMapEntry *map = nullptr;
        const TSFieldMapEntry *end = nullptr;
        ts_language_field_map(cursor.tree->language, entryAt(cursor, level - 1).subtree->ptr->production_id, &map, &end);
        for (; map < end; ++map) {
            if (!map->inherited && map->child_index == entry.structural_child_index) return map->field_id;
        }
    }
    return 0;
}

// Moves the cursor to the first visible node after the hidden node at
// `level`, when it still lies under the visible parent.
bool seekPast(TSTreeCursor *handle, uint32_t level, uint32_t parentLevel)
{
    const TreeCursor &cursor = records(handle);
    const TreeCursorEntry &hidden = entryAt(cursor, level);
    const TreeCursorEntry &parent = entryAt(cursor, parentLevel);
    const uint32_t after = hidden.descendant_index + ts_subtree_visible_descendant_count(*hidden.subtree);
    const uint32_t parentEnd = parent.descendant_index + 1 + ts_subtree_visible_descendant_count(*parent.subtree);
    if (after >= parentEnd) return false;
    ts_tree_cursor_goto_descendant(handle, after);
    return true;
}

} // namespace

SharedRunSkip skipSharedSiblings(TSTreeCursor *oldCursor, TSTreeCursor *newCursor)
{
    const TreeCursor &oldRecords = records(oldCursor);
    const TreeCursor &newRecords = records(newCursor);
    if (oldRecords.stack.size < 2 || newRecords.stack.size < 2) return {};
    const uint32_t oldTop = oldRecords.stack.size - 1;
    const uint32_t newTop = newRecords.stack.size - 1;
    const uint32_t oldParent = visibleParentLevel(oldRecords);
    const uint32_t newParent = visibleParentLevel(newRecords);
    // The highest hidden ancestor shared at the same place. The current
    // nodes are shared, so the levels between lie along one path.
    uint32_t shared = 0;
    for (uint32_t up = 1; oldTop - up > oldParent && newTop - up > newParent; ++up) {
        const TreeCursorEntry &oldEntry = entryAt(oldRecords, oldTop - up);
        const TreeCursorEntry &newEntry = entryAt(newRecords, newTop - up);
        if (slotWord(oldEntry.subtree) != slotWord(newEntry.subtree) || oldEntry.position.bytes != newEntry.position.bytes) break;
        shared = up;
    }
    if (shared == 0) return {};
    const uint32_t oldLevel = oldTop - shared;
    const uint32_t newLevel = newTop - shared;
    if (fieldFromAbove(oldRecords, oldLevel, oldParent) != fieldFromAbove(newRecords, newLevel, newParent)) return {};
    SharedRunSkip skip;
    skip.skipped = true;
    skip.hasOld = seekPast(oldCursor, oldLevel, oldParent);
    skip.hasNew = seekPast(newCursor, newLevel, newParent);
    return skip;
}

} // namespace tamb::syntax
