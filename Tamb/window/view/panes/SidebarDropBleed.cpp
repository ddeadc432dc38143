/*
 * Paints a faint gradient strip down the right edge of the widget at the height of the current
 * drop target. A new target, or a model report of changed pane frames or layout, requests a
 * repaint. The paint then looks up the target's frame afresh and turns it into a span. No geometry
 * is kept between paints, so the strip follows those requests.
 */
#include "window/view/panes/SidebarDropBleed.h"

#include <QLinearGradient>
#include <QPainter>

#include "foundation/ChangedField.h"
#include "window/DropPreviewGeometry.h"
#include "window/view/panes/PaneContainerView.h"

namespace tamb {

SidebarDropBleed::SidebarDropBleed(const std::shared_ptr<AppModel> &model, PaneDropTarget target, QWidget *parent)
    : QWidget(parent), m_model(model), m_target(std::move(target))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (model)
        m_changes = model->changed.connect([this](AppModel::Property property) {
            if (property == AppModel::Property::PaneWindowFrames || property == AppModel::Property::Layout) update();
        });
}

void SidebarDropBleed::setTarget(const PaneDropTarget &target)
{
    // Repeated calls with an equal target, as a drag produces while it stays in one zone, cost no
    // repaint.
    if (storeIfChanged(m_target, target)) update();
}

std::optional<PaneRect> SidebarDropBleed::targetFrame() const
{
    const std::shared_ptr<AppModel> model = m_model.lock();
    if (!model) return std::nullopt;
    // An outer target covers a whole split, so its frame comes from the container, title band
    // included, mapped to window coordinates. Without a visible container or that split, the frame
    // recorded for the target pane is used instead.
    if (m_target.outerNode) {
        PaneContainerView *container = PaneContainerView::containerOf(*model);
        if (container && container->window()->isVisible()) {
            if (const std::optional<PaneRect> split = container->rectOfSplit(*m_target.outerNode)) {
                const PaneRect r = container->rectIncludingTitleBand(*split);
                const QPointF origin = container->mapTo(container->window(), QPointF(r.x, r.y));
                return PaneRect{origin.x(), origin.y(), r.width, r.height};
            }
        }
    }
    const auto &frames = model->panesAndTabs().paneWindowFrames();
    const auto found = frames.find(m_target.paneID);
    if (found == frames.end()) return std::nullopt;
    return PaneRect{found->second.x, found->second.y, found->second.width, found->second.height};
}

std::optional<BleedSpan> SidebarDropBleed::span() const
{
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    const PaneRect own{double(origin.x()), double(origin.y()), double(width()), double(height())};
    return sidebarBleedSpan(own, targetFrame(), m_target.zone.edge, m_target.outerNode.has_value());
}

void SidebarDropBleed::paintEvent(QPaintEvent *)
{
    const std::optional<BleedSpan> strip = span();
    if (!strip) return;
    QColor accent = palette().color(QPalette::Highlight);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    QColor clear = accent;
    clear.setAlphaF(0);
    accent.setAlphaF(dark ? 0.06f : 0.09f);
    // In a widget 240 wide the strip runs from x = 228 to 240, clear on the left and strongest at
    // the edge.
    const QRectF rect(width() - 12, strip->y, 12, strip->height);
    QLinearGradient gradient(rect.left(), 0, rect.right(), 0);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(1, accent);
    QPainter painter(this);
    painter.fillRect(rect, gradient);
}

} // namespace tamb
