#include "shell/SidebarContent.h"

#include <QtCore/QObject>

#include "assistant/ui/chatlist/view/AssistantPaneView.h"
#include "assistant/ui/chatlist/view/AssistantSessionsListView.h"
#include "assistant/ui/chatlist/view/SideChatPanel.h"
#include "editor/model/EditorTab.h"
#include "git/pane/view/GitPaneView.h"
#include "shell/WindowChats.h"
#include "shell/MenuRouter.h"
#include "shell/WorkspaceMenu.h"
#include "shell/WorkspaceWindow.h"
#include "shell/WorkspaceSearchContent.h"
#include "sidebar/view/FileTreeView.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/SidebarView.h"
#include "workspace-tools/view/FileRowMenu.h"
#include "workspace/AppModel.h"

namespace tamb::shell {

SidebarModeContents sidebarModeContents()
{
    SidebarModeContents contents;
    contents.set(SidebarMode::Files, FileTreeView::maker());
    contents.set(SidebarMode::Git, GitPaneView::maker());
    contents.set(SidebarMode::Search, workspaceSearchMaker());
    return contents;
}

void installSidebar(WorkspaceWindow &window, MenuRouter &router, SidebarModeContents contents)
{
    ContentView *content = window.content();
    if (!content || !content->sidebar()) return;
    QPointer<WorkspaceWindow> guard(&window);
    contents.services.toggleWorkspaceMenu = [guard](QWidget *anchor) {
        if (!guard) return;
        WorkspaceMenuController &menu = guard->workspaceMenu();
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
        if (auto model = weak.lock(); model && model->hooks.showInFileManager) model->hooks.showInFileManager(path);
        else FileRowMenu::showInFileManager(path);
    };
    DefaultsStore *defaults = &router.defaults();
    contents.set(SidebarMode::Assistant, AssistantPaneView::maker([defaults](const std::shared_ptr<AppModel> &model) {
        AssistantPaneServices services;
        const std::weak_ptr<AppModel> weakModel = model;
        services.defaults = defaults;
        services.hub = [weakModel]() -> AssistantHub * {
            auto owner = weakModel.lock();
            auto *chats = owner ? dynamic_cast<WindowChats *>(owner->chats.get()) : nullptr;
            return chats ? &chats->hub() : nullptr;
        };
        // A chat tab without a chat of its own gets one, as its screen would.
        services.chatOf = [weakModel](const std::shared_ptr<EditorTab> &tab) -> std::shared_ptr<AssistantState> {
            auto owner = weakModel.lock();
            if (!tab || !owner || !owner->chats) return nullptr;
            if (!tab->assistantState) tab->assistantState = owner->chats->newChat();
            return WindowChat::stateOf(tab->assistantState.get());
        };
        return services;
    }));
    const std::weak_ptr<AppModel> weak = window.model();
    content->sidebar()->setModeViewFactory([weak, contents](SidebarMode mode, QWidget *parent) -> QWidget * {
        auto model = weak.lock();
        return model ? SidebarPane::make(model, mode, contents, parent) : nullptr;
    });
    window.model()->hooks.showSideChat = [guard, weak] {
        if (auto model = weak.lock(); model && guard) SideChatPanel::show(model, guard.data());
    };
}

JSONValue chatListReport(WorkspaceWindow &window)
{
    ContentView *content = window.content();
    auto *frame = content && content->sidebar() ? dynamic_cast<SidebarPane *>(content->sidebar()->modeView()) : nullptr;
    auto *pane = frame ? dynamic_cast<AssistantPaneView *>(frame->content()) : nullptr;
    return pane && pane->isVisible() ? pane->list()->report() : JSONValue();
}

JSONValue sideChatReport(WorkspaceWindow &window)
{
    const SideChatPanel *panel = SideChatPanel::of(&window);
    return panel ? panel->report() : JSONValue();
}

} // namespace tamb::shell
