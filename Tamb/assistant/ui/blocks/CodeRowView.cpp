#include "assistant/ui/blocks/CodeRowView.h"

#include "assistant/ui/transcript/view/FindChips.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "foundation/ChangedField.h"
#include "look/palette/EditorPalette.h"
#include "look/scroll/ThinScroller.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tamb {

WheelPhase wheelPhaseOf(const QWheelEvent &event)
{
    switch (event.phase()) {
    case Qt::ScrollBegin: return WheelPhase::Began;
    case Qt::ScrollUpdate: return WheelPhase::Changed;
    case Qt::ScrollMomentum: return WheelPhase::Momentum;
    case Qt::ScrollEnd: return WheelPhase::Ended;
    case Qt::NoScrollPhase: break;
    }
    return WheelPhase::None;
}

QPointF wheelTravel(const QWheelEvent &event)
{
    if (!event.pixelDelta().isNull()) return QPointF(event.pixelDelta());
    // A wheel's notch (15 degrees) moves 3 lines of about 20 points.
    return QPointF(event.angleDelta()) / 2.0;
}

CodeBoxView::CodeBoxView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void CodeBoxView::setColour(QColor colour)
{
    if (storeIfChanged(m_colour, colour)) update();
}

void CodeBoxView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, m_colour);
}

CodeWashView::CodeWashView(CodeRowCell *cell, QWidget *parent)
    : QWidget(parent)
    , m_cell(cell)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void CodeWashView::paintEvent(QPaintEvent *event)
{
    TranscriptCanvasView *canvas = m_cell->canvas();
    if (!textView || !canvas || m_cell->code().text.isEmpty()) return;
    const std::vector<std::pair<QRectF, QColor>> bands = canvas->codeLineWashes(m_cell->rowKey(), m_cell->code());
    if (bands.empty()) return;
    // The text's lines, where they lie in this view: bands across the plate
    // stay put as the text scrolls sideways; bands along a line's text move with it.
    const QPoint text = textView->mapTo(parentWidget(), QPoint(0, 0)) - pos();
    const double left = text.x() + m_cell->textLeft();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const auto &[line, colour] : bands) {
        const bool across = !m_cell->code().scrolls || !m_cell->code().washesFollowText;
        const QRectF band(across ? 0 : left + line.left(), text.y() + line.top(), across ? width() : line.width(), line.height());
        if (band.intersects(QRectF(event->rect()))) painter.fillRect(band, colour);
    }
}

CodeTextView::CodeTextView(CodeRowCell *cell)
    : QWidget(nullptr)
    , m_cell(cell)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setCursor(Qt::IBeamCursor);
    // Sees the first move after a release it missed, to end its drag.
    setMouseTracking(true);
}

void CodeTextView::paintEvent(QPaintEvent *event)
{
    TranscriptCanvasView *canvas = m_cell->canvas();
    if (!canvas) return;
    const CanvasRow::Code &code = m_cell->code();
    const std::string &key = m_cell->rowKey();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF origin(m_cell->textLeft(), 0);
    const QRectF exposed(event->rect());
    // The find bar's matches in this row, then the canvas's selection in
    // it, under the text as the canvas lays them.
    if (const auto found = canvas->findHighlights().find(key); found != canvas->findHighlights().end()) {
        std::vector<FindChip> chips = canvas->codeFindPlates(key, code, found->second);
        for (FindChip &chip : chips) chip.box.translate(origin);
        paintFindChips(painter, chips);
    }
    if (const auto index = canvas->rowIndexOf(key))
        if (const auto range = canvas->selectionInRow(*index)) {
            const QColor wash = selectionWash(canvas->dark());
            for (const QRectF &rect : canvas->codeSelectionRects(key, code, range->first, range->second, canvas->selectionContinuesPast(*index)))
                painter.fillRect(rect.translated(origin), wash);
        }
    // Plain text stops at the box's padding as the drawn row's does; coloured text runs under it.
    const CodeScrollView::Metrics metrics = m_cell->scrollMetrics();
    const double visibleLeft = metrics.offset;
    const double padding = code.sidePadding;
    const QRectF plain(visibleLeft + padding, 0, std::max(0.0, metrics.viewport + m_cell->textLeft() - padding + m_cell->scrollView()->rightInset - padding),
                       height());
    canvas->paintCodeText(painter, key, code, origin, exposed, plain.intersected(exposed));
}

QColor CodeTextView::selectionWash(bool dark)
{
    QColor wash = EditorPalette::accentColor(dark);
    wash.setAlphaF(0.3f);
    return wash;
}

