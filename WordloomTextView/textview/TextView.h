#pragma once

#include "WordloomTextView/base/HorizontalEdgeInsets.h"
#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/events/EngineSignal.h"
#include "WordloomTextView/layout/Typesetter.h"
#include "WordloomTextView/layoutmanager/TextLayoutManagerDelegates.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextAttributes.h"
#include "WordloomTextView/textview/TextViewDelegate.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPointF>
#include <QRectF>
#include <QRegion>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QMenu;
class QMimeData;
class QPainter;

namespace wordloom {

class CursorView;
class EmphasisManager;
class EngineClock;
class GlideFrameDriver;
class MultiStorageDelegate;
class TextContentView;
class WindowPaintPacer;
class TextDocumentSurface;
class TextLayoutManager;
class TextStorage;
class TextStorageDelegate;
class WLUndoManager;
struct AnyTextAttachment;

// The granularity of the current mouse selection.
enum class CursorSelectionMode { character, word, line };

// Margins kept between a revealed range and the edges of the visible band.
struct RevealMargin {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

// Bands at the top and bottom of the viewport that the text scrolls under
// (a bar lying over the text): the document begins `top` below the
// viewport's top and scrolls until its end lies `bottom` above the
// viewport's foot; reveals keep within the band between them.
struct VerticalContentInsets {
    double top = 0;
    double bottom = 0;
    friend bool operator==(const VerticalContentInsets &, const VerticalContentInsets &) = default;
};

// The editable text view of the engine: a scroll area whose document is a
// TextStorage laid out by a TextLayoutManager, with the selections of a
// TextSelectionManager, emphasis layers and its own undo history.
//
// Coordinates: "document coordinates" have their origin at the top-left of
// the whole laid-out document (the view's frame); the visible rect is the
// part of the document the viewport shows. Every change of the text that
// counts as an edit goes through replaceCharacters(); setting `string`,
// setText() (and its UTF-16 and UTF-8 forms) and setTextStorage() replace
// the document wholesale.
//
// Commands are virtual so that a subclass can override any of them and call
// the base; commands that send follow-up commands send them to the view
// itself. Main thread only.
class TextView : public QAbstractScrollArea,
                 public TextLayoutManagerDelegate,
                 public TextLayoutView,
                 public TextSelectionManagerDelegate {
public:
    static constexpr const char *textWillChangeNotificationName = "com.Wordloom.TextView.TextWillChangeNotification";
    static constexpr const char *textDidChangeNotificationName = "com.Wordloom.TextView.TextDidChangeNotification";

    // One replacement: `string` replaces `range`.
    struct Edit {
        TextRange range;
        std::u16string string;
    };

    // A reveal or anchor request waiting for the viewport to have a size.
    struct RevealPlacement {
        TextRange range;
        bool center = false;
        bool forceCenter = false;
    };
    struct AnchorPlacement {
        TextOffset offset = 0;
        double delta = 0;
    };
    using Placement = std::variant<RevealPlacement, AnchorPlacement>;

    TextView(const QString &string, const QFont &font, const QColor &textColor, double lineHeightMultiplier, bool wrapLines,
             bool isEditable, bool isSelectable, double letterSpacing, bool useSystemCursor, TextViewDelegate *delegate,
             QWidget *parent = nullptr, EngineClock *clock = nullptr);
    ~TextView() override;

    // --- Document ---
    QString string() const;
    void setString(const QString &string);
    void setText(const QString &text);
    // The same for UTF-16 units held elsewhere, copied once. (A file's
    // bytes decoded straight into a storage: TextStorage::filled, then
    // setTextStorage.)
    void setUtf16Text(std::u16string_view text);
    void setTextStorage(std::shared_ptr<TextStorage> storage);
    TextStorage *textStorage() const { return m_textStorage.get(); }
    std::shared_ptr<TextStorage> sharedTextStorage() const { return m_textStorage; }
    TextRange documentRange() const;
    MultiStorageDelegate *storageDelegate() const { return m_storageDelegate.get(); }
    void addStorageDelegate(TextStorageDelegate *delegate);
    void removeStorageDelegate(TextStorageDelegate *delegate);

    // --- Collaborators ---
    // These, the viewport, the document surface, the scroll origin, the
    // visible rect, the document size and the font are what views beside
    // the text ask of it:
    // asked once the view's destructor has begun, each reports a
    // self-repair and answers with nothing (see hasEnded).
    TextLayoutManager *layoutManager() const
    {
        if (m_ended) [[unlikely]]
            return askedAfterEnd("its layout manager"), nullptr;
        return m_layoutManager.get();
    }
    TextSelectionManager *selectionManager() const
    {
        if (m_ended) [[unlikely]]
            return askedAfterEnd("its selection manager"), nullptr;
        return m_selectionManager.get();
    }
    EmphasisManager *emphasisManager() const
    {
        if (m_ended) [[unlikely]]
            return askedAfterEnd("its emphasis manager"), nullptr;
        return m_emphasisManager.get();
    }
    TextContentView *contentView() const { return m_contentView; }
    QWidget *viewport() const
    {
        if (m_ended) [[unlikely]]
            return askedAfterEnd("its viewport"), nullptr;
        return QAbstractScrollArea::viewport();
    }
    // The widget that spans the whole document and hosts the content view,
    // the emphasis overlay and the caret views.
    QWidget *documentSurface() const;
    // Whether Qt can scroll the document surface by moving its pixels: no
    // widget stands over the viewport and nothing dims it.
    bool surfaceMovesByBlit() const;
    // What widgets stacked above the surface cover of the viewport, in its
    // points; none when Qt moves no pixels of the surface at all (it is not
    // opaque, or an effect lies on the way).
    std::optional<QRegion> surfaceCover() const;
    WLUndoManager *undoManager() const { return m_undoManager.get(); }
    void adoptUndoManager(std::shared_ptr<WLUndoManager> manager);
    void setUndoManager(std::shared_ptr<WLUndoManager> manager) { adoptUndoManager(std::move(manager)); }
    EngineClock &clock() const { return *m_clock; }
    GlideFrameDriver &glideDriver() const { return *m_glideDriver; }
    TextViewDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(TextViewDelegate *delegate) { m_delegate.reset(delegate); }

    // Posted before a replacement's first storage change and after its last.
    EngineSignal<TextView &> textWillChange;
    EngineSignal<TextView &> textDidChange;
    // Posted after a frame of the vertical glide moved the drawn rows from
    // document y `fromY` down by `step` points (and the glide's `thresholdY`),
    // so that columns drawn beside the text can move theirs alike.
    EngineSignal<double, double, int> glidingPixelsMoved;
    // Posted first in the view's destructor, while the view is whole: what
    // watches it from outside (a column beside its text, an event filter on
    // it or its viewport) lets go here. Later the view is only a QWidget,
    // whose destructor still sends it events and deletes its children.
    EngineSignal<TextView &> aboutToBeDestroyed;
    // True from the first step of the view's destructor, before
    // aboutToBeDestroyed: its collaborators go with it, so a watcher letting
    // go leaves their callbacks to them. Asking the view anything else from
    // then on is a fault that the accessors above report.
    bool hasEnded() const { return m_ended; }

    // --- Settings ---
    const TextAttributes &typingAttributes() const { return m_typingAttributes; }
    // The document's base font and colour (applied to the whole text).
    QFont font() const;
    void setFont(const QFont &font);
    QColor textColor() const;
    void setTextColor(const QColor &color);
    // Widths of a space between tab stops (four unless set).
    int tabColumns() const;
    void setTabColumns(int columns);
    double lineHeight() const;
    double overscrollAmount() const { return m_overscrollAmount; }
    void setOverscrollAmount(double amount);
    double overscrollPoints() const { return m_overscrollPoints; }
    void setOverscrollPoints(double points);
    // The text keeps the offset it is scrolled to from its top when the
    // insets change (as far as the new range allows).
    VerticalContentInsets contentInsets() const { return m_contentInsets; }
    void setContentInsets(VerticalContentInsets insets);
    std::function<void()> automaticScrollToVisibleHandler;
    double obscuredRightInset = 0;
    double obscuredLeftInset = 0;
    RevealMargin revealMargin;
    std::optional<Placement> placementAwaitingViewport;
    bool viewportCaretPlacementPending = false;
    double lastLaidOutHeight = -1;
    bool wrapLines() const;
    void setWrapLines(bool wrap);
    double wrapIndentUnit() const;
    void setWrapIndentUnit(double unit);
    double letterSpacing() const { return m_letterSpacing; }
    void setLetterSpacing(double spacing);
    // The kern typing attribute, 0 when there is none.
    double kern() const;
    void setKern(double kern);
    bool isEditable() const { return m_isEditable; }
    void setEditable(bool editable);
    bool isSelectable() const { return m_isSelectable; }
    void setSelectable(bool selectable);
    HorizontalEdgeInsets edgeInsets() const;
    void setEdgeInsets(HorizontalEdgeInsets insets);
    HorizontalEdgeInsets textInsets() const;
    void setTextInsets(HorizontalEdgeInsets insets);
    double iBeamLeftClearance() const { return m_iBeamLeftClearance; }
    void setIBeamLeftClearance(double clearance);
    bool allowsUndo = true;
    QString contentType;

    static TextAttributes defaultTypingAttributes() { return {}; }

    // --- Replacement ---
    virtual void replaceCharacters(const std::vector<Edit> &edits, bool skipUpdateSelection = false, bool skipScroll = false);
    void replaceCharacters(std::vector<TextRange> ranges, const std::u16string &string, bool skipUpdateSelection = false,
                           bool skipScroll = false);
    void replaceCharacters(TextRange range, const std::u16string &string, bool skipUpdateSelection = false, bool skipScroll = false);

    // --- Scrolling to visible ---
    virtual void scrollSelectionToVisible();
    bool selectionsFitViewport();
    virtual void centerSelectionInVisibleArea();
    void scrollToRange(TextRange range, bool center = false, bool forceCenter = false);
    void scrollToAnchor(TextOffset offset, double delta);
    std::optional<AnchorPlacement> viewportAnchor();
    bool scrollConverging(int passes, double timeout, const std::function<std::optional<QPointF>()> &target);
    QRectF clearBand() const;
    // The visible rect less the content insets: where the text is in full
    // view.
    QRectF textBand() const;
    struct Shift {
        double dx = 0;
        double dy = 0;
    };
    static Shift nearestShift(const QRectF &rect, const QRectF &band, const RevealMargin &margin);
    // The document point shown at the viewport's top-left, and moving it
    // (above the document, at −top, while a top inset shows its start).
    QPointF scrollOrigin() const;
    void scrollToPoint(QPointF origin);
    QPointF constrainedOrigin(QPointF origin) const;

    // --- Layout and viewport ---
    // The layout step of the view (the platform view's layout()).
    virtual void performLayout();
    void layoutIfNeeded();
    bool needsLayoutFlag() const { return m_needsLayout; }
    QRectF visibleRect() const override;
    std::optional<TextRange> visibleTextRange() const override;
    bool updateFrameIfNeeded();
    void updatedViewport();
    QSizeF documentSize() const
    {
        if (m_ended) [[unlikely]]
            return askedAfterEnd("its document size"), QSizeF();
        return m_frameSize;
    }
    // The rows within `band` (document coordinates, across its width) where
    // the surface paints at the text's resting places rather than riding a
    // vertical glide: line backgrounds, selections, caret lines, emphases
    // (as last laid out). Moving the glide's pixels drags them along.
    std::vector<QRectF> restingDecorationRows(const QRectF &band) const;
    // Moves the surface's pixels from `fromY` down (document coordinates)
    // by `dy` whole points, and redraws what that drags along: what rests
    // there, the carets, and the rows resting above `thresholdY` that the
    // moved ones overlap. A held fragment host is told, so the rows that
    // end where their pixels went mark nothing. False when Qt cannot move
    // the surface's pixels.
    bool moveGlidingPixels(double thresholdY, double fromY, double dy);

    // --- Keyboard and text input ---
    bool isFirstResponder() const { return m_isFirstResponder; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isOptionPressed() const { return m_isOptionPressed; }
    bool isCommandPressed() const { return m_isCommandPressed; }
    virtual void keyDown(QKeyEvent *event);
    virtual void keyUp(QKeyEvent *event);
    // Runs the command bound to a name of the key-binding table ("moveLeft:"
    // and the like); false for a name no command has.
    bool doCommandBySelector(std::string_view selector);
    // The command a key event is bound to, or empty.
    static std::string_view commandForKey(int key, Qt::KeyboardModifiers modifiers);

    virtual void insertNewline();
    virtual void insertNewlineIgnoringFieldEditor();
    virtual void insertTab();
    virtual void insertText(const std::u16string &string, TextRange replacementRange);
    virtual void insertText(const std::u16string &string);
    virtual void setMarkedText(const std::u16string &string, TextRange selectedRange, TextRange replacementRange);
    virtual void unmarkText();
    TextRange selectedRange() const;
    TextRange markedRange() const;
    bool hasMarkedText() const;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    std::optional<std::u16string> attributedSubstring(TextRange proposedRange, TextRange *actualRange) const;
    // In global (screen) coordinates.
    QRectF firstRect(TextRange range, TextRange *actualRange);
    TextOffset characterIndex(QPointF globalPoint);

    // --- Deletion, clipboard, kill ring, transposition ---
    virtual void deleteBackward();
    virtual void deleteBackwardByDecomposingPreviousCharacter();
    virtual void deleteForward();
    virtual void deleteWordBackward();
    virtual void deleteWordForward();
    virtual void deleteToBeginningOfLine();
    virtual void deleteToBeginningOfParagraph();
    virtual void deleteToEndOfLine();
    virtual void deleteToEndOfParagraph();
    virtual void deleteCommand();
    virtual void copy();
    virtual void cut();
    virtual void paste();
    virtual void yank();
    virtual void yankAndSelect();
    virtual void transpose();
    virtual void undo();
    virtual void redo();

    // --- Movement and select commands ---
    virtual void moveUp();
    virtual void moveUpAndModifySelection();
    virtual void moveDown();
    virtual void moveDownAndModifySelection();
    virtual void moveLeft();
    virtual void moveLeftAndModifySelection();
    virtual void moveRight();
    virtual void moveRightAndModifySelection();
    virtual void moveForward();
    virtual void moveForwardAndModifySelection();
    virtual void moveBackward();
    virtual void moveBackwardAndModifySelection();
    virtual void moveWordLeft();
    virtual void moveWordLeftAndModifySelection();
    virtual void moveWordRight();
    virtual void moveWordRightAndModifySelection();
    virtual void moveToLeftEndOfLine();
    virtual void moveToLeftEndOfLineAndModifySelection();
    virtual void moveToRightEndOfLine();
    virtual void moveToRightEndOfLineAndModifySelection();
    virtual void moveToBeginningOfParagraph();
    virtual void moveToBeginningOfParagraphAndModifySelection();
    virtual void moveToEndOfParagraph();
    virtual void moveToEndOfParagraphAndModifySelection();
    virtual void moveToBeginningOfDocument();
    virtual void moveToBeginningOfDocumentAndModifySelection();
    virtual void moveToEndOfDocument();
    virtual void moveToEndOfDocumentAndModifySelection();
    virtual void pageUp();
    virtual void pageDown();
    virtual void pageUpAndModifySelection();
    virtual void pageDownAndModifySelection();
    virtual void selectAll();
    virtual void selectLine();
    virtual void selectWord();

    // --- Mouse ---
    CursorSelectionMode cursorSelectionMode = CursorSelectionMode::character;
    std::optional<QPointF> mouseDragAnchor;
    void unmarkTextIfNeeded();
    void selectColumns(QPointF pointA, QPointF pointB);
    void startAutoscrollTimer();
    void stopAutoscrollTimer();
    bool isAutoscrollTimerActive() const;
    void extendSelection(TextOffset offset);
    void dragSelect(TextOffset from, TextOffset to);
    void applyAttachmentAction(const AnyTextAttachment &attachment);
    TextRange rangeOfWord(TextOffset offset) const;
    // Scrolls so that the document point comes into view (the autoscroll of
    // a drag past the viewport's edge); true when it scrolled.
    virtual bool autoscroll(QPointF documentPoint);

    // --- Drag and drop ---
    bool isDragging() const { return m_isDragging; }
    CursorView *draggingCursorView() const;
    // The text a drag of the current selections carries: every selection
    // in location order, joined with the document's line ending.
    std::u16string draggedText() const;
    // Places or hides the drop caret at a document point.
    void updateDropCaret(QPointF documentPoint);
    void removeDropCaret();
    // Inserts dropped text at the drop caret; false when nothing was dropped.
    bool performDrop(const QMimeData &data, bool fromThisView, bool copy);

    // --- Drawing ---
    // Paints what lies behind the text: line backgrounds, selections, the
    // current-line highlight, and emphasis marks below the text.
    virtual void drawDocument(QPainter &painter, const QRectF &dirtyRect);
    virtual QMenu *menuForEvent(QContextMenuEvent *event);

    // --- Delegate conformances ---
    void layoutManagerHeightDidUpdate(double newHeight) override;
    void layoutManagerMaxWidthDidChange(double newWidth) override;
    TextAttributes layoutManagerTypingAttributes() override { return m_typingAttributes; }
    QSizeF textViewportSize() override;
    void layoutManagerYAdjustment(double adjustment) override;
    void setNeedsLayout() override;
    void setNeedsDisplay() override;
    double frameHeight() const override { return m_frameSize.height(); }
    void setNeedsDisplayInRect(const QRectF &rect) override;
    double estimatedLineHeight() override;

    // The width of a space in the current font.
    double spaceWidth() const;
    // From viewport (widget) to document coordinates and back.
    QPointF documentPoint(QPointF viewportPoint) const;
    QPointF viewportPoint(QPointF documentPoint) const;

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    // The mouse handlers of the engine, with the click count worked out and
    // the location in document coordinates.
    struct MouseInput {
        QPointF point;
        Qt::KeyboardModifiers modifiers;
        Qt::MouseButton button = Qt::LeftButton;
        int clickCount = 1;
    };
    virtual void mouseDown(const MouseInput &input);
    virtual void mouseDragged(const MouseInput &input);
    virtual void mouseUp(const MouseInput &input);

private:
    friend class TextDocumentSurface;
    friend class TextViewAccessible;

    // Reports that the view was asked for `what` after its end began.
    [[gnu::cold]] void askedAfterEnd(const char *what) const;
    void makeCollaborators(bool wrapLines, double lineHeightMultiplier, bool useSystemCursor);
    void installStorage(std::shared_ptr<TextStorage> storage);
    void applyTypingAttributesToStorage();
    void scheduleLayout();
    void syncScrollBars();
    void syncDocumentSurface();
    // Moves the surface to `to` in the viewport, its drawn pixels along where
    // nothing covers them.
    void moveSurface(QPoint to);
    // While the owner's display link runs this view's glide frames, the
    // window's paints wait for the next frame (WindowPaintPacer): the
    // window's pacer then, else null.
    WindowPaintPacer *pacePaints();
    // Holds the surface's place and size while one key runs: the key's end
    // moves the surface, then sizes it, once, so that Qt moves its drawn
    // pixels rather than drawing the text again.
    class SurfaceHold {
    public:
        explicit SurfaceHold(TextView &view);
        ~SurfaceHold();
        SurfaceHold(const SurfaceHold &) = delete;
        SurfaceHold &operator=(const SurfaceHold &) = delete;

    private:
        TextView &m_view;
        bool m_outer;
    };
    // How far the scroll bar runs: the document and both insets, less the
    // viewport.
    double verticalScrollRange() const;
    void relayout();
    void redisplay();

    // Replacement helpers
    bool isValidLocation(TextOffset location) const;
    bool isUniformCaretEdit(const std::vector<Edit> &edits, bool skipUpdateSelection);
    void applyTypingAttributes(TextRange inserted);
    struct HorizontalGlidePlan;
    struct VerticalGlidePlan;
    std::optional<HorizontalGlidePlan> captureHorizontalGlidePlan(TextRange range, const std::u16string &string, bool skipUpdateSelection);
    void applyHorizontalGlidePlan(const HorizontalGlidePlan &plan);
    std::optional<VerticalGlidePlan> captureVerticalGlidePlan(TextRange range, const std::u16string &string, bool skipUpdateSelection);
    void applyVerticalGlidePlan(const VerticalGlidePlan &plan);
    std::optional<QPointF> revealOrigin(const QRectF &start, const QRectF &target, const QRectF &band, bool center);

    // Input helpers
    void runMovement(TextSelectionManager::Direction direction, TextSelectionManager::Destination destination, bool extend,
                     bool animated);
    void updateModifierState(Qt::KeyboardModifiers modifiers);
    void updateCursorShape(QPointF viewportPoint);
    void discardInputMethodComposition();
    void keepMarkedTextAndEndComposition();
    std::vector<AnyTextAttachment> attachmentsSelectedExactly();

    // Editing helpers
    void deleteSelections(TextSelectionManager::Direction direction, TextSelectionManager::Destination destination);
    void insertKilledStrings(const std::vector<std::u16string> &strings);

    // Mouse helpers
    int clickCountForPress(QPointF viewportPoint, bool doubleClickEvent);
    void autoscrollTick();
    bool pressStartsTextDrag(QPointF documentPoint) const;
    void beginTextDrag();

    std::shared_ptr<TextStorage> m_textStorage;
    std::unique_ptr<MultiStorageDelegate> m_ownStorageDelegate;
    WeakRef<MultiStorageDelegate> m_storageDelegate;
    std::unique_ptr<TextLayoutManager> m_layoutManager;
    std::unique_ptr<TextSelectionManager> m_selectionManager;
    std::unique_ptr<EmphasisManager> m_emphasisManager;
    std::shared_ptr<WLUndoManager> m_undoManager;
    std::unique_ptr<GlideFrameDriver> m_glideDriver;
    TextDocumentSurface *m_surface = nullptr;
    TextContentView *m_contentView = nullptr;
    EngineClock *m_clock = nullptr;
    WeakRef<TextViewDelegate> m_delegate;

    TextAttributes m_typingAttributes;
    double m_overscrollAmount = 0.5;
    double m_overscrollPoints = 0;
    VerticalContentInsets m_contentInsets;
    double m_letterSpacing = 1;
    bool m_isEditable = true;
    bool m_isSelectable = true;
    double m_iBeamLeftClearance = 0;
    bool m_isFirstResponder = false;
    bool m_isOptionPressed = false;
    bool m_isCommandPressed = false;
    bool m_isDragging = false;
    bool m_ended = false;
    bool m_needsLayout = false;
    bool m_layoutScheduled = false;
    bool m_inInputMethodEvent = false;
    bool m_holdsSurface = false;
    bool m_surfaceSyncWaiting = false;
    QSizeF m_frameSize;

    struct MouseState;
    std::unique_ptr<MouseState> m_mouse;
    QPointer<CursorView> m_draggingCursorView;
};

} // namespace wordloom
