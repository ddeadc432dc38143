/*
 * Finds out which programs a repository's own files could make git start, and passes the result on
 * to build a guarded git command. GitFolderTools::of locates the repository, reads its
 * configuration, attributes and submodules through the given runner, and caches those facts with a
 * stamp of each file looked at; the main repository's hooks are listed afresh on each call.
 * GitFolderTools::guard takes the result of such a read, while reachesThisMachine asks git where a
 * push would go. The cache and the trust policy are shared by the whole process, each behind its
 * own mutex, and neither mutex is held while git or the policy runs.
 */
#include "git/GitFolderTools.h"

#include "foundation/AsciiCase.h"
#include "foundation/AtomicFile.h"
#include "foundation/FolderNames.h"
#include "foundation/PathComponents.h"
#include "foundation/WhiteSpace.h"
#include "git/GitCommand.h"
#include "git/GitText.h"

#include <algorithm>
#include <map>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace tamb {

namespace {


// Adds a value unless it is already there, keeping the order of first appearance. Several readers
// may meet the same setting, so callers rely on this to keep the lists free of repeats.
void addFolderTool(std::vector<std::string> &list, std::string value)
{
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// "section.sub.sec.tion.name" -> the subsection between the first and the
// last dot; nothing without one.
std::optional<std::string> configSubsection(std::string_view key, std::string_view section, std::string_view name)
{
    // The 2 stands for the two dots, and "<=" also refuses an empty subsection: "filter..clean"
    // has 13 characters, 6 + 5 + 2, and gives nothing, while "filter.x.clean" has 14 and gives
    // "x".
    if (!key.starts_with(section) || key.size() <= section.size() + name.size() + 2) return std::nullopt;
    if (key[section.size()] != '.') return std::nullopt;
    // Searching from the end lets the subsection hold dots itself: "filter.a.b.clean" gives "a.b".
    // Only the last part is lowercased for the comparison; the subsection keeps its case.
    const size_t last = key.rfind('.');
    if (last <= section.size() || asciiLowercased(key.substr(last + 1)) != name) return std::nullopt;
    return std::string(key.substr(section.size() + 1, last - section.size() - 1));
}

bool isFolderAt(const std::string &path)
{
    // stat follows symbolic links, so a link to a folder counts as a folder, and a path that
    // cannot be examined counts as none.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFileAt(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A relative path is taken from base, not from the process's working directory; an absolute one
// ignores base.
std::string folderPathFrom(const std::string &base, std::string_view path)
{
    if (path.starts_with('/')) return standardizedPath(path);
    return standardizedPath(joinedPath(base, path));
}

// The first line of a small file, trimmed; nothing when it cannot be read.
std::optional<std::string> firstLineOf(const std::string &path)
{
    auto text = readFile(path);
    if (!text) return std::nullopt;
    // An empty file gives an empty string rather than nothing, so callers that need content must
    // test for both.
    std::string_view line(*text);
    if (const size_t end = line.find('\n'); end != std::string_view::npos) line = line.substr(0, end);
    return std::string(trimmed(line, WhiteSpace::Ascii));
}

struct FolderRepository {
    std::string gitDirectory;
    std::string commonDirectory;
    std::string top; // where hooks run; relative hooks paths start here
};

// Finds the repository the way git would: an explicit --git-dir wins and skips the search;
// otherwise the folders from directory up to "/" are tried in turn. It reads the disk only and
// runs no git, so it also works where git would refuse to.
std::optional<FolderRepository> folderRepositoryOf(const std::string &directory, const std::vector<std::string> &arguments)
{
    const std::string start = absoluteStandardizedPath(directory);
    FolderRepository found;
    for (const std::string &argument : arguments)
        if (argument.starts_with("--git-dir=")) {
            found.gitDirectory = folderPathFrom(start, std::string_view(argument).substr(10));
            found.top = start;
        }
    // The loop ends as soon as gitDirectory is set, which is also why it does not run at all after
    // a --git-dir argument.
    for (std::string at = start; found.gitDirectory.empty();) {
        const std::string dotGit = joinedPath(at, ".git");
        if (isFolderAt(dotGit)) {
            found = {dotGit, {}, at};
        } else if (isFileAt(dotGit)) {
            // A linked worktree or a submodule: ".git" names the folder.
            const std::optional<std::string> line = firstLineOf(dotGit);
            // A ".git" file that does not start with "gitdir:" ends the search with nothing
            // instead of continuing in the parent folder. A relative target is taken from the
            // folder holding the file.
            if (!line || !line->starts_with("gitdir:")) return std::nullopt;
            found = {folderPathFrom(at, trimmed(std::string_view(*line).substr(7), WhiteSpace::Ascii)), {}, at};
        } else if (lastPathComponent(at) == ".git" || (isFileAt(joinedPath(at, "HEAD")) && isFolderAt(joinedPath(at, "objects")) &&
                                                       isFolderAt(joinedPath(at, "refs")))) {
            // Inside a repository's own folder, or a bare repository.
            found = {at, {}, at};
        } else {
            if (at == "/") return std::nullopt;
            at = parentFolder(at);
        }
    }
    // A linked worktree has its own git folder, but shares configuration, hooks and submodules
    // with the main one, named in "commondir". With /r/.git/worktrees/x and the line "../.." the
    // common folder becomes /r/.git; without that file both are the same.
    found.commonDirectory = found.gitDirectory;
    if (const std::optional<std::string> common = firstLineOf(joinedPath(found.gitDirectory, "commondir")); common && !common->empty())
        found.commonDirectory = folderPathFrom(found.gitDirectory, *common);
    return found;
}

// What the configuration says, before the hooks folder is looked at.
struct ConfigFacts {
    GitFolderTools tools;
    std::optional<std::string> ownHooksPath; // the folder's own core.hooksPath
    bool otherHooksPath = false;             // the user's or the system's
    std::vector<std::string> localFiles;     // the folder's configuration files, includes too
};

// One setting of the folder's own files.
void addOwnEntry(GitFolderTools &tools, std::string_view rawKey, std::string_view value, bool hasValue)
{
    // Section and variable names ignore case but subsections do not, so fixed keys are compared in
    // lowercase while driver names are cut from rawKey: "filter.LFS.clean" must yield "LFS". A key
    // without "=" means true to git, hence the stand-alone "true" passed below.
    const std::string key = asciiLowercased(rawKey);
    if (const GitProgramSetting *setting = gitProgramSettingOf(rawKey, hasValue ? value : std::string_view("true")))
        addFolderTool(tools.programs, std::string(setting->name));
    if (key == "core.fsmonitor") {
        // A boolean value only switches git's built-in monitor on or off; another value is the
        // path of a hook to run.
        if (hasValue && !isGitConfigBoolean(value)) tools.fsmonitorHook = true;
    } else if (auto name = configSubsection(rawKey, "filter", "clean"); name && !value.empty()) {
        addFolderTool(tools.filters, *name);
    } else if (auto smudge = configSubsection(rawKey, "filter", "smudge"); smudge && !value.empty()) {
        addFolderTool(tools.filters, *smudge);
    } else if (auto process = configSubsection(rawKey, "filter", "process"); process && !value.empty()) {
        addFolderTool(tools.filters, *process);
    } else if (key == "diff.external" || configSubsection(rawKey, "diff", "textconv") || configSubsection(rawKey, "diff", "command")) {
        if (!value.empty()) tools.diffPrograms = true;
    } else if (auto merge = configSubsection(rawKey, "merge", "driver"); merge && !value.empty()) {
        addFolderTool(tools.mergeDrivers, *merge);
    } else if (key == "core.sshcommand") {
        tools.sshCommand = true;
    } else if (key == "core.askpass") {
        tools.askPass = true;
    } else if (key == "gpg.program" || key == "gpg.openpgp.program" || key == "gpg.x509.program" || key == "gpg.ssh.program" ||
               key == "gpg.ssh.defaultkeycommand") {
        addFolderTool(tools.gpgPrograms, key);
    } else if (key == "credential.helper" || configSubsection(rawKey, "credential", "helper")) {
        tools.credentialHelper = true;
    } else if (configSubsection(rawKey, "remote", "uploadpack") || configSubsection(rawKey, "remote", "receivepack")) {
        addFolderTool(tools.remotePrograms, std::string(rawKey));
    } else if (key == "protocol.allow" || key == "protocol.ext.allow") {
        tools.extTransport = true;
    }
    // Every driver a setting of the folder's defines, whatever its key:
    // the guard empties each of its commands.
    if (key.starts_with("filter.") && key.find('.', 7) != std::string::npos)
        addFolderTool(tools.filterDrivers, std::string(rawKey.substr(7, rawKey.rfind('.') - 7)));
    // The offset 6 is the length of "merge.". In "merge.ours.driver" the last dot is at 10, so 10
    // - 6 = 4 characters give "ours"; a plain "merge.ff" has no second dot and is passed over.
    if (key.starts_with("merge.") && key.find('.', 6) != std::string::npos)
        addFolderTool(tools.mergeDriverNames, std::string(rawKey.substr(6, rawKey.rfind('.') - 6)));
}

std::vector<std::string_view> nulFields(std::string_view listing)
{
    std::vector<std::string_view> fields;
    // Empty fields between two NULs are kept, because dropping one would shift the groups of three
    // that parseConfigListing counts off; a final NUL adds no empty field. The fields are views
    // into listing.
    for (size_t start = 0; start < listing.size();) {
        size_t end = listing.find('\0', start);
        if (end == std::string_view::npos) end = listing.size();
        fields.push_back(listing.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

struct ConfigEntry {
    std::string_view key;
    std::string_view value;
    bool hasValue = false;
};

ConfigEntry configEntryOf(std::string_view entry)
{
    // Only the first newline separates, so a value may hold further ones. A key with no newline
    // has no value at all, which hasValue keeps apart from an empty value.
    const size_t newline = entry.find('\n');
    if (newline == std::string_view::npos) return {entry, {}, false};
    return {entry.substr(0, newline), entry.substr(newline + 1), true};
}

ConfigFacts parseConfigListing(std::string_view listing)
{
    ConfigFacts facts;
    const std::vector<std::string_view> fields = nulFields(listing);
    GitFolderTools &tools = facts.tools;
    // With scope and origin shown, each setting takes three fields, such as "local",
    // "file:.git/config" and "core.bare\nfalse". The bound index + 2 leaves out an incomplete
    // group at the end.
    for (size_t index = 0; index + 2 < fields.size(); index += 3) {
        const std::string_view scope = fields[index];
        const std::string_view origin = fields[index + 1];
        const ConfigEntry entry = configEntryOf(fields[index + 2]);
        const bool own = scope == "local" || scope == "worktree";
        const std::string key = asciiLowercased(entry.key);
        // Git lists settings in the order it applies them, so overwriting leaves the last of the
        // folder's own paths, the one in effect.
        if (key == "core.hookspath") {
            if (own) facts.ownHooksPath = std::string(entry.value);
            else facts.otherHooksPath = true;
        }
        if (!own) {
            // The user's own programs, which an untrusted run keeps.
            if ((scope == "system" || scope == "global") &&
                (gitProgramSettingOf(entry.key, entry.hasValue ? entry.value : std::string_view("true")) || key.starts_with("filter.") ||
                 key.starts_with("merge.")))
                tools.usersOwn.emplace_back(std::string(entry.key), std::string(entry.value));
            continue;
        }
        // The origin is stored as git prints it, possibly relative to the folder git ran in, so it
        // has to be resolved before the file is opened.
        if (origin.starts_with("file:")) addFolderTool(facts.localFiles, std::string(origin.substr(5)));
        addOwnEntry(tools, entry.key, entry.value, entry.hasValue);
    }
    return facts;
}

// The names in `folder` but "." and "..", sorted; none when it cannot be
// listed.
std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names = folderEntryNames(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> executableHooksIn(const std::string &folder)
{
    std::vector<std::string> hooks;
    for (const std::string &name : namesIn(folder)) {
        // The ".sample" files that git places in new repositories do not run, so they are left out
        // even when executable.
        if (name.front() == '.' || name.ends_with(".sample")) continue;
        const std::string path = joinedPath(folder, name);
        if (isFileAt(path) && ::access(path.c_str(), X_OK) == 0) hooks.push_back(name);
    }
    return hooks;
}

GitFolderTools withFolderHooks(const ConfigFacts &facts, const FolderRepository &repository)
{
    GitFolderTools tools = facts.tools;
    // The folder's own core.hooksPath outranks the user's. When it is set but empty no hooks are
    // listed, and when only a user or system path is set the repository's hooks folder is not
    // used, so its contents do not count.
    if (facts.ownHooksPath) {
        if (!facts.ownHooksPath->empty()) tools.hooks = executableHooksIn(folderPathFrom(repository.top, *facts.ownHooksPath));
    } else if (!facts.otherHooksPath) {
        tools.hooks = executableHooksIn(joinedPath(repository.commonDirectory, "hooks"));
    }
    return tools;
}

// A configuration read once, with the stamps of its files then.
struct CachedFacts {
    std::vector<std::pair<std::string, std::optional<FileStamp>>> stamps;
    ConfigFacts facts;
};

// The settings of one configuration file as git lists them, NUL-ended
// "key\nvalue" entries, its own only (no includes); `stamps` gets the file
// first. None when it is no file or git cannot read it.
std::optional<std::string> fileSettings(const std::string &path, const GitRunner &runner, const std::string &directory,
                                        std::vector<std::pair<std::string, std::optional<FileStamp>>> &stamps)
{
    stamps.emplace_back(path, fileStamp(path));
    if (!isFileAt(path)) return std::nullopt;
    GitResult<std::string> output =
        runner.runData({"config", "--file", path, "--no-includes", "--list", "-z"}, directory, std::nullopt, GitCommand::kQueryTimeout);
    if (!output) return std::nullopt;
    return std::move(*output);
}

// A folder file whose every setting is the folder's: a configuration
// file and, whatever their condition, the files it includes, each read
// alone. `stamps` gets every file looked at, there or not: one that
// appears later is read then.
void readFolderConfigFile(const std::string &file, const GitRunner &runner, const std::string &directory, GitFolderTools &tools,
                          std::vector<std::pair<std::string, std::optional<FileStamp>>> &stamps)
{
    // The queue grows while it is walked, one entry per include found. The path is copied out of
    // it because push_back may move the strings.
    std::vector<std::string> queue{file};
    for (size_t next = 0; next < queue.size() && next < 64; ++next) {
        const std::string path = queue[next];
        // Stamped paths count as done. This ends include cycles and keeps a file reached in two
        // ways from being read twice, while the limit of 64 bounds long chains.
        if (std::any_of(stamps.begin(), stamps.end(), [&](const auto &stamp) { return stamp.first == path; })) continue;
        // A file git cannot read stops git as well.
        const std::optional<std::string> settings = fileSettings(path, runner, directory, stamps);
        if (!settings) continue;
        for (const std::string_view field : nulFields(*settings)) {
            const ConfigEntry entry = configEntryOf(field);
            addOwnEntry(tools, entry.key, entry.value, entry.hasValue);
            const std::string key = asciiLowercased(entry.key);
            // Both "include.path" and the conditional "includeIf.<condition>.path" are followed;
            // the condition itself is not evaluated.
            if (key != "include.path" && !(key.starts_with("includeif.") && key.ends_with(".path"))) continue;
            if (!entry.hasValue || entry.value.empty()) continue;
            std::string included(entry.value);
            if (included.starts_with("~/")) {
                const char *home = ::getenv("HOME");
                included = joinedPath(home ? home : "/", included.substr(2));
            }
            // Git resolves a relative include from the folder of the including file, not from the
            // repository's top.
            queue.push_back(folderPathFrom(parentFolder(path), included));
        }
    }
}

// The drivers an attributes file names ("filter=x", "merge=y").
void addAttributeDrivers(const std::string &path, GitFolderTools &tools,
                         std::vector<std::pair<std::string, std::optional<FileStamp>>> &stamps)
{
    stamps.emplace_back(path, fileStamp(path));
    const auto text = readFile(path);
    if (!text) return;
    std::string_view rest(*text);
    while (!rest.empty()) {
        const size_t start = rest.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        // find_first_of returns npos for the last word, and std::min turns that into the remaining
        // length.
        const size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
        const std::string_view word = rest.substr(0, end);
        rest.remove_prefix(end);
        // Words are matched wherever they stand, without interpreting the pattern before them.
        // "filter=lfs" adds "lfs", while "-filter" and a bare "filter=" add nothing.
        if (word.starts_with("filter=") && word.size() > 7) addFolderTool(tools.filterDrivers, std::string(word.substr(7)));
        if (word.starts_with("merge=") && word.size() > 6) addFolderTool(tools.mergeDriverNames, std::string(word.substr(6)));
    }
}

// The git folders of the submodules below `common` (`modules/<name>`, at
// any depth, and those a submodule's own `.git` folder holds in its
// working tree), each with where it is checked out when known.
void collectSubmodules(const std::string &modules, std::vector<std::string> &found,
                       std::vector<std::pair<std::string, std::optional<FileStamp>>> &stamps, int depth)
{
    // The depth grows with each folder level, whether it belongs to a nested submodule or to a
    // name with slashes, and stops the descent past 8. The folder is stamped so that a submodule
    // added to it later invalidates the cached facts.
    if (depth > 8 || !isFolderAt(modules)) return;
    stamps.emplace_back(modules, fileStamp(modules));
    for (const std::string &name : namesIn(modules)) {
        const std::string folder = joinedPath(modules, name);
        if (!isFolderAt(folder)) continue;
        // A HEAD and a config file together mark a git folder. For modules/libs/zlib, "libs" has
        // neither and is searched further, and "zlib" is then collected.
        if (isFileAt(joinedPath(folder, "HEAD")) && isFileAt(joinedPath(folder, "config"))) {
            addFolderTool(found, folder);
            collectSubmodules(joinedPath(folder, "modules"), found, stamps, depth + 1);
        } else {
            // A submodule's name may hold slashes.
            collectSubmodules(folder, found, stamps, depth + 1);
        }
    }
}

// The git folders of the submodules a working tree's `.gitmodules` names
// that keep their own `.git` folder where they are checked out.
void collectCheckedOutSubmodules(const std::string &top, const GitRunner &runner, std::vector<std::string> &found,
                                 std::vector<std::pair<std::string, std::optional<FileStamp>>> &stamps)
{
    const std::optional<std::string> settings = fileSettings(joinedPath(top, ".gitmodules"), runner, top, stamps);
    if (!settings) return;
    for (const std::string_view field : nulFields(*settings)) {
        const ConfigEntry entry = configEntryOf(field);
        if (!configSubsection(entry.key, "submodule", "path") || entry.value.empty()) continue;
        const std::string dotGit = folderPathFrom(top, joinedPath(entry.value, ".git"));
        // Stamped before the test and whatever its outcome, so a ".git" that turns up after a
        // later checkout causes a new read.
        stamps.emplace_back(dotGit, fileStamp(dotGit));
        if (isFolderAt(dotGit)) addFolderTool(found, dotGit);
    }
}

// Everything a repository and its submodules bring, read with `runner`.
CachedFacts readFolderFacts(const std::optional<FolderRepository> &found, const std::string &directory, const GitRunner &runner,
                            const std::vector<std::string> &arguments)
{
    CachedFacts read;
    // Stamped before the read: a change made while git reads is seen by
    // the next run. HEAD decides which includes apply; the user's own
    // files give the values an untrusted run keeps.
    const char *home = ::getenv("HOME");
    const char *xdg = ::getenv("XDG_CONFIG_HOME");
    std::vector<std::string> watched{"/etc/gitconfig"};
    if (found) watched.push_back(joinedPath(found->gitDirectory, "HEAD"));
    if (home) watched.push_back(joinedPath(home, ".gitconfig"));
    // An unset or empty XDG_CONFIG_HOME falls back to .config below the home folder, as git does.
    watched.push_back(xdg && *xdg ? joinedPath(xdg, "git/config") : joinedPath(home ? home : "/", ".config/git/config"));
    for (const std::string &file : watched) read.stamps.emplace_back(file, fileStamp(file));
    std::vector<std::string> listing{"config", "--list", "--show-scope", "--show-origin", "-z"};
    for (const std::string &argument : arguments)
        if (argument.starts_with("--git-dir=")) listing.insert(listing.begin(), argument);
    // git says 1 for an empty configuration, and fails outside a
    // repository: the folder's own files are read all the same.
    if (GitResult<std::string> output = runner.runData(listing, directory, std::nullopt, GitCommand::kQueryTimeout))
        read.facts = parseConfigListing(*output);
    // Outside a repository only the user's own values count (a clone).
    if (!found) return read;
    const FolderRepository &repository = *found;
    GitFolderTools &tools = read.facts.tools;
    // The files are read directly as well as through git's listing, which applies include
    // conditions and can fail. Settings found both ways are merged by addFolderTool, and files
    // already stamped are not read again.
    readFolderConfigFile(joinedPath(repository.commonDirectory, "config"), runner, directory, tools, read.stamps);
    readFolderConfigFile(joinedPath(repository.gitDirectory, "config.worktree"), runner, directory, tools, read.stamps);
    for (const std::string &file : read.facts.localFiles) readFolderConfigFile(folderPathFrom(directory, file), runner, directory, tools, read.stamps);
    addAttributeDrivers(joinedPath(repository.commonDirectory, "info/attributes"), tools, read.stamps);
    addAttributeDrivers(joinedPath(repository.top, ".gitattributes"), tools, read.stamps);

    std::vector<std::string> submodules;
    collectSubmodules(joinedPath(repository.commonDirectory, "modules"), submodules, read.stamps, 0);
    collectCheckedOutSubmodules(repository.top, runner, submodules, read.stamps);
    for (const std::string &submodule : submodules) {
        read.stamps.emplace_back(joinedPath(submodule, "HEAD"), fileStamp(joinedPath(submodule, "HEAD")));
        // A submodule's settings are gathered apart from the main repository's. Its program names,
        // driver names and executable hooks are then copied over, the hooks labelled with the
        // submodule's folder, as in "zlib: post-checkout".
        GitFolderTools own;
        readFolderConfigFile(joinedPath(submodule, "config"), runner, directory, own, read.stamps);
        readFolderConfigFile(joinedPath(submodule, "config.worktree"), runner, directory, own, read.stamps);
        addAttributeDrivers(joinedPath(submodule, "info/attributes"), own, read.stamps);
        for (const std::string &name : own.programs) addFolderTool(tools.programs, name);
        for (const std::string &name : own.filterDrivers) addFolderTool(tools.filterDrivers, name);
        for (const std::string &name : own.mergeDriverNames) addFolderTool(tools.mergeDriverNames, name);
        const std::string hooksFolder = joinedPath(submodule, "hooks");
        read.stamps.emplace_back(hooksFolder, fileStamp(hooksFolder));
        for (const std::string &hook : executableHooksIn(hooksFolder))
            addFolderTool(tools.submoduleHooks, lastPathComponent(submodule) + ": " + hook);
    }
    return read;
}

// Guards folderFactsCache, which must be reached only while this is held. Entries are replaced
// when a stamp differs and are otherwise kept as long as the process runs.
std::mutex folderFactsLock;
std::map<std::string, CachedFacts> &folderFactsCache()
{
    static std::map<std::string, CachedFacts> value;
    return value;
}

// Guards folderTrustPolicy between setTrustPolicy and isTrusted.
std::mutex folderTrustLock;
GitFolderTools::TrustPolicy &folderTrustPolicy()
{
    static GitFolderTools::TrustPolicy value;
    return value;
}

} // namespace

// True when the folder brings something git could start. Left out are filterDrivers and
// mergeDriverNames, which may be bare names from an attributes file with no command behind them,
// and usersOwn, which is not the folder's.
bool GitFolderTools::any() const
{
    return fsmonitorHook || !filters.empty() || diffPrograms || !mergeDrivers.empty() || !hooks.empty() || sshCommand || askPass ||
           !gpgPrograms.empty() || credentialHelper || !remotePrograms.empty() || extTransport || !programs.empty() ||
           !submoduleHooks.empty();
}

std::vector<std::string> GitFolderTools::commitHooks() const
{
    // The result follows this order, the one in which git runs them during a commit, not the
    // sorted order of hooks. Other hooks, such as pre-push, are not reported.
    static const char *const run[] = {"pre-commit", "prepare-commit-msg", "commit-msg", "post-commit"};
    std::vector<std::string> found;
    for (const char *name : run)
        if (std::find(hooks.begin(), hooks.end(), name) != hooks.end()) found.emplace_back(name);
    return found;
}

// Works from a listing the caller already has. It runs no git and reads no attributes, includes or
// submodules, so those parts of the result stay as the listing alone gives them; the hooks folder
// is still read from disk.
GitFolderTools GitFolderTools::fromConfig(std::string_view listing, const std::string &commonDirectory, const std::string &worktreeTop)
{
    return withFolderHooks(parseConfigListing(listing), FolderRepository{commonDirectory, commonDirectory, worktreeTop});
}

GitFolderTools GitFolderTools::of(const std::string &root, const GitRunner &runner, const std::vector<std::string> &arguments)
{
    const std::optional<FolderRepository> repository = folderRepositoryOf(root, arguments);
    // The root is part of the key because one git folder can be asked about from different
    // folders; outside a repository the part before the newline is empty.
    const std::string key = (repository ? repository->gitDirectory : std::string()) + '\n' + root;
    const auto withHooks = [&](const ConfigFacts &facts) { return repository ? withFolderHooks(facts, *repository) : facts.tools; };
    {
        const std::lock_guard lock(folderFactsLock);
        const auto found = folderFactsCache().find(key);
        if (found != folderFactsCache().end()) {
            // One differing stamp discards the whole entry, since a change in one file may add or
            // remove includes and submodules.
            const bool same = std::all_of(found->second.stamps.begin(), found->second.stamps.end(),
                                          [](const auto &stamp) { return fileStamp(stamp.first) == stamp.second; });
            if (same) return withHooks(found->second.facts);
        }
    }
    // Read without the lock, so a slow git does not block callers asking about other folders. Two
    // threads may read the same folder at once; the later one's entry then stays in the cache.
    CachedFacts read = readFolderFacts(repository, root, runner, arguments);
    GitFolderTools tools = withHooks(read.facts);
    const std::lock_guard lock(folderFactsLock);
    folderFactsCache()[key] = std::move(read);
    return tools;
}

GitGuardedRun GitFolderTools::guard(const std::vector<std::string> &arguments, const GitFolderTools &tools,
                                    const std::map<std::string, std::string> &environment, bool reachesThisMachine)
{
    // Drivers with a command and drivers that are merely named are joined without repeats, so that
    // the guard covers both groups.
    std::vector<std::string> filters = tools.filterDrivers;
    for (const std::string &filter : tools.filters) addFolderTool(filters, filter);
    std::vector<std::string> merges = tools.mergeDriverNames;
    for (const std::string &driver : tools.mergeDrivers) addFolderTool(merges, driver);
    return guardedGitRun(arguments, environment, filters, merges, tools.usersOwn, reachesThisMachine);
}

bool GitFolderTools::reachesThisMachine(const std::vector<std::string> &arguments, const std::string &root,
                                        const GitRunner &runner)
{
    // Arguments before "push" are ignored, and a command without it is answered at once, with no
    // git run.
    const auto push = std::find(arguments.begin(), arguments.end(), "push");
    if (push == arguments.end()) return false;
    // The repository the push names: its first argument that is not an
    // option (everything after --end-of-options is none).
    std::optional<std::string> remote;
    bool optionsEnded = false;
    for (auto at = push + 1; at != arguments.end() && !remote; ++at) {
        // For "push --force origin main" this picks "origin". After --end-of-options even a word
        // starting with "-" is taken as the repository.
        if (!optionsEnded && *at == "--end-of-options") optionsEnded = true;
        else if (optionsEnded || !at->starts_with('-')) remote = *at;
    }
    // A failed query and an empty answer both give nothing, which lets the choices below fall
    // through to the next one.
    const auto line = [&](const std::vector<std::string> &query) -> std::optional<std::string> {
        GitResult<std::string> output = runner.runData(query, root, std::nullopt, std::chrono::seconds(5));
        if (!output) return std::nullopt;
        std::string text(trimmed(*output, WhiteSpace::Ascii));
        if (text.empty()) return std::nullopt;
        return text;
    };
    if (!remote) {
        // As git chooses it: the branch's push remote, remote.pushDefault,
        // the branch's remote, then origin.
        if (const std::optional<std::string> branch = line({"symbolic-ref", "-q", "HEAD"}))
            remote = line({"for-each-ref", "--format=%(push:remotename)", "--end-of-options", *branch});
        if (!remote) remote = line({"config", "--get", "remote.pushDefault"});
        if (!remote) remote = std::string("origin");
    }
    GitResult<std::string> addresses =
        runner.runData({"remote", "get-url", "--push", "--all", "--end-of-options", *remote}, root, std::nullopt,
                       std::chrono::seconds(5));
    // Not a remote's name: the push names its address itself.
    if (!addresses) return isAddressOnThisMachine(*remote);
    // A remote may have several push addresses, and one on this machine is enough.
    for (const std::string_view address : splitLines(*addresses))
        if (!trimmed(address, WhiteSpace::Ascii).empty() && isAddressOnThisMachine(trimmed(address, WhiteSpace::Ascii))) return true;
    return false;
}

void GitFolderTools::setTrustPolicy(TrustPolicy value)
{
    const std::lock_guard lock(folderTrustLock);
    folderTrustPolicy() = std::move(value);
}

bool GitFolderTools::isTrusted(const std::string &root)
{
    // The policy is copied under the lock and called after its release, so it may take its time or
    // call setTrustPolicy itself without a deadlock. With no policy set the answer is false.
    TrustPolicy asked;
    {
        const std::lock_guard lock(folderTrustLock);
        asked = folderTrustPolicy();
    }
    return asked && asked(root);
}

} // namespace tamb
