#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "assistant/ui/composer/WrapLayout.h"
#include "assistant/ui/transcript/view/CanvasRow.h"
#include "assistant/ui/blocks/CodeScrollGate.h"
#include "assistant/ui/chatview/OwnedMenu.h"
#include "foundation/CursorProviding.h"
#include "foundation/Observable.h"

class QAccessibleInterface;
class QAction;
class QMenu;
class QMimeData;
class QPainter;
class QPointF;
class QRectF;
class QTextLayout;
class QUrl;
class QWheelEvent;

namespace tamb {

class Clock;
class LinkTextView;
class RichImage;
struct AssistantLinkFile;
struct FindChip;
struct CommitHoverSource;

// The transcript's document view: draws a feed of canvas rows in a centred
// text column. One typesetter lays rows out for measuring and for drawing,
// so a row's measured height is the height of its ink. A typeset row is kept
// only for its own text and width. Main thread.
class TranscriptCanvasView : public QWidget, public CursorProviding {
public:
    explicit TranscriptCanvasView(QWidget *parent = nullptr);
    ~TranscriptCanvasView() override;

    void setDark(bool dark);
    void setBodySize(double size);
    double bodySize() const { return m_bodySize; }
    // Code rows are set at the editor's size, two under the prose's.
    double codeSize() const { return m_bodySize - 2; }

    // The height a row of this kind takes in the column, gap included.
    double measuredHeight(const std::string &key, const CanvasRow::Kind &kind, double columnWidth);

    // Installs the feed (rows sorted by y, not overlapping); short content
    // sits at the bottom of the viewport.
    void setFeed(std::vector<CanvasRow> feed, double contentHeight, double columnWidth, double viewportHeight);
    const std::vector<CanvasRow> &feed() const { return m_feed; }
    double bottomOffset() const { return m_bottomOffset; }
    double columnWidth() const { return m_columnWidth; }
    // The left edge of the text column.
    double columnLeft() const;
    // The column keeps a margin on either side: text, code, headers,
    // cards and pictures stand in its measure, 20 points in from its
    // left edge; only the live cells and the status glyph's row span it.
    static constexpr double columnMargin = 20;
    static double measureOf(double columnWidth) { return std::max(0.0, columnWidth - 2 * columnMargin); }
    double textLeft() const { return columnLeft() + columnMargin; }
    double measure() const { return measureOf(m_columnWidth); }

    // Puts rows [from, from + count) out and `rows` in their place (their
    // heights set, their y restacked from `from`), and sizes the canvas for
    // the new content height. Answers the canvas y of the first row whose
    // kind, height or place changed, nothing when nothing did. Rows after
    // the change are not read again, so streaming into the last rows costs
    // what those rows cost.
    std::optional<double> spliceRows(size_t from, size_t count, std::vector<CanvasRow> rows, double viewportHeight);
    double contentHeight() const { return m_contentHeight; }
    // Gives rows new kinds in place: an update whose index is outside the
    // feed, or whose row there has another key now, is passed over. The
    // rows keep their y and height.
    struct KindUpdate {
        size_t index = 0;
        std::string key;
        CanvasRow::Kind kind;
    };
    void replaceRowKinds(std::vector<KindUpdate> updates, bool redraw);
    // The feed indexes of the rows not built yet within `margin` above and
    // below the visible band [top, top + height), nearest to the band
    // first (rows in it first), feed order among equals.
    std::vector<size_t> pendingRowsNear(double top, double height, double margin) const;
    // Restacks the rows with new heights (one per row; any other count
    // changes nothing), keeping the margins above the first row and under
    // the last, and sizes the canvas for them. Answers the canvas y from
    // which the content moved (0 when short content moved as a whole), or
    // nothing when no row moved. Only the rows from the first change are
    // read again.
    std::optional<double> applyRowHeights(const std::vector<double> &heights, bool redraw, double viewportHeight);

    // The key and canvas top of the row at a canvas y; nothing below the last row.
    std::optional<std::pair<std::string, double>> rowAt(double y) const;
    // The feed index of the row at a canvas y.
    std::optional<size_t> rowIndexAt(double y) const;

