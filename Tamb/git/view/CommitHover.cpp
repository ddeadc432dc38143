/*
 * Takes one hovered commit hash from a resting pointer to a card and back to nothing. hover()
 * records the reference in m_target and starts the wait, dwellFired() asks the cache,
 * lookupFinished() drops answers for a reference that is no longer current, and show() builds the
 * popup. While a target is set, a filter on the application watches mouse, key and wheel events
 * and decides whether the card stays. The ways out end in dismiss(), which resets target, timers,
 * popup and filter together.
 */
#include "git/view/CommitHover.h"

#include "foundation/view/PopoverAdjusters.h"
#include "git/CommitLookupCache.h"
#include "git/view/CommitCard.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/view/ObjectKinds.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <QWidget>

#include <chrono>

namespace tamb {

namespace {

// Calls `fired` on `hover` on the main queue after `milliseconds` of `clock`,
// unless the hover is gone by then.
template <typename Fired>
std::shared_ptr<WorkItem> firesLater(CommitHover *hover, int milliseconds, Fired fired, Clock *clock)
{
    QPointer<CommitHover> self(hover);
    return mainQueue().asyncAfter(
        std::chrono::milliseconds(milliseconds),
        [self, fired] {
            if (self) (self.data()->*fired)();
        },
        clock);
}

} // namespace

CommitHover::CommitHover(std::unique_ptr<CommitLookupCache> cache, Clock *clock)
    : m_cache(cache ? std::move(cache) : std::make_unique<CommitLookupCache>()), m_clock(clock ? clock : &Clock::system())
{
}

CommitHover::~CommitHover()
{
    dismiss();
}

CommitHover &CommitHover::shared()
{
    // Lives for the whole process, as the views that call it do.
    static CommitHover *hover = new CommitHover();
    return *hover;
}

bool CommitHover::isDwellPending() const { return m_dwellWork && !m_dwellWork->isCancelled(); }

bool CommitHover::isClosePending() const { return m_closeWork && !m_closeWork->isCancelled(); }

void CommitHover::hover(const std::string &sha, QWidget *view, CommitHoverSource source, const QRectF &rect)
{
    // Views may report the same reference on every move. The wait in progress then runs on instead
    // of starting over, and a target marked as a miss is not looked up again.
    if (m_target && m_target->view == view && m_target->sha == sha && m_target->rect == rect) {
        if (m_closeWork) m_closeWork->cancel();
        m_closeWork.reset();
        return;
    }
    // Must come before the new target is set, since dismiss() clears m_target and stops the
    // monitoring.
    dismiss();
    m_target = Target{sha, rect, view, std::move(source), false};
    setMonitoring(true);
    m_dwellWork = firesLater(this, dwellMilliseconds, &CommitHover::dwellFired, m_clock);
}

void CommitHover::dwellFired()
{
    // isDwellPending() goes by the pointer and the cancel flag, so the item that has just fired is
    // let go here.
    m_dwellWork.reset();
    if (!m_target || !m_target->view || !m_target->view->isVisible()) {
        dismiss();
        return;
    }
    QPointer<CommitHover> self(this);
    const Target asked = *m_target;
    QPointer<QWidget> askedView = asked.view;
    // The callback carries copies of what was asked, because m_target may have been cleared or
    // replaced when the answer comes.
    m_cache->resolve(asked.sha, asked.source.base, [self, sha = asked.sha, rect = asked.rect, askedView](std::optional<BlameCommit> commit) {
        if (self) self->lookupFinished(std::move(commit), sha, rect, askedView);
    });
}

void CommitHover::lookupFinished(std::optional<BlameCommit> commit, const std::string &sha, const QRectF &rect, QWidget *view)
{
    // If the pointer went from hash A to hash B during the lookup, A's answer fails this test and
    // B's wait goes on. A view destroyed meanwhile is null on both sides and passes, and show()
    // then dismisses.
    if (!m_target || m_target->sha != sha || m_target->view != view || m_target->rect != rect) return;
    if (!commit) {
        m_target->isMiss = true;
        return;
    }
    show(*commit);
}

void CommitHover::show(const BlameCommit &commit)
{
    QWidget *view = m_target ? m_target->view.data() : nullptr;
    if (!view || !view->isVisible()) {
        dismiss();
        return;
    }
    // The popup has no parent, so dismiss() has to delete it.
    auto *popover = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    // Showing the card never takes the keyboard from the editor or chat.
    popover->setAttribute(Qt::WA_ShowWithoutActivating);
    popover->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<CommitHover> self(this);
    const CommitHoverSource source = m_target->source;
    // The button's callback holds its own copies of commit and source: dismiss() runs first and
    // clears m_target and m_shownCommit, and `open` is called after it.
    layout->addWidget(new CommitCard(commit,
                                     [self, commit, source] {
                                         if (self) self->dismiss();
                                         if (source.open) source.open(commit);
                                     },
                                     popover));
    // The height must be known before the move: with the reference at y 500 and a card 120 high,
    // the top is asked for at 380.
    popover->adjustSize();
    // Above the reference.
    const QPoint topLeft = view->mapToGlobal(m_target->rect.topLeft().toPoint());
    popover->move(keptOnWindow(QPoint(topLeft.x(), topLeft.y() - popover->height()), popover->size(), view));
    popover->show();
    watchKeyWindow(popover, view->window());
    m_popover = popover;
    m_shownCommit = commit;
}

void CommitHover::watchKeyWindow(QWidget *card, QWidget *owner)
{
    if (!card || !owner || !qApp) return;
    QObject::disconnect(m_keyObserver);
    QPointer<QWidget> weakCard(card);
    QPointer<QWidget> weakOwner(owner);
    m_keyObserver = connect(qApp, &QGuiApplication::focusWindowChanged, this, [weakCard, weakOwner](QWindow *focused) {
        if (!weakCard || !focused || focused != weakCard->windowHandle()) return;
        // A click into the card activates it for its button; anything
        // else gives the keyboard back to the editor or the chat.
        if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
        if (weakOwner) weakOwner->activateWindow();
    });
}

void CommitHover::dismiss()
{
    if (m_dwellWork) m_dwellWork->cancel();
    if (m_closeWork) m_closeWork->cancel();
    m_dwellWork.reset();
    m_closeWork.reset();
    QObject::disconnect(m_keyObserver);
    m_keyObserver = {};
    // Closed later: the card's own button may be what called us.
    if (m_popover) {
        m_popover->hide();
        m_popover->deleteLater();
    }
    m_popover = nullptr;
    m_shownCommit.reset();
    m_target.reset();
    setMonitoring(false);
}

void CommitHover::setMonitoring(bool on)
{
    if (on == m_monitoring || !qApp) return;
    m_monitoring = on;
    if (on) qApp->installEventFilter(this);
    else qApp->removeEventFilter(this);
}

bool CommitHover::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        // Only what reaches widgets (the web engine's render items take
        // these events too): a press or move is seen once per widget it
        // passes through, which changes nothing here.
        if (asWidget(watched)) handleEvent(watched, event);
        break;
    default:
        break;
    }
    return false; // nothing is swallowed
}

