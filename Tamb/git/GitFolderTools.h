#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

class GitRunner;

// The programs a repository's own settings make git run: what a folder
// brings with it in its `.git` (its local configuration and its hooks), as
// opposed to the user's own git settings. A folder the user has not
// trusted runs none of them; every git the application runs goes through
// `GitCommand`, which asks `GitFolderTools::guard` for the arguments.
struct GitFolderTools {
    // core.fsmonitor naming a hook program (git's own daemon, "true", is
    // not one).
    bool fsmonitorHook = false;
    // filter.<name> drivers with a clean, smudge or process command.
    std::vector<std::string> filters;
    // diff.<name>.textconv or .command, diff.external.
    bool diffPrograms = false;
    // merge.<name>.driver.
    std::vector<std::string> mergeDrivers;
    // The folder's executable hooks by name ("pre-commit"): those in its
    // hooks folder, or in the one its own core.hooksPath names.
    std::vector<std::string> hooks;
    // Other settings naming a program: core.sshCommand, core.askPass,
    // gpg programs, credential helpers, remotes' upload and receive packs,
    // the ext transport.
    bool sshCommand = false;
    bool askPass = false;
    std::vector<std::string> gpgPrograms;   // "gpg.program", "gpg.ssh.program", …
    bool credentialHelper = false;
    std::vector<std::string> remotePrograms; // "remote.<name>.uploadpack", …
    bool extTransport = false;

    bool any() const;
    // The hooks a commit runs, of those the folder has.
    std::vector<std::string> commitHooks() const;
    friend bool operator==(const GitFolderTools &, const GitFolderTools &) = default;

    // Reads the output of `git config --list --show-scope -z` and the
    // folder's hooks folder. `worktreeTop` resolves a relative hooks path.
    static GitFolderTools fromConfig(std::string_view listing, const std::string &commonDirectory,
                                     const std::string &worktreeTop);

    // The programs of the repository that holds `directory` (or of the one
    // `--git-dir=` names among `arguments`); none outside a repository. The
    // configuration is read with `runner` once and again only after one of
    // its files changed; the hooks are looked at every time. Thread-safe.
    static GitFolderTools of(const std::string &directory, const GitRunner &runner,
                             const std::vector<std::string> &arguments = {});

    // `arguments` as a run that must start none of `tools` gives them to
    // git: settings that switch each program off before the command, and
    // --no-textconv and --no-ext-diff after a command that reads diffs.
    static std::vector<std::string> guard(const std::vector<std::string> &arguments, const GitFolderTools &tools);

    // Whether git runs in `directory` may start its folder's programs: the
    // application installs the answer of the user's workspace trust; with
    // none installed, no folder is trusted. Thread-safe.
    using TrustPolicy = std::function<bool(const std::string &directory)>;
    static void setTrustPolicy(TrustPolicy policy);
    static bool isTrusted(const std::string &directory);
};

} // namespace tamb
