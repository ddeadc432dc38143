/*
 * Builds the web address of a file on its repository's host from git's own files, without running
 * git. webURL gets everything from readContext, which walks up from the file to its repository,
 * parses the configuration, picks a remote and a branch, and turns the remote's URL into an https
 * base. webURL then adds the host style's view segment, the encoded branch and path, and a line
 * anchor. context reads the same way but returns a small summary, and keeps the last one for a
 * second. A path outside a repository, or a remote that gives no web base, ends in an empty
 * optional.
 */
#include "git/GitLink.h"

#include "foundation/AtomicFile.h"

#include "foundation/LineUtilities.h"
#include "foundation/PathComponents.h"
#include "foundation/WhiteSpace.h"
#include "git/GitText.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace tamb {

namespace {

std::string lowerCased(std::string_view text)
{
    std::string lower(text);
    // std::tolower is undefined for a negative char, so each byte goes in as an unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::optional<std::string> fileText(const std::string &path)
{
    Result<std::string> text = readFile(path);
    if (!text) return std::nullopt;
    return *text;
}

// A file that is missing or cannot be read gives the same empty string as an empty file, so
// callers test only for empty.
std::string readTrimmed(const std::string &path)
{
    return std::string(trimmed(fileText(path).value_or(""), WhiteSpace::Ascii));
}

enum class EntryKind { Missing, Folder, File };

// stat follows symbolic links, so a linked folder counts as Folder. Whatever exists and is no
// folder is File, and a failed stat for whatever reason is Missing.
EntryKind entryKind(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return EntryKind::Missing;
    return S_ISDIR(info.st_mode) ? EntryKind::Folder : EntryKind::File;
}

// "/a/./b/../c/" -> "/a/c": the path without "." and ".." components or
// repeated and trailing "/"; symbolic links are left alone.
std::string standardized(std::string_view path)
{
    // The parts are views into `path`, which must outlive the loop that joins them.
    std::vector<std::string_view> parts;
    for (const std::string_view part : nonEmptyParts(path, '/')) {
        if (part == ".") continue;
        if (part == "..") {
            // A ".." with nothing left to remove is dropped, so "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (const std::string_view part : parts) {
        result += '/';
        result += part;
    }
    return result.empty() ? "/" : result;
}

std::string resolvedAgainst(std::string_view path, const std::string &folder)
{
    if (path.starts_with('/')) return standardized(path);
    return standardized(folder + "/" + std::string(path));
}

// In a linked worktree or a submodule, gitDirectory lies outside root. commonDirectory differs
// from gitDirectory only when a commondir file says so: HEAD is read from the first, the
// configuration and the remotes' refs from the second.
struct Folders {
    std::string root;
    std::string gitDirectory;
    std::string commonDirectory;
};

// The nearest folder upward with a .git entry wins. The search starts at the parent of `file`, so
// `file` itself is never taken as the root.
std::optional<Folders> findFolders(const std::string &file)
{
    std::string folder = parentFolder(standardized(file));
    for (int depth = 0; depth < 1024; ++depth) {
        // For "/" the prefix is left empty, which gives "/.git" and not "//.git".
        const std::string dotGit = (folder == "/" ? std::string() : folder) + "/.git";
        const EntryKind kind = entryKind(dotGit);
        if (kind != EntryKind::Missing) {
            Folders folders{folder, dotGit, {}};
            if (kind == EntryKind::File) {
                const std::optional<std::string> text = fileText(dotGit);
                // A .git file that cannot be read or has no "gitdir:" ends the search; an outer
                // repository is not tried in its place.
                if (!text) return std::nullopt;
                const std::string_view content = trimmed(*text, WhiteSpace::Ascii);
                if (!content.starts_with("gitdir:")) return std::nullopt;
                // 7 is the length of "gitdir:". A relative target counts from the folder that
                // holds the .git file: "../.git/modules/x" in "/a/sub" gives "/a/.git/modules/x".
                folders.gitDirectory =
                    resolvedAgainst(trimmed(content.substr(7), WhiteSpace::SpacesAndTabs), folder);
            }
            // A linked worktree's commondir is usually relative to its own git directory: "../.."
            // in "/a/.git/worktrees/w" gives "/a/.git".
            const std::string common = readTrimmed(folders.gitDirectory + "/commondir");
            folders.commonDirectory = common.empty() ? folders.gitDirectory
                                                     : resolvedAgainst(common, folders.gitDirectory);
            return folders;
        }
        if (folder == "/") break;
        folder = parentFolder(folder);
    }
    return std::nullopt;
}

// Takes the branch the remote's HEAD ref names; failing that, the first of main and master that
// exists as a loose or packed ref; failing that, "main".
std::string defaultBranchOf(const std::string &common, const std::string &remote)
{
    const std::string head = readTrimmed(common + "/refs/remotes/" + remote + "/HEAD");
    const std::string prefix = "ref: refs/remotes/" + remote + "/";
    if (head.starts_with(prefix)) return head.substr(prefix.size());
    const std::string packed = readTrimmed(common + "/packed-refs");
    for (const char *candidate : {"main", "master"}) {
        const std::string name = " refs/remotes/" + remote + "/" + candidate;
        // The newline after the name keeps "main" from matching "main-old". Trimming took the
        // file's last newline, so a ref on the last line is found by ends_with instead.
        if (entryKind(common + "/refs/remotes/" + remote + "/" + candidate) != EntryKind::Missing
            || packed.find(name + "\n") != std::string::npos || packed.ends_with(name))
            return candidate;
    }
    return "main";
}

// "/" is kept, so a path's separators survive encoding, while "%", "?" and "#" are encoded and
// cannot start another part of the URL.
bool isPathCharacter(unsigned char c)
{
    if (std::isalnum(c)) return true;
    return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

struct ParsedURL {
    std::string host;
    std::string path;
};

// A URL of the form scheme "://" authority path; the user information and
// port are dropped.
std::optional<ParsedURL> parseURL(std::string_view text)
{
    const size_t separator = text.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string scheme = lowerCased(text.substr(0, separator));
    if (scheme != "https" && scheme != "http" && scheme != "ssh" && scheme != "git") return std::nullopt;
    std::string_view rest = text.substr(separator + 3);
    const size_t pathStart = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, pathStart);
    std::string_view path = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    // The last "@" ends the user information, so an "@" within a password does not leave part of
    // it in the host.
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // A bracketed IPv6 host is cut at its bracket, since its own colons would be taken for the
    // port's.
    if (host.starts_with('[')) {
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (host.empty()) return std::nullopt;
    for (const char c : host)
        if (static_cast<unsigned char>(c) <= 0x20 || c == '%' || c == '\\') return std::nullopt;
    return ParsedURL{std::string(host), std::string(path)};
}

// An absent summary is kept too, so a path outside a repository is not searched for again on each
// call.
struct CacheEntry {
    std::string path;
    std::chrono::steady_clock::time_point made;
    std::optional<std::pair<std::string, bool>> summary;
};

std::optional<CacheEntry> &cache()
{
    static std::optional<CacheEntry> entry;
    return entry;
}

} // namespace

namespace GitLink {

Configuration parseConfiguration(std::string_view text)
{
    Configuration configuration;
    // Stays null until the first section header; keys before it are skipped.
    std::map<std::string, std::string> *section = nullptr;
    for (std::string_view line : nonEmptyParts(text, '\n')) {
        line = trimmed(line, WhiteSpace::SpacesAndTabs);
        if (line.empty() || line.starts_with('#') || line.starts_with(';')) continue;
        if (line.starts_with('[') && line.ends_with(']') && line.size() >= 2) {
            const std::string_view inside = line.substr(1, line.size() - 2);
            const size_t space = inside.find(' ');
            // Only the section's name is folded; the quoted part keeps its case, as in git:
            // [Remote "Origin"] is stored as remote "Origin".
            const std::string name = space == std::string_view::npos
                                         ? lowerCased(inside)
                                         : lowerCased(inside.substr(0, space)) + std::string(inside.substr(space));
            // A repeated header leads back to the same entry, so its keys merge and a later value
            // replaces an earlier one.
            section = &configuration[name];
            continue;
        }
        const size_t equals = line.find('=');
        if (!section || equals == std::string_view::npos) continue;
        const std::string key = lowerCased(trimmed(line.substr(0, equals), WhiteSpace::SpacesAndTabs));
        std::string_view value = trimmed(line.substr(equals + 1), WhiteSpace::SpacesAndTabs);
        // The size check keeps a lone quote from serving as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        (*section)[key] = std::string(value);
    }
    return configuration;
}

// Matches anywhere in the name, so a self-hosted server with "gitlab" in its host gets that style.
// A host that matches nothing is treated as Github.
HostStyle styleOf(std::string_view host)
{
    const std::string lower = lowerCased(host);
    if (lower.find("gitlab") != std::string::npos) return HostStyle::Gitlab;
    if (lower.find("bitbucket") != std::string::npos) return HostStyle::Bitbucket;
    if (lower.find("gitea") != std::string::npos || lower.find("forgejo") != std::string::npos
        || lower.find("codeberg") != std::string::npos)
        return HostStyle::Gitea;
    return HostStyle::Github;
}

// Unlike styleOf, this needs the whole host to match; other hosts are shown as given.
std::string hostLabelOf(std::string_view host)
{
    static const std::pair<std::string_view, std::string_view> publicHosts[] = {
        {"github.com", "GitHub"}, {"gitlab.com", "GitLab"}, {"bitbucket.org", "Bitbucket"}, {"codeberg.org", "Codeberg"}};
    const std::string lower = lowerCased(host);
    for (const auto &[name, label] : publicHosts)
        if (lower == name) return std::string(label);
    return std::string(host);
}

// Works byte by byte, so a UTF-8 letter becomes several escapes: bytes C3 A9 give "%C3%A9".
std::string percentEncodedPath(std::string_view path)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (isPathCharacter(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 15];
        }
    }
    return encoded;
}

// Returns the host and the base, which is https whatever scheme the remote uses.
std::optional<std::pair<std::string, std::string>> webBase(std::string_view remoteURL)
{
    const std::string_view text = trimmed(remoteURL, WhiteSpace::SpacesAndTabs);
    std::string host;
    std::string path;
    if (std::optional<ParsedURL> url = parseURL(text)) {
        host = std::move(url->host);
        path = std::move(url->path);
    } else {
        const size_t at = text.find('@');
        if (at == std::string_view::npos) return std::nullopt;
        const size_t colon = text.find(':', at + 1);
        if (colon == std::string_view::npos) return std::nullopt;
        host = std::string(text.substr(at + 1, colon - at - 1));
        path = std::string(text.substr(colon + 1));
    }
    while (path.starts_with('/')) path.erase(0, 1);
    while (path.ends_with('/')) path.pop_back();
    // Comes after the trailing slashes are gone, so that "repo.git/" loses its suffix too.
    if (path.ends_with(".git")) path.resize(path.size() - 4);
    if (path.empty() || host.empty()) return std::nullopt;
    // Nothing of the remote's user information may reach a link; a host
    // that still holds one (or anything else unfit for a URL) gives none.
    for (const char c : host)
        if (static_cast<unsigned char>(c) <= 0x20 || c == '@' || c == '/' || c == '%' || c == '\\')
            return std::nullopt;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == ' ') return std::nullopt;
    return std::pair{host, "https://" + host + "/" + path};
}

std::optional<Context> readContext(const std::string &path)
{
    const std::optional<Folders> folders = findFolders(path);
    if (!folders) return std::nullopt;
    const std::string file = standardized(path);
    // The closing slash keeps "/a/bc" from counting as a file of "/a/b".
    const std::string rootPrefix = folders->root == "/" ? "/" : folders->root + "/";
    if (!file.starts_with(rootPrefix) || file.size() == rootPrefix.size()) return std::nullopt;
    Context context;
    context.relativePath = file.substr(rootPrefix.size());

    const Configuration configuration = parseConfiguration(readTrimmed(folders->commonDirectory + "/config"));
    const std::string head = readTrimmed(folders->gitDirectory + "/HEAD");
    std::optional<std::string> trackedRemote;
    // A detached HEAD holds a hash instead, which leaves trackedBranch empty; the rest of the
    // context is still filled.
    if (head.starts_with("ref: refs/heads/")) {
        const std::string branch = head.substr(16);
        const auto section = configuration.find("branch \"" + branch + "\"");
        if (section != configuration.end()) {
            const auto remote = section->second.find("remote");
            // A remote of "." means the branch follows another local branch, which has no page on
            // a host.
            if (remote != section->second.end() && remote->second != ".") {
                trackedRemote = remote->second;
                const auto merge = section->second.find("merge");
                // The upstream may be named differently: local "fix" with merge "refs/heads/main"
                // gives "main". Without a branch ref in merge, the local name is used.
                context.trackedBranch = (merge != section->second.end() && merge->second.starts_with("refs/heads/"))
                                            ? merge->second.substr(11)
                                            : branch;
            }
        }
    }
    // Order of preference: the tracked remote, then origin, then the rest by name. A name may
    // appear twice, which only repeats a lookup that was passed over.
    std::vector<std::string> candidates;
    if (trackedRemote) candidates.push_back(*trackedRemote);
    candidates.push_back("origin");
    std::set<std::string> others;
    // 8 is the length of the text up to and including the opening quote, and 9 adds the closing
    // one; a size above 9 means the name is not empty.
    for (const auto &[name, values] : configuration)
        if (name.starts_with("remote \"") && name.ends_with('"') && name.size() > 9)
            others.insert(name.substr(8, name.size() - 9));
    candidates.insert(candidates.end(), others.begin(), others.end());

    for (const std::string &remote : candidates) {
        const auto section = configuration.find("remote \"" + remote + "\"");
        if (section == configuration.end()) continue;
        const auto url = section->second.find("url");
        if (url == section->second.end()) continue;
        const auto base = webBase(url->second);
        // The first candidate with a url decides: if no web base can be made from it, later
        // remotes are not tried.
        if (!base) return std::nullopt;
        context.webBase = base->second;
        context.style = styleOf(base->first);
        context.hostLabel = hostLabelOf(base->first);
        context.defaultBranch = defaultBranchOf(folders->commonDirectory, remote);
        return context;
    }
    return std::nullopt;
}

// `kind` is a set of bits: kDefaultBranch picks the branch and kBlameView the view. Without
// kDefaultBranch, a file whose branch tracks no remote branch gives nothing.
std::optional<std::string> webURL(const std::string &path, int kind, std::optional<long long> line)
{
    const std::optional<Context> context = readContext(path);
    if (!context) return std::nullopt;
    const std::optional<std::string> branch =
        (kind & kDefaultBranch) ? std::optional<std::string>(context->defaultBranch) : context->trackedBranch;
    if (!branch) return std::nullopt;
    const bool blame = kind & kBlameView;
    std::string_view segment;
    switch (context->style) {
    case HostStyle::Github: segment = blame ? "blame" : "blob"; break;
    case HostStyle::Gitlab: segment = blame ? "-/blame" : "-/blob"; break;
    case HostStyle::Bitbucket: segment = blame ? "annotate" : "src"; break;
    case HostStyle::Gitea: segment = blame ? "blame/branch" : "src/branch"; break;
    }
    std::string url = context->webBase + "/" + std::string(segment) + "/"
                      + percentEncodedPath(*branch + "/" + context->relativePath);
    // Lines count from 1 here; a smaller number gives the link without an anchor.
    if (line && *line >= 1)
        url += (context->style == HostStyle::Bitbucket ? "#lines-" : "#L") + std::to_string(*line);
    return url;
}

// The flag in the result tells whether a tracked branch was found, which webURL needs when
// kDefaultBranch is not set.
std::optional<std::pair<std::string, bool>> context(const std::string &path, std::chrono::steady_clock::time_point now)
{
    std::optional<CacheEntry> &entry = cache();
    // An entry made at 10.0 s answers at 10.9 s and is read anew at 11.0 s. A `now` before the
    // entry was made also reads anew.
    if (entry && entry->path == path && now >= entry->made && now - entry->made < std::chrono::seconds(1))
        return entry->summary;
    std::optional<std::pair<std::string, bool>> summary;
    if (const std::optional<Context> read = readContext(path))
        summary = std::pair{read->hostLabel, read->trackedBranch.has_value()};
    entry = CacheEntry{path, now, summary};
    return summary;
}

std::optional<std::pair<std::string, bool>> context(const std::string &path)
{
    return context(path, std::chrono::steady_clock::now());
}

} // namespace GitLink

} // namespace tamb
