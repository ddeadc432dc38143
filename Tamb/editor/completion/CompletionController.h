#pragma once

#include "language/CompletionRanking.h"
#include "language/LSPCompletionItem.h"

#include "foundation/Uuid.h"

#include <QListWidget>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QVBoxLayout;


namespace wordloom {
class TextView;
}

namespace tamb {

class Clock;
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

    const std::vector<CompletionRanking::Ranked> &rows() const { return m_rows; }
    int selectedIndex() const { return m_selected; }
    std::optional<LSPCompletionItem> selectedItem() const;
    bool isPanelVisible() const;
    // The list on screen (made on first show).
    QListWidget *panel() const { return m_list; }
    // The whole popup: the list, then the documentation pane.
    QFrame *popup() const { return m_panel; }
    // What the documentation pane shows for the selected candidate.
    const std::optional<std::string> &detail() const { return m_detail; }
    const std::optional<std::string> &documentation() const { return m_documentation; }
    // The pane under the list; hidden without detail and documentation.
    QWidget *documentationPane() const { return m_pane; }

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
    void showRows();
    void showDetail();
    void resolveSelected();

    std::vector<CompletionRanking::Ranked> m_rows;
    int m_selected = -1;
    std::optional<std::string> m_detail;
    std::optional<std::string> m_documentation;
    std::shared_ptr<WorkItem> m_resolveDebounce;
    QPointer<QFrame> m_panel;
    QListWidget *m_list = nullptr;
    QWidget *m_pane = nullptr;
    QLabel *m_detailLabel = nullptr;
    QVBoxLayout *m_segments = nullptr;
    std::shared_ptr<CompletionController *> m_alive;
};

} // namespace tamb
