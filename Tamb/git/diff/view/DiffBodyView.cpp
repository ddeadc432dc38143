#include "git/diff/view/DiffBodyView.h"
#include "foundation/ChangedField.h"
#include "foundation/view/FocusRing.h"
#include "look/scroll/ChromeInsetScrollView.h"

#include "WordloomTextView/storage/TextBoundaries.h"

#include "editor/model/UndoManager.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Dispatch.h"
#include "foundation/Utf8.h"
#include "git/diff/DiffEdit.h"
#include "git/diff/DiffExpansion.h"
#include "git/diff/view/DiffInk.h"
#include "foundation/view/ObjectKinds.h"
#include "foundation/view/CursorClaim.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextDocumentLayout>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

using Kind = DiffDocument::Row::Kind;

// The deletion keys the text takes, as the editor binds them: Backspace and
// Delete alone (or with Shift) take a character, with Ctrl or Alt a word.
// Other chords (Ctrl+Shift+Backspace is Discard Changes) stay the menu's.
enum class Deletion { Character, Word };
std::optional<Deletion> deletionFor(const QKeyEvent &key)
{
    if (key.key() != Qt::Key_Backspace && key.key() != Qt::Key_Delete) return std::nullopt;
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) return Deletion::Character;
    if (modifiers == Qt::ControlModifier || modifiers == Qt::AltModifier) return Deletion::Word;
    return std::nullopt;
}

std::u16string toU16(const QString &text)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
}

// The text's units in place, for reading only while it stays unchanged.
std::u16string_view viewU16(const QString &text)
{
    return std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
}

QColor qColorOf(const RGBColor &colour)
{
    return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue), float(colour.alpha));
}

RGBColor rgbOf(const QColor &colour)
{
    return RGBColor{colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()};
}

// Qt breaks a block at a carriage return; the widget shows a zero-width
// space in its place, so rows stay one block each and offsets agree.
QString displayed(QString text)
{
    return text.replace(QLatin1Char('\r'), QChar(0x200B));
}

// What assistive technology reads and edits: the text as the rows hold it,
// and every edit it asks for goes through the view's gate.
class DiffBodyAccessible final : public QAccessibleWidget,
                                 public QAccessibleTextInterface,
                                 public QAccessibleEditableTextInterface {
public:
    explicit DiffBodyAccessible(DiffBodyView *body) : QAccessibleWidget(body, QAccessible::EditableText) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) return body()->bodyText();
        if (t == QAccessible::Description && !body()->lastAnnouncement().isEmpty()) return body()->lastAnnouncement();
        return QAccessibleWidget::text(t);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        const QTextCursor cursor = body()->textCursor();
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && cursor.hasSelection()) {
            *startOffset = cursor.selectionStart();
            *endOffset = cursor.selectionEnd();
        }
    }
    int selectionCount() const override { return body()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { setCursorPosition(cursorPosition()); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        QTextCursor cursor = body()->textCursor();
        cursor.setPosition(startOffset);
        cursor.setPosition(endOffset, QTextCursor::KeepAnchor);
        body()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return body()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = body()->textCursor();
        cursor.setPosition(position);
        body()->setTextCursor(cursor);
    }
    QString text(int startOffset, int endOffset) const override
    {
        return body()->bodyText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(body()->bodyText().size()); }
    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(body()->document());
        cursor.setPosition(std::clamp(offset, 0, characterCount()));
        const QRect local = body()->cursorRect(cursor);
        return QRect(body()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return body()->cursorForPosition(body()->viewport()->mapFromGlobal(point)).position();
    }
    void scrollToSubstring(int startIndex, int) override
    {
        setCursorPosition(startIndex);
        body()->ensureCursorVisible();
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

    // QAccessibleEditableTextInterface: through the gate.
    void deleteText(int startOffset, int endOffset) override
    {
        body()->requestEdit({startOffset, endOffset - startOffset}, QString(), DiffBodyView::Origin::AtStart);
    }
    void insertText(int offset, const QString &text) override
    {
        body()->requestEdit({offset, 0}, text, DiffBodyView::Origin::AtStart);
    }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        body()->requestEdit({startOffset, endOffset - startOffset}, text, DiffBodyView::Origin::Selection);
    }

private:
    DiffBodyView *body() const { return static_cast<DiffBodyView *>(widget()); }
};

QAccessibleInterface *diffBodyAccessible(const QString &className, QObject *object)
{
    if (auto *body = accessibleViewOf<DiffBodyView>(className, object)) return new DiffBodyAccessible(body);
    return nullptr;
}

// Qt's plain layout with each row's own height: the block's one line is
// placed where the row wants its text, and the block reports the row's
// height, so painting, hit testing and the gutter all follow it.
class DiffRowLayout final : public QPlainTextDocumentLayout {
public:
    DiffRowLayout(QTextDocument *document, const DiffBodyView *body) : QPlainTextDocumentLayout(document), m_body(body) {}

    QRectF blockBoundingRect(const QTextBlock &block) const override
    {
        const QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
        QTextLayout *layout = block.layout();
        if (!layout || layout->lineCount() < 1 || !block.isVisible()) return rect;
        // A wrapped row: every line as tall as the row's, its text in the
        // middle of it.
        const int lines = layout->lineCount();
        QTextLine last = layout->lineAt(lines - 1);
        // Below the lines: the document's bottom margin after the last block.
        const qreal below = rect.height() - (last.y() + last.height());
        const DiffBodyView::RowLine wanted = m_body->rowLine(size_t(block.blockNumber()));
        qreal height = 0;
        for (int i = 0; i < lines; ++i) {
            QTextLine line = layout->lineAt(i);
            const qreal natural = line.height();
            const qreal each = std::max(wanted.height, natural);
            const qreal top = height + (each - natural) / 2 - (i == 0 ? wanted.lift : 0);
            if (line.y() != top) line.setPosition(QPointF(line.x(), top));
            height += each;
        }
        return QRectF(rect.left(), rect.top(), rect.width(), height + below);
    }

private:
    const DiffBodyView *m_body;
};

} // namespace

DiffBodyView::DiffBodyView(QWidget *parent) : QPlainTextEdit(parent)
{
    {
        auto *document = new QTextDocument(this);
        document->setDocumentLayout(new DiffRowLayout(document, this));
        document->setDocumentMargin(this->document()->documentMargin());
        document->setDefaultFont(font());
        setDocument(document);
    }
    applyTabColumns();
    // Qt never writes into this text on its own: every change comes
    // through the gate, assistive technology's included.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(diffBodyAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setUndoRedoEnabled(false);
    // The body takes no drops: a dragged file goes to the container, which
    // opens it as any pane does, and dragged text is refused.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    // Rows that scroll under chrome of the view's own stay clickable there
    // (the gutter keeps its own presses).
    ChromeInsetScrollView::install(*this);
    // Carets are indicator widgets of the view's own (several carets, and
    // none unless the view could take typing); Qt's caret draws nothing.
    setCursorWidth(0);
    viewport()->setMouseTracking(true);
    m_blink = new QTimer(this);
    connect(m_blink, &QTimer::timeout, this, [this] {
        m_blinkOn = !m_blinkOn;
        for (size_t i = 0; i < m_caretsInUse && i < m_caretViews.size(); ++i) m_caretViews[i]->setVisible(m_blinkOn);
    });
    connect(this, &QPlainTextEdit::selectionChanged, this, [this] { refreshCarets(); });
    // A scroll the view did not make by pixels shows whole rows again.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_pixelScrolling) return;
        if (m_subRowExact != 0) {
            m_subRow = 0;
            m_subRowExact = 0;
            relayoutGutter();
        }
        if (onScrolled) onScrolled();
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (onScrolled) onScrolled();
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        keepCaretOnEditableRows();
        refreshCarets();
    });
    m_backfill = new QTimer(this);
    m_backfill->setInterval(0);
    connect(m_backfill, &QTimer::timeout, this, [this] {
        backfill(rowsWithin(m_loadedRows, kBackfillPoints));
        if (!isBackfilling()) m_backfill->stop();
    });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &, int dy) {
        if (dy) refreshColours();
        if (dy) refreshCarets();
        if (!m_gutter) return;
        if (dy) m_gutter->columnWidget()->scroll(0, dy);
        m_gutter->columnWidget()->update();
    });
}

DiffBodyView::~DiffBodyView()
{
    if (m_refusalWork) m_refusalWork->cancel();
    if (m_wrapWidthWork) m_wrapWidthWork->cancel();
}

