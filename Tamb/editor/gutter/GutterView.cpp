#include "editor/gutter/GutterView.h"

#include "foundation/ChangedField.h"
#include "git/GitChangeColor.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <cmath>
#include <limits>

namespace tamb::editor {

using wordloom::TextLinePosition;
using wordloom::TextOffset;
using wordloom::TextRange;

namespace {

constexpr double kFrameInterval = 1.0 / 60;

QColor qColor(const RGBColor &color, double alpha)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha * alpha));
}

QColor opaqueSRGB(const QColor &color)
{
    QColor converted = color.toRgb();
    converted.setAlphaF(1);
    return converted;
}

} // namespace

QFont lineNumberFont(double pointSize)
{
    QFont plain = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    plain.setPointSizeF(pointSize);
    plain.setWeight(QFont::Normal);
    QFont condensed = plain;
    condensed.setStretch(QFont::Condensed);
    // A family without a condensed face comes back as wide as the plain one.
    if (QFontMetricsF(condensed).horizontalAdvance(QLatin1Char('0')) < QFontMetricsF(plain).horizontalAdvance(QLatin1Char('0')))
        return condensed;
    return plain;
}

// --- Shadow ---

GutterShadowView::GutterShadowView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setVisible(false); // until the text scrolls sideways
}

void GutterShadowView::setDepth(double depth)
{
    if (!storeIfChanged(m_depth, depth)) return;
    m_renderedStale = true;
    // Hidden while it draws nothing: a widget over the text, even a clear
    // one, makes Qt paint the whole text on each scroll.
    setVisible(m_depth > 0);
    update();
}

void GutterShadowView::setDark(bool dark)
{
    if (!storeIfChanged(m_dark, dark)) return;
    m_renderedStale = true;
    update();
}

void GutterShadowView::place(const QRect &frame, double topFade)
{
    if (std::abs(topFade - m_topFade) < 0.5 && frame == geometry())
        return;
    if (std::abs(topFade - m_topFade) >= 0.5 || frame.size() != size())
        m_renderedStale = true;
    m_topFade = topFade;
    setGeometry(frame);
    update();
}

void GutterShadowView::paintEvent(QPaintEvent *event)
{
    if (m_depth <= 0)
        return;
    const double ratio = devicePixelRatioF();
    const QSize pixels(std::max(1, int(std::ceil(width() * ratio))), std::max(1, int(std::ceil(height() * ratio))));
    if (m_renderedStale || m_rendered.size() != pixels || m_rendered.devicePixelRatio() != ratio) {
        m_rendered = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_rendered.setDevicePixelRatio(ratio);
        render();
        m_renderedStale = false;
        ++m_renders;
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawImage(QPointF(0, 0), m_rendered);
}

void GutterShadowView::render()
{
    m_rendered.fill(Qt::transparent);
    QPainter painter(&m_rendered);
    painter.setOpacity(m_depth);
    const double baseAlpha = m_dark ? 0.16 : 0.06;
    QLinearGradient across(0, 0, width(), 0);
    across.setColorAt(0, QColor::fromRgbF(0, 0, 0, float(baseAlpha)));
    across.setColorAt(0.35, QColor::fromRgbF(0, 0, 0, float(baseAlpha * 0.35)));
    across.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    const double strip = std::min(double(height()), m_topFade);
    // In bands of fewer rows than the raster engine hands to its thread
    // pool: the shadow is a few pixels wide, and waking the pool's threads
    // for it costs the main thread more than filling it.
    constexpr double kBand = 64;
    for (double y = strip; y < height(); y += kBand)
        painter.fillRect(QRectF(0, y, width(), std::min(kBand, height() - y)), across);
    if (strip <= 0)
        return;
    // The top strip fades in over one line: draw it into a layer and mask it
    // with a vertical ramp.
    QImage top(QSize(std::max(1, width()), std::max(1, int(std::ceil(strip)))), QImage::Format_ARGB32_Premultiplied);
    top.fill(Qt::transparent);
    {
        QPainter layer(&top);
        layer.fillRect(QRectF(0, 0, width(), strip), across);
        layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient down(0, 0, 0, strip);
        down.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0));
        down.setColorAt(1, QColor::fromRgbF(0, 0, 0, 1));
        layer.fillRect(QRectF(0, 0, width(), strip), down);
    }
    painter.drawImage(QPointF(0, 0), top);
}

// --- Gutter ---