void CommitHover::handleEvent(QObject *receiver, QEvent *event)
{
    const QWidget *receiverWidget = static_cast<QWidget *>(receiver);
    const bool inCard = m_popover && receiverWidget->window() == m_popover.data();
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPointF global = static_cast<QMouseEvent *>(event)->globalPosition();
        if (inCard || pointerOnTarget(receiver, global)) {
            if (m_closeWork) m_closeWork->cancel();
            m_closeWork.reset();
        } else if (m_popover) {
            // With a card up, leaving gets a delay so the pointer can cross the gap to the card.
            // During the wait or the lookup there is no card to reach, and the target is dropped
            // at once.
            scheduleClose();
        } else {
            dismiss();
        }
        break;
    }
    case QEvent::KeyPress:
    case QEvent::Wheel:
        dismiss();
        break;
    case QEvent::MouseButtonPress:
        if (!inCard) dismiss();
        break;
    default:
        break;
    }
}

bool CommitHover::pointerOnTarget(QObject *receiver, const QPointF &globalPosition) const
{
    if (!m_target || !m_target->view || !m_target->view->isVisible()) return false;
    const QWidget *view = m_target->view;
    // A window lying over the reference may receive the move at the same screen position, which
    // does not count as being on it.
    if (receiver && static_cast<QWidget *>(receiver)->window() != view->window()) return false;
    const QPointF local = view->mapFromGlobal(globalPosition);
    return m_target->rect.adjusted(-1, -1, 1, 1).contains(local);
}

void CommitHover::scheduleClose()
{
    // Further moves outside keep the first deadline; restarting it each time would hold the card
    // open as long as the pointer moved.
    if (isClosePending()) return;
    m_closeWork = firesLater(this, closeMilliseconds, &CommitHover::closeFired, m_clock);
}

void CommitHover::closeFired()
{
    m_closeWork.reset();
    // The pointer can sit on the card without sending a move, so its real position is checked and
    // the wait repeated. The reset above matters here, as scheduleClose() does nothing while a
    // close is pending.
    if (m_popover && m_popover->isVisible() && m_popover->frameGeometry().contains(QCursor::pos())) {
        scheduleClose();
        return;
    }
    dismiss();
}

} // namespace tamb
