#pragma once

#include <vector>

#include "assistant/codex/CodexApprovals.h"
#include "foundation/JSONValue.h"

namespace tamb {

// The application's in-process agent tools as a Codex thread sees them: the
// definitions sent as "dynamicTools" when a thread starts, and the runner
// that answers the server's "item/tool/call". The tools live with the MCP
// server subsystem, above this library, which installs them at start-up.
struct CodexAgentTools {
    std::vector<JSONValue> dynamicTools;
    CodexToolRunner run;
};

// Any thread. Replaces what was installed before; an empty set takes the
// tools away (a thread then starts with an empty "dynamicTools" and a call
// is answered as an unavailable tool).
void installCodexAgentTools(CodexAgentTools tools);
CodexAgentTools codexAgentTools();

} // namespace tamb
