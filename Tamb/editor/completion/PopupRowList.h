#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace tamb {

class TambGlass;

// The standard row of the application's list popups: an optional badge,
// the label, a flexible gap and an optional secondary text at the right,
// in one 22-point line padded 6 points at either side, on the accent
// highlight when the row is the active one. The owner draws the badge and
// the label; the row lays them out and draws the rest.
struct PopupRow {
    static constexpr double height = 22;
    static constexpr double padding = 6;
    static constexpr double spacing = 7;
    static constexpr double selectionRadius = 5;
    static constexpr double secondaryFontSize = 11;

    bool active = false;
    std::optional<QString> secondary;
    double secondaryMaxWidth = 0;
    Qt::TextElideMode secondaryTruncation = Qt::ElideRight;
    // The badge's width, and how it is drawn in its frame (none: no badge).
    double badgeWidth = 0;
    std::function<void(QPainter &, const QRectF &)> badge;
    // Draws the label into the room the row leaves it, shortening it as it
    // needs.
    std::function<void(QPainter &, const QRectF &)> label;

    struct Layout {
        QRectF badge;     // empty without a badge
        QRectF label;
        QRectF secondary; // empty without a secondary text
        QString secondaryText; // shortened to fit
    };
    // Where each part goes in a row rectangle. The secondary text takes
    // its width first (at most `secondaryMaxWidth`, and at most half the
    // room after the badge; right-aligned); the label gets what is left.
    Layout layout(const QRectF &row) const;
    void paint(QPainter &painter, const QRectF &row, bool dark) const;

    static QFont secondaryFont();
};

// The card behind a popup's content, the one painter every list popup
// uses: a rounded rectangle that clips the content, the glass ("popupCard",
// tinted with the editor canvas colour at 35 %, not rebuilt), the canvas
// colour of the colour scheme at 86 % over it, and a hairline border inside
// its edge (the label colour at 14 % in dark, 7 % in light), so nothing is
// drawn outside the card. The host paints it first in its paint event.
// Main thread only.
class PopupCardBackground {
public:
    static constexpr double canvasOpacity = 0.86;
    static constexpr double glassTintOpacity = 0.35;
    static constexpr double borderWidth = 1;
    static QColor borderColor(bool dark);
    // The fill over the glass.
    static QColor fillColor(bool dark);
    static QColor glassTint(bool dark);

    // The glass is a child object of `host`.
    PopupCardBackground(QWidget *host, double cornerRadius, bool dark);
    ~PopupCardBackground();
    PopupCardBackground(const PopupCardBackground &) = delete;
    PopupCardBackground &operator=(const PopupCardBackground &) = delete;

    double cornerRadius() const { return m_cornerRadius; }
    bool dark() const { return m_dark; }
    // A new colour scheme builds the glass again in its tint.
    void setDark(bool dark);
    const TambGlass *glass() const { return m_glass; }
    // Paints the card over `bounds` and leaves the painter clipped to it.
    void paint(QPainter &painter, const QRectF &bounds) const;

private:
    void buildGlass();

    QWidget *m_host;
    double m_cornerRadius;
    bool m_dark;
    TambGlass *m_glass = nullptr;
};

// A vertically scrolling column of popup rows without scroll bars, with 4
// points of margin around the rows. Only the rows in view are drawn. It
// takes no keyboard input and never takes focus: the owning popup moves
// the selection and tells the list, which then scrolls the selected row
// into view when asked. A click on a row reports that row. Main thread
// only.
class PopupRowList final : public QAbstractScrollArea {
public:
    static constexpr double margin = 4;

    explicit PopupRowList(QWidget *parent = nullptr);

    int rowCount() const { return m_count; }
    std::optional<int> selectedRow() const { return m_selected; }
    // A new set of rows: everything is drawn again.
    void setRowCount(int count);
    // Draws the old and the new selected row again; scrolls nothing.
    void setSelectedRow(std::optional<int> row);
    // Scrolls just far enough that the row is wholly in view (the first
    // and the last with the margin); a row in view does not move.
    void scrollRowIntoView(int row);
    // The height that shows every row with the margins.
    double contentHeight() const { return m_count * PopupRow::height + 2 * margin; }
    // A row's rectangle in the viewport, and the row under a viewport point.
    QRectF rowRect(int row) const;
    std::optional<int> rowAt(const QPointF &point) const;
    // Draws the rows in view into a painter of the viewport's size (the
    // paint event's work; tests and benchmarks call it on an image).
    void paintRows(QPainter &painter, const QRectF &exposed) const;
    // How many rows the last paint drew.
    int rowsPainted() const { return m_rowsPainted; }

    // Draws one row (its index, its rectangle in the viewport).
    std::function<void(QPainter &, const QRectF &, int)> paintRow;
    // A click on a row.
    std::function<void(int)> onTap;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void updateScrollRange();
    void updateRow(int row);

    int m_count = 0;
    std::optional<int> m_selected;
    std::optional<int> m_pressed;
    mutable int m_rowsPainted = 0;
};

} // namespace tamb
