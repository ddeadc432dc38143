/*
 * Paints a blame column along the right side of a text view and answers the pointer there.
 * setBlame groups consecutive lines of one commit into runs; painting gives each run its age,
 * author and summary, then fills the rows below with the rest of the title and the body.
 * Scrolling, resizing and vertical glides of the text view drive placement and redrawing, and a
 * glide moves pixels where it can. The pointer resizes the column at its left edge, opens a commit
 * on a click, or brings up a card after a pause.
 */
#include "git/view/BlameGutterView.h"
#include "foundation/ChangedField.h"
#include "foundation/view/ColourAlpha.h"
#include "foundation/view/PopoverAdjusters.h"
#include "foundation/DecimalText.h"

#include "git/view/CommitCard.h"

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/LineUtilities.h"
#include "foundation/WhiteSpace.h"
#include "foundation/view/CursorClaim.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/textview/TextView.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tamb {

namespace {

// One value for the whole process: while one column is being dragged, every other column that asks
// for its width gets the same one. It is empty when no live width applies.
std::optional<double> &sharedLiveWidth()
{
    static std::optional<double> width;
    return width;
}

// Halves away from zero, as every rounding of the column does.
double roundHalfAway(double value) { return std::round(value); }

QColor labelColor(double alpha)
{
    // The palette is read at the time of the call; the colours set in the constructor do not
    // follow a later palette change by themselves.
    QColor color = QApplication::palette().color(QPalette::WindowText);
    color.setAlphaF(float(alpha));
    return color;
}

// The font the separators are measured in: the system font two points
// larger than the column's.
QFont separatorFont(const QFont &font)
{
    QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    system.setPointSizeF(font.pointSizeF() + 2);
    return system;
}

// A number as a decimal with a fractional part: 150.0, 10.5.
std::string keyNumber(double value)
{
    std::string text = generalDecimal(value, 17);
    // Text with an "e" or an "n" is left alone, so an exponent, "inf" and "nan" get no ".0" added.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

} // namespace

BlameGutterView::BlameGutterView(wordloom::TextView *textView, Clock *clock, DefaultsStore *defaults)
    : QWidget(textView), m_textView(textView), m_clock(clock ? clock : &Clock::system()),
      m_defaults(defaults ? defaults : &appDefaults())
{
    m_colors.text = labelColor(0.26);
    m_colors.strongText = labelColor(0.5);
    m_colors.currentLineText = labelColor(0.5);
    m_colors.bodyText = labelColor(0.18);
    m_colors.uncommitted = labelColor(0.18);
    m_colors.background = Qt::transparent;
    m_colors.editorBackground = Qt::transparent;
    m_colors.separator = labelColor(0.1);
    m_font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_font.setPointSizeF(10.5);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, moves would arrive only while a button is held, and neither the resize
    // cursor nor the hover card would work.
    setMouseTracking(true);
    if (!textView) return;

    // The viewport's size follows the view's and the editor's top and
    // bottom insets alike.
    textView->viewport()->installEventFilter(this);
    // A narrower editor can leave the viewport as it was (already empty)
    // and still narrow the column.
    textView->installEventFilter(this);
    m_scrollConnection = connect(textView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { boundsChanged(); });
    // The callbacks below may be called after the column is gone, so they hold a guarded pointer
    // that is then null and do nothing.
    QPointer<BlameGutterView> self(this);
    if (wordloom::TextSelectionManager *selections = textView->selectionManager()) {
        // The run that holds the caret is drawn in another colour, so a moved caret needs a
        // repaint.
        m_selectionConnection = selections->selectionChanged.connect([self](wordloom::TextSelectionManager &) {
            if (self) self->update();
        });
    }
    if (wordloom::TextLayoutManager *layout = textView->layoutManager()) {
        // A glide's frames move the column's pixels with the text's (below);
        // what a frame did not move is drawn here. The wrapper outlives a
        // gone column harmlessly.
        layout->onVerticalGlide = [self, previous = layout->onVerticalGlide] {
            if (previous) previous();
            if (self) self->verticalGlideMoved();
        };
    }
    m_glideMoveConnection = textView->glidingPixelsMoved.connect([self](double thresholdY, double fromY, int step) {
        if (self) self->moveGlidingRows(thresholdY, fromY, step);
    });
    // The column is the text view's child, deleted only after the view's
    // own destructor has run: it lets go while the view is still whole.
    m_textViewGoing = textView->aboutToBeDestroyed.connect([this](wordloom::TextView &view) { letGoOfTextView(view); });
}

// Runs when the text view announces its end, or from the destructor when the column goes first.
// The connections and filters are taken off while the view can still be used, and the pointer is
// cleared last; from then on the other methods take their branches for a missing view.
void BlameGutterView::letGoOfTextView(wordloom::TextView &view)
{
    m_selectionConnection.disconnect();
    m_glideMoveConnection.disconnect();
    m_textViewGoing.disconnect();
    disconnect(std::exchange(m_scrollConnection, {}));
    view.removeEventFilter(this);
    // A view that is ending takes its viewport, and the filter on it, along.
    if (!view.hasEnded()) view.viewport()->removeEventFilter(this);
    m_textView = nullptr;
}

void BlameGutterView::verticalGlideMoved()
{
    wordloom::TextLayoutManager *layout = m_textView ? m_textView->layoutManager() : nullptr;
    // The state kept for a frame is the glide's threshold and its drawn offset. `before` is what
    // the column showed until now, `drawn` what it has to show next.
    const std::optional<wordloom::VerticalGlide> glide = layout ? layout->verticalGlide() : std::nullopt;
    const auto drawn = glide ? std::optional(std::pair(glide->thresholdY, glide->drawnOffset())) : std::nullopt;
    // m_movedGlide holds the state moveGlidingRows has already brought the pixels to. If that was
    // (200, -12) and the glide now reports the same, nothing needs painting. It is taken out here,
    // so it can excuse one frame only.
    const auto before = std::exchange(m_drawnGlide, drawn);
    // A frame whose pixels were moved: the rows stand where the glide now
    // draws them (a glide that ended rests at 0).
    if (const auto moved = std::exchange(m_movedGlide, std::nullopt); moved && drawn.value_or(std::pair(moved->first, 0.0)) == *moved)
        return;
    // Anything else (a glide armed anew, one cut short) changes the rows
    // from its threshold down; those above stay as drawn, but for the run
    // they continue, whose rows below the threshold are its own.
    double top = std::numeric_limits<double>::max();
    // Rows drawn upwards reach above the threshold: a threshold of 200 with an offset of -30 gives
    // 170, while a positive offset leaves 200. The smaller of the old and the new state covers
    // both what must be wiped and what must be drawn.
    for (const auto &one : {before, drawn})
        if (one) top = std::min(top, one->first + std::min(one->second, 0.0));
    // Neither state was a glide, so there is no threshold to limit the repaint.
    if (top == std::numeric_limits<double>::max()) {
        update();
        return;
    }
    // The glide speaks in document positions and update() in widget ones, so the scroll origin
    // comes off. One line and two pixels more are taken above, for text that reaches out of its
    // row.
    const double originY = m_textView->scrollOrigin().y();
    const double from = std::min(top, runTopAbove(top)) - originY - (layout->estimateLineHeight() + 2);
    update(QRect(0, int(std::floor(std::max(from, 0.0))), width(), height()));
    update(fixedDecorations());
}

double BlameGutterView::runTopAbove(double y) const
{
    wordloom::TextLayoutManager *layout = m_textView ? m_textView->layoutManager() : nullptr;
    if (!layout || y <= 0) return y;
    const auto line = layout->textLineForPosition(y - 0.5);
    if (!line) return y;
    long long start = line->index;
    if (start < (long long)m_runOffsets.size()) start -= m_runOffsets[size_t(start)];
    const auto first = layout->textLineForIndex(start);
    return first ? std::min(first->yPos, y) : y;
}

QRegion BlameGutterView::fixedDecorations() const
{
    // The fade under the editor's top edge and the end of the edge line
    // stand still in the column whatever the text does.
    const int band = int(std::ceil(std::min(std::max(double(height()), 0.0), std::min(topContentInset(), 20.0))));
    // The two extra rows cover rounding under the band. At the bottom the edge line stops one
    // pixel short of the lower edge, and the three rows there redraw that end.
    QRegion fixed(0, 0, width(), band + 2);
    fixed += QRect(0, height() - 3, width(), 3);
    return fixed;
}

// Shifts the pixels already on screen by `step` instead of painting every row again, then marks
// only the strips that such a shift gets wrong. It leaves the state reached in m_movedGlide, which
// verticalGlideMoved compares with the glide's own to decide whether the frame is done.
void BlameGutterView::moveGlidingRows(double thresholdY, double fromY, int step)
{
    // Cleared before any early return: a frame that is not moved here must not look moved to
    // verticalGlideMoved, which then paints it.
    m_movedGlide.reset();
    wordloom::TextLayoutManager *layout = m_textView ? m_textView->layoutManager() : nullptr;
    // Only a frame of the glide the pixels stand for; a move of another
    // kind is drawn by the glide it arms.
    if (!layout || !isVisible() || step == 0 || !m_drawnGlide || m_drawnGlide->first != thresholdY) return;
    const double originY = m_textView->scrollOrigin().y();
    const int bandTop = std::max(0, int(std::floor(fromY - originY)));
    if (bandTop >= height()) return;
    const QRect band(0, bandTop, width(), height() - bandTop);
    // Turns a stretch of the document into a strip across the column, two pixels larger at both
    // ends to take in rounding.
    const auto strip = [&](double top, double bottom) {
        return QRect(0, int(std::floor(top - originY)) - 2, width(), int(std::ceil(bottom - top)) + 4);
    };
    QRegion redraw = fixedDecorations();
    // A run that starts above the threshold keeps its rows where they are
    // while the rows below glide: it is drawn again where it stands and
    // where its pixels went.
    const double runTop = runTopAbove(thresholdY);
    if (runTop < thresholdY) {
        double runBottom = thresholdY;
        if (const auto line = layout->textLineForPosition(thresholdY - 0.5)) {
            const long long index = line->index;
            // Lines beyond the blame data count as a run of their own, with length 1 and offset 0.
            const long long length = index < (long long)m_runLengths.size() ? m_runLengths[size_t(index)] : 1;
            const long long offset = index < (long long)m_runOffsets.size() ? m_runOffsets[size_t(index)] : 0;
            if (const auto last = layout->textLineForIndex(index - offset + length - 1)) runBottom = last->yPos + last->height;
        }
        const QRect rect = strip(runTop, std::max(runBottom, thresholdY) + layout->estimateLineHeight());
        redraw += rect;
        // The shift has carried a copy of the resting rows along, so the place where they landed
        // is redrawn as well.
        redraw += rect.translated(0, step);
    }
    // The rows resting above the threshold that the gliding rows overlap.
    if (fromY < thresholdY) redraw += strip(fromY, thresholdY + std::max(step, 0));
    // Nothing above `band` moves, and the redraw is cut to it for the same reason.
    scroll(0, step, band);
    update(redraw & band);
    // The offset the glide should report for this frame, if it agrees with the pixels.
    m_movedGlide = std::pair(thresholdY, m_drawnGlide->second + step);
}

BlameGutterView::~BlameGutterView()
{
    if (m_hoverWork) m_hoverWork->cancel();
    // The card has no parent widget, so nothing else would delete it with the column.
    delete m_hoverPopover.data();
    if (m_textView) letGoOfTextView(*m_textView);
}

// --- Data ---

void BlameGutterView::setBlame(std::shared_ptr<const BlameData> blame)
{
    // Equal content is dropped even when it comes in a new object, so a refresh without changes
    // keeps the caches and causes no repaint.
    if (blame == m_blame || (blame && m_blame && *blame == *m_blame)) return;
    m_blame = std::move(blame);
    // Runs and both caches are derived from the blame data and have to change together with it;
    // old offsets would lead painting to wrong run starts.
    rebuildRuns();
    m_bodyLineCache.clear();
    m_runLabelCache.clear();
    update();
}

void BlameGutterView::rebuildRuns()
{
    static const std::vector<std::string> none;
    computeRuns(m_blame ? m_blame->lines : none, m_runOffsets, m_runLengths);
}

// For every line, computes its place in its run and the length of that run. Lines a, a, b get
// offsets 0, 1, 0 in the forward pass; the backward pass counts the lines left in the run, 2, 1,
// 1, and adding the offsets gives the full lengths 2, 2, 1. A commit that returns after another
// one starts a new run.
void BlameGutterView::computeRuns(const std::vector<std::string> &lines, std::vector<int> &offsets, std::vector<int> &lengths)
{
    const size_t n = lines.size();
    offsets.assign(n, 0);
    lengths.assign(n, 1);
    if (n == 0) return;
    for (size_t j = 0; j + 1 < n; ++j)
        if (lines[j + 1] == lines[j]) offsets[j + 1] = offsets[j] + 1;
    // The index is unsigned, so it is tested before it is lowered: the loop starts at n - 2, ends
    // at 0, and is skipped for a single line.
    for (size_t j = n - 1; j-- > 0;)
        if (lines[j] == lines[j + 1]) lengths[j] = lengths[j + 1] + 1;
    for (size_t j = 0; j < n; ++j) lengths[j] += offsets[j];
}

// Undoes the hard line breaks of a commit body so that the column can wrap it anew. Lines are
// joined with a blank until an empty line or a bullet starts the next paragraph: "a", "b", "", "-
// c", "- d" becomes "a b", "- c" and "- d".
std::vector<std::string> BlameGutterView::bodyParagraphs(const std::string &body)
{
    std::vector<std::string> paragraphs;
    bool afterEmpty = false;
    for (const std::string_view line : allParts(body, "\n")) {
        const std::string piece(trimmed(line, WhiteSpace::SpacesAndTabs));
        if (piece.empty()) {
            afterEmpty = true;
        } else {
            // The blank after the mark is part of the test, so a line such as "-x" or "*bold*"
            // continues the paragraph.
            const bool bullet = piece.starts_with("- ") || piece.starts_with("* ") || piece.starts_with("\xE2\x80\xA2 ");
            if (paragraphs.empty() || afterEmpty || bullet) paragraphs.push_back(piece);
            else paragraphs.back() += " " + piece;
            afterEmpty = false;
        }
    }
    return paragraphs;
}

const std::vector<std::string> &BlameGutterView::bodyLines(const BlameCommit &commit)
{
    // Splitting the body does not depend on width or font, so this cache lasts until setBlame
    // clears it, unlike that of the run labels.
    auto found = m_bodyLineCache.find(commit.sha);
    if (found == m_bodyLineCache.end()) found = m_bodyLineCache.emplace(commit.sha, bodyParagraphs(commit.body)).first;
    return found->second;
}

std::string BlameGutterView::ageText(double secondsSinceReferenceDate, double nowSinceReferenceDate)
{
    // A date in the future gives a negative age and falls under "now". Whole units are cut, not
    // rounded: 90000 seconds are "1d". Months count 30 days and years 365, so 362 days read
    // "12mo".
    const double s = nowSinceReferenceDate - secondsSinceReferenceDate;
    auto quotient = [s](double unit, const char *suffix) { return std::to_string((long long)(s / unit)) + suffix; };
    if (s < 60) return "now";
    if (s < 3600) return quotient(60, "m");
    if (s < 86400) return quotient(3600, "h");
    if (s < 604800) return quotient(86400, "d");
    if (s < 2592000) return quotient(604800, "w");
    if (s < 31536000) return quotient(2592000, "mo");
    return quotient(31536000, "y");
}

// Breaks `text` into at most maxLines lines, the first of them firstWidth wide and the others
// restWidth. Text left over is marked with an ellipsis on the last line. When not even one line
// could be made, the whole text comes back as a single line, and it is up to drawing to cut it.
std::vector<std::string> BlameGutterView::wrapLines(const QFont &font, const std::string &text, int maxLines, double firstWidth,
                                                    double restWidth)
{
    std::vector<std::string> lines;
    if (maxLines <= 0 || text.empty()) return lines;
    const QString whole = QString::fromStdString(text);
    const qsizetype length = whole.size();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, whole);
    const auto breaksAt = [&breaks](qsizetype position) {
        breaks.setPosition(position);
        return breaks.isAtBoundary();
    };
    // The width of the word at `from`: up to the next place a line may
    // break, without the blanks after it.
    const QFontMetricsF metrics(font);
    const auto wordWidth = [&](qsizetype from) {
        breaks.setPosition(from);
        qsizetype next = breaks.toNextBoundary();
        // toNextBoundary returns -1 when no boundary follows; the word then runs to the end of the
        // text.
        if (next < 0) next = length;
        return metrics.horizontalAdvance(whole.mid(from, next - from).trimmed());
    };
    qsizetype offset = 0;
    while (offset < length) {
        if (int(lines.size()) >= maxLines) break;
        const double width = lines.empty() ? firstWidth : restWidth;
        // Too narrow to hold anything useful. Met on the first line, this leads to the return of
        // the uncut text below, even if later lines would be wider.
        if (width <= 4) break;
        // The typesetter's break from `offset` at this width: at a word's
        // end, or inside a word no wider line would hold either.
        QTextLayout layout(whole.mid(offset), font);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            layout.endLayout();
            break;
        }
        line.setLineWidth(width);
        // At least one character is taken each time, so the loop moves on at any width.
        const qsizetype count = std::clamp<qsizetype>(line.textLength(), 1, length - offset);
        layout.endLayout();
        // The first line stands after the age and the author and is the
        // narrowest: a word it cannot hold but the next lines can goes to
        // the next line whole, rather than be cut in two.
        if (lines.empty() && maxLines > 1 && restWidth > width && offset + count < length && !breaksAt(offset + count) &&
            wordWidth(offset) <= restWidth) {
            // The empty line keeps the first row's place and counts towards maxLines. The offset
            // stays, so the next turn lays the same word out at restWidth, and as `lines` is no
            // longer empty this branch is not taken twice.
            lines.emplace_back();
            continue;
        }
        lines.emplace_back(trimmed(whole.mid(offset, count).toStdString(), WhiteSpace::SpacesAndTabs));
        offset += count;
    }
    if (lines.empty()) return {text};
    // The ellipsis is added after measuring and can pass the width; drawPiece cuts the line again
    // if it does.
    if (offset < length) lines.back() += "\xE2\x80\xA6";
    return lines;
}

