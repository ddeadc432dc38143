/*
 * Shows one run task's output and status in a popup, with buttons to stop or run it and to open
 * its output in the editor. The runner's changed signal leads to refresh, which passes the text to
 * setOutput; renderStep takes a limited edit from the renderer, apply writes it into the document,
 * and further steps follow from the event loop until nothing is left. The text view lies between
 * header and footer, while a ghost widget draws the neighbouring lines beneath those bands. The
 * presenter holds one popover at a time, and Escape, a press elsewhere and opening the editor all
 * end in its close().
 */
#include "run/view/RunOutputPopover.h"
#include "foundation/view/AppFont.h"
#include "foundation/view/PlainText.h"

#include <QtGui/QScreen>

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include "foundation/view/PopoverAdjusters.h"
#include "look/lists/SidebarStyle.h"
#include "terminal/TerminalPalette.h"
#include "run/HeadlessRunner.h"
#include "run/view/RunPaneWorkspace.h"
#include "look/fades/FadingBandEffect.h"
#include "look/glyphs/SymbolImages.h"

namespace tamb {

namespace {

// Reads the value as 0xRRGGBB and ignores higher bits: 0xff8000 gives red 1, green 128 / 255,
// about 0.502, and blue 0. The result is opaque.
RGBColor rgbOf(uint32_t value)
{
    return RGBColor{double((value >> 16) & 0xff) / 255.0, double((value >> 8) & 0xff) / 255.0, double(value & 0xff) / 255.0, 1};
}

QColor qColorOf(const RGBColor &color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

// The popover's sizes are pixels, as its 460 by 306 and the task list's
// 13-pixel names beside it are: in points its text stood a third taller.
QFont outputFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    return font;
}

QTextCharFormat formatOf(const ANSITextParser::TextRun &run, const QFont &font)
{
    QTextCharFormat format;
    QFont face = font;
    face.setBold(run.face == ANSIFontFace::Bold || run.face == ANSIFontFace::BoldItalic);
    face.setItalic(run.face == ANSIFontFace::Italic || run.face == ANSIFontFace::BoldItalic);
    face.setUnderline(run.underline);
    format.setFont(face);
    format.setForeground(qColorOf(run.foreground));
    // Without a background of its own the run leaves the property unset, so nothing is painted
    // behind its characters.
    if (run.background) format.setBackground(qColorOf(*run.background));
    return format;
}

// Output uses a handful of styles over and over: each is made once.
class FormatCache {
public:
    // The reference holds only until the next call, which may move the stored formats or clear
    // them. The font is not part of the key, so one cache must serve a single font; apply makes a
    // new one for each edit.
    const QTextCharFormat &of(const ANSITextParser::TextRun &run, const QFont &font)
    {
        auto colourKey = [](const RGBColor &c) {
            // Packs the four channels into 32 bits, eight each: opaque red becomes 0xff0000ff.
            // Colours that differ by less than one step of 255 can share a key, and then a format.
            return (uint64_t(c.red * 255) << 24) | (uint64_t(c.green * 255) << 16) | (uint64_t(c.blue * 255) << 8) | uint64_t(c.alpha * 255);
        };
        // Adding 1 keeps 0 free for "no background"; a fully transparent black would otherwise
        // have the same key. The sum cannot overflow, as the packed colour uses half of the 64
        // bits.
        const Key key{int(run.face), run.underline, colourKey(run.foreground), run.background ? colourKey(*run.background) + 1 : 0};
        for (auto &[known, format] : m_formats)
            if (known == key) return format;
        // Every lookup walks the list, so its length is bounded: it grows to 65 entries and the
        // next new style starts it again from empty.
        if (m_formats.size() > 64) m_formats.clear();
        m_formats.emplace_back(key, formatOf(run, font));
        return m_formats.back().second;
    }

private:
    struct Key {
        int face;
        bool underline;
        uint64_t foreground, background;
        friend bool operator==(const Key &, const Key &) = default;
    };
    std::vector<std::pair<Key, QTextCharFormat>> m_formats;
};

bool isDark(const QWidget &widget)
{
    return SidebarStyle::isDark(widget.palette());
}

} // namespace

RunOutputTextView::RunOutputTextView(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setFont(outputFont());
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The inset around the text comes from the viewport margins, which lie outside the viewport.
    // The first character therefore starts at the viewport's own corner, and the ghost continues
    // the text from there.
    document()->setDocumentMargin(0);
    setViewportMargins(11, 6, 11, 6);
    // With neither background filled, the popover's own colour shows behind the text.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The document is changed only by apply, so keeping undo steps would just hold on to removed
    // output.
    setUndoRedoEnabled(false);
    // With centring on, the text could be scrolled up beyond its last line, and the scroll bar's
    // maximum would no longer mean that the end is at the foot of the view, which atEnd relies on.
    setCenterOnScroll(false);
}

double RunOutputTextView::lineHeight() const
{
    return QFontMetricsF(font()).lineSpacing();
}

ANSIStyles RunOutputTextView::styles() const
{
    ANSIStyles styles;
    const auto &palette = terminalPalette(isDark(*this));
    // The loop follows the size of the terminal's palette, so the styles' palette must have room
    // for at least that many entries.
    for (size_t i = 0; i < palette.size(); ++i) styles.palette[i] = rgbOf(palette[i]);
    const QColor label = SidebarStyle::label(this->palette());
    styles.defaultForeground = RGBColor{label.redF(), label.greenF(), label.blueF(), 1};
    return styles;
}

bool RunOutputTextView::atEnd() const
{
    const QScrollBar *bar = verticalScrollBar();
    // The vertical scroll bar of a QPlainTextEdit counts lines, not pixels. A gap of 3 lines at 14
    // pixels each is therefore compared with the slack as 42.
    return double(bar->maximum() - bar->value()) * lineHeight() <= followSlack;
}

namespace {

// A block that continues the line of the block before it: long lines are
// shown as several blocks of at most RunOutputTextView::segmentLength, as
// the text layout costs far more than linear time on one huge line.
constexpr int continuation = 1;

// The first block of the line that `block` belongs to.
QTextBlock lineStart(QTextBlock block)
{
    while (block.isValid() && block.userState() == continuation && block.previous().isValid()) block = block.previous();
    return block;
}

// The block after the `lines` whole lines that start at `block`.
QTextBlock afterLines(QTextBlock block, size_t lines)
{
    // Each turn passes one block and the continuations behind it: with the blocks A, A's
    // continuation and B, one line from A leads to B. When the document ends first the answer is
    // an invalid block, which apply takes as "up to the end".
    for (size_t i = 0; i < lines && block.isValid(); ++i) {
        block = block.next();
        while (block.isValid() && block.userState() == continuation) block = block.next();
    }
    return block;
}

// Appends text at the cursor, one block per line, and splits a line that outgrows a block into
// continuations. The room is measured from what the block already holds, so a line that arrives in
// several runs or edits is split at the same length as one that comes whole.
void insertSegmented(QTextCursor &cursor, const QString &text, const QTextCharFormat &format)
{
    qsizetype from = 0;
    while (from < text.size()) {
        if (text[from] == QLatin1Char('\n')) {
            cursor.insertBlock();
            // Marks the block as the start of a line; lineStart, afterLines, shownText and copying
            // all go by this state.
            cursor.block().setUserState(-1);
            ++from;
            continue;
        }
        qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0) end = text.size();
        // A block's length counts its separator as well, hence the 1 taken off.
        const int room = RunOutputTextView::segmentLength - (cursor.block().length() - 1);
        // Nothing is consumed on this turn. The new block is empty and has its full room, so the
        // next turn goes on with the same text.
        if (room <= 0) {
            cursor.insertBlock();
            cursor.block().setUserState(continuation);
            continue;
        }
        qsizetype take = std::min<qsizetype>(end - from, room);
        // Never between the halves of a surrogate pair.
        if (take < end - from && take > 0 && text[from + take - 1].isHighSurrogate()) --take;
        // Stepping back from a pair can leave nothing to take when one place is left; at least one
        // character must go in, or the loop would not end.
        if (take <= 0) take = 1;
        cursor.insertText(text.mid(from, take), format);
        from += take;
    }
}

} // namespace

