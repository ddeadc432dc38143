#pragma once

#include "editor/commands/IndentUnit.h"
#include "editor/find/CasePreserve.h"
#include "editor/model/OpenLanding.h"
#include "editor/view/HeldKeyRepeat.h"
#include "editor/view/MouseMoveOnce.h"
#include "editor/view/PaneDropZones.h"
#include "editor/view/RichTextCopy.h"
#include "foundation/ValidatesEditItems.h"

#include "WordloomTextView/events/EngineSignal.h"
#include "WordloomTextView/storage/LineEnding.h"
#include "WordloomTextView/textview/TextView.h"

#include <QList>
#include <QPointF>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QClipboard;
class QMenu;

namespace tamb {

class DefaultsStore;

// The application's editing view: the engine's TextView with the editor's
// typing aids (auto-indent, bracket and quote pairing, wrapping a selection),
// its own cut, copy and paste (rich copies, whole-line copy and cut,
// re-indented and case-preserving pastes), key routing (Home and End within
// the line, held arrow keys at the editor's caret speed, Escape), focus
// reports, pane drags, links and go to definition.
//
// The view talks to its owner (the editor host) only through the hooks and
// configuration fields below; a missing hook is skipped. Every editing aid
// acts on all carets of a multiple selection at once and steps aside for the
// engine's own behaviour whenever one of its conditions fails.
//
// Offsets are UTF-16 units of the view's string. Main thread only.
class EditorTextView : public wordloom::TextView, public ValidatesEditItems {
public:
    using TextOffset = wordloom::TextOffset;
    using TextRange = wordloom::TextRange;

    // A line that auto-indent left holding only blanks, the caret after them.
    struct PendingAutoIndent {
        TextOffset lineStart = 0;
        std::u16string indent;
        friend bool operator==(const PendingAutoIndent &, const PendingAutoIndent &) = default;
    };

    // The letter case of what a caret just deleted, for the next typed text.
    struct CaseHint {
        TextOffset location = 0;
        CasePreserve::Shape shape = CasePreserve::Shape::mixed;
        friend bool operator==(const CaseHint &, const CaseHint &) = default;
    };

    struct PendingLink {
        std::string target;
        QPointF downPoint;
    };
    struct PendingDefinition {
        TextOffset offset = 0;
        QPointF downPoint;
    };

    // A link under the pointer: what it opens, the whole link, and the part
    // that is underlined and shows the pointing hand.
    struct LinkHit {
        std::string target;
        TextRange range;
        TextRange destinationRange;
        friend bool operator==(const LinkHit &, const LinkHit &) = default;
    };

    // The title and enabling of an Undo or Redo menu item.
    struct MenuItemState {
        QString title;
        bool enabled = true;
        friend bool operator==(const MenuItemState &, const MenuItemState &) = default;
    };

    // --- Shared constants ---
    // The system clipboard (null without a GUI application).
    static QClipboard *pasteboard();
    // Opener (or quote) to closer: ( [ { " ' `.
    static const std::map<char16_t, char16_t> &wrapPairs();
    static const std::set<char16_t> &closerChars();
    static const std::set<char16_t> &quoteChars();
    // The arrow keys (Qt::Key_Left, Key_Right, Key_Down, Key_Up).
    static const std::set<int> &arrowKeyCodes();
    static constexpr const char *undoSelectorName = "undo:";
    static constexpr const char *redoSelectorName = "redo:";
    static const std::set<std::string> &defaultJumpableCaptureRoots();
    static const std::set<std::string> &cssJumpableCaptureRoots();

    // Makes the held-key repeater of every view created afterwards; without
    // one, views have no repeater and the system's key repeat moves the caret.
    static void setHeldKeyRepeatFactory(HeldKeyRepeatFactory factory);

    // The engine's constructor, arguments unchanged.
    EditorTextView(const QString &string, const QFont &font, const QColor &textColor, double lineHeightMultiplier, bool wrapLines,
                   bool isEditable, bool isSelectable, double letterSpacing, bool useSystemCursor,
                   wordloom::TextViewDelegate *delegate, QWidget *parent = nullptr, wordloom::EngineClock *clock = nullptr);
    ~EditorTextView() override;

