#include "foundation/view/PopoverAdjusters.h"

#include "foundation/view/ObjectKinds.h"

#include <QtCore/QMetaType>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <utility>

namespace tamb {

namespace {

constexpr const char *semitransientProperty = "tambSemitransient";
constexpr const char *pressedProperty = "tambPressedInside";

// Closes its popover on a press anywhere in the anchor's window outside it
// (the press reaches whichever view lies under it, so the whole application
// is watched), and on Escape in the popover or in that window. A press on
// the control that toggles the popover is left to that control.
class SemitransientCloser final : public QObject {
    // How many times any popover has shown: a popover that goes leaves the
    // keyboard to one shown after it.
    static int &shownPopovers()
    {
        static int shown = 0;
        return shown;
    }

public:
    SemitransientCloser(QWidget *popover, QWidget *anchorWindow, QWidget *toggle, PopoverBehavior behavior)
        : QObject(popover), m_popover(popover), m_anchorWindow(anchorWindow), m_toggle(toggle), m_behavior(std::move(behavior))
    {
        qApp->installEventFilter(this);
    }
    ~SemitransientCloser() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_popover && type == QEvent::Show) ++shownPopovers();
        if (watched == m_popover && (type == QEvent::WindowActivate || type == QEvent::WindowDeactivate || type == QEvent::Hide)) {
            // A popover that goes while it holds the keyboard gives it back
            // to the window it came from, which hands it to the view that
            // had it there: the window system would give it to nobody. A
            // window system that takes the keyboard from it as it hides
            // (before the hide is told) leaves that known.
            if (type == QEvent::Hide) m_popover->setProperty(pressedProperty, false);
            if (type == QEvent::WindowActivate) m_heldKeyboard = true;
            else if (type == QEvent::WindowDeactivate) m_heldKeyboard = m_heldKeyboard && m_popover->isHidden();
            else if (std::exchange(m_heldKeyboard, false) && m_anchorWindow)
                // On the next turn, and only when no popover has shown
                // since and nothing else has the keyboard: a popover shown
                // in its place (a press that closed this one opened the
                // next) keeps it, though the window system may not have
                // made it the active window yet.
                QTimer::singleShot(0, m_anchorWindow, [anchor = m_anchorWindow, shown = shownPopovers()] {
                    if (anchor && anchor->isVisible() && shown == shownPopovers() && !QApplication::activeWindow())
                        anchor->activateWindow();
                });
            return false;
        }
        if (type != QEvent::MouseButtonPress && type != QEvent::KeyPress) return false;
        // The web engine's render items take keys and presses too.
        auto *widget = asWidget(watched);
        if (!widget || !m_popover || !m_popover->isVisible()) return false;
        QWidget *window = widget->window();
        const bool inPopover = window == m_popover;
        const bool inAnchor = m_anchorWindow && window == m_anchorWindow;
        if (type == QEvent::KeyPress) {
            if ((inPopover || (inAnchor && m_behavior.escapeInAnchor)) && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                m_popover->close();
                return true;
            }
            return false;
        }
        if (inPopover) {
            // A press in the popover gives it the keyboard, so the view
            // pressed holds it and Escape and typed keys reach the popover.
            if (QApplication::activeWindow() != m_popover) m_popover->activateWindow();
            m_popover->setProperty(pressedProperty, true);
            return false;
        }
        if (!inAnchor) return false;
        // The press reaches the filter again at each view it propagates
        // to, so the toggle is found by where the press is.
        const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        if (m_toggle && m_toggle->isVisible() && m_toggle->rect().contains(m_toggle->mapFromGlobal(global))) return false;
        if (m_behavior.leftToAnchor && m_behavior.leftToAnchor(global)) return false;
        if (!m_popover->frameGeometry().contains(global)) m_popover->close();
        return false;
    }

private:
    QPointer<QWidget> m_popover;
    QPointer<QWidget> m_anchorWindow;
    QPointer<QWidget> m_toggle;
    PopoverBehavior m_behavior;
    bool m_heldKeyboard = false;
};

// `view` lies inside the popover, or is the popover itself when
// `popoverItself` is set.
void applyBehavior(QWidget *view, QWidget *toggle, const PopoverBehavior &behavior, bool popoverItself)
{
    if (!view) return;
    QWidget *window = view->window();
    if (!window || (window == view && !popoverItself) || window->windowType() != Qt::Popup) return;
    const bool shown = window->isVisible();
    const QPoint at = window->pos();
    QWidget *anchor = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    // A tool window over its anchor's window: it takes no grab, so the
    // user can work elsewhere while it stays.
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool | Qt::FramelessWindowHint);
    window->setProperty(semitransientProperty, true);
    new SemitransientCloser(window, anchor, toggle, behavior);
    if (shown) {
        window->move(at);
        window->show();
    }
}

void hidePockets(QWidget *view)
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
        const auto *area = qobject_cast<QAbstractScrollArea *>(widget->parentWidget());
        if (area && area->viewport() == widget) continue;
        hidePockets(widget);
    }
}

} // namespace

void applyPopoverBehavior(QWidget *view, QWidget *toggle) { applyBehavior(view, toggle, {}, false); }

void applyPopoverBehavior(QWidget *view, const PopoverBehavior &behavior) { applyBehavior(view, nullptr, behavior, true); }

bool hasPopoverBehavior(const QWidget *window) { return window && window->property(semitransientProperty).toBool(); }

bool pressedInPopover(const QWidget *window) { return window && window->property(pressedProperty).toBool(); }

PopoverBehaviorSetter::PopoverBehaviorSetter(QWidget *content, QWidget *toggle) : QWidget(content), m_toggle(toggle)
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
        if (self) applyPopoverBehavior(self, self->m_toggle);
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

void hideScrollPocketsOutsideContent(QWidget *view) { hidePockets(view); }

QPoint keptOnWindow(QPoint at, QSize size, const QWidget *anchor)
{
    // The start that keeps `length` from `low` to `end` (past its last
    // pixel), its start first when it cannot.
    const auto within = [](int start, int length, int low, int end) { return std::clamp(start, low, std::max(low, end - length)); };
    const QWidget *window = anchor ? anchor->window() : nullptr;
    if (window && window->isVisible()) {
        const QRect frame = window->frameGeometry();
        if (size.width() <= frame.width()) at.setX(within(at.x(), size.width(), frame.left(), frame.right() + 1));
    }
    const QScreen *screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        at.setX(within(at.x(), size.width(), area.left(), area.right() + 1));
        at.setY(within(at.y(), size.height(), area.top(), area.bottom() + 1));
    }
    return at;
}

} // namespace tamb
