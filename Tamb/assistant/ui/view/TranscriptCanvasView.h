#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "assistant/ui/view/CanvasRow.h"

class QTextLayout;

namespace tamb {

// The transcript's document view: draws a feed of canvas rows in a centred
// text column. One typesetter lays rows out for measuring and for drawing,
// so a row's measured height is the height of its ink. A typeset row is kept
// only for its own text and width. Main thread.
class TranscriptCanvasView : public QWidget {
public:
    explicit TranscriptCanvasView(QWidget *parent = nullptr);
    ~TranscriptCanvasView() override;

    void setDark(bool dark);
    void setBodySize(double size);
    double bodySize() const { return m_bodySize; }

    // The height a row of this kind takes in the column, gap included.
    double measuredHeight(const std::string &key, const CanvasRow::Kind &kind, double columnWidth);

    // Installs the feed (rows sorted by y, not overlapping); short content
    // sits at the bottom of the viewport.
    void setFeed(std::vector<CanvasRow> feed, double contentHeight, double columnWidth, double viewportHeight);
    const std::vector<CanvasRow> &feed() const { return m_feed; }
    double bottomOffset() const { return m_bottomOffset; }
    double columnWidth() const { return m_columnWidth; }

    // The key and canvas top of the row at a canvas y; nothing below the last row.
    std::optional<std::pair<std::string, double>> rowAt(double y) const;
    // A row's canvas top and height.
    std::optional<std::pair<double, double>> rowPosition(const std::string &key) const;

    // A click on a header row: true when it was taken.
    std::function<bool(const std::string &key)> onHeaderClick;
    // A click on a bubble row (folding).
    std::function<void(const std::string &key)> onBubbleClick;
    // The context menu of a row.
    std::function<void(const std::string &key, const QPoint &globalPosition)> onRowMenu;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Typeset;
    Typeset &typeset(const std::string &key, const QString &text, const QFont &font, double width, bool wrap);
    Typeset &typesetRich(const std::string &key, const std::shared_ptr<const AttrString> &text, double width);
    QFont bodyFont() const;
    QFont codeFont() const;
    QFont smallFont() const;
    double columnLeft() const;
    void paintRow(QPainter &painter, const CanvasRow &row, double top, const QRectF &exposed);

    std::vector<CanvasRow> m_feed;
    std::unordered_map<std::string, size_t> m_indexByKey;
    std::unordered_map<std::string, std::unique_ptr<Typeset>> m_typesets;
    double m_bottomOffset = 0;
    double m_columnWidth = 600;
    double m_bodySize = 14;
    bool m_dark = false;
};

} // namespace tamb
