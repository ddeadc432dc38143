#pragma once

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QAccessibleActionInterface>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

namespace tamb {

// A part that a widget draws itself (a row, a segment, a small button), as
// assistive technology sees it: no object or children of its own, in its
// widget's window with the widget as its parent, its text read-only, and
// actions to offer (the part says which, and what they do). It goes with
// its widget.
class WidgetPartAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit WidgetPartAccessible(QWidget *owner) : m_owner(owner) {}
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_owner && m_owner->window() ? m_owner->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return m_owner ? QAccessible::queryAccessibleInterface(m_owner) : nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QWidget> m_owner;
};

} // namespace tamb
