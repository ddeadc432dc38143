#pragma once

#include <optional>

#include <QWidget>

#include "workspace/PaneDrop.h"

class QVariantAnimation;

namespace tamb {

class NewPaneDropPreview;

// The highlight of where a drop would land, faded in and out over 0.12 s:
// over a whole split when a drop would add a pane beside it (a slim
// new-pane preview), or over one pane when a drop would split it or land
// in it (`slim` false). Never takes the mouse, so it never stands between a
// drag and the panes below.
class OuterDropPreviewView final : public QWidget {
public:
    explicit OuterDropPreviewView(QWidget *parent = nullptr, bool slim = true);

    // Shows `zone` (none hides it; the frame stays where it was).
    void setContent(const std::optional<DropZone> &zone, bool fadeUnderSidebar);
    std::optional<DropZone> zone() const { return m_zone; }
    // The preview drawn now; none once it has faded out.
    NewPaneDropPreview *preview() const { return m_preview; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fadeTo(double opacity);

    bool m_slim;
    std::optional<DropZone> m_zone;
    NewPaneDropPreview *m_preview = nullptr;
    QVariantAnimation *m_fade = nullptr;
};

} // namespace tamb