void DiffBodyView::setWraps(bool wraps)
{
    if (wraps == this->wraps()) return;
    if (m_wrapWidthWork) m_wrapWidthWork->cancel();
    m_wrapWidthWork.reset();
    // The next width the view takes is applied at once, the ones after it
    // once a resize pauses.
    m_wrapWidthInitialized = false;
    // While a resize is held the text keeps the wider width it was wrapped
    // at: a horizontal scroll bar would come and go with the vertical one,
    // each taking the room that calls for the other, without end.
    setHorizontalScrollBarPolicy(wraps ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setLineWrapMode(wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    m_wrapLaidOutWidth = viewport()->width();
    relayoutGutter();
    viewport()->update();
}

bool DiffBodyView::wrapWidthPending() const
{
    return m_wrapWidthWork != nullptr;
}

void DiffBodyView::scheduleWrapWidth()
{
    if (m_wrapWidthWork) m_wrapWidthWork->cancel();
    m_wrapWidthWork.reset();
    QPointer<DiffBodyView> self(this);
    m_wrapWidthWork = mainQueue().asyncAfter(std::chrono::milliseconds(kWrapWidthDelayMilliseconds),
                                             [self] {
                                                 if (self) self->applyWrapWidth();
                                             },
                                             m_clock);
}

void DiffBodyView::applyWrapWidth()
{
    if (m_wrapWidthWork) m_wrapWidthWork->cancel();
    m_wrapWidthWork.reset();
    if (!wraps() || viewport()->width() == m_wrapLaidOutWidth) return;
    m_wrapLaidOutWidth = viewport()->width();
    // Qt lays the text out again for a resize that changes the width.
    QResizeEvent relayout(viewport()->size(), QSize(-1, viewport()->height()));
    QPlainTextEdit::resizeEvent(&relayout);
    m_colouredBlocks = {-1, -1};
    refreshColours();
    refreshCarets();
    if (m_gutter) m_gutter->columnWidget()->update();
    viewport()->update();
}

void DiffBodyView::setDark(bool dark)
{
    m_dark = dark;
    viewport()->update();
}

void DiffBodyView::showRows(std::vector<DiffDocument::Row> rows, bool editable, bool dark)
{
    abandonPreedit();
    m_dark = dark;
    m_editable = editable;
    QString text;
    m_lineRanges.clear();
    m_lineRanges.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString line = QString::fromStdString(rows[i].text);
        const bool last = i + 1 == rows.size();
        m_lineRanges.push_back({text.size(), line.size() + (last ? 0 : 1)});
        text += line;
        if (!last) text += QLatin1Char('\n');
    }
    m_rows = std::move(rows);
    m_extraCarets.clear();
    m_extraSelections.clear();
    m_awaitingRows = false;
    m_text = text;
    // The first screen and 2000 points below it at once; the rest in steps.
    m_loadedRows = std::min(m_rows.size(), rowsWithin(0, viewport()->height() + kLayoutAheadPoints));
    if (m_rows.size() - m_loadedRows <= rowsWithin(m_loadedRows, kBackfillPoints)) m_loadedRows = m_rows.size();
    const bool was = m_writing;
    m_writing = true;
    setPlainText(displayed(m_text.left(loadedEnd(m_loadedRows))));
    m_writing = was;
    if (isBackfilling()) m_backfill->start();
    else m_backfill->stop();
    m_colouredBlocks = {-1, -1};
    refreshColours();
    relayoutGutter();
    viewport()->update();
}

qsizetype DiffBodyView::loadedEnd(size_t rows) const
{
    if (rows >= m_lineRanges.size()) return m_text.size();
    if (rows == 0) return 0;
    return qsizetype(m_lineRanges[rows - 1].end() - 1); // without the row's line feed
}

void DiffBodyView::backfill(size_t rows)
{
    if (!isBackfilling()) return;
    const size_t next = std::min(m_rows.size(), m_loadedRows + rows);
    const qsizetype from = loadedEnd(m_loadedRows);
    const qsizetype to = loadedEnd(next);
    const bool was = m_writing;
    m_writing = true;
    const QTextCursor own = textCursor();
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(displayed(m_text.mid(from, to - from)));
    // The user's caret stays where it was, also at the former end.
    if (textCursor() != own) {
        m_adjustingCaret = true;
        setTextCursor(own);
        m_adjustingCaret = false;
    }
    m_writing = was;
    m_loadedRows = next;
    m_colouredBlocks = {-1, -1};
    refreshColours();
    if (m_gutter) m_gutter->columnWidget()->update();
}

void DiffBodyView::finishBackfill()
{
    if (!isBackfilling()) return;
    backfill(m_rows.size());
    m_backfill->stop();
}

size_t DiffBodyView::rowsWithin(size_t from, qreal points) const
{
    // Each row by its own line's height (a wrapped row counts as one line:
    // its wrapping is known only once it is laid out).
    size_t count = 0;
    for (qreal height = 0; from + count < m_rows.size() && (count == 0 || height < points); ++count)
        height += rowLine(from + count).height;
    return count;
}

void DiffBodyView::backfillThrough(qreal y)
{
    if (!isBackfilling()) return;
    // Where the rows laid in so far end, and how many more reach `y`.
    qreal bottom = 0;
    for (size_t row = 0; row < m_loadedRows; ++row) bottom += rowLine(row).height;
    if (bottom >= y) return;
    backfill(rowsWithin(m_loadedRows, y - bottom));
    if (!isBackfilling()) m_backfill->stop();
}

void DiffBodyView::adoptRows(std::vector<DiffDocument::Row> rows)
{
    finishBackfill();
    std::vector<TextRange> ranges;
    std::ptrdiff_t at = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Counted as the text decodes it, without making the text.
        const auto length = std::ptrdiff_t(utf16Length(rows[i].text)) + (i + 1 == rows.size() ? 0 : 1);
        ranges.push_back({at, length});
        at += length;
    }
    m_rows = std::move(rows);
    m_lineRanges = std::move(ranges);
    m_loadedRows = m_rows.size();
    m_awaitingRows = false;
    m_colouredBlocks = {-1, -1};
    refreshColours();
    relayoutGutter();
    viewport()->update();
}

std::optional<size_t> DiffBodyView::rowAt(std::ptrdiff_t location) const
{
    if (m_rows.empty() || m_rows.size() != m_lineRanges.size()) return std::nullopt;
    return DiffEdit::rowIndex(location, m_lineRanges);
}

bool DiffBodyView::rowIsEditable(size_t row) const
{
    return row < m_rows.size() && (m_rows[row].kind == Kind::Context || m_rows[row].kind == Kind::Addition);
}

DiffBodyView::Origin DiffBodyView::originFor(TextRange range) const
{
    const QTextCursor cursor = textCursor();
    const TextRange selection{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    if (selection.empty()) return !range.empty() && range.end() == selection.location ? Origin::AtEnd : Origin::AtStart;
    return range == selection ? Origin::Selection : Origin::AtStart;
}

// ---- The gate ----

bool DiffBodyView::requestEdit(TextRange range, const QString &replacement, Origin origin)
{
    finishBackfill();
    if (m_awaitingRows) {
        QApplication::beep();
        return false;
    }
    if (range.length == 0 && replacement.isEmpty()) return false;
    const auto span = m_editable ? DiffEdit::editSpan(range, m_rows, m_lineRanges) : std::nullopt;
    const auto buffer = span && bufferRangeOf ? bufferRangeOf(range) : std::nullopt;
    if (!buffer) {
        refuseEdit(range.location);
        return false;
    }
    placeText(range, replacement);
    if (auto local = DiffEdit::applyLocallyInPlace(m_rows, m_lineRanges, range, toU16(replacement), viewU16(m_text)))
        if (onRowsEdited) onRowsEdited(local->lineCountChange, local->firstNewLine);
    m_extraCarets.clear();
    m_extraSelections.clear();
    relayoutGutter();
    viewport()->update();
    if (onEdit) onEdit(*buffer, replacement, origin);
    return true;
}

bool DiffBodyView::requestMultiEdit(const std::vector<TextRange> &ranges, const QString &replacement)
{
    finishBackfill();
    if (ranges.empty()) return false;
    if (ranges.size() == 1) return requestEdit(ranges.front(), replacement, originFor(ranges.front()));
    if (m_awaitingRows) {
        QApplication::beep();
        return false;
    }
    std::vector<TextRange> buffer;
    for (const TextRange &range : ranges) {
        // A caret on an editable row, or a range wholly on editable rows
        // (an island may end with the line break before a locked row).
        const auto row = rowAt(range.location);
        const bool open = range.empty() ? row && rowIsEditable(*row)
                                        : DiffEdit::editableRanges(range, m_rows, m_lineRanges) == std::vector<TextRange>{range};
        const auto mapped = m_editable && open && bufferRangeOf ? bufferRangeOf(range) : std::nullopt;
        if (!mapped) {
            refuseEdit(range.location);
            return false;
        }
        buffer.push_back(*mapped);
    }
    // The buffer takes the edit; the text follows when the host shows the
    // change or the re-diff lands.
    const int patches = m_patches;
    const bool taken = onMultiEdit && onMultiEdit(buffer, replacement);
    if (taken && m_patches == patches) m_awaitingRows = true;
    return taken;
}

bool DiffBodyView::patch(TextRange range, const QString &replacement)
{
    finishBackfill();
    if (!DiffEdit::editSpan(range, m_rows, m_lineRanges)) return false;
    placeText(range, replacement);
    auto local = DiffEdit::applyLocallyInPlace(m_rows, m_lineRanges, range, toU16(replacement), viewU16(m_text));
    if (!local) return false;
    if (onRowsEdited) onRowsEdited(local->lineCountChange, local->firstNewLine);
    ++m_patches;
    m_awaitingRows = false;
    relayoutGutter();
    viewport()->update();
    return true;
}

void DiffBodyView::placeCarets(const std::vector<TextRange> &given)
{
    finishBackfill();
    if (given.empty()) return;
    std::vector<TextRange> ranges = given;
    const bool allSelected = std::all_of(ranges.begin(), ranges.end(), [](TextRange range) { return !range.empty(); });
    if (allSelected && ranges.size() > 1) {
        // Several selections: only those wholly on editable rows stay (an
        // island may end with the line feed before a locked row: the buffer
        // has no such row to join).
        std::vector<TextRange> editable;
        for (const TextRange &range : ranges)
            if (DiffEdit::editableRanges(range, m_rows, m_lineRanges) == std::vector<TextRange>{range}) editable.push_back(range);
        if (!editable.empty()) ranges = std::move(editable);
    }
    const int length = document()->characterCount() - 1;
    QTextCursor cursor(document());
    // The text cursor takes the range that starts last (the first of
    // those on a tie); the others are drawn besides it.
    size_t primary = 0;
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].location > ranges[primary].location) primary = i;
    const TextRange last = ranges[primary];
    cursor.setPosition(int(std::clamp<std::ptrdiff_t>(last.location, 0, length)));
    cursor.setPosition(int(std::clamp<std::ptrdiff_t>(last.end(), 0, length)), QTextCursor::KeepAnchor);
    m_adjustingCaret = true;
    setTextCursor(cursor);
    m_adjustingCaret = false;
    std::vector<std::ptrdiff_t> extra;
    std::vector<TextRange> selections;
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i] == last) continue;
        if (!allSelected) extra.push_back(ranges[i].location);
        else selections.push_back(ranges[i]);
    }
    setExtraCarets(std::move(extra));
    m_extraSelections = std::move(selections);
    m_colouredBlocks = {-1, -1};
    refreshColours();
}

