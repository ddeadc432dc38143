/*
 * Decides whether a path is ignored by compiling ignore files into patterns and matching paths
 * against them. A line becomes a glob with flags and a literal run that rejects most paths
 * cheaply; the wildcard matcher settles the rest. Compiled files sit in a cache shared by the
 * process and are handed out as pointers to constant vectors, so chains copy cheaply. A chain asks
 * its innermost file first, and within a file the last pattern first. The check of a whole path
 * walks down from the root, adding one ignore file per folder as it goes.
 */
#include "git/IgnoreRules.h"

#include "foundation/AtomicFile.h"
#include "foundation/PathComponents.h"
#include "foundation/SharedCache.h"
#include "foundation/LineUtilities.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace tamb {

namespace {

// ---- Wildcard matching ----------------------------------------------------

enum class Outcome { Match, NoMatch, AbortAll, AbortToDoubleStar };

// The backslash counts as a wildcard here because the byte to look for in the text is the one
// after it. The star loop uses this to tell whether it may skip ahead to a literal byte.
bool isWildcardByte(char c)
{
    return c == '*' || c == '?' || c == '[' || c == '\\';
}

// Named classes of "[[:name:]]", over ASCII as git's are. Nothing for an
// unknown name.
std::optional<bool> classContains(std::string_view name, unsigned char c)
{
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    const bool alpha = upper || lower;
    const bool graph = c > 0x20 && c < 0x7F;
    if (name == "alnum") return alpha || digit;
    if (name == "alpha") return alpha;
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return c < 0x20 || c == 0x7F;
    if (name == "digit") return digit;
    if (name == "graph") return graph;
    if (name == "lower") return lower;
    if (name == "print") return graph || c == ' ';
    if (name == "punct") return graph && !alpha && !digit;
    if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
    if (name == "upper") return upper;
    if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return std::nullopt;
}

// The outcomes a match worked out, by pattern and text position. A star
// tries each place in the text, and each place every way the stars after
// it can go; a line of many stars would take exponential time. The outcome
// from a pair of positions is always the same, so once a match has
// recursed more than a few times it is remembered and never worked out
// twice: then a match costs at most a pass over the text for each pair.
struct MatchMemo {
    // The first 64 calls go straight to the matcher, so a simple pattern pays for no hashing and
    // no map entries.
    static constexpr size_t callsBeforeRemembering = 64;
    size_t calls = 0;
    // Keys hold positions only, not the strings, so a memo serves one pattern and one text.
    // wildcardMatches makes a new one for each call.
    std::unordered_map<uint64_t, Outcome> outcomes;
};

Outcome matchFrom(std::string_view pattern, size_t p, std::string_view text, size_t t, MatchMemo &memo);

// The matcher's recursive step: matchFrom calls this instead of itself, so each attempt after a
// star is counted and, past the threshold, looked up before it is worked out.
Outcome matchRest(std::string_view pattern, size_t p, std::string_view text, size_t t, MatchMemo &memo)
{
    if (++memo.calls <= MatchMemo::callsBeforeRemembering) return matchFrom(pattern, p, text, t, memo);
    // `t` runs from 0 to text.size(), so one more than the size as factor keeps the pairs apart.
    // With a text of 9 bytes, p = 2 and t = 3 give 2 * 10 + 3 = 23, which no other pair gives.
    const uint64_t key = uint64_t(p) * (uint64_t(text.size()) + 1) + t;
    if (const auto known = memo.outcomes.find(key); known != memo.outcomes.end()) return known->second;
    const Outcome outcome = matchFrom(pattern, p, text, t, memo);
    memo.outcomes.emplace(key, outcome);
    return outcome;
}

// Walks pattern and text together, one byte each per step, and recurses only at a star. The
// failures tell an outer star how far to give up: after NoMatch it may try its next place,
// AbortAll ends the whole search, and AbortToDoubleStar ends it for single stars while a star run
// that crosses folders goes on.
Outcome matchFrom(std::string_view pattern, size_t p, std::string_view text, size_t t, MatchMemo &memo)
{
    const size_t patternSize = pattern.size();
    for (; p < patternSize; ++p, ++t) {
        unsigned char pc = static_cast<unsigned char>(pattern[p]);
        // Only a star can match the empty rest of the text. For any other byte the text is too
        // short, and starting later would leave even less of it, hence AbortAll.
        if (t >= text.size() && pc != '*') return Outcome::AbortAll;
        const unsigned char tc = t < text.size() ? static_cast<unsigned char>(text[t]) : 0;
        switch (pc) {
        case '\\':
            // A trailing backslash matches nothing.
            if (++p >= patternSize) return Outcome::NoMatch;
            if (tc != static_cast<unsigned char>(pattern[p])) return Outcome::NoMatch;
            continue;
        case '?':
            if (tc == '/') return Outcome::NoMatch;
            continue;
        case '*': {
            bool crossesFolders = false;
            if (p + 1 < patternSize && pattern[p + 1] == '*') {
                const size_t firstStar = p;
                while (p + 1 < patternSize && pattern[p + 1] == '*') ++p;
                const size_t after = p + 1;
                const bool boundaryBefore = firstStar == 0 || pattern[firstStar - 1] == '/';
                const bool boundaryAfter = after == patternSize || pattern[after] == '/'
                                           || (pattern[after] == '\\' && after + 1 < patternSize
                                               && pattern[after + 1] == '/');
                if (boundaryBefore && boundaryAfter) {
                    // "**/" also matches no folder at all.
                    if (after < patternSize && pattern[after] == '/'
                        && matchRest(pattern, after + 1, text, t, memo) == Outcome::Match)
                        return Outcome::Match;
                    crossesFolders = true;
                }
                // Any other run of stars is one star.
            }
            ++p;
            if (p == patternSize) {
                if (!crossesFolders && text.find('/', t) != std::string_view::npos) return Outcome::NoMatch;
                return Outcome::Match;
            }
            if (!crossesFolders && pattern[p] == '/') {
                const size_t slash = text.find('/', t);
                if (slash == std::string_view::npos) return Outcome::NoMatch;
                t = slash; // the loop's step moves both past the "/"
                continue;
            }
            while (t < text.size()) {
                if (!isWildcardByte(pattern[p])) {
                    // Skip straight to the next place the literal can start.
                    const char wanted = pattern[p];
                    while (t < text.size() && (crossesFolders || text[t] != '/') && text[t] != wanted) ++t;
                    // Not in the rest of the text: no later start can find
                    // it either. Stopped at a "/": no outer single star can
                    // move this one past it.
                    if (t >= text.size()) return Outcome::AbortAll;
                    if (text[t] != wanted) return Outcome::AbortToDoubleStar;
                }
                const Outcome rest = matchRest(pattern, p, text, t, memo);
                // NoMatch lets the star take one more byte and try again. A match or AbortAll goes
                // straight up; AbortToDoubleStar goes up through a single star, but a star that
                // crosses folders ignores it and moves on.
                if (rest != Outcome::NoMatch) {
                    if (!crossesFolders || rest != Outcome::AbortToDoubleStar) return rest;
                } else if (!crossesFolders && text[t] == '/') {
                    return Outcome::AbortToDoubleStar;
                }
                ++t;
            }
            return Outcome::AbortAll;
        }
        case '[': {
            size_t q = p + 1;
            if (q >= patternSize) return Outcome::AbortAll;
            bool negated = false;
            if (pattern[q] == '!' || pattern[q] == '^') {
                negated = true;
                ++q;
            }
            bool matched = false;
            // The last plain member, which a following "-" may turn into a range; 0 means there is
            // none. A finished range or named class resets it, so in "[a-c-z]" the second "-" is a
            // member of its own and "z" another.
            unsigned char previous = 0;
            // A "]" right after the opening, or after the negation, is a member and does not close
            // the class: "[]a]" matches "]" or "a".
            bool first = true;
            while (true) {
                if (q >= patternSize) return Outcome::AbortAll;
                unsigned char c = static_cast<unsigned char>(pattern[q]);
                if (!first && c == ']') break;
                first = false;
                if (c == '\\') {
                    if (++q >= patternSize) return Outcome::AbortAll;
                    c = static_cast<unsigned char>(pattern[q]);
                    if (tc == c) matched = true;
                } else if (c == '-' && previous && q + 1 < patternSize && pattern[q + 1] != ']') {
                    c = static_cast<unsigned char>(pattern[++q]);
                    if (c == '\\') {
                        if (++q >= patternSize) return Outcome::AbortAll;
                        c = static_cast<unsigned char>(pattern[q]);
                    }
                    // The range's lower end was already compared when it was read as a plain
                    // member. In "[a-f]" the "a" is kept in `previous`, then "d" matches here
                    // because it lies between "a" and "f". Bounds are compared as unsigned bytes.
                    if (tc >= previous && tc <= c) matched = true;
                    c = 0;
                } else if (c == '[' && q + 1 < patternSize && pattern[q + 1] == ':') {
                    const size_t nameStart = q + 2;
                    const size_t close = pattern.find(']', nameStart);
                    if (close == std::string_view::npos) return Outcome::AbortAll;
                    if (close == nameStart || pattern[close - 1] != ':') {
                        if (tc == '[') matched = true; // no ":]": a plain "["
                    } else {
                        // For "[[:digit:]]" the name starts at 3 and the "]" found is at 9, so 9 -
                        // 1 - 3 = 5 bytes give "digit". Moving `q` to that "]" leaves the next one
                        // to close the class. An unknown name ends the whole match as failed.
                        const std::optional<bool> inClass =
                            classContains(pattern.substr(nameStart, close - 1 - nameStart), tc);
                        if (!inClass) return Outcome::AbortAll;
                        if (*inClass) matched = true;
                        q = close;
                        c = 0;
                    }
                } else if (tc == c) {
                    matched = true;
                }
                previous = c;
                ++q;
            }
            p = q;
            // Equal flags mean a plain class without a hit or a negated one with a hit. The "/" is
            // refused on its own, since "[!a]" would otherwise match it and cross a folder.
            if (matched == negated || tc == '/') return Outcome::NoMatch;
            continue;
        }
        default:
            if (tc != pc) return Outcome::NoMatch;
            continue;
        }
    }
    return t >= text.size() ? Outcome::Match : Outcome::NoMatch;
}

// The longest run of bytes that every match must contain. Runs end at
// wildcards; everything from the first "[" on is left out rather than
// parsed twice; a "/" right after "**" is optional and so in no run.
std::optional<std::string> literalRun(std::string_view glob)
{
    std::string best;
    std::string current;
    const auto endRun = [&] {
        if (current.size() > best.size()) best = current;
        current.clear();
    };
    for (size_t index = 0; index < glob.size(); ++index) {
        const char c = glob[index];
        if (c == '*' || c == '?') {
            endRun();
        } else if (c == '[') {
            break;
        } else if (c == '\\') {
            if (index + 1 >= glob.size()) break;
            // An escaped byte enters the run without its backslash, because the matched path holds
            // only the byte itself.
            current += glob[++index];
        } else if (c == '/' && index >= 2 && glob[index - 1] == '*' && glob[index - 2] == '*') {
            endRun();
        } else {
            current += c;
        }
    }
    endRun();
    if (best.empty()) return std::nullopt;
    return best;
}

// ---- The pattern cache ----------------------------------------------------

struct CachedPatterns {
    FileStamp stamp;
    std::shared_ptr<const std::vector<IgnorePattern>> patterns;
};

SharedCache<CachedPatterns> &patternCache()
{
    static SharedCache<CachedPatterns> cache;
    return cache;
}

// Resolves symbolic links, so that a chain's folders can be compared with paths byte by byte. A
// folder that cannot be resolved is used as it was given.
std::string canonicalDirectory(const std::string &folder)
{
    char buffer[PATH_MAX];
    if (realpath(folder.c_str(), buffer)) return buffer;
    return folder;
}

} // namespace

