/*
 * Extends the tree view with room above the rows, an inset below them, gliding keyboard selection,
 * a folding animation and window dragging from the empty area. Callers count rows flat, as shown
 * from top to bottom, while Qt works with indexes; the flat-row methods translate between them.
 * Keys go to the shared key handling first, and a row it picks is selected and brought into view
 * by selectRow. The clipped top and the bottom inset are shared by scrolling, paging and gliding,
 * so each keeps rows clear of the same strips. Qt resets margins and scroll range on its own, so
 * several methods exist to put them back.
 */
#include "sidebar/view/SidebarListView.h"
#include "foundation/ChangedField.h"
#include "foundation/view/FocusRing.h"
#include "foundation/view/PressDrag.h"
#include "look/lists/SidebarStyle.h"
#include "sidebar/SidebarRowGlide.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tamb {

namespace {

// Backspace becomes Delete and the Delete key ForwardDelete, as on Mac keyboards. Keys without a
// case become Other, so the key handling still gets to see them.
SidebarListKey keyOf(int key)
{
    switch (key) {
    case Qt::Key_Up: return SidebarListKey::Up;
    case Qt::Key_Down: return SidebarListKey::Down;
    case Qt::Key_Left: return SidebarListKey::Left;
    case Qt::Key_Right: return SidebarListKey::Right;
    case Qt::Key_Home: return SidebarListKey::Home;
    case Qt::Key_End: return SidebarListKey::End;
    case Qt::Key_PageUp: return SidebarListKey::PageUp;
    case Qt::Key_PageDown: return SidebarListKey::PageDown;
    case Qt::Key_Return: return SidebarListKey::Return;
    case Qt::Key_Enter: return SidebarListKey::Enter;
    case Qt::Key_Backspace: return SidebarListKey::Delete;
    case Qt::Key_Delete: return SidebarListKey::ForwardDelete;
    case Qt::Key_Escape: return SidebarListKey::Escape;
    default: return SidebarListKey::Other;
    }
}

} // namespace

SidebarListView::SidebarListView(QWidget *parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setIndentation(0);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    // With auto scroll on, Qt would scroll to a new current row by itself, before selectRow could
    // glide there.
    setAutoScroll(false);
    // Scroll values are then points, which the inset, the top room and the glide all count in.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tree view sets its range on many occasions; the inset is put
    // back after each.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_bottomContentInset > 0) applyBottomContentInset();
    });
}

SidebarListView::~SidebarListView() { *m_alive = false; }

void SidebarListView::setListMargins(const QMargins &margins)
{
    // The viewport's real margins are compared too, since Qt can change them without going through
    // here.
    if (margins == m_listMargins && viewportMargins() == margins) return;
    m_listMargins = margins;
    setViewportMargins(margins);
}

void SidebarListView::updateGeometries()
{
    QTreeView::updateGeometries();
    // QTreeView sets the viewport's margins itself here to fit its header, so the list's own go
    // back on afterwards. They are set only when they differ, because a margin change resizes the
    // viewport and can lead back here.
    if (viewportMargins() != m_listMargins) setViewportMargins(m_listMargins);
    if (m_bottomContentInset > 0) applyBottomContentInset();
}

void SidebarListView::setBottomContentInset(int inset)
{
    inset = std::max(0, inset);
    if (!storeIfChanged(m_bottomContentInset, inset)) return;
    // Back to no inset, the tree view's own range returns.
    if (inset == 0) updateGeometries();
    else applyBottomContentInset();
}

void SidebarListView::setClippedTop(int points) { m_clippedTop = std::max(0, points); }

void SidebarListView::setTopRoomRows(int rowHeight, TopRoom kind, int minimumRows)
{
    m_topRoomRowHeight = std::max(1, rowHeight);
    m_topRoomKind = kind;
    m_topRoomMinimumRows = std::max(0, minimumRows);
    const int points = m_topRoom;
    // No room is ever -1, so setTopRoom cannot return early and works everything out again with
    // the new row height and kind.
    m_topRoom = -1;
    setTopRoom(points);
}

