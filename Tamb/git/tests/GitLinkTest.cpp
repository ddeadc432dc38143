#include "git/GitLink.h"

#include "GitTestSupport.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using GitLink::HostStyle;

TEST(GitLink, WebBaseOfRemoteURLs)
{
    const struct {
        std::string remote;
        std::optional<std::string> base;
    } rows[] = {
        {"git@example.org:owner/repo.git", "https://example.org/owner/repo"},
        {"ssh://git@example.org:2222/owner/repo.git/", "https://example.org/owner/repo"},
        {"  https://github.com/owner/repo  ", "https://github.com/owner/repo"},
        {"https://user:secret-token@github.com/owner/repo.git", "https://github.com/owner/repo"},
        {"https://x-access-token:ghp_abc@github.com/o/r", "https://github.com/o/r"},
        {"git://host.example/path/to/repo.git", "https://host.example/path/to/repo"},
        {"/srv/git/repo.git", std::nullopt},
        {"../remote.git", std::nullopt},
        {"https://github.com/", std::nullopt},
        {"git@host", std::nullopt},
        {"ftp://user:pw@host/path", std::nullopt},
        {"file:///srv/repo.git", std::nullopt},
    };
    for (const auto &row : rows) {
        const auto base = GitLink::webBase(row.remote);
        EXPECT_EQ(base ? std::optional<std::string>(base->second) : std::nullopt, row.base) << row.remote;
        if (base) {
            EXPECT_EQ(base->second.find("secret"), std::string::npos);
            EXPECT_EQ(base->second.find("ghp_"), std::string::npos);
        }
    }
}

TEST(GitLink, StylesLabelsAndEncoding)
{
    EXPECT_EQ(GitLink::styleOf("gitlab.mycompany.net"), HostStyle::Gitlab);
    EXPECT_EQ(GitLink::hostLabelOf("gitlab.mycompany.net"), "gitlab.mycompany.net");
    EXPECT_EQ(GitLink::styleOf("Bitbucket.org"), HostStyle::Bitbucket);
    EXPECT_EQ(GitLink::hostLabelOf("Bitbucket.org"), "Bitbucket");
    EXPECT_EQ(GitLink::styleOf("codeberg.org"), HostStyle::Gitea);
    EXPECT_EQ(GitLink::styleOf("git.forgejo.dev"), HostStyle::Gitea);
    EXPECT_EQ(GitLink::styleOf("example.org"), HostStyle::Github);
    EXPECT_EQ(GitLink::hostLabelOf("GitHub.com"), "GitHub");
    EXPECT_EQ(GitLink::percentEncodedPath("main/a dir/file #1.txt"), "main/a%20dir/file%20%231.txt");
    EXPECT_EQ(GitLink::percentEncodedPath("main/\xC3\xA9"), "main/%C3%A9");
}

TEST(GitLink, ConfigurationParsing)
{
    const GitLink::Configuration configuration = GitLink::parseConfiguration(
        "ignored = before\n[Core]\n\tBare = false\n# comment\n; other\n[remote \"Origin\"]\n  URL = \"git@h:o/r\"\n"
        "url = later\nnoequals\n[branch \"Main\"]\nremote=.\n");
    EXPECT_EQ(configuration.at("core").at("bare"), "false");
    EXPECT_EQ(configuration.at("remote \"Origin\"").at("url"), "later");
    EXPECT_EQ(configuration.at("branch \"Main\"").at("remote"), ".");
    EXPECT_EQ(configuration.size(), 3u);
}

struct FakeRepository {
    std::string root;
    FakeRepository(const std::string &config, const std::string &head)
    {
        root = testing::makeTemporaryFolder("link") + "/work";
        fs::create_directories(root + "/.git/refs/remotes/origin");
        fs::create_directories(root + "/sub dir");
        gittest::writeFile(root + "/.git/config", config);
        gittest::writeFile(root + "/.git/HEAD", head);
        gittest::writeFile(root + "/sub dir/file name.txt", "x\n");
    }
    std::string file() const { return root + "/sub dir/file name.txt"; }
};

const std::string kTracked = "[remote \"origin\"]\n\turl = git@bitbucket.org:team/repo.git\n"
                             "[branch \"main\"]\n\tremote = origin\n\tmerge = refs/heads/trunk\n";

