/*
 * Gives a model read access to one folder through three tools: reading a file, listing a directory
 * and searching with ripgrep. run() picks the tool by name; each tool takes its arguments from the
 * JSON input, passes a given path through resolve() and reports failures as a result with isError
 * set instead of throwing. resolve() checks the folders on the way but not the last item, so each
 * tool deals with a link in that place itself. runOnMainThread() wraps run() and moves the slow
 * tools to a queue.
 */
#include "workspace-tools/mcp/WorkspaceTools.h"
#include "foundation/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "foundation/Dispatch.h"
#include "foundation/PathComponents.h"
#include "foundation/Spawn.h"
#include "foundation/Utf8.h"
#include "workspace-tools/mcp/RipgrepRun.h"

namespace tamb::WorkspaceTools {
namespace {

namespace fs = std::filesystem;

// Input that is no object is treated like one lacking the key, so the tools have a single case to
// handle.
std::optional<std::string> stringMember(const JSONValue &input, std::string_view key)
{
    return input.isObject() ? input.string(key) : std::nullopt;
}

// Follows the links in the part of the path that exists and keeps the rest by name, so a missing
// file is not an error here; the callers find that out when they stat or open it.
std::optional<std::string> realPath(const std::string &path)
{
    std::error_code error;
    const fs::path real = fs::weakly_canonical(path, error);
    if (error) return std::nullopt;
    return standardizedPath(real.string());
}

JSONValue schema(JSONValue::Object properties, std::optional<std::string> required)
{
    JSONValue out = JSONValue::object();
    out["type"] = "object";
    // Tells the model that arguments beyond the listed ones are not accepted.
    out["additionalProperties"] = false;
    out["properties"] = JSONValue(std::move(properties));
    if (required) out["required"] = JSONValue::array({JSONValue(*required)});
    return out;
}

JSONValue stringProperty(const std::string &description)
{
    JSONValue out = JSONValue::object();
    out["type"] = "string";
    out["description"] = description;
    return out;
}

} // namespace

// The names and argument keys here must match those that run() and the tools look up, since the
// model calls by what it reads in this list.
const std::vector<AssistantTool> &all()
{
    static const std::vector<AssistantTool> tools{
        {"read_file", "Read a UTF-8 text file from the workspace. `path` is workspace-relative.",
         schema({{"path", stringProperty("Workspace-relative file path")}}, "path"), false},
        {"list_directory",
         "List the entries of a workspace directory (directories end with '/'). `path` is workspace-relative; omit or "
         "'.' for the root.",
         schema({{"path", stringProperty("Workspace-relative directory path")}}, std::nullopt), false},
        {"grep",
         "Search the workspace for a regular expression using ripgrep. Respects .gitignore. Returns `path:line: text` "
         "matches.",
         schema({{"pattern", stringProperty("Regular expression to search for")},
                 {"path", stringProperty("Optional workspace-relative subtree to limit the search")}},
                "pattern"),
         false},
    };
    return tools;
}

// Checks twice, by name and then by real path. With root /w, "src/../a.txt" becomes /w/a.txt and
// passes, "../x" becomes /x and is refused by name; "link/x", where link points to /etc, passes by
// name but its real parent /etc is refused.
std::optional<std::string> resolve(const std::string &path, const std::string &root)
{
    // Paths are workspace-relative, as the tools tell the model: an
    // absolute one is refused even when it names a file of the folder.
    if (!path.empty() && path.front() == '/') return std::nullopt;
    const std::string base = standardizedPath(root);
    const fs::path candidatePath = fs::path(root) / path;
    const std::string candidate = standardizedPath(candidatePath.string());
    if (!isPathAtOrBelow(candidate, base)) return std::nullopt;

    // The item itself is not followed (read_file refuses links by itself),
    // but every folder on the way is: none may lead out of the real root.
    const auto realRoot = realPath(base);
    if (!realRoot) return std::nullopt;
    // The root itself is left out, because its parent lies outside the root and would fail the
    // test.
    if (candidate != base) {
        const auto realParent = realPath(fs::path(candidate).parent_path().string());
        if (!realParent || !isPathAtOrBelow(*realParent, *realRoot)) return std::nullopt;
    }
    // The path by name is returned, not the real one: the tools can still see that the last item
    // is a link, and grep can strip the root's name from the lines.
    return candidate;
}

// Used after cutting at a byte count. For "a" followed by E2 82, the start of a three-byte
// character, the loop stops at E2, index 1; the sequence is incomplete, so 1 is returned and only
// "a" is kept. Were the third byte there, the full length would be returned.
std::size_t wholeCharacterPrefix(std::string_view bytes)
{
    // Step back over at most three continuation bytes to the start of the
    // last character; keep it only when it is complete.
    size_t start = bytes.size();
    for (int back = 0; back < 4 && start > 0; ++back) {
        --start;
        const auto byte = static_cast<unsigned char>(bytes[start]);
        if ((byte & 0xC0) != 0x80) break;
    }
    // Only empty input gets here, as the loop steps back at least once otherwise.
    if (start >= bytes.size()) return bytes.size();
    const Utf8Sequence last = utf8SequenceAt(bytes, start);
    return last.truncated ? start : bytes.size();
}

WorkspaceToolResult readFile(const JSONValue &input, const std::string &root)
{
    const auto path = stringMember(input, "path");
    const auto resolved = path ? resolve(*path, root) : std::nullopt;
    if (!resolved) return {"Missing or out-of-workspace `path`.", true};

    struct stat info {};
    // lstat does not follow a link, so a link fails the regular-file test even when its target is
    // a file.
    if (::lstat(resolved->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {"Not a readable file: " + *path, true};

    // No links, and no blocking on a FIFO swapped in since the check.
    const int descriptor = ::open(resolved->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return {"Could not read " + *path, true};
    struct stat opened {};
    // Asks the opened descriptor rather than the name, so the test is about the very file that
    // will be read.
    if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(descriptor);
        return {"Not a readable file: " + *path, true};
    }
    // One byte past the cap tells whether there is more.
    const std::optional<std::string> read = readUpTo(descriptor, outputCap + 1);
    ::close(descriptor);
    if (!read) return {"Could not read " + *path, true};
    const std::string &bytes = *read;

    // A file of exactly 200000 bytes is whole; one of 200001 or more is cut.
    const bool truncated = bytes.size() > outputCap;
    std::string_view kept(bytes.data(), std::min(bytes.size(), outputCap));
    if (truncated) kept = kept.substr(0, wholeCharacterPrefix(kept)); // never cut a character in two
    // Comes after the cut has been moved back to a whole character; otherwise a long valid file
    // could be refused for its last, halved character.
    if (!isValidUtf8(kept)) return {*path + " is not UTF-8 text.", true};
    std::string text(kept);
    // The note is added on top of the kept bytes, so the text can be somewhat longer than
    // outputCap.
    if (truncated) text += "\n\u2026 [truncated at " + std::to_string(outputCap) + " bytes]";
    return {std::move(text), false};
}

WorkspaceToolResult listDirectory(const JSONValue &input, const std::string &root)
{
    const std::string path = stringMember(input, "path").value_or(".");
    const auto resolved = resolve(path, root);
    if (!resolved) return {"Out-of-workspace `path`.", true};
    // The folder itself may be a link: it too must stay inside.
    const auto realRoot = realPath(root);
    // resolve() has looked only at the parent, while opendir follows a link in the last place;
    // hence this second check on the folder's own real path.
    const auto realFolder = realPath(*resolved);
    if (!realRoot || !realFolder || !isPathAtOrBelow(*realFolder, *realRoot)) return {"Out-of-workspace `path`.", true};

    DIR *folder = ::opendir(resolved->c_str());
    if (!folder) return {"Not a directory: " + path, true};
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        // Drops "." and "..", and with them every hidden entry.
        if (name.empty() || name.front() == '.') continue;
        bool directory = false;
        if (entry->d_type == DT_DIR) {
            // A link to a folder has its own entry type and so gets no "/", in this branch as in
            // the next.
            directory = true;
        } else if (entry->d_type == DT_UNKNOWN) {
            // Some file systems do not fill in d_type; the entry is then examined without
            // following links.
            struct stat info {};
            directory = ::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        // File names are arbitrary bytes, while the result has to be valid text.
        names.push_back(decodeUtf8Lossy(name) + (directory ? "/" : ""));
    }
    ::closedir(folder);
    if (names.empty()) return {"(empty)", false};
    // readdir gives no fixed order. The "/" takes part in the comparison, so "a.txt" comes before
    // the folder "a/".
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto &name : names) {
        if (!text.empty()) text += "\n";
        text += name;
    }
    return {std::move(text), false};
}

// Searches the whole root unless a subtree is given, then shapes ripgrep's output into
// workspace-relative lines. The order of the checks after the run matters: a timeout is reported
// first, then ripgrep's own error, and only then is empty output taken to mean that nothing
// matched.
WorkspaceToolResult grep(const JSONValue &input, const std::string &root, const std::optional<std::string> &ripgrep,
                         std::chrono::milliseconds timeout)
{
    const auto pattern = stringMember(input, "pattern");
    if (!pattern || pattern->empty()) return {"Missing `pattern`.", true};
    std::string searchRoot = standardizedPath(root);
    if (const auto path = stringMember(input, "path"))
        if (const auto resolved = resolve(*path, root)) {
            // A subtree that is not there is no licence to search everything.
            struct stat info {};
            if (::lstat(resolved->c_str(), &info) != 0) return {"No such file or folder: " + *path, true};
            // ripgrep follows a path it is given: a linked folder must stay inside.
            const auto realRoot = realPath(root);
            const auto realSearch = realPath(*resolved);
            if (realRoot && realSearch && isPathAtOrBelow(*realSearch, *realRoot)) searchRoot = *resolved;
        }

    const auto executable = ripgrep ? ripgrep : ripgrepExecutable();
    if (!executable || ::access(executable->c_str(), X_OK) != 0) return {"ripgrep is unavailable.", true};

    // "-e" makes the next argument the pattern even when it starts with a dash, as "-v" would, and
    // "--" does the same for the path. "--no-heading" puts the file name on each match line
    // instead of above a group, which the shortening below relies on. "--max-count" limits
    // matching lines per file, not in total.
    const std::vector<std::string> arguments{"--line-number", "--no-heading", "--color=never", "--smart-case",
                                             "--max-columns=200", "--max-count=200", "-e", *pattern, "--", searchRoot};
    const auto run = runRipgrep(*executable, arguments, {}, outputCap, timeout);
    if (!run) return {"ripgrep failed to launch.", true};
    // Output read before the deadline is not returned, so a partial search cannot be taken for a
    // full one. The default of 15000 ms is shown as 15 s.
    if (run->timedOut) return {"ripgrep timed out after " + std::to_string(timeout.count() / 1000) + " s.", true};

    // Status 2 with nothing found is ripgrep's own error (a bad pattern, a
    // missing folder); with matches it only means some file was unreadable.
    if (run->exitCode == 2 && run->output.empty()) {
        std::string message = run->errorOutput;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        return {"ripgrep failed: " + decodeUtf8Lossy(message), true};
    }

    std::string_view output = run->output;
    // The cap counts bytes and may have split the last character.
    if (run->outputTruncated) output = output.substr(0, wholeCharacterPrefix(output));

    // Only a line's leading file name is made workspace-relative; the
    // matched text is left exactly as found.
    const std::string prefix = standardizedPath(root) + "/";
    std::string text;
    size_t from = 0;
    while (from < output.size()) {
        size_t end = output.find('\n', from);
        const bool lastLine = end == std::string_view::npos;
        if (lastLine) end = output.size();
        std::string_view line = output.substr(from, end - from);
        if (line.compare(0, prefix.size(), prefix) == 0) line.remove_prefix(prefix.size());
        // Matches can come from files in other encodings, so each line is made valid UTF-8 on its
        // own.
        text += decodeUtf8Lossy(line);
        if (!lastLine) text += "\n";
        // For a last line without a newline, end is the output's size, so this steps past it and
        // ends the loop.
        from = end + 1;
    }
    if (text.empty()) return {"No matches.", false};
    return {std::move(text), false};
}

WorkspaceToolResult run(const std::string &name, const JSONValue &input, const std::string &root)
{
    if (name == "read_file") return readFile(input, root);
    if (name == "list_directory") return listDirectory(input, root);
    if (name == "grep") return grep(input, root);
    return {"Unknown tool " + name, true};
}

void runOnMainThread(const std::string &name, const JSONValue &input, const std::string &root,
                     std::function<void(WorkspaceToolResult)> done)
{
    // An unknown name is answered here too, as run() only builds an error for it. In this branch
    // `done` runs before the function returns, so callers must be ready for the answer by then.
    if (name != "read_file" && name != "grep") {
        done(run(name, input, root));
        return;
    }
    // Everything is captured by value because the caller's references may be gone when the queue
    // gets to the work. The lambda is mutable so that `done` can be moved on to the main thread.
    subprocessQueue().async([name, input, root, done = std::move(done)]() mutable {
        WorkspaceToolResult result = run(name, input, root);
        runOnMain([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    });
}

} // namespace tamb::WorkspaceTools
