#pragma once

#include <string>

#include "foundation/JSONValue.h"

namespace tamb {
class AppModel;
}

namespace tamb::shell {

// What Help › Copy Diagnostics puts on the clipboard: four build lines,
// then, when the window's chat shows a transcript with rows, what its
// transcript reports of its scroll place, widths, ink and heights.
std::string buildInfoLines();
// The transcript section for a transcript's diagnostics report; empty
// when the report names no rows.
std::string transcriptDiagnosticsSection(const JSONValue &report);
std::string diagnosticsText(const AppModel *model);

} // namespace tamb::shell