std::vector<TextRange> DiffBodyView::caretRanges() const
{
    const QTextCursor cursor = textCursor();
    std::vector<TextRange> ranges = m_extraSelections;
    for (std::ptrdiff_t at : m_extraCarets) ranges.push_back({at, 0});
    ranges.push_back({cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()});
    std::sort(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    return ranges;
}

void DiffBodyView::placeText(TextRange range, const QString &replacement)
{
    abandonPreedit();
    const bool was = m_writing;
    m_writing = true;
    QTextCursor cursor(document());
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    cursor.insertText(displayed(replacement));
    m_text.replace(qsizetype(range.location), qsizetype(range.length), replacement);
    setTextCursor(cursor);
    m_writing = was;
}

void DiffBodyView::refuseEdit(std::ptrdiff_t location)
{
    QApplication::beep();
    ++m_refusals;
    const auto row = rowAt(location);
    if (!row) return;
    m_refusedRow = row;
    viewport()->update();
    if (m_gutter) m_gutter->columnWidget()->update();
    m_announcement = m_rows[*row].kind == Kind::Removal ? QStringLiteral("Removed lines can\u2019t be edited")
                                                         : QStringLiteral("This line can\u2019t be edited");
    setAccessibleDescription(m_announcement);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    // A refusal during a flash moves it and starts its time again.
    if (m_refusalWork) m_refusalWork->cancel();
    QPointer<DiffBodyView> self(this);
    m_refusalWork = mainQueue().asyncAfter(std::chrono::milliseconds(kFlashMilliseconds),
                                           [self] {
                                               if (!self) return;
                                               self->m_refusalWork.reset();
                                               self->m_refusedRow.reset();
                                               self->viewport()->update();
                                               if (self->m_gutter) self->m_gutter->columnWidget()->update();
                                           },
                                           m_clock);
}

void DiffBodyView::setExtraCarets(std::vector<std::ptrdiff_t> carets)
{
    std::sort(carets.begin(), carets.end());
    carets.erase(std::unique(carets.begin(), carets.end()), carets.end());
    const int own = textCursor().position();
    std::erase_if(carets, [&](std::ptrdiff_t at) {
        const auto row = rowAt(at);
        return at == own || !row || !rowIsEditable(*row);
    });
    m_extraCarets = std::move(carets);
    viewport()->update();
    refreshCarets();
}

// ---- Edit paths ----

std::optional<TextRange> DiffBodyView::graphemeRange(std::ptrdiff_t location, bool backward) const
{
    // A window around the location is enough to find one cluster, CR LF
    // and surrogate pairs included.
    const QString &text = m_text;
    if (backward ? location <= 0 : location >= text.size()) return std::nullopt;
    const qsizetype from = std::max<qsizetype>(0, location - 64);
    const qsizetype to = std::min<qsizetype>(text.size(), location + 64);
    const QString window = text.mid(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(location - from);
    const qsizetype other = backward ? finder.toPreviousBoundary() : finder.toNextBoundary();
    if (other < 0) return std::nullopt;
    const std::ptrdiff_t at = from + other;
    return backward ? TextRange{at, location - at} : TextRange{location, at - location};
}

std::optional<TextRange> DiffBodyView::wordDeletionRange(std::ptrdiff_t location, bool backward) const
{
    const std::u16string_view text(reinterpret_cast<const char16_t *>(m_text.utf16()), size_t(m_text.size()));
    const wordloom::TextRange piece = wordloom::wordPiece(text, wordloom::TextOffset(location), !backward);
    if (piece.length <= 0) return std::nullopt;
    return TextRange{std::ptrdiff_t(piece.location), std::ptrdiff_t(piece.length)};
}

void DiffBodyView::deleteAt(bool backward, bool word)
{
    const auto pieceAt = [&](std::ptrdiff_t at) { return word ? wordDeletionRange(at, backward) : graphemeRange(at, backward); };
    QTextCursor cursor = textCursor();
    if (!m_extraSelections.empty()) {
        requestMultiEdit(caretRanges(), QString());
        return;
    }
    if (!m_extraCarets.empty() && !cursor.hasSelection()) {
        std::vector<std::ptrdiff_t> carets = m_extraCarets;
        carets.push_back(cursor.position());
        std::vector<TextRange> ranges;
        for (std::ptrdiff_t at : carets)
            if (auto piece = pieceAt(at)) ranges.push_back(*piece);
        std::sort(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
        requestMultiEdit(ranges, QString());
        return;
    }
    if (cursor.hasSelection()) {
        const TextRange selection{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
        if (!DiffEdit::editSpan(selection, m_rows, m_lineRanges)) {
            // A selection across locked rows deletes its editable islands.
            const auto islands = DiffEdit::editableRanges(selection, m_rows, m_lineRanges);
            if (islands.size() > 1) {
                requestMultiEdit(islands, QString());
                return;
            }
        }
        requestEdit(selection, QString(), Origin::Selection);
        return;
    }
    if (auto piece = pieceAt(cursor.position())) requestEdit(*piece, QString(), backward ? Origin::AtEnd : Origin::AtStart);
}

void DiffBodyView::typeText(const QString &text)
{
    if (text.isEmpty()) return;
    const QTextCursor cursor = textCursor();
    if ((!m_extraCarets.empty() && !cursor.hasSelection()) || !m_extraSelections.empty()) {
        requestMultiEdit(caretRanges(), text);
        return;
    }
    const TextRange range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    requestEdit(range, text, originFor(range));
}

void DiffBodyView::cutSelection()
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return;
    if (!m_extraSelections.empty()) {
        // Islands: cut together, as typing replaces them together.
        const QString text = selectedText();
        if (requestMultiEdit(caretRanges(), QString())) QGuiApplication::clipboard()->setText(text);
        return;
    }
    const TextRange selection{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    // Refused cuts leave the clipboard as it was.
    if (!m_editable || !DiffEdit::editSpan(selection, m_rows, m_lineRanges)) {
        refuseEdit(selection.location);
        return;
    }
    const QString text = m_text.mid(selection.location, selection.length);
    if (requestEdit(selection, QString(), Origin::Selection)) QGuiApplication::clipboard()->setText(text);
}

// Every selected range in text order: the islands of a selection across
// locked rows join up into the lines they hold.
QString DiffBodyView::selectedText() const
{
    QString text;
    for (const TextRange &range : caretRanges())
        if (!range.empty()) text += m_text.mid(range.location, range.length);
    return text;
}

void DiffBodyView::copySelection() const
{
    const QString text = selectedText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

QMimeData *DiffBodyView::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    data->setText(selectedText());
    return data;
}

void DiffBodyView::paste()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (data && data->hasText()) typeText(data->text());
}

void DiffBodyView::keyPressEvent(QKeyEvent *event)
{
    // Before the standard keys: Qt's Undo includes Alt+Backspace on this
    // platform, which the editor (and so the diff) takes for a word.
    if (const auto deletion = deletionFor(*event))
        return deleteAt(event->key() == Qt::Key_Backspace, *deletion == Deletion::Word);
    if (event->matches(QKeySequence::Undo)) {
        if (tabUndo && tabUndo->canUndo()) tabUndo->undo();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        if (tabUndo && tabUndo->canRedo()) tabUndo->redo();
        return;
    }
    if (event->matches(QKeySequence::Cut)) return cutSelection();
    if (event->matches(QKeySequence::Paste)) return paste();
    if (event->matches(QKeySequence::Copy)) return copySelection();
    if (event->matches(QKeySequence::SelectAll)) {
        QPlainTextEdit::keyPressEvent(event);
        return splitSelectionIntoIslands();
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return typeText(QStringLiteral("\n"));
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Ctrl+Tab and the like are the window's (the next tab, even when
        // the pane has no other to show), never an indent, as in the editor.
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            event->ignore();
            return;
        }
        if (event->key() == Qt::Key_Backtab) {
            if (m_editable && onLineCommand) onLineCommand(DiffLineCommand::ShiftLeft);
            return;
        }
        // A Tab during a composition is the input method's, never an indent.
        if (!m_editable || hasPreedit()) break;
        if (event->modifiers() & Qt::ShiftModifier) {
            if (onLineCommand) onLineCommand(DiffLineCommand::ShiftLeft);
            return;
        }
        return typeText(QString::fromStdU16String(indentSpec.unit()));
    case Qt::Key_Escape:
        if (!m_extraCarets.empty() || !m_extraSelections.empty()) {
            // One caret stays, at the end of the last range.
            const TextRange last = caretRanges().back();
            m_extraSelections.clear();
            placeCarets({{last.end(), 0}});
            setExtraCarets({});
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        m_travel = -1;
        break;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        m_travel = 1;
        break;
    case Qt::Key_Left:
        m_travel = -1;
        m_nearEdge = true;
        break;
    case Qt::Key_Right:
        m_travel = 1;
        m_nearEdge = true;
        break;
    default:
        break;
    }
    const QString text = event->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable) {
        m_travel = 0;
        m_nearEdge = false;
        return typeText(text);
    }
    QPlainTextEdit::keyPressEvent(event);
    // A selection grown up or down goes on over locked rows until its
    // moving end reaches an editable one (or the text's end), then keeps to
    // editable rows like any selection.
    const bool grows = event->modifiers() & Qt::ShiftModifier;
    const bool vertical = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down || event->key() == Qt::Key_PageUp ||
                          event->key() == Qt::Key_PageDown;
    if (grows && vertical && m_editable) {
        for (size_t step = 0; step <= m_rows.size(); ++step) {
            const int at = textCursor().position();
            const auto row = rowAt(at);
            if (!row || rowIsEditable(*row)) break;
            QPlainTextEdit::keyPressEvent(event);
            if (textCursor().position() == at) break;
        }
    }
    m_travel = 0;
    m_nearEdge = false;
    if (grows) splitSelectionIntoIslands();
}

void DiffBodyView::inputMethodEvent(QInputMethodEvent *event)
{
    // Text being composed is laid into the row's line as a preedit, which
    // the text and the buffer never hold; only what the input method
    // commits is an edit, and it goes through the gate like a typed key.
    const bool composing = hasPreedit();
    clearPreedit();
    TextRange range{textCursor().selectionStart(), textCursor().selectionEnd() - textCursor().selectionStart()};
    if (!event->commitString().isEmpty()) {
        if (event->replacementLength() > 0 && range.empty())
            range = {range.location + event->replacementStart(), event->replacementLength()};
        requestEdit(range, event->commitString(), originFor(range));
        range = {textCursor().selectionStart(), textCursor().selectionEnd() - textCursor().selectionStart()};
    }
    if (!event->preeditString().isEmpty()) {
        // A composition that its commit could not place is refused when it
        // starts, before anything shows.
        if (!canEditAt(range)) {
            if (!composing) refuseEdit(range.location);
        } else {
            showPreedit(int(range.location), *event);
        }
    }
    event->accept();
}

bool DiffBodyView::canEditAt(TextRange range) const
{
    if (!m_editable || m_awaitingRows || !DiffEdit::editSpan(range, m_rows, m_lineRanges)) return false;
    return bufferRangeOf && bufferRangeOf(range);
}

void DiffBodyView::showPreedit(int position, const QInputMethodEvent &event)
{
    const QString &text = event.preeditString();
    const QTextBlock block = document()->findBlock(position);
    QTextLayout *layout = block.isValid() ? block.layout() : nullptr;
    if (!layout) return;
    const int at = position - block.position();
    m_preeditCursor = int(text.size());
    QList<QTextLayout::FormatRange> formats;
    for (const QInputMethodEvent::Attribute &attribute : event.attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) m_preeditCursor = std::clamp(attribute.start, 0, int(text.size()));
        if (attribute.type != QInputMethodEvent::TextFormat) continue;
        QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
        if (!format.isValid() || attribute.length <= 0) continue;
        formats.push_back({at + attribute.start, attribute.length, format});
    }
    if (formats.isEmpty()) {
        // Marked the way composed text is, when the input method says nothing.
        QTextCharFormat underline;
        underline.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        formats.push_back({at, int(text.size()), underline});
    }
    layout->setPreeditArea(at, text);
    layout->setFormats(formats);
    m_preeditBlock = block.blockNumber();
    m_preedit = text;
    document()->markContentsDirty(block.position(), block.length());
    viewport()->update();
    refreshCarets();
}

void DiffBodyView::abandonPreedit()
{
    if (!hasPreedit()) return;
    clearPreedit();
    if (resetInputMethod) resetInputMethod();
    else QGuiApplication::inputMethod()->reset();
}

void DiffBodyView::clearPreedit()
{
    if (m_preeditBlock < 0) return;
    const QTextBlock block = document()->findBlockByNumber(m_preeditBlock);
    m_preeditBlock = -1;
    m_preedit.clear();
    m_preeditCursor = 0;
    if (QTextLayout *layout = block.isValid() ? block.layout() : nullptr) {
        layout->setPreeditArea(-1, QString());
        layout->clearFormats();
        document()->markContentsDirty(block.position(), block.length());
    }
    viewport()->update();
    refreshCarets();
}

QVariant DiffBodyView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled) return m_editable;
    return QPlainTextEdit::inputMethodQuery(query);
}

