#pragma once

#include <optional>

#include <QWidget>

#include "workspace/AppModel.h"

class QVariantAnimation;

namespace tamb {

class NewPaneDropPreview;

// The highlight over a whole split when a drop would add a pane beside it:
// a slim new-pane preview that fades in and out over 0.12 s. Never takes the
// mouse, so it never stands between a drag and the panes below.
class OuterDropPreviewView final : public QWidget {
public:
    explicit OuterDropPreviewView(QWidget *parent = nullptr);

    // Shows `zone` (none hides it; the frame stays where it was).
    void setContent(const std::optional<DropZone> &zone, bool fadeUnderSidebar);
    std::optional<DropZone> zone() const { return m_zone; }
    // The preview drawn now; none once it has faded out.
    NewPaneDropPreview *preview() const { return m_preview; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fadeTo(double opacity);

    std::optional<DropZone> m_zone;
    NewPaneDropPreview *m_preview = nullptr;
    QVariantAnimation *m_fade = nullptr;
};

} // namespace tamb