void CodeTextView::extendTo(QPointF point)
{
    TranscriptCanvasView *canvas = m_cell->canvas();
    if (!canvas) return;
    const auto index = canvas->rowIndexOf(m_cell->rowKey());
    if (!index || !canvas->selectionAnchor()) return;
    std::optional<TranscriptCanvasView::TextPosition> focus;
    const QPoint inCell = mapTo(m_cell, point.toPoint());
    if (m_cell->rect().contains(inCell)) {
        focus = TranscriptCanvasView::TextPosition{*index, canvas->codeTextOffsetAt(m_cell->rowKey(), m_cell->code(), point - QPointF(m_cell->textLeft(), 0))};
    } else {
        // Past the cell the selection runs on over the canvas's rows.
        focus = canvas->textPositionAt(QPointF(mapTo(canvas, point.toPoint())));
    }
    if (!focus) return;
    canvas->setSelection(canvas->selectionAnchor(), focus);
    update();
}

void CodeTextView::mousePressEvent(QMouseEvent *event)
{
    m_cell->pressed();
    TranscriptCanvasView *canvas = m_cell->canvas();
    if (event->button() != Qt::LeftButton || !canvas) {
        event->ignore();
        return;
    }
    m_lastPress = {event->timestamp(), event->position()};
    // Counted with the canvas's own clicks: a click that made the row live
    // and the clicks after it here are one run.
    pressWith(event, canvas->countPress(QPointF(mapTo(canvas, event->position().toPoint()))));
}

void CodeTextView::pressWith(QMouseEvent *event, int clicks)
{
    TranscriptCanvasView *canvas = m_cell->canvas();
    const auto index = canvas ? canvas->rowIndexOf(m_cell->rowKey()) : std::nullopt;
    if (!index) return;
    // The canvas holds the one selection and answers the copy keys.
    canvas->setFocus(Qt::MouseFocusReason);
    const QPointF inText = event->position() - QPointF(m_cell->textLeft(), 0);
    const QString &text = m_cell->code().text;
    // More than one click names the character under the pointer, one the caret nearest it.
    const int offset = clicks >= 2 ? canvas->codeCharacterAt(m_cell->rowKey(), m_cell->code(), inText)
                                   : canvas->codeTextOffsetAt(m_cell->rowKey(), m_cell->code(), inText);
    if (clicks >= 2 && !text.isEmpty()) {
        // Two clicks take the word, three the line, as on the canvas.
        const auto [from, to] = clicks == 2 ? TranscriptCanvasView::wordAt(text, std::clamp(offset, 0, int(text.size()) - 1))
                                            : TranscriptCanvasView::lineAt(text, offset);
        if (from < to) canvas->setSelection(TranscriptCanvasView::TextPosition{*index, from}, TranscriptCanvasView::TextPosition{*index, to});
        endDrag();
        update();
        return;
    }
    const TranscriptCanvasView::TextPosition at{*index, offset};
    m_extending = (event->modifiers() & Qt::ShiftModifier) && canvas->selectionAnchor();
    if (m_extending) canvas->setSelection(canvas->selectionAnchor(), at);
    else canvas->setSelection(at, at);
    m_dragging = true;
    m_moved = false;
    m_pressedAt = event->globalPosition();
    // The transcript holds still while the selection is dragged.
    canvas->setSelectionDragging(true);
    update();
}

void CodeTextView::endDrag()
{
    if (!m_dragging) return;
    m_dragging = false;
    if (TranscriptCanvasView *canvas = m_cell->canvas()) canvas->setSelectionDragging(false);
}

void CodeTextView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves without a drag are the canvas's (its hover).
    if (!m_dragging) return event->ignore();
    // A release that never came here (the cell was covered, the window
    // left): the drag is over, and the transcript follows again.
    if (!(event->buttons() & Qt::LeftButton)) {
        endDrag();
        return event->ignore();
    }
    // Within the slop the press may still be a click: small wobbles select nothing.
    if (!m_moved && !m_extending) {
        const QPointF travel = event->globalPosition() - m_pressedAt;
        if (std::abs(travel.x()) <= clickSlop && std::abs(travel.y()) <= clickSlop) return;
    }
    m_moved = true;
    // Past the viewport's top or bottom the transcript scrolls, as a drag
    // on the canvas scrolls it; the text moved with it under the pointer.
    if (TranscriptCanvasView *canvas = m_cell->canvas()) canvas->autoscrollTowards(QPointF(mapTo(canvas, event->position().toPoint())));
    const QPointF point = mapFromGlobal(event->globalPosition());
    extendTo(point);
    // A drag past the box's sides brings the code's hidden part in.
    const QPoint inScroll = mapTo(m_cell->scrollView()->viewport(), point.toPoint());
    QScrollBar *bar = m_cell->scrollView()->horizontalScrollBar();
    if (inScroll.x() < 0) bar->setValue(bar->value() + inScroll.x());
    else if (inScroll.x() > m_cell->scrollView()->viewport()->width()) bar->setValue(bar->value() + inScroll.x() - m_cell->scrollView()->viewport()->width());
}

