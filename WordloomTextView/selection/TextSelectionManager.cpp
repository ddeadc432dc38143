/*
 * Holds the list of selected ranges and carets for a text view and keeps the caret widgets in step
 * with it. Callers change the ranges through the setters or the edit methods, then
 * updateSelectionViews asks the layout for each caret's rectangle and repositionCursorSelection
 * makes or moves its widget. It does this only while the view is first responder. Redrawing goes
 * through the delegate, either for everything or for the line rectangles that differ from those
 * recorded in m_drawnSelectionArea. The edit methods only shift ranges, so notifyAfterEdit has to
 * follow them to place carets and announce the change.
 */
#include "WordloomTextView/selection/TextSelectionManager.h"

#include "WordloomTextView/caret/CursorTimer.h"
#include "WordloomTextView/caret/CursorView.h"
#include "WordloomTextView/layout/GlideTuning.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace wordloom {

namespace {
// The selected-text colour of the platform the engine came from, and the
// same with the look of a disabled control, for the current-line band.
const QColor kSelectedTextBackground(0xB3, 0xD7, 0xFF);
const QColor kSelectedLineBackground(0xE9, 0xF1, 0xFB);

// Takes the caret widget off the screen in the way its class needs and leaves the range untouched.
// The view pointer reads as null once the widget is destroyed elsewhere, so calling this twice, or
// on a selection without a caret, does nothing.
void removeCaret(TextSelection &selection)
{
    if (QWidget *view = selection.view.data()) {
        if (auto *cursor = dynamic_cast<CursorView *>(view)) {
            cursor->removeFromSuperview();
        } else if (auto *caret = dynamic_cast<DocumentCaret *>(view)) {
            caret->takeAway();
        } else {
            // Hiding and unparenting take the widget out of the window at once, while deleteLater
            // puts off the destruction until the event loop runs, so a caller still inside one of
            // the widget's events is not left with a dead object.
            view->hide();
            view->setParent(nullptr);
            view->deleteLater();
        }
    }
    selection.view = nullptr;
}

// Lets ranges be keys of an unordered_set. The factor 31 weights the location, so swapping
// location and length, as in (1, 2) and (2, 1), need not give the same hash.
struct RangeHash {
    std::size_t operator()(TextRange range) const noexcept
    {
        return std::hash<TextOffset>()(range.location) * 31 + std::hash<TextOffset>()(range.length);
    }
};

// Order counts: the same ranges in another sequence compare as different.
bool rangesEqual(const std::vector<TextRange> &a, const std::vector<TextRange> &b)
{
    return a == b;
}
} // namespace

TextSelectionManager::TextSelectionManager(TextLayoutManager *layoutManager, TextStorage *textStorage, TextView *textView,
                                           TextSelectionManagerDelegate *delegate, bool useSystemCursor)
    : selectedLineBackgroundColor(kSelectedLineBackground), selectionBackgroundColor(kSelectedTextBackground),
      m_insertionPointColor(Qt::black), m_useSystemCursor(useSystemCursor), m_layoutManager(layoutManager), m_textStorage(textStorage),
      m_textView(textView), m_delegate(delegate),
      m_cursorTimer(std::make_unique<CursorTimer>(textView ? textView->clock() : EngineClock::shared()))
{
    if (textView)
        m_insertionPointColor = textView->palette().color(QPalette::Text);
    // Kept as a function, so the tuning value is read afresh at each horizontal move and can be
    // replaced from outside.
    rapidMoveWindow = []() { return GlideTuning::rapidMoveWindow(); };
    updateSelectionViews(false, false, false);
}

TextSelectionManager::~TextSelectionManager()
{
    // The widgets are parented to the document surface, not to this object, so they would stay on
    // screen if they were not removed here.
    for (const TextSelectionPtr &selection : m_textSelections)
        removeCaret(*selection);
}

void TextSelectionManager::setTextStorage(TextStorage *storage)
{
    m_textStorage.reset(storage);
}

// --- Settings ---

void TextSelectionManager::setInsertionPointColor(const QColor &color)
{
    // Stored as well as applied, because carets made later take their colour from this member.
    m_insertionPointColor = color;
    for (const TextSelectionPtr &selection : m_textSelections) {
        if (auto *cursor = dynamic_cast<CursorView *>(selection->view.data()))
            cursor->setColor(color);
    }
}

