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
bool downToStringOrComment(TSTreeCursor &cursor, uint32_t byte)
{
    for (;;) {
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
            found = holds(ts_tree_cursor_current_node(&cursor), byte);
        } while (!found && ts_tree_cursor_goto_next_sibling(&cursor));
        if (!found) return false;
    }
}

struct StringAndCommentTest {
    explicit StringAndCommentTest(TSNode root) : root(root), top(ts_tree_cursor_new(root)) {}
    ~StringAndCommentTest() { ts_tree_cursor_delete(&top); }
    StringAndCommentTest(const StringAndCommentTest &) = delete;
    StringAndCommentTest &operator=(const StringAndCommentTest &) = delete;

    bool contains(std::ptrdiff_t offset)
    {
        if (offset < 0) return false;
        const uint32_t byte = syntax::byteOffset(offset);
        if (!holds(root, byte)) return false;
        if (isStringOrComment(root)) return true;
        if (!placed) {
            // Once: the root's child at the first place asked.
            if (ts_tree_cursor_goto_first_child_for_byte(&top, byte) < 0) return fromRoot(byte);
            placed = true;
        }
        // Then by steps to the neighbours of the child found last.
        while (ts_node_end_byte(ts_tree_cursor_current_node(&top)) <= byte)
            if (!ts_tree_cursor_goto_next_sibling(&top)) return fromRoot(byte);
        while (ts_node_start_byte(ts_tree_cursor_current_node(&top)) > byte)
            if (!ts_tree_cursor_goto_previous_sibling(&top)) return fromRoot(byte);
        if (!holds(ts_tree_cursor_current_node(&top), byte)) return false; // between the root's children
        TSTreeCursor down = ts_tree_cursor_copy(&top);
        const bool inside = downToStringOrComment(down, byte);
        ts_tree_cursor_delete(&down);
        return inside;
    }

    // The whole way down from the root, for a place the steps cannot reach.
    bool fromRoot(uint32_t byte) const
    {
        TSTreeCursor down = ts_tree_cursor_new(root);
        const bool inside = downToStringOrComment(down, byte);
        ts_tree_cursor_delete(&down);
        return inside;
    }

    TSNode root;
    TSTreeCursor top;
    bool placed = false;
};

} // namespace

std::function<bool(std::ptrdiff_t)> stringAndCommentTest(TSNode root)
{
    auto test = std::make_shared<StringAndCommentTest>(root);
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
