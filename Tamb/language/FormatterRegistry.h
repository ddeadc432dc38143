#pragma once

#include <vector>

#include "language/FormatState.h"

namespace tamb {

// The formatters the editor knows: each applies to its file types only in
// a project that carries the tool's configuration file (so no file is
// rewritten in a style its project never chose), and only when its program
// is installed there or on PATH.
namespace FormatterRegistry {

// prettier (web and markup files), clang-format (C family), rustfmt (Rust).
const std::vector<FormatTool> &builtIn();

} // namespace FormatterRegistry

} // namespace tamb
