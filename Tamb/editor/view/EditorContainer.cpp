#include "editor/view/EditorContainer.h"

#include "editor/view/AxisLockScrollView.h"
#include "editor/view/EditorClipView.h"
#include "editor/view/EditorTextView.h"
#include "editor/view/OverviewMarksView.h"
#include "foundation/ChangedField.h"

#include "WordloomTextView/textview/TextView.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

// The scroll area's margins around its viewport (the part of the area the
// content does not use), without its frame and scroll bars.
QMargins contentInsets(const QAbstractScrollArea &area)
{
    const QRect viewport = area.viewport()->geometry();
    const int frame = area.frameWidth();
    const QScrollBar *horizontal = area.horizontalScrollBar();
    const int scroller = horizontal && horizontal->isVisible() ? horizontal->height() : 0;
    // The text's own top inset is the band it scrolls on under: the ruler
    // starts below it as it does below a margin.
    const auto *text = dynamic_cast<const wordloom::TextView *>(&area);
    const int under = text ? int(std::lround(text->contentInsets().top)) : 0;
    return QMargins(0, std::max(viewport.top() - frame, 0) + under, 0,
                    std::max(area.height() - viewport.bottom() - 1 - frame - scroller, 0));
}

} // namespace

EditorContainer::EditorContainer(QWidget *parent) : QWidget(parent) {}

EditorContainer::~EditorContainer() = default;

void EditorContainer::setScrollView(QAbstractScrollArea *area)
{
    if (m_scrollView.is(area))
        return;
    if (QAbstractScrollArea *previous = m_scrollView.get("its editor container, to take another")) {
        previous->verticalScrollBar()->disconnect(this);
        previous->verticalScrollBar()->removeEventFilter(this);
        previous->removeEventFilter(this);
    }
    m_scrollView.reset(area);
    if (!area)
        return;
    if (area->parentWidget() != this)
        area->setParent(this);
    area->lower();
    area->show();
    // Scrolling and resizing both report here; only a change of the top
    // inset asks for a new layout.
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { clipInsetChanged(); });
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { clipInsetChanged(); });
    area->installEventFilter(this);
    // The ruler lies over the vertical scroll bar; while the bar is hidden
    // the text keeps its column clear.
    area->verticalScrollBar()->installEventFilter(this);
    // The editor's scroll area locks each gesture to one axis, shows its
    // horizontal scroll bar only while moving sideways, and holds still
    // while a pane drag hovers over it.
    if (auto *editor = dynamic_cast<EditorTextView *>(area)) {
        // These classes have no meta-object of their own: found by type.
        const QObjectList &children = editor->children();
        const auto has = [&children](auto *probe) {
            return std::any_of(children.begin(), children.end(),
                               [](QObject *child) { return dynamic_cast<decltype(probe)>(child) != nullptr; });
        };
        if (!has(static_cast<AxisLockScrollView *>(nullptr))) new AxisLockScrollView(editor);
        if (!has(static_cast<EditorClipView *>(nullptr))) new EditorClipView(editor);
    }
    layoutNow();
}

void EditorContainer::setOverviewMarks(OverviewMarksView *ruler)
{
    m_overviewMarks = ruler;
    if (!ruler)
        return;
    if (ruler->parentWidget() != this)
        ruler->setParent(this);
    ruler->raise();
    ruler->show();
    layoutNow();
}

void EditorContainer::setDividerBelow(bool below)
{
    if (storeIfChanged(m_dividerBelow, below)) layoutNow();
}

void EditorContainer::clipInsetChanged()
{
    const QAbstractScrollArea *area = m_scrollView.get("its editor container, for its insets");
    const double top = area ? double(contentInsets(*area).top()) : 0;
    if (top == lastInsetTop)
        return;
    lastInsetTop = top;
    layoutNow();
}

double EditorContainer::bottomScrollOffset(const QAbstractScrollArea &area)
{
    return double(area.verticalScrollBar()->maximum());
}

void EditorContainer::scrollToBottom(QAbstractScrollArea &area)
{
    const double bottom = bottomScrollOffset(area);
    if (double(area.verticalScrollBar()->value()) < bottom - 0.5)
        area.verticalScrollBar()->setValue(int(bottom));
}

QRect EditorContainer::rulerFrame() const
{
    const int width = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QAbstractScrollArea *area = m_scrollView.get("its editor container, for the ruler");
    const QMargins insets = area ? contentInsets(*area) : QMargins();
    const int bottom = m_dividerBelow ? 1 : std::max(insets.bottom(), 16);
    const int top = insets.top();
    return QRect(this->width() - width, top, width, std::max(height() - top - bottom, 0));
}

void EditorContainer::layoutNow()
{
    QAbstractScrollArea *area = m_scrollView.get("its editor container, to lay it out");
    if (area && area->geometry() != rect())
        area->setGeometry(rect());
    if (area && m_overviewMarks) {
        if (auto *editor = dynamic_cast<EditorTextView *>(area))
            editor->setRulerClearance(editor->verticalScrollBar()->isVisibleTo(editor) ? 0 : rulerFrame().width());
        const QRect frame = rulerFrame();
        if (m_overviewMarks->geometry() != frame) {
            m_overviewMarks->setGeometry(frame);
            m_overviewMarks->update();
        }
    }
}

void EditorContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Pinned to the bottom before the scroll area takes the new size, kept
    // there after.
    QAbstractScrollArea *area = m_scrollView.get("its editor container, on a resize");
    const bool pinned = area && double(area->verticalScrollBar()->value()) >= bottomScrollOffset(*area) - 1
                        && area->verticalScrollBar()->maximum() > 0;
    layoutNow();
    if (pinned) {
        if (auto *text = dynamic_cast<wordloom::TextView *>(area))
            text->layoutIfNeeded();
        scrollToBottom(*area);
    }
}

bool EditorContainer::eventFilter(QObject *watched, QEvent *event)
{
    // The scroll view is asked about resizes, shows and hides only: it gets
    // other events (a leave, a focus out) while it is torn down, when it is
    // only a QWidget any more.
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize && m_scrollView.is(watched))
        clipInsetChanged();
    else if (type == QEvent::Show || type == QEvent::Hide)
        if (const QAbstractScrollArea *area = m_scrollView.get("its editor container's event filter"); area && watched == area->verticalScrollBar())
            layoutNow();
    return QWidget::eventFilter(watched, event);
}

bool EditorContainer::event(QEvent *event)
{
    if (event->type() == QEvent::Show && window() && window()->isVisible())
        handOffFocus();
    return QWidget::event(event);
}

void EditorContainer::handOffFocus()
{
    if (!m_scrollView.get("its editor container, to hand it the keyboard"))
        return;
    const bool focus = consumeFocusRequest && consumeFocusRequest();
    QPointer<EditorContainer> self(this);
    QTimer::singleShot(0, this, [self, focus] {
        QAbstractScrollArea *area = self ? self->m_scrollView.get("its editor container, to hand it the keyboard") : nullptr;
        if (!area)
            return;
        if (focus)
            area->setFocus(Qt::OtherFocusReason);
        if (auto *text = dynamic_cast<wordloom::TextView *>(area))
            text->updateFrameIfNeeded();
        area->viewport()->update();
    });
}

} // namespace tamb
