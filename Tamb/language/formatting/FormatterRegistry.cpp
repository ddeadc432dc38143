/*
 * Works out which formatters and linters apply to a path, which executable each one runs and,
 * while allowsProjectPrograms is off, whether its configuration lets it run. steps() drives this:
 * searchFolders lists the folders from the file's own outwards, configDirectory looks there for a
 * configuration, resolveCommand picks a program, and the resulting list is filtered, ordered and
 * cached. restrictToData judges configuration contents after the cache, so an edited configuration
 * counts on the next call. steps() also leaves side results in missingPrograms and
 * projectProgramsLeftOut, and it changes these and the caches without a lock, so calls on one
 * registry must not overlap.
 */
#include "language/formatting/FormatterRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "foundation/AtomicFile.h"
#include "foundation/NaturalOrder.h"
#include "foundation/PathComponents.h"
#include "foundation/Spawn.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "language/ProjectWalk.h"
#include "agents/ToolPath.h"

namespace tamb {

namespace {


// A marker counts when it is a regular file or a folder: a FIFO or a
// device by that name is no configuration.
bool markerExists(const std::string &path)
{
    // stat follows symbolic links, so a link to a file or folder counts and a dangling one does
    // not.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

// The folders are relative to a search folder and tried in the order listed, so `.venv/bin` wins
// over `venv/bin`. Ruby and standalone tools share `bin`. The lists are static, so the returned
// reference stays valid.
const std::vector<std::string> &programFolders(FormatTool::Ecosystem ecosystem)
{
    static const std::vector<std::string> node = {"node_modules/.bin"}, bin = {"bin"}, python = {".venv/bin", "venv/bin"};
    switch (ecosystem) {
    case FormatTool::Ecosystem::Node: return node;
    case FormatTool::Ecosystem::Python: return python;
    case FormatTool::Ecosystem::Ruby:
    case FormatTool::Ecosystem::Standalone: break;
    }
    return bin;
}

// A configuration file that is a module the tool runs.
bool isCodeConfiguration(const std::string &name)
{
    static const std::set<std::string> extensions = {"js", "cjs", "mjs", "ts", "mts", "cts"};
    return extensions.count(lowercaseExtension(name)) > 0;
}

// Whether a configuration that is not JSON has the shape of a mapping: a
// TOML file always; a JSON5 or commented JSON file whose first token is
// "{"; a YAML file (or one without an extension, read as YAML) whose first
// line with content is a flow mapping or a "key:" line.
bool looksLikeMapping(const std::string &name, std::string_view text)
{
    // A byte order mark would otherwise be taken for the first token and hide the "{" or the key
    // behind it.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const std::string extension = lowercaseExtension(name);
    if (extension == "toml") return true;
    if (extension == "json" || extension == "jsonc" || extension == "json5") {
        size_t at = 0;
        while (at < text.size()) {
            if (isWhiteSpace(static_cast<unsigned char>(text[at]), WhiteSpace::Ascii)) {
                ++at;
            } else if (text.substr(at, 2) == "//") {
                // An unterminated comment sets `at` to npos, which ends the loop, so a file
                // holding nothing but comments and white space is no mapping.
                at = text.find('\n', at);
            } else if (text.substr(at, 2) == "/*") {
                const size_t end = text.find("*/", at + 2);
                at = end == std::string_view::npos ? end : end + 2;
            } else {
                return text[at] == '{';
            }
        }
        return false;
    }
    size_t start = 0;
    while (start < text.size()) {
        // Without a final newline the line ends at the text's size; `start` then lands one past it
        // and the loop stops.
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = trimmed(text.substr(start, end - start), WhiteSpace::Ascii);
        start = end + 1;
        // Blank lines, comments, directives and document markers say nothing about the shape, so
        // the first line past them decides.
        if (line.empty() || line.front() == '#' || line.front() == '%' || line.substr(0, 3) == "---") continue;
        if (line.front() == '{') return true;
        size_t colon = std::string_view::npos;
        if (line.front() == '"' || line.front() == '\'') {
            // For a quoted key the colon must be the first thing after the closing quote, blanks
            // aside: `"a" : 1` passes, while a lone `"a"` is a plain string.
            const size_t close = line.find(line.front(), 1);
            if (close == std::string_view::npos) return false;
            colon = line.find_first_not_of(" \t", close + 1);
            if (colon == std::string_view::npos || line[colon] != ':') return false;
        } else {
            static constexpr std::string_view indicators = "-?:,[]{}#&*!|>%@`";
            if (indicators.find(line.front()) != std::string_view::npos) return false;
            colon = line.find(':');
            if (colon == std::string_view::npos || line.substr(0, colon).find_first_of("#'\"{}[],&*!|>%@`") != std::string_view::npos)
                return false;
        }
        return colon + 1 == line.size() || line[colon + 1] == ' ' || line[colon + 1] == '\t';
    }
    return false;
}

// Why a tool of a workspace that is not trusted may not run, from what it
// found in its configuration folder: a configuration that is code first,
// since that is what it runs.
std::string withheldReason(const FormatTool &tool, const std::string &folder)
{
    for (const std::string &name : tool.configFiles)
        if (isCodeConfiguration(name) && markerExists(joinedPath(folder, name))) return tool.executableName + " would run " + name;
    for (const std::string &name : tool.configFiles)
        if (markerExists(joinedPath(folder, name))) return tool.executableName + " would load code that " + name + " names";
    if (!tool.packageJSONKeys.empty() && markerExists(joinedPath(folder, "package.json")))
        return tool.executableName + " would load code that package.json names";
    // Reached when no listed file or package.json explains the refusal, for example when the
    // configuration was found through pyproject.toml or the tool runs without one.
    return tool.executableName + " would run code from this workspace";
}

} // namespace

FormatterRegistry::FormatterRegistry() = default;

// A set searchPath replaces the default lookup entirely; there is no falling back from one to the
// other.
std::optional<std::string> FormatterRegistry::locate(std::string_view name) const
{
    if (!searchPath) return ToolPath::locate(name);
    return ToolPath::locateIn(name, ToolPath::splitEntries(*searchPath));
}

// Returns the whole text or nothing: a file of `limit` bytes or more, one that is not UTF-8 and
// anything but a regular file all give nullopt. The checks use the open descriptor, so they
// concern the very file that is read, even if the path is replaced meanwhile.
std::optional<std::string> FormatterRegistry::readRegularFile(const std::string &path, size_t limit)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> text;
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) < limit) {
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
        // The size is tested again after reading because the file may have grown since fstat; a
        // text that reaches the limit may be cut short and is dropped.
        text = readUpTo(descriptor, limit);
        if (text && (text->size() >= limit || !isValidUtf8(*text))) text.reset();
    }
    ::close(descriptor);
    return text;
}

