#pragma once

#include "editor/find/FindEngine.h"
#include "foundation/TextRange.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class FindState;

// The text of a diff view as its find engine sees it. Main thread only.
class DiffFindText {
public:
    virtual ~DiffFindText() = default;
    // The text searched, as the view shows it (UTF-16).
    virtual std::u16string findText() const = 0;
    // The view's own selection (a caret is empty).
    virtual TextRange findSelection() const = 0;
    // Selects a match and scrolls to it; a match on a row that takes no
    // edits is selected as it is.
    virtual void selectFindMatch(TextRange match) = 0;
    // Draws the matches, `current` (an index, −1 for none) marked; an empty
    // list draws none.
    virtual void showFindMatches(const std::vector<TextRange> &matches, int current) = 0;
    virtual void focusFindText() = 0;
};

// The find engine of a diff tab: made empty with the tab, pointed at the
// diff view's text once the view shows it, and asked to search again when
// that text changes. It counts the matches of the find bar's query with its
// options (the first 1000, and whether there are more), selects and steps
// through every match with wrap-around, and reports the count to the find
// bar. A diff is not searched and replaced: replacing
// does nothing. Main thread only.
class DiffFindEngine final : public FindEngine {
public:
    DiffFindEngine() = default;
    ~DiffFindEngine() override;
    DiffFindEngine(const DiffFindEngine &) = delete;
    DiffFindEngine &operator=(const DiffFindEngine &) = delete;

    // The find bar the engine reports to, whose options shape the query.
    void setFind(std::weak_ptr<FindState> find) { m_find = std::move(find); }
    // The text searched; not owned: the view clears it before it goes.
    void setTextView(DiffFindText *text);
    DiffFindText *textView() const { return m_text; }

    // The text changed: while the find bar shows with this engine behind
    // it, the matches are found again (the selection is left alone).
    void textDidChange();

    // The counted matches: the first 1000 when the text has more.
    const std::vector<TextRange> &matches() const { return m_matches; }
    int currentIndex() const { return m_currentIndex; }
    bool capped() const { return m_capped; }

    std::string emptyResultText() const override { return "No matches in diff"; }
    void search(const std::string &query) override;
    void step(int direction) override;
    void replace() override {}
    void replaceAll() override {}
    void clear() override;
    void updateHighlights() override;
    void focusText() override;
    std::optional<std::string> selectedText() const override;
    std::optional<std::string> wordAtCaret() const override;

private:
    void findAgain(bool select);
    void stepPastTheCount(TextRange selection, int direction);
    void report();

    std::weak_ptr<FindState> m_find;
    DiffFindText *m_text = nullptr;
    std::vector<TextRange> m_matches;
    int m_currentIndex = -1;
    // What the bar shows as the current match (1-based, 0 for none): past
    // the counted matches, how many of them lie at or before the selection.
    int m_position = 0;
    bool m_capped = false;
};

} // namespace tamb
