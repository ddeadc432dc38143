// The programs a repository's own settings name, each run by the git that
// reaches it (a merge, a diff, a fetch, a commit, …) through GitCommand:
// none of them in a folder that is not trusted, each in one that is.

#include "git/GitCommand.h"
#include "git/GitFolderTools.h"
#include "git/tests/GitTestSupport.h"

#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>

namespace tamb {
namespace {

using gittest::git;
using gittest::writeFile;

struct Case {
    const char *name;
    // Sets the repository up; `tool` is a program that writes the marker
    // named by its first argument.
    std::function<void(const std::string &repo, const std::string &tool)> setUp;
    std::vector<std::string> command;
    std::optional<std::string> input;
};

void commitAll(const std::string &repo, const std::string &message)
{
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", message});
}

// A second branch "other" whose change to x conflicts with main's.
void conflictingBranches(const std::string &repo)
{
    git(repo, {"branch", "other"});
    writeFile(repo + "/x", "main\n");
    commitAll(repo, "main");
    git(repo, {"checkout", "-q", "other"});
    writeFile(repo + "/x", "other\n");
    commitAll(repo, "other");
    git(repo, {"checkout", "-q", "main"});
}

std::vector<Case> cases()
{
    return {
        {"merge",
         [](const std::string &repo, const std::string &tool) {
             writeFile(repo + "/.git/info/attributes", "x merge=mark\n");
             git(repo, {"config", "merge.mark.driver", tool + " merge %O %A %B"});
             conflictingBranches(repo);
         },
         {"merge", "--no-edit", "other"}},
        {"diff.external",
         [](const std::string &repo, const std::string &tool) {
             git(repo, {"config", "diff.external", tool + " external"});
             writeFile(repo + "/x", "changed\n");
         },
         {"diff"}},
        {"diff.command",
         [](const std::string &repo, const std::string &tool) {
             writeFile(repo + "/.git/info/attributes", "x diff=mark\n");
             git(repo, {"config", "diff.mark.command", tool + " command"});
             writeFile(repo + "/x", "changed\n");
         },
         {"diff"}},
        {"filter.process",
         [](const std::string &repo, const std::string &tool) {
             writeFile(repo + "/.git/info/attributes", "x filter=mark\n");
             git(repo, {"config", "filter.mark.process", tool + " process"});
             writeFile(repo + "/x", "changed\n");
         },
         {"add", "x"}},
        {"core.hooksPath",
         [](const std::string &repo, const std::string &tool) {
             std::filesystem::create_directories(repo + "/checks");
             writeFile(repo + "/checks/commit-msg", "#!/bin/sh\n" + tool + " commit-msg\n");
             ::chmod((repo + "/checks/commit-msg").c_str(), 0755);
             git(repo, {"config", "core.hooksPath", "checks"});
             writeFile(repo + "/x", "changed\n");
             git(repo, {"add", "x"});
         },
         {"commit", "-q", "-m", "changed"}},
        {"gpg.program",
         [](const std::string &repo, const std::string &tool) {
             git(repo, {"config", "commit.gpgSign", "true"});
             // git starts the program by its name, with no shell.
             const std::string signer = repo + "/../sign.sh";
             writeFile(signer, "#!/bin/sh\n" + tool + " gpg\n");
             ::chmod(signer.c_str(), 0755);
             git(repo, {"config", "gpg.program", signer});
             writeFile(repo + "/x", "changed\n");
             git(repo, {"add", "x"});
         },
         {"commit", "-q", "-m", "changed"}},
        {"core.sshCommand",
         [](const std::string &repo, const std::string &tool) {
             git(repo, {"config", "core.sshCommand", tool + " ssh"});
             git(repo, {"remote", "add", "origin", "ssh://example.invalid/repo.git"});
         },
         {"fetch", "origin"}},
        {"remote.uploadpack",
         [](const std::string &repo, const std::string &tool) {
             git(repo, {"remote", "add", "origin", repo});
             git(repo, {"config", "remote.origin.uploadpack", tool + " uploadpack"});
         },
         {"fetch", "origin"}},
        {"protocol.ext",
         [](const std::string &repo, const std::string &tool) {
             git(repo, {"config", "protocol.ext.allow", "always"});
             git(repo, {"remote", "add", "origin", "ext::" + tool + " ext"});
         },
         {"fetch", "origin"}},
        {"credential.helper",
         [](const std::string &repo, const std::string &tool) { git(repo, {"config", "credential.helper", "!" + tool + " credential"}); },
         {"credential", "fill"},
         "protocol=https\nhost=example.invalid\n\n"},
    };
}

struct GitFolderPrograms : ::testing::TestWithParam<std::tuple<size_t, bool>> {
    ~GitFolderPrograms() override { GitFolderTools::setTrustPolicy(nullptr); }
};

TEST_P(GitFolderPrograms, RunOnlyInATrustedFolder)
{
    const auto [index, trusted] = GetParam();
    const Case shown = cases()[index];
    SCOPED_TRACE(shown.name);
    const std::string folder = testing::makeTemporaryFolder("git-folder-programs");
    const std::string repo = folder + "/repo";
    const std::string markers = folder + "/markers";
    std::filesystem::create_directories(repo);
    std::filesystem::create_directories(markers);
    const std::string tool = folder + "/tool.sh";
    writeFile(tool, "#!/bin/sh\necho ran >> '" + markers + "'/\"$1\"\nexit 1\n");
    ::chmod(tool.c_str(), 0755);
    git(repo, {"init", "-q", "-b", "main"});
    git(repo, {"config", "user.name", "t"});
    git(repo, {"config", "user.email", "t@t"});
    writeFile(repo + "/x", "base\n");
    commitAll(repo, "base");
    shown.setUp(repo, tool);
    ASSERT_TRUE(std::filesystem::is_empty(markers)) << "the set-up ran none of them";
    ASSERT_TRUE(GitFolderTools::of(repo, GitCommand::runner()).any()) << "the folder is seen to name a program";

    GitFolderTools::setTrustPolicy([&, trusted = trusted](const std::string &directory) { return trusted && directory == repo; });
    const GitResult<GitOutput> result = GitCommand::run(shown.command, repo, GitCommand::kActionTimeout, shown.input);
    ASSERT_TRUE(result);
    EXPECT_EQ(!std::filesystem::is_empty(markers), trusted) << (trusted ? "a trusted folder runs it" : "an untrusted folder runs none")
                                                             << "\n" << result->standardError;
}

INSTANTIATE_TEST_SUITE_P(Settings, GitFolderPrograms, ::testing::Combine(::testing::Range<size_t>(0, cases().size()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>> &info) {
                             std::string name = cases()[std::get<0>(info.param)].name;
                             for (char &each : name)
                                 if (!std::isalnum(static_cast<unsigned char>(each))) each = '_';
                             return name + (std::get<1>(info.param) ? "_Trusted" : "_NotTrusted");
                         });

// `git config --list --show-scope --show-origin -z` of these fields.
std::string listingOf(const std::vector<std::string> &fields)
{
    std::string listing;
    for (const std::string &field : fields) listing += field + '\0';
    return listing;
}

// The built-in fsmonitor daemon is git's own, not a program of the
// folder's; the user's own filters are not the folder's either.
TEST(GitFolderTools, GitsOwnFsmonitorAndTheUsersSettingsNameNoProgramOfTheFolder)
{
    EXPECT_FALSE(GitFolderTools::fromConfig(listingOf({"local", "file:.git/config", "core.fsmonitor\ntrue"}), "/nowhere", "/nowhere").any());
    EXPECT_TRUE(
        GitFolderTools::fromConfig(listingOf({"local", "file:.git/config", "core.fsmonitor\n/bin/hook"}), "/nowhere", "/nowhere").fsmonitorHook);
    EXPECT_FALSE(GitFolderTools::fromConfig(listingOf({"global", "file:/home/u/.gitconfig", "filter.lfs.clean\ngit-lfs clean -- %f"}),
                                            "/nowhere", "/nowhere")
                     .any());
}

} // namespace
} // namespace tamb
