/*
 * Keeps running totals and peaks of reload, measuring and backfill times, and writes most of them
 * into a caller's JSON object. The backfill peak and the two large-read counts are left out of
 * that object and are read through their getters.
 */
#include "assistant/ui/transcript/view/TranscriptCounters.h"

#include <algorithm>

namespace tamb {

void TranscriptCounters::reloadTook(double milliseconds)
{
    m_lastReloadMilliseconds = milliseconds;
    // Reloads of 30 ms and then 12 ms leave 12 as the last and 30 as the longest.
    m_longestReloadMilliseconds = std::max(m_longestReloadMilliseconds, milliseconds);
}

void TranscriptCounters::hostedMeasured(const std::string &kind, double milliseconds)
{
    // A kind's first measure creates its entry at zero, so measures of 3 ms and 5 ms give a count
    // of 2 and 8 ms in total.
    HostedTiming &timing = m_hostedByKind[kind];
    ++timing.count;
    timing.milliseconds += milliseconds;
}

void TranscriptCounters::backfillStepTook(double milliseconds) { m_longestBackfillStep = std::max(m_longestBackfillStep, milliseconds); }

void TranscriptCounters::report(JSONValue::Object &report) const
{
    report["fullReloads"] = JSONValue(m_fullReloads);
    report["inPlaceRefreshes"] = JSONValue(m_inPlaceRefreshes);
    report["rowsMeasured"] = JSONValue(m_rowsMeasured);
    report["revealTicks"] = JSONValue(m_revealTicks);
    report["skippedReloads"] = JSONValue(m_skippedReloads);
    JSONValue::Object hosted;
    for (const auto &[label, timing] : m_hostedByKind) {
        JSONValue::Object entry;
        entry["count"] = JSONValue(timing.count);
        entry["ms"] = JSONValue(timing.milliseconds);
        hosted[label] = JSONValue::object(std::move(entry));
    }
    report["perfHostedByKind"] = JSONValue::object(std::move(hosted));
    report["lastReloadMs"] = JSONValue(m_lastReloadMilliseconds);
    report["longestReloadMs"] = JSONValue(m_longestReloadMilliseconds);
}

} // namespace tamb
