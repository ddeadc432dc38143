/*
 * Turns Qt mouse events into selection changes and carries out the movement and selection
 * commands. The Qt handlers count clicks, convert viewport points to document points and pass them
 * to mouseDown, mouseDragged and mouseUp. A press sets cursorSelectionMode, which later drags read
 * to select by character, word or line, and starts a timer that repeats the last drag while the
 * pointer rests outside the text. The state between events lives in m_mouse, apart from the drag
 * anchor and the selection mode. Most movement commands go through runMovement, while pageUp and
 * pageDown only scroll.
 */
#include "WordloomTextView/textview/TextView.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/LineEnding.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextViewMouseState.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace wordloom {

namespace {

using Direction = TextSelectionManager::Direction;
using Destination = TextSelectionManager::Destination;

// Time between autoscroll ticks; 0.022 gives about 45 ticks a second.
constexpr double kAutoscrollInterval = 0.022;

// Returns the interval in seconds to match the engine clock, while Qt's style hint is in
// milliseconds: 400 becomes 0.4. The cast checks that a GUI application exists, since style hints
// need one; otherwise the fixed value is used.
double doubleClickInterval()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
    return 0.4;
}

// The allowed movement between presses of one click sequence, applied to x and y separately. Like
// the interval, it has a fixed fallback for running without a GUI application.
double doubleClickDistance()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::styleHints()->mouseDoubleClickDistance();
    return 5;
}

// The word classes of double-click selection, tried in this order.
enum class WordClass { word, whitespace, newline, punctuation, none };

// Puts a character into the first class that fits, so one that passes several tests takes the
// earliest.
WordClass classOf(char32_t scalar)
{
    if (isWordCharacter(scalar))
        return WordClass::word;
    // QChar::isSpace is also true for line breaks, so they are excluded here. Otherwise a double
    // click on spaces at the end of a line would run on into the next line.
    if (!isNewlineCharacter(scalar) && QChar::isSpace(scalar))
        return WordClass::whitespace;
    if (isNewlineCharacter(scalar))
        return WordClass::newline;
    if (isPunctuation(scalar))
        return WordClass::punctuation;
    return WordClass::none;
}

} // namespace

// --- Qt mouse events ---

int TextView::clickCountForPress(QPointF viewportPoint, bool doubleClickEvent)
{
    MouseState &mouse = *m_mouse;
    const double now = m_clock->now();
    // A negative lastPressTime means there has been no press yet, so the first press can't
    // continue a sequence.
    const bool recent = mouse.lastPressTime >= 0 && now - mouse.lastPressTime <= doubleClickInterval();
    const QPointF moved = viewportPoint - mouse.lastPressPoint;
    const bool near = std::abs(moved.x()) <= doubleClickDistance() && std::abs(moved.y()) <= doubleClickDistance();
    int count = 1;
    // Qt sends the second press of a pair as a double-click event, so this path continues a recent
    // count or starts at 2. A plain press continues only from 2 or more, which makes the third
    // press a triple click. Three quick presses arrive as press, double click, press and give 1,
    // 2, 3.
    if (doubleClickEvent)
        count = recent && mouse.lastClickCount >= 1 ? mouse.lastClickCount + 1 : 2;
    else if (recent && near && mouse.lastClickCount >= 2)
        count = mouse.lastClickCount + 1;
    // Stored only after the count is known, because the tests above compare this press with the
    // previous one.
    mouse.lastPressTime = now;
    mouse.lastPressPoint = viewportPoint;
    mouse.lastClickCount = count;
    return count;
}

