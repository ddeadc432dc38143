#pragma once

#include "language/CompletionRanking.h"
#include "language/LSPCompletionItem.h"

#include <QListWidget>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>


namespace wordloom {
class TextView;
}

namespace tamb {

// The completion popup of one editor: the candidates of the current
// request, narrowed and ranked by the typed prefix, shown in a list under
// the word being completed. It knows nothing of where candidates come from
// or how one is inserted: the completion driver fills it, moves its
// selection and accepts through `onAccept`. Main thread only.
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

    CompletionController();
    ~CompletionController();
    CompletionController(const CompletionController &) = delete;
    CompletionController &operator=(const CompletionController &) = delete;

    std::vector<LSPCompletionItem> items;
    std::optional<Context> context;
    QPointer<wordloom::TextView> textView;
    std::function<void(const LSPCompletionItem &)> onAccept;

    const std::vector<CompletionRanking::Ranked> &rows() const { return m_rows; }
    int selectedIndex() const { return m_selected; }
    std::optional<LSPCompletionItem> selectedItem() const;
    bool isPanelVisible() const;
    // The list on screen (made on first show).
    QListWidget *panel() const { return m_panel; }

    // Ranks the candidates against the prefix and shows them, or dismisses
    // when none is left.
    void filter(const std::string &prefix);
    // Places the list under the anchor (above it when there is no room
    // below); dismisses when the anchor is out of sight.
    void reposition();
    void dismiss();
    // Moves the selection, wrapping around.
    void moveSelection(int delta);

private:
    void showRows();

    std::vector<CompletionRanking::Ranked> m_rows;
    int m_selected = -1;
    QPointer<QListWidget> m_panel;
};

} // namespace tamb
