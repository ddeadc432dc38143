/*
 * Paints the sidebar's row of mode buttons and turns clicks and hovering drags into calls on the
 * workspace model. The selected and flashing modes are not stored here: each paint asks the model
 * for them, and the two watches only schedule a repaint. Painting, hit testing and slotRect take
 * their geometry from the same slot calculation for the current width, so they agree after a
 * resize. The one piece of interaction state is m_pressed, which the mouse handlers set and a
 * deferred call after the release clears; drags leave it alone and go to the model's spring
 * loading.
 */
#include "sidebar/view/SidebarModeBarView.h"

#include <QtCore/QTimer>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QToolTip>

#include "sidebar/SidebarModeBarItems.h"
#include "look/lists/SidebarStyle.h"
#include "look/glyphs/FileGlyphs.h"
#include "sidebar/view/SidebarModeBarWorkspace.h"

namespace tamb {

namespace {

// Blends each colour channel in a straight line; `opacity` becomes the result's alpha, and the
// alphas of both inputs are ignored.
QColor mixed(const QColor &from, const QColor &toward, double fraction, double opacity)
{
    QColor out = QColor::fromRgbF(float(from.redF() + (toward.redF() - from.redF()) * fraction),
                                  float(from.greenF() + (toward.greenF() - from.greenF()) * fraction),
                                  float(from.blueF() + (toward.blueF() - from.blueF()) * fraction));
    out.setAlphaF(float(opacity));
    return out;
}

} // namespace

SidebarModeBarView::SidebarModeBarView(std::shared_ptr<SidebarModeBarWorkspace> model, QWidget *parent) : QWidget(parent), m_model(std::move(model))
{
    setFixedHeight(int(SidebarModeBar::height));
    setAcceptDrops(true);
    // Moves then arrive only while a button is held, so plain hovering never lights a button.
    setMouseTracking(false);
    setObjectName(QStringLiteral("sidebarModeBar"));
    setAccessibleName(QStringLiteral("Sidebar Modes"));
    m_modelChanged = m_model->watchSidebarMode([this] { update(); });
    m_springChanged = m_model->watchSpringLoad([this] { update(); });
}

SidebarModeBarView::~SidebarModeBarView()
{
    // A drag that was over the bar ends with it.
    if (m_model) m_model->springLoadCancel();
}

QSize SidebarModeBarView::sizeHint() const { return QSize(200, int(SidebarModeBar::height)); }

QRectF SidebarModeBarView::slotRect(SidebarMode mode) const
{
    // A mode without a slot gives an empty rectangle.
    for (const SidebarModeBar::Slot &slot : SidebarModeBar::slots(width()))
        if (slot.mode == mode) return QRectF(slot.minX, 0, slot.maxX - slot.minX, SidebarModeBar::height);
    return {};
}

bool SidebarModeBarView::isHighlighted(SidebarMode mode) const
{
    // An empty optional equals no mode, so with nothing pressed and nothing flashing this is false
    // for every button.
    return m_pressed == mode || m_model->springLoadFlashing() == mode;
}

std::optional<SidebarMode> SidebarModeBarView::modeAt(QPointF point, double slack) const
{
    // The mouse handlers pass trackingSlack here, while tooltips and drags pass 0 and so must be
    // on the bar itself.
    return SidebarModeBar::slotMode(SidebarModeBar::slots(width()), point.x(), point.y(), slack);
}

void SidebarModeBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const bool dark = SidebarStyle::isDark(colours);
    const bool key = isActiveWindow();
    // The recessed backdrop, drawn as its plain fill.
    const QColor background = colours.color(QPalette::Base);
    // How far the base colour moves toward white (dark) or black (light). For a white base in a
    // light, active window, 0.064 takes each channel from 255 to about 239, laid on at half
    // opacity.
    const double fraction = dark ? (key ? 0.05 : 0.102) : (key ? 0.064 : 0.072);
    const QColor fill = mixed(background, dark ? QColor(Qt::white) : QColor(Qt::black), fraction, key ? 0.5 : 0.3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), SidebarModeBar::cornerRadius, SidebarModeBar::cornerRadius);

    const SidebarMode selected = m_model->sidebarMode();
    const std::optional<SidebarMode> flashing = m_model->springLoadFlashing();
    const auto slots = SidebarModeBar::slots(width());
    const auto &items = SidebarModeBar::items();
    const QColor secondary = SidebarStyle::secondaryLabel(colours);
    const QColor iconColor = key ? SidebarStyle::label(colours) : secondary;
    // Slots and items are paired by index, so both must hold the modes in the same order, with at
    // least one slot for each item.
    for (size_t index = 0; index < items.size(); ++index) {
        const SidebarModeBar::Slot &slot = slots[index];
        const QRectF button(slot.minX, 0, slot.maxX - slot.minX, SidebarModeBar::height);
        const QRectF pill = button.adjusted(SidebarModeBar::pillInset, SidebarModeBar::pillInset, -SidebarModeBar::pillInset,
                                            -SidebarModeBar::pillInset);
        const double radius = pill.height() / 2;
        const bool isSelected = items[index].mode == selected;
        const bool highlighted = isHighlighted(items[index].mode);
        if (isSelected) {
            QColor accent = SidebarStyle::accentFill(colours);
            // In an inactive window the accent gives way to a grey of matching brightness,
            // slightly see-through.
            if (!key) {
                const int grey = qGray(accent.rgb());
                accent = QColor(grey, grey, grey);
                accent.setAlphaF(0.9f);
            }
            painter.setBrush(accent);
            painter.drawRoundedRect(pill, radius, radius);
            // The selected pill is already filled, so its pressed look is a black veil over it (41
            // of 255, about 16%); an unselected button gets a faint pill of its own below.
            if (highlighted) {
                painter.setBrush(QColor(0, 0, 0, 41));
                painter.drawRoundedRect(pill, radius, radius);
            }
        } else if (highlighted) {
            QColor press = secondary;
            press.setAlphaF(0.2f);
            painter.setBrush(press);
            painter.drawRoundedRect(pill, radius, radius);
        }
        // A divider belongs to the button on its right and ends at that slot's left edge, so the
        // first button has none.
        if (index > 0) {
            const double opacity = SidebarModeBar::dividerOpacity(index, selected, m_pressed, flashing);
            if (opacity > 0) {
                QColor line = secondary;
                line.setAlphaF(float(opacity));
                painter.setBrush(line);
                painter.drawRect(QRectF(slot.minX - SidebarModeBar::dividerWidth, (SidebarModeBar::height - SidebarModeBar::dividerHeight) / 2,
                                        SidebarModeBar::dividerWidth, SidebarModeBar::dividerHeight));
            }
        }
        const SidebarModeBarItem &item = items[index];
        FileGlyphs::paintSymbol(painter, item.symbol, QPointF(button.center().x(), button.center().y() + item.yOffset), item.size,
                                item.bold ? FileIcon::Weight::Bold : FileIcon::Weight::Semibold,
                                isSelected ? QColor(Qt::white) : iconColor);
        // The next round's pills and dividers are filled shapes without an outline, so the pen is
        // cleared again after the symbol is painted.
        painter.setPen(Qt::NoPen);
    }
}

