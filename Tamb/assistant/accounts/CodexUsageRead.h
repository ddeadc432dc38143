#pragma once

#include <optional>
#include <string>

#include "assistant/accounts/AccountUsageStore.h"

namespace tamb {

class CodexServerPool;

// A Codex account's usage read for the usage store: "account/rateLimits/read"
// on the server of (home, runner key), borrowed from the pool and closed
// afterwards unless something else keeps it. Runs on the subprocess queue
// and answers on the main thread: the reading; a failed reading (no
// answer) when the server cannot be had or does not answer; nothing when
// the answer has no rate limits. The pool must outlive the read.
AccountUsageStore::Read codexUsageRead(CodexServerPool &pool, const std::optional<std::string> &home, const std::string &runnerKey,
                                       const std::string &accountID);

} // namespace tamb
