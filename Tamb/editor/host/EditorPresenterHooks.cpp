/*
 * Fills in the callbacks through which the diagnostics presenter asks about comments, line endings
 * and the syntax tree, and gives the text view its lookup for local definitions. Each callback
 * holds the coordinator weakly and locks it per call, so a stored callback neither keeps the
 * editor alive nor outlasts it dangerously; once it is gone, the answer is false, empty or
 * nullopt. The text view must already be in place when this runs, or its lookup is not installed.
 */
#include "editor/host/EditorPresenterHooks.h"

#include "editor/host/EditorCommentSyntax.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/view/EditorTextView.h"
#include "syntax/TreeSitterHighlighter.h"

namespace tamb {

void installEditorPresenterHooks(const std::shared_ptr<EditorCoordinator> &coordinator)
{
    std::weak_ptr<EditorCoordinator> weak = coordinator;
    DiagnosticsPresenter::Services &services = coordinator->diagnostics().services;
    services.isInComment = [weak](int64_t offset) {
        auto strong = weak.lock();
        return strong && strong->highlighting && strong->highlighting->highlighter().isInComment(offset);
    };
    services.usesHtmlComments = [weak](int64_t offset) {
        auto strong = weak.lock();
        if (!strong || !strong->highlighting) return false;
        // Asked per offset, since one document can mix languages with different comment forms.
        const auto syntax = editorCommentSyntax(*strong, std::ptrdiff_t(offset));
        return syntax && syntax->id == "html";
    };
    services.lineEnding = [weak]() -> std::u16string {
        auto strong = weak.lock();
        auto *view = strong ? dynamic_cast<EditorTextView *>(strong->textView.data()) : nullptr;
        // Empty means no line ending is configured, which differs from a configured line feed:
        // that one leaves the switch and returns "\n".
        if (!view || !view->configuredLineEnding) return {};
        switch (*view->configuredLineEnding) {
        case wordloom::LineEnding::carriageReturn: return u"\r";
        case wordloom::LineEnding::carriageReturnLineFeed: return u"\r\n";
        case wordloom::LineEnding::lineFeed: break;
        }
        return u"\n";
    };

    services.syncedSyntaxRoot = [weak](wordloom::TextRange range) -> std::optional<TSNode> {
        auto strong = weak.lock();
        if (!strong || !strong->highlighting) return std::nullopt;
        // The presenter's range type is rebuilt as the highlighter's, with location and length
        // unchanged.
        return strong->highlighting->highlighter().syncedRootNodeFor(TextRange{range.location, range.length});
    };

    if (auto *view = dynamic_cast<EditorTextView *>(coordinator->textView.data())) {
        view->localDefinitionRangeAt = [weak](wordloom::TextOffset offset) -> std::optional<wordloom::TextRange> {
            auto strong = weak.lock();
            if (!strong || !strong->textView) return std::nullopt;
            return strong->diagnostics().nginxDefinitionRangeAt(int64_t(offset));
        };
    }
}

} // namespace tamb