GutterView::GutterView(wordloom::TextView *textView, wordloom::EngineClock *clock)
    : QWidget(textView), m_textView(textView), m_clock(clock ? clock : &textView->clock())
{
    m_textColor = palette().color(QPalette::Disabled, QPalette::WindowText);
    m_currentLineTextColor = palette().color(QPalette::Active, QPalette::WindowText);
    setNumberFont(lineNumberFont(defaultFontSize));
    // The shadow lies over the text's left edge. As a child of the surface
    // that carries the text it moves with the text, and it is put back over
    // the edge after each move: a widget standing over the viewport instead
    // would make Qt paint the whole text on every scroll rather than move
    // its pixels, and typing past the right edge scrolls on every key.
    m_surface = textView->documentSurface();
    m_edgeShadow = new GutterShadowView(m_surface ? m_surface.data() : textView);
    if (m_surface)
        m_surface->installEventFilter(this);

    textView->installEventFilter(this);
    // The scroll area lays out its viewport in its own resize handler, after
    // the filters have seen the resize: sized then, the gutter would keep the
    // old height until an edit placed it again, and that edit would draw
    // the whole column.
    m_viewport = textView->viewport();
    m_viewport->installEventFilter(this);
    m_drawnScrollValue = textView->verticalScrollBar()->value();
    m_connections.push_back(connect(textView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { boundsChanged(); }));
    m_connections.push_back(connect(textView->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateShadowDepth(); }));

    QPointer<GutterView> self(this);
    if (wordloom::TextSelectionManager *selections = textView->selectionManager()) {
        m_selectionConnection = selections->selectionChanged.connect([self](wordloom::TextSelectionManager &) {
            if (self)
                self->redrawSelectionRows();
        });
        selections->onLineHighlightGlide = [self](const QRectF &band) {
            if (!self || !self->m_textView)
                return;
            wordloom::TextSelectionManager *manager = self->m_textView->selectionManager();
            const double extra = manager ? manager->lineHighlightHeight + 1 : 1;
            self->redrawDocumentStrip(band.top() - extra, band.bottom() + extra);
        };
    }
    if (wordloom::TextLayoutManager *layout = textView->layoutManager()) {
        m_previousVerticalGlide = layout->onVerticalGlide;
        layout->onVerticalGlide = [self, previous = m_previousVerticalGlide] {
            if (previous)
                previous();
            if (self)
                self->verticalGlideMoved();
        };
    }
    m_glideMoveConnection = textView->glidingPixelsMoved.connect([self](double thresholdY, double fromY, int step) {
        if (self)
            self->moveGlidingRows(thresholdY, fromY, step);
    });
    // The gutter is the text view's child, deleted only after the view's
    // own destructor has run: it lets go while the view is still whole.
    m_textViewGoing = textView->aboutToBeDestroyed.connect([this](wordloom::TextView &view) { letGoOfTextView(view); });
}

GutterView::~GutterView()
{
    if (m_textView)
        letGoOfTextView(*m_textView);
    delete m_edgeShadow.data();
}

void GutterView::letGoOfTextView(wordloom::TextView &view)
{
    m_fadeTimer.stop();
    m_deletionTimer.stop();
    m_autoscrollTimer.stop();
    for (const QMetaObject::Connection &connection : std::exchange(m_connections, {}))
        disconnect(connection);
    m_selectionConnection.disconnect();
    m_glideMoveConnection.disconnect();
    m_textViewGoing.disconnect();
    view.removeEventFilter(this);
    if (m_viewport)
        m_viewport->removeEventFilter(this);
    if (m_surface)
        m_surface->removeEventFilter(this);
    // A view that is ending takes its managers, and the callbacks set on
    // them, along.
    if (!view.hasEnded()) {
        if (wordloom::TextSelectionManager *selections = view.selectionManager())
            selections->onLineHighlightGlide = nullptr;
        if (wordloom::TextLayoutManager *layout = view.layoutManager())
            layout->onVerticalGlide = m_previousVerticalGlide;
    }
    m_previousVerticalGlide = nullptr;
    // The shadow is a child of the view's surface and goes with it.
    m_textView = nullptr;
    m_viewport = nullptr;
    m_surface = nullptr;
}

void GutterView::setTextColor(const QColor &color)
{
    if (storeIfChanged(m_textColor, color)) update();
}

void GutterView::setCurrentLineTextColor(const QColor &color)
{
    if (storeIfChanged(m_currentLineTextColor, color)) update();
}

void GutterView::setBackgroundColor(const QColor &color)
{
    if (!storeIfChanged(m_backgroundColor, color)) return;
    // An opaque gutter covers the text beneath it: what moves or changes
    // under it is neither drawn there nor makes the gutter draw again.
    setAttribute(Qt::WA_OpaquePaintEvent, color.alpha() == 255);
    m_scrimCache.reset();
    update();
}

void GutterView::setCurrentLineBackgroundColor(const QColor &color)
{
    if (!storeIfChanged(m_currentLineBackgroundColor, color)) return;
    m_scrimCache.reset();
    update();
}

void GutterView::setHighlightCurrentLine(bool on)
{
    if (storeIfChanged(m_highlightCurrentLine, on)) update();
}

void GutterView::setShowLineNumbers(bool on)
{
    if (storeIfChanged(m_showLineNumbers, on)) update();
}

void GutterView::setDark(bool dark)
{
    if (!storeIfChanged(m_dark, dark)) return;
    // The shadow over the text is deeper on a dark background.
    if (m_edgeShadow)
        m_edgeShadow->setDark(dark);
    update();
}

void GutterView::setDiffMarks(std::vector<GitHunk> hunks)
{
    if (hunks == m_diffMarks)
        return;
    std::set<int> deletions;
    for (const GitHunk &hunk : hunks) {
        if (hunk.kind == GitHunk::Kind::Deleted)
            deletions.insert(hunk.startLine);
    }
    // Marks before the first one that changed stay as drawn (an edit
    // shifts the marks below it, not those above).
    std::size_t same = 0;
    while (same < hunks.size() && same < m_diffMarks.size() && hunks[same] == m_diffMarks[same])
        ++same;
    int firstLine = std::numeric_limits<int>::max();
    if (same < hunks.size())
        firstLine = std::min(firstLine, hunks[same].startLine);
    if (same < m_diffMarks.size())
        firstLine = std::min(firstLine, m_diffMarks[same].startLine);
    m_diffMarks = std::move(hunks);
    startDeletionGlide(m_deletionLines, deletions);
    m_deletionLines = std::move(deletions);
    wordloom::TextLayoutManager *layout = m_textView ? m_textView->layoutManager() : nullptr;
    const auto line = layout && firstLine != std::numeric_limits<int>::max() ? layout->textLineForIndex(std::max(firstLine - 1, 0)) : std::nullopt;
    if (!line) {
        update();
        return;
    }
    redrawDocumentStrip(line->yPos - 2, documentY(height()) + layout->estimateLineHeight() + 2);
}

