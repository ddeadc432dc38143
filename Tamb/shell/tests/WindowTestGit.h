#pragma once

// git run in a test's repository, as a person would from a terminal, with
// an identity and "main" as the first branch.

#include "foundation/Spawn.h"
#include "git/GitCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tamb::shell {

// The output; a failed run fails the test. `environment` goes over the
// test's own (a commit's date, say).
inline std::string runWindowTestGit(const std::string &folder, const std::vector<std::string> &arguments,
                                    const std::map<std::string, std::string> &environment = {})
{
    SpawnRequest request;
    request.executable = "git";
    request.arguments = {"-C", folder, "-c", "user.name=t", "-c", "user.email=t@t", "-c", "init.defaultBranch=main"};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = currentEnvironment();
    for (const auto &[name, value] : environment) request.environment[name] = value;
    auto run = runAndCaptureBlocking(std::move(request));
    EXPECT_TRUE(run && run->status.exited && run->status.code == 0) << (run ? run->standardError : "");
    return run ? run->standardOutput : std::string();
}

// A new repository in `folder` whose first commit, "first", holds every
// file there.
inline void commitEverythingFirst(const std::string &folder)
{
    runWindowTestGit(folder, {"init", "-q"});
    runWindowTestGit(folder, {"add", "-A"});
    runWindowTestGit(folder, {"commit", "-q", "-m", "first"});
}

// story.txt of the repository in `folder` changed two ways, each committed
// on main's last commit: to `theirs` on a new branch `branch` (the commit
// `theirsMessage`), then back on main to `ours` (`oursMessage`), so that a
// merge of `branch` conflicts on it.
inline void divergeStoryOnBranch(const std::string &folder, const std::string &branch, const std::string &theirs,
                                 const std::string &theirsMessage, const std::string &ours, const std::string &oursMessage)
{
    runWindowTestGit(folder, {"checkout", "-q", "-b", branch});
    std::ofstream(folder + "/story.txt") << theirs;
    runWindowTestGit(folder, {"commit", "-q", "-am", theirsMessage});
    runWindowTestGit(folder, {"checkout", "-q", "main"});
    std::ofstream(folder + "/story.txt") << ours;
    runWindowTestGit(folder, {"commit", "-q", "-am", oursMessage});
}

// While one lives, every git run of the app goes through a shell script
// first: `body` (after "#!/bin/sh"), written to `folder`/bin/git, sees git's
// arguments as "$@" and ends the run or lets it go with
// `exec /usr/bin/git "$@"`.
class GitScriptFirst {
public:
    GitScriptFirst(const std::string &folder, const std::string &body) : m_runner(written(folder, body)), m_override(m_runner) {}

private:
    static GitRunner written(const std::string &folder, const std::string &body)
    {
        std::filesystem::create_directories(folder + "/bin");
        std::ofstream(folder + "/bin/git") << "#!/bin/sh\n" << body;
        ::chmod((folder + "/bin/git").c_str(), 0755);
        GitRunner::Configuration configuration = GitCommand::runner().configuration();
        configuration.searchEntries.insert(configuration.searchEntries.begin(), folder + "/bin");
        return GitRunner(configuration);
    }
    GitRunner m_runner;
    GitCommand::RunnerOverride m_override;
};

} // namespace tamb::shell