void TextSelectionManager::setUseSystemCursor(bool use)
{
    m_useSystemCursor = use;
    updateSelectionViews(false, false, false);
}

void TextSelectionManager::setSuppressedSelectionRanges(const std::vector<TextRange> &ranges)
{
    const bool changed = !rangesEqual(ranges, m_suppressedSelectionRanges);
    // Stored before the redraw is requested, so drawing that follows already sees the new ranges.
    m_suppressedSelectionRanges = ranges;
    if (changed)
        delegateSetNeedsDisplay();
}

void TextSelectionManager::setEdgeInsets(HorizontalEdgeInsets insets)
{
    m_edgeInsets = insets;
    delegateSetNeedsDisplay();
}

std::vector<TextRange> TextSelectionManager::selectedRanges() const
{
    std::vector<TextRange> ranges;
    ranges.reserve(m_textSelections.size());
    for (const TextSelectionPtr &selection : m_textSelections)
        ranges.push_back(selection->range);
    return ranges;
}

double TextSelectionManager::currentTime() const
{
    // Reads the clock the carets run on, so times taken here can be compared with theirs; the
    // shared clock stands in when the view is gone.
    if (TextView *view = m_textView.data())
        return view->clock().now();
    return EngineClock::shared().now();
}

void TextSelectionManager::postSelectionChanged()
{
    selectionChanged.post(*this);
}

void TextSelectionManager::noteGlideStarted()
{
    if (onGlideStarted)
        onGlideStarted();
}

void TextSelectionManager::delegateSetNeedsDisplay()
{
    if (TextSelectionManagerDelegate *delegate = m_delegate.get()) {
        delegate->setNeedsDisplay();
        // Everything is about to be redrawn, so the current area is recorded as drawn. The next
        // redisplaySelectionArea then compares against this state and not an older one.
        m_drawnSelectionArea = selectionDrawingArea();
    }
}

std::vector<TextSelectionManager::SelectionArea> TextSelectionManager::selectionDrawingArea() const
{
    std::vector<SelectionArea> area;
    TextLayoutManager *layout = m_layoutManager.get();
    TextStorage *storage = m_textStorage.get();
    if (!layout)
        return area;
    const double width = frameWidth();
    auto lineAt = [&](TextOffset offset) -> std::optional<TextLinePosition> {
        // An offset at or past the end of the text has no character to look up, so a caret there
        // is given the last line.
        if (storage && offset >= storage->length())
            return layout->lineStorage().last();
        return layout->textLineForOffset(offset);
    };
    // Whole lines, full width: a range's fill and a caret's highlight both
    // lie within the lines they touch.
    for (const TextSelectionPtr &selection : m_textSelections) {
        // A caret adds nothing to the drawn area unless its line is highlighted, since the caret
        // widget paints itself.
        if (selection->isCursor() && !highlightSelectedLine)
            continue;
        const auto first = lineAt(selection->range.location);
        const auto last = selection->isCursor() ? first : lineAt(selection->range.end());
        if (!first || !last)
            continue;
        const double top = std::min(first->yPos, last->yPos);
        const double bottom = std::max(first->yPos + first->height, last->yPos + last->height);
        area.push_back({QRectF(0, top, width, bottom - top), selection->isCursor()});
    }
    if (lineHighlightActive && lineHighlightHeight > 0)
        area.push_back({QRectF(0, lineHighlightDisplayedY, width, lineHighlightHeight), true});
    return area;
}

void TextSelectionManager::redisplaySelectionArea()
{
    TextSelectionManagerDelegate *delegate = m_delegate.get();
    if (!delegate)
        return;
    std::vector<SelectionArea> now = selectionDrawingArea();
    // A band that stays where it was looks as it did (a key inside a
    // wrapped line leaves the line's band over every row of it): only the
    // rows the edit changed are drawn again, by their own views.
    for (const SelectionArea &area : m_drawnSelectionArea) {
        // A range's fill is redrawn even when its rectangle is unchanged: extending a selection
        // within one line keeps the same full-width rectangle but alters what is painted inside
        // it.
        if (!area.band || std::find(now.begin(), now.end(), area) == now.end())
            delegate->setNeedsDisplayInRect(area.rect);
    }
    for (const SelectionArea &area : now) {
        // Only areas not drawn before are added here; unchanged fills were already covered by the
        // loop above.
        if (std::find(m_drawnSelectionArea.begin(), m_drawnSelectionArea.end(), area) == m_drawnSelectionArea.end())
            delegate->setNeedsDisplayInRect(area.rect);
    }
    m_drawnSelectionArea = std::move(now);
}

