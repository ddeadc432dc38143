#pragma once

#include "richtext/AttrString.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace tamb {

// Attributed text set in a width, as the application's views lay out and
// paint rich text. Each paragraph (text up to a line break) is one
// QTextLayout with its paragraph style: indents, alignment, line-height
// multiple and limits, line and paragraph spacing, tab stops. Paragraphs
// whose styles carry the blocks of one text table become its cells, laid
// out as a grid whose columns fit their content; attachments take their
// room in the lines and paint themselves. Colours resolve for the light or
// dark appearance when the text is laid out for it.
//
// The layout that measures is the layout that paints: height() is the
// height of what draw() inks, and the line fragments are where it inks
// them. Decorations the text carries for its drawers (code pills, quote
// bars, list bullets, line washes, line numbers) are left to the views,
// which place them from lineFragments() and rangeRects().
//
// Laid out on first use after a change. Main thread (fonts).
class RichTextLayout {
public:
    // One laid-out line. Coordinates are the layout's own: (0, 0) is the
    // top left of the text, y grows down.
    struct LineFragment {
        // The line's box: its column's width (the text, or a table cell's
        // content), from the previous line's bottom to the next line's top,
        // so spacing between lines and paragraphs belongs to a line.
        QRectF rect;
        // What the line's text takes: from where the line starts (after
        // its indent) to the end of its glyphs, and from its top to its
        // bottom without the spacing.
        QRectF usedRect;
        double baseline = 0;
        // The characters on the line; the last line of a paragraph holds
        // the paragraph's line break.
        AttrString::Range range;
        std::size_t paragraph = 0;
    };

    // A table cell's frame (its borders included) and its block.
    struct Cell {
        QRectF frame;
        std::shared_ptr<const TextBlock> block;
    };

    // Where an attachment sits: its character and its rectangle (y down).
    struct Attachment {
        qsizetype index = 0;
        QRectF rect;
        std::shared_ptr<const TextAttachment> attachment;
    };

    // The character under a point and how far across it the point lies,
    // 0 to 1.
    struct GlyphHit {
        qsizetype index = 0;
        double fraction = 0;
        friend bool operator==(const GlyphHit &, const GlyphHit &) = default;
    };

    RichTextLayout();
    RichTextLayout(AttrString text, double width, bool dark = false);
    ~RichTextLayout();
    RichTextLayout(RichTextLayout &&) noexcept;
    RichTextLayout &operator=(RichTextLayout &&) noexcept;

    void setText(AttrString text);
    void setWidth(double width);
    // The appearance colours resolve for.
    void setDark(bool dark);
    // The font of characters that carry none (the 13-point system font
    // unless set).
    void setDefaultFont(const QFont &font);
    // Runs that differ from their neighbours only in colour (links among
    // prose) shaped with them as one stretch, their colours inked over it
    // as it is drawn: a text of many links sets much faster, and each line
    // drawn is drawn again for each colour on it, so a text coloured
    // token by token (code) is better left without. Off unless set.
    void setColoursInkedOver(bool inked);

    const AttrString &text() const;
    double width() const;
    bool dark() const;

    // The height of the laid-out text, spacing included; 0 for no text.
    double height() const;
    // The widest line's right edge (tables' right edges included), and
    // the height.
    QSizeF size() const;
    const std::vector<LineFragment> &lineFragments() const;
    // Counts the layouts made so far (laying out if a change waits): a
    // reader of the lines knows by it whether the lines it read are the
    // last layout's or an earlier one's.
    std::uint64_t layoutCount() const;
    // How many of the first line fragments the last layout left as the
    // layout before it made them: the same characters and attributes on
    // them, in the same place (a streaming table's rows above those that
    // changed). 0 when it laid every line again.
    std::size_t standingLineFragments() const;
    // How many paragraphs the last layout set line by line anew, their
    // text shaped again: a paragraph whose room alone changed (a table
    // column that moved) keeps its lines and is only moved while they
    // keep their characters.
    std::size_t paragraphsSetAnew() const;
    // How many paragraphs hold their shaped text now. A text of many
    // paragraphs keeps that of the paragraphs it last drew (and of those
    // asked about since); the others are shaped again when drawn or asked
    // about.
    std::size_t shapedParagraphs() const;
    // How many first characters the last layout's text shared, runs and
    // all, with the text the layout before it set: 0 for a first layout or
    // after a change of font or appearance.
    qsizetype unchangedStart() const;
    const std::vector<Cell> &cells() const;
    const std::vector<Attachment> &attachments() const;

    // The line that holds the character at `index`; nothing outside the
    // text.
    std::optional<std::size_t> lineForCharacter(qsizetype index) const;
    // The rectangles a range takes, one per line it meets: from the caret
    // before its first character on the line to the caret after its last,
    // over the line's used height.
    std::vector<QRectF> rangeRects(AttrString::Range range) const;
    // The x of the caret before `index` on line `line` (an index off the
    // line is taken to the line's nearer end).
    double caretX(std::size_t line, qsizetype index) const;
    // The same caret measured from the line's left edge (its rect's left):
    // caretX(line, index) is that edge plus this, exactly.
    double caretOffset(std::size_t line, qsizetype index) const;
    // A stamp of how the line's carets stand from its left edge, unique
    // across layouts: while a line's stamp and characters are the same, its
    // caret offsets are as they were, though the line may have moved (a
    // table cell whose column moved). A reader that kept offsets places
    // them again without asking for each caret.
    std::uint64_t caretStamp(std::size_t line) const;
    // The caret position nearest to a point, for selection: 0 to length().
    qsizetype indexAtPoint(QPointF point) const;
    // The character under a point: on the line nearest to it (horizontally
    // first, then vertically; a point on the boundary of two stacked lines
    // belongs to the lower), the character whose right edge lies beyond
    // the point, else the line's last. Nothing for no text.
    std::optional<GlyphHit> glyphHitAtPoint(QPointF point) const;

    // Paints the text with its top left at `origin`: cell backgrounds,
    // then text and strikes, then attachments. With a `clip` (in the
    // painter's coordinates), paragraphs outside it are skipped.
    void draw(QPainter &painter, QPointF origin, const QRectF &clip = QRectF()) const;

private:
    struct Private;
    void ensureLayout() const;
    std::unique_ptr<Private> d;
};

// `text` as the application's views lay it out: its bidirectional
// embedding, override and isolate controls drawn as pictures of themselves
// (pictureBidiControls), unit for unit, so they neither vanish nor reorder
// what follows, and every offset is the text's.
QString withBidiControlPictures(QString text);

} // namespace tamb
