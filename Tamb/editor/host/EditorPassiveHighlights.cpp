#include "editor/host/EditorPassiveHighlights.h"

#include "editor/commands/KeywordPairs.h"
#include "editor/commands/PassiveHighlights.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/view/OverviewMarksView.h"
#include "syntax/TextPositions.h"
#include "syntax/TreeSitterHighlighter.h"

namespace tamb {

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
        std::vector<std::pair<int64_t, int64_t>> ranges;
        syntax::stringAndCommentRanges(*root, int64_t(window.end()), int64_t(window.location), ranges);
        spans.reserve(ranges.size());
        for (const auto &[start, end] : ranges) spans.emplace_back(std::ptrdiff_t(start), std::ptrdiff_t(end));
        return spans;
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