// Joins the blocks with a line feed only where a new line starts, so the splitting of long lines
// does not show in the result.
QString RunOutputTextView::shownText() const
{
    QString text;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin() && block.userState() != continuation) text += QLatin1Char('\n');
        text += block.text();
    }
    return text;
}

// The painter's origin must be the viewport's top left corner. The upper band then reaches from
// -above to 0, and the lower one starts at the viewport's height.
void RunOutputTextView::paintBeyondViewport(QPainter &painter, int above, int below)
{
    const QTextBlock first = firstVisibleBlock();
    if (!first.isValid()) return;
    const QPointF origin = contentOffset();
    const int width = viewport()->width(), height = viewport()->height();
    painter.save();
    painter.setPen(palette().color(QPalette::Text));
    // Upwards from the first block on screen (whose top may lie above the
    // viewport) while the blocks still reach into the band.
    if (above > 0) {
        painter.setClipRect(QRect(0, -above, width, above));
        double y = origin.y();
        for (QTextBlock block = first; block.isValid(); block = block.previous()) {
            const double h = blockBoundingRect(block).height();
            if (block != first) y -= h;
            // Stops at the first block whose foot lies at or above the band. With blocks 14 high,
            // the first at -5 and a band of 40, those at -5, -19, -33 and -47 are drawn, and the
            // one at -61 ends at -47 and stops the loop.
            if (y + h <= -above) break;
            if (y < 0 && block.isVisible()) block.layout()->draw(&painter, QPointF(origin.x(), y));
        }
    }
    if (below > 0) {
        painter.setClipRect(QRect(0, height, width, below));
        double y = origin.y();
        for (QTextBlock block = first; block.isValid() && y < height + below; block = block.next()) {
            const double h = blockBoundingRect(block).height();
            // A block that straddles the foot of the viewport is drawn whole; the clip keeps only
            // its part in the band, so nothing is painted twice over the text view.
            if (y + h > height && block.isVisible()) block.layout()->draw(&painter, QPointF(origin.x(), y));
            y += h;
        }
    }
    painter.restore();
}

