// The transcript canvas: rows' text, the selection and its rectangles,
// find plates, copying, and links under the pointer.

#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "foundation/ChangedField.h"
#include "foundation/LinkShownText.h"
#include "assistant/ui/transcript/view/TranscriptCanvasPrivate.h"

#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/composer/view/ImageStrip.h"
#include "look/lists/SidebarStyle.h"
#include "workspace-tools/FilePathToken.h"
#include "assistant/ui/chatview/StatusGlyph.h"

#include <QApplication>
#include <QClipboard>
#include <QTextLayout>
#include <QWindow>

#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/UserBubbleText.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasAccessible.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/FindChips.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "richtext/RichImage.h"
#include "git/GitChangeColor.h"
#include "richtext/RichTextLayout.h"
#include "richtext/WordWrapBreaks.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamb {

// Maps points in the transcript to text positions, and text ranges back to rectangles, for
// selecting, find plates, links and copying. A row's text comes from rowText and its placed
// typeset from textFrame; the measuring methods then take that frame and branch on how the text
// was set: by a block view, as rich prose, on the code line grid, or in a plain QTextLayout. The
// selection is the pair m_anchor and m_focus, in either order, whose rows are indexes into m_feed.
// When the feed is replaced, reconcileSelection has to move those indexes to the new rows before
// they are used again.
std::optional<QString> TranscriptCanvasView::rowText(size_t index) const
{
    if (index >= m_feed.size()) return std::nullopt;
    const CanvasRow::Kind &kind = m_feed[index].kind;
    if (const auto *prose = std::get_if<CanvasRow::Prose>(&kind)) return prose->text;
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&kind)) return bubble->text;
    if (const auto *code = std::get_if<CanvasRow::Code>(&kind)) return code->text;
    // A hosted row has text of its own only when it hosts code. Other hosted rows fall through to
    // no text, and selectedText then asks onHostedCopy for what they copy.
    if (const auto *hosted = std::get_if<CanvasRow::Hosted>(&kind); hosted && hosted->code) return hosted->text;
    if (const auto *block = std::get_if<CanvasRow::Block>(&kind)) {
        QString text = block->view->selectableText();
        // An empty block text counts as no text at all, the same test textFrame makes. The two
        // have to agree, or a row could offer a caret in text it does not have.
        if (!text.isEmpty()) return text;
    }
    return std::nullopt;
}

// The frame holds bare pointers to a typeset or a block view that live elsewhere. Use it at once,
// and do not keep it over a change to the feed or to the row's typeset.
std::optional<TranscriptCanvasView::TextFrame> TranscriptCanvasView::textFrame(size_t index)
{
    if (index >= m_feed.size()) return std::nullopt;
    const CanvasRow &row = m_feed[index];
    const double left = textLeft();
    const double width = measure();
    // Rows keep their y from the top of the feed, and m_bottomOffset shifts that to where points
    // and rectangles are measured. textPositionAt takes the same offset off again to search the
    // rows.
    const double top = row.y + m_bottomOffset;
    if (const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind)) {
        Typeset &text = prose->rich ? typesetRich(row.key, prose->rich, width - prose->indent)
                                    : typeset(row.key, prose->text, bodyFont(), width - prose->indent, true);
        // The text starts higher by the whole points of its trim: a topTrim of 3.7 lifts it by 3,
        // a negative one by nothing. The box stays the full row, without the indent or the gap
        // taken off.
        return TextFrame{&text, QPointF(left + prose->indent, top + prose->gap - shownTrim(prose->topTrim)), QRectF(left, top, width, row.height)};
    }
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&row.kind)) {
        Typeset &text = bubble->rich ? typesetRich(row.key, bubble->rich, bubble->textWidth)
                                     : typeset(row.key, bubble->text, bodyFont(), bubble->textWidth, true);
        // The plate hugs the widest line, rounded up so that the text is not squeezed, and stops
        // at the column's width. With 11 points of padding, a natural width of 100.2 gives 101 +
        // 22 = 123. The box below is then set against the column's right edge.
        const double bubbleWidth = std::min(width, std::ceil(text.naturalWidth) + 2 * bubbleHorizontalPadding);
        // The pictures stand between the gap and the plate, so their height is taken off both the
        // top and the height of the box. Left out, the text would be hit and marked over the
        // tiles.
        const double strip = bubbleStripHeight(row.key, *bubble, width);
        const QRectF box(left + width - bubbleWidth, top + bubble->gap + strip, bubbleWidth, row.height - bubble->gap - strip);
        return TextFrame{&text, QPointF(box.left() + bubbleHorizontalPadding, box.top() + bubbleVerticalPadding - shownTrim(bubble->topTrim)), box};
    }
    if (const auto *code = std::get_if<CanvasRow::Code>(&row.kind)) {
        const QRectF box(left + code->indent, top + code->gap, width - code->indent, row.height - code->gap);
        Typeset &text = codeTypeset(row.key, *code, width);
        // The scroll offset moves only the text's origin. The box stays still, so rectangles made
        // from this origin can fall outside it once the code is scrolled sideways.
        return TextFrame{&text, QPointF(box.left() + code->sidePadding + code->gutter - codeOffset(row.key), box.top() + code->endPadding),
                         box.adjusted(code->sidePadding, 0, -code->sidePadding, 0)};
    }
    if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind); block && !block->view->selectableText().isEmpty()) {
        const QRectF box = block->box(QRectF(left, top, width, row.height));
        // A block's frame has no typeset, so its text pointer is null. Code that takes a frame
        // must look at frame.block before it reads frame.text, as the measuring methods below do.
        return TextFrame{nullptr, box.topLeft(), box, block->view.get()};
    }
    // Hosted code ends here too, though rowText knows its text. Callers then get no rectangles for
    // it from selectionRects, and textPositionAt falls back to the row's start or end.
    return std::nullopt;
}

