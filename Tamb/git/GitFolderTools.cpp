#include "git/GitFolderTools.h"

#include "foundation/AtomicFile.h"
#include "foundation/PathComponents.h"
#include "foundation/WhiteSpace.h"
#include "git/GitCommand.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamb {

namespace {

std::string loweredKey(std::string_view text)
{
    std::string result(text);
    for (char &each : result) each = char(std::tolower(static_cast<unsigned char>(each)));
    return result;
}

bool isConfigBoolean(std::string_view value)
{
    static const char *const words[] = {"true", "false", "yes", "no", "on", "off", "1", "0", ""};
    const std::string word = loweredKey(trimmed(value, WhiteSpace::Ascii));
    return std::any_of(std::begin(words), std::end(words), [&](const char *each) { return word == each; });
}

void addFolderTool(std::vector<std::string> &list, std::string value)
{
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// "section.sub.sec.tion.name" -> the subsection between the first and the
// last dot; nothing without one.
std::optional<std::string> configSubsection(std::string_view key, std::string_view section, std::string_view name)
{
    if (!key.starts_with(section) || key.size() <= section.size() + name.size() + 2) return std::nullopt;
    if (key[section.size()] != '.') return std::nullopt;
    const size_t last = key.rfind('.');
    if (last <= section.size() || loweredKey(key.substr(last + 1)) != name) return std::nullopt;
    return std::string(key.substr(section.size() + 1, last - section.size() - 1));
}

bool isFolderAt(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFileAt(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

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
    std::string_view line(*text);
    if (const size_t end = line.find('\n'); end != std::string_view::npos) line = line.substr(0, end);
    return std::string(trimmed(line, WhiteSpace::Ascii));
}

struct FolderRepository {
    std::string gitDirectory;
    std::string commonDirectory;
    std::string top; // where hooks run; relative hooks paths start here
};

std::optional<FolderRepository> folderRepositoryOf(const std::string &directory, const std::vector<std::string> &arguments)
{
    const std::string start = absoluteStandardizedPath(directory);
    FolderRepository found;
    for (const std::string &argument : arguments)
        if (argument.starts_with("--git-dir=")) {
            found.gitDirectory = folderPathFrom(start, std::string_view(argument).substr(10));
            found.top = start;
        }
    for (std::string at = start; found.gitDirectory.empty();) {
        const std::string dotGit = joinedPath(at, ".git");
        if (isFolderAt(dotGit)) {
            found = {dotGit, {}, at};
        } else if (isFileAt(dotGit)) {
            // A linked worktree or a submodule: ".git" names the folder.
            const std::optional<std::string> line = firstLineOf(dotGit);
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

ConfigFacts parseConfigListing(std::string_view listing)
{
    ConfigFacts facts;
    std::vector<std::string_view> fields;
    for (size_t start = 0; start < listing.size();) {
        size_t end = listing.find('\0', start);
        if (end == std::string_view::npos) end = listing.size();
        fields.push_back(listing.substr(start, end - start));
        start = end + 1;
    }
    GitFolderTools &tools = facts.tools;
    for (size_t index = 0; index + 2 < fields.size(); index += 3) {
        const std::string_view scope = fields[index];
        const std::string_view origin = fields[index + 1];
        const std::string_view entry = fields[index + 2];
        const size_t newline = entry.find('\n');
        const std::string_view rawKey = entry.substr(0, newline);
        const std::string_view value = newline == std::string_view::npos ? std::string_view() : entry.substr(newline + 1);
        const bool own = scope == "local" || scope == "worktree";
        const std::string key = loweredKey(rawKey);
        if (key == "core.hookspath") {
            if (own) facts.ownHooksPath = std::string(value);
            else facts.otherHooksPath = true;
        }
        if (!own) continue;
        if (origin.starts_with("file:")) addFolderTool(facts.localFiles, std::string(origin.substr(5)));
        if (key == "core.fsmonitor") {
            if (newline != std::string_view::npos && !isConfigBoolean(value)) tools.fsmonitorHook = true;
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
    }
    return facts;
}

std::vector<std::string> executableHooksIn(const std::string &folder)
{
    std::vector<std::string> hooks;
    DIR *listing = ::opendir(folder.c_str());
    if (!listing) return hooks;
    while (const dirent *entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.front() == '.' || name.ends_with(".sample")) continue;
        const std::string path = joinedPath(folder, name);
        if (isFileAt(path) && ::access(path.c_str(), X_OK) == 0) hooks.push_back(name);
    }
    ::closedir(listing);
    std::sort(hooks.begin(), hooks.end());
    return hooks;
}

GitFolderTools withFolderHooks(const ConfigFacts &facts, const FolderRepository &repository)
{
    GitFolderTools tools = facts.tools;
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

std::mutex folderFactsLock;
std::map<std::string, CachedFacts> &folderFactsCache()
{
    static std::map<std::string, CachedFacts> value;
    return value;
}

std::mutex folderTrustLock;
GitFolderTools::TrustPolicy &folderTrustPolicy()
{
    static GitFolderTools::TrustPolicy value;
    return value;
}

} // namespace

bool GitFolderTools::any() const
{
    return fsmonitorHook || !filters.empty() || diffPrograms || !mergeDrivers.empty() || !hooks.empty() || sshCommand || askPass ||
           !gpgPrograms.empty() || credentialHelper || !remotePrograms.empty() || extTransport;
}

std::vector<std::string> GitFolderTools::commitHooks() const
{
    static const char *const run[] = {"pre-commit", "prepare-commit-msg", "commit-msg", "post-commit"};
    std::vector<std::string> found;
    for (const char *name : run)
        if (std::find(hooks.begin(), hooks.end(), name) != hooks.end()) found.emplace_back(name);
    return found;
}

GitFolderTools GitFolderTools::fromConfig(std::string_view listing, const std::string &commonDirectory, const std::string &worktreeTop)
{
    return withFolderHooks(parseConfigListing(listing), FolderRepository{commonDirectory, commonDirectory, worktreeTop});
}

GitFolderTools GitFolderTools::of(const std::string &directory, const GitRunner &runner, const std::vector<std::string> &arguments)
{
    const std::optional<FolderRepository> repository = folderRepositoryOf(directory, arguments);
    if (!repository) return {};
    const std::string key = repository->gitDirectory + '\n' + directory;
    {
        const std::lock_guard lock(folderFactsLock);
        const auto found = folderFactsCache().find(key);
        if (found != folderFactsCache().end()) {
            const bool same = std::all_of(found->second.stamps.begin(), found->second.stamps.end(),
                                          [](const auto &stamp) { return fileStamp(stamp.first) == stamp.second; });
            if (same) return withFolderHooks(found->second.facts, *repository);
        }
    }
    // Stamped before the read: a change made while git reads is seen by
    // the next run.
    CachedFacts read;
    std::vector<std::string> files{joinedPath(repository->commonDirectory, "config"), joinedPath(repository->gitDirectory, "config.worktree")};
    for (const std::string &file : files) read.stamps.emplace_back(file, fileStamp(file));
    std::vector<std::string> listing{"config", "--list", "--show-scope", "--show-origin", "-z"};
    for (const std::string &argument : arguments)
        if (argument.starts_with("--git-dir=")) listing.insert(listing.begin(), argument);
    GitResult<std::string> output = runner.runData(listing, directory, std::nullopt, GitCommand::kQueryTimeout);
    // git says 1 for an empty configuration, and fails outside a
    // repository: the folder then brings nothing git would run.
    if (!output) return withFolderHooks(ConfigFacts{}, *repository);
    read.facts = parseConfigListing(*output);
    for (const std::string &file : read.facts.localFiles) {
        const std::string path = folderPathFrom(directory, file);
        if (std::none_of(read.stamps.begin(), read.stamps.end(), [&](const auto &stamp) { return stamp.first == path; }))
            read.stamps.emplace_back(path, fileStamp(path));
    }
    GitFolderTools tools = withFolderHooks(read.facts, *repository);
    const std::lock_guard lock(folderFactsLock);
    folderFactsCache()[key] = std::move(read);
    return tools;
}

std::vector<std::string> GitFolderTools::guard(const std::vector<std::string> &arguments, const GitFolderTools &tools)
{
    std::vector<std::string> settings;
    const auto set = [&](const std::string &key, const std::string &value) {
        settings.push_back("-c");
        settings.push_back(key + "=" + value);
    };
    if (tools.fsmonitorHook) set("core.fsmonitor", "false");
    for (const std::string &filter : tools.filters) {
        // An empty command is no filter: the file's bytes go in and come
        // out as they are.
        set("filter." + filter + ".clean", "");
        set("filter." + filter + ".smudge", "");
        set("filter." + filter + ".process", "");
        set("filter." + filter + ".required", "false");
    }
    // A merge that needs the folder's driver fails instead of running it.
    for (const std::string &driver : tools.mergeDrivers) set("merge." + driver + ".driver", "");
    if (!tools.hooks.empty()) set("core.hooksPath", "/dev/null");
    if (tools.sshCommand) set("core.sshCommand", "ssh");
    if (tools.askPass) set("core.askPass", "");
    for (const std::string &gpg : tools.gpgPrograms)
        set(gpg, gpg == "gpg.x509.program" ? "gpgsm" : gpg == "gpg.ssh.program" ? "ssh-keygen" : gpg == "gpg.ssh.defaultkeycommand" ? "" : "gpg");
    // An empty helper empties the list of helpers.
    if (tools.credentialHelper) set("credential.helper", "");
    if (tools.extTransport) set("protocol.ext.allow", "never");

    std::vector<std::string> guarded = settings;
    size_t command = 0;
    while (command < arguments.size() && arguments[command].starts_with('-')) {
        if (arguments[command] == "-c" || arguments[command] == "-C") ++command;
        ++command;
    }
    guarded.insert(guarded.end(), arguments.begin(), arguments.begin() + std::ptrdiff_t(std::min(command, arguments.size())));
    if (command >= arguments.size()) return guarded;
    std::string name = arguments[command];
    size_t after = command + 1;
    // `git stash show` reads a diff as `git show` does.
    if (name == "stash" && after < arguments.size() && arguments[after] == "show") {
        name = "show";
        ++after;
    }
    guarded.insert(guarded.end(), arguments.begin() + std::ptrdiff_t(command), arguments.begin() + std::ptrdiff_t(after));
    // git takes the first of several upload packs it is given, the
    // folder's: the command's own option is the one that overrides it.
    const auto remoteProgram = [&](std::string_view kind) {
        return std::any_of(tools.remotePrograms.begin(), tools.remotePrograms.end(),
                           [&](const std::string &key) { return loweredKey(key).ends_with(kind); });
    };
    if ((name == "fetch" || name == "pull" || name == "ls-remote") && remoteProgram(".uploadpack"))
        guarded.emplace_back("--upload-pack=git-upload-pack");
    if (name == "push" && remoteProgram(".receivepack")) guarded.emplace_back("--receive-pack=git-receive-pack");
    if (tools.diffPrograms) {
        if (name == "diff" || name == "show" || name == "log" || name == "whatchanged" || name == "format-patch") {
            guarded.emplace_back("--no-textconv");
            guarded.emplace_back("--no-ext-diff");
        } else if (name == "blame" || name == "annotate" || name == "grep") {
            guarded.emplace_back("--no-textconv");
        }
    }
    guarded.insert(guarded.end(), arguments.begin() + std::ptrdiff_t(after), arguments.end());
    return guarded;
}

void GitFolderTools::setTrustPolicy(TrustPolicy value)
{
    const std::lock_guard lock(folderTrustLock);
    folderTrustPolicy() = std::move(value);
}

bool GitFolderTools::isTrusted(const std::string &directory)
{
    TrustPolicy asked;
    {
        const std::lock_guard lock(folderTrustLock);
        asked = folderTrustPolicy();
    }
    return asked && asked(directory);
}

} // namespace tamb
