#include "editor/find/view/PaneFindOverlay.h"

#include "foundation/ChangedField.h"
#include "foundation/find/FindState.h"
#include "editor/find/view/FindBar.h"
#include "editor/find/view/FindWrapHUD.h"

#include <QtWidgets/QWidget>

#include <algorithm>

namespace tamb {

void raiseInOrder(const std::vector<QWidget *> &widgets)
{
    if (widgets.empty() || !widgets.front()->parentWidget()) return;
    std::vector<QWidget *> stack; // the parent's children, bottom to top
    for (QObject *child : widgets.front()->parentWidget()->children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isWindow()) stack.push_back(widget);
    if (stack.size() >= widgets.size() && std::equal(widgets.begin(), widgets.end(), stack.end() - std::ptrdiff_t(widgets.size())))
        return;
    for (QWidget *widget : widgets) widget->raise();
}

std::vector<QWidget *> PaneFindOverlay::frontWidgets() const
{
    std::vector<QWidget *> widgets;
    if (m_hud) widgets.push_back(m_hud.data());
    if (m_bar) widgets.push_back(m_bar.data());
    return widgets;
}

PaneFindOverlay::PaneFindOverlay(std::shared_ptr<FindState> find, QWidget *host, Clock *clock)
    : m_find(std::move(find)), m_host(host)
{
    // Hidden until a wrap shows it: an idle indicator over the text would
    // still take its share of every paint beneath it, and make the text
    // redraw whole when it scrolls.
    m_hud = new FindWrapHUD(m_find, host, clock);
    m_hud->hide();
    m_changed = m_find->changed.connect([this] { sync(); });
}

PaneFindOverlay::~PaneFindOverlay()
{
    // The widgets are the host's children; when the overlay goes first they
    // go with it.
    delete m_bar.data();
    delete m_hud.data();
}

FindBar *PaneFindOverlay::bar() const { return m_bar.data(); }
FindWrapHUD *PaneFindOverlay::wrapIndicator() const { return m_hud.data(); }

void PaneFindOverlay::setSearchable(bool searchable)
{
    if (storeIfChanged(m_searchable, searchable)) sync();
}

void PaneFindOverlay::setInsets(double top, double bottom)
{
    if (m_top == top && m_bottom == bottom) return;
    m_top = top;
    m_bottom = bottom;
    place();
}

void PaneFindOverlay::sync()
{
    const bool wanted = m_find->isPresented() && m_searchable;
    if (wanted && !m_bar) {
        m_bar = new FindBar(m_find, m_host);
        place();
        m_bar->show();
    } else if (!wanted && m_bar) {
        // The bar may be the one asking (its close button, Escape in its
        // field): it goes once that call has returned.
        FindBar *bar = m_bar.data();
        m_bar.clear();
        bar->hide();
        bar->deleteLater();
    }
    if (m_bar) place();
}

void PaneFindOverlay::place()
{
    const QRect area = m_host->rect();
    if (m_hud) {
        const QSize size = m_hud->sizeHint();
        const double middle = m_top + std::max(0.0, area.height() - m_top - m_bottom) / 2;
        m_hud->setGeometry(QRect(QPoint(int(area.width() / 2.0 - size.width() / 2.0), int(middle - size.height() / 2.0)), size));
    }
    if (m_bar) {
        const double available = std::max(0.0, area.width() - leadingPadding - trailingPadding);
        m_bar->setAvailableWidth(available);
        const QSize size = m_bar->sizeHint();
        const int x = int(area.width() - trailingPadding - size.width());
        m_bar->setGeometry(QRect(QPoint(x, int(m_top)), size));
    }
    raiseInOrder(frontWidgets());
}

} // namespace tamb
