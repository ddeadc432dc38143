/*
 * Reads the texts and unified diffs that a file's diff document is built from, out of git and the
 * working directory. computedSide fetches two whole texts and has them compared here, while
 * parsedSide and untrackedDiff let git make the diff and parse what it prints. An empty optional
 * means the text or diff cannot be used, whereas an empty string stands for a side without
 * content, so callers must keep the two apart. The status helpers tell a new file from one whose
 * index entry could not be read.
 */
#include "git/diff/DiffDocument.h"
#include "foundation/AtomicFile.h"

#include "foundation/Utf8.h"
#include "git/GitCommand.h"
#include "git/GitRepository.h"
#include "git/GitText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamb {

namespace {

const char *cachedFlagFor(StagingSide side)
{
    // Without --cached git diff compares the working file with the index; with it, the index with
    // HEAD. Null means that callers add no argument.
    return side == StagingSide::Staged ? "--cached" : nullptr;
}

std::string baseLabelFor(StagingSide side)
{
    return side == StagingSide::Staged ? "HEAD" : "index";
}

} // namespace

std::optional<std::string> DiffDocument::textFromData(std::string_view bytes)
{
    if (bytes.size() > kMaxTextBytes) return std::nullopt;
    // A NUL byte is looked for only in the first kBinaryProbeBytes, so one further on does not
    // make the text count as binary.
    if (bytes.substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos) return std::nullopt;
    if (!isValidUtf8(bytes)) return std::nullopt;
    return std::string(bytes);
}

std::optional<std::string> DiffDocument::readWorkingText(const std::string &path)
{
    // O_NONBLOCK keeps the open itself from waiting for a writer on a FIFO, before fstat can tell
    // what the path is. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return std::nullopt;
    struct stat status{};
    std::optional<std::string> text;
    // Only a regular file of at most the size limit is read; a FIFO or a
    // device would block or never end.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)
        && static_cast<uint64_t>(status.st_size) <= kMaxTextBytes) {
        // One byte past the limit tells a file that grew since fstat.
        if (std::optional<std::string> bytes = readUpTo(descriptor, kMaxTextBytes + 1)) text = textFromData(*bytes);
    }
    ::close(descriptor);
    return text;
}

std::optional<std::string> DiffDocument::blobText(const GitBlobBatch::Object &object)
{
    // A missing object reads as empty text, so an added or deleted file is compared with nothing.
    // No value is left for content that fails the text checks.
    if (!object.found) return std::string();
    return textFromData(object.data);
}

std::optional<std::string> DiffDocument::showText(const std::string &objectName, const std::string &root)
{
    if (objectName.empty()) return std::string();
    auto output = GitCommand::runData({"show", "--end-of-options", objectName}, root, std::nullopt,
                                      GitCommand::kQueryTimeout);
    // A failed run gives empty text too; callers that must tell failure from absence run git show
    // themselves, as computedSide does for the index.
    if (!output) return std::string();
    return textFromData(*output);
}

std::optional<std::string> DiffDocument::showRevisionText(const std::string &revision,
                                                          const GitRepositoryLocation &file)
{
    if (revision.empty() || !isSafeRevision(revision)) return std::string();
    return showText(revision + ":" + file.relativePath, file.root);
}

std::optional<std::string> DiffDocument::verifiedRef(const std::string &ref, const std::string &root)
{
    if (!isSafeRevision(ref)) return std::nullopt;
    auto output = GitCommand::runData({"rev-parse", "--verify", "--quiet", "--end-of-options", ref}, root,
                                      std::nullopt, GitCommand::kQueryTimeout);
    if (!output) return std::nullopt;
    // The name comes back as it was given, not as the hash rev-parse prints, so it can also serve
    // as the label.
    return ref;
}

bool DiffDocument::sideHasChanges(StagingSide side, bool ignoringWhitespace, const GitRepositoryLocation &file)
{
    std::vector<std::string> arguments{"diff"};
    if (const char *cached = cachedFlagFor(side)) arguments.emplace_back(cached);
    arguments.emplace_back("--quiet");
    if (ignoringWhitespace) arguments.emplace_back("-w");
    arguments.insert(arguments.end(), {"--", file.relativePath});
    auto output = GitCommand::run(arguments, file.root, GitCommand::kActionTimeout);
    // Status 1 is "differences"; anything else (an error, a time-out's
    // signal) says nothing about the file.
    return output && !output->timedOut && output->status == 1;
}