void TextView::mousePressEvent(QMouseEvent *event)
{
    // Focus is taken by hand, and only when text can be selected, so clicking a view that isn't
    // selectable leaves the keyboard focus where it was.
    if (!hasFocus() && m_isSelectable)
        setFocus(Qt::MouseFocusReason);
    const QPointF local = event->position();
    const int clickCount = clickCountForPress(local, false);
    MouseState &mouse = *m_mouse;
    if (event->button() == Qt::LeftButton) {
        mouse.leftButtonDown = true;
        // Clears the point of the previous drag, so the autoscroll timer has nothing to repeat
        // until this press is followed by a move.
        mouse.lastDragViewportPoint.reset();
        mouse.lastDragModifiers = event->modifiers();
    }
    const MouseInput input{documentPoint(local), event->modifiers(), event->button(), clickCount};
    // Only a first click can wait to become a text drag. Second and third clicks go straight to
    // mouseDown, so selecting a word or line inside a selection isn't delayed.
    if (event->button() == Qt::LeftButton && clickCount == 1 && m_isSelectable && pressStartsTextDrag(input.point)) {
        // Held long enough on a selection, the press becomes a text drag;
        // otherwise it is delivered as an ordinary press.
        mouse.pressPending = true;
        mouse.dragStarted = false;
        mouse.pendingPress = input;
        mouse.pendingPressViewportPoint = local;
        // The timer may fire after the view is gone, so the callback holds a QPointer, which
        // becomes null when the view is destroyed.
        QPointer<TextView> self(this);
        // Waits a third of the double-click interval, about 0.13 seconds for 0.4. The callback
        // tests pressPending again because a move or release may already have delivered the press,
        // and a press must be handled only once.
        mouse.pressTimer = m_clock->schedule(doubleClickInterval() / 3, [self]() {
            if (self && self->m_mouse->pressPending && self->m_mouse->leftButtonDown) {
                self->m_mouse->pressPending = false;
                self->beginTextDrag();
            }
        });
        event->accept();
        return;
    }
    mouseDown(input);
    event->accept();
}

void TextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPointF local = event->position();
    const int clickCount = clickCountForPress(local, true);
    MouseState &mouse = *m_mouse;
    if (event->button() == Qt::LeftButton) {
        mouse.leftButtonDown = true;
        mouse.lastDragViewportPoint.reset();
    }
    // Delivered at once, without the wait for a text drag that a single press may get. The count
    // can be above 2 when the event continues a longer sequence.
    mouseDown({documentPoint(local), event->modifiers(), event->button(), clickCount});
    event->accept();
}

void TextView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF local = event->position();
    updateCursorShape(local);
    MouseState &mouse = *m_mouse;
    // Both tests are needed to count as a drag: Qt must report the left button as held, and this
    // view must have received the press itself.
    if (!(event->buttons() & Qt::LeftButton) || !mouse.leftButtonDown) {
        event->accept();
        return;
    }
    if (mouse.pressPending) {
        const QPointF moved = local - mouse.pendingPressViewportPoint;
        // Small movements keep the press waiting. The distance is measured in a straight line: 3
        // across and 2 down is about 3.6 and still waits, 3 and 3 is about 4.2 and starts a drag.
        if (std::hypot(moved.x(), moved.y()) < 4) {
            event->accept();
            return;
        }
        // Moved before the press was held long enough: an ordinary press
        // and drag.
        mouse.pressPending = false;
        if (mouse.pressTimer)
            mouse.pressTimer->cancel();
        // The held-back press is delivered from its original position before the drag, so that the
        // selection mode and the caret are set first.
        mouseDown(mouse.pendingPress);
    }
    // Kept in viewport coordinates because the document scrolls under a resting pointer;
    // autoscrollTick converts it again on each tick.
    mouse.lastDragViewportPoint = local;
    mouse.lastDragModifiers = event->modifiers();
    mouseDragged({documentPoint(local), event->modifiers(), Qt::LeftButton, 1});
    event->accept();
}

