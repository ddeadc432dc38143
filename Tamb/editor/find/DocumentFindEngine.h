#pragma once

#include "foundation/find/FindEngine.h"
#include "editor/find/FindMatching.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class CancelFlag;
class Clock;
class DispatchQueue;
class EditorCoordinator;
class EditorPane;
class WorkItem;

// Finds and replaces in the document one editor pane shows. It reads the
// query and options from the pane's find state and reports counts back to
// it, matches off the main thread on a snapshot of the text, marks the
// matches in the text view ("find" emphases) and on the overview ruler,
// and replaces through the view's undoable edit path.
//
// The editor coordinator makes it on first use and keeps it; the engine
// holds the coordinator weakly and does nothing once it is gone. A
// background result is applied only if no newer search or clear started
// since. Main thread only.
class DocumentFindEngine final : public FindEngine {
public:
    static constexpr std::chrono::milliseconds liveFindDelay{120};
    static constexpr const char *emphasisGroup = "find";

    // `clock` times the live-find debounce (null: the system clock);
    // `matchQueue` is where matching runs (null: a serial queue of the
    // engine's own).
    DocumentFindEngine(std::shared_ptr<EditorPane> pane, std::weak_ptr<EditorCoordinator> editor, Clock *clock = nullptr,
                       DispatchQueue *matchQueue = nullptr);
    ~DocumentFindEngine() override;
    DocumentFindEngine(const DocumentFindEngine &) = delete;
    DocumentFindEngine &operator=(const DocumentFindEngine &) = delete;

    // --- FindEngine ---
    std::string emptyResultText() const override { return "No results"; }
    void search(const std::string &query) override;
    void step(int direction) override;
    // With the find state's replacement text.
    void replace() override;
    void replaceAll() override;
    void clear() override;
    void updateHighlights() override { paintMatches(false); }
    void focusText() override;
    std::optional<std::string> selectedText() const override;
    std::optional<std::string> wordAtCaret() const override;

    void replace(const std::u16string &replacement);
    void replaceAll(const std::u16string &replacement);

    // Restarts the debounce; when it ends the text is searched again with
    // the find state's query and options.
    void scheduleLiveFind(bool select);
    bool isLiveFindPending() const;
    // A debounced search has yet to run or a scan has yet to report.
    bool isSearching() const { return isLiveFindPending() || m_running != nullptr; }
    // Searches now, on the main thread.
    void searchNow(bool select);
    // Keeps the matches valid across an edit until the text is searched
    // again (only while the bar is shown).
    void adjustForEdit(std::ptrdiff_t location, std::ptrdiff_t oldLength, std::ptrdiff_t newLength);
    void paintMatches(bool select);

    const std::vector<TextRange> &matches() const { return m_matches; }
    int currentIndex() const { return m_currentIndex; }
    int findGeneration() const { return m_findGeneration; }

private:
    struct Private;
    EditorCoordinator *editor() const;
    FindPattern compileQuery();
    void liveFind(bool select);
    void applyMatches(bool select);
    void restoreFindSelection();
    void updateOverviewMarks();
    void stepWithoutMatches(int direction);
    void forgetMatches();
    std::u16string newTextFor(std::u16string_view text, TextRange match, const std::u16string &replacement, bool preserveCase) const;

    std::shared_ptr<EditorPane> m_pane;
    std::weak_ptr<EditorCoordinator> m_editor;
    std::vector<TextRange> m_matches;
    int m_currentIndex = -1;
    std::optional<FindPattern> m_regex;
    int m_findGeneration = 0;
    std::shared_ptr<WorkItem> m_liveFindDebounce;
    std::shared_ptr<CancelFlag> m_running;
    std::optional<TextRange> m_selectedByFind;
    std::unique_ptr<Private> d;
};

} // namespace tamb
