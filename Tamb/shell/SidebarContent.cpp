/*
 * Fills a window's sidebar with its modes and describes what the window shows as JSON.
 * sidebarModeContents supplies the makers that need only a request; installSidebar adds the
 * Assistant's maker and the services that need the window or the router, then gives the sidebar a
 * factory over the whole set. The closures hold the window and its model weakly and look them up
 * again at each call. The reports walk from the window's content view down to the widgets on show,
 * and mostly leave out the key of anything that is not there. Places in pointerReport are relative
 * to the window, while those in backgroundWorkReport are screen coordinates.
 */
#include "shell/SidebarContent.h"

#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include "WordloomTextView/textview/TextView.h"
#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/view/EditorTextView.h"
#include "sidebar/view/FileOutlineModel.h"
#include "sidebar/view/FileOutlineView.h"
#include "sidebar/view/SidebarFilterField.h"
#include "sidebar/view/SidebarModeBarView.h"
#include "sidebar/view/SidebarPane.h"
#include "window/view/chrome/TitleBandView.h"
#include "window/view/panes/OuterDropPreviewView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "window/view/tabs/TabBarView.h"
#include "window/view/titles/PaneTitleView.h"
#include "window/view/titles/TitleControls.h"

#include "assistant/ui/chatlist/view/AssistantPaneView.h"
#include "assistant/ui/chatlist/view/AssistantSessionsListView.h"
#include "assistant/ui/chatlist/view/SideChatPanel.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/background/view/BackgroundTasksPopover.h"
#include "assistant/ui/chatview/ChatPillRow.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "foundation/ChildSearch.h"
#include "foundation/view/LiveInkClock.h"
#include "editor/model/EditorTab.h"
#include "git/pane/view/GitChangesListView.h"
#include "git/pane/view/GitPaneView.h"
#include "run/view/RunOutputPopover.h"
#include "run/view/RunPaneView.h"
#include "run/view/RunTaskEditor.h"
#include "run/view/RunTasksListView.h"
#include "shell/WindowChats.h"
#include "shell/MenuRouter.h"
#include "shell/WorkspaceMenu.h"
#include "shell/WorkspaceWindow.h"
#include "shell/WorkspaceSearchContent.h"
#include "sidebar/view/FileTreeView.h"
#include "workspace-tools/search/view/SearchResultsView.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/SidebarView.h"
#include "workspace-tools/view/FileRowMenu.h"
#include "workspace/AppModel.h"