    // --- State and hooks (in this order, with these initial values) ---
    std::function<QList<QAction *>()> selectionAskItems = [] { return QList<QAction *>(); };
    // Created on first use (see setHeldKeyRepeatFactory); may be null.
    HeldKeyRepeat *heldRepeat();
    CaretSpeed caretSpeed() const { return m_caretSpeed; }
    void setCaretSpeed(CaretSpeed speed);
    IndentUnit indentUnit;
    // The break Return inserts; none: the line ending the text uses.
    std::optional<wordloom::LineEnding> configuredLineEnding;
    std::function<void(bool)> onFocusChange;
    // The pointer in viewport coordinates, or none when it left.
    std::function<void(std::optional<QPointF>)> onHoverMove;
    bool markdownLinksEnabled() const { return m_markdownLinksEnabled; }
    void setMarkdownLinksEnabled(bool enabled);
    bool diffLinksEnabled() const { return m_diffLinksEnabled; }
    void setDiffLinksEnabled(bool enabled);
    bool definitionJumpEnabled = false;
    std::set<std::string> jumpableCaptureRoots = defaultJumpableCaptureRoots();
    bool identifierIncludesHyphen = false;
    std::function<bool(TextOffset)> isCommentAt;
    std::function<std::optional<std::string>(TextOffset)> captureNameAt;
    std::function<bool(TextOffset)> isDefinitionSiteAt;
    std::function<std::optional<TextRange>(TextOffset)> importSpecifierRangeAt;
    std::function<std::optional<TextRange>(TextOffset)> localDefinitionRangeAt;
    std::function<bool(const std::string &)> resolvePath = [](const std::string &) { return false; };
    // A followed link and where it lands: the other pane when Ctrl or Shift
    // is held as the click ends, else here.
    std::function<void(const std::string &, OpenLanding)> onOpenLink;
    std::optional<PendingLink> pendingLink;
    std::function<void(TextOffset)> onGoToDefinition;
    std::optional<PendingDefinition> pendingDefinition;
    std::optional<TextRange> hoveredLinkRange;
    std::optional<Qt::CursorShape> publishedCursor;
    bool isPublishing = false;
    double iBeamRightClearance = 0;
    std::function<void()> onSelectionSettled;
    MouseMoveOnce hoverMoves;
    bool hoverInside = false;
    std::function<bool()> onCancel;
    // A key or a mouse press of the user's arrives, before it is handled.
    std::function<void()> onUserInput;
    std::function<bool(QKeyEvent &)> completionKeyDown;
    // The editor's command keys (line, comment, multi-cursor commands):
    // true when the key ran a command. Asked after the completion popup.
    std::function<bool(QKeyEvent &)> commandKeyDown;
    std::function<void()> onDeleteFollow;
    bool isSelectingAll = false;
    std::function<void()> onPasteFollow;
    bool isPasting = false;
    std::optional<std::vector<CaseHint>> pendingCaseHints;
    std::function<std::optional<RichText>(TextRange)> highlightedAttributedString;
    // Bound by the host; unbound (null) zones answer pane drags with nothing.
    std::shared_ptr<PaneDropZones> splitDrop;
    // Whether a drag carries a pane payload; the host may swap in a test
    // that also checks the drag came from this process.
    std::function<bool(const QMimeData &)> paneDropPayload = [](const QMimeData &data) { return hasPaneDropPayloadFormats(data); };
    bool suppressDragAutoscroll = false;
    // The bands above and below the text that the pane's chrome covers
    // (the safe area): the text starts below the top one and scrolls on
    // under it; the bottom one is kept clear.
    void setSafeAreaInsets(double top, double bottom);
    // The column left of the viewport the line-number gutter stands in:
    // beside the text rather than over it, so that Qt scrolls the text by
    // moving its pixels (a widget over a scrolled one makes Qt paint it all).
    void setGutterInset(int width);
    int gutterInset() const { return m_gutterInset; }
    // The column right of the viewport the inline blame column stands in,
    // for the same reason.
    void setRightColumnInset(int width);
    int rightColumnInset() const { return m_rightColumnInset; }
    // The column at the right edge the overview ruler stands in while the
    // vertical scroll bar is hidden (the ruler otherwise lies over the
    // bar): the text stops short of it. The right margin is the wider of
    // this and the blame column's.
    void setRulerClearance(int width);
    int rulerClearance() const { return m_rulerClearance; }
    std::vector<PendingAutoIndent> pendingAutoIndent;
    bool trimmingAutoIndent = false;

    // Where the on/off settings ("autoCloseBrackets", "preserveCaseEnabled")
    // are read; null reads the registered defaults.
    void setDefaults(DefaultsStore *defaults) { m_defaults = defaults; }
    bool autoCloseBracketsEnabled() const;
    bool preserveCaseEnabled() const;

