/*
 * Paces the backfill with one single-shot timer: each step has to arm the next, through stepAgain
 * or rowsStepEnded, or the backfill ends.
 */
#include "assistant/ui/transcript/view/BackfillPacing.h"

#include "assistant/ui/transcript/TranscriptPlace.h"

#include <QTimer>

namespace tamb {

BackfillPacing::BackfillPacing(QObject *owner, std::function<void()> stepFired) : m_timer(new QTimer(owner))
{
    m_timer->setSingleShot(true);
    // With the owner as context, the callback is dropped once the owner is destroyed.
    QObject::connect(m_timer, &QTimer::timeout, owner, std::move(stepFired));
}

bool BackfillPacing::pending() const { return m_timer->isActive() || m_waiting; }

void BackfillPacing::start(double now)
{
    m_waiting = false;
    m_lastRefresh = now;
    m_timer->start(int(LazyWindow::startDelaySeconds * 1000));
}

// The waiting flag stays as it is, so pending() can still be true after a stop.
void BackfillPacing::stop() { m_timer->stop(); }

void BackfillPacing::stepAgain() { m_timer->start(int(LazyWindow::stepSeconds * 1000)); }

bool BackfillPacing::takeRefresh()
{
    if (!m_refreshDue) return false;
    m_refreshDue = false;
    return true;
}

void BackfillPacing::rowsStepEnded(double now)
{
    // The flag set here is taken by a later step, through takeRefresh.
    if (now - m_lastRefresh > LazyWindow::refreshSeconds) {
        m_lastRefresh = now;
        m_refreshDue = true;
    }
    stepAgain();
}

} // namespace tamb