bool DiffBodyView::canInsertFromMimeData(const QMimeData *source) const
{
    return m_editable && source && source->hasText();
}

void DiffBodyView::insertFromMimeData(const QMimeData *source)
{
    if (source && source->hasText()) typeText(source->text());
}

// A drag that reaches the body anyway is passed on to the container,
// never inserted.
void DiffBodyView::dragEnterEvent(QDragEnterEvent *event) { event->ignore(); }

void DiffBodyView::dragMoveEvent(QDragMoveEvent *event) { event->ignore(); }

void DiffBodyView::dropEvent(QDropEvent *event) { event->ignore(); }

std::optional<bool> DiffBodyView::editItemEnabled(std::string_view action) const
{
    if (action == "undo") return tabUndo && tabUndo->canUndo();
    if (action == "redo") return tabUndo && tabUndo->canRedo();
    return std::nullopt;
}

QMenu *DiffBodyView::makeContextMenu()
{
    auto *menu = new QMenu(this);
    const bool selected = textCursor().hasSelection();
    QAction *undo = menu->addAction(QStringLiteral("Undo"), this, [this] {
        if (tabUndo) tabUndo->undo();
    });
    undo->setEnabled(tabUndo && tabUndo->canUndo());
    QAction *redo = menu->addAction(QStringLiteral("Redo"), this, [this] {
        if (tabUndo) tabUndo->redo();
    });
    redo->setEnabled(tabUndo && tabUndo->canRedo());
    menu->addSeparator();
    menu->addAction(QStringLiteral("Cut"), this, [this] { cutSelection(); })->setEnabled(selected && m_editable);
    menu->addAction(QStringLiteral("Copy"), this, [this] { copySelection(); })->setEnabled(selected);
    menu->addAction(QStringLiteral("Paste"), this, [this] { paste(); })->setEnabled(m_editable);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
    // The window's ask items go first, then a separator unless one
    // already follows them.
    const QList<QAction *> asks = selectionAskItems ? selectionAskItems() : QList<QAction *>();
    if (!asks.isEmpty()) {
        QAction *first = menu->actions().front();
        for (QAction *item : asks) {
            if (!item->parent()) item->setParent(menu);
            menu->insertAction(first, item);
        }
        if (!asks.back()->isSeparator() && !first->isSeparator()) menu->insertSeparator(first);
    }
    return menu;
}