void GutterView::setNumberFont(const QFont &font)
{
    m_font = font;
    m_numberTexts.clear();
    m_digitWidth = QFontMetricsF(font).horizontalAdvance(QStringLiteral("0"));
    m_placement.reset(); // the next placement draws the numbers in the new font
}

double GutterView::requiredWidth() const
{
    int64_t lines = 1;
    if (m_textView && m_textView->layoutManager())
        lines = m_textView->layoutManager()->lineCount();
    return gutter::requiredWidth(m_digitWidth, m_showLineNumbers, lines);
}

void GutterView::updateFrame()
{
    if (!m_textView)
        return;
    const double newWidth = requiredWidth();
    const double oldWidth = width();
    const QRect viewport = m_textView->viewport()->geometry();
    const int width = int(std::ceil(newWidth));
    // Beside the viewport when the text view keeps a column for it, over
    // its left edge otherwise.
    const int x = viewport.x() >= width ? viewport.x() - width : viewport.x();
    setGeometry(QRect(x, viewport.y(), width, viewport.height()));
    if (std::abs(oldWidth - std::ceil(newWidth)) > 0.5 && onWidthChange)
        onWidthChange();
    placeShadow();
    // The gutter above the siblings it covers. Raising a view that is not on
    // top repaints it, so it is raised only when a sibling above it covers
    // it: the scroll area raises its scroll bars whenever it lays them out,
    // and a gutter that took the top back from them repainted itself and the
    // bars whole on every key.
    if (coveredFromAbove(this))
        raise();
    updateShadowDepth();
    // Placed again after every edit: the whole gutter is drawn again when
    // its frame or the numbers' visibility changed. Otherwise every number
    // stands where it stood but for the lines that got another number or
    // place, and what an edit changes besides (the caret's row, the change
    // marks) redraws itself.
    Placement placed = placement();
    if (placed == m_placement)
        return;
    // A gutter that got taller or moved down was drawn again by Qt as it
    // did; a wider one draws its numbers elsewhere.
    if (!m_placement || placed.frame.x() != m_placement->frame.x() || placed.frame.width() != m_placement->frame.width() ||
        placed.numbers != m_placement->numbers) {
        m_placement = std::move(placed);
        // Pixels of another frame are not moved by a scroll.
        m_lastScrollVisible = QRectF();
        update();
        return;
    }
    // Only the rows from the first line that got another number or place
    // down look different (a Return renumbers the lines below it). Lines
    // that scrolled into view since the last edit were drawn as they came.
    const std::optional<double> top = gutter::firstChangedRow(m_placement->lines, placed.lines);
    m_placement = std::move(placed);
    if (!top)
        return;
    const double slack = m_textView->layoutManager() ? m_textView->layoutManager()->estimateLineHeight() + 2 : 2;
    redrawDocumentStrip(*top - slack, documentY(height()) + slack);
}

void GutterView::placeShadow()
{
    if (!m_textView || !m_edgeShadow)
        return;
    QWidget *holder = m_edgeShadow->parentWidget();
    const QPoint at = holder == m_textView ? QPoint(geometry().right() + 1, geometry().y())
                                           : holder->mapFrom(m_textView, QPoint(geometry().right() + 1, geometry().y()));
    const double fade = m_textView->layoutManager() ? m_textView->layoutManager()->estimateLineHeight() : 0;
    m_edgeShadow->place(QRect(at, QSize(7, geometry().height())), fade);
    // Above the text and what the surface draws over it.
    if (!holder->children().isEmpty() && holder->children().back() != m_edgeShadow.data())
        m_edgeShadow->raise();
}

bool GutterView::coveredFromAbove(const QWidget *view) const
{
    const QWidget *parent = view ? view->parentWidget() : nullptr;
    if (!parent)
        return false;
    const QObjectList &siblings = parent->children();
    const auto from = std::find(siblings.begin(), siblings.end(), view);
    if (from == siblings.end())
        return false;
    // The gutter and its shadow sit side by side; the order between them
    // does not matter.
    return std::any_of(std::next(from), siblings.end(), [&](const QObject *object) {
        const auto *sibling = qobject_cast<const QWidget *>(object);
        return sibling && sibling != this && sibling != m_edgeShadow.data() && sibling->isVisibleTo(parent) &&
               !sibling->isWindow() && sibling->geometry().intersects(view->geometry());
    });
}

GutterView::Placement GutterView::placement() const
{
    Placement placed{geometry(), m_showLineNumbers, {}};
    if (!m_textView || !m_textView->layoutManager())
        return placed;
    wordloom::TextLayoutManager &layout = *m_textView->layoutManager();
    const QRectF visible = m_textView->visibleRect();
    placed.lines.top = visible.top();
    placed.lines.bottom = visible.bottom();
    for (const TextLinePosition &line : layout.linesStartingAt(std::max(visible.top(), 0.0), visible.bottom()))
        placed.lines.lines.push_back({int64_t(line.index), line.yPos, line.height});
    return placed;
}

