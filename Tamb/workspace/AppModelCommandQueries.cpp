// The window's answers to the menus and to quick open's command mode:
// whether the block-comment command applies, the line of the current
// back/forward stop, and the commands offered, most recent first.

#include "workspace/AppModel.h"

#include "editor/commands/CommentSyntax.h"
#include "editor/commands/MultiCursorEngine.h"
#include "editor/model/EditorTextSnapshot.h"
#include "workspace-tools/FileNode.h"
#include "foundation/DefaultsStore.h"

namespace tamb {

bool AppModel::canToggleBlockComment() const
{
    auto documentPane = activeDocumentPane();
    if (!documentPane) return false;
    // A live editor knows the language at its caret (an embedded one too).
    if (const auto engine = documentPane->multiCursor.lock()) return engine->canToggleBlockComment();
    if (!documentPane->openedURL()) return false;
    const std::optional<editor::CommentSyntax> syntax =
        editor::CommentSyntax::forFile(std::filesystem::path(*documentPane->openedURL()));
    return syntax && syntax->block;
}

bool AppModel::canShowDiff(const EditorTab &tab) const
{
    if (tab.kind == TabKind::Diff) return true;
    if (tab.kind != TabKind::Document) return false;
    return tab.gitDiffOnDisk() || m_panes.isNewInGit(tab);
}

std::optional<long long> AppModel::caretLine() const
{
    auto pane = activeDocumentPane();
    if (!pane || !pane->editorTextSnapshot) return std::nullopt;
    const std::optional<EditorTextSnapshot> snapshot = pane->editorTextSnapshot();
    if (!snapshot || !snapshot->cursor) return std::nullopt;
    return snapshot->cursor->line;
}

std::vector<PaletteCommand> AppModel::quickActionCommands()
{
    std::vector<PaletteCommand> offered;
    if (hooks.paletteCommands) {
        for (PaletteCommand &command : hooks.paletteCommands()) {
            if (command.isEnabled && !command.isEnabled(*this)) continue;
            if (command.dynamicTitle) {
                command.title = command.dynamicTitle(*this);
                command.dynamicTitle = nullptr;
            }
            offered.push_back(std::move(command));
        }
    }
    return orderCommandsByRecents(std::move(offered), m_core.services.defaults->stringArray("quickAction.recentCommands").value_or(std::vector<std::string>{}));
}

} // namespace tamb
