/*
 * Collects what CommentSyntax::forEditor() decides from: the document's language, the embedded
 * ranges around the offset and the file's path. The choice itself is made there.
 */
#include "editor/host/EditorCommentSyntax.h"

#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "syntax/TreeSitterHighlighter.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <filesystem>

namespace tamb {

std::optional<editor::CommentSyntax> editorCommentSyntax(EditorCoordinator &coordinator, std::ptrdiff_t offset)
{
    // Stays null, with no ranges gathered, unless a highlighter exists and has both a language and
    // its ID; the path is then all there is to go by.
    const wordloom::CodeLanguage *language = nullptr;
    std::vector<editor::CommentSyntax::InjectedRange> injected;
    if (coordinator.highlighting) {
        syntax::TreeSitterHighlighter &highlighter = coordinator.highlighting->highlighter();
        if (highlighter.hasLanguage() && highlighter.languageID()) {
            language = &wordloom::CodeLanguage::of(*highlighter.languageID());
            // Embedded ranges come only from a tree in step with the text.
            for (const auto &block : highlighter.commentInjectionsAt(offset))
                injected.push_back({{block.range.location, block.range.length}, wordloom::CodeLanguage::languageNamed(block.language)});
        }
    }
    // Passed even when the language is known, and left empty for a pane that is gone or has no
    // file.
    std::optional<std::filesystem::path> url;
    if (auto pane = coordinator.pane(); pane && pane->openedURL()) url = std::filesystem::path(*pane->openedURL());
    return editor::CommentSyntax::forEditor(offset, language, injected, url);
}

} // namespace tamb
