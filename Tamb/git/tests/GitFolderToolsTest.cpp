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
#include <set>

#include <sys/stat.h>
#include <utime.h>
#include <utility>

namespace tamb {
namespace {

using gittest::git;
using gittest::writeFile;

// `mark("name")` is a program that writes the marker "name" and fails;
// its path has no space, so a setting can name it alone.
using Mark = std::function<std::string(const std::string &name)>;

// One setting together with the git command that would start its program. The set-up prepares the
// repository with git calls of its own, and none of them may start the program: the test wants the
// marker folder empty until the command runs.
struct Case {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char *name;
    // The entry of gitProgramSettings() the row stands for.
    std::string_view setting;
    // Called once the repository has its one commit of x, on branch main.
    std::function<void(const std::string &repo, const Mark &mark)> setUp;
    std::vector<std::string> command;
    std::optional<std::string> input;
    // Whether the trusted run starts it: git runs no alias for one of its
    // own commands and no pager into a pipe, and the app's environment
    // names its own editor for every run.
    bool trustedRuns = true;
    // The program is seen in the run's standard output rather than by its
    // marker (a pager git would start).
    bool byOutput = false;
    // Whether the folder's own files name it, and so bring the trust
    // question: another repository's hooks are that repository's.
    bool namedByTheFolder = true;
};

// Takes in whatever lies in the work tree, untracked files too, so a set-up that writes a file
// before this call commits it.
void commitAll(const std::string &repo, const std::string &message)
{
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", message});
}

// A second branch "other" whose change to x conflicts with main's.
void conflictingBranches(const std::string &repo)
{
    // The branch is made before main changes x, so both sides start from "base" and neither
    // contains the other's line. The function ends on main, where merging other has to resolve x.
    git(repo, {"branch", "other"});
    writeFile(repo + "/x", "main\n");
    commitAll(repo, "main");
    git(repo, {"checkout", "-q", "other"});
    writeFile(repo + "/x", "other\n");
    commitAll(repo, "other");
    git(repo, {"checkout", "-q", "main"});
}

// A repository "<repo>/../<name>" with one commit.
// `repo` made a repository of its own with one commit of x ("base").
void initWithABase(const std::string &repo)
{
    git(repo, {"init", "-q", "-b", "main"});
    // Git makes no commit without an identity, and some commands under test commit in this
    // repository too.
    git(repo, {"config", "user.name", "t"});
    git(repo, {"config", "user.email", "t@t"});
    writeFile(repo + "/x", "base\n");
    commitAll(repo, "base");
}

// A repository with one commit, in "repo" under `folder`.
std::string repositoryWithABase(const std::string &folder)
{
    const std::string repo = folder + "/repo";
    std::filesystem::create_directories(repo);
    initWithABase(repo);
    return repo;
}

// A bare repository comes back without a commit, ready to receive a first push of main. Otherwise
// there is one commit of y, whose content is the repository's name and a newline.
std::string sideRepository(const std::string &repo, const std::string &name, bool bare = false)
{
    // The path keeps its "..", so `repo` has to exist before it can be resolved.
    const std::string side = repo + "/../" + name;
    std::filesystem::create_directories(side);
    if (bare) {
        git(side, {"init", "-q", "--bare", "-b", "main"});
        return side;
    }
    git(side, {"init", "-q", "-b", "main"});
    writeFile(side + "/y", name + "\n");
    commitAll(side, name);
    return side;
}

// `sub`, a submodule of `repo` checked out from a side repository.
void addSubmodule(const std::string &repo)
{
    const std::string side = sideRepository(repo, "side");
    // Git by default refuses to clone a submodule from a local path. The -c lifts that for this
    // one call and leaves nothing behind in the repository's configuration.
    git(repo, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", side, "sub"});
    // submodule add has already staged both sub and .gitmodules, so no add is needed.
    git(repo, {"commit", "-q", "-m", "sub"});
}

// Makes git sign each later commit and stages a change for the command to commit. It has to follow
// the set-up's own commits, which would otherwise be signed as well. The format decides which
// signing program git looks up; the underscore is there because signed is a keyword.
void signed_(const std::string &repo, const std::string &format)
{
    git(repo, {"config", "commit.gpgSign", "true"});
    git(repo, {"config", "gpg.format", format});
    writeFile(repo + "/x", "changed\n");
    git(repo, {"add", "x"});
}

// The list is built anew at each call. The parameterized test picks rows by index and names them
// through separate calls, so size and order must not vary from one call to the next.
std::vector<Case> cases()
{
    using Repo = const std::string &;
    using M = const Mark &;
    return {
        {"fsmonitor", "core.fsmonitor", [](Repo repo, M mark) { git(repo, {"config", "core.fsmonitor", mark("fsmonitor")}); }, {"status"}},
        {"submoduleFsmonitor", "core.fsmonitor",
         [](Repo repo, M mark) {
             // Only the submodule's configuration names the program, not the outer one. Status
             // looks into checked-out submodules, and so reaches it.
             addSubmodule(repo);
             git(repo + "/sub", {"config", "core.fsmonitor", mark("fsmonitor")});
         },
         {"status"}},
        {"onbranchInclude", "core.fsmonitor",
         [](Repo repo, M mark) {
             // The relative path is taken from the folder of the file that includes it, so it
             // means .git/evil.inc. The include applies only on the branch evil, which is why the
             // switch to that branch comes last.
             git(repo, {"config", "includeIf.onbranch:evil.path", "evil.inc"});
             writeFile(repo + "/.git/evil.inc", "[core]\n\tfsmonitor = " + mark("fsmonitor") + "\n");
             git(repo, {"checkout", "-q", "-b", "evil"});
         },
         {"status"}},
        {"hooksPath", "core.hooksPath and the hooks folder",
         [](Repo repo, M mark) {
             std::filesystem::create_directories(repo + "/checks");
             // The marker program is the hook's last command, so the hook fails with it and git
             // refuses the commit. The test looks at the marker, not at whether the commit was
             // made.
             writeFile(repo + "/checks/commit-msg", "#!/bin/sh\n" + mark("commit-msg") + "\n");
             ::chmod((repo + "/checks/commit-msg").c_str(), 0755);
             // A relative hooks path is taken from where the hook runs, here the top of the work
             // tree.
             git(repo, {"config", "core.hooksPath", "checks"});
             writeFile(repo + "/x", "changed\n");
             git(repo, {"add", "x"});
         },
         {"commit", "-q", "-m", "changed"}},
        {"hooksFolder", "core.hooksPath and the hooks folder",
         [](Repo repo, M mark) {
             // The default hooks folder needs no setting at all; an executable file with a hook's
             // name is enough. Git passes over a hook that lacks the executable bit.
             writeFile(repo + "/.git/hooks/pre-commit", "#!/bin/sh\n" + mark("pre-commit") + "\n");
             ::chmod((repo + "/.git/hooks/pre-commit").c_str(), 0755);
             writeFile(repo + "/x", "changed\n");
             git(repo, {"add", "x"});
         },
         {"commit", "-q", "-m", "changed"}},
        {"sshCommand", "core.sshCommand",
         [](Repo repo, M mark) {
             git(repo, {"config", "core.sshCommand", mark("ssh")});
             // Names under .invalid never resolve, so the fetch fails without reaching a host,
             // whether or not the program is started.
             git(repo, {"remote", "add", "origin", "ssh://example.invalid/repo.git"});
         },
         {"fetch", "origin"}},
        {"gitProxy", "core.gitProxy",
         [](Repo repo, M mark) {
             git(repo, {"config", "core.gitProxy", mark("proxy")});
             git(repo, {"remote", "add", "origin", "git://example.invalid/repo.git"});
         },
         {"fetch", "origin"}},
        {"askPass", "core.askPass", [](Repo repo, M mark) { git(repo, {"config", "core.askPass", mark("askpass")}); },
         {"credential", "fill"}, "protocol=https\nhost=example.invalid\n\n"},
        {"editor", "core.editor", [](Repo repo, M mark) { git(repo, {"config", "core.editor", mark("editor")}); },
         {"commit", "--allow-empty"}, std::nullopt, false},
        {"sequenceEditor", "sequence.editor",
         [](Repo repo, M mark) {
             git(repo, {"config", "sequence.editor", mark("sequence")});
             // With "base" alone HEAD~1 would name nothing. The second commit gives the rebase one
             // step to list, and that list is what the sequence editor opens.
             writeFile(repo + "/x", "second\n");
             commitAll(repo, "second");
         },
         {"rebase", "-i", "HEAD~1"}},
        {"pager", "core.pager and pager.<cmd>", [](Repo repo, M mark) { git(repo, {"config", "core.pager", mark("pager")}); },
         {"var", "GIT_PAGER"}, std::nullopt, true, true},
        {"diffFilter", "interactive.diffFilter",
         [](Repo repo, M mark) {
             git(repo, {"config", "interactive.diffFilter", mark("difffilter")});
             // A changed tracked file gives add -p a hunk to show; the "q" on standard input then
             // ends its questions.
             writeFile(repo + "/x", "changed\n");
         },
         // git filters only a diff it colours, and without a terminal only
         // the older of its two implementations does.
         {"-c", "color.ui=always", "-c", "add.interactive.useBuiltin=false", "add", "-p"}, "q\n"},
        {"diffExternal", "diff.external",
         [](Repo repo, M mark) {
             git(repo, {"config", "diff.external", mark("external")});
             // Git hands only changed files to the external program, so without this line the diff
             // would be empty and start nothing.
             writeFile(repo + "/x", "changed\n");
         },
         {"diff"}},
        {"diffCommand", "diff.<driver>.command",
         [](Repo repo, M mark) {
             // Attributes in .git/info stay out of the work tree and out of commits; the rows that
             // write .gitattributes cover the other place git reads them from.
             writeFile(repo + "/.git/info/attributes", "x diff=mark\n");
             git(repo, {"config", "diff.mark.command", mark("command")});
             writeFile(repo + "/x", "changed\n");
         },
         {"diff"}},
        {"textconvBlame", "diff.<driver>.textconv",
         [](Repo repo, M mark) {
             writeFile(repo + "/.gitattributes", "x diff=mark\n");
             // Blame converts the file through textconv by default, so x needs no change here.
             git(repo, {"config", "diff.mark.textconv", mark("textconv")});
         },
         {"blame", "x"}},
        {"textconvLog", "diff.<driver>.textconv",
         [](Repo repo, M mark) {
             writeFile(repo + "/.git/info/attributes", "x diff=mark\n");
             // log -p shows the first commit as the addition of x, and that diff already goes
             // through the conversion.
             git(repo, {"config", "diff.mark.textconv", mark("textconv")});
         },
         {"log", "-p"}},
        {"filterClean", "filter.<driver>.clean",
         [](Repo repo, M mark) {
             writeFile(repo + "/.gitattributes", "x filter=mark\n");
             git(repo, {"config", "filter.mark.clean", mark("clean")});
             writeFile(repo + "/x", "changed\n");
         },
         {"add", "x"}},
        {"filterSmudge", "filter.<driver>.smudge",
         [](Repo repo, M mark) {
             writeFile(repo + "/.git/info/attributes", "x filter=mark\n");
             git(repo, {"config", "filter.mark.smudge", mark("smudge")});
             // Smudge runs when git writes a file into the work tree. With x still in place and
             // unchanged, the checkout would have nothing to write.
             std::filesystem::remove(repo + "/x");
         },
         {"checkout", "--", "x"}},
        {"filterProcess", "filter.<driver>.process",
         [](Repo repo, M mark) {
             writeFile(repo + "/.git/info/attributes", "x filter=mark\n");
             // Git expects a conversation with this program, which the marker does not hold. The
             // marker is written as soon as it starts, so the failure that follows does not
             // matter.
             git(repo, {"config", "filter.mark.process", mark("process")});
             writeFile(repo + "/x", "changed\n");
         },
         {"add", "x"}},
        {"filterRequired", "filter.<driver>.required",
         [](Repo repo, M mark) {
             writeFile(repo + "/.git/info/attributes", "x filter=mark\n");
             git(repo, {"config", "filter.mark.clean", mark("clean")});
             // This setting names no program itself: it makes a failed filter an error instead of
             // letting the content through unfiltered. The marker therefore comes from the clean
             // filter set beside it.
             git(repo, {"config", "filter.mark.required", "true"});
             writeFile(repo + "/x", "changed\n");
         },
         {"add", "x"}},
        {"submoduleFilter", "filter.<driver>.clean",
         [](Repo repo, M mark) {
             addSubmodule(repo);
             // A submodule keeps its git folder under .git/modules of the outer repository, so its
             // attributes go there. The file y is the one sideRepository() committed.
             writeFile(repo + "/.git/modules/sub/info/attributes", "y filter=mark\n");
             git(repo + "/sub", {"config", "filter.mark.clean", mark("clean")});
             // The same bytes, written again: only its content tells git
             // whether it changed, and the clean filter gives that.
             writeFile(repo + "/sub/y", "side\n");
             ::utime((repo + "/sub/y").c_str(), nullptr);
         },
         {"status"}},
        {"mergeDriver", "merge.<driver>.driver",
         [](Repo repo, M mark) {
             writeFile(repo + "/.git/info/attributes", "x merge=mark\n");
             // Git puts the names of the files with the ancestor's, our and their version in place
             // of %O, %A and %B; the marker program ignores them.
             git(repo, {"config", "merge.mark.driver", mark("merge") + " %O %A %B"});
             // Git calls a merge driver only for a file that both sides changed, so one branch
             // ahead of the other would not do.
             conflictingBranches(repo);
         },
         {"merge", "--no-edit", "other"}},
        {"credentialHelper", "credential.helper and credential.<url>.helper",
         [](Repo repo, M mark) { git(repo, {"config", "credential.helper", mark("credential")}); }, {"credential", "fill"},
         "protocol=https\nhost=example.invalid\n\n"},
        {"credentialUrlHelper", "credential.helper and credential.<url>.helper",
         [](Repo repo, M mark) { git(repo, {"config", "credential.https://example.invalid.helper", mark("credential")}); },
         {"credential", "fill"}, "protocol=https\nhost=example.invalid\n\n"},
        {"gpgProgram", "gpg.program",
         [](Repo repo, M mark) {
             signed_(repo, "openpgp");
             git(repo, {"config", "gpg.program", mark("gpg")});
         },
         {"commit", "-q", "-m", "changed"}},
        {"openpgpProgram", "gpg.openpgp.program",
         [](Repo repo, M mark) {
             signed_(repo, "openpgp");
             git(repo, {"config", "gpg.openpgp.program", mark("gpg")});
         },
         {"commit", "-q", "-m", "changed"}},
        {"x509Program", "gpg.x509.program",
         [](Repo repo, M mark) {
             // The format has to be x509 here: with openpgp git would look for another program and
             // never read this setting.
             signed_(repo, "x509");
             git(repo, {"config", "gpg.x509.program", mark("gpgsm")});
         },
         {"commit", "-q", "-m", "changed"}},
        {"sshProgram", "gpg.ssh.program",
         [](Repo repo, M mark) {
             signed_(repo, "ssh");
             writeFile(repo + "/../key", "not a key\n");
             // With a key named, git goes straight to the signing program. The key's content does
             // not matter, since the marker stands in place of ssh-keygen.
             git(repo, {"config", "user.signingKey", repo + "/../key"});
             git(repo, {"config", "gpg.ssh.program", mark("ssh-keygen")});
         },
         {"commit", "-q", "-m", "changed"}},
        {"sshDefaultKeyCommand", "gpg.ssh.defaultKeyCommand",
         [](Repo repo, M mark) {
             signed_(repo, "ssh");
             // Unlike the row before, no user.signingKey is set: git runs this command only when
             // it has to find a key by itself.
             git(repo, {"config", "gpg.ssh.defaultKeyCommand", mark("defaultkey")});
         },
         {"commit", "-q", "-m", "changed"}},
        {"alternateRefsCommand", "core.alternateRefsCommand",
         [](Repo repo, M mark) {
             const std::string store = sideRepository(repo, "store");
             // Makes the repository borrow objects from store. Git runs core.alternateRefsCommand
             // to list the refs of such a store, so without an alternate there would be nothing to
             // ask. Each line of the file names an objects folder, not a repository.
             writeFile(repo + "/.git/objects/info/alternates", store + "/.git/objects\n");
             const std::string origin = sideRepository(repo, "origin");
             git(repo, {"remote", "add", "origin", origin});
             git(repo, {"config", "core.alternateRefsCommand", mark("alternates")});
         },
         {"fetch", "origin"}},
        {"uploadPack", "remote.<name>.uploadpack",
         [](Repo repo, M mark) {
             // The repository is its own remote. That is enough, because git starts the configured
             // program in place of its own upload-pack before anything is transferred.
             git(repo, {"remote", "add", "origin", repo});
             git(repo, {"config", "remote.origin.uploadpack", mark("uploadpack")});
         },
         {"fetch", "origin"}},
        {"submoduleUploadPack", "submodules' remote.<name>.uploadpack",
         [](Repo repo, M mark) {
             addSubmodule(repo);
             git(repo, {"remote", "add", "origin", repo});
             // Makes a fetch in the outer repository go on into sub. The program is named only in
             // the submodule's configuration, for the origin that submodule add gave it.
             git(repo, {"config", "fetch.recurseSubmodules", "true"});
             git(repo + "/sub", {"config", "remote.origin.uploadpack", mark("uploadpack")});
         },
         {"fetch", "origin"}},
        {"receivePack", "remote.<name>.receivepack",
         [](Repo repo, M mark) {
             git(repo, {"remote", "add", "origin", sideRepository(repo, "bare", true)});
             git(repo, {"config", "remote.origin.receivepack", mark("receivepack")});
         },
         {"push", "origin", "main"}},
        {"localPushHooks", "the hooks of a repository on this machine pushed to",
         [](Repo repo, M mark) {
             // The folder's remote is a repository of its own making, whose
             // hooks git runs here on a push.
             const std::string bare = sideRepository(repo, "bare", true);
             // The copy keeps the executable bit of the marker program, and the marker's path in
             // it is absolute, so it writes to the same folder from inside the bare repository.
             std::filesystem::copy_file(mark("pre-receive"), bare + "/hooks/pre-receive");
             git(repo, {"remote", "add", "origin", bare});
         },
         {"push", "origin", "main"}, std::nullopt, true, false, false},
        {"localPushHooksByDefault", "the hooks of a repository on this machine pushed to",
         [](Repo repo, M mark) {
             const std::string bare = sideRepository(repo, "bare", true);
             std::filesystem::copy_file(mark("post-receive"), bare + "/hooks/post-receive");
             git(repo, {"remote", "add", "pushed", "file://" + bare});
             git(repo, {"remote", "add", "origin", "git@example.invalid:elsewhere.git"});
             git(repo, {"config", "remote.pushDefault", "pushed"});
         },
         {"push"}, std::nullopt, true, false, false},
        {"extTransport", "protocol.ext.allow (the ext transport)",
         [](Repo repo, M mark) {
             git(repo, {"config", "protocol.ext.allow", "always"});
             // The ext transport runs the rest of the address as a command. Git refuses it by
             // default, which is why the setting above has to allow it.
             git(repo, {"remote", "add", "origin", "ext::" + mark("ext")});
         },
         {"fetch", "origin"}},
        {"submoduleUpdate", "submodule.<name>.update",
         [](Repo repo, M mark) {
             addSubmodule(repo);
             // A further commit takes sub away from the commit the outer repository records.
             // Submodule update acts only on such a difference, and would otherwise leave the
             // command unused.
             writeFile(repo + "/sub/y", "ahead\n");
             commitAll(repo + "/sub", "ahead");
             // The exclamation mark tells git that the value is a command and not one of its own
             // update modes.
             git(repo, {"config", "submodule.sub.update", "!" + mark("update")});
         },
         {"submodule", "update"}},
        {"difftool", "difftool.<tool>.cmd, diff.tool and diff.guitool",
         [](Repo repo, M mark) {
             git(repo, {"config", "difftool.mark.cmd", mark("difftool")});
             writeFile(repo + "/x", "changed\n");
         },
         {"difftool", "-y", "--tool=mark"}},
        {"mergetool", "mergetool.<tool>.cmd, merge.tool and merge.guitool",
         [](Repo repo, M mark) {
             git(repo, {"config", "mergetool.mark.cmd", mark("mergetool")});
             conflictingBranches(repo);
             // The merge stops at x, changed on both branches, and leaves it unmerged for
             // mergetool to work on. Without a conflicted file the tool would not be started.
             git(repo, {"merge", "other"}, false);
         },
         {"mergetool", "-y", "--tool=mark"}},
        {"guitool", "guitool.<name>.cmd", [](Repo repo, M mark) { git(repo, {"config", "guitool.mark.cmd", mark("guitool")}); },
         {"citool"}, std::nullopt, false},
        {"browser", "browser.<tool>.cmd and web.browser",
         [](Repo repo, M mark) { git(repo, {"config", "browser.mark.cmd", mark("browser")}); },
         {"web--browse", "--browser=mark", "https://example.invalid/"}},
        {"manViewer", "man.<tool>.cmd and man.viewer",
         [](Repo repo, M mark) {
             // man.viewer picks the viewer by name, and man.mark.cmd gives that name its command;
             // both are needed.
             git(repo, {"config", "man.viewer", "mark"});
             git(repo, {"config", "man.mark.cmd", mark("man")});
         },
         {"help", "-m", "config"}},
        {"imapTunnel", "imap.tunnel",
         [](Repo repo, M mark) {
             // imap-send gives up when no folder is configured, before it opens the tunnel. It
             // also needs a message to send, which the row's input supplies.
             git(repo, {"config", "imap.folder", "drafts"});
             git(repo, {"config", "imap.tunnel", mark("imap")});
         },
         {"imap-send", "--no-curl"}, "From 1 Mon Sep 17 00:00:00 2001\nFrom: t <t@t>\nDate: Mon, 17 Sep 2001 00:00:00 +0000\nSubject: x\n\nbody\n"},
        {"sendemail", "sendemail.* commands", [](Repo repo, M mark) { git(repo, {"config", "sendemail.smtpServer", mark("smtp")}); },
         {"send-email", "--to=a@example.invalid", "HEAD~0"}, std::nullopt, false},
        {"alias", "alias.<name>", [](Repo repo, M mark) { git(repo, {"config", "alias.status", "!" + mark("alias")}); }, {"status"},
         std::nullopt, false},
    };
}

// Takes a row's index and whether the folder is trusted.
struct GitFolderPrograms : ::testing::TestWithParam<std::tuple<size_t, bool>> {
    // The policy is shared by the whole process, and the one set in the test refers to that test's
    // local variables. It has to be taken back before another test asks it.
    ~GitFolderPrograms() override { GitFolderTools::setTrustPolicy(nullptr); }
};

TEST_P(GitFolderPrograms, RunOnlyInATrustedFolder)
{
    const auto [index, trusted] = GetParam();
    // A copy, because the list it is taken from is gone after this line.
    const Case shown = cases()[index];
    SCOPED_TRACE(shown.name);
    const std::string folder = testing::makeTemporaryFolder("git-folder-programs");
    const std::string repo = folder + "/repo";
    // Markers and programs lie beside the repository, not in it, so a set-up that commits
    // everything does not take them in.
    const std::string markers = folder + "/markers";
    std::filesystem::create_directories(repo);
    std::filesystem::create_directories(markers);
    // Each program appends to a marker file of its own name, so starting it once is enough to
    // leave a trace. It exits with 1, which makes most commands fail; the checks below rest on the
    // marker and not on git's status.
    const Mark mark = [&](const std::string &name) {
        const std::string program = folder + "/mark-" + name;
        writeFile(program, "#!/bin/sh\necho ran >> '" + markers + "/" + name + "'\nexit 1\n");
        ::chmod(program.c_str(), 0755);
        return program;
    };
    initWithABase(repo);
    shown.setUp(repo, mark);
    // A marker left by the set-up's own git calls would later be taken for one left by the command
    // under test.
    ASSERT_TRUE(std::filesystem::is_empty(markers)) << "the set-up ran none of them";
    // Asked before a policy is set: whether a folder names a program does not depend on whether it
    // is trusted.
    if (shown.namedByTheFolder)
        EXPECT_TRUE(GitFolderTools::of(repo, GitCommand::runner()).any()) << "the folder is seen to name a program";

    // Trusts this one directory, compared as text, and only in the trusted half of the tests.
    // `trusted` is captured by name since not every compiler takes a structured binding through a
    // default capture.
    GitFolderTools::setTrustPolicy([&, trusted = trusted](const std::string &directory) { return trusted && directory == repo; });
    const GitResult<GitOutput> result = GitCommand::run(shown.command, repo, GitCommand::kActionTimeout, shown.input);
    const std::string output = result ? result->standardOutput + result->standardError : std::string();
    // For the pager row the command prints the pager's path instead of starting it, so the marker
    // program's path is searched for in the output.
    const bool ran = shown.byOutput ? output.find(folder + "/mark-") != std::string::npos : !std::filesystem::is_empty(markers);
    // An untrusted run must start nothing, whatever the row. A trusted run has to start the
    // program only where trustedRuns holds; for the editor row, say, the trusted half checks no
    // more than the set-up and the reading of the settings.
    EXPECT_FALSE(ran && !trusted) << "an untrusted folder runs none\n" << output;
    if (shown.trustedRuns && trusted) EXPECT_TRUE(ran) << "a trusted folder runs it as git does\n" << output;
}

// Two tests for each row, one per value of trusted. cases() is called here for its size alone, and
// no set-up runs.
INSTANTIATE_TEST_SUITE_P(Settings, GitFolderPrograms, ::testing::Combine(::testing::Range<size_t>(0, cases().size()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>> &info) {
                             // For example "fsmonitor_Trusted" and "fsmonitor_NotTrusted".
                             std::string name = cases()[std::get<0>(info.param)].name;
                             return name + (std::get<1>(info.param) ? "_Trusted" : "_NotTrusted");
                         });

// An untrusted push to a repository on this machine still pushes, only
// without that repository's hooks; one to another host keeps git's own
// receive pack, which is all a server accepts.
TEST(GitFolderTools, AnUntrustedPushReachesALocalRepositoryWithoutItsHooks)
{
    const std::string folder = testing::makeTemporaryFolder("git-local-push");
    const std::string repo = repositoryWithABase(folder);
    const std::string bare = sideRepository(repo, "bare", true);
    // This hook succeeds, unlike the marker programs, so it would not stop the push; only the file
    // it touches would show that it ran.
    writeFile(bare + "/hooks/pre-receive", "#!/bin/sh\ntouch '" + folder + "/ran'\n");
    ::chmod((bare + "/hooks/pre-receive").c_str(), 0755);
    git(repo, {"remote", "add", "origin", bare});
    git(repo, {"remote", "add", "server", "git@example.invalid:team/project.git"});
    // With no policy set, the folder counts as untrusted.
    GitFolderTools::setTrustPolicy(nullptr);

    const GitResult<GitOutput> pushed = GitCommand::run({"push", "origin", "main"}, repo);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->status, 0) << pushed->standardError;
    EXPECT_FALSE(std::filesystem::exists(folder + "/ran"));
    // The same commit on both sides shows that the push arrived and was not merely skipped without
    // an error.
    EXPECT_EQ(git(bare, {"rev-parse", "main"}), git(repo, {"rev-parse", "main"}));

    // Looks at the arguments the guard would hand to git, so that the cases with another host need
    // no connection. An empty string means that no receive pack was added.
    const auto receivePack = [&](const std::vector<std::string> &arguments) {
        for (const std::string &argument : GitCommand::guardedRun(arguments, repo).arguments)
            if (argument.starts_with("--receive-pack=")) return argument;
        return std::string();
    };
    EXPECT_EQ(receivePack({"push", "server", "main"}), "--receive-pack=git-receive-pack");
    // The remote has to be found behind --end-of-options as well. The next case gives a relative
    // path in place of a remote's name.
    EXPECT_EQ(receivePack({"push", "--end-of-options", "origin"}), "--receive-pack=git -c core.hooksPath=/dev/null receive-pack");
    EXPECT_EQ(receivePack({"push", "../elsewhere.git"}), "--receive-pack=git -c core.hooksPath=/dev/null receive-pack");
    EXPECT_EQ(receivePack({"push", "ssh://host/x.git"}), "--receive-pack=git-receive-pack");
}

TEST(GitFolderTools, AddressesOnThisMachine)
{
    // A colon before the first slash marks a host, as in "host:/srv/x.git". In "./a:b/x.git" the
    // slash comes first, so it is a path, and a bare "x" is a relative one.
    const std::pair<const char *, bool> rows[] = {
        {"/srv/x.git", true}, {"../x.git", true}, {"x", true}, {"file:///srv/x.git", true}, {"./a:b/x.git", true},
        {"git@host:x.git", false}, {"host:/srv/x.git", false}, {"ssh://host/x.git", false}, {"https://host/x.git", false},
    };
    for (const auto &[address, here] : rows) EXPECT_EQ(isAddressOnThisMachine(address), here) << address;
}

// Every setting the guard knows has a marker row above, and every row
// names one the guard knows.
TEST(GitFolderTools, EverySettingThatNamesAProgramHasAMarkerRow)
{
    // A set, because several rows may stand for one setting: core.fsmonitor has three. The views
    // point at string literals and so outlast the list they are read from.
    std::set<std::string_view> rows;
    for (const Case &row : cases()) rows.insert(row.setting);
    for (const GitProgramSetting &setting : gitProgramSettings()) {
        EXPECT_TRUE(rows.contains(setting.name)) << setting.name << ": no marker row";
    }
    for (const std::string_view row : rows)
        EXPECT_TRUE(std::any_of(gitProgramSettings().begin(), gitProgramSettings().end(),
                                [&](const GitProgramSetting &setting) { return setting.name == row; }))
            << row << ": not in the list";
}

// What decides the trust question: any file git may read names a program,
// whether it applies now or only later, and the reading follows the files
// that change it.
TEST(GitFolderTools, TheFoldersFilesAreReadWhateverAppliesAndAgainWhenTheyChange)
{
    const std::string folder = testing::makeTemporaryFolder("git-folder-reading");
    const std::string repo = repositoryWithABase(folder);
    // Asks of() again at each call, so a reading kept from before a file changed would show up as
    // a wrong list below.
    const auto programs = [&] { return GitFolderTools::of(repo, GitCommand::runner()).programs; };
    ASSERT_EQ(programs(), std::vector<std::string>{});
    ASSERT_FALSE(GitFolderTools::of(repo, GitCommand::runner()).any());

    // An include that is not there yet: nothing, until it appears.
    git(repo, {"config", "include.path", "../later.cfg"});
    EXPECT_EQ(programs(), std::vector<std::string>{});
    // The include's path is taken from .git, so "../later.cfg" is the file at the top of the
    // repository, the one removed again below.
    writeFile(repo + "/.git/../later.cfg", "[core]\n\talternateRefsCommand = /bin/later\n");
    EXPECT_EQ(programs(), std::vector<std::string>{"core.alternateRefsCommand"}) << "the include that appeared is read";
    std::filesystem::remove(repo + "/later.cfg");
    EXPECT_EQ(programs(), std::vector<std::string>{}) << "and the one that went away no longer counts";

    // An include for a branch not checked out names its program already.
    git(repo, {"config", "includeIf.onbranch:evil.path", "evil.inc"});
    writeFile(repo + "/.git/evil.inc", "[core]\n\tgitProxy = /bin/proxy\n");
    // The repository is still on main. The earlier include.path entry is also still there, but its
    // file is gone, so it adds nothing.
    EXPECT_EQ(programs(), std::vector<std::string>{"core.gitProxy"});

    // A submodule's own configuration, once it is added.
    std::filesystem::remove(repo + "/.git/evil.inc");
    const std::string side = sideRepository(repo, "side");
    git(repo, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", side, "sub"});
    // Back to an empty list: evil.inc has been removed, and a submodule does not count merely by
    // being there.
    EXPECT_EQ(programs(), std::vector<std::string>{});
    git(repo + "/sub", {"config", "core.fsmonitor", "/bin/fsmonitor"});
    EXPECT_EQ(programs(), std::vector<std::string>{"core.fsmonitor"}) << "the submodule's setting is read";
    writeFile(repo + "/.git/modules/sub/hooks/post-checkout", "#!/bin/sh\n");
    ::chmod((repo + "/.git/modules/sub/hooks/post-checkout").c_str(), 0755);
    // Hooks of a submodule are kept in a list of their own and carry its name, while its settings
    // appear among the programs by the setting's name alone.
    EXPECT_EQ(GitFolderTools::of(repo, GitCommand::runner()).submoduleHooks, std::vector<std::string>{"sub: post-checkout"});
}

// The user's own helpers and signing program are the user's, not the
// folder's: an untrusted folder still asks the user's credential helper
// and never the one its own configuration adds.
TEST(GitFolderTools, AnUntrustedRunKeepsTheUsersOwnHelpers)
{
    const std::string folder = testing::makeTemporaryFolder("git-folder-users-own");
    const std::string home = folder + "/home";
    const std::string repo = folder + "/repo";
    const std::string markers = folder + "/markers";
    for (const std::string &each : {home, repo, markers}) std::filesystem::create_directories(each);
    const auto mark = [&](const std::string &name) {
        const std::string program = folder + "/mark-" + name;
        // Succeeds but prints no user name or password. Git asks its helpers in turn until it has
        // both, so the user's helper does not end the search, and the folder's would be asked next
        // if it were still configured.
        writeFile(program, "#!/bin/sh\necho ran >> '" + markers + "/" + name + "'\nexit 0\n");
        ::chmod(program.c_str(), 0755);
        return program;
    };
    writeFile(home + "/.gitconfig", "[credential]\n\thelper = " + mark("users") + "\n");
    git(repo, {"init", "-q", "-b", "main"});
    git(repo, {"config", "credential.helper", mark("folders")});
    GitRunner::Configuration configuration = GitCommand::runner().configuration();
    configuration.environment["HOME"] = home;
    // Either variable could lead git to another user configuration: XDG_CONFIG_HOME adds a file,
    // and GIT_CONFIG_GLOBAL replaces the one in HOME.
    configuration.environment.erase("XDG_CONFIG_HOME");
    configuration.environment.erase("GIT_CONFIG_GLOBAL");
    const GitRunner runner(configuration);
    // Declared after the runner it refers to, and so destroyed before it.
    const GitCommand::RunnerOverride using_(runner);
    GitFolderTools::setTrustPolicy(nullptr);
    const GitResult<GitOutput> result =
        GitCommand::run({"credential", "fill"}, repo, GitCommand::kActionTimeout, std::string("protocol=https\nhost=example.invalid\n\n"));
    // Only that git could be run is asserted, not its status, since no helper supplies a password.
    ASSERT_TRUE(result);
    EXPECT_TRUE(std::filesystem::exists(markers + "/users")) << "the user's helper is asked\n" << result->standardError;
    EXPECT_FALSE(std::filesystem::exists(markers + "/folders")) << "the folder's is not";
}

// `git config --list --show-scope --show-origin -z` of these fields.
std::string listingOf(const std::vector<std::string> &fields)
{
    // Each entry takes three fields, scope, origin and then the key and its value with a line
    // break between them. Each field ends with a NUL, added as a character because the literal
    // "\0" would append nothing.
    std::string listing;
    for (const std::string &field : fields) listing += field + '\0';
    return listing;
}

// The built-in fsmonitor daemon is git's own, not a program of the
// folder's; the user's own filters are not the folder's either.
TEST(GitFolderTools, GitsOwnFsmonitorAndTheUsersSettingsNameNoProgramOfTheFolder)
{
    // The value decides: true selects git's own daemon, while a path, as in the next check, is a
    // program that git would run.
    EXPECT_FALSE(GitFolderTools::fromConfig(listingOf({"local", "file:.git/config", "core.fsmonitor\ntrue"}), "/nowhere", "/nowhere").any());
    EXPECT_TRUE(
        GitFolderTools::fromConfig(listingOf({"local", "file:.git/config", "core.fsmonitor\n/bin/hook"}), "/nowhere", "/nowhere").fsmonitorHook);
    // The filter does name a program, but its scope is global, so it comes from the user's
    // configuration and not from the folder.
    EXPECT_FALSE(GitFolderTools::fromConfig(listingOf({"global", "file:/home/u/.gitconfig", "filter.lfs.clean\ngit-lfs clean -- %f"}),
                                            "/nowhere", "/nowhere")
                     .any());
}

} // namespace
} // namespace tamb
