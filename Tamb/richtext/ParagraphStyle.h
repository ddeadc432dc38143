#pragma once

#include "richtext/RichColor.h"

#include <QRectF>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace tamb {

enum class TextAlignment { Natural, Left, Center, Right };

// A table laid out in the flow of a text: its cells are the paragraphs
// whose styles carry one of its blocks.
struct TextTable {
    int columns = 1;
    double marginMinX = 0; // points left of the table
};

enum class RectEdge { MinX = 0, MinY = 1, MaxX = 2, MaxY = 3 };

// One cell of a text table: where it sits, the room its padding and its
// borders take, and how its background is drawn. Subclasses draw their
// own look; the base draws nothing.
class TextBlock {
public:
    TextBlock(std::shared_ptr<const TextTable> table, int row, int rowSpan, int column, int columnSpan);
    virtual ~TextBlock();

    const std::shared_ptr<const TextTable> &table() const { return m_table; }
    int row() const { return m_row; }
    int rowSpan() const { return m_rowSpan; }
    int column() const { return m_column; }
    int columnSpan() const { return m_columnSpan; }

    double padding(RectEdge edge) const { return m_padding[size_t(edge)]; }
    double border(RectEdge edge) const { return m_border[size_t(edge)]; }
    void setPadding(RectEdge edge, double points) { m_padding[size_t(edge)] = points; }
    void setBorder(RectEdge edge, double points) { m_border[size_t(edge)] = points; }
    bool verticallyCentered() const { return m_verticallyCentered; }

    // What the drawing of a cell may know of the text it sits in.
    struct DrawContext {
        // The text's column: the x of its container, its width and the
        // padding inside it; absent when the cell is drawn without a view.
        struct Container {
            double originX = 0;
            double width = 0;
            double linePadding = 0;
        };
        std::optional<Container> container;
        bool hasView = true;
        double devicePixelRatio = 1;
        bool dark = false;
    };
    virtual void drawBackground(QPainter &painter, const QRectF &frame, const DrawContext &context) const;
    // A one-line description for text dumps.
    virtual std::string describe() const;

private:
    std::shared_ptr<const TextTable> m_table;
    int m_row, m_rowSpan, m_column, m_columnSpan;
    std::array<double, 4> m_padding{};
    std::array<double, 4> m_border{};
    bool m_verticallyCentered = false;
};

// How a paragraph is laid out. Shared between the runs of a paragraph;
// copied to change.
struct ParagraphStyle {
    double lineSpacing = 0;
    double paragraphSpacing = 0; // after the paragraph
    double paragraphSpacingBefore = 0;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    double lineHeightMultiple = 0; // 0: the font's own line height
    double maximumLineHeight = 0;  // 0: none
    double minimumLineHeight = 0;  // 0: none
    TextAlignment alignment = TextAlignment::Natural;
    // Left-aligned tab stops, in points from the left edge of the text.
    std::vector<double> tabStops;
    std::vector<std::shared_ptr<const TextBlock>> textBlocks;

    friend bool operator==(const ParagraphStyle &, const ParagraphStyle &) = default;
    std::string describe() const;
};

// An object drawn in a line of text, such as an inline image: its bounds
// relative to the baseline (y up) and its picture.
struct TextAttachment {
    QRectF bounds;
    std::string description;
    // Paints the object into `rect`, its bounds placed on its line (y down),
    // in the light or dark appearance. Unset: the object takes its room and
    // draws nothing.
    std::function<void(QPainter &painter, const QRectF &rect, bool dark)> draw;
};

} // namespace tamb