// The offset is a caret place between characters, from 0 to the text's length, not the index of a
// character; characterOffset does that step. Each way of setting text is asked in its own
// coordinates, with the frame's origin taken off first.
int TranscriptCanvasView::caretOffset(const TextFrame &frame, QPointF point) const
{
    if (frame.block) return frame.block->selectionOffsetAt(point - frame.origin);
    const Typeset &text = *frame.text;
    const QPointF local = point - frame.origin;
    if (text.rich) return int(text.rich->indexAtPoint(local));
    if (!text.lines.starts.empty()) {
        // Where the characters draw: a glyph the code font lacks at its fallback's width.
        const int line = text.lines.lineAt(local.y());
        return codeLineOffsetAt(text.gridText(m_dark, codeSize()), text.text, text.font, text.lines, line, local.x());
    }
    const QTextLayout &layout = text.layout;
    if (layout.lineCount() == 0) return 0;
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        // The first line whose bottom lies below the point wins, and the last line takes whatever
        // is lower still. A drag below the text therefore still follows the pointer sideways along
        // the last line.
        if (index + 1 == layout.lineCount() || local.y() < line.y() + line.height()) {
            // Above the first line the caret goes to the start of the text whatever the point's x.
            if (local.y() < line.y() && index == 0) return line.textStart();
            return line.xToCursor(local.x());
        }
    }
    return int(text.text.size());
}

int TranscriptCanvasView::characterOffset(const TextFrame &frame, QPointF point) const
{
    // The character under the point rather than the nearest caret: a point
    // on the right half of a character still names it.
    const int caret = caretOffset(frame, point);
    // A press on the right half of character 4 gives caret 5, the nearer edge. The box of [4, 5)
    // still holds the point, so 4 is returned. A point outside that box keeps the caret, which
    // past the last character equals the text's length and names no character.
    if (caret > 0) {
        const std::vector<QRectF> before = textRangeRects(frame, caret - 1, caret);
        if (!before.empty() && point.x() >= before.back().left() - 0.5 && point.x() <= before.back().right()
            && point.y() >= before.back().top() && point.y() <= before.back().bottom())
            return caret - 1;
    }
    return caret;
}

