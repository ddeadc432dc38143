#pragma once

#include "WordloomTextView/base/HorizontalEdgeInsets.h"
#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/base/WeakRef.h"
#include "WordloomTextView/events/EngineSignal.h"
#include "WordloomTextView/selection/TextSelection.h"

#include <QColor>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace wordloom {

class CursorTimer;
class TextLayoutManager;
class TextStorage;
class TextView;

// What the selection manager asks of its text view. Held weakly.
class TextSelectionManagerDelegate : public WeaklyReferenced {
public:
    virtual ~TextSelectionManagerDelegate() = default;
    // The characters of the lines the visible rect spans, or none.
    virtual std::optional<TextRange> visibleTextRange() const = 0;
    // Redraw the whole text view, or the part of it in `rect` (document
    // coordinates).
    virtual void setNeedsDisplay() = 0;
    virtual void setNeedsDisplayInRect(const QRectF &rect) = 0;
    virtual double estimatedLineHeight() = 0;
};

// The selections of one text view, each a TextSelection (an empty range is
// a caret), with the carets' views and blink, the colours and switches of
// selection drawing, the current-line highlight, the glides and the caret
// float. The text view routes every selection change through it.
//
// Offsets are UTF-16 units of the text storage. The manager holds its
// selections and its blink timer; its layout manager, storage, view and
// delegate are held weakly. Main thread only.
class TextSelectionManager {
public:
    enum class Destination { character, word, line, visualLine, page, document };
    enum class Direction { up, down, forward, backward };

    static constexpr const char *selectionChangedNotificationName = "com.Wordloom.TextSelectionManager.TextSelectionChangedNotification";

    TextSelectionManager(TextLayoutManager *layoutManager, TextStorage *textStorage, TextView *textView,
                         TextSelectionManagerDelegate *delegate, bool useSystemCursor);
    virtual ~TextSelectionManager();
    TextSelectionManager(const TextSelectionManager &) = delete;
    TextSelectionManager &operator=(const TextSelectionManager &) = delete;

    // --- Settings ---
    QColor insertionPointColor() const { return m_insertionPointColor; }
    void setInsertionPointColor(const QColor &color);
    bool highlightSelectedLine = true;
    // Turns the caret line's band on or off on screen at once: the band is
    // placed on the caret's line, and the rows it covered or covers now are
    // drawn again, without waiting for the caret to move.
    void setHighlightSelectedLine(bool highlight);
    QColor selectedLineBackgroundColor;
    QColor selectionBackgroundColor;
    bool useSystemCursor() const { return m_useSystemCursor; }
    void setUseSystemCursor(bool use);
    const std::vector<TextRange> &suppressedSelectionRanges() const { return m_suppressedSelectionRanges; }
    void setSuppressedSelectionRanges(const std::vector<TextRange> &ranges);
    HorizontalEdgeInsets edgeInsets() const { return m_edgeInsets; }
    void setEdgeInsets(HorizontalEdgeInsets insets);

    // --- Collaborators ---
    TextLayoutManager *layoutManager() const { return m_layoutManager.get(); }
    TextStorage *textStorage() const { return m_textStorage.get(); }
    void setTextStorage(TextStorage *storage);
    TextSelectionManagerDelegate *delegate() const { return m_delegate.get(); }
    CursorTimer &cursorTimer() { return *m_cursorTimer; }

    // --- Selections ---
    const std::vector<TextSelectionPtr> &textSelections() const { return m_textSelections; }
    std::vector<TextRange> selectedRanges() const;
    TextSelection *primarySelection() const { return m_primarySelection.lock().get(); }

    virtual void setSelectedRange(TextRange range);
    virtual void setSelectedRanges(const std::vector<TextRange> &ranges);
    virtual void addSelectedRange(TextRange range);
    virtual void removeCursors();
    virtual void reapplySelectionViews();
    virtual void updateSelectionViews(bool force = false, bool skipTimerReset = false, bool animated = false);
    void notifyAfterEdit(bool force, bool placingViews);
    void placeCaretsAfterReplacements(const std::vector<TextRange> &ranges, TextOffset insertLength);
    void didReplaceCharacters(TextRange range, TextOffset replacementLength);
    void removeDuplicateSelections();
    virtual void cancelCaretFloat();
    virtual void endRapidHorizontalMoves();

    // Posted (synchronously) with the manager after selection changes.
    EngineSignal<TextSelectionManager &> selectionChanged;

    // --- Movement ---
    void moveSelections(Direction direction, Destination destination, bool modifySelection, bool animated);
    TextRange rangeOfSelection(TextOffset offset, Direction direction, Destination destination, bool decomposeCharacters,
                               std::optional<double> suggestedXPos);
    virtual void noteHorizontalMove();

    // --- Glides and the caret float ---
    bool lineHighlightActive = false;
    double lineHighlightDisplayedY = 0;
    double lineHighlightHeight = 0;
    double lineHighlightTargetY = 0;
    double lineHighlightTargetHeight = 0;
    std::function<void(const QRectF &)> onLineHighlightGlide;
    std::function<std::vector<std::pair<TextRange, QColor>>(const QRectF &)> lineBackgroundProvider;
    bool lineHighlightGliding = false;
    bool slavingCaretToVGlide = false;
    bool caretFloating = false;
    int consecutiveVerticalMoves = 0;
    std::function<void()> onCaretFloatReconciled;
    // Told whenever a caret, band or selection glide starts, so that the
    // owner's frame driver runs.
    std::function<void()> onGlideStarted;
    bool horizontalMoveIsRapid = false;