// Builds the copied text itself because a long line is several blocks here, and a line feed at
// each block boundary would break it up for whoever pastes it.
QMimeData *RunOutputTextView::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    auto *data = new QMimeData;
    if (!selection.hasSelection()) return data;
    const int from = selection.selectionStart(), to = selection.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to; block = block.next()) {
        const int start = std::max(from, block.position()) - block.position();
        // The block's length includes its separator, so the stop is limited to the end of the
        // block's text.
        const int stop = std::min(to, block.position() + block.length() - 1) - block.position();
        // A line feed is added for a block that begins after the selection's start. With "ab" at
        // position 0 and "cd" at 3, a selection from 1 to 4 gives "b", a line feed and "c".
        if (block.position() > from && block.userState() != continuation) text += QLatin1Char('\n');
        if (stop > start) text += block.text().mid(start, stop - start);
    }
    data->setText(text);
    return data;
}

// Carries out one edit in a fixed order: clear, drop old lines at the top, insert the marker,
// erase the last line, append. markerBefore tells whether the document already begins with the
// marker from an earlier edit, which must neither count as a dropped line nor be erased.
void RunOutputTextView::apply(QTextDocument &document, const RunOutputRenderer::Edit &edit, const QFont &font, bool markerBefore)
{
    QTextCursor cursor(&document);
    // Groups all the steps, so that the layout handles them as one change when the block ends.
    cursor.beginEditBlock();
    if (edit.reset) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        // Clearing a document leaves one empty block. It has to count as the start of a line,
        // whatever block it was before.
        cursor.block().setUserState(-1);
        markerBefore = false;
    }
    if (edit.dropLeadingLines) {
        // With the marker in block 0 the output begins at block 1.
        const QTextBlock from = document.findBlockByNumber(markerBefore ? 1 : 0);
        const QTextBlock to = afterLines(from, edit.dropLeadingLines);
        if (from.isValid()) {
            cursor.setPosition(from.position());
            if (to.isValid()) cursor.setPosition(to.position(), QTextCursor::KeepAnchor);
            else cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            // The block left at the cut now starts a line, but could still carry the state of a
            // removed continuation and be joined to what stands before it.
            cursor.block().setUserState(-1);
        }
    }
    if (edit.insertMarker) {
        // The marker goes in after the dropping, which counted its lines from block 0 as there was
        // no marker yet.
        cursor.setPosition(0);
        QTextCharFormat marker;
        marker.setFont(font);
        marker.setForeground(QColor(128, 128, 128));
        cursor.insertText(QString::fromUtf8(RunOutputRenderer::droppedMarker), marker);
        cursor.block().setUserState(-1);
    }
    cursor.movePosition(QTextCursor::End);
    if (edit.eraseLastLine) {
        const QTextBlock start = lineStart(cursor.block());
        // Never into the marker line.
        if (!(markerBefore || edit.insertMarker) || start.blockNumber() > 0) {
            // The erased line may consist of several blocks, so the selection runs from the
            // document's end back to the first of them, and the new runs then rewrite the line
            // from there.
            cursor.setPosition(start.position(), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        cursor.movePosition(QTextCursor::End);
    }
    FormatCache formats;
    for (const ANSITextParser::TextRun &run : edit.runs) insertSegmented(cursor, QString::fromUtf8(run.text), formats.of(run, font));
    cursor.endEditBlock();
}

// Takes the whole text each time, not just what is new. The first part is rendered at once, so a
// short output appears without a turn of the event loop; only a longer one needs queued steps.
void RunOutputTextView::setOutput(const std::string &text, bool truncated, bool follow)
{
    m_text = text;
    m_truncated = truncated;
    m_follow = follow;
    if (renderStep()) scheduleStep();
}

void RunOutputTextView::scheduleStep()
{
    // One queued step is enough: it reads the text when it runs, so it also covers a setOutput
    // that came in between.
    if (m_stepQueued) return;
    m_stepQueued = true;
    // One step per turn of the event loop; the view as context drops it
    // once the view is gone.
    QTimer::singleShot(0, this, [this] {
        // Cleared before rendering, as scheduleStep would otherwise take this very step for a
        // queued one and the rest would never be drawn.
        m_stepQueued = false;
        if (renderStep()) scheduleStep();
    });
}

bool RunOutputTextView::renderStep()
{
    // Asked before the edit: added lines raise the scroll bar's maximum, and a view that stood at
    // its end would then look scrolled up.
    const bool wasAtEnd = m_first || atEnd();
    // update can change this, while apply needs the answer that fits the document as it still is.
    const bool markerBefore = m_renderer.markerShown();
    const RunOutputRenderer::Edit edit = m_renderer.update(m_text, m_truncated, styles(), chunkBytes);
    m_pending = edit.more;
    if (edit.changesNothing()) return m_pending;
    if (edit.reset) ++m_fullRenders;
    apply(*document(), edit, font(), markerBefore);
    // A reader who has scrolled up is left there, and after the first render the view of a run
    // that is over no longer moves by itself.
    if ((m_first || m_follow) && wasAtEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // The first render lasts until its last part is in: a long output
    // opens at its end even when the run is over.
    if (!m_pending) m_first = false;
    return m_pending;
}

namespace {

// Paints the output that lies beyond the text view, under the bands; its
// fade mask makes it the ghost.
class OutputGhost final : public QWidget {
public:
    OutputGhost(RunOutputContainerView *container) : QWidget(container), m_container(container)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        RunOutputTextView *text = m_container->textView();
        if (!text->isVisible()) return;
        QPainter painter(this);
        // Moves the origin to where paintBeyondViewport expects it. The ghost covers the whole
        // container from its corner, so the container's coordinates are also its own.
        painter.translate(text->viewport()->mapTo(m_container, QPoint(0, 0)));
        text->paintBeyondViewport(painter, m_container->topFade(), m_container->bottomFade());
    }

private:
    RunOutputContainerView *m_container;
};

// The header's and the footer's backgrounds: clear, so the output's ghost
// shows through them, with a separator along the edge facing the output.
class OutputBand final : public QWidget {
public:
    OutputBand(bool separatorBelow, QWidget *parent) : QWidget(parent), m_separatorBelow(separatorBelow) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, m_separatorBelow ? height() - 1 : 0, width(), 1), SidebarStyle::tertiaryLabel(palette()));
    }

