#pragma once

#include "WordloomTextView/textview/TextView.h"

#include <functional>
#include <memory>
#include <optional>

#include "assistant/ui/composer/ComposerMenuModel.h"
#include "editor/view/MouseMoveOnce.h"

class QMimeData;
class QScrollBar;
class QTimer;

namespace tamb {

class AssistantState;

// The composer's multi-line text input: the draft of one chat. Its keys
// come first (Return submits, Shift+Return breaks the line, Escape, Tab,
// the history arrows, Backspace on an empty field, Meta+B), then the text
// view's own bindings. While an input method composes, every key is the
// input method's: a candidate never submits. Typing is undone on the
// chat's own composer history, with the attachments, in one order; a
// view that goes drops its typing steps from it. The field grows with its
// text up to six lines (fewer when `maxHeight` leaves less room) and
// scrolls after. Main thread.
class ComposerTextView final : public wordloom::TextView {
public:
    ComposerTextView(std::shared_ptr<AssistantState> owner, QWidget *parent = nullptr);
    ~ComposerTextView() override;

    static QFont composerFont();
    // The default line height of the composer's font.
    static double composerLineHeight();

    std::function<void()> onSubmit;
    std::function<bool()> onTab;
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
    void setTrailingReserve(double reserve);
    void setMaxHeight(double height) { m_maxHeight = height; }
    void setBands(double top, double bottom);
    // Puts the draft in the field when it differs (the caret goes to the
    // end); never an undo step.
    void syncText(const std::string &draft);
    // Applies a programmatic edit once per nonce, clamped to the text, as
    // an undoable change.
    void applyEdit(const ComposerEdit &edit);
    // The field's height for its text at `width`.
    double fieldHeight(double width) const;
    // The height of `text` laid out at `width` in the composer's font (one
    // cached entry).
    static double measureTextHeight(const QString &text, double width);
    void takeFocus(bool caretToEnd);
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
    // The scroller over the field's trailing edge, shown while it scrolls.
    QScrollBar *scroller() const { return m_scroller; }
    // Whether the caret's line is in view.
    bool caretLineVisible();
    // Puts the caret (the carried selection, else the end) in view once
    // the field has grown to its final height; until then it waits.
    void placeInitialCaret();
    bool needsInitialCaretPlacement() const { return m_needsInitialCaretPlacement; }
    // A point of a click that lands above or below the text, moved onto
    // its first or last line; none when it needs no move.
    std::optional<QPointF> clampedPoint(QPointF viewportPoint) const;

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
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    class Recorder;
    bool caretOnEdgeLine(bool first);
    void applyContainerWidth();
    void mirrorReplacement(size_t location, size_t length, const std::u16string &inserted);
    void paintPlaceholder();
    void placeScroller();
    void followPalette();
    void revealScroller();

    std::weak_ptr<AssistantState> m_owner;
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
    // A press made in a band and carried into the text, until it ends.
    bool m_bandPress = false;
    std::optional<size_t> m_bandPressOffset;
    // The last pointer move seen, to drop a repeated one.
    MouseMoveOnce m_hoverMoves;
    QWidget *m_placeholderLayer = nullptr;
    QScrollBar *m_scroller = nullptr;
    QTimer *m_scrollerFade = nullptr;
    wordloom::EngineConnection m_textChanged;
    wordloom::EngineConnection m_selectionChanged;
};

} // namespace tamb
