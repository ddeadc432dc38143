#pragma once

#include "foundation/Date.h"

#include <string>

namespace tamb {

// A reset time as the usage rows show it, in the user's locale and time
// zone: the abbreviated weekday only when the reset is more than 20 hours
// after `now` ("Tue 3:45 PM"), else the time alone ("3:45 PM"), also for a
// time already past.
std::string formatUsageReset(Date reset, Date now);

} // namespace tamb
