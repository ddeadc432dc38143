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

} // namespace

void TreeSitterHighlighter::noteTreeUse() const { m_release.noteUse(); }

void TreeSitterHighlighter::scheduleIdleRelease(std::chrono::nanoseconds delay)
{
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    m_release.scheduleIdleCheck(delay, [alive] {
        auto strong = alive.lock();
        if (strong && *strong) (*strong)->idleReleaseDue();
    });
}

void TreeSitterHighlighter::idleReleaseDue()
{
    m_release.idleCheckDue();
    if (!m_tree) return; // the next tree installed starts the wait again
    const auto idle = m_release.idleFor();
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
    const bool reparsing = m_schedule.reparsing();
    return m_schedule.pendingPrepare() || reparsing || m_unsettled.waiting() || m_schedule.treeEditPending() || m_schedule.initialColouringPending() ||
           m_schedule.editReparseHandedOff() || m_prewarm.scheduled() || m_release.restoring();
}

bool TreeSitterHighlighter::releaseIdleTree()
{
    auto view = m_view.lock();
    if (!view || !m_tree || !m_parsers.background() || !m_language.query() || m_language.diffMode()) return false;
    const int64_t length = view->text().length();
    // Nothing may be on its way that builds on the tree or colours from it.
    if (length <= minReleasedLength || length != m_tree.parsedLength() || treeBusy()) return false;
    if (m_treeWindow.window() && m_treeWindow.editedSinceWholeParse()) {
        // Edits made in windows may have changed the parse beyond them (a
        // string opened): the whole text is parsed once, in the
        // background, and colours what is shown when it lands. Its tree
        // goes again once it has; the window's goes at the next release.
        reparseInBackground(false);
        return true;
    }
    // Freed off this thread, and the heap trimmed there after it.
    m_parsers.release(m_tree.take(), true);
    m_treeWindow.setWindow(std::nullopt);
    resetTreeCaches();
    m_release.noteIdleRelease();
    return true;
}

void TreeSitterHighlighter::restoreReleasedTree()
{
    if (!m_release.released()) return;
    m_release.noteHeld();
    const int64_t before = m_schedule.generation();
    reparseInBackground(false, SyntaxTree(), windowForView());
    if (m_schedule.generation() != before) m_release.restoreStarted(m_schedule.generation());
    else m_release.noteReleased(); // no view to read from: still released
}

std::optional<TextRange> TreeSitterHighlighter::windowForView() const
{
    auto view = m_view.lock();
    if (!view || m_treeWindow.topLevelStarts().empty()) return std::nullopt;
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
    return m_treeWindow.around(from, to, length);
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
            TreeWindow::snapped(*parse.topLevelStarts, focus - kInitialColorLength, focus + kInitialColorLength, kInitialColorLength, length);
        if (!around) return false;
        const TSRange range{treePoint(around->location, text), treePoint(around->end(), text), byteOffset(around->location),
                            byteOffset(around->end())};
        ChunkReader reader{&text, length, 16384, {}};
        const ColouringScope recorded(m_document);
        tree = SyntaxTree(parseWithinBudget(m_parsers.sync(&range), nullptr, reader.input(), kSwitchWindowBudget));
        if (!tree) return false;
        window = range;
    }
    installTree(std::move(tree), window);
    m_treeWindow.setTopLevelStarts(*parse.topLevelStarts, parse.editedSinceWholeParse);
    m_tree.setParsedLength(length);
    if (saved) {
        m_locals.install(parse.localLocations, parse.localsCarry);
    }
    // A window around another place than the view shows is followed by
    // one around what it shows.
    scheduleWindowCheck();
    return true;
}

std::optional<TextRange> TreeSitterHighlighter::treeSpan() const { return m_treeWindow.span(); }

bool TreeSitterHighlighter::windowHolds(TextRange range, bool inner) const
{
    if (!m_treeWindow.window()) return true;
    auto view = m_view.lock();
    return m_treeWindow.holds(range, inner, view ? view->text().length() : 0);
}

void TreeSitterHighlighter::scheduleWindowCheck()
{
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    m_release.scheduleWindowCheck([alive] {
        auto strong = alive.lock();
        if (strong && *strong) (*strong)->windowCheckDue();
    });
}

void TreeSitterHighlighter::windowCheckDue()
{
    m_release.windowCheckDue();
    auto view = m_view.lock();
    if (!view || !m_tree || !m_parsers.background() || !m_language.query() || m_language.diffMode()) return;
    std::optional<TextRange> shown = view->visibleTextRange();
    const std::optional<TextRange> colored = colorableRange(false);
    const bool strayed = m_treeWindow.window() && ((shown && !windowHolds(*shown, true)) || (colored && !windowHolds(*colored, false)));
    if (!strayed && (m_treeWindow.window() || !windowForView())) return;
    if (treeBusy() || view->text().length() != m_tree.parsedLength()) {
        scheduleWindowCheck();
        return;
    }
    // The tree goes (freed off this thread, the heap trimmed there) and a
    // window around what is shown comes back as a released tree does:
    // keys typed meanwhile are told to it when it lands.
    m_parsers.release(m_tree.take(), true);
    m_treeWindow.setWindow(std::nullopt);
    resetTreeCaches();
    m_release.noteReleased();
    restoreReleasedTree();
}

int64_t TreeSitterHighlighter::treesReleasedInBackground() const { return m_parsers.background() ? m_parsers.background()->releasedTrees() : 0; }

} // namespace tamb::syntax
