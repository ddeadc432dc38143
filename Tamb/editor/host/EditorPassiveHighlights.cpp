#include "editor/host/EditorPassiveHighlights.h"

#include "editor/commands/KeywordPairs.h"
#include "editor/commands/PassiveHighlights.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/view/OverviewMarksView.h"
#include "syntax/TextPositions.h"
#include "syntax/TreeSitterHighlighter.h"

#include <cstring>

namespace tamb {

namespace {

bool isStringOrComment(TSNode node)
{
    const char *type = ts_node_type(node);
    return type && (std::strstr(type, "string") || std::strstr(type, "comment"));
}

bool holds(TSNode node, uint32_t byte)
{
    return ts_node_start_byte(node) <= byte && byte < ts_node_end_byte(node);
}

// Down from the cursor's node along the nodes that hold `byte`: true at the
// first string or comment on the way.
bool downToStringOrComment(TSTreeCursor &cursor, uint32_t byte, uint64_t *steps)
{
    for (;;) {
        if (steps) ++*steps;
        const TSNode node = ts_tree_cursor_current_node(&cursor);
        if (isStringOrComment(node)) return true;
        if (ts_tree_cursor_goto_first_child_for_byte(&cursor, byte) >= 0) {
            if (!holds(ts_tree_cursor_current_node(&cursor), byte)) return false; // between children
            continue;
        }
        // The skip finds nothing when the byte lies in a hidden token that
        // ends a hidden node; the children are looked at one by one.
        if (!ts_tree_cursor_goto_first_child(&cursor)) return false;
        bool found = false;
        do {
            if (steps) ++*steps;
            found = holds(ts_tree_cursor_current_node(&cursor), byte);
        } while (!found && ts_tree_cursor_goto_next_sibling(&cursor));
        if (!found) return false;
    }
}

struct StringAndCommentTest {
    StringAndCommentTest(TSNode root, uint64_t *steps) : root(root), top(ts_tree_cursor_new(root)), deep(ts_tree_cursor_new(root)), steps(steps) {}
    ~StringAndCommentTest()
    {
        ts_tree_cursor_delete(&top);
        ts_tree_cursor_delete(&deep);
    }
    StringAndCommentTest(const StringAndCommentTest &) = delete;
    StringAndCommentTest &operator=(const StringAndCommentTest &) = delete;

    bool contains(std::ptrdiff_t offset)
    {
        if (offset < 0) return false;
        const uint32_t byte = syntax::byteOffset(offset);
        if (!holds(root, byte)) return false;
        if (isStringOrComment(root)) return true;
        // A scan asks place after place a few units apart: in a nest
        // thousands of levels deep each descent from the root's child would
        // walk the whole nest again, so the next place is found up from the
        // node the last descent ended on (every node above it was passed on
        // the way down, none a string or a comment), as far as the
        // root's child it is in.
        if (placed) {
            const TSNode topNode = ts_tree_cursor_current_node(&top);
            while (!holds(ts_tree_cursor_current_node(&deep), byte) && !ts_node_eq(ts_tree_cursor_current_node(&deep), topNode)) {
                if (!ts_tree_cursor_goto_parent(&deep)) break;
                if (steps) ++*steps;
            }
            if (holds(ts_tree_cursor_current_node(&deep), byte)) return downToStringOrComment(deep, byte, steps);
        } else {
            // Once: the root's child at the first place asked.
            if (ts_tree_cursor_goto_first_child_for_byte(&top, byte) < 0) return fromRoot(byte);
            placed = true;
        }
        // Then by steps to the neighbours of the child found last.
        while (ts_node_end_byte(ts_tree_cursor_current_node(&top)) <= byte)
            if (!ts_tree_cursor_goto_next_sibling(&top)) return fromRoot(byte);
        while (ts_node_start_byte(ts_tree_cursor_current_node(&top)) > byte)
            if (!ts_tree_cursor_goto_previous_sibling(&top)) return fromRoot(byte);
        ts_tree_cursor_reset_to(&deep, &top);
        if (!holds(ts_tree_cursor_current_node(&top), byte)) return false; // between the root's children
        return downToStringOrComment(deep, byte, steps);
    }

