#pragma once

#include "foundation/find/FindCount.h"
#include "foundation/find/FindEngine.h"
#include "foundation/TextRange.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

class Clock;
class DispatchQueue;
class FindState;
class WorkItem;
struct ProseQuery;

// The text of a diff view as its find engine sees it. Main thread only.
class DiffFindText {
public:
    virtual ~DiffFindText() = default;
    // The text searched, as the view shows it (UTF-16), valid until the
    // view's text next changes.
    virtual std::u16string_view findText() const = 0;
    // The view's own selection (a caret is empty).
    virtual TextRange findSelection() const = 0;
    // Selects a match and scrolls it into view with 8 points to spare; a
    // match on a row that takes no edits is selected as it is.
    virtual void selectFindMatch(TextRange match) = 0;
    // Draws every match in the find-match colour (the selected one is the
    // selection); an empty list draws none. Drawing only: the text, its
    // undo and what is saved never change.
    virtual void showFindMatches(const std::vector<TextRange> &matches) = 0;
    virtual void focusFindText() = 0;
};

// The find engine of a diff tab. A diff can be very long, so each search
// or step is one directed search from the selection that selects the next
// match at once; the matches are counted separately, once typing or
// stepping pauses for 0.12 s, and only up to 1001 (the bar then reads
// "1000+"). While a changed search waits for its count the bar shows it as
// pending. A diff is not replaced here. Main thread only.
class DiffFindEngine final : public FindEngine {
public:
    static constexpr std::chrono::milliseconds countDelay{120};
    static constexpr std::size_t countLimit = 1000;

    // `clock` times the count's pause (null: the system clock) and the
    // count runs on `queue` (null: the main queue).
    explicit DiffFindEngine(Clock *clock = nullptr, DispatchQueue *queue = nullptr);
    ~DiffFindEngine() override;
    DiffFindEngine(const DiffFindEngine &) = delete;
    DiffFindEngine &operator=(const DiffFindEngine &) = delete;

    // The find bar the engine reports to, whose options shape the query.
    void setFind(std::weak_ptr<FindState> find) { m_find = std::move(find); }
    // The text searched; not owned: the view clears it before it goes.
    void setTextView(DiffFindText *text);
    DiffFindText *textView() const { return m_text; }
    // Plays the system beep (a step with nothing to step to); set by the view.
    std::function<void()> beep;

    // The view put new text in: while the find bar shows with this engine
    // behind it, the search starts again from the top.
    void textDidReload();

    // The next match of `query` from `from` in one direction, wrapping
    // round once; none for an empty query, a pattern that does not compile,
    // or a text without the query.
    static std::optional<TextRange> findNext(const ProseQuery &query, std::u16string_view text, std::ptrdiff_t from, bool forward);

    // The counted matches (at most 1000), in text order.
    const std::vector<TextRange> &matches() const { return m_count.matches; }
    // 1-based place of the selected match among them, or how many start at
    // or before the selection when it is none of them; 0 for none.
    int index() const { return m_count.index; }
    bool capped() const { return m_count.capped; }
    bool anchored() const { return m_count.anchored; }
    bool isCountPending() const;

    std::string emptyResultText() const override { return "No matches in diff"; }
    void search(const std::string &query) override;
    void step(int direction) override;
    void clear() override;
    void updateHighlights() override;
    void focusText() override;
    std::optional<std::string> selectedText() const override;

private:
    std::optional<std::string> searchKey() const;
    ProseQuery queryOptions(const std::string &query) const;
    void select(TextRange match);
    void noteCurrent(TextRange match);
    void scheduleCount();
    void countMatches();
    void publishCount();
    void paintMatches();
    void sound() const;

    std::weak_ptr<FindState> m_find;
    DiffFindText *m_text = nullptr;
    Clock *m_clock = nullptr;
    DispatchQueue *m_queue = nullptr;
    FindCount<TextRange> m_count;
    // The scheduled count holds the engine through this, weakly.
    std::shared_ptr<DiffFindEngine *> m_alive;
};

} // namespace tamb
