#pragma once

// A live `claude` session for the fuzz targets: the stand-in agent of the
// Claude tests in its quiet scenario, so that every line the session reads
// comes from the fuzzer through the session's own line switch. Launched
// once, and again when a line closed it or it served many inputs (its
// state then starts fresh). Made once per process and never destroyed:
// at exit the session is closed, before the statics it uses are.

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ClaudeTestSupport.h"
#include "assistant/claude/CLISession.h"
#include "foundation/Clock.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::fuzzing {

class ClaudeFuzzSession {
public:
    static constexpr int inputsPerLaunch = 2000;

    static ClaudeFuzzSession &shared()
    {
        static ClaudeFuzzSession *made = new ClaudeFuzzSession;
        return *made;
    }

    // The session for the next input; null when none could be launched.
    CLISession *session()
    {
        if (m_session && (m_session->isClosed() || !m_session->isOpenAndAlive() || ++m_inputs > inputsPerLaunch)) stop();
        if (!m_session) {
            m_inputs = 0;
            // The stand-in records every stdin line; a new launch needs
            // none of the last one's.
            std::error_code ignored;
            for (const auto &entry : std::filesystem::directory_iterator(claude_testing::recordsFolder(), ignored))
                std::filesystem::remove(entry.path(), ignored);
            const std::string id = claude_testing::newConversationID();
            claude_testing::writeScenario(id, {R"({"hang":true})"});
            auto launched = CLISession::launch(claude_testing::chatConfig(id), false, m_clock);
            if (!launched) return nullptr;
            m_session = *launched;
            // Registered once the first launch has made what a session uses
            // (the child registry, the queues), so that at exit the session
            // is closed before any of it goes: its agent ended and released
            // from the keeper, its readers gone before they could report
            // the agent's end into a process already tearing down.
            static const bool closesAtExit = [] {
                std::atexit([] { shared().stop(); });
                return true;
            }();
            (void)closesAtExit;
        }
        return m_session.get();
    }

private:
    ClaudeFuzzSession() { claude_testing::installStandin(); }

    void stop()
    {
        if (!m_session) return;
        const pid_t pid = m_session->pid();
        m_session->close(true);
        claude_testing::killProcess(pid);
        m_session.reset();
    }

    ManualClock m_clock;
    std::shared_ptr<CLISession> m_session;
    int m_inputs = 0;
};

} // namespace tamb::fuzzing
