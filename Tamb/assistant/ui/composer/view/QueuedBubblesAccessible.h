#pragma once

#include <QAccessibleWidget>

namespace tamb {

class QueuedBubbleView;

// A queued message to assistive technology: a button "Queued message" (its
// text as description) whose press edits it and whose "Move Up" and "Move
// Down" reorder the queue when it can be reordered, holding its "Remove
// from queue" button.
class QueuedBubblesAccessible final : public QAccessibleWidget {
public:
    explicit QueuedBubblesAccessible(QueuedBubbleView *view);
    QString text(QAccessible::Text kind) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QStringList actionNames() const override;
    void doAction(const QString &name) override;

    static QString moveUpAction();
    static QString moveDownAction();
    // Installs the factory that gives every bubble this interface (once).
    static void install();
    // The interface of a bubble's remove button (its bubble registers it).
    static QAccessibleInterface *makeRemoveButton(QueuedBubbleView *view);

private:
    QueuedBubbleView *view() const;
};

} // namespace tamb
