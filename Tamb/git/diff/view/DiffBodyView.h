#pragma once

#include "foundation/TextRange.h"
#include "git/diff/DiffDocument.h"

#include <QtGui/QTextBlock>
#include <QtWidgets/QPlainTextEdit>

#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace tamb {

class DiffGutterView;
class UndoManager;

// The text of an open diff: every row one line. When the diff is editable,
// context and addition rows (lines of the file's buffer) take edits;
// removal and hunk rows never do.
//
// Every way text can change (keys, input method, paste, cut, drop, the
// context menu, accessibility) goes through one gate, `requestEdit`, which
// refuses an edit that touches a locked row or that the host cannot place
// in the buffer, before the view shows anything: the widget itself is
// read-only to Qt, and only the gate writes into it.
class DiffBodyView final : public QPlainTextEdit {
public:
    enum class Origin { AtStart = 0, AtEnd = 1, Selection = 2 };

    explicit DiffBodyView(QWidget *parent = nullptr);
    ~DiffBodyView() override;

    // The rows shown and, for each, its line's range in the text (line
    // feed included); the text is the rows' texts joined by line feeds.
    void showRows(std::vector<DiffDocument::Row> rows, bool editable, bool dark);
    const std::vector<DiffDocument::Row> &rows() const { return m_rows; }
    const std::vector<TextRange> &lineRanges() const { return m_lineRanges; }
    bool isEditableDiff() const { return m_editable; }
    // The text as the rows hold it. The widget shows a copy in which a
    // carriage return (which Qt would take for a line break) is drawn as
    // nothing; positions are the same in both.
    const QString &bodyText() const { return m_text; }
    // Takes rows and line ranges that already match the text (after a
    // re-diff that agrees with what was typed).
    void adoptRows(std::vector<DiffDocument::Row> rows);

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
    // Edits at several buffer ranges; the body text follows from the re-diff.
    std::function<bool(const std::vector<TextRange> &bufferRanges, const QString &replacement)> onMultiEdit;
    std::function<void()> onActivate;
    std::function<void(int line)> onJumpToSource;
    UndoManager *tabUndo = nullptr;

    // The refusal feedback at a text location.
    void refuseEdit(std::ptrdiff_t location);
    std::optional<size_t> refusedRow() const { return m_refusedRow; }
    // What the last refusal told assistive technology.
    const QString &lastAnnouncement() const { return m_announcement; }
    int refusalCount() const { return m_refusals; }
    static constexpr int kFlashMilliseconds = 350;

    // Carets besides the text cursor, each an empty range.
    const std::vector<std::ptrdiff_t> &extraCarets() const { return m_extraCarets; }
    void setExtraCarets(std::vector<std::ptrdiff_t> carets);

    std::optional<size_t> rowAt(std::ptrdiff_t location) const;
    bool rowIsEditable(size_t row) const;
    // The top of a row's line in viewport coordinates, and its height.
    std::optional<QRectF> rowRect(size_t row) const;
    int lineNumberTop() const;
    QRectF blockRect(const QTextBlock &block) const;
    QPointF contentOrigin() const { return contentOffset(); }
    QTextBlock firstShownBlock() const { return firstVisibleBlock(); }

    void setGutter(DiffGutterView *gutter) { m_gutter = gutter; }
    void setDark(bool dark);
    bool dark() const { return m_dark; }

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
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    void placeText(TextRange range, const QString &replacement);
    void deleteAt(bool backward);
    void typeText(const QString &text);
    void cutSelection();
    void copySelection() const;
    void paste();
    void keepCaretOnEditableRows();
    void relayoutGutter();
    std::optional<TextRange> graphemeRange(std::ptrdiff_t location, bool backward) const;
    Origin originFor(TextRange range) const;

    QString m_text;
    std::vector<DiffDocument::Row> m_rows;
    std::vector<TextRange> m_lineRanges;
    bool m_editable = false;
    bool m_dark = false;
    bool m_writing = false;
    bool m_adjustingCaret = false;
    int m_travel = 0;
    int m_lastPosition = 0;
    std::optional<size_t> m_refusedRow;
    QTimer *m_flash = nullptr;
    QString m_announcement;
    int m_refusals = 0;
    std::vector<std::ptrdiff_t> m_extraCarets;
    DiffGutterView *m_gutter = nullptr;
};

} // namespace tamb