std::optional<double> TextSelectionManager::xAt(TextOffset offset)
{
    TextLayoutManager *layout = m_layoutManager.get();
    if (!layout)
        return std::nullopt;
    const auto rect = layout->rectForOffset(offset);
    if (!rect)
        return std::nullopt;
    return rect->left();
}

double TextSelectionManager::spaceWidth() const
{
    if (TextView *view = m_textView.data())
        return view->spaceWidth();
    return 0;
}

void TextSelectionManager::removeCaretView(TextSelection &selection)
{
    removeCaret(selection);
}

// --- Replacing and adding selections ---

void TextSelectionManager::setSelectedRange(TextRange range)
{
    cancelCaretFloat();
    endRapidHorizontalMoves();
    for (const TextSelectionPtr &selection : m_textSelections)
        removeCaret(*selection);
    auto selection = std::make_shared<TextSelection>(range);
    // Remembers the caret's horizontal position, which repositionCursorSelection uses while the
    // caret floats. It stays empty when the layout has no rectangle for the offset.
    selection->suggestedXPos = xAt(range.location);
    m_textSelections = {selection};
    updateSelectionViews(false, false, false);
    postSelectionChanged();
}

void TextSelectionManager::setSelectedRanges(const std::vector<TextRange> &ranges)
{
    cancelCaretFloat();
    const std::vector<TextRange> previous = selectedRanges();
    // The carets shown stay and are moved to the new carets in order (a
    // key moves the caret it typed at): a caret made anew and the old one
    // taken away for every key would each change the window, and mark it
    // all over so that a scroll after the key could not move its pixels.
    std::vector<QPointer<QWidget>> spareCarets;
    // Carets are kept for reuse only when updateSelectionViews will run. Without focus it returns
    // early, and a kept caret would stay at its old place.
    const bool placesCarets = m_textView && m_textView->isFirstResponder();
    for (const TextSelectionPtr &selection : m_textSelections) {
        if (placesCarets && selection->isCursor() && dynamic_cast<CursorView *>(selection->view.data())) {
            spareCarets.push_back(selection->view);
            // Detached from the old selection so that the widget belongs to one selection at a
            // time.
            selection->view = nullptr;
        } else {
            removeCaret(*selection);
        }
    }

    std::vector<TextRange> kept;
    std::unordered_set<TextRange, RangeHash> seen;
    TextStorage *storage = m_textStorage.get();
    const TextOffset length = storage ? storage->length() : 0;
    for (const TextRange range : ranges) {
        if (!seen.insert(range).second)
            continue;
        if (!storage) {
            // Without a storage there is no text to check against, so only the empty range at the
            // start is accepted.
            if (range == TextRange(0, 0))
                kept.push_back(range);
            continue;
        }
        // Ranges outside the text are dropped, not clamped. With length 10, a caret at 10 is kept,
        // while (8, 3) ends at 11 and is left out.
        if (range.location < 0 || range.length < 0 || range.location > length || range.end() > length)
            continue;
        kept.push_back(range);
    }
    std::stable_sort(kept.begin(), kept.end(), [](TextRange a, TextRange b) { return a.location < b.location; });

    std::vector<TextSelectionPtr> selections;
    selections.reserve(kept.size());
    std::size_t spare = 0;
    for (const TextRange range : kept) {
        auto selection = std::make_shared<TextSelection>(range);
        selection->suggestedXPos = xAt(range.location);
        // Spare carets are handed out in document order. A selection that gets none has its widget
        // made in repositionCursorSelection.
        if (selection->isCursor() && spare < spareCarets.size())
            selection->view = spareCarets[spare++];
        selections.push_back(std::move(selection));
    }
    for (; spare < spareCarets.size(); ++spare) {
        // The leftover widget is wrapped in a temporary selection because removeCaret works on a
        // selection's view.
        TextSelection unused(TextRange(0, 0), spareCarets[spare].data());
        removeCaret(unused);
    }
    m_textSelections = std::move(selections);
    updateSelectionViews(false, false, false);
    // New ranges change what is drawn on the lines they and the old ones
    // touch, not the screen: a caret placed after each key (a Return) would
    // otherwise repaint all the text in view, and a scroll could not move it.
    redisplaySelectionArea();
    // Compares with the filtered and sorted list, so a request that ends in the ranges already
    // held posts no notification.
    if (!rangesEqual(previous, kept))
        postSelectionChanged();
}