    // The canvas's own text selection: a position is a feed row and a UTF-16
    // offset in that row's text; the selection runs from the smaller to the
    // larger of its two ends, whichever way it was made.
    struct TextPosition {
        size_t row = 0;
        int offset = 0;
        friend auto operator<=>(const TextPosition &, const TextPosition &) = default;
    };
    void setSelection(std::optional<TextPosition> anchor, std::optional<TextPosition> focus);
    std::optional<TextPosition> selectionAnchor() const { return m_anchor; }
    std::optional<TextPosition> selectionFocus() const { return m_focus; }
    bool hasSelectedRange() const { return m_anchor && m_focus && *m_anchor != *m_focus; }
    // The link text view through which the selection is the application's
    // one selection (`LinkTextView::selecting`); never shown.
    const LinkTextView *textView() const { return m_textView.get(); }
    // A press placed a caret and moves now extend the selection.
    bool selectionDragging() const { return m_draggingSelection; }
    // The last press was no row's: the canvas left it to the transcript's
    // background, with its release.
    bool pressPassedOn() const { return m_pressPassedOn; }
    // The last press was the content's own: a link, a picture, a block's
    // control, a press on the selection, or one that selected text (a
    // double, triple or shift click, a drag). Its release leaves the
    // keyboard here; any other click in the transcript hands it back to
    // the chat's composer.
    bool pressKeptByContent() const { return m_pressKept || hasSelectedRange(); }
    // The selected text: the rows' pieces joined by blank lines, without
    // word joiners; nothing for no selection or a caret.
    std::optional<QString> selectedText() const;
    void selectAll();
    void copySelection() const;
    // The text a row offers to selection, find and accessibility: the
    // characters it draws for prose, bubble and code rows, nothing else.
    std::optional<QString> rowText(size_t index) const;
    // The text position under a canvas point, or the nearest text row's end.
    std::optional<TextPosition> textPositionAt(QPointF point);
    // The selection's rectangles in a row, as the canvas washes them: each
    // line from the selection's first character on it to its last, without
    // the blanks a selected line ends in. Lines before the last reach the
    // text's right edge, and the last does too when the selection goes on
    // into a later row. Stacked lines meet on device pixels, without a
    // seam or an overlap.
    std::vector<QRectF> selectionRects(size_t index);
    // The same for a code row's text set on its own (its live cell's), in
    // the text's coordinates.
    std::vector<QRectF> codeSelectionRects(const std::string &key, const CanvasRow::Code &code, int from, int to, bool extendLast);
    // Whether the selection goes on into a row after this one.
    bool selectionContinuesPast(size_t index) const;
    // The canvas rectangle of a range of a row's text: the union of the
    // plates a find match over it would have. None for an empty range or
    // one that runs past the text.
    std::optional<QRectF> rangeRect(const std::string &key, int location, int length);

    // Find matches the canvas paints over its rows' text, by row key.
    struct Highlight {
        int location = 0;
        int length = 0;
        bool current = false;
        friend bool operator==(const Highlight &, const Highlight &) = default;
    };
    void setFindHighlights(std::unordered_map<std::string, std::vector<Highlight>> highlights);
    const std::unordered_map<std::string, std::vector<Highlight>> &findHighlights() const { return m_highlights; }
    // The plates behind a row's find matches: per line, hugging the
    // capitals of the match's font with a padding of up to 4 points above
    // and below, and a point wider than the match on each side.
    std::vector<FindChip> findPlates(size_t index);
    // The same for a code row's text set on its own (its live cell's), in
    // the text's coordinates.
    std::vector<FindChip> codeFindPlates(const std::string &key, const CanvasRow::Code &code, const std::vector<Highlight> &highlights);
    // The text a row held to its lines was last drawn from, when it was cut short.
    std::optional<QString> cutText(const std::string &key) const
    {
        const auto found = m_shownLines.find(key);
        if (found == m_shownLines.end() || !found->second.text || found->second.text == found->second.source) return std::nullopt;
        return found->second.text->text();
    }