// Makes the room from whole rows and pushes the surplus out of sight with a negative top margin.
// With rows of 24 and a room of 40, (40 + 23) / 24 gives 2 rows, 48 points, of which 8 are hidden;
// the margin is then -8. The clipped top is 48 for a Covered room and 8 otherwise. A minimum of 3
// rows would hide 32 points instead.
void SidebarListView::setTopRoom(int points)
{
    points = std::max(0, points);
    const int height = std::max(1, m_topRoomRowHeight);
    const int rows = std::max(m_topRoomMinimumRows, (points + height - 1) / height);
    const int hidden = rows * height - points;
    if (points == m_topRoom && rows == m_topRoomRows && m_listMargins.top() == -hidden) return;
    // A list that sat at its top stays there: the first row moves with
    // the room above it. A list scrolled stays where it was, also when its
    // rows are made anew.
    QScrollBar *bar = verticalScrollBar();
    const int scrolled = bar->value();
    const bool atTop = scrolled <= 1;
    m_topRoom = points;
    QMargins margins = m_listMargins;
    margins.setTop(-hidden);
    setListMargins(margins);
    setClippedTop(m_topRoomKind == TopRoom::Covered ? rows * height : hidden);
    if (rows != m_topRoomRows) {
        // Stored before the call, so that topRoomRowsChanged finds the new count.
        m_topRoomRows = rows;
        topRoomRowsChanged();
    }
    bar->setValue(atTop ? 0 : scrolled);
    placeScroller();
}

// The widget Qt wraps around the scroll bar, or null when the bar sits directly in the list or its
// viewport, neither of which may be moved in its place.
QWidget *SidebarListView::scrollerHolder() const
{
    QWidget *holder = verticalScrollBar()->parentWidget();
    return holder && holder != this && holder != viewport() ? holder : nullptr;
}

void SidebarListView::setScrollerTop(int points)
{
    if (points == m_scrollerTop) return;
    QWidget *holder = scrollerHolder();
    // An empty m_scrollerTop means that the scroller was never placed, which differs from 0. The
    // filter goes on only then, at the first value.
    if (holder && !m_scrollerTop) holder->installEventFilter(this);
    m_scrollerTop = points;
    placeScroller();
}

// Moves only the top edge of the scroll bar's holder and keeps its bottom. With a room of 40, a
// scroller top of 4 and a holder from 0 to 600, it then starts at 44 and is 556 high.
// QRect::bottom() is one less than the true edge, hence the + 1; the clamp keeps the height from
// going negative.
void SidebarListView::placeScroller()
{
    if (!m_scrollerTop || m_placingScroller) return;
    QWidget *holder = scrollerHolder();
    if (!holder) return;
    const QRect frame = holder->geometry();
    const int bottom = frame.bottom();
    const int top = std::clamp(m_topRoom + *m_scrollerTop, 0, std::max(0, bottom + 1));
    if (frame.top() == top) return;
    // setGeometry sends move and resize events, which come back here through eventFilter; the flag
    // ends that loop.
    m_placingScroller = true;
    holder->setGeometry(frame.left(), top, frame.width(), bottom + 1 - top);
    m_placingScroller = false;
}

// Qt lays the holder out again on its own occasions, and this puts its top back after each. The
// event is passed on, not swallowed.
bool SidebarListView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_scrollerTop && watched == scrollerHolder() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeScroller();
    return QTreeView::eventFilter(watched, event);
}

void SidebarListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    QTreeView::scrollTo(index, hint);
    if ((m_clippedTop <= 0 && m_bottomContentInset <= 0) || !index.isValid()) return;
    // Clear of the strip out of sight at the top and of the foot over the
    // bottom, as the keyboard's glides keep rows.
    const QRect rect = visualRect(index);
    QScrollBar *bar = verticalScrollBar();
    const int bottom = viewport()->height() - m_bottomContentInset;
    // The top is checked first and wins. With a viewport of 300 and an inset of 40 the free area
    // ends at 260, so a row ending at 274 scrolls the list by 14. A row taller than the free area
    // is left where Qt put it, as lifting its end into view would push its start under the clipped
    // top.
    if (rect.top() < m_clippedTop) bar->setValue(bar->value() - (m_clippedTop - rect.top()));
    else if (rect.bottom() + 1 > bottom && rect.height() <= bottom - m_clippedTop) bar->setValue(bar->value() + rect.bottom() + 1 - bottom);
}

int SidebarListView::contentHeight() const { return viewportSizeHint().height(); }