// Fills the rows of a run: the title first, then as many body lines as remain. With 4 rows and a
// title of 2 lines, one continuation row is used and 4 - 1 - 1 = 2 are left for the body.
BlameGutterView::RunLabel BlameGutterView::runLabel(const BlameCommit &commit, int rows, double firstWidth, double restWidth)
{
    // The widths are not in the key. paintEvent clears the cache when the text width, the font
    // size or the age width changes, and the author, which also narrows the first line, is settled
    // by the commit.
    const std::string key = commit.sha + "|" + std::to_string(rows);
    if (auto cached = m_runLabelCache.find(key); cached != m_runLabelCache.end()) return cached->second;
    RunLabel label;
    // A single row needs no wrapping: the full summary goes out and drawPiece cuts it at the edge.
    if (rows < 2) {
        label.summary = commit.summary;
        return label;
    }
    std::vector<std::string> title = wrapLines(m_font, commit.summary, rows, firstWidth, restWidth);
    if (!title.empty()) {
        label.summary = title.front();
        label.continuation.assign(title.begin() + 1, title.end());
    }
    // Taken before the body is added, so painting can tell title rows from body rows by their
    // index.
    label.titleRows = int(label.continuation.size());
    for (const std::string &paragraph : bodyLines(commit)) {
        const int remaining = rows - 1 - int(label.continuation.size());
        if (remaining < 1) break;
        for (std::string &line : wrapLines(m_font, paragraph, remaining, restWidth, restWidth))
            label.continuation.push_back(std::move(line));
    }
    m_runLabelCache.emplace(key, label);
    return label;
}

