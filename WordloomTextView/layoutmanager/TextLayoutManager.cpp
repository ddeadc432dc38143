/*
 * Sets up a layout manager, holds its layout settings and supplies the line height that lines have
 * before they are typeset. Lines are built from the text storage at that estimated height, and the
 * layout pass later works on them. The setters here store a value and then ask for layout, except
 * the render delegate's, which rebuilds the lines. Storage, view and delegates are held weakly, so
 * they are checked before use.
 */
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/timing/EngineClock.h"

#include "WordloomTextView/layout/ShapedLine.h"
#include "WordloomTextView/render/InvisibleCharactersDelegate.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <QFont>

#include <cmath>
#include <limits>

namespace wordloom {

bool TextLayoutManager::suppressResizeForceLayout = false;

void TextLayoutManagerRenderDelegate::prepareForDisplay(TextLine &line, const DisplayData &displayData, TextRange range,
                                                        const TextStorage &storage, const std::optional<MarkedRanges> &markedRanges,
                                                        const std::vector<AnyTextAttachment> &attachments)
{
    line.prepareForDisplay(displayData, range, storage, markedRanges, attachments);
}

std::unique_ptr<LineFragmentView> TextLayoutManagerRenderDelegate::lineFragmentView(const LineFragment &)
{
    return std::make_unique<LineFragmentView>();
}

double TextLayoutManagerRenderDelegate::characterXPosition(const LineFragment &fragment, TextOffset offset)
{
    return fragment.characterXPosition(offset);
}

// The initializer list must have set the storage, delegates and multiplier before the body runs,
// because building the lines estimates a line height from them.
TextLayoutManager::TextLayoutManager(TextStorage *textStorage, double lineHeightMultiplier, bool wrapLines, TextLayoutView *textView,
                                     TextLayoutManagerDelegate *delegate, TextLayoutManagerRenderDelegate *renderDelegate,
                                     InvisibleCharactersDelegate *invisibleCharacterDelegate)
    : m_delegate(delegate), m_lineHeightMultiplier(lineHeightMultiplier), m_wrapLines(wrapLines), m_renderDelegate(renderDelegate),
      m_invisibleCharacterDelegate(invisibleCharacterDelegate), m_textStorage(textStorage),
      m_renderer(textStorage, invisibleCharacterDelegate), m_layoutView(textView)
{
    prepareTextLines();
    m_attachments.setLayoutManager(this);
}

TextLayoutManager::~TextLayoutManager()
{
    // The timer is held by shared pointer and may outlive this object, so it is cancelled before
    // the members go.
    if (m_settleTimer)
        m_settleTimer->cancel();
    m_lineStorage.removeAll();
    m_layoutView.reset();
    m_delegate.reset();
}

void TextLayoutManager::setWrapLines(bool wrap)
{
    m_wrapLines = wrap;
    setNeedsLayout();
}

void TextLayoutManager::setWrapIndentUnit(double unit)
{
    if (unit == m_wrapIndentUnit)
        return;
    m_wrapIndentUnit = unit;
    setNeedsLayout();
}

void TextLayoutManager::setEdgeInsets(HorizontalEdgeInsets insets)
{
    m_edgeInsets = insets;
    // The width reported includes both insets: a widest line of 400 with insets 10 and 20 is
    // reported as 430.
    if (TextLayoutManagerDelegate *delegate = m_delegate.get())
        delegate->layoutManagerMaxWidthDidChange(m_maxLineWidth + insets.left + insets.right);
    setNeedsLayout();
}

void TextLayoutManager::setLineBreakStrategy(LineBreakStrategy strategy)
{
    m_lineBreakStrategy = strategy;
    setNeedsLayout();
}

void TextLayoutManager::setRenderDelegate(TextLayoutManagerRenderDelegate *renderDelegate)
{
    m_renderDelegate.reset(renderDelegate);
    // The new delegate may give its own line height, so the cached one is dropped before the lines
    // are rebuilt with it. The lines are emptied too, since prepareTextLines() does nothing while
    // any exist.
    m_estimatedLineHeight.reset();
    m_lineStorage.removeAll();
    prepareTextLines();
}

double TextLayoutManager::maxLineLayoutWidth() const
{
    if (!m_wrapLines)
        return std::numeric_limits<double>::max();
    return wrapLinesWidth();
}

double TextLayoutManager::wrapLinesWidth() const
{
    // A viewport of 800 with insets 20 and 10 leaves 770. With no delegate the width is
    // practically unlimited.
    const double viewport = m_delegate ? m_delegate->textViewportSize().width() : std::numeric_limits<double>::max();
    return viewport - m_edgeInsets.left - m_edgeInsets.right;
}

void TextLayoutManager::prepareTextLines()
{
    TextStorage *storage = m_textStorage.get();
    if (m_lineStorage.count() > 0 || !storage)
        return;
    buildLineStorage(m_lineStorage, *storage, estimateLineHeight());
    // Detection reads the lines just built, so it has to follow buildLineStorage().
    m_detectedLineEnding = detectLineEnding(m_lineStorage, *storage);
}

void TextLayoutManager::reset()
{
    // Emptied first, or prepareTextLines() below would return early and keep the old lines.
    m_lineStorage.removeAll();
    m_visibleLineIds.clear();
    m_viewReuseQueue.removeAll();
    m_maxLineWidth = 0;
    if (TextLayoutManagerDelegate *delegate = m_delegate.get())
        delegate->layoutManagerMaxWidthDidChange(m_edgeInsets.left + m_edgeInsets.right);
    m_markedTextManager.removeAll();
    // The storage may have been replaced through setTextStorage(), which leaves the renderer
    // untouched, so the renderer is handed the current one here.
    m_renderer.setTextStorage(m_textStorage.get());
    prepareTextLines();
    setNeedsLayout();
}

double TextLayoutManager::estimateLineHeight()
{
    if (m_estimatedLineHeight)
        return *m_estimatedLineHeight;
    if (TextLayoutManagerRenderDelegate *renderDelegate = m_renderDelegate.get()) {
        if (const auto height = renderDelegate->estimatedLineHeight()) {
            // Taken as given: neither the line height multiplier nor the rounding is applied to a
            // render delegate's height.
            m_estimatedLineHeight = *height;
            return *height;
        }
    }
    const BaseTextAttributes base = m_textStorage ? m_textStorage->baseAttributes() : BaseTextAttributes{};
    const TextAttributes typing = m_delegate ? m_delegate->layoutManagerTypingAttributes() : TextAttributes{};
    // One shaped character stands for a whole line, in the font resolved from the base and typing
    // attributes. With ascent 12, descent 3, leading 0 and a multiplier of 1.2, the estimate is
    // 18.
    const auto probe = ShapedLine::makeStandalone(u"0", resolvedFont(base, typing), base.foreground);
    const double height = roundToWholePoints((probe->ascent() + probe->descent() + probe->leading()) * m_lineHeightMultiplier);
    m_estimatedLineHeight = height;
    return height;
}

double TextLayoutManager::estimatedHeight()
{
    // Text with no lines, or with less height than one line, still counts as one line high.
    return std::max(m_lineStorage.height(), estimateLineHeight());
}

} // namespace wordloom
