#pragma once

#include "foundation/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace tamb {

// What a transcript view counts for its diagnostics report and the
// benchmarks: its reloads and how long they took, the in-place refreshes
// of a live message, the rows measured, the reveal's ticks, the reloads
// skipped, the hosted rows measured by kind, the large reads put together
// off the main thread or in a backfill step, and the longest backfill
// step. Counting changes nothing the reader sees. Main thread.
class TranscriptCounters {
public:
    struct HostedTiming {
        int64_t count = 0;
        double milliseconds = 0;
    };

    void fullReload() { ++m_fullReloads; }
    void inPlaceRefresh() { ++m_inPlaceRefreshes; }
    void rowMeasured() { ++m_rowsMeasured; }
    void revealTick() { ++m_revealTicks; }
    void skippedReload() { ++m_skippedReloads; }
    // A reload took `milliseconds`: the last, and the longest so far.
    void reloadTook(double milliseconds);
    void hostedMeasured(const std::string &kind, double milliseconds);
    void readPreparedOnWorkers() { ++m_readsPreparedOnWorkers; }
    void largeReadBuiltInBackfill() { ++m_largeReadsBuiltInBackfill; }
    void backfillStepTook(double milliseconds);

    const std::map<std::string, HostedTiming> &hostedByKind() const { return m_hostedByKind; }
    size_t readsPreparedOnWorkers() const { return m_readsPreparedOnWorkers; }
    size_t largeReadsBuiltInBackfill() const { return m_largeReadsBuiltInBackfill; }
    double longestBackfillStep() const { return m_longestBackfillStep; }

    // The counters' entries of the diagnostics report ("fullReloads",
    // "inPlaceRefreshes", "rowsMeasured", "revealTicks", "skippedReloads",
    // "perfHostedByKind" with each kind's "count" and "ms", "lastReloadMs",
    // "longestReloadMs").
    void report(JSONValue::Object &report) const;

private:
    int64_t m_fullReloads = 0;
    int64_t m_inPlaceRefreshes = 0;
    // Rows whose text was set to learn their height.
    int64_t m_rowsMeasured = 0;
    int64_t m_revealTicks = 0;
    int64_t m_skippedReloads = 0;
    std::map<std::string, HostedTiming> m_hostedByKind;
    double m_lastReloadMilliseconds = 0;
    double m_longestReloadMilliseconds = 0;
    size_t m_readsPreparedOnWorkers = 0;
    size_t m_largeReadsBuiltInBackfill = 0;
    double m_longestBackfillStep = 0;
};

} // namespace tamb