double BlameGutterView::ageColumnReserve(double ageWidth) const
{
    // The distance from the start of the age to the author. It is measured from a fixed sample
    // age, so authors line up in all runs whose age fits.
    return ageWidth + 6 + QFontMetricsF(separatorFont(m_font)).horizontalAdvance(QStringLiteral("\u00B7 ")) + 2;
}

// --- Look ---

void BlameGutterView::setFont(const QFont &font)
{
    m_font = font;
    update();
}

void BlameGutterView::setEditorFontSize(double size)
{
    // The size counts only towards the default width in resolveWidth, which a live or a stored
    // width overrides.
    m_editorFontSize = size;
    update();
}

void BlameGutterView::setColors(const Colors &colors)
{
    if (!storeIfChanged(m_colors, colors)) return;
    // Opaque, the column's pixels can be moved (a glide's frames) instead
    // of drawn again.
    setAttribute(Qt::WA_OpaquePaintEvent, colors.editorBackground.alpha() == 255 && colors.background.alpha() == 255);
    update();
}

// --- Width and placement ---

std::optional<double> BlameGutterView::liveWidth() { return sharedLiveWidth(); }

void BlameGutterView::setLiveWidth(std::optional<double> width) { sharedLiveWidth() = width; }

// A drag in progress wins over the stored width, and that over the default from the font size; a
// stored 0 means that none was saved. A 12 point font at 96 dpi gives 12 * 14 * 96 / 72 = 224. The
// limits apply to all three sources.
double BlameGutterView::resolveWidth(std::optional<double> live, double stored, double editorFontSize, double pixelsPerPoint)
{
    double width = roundHalfAway(editorFontSize * 14 * pixelsPerPoint);
    if (live) width = *live;
    else if (stored > 0) width = stored;
    if (width <= minimumWidth) return minimumWidth;
    return std::min(width, maximumWidth);
}

