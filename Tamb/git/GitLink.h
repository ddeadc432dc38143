#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tamb {

// Links from a work-tree file to the same file on its hosting service's web
// pages. Reads the repository's own files and never runs git.
namespace GitLink {

enum class HostStyle { Github, Gitlab, Bitbucket, Gitea };

struct Context {
    std::string webBase; // "https://" host "/" repository path
    HostStyle style = HostStyle::Github;
    std::string hostLabel;
    std::optional<std::string> trackedBranch;
    std::string defaultBranch;
    std::string relativePath;
    friend bool operator==(const Context &, const Context &) = default;
};

// Link kind bits.
inline constexpr int kBlameView = 1;
inline constexpr int kDefaultBranch = 2;

// The web address of `path` (an absolute file path), or nothing.
std::optional<std::string> webURL(const std::string &path, int kind, std::optional<long long> line);
// The host label and whether the file has a tracked branch; cached for one
// second per path. Main thread only.
std::optional<std::pair<std::string, bool>> context(const std::string &path);
std::optional<std::pair<std::string, bool>> context(const std::string &path, std::chrono::steady_clock::time_point now);
// The host and web base of a remote URL; never carries a user name,
// password or token.
std::optional<std::pair<std::string, std::string>> webBase(std::string_view remoteURL);
std::optional<Context> readContext(const std::string &path);

// Section name -> key -> value, as the context reads git's config file.
using Configuration = std::map<std::string, std::map<std::string, std::string>>;
Configuration parseConfiguration(std::string_view text);
HostStyle styleOf(std::string_view host);
std::string hostLabelOf(std::string_view host);
std::string percentEncodedPath(std::string_view path);

} // namespace GitLink

} // namespace tamb
