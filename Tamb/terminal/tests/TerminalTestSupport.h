#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "foundation/testing/EventLoop.h"

namespace tamb::testing {

// The claude terminal integration scripts, installed once into a private folder.
const std::string &integrationFolder();

} // namespace tamb::testing