private:
    bool m_separatorBelow;
};

} // namespace

RunOutputContainerView::RunOutputContainerView(QWidget *parent) : QWidget(parent)
{
    m_ghost = new OutputGhost(this);
    m_fadeMask = new FadingBandEffect;
    // The widget takes ownership of its effect, so the mask is deleted together with the ghost.
    m_ghost->setGraphicsEffect(m_fadeMask);
    m_text = new RunOutputTextView(this);
    // Whatever moves the text moves its ghost.
    connect(m_text, &QPlainTextEdit::updateRequest, m_ghost, [this] { m_ghost->update(); });
    m_ghost->lower();
}

bool RunOutputContainerView::applyInsets(int top, int bottom)
{
    if (top == m_topFade && bottom == m_bottomFade) return false;
    // Output that showed its end still shows it in the new room.
    const bool atEnd = m_text->atEnd();
    m_topFade = std::max(0, top);
    m_bottomFade = std::max(0, bottom);
    // From nothing at the popover's edge to the ghost's opacity at the
    // band's inner edge; the header's blur is strongest at its foot, the
    // footer's at its head.
    const std::vector<FadingBandEffect::Stop> stops{{0, 0}, {1, ghostOpacity}};
    m_fadeMask->set(m_topFade, stops, FadingBlur{blurRadius, false, FadingBlur::Ramp::fraction(0)});
    m_fadeMask->setBottom(m_bottomFade, stops, FadingBlur{blurRadius, true, FadingBlur::Ramp::fraction(0)});
    place();
    // Scrolled only after place(), because the text view's new height changes the scroll bar's
    // maximum.
    if (atEnd) m_text->verticalScrollBar()->setValue(m_text->verticalScrollBar()->maximum());
    return true;
}

void RunOutputContainerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void RunOutputContainerView::place()
{
    m_ghost->setGeometry(rect());
    // Bands taller than the container leave a height of 0 rather than a negative one.
    m_text->setGeometry(0, m_topFade, width(), std::max(0, height() - m_topFade - m_bottomFade));
    m_ghost->update();
}

// The model must not be null: its runner is used here and in every refresh. The popover shares
// ownership of it, so it lives at least as long as the popover.
RunOutputPopover::RunOutputPopover(std::shared_ptr<RunPaneWorkspace> model, RunTask task, std::function<void()> onRun,
                                   std::function<void()> onClose, QWidget *parent)
    : QFrame(parent), m_model(std::move(model)), m_task(std::move(task)), m_onRun(std::move(onRun)), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("RunOutputPopover"));
    setFixedSize(fixedSize);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    // The output fills the popover; the header and the footer lie over it,
    // and what scrolls past the text view runs on under them.
    m_output = new RunOutputContainerView(this);
    m_placeholder = new QLabel(this);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setFont(appFontInPixels(12));
    QPalette secondary = m_placeholder->palette();
    secondary.setColor(QPalette::WindowText, SidebarStyle::secondaryLabel(palette()));
    m_placeholder->setPalette(secondary);

    m_header = new OutputBand(true, this);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(11, 11, 11, 11);
    headerRow->setSpacing(6);
    m_symbol = new QLabel(m_header);
    m_symbol->setFixedSize(14, 14);
    m_status = new QLabel(m_header);
    m_status->setFont(appFontInPixels(12, QFont::DemiBold));
    headerRow->addWidget(m_symbol);
    headerRow->addWidget(m_status);
    headerRow->addStretch(1);
    // A task named "Build" with the command "make" shows both, on two lines; one without a name,
    // or named like its command, shows the command once.
    const bool distinctName = m_task.name && *m_task.name != m_task.command;
    m_header->setToolTip(plainToolTip(QString::fromStdString(distinctName ? *m_task.name + "\n" + m_task.command : m_task.command)));

    m_footer = new OutputBand(false, this);
    auto *footerRow = new QHBoxLayout(m_footer);
    footerRow->setContentsMargins(11, 11, 11, 11);
    footerRow->setSpacing(8);
    m_run = new QPushButton(m_footer);
    m_open = new QPushButton(QStringLiteral("Open in Editor"), m_footer);
    footerRow->addWidget(m_run);
    footerRow->addStretch(1);
    footerRow->addWidget(m_open);

    // The handlers hold the model weakly and lock it only for the length of a click.
    const std::weak_ptr<RunPaneWorkspace> weak = m_model;
    connect(m_run, &QPushButton::clicked, this, [this, weak] {
        auto model = weak.lock();
        if (!model) return;
        // The runner is asked at the moment of the click instead of trusting the button's label. A
        // stop emits the runner's change, and that refresh turns the label back to "Run".
        if (model->runPaneRunner().isRunning(m_task.id)) model->runPaneRunner().stop(m_task.id);
        else if (m_onRun) m_onRun();
    });
    connect(m_open, &QPushButton::clicked, this, [this, weak] {
        if (auto model = weak.lock()) model->openPaneRunOutput(m_task.id);
        // Closing comes last, as it hides this popover and schedules its deletion.
        if (m_onClose) m_onClose();
    });
    // The keyboard, once Tab brings it here: the two buttons, then the text.
    textView()->setTabChangesFocus(true);
    QWidget::setTabOrder(m_run, m_open);
    QWidget::setTabOrder(m_open, textView());
    m_runnerChanged = m_model->runPaneRunner().changed.connect([this] { refresh(); });
    // The texts are filled in before place(), which takes the heights of the bands from their size
    // hints.
    refresh();
    place();
}

