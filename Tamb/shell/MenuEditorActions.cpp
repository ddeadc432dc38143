#include "shell/MenuEditorActions.h"

#include <functional>

#include "editor/commands/MultiCursorEngine.h"
#include "editor/model/EditorPane.h"
#include "shell/AppDelegate.h"
#include "shell/KeyboardHolder.h"
#include "shell/MenuCommands.h"
#include "shell/MenuRouter.h"
#include "workspace/AppModel.h"

#include <optional>
#include <string_view>

namespace tamb::shell {

namespace {

// The active pane's selection as the ask verbs take it; none when there is
// none or it is blank.
std::optional<SelectionAskContext> activeSelection(const AppModel &model)
{
    auto pane = model.activePane();
    const auto source = pane ? pane->selectionAskContext() : nullptr;
    if (!source) return std::nullopt;
    std::optional<SelectionAskContext> context = source();
    if (!context || context->isBlank()) return std::nullopt;
    return context;
}

// The live editor the Editor menu's commands reach: the active document
// pane's, while the active pane shows a document (a diff, chat or
// terminal in front takes none of them).
std::shared_ptr<editor::MultiCursorEngine> menuEditor(const AppModel &model)
{
    if (model.panesAndTabs().activeTabIsNonDocument()) return nullptr;
    auto pane = model.activeDocumentPane();
    return pane ? pane->multiCursor.lock() : nullptr;
}

// The same editor while it holds the keyboard of its window, or lent it to
// the menu or quick open the command was chosen in. A command that edits
// text acts on nothing else: typed while the file tree, a list, a field, a
// chat or a terminal has the keys, its chord is theirs, and the document
// the user is not looking at stays as it is.
std::shared_ptr<editor::MultiCursorEngine> keyboardEditor(const AppDelegate &delegate, const AppModel &model)
{
    auto engine = menuEditor(model);
    return engine && documentEditorHoldsKeyboard(delegate, model) ? engine : nullptr;
}

using LineCommand = AppModel::DiffLineCommand;

struct EditorCommand {
    const char *action;
    void (*run)(editor::MultiCursorEngine &);
    // The same command in an editable diff tab in front.
    std::optional<LineCommand> diffLine;
    std::optional<DiffCursorCommand> diffCursor;
};

// The line, comment and multi-cursor commands of the Editor menu.
const EditorCommand editorCommands[] = {
    {"toggleComment", [](editor::MultiCursorEngine &e) { e.toggleComment(); }, LineCommand::ToggleComment, {}},
    {"toggleBlockComment", [](editor::MultiCursorEngine &e) { e.toggleBlockComment(); }, {}, {}},
    {"sortLines", [](editor::MultiCursorEngine &e) { e.sortLines(); }, LineCommand::SortLines, {}},
    {"addCursorAbove", [](editor::MultiCursorEngine &e) { e.addCursor(false); }, {}, DiffCursorCommand::AddCursorAbove},
    {"addCursorBelow", [](editor::MultiCursorEngine &e) { e.addCursor(true); }, {}, DiffCursorCommand::AddCursorBelow},
    {"addCursorsToLineEnds", [](editor::MultiCursorEngine &e) { e.addCursorsToLineEnds(); }, {},
     DiffCursorCommand::CursorsToLineEnds},
    {"addNextOccurrence", [](editor::MultiCursorEngine &e) { e.addNextOccurrence(); }, {}, DiffCursorCommand::NextOccurrence},
    {"selectAllOccurrences", [](editor::MultiCursorEngine &e) { e.selectAllOccurrences(); }, {},
     DiffCursorCommand::AllOccurrences},
    {"moveLineUp", [](editor::MultiCursorEngine &e) { e.moveLine(true); }, LineCommand::MoveLineUp, {}},
    {"moveLineDown", [](editor::MultiCursorEngine &e) { e.moveLine(false); }, LineCommand::MoveLineDown, {}},
    {"deleteLine", [](editor::MultiCursorEngine &e) { e.deleteLine(); }, LineCommand::DeleteLine, {}},
    {"duplicateSelection", [](editor::MultiCursorEngine &e) { e.duplicateSelection(); }, LineCommand::Duplicate, {}},
    {"insertLineAbove", [](editor::MultiCursorEngine &e) { e.insertLineAbove(); }, LineCommand::InsertLineAbove, {}},
    {"insertLineBelow", [](editor::MultiCursorEngine &e) { e.insertLineBelow(); }, LineCommand::InsertLineBelow, {}},
    {"outdentLines", [](editor::MultiCursorEngine &e) { e.outdentLines(); }, LineCommand::ShiftLeft, {}},
    {"indentLines", [](editor::MultiCursorEngine &e) { e.indentLines(); }, LineCommand::ShiftRight, {}},
};

// Whether an editable diff tab in front takes the command: it holds the
// keyboard and has a selection in its editable side.
bool diffTakes(const AppDelegate &delegate, const AppModel &model, const EditorCommand &command)
{
    if (!command.diffLine && !command.diffCursor) return false;
    if (!frontDiffHoldsKeyboard(delegate, model)) return false;
    return command.diffLine ? model.canPerformDiffLineCommand() : model.canPerformDiffCursorCommand();
}

} // namespace

void addMenuEditorActions(MenuCommands &commands, AppDelegate &delegate)
{
    MenuRouter &router = delegate.router();
    const auto model = [&router] { return router.model(); };
    // A query is a member of the model or of one of its pieces: invoked with
    // the member's own class, so the call lands on the piece it belongs to.
    const auto enabledIf = [model](auto query) {
        return [model, query](const MenuEntry &) {
            auto current = model();
            return MenuItemState{current && std::invoke(query, *current), std::nullopt, std::nullopt};
        };
    };

    // ---- Go ----
    // Back and Forward stay with the terminal while it has the keys.
    const auto outsideTerminal = [model](auto query) {
        return [model, query](const MenuEntry &) {
            auto current = model();
            return MenuItemState{current && std::invoke(query, *current) && !current->panesAndTabs().activeTerminalSession(), std::nullopt, std::nullopt};
        };
    };
    commands.add("goBack", [model](const MenuEntry &) {
        if (auto current = model()) current->backAndForward().goBack();
    }, outsideTerminal([](const AppModel &current) { return current.backAndForward().canGoBack(); }));
    commands.add("goForward", [model](const MenuEntry &) {
        if (auto current = model()) current->backAndForward().goForward();
    }, outsideTerminal([](const AppModel &current) { return current.backAndForward().canGoForward(); }));

    // A diff tab in front steps through its own rows; a patch document
    // through its lines.
    for (const auto &[action, forward] : {std::pair{"nextChange", true}, std::pair{"previousChange", false}}) {
        commands.add(action, [model, forward](const MenuEntry &) {
            auto current = model();
            if (!current) return;
            if (current->activeDiffTabWithDocument()) current->jumpToDiffChange(forward);
            else current->backAndForward().jumpToChange(forward);
        }, [model](const MenuEntry &) {
            auto current = model();
            return MenuItemState{current && (current->backAndForward().canJumpToChange() || current->activeDiffTabWithDocument()),
                                 std::nullopt, std::nullopt};
        });
    }
    commands.add("goToDefinition", [model](const MenuEntry &) {
        auto current = model();
        if (!current || !menuEditor(*current)) return;
        if (auto pane = current->activeDocumentPane(); pane && pane->goToDefinitionAtCaret) pane->goToDefinitionAtCaret();
    }, [model](const MenuEntry &) {
        auto current = model();
        auto pane = current && menuEditor(*current) ? current->activeDocumentPane() : nullptr;
        return MenuItemState{pane && pane->goToDefinitionAtCaret && current->tools().canGoToDefinition(), std::nullopt, std::nullopt};
    });

    // ---- Editor: line, comment and cursor commands ----
    for (const EditorCommand &command : editorCommands) {
        const bool blockComment = std::string_view(command.action) == "toggleBlockComment";
        commands.add(command.action, [model, &command, &delegate](const MenuEntry &) {
            auto current = model();
            if (!current) return;
            if (diffTakes(delegate, *current, command)) {
                if (command.diffLine && current->performDiffLineCommand(*command.diffLine)) return;
                if (command.diffCursor && current->performDiffCursorCommand(*command.diffCursor)) return;
            }
            if (auto engine = keyboardEditor(delegate, *current)) command.run(*engine);
        }, [model, blockComment, &command, &delegate](const MenuEntry &) {
            auto current = model();
            if (current && diffTakes(delegate, *current, command)) return MenuItemState{true, std::nullopt, std::nullopt};
            const bool reachable = current && keyboardEditor(delegate, *current);
            return MenuItemState{reachable && (!blockComment || current->canToggleBlockComment()), std::nullopt, std::nullopt};
        });
    }

    // ---- Edit: asking the assistant ----
    for (const auto &[action, target] : {std::pair{"askAboutSelection", SelectionAskTarget::currentChat},
                                         std::pair{"askAboutSelectionInNewTab", SelectionAskTarget::newChat}}) {
        commands.add(action, [model, target](const MenuEntry &) {
            auto current = model();
            if (!current) return;
            if (const auto context = activeSelection(*current)) current->chatTabs().askAboutSelection(*context, target, current->activePane());
        }, [model](const MenuEntry &) {
            auto current = model();
            return MenuItemState{current && activeSelection(*current).has_value(), std::nullopt, std::nullopt};
        });
    }

    // ---- Window ----
    commands.add("openInOtherPane", [model](const MenuEntry &) {
        if (auto current = model()) current->documents().mirrorDocument();
    }, enabledIf([](const AppModel &current) { return current.documents().canMirrorActiveDocument(); }));
}

} // namespace tamb::shell
