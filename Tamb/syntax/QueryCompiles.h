#pragma once

namespace tamb::syntax {

// Where the queries of a language not compiled yet are compiled when a
// highlighter is made or given another language: here, waiting for them (a
// text no window shows, a caller that colours at once), or on a worker while
// the view shows its text plain, coloured once they land (a window's editor:
// a compile on the main thread stalls the window).
enum class QueryCompiles { Here, OnAWorker };

} // namespace tamb::syntax