void TextSelectionManager::addSelectedRange(TextRange range)
{
    // A lone selection is remembered as the primary one before others join it; with several
    // already present the earlier choice stands.
    if (m_textSelections.size() == 1)
        m_primarySelection = m_textSelections.front();
    cancelCaretFloat();
    bool widened = false;
    for (const TextSelectionPtr &existing : m_textSelections) {
        const TextRange current = existing->range;
        if (current == range)
            return;
        bool overlaps;
        if (range.length > 0) {
            // A new range joins one that it overlaps or that ends exactly where it starts. Adding
            // (5, 4) to (2, 3) gives (2, 7), as the first ends at 5.
            overlaps = (current.location >= range.location && current.location < range.end()) ||
                       (range.location >= current.location && range.location < current.end()) || current.end() == range.location;
        } else {
            overlaps = current.end() == range.location;
        }
        if (overlaps) {
            existing->range = current.united(range);
            widened = true;
        }
    }
    if (!widened) {
        m_textSelections.push_back(std::make_shared<TextSelection>(range));
        // Keeps the list ordered by location, as setSelectedRanges does; widening alters existing
        // entries in place.
        std::stable_sort(m_textSelections.begin(), m_textSelections.end(),
                         [](const TextSelectionPtr &a, const TextSelectionPtr &b) { return a->range.location < b->range.location; });
    }
    updateSelectionViews(false, false, false);
    postSelectionChanged();
    delegateSetNeedsDisplay();
}

void TextSelectionManager::removeCursors()
{
    cancelCaretFloat();
    m_cursorTimer->stopTimer();
    // Only the widgets go. The ranges stay, so reapplySelectionViews can make the carets again.
    for (const TextSelectionPtr &selection : m_textSelections)
        removeCaret(*selection);
}

void TextSelectionManager::reapplySelectionViews()
{
    cancelCaretFloat();
    for (const TextSelectionPtr &selection : m_textSelections)
        removeCaret(*selection);
    updateSelectionViews(true, false, false);
}

// --- Caret views ---

void TextSelectionManager::updateSelectionViews(bool force, bool skipTimerReset, bool animated)
{
    TextView *view = m_textView.data();
    if (!view || !view->isFirstResponder())
        return;
    // Calls made below to the layout, the view or the delegate may lead back here, so a nested
    // call returns at once. No path between setting and clearing the flag may return, or later
    // updates would be blocked.
    if (m_isUpdatingSelectionViews)
        return;
    m_isUpdatingSelectionViews = true;

    TextSelectionManagerDelegate *delegate = m_delegate.get();
    // Carets slightly outside the viewport are kept too, so a short scroll finds them in place.
    // With an estimated line height of 20, a visible span of 100 to 500 grows to 40 to 560.
    const double margin = delegate ? 3 * delegate->estimatedLineHeight() : 60;
    const QRectF visible = view->visibleRect();
    const QRectF area = visible.adjusted(0, -margin, 0, margin);
    TextLayoutManager *layout = m_layoutManager.get();

    bool viewsChanged = false;
    // Asking for rectangles or placing a caret can change the layout, so the loop repeats until a
    // pass moves nothing. The cap ends it even when a caret reports a move on every pass.
    const std::size_t passes = m_textSelections.size() + 1;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        // Iterates over a copy whose shared pointers keep the selections alive if the member list
        // changes during the pass.
        const std::vector<TextSelectionPtr> selections = m_textSelections;
        if (selections.empty())
            break;
        bool passChanged = false;
        for (const TextSelectionPtr &selection : selections) {
            std::optional<QRectF> rect;
            if (selection->isCursor() && layout)
                rect = layout->rectForOffset(selection->range.location);
            // A zero-width caret rectangle still counts as inside the area.
            const bool nearVisible = rect && rect->top() <= area.bottom() && rect->bottom() >= area.top() &&
                                     rect->left() <= area.right() && rect->right() >= area.left();
            if (selection->isCursor() && nearVisible) {
                if (repositionCursorSelection(*selection, animated)) {
                    passChanged = true;
                    viewsChanged = true;
                }
            } else if (selection->view) {
                // A caret that left the area, or a selection that now has a length, gives up its
                // widget. This counts as a view change but does not call for another pass.
                removeCaret(*selection);
                viewsChanged = true;
            }
        }
        if (!passChanged)
            break;
    }

    updateLineHighlight(animated);
    if (force || viewsChanged) {
        // Moved carets change only what is drawn on their lines (the caret
        // views draw themselves); a forced update redraws everything.
        if (force)
            delegateSetNeedsDisplay();
        else
            redisplaySelectionArea();
        if (!skipTimerReset) {
            m_cursorTimer->resetTimer();
            resetSystemCursorTimers();
        }
    }
    m_isUpdatingSelectionViews = false;
}

