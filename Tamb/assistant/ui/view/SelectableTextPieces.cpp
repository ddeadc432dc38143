/*
 * Lays several separately placed pieces of text out and joins them into one string, so that a
 * selection can run across them as a single offset range. setPieces builds the string and one
 * layout per piece; offsetAt turns a point into an offset, and rects turns an offset range back
 * into boxes. Both read those stored layouts, so points and piece rects have to share one
 * coordinate space.
 */
#include "assistant/ui/view/SelectableTextPieces.h"

#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace tamb {

SelectableTextPieces::SelectableTextPieces() = default;
SelectableTextPieces::~SelectableTextPieces() = default;

void SelectableTextPieces::setPieces(std::vector<Piece> pieces)
{
    const bool same = pieces.size() == m_laid.size()
                      && std::equal(pieces.begin(), pieces.end(), m_laid.begin(), [](const Piece &a, const Laid &b) { return a == b.piece; });
    // Equal pieces in the same order keep their finished layouts, so repeated calls with unchanged
    // input cost only the comparison.
    if (same) return;
    m_laid.clear();
    m_text.clear();
    for (Piece &piece : pieces) {
        // The break keeps neighbouring pieces apart in the joined text: "ab" and "cd" give
        // "ab\ncd", with starts 0 and 3.
        if (!m_text.isEmpty()) m_text += QLatin1Char('\n');
        Laid laid;
        laid.start = int(m_text.size());
        m_text += piece.text;
        // Wrapped at words in the piece's width, as the view draws it.
        laid.layout = std::make_shared<QTextLayout>(piece.text, piece.font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        laid.layout->setTextOption(option);
        laid.layout->beginLayout();
        double y = 0;
        while (true) {
            QTextLine line = laid.layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(std::max(1.0, piece.rect.width()));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        laid.layout->endLayout();
        // Moved only now, because the layout loop above still reads the piece's rect.
        laid.piece = std::move(piece);
        m_laid.push_back(std::move(laid));
    }
}

int SelectableTextPieces::offsetAt(QPointF point) const
{
    if (m_laid.empty()) return 0;
    // The piece whose lines span the point's height, else the nearest.
    const Laid *best = nullptr;
    double bestDistance = 0;
    for (const Laid &laid : m_laid) {
        const QRectF &box = laid.piece.rect;
        // Zero inside the box's height; the strict comparison below lets the earlier piece win a
        // tie.
        const double distance = point.y() < box.top() ? box.top() - point.y() : std::max(0.0, point.y() - box.bottom());
        if (!best || distance < bestDistance) {
            best = &laid;
            bestDistance = distance;
        }
    }
    const QRectF &box = best->piece.rect;
    const QTextLayout &layout = *best->layout;
    if (point.y() < box.top()) return best->start;
    if (point.y() > box.bottom() || layout.lineCount() == 0) return best->start + int(best->piece.text.size());
    const double y = point.y() - box.top();
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        // The last line takes whatever height remains, so rounding at the box's bottom edge still
        // lands on a line.
        if (index + 1 == layout.lineCount() || y < line.y() + line.height())
            return best->start + line.xToCursor(point.x() - box.left());
    }
    return best->start + int(best->piece.text.size());
}

std::vector<QRectF> SelectableTextPieces::rects(int from, int to) const
{
    std::vector<QRectF> found;
    for (const Laid &laid : m_laid) {
        // Clips the range to this piece's own offsets: for a piece of 2 characters starting at 3,
        // the range 1 to 5 becomes 0 to 2. The joining break belongs to no piece and gets no box.
        const int start = std::max(from, laid.start) - laid.start;
        const int end = std::min(to, laid.start + int(laid.piece.text.size())) - laid.start;
        if (start >= end) continue;
        const QTextLayout &layout = *laid.layout;
        for (int index = 0; index < layout.lineCount(); ++index) {
            const QTextLine line = layout.lineAt(index);
            const int s = std::max(start, line.textStart()), e = std::min(end, line.textStart() + line.textLength());
            if (s >= e) continue;
            // In right-to-left text the later offset can lie further left, hence the minimum and
            // the absolute width.
            const double x1 = line.cursorToX(s), x2 = line.cursorToX(e);
            found.emplace_back(laid.piece.rect.left() + std::min(x1, x2), laid.piece.rect.top() + line.y(), std::abs(x2 - x1), line.height());
        }
    }
    return found;
}

} // namespace tamb