std::vector<QRectF> TranscriptCanvasView::textRangeRects(const TextFrame &frame, int from, int to) const
{
    std::vector<QRectF> rects;
    if (from >= to) return rects;
    if (frame.block) {
        for (const QRectF &rect : frame.block->selectionRects(from, to)) rects.push_back(rect.translated(frame.origin));
        return rects;
    }
    const Typeset &text = *frame.text;
    if (text.rich) {
        for (const QRectF &rect : text.rich->rangeRects({from, to - from})) rects.push_back(rect.translated(frame.origin));
    } else if (!text.lines.starts.empty()) {
        // Where the characters draw: a glyph the code font lacks at its fallback's width.
        const AttrString *drawn = text.gridText(m_dark, codeSize());
        const QFontMetricsF codeMetrics(text.font);
        const QFontMetricsF noteMetrics(text.lines.noteFont);
        const int count = text.lines.count();
        // Only the lines the range meets.
        int line = int(std::upper_bound(text.lines.starts.begin(), text.lines.starts.end(), from) - text.lines.starts.begin()) - 1;
        for (line = std::max(line, 0); line < count; ++line) {
            const QFontMetricsF &metrics = text.lines.isNote(line) ? noteMetrics : codeMetrics;
            const int start = text.lines.starts[size_t(line)];
            if (start > to) break;
            const int end = text.lines.lineEnd(line, text.text);
            const int s = std::max(start, from), e = std::min(end, to);
            // An empty stretch is dropped unless the range takes in this line's break. In
            // "ab\n\ncd" the range 0 to 4 meets the empty line at 3 with s and e both 3, and since
            // 4 is past its end it stays and can show the break.
            if (s > e || (s == e && !(to > end && s == end))) continue;
            const double x1 = codeLineX(drawn, text.text, text.font, text.lines, line, s);
            // A selected line break shows as one average character's width after the text. The
            // last line has no break, so nothing is added there.
            const double x2 = codeLineX(drawn, text.text, text.font, text.lines, line, e) + (to > end && line + 1 < count ? metrics.averageCharWidth() : 0);
            rects.emplace_back(frame.origin.x() + x1, frame.origin.y() + text.lines.top(line), x2 - x1, text.lines.height(line));
        }
    } else {
        const QTextLayout &layout = text.layout;
        for (int index = 0; index < layout.lineCount(); ++index) {
            const QTextLine line = layout.lineAt(index);
            const int start = line.textStart(), end = start + line.textLength();
            const int s = std::max(start, from), e = std::min(end, to);
            if (s >= e) continue;
            const double x1 = line.cursorToX(s), x2 = line.cursorToX(e);
            // In right-to-left text the later caret lies further left, so x2 can be less than x1.
            // The smaller x and the absolute difference keep the rectangle's width from going
            // negative.
            rects.emplace_back(frame.origin.x() + std::min(x1, x2), frame.origin.y() + line.y(), std::abs(x2 - x1), line.height());
        }
    }
    // Lines before the last run to the text's right edge, so a selection
    // over a wrapped paragraph reads as one block.
    for (size_t index = 0; index + 1 < rects.size(); ++index) {
        QRectF &rect = rects[index];
        // Only a rectangle with a lower one after it is stretched. The half point of slack keeps
        // two pieces of the same line, whose tops differ by rounding, from being taken for two
        // lines.
        if (rects[index + 1].top() > rect.top() + 0.5) rect.setRight(std::max(rect.right(), frame.origin.x() + std::max(text.width, text.naturalWidth)));
    }
    return rects;
}

namespace {

// Where a line's selection stops: at `e`, or where the line's trailing
// blanks begin when the selection reaches the end of the line (the line
// break it may end in left aside).
int shownEnd(const QString &text, int lineStart, int lineEnd, int e)
{
    const auto blank = [&](int at, WhiteSpace set) { return isWhiteSpace(text.at(at).unicode(), set); };
    // The first loop steps back over the line break only, the second over the blanks before it. In
    // "ab  \n" the break starts at 4: a selection ending at 3 is inside the blanks and stays at 3,
    // while one ending at 5 reaches the line's end and shows only to 2. A line of blanks alone
    // gives its start, which can lie before the selection's, so callers take the larger of the
    // two.
    int end = lineEnd;
    while (end > lineStart && blank(end - 1, WhiteSpace::Unicode) && !blank(end - 1, WhiteSpace::Horizontal)) --end;
    if (e < end) return e;
    while (end > lineStart && blank(end - 1, WhiteSpace::Unicode)) --end;
    return end;
}

// Each line of a plain layout that the range [from, to) meets, with the
// line's own start and end and the part of the range on it.
template <typename Visit>
void forEachLineMeeting(const QTextLayout &layout, int from, int to, Visit visit)
{
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        const int start = line.textStart(), end = start + line.textLength();
        // Lines come in text order, so once one starts at or after `to` no later line can meet the
        // range.
        if (start >= to) break;
        const int s = std::max(start, from), e = std::min(end, to);
        if (s >= e) continue;
        visit(index, line, start, end, s, e);
    }
}

} // namespace