TEST(GitLink, LinksForEveryKind)
{
    const FakeRepository repo(kTracked, "ref: refs/heads/main\n");
    gittest::writeFile(repo.root + "/.git/refs/remotes/origin/HEAD", "ref: refs/remotes/origin/develop\n");
    const std::string base = "https://bitbucket.org/team/repo/";
    EXPECT_EQ(GitLink::webURL(repo.file(), 0, std::nullopt), base + "src/trunk/sub%20dir/file%20name.txt");
    EXPECT_EQ(GitLink::webURL(repo.file(), GitLink::kBlameView, 42),
              base + "annotate/trunk/sub%20dir/file%20name.txt#lines-42");
    EXPECT_EQ(GitLink::webURL(repo.file(), GitLink::kDefaultBranch, 0),
              base + "src/develop/sub%20dir/file%20name.txt");
    EXPECT_EQ(GitLink::webURL(repo.root, 0, std::nullopt), std::nullopt);
    const auto summary = GitLink::context(repo.file());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->first, "Bitbucket");
    EXPECT_TRUE(summary->second);
}

TEST(GitLink, GiteaBlameAndDefaultBranchFallbacks)
{
    const FakeRepository repo("[remote \"origin\"]\n\turl = https://codeberg.org/me/proj\n", "ref: refs/heads/main\n");
    EXPECT_EQ(GitLink::webURL(repo.file(), 0, 1), std::nullopt); // no tracked branch
    EXPECT_EQ(GitLink::webURL(repo.file(), GitLink::kDefaultBranch | GitLink::kBlameView, 42),
              "https://codeberg.org/me/proj/blame/branch/main/sub%20dir/file%20name.txt#L42");
    gittest::writeFile(repo.root + "/.git/packed-refs", "# pack-refs\nabc refs/remotes/origin/master\n");
    EXPECT_EQ(GitLink::readContext(repo.file())->defaultBranch, "master");
    gittest::writeFile(repo.root + "/.git/packed-refs", "abc refs/remotes/origin/masterful\n");
    EXPECT_EQ(GitLink::readContext(repo.file())->defaultBranch, "main");
}

TEST(GitLink, DetachedHeadDotRemoteAndCandidates)
{
    const FakeRepository detached(kTracked, "0123456789012345678901234567890123456789\n");
    EXPECT_EQ(GitLink::webURL(detached.file(), 0, std::nullopt), std::nullopt);
    EXPECT_TRUE(GitLink::webURL(detached.file(), GitLink::kDefaultBranch, std::nullopt));

    const FakeRepository dot("[remote \"origin\"]\nurl = git@h.example:o/r\n[branch \"main\"]\nremote = .\n",
                             "ref: refs/heads/main\n");
    EXPECT_FALSE(GitLink::readContext(dot.file())->trackedBranch);

    // No origin: the first remote by name with a URL; an unconvertible URL
    // ends the search.
    const FakeRepository others("[remote \"zeta\"]\nurl = git@z.example:o/z\n[remote \"alpha\"]\nfetch = x\n"
                                "[remote \"beta\"]\nurl = git@b.example:o/b\n",
                                "ref: refs/heads/main\n");
    EXPECT_EQ(GitLink::readContext(others.file())->webBase, "https://b.example/o/b");
    const FakeRepository local("[remote \"origin\"]\nurl = /srv/repo.git\n[remote \"a\"]\nurl = git@a.example:o/a\n",
                               "ref: refs/heads/main\n");
    EXPECT_FALSE(GitLink::readContext(local.file()));
    EXPECT_FALSE(GitLink::readContext(testing::makeTemporaryFolder("none") + "/file.txt"));
}

TEST(GitLink, ContextIsCachedForOneSecond)
{
    const FakeRepository repo(kTracked, "ref: refs/heads/main\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GitLink::context(repo.file(), start)->first, "Bitbucket");
    gittest::writeFile(repo.root + "/.git/config", "[remote \"origin\"]\nurl = git@gitlab.com:a/b\n");
    EXPECT_EQ(GitLink::context(repo.file(), start + std::chrono::milliseconds(999))->first, "Bitbucket");
    EXPECT_EQ(GitLink::context(repo.file(), start + std::chrono::seconds(1))->first, "GitLab");
}

TEST(GitLink, LinkedWorktreeReadsTheCommonDirectory)
{
    const std::string top = gittest::makeFixture("branches");
    gittest::git(top + "/repo", {"config", "remote.origin.url", "git@github.com:me/project.git"});
    gittest::git(top + "/linked", {"branch", "-q", "--set-upstream-to=origin/main"});
    gittest::writeFile(top + "/linked/file.txt", "x\n");
    const auto context = GitLink::readContext(top + "/linked/file.txt");
    ASSERT_TRUE(context);
    EXPECT_EQ(context->webBase, "https://github.com/me/project");
    EXPECT_EQ(context->trackedBranch, "main");
    EXPECT_EQ(context->defaultBranch, "main");
    EXPECT_EQ(context->relativePath, "file.txt");
    EXPECT_EQ(context->hostLabel, "GitHub");
}

} // namespace
} // namespace tamb