void TextView::mouseReleaseEvent(QMouseEvent *event)
{
    MouseState &mouse = *m_mouse;
    // A quick click on a selection is still waiting here, so its mouseDown runs now, and this is
    // when the caret moves. It must come before mouseUp, because mouseDown starts the autoscroll
    // timer and mouseUp stops it.
    if (mouse.pressPending) {
        mouse.pressPending = false;
        if (mouse.pressTimer)
            mouse.pressTimer->cancel();
        mouseDown(mouse.pendingPress);
    }
    mouseUp({documentPoint(event->position()), event->modifiers(), event->button(), 1});
    if (event->button() == Qt::LeftButton) {
        mouse.leftButtonDown = false;
        mouse.lastDragViewportPoint.reset();
    }
    event->accept();
}

bool TextView::viewportEvent(QEvent *event)
{
    return QAbstractScrollArea::viewportEvent(event);
}

// --- The engine's mouse handling ---

void TextView::mouseDown(const MouseInput &input)
{
    if (!m_isSelectable || input.button != Qt::LeftButton)
        return;
    const auto offset = m_layoutManager->textOffsetAtPoint(input.point);
    // A point with no text offset is ignored before the mode, the selection or the timer are
    // touched.
    if (!offset)
        return;
    const TextOffset o = *offset;
    if (const auto content = m_layoutManager->fragmentContentForOffset(o)) {
        if (const AnyTextAttachment *attachment = content->first.attachment()) {
            if (input.clickCount < 1)
                return;
            // On an attachment, one click selects its whole range and two clicks run its action.
            // Both return early, so neither starts autoscrolling nor changes the selection mode.
            // Three or more clicks fall through to the ordinary text handling.
            if (input.clickCount == 1) {
                m_selectionManager->setSelectedRange(attachment->range);
                return;
            }
            if (input.clickCount == 2) {
                applyAttachmentAction(*attachment);
                return;
            }
        }
    }
    // Keeps only these four modifiers so that the equality test for Shift+Meta below isn't upset
    // by other flags Qt may set.
    const Qt::KeyboardModifiers modifiers = input.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // A click that moves the selections out of the composition ends it
    // and keeps its text, as the input method would on its own commit.
    switch (input.clickCount) {
    case 3:
        // The mode is set even with Shift held, so a drag that follows goes by lines although the
        // current selection is kept.
        cursorSelectionMode = CursorSelectionMode::line;
        if (!(modifiers & Qt::ShiftModifier)) {
            selectLine();
            unmarkTextIfNeeded();
        }
        break;
    case 2:
        cursorSelectionMode = CursorSelectionMode::word;
        if (!(modifiers & Qt::ShiftModifier)) {
            // Works on the caret that the first click of the pair placed, since selectWord looks
            // at the current selections and not at the clicked offset.
            selectWord();
            unmarkTextIfNeeded();
        }
        break;
    case 1:
        cursorSelectionMode = CursorSelectionMode::character;
        // Without editing, a single click moves no caret, but it still sets the mode and reaches
        // the timer below.
        if (!m_isEditable)
            break;
        // The original's Control is Meta here: Shift+Meta adds a caret.
        if (modifiers == (Qt::ShiftModifier | Qt::MetaModifier))
            m_selectionManager->addSelectedRange(TextRange(o, 0));
        else if (modifiers & Qt::ShiftModifier)
            extendSelection(o);
        else
            m_selectionManager->setSelectedRange(TextRange(o, 0));
        unmarkTextIfNeeded();
        break;
    default:
        // Four or more clicks change nothing and don't start the timer.
        return;
    }
    startAutoscrollTimer();
}