// Gives one rectangle for each line met, with tops and bottoms on device pixels, where
// textRangeRects gives the bare measured boxes. A block view's rectangles pass through as they
// are, so extendLast has no effect on them.
std::vector<QRectF> TranscriptCanvasView::rangeLineRects(const TextFrame &frame, int from, int to, bool extendLast) const
{
    if (frame.block) return textRangeRects(frame, from, to);
    std::vector<QRectF> rects;
    if (from >= to) return rects;
    const Typeset &text = *frame.text;
    // Each line the range meets: from the caret before its first character
    // there to the caret after its last, its trailing blanks left out.
    struct Piece {
        // The line's index is kept because lines the range does not meet leave no piece. Two
        // neighbouring pieces are joined vertically only when their indexes follow each other.
        int line = 0;
        double left = 0, right = 0, top = 0, bottom = 0;
    };
    std::vector<Piece> pieces;
    if (text.rich) {
        const RichTextLayout &layout = *text.rich;
        const QString &chars = layout.text().text();
        const std::vector<RichTextLayout::LineFragment> &lines = layout.lineFragments();
        for (size_t k = layout.lineForCharacter(from).value_or(0); k < lines.size(); ++k) {
            const RichTextLayout::LineFragment &line = lines[k];
            const int start = int(line.range.location), end = int(line.range.end());
            if (start >= to) break;
            const int s = std::max(start, from), e = std::min(end, to);
            if (s >= e) continue;
            // When the selection begins inside the trailing blanks, shownEnd lies before s. The
            // larger of the two gives a piece of no width instead of one reaching back over
            // unselected text, and that piece can still be stretched to the right edge below.
            const double xs = layout.caretX(k, s), xe = layout.caretX(k, std::max(s, shownEnd(chars, start, end, e)));
            pieces.push_back({int(k), std::min(xs, xe), std::max(xs, xe), line.usedRect.top(), line.usedRect.bottom()});
        }
    } else if (!text.lines.starts.empty()) {
        // Where the characters draw: a glyph the code font lacks at its fallback's width.
        const AttrString *drawn = text.gridText(m_dark, codeSize());
        const int count = text.lines.count();
        int line = int(std::upper_bound(text.lines.starts.begin(), text.lines.starts.end(), from) - text.lines.starts.begin()) - 1;
        for (line = std::max(line, 0); line < count; ++line) {
            const int start = text.lines.starts[size_t(line)];
            if (start >= to) break;
            // The line with its break: a range that runs past it selects it.
            const int end = line + 1 < count ? text.lines.starts[size_t(line) + 1] : int(text.text.size());
            const int s = std::max(start, from), e = std::min(end, to);
            if (s >= e) continue;
            // The end is held to lineEnd as well, so the x is never asked for a place beyond the
            // line's own characters.
            const int shown = std::min(std::max(s, shownEnd(text.text, start, end, e)), text.lines.lineEnd(line, text.text));
            const double xs = codeLineX(drawn, text.text, text.font, text.lines, line, s);
            const double xe = codeLineX(drawn, text.text, text.font, text.lines, line, std::max(s, shown));
            pieces.push_back({line, xs, std::max(xs, xe), text.lines.top(line), text.lines.top(line) + text.lines.height(line)});
        }
    } else {
        forEachLineMeeting(text.layout, from, to, [&](int index, const QTextLine &line, int start, int end, int s, int e) {
            const double xs = line.cursorToX(s), xe = line.cursorToX(std::max(s, shownEnd(text.text, start, end, e)));
            pieces.push_back({index, std::min(xs, xe), std::max(xs, xe), line.y(), line.y() + line.height()});
        });
    }
    // On device pixels: a line reaches down to the next one's top when that
    // is the very next line, so stacked lines meet without seam or overlap.
    const double scale = window()->windowHandle() ? devicePixelRatioF() : 2;
    const auto snapped = [&](double y) { return std::round((frame.origin.y() + y) * scale) / scale; };
    const double rightEdge = frame.origin.x() + std::max(text.width, text.naturalWidth);
    for (size_t index = 0; index < pieces.size(); ++index) {
        const Piece &piece = pieces[index];
        const double top = snapped(piece.top);
        double bottom = snapped(piece.bottom);
        const bool last = index + 1 == pieces.size();
        // Both rectangles use the same rounded value for the shared edge. Rounding this bottom and
        // the next top separately could leave a line of background between them, or paint a
        // see-through fill twice. The next top must also lie below this one, so a height never
        // comes out as zero or less by the join.
        if (!last && pieces[index + 1].line == piece.line + 1 && snapped(pieces[index + 1].top) > top) bottom = snapped(pieces[index + 1].top);
        QRectF rect(frame.origin.x() + piece.left, top, piece.right - piece.left, bottom - top);
        // Lines before the last run to the text's right edge, so a selection
        // over a wrapped paragraph reads as one block; the last does too when
        // the selection goes on into a later row.
        const bool laterLine = !last && pieces[index + 1].top > piece.top + 0.5;
        if (laterLine || (last && extendLast)) rect.setRight(std::max(rect.right(), rightEdge));
        rects.push_back(rect);
    }
    return rects;
}

