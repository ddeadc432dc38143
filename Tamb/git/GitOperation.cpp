/*
 * Works out which half-finished git operation a repository is in by looking for the state files
 * git leaves in its git directory, then words it for display and for the command line. A read goes
 * from folder to git directory to the first marker found, and that marker decides the kind and
 * which details are loaded. A missing detail leaves its field empty and the operation is still
 * reported. A rebase may also start git to put a name to its target commit, and the last such
 * answer is kept in a process-wide cache behind a mutex.
 */
#include "git/GitOperation.h"

#include "foundation/AtomicFile.h"
#include "foundation/LineUtilities.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "git/GitCommand.h"
#include "git/GitRepository.h"
#include "git/GitText.h"

#include <algorithm>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace tamb {

namespace {

// True for files and folders alike. Any stat failure, a denied permission included, counts as
// absent.
bool exists(const std::string &path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

// A state file's text, trimmed; nothing when missing, unreadable or blank.
std::optional<std::string> stateText(const std::string &path)
{
    // Decoding is lossy, so a branch name with invalid bytes still yields text instead of failing
    // the read.
    Result<std::string> bytes = readFile(path);
    if (!bytes) return std::nullopt;
    const std::string text = decodeUtf8Lossy(*bytes);
    const std::string_view content = trimmed(text, WhiteSpace::Ascii);
    if (content.empty()) return std::nullopt;
    // Copied because `content` is a view into the local `text`.
    return std::string(content);
}

// Needs both files: "3" and "7" give "3/7", while one without the other gives an empty string. The
// texts are not checked to be numbers.
std::string progressFrom(const std::string &stepFile, const std::string &totalFile)
{
    const std::optional<std::string> step = stateText(stepFile);
    const std::optional<std::string> total = stateText(totalFile);
    return step && total ? *step + "/" + *total : std::string();
}

// The last onto lookup, shared by the process: a banner that refreshes
// often asks for the same rebase again and again.
struct OntoCache {
    std::mutex mutex;
    std::string key;
    // Empty while `filled` is true means that git was asked and named no ref, which is an answer
    // worth keeping too.
    std::optional<std::string> answer;
    bool filled = false;
};

OntoCache &ontoCache()
{
    // A function-local static is built on first use, and C++ makes that safe when several threads
    // arrive together.
    static OntoCache cache;
    return cache;
}

std::optional<std::string> refNaming(const std::string &gitDirectory, const std::string &commit)
{
    GitResult<std::string> output = GitCommand::runData(
        {"--git-dir=" + gitDirectory, "for-each-ref", "--points-at=" + commit, "--format=%(refname)", "refs/remotes",
         "refs/heads"},
        gitDirectory, std::nullopt, GitCommand::kQueryTimeout);
    // A failed or timed-out lookup looks the same to the caller as a commit without a ref.
    if (!output) return std::nullopt;
    const std::vector<std::string_view> lines = nonEmptyParts(*output, '\n');
    // Remote branches are tried first, so a commit that both origin/main and main point at is
    // called "origin/main".
    for (const std::string_view prefix : {std::string_view("refs/remotes/"), std::string_view("refs/heads/")}) {
        std::optional<std::string_view> best;
        for (const std::string_view line : lines) {
            // A remote's HEAD merely stands for another branch, so it would make a poor name.
            if (!line.starts_with(prefix) || line.ends_with("/HEAD")) continue;
            // Taking the smallest name keeps the answer independent of the order of the lines:
            // origin/dev wins over origin/main.
            if (!best || line < *best) best = line;
        }
        if (best) return decodeUtf8Lossy(best->substr(prefix.size()));
    }
    return std::nullopt;
}

std::optional<std::string> ontoName(const std::string &gitDirectory, const std::string &commit)
{
    // The onto file is plain text in the repository; only an object name is
    // handed to git.
    if (!isHexObjectName(commit)) return commit.substr(0, 7);
    // A hex name holds no newline, so the last newline always splits the key the same way and two
    // different pairs cannot share one.
    const std::string key = gitDirectory + "\n" + commit;
    OntoCache &cache = ontoCache();
    std::optional<std::string> named;
    bool cached = false;
    {
        std::lock_guard lock(cache.mutex);
        if (cache.filled && cache.key == key) {
            named = cache.answer;
            cached = true;
        }
    }
    // Two threads that miss together may both run git; the later one to finish simply overwrites
    // the entry.
    if (!cached) {
        // The lock is not held while git runs.
        named = refNaming(gitDirectory, commit);
        std::lock_guard lock(cache.mutex);
        // All three fields change under one lock, so a reader cannot pair the new key with the old
        // answer.
        cache.key = key;
        cache.answer = named;
        cache.filled = true;
    }
    // The short form is made here and not cached; the cache holds just what the lookup returned.
    return named ? named : std::optional<std::string>(commit.substr(0, 7));
}

GitOperation rebaseState(const std::string &folder, const char *stepFile, const char *totalFile,
                         const std::string &gitDirectory)
{
    GitOperation operation;
    operation.kind = GitOperation::Kind::Rebase;
    if (std::optional<std::string> head = stateText(folder + "/head-name")) {
        // "refs/heads/" is 11 characters long: "refs/heads/topic" becomes "topic".
        if (head->starts_with("refs/heads/")) head->erase(0, 11);
        // With a detached HEAD there is no branch to show, so `branch` stays empty.
        if (*head != "detached HEAD") operation.branch = *head;
    }
    if (const std::optional<std::string> onto = stateText(folder + "/onto"))
        operation.onto = ontoName(gitDirectory, *onto);
    operation.progress = progressFrom(folder + "/" + stepFile, folder + "/" + totalFile);
    return operation;
}

std::optional<GitOperation::Draft> draftFromFile(const std::string &path)
{
    Result<std::string> bytes = readFile(path);
    if (!bytes) return std::nullopt;
    return GitOperation::parseDraft(decodeUtf8Lossy(*bytes));
}

} // namespace

std::optional<GitOperation> GitOperation::read(const std::string &root)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return std::nullopt;
    const std::optional<std::string> directory = gitDirectory(location->root);
    if (!directory) return std::nullopt;
    return readGitDir(*directory);
}

