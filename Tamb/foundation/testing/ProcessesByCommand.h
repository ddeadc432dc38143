#pragma once

// The processes a test looks for by what their command line says.

#include <string>
#include <vector>

namespace tamb::testing {

// The processes whose command line holds `text`, this one among them when
// it does. A process that ends while its line is read is left out: the
// read then fails with ESRCH, which a stream would throw for.
std::vector<int> processesWhoseCommandHolds(const std::string &text);

} // namespace tamb::testing
