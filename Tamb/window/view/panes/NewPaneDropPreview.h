#pragma once

#include <optional>

#include <QWidget>

#include "workspace/PaneDrop.h"

class QVariantAnimation;

namespace tamb {

// Paints the side glyph of a split zone into `square`: a rounded square in
// the accent colour with the half on the split side filled.
void paintSplitZoneGlyph(QPainter &painter, SplitEdge edge, const QRectF &square, const QColor &accent);

// The highlight of where a drop over a pane would land: a translucent fill
// over the part a new split would take, the line where its divider would
// run and the side glyph. A new zone shows at once while the previous one
// fades out around it over 0.16 s. Takes no mouse input.
class NewPaneDropPreview final : public QWidget {
public:
    NewPaneDropPreview(DropZone zone, bool fadeUnderSidebar, bool slim, QWidget *parent = nullptr);
    ~NewPaneDropPreview() override;

    void setZone(const DropZone &zone);
    void setFadeUnderSidebar(bool fade);
    DropZone zone() const { return m_zone; }
    DropZone displayedZone() const { return m_displayedZone; }
    std::optional<DropZone> ghostZone() const { return m_ghostZone; }
    double ghostOpacity() const { return m_ghostOpacity; }
    // The opacity of the whole preview (its container fades it in and out).
    void setOverallOpacity(double opacity);
    double overallOpacity() const { return m_overallOpacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintZone(QPainter &painter, const DropZone &zone, bool ghost);
    bool isDark() const;

    DropZone m_zone;
    bool m_fadeUnderSidebar;
    bool m_slim;
    DropZone m_displayedZone;
    std::optional<DropZone> m_ghostZone;
    double m_ghostOpacity = 0;
    double m_overallOpacity = 1;
    QVariantAnimation *m_ghostFade = nullptr;
};

} // namespace tamb