// Reads each folder's package.json at most once per ManifestReads, which steps() creates anew for
// every uncached lookup. A missing, unreadable or non-object file is remembered as an empty set,
// so it is not tried again for the next tool.
const std::set<std::string> &FormatterRegistry::ManifestReads::readPackageKeys(const std::string &folder)
{
    if (auto found = packageKeys.find(folder); found != packageKeys.end()) return found->second;
    std::set<std::string> keys;
    if (const auto text = readRegularFile(joinedPath(folder, "package.json"), manifestSizeLimit)) {
        const auto parsed = JSONValue::parseStrict(*text);
        if (parsed && parsed->isObject())
            for (const auto &[key, value] : *parsed->asObject()) keys.insert(key);
    }
    return packageKeys.emplace(folder, std::move(keys)).first->second;
}

// Absent and unreadable files become an empty text, remembered like any other. configDirectory
// then searches it for the section name as plain text; no TOML is parsed.
const std::string &FormatterRegistry::ManifestReads::readPyproject(const std::string &folder)
{
    if (auto found = pyprojects.find(folder); found != pyprojects.end()) return found->second;
    return pyprojects.emplace(folder, readRegularFile(joinedPath(folder, "pyproject.toml"), manifestSizeLimit).value_or(""))
        .first->second;
}

