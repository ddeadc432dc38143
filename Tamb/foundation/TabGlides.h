#pragma once

namespace tamb {

// The tab-bar glides running in the process: work that would stutter them
// (a transcript's lazy backfill) waits while one runs. Counts the glides, so
// the first to stop does not clear it while another still runs. Main thread
// only.
namespace TabGlides {

void started();
void stopped();
int running();

} // namespace TabGlides

} // namespace tamb