// A highlight that wraps gives a plate on each line it touches, all with the same current flag.
// Blocks return none, since their views plate their own matches.
std::vector<FindChip> TranscriptCanvasView::highlightRects(const TextFrame &frame, const std::vector<Highlight> &highlights) const
{
    std::vector<FindChip> plates;
    if (frame.block) return plates;
    const Typeset &text = *frame.text;
    const auto add = [&](const QRectF &box, bool current) {
        // A stretch without width gets no plate; the point added on each side would otherwise make
        // a 2-point sliver out of nothing.
        if (box.width() > 0) plates.push_back({box.translated(frame.origin).adjusted(-1, 0, 1, 0), current});
    };
    for (const Highlight &highlight : highlights) {
        const int from = highlight.location, to = highlight.location + highlight.length;
        // Highlights can be older than the row's text. One that runs past the end is skipped
        // whole, not cut: location 8 with length 4 in a text of 10 characters draws nothing.
        if (highlight.length <= 0 || from < 0 || to > (text.rich ? text.rich->text().length() : text.text.size())) continue;
        if (text.rich) {
            // Measured in the match's font: its inline code's, else its own,
            // else the one the layout sets unstyled characters in.
            const QFont font = assistantFont(text.rich->text(), from).value_or(text.font);
            for (const CapHeightBox &box : capHeightBoxes(*text.rich, {from, highlight.length}, font)) add(box.rect, highlight.current);
        } else if (!text.lines.starts.empty()) {
            const AttrString *drawn = text.gridText(m_dark, codeSize());
            const int count = text.lines.count();
            const auto baseline = [&](size_t line) { return text.lines.baseline(int(line)); };
            int line = int(std::upper_bound(text.lines.starts.begin(), text.lines.starts.end(), from) - text.lines.starts.begin()) - 1;
            for (line = std::max(line, 0); line < count; ++line) {
                const int start = text.lines.starts[size_t(line)];
                if (start >= to) break;
                // The line's end leaves its break out, so a match that runs over a break is plated
                // on its letters only, without the extra width textRangeRects gives a selected
                // break.
                const int s = std::max(start, from), e = std::min(text.lines.lineEnd(line, text.text), to);
                if (s >= e) continue;
                // The diff's closing note has its own font, so its plates need that font's capital
                // height to sit on its letters.
                const double cap = QFontMetricsF(text.lines.isNote(line) ? text.lines.noteFont : text.font).capHeight();
                add(capHeightBox(codeLineX(drawn, text.text, text.font, text.lines, line, s), codeLineX(drawn, text.text, text.font, text.lines, line, e),
                                 baseline(size_t(line)), cap, baselineGap(size_t(line), size_t(count), baseline)),
                    highlight.current);
            }
        } else {
            const QTextLayout &layout = text.layout;
            const double cap = QFontMetricsF(text.font).capHeight();
            const auto baseline = [&](size_t line) { return layout.lineAt(int(line)).y() + layout.lineAt(int(line)).ascent(); };
            forEachLineMeeting(layout, from, to, [&](int index, const QTextLine &line, int, int, int s, int e) {
                const double x1 = line.cursorToX(s), x2 = line.cursorToX(e);
                add(capHeightBox(std::min(x1, x2), std::max(x1, x2), baseline(size_t(index)), cap,
                                 baselineGap(size_t(index), size_t(layout.lineCount()), baseline)),
                    highlight.current);
            });
        }
    }
    return plates;
}

bool TranscriptCanvasView::selectionContinuesPast(size_t index) const
{
    // For a selection over rows 2 to 5 this is true of rows 2, 3 and 4 and false of 5. It decides
    // whether a row's last line is filled out to the right edge, so that the rows read as one
    // block.
    return m_anchor && m_focus && *m_anchor != *m_focus && std::max(*m_anchor, *m_focus).row > index;
}

std::vector<QRectF> TranscriptCanvasView::selectionRects(size_t index)
{
    const auto range = selectedRangeInRow(index);
    // The row is typeset only once it is known to hold part of the selection, which spares that
    // work for the rest.
    const auto frame = range ? textFrame(index) : std::nullopt;
    if (!frame) return {};
    return rangeLineRects(*frame, range->first, range->second, selectionContinuesPast(index));
}

std::vector<FindChip> TranscriptCanvasView::findPlates(size_t index)
{
    if (index >= m_feed.size()) return {};
    // Highlights are filed by row key and not by index, so they stay with their rows when others
    // are added or removed above.
    const auto found = m_highlights.find(m_feed[index].key);
    const auto frame = found != m_highlights.end() ? textFrame(index) : std::nullopt;
    if (!frame) return {};
    return highlightRects(*frame, found->second);
}

std::vector<QRectF> TranscriptCanvasView::codeSelectionRects(const std::string &key, const CanvasRow::Code &code, int from, int to, bool extendLast)
{
    Typeset &text = codeTypeset(key, code, measure());
    // With the origin at zero the rectangles are relative to the code's text, and the caller moves
    // them into place. The vertical rounding is done on those local values, so they land on device
    // pixels only if the text itself is placed on one.
    return rangeLineRects(TextFrame{&text, QPointF(0, 0), QRectF()}, from, to, extendLast);
}

std::vector<FindChip> TranscriptCanvasView::codeFindPlates(const std::string &key, const CanvasRow::Code &code, const std::vector<Highlight> &highlights)
{
    Typeset &text = codeTypeset(key, code, measure());
    return highlightRects(TextFrame{&text, QPointF(0, 0), QRectF()}, highlights);
}

