/*
 * Paints the editor background and places the title band, the hosted widget and the rule between
 * them. Changes of inset, band, hosted widget, size or palette go through layoutContent, which
 * takes the places from the static frames and raises the rule last, so that the hosted widget
 * can't cover it.
 */
#include "repository/view/RepositoryBackdropView.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>

#include <algorithm>

#include "foundation/ChangedField.h"
#include "look/palette/EditorPalette.h"
#include "look/lists/SidebarStyle.h"

namespace tamb {

namespace {

// The rule: the separator over an opaque editor background.
class BandRuleView final : public QWidget {
public:
    explicit BandRuleView(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("repositoryBandRule"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The hosted widget lies beneath this row, so without the opaque fill a translucent
        // separator colour would let it show through.
        painter.fillRect(rect(), EditorPalette::background(SidebarStyle::isDark(palette())));
        painter.fillRect(rect(), palette().color(QPalette::Mid));
    }
};

} // namespace

RepositoryBackdropView::RepositoryBackdropView(QWidget *parent) : QWidget(parent), m_rule(new BandRuleView(this))
{
    setObjectName(QStringLiteral("repositoryBackdrop"));
}

void RepositoryBackdropView::setTitlebarInset(double inset)
{
    if (storeIfChanged(m_titlebarInset, inset)) layoutContent();
}

void RepositoryBackdropView::setBand(QWidget *band)
{
    m_band = band;
    if (band) band->setParent(this);
    layoutContent();
}

void RepositoryBackdropView::setHosted(QWidget *hosted)
{
    m_hosted = hosted;
    if (hosted) {
        hosted->setParent(this);
        // Below the rule.
        m_rule->raise();
    }
    layoutContent();
}

RepositoryBackdropView::Frames RepositoryBackdropView::frames(double width, double height, double titlebarInset, bool dark)
{
    // With a height of 600 and an inset of 28, the content is 572 high and starts at 28. An inset
    // beyond the height gives an empty content area at the bottom edge instead of a negative
    // height. Dark, a width of 300 gives a rule from 1 to 299.
    const double h = std::max(height - titlebarInset, 0.0);
    const double d = dark ? 1 : 0;
    const double top = height - h;
    return {QRectF(d, top, std::max(width - 2 * d, 0.0), 1), QRectF(0, top, width, h)};
}

void RepositoryBackdropView::layoutContent()
{
    const Frames shown = frames(width(), height(), m_titlebarInset, SidebarStyle::isDark(palette()));
    m_rule->setGeometry(shown.rule.toRect());
    // The band never reaches below the view, even when the inset is larger than its height.
    if (m_band) m_band->setGeometry(0, 0, width(), int(std::min<double>(m_titlebarInset, height())));
    if (m_hosted && m_hosted->geometry() != shown.hosted.toRect()) m_hosted->setGeometry(shown.hosted.toRect());
    m_rule->raise();
}

void RepositoryBackdropView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), EditorPalette::background(SidebarStyle::isDark(palette())));
}

void RepositoryBackdropView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void RepositoryBackdropView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The dark scheme insets the rule, so a palette change can move it as well as recolour it.
        layoutContent();
        update();
        m_rule->update();
    }
}

} // namespace tamb