void CodeTextView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    endDrag();
}

void CodeTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging) return;
    endDrag();
    // Released within the slop of a plain press: a click on the chat,
    // which left a caret and selects nothing.
    if (!m_moved && !m_extending) m_cell->clicked();
}

void CodeTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    TranscriptCanvasView *canvas = m_cell->canvas();
    if (event->button() != Qt::LeftButton || !canvas) return;
    // The second press of a double click has come as a press already, and
    // counted itself.
    if (m_lastPress && m_lastPress->first == event->timestamp() && m_lastPress->second == event->position()) return;
    m_lastPress = {event->timestamp(), event->position()};
    const int clicks = canvas->countPress(QPointF(mapTo(canvas, event->position().toPoint())));
    pressWith(event, std::max(2, clicks));
}

CodeScrollView::CodeScrollView(QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    // The code scrolls under the overlay scroller of its cell: no bar takes room here.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
}

CodeScrollView::Metrics CodeScrollView::scrollMetrics() const
{
    Metrics metrics;
    metrics.offset = double(horizontalScrollBar()->value());
    metrics.document = widget() ? std::max(0.0, double(widget()->width()) - leftInset - rightInset) : 0;
    metrics.viewport = std::max(0.0, double(viewport()->width()) - leftInset - rightInset);
    return metrics;
}

void CodeScrollView::wheelEvent(QWheelEvent *event)
{
    const WheelPhase phase = wheelPhaseOf(*event);
    const QPointF travel = wheelTravel(*event);
    const Metrics metrics = scrollMetrics();
    const bool wider = metrics.document > metrics.viewport + 0.5;
    auto routed = gate.route(std::shared_ptr<QWheelEvent>(event->clone()), travel.x(), travel.y(), phase, wider);
    event->accept();
    for (const std::shared_ptr<QWheelEvent> &held : routed.deliver) {
        if (routed.route == CodeScrollRoute::Local) {
            QScrollBar *bar = horizontalScrollBar();
            bar->setValue(bar->value() - int(std::lround(wheelTravel(*held).x())));
            continue;
        }
        // The transcript's scroll area takes the rest from its viewport,
        // the canvas's parent.
        QWidget *cell = parentWidget() ? parentWidget()->parentWidget() : nullptr;
        QWidget *canvas = cell ? cell->parentWidget() : nullptr;
        if (QWidget *transcript = canvas ? canvas->parentWidget() : nullptr) QCoreApplication::sendEvent(transcript, held.get());
    }
}

CodeRowCell::CodeRowCell(QWidget *parent)
    : TranscriptRowCellBase(parent)
    , m_box(new CodeBoxView(this))
    , m_washes(new CodeWashView(this, m_box))
    , m_scroll(new CodeScrollView(m_box))
    , m_text(new CodeTextView(this))
    , m_bar(new QScrollBar(Qt::Horizontal, this))
{
    setObjectName(QStringLiteral("codeRowCell"));
    m_washes->textView = m_text;
    m_scroll->setWidget(m_text);
    // The scroll area fills its document's background: the box shows through instead.
    m_text->setAutoFillBackground(false);
    m_scroll->leftInset = m_code.sidePadding;
    m_scroll->rightInset = m_code.sidePadding;
    m_bar->setObjectName(QStringLiteral("codeRowScroller"));
    m_bar->setCursor(Qt::ArrowCursor);
    // A thin knob on no track: the plate shows through it, and it fits the
    // padding under the code at any style's own scroller height.
    m_bar->setStyleSheet(thinScrollerStyleSheet(Qt::Horizontal, codeScrollerHeight, 2, 0));
    // The overlay scroller and the scroll view move together.
    QScrollBar *inner = m_scroll->horizontalScrollBar();
    QObject::connect(inner, &QScrollBar::rangeChanged, m_bar, [this](int minimum, int maximum) {
        m_bar->setRange(minimum, maximum);
        m_bar->setPageStep(std::max(1, m_scroll->viewport()->width()));
        layoutParts();
    });
    QObject::connect(inner, &QScrollBar::valueChanged, m_bar, [this](int value) {
        // Bands along their lines' text scroll with it.
        if (m_code.washesFollowText) m_washes->update();
        if (m_syncing) return;
        m_syncing = true;
        m_bar->setValue(value);
        m_syncing = false;
    });
    QObject::connect(m_bar, &QScrollBar::valueChanged, inner, [this](int value) {
        if (m_syncing) return;
        m_syncing = true;
        m_scroll->horizontalScrollBar()->setValue(value);
        m_syncing = false;
    });
    m_bar->hide();
}