void RunOutputPopover::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    place();
}

void RunOutputPopover::place()
{
    // Inside the one-point border.
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const int headerHeight = m_header->sizeHint().height();
    const int footerHeight = m_footer->sizeHint().height();
    m_header->setGeometry(inner.x(), inner.y(), inner.width(), headerHeight);
    // QRect's bottom is the last row inside, hence the + 1. With the inner area in rows 1 to 304
    // and a footer 40 high, it starts at 265 and ends on row 304.
    m_footer->setGeometry(inner.x(), inner.bottom() + 1 - footerHeight, inner.width(), footerHeight);
    m_output->setGeometry(inner);
    m_output->applyInsets(headerHeight, footerHeight);
    m_placeholder->setGeometry(inner.adjusted(0, headerHeight, 0, -footerHeight));
    m_header->raise();
    m_footer->raise();
}

void RunOutputPopover::closeEvent(QCloseEvent *event)
{
    // Closed from outside (a press elsewhere in the window): reported as
    // any other close.
    QFrame::closeEvent(event);
    // When the presenter's own close came first it has already let go of the popover, so this
    // second report does nothing there.
    if (m_onClose) m_onClose();
}

RunOutputPopover::~RunOutputPopover() = default;

void RunOutputPopover::refresh()
{
    HeadlessRunner &runner = m_model->runPaneRunner();
    const bool running = runner.isRunning(m_task.id);
    // This is a copy, up to the runner's cap on kept text, taken at every change; the runner's
    // batching keeps such changes few.
    const std::optional<HeadlessRunner::Output> output = runner.output(m_task.id);
    const std::optional<RunStatusText> status = runStatusText(running, output);
    const bool failed = status && status->style == RunStatusText::Style::Failed;
    const QColor red(0xff, 0x3b, 0x30);
    const QColor secondaryInk = SidebarStyle::secondaryLabel(palette());
    m_status->setText(status ? QString::fromStdString(status->text) : QString());
    QPalette ink = m_status->palette();
    ink.setColor(QPalette::WindowText, !status                                          ? secondaryInk
                                       : status->style == RunStatusText::Style::Primary ? SidebarStyle::label(palette())
                                       : failed                                         ? red
                                                                                        : secondaryInk);
    m_status->setPalette(ink);
    m_symbol->setPixmap(symbolImage("bolt.fill", 11, FileIcon::Weight::Regular, failed ? red : secondaryInk));
    // An empty output counts as no text, so a run that has written nothing shows the placeholder,
    // whether it is still going or over.
    const bool hasText = output && !output->text.empty();
    textView()->setVisible(hasText);
    m_placeholder->setVisible(!hasText);
    // The view follows its end only while the task runs. Without text it is not updated and just
    // stays hidden with what it last held.
    if (hasText) textView()->setOutput(output->text, output->truncated, running);
    else m_placeholder->setText(running ? QStringLiteral("Waiting for output…") : QStringLiteral("No output"));
    m_run->setText(running ? QStringLiteral("Stop") : QStringLiteral("Run"));
    m_open->setEnabled(hasText);
}