// Answers true whenever the text cannot be shown to be plain data. The word scan ignores case and
// covers the whole text, values and comments included, so it may refuse a harmless file but does
// not depend on where a word stands.
bool FormatterRegistry::dataConfigurationNamesCode(const FormatTool &tool, const std::string &name, std::string_view text)
{
    if (!tool.dataConfigurations) return false;
    const FormatTool::DataConfigurations &data = *tool.dataConfigurations;
    std::string scanned;
    bool mapping = false;
    if (const auto parsed = JSONValue::parseStrict(text)) {
        // Read back from the parsed value, so an escape cannot spell a word.
        scanned = parsed->serialize();
        mapping = parsed->isObject();
    } else {
        // Escapes and explicit tags could spell any word the scan looks for.
        if (text.find('\\') != std::string_view::npos || text.find("!!") != std::string_view::npos) return true;
        scanned = text;
        mapping = looksLikeMapping(name, text);
    }
    for (const std::string &word : data.codeWords)
        if (localizedCaseInsensitiveContains(scanned, word)) return true;
    // Some tools accept a bare string as their configuration. With `data.mapping` set, a file
    // holding just `"some-name"` parses as JSON but is no object, so it counts as naming code even
    // if no code word occurs.
    return data.mapping && !mapping;
}

// Has three answers: nullopt when `path` is no configuration of this tool, true when it names code
// or cannot be judged, false when it is data only. The tool's id is part of the key because the
// same file, such as package.json, can get a different answer for each tool.
std::optional<bool> FormatterRegistry::checkDataConfiguration(const FormatTool &tool, const std::string &path, const std::string &name)
{
    const std::string key = std::string(FormatTool::rawValue(tool.id)) + '\0' + path;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        m_checked.erase(key);
        return std::nullopt;
    }
    // The identity is taken before the text is read. If the file changes in between, the answer is
    // stored under the old identity, the next stat differs, and the file is read again. The change
    // time also catches an edit that puts the size and modification time back.
    std::vector<int64_t> identity{int64_t(info.st_dev),          int64_t(info.st_ino),          int64_t(info.st_size),
                                  int64_t(info.st_mtim.tv_sec), int64_t(info.st_mtim.tv_nsec), int64_t(info.st_ctim.tv_sec),
                                  int64_t(info.st_ctim.tv_nsec)};
    if (const auto found = m_checked.find(key); found != m_checked.end() && found->second.identity == identity)
        return found->second.namesCode;
    std::optional<bool> namesCode;
    const auto text = readRegularFile(path, manifestSizeLimit);
    // An unreadable package.json gives nullopt here, as does one without the tool's keys, whereas
    // any other unreadable configuration gives true. The first key present decides, and only its
    // value is scanned, so code words elsewhere in the manifest do not matter.
    if (name == "package.json") {
        // Only the tool's key counts: a package.json without one is no
        // configuration of the tool's.
        if (text)
            if (const auto parsed = JSONValue::parseStrict(*text); parsed && parsed->isObject())
                for (const std::string &packageKey : tool.packageJSONKeys)
                    if (const JSONValue *value = parsed->find(packageKey)) {
                        namesCode = dataConfigurationNamesCode(tool, name, value->serialize());
                        break;
                    }
    } else {
        // A file that cannot be read here (too large, not UTF-8) cannot be
        // shown to name nothing.
        namesCode = !text || dataConfigurationNamesCode(tool, name, *text);
    }
    m_checked[key] = CheckedConfiguration{std::move(identity), namesCode};
    return namesCode;
}

