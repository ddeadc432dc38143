#pragma once

#include "foundation/Uuid.h"

#include <cstdint>

namespace tamb {

// A request to select and show a task in the Tasks list; each request
// has the previous one's seq + 1, so asking twice is two requests.
struct RunTaskReveal {
    Uuid id;
    int64_t seq = 0;
    friend bool operator==(const RunTaskReveal &, const RunTaskReveal &) = default;
};

} // namespace tamb