std::vector<std::pair<double, double>> GutterView::selectionRows() const
{
    std::vector<std::pair<double, double>> rows;
    if (!m_textView || !m_textView->layoutManager() || !m_textView->selectionManager())
        return rows;
    wordloom::TextLayoutManager &layout = *m_textView->layoutManager();
    for (const wordloom::TextSelectionPtr &selection : m_textView->selectionManager()->textSelections()) {
        const auto first = layout.textLineForOffset(selection->range.location);
        const auto last = selection->range.length == 0 ? first : layout.textLineForOffset(selection->range.end());
        if (first && last)
            rows.emplace_back(std::min(first->yPos, last->yPos), std::max(first->yPos + first->height, last->yPos + last->height));
    }
    return rows;
}

void GutterView::redrawSelectionRows()
{
    // Only the rows of the carets and selections before and after the
    // change look different; many selections redraw the whole gutter.
    constexpr std::size_t kMostRows = 64;
    std::vector<std::pair<double, double>> rows = selectionRows();
    std::vector<bool> carets;
    if (m_textView && m_textView->selectionManager())
        for (const wordloom::TextSelectionPtr &selection : m_textView->selectionManager()->textSelections())
            carets.push_back(selection->range.length == 0);
    // A key typed on the caret's line moves the caret along its row: the
    // rows look as they did, and nothing is drawn again.
    if (rows == m_selectionRows && carets == m_selectionCarets)
        return;
    m_selectionCarets = std::move(carets);
    if (rows.size() + m_selectionRows.size() > kMostRows) {
        update();
    } else {
        for (const auto &[top, bottom] : m_selectionRows)
            redrawDocumentStrip(top - 2, bottom + 2);
        for (const auto &[top, bottom] : rows)
            redrawDocumentStrip(top - 2, bottom + 2);
    }
    m_selectionRows = std::move(rows);
}

double GutterView::documentY(double widgetY) const
{
    return m_textView ? widgetY + m_textView->scrollOrigin().y() : widgetY;
}

std::optional<double> GutterView::slot() const
{
    if (!m_lineMetrics)
        return std::nullopt;
    return m_lineMetrics->slot;
}

bool GutterView::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_textView || watched == m_viewport) && event->type() == QEvent::Resize)
        updateFrame();
    else if (watched == m_viewport && event->type() == QEvent::Move)
        updateFrame();
    else if (m_edgeShadow && watched == m_edgeShadow->parentWidget() && event->type() == QEvent::Move)
        placeShadow();
    return QWidget::eventFilter(watched, event);
}

void GutterView::boundsChanged()
{
    updateShadowDepth();
    if (!m_textView)
        return;
    const QRectF visible = m_textView->visibleRect();
    const QRectF last = m_lastScrollVisible;
    if (visible.isEmpty() || last.isEmpty() || !visible.intersects(last)) {
        update();
    } else {
        // Move what is drawn and paint only the strips that came into view.
        scroll(0, int(std::lround(drawnOriginY() - visible.top())));
    }
    m_lastScrollVisible = visible;
    m_drawnScrollValue = m_textView->verticalScrollBar()->value();
}

void GutterView::updateShadowDepth()
{
    if (!m_textView)
        return;
    const double depth = gutter::shadowDepth(m_textView->scrollOrigin().x());
    if (std::abs(depth - m_edgeShadow->depth()) > 0.005)
        m_edgeShadow->setDepth(depth);
}

void GutterView::verticalGlideMoved()
{
    wordloom::TextLayoutManager *layout = m_textView ? m_textView->layoutManager() : nullptr;
    const std::optional<wordloom::VerticalGlide> glide = layout ? layout->verticalGlide() : std::nullopt;
    const auto drawn = glide ? std::optional(std::pair(glide->thresholdY, glide->drawnOffset())) : std::nullopt;
    const auto before = std::exchange(m_drawnGlide, drawn);
    // A frame whose move was made by moving the pixels: the rows stand
    // where the glide now draws them (a glide that ended rests at 0).
    if (const auto moved = std::exchange(m_movedGlide, std::nullopt);
        moved && drawn.value_or(std::pair(moved->first, 0.0)) == *moved)
        return;
    // A frame of a running glide moves the rows from its threshold down,
    // numbers and all; a glide armed anew (a Return, a joined line) comes
    // with new numbers from its threshold down. The rows above stay as
    // drawn, but for the caret line's number, which floats with the glide
    // from the line above.
    double top = std::numeric_limits<double>::max();
    for (const auto &glide : {before, drawn})
        if (glide)
            top = std::min(top, glide->first + std::min(glide->second, 0.0));
    if (top == std::numeric_limits<double>::max())
        return;
    const double slack = (layout ? layout->estimateLineHeight() : 0) + 2;
    redrawDocumentStrip(top - slack, documentY(height()) + slack);
}

