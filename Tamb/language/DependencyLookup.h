#pragma once

#include "language/ManifestDependency.h"

#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

class JSONValue;

// What is installed for one dependency of a manifest. `resolved` is false
// in the placeholder shown while the lookup runs, true once it finished,
// whatever it found: a resolved record without a version means the
// package is not installed (nor locked).
struct DependencyDetails {
    ManifestKind kind = ManifestKind::npm;
    std::string name;
    std::optional<std::string> installedVersion;
    std::optional<std::string> summary;
    std::optional<std::string> homepage;    // an absolute URL
    std::optional<std::string> installPath; // the package's folder
    bool resolved = false;
    friend bool operator==(const DependencyDetails &, const DependencyDetails &) = default;

    // The homepage, unless it is only the package's registry page.
    std::optional<std::string> distinctHomepage() const;
};

// Finds a dependency's details on disk alone: npm's installed package.json
// in the nearest node_modules, Bundler's lock file and the gem folders of
// the usual Ruby installations. Runs no package manager and no network
// request. Blocking file-system work: call it off the main thread. Paths
// are absolute file paths.
namespace DependencyLookup {

// The details, `resolved` true.
DependencyDetails lookup(ManifestKind kind, const std::string &name, const std::string &manifestPath,
                         const std::optional<std::string> &workspaceRoot);
void npmDetails(DependencyDetails &details, const std::string &manifestPath);
void bundlerDetails(DependencyDetails &details, const std::string &manifestPath, const std::optional<std::string> &workspaceRoot);

// A JSON file's top-level object; none when unreadable, 4,000,000 bytes or
// more, malformed or not an object.
std::optional<JSONValue> readJSONObject(const std::string &path);
// "homepage" when it is an http(s) address, else the page of the
// "repository" (a git remote, or GitHub's owner/repo shorthand).
std::optional<std::string> npmHomepage(const JSONValue &object);

// Gem name -> version of a project's Gemfile.lock (or gems.locked), parsed
// once per modification date.
std::map<std::string, std::string> lockedVersions(const std::string &projectFolder);
// The gems a lock file lists itself (four blanks of indentation), first wins.
std::map<std::string, std::string> parseLockfile(std::string_view text);
// Where a project's gems may be installed, most specific first; found once
// per project folder for the life of the process.
std::vector<std::string> gemRoots(const std::string &projectFolder);
// BUNDLE_PATH of the project's .bundle/config.
std::optional<std::string> bundleConfigPath(const std::string &projectFolder);
// `base` joined with the components, each "*" standing for every visible
// entry of the folder reached so far.
std::vector<std::string> expandPattern(const std::vector<std::string> &components, const std::string &base);
// A folder's entries whose names do not start with a dot, in descending
// byte order; nothing for an unreadable folder or one of more than 200 entries.
std::vector<std::string> visibleEntries(const std::string &folder);
// The gem's folder and its gemspec (when there is one) in the first root
// that holds it: the exact version when one is known, else the greatest
// installed one.
std::optional<std::pair<std::string, std::optional<std::string>>> gemLocation(const std::string &name,
                                                                             const std::optional<std::string> &version,
                                                                             const std::string &projectFolder);
// A double-quoted `.summary =`, `.description =` or `.homepage =` of a gemspec.
std::optional<std::string> gemspecField(std::string_view field, std::string_view gemspec);

// The process's Bundler tables; both guarded by `lock`.
struct BundlerCache {
    struct LockedVersions {
        std::timespec stamp{};
        std::map<std::string, std::string> versions;
    };
    std::mutex lock;
    std::map<std::string, std::vector<std::string>> rootsByProject;
    std::map<std::string, LockedVersions> versionsByLockfile;
    static BundlerCache &shared();
};

} // namespace DependencyLookup

} // namespace tamb