    // Link targets a row's text carries, with their canvas rectangles.
    std::vector<std::pair<QString, QRectF>> linkRects(size_t index);
    // A row's canvas top and height.
    std::optional<std::pair<double, double>> rowPosition(const std::string &key) const;
    // The part of a header row a click toggles, in canvas coordinates:
    // its chevron, title and chip. None for a row that is not a header.
    std::optional<QRectF> headerTitleBox(const std::string &key) const;
    // The status row's resting glyph is not drawn while the live one
    // shows over it (or lifted away from it).
    void setStatusGlyphHidden(bool hidden);
    bool statusGlyphHidden() const { return m_statusGlyphHidden; }
    // The share (0 to 1) of a canvas rectangle that drawn row content
    // covers: the lines of text, code boxes, bubbles and block views.
    double inkFraction(const QRectF &rect);

    // Forgets a row's typeset text: a row measured off screen (by the
    // backfill) does not push the rows on screen out of the cache.
    void releaseTypeset(const std::string &key);
    static constexpr size_t typesetCacheLimit = 400;
    static constexpr size_t typesetEvictionBatch = 100;
    size_t typesetCount() const { return m_typesets.size(); }

    // Layout checks for the diagnostics, over the rows that meet the canvas
    // band [top, bottom): text rows whose reserved height and typeset text
    // differ by more than `tolerance`, header titles left without room, and
    // block views that want another height than their row holds. Nothing
    // changes but the typeset cache.
    struct InkFinding {
        size_t row = 0;
        std::string key;
        double reserved = 0;
        double ink = 0;
        int drawnLength = -1; // -1: the row draws no text of its own
        std::string why;
        // How far the room is off: a text row's reserved height less its
        // ink, a header's room for its title less the title's whole height.
        double slack = 0;
        // Prose laid out through the fallback text layout.
        bool fallback = false;
    };
    struct CardMisfit {
        size_t row = 0;
        std::string key;
        double rowHeight = 0;
        double viewWants = 0;
    };
    struct LayoutAudit {
        std::vector<InkFinding> ink;
        int skipped = 0;
        std::vector<CardMisfit> cards;
    };
    LayoutAudit auditLayout(double top, double bottom, double tolerance);
    // Islands that do not stand right, one finding each, in island order:
    // a cell left for a row that is gone (no `row`), one that cannot be
    // seen, one off its row by more than a point, and one whose view wants
    // another height than its row's (no `why`; a cell's content measured).
    struct IslandFinding {
        std::optional<size_t> row;
        std::string key;
        double rowHeight = 0;
        std::optional<double> viewWants;
        std::optional<double> slack;
        std::string why;
    };
    std::vector<IslandFinding> islandDiagnostics() const;

    // The accessibility interfaces of the rows, made when first asked for
    // and dropped at every feed change.
    QAccessibleInterface *accessibleRow(size_t row, const std::function<QAccessibleInterface *(size_t)> &make);
    QAccessibleInterface *accessibleRowIfMade(size_t row) const;