void TextView::mouseDragged(const MouseInput &input)
{
    if (!m_isSelectable || m_isDragging)
        return;
    // Keeps the point inside the document so a drag beyond an edge still finds text. The unclamped
    // point is used for autoscrolling below.
    const QPointF clamped(std::clamp(input.point.x(), 0.0, m_frameSize.width()), std::clamp(input.point.y(), 0.0, m_frameSize.height()));
    // The first drag after a press only records the anchor; selecting begins with the next one.
    // The anchor is a document point, so it stays on the same text while the view scrolls.
    if (!mouseDragAnchor) {
        mouseDragAnchor = clamped;
        return;
    }
    const QPointF anchor = *mouseDragAnchor;
    const auto from = m_layoutManager->textOffsetAtPoint(anchor);
    const auto to = m_layoutManager->textOffsetAtPoint(clamped);
    if (!from || !to)
        return;
    // Column selection takes the points and not the offsets, because a column's edges are x
    // positions that may lie beyond the end of a short row.
    if (input.modifiers & Qt::AltModifier)
        selectColumns(anchor, clamped);
    else
        dragSelect(*from, *to);
    setNeedsDisplay();
    // Passes the original point: its distance outside the visible band decides how far to scroll,
    // and clamping could remove it.
    autoscroll(input.point);
}

void TextView::mouseUp(const MouseInput &)
{
    // Without the reset, the next drag would select from the anchor of this one.
    mouseDragAnchor.reset();
    stopAutoscrollTimer();
}

// --- Autoscroll ---

void TextView::startAutoscrollTimer()
{
    QPointer<TextView> self(this);
    // The timer runs from press to release, but its ticks do nothing until a drag point has been
    // stored.
    m_mouse->autoscrollTimer.start(*m_clock, kAutoscrollInterval, [self]() {
        if (self)
            self->autoscrollTick();
    });
}

void TextView::stopAutoscrollTimer()
{
    m_mouse->autoscrollTimer.stop();
}

bool TextView::isAutoscrollTimerActive() const
{
    return m_mouse->autoscrollTimer.isActive();
}

void TextView::autoscrollTick()
{
    MouseState &mouse = *m_mouse;
    if (!mouse.leftButtonDown || !mouse.lastDragViewportPoint)
        return;
    // After a scroll the same viewport point lies over different text, so converting it again lets
    // the selection grow while the pointer is still.
    const QPointF point = documentPoint(*mouse.lastDragViewportPoint);
    const MouseInput input{point, mouse.lastDragModifiers, Qt::LeftButton, 1};
    mouseDragged(input);
    // Converted once more because mouseDragged may itself have scrolled. This call also scrolls
    // when mouseDragged returned early, for instance after only recording the anchor.
    autoscroll(documentPoint(*mouse.lastDragViewportPoint));
}

// Scrolls by exactly the distance from the point to the visible text band, so pulling further away
// scrolls faster. With the band ending at 600, a point at 625 scrolls down by 25. Returns true
// only if the scroll position changed.
bool TextView::autoscroll(QPointF point)
{
    const QRectF visible = textBand();
    double dx = 0;
    double dy = 0;
    if (point.x() < visible.left())
        dx = point.x() - visible.left();
    else if (point.x() > visible.right())
        dx = point.x() - visible.right();
    if (point.y() < visible.top())
        dy = point.y() - visible.top();
    else if (point.y() > visible.bottom())
        dy = point.y() - visible.bottom();
    if (dx == 0 && dy == 0)
        return false;
    const QPointF before = scrollOrigin();
    scrollToPoint(before + QPointF(dx, dy));
    // Lays out the lines that have come into view, so the next offset lookup finds them.
    layoutIfNeeded();
    return scrollOrigin() != before;
}

// --- Selecting with the mouse ---

void TextView::dragSelect(TextOffset from, TextOffset to)
{
    TextRange range;
    switch (cursorSelectionMode) {
    case CursorSelectionMode::character:
        // The drag may run backwards, so the smaller offset has to come first.
        range = TextRange::fromBounds(std::min(from, to), std::max(from, to));
        break;
    case CursorSelectionMode::word: {
        // Both ends grow to whole words and are joined. In "hello world", dragging from offset 2
        // to 7 joins 0 to 5 with 6 to 11 and selects 0 to 11.
        const TextRange a = rangeOfWord(from);
        const TextRange b = rangeOfWord(to);
        range = a.united(b);
        break;
    }
    case CursorSelectionMode::line: {
        auto lineRange = [&](TextOffset offset) {
            const auto line = m_layoutManager->textLineForOffset(offset);
            // An offset with no line gives an empty range there, so the union still has something
            // to work with.
            return line ? line->range : TextRange(offset, 0);
        };
        range = lineRange(from).united(lineRange(to));
        break;
    }
    }
    m_selectionManager->setSelectedRange(range);
}