void RunOutputPopover::keyPressEvent(QKeyEvent *event)
{
    // Handled before the base class, whose own answer to Escape in a popup is to close the widget,
    // which would report through closeEvent instead.
    if (event->key() == Qt::Key_Escape) {
        if (m_onClose) m_onClose();
        return;
    }
    QFrame::keyPressEvent(event);
}

void RunOutputPopover::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(SidebarStyle::tertiaryLabel(palette()), 1));
    // An outline drawn with a pen one pixel wide extends one pixel beyond the rectangle's width
    // and height, so without the -1 the right and bottom edges would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

RunOutputPopoverPresenter::~RunOutputPopoverPresenter()
{
    // Unlike close(), this does not call onDismiss.
    if (m_popover) m_popover->deleteLater();
}

RunOutputPopover *RunOutputPopoverPresenter::present(const std::shared_ptr<RunPaneWorkspace> &model, const RunTask &task, QWidget *owner,
                                                     const QRect &anchor, std::function<void()> onRun,
                                                     std::function<bool(const QPoint &)> leftToOwner)
{
    // An earlier popover goes first, and its dismissal is reported even when the checks below then
    // end in nullptr.
    close();
    QWidget *window = owner ? owner->window() : nullptr;
    if (!window || !model) return nullptr;
    auto *popover = new RunOutputPopover(model, task, std::move(onRun), [this] { close(); }, window);
    // A window of its own over the owner's, so it may reach past the
    // window's edge; it never takes the keyboard from the list, and a press
    // elsewhere in the window closes it. Escape is the owner's to handle.
    popover->setWindowFlags(Qt::Popup);
    applyPopoverBehavior(popover, PopoverBehavior{std::move(leftToOwner), false});
    popover->setAttribute(Qt::WA_ShowWithoutActivating);
    m_popover = popover;
    // To the right of the row, centred on it, kept over the owner's window and on its screen.
    const QPoint rowRight = owner->mapToGlobal(QPoint(anchor.right() + 1, anchor.top()));
    // Leaves 4 pixels beside the row. For a row at 300 that is 24 high and a popover of 306, the
    // top is 300 + 12 - 153 = 159; keptOnWindow has the last word on the position.
    QPoint at(rowRight.x() + 4, rowRight.y() + anchor.height() / 2 - popover->height() / 2);
    popover->move(keptOnWindow(at, popover->size(), owner));
    // Shown only once flags, attributes and position are set: changing the window flags of a
    // visible widget hides it, and a later move could be seen as a jump.
    popover->show();
    popover->raise();
    return popover;
}

void RunOutputPopoverPresenter::close()
{
    if (!m_popover) return;
    RunOutputPopover *popover = m_popover;
    // Let go before hiding, so that a close reported while the popover disappears finds nothing to
    // do and onDismiss is called once.
    m_popover.clear();
    popover->hide();
    // Deletion is deferred because this is often called from one of the popover's own handlers,
    // which still has to return.
    popover->deleteLater();
    if (onDismiss) onDismiss();
}

} // namespace tamb