void DiffBodyView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void DiffBodyView::setTabColumns(int columns)
{
    m_tabColumns = std::max(columns, 1);
    applyTabColumns();
}

void DiffBodyView::applyTabColumns()
{
    const double distance = m_tabColumns * QFontMetricsF(document()->defaultFont()).horizontalAdvance(QLatin1Char(' '));
    if (tabStopDistance() != distance) setTabStopDistance(distance);
}

bool DiffBodyView::event(QEvent *event)
{
    // Menu shortcuts for undo, cut and paste reach the view as overrides:
    // it takes them so its own history and gate answer them.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) || key->matches(QKeySequence::Cut) ||
            key->matches(QKeySequence::Paste) || deletionFor(*key)) {
            event->accept();
            return true;
        }
    }
    const bool handled = QPlainTextEdit::event(event);
    // The text edit gives its document the new font first.
    if (event->type() == QEvent::FontChange) applyTabColumns();
    return handled;
}

// Qt takes Tab for moving the focus out of a text it cannot edit; an
// editable diff keeps it for indenting.
bool DiffBodyView::focusNextPrevChild(bool next)
{
    if (m_editable) return false;
    return QPlainTextEdit::focusNextPrevChild(next);
}

void DiffBodyView::columnPressed()
{
    if (onActivate) onActivate();
}

void DiffBodyView::mousePressEvent(QMouseEvent *event)
{
    if (onActivate) onActivate();
    // A click ends a composition: what it has so far is committed (through
    // the gate), and nothing of it stays shown.
    if (hasPreedit()) {
        QGuiApplication::inputMethod()->commit();
        clearPreedit();
    }
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::AltModifier) && onJumpToSource) {
        if (const auto line = newLineNumber(event->position().toPoint())) {
            onJumpToSource(*line);
            return;
        }
    }
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::AltModifier) == 0) setExtraCarets({});
    QPlainTextEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragAnchor = textCursor().anchor();
        m_dragPosition = textCursor().position();
    }
}

std::optional<int> DiffBodyView::newLineNumber(const QPoint &viewportPoint) const
{
    const auto row = rowAt(cursorForPosition(viewportPoint).position());
    if (!row) return std::nullopt;
    for (size_t i = *row; i < m_rows.size(); ++i)
        if (m_rows[i].newLine) return m_rows[i].newLine;
    for (size_t i = *row; i-- > 0;)
        if (m_rows[i].newLine) return m_rows[i].newLine;
    return std::nullopt;
}

std::optional<std::ptrdiff_t> DiffBodyView::caretAbove(bool up) const
{
    if (m_rows.empty() || m_rows.size() != m_lineRanges.size()) return std::nullopt;
    const std::vector<TextRange> ranges = caretRanges();
    if (ranges.empty()) return std::nullopt;
    std::ptrdiff_t origin = ranges.front().location;
    if (!up) {
        const TextRange *last = &ranges.front();
        for (const TextRange &range : ranges)
            if (range.end() > last->end()) last = &range;
        origin = last->location;
    }
    const auto row = rowAt(origin);
    if (!row) return std::nullopt;
    const std::ptrdiff_t column = origin - m_lineRanges[*row].location;
    const int step = up ? -1 : 1;
    for (std::ptrdiff_t r = std::ptrdiff_t(*row) + step; r >= 0 && r < std::ptrdiff_t(m_rows.size()); r += step) {
        if (!rowIsEditable(size_t(r))) continue;
        const TextRange line = m_lineRanges[size_t(r)];
        const std::ptrdiff_t length = line.length - (size_t(r) + 1 < m_rows.size() ? 1 : 0);
        const std::ptrdiff_t candidate = line.location + std::min(column, length);
        if (std::any_of(ranges.begin(), ranges.end(), [&](const TextRange &range) { return range.location == candidate; }))
            return std::nullopt;
        return candidate;
    }
    return std::nullopt;
}

void DiffBodyView::mouseReleaseEvent(QMouseEvent *event)
{
    resumeDragSelection();
    QPlainTextEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        splitSelectionIntoIslands();
    }
}

// While a drag selects, the selection shows as its islands. Qt extends the
// drag from its own cursor's anchor, which the islands replace: the drag's
// anchor and end are kept here, put back before Qt takes each step (a move,
// or its scrolling at the edge) and split again after it.
void DiffBodyView::resumeDragSelection()
{
    if (!m_dragging || m_dragAnchor < 0) return;
    const int length = document()->characterCount() - 1;
    QTextCursor cursor(document());
    cursor.setPosition(std::clamp(m_dragAnchor, 0, length));
    cursor.setPosition(std::clamp(m_dragPosition, 0, length), QTextCursor::KeepAnchor);
    m_extraSelections.clear();
    m_extraCarets.clear();
    m_adjustingCaret = true;
    setTextCursor(cursor);
    m_adjustingCaret = false;
}

void DiffBodyView::showDragIslands()
{
    if (!m_dragging) return;
    const QTextCursor cursor = textCursor();
    m_dragAnchor = cursor.anchor();
    m_dragPosition = cursor.position();
    splitSelectionIntoIslands();
    m_colouredBlocks = {-1, -1};
    refreshColours();
}

void DiffBodyView::timerEvent(QTimerEvent *event)
{
    // Qt's scrolling at the edge during a drag extends the selection too.
    resumeDragSelection();
    QPlainTextEdit::timerEvent(event);
    showDragIslands();
}

void DiffBodyView::splitSelectionIntoIslands()
{
    if (!m_editable || m_rows.empty() || m_rows.size() != m_lineRanges.size()) return;
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection() || !m_extraSelections.empty()) return;
    const TextRange selection{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    const std::vector<TextRange> islands = DiffEdit::editableRanges(selection, m_rows, m_lineRanges);
    if (islands.size() == 1 && islands.front() == selection) return;
    if (!islands.empty()) {
        placeCarets(islands);
        return;
    }
    // Only locked rows: a caret, placed as a click there places it.
    QTextCursor caret(document());
    caret.setPosition(int(selection.location));
    setTextCursor(caret);
}

// Removed and hunk rows take no typing: the pointer over them is the arrow.
// A pointer over a view lying on the body (the pill) is that view's.
void DiffBodyView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton && m_dragging) {
        resumeDragSelection();
        QPlainTextEdit::mouseMoveEvent(event);
        showDragIslands();
        return;
    }
    if (event->buttons() == Qt::NoButton) {
        if (!isHitTestTarget(*viewport(), event->globalPosition().toPoint())) {
            event->ignore();
            return;
        }
        const Qt::CursorShape shape = cursorAt(event->position().toPoint());
        viewport()->setCursor(shape);
        if (shape == Qt::ArrowCursor) return;
    }
    QPlainTextEdit::mouseMoveEvent(event);
}

// ---- Carets rest on editable rows ----

void DiffBodyView::keepCaretOnEditableRows()
{
    if (m_writing || m_adjustingCaret) return;
    // A selection change that is not a placement of several carets or
    // ranges ends them.
    if (!m_extraCarets.empty()) {
        m_extraCarets.clear();
        viewport()->update();
    }
    if (!m_extraSelections.empty()) {
        m_extraSelections.clear();
        m_colouredBlocks = {-1, -1};
        refreshColours();
    }
    QTextCursor cursor = textCursor();
    const int position = cursor.position();
    if (!m_editable || cursor.hasSelection()) return;
    const auto row = rowAt(position);
    if (!row || rowIsEditable(*row)) return;
    const std::ptrdiff_t column = position - m_lineRanges[*row].location;
    // The first editable row from `row` going `step` rows at a time.
    const auto scan = [&](int step) -> std::optional<size_t> {
        for (std::ptrdiff_t r = std::ptrdiff_t(*row) + step; r >= 0 && r < std::ptrdiff_t(m_rows.size()); r += step)
            if (rowIsEditable(size_t(r))) return size_t(r);
        return std::nullopt;
    };
    // A move keeps its direction when it can; a click or a placement goes
    // to the strictly nearer editable row, a tie going down. Where the
    // caret was before plays no part.
    const int primary = m_travel < 0 ? -1 : 1;
    std::optional<size_t> target = scan(primary);
    if (!target || m_travel == 0) {
        const std::optional<size_t> other = scan(-primary);
        const auto distance = [&](size_t r) { return r > *row ? r - *row : *row - r; };
        if (other && (!target || (m_travel == 0 && distance(*other) < distance(*target)))) target = other;
    }
    if (!target) return;
    const TextRange line = m_lineRanges[*target];
    const std::ptrdiff_t textLength = line.length - (*target + 1 < m_rows.size() ? 1 : 0);
    const std::ptrdiff_t offset = !m_nearEdge ? std::min(column, textLength) : *target < *row ? textLength : 0;
    m_adjustingCaret = true;
    cursor.setPosition(int(line.location + offset));
    setTextCursor(cursor);
    m_adjustingCaret = false;
}