void TextView::extendSelection(TextOffset click)
{
    const auto &selections = m_selectionManager->textSelections();
    if (selections.empty())
        return;
    // With several selections, only the last one is extended; setting a single range below drops
    // the others.
    const TextRange last = selections.back()->range;
    const TextOffset l = last.location;
    const TextOffset n = last.length;
    TextRange range;
    // A click inside the selection moves the nearer end to the click. For 10 to 20, a click at 17
    // gives 10 to 17 and one at 12 gives 12 to 20. At 15 both distances are 5, and the end is
    // kept: 15 to 20.
    if (click >= l && click < l + n) {
        const TextOffset a = click - l;
        const TextOffset b = l + n - click;
        range = b < a ? TextRange(l, click - l) : TextRange(click, l + n - click);
    } else {
        // A click outside stretches the selection to reach it: for 10 to 20, a click at 25 gives
        // 10 to 25 and one at 4 gives 4 to 20.
        range = TextRange::fromBounds(std::min(l, click), std::max(l + n, click));
    }
    m_selectionManager->setSelectedRange(range);
    TextSelection &first = *m_selectionManager->textSelections().front();
    // The pivot is the end opposite the click. It is set after setSelectedRange so that it lands
    // on the new selection and not on the one it replaced.
    first.pivot = range.location == click ? range.end() : range.location;
    setNeedsDisplay();
}

void TextView::selectColumns(QPointF pointA, QPointF pointB)
{
    // The drag can go in any direction, so the corners are sorted into left, right, top and bottom
    // first.
    const double x0 = std::min(pointA.x(), pointB.x());
    const double x1 = std::max(pointA.x(), pointB.x());
    const double y0 = std::min(pointA.y(), pointB.y());
    const double y1 = std::max(pointA.y(), pointB.y());
    TextLayoutManager &layout = *m_layoutManager;
    const double leftInset = layout.edgeInsets().left;
    std::vector<TextRange> ranges;
    auto lines = layout.linesStartingAt(y0, y1);
    while (const auto visible = lines.nextVisible()) {
        const TextLinePosition &line = visible->position;
        const FragmentStorage &fragments = line.data->lineFragments();
        auto fragment = fragments.count() > 0 ? fragments.getLineAtIndex(0) : std::nullopt;
        while (fragment) {
            const LineFragment &row = *fragment->data;
            // Fragment ranges count from the start of their line, so the line's location is added
            // to get a document offset.
            const TextOffset start = line.range.location + fragment->range.location;
            const bool lastRow = fragment->index == fragments.count() - 1;
            // A row without width has no text to measure, so it gives an empty range at its start.
            if (row.width == 0) {
                ranges.push_back(TextRange(start, 0));
            } else {
                auto offsetAt = [&](double x) -> std::optional<TextOffset> {
                    // Measures x from where the row's text begins: with x at 120, a left inset of
                    // 10 and an indent of 20, the distance is 90.
                    const double distance = x - leftInset - row.indent;
                    if (row.width <= distance) {
                        TextOffset end = start + fragment->range.length;
                        // To the right of the text the offset is the row's end, but in a line's
                        // last row the line ending is left out, so a column selection doesn't take
                        // in the line break. Earlier rows of a wrapped line end without one. Two
                        // units are read because a CR LF pair counts as one ending.
                        if (lastRow && m_textStorage->length() > 0 && fragment->range.length > 0) {
                            const char16_t lastUnit = m_textStorage->characterAt(end - 1);
                            const char16_t beforeLast = fragment->range.length >= 2 ? m_textStorage->characterAt(end - 2) : u'\0';
                            if (const auto ending = lineEndingOfLastUnits(beforeLast, lastUnit))
                                end -= lineEndingLength(*ending);
                        }
                        return end;
                    }
                    // A point left of the text counts as distance 0 and so finds the start of the
                    // row.
                    const auto found = row.findContentAtX(std::max(distance, 0.0));
                    if (!found)
                        return std::nullopt;
                    const auto &[content, position] = *found;
                    if (content->attachment())
                        return start + position.offset;
                    // The index is counted within the content's text line, so runStart is
                    // subtracted before the content's own offset in the row is added.
                    const TextOffset index = content->textLine()->stringIndexForPosition(std::max(distance, 0.0) - position.xPos);
                    return start + position.offset + (index - content->runStart);
                };
                const auto a = offsetAt(x0);
                const auto b = offsetAt(x1);
                if (a && b)
                    ranges.push_back(TextRange::fromBounds(std::min(*a, *b), std::max(*a, *b)));
            }
            if (lastRow)
                break;
            fragment = fragments.getLineAtIndex(fragment->index + 1);
        }
    }
    const bool anyNonEmpty = std::any_of(ranges.begin(), ranges.end(), [](TextRange range) { return range.length > 0; });
    // When some row has text in the column, empty ranges are dropped unless their caret lies
    // within 0.5 of the left edge. With the edge at 100, a short row ending at 60 drops out and a
    // caret at 100.3 stays. If all ranges are empty, they are all kept, which gives a caret on
    // each row.
    if (anyNonEmpty) {
        std::erase_if(ranges, [&](TextRange range) {
            if (range.length > 0)
                return false;
            const auto rect = layout.rectForOffset(range.location);
            return !rect || std::abs(rect->left() - x0) > 0.5;
        });
    }
    m_selectionManager->setSelectedRanges(ranges);
}

