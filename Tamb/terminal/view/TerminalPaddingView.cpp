#include "terminal/view/TerminalPaddingView.h"

#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalModel.h"
#include "terminal/view/LaunchTrimmedTerminalView.h"

#include <QMouseEvent>
#include <QPointer>

#include <cmath>

namespace tamb {

TerminalPaddingView::TerminalPaddingView(LaunchTrimmedTerminalView *terminalView, double sideInset, double contentTopInset,
                                         QWidget *parent, Clock *clock)
    : QWidget(parent), m_terminalView(terminalView), m_sideInset(sideInset), m_contentTopInset(contentTopInset),
      m_clock(clock ? *clock : Clock::system())
{
    m_terminalView->setParent(this);
    std::weak_ptr<bool> alive = m_alive;
    m_terminalView->model().setOutputObserver("park", [this, alive] {
        if (alive.lock()) reposition();
    });
}

TerminalPaddingView::~TerminalPaddingView()
{
    if (m_pendingResize) m_pendingResize->cancel();
    if (m_pendingShellRedraw) m_pendingShellRedraw->cancel();
    m_terminalView->model().removeOutputObserver("park");
    m_terminalView->model().removeOutputObserver("resize");
    m_terminalView->model().removeInputObserver("resize");
}

double TerminalPaddingView::now() const
{
    return std::chrono::duration<double>(m_clock.now().time_since_epoch()).count();
}

std::shared_ptr<WorkItem> TerminalPaddingView::later(double seconds, void (TerminalPaddingView::*step)())
{
    std::weak_ptr<bool> alive = m_alive;
    return m_clock.schedule(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)), mainQueue(),
                            [this, alive, step] {
                                if (alive.lock()) (this->*step)();
                            });
}

void TerminalPaddingView::setContentTopInset(double inset)
{
    if (storeIfChanged(m_contentTopInset, inset)) layoutTerminal();
}

TerminalTargetFrame TerminalPaddingView::targetFrame() const
{
    return TerminalPaddingLayout::targetFrame(width(), height(), m_terminalView->cellWidth(), m_terminalView->cellHeight(), m_sideInset,
                                              m_contentTopInset, TerminalPaddingLayout::pinnedToBottom(m_terminalView->model()));
}

void TerminalPaddingView::resizeEvent(QResizeEvent *) { layoutTerminal(); }
void TerminalPaddingView::showEvent(QShowEvent *) { layoutTerminal(); }

bool TerminalPaddingView::laidOut() const
{
    // A widget that nobody has resized still has Qt's default size.
    return isVisible() && testAttribute(Qt::WA_Resized);
}

void TerminalPaddingView::mousePressEvent(QMouseEvent *event)
{
    const QPointF inTerminal = event->position() - QPointF(m_terminalView->pos());
    // What a click opens or activates can take this view's place in its
    // pane and free it (and the terminal view inside): nothing of either is
    // used after the call, and the call runs on a copy that outlives them.
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::ControlModifier) {
        m_terminalView->clearLinkHover();
        if (const auto open = m_terminalView->onCommandClick) open(inTerminal);
        return;
    }
    if (const auto activate = m_terminalView->onActivate) {
        const QPointer<TerminalPaddingView> alive = this;
        activate();
        if (!alive) return;
    }
    m_terminalView->setFocus(Qt::MouseFocusReason);
}

void TerminalPaddingView::layoutTerminal()
{
    if (!laidOut()) return;
    const TerminalTargetFrame frame = targetFrame();
    const QSize targetSize = QRectF(frame.x, frame.y, frame.width, frame.height).toRect().size();
    if (m_terminalView->rightInset() == frame.rightInset && m_terminalView->topInset() == m_contentTopInset &&
        m_terminalView->size() == targetSize) {
        reposition();
        return;
    }
    m_terminalView->clearLinkHover();
    if (m_pendingResize) m_pendingResize->cancel();
    m_pendingResize.reset();
    // The tick spares a running shell a new size at every step of a drag.
    // A shell not started yet hears of none: it starts at the size the
    // grid has then, which must be the pane's last, not one the pane left
    // within the tick (a new window places its panes a step at a time).
    const bool shellStarted = m_terminalView->model().driver().descriptor() >= 0;
    if (!shellStarted || !m_lastResizeAt || now() - *m_lastResizeAt >= resizeInterval) {
        m_lastResizeAt = now();
        applyResize(frame);
    } else {
        scheduleResize();
    }
}