    virtual bool shouldGlideCaret(double dx, double dy, bool sameRowNeedsRapidRepeat);
    virtual bool advanceGlides(double k);
    virtual bool advanceLineHighlight(double k);
    bool advanceSelectionGlides(double k);
    virtual bool anyGlideActive() const;
    bool anySelectionGlideActive() const;
    virtual void updateLineHighlight(bool animated);
    void glideLineHighlight(double fromY);
    virtual void reconcileCaretFloat();
    void slaveCaretToVerticalGlide();
    void glideCaret(double fromDX);
    void glideCaretFromY(double fromY);
    void followFragmentGlide(std::optional<double> previousCaretX);
    virtual std::optional<double> primaryCaretBottom() const;
    virtual std::optional<double> primaryCaretViewX() const;
    virtual std::optional<double> primaryCaretViewY() const;
    std::optional<TextOffset> primarySelectionRowGlideFrom() const;
    // Starts the edge or row glide of `selection` after an extending move
    // from the caret location `oldLocation`.
    void startSelectionGlide(TextSelection &selection, std::optional<TextOffset> oldLocation);

    // --- Drawing ---
    void drawSelections(QPainter &painter, const QRectF &rect);
    // The rows within `band` (across its width) where drawSelections paints
    // what does not ride a vertical glide: line backgrounds, selections and
    // the caret lines' band at the text's resting places, and the caret
    // line's band that glides at its own pace where it is drawn now.
    std::vector<QRectF> restingRows(const QRectF &band) const;
    std::vector<QRectF> fillRects(const QRectF &rect, const TextSelection &selection);

    // The media time the rapid-move test reads; the text view's clock.
    double currentTime() const;
    // The time window within which a horizontal move counts as key repeat.
    std::function<double()> rapidMoveWindow;

private:
    friend class TextView;

    bool repositionCursorSelection(TextSelection &selection, bool animated);
    void resetSystemCursorTimers();
    void removeCaretView(TextSelection &selection);
    // The frame of the first selection's caret or insertion indicator; none
    // without one.
    std::optional<QRectF> primaryCaretFrame() const;
    std::optional<double> xAt(TextOffset offset);
    void postSelectionChanged();
    void noteGlideStarted();
    void delegateSetNeedsDisplay();
    // Redraws where the selections, the carets' line highlight and the band
    // were drawn and where they are drawn now, rather than the whole view.
    void redisplaySelectionArea();
    // A part of what the selections draw: a band (a caret's line highlight,
    // the gliding band) looks the same for as long as it stays where it is.
    struct SelectionArea {
        QRectF rect;
        bool band = false;
        bool operator==(const SelectionArea &) const = default;
    };
    std::vector<SelectionArea> selectionDrawingArea() const;
    double spaceWidth() const;

    // Movement helpers
    TextRange horizontalPiece(TextOffset offset, Direction direction, Destination destination, bool decomposeCharacters);
    TextRange verticalPiece(TextOffset offset, Destination destination, bool up, std::optional<double> suggestedXPos);
    TextRange wordScan(TextOffset offset, bool forward);
    TextRange skipLeadingBlanks(TextRange piece);
    TextRange widenOverAttachments(TextRange piece);

    // Glide helpers
    bool glideGrows(const TextSelection &selection) const;
    double rowDistance(const TextSelection &selection);
    void invalidateGlideArea(TextSelection &selection);
    void applyVerticalGlideOffset(double dy);
    void invalidateStrip(double top, double bottom);

    // Drawing helpers
    void drawLineBackgrounds(QPainter &painter, const QRectF &rect, const std::vector<std::pair<TextRange, QColor>> &entries);
    void fillSelection(QPainter &painter, const QRectF &rect, TextSelection &selection);
    void drawBand(QPainter &painter, const QRectF &rect);
    void drawHighlightedLines(QPainter &painter, const QRectF &rect, std::vector<std::pair<TextOffset, std::pair<double, double>>> lines);
    std::vector<QRectF> edgeGlideRects(const QRectF &rect, const TextSelection &selection);
    std::vector<QRectF> rowGlideRects(const QRectF &rect, const TextSelection &selection);
    double frameWidth() const;

    QColor m_insertionPointColor;
    bool m_useSystemCursor = false;
    std::vector<TextRange> m_suppressedSelectionRanges;
    HorizontalEdgeInsets m_edgeInsets;
    std::vector<TextSelectionPtr> m_textSelections;
    std::weak_ptr<TextSelection> m_primarySelection;
    WeakRef<TextLayoutManager> m_layoutManager;
    WeakRef<TextStorage> m_textStorage;
    QPointer<TextView> m_textView;
    WeakRef<TextSelectionManagerDelegate> m_delegate;
    std::unique_ptr<CursorTimer> m_cursorTimer;
    double m_lastHorizontalMoveTime = 0;
    bool m_isUpdatingSelectionViews = false;
    // What selectionDrawingArea() was when the selections were last drawn.
    std::vector<SelectionArea> m_drawnSelectionArea;
};

} // namespace wordloom