void TextView::applyAttachmentAction(const AnyTextAttachment &attachment)
{
    if (!attachment.attachment)
        return;
    const TextAttachmentAction action = attachment.attachment->attachmentAction();
    switch (action.kind) {
    case TextAttachmentAction::Kind::none:
        break;
    case TextAttachmentAction::Kind::discard:
        // Discarding removes the attachment without editing the text and leaves a caret at its
        // start, whereas replacing goes through replaceCharacters as an edit.
        m_layoutManager->attachments().remove(attachment.range.location);
        m_selectionManager->setSelectedRange(TextRange(attachment.range.location, 0));
        break;
    case TextAttachmentAction::Kind::replace:
        replaceCharacters(std::vector<Edit>{{attachment.range, action.text}});
        break;
    }
}

// Returns the run of characters around an offset that share its class, so a double click on spaces
// or punctuation selects that run. The result is empty at the end of the text and on a character
// without a class.
TextRange TextView::rangeOfWord(TextOffset offset) const
{
    const TextStorage &storage = *m_textStorage;
    const TextOffset length = storage.length();
    if (offset < 0 || offset >= length)
        return {offset, 0};
    auto scalarAt = [&](TextOffset at, TextOffset &width) -> char32_t {
        const char16_t unit = storage.characterAt(at);
        width = 1;
        // A surrogate pair is read as one character of width 2, so the search never stops halfway
        // through it. An unpaired half is returned as it is, with width 1.
        if (QChar::isHighSurrogate(unit) && at + 1 < length && QChar::isLowSurrogate(storage.characterAt(at + 1))) {
            width = 2;
            return QChar::surrogateToUcs4(unit, storage.characterAt(at + 1));
        }
        return unit;
    };
    auto scalarBefore = [&](TextOffset at, TextOffset &width) -> char32_t {
        // Reads the unit in front of the offset, so it must not be called with 0; the loop below
        // ensures this by testing start first.
        const char16_t unit = storage.characterAt(at - 1);
        width = 1;
        if (QChar::isLowSurrogate(unit) && at - 2 >= 0 && QChar::isHighSurrogate(storage.characterAt(at - 2))) {
            width = 2;
            return QChar::surrogateToUcs4(storage.characterAt(at - 2), unit);
        }
        return unit;
    };
    TextOffset width = 1;
    const WordClass wanted = classOf(scalarAt(offset, width));
    if (wanted == WordClass::none)
        return {offset, 0};
    // Grows backwards and then forwards from the offset. In "foo  bar" with offset 4, the second
    // space, start moves to 3 and end to 5, which selects both spaces.
    TextOffset start = std::min(length, offset);
    while (start > 0) {
        TextOffset step = 1;
        if (classOf(scalarBefore(start, step)) != wanted)
            break;
        start -= step;
    }
    TextOffset end = offset;
    while (end < length) {
        TextOffset step = 1;
        if (classOf(scalarAt(end, step)) != wanted)
            break;
        end += step;
    }
    return TextRange::fromBounds(start, end);
}

