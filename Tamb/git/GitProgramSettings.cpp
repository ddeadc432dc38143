#include "git/GitProgramSettings.h"

#include "foundation/AsciiCase.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>
#include <cstdlib>

namespace tamb {

namespace {

// "filter.*.clean" matches "filter.lfs.clean" and "filter.a.b.clean";
// "pager.*" matches "pager.log"; anything else matches itself.
bool settingKeyMatches(std::string_view pattern, std::string_view key)
{
    if (const size_t star = pattern.find(".*."); star != std::string_view::npos) {
        const std::string_view before = pattern.substr(0, star + 1);
        const std::string_view after = pattern.substr(star + 2);
        return key.size() > before.size() + after.size() && key.starts_with(before) && key.ends_with(after);
    }
    if (pattern.ends_with(".*")) {
        const std::string_view before = pattern.substr(0, pattern.size() - 1);
        return key.size() > before.size() && key.starts_with(before) && key.find('.', before.size()) == std::string_view::npos;
    }
    return key == pattern;
}

using Way = GitProgramSetting::Way;

// The commands that read a diff as the porcelain does, external
// programs and text conversion included.
const std::vector<std::string_view> diffCommands{"diff", "show", "log", "whatchanged", "format-patch", "stash show"};
const std::vector<std::string_view> textCommands{"diff", "show", "log", "whatchanged", "format-patch", "stash show", "blame", "annotate", "grep"};

std::vector<GitProgramSetting> listed()
{
    return {
        {"core.fsmonitor", {"core.fsmonitor"}, Way::Setting, "core.fsmonitor", "false"},
        {"core.hooksPath and the hooks folder", {"core.hookspath"}, Way::Setting, "core.hooksPath", "/dev/null", true},
        {"core.sshCommand", {"core.sshcommand"}, Way::Setting, "core.sshCommand", "ssh", true},
        // git takes the first proxy a setting names, the folder's before the
        // command's; the environment variable comes before both, and empty
        // it names none.
        {"core.gitProxy", {"core.gitproxy"}, Way::Environment, "GIT_PROXY_COMMAND", ""},
        {"core.askPass", {"core.askpass"}, Way::Setting, "core.askPass", "", true},
        {"core.editor", {"core.editor"}, Way::Environment, "GIT_EDITOR", ":"},
        {"sequence.editor", {"sequence.editor"}, Way::Setting, "sequence.editor", ":"},
        {"core.pager and pager.<cmd>", {"core.pager", "pager.*"}, Way::Environment, "GIT_PAGER", "cat"},
        {"interactive.diffFilter", {"interactive.difffilter"}, Way::Setting, "interactive.diffFilter", ""},
        {"diff.external", {"diff.external"}, Way::Options, {}, {}, false, diffCommands, {"--no-ext-diff"}},
        {"diff.<driver>.command", {"diff.*.command"}, Way::Options, {}, {}, false, diffCommands, {"--no-ext-diff"}},
        {"diff.<driver>.textconv", {"diff.*.textconv"}, Way::Options, {}, {}, false, textCommands, {"--no-textconv"}},
        // An empty command is no filter: the bytes go in and come out as
        // they are.
        {"filter.<driver>.clean", {"filter.*.clean"}, Way::Drivers, "filter.<driver>.clean", ""},
        {"filter.<driver>.smudge", {"filter.*.smudge"}, Way::Drivers, "filter.<driver>.smudge", ""},
        {"filter.<driver>.process", {"filter.*.process"}, Way::Drivers, "filter.<driver>.process", ""},
        {"filter.<driver>.required", {}, Way::Drivers, "filter.<driver>.required", "false"},
        // A merge that needs the folder's driver conflicts instead.
        {"merge.<driver>.driver", {"merge.*.driver"}, Way::Drivers, "merge.<driver>.driver", ""},
        // An empty helper empties the list of helpers, the folder's and its
        // addresses' included; the user's own follow.
        {"credential.helper and credential.<url>.helper", {"credential.helper", "credential.*.helper"}, Way::Setting, "credential.helper", "",
         true},
        {"gpg.program", {"gpg.program"}, Way::Setting, "gpg.program", "gpg", true},
        {"gpg.openpgp.program", {"gpg.openpgp.program"}, Way::Setting, "gpg.openpgp.program", "gpg", true},
        {"gpg.x509.program", {"gpg.x509.program"}, Way::Setting, "gpg.x509.program", "gpgsm", true},
        {"gpg.ssh.program", {"gpg.ssh.program"}, Way::Setting, "gpg.ssh.program", "ssh-keygen", true},
        {"gpg.ssh.defaultKeyCommand", {"gpg.ssh.defaultkeycommand"}, Way::Setting, "gpg.ssh.defaultKeyCommand", "", true},
        {"core.alternateRefsCommand", {"core.alternaterefscommand"}, Way::Setting, "core.alternateRefsCommand", "", true},
        // git takes the first upload pack a setting names, the folder's: the
        // command's own option is the one that overrides it. A submodule's
        // fetch would read its own, so submodules are not fetched.
        {"remote.<name>.uploadpack", {"remote.*.uploadpack"}, Way::Options, {}, {}, false, {"fetch", "pull", "ls-remote", "clone"},
         {"--upload-pack=git-upload-pack"}},
        {"submodules' remote.<name>.uploadpack", {}, Way::Options, {}, {}, false, {"fetch", "pull"}, {"--no-recurse-submodules"}},
        {"remote.<name>.receivepack", {"remote.*.receivepack"}, Way::Options, {}, {}, false, {"push"},
         {"--receive-pack=git-receive-pack", "--no-recurse-submodules"}},
        // A push to a repository on this machine starts that repository's
        // receive pack here, which runs its hooks; git clears the run's own
        // settings for it, so the hooks are turned off in its command.
        {"the hooks of a repository on this machine pushed to", {}, Way::OptionsOnThisMachine, {}, {}, false, {"push"},
         {"--receive-pack=git -c core.hooksPath=/dev/null receive-pack"}},
        // Remote helpers are the user's own programs, found on the search
        // path; the `ext` transport runs a command the address names.
        {"protocol.ext.allow (the ext transport)", {"protocol.allow", "protocol.ext.allow"}, Way::Setting, "protocol.ext.allow", "never"},
        {"submodule.<name>.update", {"submodule.*.update"}, Way::Options, {}, {}, false, {"submodule update"}, {"--checkout"}},
        // Read only by commands that start a tool for a person at a
        // terminal, which the application never runs.
        {"difftool.<tool>.cmd, diff.tool and diff.guitool", {"difftool.*.cmd", "diff.tool", "diff.guitool"}, Way::Refused, {}, {}, false,
         {"difftool"}},
        {"mergetool.<tool>.cmd, merge.tool and merge.guitool", {"mergetool.*.cmd", "merge.tool", "merge.guitool"}, Way::Refused, {}, {},
         false, {"mergetool"}},
        {"guitool.<name>.cmd", {"guitool.*.cmd"}, Way::Refused, {}, {}, false, {"gui", "citool"}},
        {"browser.<tool>.cmd and web.browser", {"browser.*.cmd", "browser.*.path", "web.browser"}, Way::Refused, {}, {}, false,
         {"web--browse", "help", "instaweb"}},
        {"man.<tool>.cmd and man.viewer", {"man.*.cmd", "man.*.path", "man.viewer"}, Way::Refused, {}, {}, false, {"help"}},
        {"imap.tunnel", {"imap.tunnel"}, Way::Refused, {}, {}, false, {"imap-send"}},
        {"sendemail.* commands", {"sendemail.smtpserver", "sendemail.tocmd", "sendemail.cccmd", "sendemail.headercmd"}, Way::Refused, {},
         {}, false, {"send-email"}},
        // git lets no alias stand for one of its own commands, and the
        // application runs only those.
        {"alias.<name>", {"alias.*"}, Way::Refused, {}, {}, false, {}},
    };
}

// The command a run's arguments name ("stash show" for the two words),
// its index and the index after it.
struct CommandAt {
    std::string name;
    size_t at = 0;
    size_t after = 0;
};

CommandAt commandOf(const std::vector<std::string> &arguments)
{
    CommandAt found;
    size_t command = 0;
    while (command < arguments.size() && arguments[command].starts_with('-')) {
        if (arguments[command] == "-c" || arguments[command] == "-C") ++command;
        ++command;
    }
    found.at = std::min(command, arguments.size());
    found.after = found.at;
    if (command >= arguments.size()) return found;
    found.name = arguments[command];
    found.after = command + 1;
    for (const char *group : {"stash", "submodule"})
        if (found.name == group && found.after < arguments.size() && !arguments[found.after].starts_with('-')) {
            found.name += ' ' + arguments[found.after];
            ++found.after;
        }
    return found;
}

} // namespace

bool isGitConfigBoolean(std::string_view value)
{
    static const char *const words[] = {"true", "false", "yes", "no", "on", "off", "1", "0", ""};
    const std::string word = asciiLowercased(trimmed(value, WhiteSpace::Ascii));
    return std::any_of(std::begin(words), std::end(words), [&](const char *each) { return word == each; });
}

const std::vector<GitProgramSetting> &gitProgramSettings()
{
    static const std::vector<GitProgramSetting> value = listed();
    return value;
}

const GitProgramSetting *gitProgramSettingOf(std::string_view rawKey, std::string_view value)
{
    const std::string key = asciiLowercased(rawKey);
    for (const GitProgramSetting &setting : gitProgramSettings())
        for (const std::string_view pattern : setting.keys) {
            if (!settingKeyMatches(pattern, key)) continue;
            if (key == "core.fsmonitor" && isGitConfigBoolean(value)) return nullptr;
            if (key.starts_with("protocol.")) return asciiLowercased(trimmed(value, WhiteSpace::Ascii)) == "never" ? nullptr : &setting;
            if (key.starts_with("pager.") && isGitConfigBoolean(value)) return nullptr;
            // An alias that does not start with "!" is a git command.
            if (key.starts_with("alias.") && !trimmed(value, WhiteSpace::Ascii).starts_with('!')) return nullptr;
            // An empty command names none (an empty hooks path, though,
            // is the working tree's top).
            if (trimmed(value, WhiteSpace::Ascii).empty() && key != "core.hookspath") return nullptr;
            return &setting;
        }
    return nullptr;
}

GitGuardedRun guardedGitRun(const std::vector<std::string> &arguments, const std::map<std::string, std::string> &environment,
                            const std::vector<std::string> &filterDrivers, const std::vector<std::string> &mergeDrivers,
                            const std::vector<std::pair<std::string, std::string>> &usersOwn, bool reachesThisMachine)
{
    GitGuardedRun run;
    const CommandAt command = commandOf(arguments);
    // Through the environment rather than "-c": git passes it on to the
    // gits it starts, a submodule's included, and the arguments stay the
    // command's own.
    std::vector<std::pair<std::string, std::string>> settings;
    const auto usersValues = [&](std::string_view key) {
        std::vector<std::pair<std::string, std::string>> found;
        const std::string wanted = asciiLowercased(key);
        for (const auto &[usersKey, usersValue] : usersOwn) {
            const std::string each = asciiLowercased(usersKey);
            if (each == wanted || (wanted == "credential.helper" && settingKeyMatches("credential.*.helper", each)))
                found.emplace_back(usersKey, usersValue);
        }
        return found;
    };
    std::vector<std::string_view> options;
    for (const GitProgramSetting &setting : gitProgramSettings()) {
        switch (setting.way) {
        case Way::Setting: {
            const auto own = setting.usersOwnKept ? usersValues(setting.key) : std::vector<std::pair<std::string, std::string>>{};
            if (asciiLowercased(setting.key) == "credential.helper") {
                // The list is emptied, then the user's helpers come back.
                settings.emplace_back(std::string(setting.key), std::string(setting.value));
                settings.insert(settings.end(), own.begin(), own.end());
            } else {
                settings.emplace_back(std::string(setting.key), own.empty() ? std::string(setting.value) : own.back().second);
            }
            break;
        }
        case Way::Environment:
            // The user's own variable wins over any setting already.
            if (!environment.contains(std::string(setting.key))) run.environment[std::string(setting.key)] = std::string(setting.value);
            break;
        case Way::Drivers: {
            const std::vector<std::string> &drivers = setting.key.starts_with("filter.") ? filterDrivers : mergeDrivers;
            for (const std::string &driver : drivers) {
                std::string key(setting.key);
                key.replace(key.find("<driver>"), 8, driver);
                // A driver the user set up keeps the user's command.
                const auto own = usersValues(key);
                settings.emplace_back(key, own.empty() ? std::string(setting.value) : own.back().second);
            }
            break;
        }
        case Way::Options:
            if (std::find(setting.commands.begin(), setting.commands.end(), command.name) != setting.commands.end())
                for (const std::string_view option : setting.options)
                    if (std::find(options.begin(), options.end(), option) == options.end()) options.push_back(option);
            break;
        case Way::OptionsOnThisMachine:
            if (!reachesThisMachine) break;
            if (std::find(setting.commands.begin(), setting.commands.end(), command.name) != setting.commands.end())
                for (const std::string_view option : setting.options) {
                    // It takes the place of the same option given for any
                    // address.
                    const std::string_view name = option.substr(0, option.find('=') + 1);
                    std::erase_if(options, [&](std::string_view given) { return given.starts_with(name); });
                    options.push_back(option);
                }
            break;
        case Way::Refused:
            if (std::find(setting.commands.begin(), setting.commands.end(), command.name) != setting.commands.end()) run.refused = true;
            break;
        }
    }
    size_t count = 0;
    if (const auto given = environment.find("GIT_CONFIG_COUNT"); given != environment.end())
        count = size_t(std::max(0L, std::strtol(given->second.c_str(), nullptr, 10)));
    for (const auto &[key, value] : settings) {
        run.environment["GIT_CONFIG_KEY_" + std::to_string(count)] = key;
        run.environment["GIT_CONFIG_VALUE_" + std::to_string(count)] = value;
        ++count;
    }
    run.environment["GIT_CONFIG_COUNT"] = std::to_string(count);

    run.arguments.assign(arguments.begin(), arguments.begin() + std::ptrdiff_t(command.after));
    for (const std::string_view option : options) run.arguments.emplace_back(option);
    run.arguments.insert(run.arguments.end(), arguments.begin() + std::ptrdiff_t(command.after), arguments.end());
    return run;
}

bool isAddressOnThisMachine(std::string_view address)
{
    if (address.starts_with("file://")) return true;
    if (address.find("://") != std::string_view::npos) return false;
    const size_t colon = address.find(':');
    const size_t slash = address.find('/');
    return colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon);
}

} // namespace tamb
