#pragma once

#include <optional>
#include <string>

#include "agents/AgentRunner.h"
#include "agents/AssistantCredential.h"
#include "assistant/accounts/CodexModelCatalog.h"

namespace tamb {

class CodexServerPool;

// The model catalog's fetch for one account: its server (home and runner)
// is borrowed from the pool for the fetch, on a thread of the subprocess
// queue, and left to the idle sweep afterwards (or, with `closeWhenDone`,
// closed at once unless something else keeps it); the outcome comes back on
// the main thread.
CodexModelCatalog::Fetch codexLineupFetch(CodexServerPool &pool, const std::optional<std::string> &home,
                                          const AssistantCredential &credential, const AgentRunner &runner,
                                          const std::string &accountID, bool closeWhenDone = false);

} // namespace tamb
