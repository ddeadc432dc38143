/*
 * Runs a tree-sitter parse with a progress callback that can stop it, either on processor time
 * spent or on a changed generation number. Each entry point puts its stop condition in a local
 * struct and passes its address as the payload, which stays valid because the parse returns before
 * the struct goes away.
 */
#include "syntax/ParseBudget.h"

#include <ctime>

namespace tamb::syntax {

namespace {

int64_t threadMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

struct Deadline {
    int64_t until = 0;
};

bool pastDeadline(TSParseState *state)
{
    // The clock counts the calling thread only, so the deadline must be set and checked on the
    // same thread.
    return threadMicroseconds() > static_cast<const Deadline *>(state->payload)->until;
}

struct Overtaken {
    const std::atomic<int64_t> *latest = nullptr;
    int64_t generation = 0;
};

bool overtaken(TSParseState *state)
{
    const auto *watch = static_cast<const Overtaken *>(state->payload);
    // Relaxed order is enough: only the number itself is compared, and no other data is read on
    // the strength of it.
    return watch->latest->load(std::memory_order_relaxed) != watch->generation;
}

TSTree *parseWith(TSParser *parser, const TSTree *oldTree, TSInput input, TSParseOptions options)
{
    TSTree *tree = ts_parser_parse_with_options(parser, oldTree, input, options);
    // A parse that stopped keeps its place for a resume with the same
    // text; the next parse here is of another one.
    if (!tree) ts_parser_reset(parser);
    return tree;
}

} // namespace

TSTree *parseWithinBudget(TSParser *parser, const TSTree *oldTree, TSInput input, std::chrono::microseconds budget)
{
    Deadline deadline{threadMicroseconds() + budget.count()};
    return parseWith(parser, oldTree, input, TSParseOptions{&deadline, pastDeadline});
}

TSTree *parseUnlessOvertaken(TSParser *parser, const TSTree *oldTree, TSInput input, const std::atomic<int64_t> &latest,
                             int64_t generation)
{
    Overtaken watch{&latest, generation};
    return parseWith(parser, oldTree, input, TSParseOptions{&watch, overtaken});
}

} // namespace tamb::syntax