void TextSelectionManager::resetSystemCursorTimers()
{
    // The stand-in system caret keeps no blink of its own: nothing to restart.
}

// Makes or moves the widget of one caret and returns true when it did so. False means that it was
// already in place or that no rectangle could be found.
bool TextSelectionManager::repositionCursorSelection(TextSelection &selection, bool animated)
{
    TextLayoutManager *layout = m_layoutManager.get();
    TextView *view = m_textView.data();
    if (!layout || !view)
        return false;
    const auto found = layout->rectForOffset(selection.range.location);
    if (!found)
        return false;
    const QRectF rect = *found;
    double x = rect.left();
    // A floating caret keeps its remembered x instead of the line's own. If 120 is remembered and
    // the text of a shorter line ends at 80, the caret is drawn at 120.
    if (caretFloating && selection.suggestedXPos && std::abs(*selection.suggestedXPos - rect.left()) > 0.5)
        x = *selection.suggestedXPos;

    const double estimate = layout->estimateLineHeight();
    const QRectF bounds = selection.boundingRect;
    bool needsPlacing;
    if (m_useSystemCursor) {
        // The system caret tolerates differences of up to half a unit before it is placed again;
        // the other kind is compared exactly.
        needsPlacing = !(std::abs(bounds.x() - x) <= 0.5 && std::abs(bounds.y() - rect.top()) <= 0.5 &&
                         std::abs(bounds.height() - estimate) <= 0.5);
    } else {
        needsPlacing = !(bounds.x() == x && bounds.y() == rect.top() && bounds.height() == estimate);
    }
    if (selection.view && !needsPlacing)
        return false;

    // Read before a widget is made, because a new caret has no earlier position to glide from and
    // must appear directly at its place.
    const bool existed = !selection.view.isNull();
    if (!existed) {
        if (m_useSystemCursor) {
            auto *indicator = new InsertionIndicatorView(view->documentSurface());
            indicator->color = m_insertionPointColor;
            indicator->showAbove();
            selection.view = indicator;
        } else {
            auto *cursor = new CursorView(m_insertionPointColor, 2, view->clock(), view->documentSurface());
            m_cursorTimer->registerCursor(cursor);
            cursor->showAbove();
            selection.view = cursor;
        }
    }

    double viewWidth = 0;
    if (auto *cursor = dynamic_cast<CursorView *>(selection.view.data())) {
        const QRectF frame = cursor->frame();
        const bool glide = animated && existed && shouldGlideCaret(x - frame.x(), rect.top() - frame.y(), true);
        cursor->setOrigin(QPointF(x, rect.top()), rect.height(), glide);
        if (cursor->gliding())
            noteGlideStarted();
        viewWidth = cursor->frame().width();
    } else if (auto *indicator = dynamic_cast<InsertionIndicatorView *>(selection.view.data())) {
        indicator->setFrame(QRectF(rect.left(), rect.top(), indicator->frame().width(), rect.height()));
        viewWidth = indicator->frame().width();
    }
    // Records the target position, not the frame of a caret still gliding, so the next call
    // compares against where the caret is heading.
    selection.boundingRect = QRectF(x, rect.top(), viewWidth, rect.height());
    return true;
}

