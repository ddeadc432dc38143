/*
 * Connects a window's model to its workspace search in two steps that share the model's
 * workspaceSearch feature slot. Installing builds the search state, gives it callbacks that read
 * the model's buffers, and stores it in the slot. The maker later takes the state out of that slot
 * and builds a results panel over it, so a panel can be made only after installing.
 */
#include "shell/WorkspaceSearchContent.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/search/SearchMatchDrag.h"
#include "workspace-tools/search/WorkspaceSearchState.h"
#include "workspace-tools/search/view/SearchResultsView.h"
#include "workspace-tools/view/FileRowMenu.h"
#include "workspace/AppModel.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace tamb::shell {

namespace {

// Keeps the search a panel shows alive as long as the panel.
class SearchKeeper final : public QObject {
public:
    SearchKeeper(std::shared_ptr<WorkspaceSearchState> search, QObject *panel) : QObject(panel), m_search(std::move(search)) {}

private:
    std::shared_ptr<WorkspaceSearchState> m_search;
};

} // namespace

void installWorkspaceSearch(const std::shared_ptr<AppModel> &model, DefaultsStore &defaults)
{
    auto search = std::make_shared<WorkspaceSearchState>(defaults, Clock::system(), mainQueue());
    std::weak_ptr<AppModel> weak = model;
    // The model comes to own the search through its features, so these callbacks hold it weakly; a
    // strong capture would form a cycle that frees neither. Once the model has gone they answer
    // with an empty list, an empty reader or null.
    search->unsavedURLs = [weak] {
        auto strong = weak.lock();
        return strong ? strong->unsavedBufferURLs() : std::vector<std::string>{};
    };
    search->unsavedText = [weak](const std::string &url) -> WorkspaceSearchState::TextReader {
        auto strong = weak.lock();
        return strong ? strong->unsavedBufferReader(url) : WorkspaceSearchState::TextReader();
    };
    search->savedText = [weak](const std::string &url) -> std::shared_ptr<const std::string> {
        auto strong = weak.lock();
        return strong ? strong->cleanBufferText(url) : nullptr;
    };
    // Must come before the move below, which leaves `search` null.
    if (model->root()) search->setRoot(model->root()->url);
    model->features.workspaceSearch = std::move(search);
}

SidebarModeMaker workspaceSearchMaker()
{
    return [](const SidebarModeRequest &request) -> QWidget * {
        // Null when nothing was installed or the slot holds another type; the caller then gets no
        // widget.
        auto search = std::dynamic_pointer_cast<WorkspaceSearchState>(request.model->features.workspaceSearch);
        if (!search) return nullptr;
        std::weak_ptr<AppModel> weak = request.model;
        const std::optional<std::string> root = request.model->root() ? std::optional<std::string>(request.model->root()->url) : std::nullopt;
        auto *view = new SearchResultsView(
            *search, root,
            [weak](const SearchFileResult &file, const SearchMatch &match, bool extend) {
                auto model = weak.lock();
                if (!model) return;
                const SearchMatchDrag place = SearchMatchDrag::of(file, match);
                model->openSearchMatch(file.url, place.line, place.column, place.length, match.lineText, extend);
            },
            [weak] {
                if (auto model = weak.lock()) model->sidebar().focusActiveTabSoon();
            },
            request.parent);
        // Copied because `request` is only a reference, while the menu callback runs long after
        // this call returns.
        const SidebarServices services = request.services;
        view->showFileMenu = [weak, services, view](const std::string &url, const QPoint &at) {
            auto model = weak.lock();
            if (!model) return;
            const auto entries = FileRowMenu::entries(url, false, model->fileRowsFace(), FileRowMenu::Services{services.openFolderAsWorkspace, services.showInFileManager});
            QMenu *menu = FileRowMenu::makeMenu(entries, QApplication::keyboardModifiers() & Qt::AltModifier, view);
            // popup() returns at once, so the menu deletes itself on closing; otherwise each one
            // would stay until the view goes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        };
        // Not a leak: the view owns the keeper as its child. Qt deletes children in the base
        // destructor, so the search outlasts the view's own destructor.
        new SearchKeeper(search, view);
        return view;
    };
}

} // namespace tamb::shell