// Leaves the step in one of three states: unchanged for a tool that runs no project code, given
// arguments that name a data-only configuration where the tool has such arguments, or marked
// `withheld` with a reason. Used only while allowsProjectPrograms is off.
void FormatterRegistry::restrictToData(FormatStep &step)
{
    const FormatTool &tool = *step.tool;
    step.configArgs.clear();
    step.withheld.reset();
    if (tool.projectCode == FormatTool::ProjectCode::None) return;
    // The names are tried in order and the first that exists settles the matter, even when it is
    // refused. Going on to a later, harmless file would judge a configuration other than the one
    // the tool reads.
    if (tool.projectCode == FormatTool::ProjectCode::Configured && tool.dataConfigurations) {
        // The data configuration the tool itself would read first.
        for (const std::string &name : tool.dataConfigurations->names) {
            const std::string path = joinedPath(step.configDir, name);
            const auto namesCode = checkDataConfiguration(tool, path, name);
            if (!namesCode) continue;
            if (*namesCode) step.withheld = tool.executableName + " would load code that " + name + " names";
            else if (tool.dataConfigurations->arguments) step.configArgs = tool.dataConfigurations->arguments(path);
            return;
        }
    }
    // No data configuration was found, or the tool's project code cannot be ruled out by reading
    // one, so the step is refused.
    step.withheld = withheldReason(tool, step.configDir);
}

// Joins the reasons with "; " and adds the state of trust, where an unset workspaceTrust reads
// "not decided". At least one reason is expected, since the text after them begins with a comma.
std::string FormatterRegistry::withheldMessage(const std::vector<std::string> &reasons) const
{
    std::string message;
    for (const std::string &reason : reasons) {
        if (!message.empty()) message += "; ";
        message += reason;
    }
    message += ", and this workspace is not trusted to run its own code (workspace trust: ";
    if (!workspaceTrust) message += "not decided";
    else message += *workspaceTrust ? "\u201CTrust\u201D" : "\u201CDon't Trust\u201D";
    return message + ")";
}

// Gives the interpreter's bare name: `#!/usr/bin/python3` yields "python3" and `#!/usr/bin/env -S
// node` yields "node". When `text` is passed, the file on disk is not opened, so an unsaved
// document is judged by its current contents.
std::optional<std::string> FormatterRegistry::shebangInterpreter(const std::optional<std::string_view> &text,
                                                                 const std::string &path)
{
    std::string source;
    if (text) {
        // The cut at shebangBytes can fall inside a character, hence the lossy decoding.
        source = decodeUtf8Lossy(text->substr(0, std::min(text->size(), shebangBytes)));
    } else {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (descriptor < 0) return std::nullopt;
        struct stat info {};
        std::optional<std::string> head;
        if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) head = readUpTo(descriptor, shebangBytes);
        ::close(descriptor);
        if (!head) return std::nullopt;
        source = decodeUtf8Lossy(*head);
    }
    if (source.rfind("#!", 0) != 0) return std::nullopt;
    const size_t end = source.find_first_of("\r\n", 2);
    const std::string line = source.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
        const size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        const size_t stop = line.find_first_of(" \t", start);
        words.push_back(line.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
        at = stop == std::string::npos ? line.size() : stop;
    }
    if (words.empty()) return std::nullopt;
    const auto lastComponent = [](const std::string &word) {
        const size_t slash = word.rfind('/');
        return slash == std::string::npos ? word : word.substr(slash + 1);
    };
    std::string name = lastComponent(words.front());
    if (name == "env") {
        name.clear();
        // Options and NAME=value settings come before the program in an env line, so `env A=1
        // ruby` passes over `A=1` and gives "ruby".
        for (size_t i = 1; i < words.size(); ++i)
            if (words[i].front() != '-' && words[i].find('=') == std::string::npos) {
                name = lastComponent(words[i]);
                break;
            }
    }
    // An env line without a program, or a path that ends in a slash, leaves no name.
    if (name.empty()) return std::nullopt;
    return name;
}

// The list runs from the file's own folder out to the root: for root `/w` and file `/w/a/b.js` it
// is `/w/a`, then `/w`. A file outside the root, or without one, is searched for in its own folder
// only, so the search does not climb into unrelated folders. Callers take front() and back(), so
// the list must not be empty.
std::vector<std::string> FormatterRegistry::searchFolders(const std::string &path, const std::optional<std::string> &root)
{
    const std::string start = parentFolder(path);
    if (root) {
        const std::string boundary = standardizedPath(*root);
        if (isWithinFolder(boundary, start)) return urlAncestors(start, boundary);
    }
    return {start};
}