// ---- Row heights and colours ----

qreal DiffBodyView::lineHeight() const
{
    // Asked for every row laid out or drawn: measured once per font.
    const QFont font = document()->defaultFont();
    if (!m_lineHeight || font != m_lineHeightFont) {
        m_lineHeightFont = font;
        m_lineHeight = QFontMetricsF(font).lineSpacing();
    }
    return *m_lineHeight;
}

DiffBodyView::RowLine DiffBodyView::rowLine(size_t row) const
{
    const qreal line = lineHeight();
    if (row >= m_rows.size() || m_rows[row].kind != Kind::Hunk) return {line * 1.2, 0};
    // Rows are numbered from 1 here.
    const bool afterGap = DiffExpansion::isGapRow(m_rows, int(row));
    const bool gapBeforeHeader = DiffExpansion::isGapRow(m_rows, int(row) + 1) && row + 1 < m_rows.size() &&
                                 m_rows[row + 1].kind == Kind::Hunk;
    const qreal height = line * (afterGap || gapBeforeHeader ? 1.05 : 1.45);
    return {height, afterGap ? qreal(std::round(height * 0.5)) : 0};
}

std::u16string_view DiffBodyView::findText() const
{
    return viewU16(m_text);
}

TextRange DiffBodyView::findSelection() const
{
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void DiffBodyView::selectFindMatch(TextRange match)
{
    finishBackfill();
    const int length = document()->characterCount() - 1;
    if (match.location < 0 || match.end() > length) return;
    QTextCursor cursor(document());
    cursor.setPosition(int(match.location));
    cursor.setPosition(int(match.end()), QTextCursor::KeepAnchor);
    // The island rule is off for it: a match may lie on a locked row.
    m_adjustingCaret = true;
    setExtraCarets({});
    m_extraSelections.clear();
    setTextCursor(cursor);
    m_adjustingCaret = false;
    if (const auto row = rowAt(match.location)) revealRow(*row, 8);
    m_colouredBlocks = {-1, -1};
    refreshColours();
}

void DiffBodyView::showFindMatches(const std::vector<TextRange> &matches)
{
    if (!storeIfChanged(m_findMatches, matches)) return;
    m_colouredBlocks = {-1, -1};
    refreshColours();
}

void DiffBodyView::focusFindText()
{
    setFocus(Qt::OtherFocusReason);
}

void DiffBodyView::setSpans(std::shared_ptr<const DiffSyntaxColoring::SideSpans> spans)
{
    if (!storeIfChanged(m_spans, std::move(spans))) return;
    m_colouredBlocks = {-1, -1};
    refreshColours();
}

// Only the rows in view (and a screen around them) carry their colours, so
// a long diff costs what is shown, not what it holds.
void DiffBodyView::refreshColours()
{
    const QTextBlock first = firstVisibleBlock();
    if (!first.isValid()) return;
    const int shown = int(viewport()->height() / std::max<qreal>(lineHeight(), 1)) + 1;
    const int from = std::max(0, first.blockNumber() - shown);
    const int to = std::min(int(m_rows.size()), first.blockNumber() + 2 * shown);
    if (m_colouredBlocks == std::pair{from, to}) return;
    m_colouredBlocks = {from, to};
    QList<QTextEdit::ExtraSelection> selections;
    const QColor hunk = DiffInk::hunkText(m_dark);
    const QColor base = palette().color(QPalette::Text);
    const int length = document()->characterCount() - 1;
    for (int row = from; row < to && size_t(row) < m_lineRanges.size(); ++row) {
        const DiffDocument::Row &each = m_rows[size_t(row)];
        const TextRange line = m_lineRanges[size_t(row)];
        const std::ptrdiff_t textLength = line.length - (size_t(row) + 1 < m_rows.size() ? 1 : 0);
        const auto add = [&](std::ptrdiff_t start, std::ptrdiff_t count, const QColor &colour) {
            if (count <= 0 || start + count > textLength || line.location + start + count > length) return;
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(document());
            selection.cursor.setPosition(int(line.location + start));
            selection.cursor.setPosition(int(line.location + start + count), QTextCursor::KeepAnchor);
            selection.format.setForeground(colour);
            selections.push_back(selection);
        };
        if (each.kind == Kind::Hunk) {
            add(0, textLength, hunk);
            continue;
        }
        const bool old = each.kind == Kind::Removal;
        const std::optional<int> number = old ? each.oldLine : each.newLine;
        const std::vector<DiffSyntaxColoring::Span> *spans = nullptr;
        if (m_spans && number) {
            const auto &side = old ? m_spans->oldSide : m_spans->newSide;
            if (const auto found = side.find(*number); found != side.end()) spans = &found->second;
        }
        if (spans)
            for (const auto &span : *spans) add(span.range.location, span.range.length, qColorOf(span.color));
        if (each.emphasis.empty() || (each.kind != Kind::Addition && each.kind != Kind::Removal)) continue;
        // On the strong background of emphasised characters every colour
        // (the base one where no span sets one) moves to its legible form.
        std::vector<RGBColor> colours(size_t(std::max<std::ptrdiff_t>(textLength, 0)), rgbOf(base));
        if (spans)
            for (const auto &span : *spans)
                if (span.range.location >= 0 && span.range.end() <= textLength)
                    std::fill_n(colours.begin() + span.range.location, span.range.length, span.color);
        for (const TextRange &piece : each.emphasis) {
            if (piece.location < 0 || piece.end() > textLength) continue;
            for (std::ptrdiff_t at = piece.location; at < piece.end();) {
                std::ptrdiff_t end = at + 1;
                while (end < piece.end() && colours[size_t(end)] == colours[size_t(at)]) ++end;
                add(at, end - at, qColorOf(DiffSyntaxColoring::legibleOnEmphasis(colours[size_t(at)], m_dark)));
                at = end;
            }
        }
    }
    // Find's matches in view, all in the find-match grey: the current one
    // is the selection. Drawing only, never the text.
    if (!m_findMatches.empty() && from < to && size_t(to - 1) < m_lineRanges.size()) {
        const std::ptrdiff_t viewStart = m_lineRanges[size_t(from)].location;
        const std::ptrdiff_t viewEnd = m_lineRanges[size_t(to - 1)].end();
        auto match = std::lower_bound(m_findMatches.begin(), m_findMatches.end(), viewStart,
                                      [](const TextRange &range, std::ptrdiff_t at) { return range.end() <= at; });
        for (; match != m_findMatches.end() && match->location < viewEnd; ++match) {
            if (match->empty() || match->end() > length) continue;
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(document());
            selection.cursor.setPosition(int(match->location));
            selection.cursor.setPosition(int(match->end()), QTextCursor::KeepAnchor);
            selection.format.setBackground(EditorPalette::findChipInactiveColor());
            selections.push_back(selection);
        }
    }
    for (const TextRange &range : m_extraSelections) {
        if (range.end() > length) continue;
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(document());
        selection.cursor.setPosition(int(range.location));
        selection.cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        selection.format.setBackground(palette().highlight());
        selection.format.setForeground(palette().highlightedText());
        selections.push_back(selection);
    }
    setExtraSelections(selections);
}

std::optional<DiffBodyView::RowSplice> DiffBodyView::rowSplice(const std::vector<DiffDocument::Row> &before,
                                                              const std::vector<DiffDocument::Row> &after)
{
    size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
    if (prefix == before.size() && prefix == after.size()) return std::nullopt;
    const size_t room = std::min(before.size(), after.size()) - prefix;
    size_t suffix = 0;
    while (suffix < room && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
    return RowSplice{prefix, before.size() - suffix, prefix, after.size() - suffix};
}

std::optional<DiffBodyView::CutSplice> DiffBodyView::cutSplice(const std::vector<DiffDocument::Row> &before,
                                                                const std::vector<DiffDocument::Row> &after,
                                                                const RowSplice &change)
{
    const size_t count = before.size();
    if (count != after.size() || count < DiffDocument::kRowLimit || change.oldUpper != count || change.newUpper != count)
        return std::nullopt;
    const size_t prefix = change.oldLower;
    // The rows that moved down (up) by the change's rows: the shift whose
    // last rows line up, nearest first.
    for (size_t step = 1; step <= kCutShiftsTried * 2; ++step) {
        const std::ptrdiff_t shift = step % 2 ? std::ptrdiff_t((step + 1) / 2) : -std::ptrdiff_t(step / 2);
        const size_t dropped = shift > 0 ? size_t(shift) : 0;  // old rows past the cut now
        const size_t revealed = shift < 0 ? size_t(-shift) : 0; // new rows come in at the cut
        if (dropped + prefix >= count || revealed + prefix >= count) break;
        const size_t oldEnd = count - dropped;
        const size_t newEnd = count - revealed;
        if (!(before[oldEnd - 1] == after[newEnd - 1])) continue;
        size_t suffix = 0;
        const size_t room = std::min(oldEnd, newEnd) - prefix;
        while (suffix < room && before[oldEnd - 1 - suffix] == after[newEnd - 1 - suffix]) ++suffix;
        if (suffix == 0) continue;
        return CutSplice{{prefix, oldEnd - suffix, prefix, newEnd - suffix}, dropped, revealed};
    }
    return std::nullopt;
}

DiffBodyView::ApplyKind DiffBodyView::spliceRows(std::vector<DiffDocument::Row> &rows)
{
    finishBackfill();
    const auto splice = rowSplice(m_rows, rows);
    if (!splice) {
        adoptRows(std::move(rows));
        return ApplyKind::Unchanged;
    }
    const size_t count = rows.size();
    const bool consistent = !m_rows.empty() && m_rows.size() == m_lineRanges.size() && m_text.size() == m_lineRanges.back().end();
    if (!consistent || count < kSpliceRowsAtLeast || splice->oldLower >= m_rows.size()) return ApplyKind::Full;
    RowSplice middle = *splice;
    size_t dropped = 0;
    size_t revealed = 0;
    if (splice->oldUpper >= m_rows.size() || splice->newUpper >= count) {
        // A diff cut at the row limit loses (or gains) rows at its end with
        // every change that adds (or removes) rows: the change is replaced,
        // and the cut's end trimmed or extended, rather than every row
        // after the change shown anew.
        const auto cut = cutSplice(m_rows, rows, *splice);
        if (!cut) return ApplyKind::Full;
        middle = cut->middle;
        dropped = cut->droppedAtEnd;
        revealed = cut->revealedAtEnd;
    }
    if (middle.newUpper - middle.newLower > count / 2) return ApplyKind::Full;
    const std::ptrdiff_t start = m_lineRanges[middle.oldLower].location;
    const std::ptrdiff_t end = middle.oldLower == middle.oldUpper ? start : m_lineRanges[middle.oldUpper - 1].end();
    if (end < start || end > m_text.size()) return ApplyKind::Full;
    abandonPreedit();
    const bool was = m_writing;
    m_writing = true;
    const auto replace = [&](std::ptrdiff_t from, std::ptrdiff_t to, const QString &text) {
        QTextCursor cursor(document());
        cursor.setPosition(int(from));
        cursor.setPosition(int(to), QTextCursor::KeepAnchor);
        cursor.insertText(displayed(text));
        m_text.replace(qsizetype(from), qsizetype(to - from), text);
    };
    // The end first, so the change's place above it stays where it is.
    if (dropped > 0) {
        // From the line feed before the first row past the cut.
        replace(m_lineRanges[m_rows.size() - dropped].location - 1, m_text.size(), QString());
    } else if (revealed > 0) {
        QString tail;
        for (size_t i = count - revealed; i < count; ++i) {
            tail += QLatin1Char('\n');
            tail += QString::fromStdString(rows[i].text);
        }
        replace(m_text.size(), m_text.size(), tail);
    }
    // Every replaced row is followed by an unchanged one, so each ends
    // with its line feed.
    QString replacement;
    for (size_t i = middle.newLower; i < middle.newUpper; ++i) {
        replacement += QString::fromStdString(rows[i].text);
        replacement += QLatin1Char('\n');
    }
    replace(start, end, replacement);
    m_writing = was;
    adoptRows(std::move(rows));
    return ApplyKind::Spliced;
}

// ---- Drawing ----

QRectF DiffBodyView::blockRect(const QTextBlock &block) const
{
    return blockBoundingGeometry(block).translated(contentOffset());
}

std::optional<QRectF> DiffBodyView::rowRect(size_t row) const
{
    if (row >= m_rows.size()) return std::nullopt;
    const QTextBlock block = document()->findBlockByNumber(int(row));
    if (!block.isValid()) return std::nullopt;
    return blockRect(block).translated(0, -m_subRow);
}

void DiffBodyView::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(viewport());
        const qreal width = viewport()->width();
        QTextBlock block = firstVisibleBlock();
        const QRect dirty = event->rect();
        while (block.isValid()) {
            const QRectF rect = blockRect(block);
            if (rect.top() > dirty.bottom()) break;
            const size_t row = size_t(block.blockNumber());
            if (row < m_rows.size() && rect.bottom() >= dirty.top()) {
                const Kind kind = m_rows[row].kind;
                const bool refused = m_refusedRow == row;
                QColor wash;
                if (refused) wash = kind == Kind::Addition ? DiffInk::addedFlash(m_dark)
                                    : kind == Kind::Removal ? DiffInk::removedFlash(m_dark)
                                                            : DiffInk::contextFlash(m_dark);
                else if (kind == Kind::Addition) wash = DiffInk::addedWash(m_dark);
                else if (kind == Kind::Removal) wash = DiffInk::removedWash(m_dark);
                else if (kind == Kind::Hunk) wash = DiffInk::hunkWash(m_dark);
                // Whole pixels, so neighbouring rows neither overlap nor gap.
                const qreal top = qRound(rect.top());
                const qreal bottomEdge = qRound(rect.bottom());
                const QRectF band(0, top, width, bottomEdge - top);
                if (wash.isValid()) painter.fillRect(band, wash);
                if (kind == Kind::Addition || kind == Kind::Removal) {
                    const QColor edge = kind == Kind::Addition ? DiffInk::addedFlash(m_dark) : DiffInk::removedFlash(m_dark);
                    const bool topEdge = row == 0 || m_rows[row - 1].kind != kind;
                    const bool bottomEdgeShown = row + 1 == m_rows.size() ||
                                        (m_rows[row + 1].kind != kind &&
                                         !(kind == Kind::Removal && m_rows[row + 1].kind == Kind::Addition));
                    if (topEdge) painter.fillRect(QRectF(0, top, width, 1), edge);
                    if (bottomEdgeShown) painter.fillRect(QRectF(0, bottomEdge - 1, width, 1), edge);
                }
                // Emphasised characters of a modified line.
                if (!m_rows[row].emphasis.empty() && block.layout() && block.layout()->lineCount() > 0) {
                    const QColor strong =
                        kind == Kind::Addition ? DiffInk::addedEmphasis(m_dark) : DiffInk::removedEmphasis(m_dark);
                    QTextLayout *layout = block.layout();
                    for (const TextRange &piece : m_rows[row].emphasis)
                        for (int i = 0; i < layout->lineCount(); ++i) {
                            // Each wrapped line draws its own part.
                            const QTextLine line = layout->lineAt(i);
                            const int from = std::max(int(piece.location), line.textStart());
                            const int to = std::min(int(piece.end()), line.textStart() + line.textLength());
                            if (from >= to) continue;
                            const qreal x0 = line.cursorToX(from);
                            const qreal x1 = line.cursorToX(to);
                            const qreal lineTop = i == 0 ? rect.top() : rect.top() + line.y() - (rowLine(row).height - line.height()) / 2;
                            const qreal lineHeight = layout->lineCount() == 1 ? rect.height() : rowLine(row).height;
                            painter.fillRect(QRectF(rect.left() + x0, lineTop, x1 - x0, lineHeight), strong);
                        }
                }
            }
            block = block.next();
        }
    }
    QPlainTextEdit::paintEvent(event);
    // The keyboard shows in the caret; where no caret is drawn (a diff
    // that takes no typing, the caret on a header), a ring round the
    // rows shows it instead.
    if (hasFocus() && m_caretsInUse == 0 && !textCursor().hasSelection() && window() && window()->isActiveWindow()) {
        QPainter painter(viewport());
        paintFocusRing(painter, QRectF(viewport()->rect()), 4, palette().color(QPalette::Highlight));
    }
}

