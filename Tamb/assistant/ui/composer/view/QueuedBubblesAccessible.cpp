/*
 * Presents a queued message bubble to assistive technology as a button with one child, the button
 * that removes it. Once install has registered the factory, Qt gets the bubble's interface from
 * it, while the child comes from the view's own removeAccessible. Actions are matched by name and
 * passed on to the view, so the edit, move and remove logic stays there.
 */
#include "assistant/ui/composer/view/QueuedBubblesAccessible.h"

#include <QAccessibleActionInterface>
#include <QPointer>

#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "foundation/view/ObjectKinds.h"
#include "foundation/view/WidgetPartAccessible.h"

namespace tamb {

namespace {

// The remove button beside a bubble; it goes with its bubble.
class QueuedRemoveAccessible final : public WidgetPartAccessible {
public:
    explicit QueuedRemoveAccessible(QueuedBubbleView *view) : WidgetPartAccessible(view), m_view(view) {}
    // The QPointer clears itself when the bubble is destroyed, while a client may still hold this
    // interface. The methods that use the view check this first and then answer empty or do
    // nothing.
    bool isValid() const override { return bool(m_view); }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) state.invalid = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid() || kind != QAccessible::Name) return {};
        return QStringLiteral("Remove from queue");
    }
    QRect rect() const override
    {
        if (!isValid()) return {};
        const QRect local = m_view->removeRect();
        // The rectangle is in the bubble's own coordinates, but accessibility wants screen ones;
        // only the corner needs mapping.
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    QStringList actionNames() const override { return isValid() ? QStringList{pressAction()} : QStringList(); }
    void doAction(const QString &name) override
    {
        if (isValid() && name == pressAction()) m_view->remove();
    }

private:
    QPointer<QueuedBubbleView> m_view;
};

QAccessibleInterface *queuedBubbleFactory(const QString &className, QObject *object)
{
    if (auto *view = accessibleViewOf<QueuedBubbleView>(className, object)) return new QueuedBubblesAccessible(view);
    // Null tells Qt that this factory doesn't handle the object, so it can try the others.
    return nullptr;
}

} // namespace

QueuedBubblesAccessible::QueuedBubblesAccessible(QueuedBubbleView *view) : QAccessibleWidget(view, QAccessible::Button) {}

QString QueuedBubblesAccessible::moveUpAction() { return QStringLiteral("Move Up"); }

QString QueuedBubblesAccessible::moveDownAction() { return QStringLiteral("Move Down"); }

void QueuedBubblesAccessible::install()
{
    // The static's initialiser runs on the first call alone, so calling install again adds
    // nothing.
    static const bool installed = [] {
        QAccessible::installFactory(queuedBubbleFactory);
        return true;
    }();
    (void)installed;
}

QAccessibleInterface *QueuedBubblesAccessible::makeRemoveButton(QueuedBubbleView *view) { return new QueuedRemoveAccessible(view); }

// The cast holds because the constructor accepts no other widget type.
QueuedBubbleView *QueuedBubblesAccessible::view() const { return static_cast<QueuedBubbleView *>(widget()); }

QString QueuedBubblesAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name) return QStringLiteral("Queued message");
    if (kind == QAccessible::Description) return view()->text();
    return QAccessibleWidget::text(kind);
}

int QueuedBubblesAccessible::childCount() const { return 1; }

QAccessibleInterface *QueuedBubblesAccessible::child(int index) const { return index == 0 ? view()->removeAccessible() : nullptr; }

int QueuedBubblesAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // Without the null test, a null child would match a view that has no remove interface and be
    // reported as child 0.
    return child && child == view()->removeAccessible() ? 0 : -1;
}

QStringList QueuedBubblesAccessible::actionNames() const
{
    QStringList names{pressAction()};
    // The moves are listed only while the view allows reordering; otherwise pressing is the one
    // action offered.
    if (view()->canReorder()) names << moveUpAction() << moveDownAction();
    return names;
}

void QueuedBubblesAccessible::doAction(const QString &name)
{
    if (name == pressAction()) view()->edit();
    else if (name == moveUpAction()) view()->moveMessage(-1);
    else if (name == moveDownAction()) view()->moveMessage(+1);
}

} // namespace tamb
