#pragma once

#include <QAccessibleWidget>

namespace tamb {

class QueuedBubblesView;

// The queued messages to assistive technology: a list holding the "Resume"
// button while it shows, then for each message a button "Queued message"
// (its text as description) whose press edits it and whose "Move Up" and
// "Move Down" reorder the queue when it can be reordered, followed by its
// "Remove from queue" button.
class QueuedBubblesAccessible final : public QAccessibleWidget {
public:
    explicit QueuedBubblesAccessible(QueuedBubblesView *view);
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

    static QString moveUpAction();
    static QString moveDownAction();
    // Installs the factory that gives every queue view this interface (once).
    static void install();

private:
    QueuedBubblesView *view() const;
};

} // namespace tamb
