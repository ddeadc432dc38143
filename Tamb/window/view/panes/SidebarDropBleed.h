#pragma once

#include <memory>
#include <optional>

#include <QWidget>

#include "foundation/Observable.h"
#include "window/DropPreviewGeometry.h"
#include "workspace/AppModel.h"

namespace tamb {

// Continues a drop highlight under the sidebar: a thin gradient strip along
// the sidebar's trailing edge at the height of the drop target, so a zone
// that starts at the left of the pane area visibly reaches behind the
// sidebar. Takes no mouse. Main thread only; the model is held weakly.
class SidebarDropBleed final : public QWidget {
public:
    SidebarDropBleed(const std::shared_ptr<AppModel> &model, PaneDropTarget target, QWidget *parent = nullptr);

    void setTarget(const PaneDropTarget &target);
    // The strip in this view's coordinates, none when there is none to show.
    std::optional<BleedSpan> span() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<PaneRect> targetFrame() const;

    std::weak_ptr<AppModel> m_model;
    PaneDropTarget m_target;
    Connection m_changes;
};

} // namespace tamb