// The order of the checks matters, as the first match wins: with both a rebase folder and
// CHERRY_PICK_HEAD present, the answer is the rebase.
std::optional<GitOperation> GitOperation::readGitDir(const std::string &gitDirectory)
{
    const std::string base = gitDirectory + "/";
    if (exists(base + "rebase-merge")) return rebaseState(base + "rebase-merge", "msgnum", "end", gitDirectory);
    if (exists(base + "rebase-apply")) {
        // Patch series and rebases share this folder; the `applying` file marks the patch series.
        if (exists(base + "rebase-apply/applying")) {
            GitOperation operation;
            operation.kind = Kind::Am;
            operation.progress = progressFrom(base + "rebase-apply/next", base + "rebase-apply/last");
            return operation;
        }
        return rebaseState(base + "rebase-apply", "next", "last", gitDirectory);
    }
    const auto withMessage = [&](Kind kind) {
        GitOperation operation;
        operation.kind = kind;
        // Without a usable MERGE_MSG the kind is still returned, with no message.
        operation.message = draftFromFile(base + "MERGE_MSG");
        return operation;
    };
    if (exists(base + "MERGE_HEAD")) return withMessage(Kind::Merge);
    if (exists(base + "CHERRY_PICK_HEAD")) return withMessage(Kind::CherryPick);
    if (exists(base + "REVERT_HEAD")) return withMessage(Kind::Revert);
    if (exists(base + "BISECT_LOG")) {
        GitOperation operation;
        operation.kind = Kind::Bisect;
        return operation;
    }
    return std::nullopt;
}

std::optional<GitOperation::Draft> GitOperation::parseDraft(std::string_view text)
{
    std::vector<std::string_view> lines = allParts(text, "\n");
    // Must come before the search for the summary, or a comment could be taken for it. Only a '#'
    // in the first column counts, so an indented one is kept as text.
    std::erase_if(lines, [](std::string_view line) { return line.starts_with('#'); });
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](std::string_view line) { return !trimmed(line, WhiteSpace::SpacesAndTabs).empty(); });
    if (first == lines.end()) return std::nullopt;
    Draft draft;
    draft.summary = std::string(trimmed(*first, WhiteSpace::SpacesAndTabs));
    std::string body;
    for (auto line = std::next(first); line != lines.end(); ++line) {
        if (line != std::next(first)) body += '\n';
        body += *line;
    }
    // Trimming drops the blank line after the summary. "Merge x", an empty line, "# note" and
    // "Why" give the summary "Merge x" and the body "Why".
    draft.body = std::string(trimmed(body, WhiteSpace::Ascii));
    return draft;
}

std::string GitOperation::headLabel() const
{
    std::string label;
    switch (kind) {
    case Kind::Rebase: label = "REBASING"; break;
    case Kind::Am: label = "APPLYING (git am)"; break;
    case Kind::Merge: label = "MERGING"; break;
    case Kind::CherryPick: label = "CHERRY-PICKING"; break;
    case Kind::Revert: label = "REVERTING"; break;
    case Kind::Bisect: label = "BISECTING"; break;
    }
    if (!progress.empty()) label += " " + progress;
    return label;
}

std::string GitOperation::title() const
{
    std::string text;
    switch (kind) {
    case Kind::Rebase: text = "Rebasing"; break;
    case Kind::Am: text = "Applying patches"; break;
    case Kind::Merge: text = "Merging"; break;
    case Kind::CherryPick: text = "Cherry-picking"; break;
    case Kind::Revert: text = "Reverting"; break;
    case Kind::Bisect: text = "Bisecting"; break;
    }
    if (!progress.empty()) text += " " + progress;
    // Text such as "Rebasing 2/5 onto origin/main" comes from here; `headLabel` leaves the target
    // out.
    if (onto && !onto->empty()) text += " onto " + *onto;
    return text;
}

std::string_view GitOperation::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::Rebase: return "rebase";
    case Kind::Am: return "am";
    case Kind::Merge: return "merge";
    case Kind::CherryPick: return "cherryPick";
    case Kind::Revert: return "revert";
    case Kind::Bisect: return "bisect";
    }
    // Reached only by a value outside the enumerators.
    return "merge";
}

std::string_view GitOperation::command(Kind kind)
{
    // CherryPick is the one kind whose case name, "cherryPick", differs from git's spelling.
    return kind == Kind::CherryPick ? "cherry-pick" : rawValue(kind);
}

std::string_view GitOperation::argument(Verb verb)
{
    switch (verb) {
    case Verb::Resume: return "--continue";
    case Verb::Skip: return "--skip";
    case Verb::Abort: return "--abort";
    // A bare word and not an option, as in "git bisect reset".
    case Verb::Reset: return "reset";
    }
    return "--continue";
}

} // namespace tamb