bool wildcardMatches(std::string_view pattern, std::string_view text)
{
    MatchMemo memo;
    return matchFrom(pattern, 0, text, 0, memo) == Outcome::Match;
}

// Takes a line apart in a fixed order: line end and trailing spaces, comment, "!", trailing "/",
// leading "/". Escapes stay in the glob for the matcher, so a line that starts with "\#" or "\!"
// passes the tests here and means the plain character.
std::optional<IgnorePattern> IgnorePattern::make(std::string_view line)
{
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Trailing spaces go unless escaped with a backslash.
    size_t keep = line.size();
    for (size_t index = 0; index < line.size(); ++index) {
        if (line[index] == ' ') {
            if (keep == line.size()) keep = index;
        } else if (line[index] == '\\' && index + 1 < line.size()) {
            ++index;
            keep = line.size();
        } else {
            keep = line.size();
        }
    }
    line = line.substr(0, keep);
    if (line.empty() || line.front() == '#') return std::nullopt;

    IgnorePattern pattern;
    if (line.front() == '!') {
        pattern.negated = true;
        line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
        pattern.directoryOnly = true;
        line.remove_suffix(1);
    }
    // Must come after the trailing "/" is gone and before the leading one is. So "build/" still
    // matches a name at any depth, while "/build" is tied to the ignore file's folder.
    pattern.matchesName = line.find('/') == std::string_view::npos;
    if (!line.empty() && line.front() == '/') line.remove_prefix(1);
    if (line.empty()) return std::nullopt;
    pattern.glob = std::string(line);
    pattern.literal = literalRun(pattern.glob);
    return pattern;
}

