/*
 * Describes the permissions list and its rows to Qt's accessibility layer. The installed factory
 * makes one interface for each list widget, and that interface hands out a row interface through
 * the list's own accessibleRow, keyed by the row's id. Neither keeps row data: each query reads
 * the sheet's current rows, so answers follow filtering and reloading. Pressing a row goes the
 * other way, into the sheet's selection and then its editor.
 */
#include "assistant/config/view/PermissionsListAccessible.h"

#include <QAccessibleActionInterface>
#include <QPointer>

#include "assistant/config/view/AssistantPermissionsSheet.h"
#include "foundation/view/ObjectKinds.h"
#include "foundation/view/WidgetPartAccessible.h"

namespace tamb {

namespace {

// One row, named by its id: a list that changed under it finds the row
// again or answers nothing.
class PermissionRowAccessible final : public WidgetPartAccessible {
public:
    PermissionRowAccessible(PermissionsListView *list, std::string id) : WidgetPartAccessible(list), m_list(list), m_id(std::move(id)) {}
    // Turns false when the list is destroyed or when no current row has the id, for example while
    // a filter hides it; it turns true again if the row comes back.
    bool isValid() const override { return row().has_value(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const std::optional<PermissionRow> shown = row();
        if (!shown) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        // The selection is optional, and an empty one equals no id, so nothing is reported
        // selected then.
        state.selected = m_list->sheet().model().selection.get() == shown->id;
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        const std::optional<PermissionRow> shown = row();
        if (!shown) return {};
        if (kind == QAccessible::Name) {
            QStringList parts;
            // A row without a behaviour is a folder. A managed deny rule reads "Deny, Bash(rm *),
            // Managed, Read-only"; an editable one ends after the badge.
            parts << (shown->behavior ? QString::fromStdString(behaviorTitle(*shown->behavior)) : QStringLiteral("Folder"));
            parts << QString::fromStdString(shown->text);
            const std::string_view badge = permissionBadge(shown->source);
            parts << QString::fromUtf8(badge.data(), qsizetype(badge.size()));
            if (!isEditable(shown->source)) parts << QStringLiteral("Read-only");
            return parts.join(QStringLiteral(", "));
        }
        if (kind == QAccessible::Description) return QString::fromStdString(shown->tooltip);
        return {};
    }
    QRect rect() const override
    {
        if (!m_list) return {};
        const std::optional<QRect> local = m_list->rowRect(m_id);
        if (!local) return {};
        // rowRect answers in the viewport's coordinates while accessibility wants screen ones;
        // only the corner needs mapping, as the size stays the same.
        return QRect(m_list->viewport()->mapToGlobal(local->topLeft()), local->size());
    }
    QStringList actionNames() const override { return isValid() ? QStringList{pressAction()} : QStringList{}; }
    void doAction(const QString &name) override
    {
        // This is a copy of the row, so its id and subject stay usable even if setting the
        // selection changes the list.
        const std::optional<PermissionRow> shown = row();
        if (name != pressAction() || !shown) return;
        m_list->sheet().model().selection.set(shown->id);
        m_list->sheet().edit(shown->subject);
    }

private:
    // Looks the row up afresh and returns it by value, or nothing. The cost is one pass over the
    // rows for each query, in exchange for never pointing into a list that has changed.
    std::optional<PermissionRow> row() const
    {
        if (!m_list) return std::nullopt;
        for (const PermissionRow &candidate : m_list->sheet().rows())
            if (candidate.id == m_id) return candidate;
        return std::nullopt;
    }
    // Becomes null when the widget is destroyed, which can happen while assistive technology still
    // holds this interface.
    QPointer<PermissionsListView> m_list;
    std::string m_id;
};

QAccessibleInterface *permissionsListFactory(const QString &className, QObject *object)
{
    // Null means "not mine", and Qt goes on to ask the other installed factories.
    if (auto *list = accessibleViewOf<PermissionsListView>(className, object)) return new PermissionsListAccessible(list);
    return nullptr;
}

} // namespace

PermissionsListAccessible::PermissionsListAccessible(PermissionsListView *list) : QAccessibleWidget(list, QAccessible::List) {}

void PermissionsListAccessible::install()
{
    // A static local is initialised on the first call only, so calling install again adds no
    // second factory.
    static const bool installed = [] {
        QAccessible::installFactory(permissionsListFactory);
        return true;
    }();
    (void)installed;
}

PermissionsListView *PermissionsListAccessible::list() const
{
    // The cast holds because the constructor accepts nothing but a PermissionsListView.
    return static_cast<PermissionsListView *>(widget());
}

int PermissionsListAccessible::childCount() const
{
    return int(list()->sheet().rows().size());
}

QAccessibleInterface *PermissionsListAccessible::child(int index) const
{
    const std::vector<PermissionRow> rows = list()->sheet().rows();
    // The sign is tested first: cast to size_t, -1 would become a huge number.
    if (index < 0 || size_t(index) >= rows.size()) return nullptr;
    // The list gets the id and a way to make the interface, and decides itself whether one has to
    // be made. The id, not the index, ties the interface to its row, since an index shifts when
    // rows come or go.
    return list()->accessibleRow(rows[size_t(index)].id, [this](const std::string &id) -> QAccessibleInterface * {
        return new PermissionRowAccessible(list(), id);
    });
}

int PermissionsListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const std::vector<PermissionRow> rows = list()->sheet().rows();
    // Asks only for interfaces that were made already, so that searching for a child creates none.
    for (size_t i = 0; i < rows.size(); ++i)
        if (list()->accessibleRowIfMade(rows[i].id) == child) return int(i);
    return -1;
}

} // namespace tamb
