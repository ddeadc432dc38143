#pragma once

#include <tree_sitter/api.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tamb::syntax {

// A parse that stops once it has spent its share of the calling thread's
// processor time. Error recovery over a long text can take seconds for
// each reparse (an unclosed bracket near the top of a large Python file
// leaves everything after it to be recovered), so a parse run where a key
// waits on it goes no further than its budget; the text is then parsed in
// the background instead. Processor time, not the wall clock: a thread the
// machine set aside for a while has not spent its budget.
//
// Gives no tree when the budget ran out (or the parse failed), and leaves
// the parser ready for another text either way.
TSTree *parseWithinBudget(TSParser *parser, const TSTree *oldTree, TSInput input, std::chrono::microseconds budget);

// A parse that gives up as soon as `latest` moves past `generation`: a
// background parse that a newer text overtook stops instead of running on
// to be thrown away. No tree when it gave up.
TSTree *parseUnlessOvertaken(TSParser *parser, const TSTree *oldTree, TSInput input, const std::atomic<int64_t> &latest,
                             int64_t generation);

} // namespace tamb::syntax
