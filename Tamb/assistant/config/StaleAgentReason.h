#pragma once

#include <string>

#include "assistant/accounts/CLIUpdateCheck.h"

namespace tamb {

class AssistantModelCatalog;

// Why updating a stale agent matters, naming the models of `catalog` that
// need a newer agent than the installed one.
std::string staleAgentReason(const CLIUpdateCheck::Staleness &stale, bool nameTheChannel, const AssistantModelCatalog &catalog);

} // namespace tamb
