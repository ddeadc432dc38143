#include "shell/MenuEditorActions.h"

#include "editor/commands/MultiCursorEngine.h"
#include "editor/model/EditorPane.h"
#include "shell/AppDelegate.h"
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
    if (model.activeTabIsNonDocument()) return nullptr;
    auto pane = model.activeDocumentPane();
    return pane ? pane->multiCursor.lock() : nullptr;
}

struct EditorCommand {
    const char *action;
    void (*run)(editor::MultiCursorEngine &);
};

// The line, comment and multi-cursor commands of the Editor menu.
constexpr EditorCommand editorCommands[] = {
    {"toggleComment", [](editor::MultiCursorEngine &e) { e.toggleComment(); }},
    {"toggleBlockComment", [](editor::MultiCursorEngine &e) { e.toggleBlockComment(); }},
    {"sortLines", [](editor::MultiCursorEngine &e) { e.sortLines(); }},
    {"addCursorAbove", [](editor::MultiCursorEngine &e) { e.addCursor(false); }},
    {"addCursorBelow", [](editor::MultiCursorEngine &e) { e.addCursor(true); }},
    {"addCursorsToLineEnds", [](editor::MultiCursorEngine &e) { e.addCursorsToLineEnds(); }},
    {"addNextOccurrence", [](editor::MultiCursorEngine &e) { e.addNextOccurrence(); }},
    {"selectAllOccurrences", [](editor::MultiCursorEngine &e) { e.selectAllOccurrences(); }},
    {"moveLineUp", [](editor::MultiCursorEngine &e) { e.moveLine(true); }},
    {"moveLineDown", [](editor::MultiCursorEngine &e) { e.moveLine(false); }},
    {"deleteLine", [](editor::MultiCursorEngine &e) { e.deleteLine(); }},
    {"duplicateSelection", [](editor::MultiCursorEngine &e) { e.duplicateSelection(); }},
    {"insertLineAbove", [](editor::MultiCursorEngine &e) { e.insertLineAbove(); }},
    {"insertLineBelow", [](editor::MultiCursorEngine &e) { e.insertLineBelow(); }},
    {"outdentLines", [](editor::MultiCursorEngine &e) { e.outdentLines(); }},
    {"indentLines", [](editor::MultiCursorEngine &e) { e.indentLines(); }},
};

} // namespace

void addMenuEditorActions(MenuCommands &commands, AppDelegate &delegate)
{
    MenuRouter &router = delegate.router();
    const auto model = [&router] { return router.model(); };
    const auto enabledIf = [model](bool (AppModel::*query)() const) {
        return [model, query](const MenuEntry &) {
            auto current = model();
            return MenuItemState{current && ((*current).*query)(), std::nullopt, std::nullopt};
        };
    };

    // ---- Go ----
    // Back and Forward stay with the terminal while it has the keys.
    const auto outsideTerminal = [model](bool (AppModel::*query)() const) {
        return [model, query](const MenuEntry &) {
            auto current = model();
            return MenuItemState{current && ((*current).*query)() && !current->activeTerminalSession(), std::nullopt, std::nullopt};
        };
    };
    commands.add("goBack", [model](const MenuEntry &) {
        if (auto current = model()) current->goBack();
    }, outsideTerminal(&AppModel::canGoBack));
    commands.add("goForward", [model](const MenuEntry &) {
        if (auto current = model()) current->goForward();
    }, outsideTerminal(&AppModel::canGoForward));

    for (const auto &[action, forward] : {std::pair{"nextChange", true}, std::pair{"previousChange", false}}) {
        commands.add(action, [model, forward](const MenuEntry &) {
            if (auto current = model()) current->jumpToChange(forward);
        }, enabledIf(&AppModel::canJumpToChange));
    }
    commands.add("goToDefinition", [model](const MenuEntry &) {
        auto current = model();
        if (!current || !menuEditor(*current)) return;
        if (auto pane = current->activeDocumentPane(); pane && pane->goToDefinitionAtCaret) pane->goToDefinitionAtCaret();
    }, [model](const MenuEntry &) {
        auto current = model();
        auto pane = current && menuEditor(*current) ? current->activeDocumentPane() : nullptr;
        return MenuItemState{pane && pane->goToDefinitionAtCaret, std::nullopt, std::nullopt};
    });

    // ---- Editor: line, comment and cursor commands ----
    for (const EditorCommand &command : editorCommands) {
        const auto run = command.run;
        const bool blockComment = std::string_view(command.action) == "toggleBlockComment";
        commands.add(command.action, [model, run](const MenuEntry &) {
            auto current = model();
            if (auto engine = current ? menuEditor(*current) : nullptr) run(*engine);
        }, [model, blockComment](const MenuEntry &) {
            auto current = model();
            const bool reachable = current && menuEditor(*current);
            return MenuItemState{reachable && (!blockComment || current->canToggleBlockComment()), std::nullopt, std::nullopt};
        });
    }

    // ---- Edit: asking the assistant ----
    for (const auto &[action, target] : {std::pair{"askAboutSelection", SelectionAskTarget::currentChat},
                                         std::pair{"askAboutSelectionInNewTab", SelectionAskTarget::newChat}}) {
        commands.add(action, [model, target](const MenuEntry &) {
            auto current = model();
            if (!current) return;
            if (const auto context = activeSelection(*current)) current->askAboutSelection(*context, target, current->activePane());
        }, [model](const MenuEntry &) {
            auto current = model();
            return MenuItemState{current && activeSelection(*current).has_value(), std::nullopt, std::nullopt};
        });
    }

    // ---- Window ----
    commands.add("openInOtherPane", [model](const MenuEntry &) {
        if (auto current = model()) current->mirrorDocument();
    }, enabledIf(&AppModel::canMirrorActiveDocument));
}

} // namespace tamb::shell