// --- Edits ---

void TextSelectionManager::notifyAfterEdit(bool force, bool placingViews)
{
    cancelCaretFloat();
    endRapidHorizontalMoves();
    if (placingViews)
        updateSelectionViews(force, false, false);
    postSelectionChanged();
}

void TextSelectionManager::placeCaretsAfterReplacements(const std::vector<TextRange> &ranges, TextOffset insertLength)
{
    // Ranges and selections are paired one to one, so differing counts leave every selection as it
    // is.
    if (ranges.size() != m_textSelections.size())
        return;
    auto byLocation = [](TextRange a, TextRange b) { return a.location != b.location ? a.location < b.location : a.length < b.length; };
    std::vector<TextSelectionPtr> selections = m_textSelections;
    std::stable_sort(selections.begin(), selections.end(),
                     [&](const TextSelectionPtr &a, const TextSelectionPtr &b) { return byLocation(a->range, b->range); });
    std::vector<TextRange> sorted = ranges;
    std::stable_sort(sorted.begin(), sorted.end(), byLocation);
    TextOffset shift = 0;
    for (std::size_t i = 0; i < selections.size(); ++i) {
        // Each range is given in positions from before the edit, so shift carries the length
        // change of the earlier replacements. Replacing (2, 3) and (10, 0) with one character each
        // puts the carets at 3 and, with shift -2, at 9.
        selections[i]->range = TextRange(std::max<TextOffset>(sorted[i].location + shift + insertLength, 0), 0);
        shift += insertLength - sorted[i].length;
    }
    removeDuplicateSelections();
}

void TextSelectionManager::didReplaceCharacters(TextRange range, TextOffset replacementLength)
{
    const TextOffset delta = replacementLength - range.length;
    for (const TextSelectionPtr &selection : m_textSelections) {
        const TextRange current = selection->range;
        // Replacing (5, 3) with one character gives delta -2, so a caret at 10 moves to 8. For a
        // pure insertion the range ends where it starts, so a caret at that very spot moves past
        // the new text.
        if (current.location >= range.end())
            selection->range = TextRange(std::max<TextOffset>(current.location + delta, 0), 0);
        else if (current.end() > range.location)
            selection->range = TextRange(range.location + replacementLength, 0);
    }
    removeDuplicateSelections();
}

void TextSelectionManager::removeDuplicateSelections()
{
    std::unordered_set<TextRange, RangeHash> seen;
    std::vector<TextSelectionPtr> kept;
    // Walks backwards so that the last of several equal selections survives with its caret. From
    // carets at 3, 7 and 3, the second and third remain; the later reversal restores their order.
    for (auto it = m_textSelections.rbegin(); it != m_textSelections.rend(); ++it) {
        if (!seen.insert((*it)->range).second) {
            removeCaret(**it);
            continue;
        }
        kept.push_back(*it);
    }
    if (kept.size() == m_textSelections.size())
        return;
    std::reverse(kept.begin(), kept.end());
    m_textSelections = std::move(kept);
}

void TextSelectionManager::cancelCaretFloat()
{
    consecutiveVerticalMoves = 0;
    // From here on carets are placed at their line's own x instead of the remembered one.
    caretFloating = false;
}

void TextSelectionManager::endRapidHorizontalMoves()
{
    horizontalMoveIsRapid = false;
    // Zero means that no earlier move is known, so the next horizontal move does not count as
    // rapid.
    m_lastHorizontalMoveTime = 0;
}

void TextSelectionManager::noteHorizontalMove()
{
    const double now = currentTime();
    const double window = rapidMoveWindow ? rapidMoveWindow() : GlideTuning::rapidMoveWindow();
    // A move is rapid when it follows the previous one within the window. With a window of 0.2,
    // moves at 10.0 and 10.1 make the second rapid, while one at 10.5 is not.
    horizontalMoveIsRapid = m_lastHorizontalMoveTime > 0 && now - m_lastHorizontalMoveTime <= window;
    m_lastHorizontalMoveTime = now;
}

} // namespace wordloom
