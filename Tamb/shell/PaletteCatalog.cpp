/*
 * Builds the command palette's entries: records of text plus closures that receive the window's
 * model when they are called. installPalette puts a hook on the model; each call of it builds the
 * fixed catalog through a Builder, group by group, then appends the window's tasks, skills and
 * trust entry. The order of the calls is the order of the entries. The closures hold ids, names
 * and a pointer to the menu commands rather than tabs or files, and read the model's state again
 * both when asked whether they are enabled and when run.
 */
#include "shell/PaletteCatalog.h"

#include "editor/model/EditorPane.h"
#include "assistant/config/SkillCatalog.h"
#include "editor/model/EditorTab.h"
#include "git/GitLink.h"
#include "shell/MainMenu.h"
#include "shell/MenuCommands.h"
#include "shell/WorkspaceTrustCommand.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "workspace-tools/FileNode.h"
#include "workspace/AppModel.h"

#include <filesystem>

namespace tamb::shell {

namespace {

using Rule = std::function<bool(AppModel &)>;

// The main menu's item for an action (the first, with or without a key).
const MenuEntry *menuEntry(const std::string &action)
{
    // Null when the menu has no item for the action. Both closures made by Builder::menu test for
    // that, so an entry naming such an action is never enabled and running it does nothing.
    const auto found = entriesWithAction(applicationMainMenu(), action);
    return found.empty() ? nullptr : found.front();
}

// These small predicates share the signature of Rule, so the entries below pass them by name.
bool documentTab(AppModel &model) { return model.panesAndTabs().activeDocumentTab() != nullptr; }
bool terminal(AppModel &model) { return model.panesAndTabs().activeTerminalSession() != nullptr; }
bool folder(AppModel &model) { return model.root() != nullptr; }

// Gives a value only while a document tab is the active one, and then only when the document pane
// has an opened file. The commands that act on a file take their target from here, so what they
// offer and what they act on agree.
std::optional<std::string> openedFile(AppModel &model)
{
    if (!model.panesAndTabs().activeDocumentTab()) return std::nullopt;
    auto pane = model.activeDocumentPane();
    return pane ? pane->openedURL() : std::nullopt;
}

// A true answer holds only for the moment it is asked. The commands guarded by it still call
// openedFile again when run and do nothing if the file has gone since.
bool file(AppModel &model) { return openedFile(model).has_value(); }

// The active pane's active tab, whatever its kind.
std::shared_ptr<EditorTab> activeTab(AppModel &model)
{
    // Null both when there is no active pane and when that pane has no active tab, so callers need
    // a single test.
    auto pane = model.activePane();
    return pane ? pane->activeTab() : nullptr;
}

// Tries three sources in turn: the URL the tab's pane holds for it, the tab's own URL, then the
// file its diff was made for. A diff tab without a URL of its own thus still resolves to a file,
// and nullopt means none of the three had one.
std::optional<std::string> tabFile(AppModel &model, const EditorTab &tab)
{
    if (auto pane = model.panesAndTabs().paneContaining(tab))
        if (auto url = pane->urlForTab(tab)) return url;
    if (tab.url) return tab.url;
    if (tab.diffSpec) return tab.diffSpec->url;
    return std::nullopt;
}

// Collects entries in call order. menu() and own() return a reference into the vector, which the
// next push_back may invalidate, so a caller must use it at once and not keep it.
struct Builder {
    // Held by reference. The entries keep the address of this object and not of the Builder, so
    // the Builder may go once its entries are moved out, while the menu commands must stay.
    const MenuCommands &commands;
    std::vector<PaletteCommand> entries;

    // An entry that runs its menu action; offered while the rule holds and
    // the menu would run the action.
    PaletteCommand &menu(const char *id, const char *title, const char *symbol, const char *action, Rule rule,
                         std::vector<std::string> aliases = {}, bool takesFocus = false)
    {
        PaletteCommand command;
        command.id = id;
        command.title = title;
        command.symbol = symbol;
        command.menuAction = action;
        command.aliases = std::move(aliases);
        command.takesFocus = takesFocus;
        // Naming the member inside the lambdas would capture `this`, a Builder local to
        // paletteCatalog that is gone by the time an entry runs. The local pointer and the copied
        // action name are captured instead.
        const MenuCommands *menuCommands = &commands;
        const std::string name = action;
        // Three tests in a fixed order: the item exists, the rule holds, the menu enables it. The
        // null test must come first because validate takes the dereferenced entry. An empty rule
        // counts as holding, which leaves the decision to the menu alone.
        command.isEnabled = [menuCommands, name, rule](AppModel &model) {
            const MenuEntry *entry = menuEntry(name);
            return entry && (!rule || rule(model)) && menuCommands->validate(*entry).enabled;
        };
        // Looks the item up again by name and hands it to the menu commands. The rule is not
        // tested a second time here, so isEnabled is the place where it takes effect.
        command.run = [menuCommands, name](AppModel &) {
            if (const MenuEntry *entry = menuEntry(name)) menuCommands->perform(*entry);
        };
        entries.push_back(std::move(command));
        return entries.back();
    }