TranscriptCanvasView *CodeRowCell::canvas() const { return dynamic_cast<TranscriptCanvasView *>(parentWidget()); }

void CodeRowCell::setRowKey(std::string key)
{
    if (key != m_rowKey) scrollTo(0);
    m_rowKey = std::move(key);
}

void CodeRowCell::setBoxPlace(double gap, double indent)
{
    if (gap == m_gap && indent == m_indent) return;
    m_gap = gap;
    m_indent = indent;
    layoutParts();
}

void CodeRowCell::setWrapped(const CanvasRow::Code &code, bool wrapped)
{
    const bool same = code == m_code;
    m_wrapped = wrapped;
    // The left inset holds a read's line numbers before its text; the
    // plate's padding is the row's own, as the canvas draws it.
    m_scroll->leftInset = code.sidePadding + code.gutter;
    m_scroll->rightInset = code.sidePadding;
    const bool repadded = code.endPadding != m_code.endPadding;
    if (!same) {
        m_code = code;
        m_washes->update();
        m_text->update();
    }
    // Other padding moves the text inside the box.
    if (repadded) layoutParts();
    else sizeText();
}

void CodeRowCell::scrollTo(double offset) { m_scroll->horizontalScrollBar()->setValue(int(std::lround(offset))); }

double CodeRowCell::textHeight() const
{
    if (TranscriptCanvasView *view = canvas(); view && !m_code.text.isNull()) return view->codeTextSize(m_rowKey, m_code).height;
    return double(m_text->height());
}

QSize CodeRowCell::sizeHint() const { return QSize(width(), int(std::ceil(m_gap + textHeight() + 2 * m_code.endPadding))); }

void CodeRowCell::refreshBoxColor()
{
    const TranscriptCanvasView *view = canvas();
    const bool dark = view && view->dark();
    // The canvas's plate: while the block's menu shows, its open tint.
    const double alpha = m_menuOpen ? 0.14 : dark ? 0.07 : 0.035;
    m_box->setColour(dark ? QColor(255, 255, 255, int(255 * alpha)) : QColor(0, 0, 0, int(255 * alpha)));
    update();
}

OwnedMenu CodeRowCell::menu()
{
    const std::vector<BlockMenuItem> items = menuItems ? menuItems() : std::vector<BlockMenuItem>();
    if (items.empty()) return nullptr;
    // Gathered, then shaped as every transcript menu is.
    QMenu gathered;
    mergeBlockMenuItems(gathered, items, false);
    return TranscriptCanvasView::makeMenu(this, gathered.actions());
}

void CodeRowCell::selectWordUnder(QPoint point)
{
    TranscriptCanvasView *view = canvas();
    const auto index = view ? view->rowIndexOf(m_rowKey) : std::nullopt;
    const QPoint inText = m_text->mapFrom(this, point);
    if (!index || m_code.text.isEmpty() || !m_text->rect().contains(inText)) return;
    const int at = view->codeCharacterAt(m_rowKey, m_code, QPointF(inText) - QPointF(textLeft(), 0));
    if (at < 0 || at >= m_code.text.size() || m_code.text.at(at).isSpace()) return;
    if (const auto range = view->selectionInRow(*index); range && range->first <= at && at < range->second) return;
    const auto [from, to] = TranscriptCanvasView::wordAt(m_code.text, at);
    if (from < to) view->setSelection(TranscriptCanvasView::TextPosition{*index, from}, TranscriptCanvasView::TextPosition{*index, to});
    m_text->update();
}

bool CodeRowCell::overText(QPoint point) const
{
    const QPoint inRoom = m_scroll->viewport()->mapFrom(this, point);
    return m_scroll->viewport()->rect().contains(inRoom) && m_text->rect().contains(m_text->mapFrom(this, point));
}

