#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tamb {

// The one log call of the assistant code (chat engine, agent back-ends,
// suggester, accounts): category "assistant", default level, credentials
// scrubbed first. Thread-safe.
void assistantLog(std::string_view message);

// Tests watch the assistant's log lines (already scrubbed). One observer at
// a time; an empty function removes it. The observer runs on the logging
// thread and must not log.
void setAssistantLogObserver(std::function<void(const std::string &)> observer);

} // namespace tamb
