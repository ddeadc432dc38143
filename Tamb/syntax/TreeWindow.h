#pragma once

#include "syntax/TextSource.h"

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tamb::syntax {

// The part of a long text that its tree covers (none: all of it), in
// tree-sitter's terms, and the starts of the whole text's top-level
// constructs, which a window begins and ends at; both follow every edit.
// The starts come from the last parse of the whole text, and whether an
// edit was made since tells whether they may no longer match the parse.
class TreeWindow {
public:
    // How far a window reaches past what is shown, either side.
    static constexpr int64_t margin = 131072;

    // The stretch from the last of `starts` at or above `margin` before
    // `from` to the first at or below `margin` after `to`; none when that
    // is the whole text of `length` units.
    static std::optional<TextRange> snapped(const std::vector<int64_t> &starts, int64_t from, int64_t to, int64_t margin,
                                            int64_t length);

    const std::optional<TSRange> &window() const { return m_window; }
    void setWindow(std::optional<TSRange> window) { m_window = window; }
    // The window in text units, when there is one.
    std::optional<TextRange> span() const;
    // Whether `range` lies in the window of a text of `length` units (in
    // its inner part, half a margin in from each end that is not the
    // text's, when `inner`); any range does when all the text is covered.
    bool holds(TextRange range, bool inner, int64_t length) const;
    // Follows an edit told to the tree: an edit at or inside the window
    // grows or shrinks it; one reaching over an end takes the window to the
    // edge of what it inserted.
    void shiftForEdit(const TSInputEdit &edit);

    const std::vector<int64_t> &topLevelStarts() const { return m_topLevelStarts; }
    bool editedSinceWholeParse() const { return m_editedSinceWholeParse; }
    void setTopLevelStarts(std::vector<int64_t> starts, bool editedSinceWholeParse);
    // The window around (from, to) of a text of `length` units, snapped to
    // the starts; none without starts or when it would be the whole text.
    std::optional<TextRange> around(int64_t from, int64_t to, int64_t length) const;
    // Follows an edit of (a, b) by n units: starts in what it replaced go,
    // those after it move with the text, and an insertion at a start leaves
    // it where it is.
    void shiftStartsForEdit(int64_t a, int64_t b, int64_t n);

private:
    std::optional<TSRange> m_window;
    std::vector<int64_t> m_topLevelStarts;
    bool m_editedSinceWholeParse = false;
};

} // namespace tamb::syntax
