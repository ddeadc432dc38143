/*
 * Turns self-repair reports from the two C hooks into test failures, or collects them while an
 * ExpectedSelfRepairs lives. Both hooks feed observe(), which decides by the mutex-guarded flags
 * in State.
 */
#include "foundation/testing/SelfRepairs.h"

#include <gtest/gtest.h>

#include <mutex>

namespace tamb::testing {

namespace {

struct State {
    std::mutex lock;
    bool installed = false;
    bool expecting = false;
    std::vector<std::string> reports;
};

State &state()
{
    static State *shared = new State; // never destroyed: reports may come late in exit
    return *shared;
}

void observe(const std::string &report)
{
    State &shared = state();
    {
        std::lock_guard guard(shared.lock);
        // Reports made before installSelfRepairCheck() are dropped.
        if (!shared.installed) return;
        if (shared.expecting) {
            shared.reports.push_back(report);
            return;
        }
    }
    // Runs after the guard is gone: a report made while the failure is recorded would otherwise
    // block on this non-recursive mutex.
    ADD_FAILURE() << "self-repair in a test (a fault the repair would hide): " << report;
}

} // namespace

ExpectedSelfRepairs::ExpectedSelfRepairs()
{
    std::lock_guard guard(state().lock);
    state().expecting = true;
    state().reports.clear();
}

ExpectedSelfRepairs::~ExpectedSelfRepairs()
{
    std::lock_guard guard(state().lock);
    state().expecting = false;
    state().reports.clear();
}

// Returns a copy made under the lock, so later reports do not change it.
std::vector<std::string> ExpectedSelfRepairs::reports() const
{
    std::lock_guard guard(state().lock);
    return state().reports;
}

void installSelfRepairCheck()
{
    std::lock_guard guard(state().lock);
    state().installed = true;
}

} // namespace tamb::testing

// The hooks the libraries look for (declared weak there).
extern "C" void tambSelfRepairObserved(const char *category, const char *what)
{
    tamb::testing::observe(std::string(category) + ": " + what);
}

extern "C" void wordloomSelfRepairObserved(const char *what)
{
    tamb::testing::observe(std::string("WordloomTextView: ") + what);
}
