#include "window/view/chrome/SidebarCanvasView.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>

#include "foundation/ChangedField.h"
#include "look/palette/EditorPalette.h"
#include "look/palette/SyntaxTheme.h"
#include "look/palette/SyntaxThemeObserver.h"
#include "look/palette/WindowCanvas.h"

namespace tamb {

SidebarFrameView::SidebarFrameView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebarFrame"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // It fills the whole column: a repaint of anything the sidebar shows
    // starts here, and the column, the split and the window take no part.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void SidebarFrameView::setFillColor(std::optional<QColor> colour)
{
    if (storeIfChanged(m_fillColor, std::move(colour))) update();
}

void SidebarFrameView::setCardFrame(const QRectF &frame)
{
    if (storeIfChanged(m_cardFrame, frame)) update();
}

void SidebarFrameView::setCardRadius(double radius)
{
    if (storeIfChanged(m_cardRadius, radius)) update();
}

void SidebarFrameView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The column's own ground, which the card's tint lies over: the
    // desktop's window colour (the sidebar material of the desktop).
    for (const QRect &rect : event->region()) painter.fillRect(rect, QApplication::palette(this).color(QPalette::Window));
    if (!m_fillColor || m_cardFrame.isEmpty()) return;
    // The bounds and the card's rounded rectangle, filled even-odd: what
    // lies outside the card.
    QPainterPath frame;
    frame.setFillRule(Qt::OddEvenFill);
    frame.addRect(QRectF(rect()));
    frame.addRoundedRect(m_cardFrame.translated(-QPointF(pos())), m_cardRadius, m_cardRadius);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(frame, *m_fillColor);
}

SidebarCanvasView::SidebarCanvasView(QWidget *column, DefaultsStore *defaults)
    : QWidget(column), m_frameView(new SidebarFrameView(column))
{
    setObjectName(QStringLiteral("sidebarCanvas"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Behind everything the column shows: the frame lowest, the card on it.
    lower();
    m_frameView->lower();
    m_themeObserver = std::make_unique<SyntaxThemeObserver>(
        std::vector<std::string>{std::string(SyntaxTheme::lightDefaultsKey), std::string(SyntaxTheme::darkDefaultsKey),
                                 std::string(SyntaxTheme::accentTokenKey)},
        [this] { applyColors(); }, defaults);
    layoutCard();
    applyColors();
}

SidebarCanvasView::~SidebarCanvasView() = default;

void SidebarCanvasView::applyColors()
{
    if (m_applying) return;
    m_applying = true;
    const bool dark = isDarkScheme(*this);
    if (SyntaxTheme::current(dark).background) {
        const QColor background = EditorPalette::background(dark);
        m_frameView->setFillColor(background);
        QColor tint = background;
        tint.setAlphaF(float(tintOpacity));
        m_tint = tint;
    } else {
        m_frameView->setFillColor(std::nullopt);
        m_tint.reset();
    }
    update();
    m_frameView->update();
    m_applying = false;
}

void SidebarCanvasView::layoutCard()
{
    QWidget *column = parentWidget();
    if (!column) return;
    QRect card = column->rect();
    // In full screen the card stops short of the column's top, leaving a
    // strip of frame above it.
    if (window() && window()->isFullScreen() && card.bottom() + 1 > fullScreenTopStrip)
        card.setTop(int(fullScreenTopStrip));
    m_frameView->setGeometry(column->rect());
    if (geometry() != card) setGeometry(card);
    m_frameView->setCardFrame(QRectF(geometry()));
    m_frameView->setCardRadius(cardRadius);
}

void SidebarCanvasView::paintEvent(QPaintEvent *)
{
    // The card: the editor background over the column's ground; its
    // corners are the frame's.
    if (!m_tint) return;
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), cardRadius, cardRadius);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(card, *m_tint);
}

void SidebarCanvasView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_frameView->setCardFrame(QRectF(geometry()));
}

void SidebarCanvasView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    m_frameView->setCardFrame(QRectF(geometry()));
}

void SidebarCanvasView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Light or dark, or the desktop's colours, changed.
    if (event->type() == QEvent::PaletteChange) applyColors();
}

bool SidebarCanvasView::event(QEvent *event)
{
    if (event->type() == QEvent::Show) {
        // The window it is shown in tells it of full screen.
        if (QWidget *top = window(); top && top != this && top != m_watchedWindow) {
            if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
            m_watchedWindow = top;
            top->installEventFilter(this);
        }
        layoutCard();
    }
    return QWidget::event(event);
}

bool SidebarCanvasView::eventFilter(QObject *watched, QEvent *event)
{
    // Into or out of full screen.
    if (watched == window() && event->type() == QEvent::WindowStateChange) layoutCard();
    return QWidget::eventFilter(watched, event);
}

} // namespace tamb