std::optional<std::pair<int, int>> TranscriptCanvasView::selectedRangeInRow(size_t index) const
{
    if (!m_anchor || !m_focus || *m_anchor == *m_focus) return std::nullopt;
    const TextPosition start = std::min(*m_anchor, *m_focus), end = std::max(*m_anchor, *m_focus);
    if (index < start.row || index > end.row) return std::nullopt;
    const auto text = rowText(index);
    // A row without text counts as endlessly long, so its stored offsets pass unchanged and a row
    // between the two ends is covered whole.
    const int length = text ? int(text->size()) : std::numeric_limits<int>::max();
    // Only the end rows are cut. From row 2, offset 5, to row 4, offset 3, row 2 gives 5 to its
    // length, row 3 all of it, and row 4 from 0 to 3 or to its length if shorter. A row whose part
    // comes out empty gives no range.
    const int from = index == start.row ? std::min(length, start.offset) : 0;
    const int to = index == end.row ? std::min(length, end.offset) : length;
    if (from >= to) return std::nullopt;
    return std::pair{from, to};
}

void TranscriptCanvasView::setSelection(std::optional<TextPosition> anchor, std::optional<TextPosition> focus)
{
    if (anchor == m_anchor && focus == m_focus) return;
    // Read before the fields change: comparing it with the state afterwards is what tells a
    // selection that begins from one that is only extended.
    const bool had = hasSelectedRange();
    m_anchor = anchor;
    m_focus = focus;
    update();
    // A selection that begins claims the application's one selection; one
    // that ends lets it go.
    const bool has = hasSelectedRange();
    // While a selection is dragged further it is claimed again only if another view has taken it
    // in the meantime.
    if (has && (!had || LinkTextView::selecting() != m_textView.get())) LinkTextView::claimSelection(m_textView.get());
    else if (!has && LinkTextView::selecting() == m_textView.get()) m_textView->clearSelection();
}

void TranscriptCanvasView::selectAll()
{
    if (m_feed.empty()) return;
    const auto last = rowText(m_feed.size() - 1);
    // A last row without text takes the largest offset. That is above zero, so selectedText counts
    // the row as spanned and copies it whole.
    setSelection(TextPosition{0, 0}, TextPosition{m_feed.size() - 1, last ? int(last->size()) : std::numeric_limits<int>::max()});
}

std::optional<QString> TranscriptCanvasView::selectedText() const
{
    if (!m_anchor || !m_focus || *m_anchor == *m_focus) return std::nullopt;
    const TextPosition start = std::min(*m_anchor, *m_focus), end = std::max(*m_anchor, *m_focus);
    QStringList pieces;
    // Rows whose text goes on the line the row above ends in join that
    // row's piece as one text.
    std::optional<size_t> lastTextRow;
    for (size_t index = start.row; index <= end.row && index < m_feed.size(); ++index) {
        const CanvasRow &row = m_feed[index];
        if (const auto text = rowText(index)) {
            if (const auto range = selectedRangeInRow(index)) {
                const QString piece = text->mid(range->first, range->second - range->first);
                const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind);
                // The row directly above must have given the last piece, or the text would be
                // glued to an unrelated row. A continued paragraph joins with one line break, a
                // continued line with nothing, and other rows are parted by a blank line. At index
                // 0 the subtraction wraps, but lastTextRow is still empty there and the test
                // fails.
                if (prose && (prose->continuesLine || prose->continuesParagraph) && lastTextRow == index - 1 && !pieces.isEmpty())
                    pieces.back() += (prose->continuesParagraph ? QStringLiteral("\n") : QString()) + piece;
                else pieces.push_back(piece);
                lastTextRow = index;
            }
            continue;
        }
        if (!onHostedCopy) continue;
        const auto hosted = onHostedCopy(row.key);
        if (!hosted) continue;
        // A pending row has no rowText, but it can be selected in part. Its offsets are therefore
        // cut here to the length of the text the callback returned.
        if (std::holds_alternative<CanvasRow::Pending>(row.kind)) {
            const int length = int(hosted->size());
            const int from = index == start.row ? std::min(length, start.offset) : 0;
            const int to = index == end.row ? std::min(length, end.offset) : length;
            if (from < to) pieces.push_back(hosted->mid(from, to - from));
        } else if ((index > start.row || start.offset == 0) && (index < end.row || end.offset > 0)) {
            // Rows that draw no text copy whole, and only when the selection spans them.
            pieces.push_back(*hosted);
        }
    }
    // Word joiners are taken out only from the finished copy. Selection offsets count them, so a
    // copied text can be shorter than the range it came from.
    const QString joined = LinkTextView::withoutWordJoiners(pieces.join(QStringLiteral("\n\n")));
    if (joined.isEmpty()) return std::nullopt;
    return joined;
}

void TranscriptCanvasView::copySelection() const
{
    if (const auto text = selectedText()) QGuiApplication::clipboard()->setText(*text);
}

