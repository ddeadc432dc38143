/*
 * Keeps the latest pushed report for each document key and hands the pending ones to a taker
 * callback at a limited rate. put() and putBack() change the list under the lock, then run the
 * wake-up wakeLocked() returned once the lock is released. That work calls the taker on the queue
 * and then delivered(), which notes the time and arranges the next wake-up. m_indexByKey gives
 * each pending report's position in m_reports, so the two must change together.
 */
#include "language/DiagnosticsInbox.h"

#include <utility>

#include "foundation/Dispatch.h"

namespace tamb {

std::shared_ptr<DiagnosticsInbox> DiagnosticsInbox::create(Clock &clock, DispatchQueue &queue, Clock::Duration frame,
                                                           std::function<void(DiagnosticsInbox &)> wake)
{
    return std::shared_ptr<DiagnosticsInbox>(new DiagnosticsInbox(clock, queue, frame, std::move(wake)));
}

DiagnosticsInbox::DiagnosticsInbox(Clock &clock, DispatchQueue &queue, Clock::Duration frame,
                                   std::function<void(DiagnosticsInbox &)> wake)
    : m_clock(clock), m_queue(queue), m_frame(frame), m_wake(std::move(wake))
{
}

void DiagnosticsInbox::put(Report report)
{
    // A replaced list is freed after the lock is let go.
    std::vector<Diagnostic> replaced;
    std::function<void()> wake;
    {
        std::lock_guard guard(m_lock);
        if (const auto found = m_indexByKey.find(report.key); found != m_indexByKey.end()) {
            replaced = std::exchange(m_reports[found->second].diagnostics, std::move(report.diagnostics));
        } else {
            // The key is copied here before the next line moves the report away; size() is the
            // index the report is about to get.
            m_indexByKey.emplace(report.key, m_reports.size());
            m_reports.push_back(std::move(report));
        }
        wake = wakeLocked();
    }
    if (wake) wake();
}

std::vector<DiagnosticsInbox::Report> DiagnosticsInbox::take()
{
    std::lock_guard guard(m_lock);
    m_taken = true;
    m_indexByKey.clear();
    return std::exchange(m_reports, {});
}

void DiagnosticsInbox::delivered()
{
    std::function<void()> wake;
    {
        std::lock_guard guard(m_lock);
        // A taker that took nothing (its server gone) is not woken again.
        if (!std::exchange(m_taken, false)) return;
        // Both fields must be set before wakeLocked(): it returns nothing while m_woken is set,
        // and it counts the frame from m_lastTake.
        m_woken = false;
        m_lastTake = m_clock.now();
        wake = wakeLocked();
    }
    if (wake) wake();
}

void DiagnosticsInbox::putBack(std::vector<Report> reports)
{
    std::vector<Report> superseded;
    std::function<void()> wake;
    {
        std::lock_guard guard(m_lock);
        std::vector<Report> ordered;
        ordered.reserve(reports.size() + m_reports.size());
        for (Report &report : reports) {
            // The index still describes only the waiting reports here, so a key found in it means
            // a newer list arrived.
            if (m_indexByKey.contains(report.key)) superseded.push_back(std::move(report));
            else ordered.push_back(std::move(report));
        }
        for (Report &report : m_reports) ordered.push_back(std::move(report));
        m_reports = std::move(ordered);
        m_indexByKey.clear();
        for (size_t index = 0; index < m_reports.size(); ++index) m_indexByKey.emplace(m_reports[index].key, index);
        // Inside a delivery m_woken is still set, so this gives nothing and delivered() arranges
        // the wake-up instead.
        wake = wakeLocked();
    }
    if (wake) wake();
}

std::function<void()> DiagnosticsInbox::wakeLocked()
{
    if (m_woken || m_reports.empty()) return {};
    m_woken = true;
    Clock::Duration delay{0};
    if (m_lastTake) {
        // With a 16 ms frame and a delivery ended at 100, a call at 105 waits 11 ms, and one at
        // 130 does not wait.
        const Clock::TimePoint due = *m_lastTake + m_frame;
        if (const Clock::TimePoint now = m_clock.now(); due > now) delay = due - now;
    }
    // The weak pointer keeps queued work from extending the inbox's life; the locked one holds it
    // through both calls.
    std::function<void()> work = [weak = weak_from_this()] {
        if (const auto inbox = weak.lock()) {
            inbox->m_wake(*inbox);
            inbox->delivered();
        }
    };
    if (delay <= Clock::Duration::zero()) return [this, work = std::move(work)]() mutable { m_queue.async(std::move(work)); };
    return [this, delay, work = std::move(work)]() mutable { (void)m_clock.schedule(delay, m_queue, std::move(work)); };
}

} // namespace tamb