void SidebarListView::applyBottomContentInset()
{
    if (m_applyingInset) return;
    // Content of 900 with an inset of 40 in a viewport of 300 gives a range of 0 to 640, so the
    // last row can be scrolled clear of the foot.
    const int wanted = std::max(0, contentHeight() + m_bottomContentInset - viewport()->height());
    QScrollBar *bar = verticalScrollBar();
    if (bar->minimum() == 0 && bar->maximum() == wanted) return;
    // setRange emits rangeChanged, whose slot calls this method again.
    m_applyingInset = true;
    bar->setRange(0, wanted);
    bar->setPageStep(viewport()->height());
    m_applyingInset = false;
}

// Counts the rows under expanded items only, since indexBelow steps over folded ones. It walks the
// list from the top, so the cost grows with the number of rows.
int SidebarListView::rowCountFlat() const
{
    int count = 0;
    for (QModelIndex index = model() ? model()->index(0, 0) : QModelIndex(); index.isValid(); index = indexBelow(index)) ++count;
    return count;
}

// Uses the same walk as rowCountFlat, so rows run from 0 to the count less one; a negative or too
// large row gives an invalid index.
QModelIndex SidebarListView::indexForFlatRow(int row) const
{
    int current = 0;
    for (QModelIndex index = model() ? model()->index(0, 0) : QModelIndex(); index.isValid(); index = indexBelow(index), ++current)
        if (current == row) return index;
    return {};
}

// Gives -1 without a selection, and also when the selected item lies inside a folded one, where
// the walk does not reach it.
int SidebarListView::selectedRow() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty()) return -1;
    int current = 0;
    for (QModelIndex index = model()->index(0, 0); index.isValid(); index = indexBelow(index), ++current)
        if (index == rows.first()) return current;
    return -1;
}

int SidebarListView::pageRows() const
{
    const int selected = selectedRow();
    QModelIndex index = selected >= 0 ? indexForFlatRow(selected) : QModelIndex();
    if (!index.isValid() && model()) index = model()->index(0, 0);
    const int rowHeight = index.isValid() ? std::max(1, visualRect(index).height()) : 1;
    // With a viewport of 600, a clipped top of 48, an inset of 24 and rows of 24, 528 points are
    // free: 22 rows, so a page is 21.
    const int shown = viewport()->height() - m_clippedTop - m_bottomContentInset;
    // A page keeps the row the selection came from in sight, as a scroll
    // by a page keeps its last row.
    return std::max(1, shown / rowHeight - 1);
}

void SidebarListView::selectRow(int row)
{
    const QModelIndex index = indexForFlatRow(row);
    if (!index.isValid()) return;
    const QRect rect = visualRect(index);
    // visualRect counts from the viewport's top; adding the scroll offset gives a place in the
    // content that stays the same while the list glides.
    const RowSpan span{double(rect.top() + verticalOffset()), double(rect.bottom() + 1 + verticalOffset())};
    // The fifth value is the content's height, worked back from the scroll range: with the inset
    // applied, 640 + 300 - 40 = 900.
    GlideViewport viewport{double(verticalOffset()), double(verticalOffset() + this->viewport()->height()), double(m_clippedTop),
                           double(m_bottomContentInset),
                           double(verticalScrollBar()->maximum() + this->viewport()->height() - m_bottomContentInset),
                           double(this->viewport()->height())};
    const bool glides = m_glide.needsGlide(viewport, span, false);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!glides) {
        scrollTo(index);
        return;
    }
    // A returned value is a position to take at once, with no frames; without one the timer
    // carries the glide.
    if (auto jump = m_glide.glide(viewport, span, verticalOffset(), false)) {
        verticalScrollBar()->setValue(int(std::lround(*jump)));
        return;
    }
    if (!m_frames) {
        m_frames = new QTimer(this);
        m_frames->setInterval(16);
        connect(m_frames, &QTimer::timeout, this, [this] {
            const auto now = std::chrono::steady_clock::now();
            // The step follows the time really passed, not the nominal 16 ms, so late ticks do not
            // slow the glide.
            const double elapsed = std::chrono::duration<double>(now - m_lastFrame).count();
            m_lastFrame = now;
            if (auto origin = m_glide.step(SidebarRowGlide::frameFraction(elapsed), devicePixelRatioF()))
                verticalScrollBar()->setValue(int(std::lround(*origin)));
            if (!m_glide.wantsFrames()) m_frames->stop();
        });
    }
    // Starts the clock anew, or the first frame would count the time since the last glide ended.
    m_lastFrame = std::chrono::steady_clock::now();
    m_frames->start();
}

