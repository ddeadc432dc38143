#include "assistant/ui/composer/view/QueuedBubblesAccessible.h"

#include <QAccessibleActionInterface>
#include <QPointer>

#include "assistant/ui/composer/view/QueuedBubblesView.h"

namespace tamb {

namespace {

// One child of the queue: the resume button, a message's bubble or its
// remove button. It names its message by id, so a queue that changed
// under it finds the message again or answers nothing.
class QueuedItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    QueuedItemAccessible(QueuedBubblesView *view, QueuedBubblesView::AccessibleItem item)
        : m_view(view)
        , m_item(std::move(item))
    {
    }
    bool isValid() const override { return m_view && index() >= 0; }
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
        if (!isValid()) return {};
        using Kind = QueuedBubblesView::AccessibleItem::Kind;
        if (kind == QAccessible::Name) {
            switch (m_item.kind) {
            case Kind::Resume: return QStringLiteral("Resume");
            case Kind::Bubble: return QStringLiteral("Queued message");
            case Kind::Remove: return QStringLiteral("Remove from queue");
            }
        }
        if (kind == QAccessible::Description) {
            if (m_item.kind == Kind::Bubble) return m_view->messageText(m_item.id).value_or(QString());
            if (m_item.kind == Kind::Resume) return QStringLiteral("Resume the queued messages");
        }
        return {};
    }
    QRect rect() const override
    {
        if (!isValid()) return {};
        const QRect local = m_view->accessibleRect(m_item);
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }
    QStringList actionNames() const override
    {
        if (!isValid()) return {};
        QStringList names{pressAction()};
        if (m_item.kind == QueuedBubblesView::AccessibleItem::Kind::Bubble && m_view->canReorder())
            names << QueuedBubblesAccessible::moveUpAction() << QueuedBubblesAccessible::moveDownAction();
        return names;
    }
    void doAction(const QString &name) override
    {
        if (!isValid()) return;
        using Kind = QueuedBubblesView::AccessibleItem::Kind;
        if (name == pressAction()) {
            if (m_item.kind == Kind::Resume) m_view->resume();
            if (m_item.kind == Kind::Bubble) m_view->edit(m_item.id);
            if (m_item.kind == Kind::Remove) m_view->remove(m_item.id);
        } else if (m_item.kind == Kind::Bubble && name == QueuedBubblesAccessible::moveUpAction()) {
            m_view->moveMessage(m_item.id, -1);
        } else if (m_item.kind == Kind::Bubble && name == QueuedBubblesAccessible::moveDownAction()) {
            m_view->moveMessage(m_item.id, +1);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    const QueuedBubblesView::AccessibleItem &item() const { return m_item; }
    int index() const { return m_view ? m_view->accessibleIndex(m_item) : -1; }

private:
    QPointer<QueuedBubblesView> m_view;
    QueuedBubblesView::AccessibleItem m_item;
};

QAccessibleInterface *queuedBubblesFactory(const QString &, QObject *object)
{
    if (auto *view = dynamic_cast<QueuedBubblesView *>(object)) return new QueuedBubblesAccessible(view);
    return nullptr;
}

} // namespace

QueuedBubblesAccessible::QueuedBubblesAccessible(QueuedBubblesView *view) : QAccessibleWidget(view, QAccessible::List) {}

QString QueuedBubblesAccessible::moveUpAction()
{
    return QStringLiteral("Move Up");
}

QString QueuedBubblesAccessible::moveDownAction()
{
    return QStringLiteral("Move Down");
}

void QueuedBubblesAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(queuedBubblesFactory);
        return true;
    }();
    (void)installed;
}

QueuedBubblesView *QueuedBubblesAccessible::view() const
{
    return static_cast<QueuedBubblesView *>(widget());
}

int QueuedBubblesAccessible::childCount() const
{
    return int(view()->accessibleItems().size());
}

QAccessibleInterface *QueuedBubblesAccessible::child(int index) const
{
    const std::vector<QueuedBubblesView::AccessibleItem> items = view()->accessibleItems();
    if (index < 0 || size_t(index) >= items.size()) return nullptr;
    return view()->accessibleChild(items[size_t(index)], [this](const QueuedBubblesView::AccessibleItem &item) -> QAccessibleInterface * {
        return new QueuedItemAccessible(view(), item);
    });
}

int QueuedBubblesAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const std::vector<QueuedBubblesView::AccessibleItem> items = view()->accessibleItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (view()->accessibleChildIfMade(items[i]) == child) return int(i);
    return -1;
}

} // namespace tamb