    // The whole way down from the root, for a place the steps cannot reach.
    bool fromRoot(uint32_t byte) const
    {
        TSTreeCursor down = ts_tree_cursor_new(root);
        const bool inside = downToStringOrComment(down, byte, steps);
        ts_tree_cursor_delete(&down);
        return inside;
    }

    TSNode root;
    // The root's child found last, and the node the last descent in it ended on.
    TSTreeCursor top;
    TSTreeCursor deep;
    bool placed = false;
    uint64_t *steps;
};

} // namespace

std::function<bool(std::ptrdiff_t)> stringAndCommentTest(TSNode root, uint64_t *steps)
{
    auto test = std::make_shared<StringAndCommentTest>(root, steps);
    return [test](std::ptrdiff_t offset) { return test->contains(offset); };
}

void installPassiveHighlights(const std::shared_ptr<EditorCoordinator> &coordinator, OverviewMarksView *ruler)
{
    auto highlights = std::make_shared<editor::PassiveHighlights>();
    highlights->setTextView(coordinator->textView);
    highlights->setOverviewMarks(ruler);
    highlights->occurrenceHighlightEnabled = coordinator->occurrenceHighlightEnabled;
    highlights->bracketMatchingEnabled = coordinator->bracketMatchingEnabled;
    highlights->lastDark = coordinator->lastMatchDark;

    std::weak_ptr<EditorCoordinator> weak = coordinator;
    highlights->stringAndCommentTest = [weak](TextRange window) -> editor::PassiveHighlights::PlaceTest {
        auto strong = weak.lock();
        if (!strong || !strong->highlighting) return nullptr;
        // Only a tree that matches the text says where its strings are.
        const std::optional<TSNode> root = strong->highlighting->highlighter().syncedRootNodeFor(window);
        if (!root) return nullptr;
        return stringAndCommentTest(*root);
    };
    highlights->syntaxPairAtCaret = [weak](std::ptrdiff_t caret) -> std::optional<editor::PassiveHighlights::MatchPair> {
        auto strong = weak.lock();
        if (!strong || !strong->highlighting) return std::nullopt;
        const syntax::TreeSitterHighlighter &highlighter = strong->highlighting->highlighter();
        const std::optional<TSNode> root = highlighter.syncedRootNodeFor({caret, 0});
        if (!root) return std::nullopt;
        const auto pair = editor::matchKeywordPair(*root, highlighter.languageID(), caret);
        if (!pair) return std::nullopt;
        return editor::PassiveHighlights::MatchPair{pair->first, pair->second};
    };
    coordinator->services.updateBracketMatch = [weak] {
        if (auto strong = weak.lock(); strong && strong->passiveHighlights) strong->passiveHighlights->updateBracketMatch();
    };
    // Brackets in strings and keyword pairs need the tree: a caret that
    // moved while a released tree came back is matched again once it has.
    if (coordinator->highlighting) {
        coordinator->highlighting->highlighter().onReleasedTreeRestored = [weak] {
            if (auto strong = weak.lock(); strong && strong->passiveHighlights) strong->passiveHighlights->updateBracketMatch();
        };
    }
    coordinator->services.updateOccurrences = [weak] {
        if (auto strong = weak.lock(); strong && strong->passiveHighlights) strong->passiveHighlights->updateOccurrences();
    };
    coordinator->services.forgetOccurrenceKey = [weak] {
        if (auto strong = weak.lock(); strong && strong->passiveHighlights) strong->passiveHighlights->noteEdit();
    };
    coordinator->passiveHighlights = std::move(highlights);
}

} // namespace tamb