    // --- Typing aids ---
    void insertNewline() override;
    void insertTab() override;
    using wordloom::TextView::insertText;
    void insertText(const std::u16string &string, TextRange replacementRange) override;
    void deleteBackward() override;
    void deleteForward() override;
    void recordPendingAutoIndent();
    void trimPendingAutoIndent(bool keepCaretLines);
    void autoIndentSelectionChanged();
    void autoIndentTextChanged();
    // Several replacements as one edit, applied from the highest location
    // down so every range refers to the text before the edit.
    void applyReplacements(std::vector<Edit> replacements);
    bool deleteEmptyPairs();

    // --- Clipboard, case and undo titles ---
    void copy() override;
    void cut() override;
    void paste() override;
    void copySelectionOrLines();
    bool hasNonEmptySelection() const;
    std::vector<TextRange> caretLineRanges();
    void writeRichText(const std::vector<TextRange> &ranges, bool oneLineEach);
    bool pasteCasePreserving();
    std::optional<std::vector<CasePreserve::Shape>> captureCaseShapes(bool backward) const;
    void storeCaseHints(const std::optional<std::vector<CasePreserve::Shape>> &shapes);
    // "Undo"/"Redo" with the action name, and whether the item is enabled;
    // any other selector is enabled with an empty title.
    MenuItemState validateMenuItem(std::string_view selector) const;
    // The Edit menu's Undo and Redo as validateMenuItem gives them; its
    // other items are enabled.
    std::optional<bool> editItemEnabled(std::string_view action) const override;
    std::optional<std::string> editItemTitle(std::string_view action) const override;
    // The Ctrl+Z and Ctrl+Shift+Z guard: true when the key was consumed.
    bool performKeyEquivalent(QKeyEvent &event);

    // --- Keys, focus, scrolling and drops ---
    void keyDown(QKeyEvent *event) override;
    void keyUp(QKeyEvent *event) override;
    // Hands a repeated key straight to the engine's key handling.
    void dispatchHeldKey(QKeyEvent &event);
    void cancelOperation();
    void collapseSelections();
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void selectAll() override;
    bool autoscroll(QPointF documentPoint) override;
    std::optional<PaneDropArea> dropLanding() const;

    // --- Pointer, links and definitions ---
    // Points are in document coordinates.
    std::optional<LinkHit> linkAt(QPointF point);
    std::optional<TextRange> definitionRangeAt(QPointF point);
    static std::optional<TextRange> identifierRangeAt(std::u16string_view text, TextOffset offset, bool hyphenMode);
    static bool isJumpableCapture(std::string_view captureName, const std::set<std::string> &roots);
    struct CursorAnswer {
        std::optional<Qt::CursorShape> cursor;
        std::optional<TextRange> range;
    };
    // `point` in document coordinates; `skipHitTest` leaves out the check
    // that nothing else lies over the view there.
    CursorAnswer cursorAt(QPointF point, Qt::KeyboardModifiers modifiers, bool skipHitTest);
    std::optional<Qt::CursorShape> updateHover(QPointF point, Qt::KeyboardModifiers modifiers);
    void publishCursor(std::optional<Qt::CursorShape> cursor);
    // The part of the visible rect (document coordinates) where the text
    // cursor applies.
    QRectF textArea() const;
    QMenu *menuForEvent(QContextMenuEvent *event) override;
    void clearHoveredLink();

protected:
    void mouseDown(const MouseInput &input) override;
    void mouseUp(const MouseInput &input) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool handleTypedText(const std::u16string &text);
    bool wrapSelections(const std::u16string &text);
    bool autoClosePair(const std::u16string &text);
    bool typeCasePreserving(const std::u16string &text, const std::optional<std::vector<CaseHint>> &hints);
    void clearSuggestedXPositions();
    std::vector<TextRange> sortedSelectionRanges() const;
    std::u16string lineBreak() const;
    bool paneDragEntered(QDragMoveEvent *event);
    PaneDrag paneDrag(const QDropEvent &event) const;

    CaretSpeed m_caretSpeed = CaretSpeed::normal;

    int m_gutterInset = 0;
    int m_rightColumnInset = 0;
    int m_rulerClearance = 0;
    int rightMargin() const { return std::max(m_rightColumnInset, m_rulerClearance); }
    void applyRightMargin();
    std::unique_ptr<HeldKeyRepeat> m_heldRepeat;
    bool m_markdownLinksEnabled = false;
    bool m_diffLinksEnabled = false;
    bool m_paneDragActive = false;
    DefaultsStore *m_defaults = nullptr;
    std::vector<wordloom::EngineConnection> m_autoIndentObservers;
};

} // namespace tamb
