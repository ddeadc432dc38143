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

std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> stringAndCommentSpansInWindow(TSNode root, TextRange window)
{
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> spans;
    const std::ptrdiff_t windowStart = window.location;
    const std::ptrdiff_t windowEnd = window.end();
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    for (;;) {
        const TSNode node = ts_tree_cursor_current_node(&cursor);
        const auto start = std::ptrdiff_t(syntax::unitOffset(ts_node_start_byte(node)));
        const auto end = std::ptrdiff_t(syntax::unitOffset(ts_node_end_byte(node)));
        // Siblings come in document order: once one starts past the window,
        // so do the rest.
        const bool pastWindow = start >= windowEnd;
        bool descended = false;
        if (!pastWindow && end > windowStart) {
            const char *type = ts_node_type(node);
            if (type && (std::strstr(type, "string") || std::strstr(type, "comment"))) {
                spans.emplace_back(start, end);
            } else if (ts_tree_cursor_goto_first_child_for_byte(&cursor, syntax::byteOffset(windowStart)) >= 0) {
                descended = true;
            } else {
                // The skip finds nothing when the window's start lies in a
                // hidden token that ends a hidden node; then every child is
                // looked at (each is checked above).
                descended = ts_tree_cursor_goto_first_child(&cursor);
            }
        }
        if (descended) continue;
        bool moved = !pastWindow && ts_tree_cursor_goto_next_sibling(&cursor);
        while (!moved && ts_tree_cursor_goto_parent(&cursor)) moved = ts_tree_cursor_goto_next_sibling(&cursor);
        if (!moved) break;
    }
    ts_tree_cursor_delete(&cursor);
    return spans;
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
    highlights->stringAndCommentSpans = [weak](TextRange window) {
        editor::PassiveHighlights::Spans spans;
        auto strong = weak.lock();
        if (!strong || !strong->highlighting) return spans;
        // Only a tree that matches the text says where its strings are.
        const std::optional<TSNode> root = strong->highlighting->highlighter().syncedRootNode();
        if (!root) return spans;
        return stringAndCommentSpansInWindow(*root, window);
    };
    highlights->syntaxPairAtCaret = [weak](std::ptrdiff_t caret) -> std::optional<editor::PassiveHighlights::MatchPair> {
        auto strong = weak.lock();
        if (!strong || !strong->highlighting) return std::nullopt;
        const syntax::TreeSitterHighlighter &highlighter = strong->highlighting->highlighter();
        const std::optional<TSNode> root = highlighter.syncedRootNode();
        if (!root) return std::nullopt;
        const auto pair = editor::matchKeywordPair(*root, highlighter.languageID(), caret);
        if (!pair) return std::nullopt;
        return editor::PassiveHighlights::MatchPair{pair->first, pair->second};
    };
    coordinator->services.updateBracketMatch = [weak] {
        if (auto strong = weak.lock(); strong && strong->passiveHighlights) strong->passiveHighlights->updateBracketMatch();
    };
    coordinator->services.updateOccurrences = [weak] {
        if (auto strong = weak.lock(); strong && strong->passiveHighlights) strong->passiveHighlights->updateOccurrences();
    };
    coordinator->services.forgetOccurrenceKey = [weak] {
        if (auto strong = weak.lock(); strong && strong->passiveHighlights) strong->passiveHighlights->noteEdit();
    };
    coordinator->passiveHighlights = std::move(highlights);
}

} // namespace tamb