    // An entry that acts on the model itself.
    PaletteCommand &own(const char *id, const char *title, const char *symbol, Rule rule, std::function<void(AppModel &)> run,
                        std::vector<std::string> aliases = {}, const char *menuAction = "")
    {
        // Unlike menu(), the action name is only recorded on the entry: neither closure goes
        // through the menu. The rule and the run function given here are all that decides and
        // acts.
        PaletteCommand command;
        command.id = id;
        command.title = title;
        command.symbol = symbol;
        command.menuAction = menuAction;
        command.aliases = std::move(aliases);
        // May be empty, as for "file.newAssistantTab". Calling an empty std::function throws, so
        // whoever reads isEnabled has to test it first and take empty as no condition.
        command.isEnabled = std::move(rule);
        command.run = std::move(run);
        entries.push_back(std::move(command));
        return entries.back();
    }
};

// Does nothing in a model whose pasteboard hook has not been set.
void copyText(AppModel &model, const std::string &text)
{
    if (model.hooks.writePasteboardText) model.hooks.writePasteboardText(text);
}

void firstEntries(Builder &b)
{
    b.menu("file.newFile", "New File", "doc.badge.plus", "newFile", {});
    // The tabs are persisted after the new one is made, so that what is stored includes it.
    b.own("file.newAssistantTab", "New Assistant Tab", "sparkles", {}, [](AppModel &model) {
        model.panesAndTabs().newAssistantTab(model.activePane());
        model.persistence().persistTabs();
    }, {}, "newAssistantTab");
    b.menu("file.newAssistantWindow", "New Assistant Window", "macwindow.badge.plus", "newAssistantWindow", {});
    b.menu("file.newTerminalWindow", "New Terminal Window", "apple.terminal", "newTerminalWindow", {});
    b.menu("terminal.clear", "Clear Terminal", "clear", "clearTerminal", terminal, {"clear scrollback", "clear buffer"});
    // The active session is looked up again and converted when run; if either step yields null,
    // nothing is reset.
    b.own("terminal.reset", "Reset Terminal", "arrow.counterclockwise", terminal, [](AppModel &model) {
        if (auto session = terminalSessionOf(model.panesAndTabs().activeTerminalSession().get())) session->reset();
    }, {"unstick", "mouse reporting", "stuck"});
    // own() has no parameter for takesFocus, so the flag is set through the returned reference,
    // within the same statement and before another entry can move the vector's storage.
    b.own("file.rename", "Rename…", "pencil", file, [](AppModel &model) { model.renameActiveFile(); }).takesFocus = true;
    b.own("file.move", "Move…", "arrow.forward.folder", file, [](AppModel &model) {
        if (auto url = openedFile(model)) model.fileRows().beginMove(*url);
    });
    // Copies the last component only: for "/a/b.txt" the text is "b.txt".
    b.own("file.copyName", "Copy Name", "doc.on.doc", file, [](AppModel &model) {
        if (auto url = openedFile(model)) copyText(model, std::filesystem::path(*url).filename().string());
    });
    b.own("file.copyPath", "Copy Path", "doc.on.doc", file, [](AppModel &model) {
        if (auto url = openedFile(model)) copyText(model, AppModel::canonicalURL(*url));
    });
    // Being open is not enough here: the path is relative to the workspace, so a file outside it
    // does not offer the command. The copy makes the path canonical before taking the relative
    // part, so it is derived from the same form that Copy Path gives.
    b.own("file.copyRelativePath", "Copy Relative Path", "doc.on.doc", [](AppModel &model) {
        auto url = openedFile(model);
        return url && model.isInWorkspace(*url);
    }, [](AppModel &model) {
        if (auto url = openedFile(model)) copyText(model, model.relativePath(AppModel::canonicalURL(*url)));
    });
    // The menu's own commands, so that the keyboard follows into the tab
    // shown as it does from the menu.
    b.menu("editor.showFile", "Show File", "doc", "showFileMode", [](AppModel &model) {
        // A diff tab can always switch to its file. A document tab offers this only while it shows
        // its preview, since otherwise the file is what it shows already.
        auto tab = activeTab(model);
        if (!tab) return false;
        if (tab->kind == TabKind::Diff) return true;
        return tab->kind == TabKind::Document && tab->previewing;
    }, {"editor", "source"});
    b.menu("editor.showPreview", "Show Preview", "eye", "showPreviewMode", [](AppModel &model) {
        // Refuses binary tabs, then kinds other than document and diff, before it looks for the
        // file. The file is found through tabFile, so a diff tab with only a diff spec qualifies
        // too. A tab that is already previewing is not offered the command again.
        auto tab = activeTab(model);
        if (!tab || tab->isBinary) return false;
        if (tab->kind != TabKind::Document && tab->kind != TabKind::Diff) return false;
        auto url = tabFile(model, *tab);
        return url && previewKind(*url) != 2 && !tab->previewing;
    }, {"rendered", "render", "markdown", "html"});
    b.menu("editor.reloadPreview", "Reload Preview", "arrow.clockwise", "reloadPreview", {}, {"refresh", "reload", "page"});
    b.menu("editor.showDiff", "Show Diff", "plusminus", "showDiffMode", [](AppModel &model) {
        auto tab = activeTab(model);
        return tab && tab->kind == TabKind::Document && model.canShowDiff(*tab);
    }, {"changes", "compare"});
    b.menu("editor.sortLines", "Sort Lines", "arrow.up.arrow.down", "sortLines", documentTab);
}

void navigationEntries(Builder &b)
{
    b.menu("go.toDefinition", "Go to Definition", "arrow.right.to.line", "goToDefinition", {}, {"jump", "symbol"});
    b.menu("go.toLine", "Go to Line…", "number", "goToLine", documentTab, {}, true);
    // The variant is used as two bits. The low bit picks the symbol: 1 and 3 get the person, 0 and
    // 2 the arrow. The second bit loosens the enabling test below. The sequence 0, 2, 1, 3 is the
    // order in the palette, while the ids keep the variant's own number.
    for (int variant : {0, 2, 1, 3}) {
        PaletteCommand command;
        command.id = "git.openOnRemote." + std::to_string(variant);
        // A title made without any context, for use until dynamicTitle is asked. That one names
        // the first part of the active file's context and falls back to this same text when there
        // is no file or no context.
        command.title = remoteItemTitle(variant, std::nullopt);
        command.symbol = (variant & 1) ? "person.crop.square" : "arrow.up.forward.app";
        command.aliases = {"browser", "web"};
        command.dynamicTitle = [variant](AppModel &model) {
            const auto url = openedFile(model);
            const auto context = url ? GitLink::context(*url) : std::nullopt;
            return remoteItemTitle(variant, context ? std::optional<std::string>(context->first) : std::nullopt);
        };
        command.isEnabled = [variant](AppModel &model) {
            const auto url = openedFile(model);
            const auto context = url ? GitLink::context(*url) : std::nullopt;
            // No context disables all four. Given one, variants 2 and 3 are offered at once
            // because their second bit is set, while 0 and 1 also need the context's second part.
            // With that part unset, just 2 and 3 remain.
            return context && ((variant & 2) || context->second);
        };
        // The address is worked out at the moment of running, so it carries the caret's line as it
        // is then. Nothing opens when the file has gone, when no address can be made, or when the
        // model has no hook for opening URLs.
        command.run = [variant](AppModel &model) {
            const auto url = openedFile(model);
            if (!url) return;
            if (const auto address = GitLink::webURL(*url, variant, model.caretLine()))
                if (model.hooks.openExternalURL) model.hooks.openExternalURL(*address);
        };
        b.entries.push_back(std::move(command));
    }
}

void gitSurfaceEntries(Builder &b)
{
    // Of the three git surfaces only Source Control adds a rule of its own, an open folder. The
    // two repository entries have an empty rule and follow the menu's validation.
    b.menu("git.repository", "Repository", "shippingbox", "showRepository", {}, {"git", "commits", "history", "log", "browse"});
    b.menu("git.repositoryBranches", "Repository Branches", "arrow.trianglehead.branch", "showRepositoryBranches", {},
           {"git", "branch", "refs", "tags", "remotes"});
    b.menu("git.sourceControl", "Source Control", "arrow.trianglehead.pull", "showSourceControl", folder,
           {"git", "changes", "stage", "commit"});
}

void editorEntries(Builder &b)
{
    // The tab test comes first, so the model is asked about block comments only when a document
    // tab is active. Line comments need no more than the tab.
    const Rule blockComment = [](AppModel &model) { return documentTab(model) && model.canToggleBlockComment(); };
    b.menu("editor.toggleLineComment", "Toggle Line Comment", "text.badge.minus", "toggleComment", documentTab);
    b.menu("editor.toggleBlockComment", "Toggle Block Comment", "text.badge.minus", "toggleBlockComment", blockComment);
    b.menu("editor.formatDocument", "Format Document", "wand.and.sparkles", "formatDocument", documentTab);
    b.menu("editor.addCursorAbove", "Add Cursor Above", "arrow.up.to.line", "addCursorAbove", documentTab);
    b.menu("editor.addCursorBelow", "Add Cursor Below", "arrow.down.to.line", "addCursorBelow", documentTab);
    b.menu("editor.addCursorsToLineEnds", "Add Cursors to Line Ends", "text.append", "addCursorsToLineEnds", documentTab);
    b.menu("editor.addNextOccurrence", "Add Next Occurrence", "text.cursor", "addNextOccurrence", documentTab);
    b.menu("editor.selectAllOccurrences", "Select All Occurrences", "text.cursor", "selectAllOccurrences", documentTab);
    // Both Ask entries leave their rule empty, so the menu item alone decides whether they are
    // offered, and both set takesFocus.
    b.menu("editor.askAboutSelection", "Ask Assistant", "sparkles", "askAboutSelection", {}, {"chat", "claude", "explain", "quote"}, true);
    b.menu("editor.askAboutSelectionNewTab", "Ask Assistant in New Tab", "plus.bubble", "askAboutSelectionInNewTab", {},
           {"chat", "claude", "explain", "quote"}, true);
    b.menu("editor.moveLineUp", "Move Line Up", "arrow.up", "moveLineUp", documentTab);
    b.menu("editor.moveLineDown", "Move Line Down", "arrow.down", "moveLineDown", documentTab);
    b.menu("editor.deleteLine", "Delete Line", "delete.left", "deleteLine", documentTab);
    b.menu("editor.duplicateLine", "Duplicate Line", "plus.square.on.square", "duplicateSelection", documentTab);
    b.menu("editor.insertLineAbove", "Insert Line Above", "arrow.turn.left.up", "insertLineAbove", documentTab);
    b.menu("editor.insertLineBelow", "Insert Line Below", "arrow.turn.left.down", "insertLineBelow", documentTab);
    b.menu("editor.shiftLeft", "Shift Left", "decrease.indent", "outdentLines", documentTab);
    b.menu("editor.shiftRight", "Shift Right", "increase.indent", "indentLines", documentTab);
    b.menu("editor.toggleWrapLines", "Toggle Wrap Lines", "text.alignleft", "toggleWrapLines", {});
    b.menu("editor.toggleDiffWhitespace", "Toggle Hide Whitespace in Diffs", "tamb.hideWhitespace", "toggleDiffWhitespace", {},
           {"ignore whitespace"});
    // The main menu has no item for it: the palette asks the model itself.
    b.own("editor.expandDiffContext", "Expand Diff Context", "arrow.up.and.down",
          [](AppModel &model) { return model.canExpandDiffContext(); },
          [](AppModel &model) { model.expandNearestDiffContext(); }, {"unfold"}, "expandDiffContext");
    b.menu("editor.toggleInlineBlame", "Toggle Inline Git Blame", "person.crop.square", "toggleInlineBlame", {});
    b.menu("editor.toggleLineHighlight", "Toggle Highlight Current Line", "line.horizontal.3", "toggleLineHighlight", {});
    b.menu("editor.toggleIgnoredFiles", "Toggle Ignored Files", "eye", "toggleShowIgnoredFiles", folder, {"show ignored files"});
}

void appEntries(Builder &b)
{
    b.menu("window.newWindow", "New Window", "macwindow.badge.plus", "newWindow", {});
    b.menu("window.reopenClosedTab", "Reopen Closed Tab", "arrow.uturn.backward", "reopenClosedTab", {}, {"undo close"});
    // The palette holds the keyboard while it shows, so the menu item's
    // target (the sidebar's selection, only while the sidebar has the
    // keyboard) never applies here: the palette's is the front document's.
    b.own("file.discardChanges", "Discard Changes", "arrow.uturn.backward.circle",
          [](AppModel &model) { return model.git().gitChangeForActiveDocument().has_value(); },
          [](AppModel &model) {
              // The change is fetched again because it may have gone since the entry was offered.
              // Discarding goes through a prompt, here for a list of exactly one change.
              if (auto change = model.git().gitChangeForActiveDocument()) model.git().promptDiscard({*change});
          }, {"reset", "revert"}, "discardChanges");
    b.own("file.moveToTrash", "Move to Trash", "trash", file, [](AppModel &model) {
        if (auto url = openedFile(model)) model.fileRows().requestTrash(AppModel::canonicalURL(*url));
    }, {"delete", "remove"}, "moveToTrash");
    b.menu("app.settings", "Settings…", "gearshape", "showSettings", {}, {"preferences"});
    b.menu("app.quit", "Quit Tamb", "power", "terminate", {}, {"exit"});
}

void syntaxEntries(Builder &b)
{
    // Makes one syntax entry; a nullopt language stands for having no override. `b` is captured by
    // reference, which is sound because the helper is called only within this function. The
    // closures stored in the entry capture the language by value, since they outlive it.
    const auto choice = [&b](std::string id, std::string title, std::optional<std::string> language, std::vector<std::string> aliases) {
        PaletteCommand command;
        command.id = std::move(id);
        command.title = std::move(title);
        command.symbol = "curlybraces";
        command.aliases = std::move(aliases);
        command.lowPriority = true;
        // A tab whose colouring is held takes its own language again.
        command.isEnabled = [language](AppModel &model) {
            auto tab = model.panesAndTabs().activeDocumentTab();
            // The choice already in force is left out. With the override at "plainText", that
            // entry is off and the default one is on, since nullopt differs from it. When
            // colouring is held, even the matching entry is offered.
            return tab && (tab->languageOverride != language || tab->colouringHeld);
        };
        command.run = [language](AppModel &model) {
            auto tab = model.panesAndTabs().activeDocumentTab();
            // Repeats the enabling test, so that running a choice which is already in force
            // changes nothing and a tab closed in the meantime is not touched.
            if (tab && (tab->languageOverride != language || tab->colouringHeld)) model.persistence().setActiveLanguageOverride(language);
        };
        b.entries.push_back(std::move(command));
    };
    choice("editor.syntax.auto", "Default Syntax Coloring for File Type", std::nullopt,
           {"Default Syntax Highlighting for File Type", "detect", "automatic"});
    choice("editor.syntax.plainText", "Plain Text Syntax Coloring", std::string("plainText"),
           {"Plain Text Syntax Highlighting", "no syntax coloring"});
    // One entry per language, in the order the list gives. The language's id serves both as the
    // end of the entry's id and as the override that is set, so the two cannot drift apart.
    for (const auto &[id, name] : syntaxColoringLanguages())
        choice("editor.syntax." + id, name + " Syntax Coloring", id, {name + " Syntax Highlighting"});
}

// The text, symbol and elapsed time are a snapshot taken when the entry is built, so a list has to
// be rebuilt to show a change in them. The closures keep only the task's id.
PaletteCommand taskCommand(const RunTask &task, AppModel &model)
{
    PaletteCommand command;
    command.id = "task." + task.id.toString();
    command.title = "Task: " + task.name.value_or(task.command);
    command.symbol = task.showInTerminal ? "apple.terminal.fill" : "bolt.fill";
    command.aliases = {"run"};
    const HeadlessRunner &runner = model.tools().headlessRunner();
    // Only a headless task that is running now carries a start time, and only if the runner knows
    // it. A task shown in a terminal never does.
    if (!task.showInTerminal && runner.isRunning(task.id))
        if (const std::optional<Date> started = runner.startDate(task.id)) command.elapsedSince = started->sinceReferenceDate;
    const Uuid id = task.id;
    command.isEnabled = [id](AppModel &current) { return current.tools().runTask(id) != nullptr; };
    // Works on the task as stored at that moment, not as it was when listed, so an edit made in
    // between takes effect and a removed task does nothing.
    command.run = [id](AppModel &current) {
        const RunTask *found = current.tools().runTask(id);
        if (!found) return;
        // A headless task already running is shown, never started twice.
        if (found->showInTerminal || !current.tools().headlessRunner().isRunning(id)) current.tools().runTask(*found);
        else current.tools().revealRunTask(id);
    };
    return command;
}

PaletteCommand skillCommand(const Skill &skill)
{
    PaletteCommand command;
    const std::string key = skill.id();
    command.id = "skill." + key;
    command.title = "Skill: " + skill.name;
    command.symbol = "sparkles";
    command.aliases = {"run", "chat"};
    // Finds the skill by id among those known now. It returns a copy, so the result does not
    // depend on the list that the loop walked. Both closures below share this lookup, each holding
    // its own copy of it with the key.
    const auto current = [key](AppModel &model) -> std::optional<Skill> {
        for (const Skill &each : model.chatTabs().knownSkills())
            if (each.id() == key) return each;
        return std::nullopt;
    };
    command.isEnabled = [current](AppModel &model) { return current(model).has_value(); };
    command.run = [current](AppModel &model) {
        if (const std::optional<Skill> skill = current(model)) model.chatTabs().openNewAssistantTab(*skill, model.activePane(), false);
    };
    return command;
}

} // namespace

// The tasks' entries need the model now, for the running state. The trust entry is appended last,
// and only when workspaceTrustCommand returns one.
std::vector<PaletteCommand> paletteWorkspaceCommands(AppModel &model)
{
    std::vector<PaletteCommand> commands;
    for (const RunTask &task : model.tools().runTasks()) commands.push_back(taskCommand(task, model));
    for (const Skill &skill : model.chatTabs().knownSkills()) commands.push_back(skillCommand(skill));
    if (std::optional<PaletteCommand> trust = workspaceTrustCommand(model)) commands.push_back(std::move(*trust));
    return commands;
}

void installPalette(const std::shared_ptr<AppModel> &model, const MenuCommands &commands)
{
    // The hooks are stored in the model itself. A shared pointer captured in them would make the
    // model own itself and never be freed, so they hold a weak one and lock it on each call.
    std::weak_ptr<AppModel> weak = model;
    const MenuCommands *menu = &commands;
    model->hooks.paletteCommands = [weak, menu] {
        // The fixed catalog does not need the model, so it is returned even when the lock below
        // fails; only the window's own entries are then left out.
        std::vector<PaletteCommand> offered = paletteCatalog(*menu);
        if (const auto current = weak.lock())
            for (PaletteCommand &command : paletteWorkspaceCommands(*current)) offered.push_back(std::move(command));
        return offered;
    };
    // Opening the palette asks the skill catalogue for the folder's skills;
    // the list shown then takes them as they arrive.
    auto watch = std::make_shared<Connection>();
    // The connection sits behind a shared pointer so that this lambda, whose captures are const,
    // can still assign it, and so that copies of the hook share the one subscription.
    model->hooks.scanSkills = [weak, watch](const std::optional<std::string> &root) {
        // Subscribes on the first scan and not again while connected, otherwise each opening of
        // the palette would add another listener. It comes before scan() so that an answer given
        // at once is not missed.
        if (!watch->isConnected())
            *watch = SkillCatalog::shared().changed.connect([weak](const SkillCatalog::Key &changed) {
                const auto current = weak.lock();
                // The catalogue is shared, so its signal also reports folders scanned elsewhere.
                // Only a change whose key equals this window's workspace root may refresh its
                // palette.
                if (!current || changed != current->workspaceRoot()) return;
                QuickOpenState &shown = current->quickOpen();
                // A palette that is closed, or open in another mode than commands, is left alone.
                if (shown.isPresented() && shown.isCommandMode()) shown.refresh();
            });
        SkillCatalog::shared().scan(root);
    };
}

std::vector<PaletteCommand> paletteCatalog(const MenuCommands &commands)
{
    Builder builder{commands, {}};
    firstEntries(builder);
    navigationEntries(builder);
    gitSurfaceEntries(builder);
    editorEntries(builder);
    appEntries(builder);
    syntaxEntries(builder);
    // A member of a local is not moved implicitly on return, so without std::move the whole vector
    // of entries would be copied.
    return std::move(builder.entries);
}

} // namespace tamb::shell
