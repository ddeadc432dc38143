// A long text's tree: the window of it parsed around what is shown, moved
// with the edits and parsed again when what is shown leaves it, and the
// tree let go when it has been idle.

#include "syntax/TreeSitterHighlighter.h"

#include "syntax/BackgroundParser.h"
#include "syntax/ColouringRecord.h"
#include "syntax/HighlighterLimits.h"
#include "syntax/ParseBudget.h"
#include "syntax/TextPositions.h"

#include "foundation/Dispatch.h"

#include <algorithm>
#include <chrono>

namespace tamb::syntax {

namespace {

// How long a tab switch may parse the part of a long text it shows.
constexpr std::chrono::microseconds kSwitchWindowBudget{40000};

// The window from the last top-level start at or above `margin` before
// `from` to the first at or below `margin` after `to`; none when that is
// the whole text.
std::optional<TextRange> snappedWindow(const std::vector<int64_t> &starts, int64_t from, int64_t to, int64_t margin, int64_t length)
{
    auto above = std::upper_bound(starts.begin(), starts.end(), from - margin);
    const int64_t start = above == starts.begin() ? 0 : *std::prev(above);
    auto below = std::lower_bound(starts.begin(), starts.end(), to + margin);
    const int64_t end = below == starts.end() ? length : std::min(*below, length);
    if (start <= 0 && end >= length) return std::nullopt;
    return TextRange{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
}

} // namespace

void TreeSitterHighlighter::noteTreeUse() const { m_lastTreeUse = std::chrono::steady_clock::now(); }

void TreeSitterHighlighter::scheduleIdleRelease(std::chrono::nanoseconds delay)
{
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    m_idleReleaseStep = mainQueue().asyncAfter(delay, [alive] {
        auto strong = alive.lock();
        if (strong && *strong) (*strong)->idleReleaseDue();
    });
}

void TreeSitterHighlighter::idleReleaseDue()
{
    m_idleReleaseStep.reset();
    if (!m_tree) return; // the next tree installed starts the wait again
    const auto idle = std::chrono::steady_clock::now() - m_lastTreeUse;
    if (idle < idleTreeRelease) {
        scheduleIdleRelease(idleTreeRelease - idle);
        return;
    }
    if (releaseIdleTree()) return;
    // Short texts keep their tree; a long one busy with an edit or a parse
    // is asked again later.
    auto view = m_view.lock();
    if (view && view->text().length() > minReleasedLength) scheduleIdleRelease(idleTreeRelease);
}

bool TreeSitterHighlighter::treeBusy() const
{
    // (A background reparse that a key's own reparse overtook is dropped
    // when it lands: it is not waited for.)
    const bool reparsing = m_backgroundReparse && m_backgroundReparse->generation == m_parseGeneration;
    return m_pendingPrepareGen || reparsing || m_unsettledEdit || m_incrementalEditPending || m_initialHighlightPending ||
           m_editReparseHandedOff || m_prewarmScheduled || m_restoreParse;
}

bool TreeSitterHighlighter::releaseIdleTree()
{
    auto view = m_view.lock();
    if (!view || !m_tree || !m_parser || !m_language.query() || m_language.diffMode()) return false;
    const int64_t length = view->text().length();
    // Nothing may be on its way that builds on the tree or colours from it.
    if (length <= minReleasedLength || length != m_parsedLength || treeBusy()) return false;
    if (m_window && m_editedSinceWholeParse) {
        // Edits made in windows may have changed the parse beyond them (a
        // string opened): the whole text is parsed once, in the
        // background, and colours what is shown when it lands. Its tree
        // goes again once it has; the window's goes at the next release.
        reparseInBackground(false);
        return true;
    }
    // Freed off this thread, and the heap trimmed there after it.
    m_parser->release(std::move(m_tree), true);
    m_tree = SyntaxTree();
    m_window.reset();
    resetTreeCaches();
    m_treeReleased = true;
    ++m_idleTreeReleases;
    return true;
}

void TreeSitterHighlighter::restoreReleasedTree()
{
    if (!m_treeReleased) return;
    m_treeReleased = false;
    const int64_t before = m_parseGeneration;
    reparseInBackground(false, SyntaxTree(), windowForView());
    if (m_parseGeneration != before) m_restoreParse = RestoreParse{m_parseGeneration};
    else m_treeReleased = true; // no view to read from: still released
}

std::optional<TextRange> TreeSitterHighlighter::windowForView() const
{
    auto view = m_view.lock();
    if (!view || m_topLevelStarts.empty()) return std::nullopt;
    const int64_t length = view->text().length();
    if (length <= std::max(minReleasedLength, minWindowedLength)) return std::nullopt;
    std::optional<TextRange> shown = view->visibleTextRange();
    if (!shown || shown->length <= 0) shown = TextRange{0, static_cast<std::ptrdiff_t>(std::min<int64_t>(length, kInitialColorLength))};
    int64_t from = shown->location;
    int64_t to = shown->end();
    if (std::optional<TextRange> colored = colorableRange(false)) {
        from = std::min<int64_t>(from, colored->location);
        to = std::max<int64_t>(to, colored->end());
    }
    return snappedWindow(m_topLevelStarts, from, to, windowMargin, length);
}

bool TreeSitterHighlighter::installSavedWindow(const CachedParse &parse, const TextSource &text, int64_t focusOffset)
{
    if (!parse.topLevelStarts || parse.topLevelStarts->empty() || !m_language.grammar()) return false;
    // A whole tree goes back as it is.
    if (parse.tree && *parse.tree && !parse.window) return false;
    const int64_t length = text.length();
    const int64_t focus = std::clamp<int64_t>(focusOffset, 0, length);
    SyntaxTree tree;
    std::optional<TSRange> window = parse.window;
    const bool saved = parse.tree && *parse.tree && window && unitOffset(window->start_byte) <= focus &&
                       focus <= unitOffset(window->end_byte);
    if (saved) {
        tree = parse.tree->copy();
    } else {
        // The constructs around the focus, a few screens either side: the
        // view comes back coloured, and a window of the usual reach
        // follows in the background.
        const std::optional<TextRange> around =
            snappedWindow(*parse.topLevelStarts, focus - kInitialColorLength, focus + kInitialColorLength, kInitialColorLength, length);
        if (!around) return false;
        const TSRange range{treePoint(around->location, text), treePoint(around->end(), text), byteOffset(around->location),
                            byteOffset(around->end())};
        ChunkReader reader{&text, length, 16384, {}};
        const ColouringScope recorded(m_document);
        tree = SyntaxTree(parseWithinBudget(syncParser(&range), nullptr, reader.input(), kSwitchWindowBudget));
        if (!tree) return false;
        window = range;
    }
    installTree(std::move(tree), window);
    m_topLevelStarts = *parse.topLevelStarts;
    m_editedSinceWholeParse = parse.editedSinceWholeParse;
    m_parsedLength = length;
    if (saved) {
        m_localLocations = parse.localLocations;
        m_localsCarry = parse.localsCarry;
    }
    // A window around another place than the view shows is followed by
    // one around what it shows.
    scheduleWindowCheck();
    return true;
}

std::optional<TextRange> TreeSitterHighlighter::treeSpan() const
{
    if (!m_window) return std::nullopt;
    const int64_t start = unitOffset(m_window->start_byte);
    return TextRange{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(unitOffset(m_window->end_byte) - start)};
}

bool TreeSitterHighlighter::windowHolds(TextRange range, bool inner) const
{
    if (!m_window) return true;
    auto view = m_view.lock();
    const int64_t length = view ? view->text().length() : 0;
    int64_t start = unitOffset(m_window->start_byte);
    int64_t end = unitOffset(m_window->end_byte);
    if (inner) {
        if (start > 0) start += windowMargin / 2;
        if (end < length) end -= windowMargin / 2;
    }
    return range.location >= start && range.end() <= end;
}

void TreeSitterHighlighter::shiftWindowForEdit(const TSInputEdit &edit)
{
    if (!m_window) return;
    TSRange &window = *m_window;
    // A point after the edit's old end, moved as the text after it moves.
    const auto moved = [&](TSPoint point) {
        if (point.row == edit.old_end_point.row) {
            return TSPoint{edit.new_end_point.row, edit.new_end_point.column + point.column - edit.old_end_point.column};
        }
        return TSPoint{edit.new_end_point.row + point.row - edit.old_end_point.row, point.column};
    };
    // The end first, while the start is still as it was. An edit at or
    // inside the window grows or shrinks it; one reaching over an end takes
    // the window to the edge of what it inserted.
    if (window.end_byte >= edit.old_end_byte) {
        window.end_point = moved(window.end_point);
        window.end_byte = edit.new_end_byte + (window.end_byte - edit.old_end_byte);
    } else if (window.end_byte > edit.start_byte) {
        window.end_byte = edit.new_end_byte;
        window.end_point = edit.new_end_point;
    }
    const bool insertsAtStart = edit.start_byte == window.start_byte && edit.old_end_byte == edit.start_byte;
    if (window.start_byte >= edit.old_end_byte && !insertsAtStart) {
        window.start_point = moved(window.start_point);
        window.start_byte = edit.new_end_byte + (window.start_byte - edit.old_end_byte);
    } else if (window.start_byte > edit.start_byte) {
        window.start_byte = edit.start_byte;
        window.start_point = edit.start_point;
    }
}

void TreeSitterHighlighter::shiftTopLevelStartsForEdit(int64_t a, int64_t b, int64_t n)
{
    if (m_topLevelStarts.empty()) return;
    m_editedSinceWholeParse = true;
    // Starts in what the edit replaced go; those after it move with the
    // text; an insertion at a start leaves it where it is.
    auto first = std::upper_bound(m_topLevelStarts.begin(), m_topLevelStarts.end(), a);
    auto last = std::lower_bound(first, m_topLevelStarts.end(), a + b);
    first = m_topLevelStarts.erase(first, last);
    for (auto at = first; at != m_topLevelStarts.end(); ++at) *at += n - b;
}

void TreeSitterHighlighter::scheduleWindowCheck()
{
    if (m_windowStep) return;
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    m_windowStep = mainQueue().asyncAfter(std::chrono::milliseconds(20), [alive] {
        auto strong = alive.lock();
        if (strong && *strong) (*strong)->windowCheckDue();
    });
}

void TreeSitterHighlighter::windowCheckDue()
{
    m_windowStep.reset();
    auto view = m_view.lock();
    if (!view || !m_tree || !m_parser || !m_language.query() || m_language.diffMode()) return;
    std::optional<TextRange> shown = view->visibleTextRange();
    const std::optional<TextRange> colored = colorableRange(false);
    const bool strayed = m_window && ((shown && !windowHolds(*shown, true)) || (colored && !windowHolds(*colored, false)));
    if (!strayed && (m_window || !windowForView())) return;
    if (treeBusy() || view->text().length() != m_parsedLength) {
        scheduleWindowCheck();
        return;
    }
    // The tree goes (freed off this thread, the heap trimmed there) and a
    // window around what is shown comes back as a released tree does:
    // keys typed meanwhile are told to it when it lands.
    m_parser->release(std::move(m_tree), true);
    m_tree = SyntaxTree();
    m_window.reset();
    resetTreeCaches();
    m_treeReleased = true;
    restoreReleasedTree();
}

int64_t TreeSitterHighlighter::treesReleasedInBackground() const { return m_parser ? m_parser->releasedTrees() : 0; }

} // namespace tamb::syntax