    // Islands: live cells the transcript lays over rows that need a view
    // of their own, framed at their rows across the column. The canvas
    // does not draw a row an island shows; it keeps the row's hit tests.
    struct Island {
        // Held weakly: its owner may drop a cell the canvas still lists.
        QPointer<QWidget> view;
        std::string key;
        double y = 0;
        double height = 0;
    };
    // Makes `islands` the island set: views no longer in it are taken off
    // the canvas (hidden; their owner keeps or drops them), the others
    // framed and shown.
    // Views put in place ahead of their reveal (see `prepareIslands`) are
    // revealed here, whether or not they are in the new set; then
    // `onIslandsChanged` hears of it.
    void updateIslands(std::vector<Island> islands);
    const std::vector<Island> &islands() const { return m_islands; }
    // Puts the islands' cells that are not on the canvas yet in place,
    // framed at their rows and laid out, but drawing nothing, so that no
    // new cell shows at a wrong size or place: the next `updateIslands`
    // reveals them. A cell already fading (not fully opaque) is only
    // framed. Before the canvas first drew, and unless `force`, does
    // nothing. True when it put a cell in place.
    bool prepareIslands(const std::vector<Island> &islands, bool force);
    const std::vector<QPointer<QWidget>> &preparedIslands() const { return m_preparedIslands; }
    bool hasDrawn() const { return m_hasDrawn; }
    std::function<void()> onIslandsChanged;
    // Why an island cannot be seen where it stands: "hidden" (it or a
    // view round it), "alpha 0.50" (not fully opaque), "frame WxH" (under
    // a point wide or high); nothing when it can.
    static std::optional<std::string> islandProblem(const QWidget *view);
    // Moves the islands to their rows after heights or places changed.
    void syncIslandPositions();
    // The rows drawn by a block view or shown by a live cell within 800 points of the visible band
    // [top, top + height), in feed order; y and height are the row's own.
    struct IslandRow {
        size_t index = 0;
        std::string key;
        double y = 0;
        double height = 0;
    };
    std::vector<IslandRow> visibleIslandRows(double top, double height) const;
    // The same rows of a feed not installed yet, drawn with `offset` and
    // seen from `top`: what a reload would bring into view.
    static std::vector<IslandRow> islandRowsNear(const std::vector<CanvasRow> &feed, double offset, double top, double height);
    // The whole canvas, its cells with it, drawn at this opacity: a first
    // placement stays unseen at 0 until its new cells are ready.
    void setAlphaValue(double alpha);
    double alphaValue() const { return m_alphaValue; }
    // A menu of `items`, then, when there are any, a separator and
    // `further`: the one shape of the canvas's block, selection, link and
    // picture menus. The menu takes the actions.
    using OwnedMenu = tamb::OwnedMenu;
    static OwnedMenu makeMenu(QWidget *parent, const QList<QAction *> &items, const QList<QAction *> &further = {});
    // The code row that scrolls sideways under the pointer, and who hears
    // when it changes (none: the pointer left the code rows).
    const std::optional<std::string> &hoveredCodeRowKey() const { return m_hoveredCodeRowKey; }
    std::function<void(const std::optional<std::string> &key)> onCodeRowHover;
    void clearCodeRowHover();
    // Sideways scrolling of a code row from outside (its live scroller):
    // clamped to how far its lines reach past the box.
    void setCodeScrollOffset(const std::string &key, double offset);
    double codeScrollRange(const std::string &key);
    // A code row was scrolled sideways on the canvas (the wheel).
    std::function<void(const std::string &key, double offset)> onCodeScrolled;

    // The outline of a group's box at its place in the group, in `rect`:
    // the header rows' and the member cells' one drawing.
    void paintGroupBox(QPainter &painter, GroupBoxPosition position, const QRectF &rect) const;
    // Fills a rounded plate, the part of it in `exposed`, as one fill
    // would. The raster engine hands a fill of 96 spans or more to the
    // global thread pool and sleeps until the pool is done; on a busy
    // machine that sleep, and the pool's threads preempting the main thread
    // on its own core, cost a scroll step more than the fill itself. So a
    // tall plate is filled in bands of whole device lines, each of fewer
    // spans: a few lines where the corners curve (many spans a line), more
    // along the straight sides (three a line).
    static void fillPlate(QPainter &painter, const QRectF &box, double radius, const QBrush &brush, const QRectF &exposed);
    // A header's chevron column at a reading size, round(size - 1) + 1: it
    // grows with the text, and the rows in a group's box keep clear of it.
    static double chevronColumnWidth(double bodySize);
    // Where a group's box lies across the column, from its left and right
    // edges: the header rows' box, which a member cell's outline lines up
    // with at every text size. Its leading edge is the chevron column's.
    static double groupOutlineLeading(double bodySize);
    static double groupOutlineTrailing();
    bool dark() const { return m_dark; }

    // The cursor the canvas claims at a point: the pointing hand over a
    // picture, a link, an inline image or a block's button, the I-beam
    // over text; nothing elsewhere (headers, dividers, the margins, code
    // scrolled out of its box), where the arrow of the views around shows.
    std::optional<Qt::CursorShape> cursorAt(QPointF point) const override;

