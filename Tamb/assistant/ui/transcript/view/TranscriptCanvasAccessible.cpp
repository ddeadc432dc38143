/*
 * Builds the accessible children from the canvas's feed and child widgets on demand. childCount,
 * child and indexOfChild work from the same two lists, item rows first and hosted widgets after
 * them, so a position means the same in all three. A row's interface holds only the canvas and a
 * feed index, and looks the row up again at each question. The canvas hands out those interfaces
 * and drops them when its feed changes, while the factory installed here ties the canvas class to
 * this one.
 */
#include "assistant/ui/transcript/view/TranscriptCanvasAccessible.h"

#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "foundation/view/ObjectKinds.h"
#include "foundation/view/WidgetPartAccessible.h"

#include <QAccessibleActionInterface>

#include <algorithm>

namespace tamb {

namespace {

// The code row shown by its live cell reads as the drawn row did.
bool isLiveCodeRow(const CanvasRow &row)
{
    // A hosted row without code is no item itself; its widget can come in through hostedWidgets
    // instead.
    const auto *hosted = std::get_if<CanvasRow::Hosted>(&row.kind);
    return hosted && hosted->code;
}

bool isItemRow(const CanvasRow &row)
{
    // Other kinds, such as a Status or Block row, are left out, so an item's position is not its
    // feed index: in a feed of Prose, Status, Code, the Code row is item 1 at feed index 2.
    return std::holds_alternative<CanvasRow::Prose>(row.kind) || std::holds_alternative<CanvasRow::Bubble>(row.kind)
        || std::holds_alternative<CanvasRow::Code>(row.kind) || std::holds_alternative<CanvasRow::Header>(row.kind)
        || std::holds_alternative<CanvasRow::Divider>(row.kind) || isLiveCodeRow(row);
}

// One row of the canvas. It answers nothing once its row has left the
// feed (the canvas drops its rows' interfaces at every feed change).
class RowAccessible final : public WidgetPartAccessible {
public:
    RowAccessible(TranscriptCanvasView *canvas, size_t row)
        : WidgetPartAccessible(canvas)
        , m_canvas(canvas)
        , m_row(row)
    {
    }
    // The range check notices only a feed that got shorter. In a changed feed of the same length
    // the index would name another row, so an interface must not be kept across a feed change.
    bool isValid() const override { return m_canvas && m_row < m_canvas->feed().size(); }

    // The pointer goes straight into the feed and holds only until the feed changes, so each
    // method fetches it anew and handles null.
    const CanvasRow *row() const { return isValid() ? &m_canvas->feed()[m_row] : nullptr; }

    QAccessible::Role role() const override
    {
        const CanvasRow *shown = row();
        return shown && std::holds_alternative<CanvasRow::Header>(shown->kind) ? QAccessible::Button : QAccessible::StaticText;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) state.invalid = true;
        state.readOnly = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        const CanvasRow *shown = row();
        if (!shown) return {};
        const auto *header = std::get_if<CanvasRow::Header>(&shown->kind);
        // A header's own text is its value, since its name is taken by the action: text "Read"
        // with chip "3 files" on a closed card gives the name "Expand" and the value "Read 3
        // files". For other rows name and value are the same.
        if (kind == QAccessible::Value) return value(*shown);
        if (kind == QAccessible::Name) {
            // A header names what pressing it does; text rows read as their text.
            if (header) return header->expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand");
            return value(*shown);
        }
        return {};
    }
    QRect rect() const override
    {
        const CanvasRow *shown = row();
        if (!shown || !m_canvas->window()) return {};
        // Row positions are kept without the canvas's bottom offset, which is added here before
        // the point is mapped to the screen.
        const QRectF local(m_canvas->columnLeft(), shown->y + m_canvas->bottomOffset(), m_canvas->columnWidth(), shown->height);
        return QRect(m_canvas->mapToGlobal(local.topLeft().toPoint()), local.size().toSize());
    }
    QStringList actionNames() const override
    {
        const CanvasRow *shown = row();
        if (shown && std::holds_alternative<CanvasRow::Header>(shown->kind)) return {pressAction()};
        return {};
    }
    void doAction(const QString &name) override
    {
        const CanvasRow *shown = row();
        // A request for another action, on a row that is no header, or with no handler set is
        // dropped silently.
        if (name != pressAction() || !shown || !std::holds_alternative<CanvasRow::Header>(shown->kind) || !m_canvas->onHeaderClick) return;
        m_canvas->onHeaderClick(shown->key);
    }

private:
    QString value(const CanvasRow &shown) const
    {
        if (const auto *header = std::get_if<CanvasRow::Header>(&shown.kind))
            return header->chip ? header->text + QLatin1Char(' ') + *header->chip : header->text;
        if (const auto *divider = std::get_if<CanvasRow::Divider>(&shown.kind)) return divider->text;
        return m_canvas->rowText(m_row).value_or(QString());
    }