void DiffBodyView::resizeEvent(QResizeEvent *event)
{
    // While wrapping, a live resize re-wraps the text once it pauses for
    // 0.12 s, not on every step: until then the text keeps the width it
    // was laid out at. The first width, and any while hidden, apply at once.
    const bool widthChanged = event->oldSize().width() != event->size().width();
    if (wraps() && widthChanged) {
        const int width = viewport()->width();
        if (!m_wrapWidthInitialized || !isVisible()) {
            m_wrapWidthInitialized = true;
            m_wrapLaidOutWidth = width;
            if (m_wrapWidthWork) m_wrapWidthWork->cancel();
            m_wrapWidthWork.reset();
            QPlainTextEdit::resizeEvent(event);
        } else {
            QResizeEvent held(event->size(), QSize(event->size().width(), event->oldSize().height()));
            QPlainTextEdit::resizeEvent(&held);
            if (width == m_wrapLaidOutWidth) {
                if (m_wrapWidthWork) m_wrapWidthWork->cancel();
                m_wrapWidthWork.reset();
            } else {
                scheduleWrapWidth();
            }
        }
    } else {
        QPlainTextEdit::resizeEvent(event);
    }
    refreshColours();
    relayoutGutter();
}

void DiffBodyView::relayoutGutter()
{
    // The viewport (and the gutter beside it, which draws in the same
    // coordinates) starts above the visible area by the part of the top
    // row scrolled out.
    const int width = m_gutter ? m_gutter->neededWidth() : 0;
    // A wrapping text keeps at least its least width: a viewport narrower
    // than that reaches past the view's right edge.
    int right = 0;
    if (wraps()) {
        const int text = contentsRect().width() - width - int(std::ceil(2 * document()->documentMargin()));
        if (text < kLeastWrapWidth) right = text - kLeastWrapWidth;
    }
    setViewportMargins(width, -m_subRow, right, 0);
    if (!m_gutter) return;
    const QRect area = contentsRect();
    m_gutter->columnWidget()->setGeometry(QRect(area.left(), area.top() - m_subRow, width, area.height() + m_subRow));
    m_gutter->columnWidget()->update();
}