void TerminalPaddingView::reposition()
{
    if (m_pendingResize || m_pendingShellRedraw) return;
    const TerminalTargetFrame frame = targetFrame();
    const QRect target = QRectF(frame.x, frame.y, frame.width, frame.height).toRect();
    if (m_terminalView->size() != target.size() || m_terminalView->pos() == target.topLeft()) return;
    m_terminalView->clearLinkHover();
    m_terminalView->move(target.topLeft());
}

void TerminalPaddingView::scheduleResize()
{
    if (m_pendingResize) m_pendingResize->cancel();
    m_pendingResize = later(resizeInterval, &TerminalPaddingView::resizeTick);
}

void TerminalPaddingView::resizeTick()
{
    m_pendingResize.reset();
    if (!laidOut()) return; // showing it again lays it out
    m_lastResizeAt = now();
    applyResize(targetFrame());
}

void TerminalPaddingView::applyResize(const TerminalTargetFrame &frame)
{
    if (m_pendingShellRedraw) m_pendingShellRedraw->cancel();
    m_pendingShellRedraw.reset();
    m_terminalView->model().removeOutputObserver("resize");
    m_terminalView->model().removeInputObserver("resize");
    if (programHoldsTerminal()) {
        const double cellWidth = m_terminalView->cellWidth(), cellHeight = m_terminalView->cellHeight();
        const int columns = int(std::max(frame.width - frame.rightInset, 0.0) / cellWidth);
        const int rows = int(std::max(frame.height - m_contentTopInset, 0.0) / cellHeight);
        if (columns > 0 && rows > 0 && m_terminalView->model().setPTYSize(columns, rows)) {
            deferGridResize();
            return;
        }
    }
    applyAtOnce(frame);
}

void TerminalPaddingView::applyAtOnce(const TerminalTargetFrame &frame)
{
    m_terminalView->applyFrame(QRectF(frame.x, frame.y, frame.width, frame.height), m_contentTopInset, frame.rightInset);
}

bool TerminalPaddingView::programHoldsTerminal() const
{
    const TerminalModel &model = m_terminalView->model();
    if (!model.emulator().shellIntegration().promptMarkRow) return true;
    const PseudoTerminal &driver = model.driver();
    if (driver.descriptor() < 0 || driver.shellPid() < 1) return false;
    const pid_t group = driver.foregroundProcessGroup();
    return group >= 1 && group != driver.shellPid();
}

void TerminalPaddingView::deferGridResize()
{
    std::weak_ptr<bool> alive = m_alive;
    m_terminalView->model().setOutputObserver("resize", [this, alive] {
        if (!alive.lock() || !m_pendingShellRedraw) return;
        m_pendingShellRedraw->cancel();
        m_pendingShellRedraw = later(redrawQuiet, &TerminalPaddingView::finishDeferredResize);
    });
    // What goes to the program now is answered at its new size (a key's
    // echo wraps at the new width): the grid takes that size first.
    m_terminalView->model().setInputObserver("resize", [this, alive] {
        if (alive.lock() && m_pendingShellRedraw) finishDeferredResize();
    });
    m_pendingShellRedraw = later(redrawDeadline, &TerminalPaddingView::finishDeferredResize);
}

void TerminalPaddingView::finishDeferredResize()
{
    if (m_pendingShellRedraw) m_pendingShellRedraw->cancel();
    m_pendingShellRedraw.reset();
    m_terminalView->model().removeOutputObserver("resize");
    m_terminalView->model().removeInputObserver("resize");
    if (!laidOut()) return;
    m_lastResizeAt = now();
    applyAtOnce(targetFrame());
}

} // namespace tamb
