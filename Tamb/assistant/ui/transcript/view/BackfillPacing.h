#pragma once

#include <functional>

class QObject;
class QTimer;

namespace tamb {

// The pace of a transcript's backfill, which measures the rows a long
// chat's first reload left out, in short steps: the first a moment after
// the window was measured, the next a step later. A refresh of the picture
// (the rows measured so far taken in) is due a while after the last and is
// a step of its own. The backfill waits, to be taken up again, while the
// view is off screen or a live resize runs. Main thread.
class BackfillPacing {
public:
    // The timer is the owner's child.
    BackfillPacing(QObject *owner, std::function<void()> stepFired);

    // A step is on its way, or the backfill waits to be taken up again.
    bool pending() const;
    bool waiting() const { return m_waiting; }
    // Starts (or restarts) the backfill at `now`.
    void start(double now);
    void stop();
    // The step cannot run now: the backfill waits to be taken up again.
    void wait() { m_waiting = true; }
    // Another step a step's time later.
    void stepAgain();
    // Whether this step is the picture's refresh (which it takes).
    bool takeRefresh();
    // A step of rows ended at `now`: a refresh comes due once a while
    // passed since the last; the next step follows.
    void rowsStepEnded(double now);
    // A step of rows runs now.
    bool inStep() const { return m_inStep; }
    void setInStep(bool in) { m_inStep = in; }

private:
    QTimer *m_timer = nullptr;
    bool m_waiting = false;
    double m_lastRefresh = 0;
    bool m_refreshDue = false;
    bool m_inStep = false;
};

} // namespace tamb
