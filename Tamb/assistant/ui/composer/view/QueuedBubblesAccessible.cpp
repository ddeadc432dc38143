#include "assistant/ui/composer/view/QueuedBubblesAccessible.h"

#include <QAccessibleActionInterface>
#include <QPointer>

#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "foundation/view/ObjectKinds.h"

namespace tamb {

namespace {

// The remove button beside a bubble; it goes with its bubble.
class QueuedRemoveAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit QueuedRemoveAccessible(QueuedBubbleView *view) : m_view(view) {}
    bool isValid() const override { return bool(m_view); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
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
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }
    QStringList actionNames() const override { return isValid() ? QStringList{pressAction()} : QStringList(); }
    void doAction(const QString &name) override
    {
        if (isValid() && name == pressAction()) m_view->remove();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QueuedBubbleView> m_view;
};

QAccessibleInterface *queuedBubbleFactory(const QString &className, QObject *object)
{
    if (auto *view = accessibleViewOf<QueuedBubbleView>(className, object)) return new QueuedBubblesAccessible(view);
    return nullptr;
}

} // namespace

QueuedBubblesAccessible::QueuedBubblesAccessible(QueuedBubbleView *view) : QAccessibleWidget(view, QAccessible::Button) {}

QString QueuedBubblesAccessible::moveUpAction() { return QStringLiteral("Move Up"); }

QString QueuedBubblesAccessible::moveDownAction() { return QStringLiteral("Move Down"); }

void QueuedBubblesAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(queuedBubbleFactory);
        return true;
    }();
    (void)installed;
}

QAccessibleInterface *QueuedBubblesAccessible::makeRemoveButton(QueuedBubbleView *view) { return new QueuedRemoveAccessible(view); }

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
    return child && child == view()->removeAccessible() ? 0 : -1;
}

QStringList QueuedBubblesAccessible::actionNames() const
{
    QStringList names{pressAction()};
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
