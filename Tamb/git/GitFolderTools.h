#pragma once

#include "git/GitProgramSettings.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

class GitRunner;

// The programs a repository's own settings make git run: what a folder
// brings with it in its `.git` (its local and worktree configuration with
// every file they include, whatever the condition, its submodules' and its
// hooks), as opposed to the user's own git settings. They decide whether
// the folder is asked about. A folder the user has not trusted runs no
// program any git setting names, whatever its configuration says: every
// git the application runs goes through `GitCommand`, which asks
// `GitFolderTools::guard` for the run.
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
    // Every entry of `gitProgramSettings()` the folder's files name, by its
    // name, submodules' and includes' included.
    std::vector<std::string> programs;
    // Executable hooks of the folder's submodules ("sub: pre-commit").
    std::vector<std::string> submoduleHooks;
    // Filter and merge drivers the folder's files or attributes name.
    std::vector<std::string> filterDrivers;
    std::vector<std::string> mergeDriverNames;
    // The user's own (system and global) values of settings that name
    // programs, in the order git reads them.
    std::vector<std::pair<std::string, std::string>> usersOwn;

    bool any() const;
    // The hooks a commit runs, of those the folder has.
    std::vector<std::string> commitHooks() const;
    friend bool operator==(const GitFolderTools &, const GitFolderTools &) = default;

    // Reads the output of `git config --list --show-scope -z` and the
    // folder's hooks folder. `worktreeTop` resolves a relative hooks path.
    static GitFolderTools fromConfig(std::string_view listing, const std::string &commonDirectory,
                                     const std::string &worktreeTop);

    // The programs of the repository that holds `root` (or of the one
    // `--git-dir=` names among `arguments`); none outside a repository. The
    // configuration is read with `runner` once and again only after one of
    // its files, an include's (there or not), HEAD, the attributes or a
    // submodule changed; the hooks are looked at every time. Thread-safe.
    static GitFolderTools of(const std::string &root, const GitRunner &runner,
                             const std::vector<std::string> &arguments = {});

    // `arguments` as a run that must start no program a setting names gives
    // them to git, whatever `tools` found: every entry of
    // `gitProgramSettings()`, with `tools`' drivers and the user's own
    // values. `environment` is the run's own.
    // `reachesThisMachine` as `reachesThisMachine` answers for the run.
    static GitGuardedRun guard(const std::vector<std::string> &arguments, const GitFolderTools &tools,
                               const std::map<std::string, std::string> &environment, bool reachesThisMachine = false);

    // Whether the push `arguments` run in `root` would reach a
    // repository on this machine: the remote they name (or the current
    // branch's push remote, as git chooses it), through every push address
    // git would use. Asks `runner` for the configuration; false for any
    // other command.
    static bool reachesThisMachine(const std::vector<std::string> &arguments, const std::string &root,
                                   const GitRunner &runner);

    // Whether git runs in `root` may start its folder's programs: the
    // application installs the answer of the user's workspace trust; with
    // none installed, no folder is trusted. Thread-safe.
    using TrustPolicy = std::function<bool(const std::string &root)>;
    static void setTrustPolicy(TrustPolicy policy);
    static bool isTrusted(const std::string &root);
};

} // namespace tamb