// The nearest folder wins over the kind of configuration: a package.json key beside the file beats
// a configuration file one folder up. Except for those keys and the pyproject section, only
// existence is tested; contents are judged later by restrictToData.
std::optional<std::string> FormatterRegistry::configDirectory(const FormatTool &tool, const std::vector<std::string> &folders,
                                                              ManifestReads &reads)
{
    for (const std::string &folder : folders) {
        for (const std::string &name : tool.configFiles)
            if (markerExists(joinedPath(folder, name))) return folder;
        if (!tool.packageJSONKeys.empty()) {
            const auto &keys = reads.readPackageKeys(folder);
            for (const std::string &key : tool.packageJSONKeys)
                if (keys.count(key)) return folder;
        }
        if (tool.pyprojectSection && reads.readPyproject(folder).find(*tool.pyprojectSection) != std::string::npos) return folder;
    }
    return std::nullopt;
}

// Tries the project's own programs from the nearest folder outwards, then bundler for Ruby tools,
// then the search path. Without permission the project's programs are passed over and
// projectProgramsLeftOut is set, even if the search path then supplies a program.
std::optional<FormatterRegistry::Command> FormatterRegistry::resolveCommand(const FormatTool &tool,
                                                                            const std::vector<std::string> &folders)
{
    // Ownership is judged up to the outermost search folder: the root, or
    // the file's own folder.
    const std::string &base = folders.back();
    for (const std::string &folder : folders)
        for (const std::string &programs : programFolders(tool.ecosystem)) {
            const std::string candidate = joinedPath(joinedPath(folder, programs), tool.executableName);
            if (!isExecutableFile(candidate)) continue;
            if (!allowsProjectPrograms) {
                projectProgramsLeftOut = true;
                continue;
            }
            // A candidate that fails this check is skipped without a flag, and the search goes on
            // outwards.
            if (isTrustedProjectFile(candidate, base)) return Command{candidate, {}};
        }
    if (tool.ecosystem == FormatTool::Ecosystem::Ruby) {
        for (const std::string &folder : folders) {
            if (!markerExists(joinedPath(folder, "Gemfile"))) continue;
            // bundler runs the Gemfile's code: only in a trusted workspace.
            if (!allowsProjectPrograms) {
                projectProgramsLeftOut = true;
                break;
            }
            if (auto bundle = locate("bundle"))
                return Command{*bundle, {"exec", tool.executableName}};
            // The nearest Gemfile settles the bundler question. If `bundle` is not found, outer
            // Gemfiles are not tried and the tool is looked up by its own name.
            break;
        }
    }
    if (auto found = locate(tool.executableName)) return Command{*found, {}};
    return std::nullopt;
}

