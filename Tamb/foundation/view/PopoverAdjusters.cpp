#include "foundation/view/PopoverAdjusters.h"

#include <QtCore/QMetaType>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractScrollArea>

namespace tamb {

namespace {

constexpr const char *semitransientProperty = "tambSemitransient";

// Closes its popover on a press in the anchor's window outside it, and on
// Escape in the popover itself.
class SemitransientCloser final : public QObject {
public:
    SemitransientCloser(QWidget *popover, QWidget *anchorWindow) : QObject(popover), m_popover(popover), m_anchorWindow(anchorWindow)
    {
        popover->installEventFilter(this);
        if (anchorWindow) anchorWindow->installEventFilter(this);
    }
    ~SemitransientCloser() override
    {
        if (m_anchorWindow) m_anchorWindow->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_popover || !m_popover->isVisible()) return false;
        if (watched == m_popover && event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_popover->close();
            return true;
        }
        if (watched == m_anchorWindow && event->type() == QEvent::MouseButtonPress) {
            const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            if (!m_popover->frameGeometry().contains(global)) m_popover->close();
        }
        return false;
    }

private:
    QPointer<QWidget> m_popover;
    QPointer<QWidget> m_anchorWindow;
};

void hidePockets(QWidget *view, bool outsideContent, bool deep)
{
    const QMetaObject *pocket = scrollPocketClass();
    if (!pocket || !view) return;
    for (QObject *child : view->children()) {
        if (!child->isWidgetType()) continue;
        auto *widget = static_cast<QWidget *>(child);
        if (widget->inherits(pocket->className())) {
            widget->hide();
            continue;
        }
        if (outsideContent) {
            const auto *area = qobject_cast<QAbstractScrollArea *>(widget->parentWidget());
            if (area && area->viewport() == widget) continue;
        }
        if (deep) hidePockets(widget, outsideContent, deep);
    }
}

} // namespace

void applyPopoverBehavior(QWidget *view)
{
    if (!view) return;
    QWidget *window = view->window();
    if (!window || window == view || window->windowType() != Qt::Popup) return;
    const bool shown = window->isVisible();
    const QPoint at = window->pos();
    QWidget *anchor = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    // A tool window over its anchor's window: it takes no grab, so the
    // user can work elsewhere while it stays.
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool | Qt::FramelessWindowHint);
    window->setProperty(semitransientProperty, true);
    new SemitransientCloser(window, anchor);
    if (shown) {
        window->move(at);
        window->show();
    }
}

bool hasPopoverBehavior(const QWidget *window) { return window && window->property(semitransientProperty).toBool(); }

PopoverBehaviorSetter::PopoverBehaviorSetter(QWidget *content) : QWidget(content)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    schedule();
}

bool PopoverBehaviorSetter::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) schedule();
    return QWidget::event(event);
}

void PopoverBehaviorSetter::schedule()
{
    // On the next turn, holding the view weakly: the popover's window may be
    // set up after its content.
    QPointer<PopoverBehaviorSetter> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) applyPopoverBehavior(self);
    });
}

const QMetaObject *scrollPocketClass()
{
    static const QMetaObject *found = [] {
        const QMetaType type = QMetaType::fromName("NSScrollPocket");
        return type.isValid() ? type.metaObject() : nullptr;
    }();
    return found;
}

void hideScrollPockets(QWidget *view) { hidePockets(view, false, true); }
void hideScrollPocketsOutsideContent(QWidget *view) { hidePockets(view, true, true); }
void hideChildScrollPockets(QWidget *view) { hidePockets(view, false, false); }

} // namespace tamb
