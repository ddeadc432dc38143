/*
 * Moves the caret, the band behind its line and the moving end of a selection to new places in
 * steps instead of jumps. A starting method records where the item is shown and where it must end
 * and raises a gliding flag; advanceGlides and advanceSelectionGlides then close the fraction k of
 * the remaining distance per call and drop the flag close to the target. Resting places come from
 * the layout manager, so a selection's range must be updated before its glide starts. Painting
 * reads the displayed values, so steps also mark the affected strip for repainting.
 */
#include "WordloomTextView/selection/TextSelectionManager.h"

#include "WordloomTextView/caret/CursorView.h"
#include "WordloomTextView/layout/GlideTuning.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/textview/TextView.h"

#include <cmath>
#include <limits>

namespace wordloom {

namespace {
// Edge glides count in text offsets, so this is a fraction of a character; the row threshold below
// is a distance in view coordinates.
constexpr double kSelectionGlideEpsilon = 0.08;
constexpr double kRowGlideEpsilon = 0.5;

// Gives null when the view has been deleted or is of another kind, so callers must check before
// moving it.
CursorView *engineCaret(const TextSelection &selection)
{
    return dynamic_cast<CursorView *>(selection.view.data());
}

int sign(TextOffset value)
{
    return value > 0 ? 1 : (value < 0 ? -1 : 0);
}
} // namespace

double TextSelectionManager::frameWidth() const
{
    if (TextView *view = m_textView.data())
        return view->documentSize().width();
    return 0;
}

// --- Whether a caret move glides ---

bool TextSelectionManager::shouldGlideCaret(double dx, double dy, bool sameRowNeedsRapidRepeat)
{
    // Decides from the distance alone whether a move is short enough to follow by eye; without a
    // layout or a positive line height the caret jumps.
    TextLayoutManager *layout = m_layoutManager.get();
    if (!layout)
        return false;
    const double h = layout->estimateLineHeight();
    if (h <= 0)
        return false;
    if (std::abs(dy) > GlideTuning::maxGlideLines * h)
        return false;
    TextView *view = m_textView.data();
    // Half a line height separates a change of row from a move within one. At a height of 20, a dy
    // of 12 is a row change and 8 is not. A row change glides only if the caret stays in nearly
    // the same column, measured in space widths; with no view to measure them, dx must be exactly
    // 0.
    if (std::abs(dy) >= 0.5 * h) {
        if (!view)
            return dx == 0;
        return std::abs(dx) <= GlideTuning::crossLineGlideChars * spaceWidth();
    }
    // If the caller asks for it, a single step along a row jumps and only rapid repeats glide.
    if (sameRowNeedsRapidRepeat && !horizontalMoveIsRapid)
        return false;
    const double limit = view ? view->visibleRect().width() / 2 : std::numeric_limits<double>::max() / 2;
    return std::abs(dx) < limit;
}

// --- Caret and band glides ---

bool TextSelectionManager::advanceGlides(double k)
{
    bool active = false;
    for (const TextSelectionPtr &selection : m_textSelections) {
        // advance() stands before the || so that it runs for each gliding caret. In the other
        // order the first active caret would short-circuit the rest and leave them standing.
        if (CursorView *cursor = engineCaret(*selection); cursor && cursor->gliding())
            active = cursor->advance(k) || active;
    }
    // Called on its own line for the same reason: the band must advance even if a caret is already
    // active.
    const bool band = advanceLineHighlight(k);
    return active || band;
}

bool TextSelectionManager::anyGlideActive() const
{
    // Covers the band and the carets only; selection edges are reported by
    // anySelectionGlideActive.
    if (lineHighlightGliding)
        return true;
    for (const TextSelectionPtr &selection : m_textSelections) {
        if (CursorView *cursor = engineCaret(*selection); cursor && cursor->gliding())
            return true;
    }
    return false;
}

void TextSelectionManager::updateLineHighlight(bool animated)
{
    // The band exists only for a single empty selection whose line can be found. It then either
    // starts gliding, keeps a glide that is under way, or jumps; in the remaining cases it is
    // switched off.
    TextLayoutManager *layout = m_layoutManager.get();
    std::optional<TextLinePosition> line;
    if (m_textSelections.size() == 1 && m_textSelections.front()->isCursor() && layout)
        line = layout->textLineForOffset(m_textSelections.front()->range.location);
    if (line) {
        lineHighlightTargetHeight = line->height;
        const double oldTarget = lineHighlightTargetY;
        lineHighlightTargetY = line->yPos;
        const double h = layout ? layout->estimateLineHeight() : 0;
        const double distance = std::abs(line->yPos - lineHighlightDisplayedY);
        // A glide needs a band that is already shown, a visible distance and at most maxGlideLines
        // lines to cover. Only the targets change here; the displayed values stay, and
        // advanceLineHighlight moves them.
        if (animated && lineHighlightActive && h > 0 && distance > 0.5 && distance <= GlideTuning::maxGlideLines * h) {
            lineHighlightGliding = true;
            noteGlideStarted();
            return;
        }
        // An update that leaves the target where it was must not cut off a running glide, so it
        // returns before the jump below.
        if (lineHighlightGliding && std::abs(lineHighlightTargetY - oldTarget) <= 0.5)
            return;
        // The drawn values are copied before they are overwritten, because the strip to repaint is
        // the one being left.
        const bool wasActive = lineHighlightActive;
        const double drawnY = lineHighlightDisplayedY;
        const double drawnHeight = lineHighlightHeight;
        lineHighlightActive = true;
        lineHighlightDisplayedY = lineHighlightTargetY;
        lineHighlightHeight = lineHighlightTargetHeight;
        lineHighlightGliding = false;
        // A band that jumps leaves the place it was drawn at, which is not
        // where its line was when the selection last redrew (it may have
        // been gliding since), and a glide armed next starts from the new
        // place.
        if (wasActive && (std::abs(drawnY - lineHighlightDisplayedY) > 0.5 || std::abs(drawnHeight - lineHighlightHeight) > 0.5))
            invalidateStrip(drawnY, drawnY + drawnHeight);
        return;
    }
    if (lineHighlightActive) {
        lineHighlightActive = false;
        lineHighlightGliding = false;
        delegateSetNeedsDisplay();
    }
}

void TextSelectionManager::setHighlightSelectedLine(bool highlight)
{
    if (highlightSelectedLine == highlight)
        return;
    // Where the band was drawn, while it glided or rested.
    if (lineHighlightActive && lineHighlightHeight > 0)
        invalidateStrip(lineHighlightDisplayedY, lineHighlightDisplayedY + lineHighlightHeight);
    highlightSelectedLine = highlight;
    // Cleared before the update, or updateLineHighlight could take its early return for a running
    // glide and the band would not settle on its line.
    lineHighlightGliding = false;
    updateLineHighlight(false);
    if (lineHighlightActive && lineHighlightHeight > 0)
        invalidateStrip(lineHighlightDisplayedY, lineHighlightDisplayedY + lineHighlightHeight);
    redisplaySelectionArea();
}

void TextSelectionManager::invalidateStrip(double top, double bottom)
{
    TextView *view = m_textView.data();
    if (!view)
        return;
    // One point is added above and below: a band from 100 to 120 marks 99 to 121, across the full
    // width. The callback receives the same strip.
    const QRectF strip(0, top - 1, frameWidth(), bottom - top + 2);
    view->setNeedsDisplayInRect(strip);
    if (onLineHighlightGlide)
        onLineHighlightGlide(strip);
}

bool TextSelectionManager::advanceLineHighlight(double k)
{
    if (!lineHighlightGliding)
        return false;
    const double y = lineHighlightDisplayedY;
    const double h = lineHighlightHeight;
    // Each call covers the fraction k of what is left. From 100 towards 200 with k 0.25 the band
    // goes to 125, then 143.75. The steps keep shrinking, so position and height snap to their
    // targets once both are less than 0.5 away.
    double nextY = y + k * (lineHighlightTargetY - y);
    double nextH = h + k * (lineHighlightTargetHeight - h);
    if (std::abs(lineHighlightTargetY - nextY) < 0.5 && std::abs(lineHighlightTargetHeight - nextH) < 0.5) {
        nextY = lineHighlightTargetY;
        nextH = lineHighlightTargetHeight;
        lineHighlightGliding = false;
    }
    lineHighlightDisplayedY = nextY;
    lineHighlightHeight = nextH;
    if (!m_textView)
        return lineHighlightGliding;
    // The strip spans the old and the new band, so one repaint both erases and draws. The landing
    // step is marked too, although the method then returns false.
    invalidateStrip(std::min(y, nextY), std::max(y + h, nextY + nextH));
    return lineHighlightGliding;
}

void TextSelectionManager::glideLineHighlight(double fromY)
{
    // Places the active band at `fromY` and lets it glide to its line's present position.
    // Distances up to 0.5 are ignored, and a band that has no height yet takes the line's.
    TextLayoutManager *layout = m_layoutManager.get();
    if (!lineHighlightActive || m_textSelections.empty() || !layout)
        return;
    const auto line = layout->textLineForOffset(m_textSelections.front()->range.location);
    if (!line)
        return;
    if (std::abs(line->yPos - fromY) > 0.5) {
        lineHighlightDisplayedY = fromY;
        lineHighlightTargetY = line->yPos;
        lineHighlightTargetHeight = line->height;
        if (lineHighlightHeight <= 0)
            lineHighlightHeight = line->height;
        lineHighlightGliding = true;
        noteGlideStarted();
    }
}

// --- Caret float ---

void TextSelectionManager::reconcileCaretFloat()
{
    // The count of vertical moves is reset even when no caret floats, as it comes before the early
    // return.
    consecutiveVerticalMoves = 0;
    if (!caretFloating)
        return;
    // Ends the float by bringing each caret from where its view stands to where the layout puts
    // its offset. The flag is cleared first, and the callback at the end runs even if no caret had
    // to move.
    caretFloating = false;
    TextLayoutManager *layout = m_layoutManager.get();
    for (const TextSelectionPtr &selection : m_textSelections) {
        CursorView *cursor = engineCaret(*selection);
        if (!cursor || !selection->isCursor() || !layout)
            continue;
        const auto rect = layout->rectForOffset(selection->range.location);
        if (!rect)
            continue;
        const QPointF origin = cursor->frame().topLeft();
        const double dx = rect->left() - origin.x();
        const double dy = rect->top() - origin.y();
        if (std::abs(dx) <= 0.5 && std::abs(dy) <= 0.5)
            continue;
        cursor->setFrameHeight(rect->height());
        if (shouldGlideCaret(dx, dy, false)) {
            if (std::hypot(dx, dy) > 0.5) {
                cursor->setGlideTarget(rect->topLeft());
                cursor->setGliding(true);
                noteGlideStarted();
            }
        } else {
            const QPointF target = cursor->glideTarget();
            // A caret already gliding to this very place is left alone; snapping it would cut that
            // glide short.
            const bool alreadyHeading = cursor->gliding() && std::abs(target.x() - rect->left()) <= 0.5 &&
                                        std::abs(target.y() - rect->top()) <= 0.5;
            if (!alreadyHeading) {
                cursor->setGliding(false);
                cursor->setFrameOrigin(rect->topLeft());
            }
        }
        // Records the resting rectangle, not the frame, which may still be on its way.
        selection->boundingRect = QRectF(rect->left(), rect->top(), cursor->frame().width(), rect->height());
    }
    if (onCaretFloatReconciled)
        onCaretFloatReconciled();
}

// --- Riding along with the layout manager's glides ---

void TextSelectionManager::slaveCaretToVerticalGlide()
{
    TextLayoutManager *layout = m_layoutManager.get();
    if (!layout)
        return;
    const auto &glide = layout->verticalGlide();
    // While the layout's glide has a negative offset, caret and band are shifted by the same drawn
    // offset as the text. When it ends, the flag allows one last call with 0, which sets them on
    // their resting places; later calls then do nothing.
    if (glide && glide->offsetY < 0) {
        slavingCaretToVGlide = true;
        applyVerticalGlideOffset(glide->drawnOffset());
    } else if (slavingCaretToVGlide) {
        slavingCaretToVGlide = false;
        applyVerticalGlideOffset(0);
    }
}

void TextSelectionManager::applyVerticalGlideOffset(double dy)
{
    TextLayoutManager *layout = m_layoutManager.get();
    if (m_textSelections.empty() || !layout)
        return;
    const TextSelection &first = *m_textSelections.front();
    const auto rect = layout->rectForOffset(first.range.location);
    if (!rect)
        return;
    if (CursorView *cursor = engineCaret(first))
        cursor->setFrameOrigin(QPointF(rect->left(), rect->top() + dy));
    if (!lineHighlightActive)
        return;
    const auto line = layout->textLineForOffset(first.range.location);
    if (!line)
        return;
    const double old = lineHighlightDisplayedY;
    lineHighlightDisplayedY = line->yPos + dy;
    lineHighlightTargetY = line->yPos;
    lineHighlightHeight = lineHighlightTargetHeight = line->height;
    // The band counts as gliding while shifted, because drawBand would otherwise put it back on
    // its line's resting position.
    lineHighlightGliding = dy != 0;
    const double low = std::min(old, lineHighlightDisplayedY);
    const double high = std::max(old, lineHighlightDisplayedY);
    if (TextView *view = m_textView.data()) {
        // Covers the band at both places. With height 20, an old y of 185 and a new one of 188,
        // the strip runs from 184 to 209.
        const QRectF strip(0, low - 1, frameWidth(), line->height + high - low + 2);
        view->setNeedsDisplayInRect(strip);
        if (onLineHighlightGlide)
            onLineHighlightGlide(strip);
    }
}

void TextSelectionManager::glideCaret(double fromDX)
{
    TextLayoutManager *layout = m_layoutManager.get();
    if (std::abs(fromDX) <= 0.5 || m_textSelections.empty() || !layout)
        return;
    CursorView *cursor = engineCaret(*m_textSelections.front());
    const auto rect = layout->rectForOffset(m_textSelections.front()->range.location);
    if (!cursor || !rect)
        return;
    // `fromDX` is the distance from the resting place: the caret is first set that far off and
    // then glides back to it. A resting x of 100 and a `fromDX` of -8 start it at 92.
    cursor->setFrame(QRectF(rect->left() + fromDX, rect->top(), cursor->frame().width(), rect->height()));
    cursor->setGlideTarget(rect->topLeft());
    cursor->setGliding(true);
    noteGlideStarted();
}

void TextSelectionManager::glideCaretFromY(double fromY)
{
    TextLayoutManager *layout = m_layoutManager.get();
    if (m_textSelections.empty() || !layout)
        return;
    CursorView *cursor = engineCaret(*m_textSelections.front());
    const auto rect = layout->rectForOffset(m_textSelections.front()->range.location);
    if (!cursor || !rect || std::abs(fromY - rect->top()) <= 0.5)
        return;
    // The vertical counterpart of glideCaret, but `fromY` is an absolute position rather than a
    // distance.
    cursor->setFrame(QRectF(rect->left(), fromY, cursor->frame().width(), rect->height()));
    cursor->setGlideTarget(rect->topLeft());
    cursor->setGliding(true);
    noteGlideStarted();
}

void TextSelectionManager::followFragmentGlide(std::optional<double> previousCaretX)
{
    TextLayoutManager *layout = m_layoutManager.get();
    if (!previousCaretX || m_textSelections.size() != 1 || !layout)
        return;
    const TextOffset offset = m_textSelections.front()->range.location;
    const auto rect = layout->rectForOffset(offset);
    const auto glide = layout->fragmentGlideOffset(offset);
    // The caret joins the glide of its text only if its own x changed; when text moves elsewhere
    // on the row, it stays where it is.
    if (rect && glide && std::abs(*previousCaretX - rect->left()) > 0.5)
        glideCaret(*glide);
}

std::optional<QRectF> TextSelectionManager::primaryCaretFrame() const
{
    if (m_textSelections.empty())
        return std::nullopt;
    // Reads the view's own frame, so during a glide this is where the caret is shown and can
    // differ from the layout's rectangle. Empty when there is no selection or its view is of
    // neither kind.
    if (CursorView *cursor = engineCaret(*m_textSelections.front()))
        return cursor->frame();
    if (auto *indicator = dynamic_cast<InsertionIndicatorView *>(m_textSelections.front()->view.data()))
        return indicator->frame();
    return std::nullopt;
}

std::optional<double> TextSelectionManager::primaryCaretBottom() const
{
    const std::optional<QRectF> frame = primaryCaretFrame();
    return frame ? std::optional<double>(frame->bottom()) : std::nullopt;
}

std::optional<double> TextSelectionManager::primaryCaretViewX() const
{
    const std::optional<QRectF> frame = primaryCaretFrame();
    return frame ? std::optional<double>(frame->left()) : std::nullopt;
}

std::optional<double> TextSelectionManager::primaryCaretViewY() const
{
    const std::optional<QRectF> frame = primaryCaretFrame();
    return frame ? std::optional<double>(frame->top()) : std::nullopt;
}

// --- Selection glides ---

bool TextSelectionManager::glideGrows(const TextSelection &selection) const
{
    const TextOffset caret = selection.caretLocation();
    const TextOffset from = selection.rowGlideFromOffset;
    const bool caretAtEnd = caret == selection.range.end();
    const bool caretAtStart = caret == selection.range.location;
    // Growing means the caret has moved away from the rest of the selection. For a range 10 to 45
    // with the caret at 45 and a start of 20 it grows; for 10 to 20 with the caret at 20 and a
    // start of 45 it shrinks.
    return (caretAtEnd && from < caret) || (caretAtStart && caret < from);
}

double TextSelectionManager::rowDistance(const TextSelection &selection)
{
    TextLayoutManager *layout = m_layoutManager.get();
    if (!layout)
        return 0;
    const auto caret = layout->rectForOffset(selection.caretLocation());
    const auto from = layout->rectForOffset(selection.rowGlideFromOffset);
    if (!caret || !from)
        return 0;
    // Measured between row tops, so two offsets on one row give 0. A missing rectangle also gives
    // 0, and a growing glide then has nothing to cover.
    return std::abs(caret->top() - from->top());
}

void TextSelectionManager::startSelectionGlide(TextSelection &selection, std::optional<TextOffset> oldLocation)
{
    TextLayoutManager *layout = m_layoutManager.get();
    const TextOffset newLocation = selection.caretLocation();
    // With no old place, no text selected or an unmoved caret there is nothing to glide, and a
    // glide under way is stopped as well.
    if (!layout || !oldLocation || selection.range.length == 0 || *oldLocation == newLocation) {
        selection.edgeGliding = false;
        selection.rowGliding = false;
        return;
    }
    const auto oldRect = layout->rectForOffset(*oldLocation);
    const auto newRect = layout->rectForOffset(newLocation);
    if (!oldRect || !newRect) {
        selection.edgeGliding = false;
        selection.rowGliding = false;
        return;
    }
    if (std::abs(oldRect->top() - newRect->top()) < 1) {
        selection.rowGliding = false;
        // A running edge glide goes on from its eased offset and merely gets a new target; only a
        // fresh one starts at the old caret location.
        if (!selection.edgeGliding)
            selection.edgeGlideEased = double(*oldLocation);
        selection.edgeGliding = true;
    } else {
        selection.edgeGliding = false;
        const TextOffset from = selection.rowGlideFromOffset;
        // Moves in one direction share a single glide. With a start of 20 and the caret at 45, a
        // move to 70 continues it, while a move to 30 turns back and starts a new one from 45.
        const bool reversed = *oldLocation != from && sign(*oldLocation - from) != sign(newLocation - *oldLocation);
        if (!selection.rowGliding || reversed) {
            selection.rowGlideFromOffset = *oldLocation;
            selection.rowGliding = true;
            // Must follow the assignment of rowGlideFromOffset, which both calls read. A growing
            // selection begins with nothing of the moving part shown, a shrinking one with all of
            // it.
            selection.rowGlideDisplacement = glideGrows(selection) ? 0 : rowDistance(selection);
        }
    }
    invalidateGlideArea(selection);
    if (selection.edgeGliding || selection.rowGliding)
        noteGlideStarted();
}

bool TextSelectionManager::advanceSelectionGlides(double k)
{
    bool active = false;
    for (const TextSelectionPtr &pointer : m_textSelections) {
        TextSelection &selection = *pointer;
        if (!selection.edgeGliding && !selection.rowGliding)
            continue;
        // The area is marked before and after the step, because it depends on the flags and the
        // eased offset that the step changes.
        invalidateGlideArea(selection);
        if (selection.edgeGliding) {
            // The target is read anew in each step, so a caret that moves during the glide is
            // simply followed. From offset 10 to 20 with k 0.5 the edge passes 15 and 17.5.
            const double target = double(selection.caretLocation());
            selection.edgeGlideEased += k * (target - selection.edgeGlideEased);
            if (std::abs(target - selection.edgeGlideEased) < kSelectionGlideEpsilon) {
                selection.edgeGlideEased = target;
                selection.edgeGliding = false;
            }
        }
        if (selection.rowGliding) {
            // A growing glide opens up to the full distance between the rows, a shrinking one
            // closes to 0.
            const double target = glideGrows(selection) ? rowDistance(selection) : 0;
            selection.rowGlideDisplacement += k * (target - selection.rowGlideDisplacement);
            if (std::abs(target - selection.rowGlideDisplacement) < kRowGlideEpsilon) {
                selection.rowGlideDisplacement = target;
                selection.rowGliding = false;
            }
        }
        invalidateGlideArea(selection);
        active = active || selection.edgeGliding || selection.rowGliding;
    }
    return active;
}

bool TextSelectionManager::anySelectionGlideActive() const
{
    for (const TextSelectionPtr &selection : m_textSelections) {
        if (selection->edgeGliding || selection->rowGliding)
            return true;
    }
    return false;
}

void TextSelectionManager::invalidateGlideArea(TextSelection &selection)
{
    TextLayoutManager *layout = m_layoutManager.get();
    TextView *view = m_textView.data();
    if (!layout || !view)
        return;
    const TextOffset caret = selection.caretLocation();
    const TextOffset from = selection.rowGlideFromOffset;
    double top = 0;
    double bottom = 0;
    // A row glide repaints from the top of the upper row to the bottom of the lower one. An edge
    // glide needs only the rows of the caret and of the eased offset, which is rounded and kept
    // from going below 0.
    const auto low = selection.rowGliding ? layout->rectForOffset(std::min(from, caret)) : std::nullopt;
    const auto high = selection.rowGliding ? layout->rectForOffset(std::max(from, caret)) : std::nullopt;
    if (selection.rowGliding && low && high) {
        top = low->top();
        bottom = high->bottom();
    } else {
        const auto caretRect = layout->rectForOffset(caret);
        const auto easedRect = layout->rectForOffset(std::max<TextOffset>(TextOffset(std::llround(selection.edgeGlideEased)), 0));
        if (!caretRect && !easedRect)
            return;
        // At least one rectangle exists here, and each stands in for the other if that is missing.
        const double a = caretRect ? caretRect->top() : easedRect->top();
        const double b = easedRect ? easedRect->top() : caretRect->top();
        top = std::min(a, b);
        bottom = std::max(a, b) + layout->estimateLineHeight();
    }
    view->setNeedsDisplayInRect(QRectF(0, top - 1, frameWidth(), bottom - top + 2));
}

std::optional<TextOffset> TextSelectionManager::primarySelectionRowGlideFrom() const
{
    if (m_textSelections.empty() || !m_textSelections.front()->rowGliding)
        return std::nullopt;
    return m_textSelections.front()->rowGlideFromOffset;
}

} // namespace wordloom
