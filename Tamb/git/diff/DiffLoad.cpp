// Loading a diff document for a file and a base: the computed route from
// the two full texts first, git's own unified diff when that cannot be had.

#include "git/diff/DiffDocument.h"

#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "git/GitBlobBatch.h"
#include "git/GitCommand.h"
#include "git/GitRepository.h"
#include "git/GitText.h"

namespace tamb {

namespace {

StagingSide opposite(StagingSide side) { return side == StagingSide::Staged ? StagingSide::Unstaged : StagingSide::Staged; }

// Whether a whitespace-blind diff that came out empty hides real changes:
// git's "differences" status for the same diff without -w.
bool hasChangesBesidesWhitespace(const std::vector<std::string> &revisions, const GitRepositoryLocation &file)
{
    std::vector<std::string> arguments{"diff", "--quiet"};
    // The option terminator comes before the revisions, so a name starting with a dash is not read
    // as an option. Without revisions the index is compared with the working file.
    if (!revisions.empty()) {
        arguments.emplace_back("--end-of-options");
        arguments.insert(arguments.end(), revisions.begin(), revisions.end());
    }
    arguments.insert(arguments.end(), {"--", file.relativePath});
    auto output = GitCommand::run(arguments, file.root, GitCommand::kActionTimeout);
    // Exit status 1 means that differences were found; a failed or timed-out run answers false.
    return output && !output->timedOut && output->status == 1;
}

// git's unified diff between revisions (none: the index and the working
// file), parsed; none when git fails.
std::optional<DiffDocument> parsedDiff(const std::vector<std::string> &revisions, bool ignoringWhitespace,
                                       const GitRepositoryLocation &file)
{
    // Git's own unified diff, whatever diff tool, colour or text conversion
    // the user configured.
    std::vector<std::string> arguments{"diff", "--no-ext-diff", "--no-color", "--no-textconv"};
    if (ignoringWhitespace) arguments.emplace_back("-w");
    arguments.emplace_back("--end-of-options");
    arguments.insert(arguments.end(), revisions.begin(), revisions.end());
    arguments.insert(arguments.end(), {"--", file.relativePath});
    auto output = GitCommand::runData(arguments, file.root, std::nullopt, GitCommand::kQueryTimeout);
    if (!output) return std::nullopt;
    // Lossy decoding keeps a diff with invalid bytes readable, where the computed route would have
    // refused the text.
    return DiffDocument::parse(decodeUtf8Lossy(*output));
}

// Gives a parsed side document the whole texts the view shows around it,
// an untracked file its diff against nothing, and an empty whitespace-blind
// diff its "only whitespace" flag.
void finishParsedSide(DiffDocument &document, StagingSide side, bool automatic, bool ignoringWhitespace,
                      const std::string &path, const GitRepositoryLocation &file)
{
    // Only a text diff with rows gets whole texts; they come from the same two places that git
    // compared for this side.
    if (!document.rows.empty() && !document.isBinary) {
        std::optional<std::string> oldText, newText;
        if (side == StagingSide::Staged) {
            oldText = DiffDocument::showText("HEAD:" + file.relativePath, file.root);
            newText = DiffDocument::showText(":" + file.relativePath, file.root);
        } else {
            oldText = DiffDocument::showText(":" + file.relativePath, file.root);
            newText = DiffDocument::readWorkingText(path);
        }
        // Both texts are needed. If either fails the text checks, the document keeps its rows
        // without sides, and isReadOnly then reports it as read-only.
        if (oldText && newText) document.sides = DiffDocument::Sides::make(std::move(*oldText), std::move(*newText));
    }
    // A plain git diff does not mention untracked files, so an empty unstaged result may still be
    // a new file.
    if (document.rows.empty() && side == StagingSide::Unstaged) {
        if (std::optional<DiffDocument> untracked = DiffDocument::untrackedDiff(file)) {
            untracked->side = StagingSide::Unstaged;
            // The untracked document replaces this one below, so what the caller already found out
            // has to be carried over first.
            untracked->baseLabel = document.baseLabel;
            untracked->otherSideHasChanges = document.otherSideHasChanges;
            if (!untracked->rows.empty() && !untracked->isBinary) {
                if (std::optional<std::string> working = DiffDocument::readWorkingText(path))
                    untracked->sides = DiffDocument::Sides::make(std::string(), std::move(*working));
            }
            document = std::move(*untracked);
        }
    }
    // Tested after the replacement above, so it judges the document that will be shown. Asking
    // again with white space counted tells an unchanged file from one where only white space
    // changed.
    if (document.rows.empty() && !document.isBinary && ignoringWhitespace) {
        document.onlyWhitespaceChanges = DiffDocument::sideHasChanges(side, false, file);
        // In automatic mode this point is reached only when neither side has rows, so a change in
        // white space on the other side is worth reporting too.
        if (automatic && !document.onlyWhitespaceChanges)
            document.onlyWhitespaceChanges = DiffDocument::sideHasChanges(opposite(side), false, file);
    }
}

// `document` told what it was compared with: `label`, a commit's hash or
// not; a revision's diff stages nothing.
std::optional<DiffDocument> withBase(std::optional<DiffDocument> document, const std::string &label, bool baseIsHash)
{
    // The optional must hold a document; callers check that before passing it.
    document->baseLabel = label;
    document->baseIsHash = baseIsHash;
    document->side.reset();
    return document;
}

// The sides read beside git's diff between `revisions`: kept where it
// shows text changes; where it shows none, whether only white space
// changed (when that is ignored).
void keepSides(DiffDocument &document, const std::optional<DiffDocument::Sides> &sides, bool ignoringWhitespace,
               const std::vector<std::string> &revisions, const GitRepositoryLocation &file)
{
    if (document.isBinary) {
        // Whole texts are dropped for a binary file, even if they were read successfully.
        document.sides.reset();
    } else if (!document.rows.empty()) {
        document.sides = sides;
    } else {
        document.sides.reset();
        // The same revisions are compared again without -w: a difference now can only be one of
        // white space.
        if (ignoringWhitespace) document.onlyWhitespaceChanges = hasChangesBesidesWhitespace(revisions, file);
    }
}

} // namespace

bool DiffDocument::newSideIsWorkingFile(const DiffDocument &document, const DiffBase &base)
{
    // A commit is compared with its parent, so neither text is the file on disk.
    if (base.as<DiffBase::Commit>()) return false;
    if (base.as<DiffBase::Head>() || base.as<DiffBase::Branch>()) return true;
    // For the staging bases the document itself tells which side was loaded, since automatic mode
    // may have picked either.
    return document.side == StagingSide::Unstaged;
}

bool DiffDocument::isReadOnly(const DiffDocument &document, const DiffBase &base)
{
    // Parsed documents stay read-only even when whole texts were added to them later.
    if (document.isBinary || document.truncated || !document.sides || document.source == Source::Parsed) return true;
    return !newSideIsWorkingFile(document, base);
}

std::optional<DiffDocument> DiffDocument::load(const std::string &path, const DiffBase &base, bool ignoringWhitespace)
{
    std::optional<GitRepositoryLocation> file = enclosingGitRepository(path);
    // A file outside a repository has no diff, which is reported like a failed load.
    if (!file) return std::nullopt;
    std::optional<DiffDocument> document;
    if (const auto *side = base.as<DiffBase::Side>())
        document = loadSide(side->side == StagingSide::Staged ? SideMode::Staged : SideMode::Unstaged, path, *file,
                            ignoringWhitespace);
    else if (base.as<DiffBase::Staging>())
        document = loadSide(SideMode::Automatic, path, *file, ignoringWhitespace);
    else if (base.as<DiffBase::Head>() || base.as<DiffBase::Branch>())
        document = loadAgainstRef(base, path, *file, ignoringWhitespace);
    else if (const auto *commit = base.as<DiffBase::Commit>())
        document = loadCommit(commit->name, *file, ignoringWhitespace);
    if (!document) return std::nullopt;
    // Set here once for all the routes above.
    document->ignoresWhitespace = ignoringWhitespace;
    // Worked out last, because it depends on the rows, sides and source that the routes fill in. A
    // document without rows is not editable.
    document->editable = !document->rows.empty() && !isReadOnly(*document, base);
    return document;
}

std::optional<DiffDocument> DiffDocument::loadSide(SideMode mode, const std::string &path,
                                                   const GitRepositoryLocation &file, bool ignoringWhitespace)
{
    if (mode != SideMode::Automatic) {
        // A side chosen by the caller is kept even when it has no changes; only automatic mode may
        // switch to the other.
        const StagingSide side = mode == SideMode::Staged ? StagingSide::Staged : StagingSide::Unstaged;
        if (std::optional<DiffDocument> computed = computedSide(side, ignoringWhitespace, path, file)) {
            // White space counts here whatever the view ignores, so a change in white space alone
            // on the other side is still reported.
            computed->otherSideHasChanges = sideHasChanges(opposite(side), false, file);
            return computed;
        }
        // Reached when the texts could not be had or compared, for example for a binary or deleted
        // working file.
        std::optional<DiffDocument> parsed = parsedSide(side, ignoringWhitespace, file);
        if (!parsed) return std::nullopt;
        parsed->otherSideHasChanges = sideHasChanges(opposite(side), false, file);
        finishParsedSide(*parsed, side, false, ignoringWhitespace, path, file);
        return parsed;
    }

    // The unstaged side is preferred; the staged side shows when only it
    // has changes.
    if (std::optional<DiffDocument> unstaged = computedSide(StagingSide::Unstaged, ignoringWhitespace, path, file)) {
        if (!unstaged->rows.empty()) {
            unstaged->otherSideHasChanges = sideHasChanges(StagingSide::Staged, false, file);
            return unstaged;
        }
        // The unstaged side is empty, so the staged one gets its turn. If it cannot be computed,
        // both sides are read again below as git's own diffs, so that the choice rests on one
        // method.
        if (std::optional<DiffDocument> staged = computedSide(StagingSide::Staged, ignoringWhitespace, path, file)) {
            if (!staged->rows.empty()) {
                // The unstaged side has just come out empty, so git need not be asked again.
                staged->otherSideHasChanges = false;
                return staged;
            }
            // Neither side has rows, so the empty unstaged document is returned and speaks for
            // both: white space changed on either side sets the flag.
            unstaged->onlyWhitespaceChanges = unstaged->onlyWhitespaceChanges || staged->onlyWhitespaceChanges;
            unstaged->otherSideHasChanges = sideHasChanges(StagingSide::Staged, false, file);
            return unstaged;
        }
    }
    std::optional<DiffDocument> parsedUnstaged = parsedSide(StagingSide::Unstaged, ignoringWhitespace, file);
    if (!parsedUnstaged) return std::nullopt;
    DiffDocument chosen;
    // Must follow whichever document is moved into chosen, because finishParsedSide reads the
    // whole texts by this side.
    StagingSide chosenSide = StagingSide::Unstaged;
    if (!parsedUnstaged->rows.empty()) {
        parsedUnstaged->otherSideHasChanges = sideHasChanges(StagingSide::Staged, false, file);
        chosen = std::move(*parsedUnstaged);
    } else {
        std::optional<DiffDocument> parsedStaged = parsedSide(StagingSide::Staged, ignoringWhitespace, file);
        if (!parsedStaged) return std::nullopt;
        if (!parsedStaged->rows.empty()) {
            parsedStaged->otherSideHasChanges = false;
            chosen = std::move(*parsedStaged);
            chosenSide = StagingSide::Staged;
        } else {
            parsedUnstaged->otherSideHasChanges = sideHasChanges(StagingSide::Staged, false, file);
            // The flag is joined from both documents before the move, as only the unstaged one
            // survives.
            parsedUnstaged->onlyWhitespaceChanges =
                parsedUnstaged->onlyWhitespaceChanges || parsedStaged->onlyWhitespaceChanges;
            chosen = std::move(*parsedUnstaged);
        }
    }
    // Runs after the choice, so whole texts are fetched for the chosen document alone.
    finishParsedSide(chosen, chosenSide, true, ignoringWhitespace, path, file);
    return chosen;
}

std::optional<DiffDocument> DiffDocument::loadAgainstRef(const DiffBase &base, const std::string &path,
                                                         const GitRepositoryLocation &file, bool ignoringWhitespace)
{
    // These values serve the HEAD base as they are; a branch base replaces both.
    std::string revision = "HEAD";
    std::string label = "HEAD";
    if (const auto *branch = base.as<DiffBase::Branch>()) {
        std::optional<std::string> ref;
        if (branch->name) ref = verifiedRef(*branch->name, file.root);
        // A branch without a name, or with a name git cannot resolve, falls back to the
        // repository's default base.
        if (!ref) ref = defaultBaseBranch(file.root);
        if (!ref || !isSafeRevision(*ref)) return std::nullopt;
        label = *ref;
        revision = *ref;
        // Comparing with the merge base leaves out what the base branch gained later. If the
        // branch left at commit B and the base went on to D, the file is compared with B. Should
        // the command fail, the branch's own tip is used.
        if (auto mergeBase = GitCommand::runData({"merge-base", "--end-of-options", *ref, "HEAD"}, file.root,
                                                 std::nullopt, GitCommand::kQueryTimeout)) {
            const std::string trimmedBase(trimmed(decodeUtf8Lossy(*mergeBase), WhiteSpace::Ascii));
            // Git ends its answer with a newline, which would spoil the object name built from it
            // below.
            revision = trimmedBase.empty() ? "HEAD" : trimmedBase;
        }
        // Checked again because the revision may now come from git's output rather than from the
        // name tested above.
        if (!isSafeRevision(revision)) return std::nullopt;
    }

    std::optional<Sides> sides;
    if (std::optional<std::string> working = readWorkingText(path)) {
        std::optional<std::string> old;
        auto blob = GitCommand::runData({"show", "--end-of-options", revision + ":" + file.relativePath}, file.root,
                                        std::nullopt, GitCommand::kQueryTimeout);
        if (!blob) {
            // Empty old text is right only for a file that status calls new. One committed since
            // the merge base fails the show as well but has a clean status; it gets no sides here
            // and goes to git's diff.
            if (isNewFile(file)) old = std::string();
        } else {
            old = textFromData(*blob);
        }
        if (old) sides = Sides::make(std::move(*old), std::move(*working));
    }
    if (sides) {
        // The sides are not moved away, because keepSides needs them if this comparison gives no
        // document.
        if (std::optional<DiffDocument> document = computed(*sides, ignoringWhitespace))
            return withBase(std::move(document), label, false);
    }

    std::optional<DiffDocument> document = parsedDiff({revision}, ignoringWhitespace, file);
    if (!document) return std::nullopt;
    // A diff against a revision leaves out untracked files, so an empty result is tried once more
    // as a diff against nothing.
    if (document->rows.empty())
        if (std::optional<DiffDocument> untracked = untrackedDiff(file)) document = std::move(untracked);
    // Has to follow the untracked replacement, since it keeps or drops the sides by the final
    // rows.
    keepSides(*document, sides, ignoringWhitespace, {revision}, file);
    // The label is the branch's name even where a merge base was compared, so it is not marked as
    // a hash.
    return withBase(std::move(document), label, false);
}

std::optional<DiffDocument> DiffDocument::loadCommit(const std::string &commit, const GitRepositoryLocation &file,
                                                     bool ignoringWhitespace)
{
    // The name is built into longer object names below, so it is checked before git sees it.
    if (!isSafeRevision(commit)) return std::nullopt;
    // The commit itself comes last: a name git does not know is a failed
    // load, never a file that was empty on both sides.
    const std::optional<std::vector<GitBlobBatch::Object>> batch =
        GitBlobBatch::read({commit + "^", commit + "^:" + file.relativePath, commit + ":" + file.relativePath,
                            commit + "^{commit}"},
                           file.root, GitCommand::kBlobTimeout);
    // With four answers the last one belongs to the commit itself; a shorter batch proves nothing
    // about it.
    if (batch && batch->size() == 4 && !batch->back().found) return std::nullopt;

    std::optional<std::string> parent;
    // Stays in place for a root commit, which has no parent to name.
    std::string label = "the empty tree";
    bool baseIsHash = false;
    if (batch && !batch->empty() && batch->front().found) {
        parent = batch->front().oid;
        // Only the label is shortened; the full parent hash is kept for the git calls.
        label = parent->substr(0, 7);
        baseIsHash = true;
    }

    std::optional<std::string> oldText, newText;
    if (batch && batch->size() == 4) {
        // Answers come in the order of the request: 1 is the file in the parent, 2 the file in the
        // commit. A file missing from one of them reads as empty there.
        oldText = blobText((*batch)[1]);
        newText = blobText((*batch)[2]);
    } else {
        oldText = parent ? showRevisionText(*parent, file) : std::optional<std::string>(std::string());
        newText = showRevisionText(commit, file);
    }
    std::optional<Sides> sides;
    if (oldText && newText) sides = Sides::make(std::move(*oldText), std::move(*newText));
    if (sides) {
        if (std::optional<DiffDocument> document = computed(*sides, ignoringWhitespace))
            return withBase(std::move(document), label, baseIsHash);
    }

    std::optional<std::string> diffBase = parent;
    // Hashing empty input as a tree gives the id of the empty tree in the repository's own hash
    // format, so a root commit can be compared with nothing.
    if (!diffBase) diffBase = GitCommand::runLine({"hash-object", "-t", "tree", "/dev/null"}, file.root);
    // The base goes to git as a revision, so output that is not an object name ends the load.
    if (!diffBase || !isHexObjectName(*diffBase)) return std::nullopt;
    std::optional<DiffDocument> document = parsedDiff({*diffBase, commit}, ignoringWhitespace, file);
    if (!document) return std::nullopt;
    // Uses the same pair of revisions as the diff, so the white space check answers for the same
    // comparison.
    keepSides(*document, sides, ignoringWhitespace, {*diffBase, commit}, file);
    return withBase(std::move(document), label, baseIsHash);
}

} // namespace tamb
