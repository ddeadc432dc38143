#include "WordloomTextView/layoutmanager/TextLayoutManager.h"

#include "WordloomTextView/layout/GlideTuning.h"

#include <algorithm>
#include <cmath>

namespace wordloom {

namespace {
constexpr double kGlideEpsilon = 0.5;
constexpr double kVerticalGlideEpsilon = 0.5;
constexpr double kVerticalGlideClamp = 2.5;

// `view` moved to `frame` from `oldFrame`, drawing again only what lies
// right of `still` from the rest position `restX`: the text left of a
// glide's split stands still.
void redrawRightOfStill(LineFragmentView &view, const LineFragment &fragment, const QRectF &oldFrame, const QRectF &frame, double restX,
                        double still)
{
    if (!fragment.replaced.isNull())
        still = std::min(still, fragment.drawnLeftOf);
    const double left = restX + still - 2;
    const double right = std::max(oldFrame.right(), frame.right()) + 2;
    view.setFrameRedrawing(frame, QRectF(left, frame.y(), std::max(right - left, 0.0), frame.height()));
}
} // namespace

// --- Fragment glides ---

double TextLayoutManager::startFragmentGlide(TextOffset lineOffset, TextOffset splitOffset, double delta)
{
    if (delta == 0)
        return 0;
    const auto line = m_lineStorage.getLine(lineOffset);
    if (!line)
        return 0;
    TextLine &textLine = *line->data;
    if (textLine.lineFragments().count() != 1) {
        if (m_fragmentGlides.erase(textLine.id) > 0)
            clearFragmentGlide(textLine);
        return 0;
    }
    const auto existing = m_fragmentGlides.find(textLine.id);
    const double offset = (existing != m_fragmentGlides.end() ? existing->second.offsetX : 0) - delta;
    if (std::abs(offset) < kGlideEpsilon) {
        if (m_fragmentGlides.erase(textLine.id) > 0)
            clearFragmentGlide(textLine);
        return 0;
    }
    const FragmentGlide glide{line->data, splitOffset, offset, GlideTuning::movementBase(std::abs(offset))};
    m_fragmentGlides[textLine.id] = glide;
    applyFragmentGlide(textLine, glide);
    return offset;
}

std::optional<TextLayoutManager::GlidingFragment> TextLayoutManager::glidingFragment(TextLine &line)
{
    const auto first = line.lineFragments().first();
    if (!first)
        return std::nullopt;
    LineFragment &fragment = *first->data;
    LineFragmentView *view = m_viewReuseQueue.getView(fragment.id);
    if (!view)
        return std::nullopt;
    return GlidingFragment{*view, fragment, view->frame(), m_edgeInsets.left + fragment.indent};
}

void TextLayoutManager::applyFragmentGlide(TextLine &line, const FragmentGlide &glide)
{
    std::optional<GlidingFragment> gliding = glidingFragment(line);
    if (!gliding)
        return;
    auto &[view, fragment, oldFrame, restX] = *gliding;
    if (glide.splitOffset < 1) {
        fragment.glideSplitX = 0;
        fragment.glideOffsetX = glide.offsetX;
        view.setFrameOrigin(QPointF(restX + glide.offsetX, oldFrame.y()));
    } else {
        double splitX = fragment.width;
        if (const auto found = fragment.findContent(glide.splitOffset)) {
            const auto &[content, position] = *found;
            splitX = position.xPos;
            if (const ShapedLine *shaped = content->textLine())
                splitX += shaped->offsetForStringIndex(glide.splitOffset - position.offset + content->runStart);
        }
        const bool sameSplit = fragment.glideSplitX == splitX && fragment.glideOffsetX != 0 && oldFrame.x() == restX;
        // What stands still left of both the old split and the new one is
        // drawn as it was: the pixels at rest there show this row (or the
        // row it was typeset over, alike up to drawnLeftOf).
        const bool restingLeft = oldFrame.x() == restX && (fragment.glideOffsetX == 0 || fragment.glideSplitX > 0);
        const double previousSplit = fragment.glideOffsetX != 0 ? fragment.glideSplitX : fragment.width;
        const double previousOffset = fragment.glideOffsetX;
        fragment.glideSplitX = splitX;
        fragment.glideOffsetX = glide.offsetX;
        const QRectF frame(restX, oldFrame.y(), std::max(glide.offsetX, 0.0) + fragment.width, oldFrame.height());
        if (sameSplit || restingLeft) {
            // A frame of a running glide: the text left of the split stands
            // still, so only what lies right of it, as it was and as it is,
            // is drawn again. Typing at a line's end then repaints the few
            // points after the caret, not the line, on each frame.
            redrawRightOfStill(view, fragment, oldFrame, frame, restX,
                               std::min(splitX, previousSplit) + std::min({0.0, previousOffset, glide.offsetX}));
            return;
        }
        view.setFrame(frame);
    }
    view.setNeedsDisplay();
    markFramesInFragmentView(oldFrame, view.frame());
}

void TextLayoutManager::clearFragmentGlide(TextLine &line)
{
    std::optional<GlidingFragment> gliding = glidingFragment(line);
    if (!gliding)
        return;
    auto &[view, fragment, oldFrame, restX] = *gliding;
    const QRectF frame(restX, oldFrame.y(), fragment.width, oldFrame.height());
    const double split = fragment.glideSplitX;
    const double offset = fragment.glideOffsetX;
    fragment.glideOffsetX = 0;
    fragment.glideSplitX = 0;
    if (split > 0 && oldFrame.x() == restX && !view.isHidden()) {
        // The text left of the split stood still: what lay right of it is
        // drawn again where it comes to rest.
        redrawRightOfStill(view, fragment, oldFrame, frame, restX, split + std::min(offset, 0.0));
        return;
    }
    view.setFrame(frame);
    view.setNeedsDisplay();
    markFramesInFragmentView(oldFrame, view.frame());
}

bool TextLayoutManager::advanceFragmentGlides(double k)
{
    if (m_fragmentGlides.empty())
        return false;
    bool running = false;
    const auto snapshot = m_fragmentGlides;
    for (const auto &[id, glide] : snapshot) {
        const double offset = (1 - k) * glide.offsetX;
        const std::shared_ptr<TextLine> line = glide.line.lock();
        if (line && std::abs(offset) >= kGlideEpsilon) {
            FragmentGlide advanced = glide;
            advanced.offsetX = offset;
            m_fragmentGlides[id] = advanced;
            applyFragmentGlide(*line, advanced);
            running = true;
        } else {
            if (line)
                clearFragmentGlide(*line);
            m_fragmentGlides.erase(id);
        }
    }
    return running;
}

std::optional<double> TextLayoutManager::fragmentGlideOffset(TextOffset offset)
{
    const auto line = m_lineStorage.getLine(offset);
    if (!line)
        return std::nullopt;
    const auto found = m_fragmentGlides.find(line->data->id);
    if (found == m_fragmentGlides.end())
        return std::nullopt;
    return found->second.offsetX;
}

double TextLayoutManager::movementGlideBase() const
{
    double base = 0;
    for (const auto &[id, glide] : m_fragmentGlides)
        base = std::max(base, glide.base);
    return base;
}

// --- Vertical glide ---

namespace {
// A glide armed on a running one adds to it, up to a few lines' reach.
double armedOffset(const std::optional<VerticalGlide> &running, double offsetY)
{
    const double limit = kVerticalGlideClamp * std::abs(offsetY);
    return std::clamp(offsetY + (running ? running->offsetY : 0.0), -limit, limit);
}
} // namespace

double TextLayoutManager::drawnOffsetAfterArming(double offsetY) const
{
    const double offset = armedOffset(m_verticalGlide, offsetY);
    return std::abs(offset) >= kVerticalGlideEpsilon ? VerticalGlide{0, offset, 0}.drawnOffset() : 0;
}

void TextLayoutManager::armVerticalGlide(double thresholdY, double offsetY)
{
    const double offset = armedOffset(m_verticalGlide, offsetY);
    if (std::abs(offset) >= kVerticalGlideEpsilon) {
        m_verticalGlide = VerticalGlide{thresholdY, offset, GlideTuning::movementBase(offset)};
        repositionForVerticalGlide();
    } else if (m_verticalGlide) {
        // An edit that undoes the one still gliding (a Backspace right
        // after a Return): the rows are at rest at once, and whatever draws
        // them where the glide had them hears of it.
        m_verticalGlide.reset();
        repositionForVerticalGlide();
    }
}

bool TextLayoutManager::advanceVerticalGlide(double k)
{
    if (!m_verticalGlide)
        return false;
    const double offset = (1 - k) * m_verticalGlide->offsetY;
    const double threshold = m_verticalGlide->thresholdY;
    const double before = m_verticalGlide->drawnOffset();
    const bool running = std::abs(offset) >= kVerticalGlideEpsilon;
    const double after = running ? VerticalGlide{threshold, offset, 0}.drawnOffset() : 0;
    const auto advance = [&] {
        if (running)
            m_verticalGlide->offsetY = offset;
        else
            m_verticalGlide.reset();
    };
    if (after == before) {
        advance();
        // Nothing drawn moves by a whole point this frame.
        if (!running && onVerticalGlide)
            onVerticalGlide();
        return running;
    }
    // Every row from the threshold down moves by the same whole number of
    // points: their pixels are moved rather than drawn again. They are moved
    // while the glide still stands where they were drawn, so that what
    // waits to be drawn before the move is drawn there.
    const bool moved = transactionCounter == 0 && moveGlidingPixels &&
                       moveGlidingPixels(threshold, threshold + std::min(before, after) - kVerticalGlideEpsilon, after - before);
    advance();
    repositionForVerticalGlide(moved);
    return running;
}

double TextLayoutManager::verticalGlideOffset(double restY) const
{
    if (m_verticalGlide && restY >= m_verticalGlide->thresholdY - kVerticalGlideEpsilon)
        return m_verticalGlide->drawnOffset();
    return 0;
}

void TextLayoutManager::repositionForVerticalGlide(bool pixelsMoved)
{
    TextLayoutManagerDelegate *delegate = m_delegate.get();
    if (!delegate)
        return;
    const QRectF rect = delegate->visibleRect();
    if (transactionCounter > 0)
        return;
    const double padding =
        std::max(m_verticalLayoutPadding, std::abs(m_verticalGlide ? m_verticalGlide->offsetY : 0.0) + 2 * estimateLineHeight());
    const double minY = std::max(rect.top() - padding, 0.0);
    const double maxY = rect.bottom() + padding;
    YPositionIterator lines = linesStartingAt(minY, maxY);
    while (const auto line = lines.nextVisible())
        repositionFragmentViews(*line, minY, maxY, pixelsMoved);
    if (onVerticalGlide)
        onVerticalGlide();
}

} // namespace wordloom