    // A click on a header row: true when it was taken.
    std::function<bool(const std::string &key)> onHeaderClick;
    // The inline image drawn under a point, if any (it drags out as a file).
    std::shared_ptr<const RichImage> imageAtPoint(QPointF point);
    // The row whose block menu shows now: its code plate is drawn in its open tint.
    void setMenuRow(std::optional<std::string> key);
    const std::optional<std::string> &menuRow() const { return m_menuRow; }
    // The picture a selection drag shows and where it lies: the selected
    // lines within 60 points above and below the visible part, clipped to
    // it, drawn without the selection's wash; a blank 80 by 20 around the
    // press when none of them shows.
    std::pair<QPixmap, QRectF> selectionDragImage(QPointF press);
    // How far a code row that keeps its lines is scrolled sideways.
    double codeScrollOffset(const std::string &key) const { return codeOffset(key); }

    // The live cell of a code row sets and draws its text with the
    // canvas's own typesetter, so its lines fall where the drawn row's do
    // and its height is the row's. Coordinates are the text's: its first
    // line's left edge at x 0, its top at y 0. The room inside a code box
    // around its text is the row's own (`sidePadding`, `endPadding`).
    struct CodeTextSize {
        double height = 0;
        // The widest line, and how far it reaches past the room the box gives it.
        double widest = 0;
        double overflow = 0;
    };
    CodeTextSize codeTextSize(const std::string &key, const CanvasRow::Code &code);
    // Draws the text (its colours once landed, a read's numbers before it)
    // from `origin`; `clip` bounds coloured text, `plainClip` the plain.
    void paintCodeText(QPainter &painter, const std::string &key, const CanvasRow::Code &code, QPointF origin, const QRectF &clip,
                       const QRectF &plainClip);
    // The bands behind the lines that carry a line wash, in the text's
    // coordinates, and their colours: across the plate, or along each
    // line's text and its padding where the row's washes follow the text.
    std::vector<std::pair<QRectF, QColor>> codeLineWashes(const std::string &key, const CanvasRow::Code &code);
    // The caret offset at a point of the text, and the rectangles of a range.
    int codeTextOffsetAt(const std::string &key, const CanvasRow::Code &code, QPointF point);
    // The character under a point of the text (not the nearest caret), as
    // a double or a secondary click names it.
    int codeCharacterAt(const std::string &key, const CanvasRow::Code &code, QPointF point);
    std::vector<QRectF> codeTextRangeRects(const std::string &key, const CanvasRow::Code &code, int from, int to);
    // The word around an offset of a row's text, as a double click takes it.
    static std::pair<int, int> wordAt(const QString &text, int at);
    // The line around an offset, as a triple click takes it: from after the
    // line break before it through the one after it.
    static std::pair<int, int> lineAt(const QString &text, int at);
    // Counts a press at a canvas point: 1, then 2 and 3 for presses near it
    // within the double-click interval. A live cell over a row counts its
    // presses here too, so a click that makes a row live and the clicks
    // after it on its cell are one run. A press the canvas passes on to a
    // cell counts once.
    int countPress(QPointF point);
    // The clock the double-click interval is measured on (the system's unless a test steps one).
    void setClickClock(Clock &clock) { m_clickClock = &clock; }
    // A selection dragged to a canvas point past the viewport's top or
    // bottom edge scrolls the view towards it (`onAutoscroll`).
    void autoscrollTowards(QPointF point);
    // A selection drag starts or ends, on the canvas or in a live cell
    // over it: announced as the text gesture's `began` and `ended`, from
    // the canvas.
    void setSelectionDragging(bool dragging);
    // The part of the selection in a row of the feed, as UTF-16 offsets.
    std::optional<std::pair<int, int>> selectionInRow(size_t index) const { return selectedRangeInRow(index); }
    // The feed index of a row.
    std::optional<size_t> rowIndexOf(const std::string &key) const;
    // The selection's wash: brighter while the transcript has the focus.
    QColor selectionWash() const;

