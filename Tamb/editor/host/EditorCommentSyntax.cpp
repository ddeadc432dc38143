#include "editor/host/EditorCommentSyntax.h"

#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "syntax/TreeSitterHighlighter.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <filesystem>

namespace tamb {

std::optional<editor::CommentSyntax> editorCommentSyntax(EditorCoordinator &coordinator, std::ptrdiff_t offset)
{
    if (coordinator.highlighting) {
        syntax::TreeSitterHighlighter &highlighter = coordinator.highlighting->highlighter();
        if (highlighter.hasLanguage() && highlighter.languageID()) {
            std::vector<editor::CommentSyntax::InjectedRange> injected;
            // Embedded ranges come only from a tree in step with the text.
            for (const auto &block : highlighter.commentInjectionsAt(offset))
                injected.push_back({{block.range.location, block.range.length}, wordloom::CodeLanguage::languageNamed(block.language)});
            return editor::CommentSyntax::atLocation(offset, wordloom::CodeLanguage::of(*highlighter.languageID()), injected);
        }
    }
    std::optional<std::filesystem::path> url;
    if (auto pane = coordinator.pane(); pane && pane->openedURL()) url = std::filesystem::path(*pane->openedURL());
    return editor::CommentSyntax::forFile(url);
}

} // namespace tamb