std::optional<std::string> DiffDocument::statusCode(const GitRepositoryLocation &file)
{
    auto output = GitCommand::runData({"status", "--porcelain", "--untracked-files=all", "--", file.relativePath},
                                      file.root, std::nullopt, GitCommand::kQueryTimeout);
    if (!output) return std::nullopt;
    return output->substr(0, std::min<size_t>(2, output->find('\n')));
}

bool DiffDocument::isNewFile(const GitRepositoryLocation &file)
{
    const auto code = statusCode(file);
    return code && (*code == "??" || code->starts_with('A'));
}

std::optional<DiffDocument> DiffDocument::untrackedDiff(const GitRepositoryLocation &file)
{
    if (statusCode(file) != "??") return std::nullopt;
    auto output = GitCommand::run({"diff", "--no-index", "--no-ext-diff", "--no-color", "--no-textconv", "--", "/dev/null",
                                   file.relativePath},
                                  file.root, GitCommand::kActionTimeout);
    // With --no-index git exits with 1 when the two files differ, which is the usual outcome here,
    // so 0 and 1 both count as success.
    if (!output || output->timedOut || (output->status != 0 && output->status != 1)) return std::nullopt;
    return parse(output->standardOutput);
}

std::optional<DiffDocument> DiffDocument::parsedSide(StagingSide side, bool ignoringWhitespace,
                                                     const GitRepositoryLocation &file)
{
    // The user's diff configuration (an external diff tool, colour, text
    // conversion) would change what git prints; the parser reads git's own
    // unified diff.
    std::vector<std::string> arguments{"diff", "--no-ext-diff", "--no-color", "--no-textconv"};
    if (const char *cached = cachedFlagFor(side)) arguments.emplace_back(cached);
    if (ignoringWhitespace) arguments.emplace_back("-w");
    arguments.insert(arguments.end(), {"--", file.relativePath});
    auto output = GitCommand::runData(arguments, file.root, std::nullopt, GitCommand::kQueryTimeout);
    if (!output) return std::nullopt;
    DiffDocument document = parse(decodeUtf8Lossy(*output));
    document.baseLabel = baseLabelFor(side);
    document.side = side;
    return document;
}

std::optional<DiffDocument> DiffDocument::computedSide(StagingSide side, bool ignoringWhitespace,
                                                       const std::string &workingPath,
                                                       const GitRepositoryLocation &file)
{
    std::optional<std::string> oldText, newText;
    if (side == StagingSide::Staged) {
        // A file new to the index has no object in HEAD, and one removed from the index has none
        // under ":". showText turns either into empty text, so the file shows as wholly added or
        // wholly removed.
        oldText = showText("HEAD:" + file.relativePath, file.root);
        if (!oldText) return std::nullopt;
        newText = showText(":" + file.relativePath, file.root);
        if (!newText) return std::nullopt;
    } else {
        // A deleted working file has no text to read, so this returns before git is run and the
        // caller turns to git's own diff.
        newText = readWorkingText(workingPath);
        if (!newText) return std::nullopt;
        auto indexed = GitCommand::runData({"show", "--end-of-options", ":" + file.relativePath}, file.root,
                                           std::nullopt, GitCommand::kQueryTimeout);
        if (!indexed) {
            // The show can fail for other reasons than a file missing from the index. Only a
            // status that says the file is new allows an empty old text; otherwise every line
            // would show as added.
            if (!isNewFile(file)) return std::nullopt;
            oldText = std::string();
        } else {
            oldText = textFromData(*indexed);
            if (!oldText) return std::nullopt;
        }
    }
    auto document = computed(Sides::make(std::move(*oldText), std::move(*newText)), ignoringWhitespace);
    if (!document) return std::nullopt;
    document->baseLabel = baseLabelFor(side);
    document->side = side;
    return document;
}

} // namespace tamb