int DiffBodyView::wheelStep() const
{
    return 3 * int(scrollingLineHeight());
}

void DiffBodyView::scrollByPixels(qreal dy)
{
    QScrollBar *bar = verticalScrollBar();
    int top = bar->value();
    const auto heightOf = [this](int number) {
        return blockBoundingRect(document()->findBlockByNumber(number)).height();
    };
    // How far the screen's top lies below the top row's top (Qt places
    // that row at a small offset of its own: the document's top margin on
    // the first row, a fraction elsewhere).
    qreal into = m_subRowExact - blockRect(firstVisibleBlock()).top() + dy;
    while (into < 0 && top > 0) into += heightOf(--top);
    while (top < bar->maximum() && into >= heightOf(top)) into -= heightOf(top++);
    m_pixelScrolling = true;
    bar->setValue(top);
    m_pixelScrolling = false;
    qreal offset = std::max<qreal>(into + blockRect(firstVisibleBlock()).top(), 0);
    // The last scroll position shows the end; nothing lies below it.
    if (top >= bar->maximum()) offset = 0;
    m_subRowExact = offset;
    const int lifted = int(std::lround(offset));
    if (lifted != m_subRow) {
        m_subRow = lifted;
        relayoutGutter();
        refreshCarets();
    }
    if (onScrolled) onScrolled();
}

qreal DiffBodyView::scrollY() const
{
    // Rows above the top one, by their heights as the layout gives them.
    const int top = verticalScrollBar()->value();
    qreal y = 0;
    for (int row = 0; row < top; ++row) y += rowLine(size_t(row)).height;
    return y + m_subRowExact - blockRect(firstVisibleBlock()).top();
}

void DiffBodyView::revealRow(size_t row, qreal room)
{
    if (row >= m_rows.size()) return;
    finishBackfill();
    // Rows far off screen are measured in steps from the top row: move
    // towards the row until it is near, then by what is left.
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto rect = rowRect(row);
        if (!rect) return;
        // Where the row stands before the lift is rounded to pixels.
        rect->translate(0, m_subRow - m_subRowExact);
        const qreal visible = viewport()->height() - m_subRow;
        qreal dy = 0;
        if (rect->top() < room) dy = rect->top() - room;
        else if (rect->bottom() > visible - room) dy = std::min(rect->bottom() - (visible - room), rect->top() - room);
        if (std::abs(dy) < 0.5) return;
        const int before = verticalScrollBar()->value();
        const int lifted = m_subRow;
        scrollByPixels(dy);
        if (verticalScrollBar()->value() == before && m_subRow == lifted) return;
    }
}

void DiffBodyView::scrollToY(qreal y)
{
    // A place never laid in is reached by laying the rows in down to a
    // screen and 2000 points below it; the rest follows in steps.
    backfillThrough(y + viewport()->height() + kLayoutAheadPoints);
    m_pixelScrolling = true;
    verticalScrollBar()->setValue(0);
    m_pixelScrolling = false;
    m_subRowExact = 0;
    m_subRow = 0;
    scrollByPixels(y - scrollY());
}

void DiffBodyView::wheelEvent(QWheelEvent *event)
{
    // A mouse wheel (no precise deltas) moves by a fixed step of lines;
    // touchpads and horizontal or zooming wheels keep Qt's handling.
    const QPoint angle = event->angleDelta();
    if (!event->pixelDelta().isNull() || angle.y() == 0 || angle.x() != 0 ||
        (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
        QPlainTextEdit::wheelEvent(event);
        return;
    }
    scrollByPixels(-angle.y() / 120.0 * wheelStep());
    event->accept();
}

// ---- Caret indicators and the pointer ----

std::vector<QRect> DiffBodyView::caretFrames() const
{
    std::vector<QRect> frames;
    if (!m_editable || !hasFocus() || !window() || !window()->isActiveWindow()) return frames;
    const int length = document()->characterCount() - 1;
    for (const TextRange &range : caretRanges()) {
        if (!range.empty() || range.location > length) continue;
        const auto row = rowAt(range.location);
        if (!row || !rowIsEditable(*row)) continue;
        const QTextBlock block = document()->findBlock(int(range.location));
        QTextLayout *layout = block.layout();
        if (!block.isValid() || !layout || layout->lineCount() == 0) continue;
        int column = int(range.location) - block.position();
        // The text cursor's caret stands inside the composition shown there.
        if (m_preeditBlock == block.blockNumber() && range.location == textCursor().selectionStart()) column += m_preeditCursor;
        const QTextLine line = layout->lineForTextPosition(column).isValid() ? layout->lineForTextPosition(column)
                                                                              : layout->lineAt(0);
        if (line.height() <= 0) continue;
        const QRectF box = blockRect(block);
        const qreal height = std::min(line.height(), lineHeight());
        const qreal middle = box.top() + line.y() + line.height() / 2;
        const qreal x = box.left() + line.cursorToX(column) - 1;
        frames.push_back(QRect(int(std::lround(x)), int(std::lround(middle - height / 2)), 2, int(std::lround(height))));
    }
    return frames;
}

void DiffBodyView::refreshCarets()
{
    const std::vector<QRect> frames = caretFrames();
    while (m_caretViews.size() < frames.size()) {
        auto *indicator = new QWidget(viewport());
        indicator->setObjectName(QStringLiteral("diffCaret"));
        indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
        indicator->setAutoFillBackground(true);
        indicator->hide();
        m_caretViews.push_back(indicator);
    }
    QPalette accent = palette();
    accent.setColor(QPalette::Window, palette().color(QPalette::Highlight));
    m_caretsInUse = frames.size();
    for (size_t i = 0; i < m_caretViews.size(); ++i) {
        QWidget *indicator = m_caretViews[i];
        if (i >= frames.size()) {
            indicator->hide();
            continue;
        }
        indicator->setPalette(accent);
        indicator->setGeometry(frames[i]);
        indicator->show();
    }
    // Shown at once after any change, then blinking.
    m_blinkOn = true;
    const int flash = QApplication::cursorFlashTime();
    if (frames.empty() || flash <= 0) m_blink->stop();
    else m_blink->start(flash / 2);
}

void DiffBodyView::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    refreshCarets();
    viewport()->update();
}

void DiffBodyView::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    clearPreedit();
    refreshCarets();
    viewport()->update();
}

void DiffBodyView::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) refreshCarets();
}

std::vector<DiffBodyView::CursorRegion> DiffBodyView::cursorRegions() const
{
    std::vector<CursorRegion> regions;
    const QRectF band(0, m_subRow, viewport()->width(), viewport()->height() - m_subRow);
    if (band.height() <= 0) return regions;
    if (m_rows.empty() || m_rows.size() != m_lineRanges.size()) {
        regions.push_back({-1, Kind::Context, band});
        return regions;
    }
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF rect = blockRect(block);
        if (rect.top() > band.bottom()) break;
        const size_t row = size_t(block.blockNumber());
        if (row >= m_rows.size() || !rowIsEditable(row)) continue;
        const QRectF piece = QRectF(band.left(), rect.top(), band.width(), rect.height()).intersected(band);
        if (piece.isEmpty()) continue;
        regions.push_back({std::ptrdiff_t(row), m_rows[row].kind, piece});
    }
    return regions;
}

std::optional<Qt::CursorShape> DiffBodyView::cursorAt(QPointF point) const
{
    const QPoint inViewport = viewport()->mapFrom(this, point.toPoint());
    if (!viewport()->rect().contains(inViewport)) return std::nullopt;
    return cursorAt(inViewport);
}

Qt::CursorShape DiffBodyView::cursorAt(const QPoint &viewportPoint) const
{
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF rect = blockRect(block);
        if (rect.top() > viewportPoint.y()) break;
        if (viewportPoint.y() >= rect.bottom()) continue;
        const size_t row = size_t(block.blockNumber());
        return row < m_rows.size() && !rowIsEditable(row) ? Qt::ArrowCursor : Qt::IBeamCursor;
    }
    return Qt::IBeamCursor;
}

} // namespace tamb