double BlameGutterView::pixelsPerPoint() const
{
    const QWidget *measured = m_textView ? static_cast<const QWidget *>(m_textView.data()) : this;
    return measured->logicalDpiY() / 72.0;
}

double BlameGutterView::currentWidth() const
{
    return resolveWidth(liveWidth(), m_defaults->number(widthDefaultsKey, 0), m_editorFontSize, pixelsPerPoint());
}

double BlameGutterView::scrollerWidth(const QWidget &scrollView)
{
    return scrollView.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &scrollView);
}

// The width the column takes up, with room for a scroll bar and the 4 pixels left of its edge
// line, but no more than half of what the text and the column share. A view 800 wide with a frame
// of 1, a left margin of 50 and a bar of 16 leaves 732, so the column stops at 366.
double BlameGutterView::columnWidth() const
{
    if (!m_textView) return currentWidth() + 4;
    const double wanted = currentWidth() + scrollerWidth(*m_textView) + 4;
    const QScrollBar *bar = m_textView->verticalScrollBar();
    const int barWidth = bar->isVisibleTo(m_textView) ? bar->width() : 0;
    const int gutter = m_textView->viewport()->geometry().left() - m_textView->frameWidth();
    const double room = m_textView->width() - 2 * m_textView->frameWidth() - gutter - barWidth;
    return std::min(wanted, std::max(std::floor(room / 2), 0.0));
}