    // A click on the status row's glyph, within 60 points of the column's
    // left edge (the view goes to the end).
    std::function<void()> onStatusClick;
    // A click on a bubble row (folding).
    std::function<void(const std::string &key)> onBubbleClick;
    // The context menu of a row; `selection` is the selected text when the
    // menu is the selection's, `link` the target under the pointer, and
    // `lead` (when set) puts the entries of what lies under the pointer (a
    // picture's) first, the row's own entries following after a separator.
    using MenuLead = std::function<void(QMenu &menu)>;
    std::function<void(const std::string &key, const QPoint &globalPosition, const std::optional<QString> &selection,
                       const std::optional<QString> &link, const MenuLead &lead)>
        onRowMenu;
    // The file a link names, for its drag: a dragged link leaves as
    // rendered prose's links do (`LinkTextView::linkDragPayload`): as its
    // file with the line it names, or as a web, mail or ftp address; any
    // other link selects text instead.
    std::function<std::optional<AssistantLinkFile>(const std::string &link)> resolveLinkFile;
    // Where the commit hashes in the text resolve and open; without one
    // there is no commit hover.
    std::function<std::shared_ptr<const CommitHoverSource>()> commitHover;
    // The commit references of a row's text with their rectangles in the canvas.
    std::vector<std::pair<std::string, QRectF>> commitRects(size_t index);
    // A released click on a link: `otherPane` when Ctrl or Shift was held.
    std::function<void(const QString &target, bool otherPane)> onLink;
    // What a row that draws no text of its own copies (a header, a hosted row).
    std::function<std::optional<QString>(const std::string &key)> onHostedCopy;
    // A press anywhere on the canvas.
    std::function<void()> onPress;
    // A drag past the viewport's edge asks the view to scroll by this many points.
    std::function<void(double delta)> onAutoscroll;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Typeset;
    // The typeset rows are kept for at most `typesetCacheLimit` rows: past
    // it, the oldest `typesetEvictionBatch` go (set again when next drawn).
    // Trimmed only where no typeset text is in use: before a paint, a
    // measurement and after a new feed.
    std::unique_ptr<Typeset> &typesetSlot(const std::string &key);
    void trimTypesets();
    // `grid`: code, whose lines keep to a `CodeLineGrid` wrapped or not.
    Typeset &typeset(const std::string &key, const QString &text, const QFont &font, double width, bool wrap, bool note = false,
                     double lineGap = 0, double rowGap = 0, bool grid = false);
    // A code row's text as its plate sets it, in a column `width` wide.
    Typeset &codeTypeset(const std::string &key, const CanvasRow::Code &code, double width);
    Typeset &typesetRich(const std::string &key, const std::shared_ptr<const AttrString> &text, double width);
    double clampedHeight(const Typeset &text, int maxLines) const;
    QFont bodyFont() const;
    QFont codeFont() const;
    QFont smallFont() const;
    // A seam divider's label: the system font at 12 points, 6 points clear
    // above and below it.
    static QFont dividerFont();
    static constexpr double dividerVerticalPadding = 6;
    // A header title's ink: red for a failed call, else the label's faint ink.
    QColor headerTitleInk(const CanvasRow::Header &header) const;
    // A header's one line from a baseline, cut with an ellipsis at `room`; its width.
    double paintHeaderLine(QPainter *painter, const CanvasRow::Header &header, QPointF baseline, double room) const;
    // Where a header's title goes: its left edge after the chevron and the
    // symbol, the room it has before the chip, and whether it wraps.
    struct HeaderTitle {
        // Where the chevron and the title start, from the column's left edge.
        double chevron = 0;
        double left = 0;
        double room = 0;
        bool wraps = false;
        // Room above and under the title's lines: more inside a grouped box.
        double top = 2;
        double bottom = 2;
    };
    HeaderTitle headerTitle(const CanvasRow::Header &header, double width) const;
    // `plates`: find's plates of a bubble or a code row, which lie over its plate (and a code row's line washes) and under its text.
    void paintRow(QPainter &painter, const CanvasRow &row, double top, const QRectF &exposed, const std::vector<FindChip> &plates = {});
    // A text row's typeset text and where its text starts on the canvas.
    // Where a row's text lies: typeset text, or a block view's own text
    // (`block`, with `text` none) in the block's box.
    struct TextFrame {
        Typeset *text = nullptr;
        QPointF origin;
        QRectF clip;
        const AssistantBlockView *block = nullptr;
    };
    std::optional<TextFrame> textFrame(size_t index);
    int caretOffset(const TextFrame &frame, QPointF point) const;
    int characterOffset(const TextFrame &frame, QPointF point) const;
    std::vector<QRectF> textRangeRects(const TextFrame &frame, int from, int to) const;
    std::vector<QRectF> rangeLineRects(const TextFrame &frame, int from, int to, bool extendLast) const;
    std::vector<FindChip> highlightRects(const TextFrame &frame, const std::vector<Highlight> &highlights) const;
    std::optional<std::pair<int, int>> selectedRangeInRow(size_t index) const;
    bool pointInSelection(QPointF point);
    // False when no row takes the press: it is the background's.
    bool pressAt(QPointF point, Qt::KeyboardModifiers modifiers, int clicks);
    void keepSelectionFocus();
    // The press is the content's own (`pressKeptByContent`), and the
    // application's press record says so.
    void keepPress();
    void updateCommitHover(QPointF point);
    // Hands a drag or release to the live cell that took the press it
    // follows; true when it went there.
    bool passToPressedCell(QMouseEvent *event);
    void reconcileSelection(const std::vector<CanvasRow> &previous);
    // After a new feed: marks for painting the bands of the rows that
    // changed, and from the first row that moved or changed height down to
    // the canvas's end; all of it when the width or the room above short
    // content changed, or either feed is empty.
    void redrawChangedRows(const std::vector<CanvasRow> &previous, bool widthChanged, double previousBottomOffset);
    std::optional<QString> linkAt(QPointF point);
    std::shared_ptr<const RichImage> imageAt(const TextFrame &frame, QPointF point) const;
    // The block view under a point, and the point in its box.
    std::optional<std::pair<std::shared_ptr<AssistantBlockView>, QPointF>> blockAt(QPointF point) const;
    // Image tiles (an image block's, a bubble's attachments): where they
    // sit, their decoded images, and how they paint.
    std::vector<QRectF> tileBoxes(const CanvasRow &row, double top);
    std::shared_ptr<const RichImage> tileImage(const std::string &rowKey, size_t index, const CanvasRow::ImageTile &tile);
    // A bubble's pictures: thumbnails in a strip above its plate, wrapped
    // in the column less its margins, each line ending at the plate's
    // trailing edge. The strip's height takes the 6 points down to the
    // plate; none without pictures.
    WrapResult bubbleStrip(const std::string &rowKey, const CanvasRow::Bubble &bubble, double measure);
    double bubbleStripHeight(const std::string &rowKey, const CanvasRow::Bubble &bubble, double measure);
    // Drags the selected text out, showing the selection as it lies on
    // screen (without its wash) from where it was pressed.
    void startDragOut(const QString &text, QPointF press);
    // The row and tile of a decoded picture of an image row at a point.
    std::optional<std::pair<size_t, int>> imageTileAt(QPointF point);
    // How far a code row that keeps its lines is scrolled sideways, and how
    // far it can be (0 when its lines fit).
    double codeOffset(const std::string &key) const;
    double codeOverflow(size_t index);
    // Washes across `washLeft` to `washRight`, or along each line's text
    // where the row's washes follow it; none without `washes`.
    void paintCodeLines(QPainter &painter, const std::string &key, const CanvasRow::Code &code, QPointF origin, const QRectF &clip,
                        const QRectF &plainClip, bool washes, double washLeft, double washRight);
    void scrollCodeSideways(const std::string &key, double delta);

