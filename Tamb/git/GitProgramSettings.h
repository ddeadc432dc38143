#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// Every git setting that makes git start a program, and how a run in a
// folder the user has not trusted keeps each from starting whatever the
// folder's configuration (its own, a submodule's, an include's) says. This
// is the one list: the guard applies all of it to every untrusted run, and
// the folder's reading asks the trust question for any of it.
struct GitProgramSetting {
    enum class Way {
        Setting,     // `key`=`value` at the command's scope, which wins over the folder's
        Environment, // the environment variable `key`=`value`, which git reads before any setting
        Options,     // `options` after the command, for each of `commands`
        // `options` after the command, for each of `commands`, when the run
        // reaches a repository on this machine: git starts the other side's
        // own programs here, with the run's settings cleared
        OptionsOnThisMachine,
        Drivers,     // `key` with "<driver>" replaced by each driver the folder names, set to `value`
        Refused,     // the run is refused: only `commands` read it, and the application runs none of them
    };
    std::string_view name;              // as git's documentation names it
    std::vector<std::string_view> keys; // the settings that name it; "*" stands for a subsection
    Way way = Way::Setting;
    std::string_view key;
    std::string_view value;
    // The user's own value (system or global configuration) is given in
    // place of `value`: an untrusted folder still signs, asks and connects
    // as the user set up.
    bool usersOwnKept = false;
    std::vector<std::string_view> commands;
    std::vector<std::string_view> options;
};

const std::vector<GitProgramSetting> &gitProgramSettings();

// The entry that `key` (as git lists it, any case) with `value` makes
// run, or null: a boolean core.fsmonitor is git's own daemon, a protocol
// allowed never runs nothing.
const GitProgramSetting *gitProgramSettingOf(std::string_view key, std::string_view value);

// Whether a setting's value is one of git's boolean words ("true", "off",
// "1", empty, …).
bool isGitConfigBoolean(std::string_view value);

// What an untrusted run is given.
struct GitGuardedRun {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment; // set over the run's own
    bool refused = false;
};

// `arguments` guarded by every entry of the list. `environment` is the
// run's own (settings given through it come after the ones it carries);
// `drivers` are the filter and merge drivers the folder's configuration
// or attributes name; `usersOwn` the user's own values by lowered key, in
// the order git reads them.
// `reachesThisMachine`: the run's other side is a repository on this
// machine (a push to a path or a file:// address).
GitGuardedRun guardedGitRun(const std::vector<std::string> &arguments, const std::map<std::string, std::string> &environment,
                            const std::vector<std::string> &filterDrivers, const std::vector<std::string> &mergeDrivers,
                            const std::vector<std::pair<std::string, std::string>> &usersOwn, bool reachesThisMachine = false);

// Whether `address` names a repository on this machine, as git decides it:
// a file:// address, or one with no "host:" before its first slash.
bool isAddressOnThisMachine(std::string_view address);

} // namespace tamb
