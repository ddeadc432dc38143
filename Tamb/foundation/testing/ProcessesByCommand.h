#pragma once

// The processes a test looks for by what their command line says, or by
// the group they are in.

#include <string>
#include <vector>

namespace tamb::testing {

// The processes whose command line holds `text`, this one among them when
// it does. A process that ends while its line is read is left out: the
// read then fails with ESRCH, which a stream would throw for.
std::vector<int> processesWhoseCommandHolds(const std::string &text);

// The live processes of the process group `group` (a zombie is left out:
// it has ended, only its parent has not read its end yet).
std::vector<int> liveMembersOfGroup(int group);

} // namespace tamb::testing
