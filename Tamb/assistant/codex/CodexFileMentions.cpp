/*
 * Finds words such as @src/main.cpp in a message and turns the files they name into text items
 * with the files' contents. mentionedFiles splits the text, checks each path and keeps those that
 * resolve to regular files under the working directory. mentionedFileInputs resolves each file
 * again, reads it and stops adding contents that would exceed a shared byte budget. Files that
 * fail a check are passed over without an error.
 */
#include "assistant/codex/CodexFileMentions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "foundation/JSONValue.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

constexpr std::size_t kMaxMentions = 8;
constexpr std::size_t kMaxFileBytes = 65536;
// Shared by all files of one message. It equals the limit for one file, so a single file of full
// size uses it up.
constexpr std::size_t kBudgetBytes = 65536;

// Expects a sequence already found valid. For E3 80 80 the mask 0xFF >> 4 leaves 3 from the first
// byte, and two shifts by six give U+3000, a wide space.
char32_t decodeAt(std::string_view text, std::size_t index, std::size_t length)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[index + k]); };
    if (length == 1)
        return byte(0);
    char32_t value = byte(0) & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k)
        value = (value << 6) | (byte(k) & 0x3F);
    return value;
}

// The words are views into the text, which must outlive them. Bytes that are not valid UTF-8 never
// split a word; they stay part of it.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0, index = 0;
    while (index < text.size()) {
        const Utf8Sequence sequence = utf8SequenceAt(text, index);
        const bool blank = sequence.valid && isWhiteSpace(decodeAt(text, index, sequence.length), WhiteSpace::Unicode);
        if (blank) {
            if (index > start)
                out.push_back(text.substr(start, index - start));
            start = index + sequence.length;
        }
        index += sequence.length;
    }
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}

bool isOpening(char c) { return c == '(' || c == '[' || c == '{' || c == '\'' || c == '"'; }
bool isTrailing(char c)
{
    return c == '.' || c == ',' || c == ';' || c == ':' || c == ')' || c == ']' || c == '}' || c == '\'' || c == '"';
}

// Strips punctuation around the mention: "(@src/main.cpp)," gives "src/main.cpp". The @ must come
// first after any opening marks, so "me@host" is no mention.
std::optional<std::string_view> mentionedPath(std::string_view word)
{
    while (!word.empty() && isOpening(word.front()))
        word.remove_prefix(1);
    if (word.empty() || word.front() != '@')
        return std::nullopt;
    word.remove_prefix(1);
    while (!word.empty() && isTrailing(word.back()))
        word.remove_suffix(1);
    if (word.empty() || word.front() == '/')
        return std::nullopt;
    // Refuses ".." only as a whole path component, so "a/../b" gives nothing while "a..b/c"
    // passes. The loop runs to start == size so that the last component is checked too.
    for (std::size_t start = 0; start <= word.size();) {
        std::size_t end = word.find('/', start);
        if (end == std::string_view::npos)
            end = word.size();
        if (word.substr(start, end - start) == "..")
            return std::nullopt;
        start = end + 1;
    }
    return word;
}

// The file's real location when it is a regular file under the real root.
std::optional<std::filesystem::path> realFileInside(const std::filesystem::path &root, const std::filesystem::path &location)
{
    std::error_code error;
    // Resolves symbolic links first, so a link inside the root that leads elsewhere is judged by
    // its target.
    const std::filesystem::path real = std::filesystem::canonical(location, error);
    if (error)
        return std::nullopt;
    // Compares whole components, not characters: with the root /work/app, the file /work/app2/x
    // differs at "app2" and is refused. The root must already be canonical, and the root itself
    // does not count as inside.
    const auto [rootEnd, realIt] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (rootEnd != root.end() || realIt == real.end())
        return std::nullopt;
    if (!std::filesystem::is_regular_file(real, error) || error)
        return std::nullopt;
    return real;
}

// At most kMaxFileBytes of a regular file; the size is checked on the open
// descriptor before anything is read, and opening never waits on a FIFO
// that replaced the file in between.
std::optional<std::string> readSmallFile(const std::filesystem::path &path)
{
    // The path was resolved beforehand, so O_NOFOLLOW makes the open fail if its last component
    // has since become a link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> out;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= kMaxFileBytes) {
        // The one extra byte reveals growth: a file of exactly 65536 bytes leaves it unfilled, a
        // longer one fills it.
        std::string bytes(kMaxFileBytes + 1, '\0');
        std::size_t filled = 0;
        bool failed = false;
        while (filled < bytes.size()) {
            // One read may return fewer bytes than asked for, so reading goes on until end of file
            // or a full buffer; an interrupted call is repeated.
            const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failed = true;
                break;
            }
            if (got == 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        // A file that grew past the limit while being read is passed over too.
        if (!failed && filled <= kMaxFileBytes) {
            bytes.resize(filled);
            out = std::move(bytes);
        }
    }
    ::close(fd);
    return out;
}

} // namespace

std::vector<CodexFileMention> mentionedFiles(std::string_view text, const std::optional<std::filesystem::path> &workingDirectory)
{
    std::vector<CodexFileMention> out;
    if (!workingDirectory || text.find('@') == std::string_view::npos)
        return out;
    std::error_code error;
    const std::filesystem::path root = std::filesystem::canonical(*workingDirectory, error);
    if (error)
        return out;
    std::set<std::filesystem::path> taken;
    for (std::string_view word : words(text)) {
        const std::optional<std::string_view> path = mentionedPath(word);
        if (!path)
            continue;
        const std::filesystem::path location = *workingDirectory / std::filesystem::path(std::string(*path));
        const std::optional<std::filesystem::path> real = realFileInside(root, location);
        // Keyed by the real location, so two spellings of one file, or a link to it, count once.
        // Rejected words do not use up the limit of mentions.
        if (!real || !taken.insert(*real).second)
            continue;
        out.push_back({location, std::string(*path)});
        if (out.size() == kMaxMentions)
            break;
    }
    return out;
}

std::vector<JSONValue> mentionedFileInputs(std::string_view text, const std::optional<std::filesystem::path> &workingDirectory)
{
    std::vector<JSONValue> items;
    const std::vector<CodexFileMention> mentions = mentionedFiles(text, workingDirectory);
    if (mentions.empty())
        return items;
    std::error_code error;
    // Mentions exist only when a working directory was given, so it can be dereferenced here.
    const std::filesystem::path root = std::filesystem::canonical(*workingDirectory, error);
    if (error)
        return items;
    std::size_t budget = kBudgetBytes;
    for (const CodexFileMention &mention : mentions) {
        // Resolved again: the file may have been swapped since it was found.
        const std::optional<std::filesystem::path> real = realFileInside(root, mention.location);
        std::optional<std::string> contents = real ? readSmallFile(*real) : std::nullopt;
        // A file too big for what is left is skipped whole, and later ones still get their chance:
        // after 40000 bytes, one of 30000 is passed over but one of 20000 fits the remaining
        // 25536.
        if (!contents || !isValidUtf8(*contents) || contents->size() > budget)
            continue;
        budget -= contents->size();
        JSONValue item = JSONValue::object();
        item["type"] = "text";
        item["text"] = "Contents of " + mention.path + ":\n\n" + *contents;
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace tamb