void GutterView::moveGlidingRows(double thresholdY, double fromY, int step)
{
    m_movedGlide.reset();
    wordloom::TextLayoutManager *layout = m_textView ? m_textView->layoutManager() : nullptr;
    // Only a frame of the glide the pixels stand for: a move of another
    // kind (a Return while the rows still glide) is drawn by the glide it
    // arms.
    if (!layout || !isVisible() || step == 0 || !m_drawnGlide || m_drawnGlide->first != thresholdY)
        return;
    const double origin = drawnOriginY();
    const int bandTop = std::max(0, int(std::floor(fromY - origin)));
    if (bandTop >= height())
        return;
    const QRect band(0, bandTop, width(), height() - bandTop);
    QRegion redraw;
    const auto strip = [&](double top, double bottom) {
        return QRect(0, int(std::floor(top - origin)) - 2, width(), int(std::ceil(bottom - top)) + 4);
    };
    // What rests where it is while the rows glide is dragged along by the
    // move: it is drawn again where it stands and where its pixels went.
    const auto both = [&](double top, double bottom) {
        const QRect rect = strip(top, bottom);
        redraw += rect;
        redraw += rect.translated(0, step);
    };
    // The caret lines' bands and the selected lines.
    for (const auto &[top, bottom] : selectionRows())
        both(top, bottom);
    // The line highlight's band and the caret line's number floating on it.
    if (wordloom::TextSelectionManager *selections = m_textView->selectionManager(); selections && selections->lineHighlightActive) {
        const double pitch = m_lineMetrics ? m_lineMetrics->slot : layout->estimateLineHeight();
        const double y = selections->lineHighlightDisplayedY;
        both(y - pitch / 2, y + std::max(selections->lineHighlightHeight, pitch) + pitch / 2);
    }
    // Change bars that start above the threshold stay; those below glide.
    for (const GitHunk &hunk : m_diffMarks) {
        const auto start = layout->textLineForIndex(hunk.startLine);
        const auto end = layout->textLineForIndex(hunk.kind == GitHunk::Kind::Deleted ? hunk.startLine : hunk.endLine);
        if (!start || start->yPos < thresholdY - 0.5)
            if (const auto last = end ? end : layout->textLineForIndex(std::max(hunk.startLine - 1, 0)))
                if (last->yPos + last->height > fromY)
                    both(start ? start->yPos : last->yPos, last->yPos + last->height);
    }
    // The rows resting above the threshold that the gliding rows overlap.
    if (fromY < thresholdY)
        redraw += strip(fromY, thresholdY + std::max(step, 0));
    scroll(0, step, band);
    update(redraw & band);
    m_movedGlide = std::pair(thresholdY, m_drawnGlide->second + step);
}

double GutterView::drawnOriginY() const
{
    if (!m_textView)
        return 0;
    const double origin = m_textView->scrollOrigin().y();
    return origin - (m_textView->verticalScrollBar()->value() - m_drawnScrollValue);
}

void GutterView::redrawDocumentStrip(double minY, double maxY)
{
    const double top = minY - drawnOriginY();
    // The rows under the band above the text (the pane's chrome, which
    // the text scrolls on under) change only as the text scrolls, which
    // draws them whole; an edit, a caret or a mark below leaves them and
    // the chrome over them as drawn.
    const int clear = m_textView ? int(std::floor(m_textView->contentInsets().top)) : 0;
    update(QRect(0, int(std::floor(top)), width(), int(std::ceil(maxY - minY)) + 2) & QRect(0, clear, width(), height()));
}

double GutterView::backingScale() const
{
    const QWidget *top = window();
    if (!top || !top->windowHandle())
        return 2;
    return devicePixelRatioF();
}

double GutterView::verticalGlideAt(double y) const
{
    const auto &glide = m_textView->layoutManager()->verticalGlide();
    if (glide && y >= glide->thresholdY - 0.5)
        return glide->drawnOffset();
    return 0;
}

// --- Drawing ---

