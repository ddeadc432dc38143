#pragma once

#include <chrono>

namespace tamb {

// How long a selection made while an arrow key is held waits before it
// loads what it selected (a file, a commit's files): the desktop's
// key-repeat interval plus 0.03 s, so that the next repeat comes first,
// between 0.06 and 0.25 s. An interval that is not a finite number counts
// as none.
double keyRepeatSettleSeconds(double repeatInterval);
std::chrono::milliseconds keyRepeatSettleDelay(double repeatInterval);

} // namespace tamb