void BlameGutterView::updateWidth()
{
    const double width = columnWidth();
    // Differences up to half a pixel are not reported. The new width is stored before the
    // callback, so a callback that leads back here finds nothing changed.
    if (std::abs(width - m_lastWidth) > 0.5) {
        m_lastWidth = width;
        if (onWidthChange) onWidthChange();
    }
}

void BlameGutterView::layoutInEditor()
{
    if (!m_textView) return;
    // Comes before the geometry is read, since the callback may have the text view change its
    // margins.
    updateWidth();
    const QRect viewport = m_textView->viewport()->geometry();
    const int columnWidth = int(std::ceil(this->columnWidth()));
    // Beside the viewport when the text view keeps a margin for it (the
    // text then scrolls by moving its pixels), over its right edge
    // otherwise.
    const int room = m_textView->width() - m_textView->frameWidth() - viewport.right() - 1 -
                     (m_textView->verticalScrollBar()->isVisibleTo(m_textView) ? m_textView->verticalScrollBar()->width() : 0);
    // QRect::right() is the last pixel inside, hence the 1 added here and taken off above.
    const int x = room >= columnWidth ? viewport.right() + 1 : viewport.x() + viewport.width() - columnWidth;
    setGeometry(QRect(x, viewport.y(), columnWidth, viewport.height()));
    raise();
    update();
}

double BlameGutterView::topContentInset() const
{
    // The viewport's top margin is the editor's safe-area inset.
    if (!m_textView) return 0;
    return std::max(double(m_textView->viewport()->geometry().top() - m_textView->frameWidth()), 0.0);
}

double BlameGutterView::backingScale() const
{
    const QWidget *top = window();
    // Until a native window exists there is no screen to ask, and a scale of 2 is assumed.
    if (!top || !top->windowHandle()) return 2;
    return devicePixelRatioF();
}

void BlameGutterView::boundsChanged()
{
    // The card belongs to the line that was under the pointer, and scrolling moves another line
    // there.
    hideHover();
    const double insetTop = topContentInset();
    // Plain scrolling only repaints. A new layout is made when the top inset differs from the last
    // one seen, or on the first call, when none is known yet.
    if (m_lastInsetTop && *m_lastInsetTop == insetTop) {
        update();
        return;
    }
    m_lastInsetTop = insetTop;
    layoutInEditor();
}

bool BlameGutterView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_textView && (watched == m_textView->viewport() || watched == m_textView) && event->type() == QEvent::Resize) layoutInEditor();
    // The event is passed on, so the text view still gets its own resize.
    return QWidget::eventFilter(watched, event);
}

// --- Drawing ---

