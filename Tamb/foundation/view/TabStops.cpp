/*
 * Walks the widget tree depth first, so a widget that takes Tab comes right before the stops
 * inside it.
 */
#include "foundation/view/TabStops.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace tamb {

namespace {

void laidOut(QLayout *layout, std::vector<QWidget *> &ordered)
{
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem *item = layout->itemAt(index);
        if (QWidget *widget = item->widget()) ordered.push_back(widget);
        else if (QLayout *inner = item->layout()) laidOut(inner, ordered);
    }
}

bool takesTab(const QWidget *widget, bool shownOnly)
{
    if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy()) return false;
    return !shownOnly || (widget->isVisibleTo(widget->window()) && widget->isEnabled());
}

void collect(QWidget *parent, bool shownOnly, std::vector<QWidget *> &stops)
{
    std::vector<QWidget *> ordered;
    if (QLayout *layout = parent->layout()) laidOut(layout, ordered);
    // Adds what the layout did not list; the search keeps a laid-out child from being walked
    // twice.
    for (QObject *child : parent->children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && std::find(ordered.begin(), ordered.end(), widget) == ordered.end())
            ordered.push_back(widget);
    for (QWidget *widget : ordered) {
        // A layout can list a widget that has another parent; that widget is met under its own
        // parent instead.
        if (widget->parentWidget() != parent || widget->isWindow()) continue;
        // Returning to the loop here drops the whole subtree. A widget that merely takes no Tab is
        // still walked, since its children may.
        if (shownOnly && !widget->isVisibleTo(parent)) continue;
        if (takesTab(widget, shownOnly)) stops.push_back(widget);
        collect(widget, shownOnly, stops);
    }
}

} // namespace

std::vector<QWidget *> tabStopsInLayoutOrder(QWidget *root, bool shownOnly)
{
    std::vector<QWidget *> stops;
    if (root) collect(root, shownOnly, stops);
    return stops;
}

} // namespace tamb