namespace tamb::shell {

namespace {

// The source-control mode: the pane over the window's model, with the
// sidebar's closures; nothing without a folder.
SidebarModeMaker gitPaneMaker()
{
    return [](const SidebarModeRequest &request) -> QWidget * {
        // No view is made without a folder, since this mode has nothing to show then.
        if (!request.model || !request.model->root()) return nullptr;
        auto *view = new GitPaneView(request.model->gitPaneFace(), GitPaneView::Actions(), request.parent);
        // The pane's actions come from the pane itself, so it is built with empty ones and given
        // the real ones once it exists.
        view->setActions(view->sidebarActions());
        return view;
    };
}

// The Tasks mode: the pane over the window's model; Escape in its list
// hands the keyboard to the active pane's tab.
SidebarModeMaker runPaneMaker()
{
    return [](const SidebarModeRequest &request) -> QWidget * {
        auto *pane = new RunPaneView(request.model->runPaneFace(), request.parent);
        // The pane keeps this closure, so it holds the model weakly and does not prolong its life.
        const std::weak_ptr<AppModel> weak = request.model;
        pane->onEscape = [weak] {
            // The focus moves on the next turn of the event loop, after the key press that asked
            // for it has been handled. The model may go in between, so it is locked inside the
            // timer's closure and not before.
            QTimer::singleShot(0, [weak] {
                auto model = weak.lock();
                if (!model) return;
                // This pane is the editor pane that takes the keyboard, not the Tasks pane of the
                // outer scope.
                if (auto pane = model->activePane()) model->panesAndTabs().focusPaneContent(pane);
            });
        };
        return pane;
    };
}

// The Assistant mode: the pane over the window's model, with what
// `services` gives it of the application.
SidebarModeMaker assistantPaneMaker(std::function<AssistantPaneServices(const std::shared_ptr<AppModel> &)> services)
{
    return [services = std::move(services)](const SidebarModeRequest &request) -> QWidget * {
        // The services are asked for anew for each pane made; with no function given, the pane
        // gets default ones.
        return new AssistantPaneView(request.model->assistantPaneFace(), services ? services(request.model) : AssistantPaneServices{}, request.parent);
    };
}

} // namespace

// The Assistant mode is not among these: installSidebar adds it, because its services need the
// router's defaults.
SidebarModeContents sidebarModeContents()
{
    SidebarModeContents contents;
    contents.set(SidebarMode::Files, [](const SidebarModeRequest &request) -> QWidget * {
        return new FileTreeView(request.model->fileOutlineFace(), request.services, request.parent);
    });
    contents.set(SidebarMode::Git, gitPaneMaker());
    contents.set(SidebarMode::Search, workspaceSearchMaker());
    contents.set(SidebarMode::Run, runPaneMaker());
    return contents;
}

// Call it once the window has its model, which is used here without a check. The router is
// captured by reference and its defaults by plain pointer, so both must outlive the closures.
// Services and makers have to be in place before the factory is set, because the factory takes a
// copy of the contents.
void installSidebar(WorkspaceWindow &window, MenuRouter &router, SidebarModeContents contents)
{
    ContentView *content = window.content();
    // Without a sidebar nothing is installed, the side chat hook included.
    if (!content || !content->sidebar()) return;
    // Becomes null when the window is destroyed, which the closures below check before they use
    // it.
    QPointer<WorkspaceWindow> guard(&window);
    contents.services.toggleWorkspaceMenu = [guard](QWidget *anchor) {
        if (!guard) return;
        WorkspaceMenuController &menu = guard->workspaceMenu();
        // Model and anchor are set again before each toggle, so the menu works with the window's
        // present model and the button just used.
        menu.model = guard->model();
        menu.anchor = anchor;
        menu.toggle();
    };
    contents.services.openFolderAsWorkspace = [&router](const std::string &folder) {
        router.openFolderURL(folder, MenuRouter::Target::NewWindow);
    };
    // The window's own way to the file manager: over D-Bus, else the
    // item's folder opens.
    contents.services.showInFileManager = [weak = std::weak_ptr<AppModel>(window.model())](const std::string &path) {
        // The model's hook goes first; without a model or a hook, the row menu's own function is
        // used.
        if (auto model = weak.lock(); model && model->hooks.showInFileManager) model->hooks.showInFileManager(path);
        else FileRowMenu::showInFileManager(path);
    };
    // A manifest's install output: the run tasks' output popover beside its
    // row, one per window, its "Run" installing again.
    auto installOutput = std::make_shared<RunOutputPopoverPresenter>();
    // Both install output closures share one presenter, and their copies keep it alive after this
    // function returns.
    contents.services.showInstallOutput = [installOutput, weak = std::weak_ptr<AppModel>(window.model())](
                                              const std::string &manifest, QWidget *owner, const QRect &anchor, std::function<void()> onDismiss) {
        const std::shared_ptr<AppModel> model = weak.lock();
        if (!model) return;
        const auto task = model->tools().installTasks().find(manifest);
        // A manifest with no install task shows nothing: a popover already open stays, and the new
        // onDismiss is dropped uncalled.
        if (task == model->tools().installTasks().end()) return;
        // The old popover closes while its own onDismiss is still set. With the two lines swapped,
        // the new owner's callback would be in force during that close.
        installOutput->close();
        installOutput->onDismiss = std::move(onDismiss);
        installOutput->present(model->runPaneFace(), task->second, owner, anchor, [weak, manifest] {
            // Installing again goes by the manifest's path and locks the model afresh, since the
            // popover may be used long after it was opened.
            if (const std::shared_ptr<AppModel> again = weak.lock()) again->installDependencies(manifest);
        });
    };
    contents.services.closeInstallOutput = [installOutput] {
        // Read before closing, since the result tells the caller whether a popover was on show.
        const bool shown = installOutput->popover() && installOutput->popover()->isVisible();
        installOutput->close();
        return shown;
    };
    DefaultsStore *defaults = &router.defaults();
    contents.set(SidebarMode::Assistant, assistantPaneMaker([defaults](const std::shared_ptr<AppModel> &model) {
        AssistantPaneServices services;
        const std::weak_ptr<AppModel> weakModel = model;
        services.defaults = defaults;
        services.hub = [weakModel]() -> AssistantHub * {
            auto owner = weakModel.lock();
            // The window's chats may be absent or of another class; either way the hub is null,
            // and so it is once the model has gone.
            auto *chats = owner ? dynamic_cast<WindowChats *>(owner->chats.get()) : nullptr;
            return chats ? &chats->hub() : nullptr;
        };
        // A chat tab without a chat of its own gets one, as its screen would.
        services.chatOf = [weakModel](const std::shared_ptr<EditorTab> &tab) -> std::shared_ptr<AssistantState> {
            auto owner = weakModel.lock();
            if (!tab || !owner || !owner->chats) return nullptr;
            // The new chat is stored in the tab, so the next call for the same tab finds it and
            // makes no second one.
            if (!tab->assistantState) tab->assistantState = owner->chats->newChat();
            return WindowChat::stateOf(tab->assistantState.get());
        };
        return services;
    }));
    const std::weak_ptr<AppModel> weak = window.model();
    // The contents are copied into the factory, so a mode or service set after this line would not
    // reach it. Once the model has gone, the factory returns no view.
    content->sidebar()->setModeViewFactory([weak, contents](SidebarMode mode, QWidget *parent) -> QWidget * {
        auto model = weak.lock();
        return model ? SidebarPane::make(model, model->fileRowsFace(), model->modeBarFace(), mode, contents, parent) : nullptr;
    });
    // The hook is kept by the model itself; a strong pointer to the model in it would be a cycle
    // that keeps the model alive for good.
    window.model()->hooks.showSideChat = [guard, weak] {
        if (auto model = weak.lock(); model && guard) SideChatPanel::show(model->sideChatFace(), guard.data());
    };
}

// Gives a null value unless the sidebar's present mode is the Assistant and its pane is visible.
// The sidebar's mode view is the frame, and the frame's content is the pane.
JSONValue chatListReport(WorkspaceWindow &window)
{
    ContentView *content = window.content();
    auto *frame = content && content->sidebar() ? dynamic_cast<SidebarPane *>(content->sidebar()->modeView()) : nullptr;
    auto *pane = frame ? dynamic_cast<AssistantPaneView *>(frame->content()) : nullptr;
    return pane && pane->isVisible() ? pane->list()->report() : JSONValue();
}

// Describes the chat in the active pane, or gives a null value when that pane shows something else
// or has no pill row. Keys for the segment, the popover, the chat's state and the placeholder
// appear only when there is something to tell.
JSONValue backgroundWorkReport(WorkspaceWindow &window)
{
    ContentView *content = window.content();
    const auto &model = window.model();
    EditorColumn *column = content && content->detail() ? content->detail()->column(model->activePaneID()) : nullptr;
    auto *screen = column ? dynamic_cast<AssistantChatView *>(column->contentView()) : nullptr;
    if (!screen || !screen->pills()) return JSONValue();
    const auto centre = [](const QWidget &view) {
        // Screen coordinates: a pop-up is a window of its own.
        const QPoint at = view.mapToGlobal(view.rect().center());
        return JSONValue::array({int64_t(at.x()), int64_t(at.y())});
    };
    ActionsPill *pill = screen->pills()->actionsPill();
    JSONValue report = JSONValue::object({{"open", pill->isOpen()}, {"docked", pill->isDocked()}, {"seam", pill->seamVisible()}});
    JSONValue::Array entries;
    // The entries are built from the tasks the pill holds, whether or not the segment is visible;
    // the segment key below tells that.
    for (const auto &[kind, text] : BackgroundTasksSegment::entries(pill->shownTasks()))
        entries.push_back(JSONValue::object({{"kind", std::string(rawValue(kind))}, {"glyph", std::string(backgroundKindSymbol(kind))},
                                             {"text", text.toStdString()}}));
    report["entries"] = JSONValue::array(std::move(entries));
    if (pill->segment()->isVisible()) report["segment"] = centre(*pill->segment());
    if (BackgroundTasksPopover *popover = pill->segment()->popover(); popover && popover->isVisible()) {
        JSONValue::Array rows;
        const QStringList headlines = popover->headlines();
        const QStringList statuses = popover->statusTexts();
        for (qsizetype i = 0; i < headlines.size(); ++i) {
            // The texts come as separate lists: value() gives an empty status where the second is
            // shorter, while a plain index past its end would be an error.
            JSONValue row = JSONValue::object({{"headline", headlines[i].toStdString()}, {"status", statuses.value(i).toStdString()}});
            // The task list is a third source, so its size is checked before the index is used.
            const std::string id = i < qsizetype(popover->tasks().size()) ? popover->tasks()[size_t(i)].id : std::string();
            // A task without a stop button has no "stop" key.
            if (QWidget *stop = popover->stopButton(id)) row["stop"] = centre(*stop);
            // The lines the headline shows: two at most, the second cut short.
            JSONValue::Array lines;
            for (const QString &line : popover->shownHeadline(id)) lines.push_back(JSONValue(line.toStdString()));
            row["lines"] = JSONValue::array(std::move(lines));
            rows.push_back(std::move(row));
        }
        report["popover"] = JSONValue::array(std::move(rows));
        // Where it shows on screen, and the height of the header over its list.
        const QRect frame(popover->mapToGlobal(QPoint(0, 0)), popover->size());
        report["popoverFrame"] = JSONValue::array({int64_t(frame.x()), int64_t(frame.y()), int64_t(frame.width()), int64_t(frame.height())});
        report["headerBand"] = int64_t(popover->headerBand());
    }
    // How the chat's tab draws it: the tint, and whether its ink moves.
    if (const auto chat = model->chatTabs().activeAssistantState())
        if (const auto state = WindowChat::stateOf(chat.get())) {
            const auto tint = state->tint();
            // No tint gives "none", Attention gives "attention", and any other tint counts as
            // "activity".
            report["tint"] = !tint ? "none" : *tint == AssistantStateTint::Attention ? "attention" : "activity";
            // Whether the chat works on a turn, and the messages it holds
            // back until the turn ends.
            report["working"] = state->isResponding();
            report["queued"] = int64_t(state->queued().size());
        }
    // What the composer offers while empty ("Queue a message…" while the
    // chat works).
    if (ComposerView *composer = screen->composer())
        if (const auto &placeholder = composer->textView()->placeholder()) report["composerPlaceholder"] = placeholder->toStdString();
    // This looks at the whole window, not just the active chat: one visible tab bar or pane title
    // with moving ink is enough.
    bool tabInkMoves = false;
    // A chat tab's ink moves in a tab bar, or in the title of a pane that
    // shows its one tab there.
    for (TabBarView *bar : findChildrenOfType<TabBarView>(&window))
        if (bar->isVisible() && LiveInkClock::shared().moves(bar)) tabInkMoves = true;
    for (PaneTitleView *title : findChildrenOfType<PaneTitleView>(&window))
        if (title->isVisible() && LiveInkClock::shared().moves(title)) tabInkMoves = true;
    // Set even when no chat state was found, unlike the tint, working and queued keys.
    report["tabInkMoves"] = tabInkMoves;
    return report;
}

// Gives a null value when the window has no side chat panel.
JSONValue sideChatReport(WorkspaceWindow &window)
{
    const SideChatPanel *panel = SideChatPanel::of(&window);
    return panel ? panel->report() : JSONValue();
}

namespace {

// Takes a rectangle in the view's own coordinates and moves its corner into the window's; the size
// is unchanged. With the view at 300, 200 on screen and the window at 100, 50, the point 5, 10
// becomes 205, 160. For a scrolling list the view passed must be the viewport, because row
// rectangles are counted from there.
JSONValue rectIn(QWidget &window, const QWidget &view, const QRect &rect)
{
    // Through the screen: a popover is a window of its own beside it.
    const QPoint origin = window.mapFromGlobal(view.mapToGlobal(rect.topLeft()));
    return JSONValue::object({{"x", int64_t(origin.x())}, {"y", int64_t(origin.y())}, {"width", int64_t(rect.width())},
                              {"height", int64_t(rect.height())}});
}

// No edge means the middle of the pane, so it has a name of its own.
const char *edgeName(const std::optional<SplitEdge> &edge)
{
    if (!edge) return "centre";
    switch (*edge) {
    case SplitEdge::Left: return "left";
    case SplitEdge::Right: return "right";
    case SplitEdge::Top: return "top";
    case SplitEdge::Bottom: return "bottom";
    }
    return "centre";
}

} // namespace

// Tells where things stand in the window, so that a pointer can be sent to them. Sidebar first,
// then the active pane's editor, tab bar and title, then a drop target and open menus. Without a
// content view the result is an empty object, not a null value.
JSONValue pointerReport(WorkspaceWindow &window)
{
    JSONValue report = JSONValue::object();
    ContentView *content = window.content();
    if (!content) return report;
    const std::shared_ptr<AppModel> &model = window.model();
    // Null without a sidebar or with another kind of view in it; the sidebar's blocks below each
    // test for that.
    auto *frame = content->sidebar() ? dynamic_cast<SidebarPane *>(content->sidebar()->modeView()) : nullptr;
    // The mode shown, and where each mode's button of the bar stands.
    if (SidebarModeBarView *bar = frame && frame->header() ? frame->header()->modeBar() : nullptr; bar && bar->isVisible()) {
        JSONValue entry = JSONValue::object({{"mode", std::string(rawName(model->sidebarMode()))}});
        // Each mode's rectangle is stored under the mode's name, beside the "mode" key that names
        // the present one.
        for (SidebarMode mode : {SidebarMode::Files, SidebarMode::Search, SidebarMode::Git, SidebarMode::Run, SidebarMode::Assistant})
            entry[std::string(rawName(mode))] = rectIn(window, *bar, bar->slotRect(mode).toRect());
        report["modeBar"] = std::move(entry);
    }
    // The source-control mode's change rows, each by its path.
    if (auto *git = frame ? dynamic_cast<GitPaneView *>(frame->content()) : nullptr; git && git->isVisible()) {
        GitChangesListView *list = git->list();
        JSONValue::Array rows;
        // Flat rows that hold no change are skipped. Rows are not limited to those in view here,
        // so a place may lie outside the list's visible part.
        for (int row = 0; row < list->rowCountFlat(); ++row)
            if (const std::optional<GitChange> change = list->changeAt(row)) {
                JSONValue entry = rectIn(window, *list->viewport(), list->visualRect(list->indexForFlatRow(row)));
                entry["path"] = change->relPath;
                rows.push_back(std::move(entry));
            }
        report["changes"] = JSONValue::array(std::move(rows));
    }
    // The Search mode's result rows in view: a file's heading by its path,
    // a match by its line too.
    if (SearchResultsList *results = frame ? findChildOfType<SearchResultsList>(frame) : nullptr; results && results->isVisible()) {
        JSONValue::Array rows;
        const std::vector<SearchResultsList::Row> shown = results->rows();
        for (size_t row = 0; row < shown.size(); ++row) {
            // Rows share one height, so a row's top follows from its number and the scroll
            // position. With a height of 20 and a scroll of 50, row 2 starts at -10 and is listed
            // by the 10 pixels that show, while row 1 starts at -30 and is left out.
            const int top = int(row) * SearchResultsList::rowHeight - results->verticalScrollBar()->value();
            // Only the rows in view, as the tree's: one scrolled away is
            // not where a click would find it.
            if (top + SearchResultsList::rowHeight <= 0 || top >= results->viewport()->height()) continue;
            // A row the list's edge cuts, by the part that shows: where a
            // click finds it.
            const QRect part = QRect(0, top, results->viewport()->width(), SearchResultsList::rowHeight).intersected(results->viewport()->rect());
            JSONValue entry = rectIn(window, *results->viewport(), part);
            entry["path"] = shown[row].file->url;
            if (shown[row].match) entry["line"] = shown[row].match->lineNumber;
            rows.push_back(std::move(entry));
        }
        report["searchResults"] = JSONValue::array(std::move(rows));
        // Where the rows show: a row scrolled partly out of it is listed,
        // but only the part inside takes a click.
        report["searchView"] = rectIn(window, *results->viewport(), results->viewport()->rect());
    }
    // "No results" shown, by the query it answers: a search that found
    // nothing lists no rows at all, as one not yet answered does.
    if (SearchResultsView *search = frame ? findChildOfType<SearchResultsView>(frame) : nullptr;
        search && search->isVisible() && search->emptyLabel()->isVisible())
        report["searchNoResults"] = search->queryField()->text().toStdString();
    if (auto *tree = frame ? dynamic_cast<FileTreeView *>(frame->content()) : nullptr; tree && tree->isVisible()) {
        report["filter"] = rectIn(window, *tree->filter()->lineEdit(), tree->filter()->lineEdit()->rect());
        FileOutlineView *outline = tree->outline();
        // Where the rows show: a row scrolled partly out of it is listed,
        // but only the part inside takes a click.
        report["tree"] = rectIn(window, *outline->viewport(), outline->viewport()->rect());
        JSONValue::Array rows;
        // Steps through the rows in the order shown, going into open folders only, because
        // indexBelow passes over what is collapsed. An empty tree gives an invalid first index and
        // the loop does not run.
        for (QModelIndex index = outline->outlineModel()->index(0, 0); index.isValid(); index = outline->indexBelow(index)) {
            const QRect rect = outline->visualRect(index);
            // The bottom of a rectangle is its last pixel row: a row of height 20 at -20 ends at
            // -1 and is skipped, while one at -19 ends at 0 and is kept, with its whole rectangle.
            if (rect.bottom() < 0 || rect.top() > outline->viewport()->height()) continue;
            JSONValue row = rectIn(window, *outline->viewport(), rect);
            const FileRowCellState state = outline->cellState(index);
            row["name"] = state.name;
            // A row without an install state gets no "install" key; a state other than Running is
            // reported as failed.
            if (state.installState)
                row["install"] = std::string(*state.installState == DependencyInstall::RunState::Running ? "running" : "failed");
            rows.push_back(std::move(row));
        }
        report["rows"] = JSONValue::array(std::move(rows));
        // Changes on disk the tree has yet to take (their rows come at the
        // next flush, up to a second later).
        report["treeCatchingUp"] = model->watcher().watcherChangesPending();
    }
    if (auto *tasks = frame ? dynamic_cast<RunPaneView *>(frame->content()) : nullptr; tasks && tasks->isVisible()) {
        RunTasksListView *list = tasks->list();
        JSONValue entry = JSONValue::object();
        // The list may have no add button to show, and then there is no "add" key.
        if (const std::optional<QRectF> add = list->addButtonRect()) entry["add"] = rectIn(window, *list->viewport(), add->toAlignedRect());
        JSONValue::Array rows;
        // Row 0 is passed over, so the first entry reported is the list's row 1.
        for (int row = 1; row < int(list->rows().size()); ++row) {
            const RunPaneRow &shown = list->rows()[size_t(row)];
            JSONValue item = rectIn(window, *list->viewport(), list->rowRect(row));
            item["id"] = shown.id();
            // Such a row has no task to read, so it is reported with its id and place alone.
            if (!shown.data) {
                // A skills heading, provider, namespace or skill.
                rows.push_back(std::move(item));
                continue;
            }
            item["command"] = shown.data->task.command;
            item["selected"] = list->selectedRow() == row;
            item["info"] = rectIn(window, *list->viewport(), list->infoButtonRect(row).toAlignedRect());
            // Spinner, verdict and infoShown come together or not at all, depending on whether the
            // list has a look for the row.
            if (const auto look = list->taskLook(row)) {
                item["spinner"] = look->spinner;
                item["verdict"] = std::string(runVerdictLabel(look->verdict));
                item["infoShown"] = look->infoShown;
            }
            rows.push_back(std::move(item));
        }
        entry["rows"] = JSONValue::array(std::move(rows));
        // The editor's fields are given while it is open, so these keys also tell that it is.
        if (RunTaskEditor *editor = list->editor(); editor && editor->isVisible()) {
            entry["editorCommand"] = rectIn(window, *editor->commandField(), editor->commandField()->rect());
            entry["editorSave"] = rectIn(window, *editor->saveButton(), editor->saveButton()->rect());
            entry["editorTerminal"] = rectIn(window, *editor->terminalToggle(), editor->terminalToggle()->rect());
        }
        if (RunOutputPopover *popover = list->outputPresenter().popover(); popover && popover->isVisible())
            entry["output"] = JSONValue::object({{"status", popover->statusLabel()->text().toStdString()},
                                                 {"text", popover->textView()->shownText().toStdString()},
                                                 {"textBox", rectIn(window, *popover->textView(), popover->textView()->rect())}});
        report["tasks"] = std::move(entry);
    }
    const std::shared_ptr<EditorPane> pane = model->activePane();
    // A column is looked up only for an existing pane, so the tab bar part below can use the pane
    // without a check of its own.
    EditorColumn *column = pane && content->detail() ? content->detail()->column(pane->id) : nullptr;
    if (auto *editor = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr; editor && editor->textView()) {
        wordloom::TextView *text = editor->textView();
        JSONValue entry = rectIn(window, *text->viewport(), text->viewport()->rect());
        // The scroll bar's value and the estimated line height let a reader work out roughly where
        // a line stands in the viewport.
        entry["scroll"] = int64_t(text->verticalScrollBar()->value());
        entry["lineHeight"] = text->estimatedLineHeight();
        report["editor"] = std::move(entry);
    }
    if (TabBarView *bar = column ? column->tabBar() : nullptr) {
        JSONValue::Array tabs;
        for (const auto &tab : pane->tabs())
            if (const std::optional<QRectF> rect = bar->capsuleRect(tab->id)) {
                // Tabs for which the bar has no capsule were skipped by the test above, so the
                // array can be shorter than the pane's tabs.
                JSONValue entry = rectIn(window, *bar, rect->toRect());
                entry["title"] = pane->tabTitle(*tab);
                // A bar of more tabs than it shows scrolls: the others keep
                // their places beyond its ends, over what lies there.
                entry["inView"] = bar->rect().contains(rect->center().toPoint());
                tabs.push_back(std::move(entry));
            }
        report["tabBar"] = JSONValue::array(std::move(tabs));
    }
    // Of the titles in the band, the one that belongs to the active pane is reported.
    if (content->titleBand())
        for (PaneTitleView *slot : content->titleBand()->shownSlots())
            if (slot->pane() == pane) {
                JSONValue entry = rectIn(window, *slot, slot->rect());
                entry["name"] = rectIn(window, *slot, slot->nameRect().toRect());
                // Its mode toggle's segments, by mode: where a drag of one starts.
                if (DiffFileToggleView *toggle = slot->toggle(); toggle && toggle->isVisible()) {
                    JSONValue modes = JSONValue::object();
                    // A mode without a segment on the toggle is left out of the object.
                    for (const DiffFileToggle::Mode mode : toggle->modes())
                        if (const std::optional<QRectF> segment = toggle->segmentRect(mode))
                            modes[std::string(DiffFileToggle::rawValue(mode))] = rectIn(window, *toggle, segment->toRect());
                    entry["modes"] = std::move(modes);
                }
                report["band"] = std::move(entry);
            }
    // There is a drop target only while the model has one, so the key's absence means no drop is
    // on offer.
    if (const std::optional<PaneDropTarget> target = model->panesAndTabs().paneDropTarget()) {
        JSONValue entry = JSONValue::object({{"edge", std::string(edgeName(target->zone.edge))}, {"outer", target->outerNode.has_value()}});
        // Found by the target's own pane, which need not be the active one.
        EditorColumn *under = content->detail() ? content->detail()->column(target->paneID) : nullptr;
        OuterDropPreviewView *preview = under ? under->dropPreview() : nullptr;
        // The model's target and the preview on screen are reported apart, so a reader can tell
        // whether the two agree.
        entry["previewShown"] = preview && preview->isVisible() && preview->zone().has_value();
        // Given whenever the preview has a zone, even if it is not visible.
        if (preview && preview->zone()) entry["previewEdge"] = std::string(edgeName(preview->zone()->edge));
        report["dropTarget"] = std::move(entry);
    }
    // An open menu is a top-level window of its own, so it is looked for in the whole application
    // and not among this window's children.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *menu = qobject_cast<QMenu *>(top); menu && menu->isVisible()) {
            JSONValue::Array items;
            // Hidden actions and separators are left out; the text is the action's own, with any
            // ampersand that marks a shortcut letter still in it.
            for (QAction *action : menu->actions())
                if (action->isVisible() && !action->isSeparator()) items.push_back(action->text().toStdString());
            report["menu"] = JSONValue::array(std::move(items));
        }
    return report;
}

} // namespace tamb::shell