void GutterView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRectF dirtyWidget = event->rect();
    painter.fillRect(dirtyWidget, m_backgroundColor);
    if (!m_textView || !m_textView->layoutManager())
        return;
    wordloom::TextLayoutManager &layout = *m_textView->layoutManager();
    wordloom::TextSelectionManager *selections = m_textView->selectionManager();
    const double originY = drawnOriginY();
    painter.translate(0, -originY);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dirty = dirtyWidget.translated(0, originY);
    const double W = width();

    // Caret lines and lines inside selections.
    std::vector<int64_t> caretLines;
    std::set<int64_t> selectedLines;
    if (selections) {
        for (const wordloom::TextSelectionPtr &selection : selections->textSelections()) {
            if (selection->range.length == 0) {
                if (const auto line = layout.textLineForOffset(selection->range.location))
                    caretLines.push_back(line->index);
            } else {
                auto lines = layout.linesInRange(selection->range);
                for (const TextLinePosition &line : lines)
                    selectedLines.insert(line.index);
            }
        }
    }
    const bool bandDrawn = m_highlightCurrentLine && m_currentLineBackgroundColor.alpha() > 0;

    double bandTop = 0;
    double bandHeight = 0;
    std::optional<int> floatLine;
    const bool highlightActive = selections && selections->lineHighlightActive;
    if (highlightActive) {
        bandTop = selections->lineHighlightDisplayedY;
        bandHeight = selections->lineHighlightHeight;
        std::optional<TextLinePosition> firstLine;
        if (!selections->textSelections().empty())
            firstLine = layout.textLineForOffset(selections->textSelections().front()->range.location);
        if (!selections->lineHighlightGliding && firstLine) {
            bandTop = firstLine->yPos;
            bandHeight = firstLine->height;
        }
        if (layout.verticalGlide() && firstLine)
            floatLine = int(firstLine->index);
        else if (const auto middle = layout.textLineForPosition(bandTop + bandHeight / 2))
            floatLine = int(middle->index);
    }

    // Measure the line pitch from the first visible fragment.
    if (const auto line = layout.textLineForPosition(std::max(dirty.top(), 0.0)); line && line->data) {
        if (const auto fragment = line->data->lineFragments().getLineAtIndex(0); fragment && fragment->data) {
            const double descent =
                fragment->data->descent > 0 ? fragment->data->descent : QFontMetricsF(m_textView->font()).descent();
            m_lineMetrics = LineMetrics{fragment->data->height, descent, fragment->data->scaledHeight - fragment->data->height,
                                        fragment->height};
        }
    }
    double slot = 0;
    if (m_lineMetrics) {
        slot = m_lineMetrics->slot;
    } else {
        const QFontMetricsF textMetrics(m_textView->font());
        slot = textMetrics.ascent() + textMetrics.descent();
    }

    // The current-line band.
    if (bandDrawn) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_currentLineBackgroundColor);
        auto fillBand = [&](double top, double height) {
            const gutter::Band band = gutter::bandRect(W, slot, top, height);
            painter.drawRoundedRect(gutter::pixelAligned(band.rect, 1), band.radius, band.radius);
        };
        if (highlightActive) {
            fillBand(bandTop, bandHeight);
        } else {
            for (const auto &[first, last] : gutter::consecutiveRuns(caretLines)) {
                const auto firstLine = layout.textLineForIndex(first);
                const auto lastLine = layout.textLineForIndex(last);
                if (firstLine && lastLine)
                    fillBand(firstLine->yPos, lastLine->yPos + lastLine->height - firstLine->yPos);
            }
        }
    }

    // Change marks.
    if (!m_diffMarks.empty()) {
        const double scale = backingScale();
        const auto firstVisible = layout.textLineForPosition(std::max(dirty.top(), 0.0));
        const auto lastVisible = layout.textLineForPosition(dirty.bottom());
        const int64_t first = firstVisible ? firstVisible->index : 0;
        const int64_t last = lastVisible ? lastVisible->index : layout.lineCount();
        const gutter::MarkMetrics metrics = gutter::markMetrics(W, scale);
        auto drawMark = [&](GitHunk::Kind kind, const QRectF &rect, double radius) {
            RGBColor fill;
            RGBColor rim;
            switch (kind) {
            case GitHunk::Kind::Added:
                fill = GitChangeColor::added(m_dark);
                rim = GitChangeColor::addedRim(m_dark);
                break;
            case GitHunk::Kind::Modified:
                fill = GitChangeColor::modified(m_dark);
                rim = GitChangeColor::modifiedRim(m_dark);
                break;
            case GitHunk::Kind::Deleted:
                fill = GitChangeColor::deleted(m_dark);
                rim = GitChangeColor::deletedRim(m_dark);
                break;
            }
            const double a = metrics.ring;
            QPainterPath ring;
            ring.setFillRule(Qt::OddEvenFill);
            ring.addRoundedRect(rect.adjusted(-a, -a, a, a), radius + a, radius + a);
            ring.addRoundedRect(rect, radius, radius);
            painter.fillPath(ring, qColor(rim, 0.6));
            QPainterPath body;
            body.addRoundedRect(rect, radius, radius);
            painter.fillPath(body, qColor(fill, 0.6));
        };
        for (const GitHunk &hunk : m_diffMarks) {
            if (hunk.kind == GitHunk::Kind::Deleted)
                continue;
            if (hunk.endLine + 1 < first || hunk.startLine > last + 1)
                continue;
            const auto startLine = layout.textLineForIndex(hunk.startLine);
            const auto endLine = layout.textLineForIndex(hunk.endLine);
            if (!startLine || !endLine)
                continue;
            const double glide = verticalGlideAt(startLine->yPos);
            QRectF rect = gutter::barRect(metrics, startLine->yPos + glide, endLine->yPos + endLine->height + glide,
                                          m_deletionLines.count(hunk.startLine) > 0, m_deletionLines.count(hunk.endLine + 1) > 0);
            if (glide == 0)
                rect = gutter::pixelAligned(rect, scale);
            drawMark(hunk.kind, rect, metrics.barWidth / 2);
        }
        for (const GitHunk &hunk : m_diffMarks) {
            if (hunk.kind != GitHunk::Kind::Deleted)
                continue;
            if (hunk.startLine < first - 1 || hunk.startLine > last + 2)
                continue;
            std::optional<double> u;
            if (const auto line = layout.textLineForIndex(hunk.startLine))
                u = line->yPos + verticalGlideAt(line->yPos);
            else if (hunk.startLine >= 1)
                if (const auto above = layout.textLineForIndex(hunk.startLine - 1))
                    u = above->yPos + above->height;
            if (!u)
                continue;
            const std::optional<double> glide = m_deletionGlide.offset(hunk.startLine);
            QRectF rect = gutter::dotRect(metrics, *u, glide);
            if (!glide || *glide == 0)
                rect = gutter::pixelAligned(rect, scale);
            drawMark(GitHunk::Kind::Deleted, rect, metrics.dotRadius);
        }
    }

    // Numbers.
    const QFontMetricsF numberMetrics(m_font);
    const double offset = gutter::numberOffset(slot, numberMetrics.ascent(), numberMetrics.capHeight());
    if (m_showLineNumbers) {
        const double g = layout.verticalGlide() ? std::abs(layout.verticalGlide()->offsetY) : 0;
        painter.setFont(m_font);
        auto lines = layout.linesStartingAt(std::max(dirty.top() - slot - g, 0.0), dirty.bottom() + slot + g);
        for (const TextLinePosition &line : lines) {
            const int index = int(line.index);
            if (floatLine && index == *floatLine)
                continue;
            const bool caret = !floatLine && std::find(caretLines.begin(), caretLines.end(), line.index) != caretLines.end();
            const bool current = caret || selectedLines.count(line.index) > 0;
            const QStaticText &text = numberText(index + 1);
            const double x = gutter::numberX(W, m_digitWidth, int(text.text().size()));
            const double top = line.yPos + verticalGlideAt(line.yPos) + offset;
            painter.setPen(current ? m_currentLineTextColor : m_textColor);
            // Laid out from its top, one ascent above the baseline.
            painter.drawStaticText(QPointF(x, top), text);
        }
    }
    const double now = m_clock->now();
    if (!floatLine)
        m_numberGlide.stop(now);
    else if (m_showLineNumbers)
        drawFloatNumber(painter, *floatLine, bandTop, slot, offset, bandDrawn, W);
    if (m_numberGlide.takeRampStarted() && !m_fadeTimer.isActive()) {
        QPointer<GutterView> self(this);
        m_fadeTimer.start(*m_clock, kFrameInterval, [self] {
            if (self)
                self->fadeTick();
        });
    }
}