void TextView::unmarkTextIfNeeded()
{
    // Has to run after the selection has changed, because it compares the marked text with the
    // current ranges. Without marked text it does nothing.
    const MarkedTextManager &marked = m_layoutManager->markedTextManager();
    if (marked.hasMarkedText() && marked.updateForNewSelections(m_selectionManager->selectedRanges()))
        keepMarkedTextAndEndComposition();
}

// --- Movement commands ---

void TextView::runMovement(Direction direction, Destination destination, bool extend, bool animated)
{
    // The order matters: the composition check and the scrolling both use the selections that this
    // call has just moved.
    m_selectionManager->moveSelections(direction, destination, extend, animated);
    unmarkTextIfNeeded();
    scrollSelectionToVisible();
    m_glideDriver->startIfNeeded();
}

// These differ only in their arguments. Moves by character, page and document pass true for
// animated, while moves by word, row and line pass false.
void TextView::moveUp() { runMovement(Direction::up, Destination::character, false, true); }
void TextView::moveUpAndModifySelection() { runMovement(Direction::up, Destination::character, true, true); }
void TextView::moveDown() { runMovement(Direction::down, Destination::character, false, true); }
void TextView::moveDownAndModifySelection() { runMovement(Direction::down, Destination::character, true, true); }
// Left and right are passed on as backward and forward, which is why moveForward and moveBackward
// can simply call them.
void TextView::moveLeft() { runMovement(Direction::backward, Destination::character, false, true); }
void TextView::moveLeftAndModifySelection() { runMovement(Direction::backward, Destination::character, true, true); }
void TextView::moveRight() { runMovement(Direction::forward, Destination::character, false, true); }
void TextView::moveRightAndModifySelection() { runMovement(Direction::forward, Destination::character, true, true); }
void TextView::moveForward() { moveRight(); }
void TextView::moveForwardAndModifySelection() { moveRightAndModifySelection(); }
void TextView::moveBackward() { moveLeft(); }
void TextView::moveBackwardAndModifySelection() { moveLeftAndModifySelection(); }
void TextView::moveWordLeft() { runMovement(Direction::backward, Destination::word, false, false); }
void TextView::moveWordLeftAndModifySelection() { runMovement(Direction::backward, Destination::word, true, false); }
void TextView::moveWordRight() { runMovement(Direction::forward, Destination::word, false, false); }
void TextView::moveWordRightAndModifySelection() { runMovement(Direction::forward, Destination::word, true, false); }
void TextView::moveToLeftEndOfLine() { runMovement(Direction::backward, Destination::visualLine, false, false); }
void TextView::moveToLeftEndOfLineAndModifySelection() { runMovement(Direction::backward, Destination::visualLine, true, false); }
void TextView::moveToRightEndOfLine() { runMovement(Direction::forward, Destination::visualLine, false, false); }
void TextView::moveToRightEndOfLineAndModifySelection() { runMovement(Direction::forward, Destination::visualLine, true, false); }
// Up and down with Destination::line mean the start and end of the whole line, while backward and
// forward with visualLine stop at the ends of one wrapped row.
void TextView::moveToBeginningOfParagraph() { runMovement(Direction::up, Destination::line, false, false); }
void TextView::moveToBeginningOfParagraphAndModifySelection() { runMovement(Direction::up, Destination::line, true, false); }
void TextView::moveToEndOfParagraph() { runMovement(Direction::down, Destination::line, false, false); }
void TextView::moveToEndOfParagraphAndModifySelection() { runMovement(Direction::down, Destination::line, true, false); }
void TextView::moveToBeginningOfDocument() { runMovement(Direction::up, Destination::document, false, true); }
void TextView::moveToBeginningOfDocumentAndModifySelection() { runMovement(Direction::up, Destination::document, true, true); }
void TextView::moveToEndOfDocument() { runMovement(Direction::down, Destination::document, false, true); }
void TextView::moveToEndOfDocumentAndModifySelection() { runMovement(Direction::down, Destination::document, true, true); }
void TextView::pageUpAndModifySelection() { runMovement(Direction::up, Destination::page, true, true); }
void TextView::pageDownAndModifySelection() { runMovement(Direction::down, Destination::page, true, true); }