bool IgnorePattern::matches(std::string_view relativePath) const
{
    if (matchesName) {
        const size_t slash = relativePath.find_last_of('/');
        if (slash != std::string_view::npos) relativePath.remove_prefix(slash + 1);
    }
    return wildcardMatches(glob, relativePath);
}

IgnoreFile::Decision IgnoreFile::match(std::string_view relativePath, bool isDirectory,
                                       const std::vector<IgnorePattern> &patterns)
{
    for (auto pattern = patterns.rbegin(); pattern != patterns.rend(); ++pattern) {
        if (pattern->directoryOnly && !isDirectory) continue;
        // The run is sought in the whole relative path even when the pattern looks at the last
        // component only. That component is part of the path, so no match is lost.
        if (pattern->literal && relativePath.find(*pattern->literal) == std::string_view::npos) continue;
        if (pattern->matches(relativePath)) return pattern->negated ? Decision::NotIgnored : Decision::Ignored;
    }
    return Decision::Undecided;
}

std::optional<std::shared_ptr<const std::vector<IgnorePattern>>> IgnoreFile::load(const std::string &path)
{
    SharedCache<CachedPatterns> &cache = patternCache();
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) {
        cache.erase(path);
        return std::nullopt;
    }
    // The stamp is taken before the file is read. If the file changes in between, the new patterns
    // are stored under the old stamp and the next load reads the file again.
    const FileStamp stamp = fileStampOf(info);
    if (std::optional<CachedPatterns> entry = cache.find(path, [&](const CachedPatterns &kept) { return kept.stamp == stamp; }))
        return entry->patterns;
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    Result<std::string> text = readFile(path);
    if (!text) return std::nullopt;

    auto patterns = std::make_shared<std::vector<IgnorePattern>>();
    for (const std::string_view line : allParts(*text, "\n"))
        if (std::optional<IgnorePattern> pattern = IgnorePattern::make(line)) patterns->push_back(std::move(*pattern));
    std::shared_ptr<const std::vector<IgnorePattern>> compiled = std::move(patterns);
    cache.store(path, CachedPatterns{stamp, compiled});
    return compiled;
}

