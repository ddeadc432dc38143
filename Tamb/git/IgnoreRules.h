#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// Ignore files read without running git, matched as git matches them on
// Linux: case-sensitive, with git's wildcards ("*", "?", "[...]" classes,
// "**" across folders, backslash escapes). Paths are byte strings.

// One line of an ignore file.
struct IgnorePattern {
    std::string glob;          // the pattern, without "!", the anchoring "/" or the trailing "/"
    bool negated = false;      // "!": a match means not ignored
    bool directoryOnly = false; // trailing "/": applies to folders only
    bool matchesName = false;  // no "/" inside: matched against the last path component at any depth
    // The longest wildcard-free run of the pattern: every path it matches
    // contains these bytes, so most patterns are rejected without matching.
    std::optional<std::string> literal;

    // Nothing for blank lines, comments ("#") and lines left empty.
    static std::optional<IgnorePattern> make(std::string_view line);
    // Whether the pattern matches `relativePath` (relative to the ignore
    // file's folder, no leading "/"). Ignores `negated` and `directoryOnly`.
    bool matches(std::string_view relativePath) const;
};

// Matches `text` against a wildcard `pattern` the way git's ignore rules
// do with path-name semantics ("*" and "?" never match "/").
bool wildcardMatches(std::string_view pattern, std::string_view text);

// One ignore file with its compiled patterns.
struct IgnoreFile {
    enum class Decision { Ignored, NotIgnored, Undecided };

    std::string baseDirectory; // canonical folder that holds the file
    std::shared_ptr<const std::vector<IgnorePattern>> patterns;

    // The file's patterns, from the process-wide cache while the file's
    // modification stamp is unchanged. Nothing when it cannot be read.
    static std::optional<std::shared_ptr<const std::vector<IgnorePattern>>> load(const std::string &path);
    // The last matching pattern decides; Undecided when none matches.
    static Decision match(std::string_view relativePath, bool isDirectory, const std::vector<IgnorePattern> &patterns);
};

// The ignore files in force for one folder, outermost first. Immutable
// value; safe to share between threads.
class IgnoreChain {
public:
    static const IgnoreChain &empty();

    // The chain extended by `folder`/`fileName`; unchanged when that file is
    // missing, unreadable or has no patterns.
    IgnoreChain appending(const std::string &fileName, const std::string &folder) const;
    // Whether the innermost deciding file ignores `path`, which must be in
    // the same canonical form as the chain's folders.
    bool isIgnored(const std::string &path, bool isDirectory) const;
    // Whether `path`, or a folder between `root` and it, is ignored, reading
    // the root's `extraRootFileNames` (then ".gitignore") and every folder's
    // ".gitignore" on the way. `path` counts as a folder when it is one on
    // disk. A path outside `root` is not ignored.
    static bool isPathIgnored(const std::string &path, const std::string &root,
                              const std::vector<std::string> &extraRootFileNames = {});

    const std::vector<IgnoreFile> &files() const { return m_files; }

private:
    std::vector<IgnoreFile> m_files;
};

} // namespace tamb
