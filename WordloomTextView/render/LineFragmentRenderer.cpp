/*
 * Paints one row of text by walking its contents from left to right, drawing attachments and
 * shaped text and then any invisible characters over the text. The walk carries an x position and
 * a unit offset in step, which tie each piece to its place on the row and in the document. A
 * gliding row is walked twice under two clips. Shaped replacement texts are kept between draws
 * until the delegate asks for them to be cleared.
 */
#include "WordloomTextView/render/LineFragmentRenderer.h"
#include "WordloomTextView/base/Utf16Text.h"

#include "WordloomTextView/layout/LineFragment.h"
#include "WordloomTextView/render/InvisibleCharactersDelegate.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <QPainter>

#include <cmath>

namespace wordloom {

namespace {
// Stands in for an unbounded extent in clip rectangles.
constexpr double kFar = 1000000;
}

std::size_t LineFragmentRenderer::CacheKeyHash::operator()(const CacheKey &key) const
{
    // Hashes the same three fields that the key's equality compares, so equal keys land in the
    // same bucket.
    return qHash(key.string) ^ (qHash(key.font) << 1) ^ (std::size_t(key.color) << 2);
}

LineFragmentRenderer::LineFragmentRenderer(TextStorage *textStorage, InvisibleCharactersDelegate *invisibleCharacterDelegate)
    : m_textStorage(textStorage), m_invisibles(invisibleCharacterDelegate)
{
}

LineFragmentRenderer::~LineFragmentRenderer() = default;

void LineFragmentRenderer::setTextStorage(TextStorage *storage)
{
    m_textStorage.reset(storage);
}

InvisibleCharactersDelegate *LineFragmentRenderer::invisibleCharacterDelegate() const
{
    return m_invisibles.get();
}

void LineFragmentRenderer::draw(const LineFragment &fragment, QPainter &painter, double yPos)
{
    // The cache is emptied before anything is drawn, so this row already uses freshly shaped
    // replacements.
    if (InvisibleCharactersDelegate *delegate = m_invisibles.get(); delegate && delegate->invisibleStyleShouldClearCache())
        m_cache.clear();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (fragment.glideOffsetX != 0 && fragment.glideSplitX > 0) {
        // The text left of the split stays; the rest is drawn shifted.
        painter.save();
        painter.setClipRect(QRectF(fragment.glideSplitX - kFar, yPos - kFar, kFar, 2 * kFar), Qt::IntersectClip);
        drawContents(fragment, painter, yPos);
        painter.restore();
        painter.save();
        // The clip is set before the translation and so is given in unshifted coordinates. With a
        // split at 100 and an offset of 30, text up to 100 stays, the rest begins at 130, and the
        // gap between is left undrawn.
        painter.setClipRect(QRectF(fragment.glideSplitX + fragment.glideOffsetX, yPos - kFar, 2 * kFar, 2 * kFar), Qt::IntersectClip);
        painter.translate(fragment.glideOffsetX, 0);
        drawContents(fragment, painter, yPos);
        painter.restore();
    } else {
        drawContents(fragment, painter, yPos);
    }
    painter.restore();
}

void LineFragmentRenderer::drawContents(const LineFragment &fragment, QPainter &painter, double yPos)
{
    // The bounds are in the painter's current coordinates, so under the glide translation they
    // shift along and can be compared with unshifted x values.
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF(-kFar, -kFar, 2 * kFar, 2 * kFar);
    // Half of the extra height goes above the content: a height of 16 scaled to 20 gives 2.
    const double extra = (fragment.scaledHeight - fragment.height) * 0.5;
    double x = 0;
    long long offset = 0;
    for (const FragmentContent &content : fragment.contents) {
        // Pieces run left to right, so nothing after this one can reach the clip.
        if (clip.right() < x)
            break;
        if (x + content.width < clip.left()) {
            // A skipped piece must still advance both counters, or later pieces would be drawn too
            // far left and read the wrong characters.
            x += content.width;
            offset += content.length;
            continue;
        }
        painter.save();
        if (const AnyTextAttachment *attachment = content.attachment()) {
            // An entry without an attachment object draws nothing but keeps its width on the row.
            if (attachment->attachment)
                attachment->attachment->draw(painter, QRectF(x, yPos + extra, content.width, fragment.height));
        } else if (const ShapedLine *line = content.textLine()) {
            // Baselines fall on whole points; a scaled row's extra height
            // is split evenly above and below the text.
            const QPointF baseline(std::round(x), std::round(yPos + fragment.height - fragment.descent + extra));
            line->draw(painter, baseline);
            if (m_textStorage.get() && m_invisibles.get())
                drawInvisibles(fragment, content, x, offset, painter, yPos);
        }
        painter.restore();
        x += content.width;
        offset += content.length;
    }
}

void LineFragmentRenderer::drawInvisibles(const LineFragment &fragment, const FragmentContent &content, double contentX,
                                          long long contentOffset, QPainter &painter, double yPos)
{
    // Both pointers are used below without a null test; drawContents calls this method once it has
    // found both set.
    TextStorage *storage = m_textStorage.get();
    InvisibleCharactersDelegate *delegate = m_invisibles.get();
    const ShapedLine *line = content.textLine();
    if (fragment.documentRange.isNotFound() || !line)
        return;
    // The span of this piece only: every unit is drawn once, by the piece
    // that shapes it.
    const TextOffset spanStart = fragment.documentRange.location + contentOffset;
    // The end is cut to the storage length, so characterAt is not asked for units past the text.
    const TextOffset spanEnd = std::min(spanStart + content.length, storage->length());
    const double baselineY = yPos + fragment.height - fragment.descent + (fragment.scaledHeight - fragment.height) * 0.5;
    painter.save();
    for (TextOffset i = 0; spanStart + i < spanEnd; ++i) {
        const char16_t unit = storage->characterAt(spanStart + i);
        if (!delegate->isTriggerCharacter(unit))
            continue;
        const auto style = delegate->invisibleStyle(unit, TextRange::fromBounds(spanStart + i, spanEnd), fragment.documentRange);
        if (!style)
            continue;
        // Positions in the shaped line count from the start of its string range: with a range
        // starting at 40, unit 3 of this piece is index 43.
        const TextOffset k = i + line->stringRange().location;
        const double x = line->offsetForStringIndex(k);
        if (style->kind == InvisibleCharacterStyle::Kind::emphasize) {
            const double right = line->offsetForStringIndex(k + 1);
            QRectF box(x + contentX, yPos, right - x, fragment.scaledHeight);
            // A character without an advance would leave an empty box, so a mark 4 wide is centred
            // on its position.
            if (box.width() == 0)
                box = QRectF(x + contentX - 2, yPos, 4, fragment.scaledHeight);
            painter.fillRect(box, style->color);
        } else {
            const CacheKey key{qStringOfUnits(style->replacementCharacter),
                               style->font, style->color.rgba()};
            auto found = m_cache.find(key);
            // Each combination of text, font and colour is shaped on first use and drawn from the
            // cache afterwards.
            if (found == m_cache.end())
                found = m_cache.emplace(key, ShapedLine::makeStandalone(style->replacementCharacter, style->font, style->color.rgba())).first;
            found->second->draw(painter, QPointF(x + contentX, baselineY));
        }
    }
    painter.restore();
}

} // namespace wordloom