std::optional<TranscriptCanvasView::TextPosition> TranscriptCanvasView::textPositionAt(QPointF point)
{
    if (const auto index = rowIndexAt(point.y()))
        if (const auto frame = textFrame(*index)) return TextPosition{*index, caretOffset(*frame, point)};
    // Off a text row: the nearest text row, at its start when the point is
    // above it, at its end otherwise.
    const double local = point.y() - m_bottomOffset;
    std::optional<size_t> best;
    double bestDistance = 0;
    const auto consider = [&](size_t index) {
        if (!rowText(index)) return;
        const CanvasRow &row = m_feed[index];
        // Zero when the point is level with the row, else the vertical distance to the nearer
        // edge. Sideways distance plays no part.
        const double distance = local < row.y ? row.y - local : std::max(0.0, local - (row.y + row.height));
        if (!best || distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    };
    // Text rows near the point come first; the walk stops once rows only get farther.
    const auto hit = std::partition_point(m_feed.begin(), m_feed.end(), [&](const CanvasRow &row) { return row.y + row.height <= local; });
    const size_t middle = size_t(hit - m_feed.begin());
    for (size_t index = middle; index < m_feed.size(); ++index) {
        if (best && m_feed[index].y - local > bestDistance) break;
        consider(index);
    }
    for (size_t index = std::min(middle, m_feed.size()); index-- > 0;) {
        const CanvasRow &row = m_feed[index];
        // Stopping at an equal distance lets the lower row win a tie. With text rows at 0 to 20
        // and 40 to 60 and a point at 30, the lower row is found first at distance 10, the upper
        // one is no nearer, and the caret goes to the start of the lower row.
        if (best && local - (row.y + row.height) >= bestDistance) break;
        consider(index);
    }
    if (!best) return std::nullopt;
    const CanvasRow &row = m_feed[*best];
    return TextPosition{*best, local < row.y ? 0 : int(rowText(*best)->size())};
}

std::optional<QRectF> TranscriptCanvasView::rangeRect(const std::string &key, int location, int length)
{
    const auto found = m_indexByKey.find(key);
    if (found == m_indexByKey.end()) return std::nullopt;
    const auto text = rowText(found->second);
    if (!text || location < 0 || location + length > text->size()) return std::nullopt;
    const auto frame = textFrame(found->second);
    if (!frame) return std::nullopt;
    // The range's letters as a find match's plates hug them; a block
    // view's text, which plates its own matches, by its lines. An empty
    // range covers no letter and has no rectangle.
    QRectF united;
    // The result is one box around all the pieces. For a range that wraps, it also covers text
    // between them that is not in the range.
    const auto unite = [&](const QRectF &rect) { united = united.isNull() ? rect : united.united(rect); };
    if (frame->block)
        for (const QRectF &rect : textRangeRects(*frame, location, location + length)) unite(rect);
    else
        for (const FindChip &plate : highlightRects(*frame, {Highlight{location, length, false}})) unite(plate.box);
    if (united.isNull()) return std::nullopt;
    return united;
}

void TranscriptCanvasView::setFindHighlights(std::unordered_map<std::string, std::vector<Highlight>> highlights)
{
    // When the highlights stay as they were, the match texts are kept and no repaint is asked for.
    if (!storeIfChanged(m_highlights, std::move(highlights))) return;
    m_currentMatchTexts.clear();
    update();
}

std::vector<std::pair<QString, QRectF>> TranscriptCanvasView::linkRects(size_t index)
{
    std::vector<std::pair<QString, QRectF>> links;
    if (index >= m_feed.size()) return links;
    // A reply's text and a user's bubble carry links; code carries none.
    const CanvasRow::Kind &kind = m_feed[index].kind;
    const auto *prose = std::get_if<CanvasRow::Prose>(&kind);
    const auto *bubble = std::get_if<CanvasRow::Bubble>(&kind);
    const std::shared_ptr<const AttrString> rich = prose ? prose->rich : bubble ? bubble->rich : nullptr;
    if (!rich) return links;
    const auto frame = textFrame(index);
    if (!frame) return links;
    // A link's runs (bold or code inside it split it) are one link: its
    // whole text decides what it opens.
    std::vector<std::pair<std::string, AttrString::Range>> spans;
    // Runs merge only when they share a target and touch: 0 to 4 and 4 to 9 become one span from 0
    // to 9. Plain text between two links to the same place keeps them apart.
    rich->forEachRun([&](AttrString::Range range, const TextAttributes &attributes) {
        if (!attributes.link || attributes.link->empty()) return;
        // A bubble's fold link is the bubble's own click: it folds, it opens nothing.
        if (bubble && attributes.link->rfind(std::string(kBubbleFoldScheme), 0) == 0) return;
        if (!spans.empty() && spans.back().first == *attributes.link && spans.back().second.end() == range.location)
            spans.back().second.length += range.length;
        else spans.emplace_back(*attributes.link, range);
    });
    for (const auto &[target, range] : spans) {
        const std::string text = rich->text().mid(range.location, range.length).toStdString();
        // A text that reads as an address is where the click goes.
        const QString opens = QString::fromStdString(linkOpensTarget(target, text));
        // A wrapped link gives several entries with the same target. The rich layout is read
        // without a check because this point is reached only for rows with rich text, which
        // textFrame sets through typesetRich.
        for (const QRectF &rect : frame->text->rich->rangeRects(range)) links.emplace_back(opens, rect.translated(frame->origin));
    }
    return links;
}

std::optional<QString> TranscriptCanvasView::linkAt(QPointF point)
{
    const auto index = rowIndexAt(point.y());
    if (!index) return std::nullopt;
    // The rectangles are widened by a point, so those of close links can overlap; the first in
    // text order then takes the point.
    for (const auto &[target, rect] : linkRects(*index))
        if (rect.adjusted(-1, -1, 1, 1).contains(point)) return target;
    return std::nullopt;
}

bool TranscriptCanvasView::pointInSelection(QPointF point)
{
    const auto index = rowIndexAt(point.y());
    if (!index) return false;
    // These are the rectangles as drawn, so the stretch out to the right edge beside a wrapped
    // line counts as selected, while the trailing blanks left out at the end of the last line do
    // not.
    for (const QRectF &rect : selectionRects(*index))
        if (rect.adjusted(-1, -1, 1, 1).contains(point)) return true;
    return false;
}

void TranscriptCanvasView::setSelectionDragging(bool dragging)
{
    // A notice goes out only when the state changes, so repeated calls during one drag post a
    // single start and a single end.
    if (storeIfChanged(m_draggingSelection, dragging)) TranscriptTextGesture::post(dragging ? TranscriptTextGesture::Kind::began : TranscriptTextGesture::Kind::ended, this);
}

void TranscriptCanvasView::keepPress()
{
    m_pressKept = true;
    LinkTextView::consumedPressTime() = LinkTextView::uptime();
}

// Call it once m_feed and m_indexByKey hold the new rows, and pass the old ones. The stored
// positions still index the old feed, so an old index leads to a key, and the key to the new
// index.
void TranscriptCanvasView::reconcileSelection(const std::vector<CanvasRow> &previous)
{
    if (!m_anchor || !m_focus) return;
    const auto lengthOf = [&](size_t index) {
        const auto text = rowText(index);
        return text ? int(text->size()) : std::numeric_limits<int>::max();
    };
    const auto present = [&](size_t oldIndex) -> std::optional<size_t> {
        if (oldIndex >= previous.size()) return std::nullopt;
        const auto found = m_indexByKey.find(previous[oldIndex].key);
        if (found == m_indexByKey.end()) return std::nullopt;
        return found->second;
    };
    if (*m_anchor == *m_focus) {
        if (const auto index = present(m_anchor->row)) {
            // A bare caret stays with its row, cut to the row's new length. It does not move to a
            // neighbour when the row is gone; it is dropped.
            m_anchor = m_focus = TextPosition{*index, std::min(lengthOf(*index), m_anchor->offset)};
        } else {
            m_anchor.reset();
            m_focus.reset();
        }
        return;
    }
    // The direction is remembered so that the focus remains the end that moves when the user goes
    // on extending the selection.
    const bool forward = *m_anchor < *m_focus;
    const TextPosition start = forward ? *m_anchor : *m_focus, end = forward ? *m_focus : *m_anchor;
    std::optional<TextPosition> newStart, newEnd;
    if (const auto index = present(start.row)) {
        newStart = TextPosition{*index, std::min(lengthOf(*index), start.offset)};
    } else {
        // A lost first row hands the start to the next old row that survives, at its beginning.
        // With rows A, B, C, D selected from B to D, losing B starts the selection at the top of
        // C.
        for (size_t row = start.row + 1; row < previous.size(); ++row)
            if (const auto index = present(row)) {
                newStart = TextPosition{*index, 0};
                break;
            }
    }
    if (const auto index = present(end.row)) {
        newEnd = TextPosition{*index, std::min(lengthOf(*index), end.offset)};
    } else {
        // The end searches the other way, from the row above the lost one, and takes the end of
        // the first survivor, so the selection shrinks and does not take in text that was outside
        // it.
        for (size_t row = std::min(end.row, previous.size()); row-- > 0;)
            if (const auto index = present(row)) {
                newEnd = TextPosition{*index, lengthOf(*index)};
                break;
            }
    }
    // If all the selected rows are gone the two ends cross. With B and C removed from A, B, C, D,
    // the start moves on to D and the end back to A, so the selection is cleared instead of
    // turning inside out.
    if (newStart && newEnd && *newStart < *newEnd) {
        m_anchor = forward ? newStart : newEnd;
        m_focus = forward ? newEnd : newStart;
    } else {
        m_anchor.reset();
        m_focus.reset();
    }
}

} // namespace tamb