void CodeRowCell::contextMenuEvent(QContextMenuEvent *event)
{
    QPointer<CodeRowCell> self = this;
    // Over the code's text the menu is the text's: the selection's entries,
    // then the block's. Around it (the box's padding, the room above) only
    // the block's.
    const bool text = overText(event->pos());
    // A secondary click on a word outside the selection selects that word
    // first, as on the canvas: the selection's menu then wins.
    if (text) selectWordUnder(event->pos());
    if (text && onMenu) {
        m_menuOpen = true;
        refreshBoxColor();
        // Copied: the menu's own event loop may reconfigure the cell.
        const auto show = onMenu;
        show(event->globalPos());
        if (!self) return;
        m_menuOpen = false;
        refreshBoxColor();
        return;
    }
    OwnedMenu shown = menu();
    if (!shown) return;
    m_menuOpen = true;
    refreshBoxColor();
    shown->exec(event->globalPos());
    // The menu ran its own event loop: the row may have gone meanwhile
    // (its menu, its child, with it).
    if (!self) return;
    m_menuOpen = false;
    refreshBoxColor();
}

void CodeRowCell::pressed()
{
    if (onActivate) onActivate();
}

void CodeRowCell::clicked()
{
    if (onClick) onClick();
}

void CodeRowCell::mousePressEvent(QMouseEvent *event)
{
    // The right button brings the menu, which comes as its own event.
    if (event->button() == Qt::RightButton) return;
    // A press beside the code's text puts the selection away, as one on the canvas does.
    if (TranscriptCanvasView *view = canvas()) view->setSelection(std::nullopt, std::nullopt);
    pressed();
    clicked();
}

void CodeRowCell::changeEvent(QEvent *event)
{
    TranscriptRowCellBase::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshBoxColor();
}

void CodeRowCell::showEvent(QShowEvent *event)
{
    TranscriptRowCellBase::showEvent(event);
    refreshBoxColor();
}

void CodeRowCell::alphaChanged()
{
    // A cell not revealed yet shows nothing and leaves the mouse to the canvas.
    const bool shown = alpha() > 0;
    m_box->setVisible(shown);
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    layoutParts();
}

void CodeRowCell::resizeEvent(QResizeEvent *event)
{
    TranscriptRowCellBase::resizeEvent(event);
    layoutParts();
}

void CodeRowCell::layoutParts()
{
    // The box where the canvas draws the row's plate, the text inside its
    // padding: in the column's measure, as the cell spans the whole column.
    const int margin = int(TranscriptCanvasView::columnMargin);
    const QRect box(margin + int(std::round(m_indent)), int(std::round(m_gap)), std::max(width() - 2 * margin - int(std::round(m_indent)), 1),
                    std::max(height() - int(std::round(m_gap)), 0));
    m_box->setGeometry(box);
    m_washes->setGeometry(QRect(QPoint(0, 0), box.size()));
    const double padding = m_code.endPadding;
    m_scroll->setGeometry(QRect(0, int(padding), box.width(), std::max(box.height() - int(2 * padding), 0)));
    sizeText();
    // The overlay scroller along the box's foot, inside its rounded corners
    // and within the bottom padding, under the last line: it never hides text.
    const int textBottom = box.top() + int(std::ceil(padding + textHeight()));
    const int barHeight = std::clamp(box.bottom() - textBottom, 1, codeScrollerHeight);
    m_bar->setGeometry(QRect(box.left() + 6, box.bottom() - barHeight, std::max(box.width() - 12, 1), barHeight));
    m_bar->setVisible(!m_wrapped && m_bar->maximum() > 0 && alpha() > 0);
    m_bar->raise();
    m_washes->update();
}

void CodeRowCell::sizeText()
{
    TranscriptCanvasView *view = canvas();
    const int room = m_scroll->viewport()->width();
    const int height = std::max(m_scroll->height(), 0);
    if (!view || m_code.text.isNull()) {
        m_text->resize(room, height);
        return;
    }
    const TranscriptCanvasView::CodeTextSize size = view->codeTextSize(m_rowKey, m_code);
    // Wrapped, the text is as wide as its room; scrolling, as wide as its widest line.
    const double document = m_wrapped ? room : std::max(double(room), m_scroll->leftInset + size.widest + m_scroll->rightInset);
    m_text->resize(int(std::ceil(document)), int(std::ceil(std::max(size.height, double(height)))));
}

} // namespace tamb
