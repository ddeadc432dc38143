#pragma once

#include <optional>
#include <string>

#include "assistant/ui/background/BackgroundWork.h"

namespace tamb {

// A running task's status line at `now`: its figures, how long it has run,
// the last tool it used (an MCP tool as "Server ▸ Tool") and its sub-agent
// type when neither the headline nor an earlier label says them already,
// then "Stopping…" while a stop is asked; parts joined by " · ". None when
// there is nothing to say.
std::optional<std::string> statusLine(const AssistantBackgroundTask &task, Date now, bool stopping);

} // namespace tamb
