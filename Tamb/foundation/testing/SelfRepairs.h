#pragma once

#include <string>
#include <vector>

namespace tamb::testing {

// In tests a self-repair is a fault: the shared test main makes every
// report (Tamb's reportSelfRepair, the engine's wordloom::reportSelfRepair)
// fail the running test, naming what was repaired.
//
// A test that breaks the state on purpose, to see it repaired, holds an
// ExpectedSelfRepairs: while it lives, reports are collected instead, and
// the test checks them. Scopes do not nest.
class ExpectedSelfRepairs {
public:
    ExpectedSelfRepairs();
    ~ExpectedSelfRepairs();
    ExpectedSelfRepairs(const ExpectedSelfRepairs &) = delete;
    ExpectedSelfRepairs &operator=(const ExpectedSelfRepairs &) = delete;

    // "<category>: <what>", in the order reported.
    std::vector<std::string> reports() const;
    std::size_t count() const { return reports().size(); }
};

// Called once by the shared test main.
void installSelfRepairCheck();

} // namespace tamb::testing
