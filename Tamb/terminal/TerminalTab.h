#pragma once

#include <memory>

namespace tamb {

class TerminalSession;
class TerminalTabSession;

// A terminal tab holds its session through the tab model's narrow view of
// it; these two functions go between that view and the session itself.

// The tab-side view of `session`, which it keeps alive.
std::shared_ptr<TerminalTabSession> makeTerminalTabSession(std::shared_ptr<TerminalSession> session);
// The session behind a tab-side view made by makeTerminalTabSession; null
// for any other.
std::shared_ptr<TerminalSession> terminalSessionOf(const TerminalTabSession *tabSession);

} // namespace tamb
