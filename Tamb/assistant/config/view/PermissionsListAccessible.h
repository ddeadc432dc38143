#pragma once

#include <QAccessibleWidget>

namespace tamb {

class PermissionsListView;

// The permissions list to assistive technology: a list of its rules and
// folders, each named by its behaviour (Deny, Ask, Allow; Folder), its
// text, its source's badge and, on read-only rows, "Read-only"; selected
// as the list selects. Pressing a row opens its editor.
class PermissionsListAccessible final : public QAccessibleWidget {
public:
    explicit PermissionsListAccessible(PermissionsListView *list);
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

    // Installs the factory that gives every permissions list this
    // interface (once).
    static void install();

private:
    PermissionsListView *list() const;
};

} // namespace tamb