void SidebarListView::applyFocusRequest(int request)
{
    if (!storeIfChanged(m_focusRequest, request)) return;
    if (request <= 0) return;
    if (isVisible()) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    // A hidden list asks for the focus on the next turn of the event loop, once the work now under
    // way has finished and may have shown it.
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive.expired() && window()) setFocus(Qt::OtherFocusReason);
    });
}

void SidebarListView::keyPressEvent(QKeyEvent *event)
{
    // Holds only while this key is handled; it is cleared again at the end.
    m_keyRepeat = event->isAutoRepeat();
    const Qt::KeyboardModifiers held = event->modifiers();
    SidebarListModifiers modifiers;
    modifiers.shift = held & Qt::ShiftModifier;
    // On macOS Qt reports Command as ControlModifier and the Control key as MetaModifier, hence
    // the apparent swap.
    modifiers.command = held & Qt::ControlModifier;
    modifiers.option = held & Qt::AltModifier;
    modifiers.control = held & Qt::MetaModifier;
    const auto outcome = handleSidebarListKey(keyOf(event->key()), modifiers, selectedRow(), rowCountFlat(), m_handler, pageRows());
    if (!outcome.consumed) {
        QTreeView::keyPressEvent(event);
    } else {
        if (outcome.select) selectRow(*outcome.select);
        event->accept();
    }
    m_keyRepeat = false;
}

void SidebarListView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    // Keeps the earlier time if focus comes in again without a loss in between.
    if (!m_focusedSince) m_focusedSince = std::chrono::steady_clock::now();
    if (m_handler) m_handler->focusDidChange();
}

void SidebarListView::focusOutEvent(QFocusEvent *event)
{
    QTreeView::focusOutEvent(event);
    m_focusedSince.reset();
    std::weak_ptr<bool> alive = m_alive;
    // The handler hears of a loss one event-loop turn later, when a move of the focus to another
    // widget of the window has been completed.
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive.expired() && m_handler) m_handler->focusDidChange();
    });
}

void SidebarListView::mousePressEvent(QMouseEvent *event)
{
    if (!indexAt(event->position().toPoint()).isValid()) {
        // Below the last row: nothing selected, the keyboard here; dragged
        // on, the empty area moves the window.
        if (selectionModel()) selectionModel()->clearSelection();
        setFocus(Qt::MouseFocusReason);
        if (event->button() == Qt::LeftButton) m_emptyPressAt = event->position();
        return;
    }
    m_emptyPressAt.reset();
    QTreeView::mousePressEvent(event);
}

void SidebarListView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_emptyPressAt && (event->buttons() & Qt::LeftButton)) {
        // Small moves are swallowed until the press counts as a drag. The press is then forgotten,
        // so one press starts at most one window move.
        if (!movedPastPressSlop(*m_emptyPressAt, event->position())) return;
        m_emptyPressAt.reset();
        ++m_windowDrags;
        startWindowMove(this);
        return;
    }
    m_emptyPressAt.reset();
    QTreeView::mouseMoveEvent(event);
}

void SidebarListView::mouseReleaseEvent(QMouseEvent *event)
{
    // The tree view never saw this press, so it is not given the release either.
    if (std::exchange(m_emptyPressAt, std::nullopt)) return;
    QTreeView::mouseReleaseEvent(event);
}

