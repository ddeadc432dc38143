#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QFont>

#include <memory>
#include <vector>

class QTextLayout;

namespace tamb {

// The wrapped texts a block view draws in boxes of its own (a finding's
// summary and scenario), offered to the canvas's selection as one text:
// the boxes in reading order, joined by line breaks. Offsets count UTF-16
// units of that text; points and rectangles are in the block's box. Main
// thread only.
class SelectableTextBoxes {
public:
    struct Box {
        QRectF rect;
        QString text;
        QFont font;
        friend bool operator==(const Box &a, const Box &b) { return a.rect == b.rect && a.text == b.text && a.font == b.font; }
    };

    SelectableTextBoxes();
    ~SelectableTextBoxes();

    // Lays the boxes out again only when they changed.
    void setBoxes(std::vector<Box> boxes);
    const QString &text() const { return m_text; }
    // The caret offset nearest a point: in the box the point lies in (or
    // the nearest one above or below), by its wrapped lines.
    int offsetAt(QPointF point) const;
    // The rectangles a range covers, one per wrapped line it touches.
    std::vector<QRectF> rects(int from, int to) const;

private:
    struct Laid {
        Box box;
        int start = 0;
        std::shared_ptr<QTextLayout> layout;
    };
    std::vector<Laid> m_laid;
    QString m_text;
};

} // namespace tamb