void SidebarModeBarView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = modeAt(event->position(), SidebarModeBar::trackingSlack);
    update();
}

void SidebarModeBarView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    // Sliding off the buttons gives none and clears the pressed look; sliding onto another button
    // moves it there.
    const auto next = modeAt(event->position(), SidebarModeBar::trackingSlack);
    if (next != m_pressed) {
        m_pressed = next;
        update();
    }
}

void SidebarModeBarView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // The release position decides, not the press: pressing Files and letting go over Tasks
    // activates Tasks.
    const auto mode = modeAt(event->position(), SidebarModeBar::trackingSlack);
    // Kept set until the deferred call below runs, so the button stays lit up to the switch. Off
    // the buttons it becomes empty and nothing is activated.
    m_pressed = mode;
    update();
    if (!mode) return;
    // On a later turn: the switch may take this bar down with its pane.
    std::weak_ptr<SidebarModeBarWorkspace> weak = m_model;
    // With `this` as context the call is dropped if the bar is destroyed first. The bar's own
    // state is reset before the switch, and nothing touches the bar after it; the locked pointer
    // keeps the model alive during the call even if the bar goes.
    QTimer::singleShot(0, this, [this, weak, mode] {
        m_pressed.reset();
        update();
        if (auto model = weak.lock()) model->activateSidebarMode(*mode);
    });
}

bool SidebarModeBarView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (auto mode = modeAt(help->pos(), 0)) {
            for (const SidebarModeBarItem &item : SidebarModeBar::items())
                if (item.mode == *mode) QToolTip::showText(help->globalPos(), QString::fromStdString(item.toolTip()), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    // The fill, accent and icon colours depend on whether the window is active, so both changes
    // need a repaint.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) update();
    return QWidget::event(event);
}

void SidebarModeBarView::dragEnterEvent(QDragEnterEvent *event)
{
    // Taken so that the moves arrive; a drop is never accepted here.
    event->accept();
    m_model->springLoadHover(modeAt(event->position(), 0));
}

void SidebarModeBarView::dragMoveEvent(QDragMoveEvent *event)
{
    // Between or outside the buttons this passes none, which tells the model the drag rests on no
    // button.
    m_model->springLoadHover(modeAt(event->position(), 0));
    event->ignore();
}

void SidebarModeBarView::dragLeaveEvent(QDragLeaveEvent *) { m_model->springLoadCancel(); }

void SidebarModeBarView::dropEvent(QDropEvent *event)
{
    // A delivered drop is not followed by a leave event, so the hover has to be ended here as
    // well.
    m_model->springLoadCancel();
    event->ignore();
}

} // namespace tamb