void BlameGutterView::drawBackgrounds(QPainter &painter, const QRectF &dirty, const QRectF &visible, double band, double hairline)
{
    // Everything here is in document coordinates, as the painter has been moved. The first 4
    // pixels keep the editor's background, and the column proper starts with its edge line at x =
    // 4.
    const double w = width();
    painter.fillRect(dirty, m_colors.editorBackground);
    painter.fillRect(QRectF(4, visible.top() + band, w - 4, std::max(visible.height() - band, 0.0)), m_colors.background);
    // The band under the editor's top edge fades into the column.
    if (band > 0.5) {
        // Two slices at least, because the blend divides by n - 1. A band of 20 is painted as 20
        // slices of one pixel, going from the editor's background to the column's; the extra 0.6
        // in height closes the seams between them.
        const int n = std::max(int(roundHalfAway(band)), 2);
        const double h = band / n;
        for (int i = 0; i < n; ++i)
            painter.fillRect(QRectF(4, visible.top() + h * i, w - 4, h + 0.6),
                             blendedTowards(m_colors.editorBackground, m_colors.background, double(i) / (n - 1)));
    }
    if (visible.isEmpty()) return;
    const double scale = backingScale();
    // Snaps to whole device pixels, so the edge line stays sharp after the scroll offset is
    // applied; its width is held to at least one device pixel.
    auto aligned = [scale](double value) { return roundHalfAway(value * scale) / scale; };
    const double left = aligned(4);
    const double top = aligned(visible.top() + band);
    const double right = aligned(4 + hairline);
    const double bottom = aligned(visible.top() + band + std::max(visible.height() - band - 1, 0.0));
    painter.fillRect(QRectF(left, top, std::max(right - left, 1 / scale), bottom - top), m_colors.separator);
    const int m = std::max(int(roundHalfAway(band)), 1);
    for (int i = 0; i < m; ++i) {
        QColor faded = m_colors.separator;
        // The edge line fades in over the band: with 20 slices the first is invisible and the
        // eleventh has half the opacity.
        faded.setAlphaF(float(faded.alphaF() * i / m));
        painter.fillRect(QRectF(4, visible.top() + band * i / m, hairline, band / m + 0.6), faded);
    }
}