void TextView::pageUp()
{
    const QPointF origin = scrollOrigin();
    // Scrolls one line less than the visible height, so a line stays in view as context: a band of
    // 600 with lines of 20 moves by 580. The minimum of 1 keeps the step positive when the band is
    // shorter than a line.
    const double step = std::max(textBand().height() - m_layoutManager->estimateLineHeight(), 1.0);
    scrollToPoint(QPointF(origin.x(), origin.y() - step));
    layoutIfNeeded();
}

void TextView::pageDown()
{
    const QPointF origin = scrollOrigin();
    const double step = std::max(textBand().height() - m_layoutManager->estimateLineHeight(), 1.0);
    scrollToPoint(QPointF(origin.x(), origin.y() + step));
    layoutIfNeeded();
}

// --- Select commands ---

void TextView::selectAll()
{
    // In an empty document this is an empty range at 0, in other words a caret.
    m_selectionManager->setSelectedRange(TextRange(0, m_textStorage->length()));
    unmarkTextIfNeeded();
    setNeedsDisplay();
}

void TextView::selectLine()
{
    std::vector<TextRange> ranges;
    const LineStorage &lines = m_layoutManager->lineStorage();
    for (const TextSelectionPtr &selection : m_selectionManager->textSelections()) {
        // The end of the text is handled separately by taking the last line. A document without
        // lines adds nothing.
        if (selection->range.location == lines.length()) {
            if (lines.count() == 0)
                continue;
            if (const auto last = lines.getLineAtIndex(lines.count() - 1))
                ranges.push_back(last->range);
            continue;
        }
        // Only the start of each selection counts, so one that spans several lines is replaced by
        // its first line.
        const auto visible = m_layoutManager->determineVisiblePosition(lines.getLine(selection->range.location));
        if (visible)
            ranges.push_back(visible->position.range);
    }
    m_selectionManager->setSelectedRanges(ranges);
    unmarkTextIfNeeded();
    setNeedsDisplay();
}

void TextView::selectWord()
{
    std::vector<TextRange> ranges;
    for (const TextSelectionPtr &selection : m_selectionManager->textSelections()) {
        // Only carets are turned into words. A selection that already holds text adds nothing to
        // the new list, so it is not carried over.
        if (selection->isCursor())
            ranges.push_back(rangeOfWord(selection->range.location));
    }
    m_selectionManager->setSelectedRanges(ranges);
    unmarkTextIfNeeded();
    setNeedsDisplay();
}

} // namespace wordloom
