#pragma once

// Runs a writer in a child process (this test executable, re-run with a
// filter naming one child test) and kills it with SIGKILL in the middle of
// its writes. The child reports each step as a line on descriptor 3.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "foundation/Spawn.h"
#include "foundation/testing/FolderWatch.h"

namespace tamb::workspace_test {

inline constexpr int kChildReportDescriptor = 3;

// In the child: one progress line to the parent.
inline void reportToParent(const std::string &line)
{
    const std::string text = line + "\n";
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(kChildReportDescriptor, text.data() + written, text.size() - written);
        if (n <= 0) std::_Exit(3); // the parent is gone
        written += size_t(n);
    }
}

class CrashChildRun {
public:
    // Starts `childTest` (a "Suite.Name" of this executable) with `environment`
    // added to ours.
    CrashChildRun(const std::string &childTest, const std::map<std::string, std::string> &environment)
    {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        SpawnRequest request;
        char self[4096];
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) {
            ADD_FAILURE() << "cannot find this test executable";
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
            return;
        }
        request.executable = std::string(self, size_t(length));
        request.arguments = {"--gtest_filter=" + childTest, "--gtest_also_run_disabled_tests"};
        request.environment = currentEnvironment();
        for (const auto &[name, value] : environment) request.environment[name] = value;
        request.stdoutMode = SpawnRequest::Stdio::Null;
        request.stderrMode = SpawnRequest::Stdio::Inherit;
        request.extraDescriptors[pipeEnds[1]] = kChildReportDescriptor;
        auto spawned = spawnProcess(request);
        ::close(pipeEnds[1]);
        m_reports = pipeEnds[0];
        if (!spawned) {
            ADD_FAILURE() << spawned.error().message;
            return;
        }
        m_process = std::move(spawned).value();
    }

    ~CrashChildRun()
    {
        if (m_process.pid() > 0 && !m_reaped) {
            ::kill(m_process.pid(), SIGKILL);
            (void)waitForExitBlocking(m_process.pid());
        }
        if (m_reports >= 0) ::close(m_reports);
    }

    // The next report line, or nothing when the child closed the pipe or
    // said nothing for 20 s.
    std::optional<std::string> nextReport()
    {
        while (true) {
            const size_t newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            pollfd entry{m_reports, POLLIN, 0};
            if (::poll(&entry, 1, 20000) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(m_reports, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            m_buffer.append(chunk, size_t(n));
        }
    }

    // Waits for a report line that starts with `prefix`.
    std::optional<std::string> waitFor(const std::string &prefix)
    {
        while (auto line = nextReport())
            if (line->starts_with(prefix)) return line;
        return std::nullopt;
    }

    // Kills the child the moment a file whose name starts with `prefix`
    // appears in `folder` (the temporary file of its next atomic write), so
    // the kill lands while that write is under way.
    void killWhenCreated(const std::string &folder, const std::string &prefix)
    {
        tamb::testing::FolderWatch created(folder, IN_CREATE);
        ASSERT_TRUE(created.watching());
        EXPECT_TRUE(created.waitFor(prefix, std::chrono::seconds(20))) << "the child never started another write";
        killHard();
    }

    void killHard()
    {
        ::kill(m_process.pid(), SIGKILL);
        const auto status = waitForExitBlocking(m_process.pid());
        m_reaped = true;
        EXPECT_TRUE(status && status->signaled && status->signal == SIGKILL) << "the child ended on its own";
    }

private:
    SpawnedProcess m_process;
    int m_reports = -1;
    std::string m_buffer;
    bool m_reaped = false;
};

} // namespace tamb::workspace_test
