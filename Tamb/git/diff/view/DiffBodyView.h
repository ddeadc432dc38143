#pragma once

#include "editor/commands/IndentUnit.h"
#include "editor/find/DiffFindEngine.h"
#include "editor/model/EditorTab.h"
#include "foundation/CursorProviding.h"
#include "foundation/StatesItsLineHeight.h"
#include "foundation/TextRange.h"
#include "foundation/ValidatesEditItems.h"
#include "git/diff/DiffDocument.h"
#include "git/diff/DiffSyntaxColoring.h"
#include "git/diff/view/DiffRowGeometry.h"

#include <QtGui/QTextBlock>
#include <QtWidgets/QPlainTextEdit>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QTimer;

namespace tamb {

class Clock;
class UndoManager;
class WorkItem;

// The text of an open diff: every row one line. When the diff is editable,
// context and addition rows (lines of the file's buffer) take edits;
// removal and hunk rows never do.
//
// Every way text can change (keys, input method, paste, cut, drop, the
// context menu, accessibility) goes through one gate, `requestEdit`, which
// refuses an edit that touches a locked row or that the host cannot place
// in the buffer, before the view shows anything: the widget itself is
// read-only to Qt, and only the gate writes into it.
class DiffBodyView final : public QPlainTextEdit,
                           public DiffRowGeometry,
                           public CursorProviding,
                           public StatesItsLineHeight,
                           public ValidatesEditItems,
                           public DiffFindText {
public:
    enum class Origin { AtStart = 0, AtEnd = 1, Selection = 2 };

    explicit DiffBodyView(QWidget *parent = nullptr);
    ~DiffBodyView() override;

    // The rows shown and, for each, its line's range in the text (line
    // feed included); the text is the rows' texts joined by line feeds.
    void showRows(std::vector<DiffDocument::Row> rows, bool editable, bool dark);
    const std::vector<DiffDocument::Row> &rows() const override { return m_rows; }
    const std::vector<TextRange> &lineRanges() const { return m_lineRanges; }
    bool isEditableDiff() const { return m_editable; }
    // The shown text trails a multi-range edit the buffer took.
    bool awaitingRows() const { return m_awaitingRows; }
    // The text as the rows hold it. The widget shows a copy in which a
    // carriage return (which Qt would take for a line break) is drawn as
    // nothing; positions are the same in both.
    const QString &bodyText() const { return m_text; }
    // Takes rows and line ranges that already match the text (after a
    // re-diff that agrees with what was typed).
    void adoptRows(std::vector<DiffDocument::Row> rows);

    // Text an input method is composing, shown in the caret's row but held
    // by neither the text nor the buffer until it commits; empty when none.
    const QString &preeditText() const { return m_preedit; }
    bool hasPreedit() const { return m_preeditBlock >= 0; }
    // Tells the input method that the composition it was making is gone
    // (the text under it changed); the application's input method by
    // default.
    std::function<void()> resetInputMethod;

    // The gate: applies `replacement` over `range` of the text when every
    // row it touches is editable and the host maps it into the buffer;
    // else refuses (beep, flash, announcement). True when applied.
    bool requestEdit(TextRange range, const QString &replacement, Origin origin);
    // Shows a change the buffer already took (undo, another tab) in place,
    // when it lies on editable rows; false leaves it to the re-diff.
    bool patch(TextRange range, const QString &replacement);
    // Puts carets (empty ranges) or one selection at text ranges.
    void placeCarets(const std::vector<TextRange> &ranges);

    // Several editable pieces of one selection (islands) or several carets:
    // one text at each, applied by the host to the buffer at once.
    bool requestMultiEdit(const std::vector<TextRange> &ranges, const QString &replacement);

    // Host hooks.
    // Whether an edit of the text range can be placed in the buffer.
    std::function<std::optional<TextRange>(TextRange range)> bufferRangeOf;
    // An edit already shown, to be applied to the buffer.
    std::function<void(TextRange bufferRange, const QString &replacement, Origin origin)> onEdit;
    // The rows were brought in step with an edit shown in place, without a
    // re-diff: `lineCountChange` lines more (or fewer) from the buffer line
    // `firstNewLine` on.
    std::function<void(int lineCountChange, int firstNewLine)> onRowsEdited;
    // Edits at several buffer ranges; the body text follows from the re-diff.
    std::function<bool(const std::vector<TextRange> &bufferRanges, const QString &replacement)> onMultiEdit;
    // A line command of the tab's (Shift-Tab sends "shift left").
    std::function<bool(DiffLineCommand)> onLineCommand;
    std::function<void()> onActivate;
    std::function<void(int line)> onJumpToSource;
    // Items the window adds at the top of the context menu (asking the
    // assistant about the selection); the menu takes them over.
    std::function<QList<QAction *>()> selectionAskItems;
    UndoManager *tabUndo = nullptr;
    // The Edit menu's Undo and Redo follow the tab's own history: enabled
    // exactly when it can undo or redo, disabled without one.
    std::optional<bool> editItemEnabled(std::string_view action) const override;
    // The context menu as it opens now: the ask items, then the edit items.
    QMenu *makeContextMenu();

    // The clock of the view's timers (the refusal flash, the wrap width);
    // null: the system's.
    void setClock(Clock *clock) { m_clock = clock; }
    // The refusal feedback at a text location.
    void refuseEdit(std::ptrdiff_t location);
    std::optional<size_t> refusedRow() const override { return m_refusedRow; }
    // What the last refusal told assistive technology.
    const QString &lastAnnouncement() const { return m_announcement; }
    int refusalCount() const { return m_refusals; }
    static constexpr int kFlashMilliseconds = 350;

    // Carets besides the text cursor, each an empty range.
    const std::vector<std::ptrdiff_t> &extraCarets() const { return m_extraCarets; }
    void setExtraCarets(std::vector<std::ptrdiff_t> carets);
    // Selections besides the text cursor's, when every range placed was
    // non-empty (occurrences selected together); typing replaces them all.
    const std::vector<TextRange> &extraSelectedRanges() const { return m_extraSelections; }
    // Every caret and selection, in text order.
    std::vector<TextRange> caretRanges() const;
    // The text of every selected range, in text order (islands join up).
    QString selectedText() const;
    // A selection that spans removed or hunk rows becomes its islands, the
    // stretches on editable rows (adjacent ones joined); one that touches
    // none becomes a caret, off the locked rows. Run when a drag ends and
    // after a selection move from the keyboard.
    void splitSelectionIntoIslands();
    // Where a caret one editable row above (`up`) the topmost caret, or
    // below the caret that ends last, lands, at the same column clamped to
    // the row; none when no editable row lies that way or a caret already
    // starts there.
    std::optional<std::ptrdiff_t> caretAbove(bool up) const;

    // The caret indicators shown now, one per caret on an editable row, in
    // viewport coordinates; none unless the diff is editable, focused and its
    // window active. Qt's own text cursor is never drawn.
    std::vector<QRect> caretFrames() const;
    // The indicator widgets (the pool never shrinks; those not needed are
    // hidden).
    const std::vector<QWidget *> &caretIndicators() const { return m_caretViews; }
    size_t caretsInUse() const { return m_caretsInUse; }
    void refreshCarets();

    // Where the pointer is an I-beam: one band per visible editable row (in
    // viewport coordinates), cut to the visible area; removal and hunk rows
    // have none, so the arrow shows there.
    struct CursorRegion {
        std::ptrdiff_t row = -1;
        DiffDocument::Row::Kind kind = DiffDocument::Row::Kind::Context;
        QRectF rect;
    };
    std::vector<CursorRegion> cursorRegions() const;
    Qt::CursorShape cursorAt(const QPoint &viewportPoint) const;
    // The window's cursor arbiter asks in the body's own coordinates.
    std::optional<Qt::CursorShape> cursorAt(QPointF point) const override;
    double fontDefaultLineHeight() const override { return lineHeight(); }

    // Moves the text by pixels (down when positive): whole rows through the
    // scroll bar, the rest by lifting the viewport, so a position lands
    // where it is asked to, not on the nearest row.
    void scrollByPixels(qreal dy);
    int subRowOffset() const { return m_subRow; }
    // Where the screen's top lies in the whole text, in pixels, and a
    // scroll there (every row is shown first, so a place never laid out
    // is reached too).
    qreal scrollY() const;
    // Scrolls as little as shows the row with `room` pixels above and
    // below it.
    void revealRow(size_t row, qreal room);
    void scrollToY(qreal y);
    // Every scroll, by the scroll bars or by pixels.
    std::function<void()> onScrolled;
    // A wheel step without precise deltas: three lines of 1.2 times the
    // font's line height, rounded.
    int wheelStep() const;

    std::optional<size_t> rowAt(std::ptrdiff_t location) const;
    // The file's line a point of the viewport stands for: its row's new
    // line, else the next row's that has one, else the nearest earlier.
    std::optional<int> newLineNumber(const QPoint &viewportPoint) const;
    bool rowIsEditable(size_t row) const;
    // A row's line in body coordinates (where it shows on screen), and its
    // height.
    std::optional<QRectF> rowRect(size_t row) const;
    QRectF blockRect(const QTextBlock &block) const override;
    QPointF contentOrigin() const { return contentOffset(); }
    QTextBlock firstShownBlock() const override { return firstVisibleBlock(); }

    // The file's indentation; Tab inserts one unit.
    IndentUnit indentSpec;
    // A tab reaches the next multiple of `columns` spaces of the font, in
    // this font and every later one.
    void setTabColumns(int columns);

    // What find searches: the text as shown. A match is selected as it is,
    // also on a removed or hunk row (typing over it is then refused there).
    std::u16string_view findText() const override;
    TextRange findSelection() const override;
    void selectFindMatch(TextRange match) override;
    void showFindMatches(const std::vector<TextRange> &matches) override;
    void focusFindText() override;
    const std::vector<TextRange> &findMatches() const { return m_findMatches; }

    // Syntax colours of both sides, laid over the rows as they scroll into
    // view; none leaves the text in the body's own colour.
    void setSpans(std::shared_ptr<const DiffSyntaxColoring::SideSpans> spans);
    const std::shared_ptr<const DiffSyntaxColoring::SideSpans> &spans() const { return m_spans; }

    // How a row's line stands: rows are 1.2 lines tall; hunk rows 1.45
    // (1.05 when a separator and a header pair up), a header after a
    // separator lifted by half its height.
    RowLine rowLine(size_t row) const override;
    qreal lineHeight() const;

    // Which of the changed rows a new document's rows replace: old rows
    // [oldLower, oldUpper) became new rows [newLower, newUpper); none when
    // the lists are equal.
    struct RowSplice {
        size_t oldLower = 0;
        size_t oldUpper = 0;
        size_t newLower = 0;
        size_t newUpper = 0;
        friend bool operator==(const RowSplice &, const RowSplice &) = default;
    };
    static std::optional<RowSplice> rowSplice(const std::vector<DiffDocument::Row> &before,
                                              const std::vector<DiffDocument::Row> &after);
    static constexpr size_t kSpliceRowsAtLeast = 400;
    // Takes new rows in place of the shown ones: nothing to do when they
    // are equal ("unchanged"); only the changed stretch replaced when the
    // diff is long (at least 400 rows), the change is at most half of it
    // and an unchanged row follows ("spliced"). "full" changes nothing:
    // the caller shows the rows anew.
    enum class ApplyKind { Full, Spliced, Unchanged };
    ApplyKind spliceRows(std::vector<DiffDocument::Row> &rows);
    // Between two diffs cut at the row limit, a change that added rows
    // pushed as many off the end (or, removing rows, brought new ones in):
    // the change's rows (`middle`, with an unchanged row after it) and how
    // many rows the end loses or gains. Shifts of up to 64 rows are tried.
    struct CutSplice {
        RowSplice middle;
        size_t droppedAtEnd = 0;
        size_t revealedAtEnd = 0;
    };
    static constexpr size_t kCutShiftsTried = 64;
    static std::optional<CutSplice> cutSplice(const std::vector<DiffDocument::Row> &before,
                                              const std::vector<DiffDocument::Row> &after, const RowSplice &change);

    // A long diff shows its first screen and 2000 points below it at once,
    // and the rest over the next turns of the event loop, 6000 points of
    // rows at a time, so no turn holds the main thread for a frame; a
    // scroll to a place not laid in yet lays the rows in down to it, and
    // anything that needs every row (an edit, carets, new rows) finishes it.
    static constexpr qreal kLayoutAheadPoints = 2000;
    static constexpr qreal kBackfillPoints = 6000;
    // How many rows from `from` on fill `points` (at least one while any
    // is left).
    size_t rowsWithin(size_t from, qreal points) const;
    size_t shownRowCount() const { return m_loadedRows; }
    bool isBackfilling() const { return m_loadedRows < m_rows.size(); }
    void finishBackfill();

    // Long lines wrap at the view's width, each wrapped line as tall as a
    // row, and never narrower than 50 (a narrower view shows the text's
    // start); off, the text scrolls sideways.
    void setWraps(bool wraps);
    bool wraps() const { return lineWrapMode() != QPlainTextEdit::NoWrap; }
    static constexpr int kLeastWrapWidth = 50;
    // A live resize of a wrapping diff re-wraps once it pauses this long
    // (on the view's clock).
    static constexpr int kWrapWidthDelayMilliseconds = 120;
    bool wrapWidthPending() const;
    // The viewport width the text is wrapped at now.
    int wrappedAtWidth() const { return m_wrapLaidOutWidth; }
    // The line-number column beside the text.
    void setColumn(DiffRowColumn *column) override { m_gutter = column; }
    QWidget *columnParent() override { return this; }
    void columnPressed() override;
    void columnWidthChanged() override { relayoutGutter(); }
    void setDark(bool dark);
    bool dark() const override { return m_dark; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    void placeText(TextRange range, const QString &replacement);
    // Whether the gate would take an edit of the range (without making it).
    bool canEditAt(TextRange range) const;
    void showPreedit(int position, const QInputMethodEvent &event);
    void clearPreedit();
    // A composition the text changed under is dropped, and its input method
    // told, so that it does not go on composing against text that moved.
    void abandonPreedit();
    void resumeDragSelection();
    void scheduleWrapWidth();
    void applyWrapWidth();
    void showDragIslands();
    // Deletes the selection, else at each caret the cluster (or, with
    // `word`, the word piece) before or after it, through the edit gate.
    void deleteAt(bool backward, bool word = false);
    void typeText(const QString &text);
    void cutSelection();
    void copySelection() const;
    void paste();
    void keepCaretOnEditableRows();
    void relayoutGutter();
    void refreshColours();
    void backfill(size_t rows);
    void backfillThrough(qreal y);
    qsizetype loadedEnd(size_t rows) const;
    std::optional<TextRange> graphemeRange(std::ptrdiff_t location, bool backward) const;
    // What a word deletion at `location` takes, as in the editor.
    std::optional<TextRange> wordDeletionRange(std::ptrdiff_t location, bool backward) const;
    Origin originFor(TextRange range) const;

    QString m_text;
    std::vector<DiffDocument::Row> m_rows;
    std::vector<TextRange> m_lineRanges;
    bool m_editable = false;
    bool m_dark = false;
    bool m_writing = false;
    bool m_adjustingCaret = false;
    int m_travel = 0;
    // A horizontal move lands at the near edge of the next editable row
    // (its start going forward, its end going back), not at the column.
    bool m_nearEdge = false;
    std::optional<size_t> m_refusedRow;
    Clock *m_clock = nullptr;
    std::shared_ptr<WorkItem> m_refusalWork;
    QString m_announcement;
    int m_refusals = 0;
    std::vector<TextRange> m_findMatches;
    std::vector<std::ptrdiff_t> m_extraCarets;
    std::vector<TextRange> m_extraSelections;
    // A multi-range edit went to the buffer and could not be shown in
    // place: until the new rows land, the shown text trails the buffer and
    // takes no further edit (its positions would miss).
    bool m_awaitingRows = false;
    int m_patches = 0;
    DiffRowColumn *m_gutter = nullptr;
    std::shared_ptr<const DiffSyntaxColoring::SideSpans> m_spans;
    std::pair<int, int> m_colouredBlocks{-1, -1};
    size_t m_loadedRows = 0;
    mutable std::optional<qreal> m_lineHeight;
    mutable QFont m_lineHeightFont;
    int m_tabColumns = 4;
    void applyTabColumns();
    QTimer *m_backfill = nullptr;
    // Pixels of the top row scrolled out above the viewport's top.
    int m_subRow = 0;
    // The same before rounding to pixels, so steps never drift.
    qreal m_subRowExact = 0;
    bool m_pixelScrolling = false;
    // The width long lines were last wrapped at, and the pending update of
    // it while a resize goes on.
    int m_wrapLaidOutWidth = 0;
    bool m_wrapWidthInitialized = false;
    std::shared_ptr<WorkItem> m_wrapWidthWork;
    // A drag selecting: where it started and where it is now, which the
    // islands shown during it hide from Qt's own cursor.
    bool m_dragging = false;
    int m_dragAnchor = -1;
    int m_dragPosition = -1;
    // The composition shown: its block, its text and the caret within it.
    int m_preeditBlock = -1;
    QString m_preedit;
    int m_preeditCursor = 0;
    std::vector<QWidget *> m_caretViews;
    size_t m_caretsInUse = 0;
    QTimer *m_blink = nullptr;
    bool m_blinkOn = true;
};

} // namespace tamb