    // Guarded, because assistive technology may still hold the interface when the canvas is
    // destroyed; isValid then turns false.
    QPointer<TranscriptCanvasView> m_canvas;
    size_t m_row;
};

QAccessibleInterface *canvasFactory(const QString &className, QObject *object)
{
    // Null for an object of another class lets Qt go on to its other factories.
    if (auto *canvas = accessibleViewOf<TranscriptCanvasView>(className, object)) return new TranscriptCanvasAccessible(canvas);
    return nullptr;
}

} // namespace

TranscriptCanvasAccessible::TranscriptCanvasAccessible(TranscriptCanvasView *canvas)
    : QAccessibleWidget(canvas, QAccessible::List)
{
}

void TranscriptCanvasAccessible::install()
{
    // The static's initialiser runs at the first call only, so later calls leave the factory list
    // as it is.
    static const bool installed = [] {
        QAccessible::installFactory(canvasFactory);
        return true;
    }();
    (void)installed;
}

// The constructor accepts nothing but a canvas, so the cast holds.
TranscriptCanvasView *TranscriptCanvasAccessible::canvas() const { return static_cast<TranscriptCanvasView *>(widget()); }

std::vector<size_t> TranscriptCanvasAccessible::itemRows() const
{
    // Collected afresh at each call, in feed order, so there is no list to bring up to date when
    // the feed changes.
    std::vector<size_t> rows;
    const auto &feed = canvas()->feed();
    for (size_t index = 0; index < feed.size(); ++index)
        if (isItemRow(feed[index])) rows.push_back(index);
    return rows;
}

std::vector<QWidget *> TranscriptCanvasAccessible::hostedWidgets() const
{
    std::vector<QWidget *> widgets;
    // The canvas's children also include objects that are no widgets, and windows it merely owns.
    // isHidden asks about the widget itself, so one whose parent is not on screen yet still
    // counts.
    for (QObject *child : canvas()->children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isWindow() && !widget->isHidden() && !dynamic_cast<TranscriptRowCellBase *>(widget))
            widgets.push_back(widget);
    return widgets;
}

int TranscriptCanvasAccessible::childCount() const { return int(itemRows().size() + hostedWidgets().size()); }

QAccessibleInterface *TranscriptCanvasAccessible::child(int index) const
{
    if (index < 0) return nullptr;
    const std::vector<size_t> rows = itemRows();
    // Positions past the rows go on into the widgets: with 5 rows and 2 widgets, 5 is the first
    // widget, 6 the second, and 7 gives null.
    if (size_t(index) >= rows.size()) {
        const std::vector<QWidget *> widgets = hostedWidgets();
        const size_t at = size_t(index) - rows.size();
        return at < widgets.size() ? QAccessible::queryAccessibleInterface(widgets[at]) : nullptr;
    }
    // The interface is asked of the canvas, where indexOfChild later finds the same one by its
    // pointer.
    return canvas()->accessibleRow(rows[size_t(index)], [&](size_t row) -> QAccessibleInterface * { return new RowAccessible(canvas(), row); });
}

int TranscriptCanvasAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const std::vector<size_t> rows = itemRows();
    // Searching must not create interfaces, so it compares only with those already made.
    for (size_t index = 0; index < rows.size(); ++index)
        if (canvas()->accessibleRowIfMade(rows[index]) == child) return int(index);
    if (!child) return -1;
    const std::vector<QWidget *> widgets = hostedWidgets();
    // A widget is matched by its object and placed after the rows: with 5 rows the second widget
    // is 6.
    const auto found = std::find(widgets.begin(), widgets.end(), child->object());
    return found == widgets.end() ? -1 : int(found - widgets.begin()) + int(rows.size());
}

} // namespace tamb