// Returns the steps for a path, linters first. `text` matters only for a file without an
// extension, whose shebang stands in for it; with no shebang either, there are no steps.
std::vector<FormatStep> FormatterRegistry::steps(const std::string &path, const std::optional<std::string> &root,
                                                 const std::optional<std::string_view> &text)
{
    missingPrograms.clear();
    const std::string extension = lowercaseExtension(path);
    std::string keyTail = extension;
    std::optional<std::string> interpreter;
    if (extension.empty()) {
        interpreter = shebangInterpreter(text, path);
        if (!interpreter) return {};
        keyTail = "#!" + *interpreter;
    }
    const std::string folder = parentFolder(path);
    // NUL cannot occur in a path, so root, folder and tail cannot run together into another
    // entry's key. The key holds neither the permission nor searchPath, so entries hold good only
    // while those stay as they were.
    std::string key = root.value_or("");
    key.push_back('\0');
    key += folder;
    key.push_back('\0');
    key += keyTail;
    // A hit must give the same side results as a fresh lookup, so the left-out flag and the
    // missing programs recorded for the key are put back.
    if (auto found = cache.find(key); found != cache.end()) {
        if (m_leftOutKeys.count(key)) projectProgramsLeftOut = true;
        const auto missing = m_missingByKey.find(key);
        missingPrograms = missing == m_missingByKey.end() ? std::vector<std::string>() : missing->second;
        return restrictedToData(found->second);
    }
    // The flag is sticky across calls. It is set aside here so that only what this lookup leaves
    // out is recorded for the key, and merged back at the end.
    const bool leftOutBefore = std::exchange(projectProgramsLeftOut, false);

    const std::vector<std::string> folders = searchFolders(path, root);
    ManifestReads reads;
    std::vector<FormatStep> found;
    std::vector<std::string> missing;
    for (const FormatTool *tool : FormatTool::all()) {
        if (interpreter ? !tool->shebangs.count(*interpreter) : !tool->extensions.count(extension)) continue;
        std::optional<std::string> configDir = configDirectory(*tool, folders, reads);
        const bool configured = configDir.has_value();
        if (!configDir) {
            if (tool->needsConfig) continue;
            // A tool that needs no configuration runs with the file's own folder as its
            // configuration folder.
            configDir = folders.front();
        }
        // The same set-aside for a single tool: `leftOut` receives this tool's flag alone, while
        // the member becomes the sum of all tools so far. Without it, one tool's skipped program
        // would keep a later tool from being reported as missing.
        const bool leftOutSoFar = std::exchange(projectProgramsLeftOut, false);
        auto command = resolveCommand(*tool, folders);
        const bool leftOut = std::exchange(projectProgramsLeftOut, leftOutSoFar || projectProgramsLeftOut);
        // Only a tool the project has configured is reported as missing; one that merely matches
        // the extension is dropped silently. Names are kept once, since tools may share an
        // executable.
        if (!command) {
            // A program passed over for want of trust is not missing.
            if (configured && !leftOut && std::find(missing.begin(), missing.end(), tool->executableName) == missing.end())
                missing.push_back(tool->executableName);
            continue;
        }
        found.push_back(FormatStep{tool, command->executable, command->leadingArgs, *configDir,
                                   tool->makeExtraArguments(*configDir), {}, std::nullopt});
    }
    // The ids are collected before anything is erased, so a tool that is itself superseded still
    // displaces others: if B supersedes A and C supersedes B, only C stays. A tool whose program
    // was not found is not in the set and displaces nothing.
    std::set<FormatTool::ID> ids;
    for (const auto &step : found) ids.insert(step.tool->id);
    std::erase_if(found, [&](const FormatStep &step) {
        return std::any_of(step.tool->supersededBy.begin(), step.tool->supersededBy.end(),
                           [&](FormatTool::ID by) { return ids.count(by) > 0; });
    });
    // The stable sort keeps the order of FormatTool::all() within each kind: formatter 1, linter
    // 1, formatter 2, linter 2 becomes linter 1, linter 2, formatter 1, formatter 2.
    std::stable_sort(found.begin(), found.end(), [](const FormatStep &a, const FormatStep &b) {
        return a.tool->kind == FormatTool::Kind::Linter && b.tool->kind == FormatTool::Kind::Formatter;
    });
    // The list is stored before it is restricted, so refusals and configuration arguments are
    // never cached and are worked out again on each call.
    cache[key] = found;
    m_missingByKey[key] = missing;
    missingPrograms = std::move(missing);
    if (projectProgramsLeftOut) m_leftOutKeys.insert(key);
    projectProgramsLeftOut = projectProgramsLeftOut || leftOutBefore;
    return restrictedToData(std::move(found));
}

// Works on its own copy, which leaves the cached steps untouched. Refused steps stay in the list
// with their reason instead of being removed, so the caller must look at `withheld` before running
// one.
std::vector<FormatStep> FormatterRegistry::restrictedToData(std::vector<FormatStep> steps)
{
    if (allowsProjectPrograms) return steps;
    for (FormatStep &step : steps) {
        restrictToData(step);
        // A folder whose tools bring their own code may ask for trust.
        if (step.withheld) projectProgramsLeftOut = true;
    }
    return steps;
}

} // namespace tamb
