/*
 * Shows and hides the quick open card inside a workspace window and passes the keyboard focus to
 * it and back. Requests arrive through the hook that install() sets on the model; Escape and
 * clicks outside go to the model as dismissals, and the panel hides itself directly only when the
 * model is gone. m_dismissing stays true from hide() to the next show(), which makes a repeated
 * hide() harmless. The window's event filter stays from the first show on, the application's only
 * while the card is shown.
 */
#include "workspace-tools/quick-open/view/QuickOpenPanel.h"

#include "foundation/view/ObjectKinds.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "workspace-tools/quick-open/view/QuickOpenView.h"
#include "workspace-tools/quick-open/view/QuickOpenWorkspace.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <cmath>

namespace tamb {

// The window owns the panel as its QObject parent; the model is held weakly, so the panel does not
// keep it alive.
QuickOpenPanel::QuickOpenPanel(std::shared_ptr<QuickOpenWorkspace> model, QWidget *window) : QObject(window), m_model(model), m_window(window) {}

QuickOpenPanel::~QuickOpenPanel()
{
    // Matters when the panel is destroyed while shown, as hide() has not taken the filter off
    // then.
    qApp->removeEventFilter(this);
}

void QuickOpenPanel::install(const std::shared_ptr<QuickOpenWorkspace> &model, QWidget *window)
{
    // The model keeps the hook, so a strong pointer to the model inside it would be a cycle that
    // never frees it.
    std::weak_ptr<QuickOpenWorkspace> weak = model;
    QPointer<QWidget> host(window);
    // A std::function can be copied; the shared slot lets the copies use one panel, and the
    // QPointer in it turns null when the window deletes the panel.
    auto panel = std::make_shared<QPointer<QuickOpenPanel>>();
    model->setQuickOpenPanel([weak, host, panel](bool show) {
        if (!show) {
            if (*panel) (*panel)->hide();
            return;
        }
        auto strong = weak.lock();
        if (!strong || !host) return;
        if (!*panel) *panel = new QuickOpenPanel(strong, host);
        (*panel)->show();
    });
}

// A card 460 wide in a window of 1000 by 800 goes to x 270, y 64.
QPoint QuickOpenPanel::placement(const QSize &window, const QSize &card)
{
    const double left = std::round((window.width() - card.width()) * 0.5);
    const double top = std::round(0.08 * window.height());
    return QPoint(int(left), int(top));
}

bool QuickOpenPanel::isShown() const { return m_view && m_view->isVisible() && !m_dismissing; }

void QuickOpenPanel::show()
{
    auto model = m_model.lock();
    if (!model || !m_window) return;
    if (!m_view) {
        std::weak_ptr<QuickOpenWorkspace> weak = model;
        m_view = new QuickOpenView(
            model->quickOpenState(),
            [weak] {
                if (auto strong = weak.lock()) strong->chooseQuickOpenRow();
            },
            [this] { closeFromView(); }, cardWidth, m_window);
        auto *shadow = new QGraphicsDropShadowEffect(m_view);
        shadow->setBlurRadius(28);
        shadow->setOffset(0, 8);
        shadow->setColor(QColor(0, 0, 0, 90));
        m_view->setGraphicsEffect(shadow);
        m_window->installEventFilter(this);
    }
    // Focus already inside the card is not recorded: a second show() would otherwise make the card
    // its own lender and lose the widget to return to.
    if (QWidget *focus = QApplication::focusWidget(); focus && focus->window() == m_window->window() && !m_view->isAncestorOf(focus))
        m_previousFocus = focus;
    m_dismissing = false;
    // Sized and placed before it is shown, so the card does not appear at an old place first.
    m_view->adjustSize();
    reposition();
    m_view->show();
    m_view->raise();
    qApp->installEventFilter(this);
    m_view->field()->setFocus(Qt::OtherFocusReason);
}

void QuickOpenPanel::hide()
{
    if (!m_view || m_dismissing) return;
    m_dismissing = true;
    qApp->removeEventFilter(this);
    // Read before the card is hidden, since hiding a widget takes the focus away from it.
    QWidget *focus = QApplication::focusWidget();
    const bool heldKeys = focus && (focus == m_view || m_view->isAncestorOf(focus));
    m_view->hide();
    // Like a panel over its window: the window's own focus comes back,
    // unless a click already put it somewhere.
    if (heldKeys && m_previousFocus && m_previousFocus->isVisible()) m_previousFocus->setFocus(Qt::OtherFocusReason);
}

void QuickOpenPanel::reposition()
{
    if (!m_view || !m_window) return;
    const QSize card = m_view->sizeHint();
    if (card.width() <= 1 || card.height() <= 1) return;
    m_view->setGeometry(QRect(placement(m_window->size(), card), card));
}

void QuickOpenPanel::closeFromView()
{
    if (auto model = m_model.lock()) model->dismissQuickOpen(true);
    else hide();
}

// Returns false throughout: the filter only watches, and a click that closes the card still
// reaches the widget under it.
bool QuickOpenPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        reposition();
        return false;
    }
    if (m_view && watched == m_view && event->type() == QEvent::Resize) return false;
    if (event->type() == QEvent::MouseButtonPress && isShown()) {
        // A click into the window outside the card closes quick open; the
        // focus stays where the click puts it.
        auto *widget = asWidget(watched);
        if (widget && m_window && widget->window() == m_window->window() && !m_view->isAncestorOf(widget) && widget != m_view) {
            if (auto model = m_model.lock()) model->dismissQuickOpen(false);
            else hide();
        }
    }
    if (event->type() == QEvent::LayoutRequest && watched == m_view) reposition();
    return false;
}

} // namespace tamb