void GutterView::drawFloatNumber(QPainter &painter, int floatLine, double bandTop, double slot, double offset, bool bandDrawn,
                                 double width)
{
    wordloom::TextSelectionManager *selections = m_textView->selectionManager();
    const QString text = QString::number(floatLine + 1);
    const double x = gutter::numberX(width, m_digitWidth, int(text.size()));
    bool gliding = false;
    double target = bandTop;
    if (selections && selections->lineHighlightGliding) {
        const QColor scrim = scrimColor(bandDrawn);
        QColor clear = scrim;
        clear.setAlphaF(0);
        const double inner = (0.65 - 0.26) / 1.3;
        const QRectF area(QPointF(x - m_digitWidth / 2, bandTop + slot / 2 - 0.65 * slot),
                          QPointF(width - (2 * m_digitWidth - 2) + 2, bandTop + slot / 2 + 0.65 * slot));
        QLinearGradient gradient(area.topLeft(), area.bottomLeft());
        gradient.setColorAt(0, clear);
        gradient.setColorAt(inner, scrim);
        gradient.setColorAt(1 - inner, scrim);
        gradient.setColorAt(1, clear);
        painter.fillRect(area, gradient);
        gliding = true;
        target = selections->lineHighlightTargetY;
    }
    const double alpha = m_numberGlide.alpha(gliding, bandTop, target, m_clock->now());
    QColor color = m_currentLineTextColor;
    color.setAlphaF(float(color.alphaF() * alpha));
    painter.setPen(color);
    painter.setFont(m_font);
    painter.drawText(QPointF(x, bandTop + offset + QFontMetricsF(m_font).ascent()), text);
}

const QStaticText &GutterView::numberText(int number)
{
    // Bounded: a long scroll through a large file meets many numbers.
    if (m_numberTexts.size() > 4096) m_numberTexts.clear();
    auto [place, added] = m_numberTexts.try_emplace(number);
    if (added) {
        place->second.setText(QString::number(number));
        place->second.setTextFormat(Qt::PlainText);
        place->second.setPerformanceHint(QStaticText::AggressiveCaching);
        place->second.prepare(QTransform(), m_font);
    }
    return place->second;
}

QColor GutterView::scrimColor(bool banded)
{
    if (!m_scrimCache) {
        const QColor plain = opaqueSRGB(m_backgroundColor);
        const QColor band = opaqueSRGB(m_currentLineBackgroundColor);
        const double fraction = m_currentLineBackgroundColor.alphaF();
        const QColor mixed = QColor::fromRgbF(float(plain.redF() + (band.redF() - plain.redF()) * fraction),
                                              float(plain.greenF() + (band.greenF() - plain.greenF()) * fraction),
                                              float(plain.blueF() + (band.blueF() - plain.blueF()) * fraction), 1);
        m_scrimCache = std::pair(plain, mixed);
    }
    return banded ? m_scrimCache->second : m_scrimCache->first;
}

// --- Animations ---

void GutterView::startDeletionGlide(const std::set<int> &oldLines, const std::set<int> &newLines)
{
    if (!m_textView || !m_textView->layoutManager()) {
        m_deletionGlide.clear();
        m_deletionTimer.stop();
        return;
    }
    wordloom::TextLayoutManager *layout = m_textView->layoutManager();
    m_deletionGlide.start(oldLines, newLines, [layout](int line) -> std::optional<double> {
        if (const auto position = layout->textLineForIndex(line))
            return position->yPos;
        return std::nullopt;
    });
    if (m_deletionGlide.isEmpty()) {
        m_deletionTimer.stop();
        return;
    }
    if (!m_deletionTimer.isActive()) {
        m_deletionGlide.setLastFrame(m_clock->now());
        QPointer<GutterView> self(this);
        m_deletionTimer.start(*m_clock, kFrameInterval, [self] {
            if (self)
                self->stepDeletionGlide();
        });
    }
}