// Paints backgrounds over the exposed area, then walks the visible runs from the top down. The
// painter is moved by the scroll origin, so row positions from the layout manager are used as they
// are.
void BlameGutterView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const double originY = m_textView ? m_textView->scrollOrigin().y() : 0;
    painter.translate(0, -originY);
    const QRectF dirty = QRectF(event->rect()).translated(0, originY);
    const QRectF visible(0, originY, width(), height());
    const double insetTop = topContentInset();
    const double band = std::min(std::max(visible.height(), 0.0), std::min(insetTop, 20.0));
    const double hairline = 1 / backingScale();
    drawBackgrounds(painter, dirty, visible, band, hairline);

    if (!m_blame || m_blame->lines.empty() || !m_textView || !m_textView->layoutManager()) return;
    wordloom::TextLayoutManager &layout = *m_textView->layoutManager();
    const long long lineCount = (long long)m_blame->lines.size();

    // Only an empty selection is a caret; a selected range highlights no run.
    std::vector<long long> caretLines;
    if (wordloom::TextSelectionManager *selections = m_textView->selectionManager())
        for (const wordloom::TextSelectionPtr &selection : selections->textSelections())
            if (selection->range.length == 0)
                if (const auto line = layout.textLineForOffset(selection->range.location)) caretLines.push_back(line->index);

    const double textWidth = width() - 10 - 8;
    if (textWidth <= 20) return;
    const QFontMetricsF metrics(m_font);
    const double fontHeight = metrics.ascent() + metrics.descent();
    // The sample age that fixes the age column for all rows; a wider age is handled by the tab
    // stop further down.
    const double ageWidth = std::ceil(metrics.horizontalAdvance(QStringLiteral("11mo"))) - 3;
    const std::string geometry = keyNumber(textWidth) + "|" + keyNumber(m_font.pointSizeF()) + "|" + keyNumber(ageWidth);
    // Labels wrapped for another width or font size no longer fit, and their keys would not show
    // it, so all of them go.
    if (geometry != m_runLabelGeometry) {
        m_runLabelGeometry = geometry;
        m_runLabelCache.clear();
    }

    const double rowHeight = std::max(layout.estimateLineHeight(), fontHeight);
    const auto &glide = layout.verticalGlide();
    // Rows in a glide are drawn away from their layout position, so the search reaches as far
    // beyond the visible part as the glide can carry them.
    const double margin = fontHeight + (glide ? std::abs(glide->offsetY) : 0);
    const double top = std::max(visible.top() - margin, 0.0);
    const double bottom = visible.bottom() + margin;
    const auto first = layout.textLineForPosition(top);
    if (!first) return;
    long long start = first->index;
    // Goes back to the first line of the run: its label is laid out from there, and its later rows
    // may be in view while the first is not.
    if (start < (long long)m_runOffsets.size()) start -= m_runOffsets[size_t(start)];
    // Centres the text in the row and lifts it by 1.5: a row of 20 and a font height of 14 give 3
    // - 1.5 = 1.5.
    const double textOffset = std::max((rowHeight - fontHeight) * 0.5, 0.0) - 1.5;
    const QFont gapFont = separatorFont(m_font);
    const double gapWidth = QFontMetricsF(gapFont).horizontalAdvance(QStringLiteral(" \u00B7 "));
    const double spaceWidth = metrics.horizontalAdvance(QLatin1Char(' '));
    const double reserve = ageColumnReserve(ageWidth);
    const double now = m_clock->secondsSinceReferenceDate();
    painter.setFont(m_font);

    // Draws `text` at x on the row at `y`, cut with "…" at the column's
    // text edge; returns where the next piece starts.
    const double textRight = 10 + textWidth;
    auto drawPiece = [&](const QString &text, double x, double y, const QColor &color) {
        const double room = textRight - x;
        if (room <= 0 || text.isEmpty()) return x;
        const QString shown = metrics.elidedText(text, Qt::ElideRight, room);
        painter.setPen(color);
        painter.drawText(QPointF(x, y + metrics.ascent()), shown);
        return x + metrics.horizontalAdvance(shown);
    };

    while (start < lineCount) {
        const auto position = layout.textLineForIndex(start);
        if (!position) break;
        const long long runLength = start < (long long)m_runLengths.size() ? m_runLengths[size_t(start)] : 1;
        const long long last = std::min(lineCount - 1, start + runLength - 1);
        if (position->yPos >= bottom) break;
        double runBottom = position->yPos + position->height;
        if (const auto lastPosition = layout.textLineForIndex(last)) runBottom = lastPosition->yPos + lastPosition->height;
        const auto commitEntry = m_blame->commits.find(m_blame->lines[size_t(start)]);
        if (commitEntry == m_blame->commits.end()) {
            // A line whose commit is not in the data gets no label. The run still has to be
            // stepped over, or the loop would stay here.
            start = last + 1;
            continue;
        }
        const BlameCommit &commit = commitEntry->second;
        // Only runs that start at or below the threshold glide. One that starts above it stays
        // whole where it is, which moveGlidingRows relies on when it redraws such a run. The half
        // pixel allows for rounding.
        const double shift = glide && position->yPos >= glide->thresholdY - 0.5 ? glide->drawnOffset() : 0;
        // Rows are counted by height and not by line number: three lines, one of them wrapped in
        // two, are 80 pixels at a row height of 20 and offer 4 rows.
        const int rows = std::max(int(roundHalfAway((runBottom - position->yPos) / rowHeight)), 1);
        const bool uncommitted = commit.isUncommitted();
        std::string author;
        if (!uncommitted) {
            const size_t begin = commit.author.find_first_not_of(' ');
            // Keeps the first word of the author, so "Ada Example" shows as "Ada". Without a
            // second blank the count is huge and substr stops at the end; a name of blanks alone
            // stays as it is.
            author = begin == std::string::npos ? commit.author : commit.author.substr(begin, commit.author.find(' ', begin) - begin);
        }
        const QString authorText = QString::fromStdString(author);
        RunLabel label;
        if (!uncommitted) {
            const double firstWidth = std::max(textWidth - reserve - metrics.horizontalAdvance(authorText) - gapWidth, 0.0);
            label = runLabel(commit, rows, firstWidth, textWidth);
        }
        const bool holdsCaret =
            std::any_of(caretLines.begin(), caretLines.end(), [&](long long line) { return line >= start && line <= last; });
        QColor header = m_colors.text;
        QColor strong = m_colors.strongText;
        if (uncommitted) header = strong = m_colors.uncommitted;
        else if (holdsCaret) header = strong = m_colors.currentLineText;
        const double y = position->yPos + shift;

        // The first line of the file has no run above it to be separated from.
        if (start > 0 && top - hairline < y && y < bottom)
            painter.fillRect(QRectF(4 + hairline, y, width() - 4 - hairline - 1, hairline), m_colors.separator);

        const double headerY = y + textOffset;
        if (headerY < bottom && top < fontHeight + headerY) {
            if (uncommitted) {
                drawPiece(QStringLiteral("Not committed"), 10, headerY, header);
            } else {
                const QString age = QString::fromStdString(ageText(commit.date.sinceReferenceDate, now));
                drawPiece(age, 10, headerY, strong);
                // The age column is a tab stop; a wider age moves on by the
                // same interval.
                const double ageAdvance = metrics.horizontalAdvance(age);
                // With a reserve of 40 an age 25 wide puts the author at 40, and one 45 wide at
                // 80.
                const double tab = reserve > 0 ? reserve * (std::floor(ageAdvance / reserve) + 1) : ageAdvance;
                double x = drawPiece(authorText, 10 + tab, headerY, strong);
                // An author that starts beyond the text edge draws nothing, and the summary after
                // it is kept out too.
                if (10 + tab >= textRight) x = textRight;
                x += spaceWidth + std::max(gapWidth - spaceWidth, 0.0);
                drawPiece(QString::fromStdString(label.summary), x, headerY, header);
            }
        }
        for (size_t k = 0; k < label.continuation.size(); ++k) {
            // Row 0 is the header, so continuation k goes on row k + 1.
            const double lineY = textOffset + y + rowHeight * double(k + 1);
            if (lineY >= bottom) break;
            if (top < fontHeight + lineY)
                drawPiece(QString::fromStdString(label.continuation[k]), 10, lineY,
                          int(k) < label.titleRows ? header : m_colors.bodyText);
        }
        start = last + 1;
    }
}

// --- Pointer ---

std::optional<long long> BlameGutterView::lineIndex(double y) const
{
    // The pointer's position is in the widget; the layout manager expects it in the document.
    if (!m_textView || !m_textView->layoutManager()) return std::nullopt;
    const auto line = m_textView->layoutManager()->textLineForPosition(y + m_textView->scrollOrigin().y());
    if (!line) return std::nullopt;
    return line->index;
}

bool BlameGutterView::isHoverPending() const { return m_hoverWork && !m_hoverWork->isCancelled(); }

std::optional<Qt::CursorShape> BlameGutterView::cursorAt(QPointF point) const
{
    if (std::abs(point.x() - 4) <= m_resizeHandleWidth) return Qt::SizeHorCursor;
    return std::nullopt;
}

