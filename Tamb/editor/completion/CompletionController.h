#pragma once

#include "editor/completion/CompletionListModel.h"
#include "editor/completion/CompletionListView.h"
#include "language/CompletionRanking.h"
#include "language/LSPCompletionItem.h"

#include "foundation/Uuid.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QWidget;


namespace wordloom {
class TextView;
}

namespace tamb {

class Clock;
class PopupRowList;
class WorkItem;

// The completion popup of one editor: the candidates of the current
// request, narrowed and ranked by the typed prefix, shown in a list under
// the word being completed, with the selected candidate's detail line and
// documentation under the list. It knows nothing of where candidates come
// from or how one is inserted: the completion driver fills it, moves its
// selection, accepts through `onAccept` and fetches a candidate's details
// through `onResolve`, asked only where the selection rests. Main thread
// only.
class CompletionController {
public:
    struct Context {
        std::string url;
        int64_t anchor = 0; // where the completed word begins (UTF-16)
        int64_t line = 0;   // the caret's 0-based line and UTF-16 character
        int64_t character = 0;
        int64_t lineStart = 0; // where the caret's line begins (UTF-16)
        bool isIncomplete = false;
    };

    static constexpr int panelWidth = 400;
    static constexpr int panelMaxHeight = 320;
    // How long the selection rests before its details are asked for.
    static constexpr double resolveDelay = 0.12;

    CompletionController();
    ~CompletionController();
    CompletionController(const CompletionController &) = delete;
    CompletionController &operator=(const CompletionController &) = delete;

    std::vector<LSPCompletionItem> items;
    std::optional<Context> context;
    // What the list view draws; made with the controller and kept.
    CompletionListModel model;
    QPointer<wordloom::TextView> textView;
    std::function<void(const LSPCompletionItem &)> onAccept;
    // Fetches an item's (detail, documentation); the completion runs on
    // the main thread.
    std::function<void(const LSPCompletionItem &, std::function<void(LSPCompletionItem::Details)>)> onResolve;
    // Details fetched for items of the current list, and those on the way;
    // the driver clears both when it installs a new list.
    std::map<Uuid, LSPCompletionItem::Details> resolved;
    std::set<Uuid> resolveInFlight;
    // Times the resolve pause; the system clock when null.
    Clock *clock = nullptr;

    const std::vector<CompletionRanking::Ranked> &rows() const { return model.rows(); }
    int selectedIndex() const { return model.selectedIndex(); }
    std::optional<LSPCompletionItem> selectedItem() const;
    bool isPanelVisible() const;
    // The rows on screen (made on first show).
    PopupRowList *panel() const;
    // The whole popup: the rows, then the documentation pane.
    CompletionListView *popup() const { return m_view; }
    // What the documentation pane shows for the selected candidate.
    const std::optional<std::string> &detail() const { return model.detail(); }
    const std::optional<std::string> &documentation() const { return model.documentation(); }
    // The pane under the list; hidden without detail and documentation.
    QWidget *documentationPane() const;
    // The colour scheme the popup was last drawn for (dark or light);
    // none before it was first shown.
    std::optional<bool> hostedDark() const { return m_hostedDark; }

    // Ranks the candidates against the prefix and shows them, or dismisses
    // when none is left.
    void filter(const std::string &prefix);
    // Places the list under the anchor (above it when there is no room
    // below); dismisses when the anchor is out of sight.
    void reposition();
    void dismiss();
    // Moves the selection, wrapping around.
    void moveSelection(int delta);
    // The selection moved or the rows changed: the pane follows and the
    // selected item's details are asked for once the selection rests.
    void selectionDidChange();
    // The pane's detail and documentation from the selected item and what
    // was resolved for it.
    void refreshDetail();

private:
    void makePanel(QWidget *window, bool dark);
    void resolveSelected();

    std::shared_ptr<WorkItem> m_resolveDebounce;
    QPointer<CompletionListView> m_view;
    std::optional<bool> m_hostedDark;
    std::shared_ptr<CompletionController *> m_alive;
};

} // namespace tamb
