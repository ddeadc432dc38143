#pragma once

#include "WordloomTextView/textview/TextView.h"

#include <functional>
#include <memory>
#include <optional>

#include "assistant/ui/composer/ComposerMenuModel.h"
#include "editor/view/MouseMoveOnce.h"
#include "look/fades/FadingBandEffect.h"

class QMimeData;
class QScrollBar;

namespace tamb {

class AssistantState;
class Clock;
class WorkItem;

// The composer's multi-line text input: the draft of one chat. Its keys
// come first (Return submits, Shift+Return breaks the line, Escape, Tab,
// the history arrows, Backspace on an empty field, Meta+B), then the text
// view's own bindings. While an input method composes, every key is the
// input method's: a candidate never submits. Typing is undone on the
// chat's own composer history, with the attachments, in one order; a
// view that goes drops its typing steps from it. The field grows with its
// text up to six lines (fewer when `maxHeight` leaves less room) and
// scrolls after, under the bands above and below it (the banner and the
// images; the controls), where the text fades out. Main thread.
class ComposerTextView final : public wordloom::TextView {
public:
    ComposerTextView(std::shared_ptr<AssistantState> owner, QWidget *parent = nullptr);
    ~ComposerTextView() override;

    static QFont composerFont();
    // The default line height of the composer's font, as the text engine
    // lays a line out.
    static double composerLineHeight();

    std::function<void()> onSubmit;
    // Right arrow with no modifier, the caret at the end of the text and
    // nothing selected: the offered suggestion may be taken. Tab never
    // takes it; Tab moves the keyboard on.
    std::function<bool()> onAcceptSuggestion;
    std::function<bool(ComposerMenuKey)> onMenuKey;
    std::function<bool(bool up)> onHistoryKey;
    std::function<bool()> onEscape;
    std::function<bool()> onBackgroundTasks;
    std::function<bool()> onBackspaceEmpty;
    // Images or image files pasted, as raw encoded bytes.
    std::function<void(std::vector<std::string>)> onPasteImage;
    // Pasted image files, by path (regular files under the size cap).
    std::function<void(std::vector<std::string>)> onPasteImageFiles;
    std::function<void(bool)> onFocusChange;
    std::function<void(int)> onCaretChange;

    void setPlaceholder(const std::optional<QString> &placeholder);
    const std::optional<QString> &placeholder() const { return m_placeholder; }
    // How many times the placeholder's picture was drawn: the caret's blink
    // repaints the field under it and shows the picture it has.
    int placeholderPicturesDrawn() const { return m_placeholderPictures; }
    void setTrailingReserve(double reserve);
    void setMaxHeight(double height) { m_maxHeight = height; }
    // The heights of the bands above and below the text: the text scrolls
    // under them. A field scrolled to its end stays at its end.
    void setBands(double top, double bottom);
    double topBand() const { return m_topBand; }
    double bottomBand() const { return m_bottomBand; }
    // The top of the field fades the text out over `height` points, along
    // `stops` (location 0 at the field's top, 1 at `height`); 0 fades
    // nothing. A `blur` also blurs those rows first, framed to `height`.
    using FadeStop = FadingBandEffect::Stop;
    void setFade(double height, std::vector<FadeStop> stops, std::optional<FadingBlur> blur = std::nullopt);
    // The blur under the band while there is a fade, else null.
    const FadingBlur *fadeBlur() const;
    double fadeHeight() const { return m_fadeHeight; }
    // Puts the draft in the field when it differs (the caret goes to the
    // end); never an undo step.
    void syncText(const std::string &draft);
    // Applies a programmatic edit once per nonce, clamped to the text, as
    // an undoable change.
    void applyEdit(const ComposerEdit &edit);
    // The field's height for its text at `width`.
    double fieldHeight(double width) const;
    // The height of `text` laid out at `width` in the composer's font, by
    // the engine's own typesetting, off screen (one cached entry).
    static double measureTextHeight(const QString &text, double width);
    // Takes the keyboard, unless a click just selected transcript text; a
    // field not on screen yet takes it once it shows. Then the carried
    // selection, and with `caretToEnd` the caret at the end, in view.
    void takeFocus(bool caretToEnd);
    // Shows the caret once the field has its height: at once when it has
    // (`isFieldSettled`), else, with `deferred`, on the resize that gives
    // it, unless typing or the reader's scrolling comes first.
    void revealCaret(bool deferred);
    bool isFieldSettled() const;
    bool caretRevealPending() const { return m_pendingCaretReveal; }
    // The end of a burst of resizes (the window's live resize): whatever
    // the text view still had to do keeps the scroll position the field
    // had.
    void liveResizeEnded();
    int caret() const;
    // The field's text, kept in step with every replacement.
    const std::u16string &text16() const { return m_text16; }