std::vector<std::pair<double, double>> GutterView::glidingDotSpans() const
{
    std::vector<std::pair<double, double>> spans;
    wordloom::TextLayoutManager *layout = m_textView ? m_textView->layoutManager() : nullptr;
    if (!layout)
        return spans;
    const gutter::MarkMetrics metrics = gutter::markMetrics(width(), backingScale());
    for (const auto &[line, offset] : m_deletionGlide.offsets()) {
        // Where paintEvent puts the dot: its line's top, or the bottom of
        // the line above when the deletion is at the end.
        std::optional<double> u;
        if (const auto position = layout->textLineForIndex(line))
            u = position->yPos + verticalGlideAt(position->yPos);
        else if (line >= 1)
            if (const auto above = layout->textLineForIndex(line - 1))
                u = above->yPos + above->height;
        if (!u)
            continue;
        const QRectF rect = gutter::dotRect(metrics, *u, offset);
        spans.emplace_back(rect.top() - metrics.ring - 1, rect.bottom() + metrics.ring + 1);
    }
    return spans;
}

void GutterView::stepDeletionGlide()
{
    // Only the gliding dots change: each is drawn again where it was and
    // where it now is, the rest of the column stays as drawn.
    std::vector<std::pair<double, double>> spans = glidingDotSpans();
    if (!m_deletionGlide.step(m_clock->now()))
        m_deletionTimer.stop();
    for (const auto &[top, bottom] : glidingDotSpans())
        spans.emplace_back(top, bottom);
    // A dot that settles this frame (under half a point from its rest) is
    // drawn inside the span it glided in.
    for (const auto &[top, bottom] : spans)
        redrawDocumentStrip(top, bottom);
}

void GutterView::fadeTick()
{
    const double now = m_clock->now();
    m_numberGlide.currentAlpha(now);
    const double pitch = m_lineMetrics ? m_lineMetrics->slot : 16;
    redrawDocumentStrip(m_numberGlide.lastBandY() - pitch, m_numberGlide.lastBandY() + 2 * pitch);
    if (now - m_numberGlide.rampStart() >= m_numberGlide.rampDuration())
        m_fadeTimer.stop();
}

// --- Line selection ---

std::optional<int> GutterView::lineIndexAtY(double y) const
{
    if (!m_textView || !m_textView->layoutManager())
        return std::nullopt;
    const auto line = m_textView->layoutManager()->textLineForPosition(y);
    if (!line)
        return std::nullopt;
    return int(line->index);
}

void GutterView::selectLines(int anchor, int line)
{
    if (!m_textView || !m_textView->layoutManager() || !m_textView->selectionManager())
        return;
    wordloom::TextLayoutManager &layout = *m_textView->layoutManager();
    const auto low = layout.textLineForIndex(std::min(anchor, line));
    const auto high = layout.textLineForIndex(std::max(anchor, line));
    if (!low || !high)
        return;
    m_textView->selectionManager()->setSelectedRange(TextRange::fromBounds(low->range.location, high->range.end()));
    m_textView->setNeedsDisplay();
}

bool GutterView::autoscrollStep(double y)
{
    if (!m_textView)
        return false;
    const QRectF visible = m_textView->visibleRect();
    if (visible.height() <= 0)
        return false;
    const double limit = m_lineMetrics ? 1.5 * m_lineMetrics->slot : 24;
    const std::optional<double> delta = gutter::autoscrollDelta(y, visible.top(), visible.bottom(), limit);
    if (!delta)
        return false;
    const QPointF origin = m_textView->scrollOrigin();
    const double target = gutter::autoscrollTarget(origin.y(), *delta, m_textView->documentSize().height(), visible.height());
    if (std::abs(target - origin.y()) <= 0.01)
        return false;
    m_textView->scrollToPoint(QPointF(origin.x(), target));
    return std::abs(m_textView->scrollOrigin().y() - origin.y()) > 0.01;
}

void GutterView::autoscrollTick()
{
    if (!m_lastDragLocation) {
        m_autoscrollTimer.stop();
        return;
    }
    const double y = documentY(mapFromGlobal(*m_lastDragLocation).y());
    if (autoscrollStep(y)) {
        const double moved = documentY(mapFromGlobal(*m_lastDragLocation).y());
        if (const auto line = lineIndexAtY(moved))
            selectLines(m_anchorLine, *line);
    } else {
        m_autoscrollTimer.stop();
    }
}

void GutterView::mousePressEvent(QMouseEvent *event)
{
    const std::optional<int> line = lineIndexAtY(documentY(event->position().y()));
    if (!line) {
        event->ignore();
        return;
    }
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchorLine = *line;
    selectLines(m_anchorLine, *line);
    if (m_textView && window()) {
        m_textView->setFocus(Qt::MouseFocusReason);
        m_textView->becomeFirstResponder();
    }
    event->accept();
}

void GutterView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_lastDragLocation = event->globalPosition();
    const double y = documentY(event->position().y());
    if (const auto line = lineIndexAtY(y))
        selectLines(m_anchorLine, *line);
    if (!m_textView)
        return;
    const QRectF visible = m_textView->visibleRect();
    if (visible.height() <= 0)
        return;
    if (y < visible.top() || y > visible.bottom()) {
        if (!m_autoscrollTimer.isActive()) {
            QPointer<GutterView> self(this);
            m_autoscrollTimer.start(*m_clock, kFrameInterval, [self] {
                if (self)
                    self->autoscrollTick();
            });
        }
    } else {
        m_autoscrollTimer.stop();
    }
}

void GutterView::mouseReleaseEvent(QMouseEvent *)
{
    m_autoscrollTimer.stop();
    m_lastDragLocation.reset();
}

} // namespace tamb::editor