    std::vector<CanvasRow> m_feed;
    std::unordered_map<std::string, size_t> m_indexByKey;
    std::unordered_map<std::string, std::unique_ptr<Typeset>> m_typesets;
    std::deque<std::string> m_typesetOrder;
    double m_bottomOffset = 0;
    double m_contentHeight = 0;
    double m_topMargin = 0;
    // The link text view the canvas's selection is the application's one
    // selection through; never shown.
    std::unique_ptr<LinkTextView> m_textView;
    std::optional<TextPosition> m_anchor;
    std::optional<TextPosition> m_focus;
    bool m_draggingSelection = false;
    // A press inside the selection that has not moved 4 points yet.
    std::optional<QPointF> m_pendingSelectionDrag;
    // Set only while the drag picture of the selection is drawn.
    bool m_suppressSelectionWash = false;
    std::optional<QString> m_pendingLink;
    // A press on an inline image that has not moved 4 points yet.
    std::shared_ptr<const RichImage> m_pendingImage;
    QPointF m_pendingImagePress;
    QRectF m_pendingImageFrame; // where the pressed picture lies, which its drag picture covers
    bool m_commitHovered = false; // the canvas has pointed the shared commit hover at itself
    std::string m_pendingImageRow;
    std::optional<int> m_pendingImageOffset; // an inline image's character; none for a tile
    QPointF m_pendingLinkPress;
    int m_clickCount = 0;
    Clock *m_clickClock;
    std::optional<std::chrono::steady_clock::time_point> m_lastClickTime;
    QPointF m_lastClickPoint;
    quint64 m_lastPressStamp = 0;
    // While the canvas hands its press to a live cell; the cell then takes
    // the drag and the release that follow, which come to the canvas.
    bool m_passingPress = false;
    QPointer<QWidget> m_pressedCell;
    // The last press was left to the views behind the canvas (its background).
    bool m_pressPassedOn = false;
    bool m_pressKept = false;
    std::unordered_map<std::string, std::vector<Highlight>> m_highlights;
    // A row's text with the current find match in black, kept while the
    // match and the text it was made from stay.
    struct CurrentMatchText {
        std::shared_ptr<const AttrString> source;
        int location = 0;
        int length = 0;
        std::shared_ptr<const AttrString> text;
    };
    std::unordered_map<std::string, CurrentMatchText> m_currentMatchTexts;
    // The key and text a row's prose is set under: its own, or, with the
    // current match in it, the copy that inks the match black (set under
    // a key of its own, so the row's plain setting stays as it is).
    std::pair<std::string, std::shared_ptr<const AttrString>> drawnText(const std::string &rowKey, const std::string &setKey,
                                                                        const std::shared_ptr<const AttrString> &text);
    // A prose row held to `maxLines` lines whose text runs on: the text
    // cut so that its last line ends in "…" within the width; the text
    // itself when it fits.
    struct ShownLines {
        std::shared_ptr<const AttrString> source;
        double width = 0;
        int maxLines = 0;
        bool dark = false;
        std::shared_ptr<const AttrString> text;
    };
    std::unordered_map<std::string, ShownLines> m_shownLines;
    std::shared_ptr<const AttrString> shownLines(const std::string &key, const std::shared_ptr<const AttrString> &text, double width, int maxLines);
    bool m_statusGlyphHidden = false;
    void dropAccessibleRows();
    std::unordered_map<size_t, unsigned> m_accessibleRows;
    double m_columnWidth = 600;
    double m_bodySize = 14;
    bool m_dark = false;
    // Sideways scrolling of code rows: their offsets, and the gate that
    // tells a sideways swipe over code from a scroll of the transcript.
    // The block views' code (a notice's fences, an open member's body, a
    // call's output) has no scroll view of its own: it is painted on the
    // canvas, and this gate routes its gestures as the live code cell's
    // scroll view routes its own, one gesture at a time.
    std::unordered_map<std::string, double> m_codeOffsets;
    CodeScrollGate<std::shared_ptr<QWheelEvent>> m_codeGate;
    std::optional<std::string> m_codeGestureRow;
    std::optional<std::string> m_menuRow;
    struct TileImage {
        std::size_t payloadSize = 0;
        std::string payloadHead;
        std::shared_ptr<const RichImage> image;
    };
    std::unordered_map<std::string, TileImage> m_tileImages;
    // The thumbnail sizes of a bubble's pictures (the placeholder's for
    // one that does not decode), kept while its pictures stay, so the
    // geometry a pointer move asks for decodes nothing.
    struct BubbleStripSizes {
        std::vector<std::pair<std::size_t, std::string>> payloads;
        std::vector<WrapSize> sizes;
    };
    std::unordered_map<std::string, BubbleStripSizes> m_bubbleStripSizes;
    std::vector<Island> m_islands;
    std::vector<QPointer<QWidget>> m_preparedIslands;
    bool m_hasDrawn = false;
    double m_alphaValue = 1;
    std::unordered_map<std::string, size_t> m_islandIndex;
    std::optional<std::string> m_hoveredCodeRowKey;
    void frameIslands();
    void claimsMoved();
    void updateCodeRowHover(QPointF point);
    Connection m_imagesDecoded;
};

} // namespace tamb