    // The paste classification: images read from the clipboard, else image
    // files it names (regular files only, looked at before any is opened),
    // else nothing (a plain paste).
    static std::vector<std::string> pastedImages(const QMimeData &data);
    // The image files a paste names, when it holds no picture itself.
    static std::vector<std::string> pastedImageFiles(const QMimeData &data);

    void paste() override;
    void undo() override;
    void redo() override;

    // The I-beam covers the field less its trailing reserve, where the
    // controls sit; the reserve keeps the arrow.
    struct CursorRegion {
        QRectF rect;
        Qt::CursorShape shape;
    };
    std::vector<CursorRegion> cursorRegions() const;
    // The scroller over the field's trailing edge, shown while it scrolls
    // and for a second after (on the chat's clock), or while held.
    QScrollBar *scroller() const { return m_scroller; }
    static constexpr double scrollerLinger = 1.0;
    // Whether the caret's line is in view.
    bool caretLineVisible();
    // Puts the caret (the carried selection, else the end) in view once
    // the field has grown to its final height; until then it waits.
    void placeInitialCaret();
    bool needsInitialCaretPlacement() const { return m_needsInitialCaretPlacement; }
    // A document point of a click above or below the text, moved onto
    // its first or last line; none when it needs no move.
    std::optional<QPointF> clampedPoint(QPointF documentPoint) const;
    // Where presses land in the text: the part of the field between the
    // bands, 10.5 points more above and below; in viewport coordinates.
    QRectF pressableRect() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    class Recorder;
    bool caretOnEdgeLine(bool first);
    void applyContainerWidth();
    void focusNow(bool caretToEnd);
    void revealPass();
    void constrainScroll();
    void settle();
    double cappedTextHeight(double height) const;
    Clock *clock() const;
    bool pressInBand(QEvent *event);
    void mirrorReplacement(size_t location, size_t length, const std::u16string &inserted);
    void paintPlaceholder();
    QImage placeholderPicture(QSizeF area, QSize size, const QColor &color, const QFont &font) const;
    void placeScroller();
    void followPalette();
    void revealScroller();
    void hideScrollerLater();
    QRect placeholderGeometry() const;

    std::weak_ptr<AssistantState> m_owner;
    Clock *m_clock = nullptr;
    std::unique_ptr<Recorder> m_recorder;
    std::optional<QString> m_placeholder;
    double m_trailingReserve = 0;
    double m_maxHeight = 1e9;
    double m_topBand = 0;
    double m_bottomBand = 0;
    // The first bands given are applied, also when they are 0.
    bool m_bandsApplied = false;
    int m_servicedEditNonce = 0;
    // The text last handed to or taken from the chat's draft.
    std::string m_lastDraft;
    std::u16string m_text16;
    bool m_syncing = false;
    bool m_needsInitialCaretPlacement = false;
    bool m_pendingCaretReveal = false;
    // A focus request made before the field was on screen, with its
    // caret-to-end flag.
    std::optional<bool> m_focusWhenShown;
    // The selection had a range of some length: its highlight is cleared
    // from the whole view when it changes.
    bool m_selectionHadLength = false;
    // The window the field was last in; its typing steps go from the
    // chat's history when it moves to another.
    QWidget *m_window = nullptr;
    double m_fadeHeight = 0;
    FadingBandEffect *m_fadeMask = nullptr;
    // A press made in a band and carried into the text, until it ends.
    bool m_bandPress = false;
    std::optional<size_t> m_bandPressOffset;
    // The last pointer move seen, to drop a repeated one.
    MouseMoveOnce m_hoverMoves;
    QWidget *m_placeholderLayer = nullptr;
    int m_placeholderPictures = 0;
    QScrollBar *m_scroller = nullptr;
    std::shared_ptr<WorkItem> m_scrollerHide;
    wordloom::EngineConnection m_textChanged;
    wordloom::EngineConnection m_selectionChanged;
};

} // namespace tamb
