/*
 * Collects what the local disk knows about one dependency of a manifest: installed version,
 * summary, homepage and folder. For npm that is the package.json found in node_modules; for
 * Bundler the version comes from the lock file, then the gem's folder is sought in a list of gem
 * roots and its gemspec is read. Whatever cannot be found or read leaves its fields unset instead
 * of raising an error. Parsed lock files and gem roots are shared between calls through one
 * BundlerCache, whose mutex is held for map access but not during file reads.
 */
#include "language/DependencyLookup.h"

#include "foundation/JSONValue.h"
#include "foundation/LineUtilities.h"
#include "foundation/PathComponents.h"
#include "foundation/RegularFile.h"
#include "foundation/WhiteSpace.h"
#include "git/GitLink.h"
#include "language/ProjectWalk.h"

#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tamb {

namespace {
namespace dependency_lookup_detail {

constexpr std::uintmax_t maxJSONBytes = 4'000'000;

bool exists(const std::string &path)
{
    // stat follows symbolic links, so a link to a missing target counts as absent.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool isAbsoluteWebURL(const std::string &text, bool httpOnly)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    // The prefix test lets both http and https through.
    return !httpOnly || url.scheme().startsWith(QStringLiteral("http"));
}

std::optional<std::timespec> modificationStamp(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_mtim;
}

// Nanoseconds count too, so two writes within one second are told apart where the file system
// records finer times.
bool sameStamp(const std::timespec &a, const std::timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Each pattern captures a double-quoted literal up to its first unescaped quote, leaving escapes
// in place for gemspecField to undo. A trailing call such as .freeze does not matter. Any name
// other than summary or description selects the homepage pattern.
const QRegularExpression &gemspecExpression(std::string_view field)
{
    // Compiled once each, on first use.
    static const QRegularExpression summary(QStringLiteral("\\.summary\\s*=\\s*\"((?:[^\"\\\\]|\\\\.)*)\""));
    static const QRegularExpression description(QStringLiteral("\\.description\\s*=\\s*\"((?:[^\"\\\\]|\\\\.)*)\""));
    static const QRegularExpression homepage(QStringLiteral("\\.homepage\\s*=\\s*\"((?:[^\"\\\\]|\\\\.)*)\""));
    if (field == "summary") return summary;
    if (field == "description") return description;
    return homepage;
}

} // namespace dependency_lookup_detail
} // namespace

using namespace dependency_lookup_detail;

std::optional<std::string> DependencyDetails::distinctHomepage() const
{
    if (!homepage) return std::nullopt;
    // A homepage that is just the registry's page for this package adds nothing, so it is reported
    // as none.
    if (homepage == ManifestDependency::registryURL(kind, name)) return std::nullopt;
    return homepage;
}

namespace DependencyLookup {

BundlerCache &BundlerCache::shared()
{
    // A function-local static is initialised once even when several threads make the first call,
    // so they all share the same mutex.
    static BundlerCache cache;
    return cache;
}

DependencyDetails lookup(ManifestKind kind, const std::string &name, const std::string &manifestPath,
                         const std::optional<std::string> &workspaceRoot)
{
    DependencyDetails details;
    details.kind = kind;
    details.name = name;
    if (kind == ManifestKind::bundler) bundlerDetails(details, manifestPath, workspaceRoot);
    else npmDetails(details, manifestPath);
    // Set even when nothing was found: it means the lookup has finished, not that the package is
    // installed.
    details.resolved = true;
    return details;
}

std::optional<JSONValue> readJSONObject(const std::string &path)
{
    const auto text = readRegularFile(path, maxJSONBytes - 1);
    if (!text) return std::nullopt;
    Result<JSONValue> parsed = JSONValue::parseStrict(*text);
    // Callers look members up by name, so a top-level array or scalar is treated like an
    // unreadable file.
    if (!parsed || !parsed->isObject()) return std::nullopt;
    return std::move(*parsed);
}

std::optional<std::string> npmHomepage(const JSONValue &object)
{
    // A homepage that is not an absolute web address is passed over, and the repository is tried
    // instead.
    if (const JSONValue *homepage = object.find("homepage"))
        if (const auto text = homepage->asString(); text && isAbsoluteWebURL(*text, true)) return *text;
    std::optional<std::string> repository;
    if (const JSONValue *member = object.find("repository")) {
        // The repository may be a plain string or an object with a "url" member; both forms end up
        // in the same variable.
        repository = member->asString();
        if (!repository && member->isObject())
            if (const JSONValue *url = member->find("url")) repository = url->asString();
    }
    if (!repository) return std::nullopt;
    std::string text = std::string(trimmed(*repository, WhiteSpace::SpacesAndTabs));
    if (text.empty()) return std::nullopt;
    if (text.starts_with("git+")) text.erase(0, 4);
    // Full URLs carry "://", while remotes like git@host:owner/repo are recognised by the '@'.
    // What remains is shorthand.
    if (text.find("://") != std::string::npos || text.find('@') != std::string::npos) {
        const auto base = GitLink::webBase(text);
        if (!base || !isAbsoluteWebURL(base->second, false)) return std::nullopt;
        return base->second;
    }
    if (text.starts_with("github:")) text.erase(0, 7);
    // With "github:" removed, a remaining colon marks another host's shorthand, such as
    // gitlab:owner/repo, which must not become a GitHub link.
    if (text.find(':') != std::string::npos) return std::nullopt;
    const size_t slash = text.find('/');
    // Exactly one slash with text on both sides is required: "owner/repo" passes, while "owner/",
    // "/repo" and "a/b/c" do not.
    if (slash == std::string::npos || slash == 0 || slash + 1 >= text.size() || text.find('/', slash + 1) != std::string::npos)
        return std::nullopt;
    const std::string page = "https://github.com/" + text;
    if (!isAbsoluteWebURL(page, false)) return std::nullopt;
    return page;
}

void npmDetails(DependencyDetails &details, const std::string &manifestPath)
{
    const auto found = findInNodeModules(details.name + "/package.json", parentFolder(manifestPath));
    if (!found) return;
    // If the file does not parse, installPath stays unset as well, although the package's folder
    // was found.
    const auto object = readJSONObject(*found);
    if (!object) return;
    if (const JSONValue *version = object->find("version")) details.installedVersion = version->asString();
    if (const JSONValue *description = object->find("description"))
        if (const auto text = description->asString()) details.summary = std::string(trimmed(*text, WhiteSpace::Ascii));
    details.homepage = npmHomepage(*object);
    details.installPath = parentFolder(*found);
}

std::map<std::string, std::string> parseLockfile(std::string_view text)
{
    std::map<std::string, std::string> versions;
    for (const std::string &line : splitAtLineFeeds(text)) {
        // Resolved gems are indented by exactly four spaces and their own requirements by six, so
        // a fifth space rules a line out. The length test comes first to keep line[4] in range.
        if (line.size() < 5 || line.compare(0, 4, "    ") != 0 || line[4] == ' ') continue;
        const size_t open = line.find('(');
        if (open == std::string::npos || line.back() != ')') continue;
        // For "    rails (7.1.2)" the blank is at 9 and the parenthesis at 10, giving the name
        // "rails" and the version "7.1.2". A platform suffix inside the parentheses stays part of
        // the version.
        const size_t blank = line.find(' ', 4);
        const std::string name = line.substr(4, (blank == std::string::npos ? line.size() : blank) - 4);
        const std::string version = line.substr(open + 1, line.size() - 1 - open - 1);
        if (name.empty() || version.empty()) continue;
        versions.emplace(name, version); // the first line of a name wins
    }
    return versions;
}

std::map<std::string, std::string> lockedVersions(const std::string &projectFolder)
{
    BundlerCache &cache = BundlerCache::shared();
    // Gemfile.lock is preferred; gems.locked is used only when the first is missing or unreadable.
    for (const char *fileName : {"Gemfile.lock", "gems.locked"}) {
        const std::string path = projectFolder + "/" + fileName;
        // Taken before the text is read. If the file changes in between, the newer text is stored
        // under the older stamp and the next call parses it again; the reverse order could keep
        // stale versions under a fresh stamp.
        const auto stamp = modificationStamp(path);
        if (!stamp) continue;
        {
            // Released before the file is read, so a slow disk does not hold up other threads. Two
            // threads may then parse the same file, and the later one replaces the entry.
            std::lock_guard<std::mutex> guard(cache.lock);
            const auto known = cache.versionsByLockfile.find(path);
            if (known != cache.versionsByLockfile.end() && sameStamp(known->second.stamp, *stamp)) return known->second.versions;
        }
        const auto text = readRegularFile(path);
        if (!text) continue;
        std::map<std::string, std::string> versions = parseLockfile(*text);
        std::lock_guard<std::mutex> guard(cache.lock);
        cache.versionsByLockfile[path] = {*stamp, versions};
        return versions;
    }
    return {};
}

std::vector<std::string> visibleEntries(const std::string &folder)
{
    DIR *directory = ::opendir(folder.c_str());
    if (!directory) return {};
    std::vector<std::string> names;
    size_t count = 0;
    while (const dirent *entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Hidden entries count towards the limit. The 201st yields an empty list instead of a
        // partial one, since readdir promises no order and a cut would keep an arbitrary
        // selection.
        if (++count > 200) {
            ::closedir(directory);
            return {};
        }
        if (!name.starts_with('.')) names.push_back(name);
    }
    ::closedir(directory);
    // Descending text order, so "3.3.0" comes before "3.2.0" and the roots built from it are
    // searched in that order.
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

// Only "*" reads the disk; literal components are appended unchecked, so a returned path need not
// exist. {"ruby", "*"} on /v lists the visible entries of /v/ruby.
std::vector<std::string> expandPattern(const std::vector<std::string> &components, const std::string &base)
{
    std::vector<std::string> paths = {base};
    for (const std::string &component : components) {
        std::vector<std::string> next;
        if (component == "*") {
            for (const std::string &path : paths)
                for (const std::string &entry : visibleEntries(path)) next.push_back(path + "/" + entry);
            if (next.empty()) return {};
        } else {
            for (const std::string &path : paths) next.push_back(path + "/" + component);
        }
        paths = std::move(next);
    }
    return paths;
}

std::optional<std::string> bundleConfigPath(const std::string &projectFolder)
{
    const auto text = readRegularFile(projectFolder + "/.bundle/config");
    if (!text) return std::nullopt;
    for (const std::string &line : splitAtLineFeeds(*text)) {
        if (line.empty() || !line.starts_with("BUNDLE_PATH:")) continue;
        // 12 is the length of "BUNDLE_PATH:".
        std::string value = std::string(trimmed(std::string_view(line).substr(12), WhiteSpace::SpacesAndTabs));
        // The size test keeps a lone quote from being taken as both the opening and the closing
        // one.
        if (value.size() > 1 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.empty()) return std::nullopt;
        if (value.starts_with('/')) return standardizedPath(value);
        // A relative path is taken from the project folder: "vendor/bundle" in /w gives
        // /w/vendor/bundle.
        return standardizedPath(projectFolder + "/" + value);
    }
    return std::nullopt;
}

std::vector<std::string> gemRoots(const std::string &projectFolder)
{
    BundlerCache &cache = BundlerCache::shared();
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        const auto known = cache.rootsByProject.find(projectFolder);
        // Unlike lock file versions, roots carry no stamp, so a hit is returned without looking at
        // the disk or the environment again.
        if (known != cache.rootsByProject.end()) return known->second;
    }
    std::vector<std::string> roots;
    const auto append = [&](const std::vector<std::string> &list) { roots.insert(roots.end(), list.begin(), list.end()); };
    // The order of appending is the search order in gemLocation: the project's configured path
    // first, then its vendor folder, GEM_HOME, the home folder's Ruby installations and finally
    // the system-wide ones.
    if (const auto configured = bundleConfigPath(projectFolder)) {
        append(expandPattern({"ruby", "*"}, *configured));
        // The configured folder itself is a root as well, for gems lying directly under it.
        roots.push_back(*configured);
    }
    append(expandPattern({"vendor", "bundle", "ruby", "*"}, projectFolder));
    if (const char *gemHome = std::getenv("GEM_HOME"); gemHome && *gemHome) roots.push_back(gemHome);
    if (const char *home = std::getenv("HOME"); home && *home) {
        const std::string folder = home;
        append(expandPattern({".gem", "ruby", "*"}, folder));
        append(expandPattern({".asdf", "installs", "ruby", "*", "lib", "ruby", "gems", "*"}, folder));
        append(expandPattern({".rbenv", "versions", "*", "lib", "ruby", "gems", "*"}, folder));
        append(expandPattern({".rubies", "*", "lib", "ruby", "gems", "*"}, folder));
        append(expandPattern({".rvm", "gems", "*"}, folder));
    }
    // An empty base makes the result absolute, because each component is appended after a "/".
    append(expandPattern({"opt", "homebrew", "lib", "ruby", "gems", "*"}, ""));
    append(expandPattern({"usr", "local", "lib", "ruby", "gems", "*"}, ""));
    append(expandPattern({"Library", "Ruby", "Gems", "*"}, ""));
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.rootsByProject[projectFolder] = roots;
    return roots;
}

std::optional<std::pair<std::string, std::optional<std::string>>> gemLocation(const std::string &name,
                                                                             const std::optional<std::string> &version,
                                                                             const std::string &projectFolder)
{
    const std::vector<std::string> roots = gemRoots(projectFolder);
    const auto gemspecIn = [](const std::string &root, const std::string &entry) -> std::optional<std::string> {
        const std::string path = root + "/specifications/" + entry + ".gemspec";
        if (!exists(path)) return std::nullopt;
        return path;
    };
    // An exact folder in any root is preferred to a platform build in an earlier one, so all the
    // roots are tried here before the prefix search starts.
    if (version) {
        const std::string entry = name + "-" + *version;
        for (const std::string &root : roots)
            if (exists(root + "/gems/" + entry)) return std::pair{root + "/gems/" + entry, gemspecIn(root, entry)};
    }
    // A platform build of the known version, or any version.
    const std::string prefix = version ? name + "-" + *version + "-" : name + "-";
    for (const std::string &root : roots) {
        std::optional<std::string> best;
        for (const std::string &entry : visibleEntries(root + "/gems")) {
            // "rack-test-2.1.0" also begins with "rack-", so the character after the name's hyphen
            // must be a digit; "rack-3.0.8" passes. The length test keeps that index in range.
            if (!entry.starts_with(prefix) || entry.size() <= name.size() + 1) continue;
            const char first = entry[name.size() + 1];
            if (first < '0' || first > '9') continue;
            if (!best || entry > *best) best = entry;
        }
        // The first root with a candidate wins, even if a later one holds a higher version. The
        // gemspec may be none while the folder is still reported.
        if (best) return std::pair{root + "/gems/" + *best, gemspecIn(root, *best)};
    }
    return std::nullopt;
}

std::optional<std::string> gemspecField(std::string_view field, std::string_view gemspec)
{
    const QRegularExpressionMatch match = gemspecExpression(field).match(QString::fromUtf8(gemspec.data(), qsizetype(gemspec.size())));
    if (!match.hasMatch()) return std::nullopt;
    QString content = match.captured(1);
    // Undoes the escapes that matter for display: \" becomes a quote, and the two characters \n
    // become a space so that the text stays on one line.
    content.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    content.replace(QStringLiteral("\\n"), QStringLiteral(" "));
    std::string text(trimmed(content.toStdString(), WhiteSpace::Ascii));
    // Blank text counts as absent, which lets bundlerDetails fall back from summary to
    // description.
    if (text.empty()) return std::nullopt;
    return text;
}

void bundlerDetails(DependencyDetails &details, const std::string &manifestPath, const std::optional<std::string> &workspaceRoot)
{
    const std::string project = projectRootForFile(manifestPath, {"Gemfile.lock", "gems.locked"}, workspaceRoot);
    const auto locked = lockedVersions(project);
    // Recorded before the gem is searched for, so a version can be set without an installPath when
    // the gem is locked but not found on disk.
    if (const auto version = locked.find(details.name); version != locked.end()) details.installedVersion = version->second;
    const auto location = gemLocation(details.name, details.installedVersion, project);
    if (!location) return;
    details.installPath = location->first;
    if (!details.installedVersion) {
        const std::string folder = lastPathComponent(location->first);
        if (folder.size() > details.name.size() + 1) {
            const std::string rest = folder.substr(details.name.size() + 1);
            const size_t start = rest.find_first_not_of('-');
            // Without a locked version it is read off the folder: "nokogiri-1.16.0-x86_64-linux"
            // leaves "1.16.0-x86_64-linux", cut at the next hyphen to "1.16.0". With no further
            // hyphen the count is huge and substr takes the rest.
            if (start != std::string::npos) details.installedVersion = rest.substr(start, rest.find('-', start) - start);
        }
    }
    if (!location->second) return;
    const auto gemspec = readRegularFile(*location->second);
    if (!gemspec) return;
    details.summary = gemspecField("summary", *gemspec);
    if (!details.summary) details.summary = gemspecField("description", *gemspec);
    // Any absolute URL with a scheme is accepted here, whereas npm's homepage member must be http
    // or https.
    if (const auto homepage = gemspecField("homepage", *gemspec); homepage && isAbsoluteWebURL(*homepage, false))
        details.homepage = homepage;
}

} // namespace DependencyLookup

} // namespace tamb
