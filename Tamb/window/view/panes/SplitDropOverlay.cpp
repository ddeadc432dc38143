/*
 * Links a pane's content to the host found among its parent widgets. Settings are stored as a
 * function that takes the host, so they can arrive before the overlay has one and be applied again
 * whenever it is shown or reparented. Hiding or dismantling switches the host's pane drops off.
 */
#include "window/view/panes/SplitDropOverlay.h"

#include <QEvent>

#include "window/view/panes/SplitZoneDrop.h"

namespace tamb {

SplitDropOverlay::SplitDropOverlay(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
}

PaneDropHost *SplitDropOverlay::enclosingHost() const
{
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (auto *host = dynamic_cast<PaneDropHost *>(ancestor)) return host;
    return nullptr;
}

void SplitDropOverlay::applyToHost(const Settings &settings, PaneDropHost &host)
{
    SplitZoneDrop &drop = host.paneSplitDrop();
    const std::shared_ptr<AppModel> model = settings.model.lock();
    const std::shared_ptr<EditorPane> pane = settings.pane.lock();
    // With either pointer expired the controller keeps its earlier binding, while the zone and
    // split settings below still apply.
    if (model && pane) drop.bind(model, pane);
    // A host's controller starts with zones off; this is what turns them on.
    drop.splitZoneFraction = 0.25;
    drop.canSplitHorizontally = settings.canSplitHorizontally;
    drop.canSplitVertically = settings.canSplitVertically;
    host.setFilesFallThrough(settings.filesFallThrough);
    host.enablePaneDrops();
}

void SplitDropOverlay::update(Settings settings)
{
    // Stored before the host is looked up: without a host yet, the Show or ParentChange event
    // applies it later.
    m_pending = [settings = std::move(settings)](PaneDropHost &host) { applyToHost(settings, host); };
    if (PaneDropHost *host = enclosingHost()) {
        m_host = dynamic_cast<QWidget *>(host);
        m_pending(*host);
    }
}

void SplitDropOverlay::dismantle()
{
    if (PaneDropHost *host = enclosingHost()) host->disablePaneDrops();
    m_pending = {};
}

bool SplitDropOverlay::event(QEvent *event)
{
    // The base class goes first, so the visibility checked below is already up to date.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        // On screen inside a host: the last settings apply again.
        if (PaneDropHost *host = enclosingHost(); host && isVisible()) {
            m_host = dynamic_cast<QWidget *>(host);
            if (m_pending) m_pending(*host);
        }
        break;
    case QEvent::Hide:
        // The content left the screen (or the window): no pane drops.
        if (auto *host = dynamic_cast<PaneDropHost *>(m_host.data())) host->disablePaneDrops();
        break;
    default: break;
    }
    return handled;
}

} // namespace tamb
