#include "look/scroll/ChromeInsetScrollView.h"

#include "foundation/view/ObjectKinds.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace tamb {

namespace {

constexpr const char *chromeInsetProperty = "tambChromeInsetScrollView";

// The widget that holds the area's content: a scroll area's widget, or the
// viewport of a view that draws its content there itself.
QWidget *documentOf(QAbstractScrollArea &area)
{
    if (auto *scroll = qobject_cast<QScrollArea *>(&area)) return scroll->widget();
    return area.viewport();
}

// Whether a plain hit on `hit` stays: it lies in a scroll bar (or the
// container around one), the viewport or a fixed overlay, before the walk
// up reaches the area.
bool keepsHit(QAbstractScrollArea &area, QWidget *hit)
{
    for (QWidget *widget = hit; widget && widget != &area; widget = widget->parentWidget()) {
        if (qobject_cast<QScrollBar *>(widget) || widget == area.viewport()) return true;
        if (dynamic_cast<ScrollViewFixedOverlay *>(widget)) return true;
        if (widget->isAncestorOf(area.verticalScrollBar()) || widget->isAncestorOf(area.horizontalScrollBar())) return true;
    }
    return false;
}

// The nearest chrome-inset area above `widget` for which it is chrome. A
// window of its own (a menu, a popup, a dialog) is never chrome, even with
// a scroll area for its parent: the walk stops at windows.
QAbstractScrollArea *chromeAreaOf(QWidget *widget)
{
    for (QWidget *child = widget; child && !child->isWindow(); child = child->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(child->parentWidget());
        if (!area || !area->property(chromeInsetProperty).toBool()) continue;
        return keepsHit(*area, widget) ? nullptr : area;
    }
    return nullptr;
}

// Hands presses on chrome, and the rest of their gesture, to the content
// beneath. One for the application.
class ChromeInsetFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove
            && type != QEvent::MouseButtonRelease)
            return false;
        // The web engine's render items take the mouse too.
        QWidget *widget = asWidget(watched);
        if (m_forwarding || !widget) return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            QAbstractScrollArea *area = chromeAreaOf(widget);
            if (!area) return false;
            QWidget *target = ChromeInsetScrollView::hitTest(*area, area->mapFromGlobal(mouse->globalPosition().toPoint()));
            if (!target || target == widget || widget->isAncestorOf(target)) return false;
            m_source = widget;
            m_target = target;
            forward(target, *mouse);
            return true;
        }
        if (!m_source || m_source != widget) return false;
        if (m_target) forward(m_target, *mouse);
        if (type == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton) {
            m_source = nullptr;
            m_target = nullptr;
        }
        return true;
    }

private:
    void forward(QWidget *target, const QMouseEvent &mouse)
    {
        const QPointF global = mouse.globalPosition();
        QMouseEvent copy(mouse.type(), target->mapFromGlobal(global), global, mouse.button(), mouse.buttons(), mouse.modifiers(),
                         mouse.pointingDevice());
        m_forwarding = true;
        QApplication::sendEvent(target, &copy);
        m_forwarding = false;
    }

    QPointer<QWidget> m_source;
    QPointer<QWidget> m_target;
    bool m_forwarding = false;
};

} // namespace

QWidget *ChromeInsetScrollView::hitTest(QAbstractScrollArea &area, const QPoint &point)
{
    QWidget *inherited = area.childAt(point);
    if (!inherited && area.rect().contains(point)) inherited = &area;
    if (inherited && inherited != &area && keepsHit(area, inherited)) return inherited;
    QWidget *document = documentOf(area);
    if (area.isHidden() || !document) return inherited;
    if (!area.rect().contains(point)) return inherited;
    QWidget *viewport = area.viewport();
    const QPoint inDocument = document->mapFrom(&area, point);
    if (document != viewport && !document->rect().contains(inDocument)) return viewport;
    QWidget *child = document->childAt(inDocument);
    return child ? child : document;
}

void ChromeInsetScrollView::install(QAbstractScrollArea &area)
{
    static QPointer<ChromeInsetFilter> filter;
    if (!filter && qApp) {
        filter = new ChromeInsetFilter(qApp);
        qApp->installEventFilter(filter);
    }
    area.setProperty(chromeInsetProperty, true);
}

} // namespace tamb