const IgnoreChain &IgnoreChain::empty()
{
    static const IgnoreChain chain;
    return chain;
}

// Leaves this chain as it is and returns a longer copy. The copy shares the pattern vectors by
// pointer, so a walk can extend a chain at each folder without compiling anything twice.
IgnoreChain IgnoreChain::appending(const std::string &fileName, const std::string &folder) const
{
    const std::string path = (folder.ends_with('/') ? folder : folder + "/") + fileName;
    std::optional<std::shared_ptr<const std::vector<IgnorePattern>>> patterns = IgnoreFile::load(path);
    if (!patterns || !*patterns || (*patterns)->empty()) return *this;
    IgnoreChain chain = *this;
    chain.m_files.push_back(IgnoreFile{canonicalDirectory(folder), std::move(*patterns)});
    return chain;
}

bool IgnoreChain::isIgnored(const std::string &path, bool isDirectory) const
{
    for (auto file = m_files.rbegin(); file != m_files.rend(); ++file) {
        // No string is built here: this runs for every entry the tree lists.
        const std::string &folder = file->baseDirectory;
        if (!path.starts_with(folder)) continue;
        size_t prefix = folder.size();
        if (!folder.ends_with('/')) {
            // A shared prefix is not enough: "/a/bc" starts with "/a/b", but its byte at 4 is "c"
            // and not "/". The folder itself is skipped too, as its own ignore file does not
            // decide about it.
            if (path.size() <= prefix || path[prefix] != '/') continue;
            ++prefix;
        }
        const IgnoreFile::Decision decision =
            IgnoreFile::match(std::string_view(path).substr(prefix), isDirectory, *file->patterns);
        if (decision != IgnoreFile::Decision::Undecided) return decision == IgnoreFile::Decision::Ignored;
    }
    return false;
}

