/*
 * Lays out several boxes of text and maps between points in them and offsets into their joined
 * text. `setBoxes` builds the joined string and gives each box its start offset; `offsetAt` and
 * `rects` both translate through that start. The line positions in each layout are relative to the
 * box's top left, so the box's corner is subtracted from points and added to rectangles.
 */
#include "assistant/ui/transcript/view/SelectableTextBoxes.h"

#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace tamb {

SelectableTextBoxes::SelectableTextBoxes() = default;
SelectableTextBoxes::~SelectableTextBoxes() = default;

void SelectableTextBoxes::setBoxes(std::vector<Box> boxes)
{
    const bool same = boxes.size() == m_laid.size()
                      && std::equal(boxes.begin(), boxes.end(), m_laid.begin(), [](const Box &a, const Laid &b) { return a == b.box; });
    if (same) return;
    m_laid.clear();
    m_text.clear();
    for (Box &box : boxes) {
        if (!m_text.isEmpty()) m_text += QLatin1Char('\n');
        Laid laid;
        // The start is taken after the line break is added: "ab" and "cd" join to "ab\ncd" with
        // starts 0 and 3.
        laid.start = int(m_text.size());
        m_text += box.text;
        // Wrapped at words in the box's width, as the view draws it.
        laid.layout = std::make_shared<QTextLayout>(box.text, box.font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        laid.layout->setTextOption(option);
        laid.layout->beginLayout();
        double y = 0;
        while (true) {
            QTextLine line = laid.layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(std::max(1.0, box.rect.width()));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        laid.layout->endLayout();
        // Moved only now, since the layout and the line widths above still read the box.
        laid.box = std::move(box);
        m_laid.push_back(std::move(laid));
    }
}

int SelectableTextBoxes::offsetAt(QPointF point) const
{
    if (m_laid.empty()) return 0;
    // The box whose lines span the point's height, else the nearest.
    const Laid *best = nullptr;
    double bestDistance = 0;
    for (const Laid &laid : m_laid) {
        const QRectF &box = laid.box.rect;
        // Zero inside the box, else the gap to its nearer edge. The strict comparison below keeps
        // the earlier box on a tie.
        const double distance = point.y() < box.top() ? box.top() - point.y() : std::max(0.0, point.y() - box.bottom());
        if (!best || distance < bestDistance) {
            best = &laid;
            bestDistance = distance;
        }
    }
    const QRectF &box = best->box.rect;
    const QTextLayout &layout = *best->layout;
    if (point.y() < box.top()) return best->start;
    if (point.y() > box.bottom() || layout.lineCount() == 0) return best->start + int(best->box.text.size());
    const double y = point.y() - box.top();
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        // The last line takes any height left over, so a point below the text but inside the box
        // still finds a caret by its x.
        if (index + 1 == layout.lineCount() || y < line.y() + line.height())
            return best->start + line.xToCursor(point.x() - box.left());
    }
    return best->start + int(best->box.text.size());
}

std::vector<QRectF> SelectableTextBoxes::rects(int from, int to) const
{
    std::vector<QRectF> found;
    for (const Laid &laid : m_laid) {
        // Clips the range to this box in its own offsets. Over "ab\ncd", 1 to 4 gives 1 to 2 in
        // the first box and 0 to 1 in the second; the line break itself gets no rectangle.
        const int start = std::max(from, laid.start) - laid.start;
        const int end = std::min(to, laid.start + int(laid.box.text.size())) - laid.start;
        if (start >= end) continue;
        const QTextLayout &layout = *laid.layout;
        for (int index = 0; index < layout.lineCount(); ++index) {
            const QTextLine line = layout.lineAt(index);
            const int s = std::max(start, line.textStart()), e = std::min(end, line.textStart() + line.textLength());
            if (s >= e) continue;
            const double x1 = line.cursorToX(s), x2 = line.cursorToX(e);
            // In right-to-left text the later offset can lie further left, hence the minimum and
            // the absolute width.
            found.emplace_back(laid.box.rect.left() + std::min(x1, x2), laid.box.rect.top() + line.y(), std::abs(x2 - x1), line.height());
        }
    }
    return found;
}

} // namespace tamb