// Unfolding uses Qt's own animation, switched on for that call only. Folding collapses at once and
// slides a picture of the hidden rows over the result. Items without children are left alone.
void SidebarListView::toggleExpanded(const QModelIndex &index)
{
    if (!index.isValid() || !model() || !model()->hasChildren(index)) return;
    const bool animated = isAnimated();
    if (!isExpanded(index)) {
        setAnimated(true);
        expand(index);
        setAnimated(animated);
        return;
    }
    // The rows the fold hides, as far as they show: from the row below
    // the item while rows lie deeper than it.
    const auto depth = [](QModelIndex at) {
        int levels = 0;
        for (; at.parent().isValid(); at = at.parent()) ++levels;
        return levels;
    };
    const int itemDepth = depth(index);
    QRect area;
    // For an item at depth 1 this takes rows at depth 2 and more, and stops at the next row at
    // depth 1 or 0, or at the first one below the viewport.
    for (QModelIndex below = indexBelow(index); below.isValid() && depth(below) > itemDepth; below = indexBelow(below)) {
        const QRect rect = visualRect(below);
        if (rect.top() >= viewport()->height()) break;
        area = area.united(QRect(0, rect.top(), viewport()->width(), rect.height()));
    }
    area = area.intersected(viewport()->rect());
    // Taken before the collapse, as the rows are gone from the viewport afterwards.
    QPixmap picture = area.isEmpty() ? QPixmap() : viewport()->grab(area);
    setAnimated(false);
    collapse(index);
    setAnimated(animated);
    if (picture.isNull()) return;
    // A new fold drops the picture of one still sliding.
    if (m_foldSnapshot) m_foldSnapshot->deleteLater();
    // A clipping frame where the rows were; the picture inside it slides up
    // by its own height and fades, so the rows seem to fold into the item.
    auto *frame = new QWidget(viewport());
    // Clicks go through the picture to the real rows beneath.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame->setGeometry(area);
    auto *image = new QLabel(frame);
    image->setPixmap(picture);
    image->setGeometry(0, 0, area.width(), area.height());
    auto *fade = new QGraphicsOpacityEffect(image);
    image->setGraphicsEffect(fade);
    frame->show();
    m_foldSnapshot = frame;
    auto *slide = new QVariantAnimation(frame);
    slide->setDuration(int(std::lround(foldSeconds * 1000)));
    slide->setEasingCurve(QEasingCurve::OutQuad);
    slide->setStartValue(0.0);
    slide->setEndValue(1.0);
    const int height = area.height();
    // For an area 120 high, a quarter of the way means 30 points up at an opacity of 0.75.
    connect(slide, &QVariantAnimation::valueChanged, image, [image, fade, height](const QVariant &value) {
        const double done = value.toDouble();
        image->move(0, -int(std::lround(done * height)));
        fade->setOpacity(1 - done);
    });
    // The frame owns the picture, its effect and the animation, so deleting it clears up all of
    // them.
    connect(slide, &QVariantAnimation::finished, frame, [frame] { frame->deleteLater(); });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void SidebarListView::wheelEvent(QWheelEvent *event)
{
    // Ends a running glide, which would otherwise pull against the user's own scrolling.
    m_glide.stop();
    QTreeView::wheelEvent(event);
}

// The rows are not painted through here: Qt hands the viewport's paint events to viewportEvent, so
// dropping the list's own leaves them drawn.
bool SidebarListView::event(QEvent *event)
{
    if ((event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) && m_handler) m_handler->focusDidChange();
    // The list draws no frame (nor a style sheet's border), and with one
    // scroll bar at most no corner between two: its own paint (not its
    // rows') would only open a painter on each frame of a row's moving ink
    // beneath it.
    if (event->type() == QEvent::Paint && frameShape() == QFrame::NoFrame && !testAttribute(Qt::WA_StyleSheet) &&
        !(verticalScrollBar()->isVisible() && horizontalScrollBar()->isVisible()))
        return true;
    return QTreeView::event(event);
}

void SidebarListView::paintMenuTargetMarker(QPainter &painter, const QRectF &row, const QColor &accent)
{
    // For a row 200 wide and 24 high the marker spans x from 9 to 189.5 and y from 0.5 to 23.5. It
    // then shrinks by 0.75, half the pen's width, so the stroke stays inside those edges.
    QRectF marker(row.left() + 9, row.top() + 0.5, std::max(0.0, row.width() - 19.5), std::max(0.0, row.height() - 1));
    marker.adjust(0.75, 0.75, -0.75, -0.75);
    QColor fill = accent;
    fill.setAlphaF(0.1f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(accent, 1.5));
    painter.setBrush(fill);
    painter.drawRoundedRect(marker, 6, 6);
    painter.restore();
}

// With a selected row there is nothing to draw. It opens a painter on the viewport, which Qt
// allows only during the viewport's paint event, and no other painter may be active on it then.
void SidebarListView::paintRingWhileNothingIsSelected()
{
    if (!hasFocus() || selectedRow() >= 0) return;
    QPainter painter(viewport());
    paintFocusRing(painter,
                   QRectF(viewport()->rect()).adjusted(SidebarSelectionBand::sideInset - 2, 0, -(SidebarSelectionBand::sideInset - 2), 0),
                   SidebarSelectionBand::corner, SidebarStyle::accent(palette()));
}

} // namespace tamb