bool IgnoreChain::isPathIgnored(const std::string &path, const std::string &root,
                                const std::vector<std::string> &extraRootFileNames)
{
    const std::string standardPath = absoluteStandardizedPath(path);
    const std::string standardRoot = absoluteStandardizedPath(root);
    const std::string rootPrefix = standardRoot == "/" ? "/" : standardRoot + "/";
    if (!standardPath.starts_with(rootPrefix)) return false;
    const std::vector<std::string_view> parts = nonEmptyParts(std::string_view(standardPath).substr(rootPrefix.size()), '/');

    // The path is cut against the root as written, then rebuilt on the resolved root, because the
    // chain holds resolved folders and compares them as bytes.
    const std::string canonicalRoot = canonicalDirectory(standardRoot);
    IgnoreChain chain = empty();
    // The extra files go in first, so the root's ".gitignore", appended after them, is asked
    // before them and wins where both decide.
    for (const std::string &name : extraRootFileNames) chain = chain.appending(name, canonicalRoot);
    chain = chain.appending(".gitignore", canonicalRoot);

    std::string current = canonicalRoot == "/" ? std::string() : canonicalRoot;
    for (size_t index = 0; index < parts.size(); ++index) {
        current += '/';
        current += parts[index];
        const bool isLast = index + 1 == parts.size();
        // The path itself is a folder when it is one on disk ("build/" rules
        // apply to it then), and a file otherwise.
        struct stat info{};
        const bool isDirectory = !isLast || (stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
        // An ignored folder settles all that lies below it, and its own ".gitignore" is not read.
        // A "!" rule further down can therefore not bring a file back, as in git.
        if (chain.isIgnored(current, isDirectory)) return true;
        if (!isLast) chain = chain.appending(".gitignore", current);
    }
    return false;
}

} // namespace tamb
