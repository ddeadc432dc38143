#pragma once

// A child of the test process that ends with it, however it ends: a test
// killed by its runner's time limit, or by a signal, runs no exit handler
// and would leave what it started running. The kernel sends the signal when
// the thread that started the child ends, so such children belong to the
// test's main thread.

#include "foundation/Spawn.h"

#include <utility>

namespace tamb::testing {

// `request` run through setpriv, which asks for SIGTERM at the starting
// thread's end and then runs the program itself, in the same process.
inline SpawnRequest endingWithTheTest(SpawnRequest request)
{
    request.arguments.insert(request.arguments.begin(), {"--pdeathsig", "TERM", "--", request.executable});
    request.executable = "setpriv";
    return request;
}

} // namespace tamb::testing
