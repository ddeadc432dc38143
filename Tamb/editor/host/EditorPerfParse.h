#pragma once

#include <memory>

#include "foundation/PerfParseBenchmark.h"

namespace tamb::editor {

// The launch-time parse benchmark's editor: an editor text view of
// 1000 x 700 points in the 12-point monospaced system font, and the
// editor's syntax colouring made over it, waited for until the whole text
// is parsed and coloured. Main thread, with an application object.
std::unique_ptr<PerfParseEditor> makePerfParseEditor();

} // namespace tamb::editor
