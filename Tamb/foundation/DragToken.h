#pragma once

#include <string>

namespace tamb {

// A random token made once per process, carried by every drag payload the
// application writes (tabs, sidebar rows), so a drop target can tell a
// payload dragged out of this process from one another program wrote.
// Thread-safe; the same token for the life of the process.
const std::string &dragProcessToken();

} // namespace tamb