void BlameGutterView::mousePressEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    // Checked before the line under the pointer, so a press on the handle does not also open a
    // commit.
    if (std::abs(point.x() - 4) <= m_resizeHandleWidth) {
        m_resizing = true;
        // Taken in window coordinates: the column itself moves and grows during the drag, and
        // positions inside it would shift along.
        m_resizeStartX = event->scenePosition().x();
        m_resizeStartWidth = currentWidth();
        hideHover();
        return;
    }
    const std::optional<long long> line = lineIndex(point.y());
    if (!line || !m_blame) return;
    const std::optional<BlameCommit> commit = m_blame->commitForLine(*line);
    if (!commit || commit->isUncommitted()) return;
    // The card goes before the callback, which may turn the user to another window.
    hideHover();
    if (onOpenCommit) onOpenCommit(*commit);
}

void BlameGutterView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (m_resizing) {
        // The column lies on the right, so moving left widens it: a start width of 200 with the
        // pointer going from 500 to 470 gives 230.
        const double width = m_resizeStartWidth + (m_resizeStartX - event->scenePosition().x());
        setLiveWidth(width <= minimumWidth ? minimumWidth : roundHalfAway(std::min(width, maximumWidth)));
        if (onWidthChange) onWidthChange();
        layoutInEditor();
        return;
    }
    if (const std::optional<Qt::CursorShape> claimed = cursorAt(point)) setCursor(*claimed);
    else unsetCursor();
    // The card follows the pointer only in the active window, as typing
    // does; a window in the background shows none.
    if (!isActiveWindow()) return;
    // Only where nothing else lies over the column.
    if (isHitTestTarget(*this, mapToGlobal(point.toPoint()))) trackHover(point);
    else hideHover();
}

void BlameGutterView::mouseReleaseEvent(QMouseEvent *)
{
    if (m_resizing && liveWidth()) {
        // The width is saved once, at the end of the drag, and before the live one is cleared, so
        // there is no moment at which the column falls back to an older width. A press without a
        // move sets no live width and usually has nothing to save.
        m_defaults->setDouble(widthDefaultsKey, *liveWidth());
        setLiveWidth(std::nullopt);
    }
    m_resizing = false;
}

void BlameGutterView::leaveEvent(QEvent *event)
{
    hideHover();
    QWidget::leaveEvent(event);
}

bool BlameGutterView::event(QEvent *event)
{
    // A card stays only over the active window: it is a window of its own,
    // which would otherwise float over whatever the user turned to.
    if (event->type() == QEvent::WindowDeactivate) hideHover();
    return QWidget::event(event);
}

void BlameGutterView::trackHover(QPointF point)
{
    // Text starts at x = 10; what lies left of it belongs to the edge and the resize handle.
    if (point.x() <= 10 || !m_blame) {
        hideHover();
        return;
    }
    const std::optional<long long> line = lineIndex(point.y());
    const std::optional<BlameCommit> commit = line ? m_blame->commitForLine(*line) : std::nullopt;
    if (!commit || commit->isUncommitted()) {
        hideHover();
        return;
    }
    // Moving about within the same commit keeps its card. Otherwise the old card goes and the wait
    // starts over, so the 350 ms count from the last move.
    if (m_hoverPopover && m_hoverSHA == commit->sha) return;
    delete m_hoverPopover.data();
    m_hoverSHA.reset();
    if (m_hoverWork) m_hoverWork->cancel();
    QPointer<BlameGutterView> self(this);
    const double y = point.y();
    // The commit is copied into the callback, as setBlame may replace the data during the wait.
    m_hoverWork = mainQueue().asyncAfter(
        std::chrono::milliseconds(350),
        [self, commit = *commit, y] {
            if (!self) return;
            // Cleared before the card is built, so isHoverPending no longer reports a wait that is
            // over.
            self->m_hoverWork.reset();
            self->showHover(commit, y);
        },
        m_clock);
}

void BlameGutterView::showHover(const BlameCommit &commit, double y)
{
    if (!window() || !isVisible()) return;
    // A window without a parent, so that it can reach beyond the editor. The column owns it:
    // hideHover, the next trackHover or the destructor deletes it.
    auto *popover = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    popover->setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CommitCard(commit, nullptr, popover));
    popover->adjustSize();
    // Keeps the card's middle at least 24 pixels from the column's ends: at a height of 300, a
    // pointer at 5 anchors it at 24.
    const double clamped = std::min(std::max(y, 24.0), double(height()) - 24);
    const QPoint anchor = mapToGlobal(QPoint(4, int(std::lround(clamped))));
    // The card stands left of the column's edge and is centred on the anchor, before it is moved
    // to stay on the window.
    popover->move(keptOnWindow(QPoint(anchor.x() - popover->width(), anchor.y() - popover->height() / 2), popover->size(), this));
    popover->show();
    m_hoverPopover = popover;
    m_hoverSHA = commit.sha;
}

// Ends both stages of a hover, the wait and the card itself, so a cancelled wait cannot bring up a
// card later. Calling it with neither present changes nothing.
void BlameGutterView::hideHover()
{
    if (m_hoverWork) {
        m_hoverWork->cancel();
        m_hoverWork.reset();
    }
    delete m_hoverPopover.data();
    m_hoverSHA.reset();
}

} // namespace tamb
