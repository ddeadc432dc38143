#pragma once

#include <string>

namespace tamb {

// A time of day in the short style of the user's current locale, without
// the date: how rows, notices and descriptions show times.
std::string shortTimeText(double unixSeconds);

} // namespace tamb
