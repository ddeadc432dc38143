/*
 * Runs one `git clone` as a child process, reports its progress and removes the folder when the
 * clone fails or is stopped; static helpers turn a source text into a URL and a folder name.
 * start() makes the destination, launches git and starts a detached thread, where run() reads
 * stderr, reaps git and posts the outcome. cancel() and the watchdog both go through stop(), which
 * only signals the process group and leaves the clean-up to run(). m_lock guards the flags,
 * process ids and timer these threads share.
 */
#include "git/GitCloneTask.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/PathComponents.h"
#include "foundation/Spawn.h"
#include "foundation/StorageDirectories.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "git/GitCommand.h"
#include "agents/ChildRegistration.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tamb {

namespace {

constexpr size_t kChunkBytes = 4096;
// Only the end of git's output is kept, as failureText() looks for the reason there.
constexpr size_t kTailBytes = 2048;
constexpr size_t kLineBufferBytes = 4096;
constexpr std::string_view kPublicCodeHost = "github.com";

std::string_view trimmedBlanks(std::string_view text)
{
    return trimmed(text, WhiteSpace::SpacesAndTabs);
}

bool isNameCharacter(unsigned char c)
{
    // Bytes of non-ASCII characters count as letters.
    return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c >= 0x80;
}

bool isNamePart(std::string_view piece)
{
    if (piece.empty()) return false;
    for (const char c : piece)
        if (!isNameCharacter(static_cast<unsigned char>(c))) return false;
    return true;
}

void removeFolder(const std::string &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// The tail's last bytes, cut at a character boundary.
void keepLast(std::string &text, size_t limit)
{
    if (text.size() <= limit) return;
    text.erase(0, text.size() - utf8SuffixWithin(text, limit).size());
}

} // namespace

GitCloneTask::GitCloneTask(std::string remote, std::string destination, Options options)
    : m_remote(std::move(remote)), m_destination(std::move(destination)), m_options(std::move(options))
{
}

GitCloneTask::~GitCloneTask() = default;

// The task must be owned by a shared_ptr before start(), which calls shared_from_this() and
// weak_from_this().
std::shared_ptr<GitCloneTask> GitCloneTask::create(std::string remote, std::string destination, Options options)
{
    return std::shared_ptr<GitCloneTask>(new GitCloneTask(std::move(remote), std::move(destination), std::move(options)));
}

std::string GitCloneTask::stallMessage(std::chrono::seconds limit)
{
    return "git clone stopped: no progress for " + std::to_string(limit.count()) + " seconds.";
}

void GitCloneTask::post(std::function<void()> work)
{
    DispatchQueue &queue = m_options.callbackQueue ? *m_options.callbackQueue : mainQueue();
    queue.async(std::move(work));
}

void GitCloneTask::start(Progress progress, Completion completion)
{
    {
        // A task runs once. A second start(), or one after cancel(), returns without calling
        // either callback.
        std::lock_guard lock(m_lock);
        if (m_started || m_cancelled) return;
        m_started = true;
    }
    const std::optional<std::string> git = m_options.git ? m_options.git : GitCommand::locateGit();
    if (!git) {
        // completion takes the failure text, or nothing when the clone succeeded.
        post([completion] { completion(std::string("Git wasn\u2019t found on your PATH.")); });
        return;
    }
    // Made here and exclusively, so that clean-up can never remove a folder
    // that was there before.
    if (::mkdir(m_destination.c_str(), 0755) != 0) {
        // Read at once, because a later library call may overwrite errno.
        const std::string reason = std::strerror(errno);
        post([completion, reason] { completion("couldn't create the folder to clone into: " + reason); });
        return;
    }
    SpawnRequest request;
    request.executable = *git;
    // "--" keeps a remote that begins with "-" from being read as an option. --progress is needed
    // because stderr is a pipe, and git by itself reports progress only to a terminal.
    request.arguments = {"clone", "--progress", "--", m_remote, m_destination};
    request.workingDirectory = parentFolder(m_destination);
    request.environment = GitCommand::environment();
    // Nobody can answer a prompt here: this askpass program fails without giving a password, and
    // BatchMode below keeps ssh from asking for one.
    request.environment["GIT_ASKPASS"] = "/usr/bin/false";
    request.environment["SSH_ASKPASS_REQUIRE"] = "never";
    request.environment["GIT_SSH_COMMAND"] = "ssh -oBatchMode=yes";
    // No ext:: or fd:: transport: a source can never name a command.
    request.environment["GIT_ALLOW_PROTOCOL"] = std::string(kAllowedProtocols);
    // git starts helpers such as ssh. A group of its own lets one signal reach them together with
    // git, without hitting this process.
    request.newProcessGroup = true;
    request.stdinMode = SpawnRequest::Stdio::Null;
    request.stdoutMode = SpawnRequest::Stdio::Null;
    request.stderrMode = SpawnRequest::Stdio::Pipe;
    Result<SpawnedProcess> spawned = spawnProcess(request);
    if (!spawned) {
        // No run() will follow to clean up, so the folder made above is removed here.
        removeFolder(m_destination);
        const std::string reason = spawned.error().message;
        post([completion, reason] { completion("couldn't launch git: " + reason); });
        return;
    }
    const pid_t pid = spawned->pid();
    // The leader of a new group has the group's id as its pid, so pid serves when no group is
    // reported.
    const pid_t group = spawned->processGroup() > 0 ? spawned->processGroup() : pid;
    // Taken out of `spawned` because run() goes on reading it after start() has returned, and
    // closes it.
    const int errors = spawned->takeStderr();
    auto registration = registerUnheldChild(pid, *git, request.arguments);
    bool cancelledMeanwhile = false;
    {
        // Storing the ids and reading the flag under one lock leaves no gap: a cancel() before
        // this point shows in m_cancelled, and a later one finds m_group set and sends the signal
        // itself.
        std::lock_guard lock(m_lock);
        m_pid = pid;
        m_group = group;
        cancelledMeanwhile = m_cancelled;
    }
    if (cancelledMeanwhile) {
        std::lock_guard lock(m_lock);
        ::kill(-group, SIGTERM);
        // Together with the time below, this starts the grace period after which run() sends
        // SIGKILL.
        m_terminated = true;
        m_terminatedAt = std::chrono::steady_clock::now();
    }
    // Armed before the reader starts, so that the stall limit counts from
    // the launch.
    armWatchdog();
    // The thread holds a strong reference, so the task lives until run() ends even if its owner
    // lets go; dropping the task does not stop the clone.
    std::thread([self = shared_from_this(), errors, pid, group, progress = std::move(progress),
                 completion = std::move(completion), registration = std::move(registration)]() mutable {
        setCurrentThreadName("org.tamb.clone");
        self->run(errors, pid, group, std::move(progress), std::move(completion));
        registration.reset();
    }).detach();
}

// Called at launch and again after each read, replacing the timer before it, so the limit measures
// silence and not the length of the clone.
void GitCloneTask::armWatchdog()
{
    DispatchQueue &queue = m_options.watchdogQueue ? *m_options.watchdogQueue : computeQueue();
    // A weak reference, so that a pending timer does not keep a finished task alive.
    std::weak_ptr<GitCloneTask> weak = weak_from_this();
    std::lock_guard lock(m_lock);
    if (m_watchdog) m_watchdog->cancel();
    // run() keeps reading until the pipe closes, so reads can come in after a stop; they must not
    // arm a new timer.
    if (m_cancelled) {
        m_watchdog.reset();
        return;
    }
    m_watchdog = queue.asyncAfter(
        m_options.stallLimit,
        [weak] {
            if (std::shared_ptr<GitCloneTask> task = weak.lock()) task->stop(true);
        },
        m_options.clock);
}

// Returns without waiting for git to end. Once run() sees the flag, it removes the folder and does
// not call completion.
void GitCloneTask::cancel()
{
    stop(false);
}

void GitCloneTask::stop(bool stalled)
{
    std::lock_guard lock(m_lock);
    // The first stop decides. A cancel() after a stall leaves m_stalled set, so the stall is still
    // reported; a stall after a cancel stays silent.
    if (m_cancelled) return;
    m_cancelled = true;
    m_stalled = stalled;
    if (m_watchdog) m_watchdog->cancel();
    // The leader is reaped only under this lock, after m_group is cleared:
    // the group id cannot have been handed to anyone else.
    if (m_group > 0 && !m_terminated) {
        ::kill(-m_group, SIGTERM);
        m_terminated = true;
        m_terminatedAt = std::chrono::steady_clock::now();
    }
}

void GitCloneTask::run(int errorDescriptor, int pid, int group, Progress progress, Completion completion)
{
    bool killed = false;
    // What is left of a stopped clone's group is killed after the grace, or
    // as soon as git has ended: a helper of its that ignores the request
    // (an ssh, a credential helper) may hold nothing of ours open, and once
    // git is reaped its group could no longer be named. git is reaped only
    // on this thread, so it has not been when this looks.
    const auto killWhenDue = [&] {
        std::lock_guard lock(m_lock);
        // Three conditions guard the signal: SIGTERM was sent, SIGKILL was not sent yet, and git
        // is not reaped, which m_group > 0 shows.
        if (m_terminated && !killed && m_group > 0
            && (std::chrono::steady_clock::now() - m_terminatedAt >= m_options.killGrace || childHasEnded(pid))) {
            ::kill(-m_group, SIGKILL);
            killed = true;
        }
    };

    std::string tail;
    std::string buffer;
    char chunk[kChunkBytes];
    while (true) {
        pollfd entry{errorDescriptor, POLLIN, 0};
        // The timeout wakes the loop about ten times a second, so killWhenDue() also runs while
        // git prints nothing.
        const int ready = ::poll(&entry, 1, 100);
        killWhenDue();
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t count = ::read(errorDescriptor, chunk, sizeof chunk);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // 0 is the end of the pipe. It comes when the last process holding the write end closes
        // it, which may be a helper that outlives git.
        if (count <= 0) break;
        // Any output restarts the limit, also text that progressLine() cannot read.
        armWatchdog();
        const std::string text = decodeUtf8Lossy(std::string_view(chunk, static_cast<size_t>(count)));
        tail += text;
        keepLast(tail, kTailBytes);
        buffer += text;
        // git redraws a progress line with "\r" and ends it with "\n", so both count as breaks.
        // Text after the last break waits for the next read: "a\rb\nc" yields a and b now and
        // keeps c.
        const size_t lastBreak = buffer.find_last_of("\r\n");
        if (lastBreak == std::string::npos) {
            // Output without a break is dropped beyond this size, so the buffer cannot grow
            // without end.
            if (buffer.size() > kLineBufferBytes) buffer.clear();
            continue;
        }
        const std::string complete = buffer.substr(0, lastBreak);
        buffer.erase(0, lastBreak + 1);
        // The lines are views into `complete`, which must outlive the loop. What gets posted is a
        // ProgressLine with its own copy of the phase.
        for (const std::string_view line : splitLines(complete))
            if (std::optional<ProgressLine> parsed = progressLine(line))
                post([progress, parsed = std::move(*parsed)] { progress(parsed.phase, parsed.fraction); });
    }
    ::close(errorDescriptor);

    int status = 0;
    // Tries every 20 ms instead of blocking in waitpid(), so that stop() can take the lock between
    // tries and killWhenDue() can still end a git that closed stderr but keeps running.
    while (true) {
        killWhenDue();
        {
            std::lock_guard lock(m_lock);
            const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
            // An error other than EINTR ends the wait too, since trying again would not help.
            if (reaped == pid || (reaped < 0 && errno != EINTR)) {
                m_group = -1;
                m_pid = -1;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    (void)group;
    // As in a shell, death by a signal gives 128 plus its number: SIGTERM, 15, becomes 143.
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;

    bool cancelled = false;
    bool stalled = false;
    {
        // The timer is dropped and the flags are read in one step, so a stop() after this no
        // longer changes the outcome.
        std::lock_guard lock(m_lock);
        if (m_watchdog) m_watchdog->cancel();
        m_watchdog.reset();
        cancelled = m_cancelled;
        stalled = m_stalled;
    }
    // Looked at before the exit status: a clone that was cancelled in time is removed even when
    // git ended with 0.
    if (cancelled) {
        removeFolder(m_destination);
        // A stall is a failure the user must hear of; a cancel they asked
        // for is reported by the caller.
        if (stalled) post([completion, limit = m_options.stallLimit] { completion(stallMessage(limit)); });
        return;
    }
    // Removed before the completion is posted, so the folder is dealt with by the time the caller
    // hears of the failure.
    if (exitStatus != 0) removeFolder(m_destination);
    std::optional<std::string> message;
    if (exitStatus != 0) message = failureText(tail, exitStatus);
    post([completion, message] { completion(message); });
}

std::vector<std::string_view> GitCloneTask::splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    // Goes one step past the end, so that a last line without a break is taken too. Empty lines
    // are left out and "\r\n" is one break: "a\r\n\nb" gives "a" and "b".
    for (size_t position = 0; position <= text.size(); ++position) {
        if (position < text.size() && text[position] != '\r' && text[position] != '\n') continue;
        if (position > start) lines.push_back(text.substr(start, position - start));
        if (position < text.size() && text[position] == '\r' && position + 1 < text.size() && text[position + 1] == '\n')
            ++position;
        start = position + 1;
    }
    return lines;
}

// "remote: Counting objects:  45% (9/20)" gives the phase "Counting objects" and the fraction
// 0.45. A line without a colon gives nothing.
std::optional<GitCloneTask::ProgressLine> GitCloneTask::progressLine(std::string_view line)
{
    line = trimmedBlanks(line);
    if (line.empty()) return std::nullopt;
    if (line.starts_with("remote: ")) line.remove_prefix(8);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view phase = trimmedBlanks(line.substr(0, colon));
    // More than 60 bytes before the colon is not taken as a phase.
    if (phase.empty() || phase.size() > 60) return std::nullopt;
    ProgressLine result{std::string(phase), std::nullopt};
    const std::string_view rest = line.substr(colon + 1);
    const size_t percent = rest.find('%');
    // A phase may come without a percentage, as in "Enumerating objects: 12, done."
    if (percent == std::string_view::npos) return result;
    const std::string_view number = trimmedBlanks(rest.substr(0, percent));
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole text before "%" must be a number from 0 to 100. For "4x" or "120" the phase is
    // still reported, without a fraction.
    if (!number.empty() && error == std::errc() && end == number.data() + number.size() && value >= 0
        && value <= 100)
        result.fraction = value / 100;
    return result;
}

std::string GitCloneTask::failureText(std::string_view tail, int status)
{
    std::vector<std::string_view> lines;
    for (std::string_view line : splitLines(tail)) {
        line = trimmedBlanks(line);
        // Progress such as "45% (9/20)" says nothing about the cause of a failure.
        if (!line.empty() && line.find("% (") == std::string_view::npos) lines.push_back(line);
    }
    // Searched from the end, so the last "fatal:" or "error:" line wins, even over plain lines
    // after it. Failing that, the last line is used, and with no lines at all the exit status.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->starts_with("fatal:") || line->starts_with("error:")) return std::string(*line);
    if (!lines.empty()) return std::string(lines.back());
    return "git clone failed (exit " + std::to_string(status) + ")";
}

std::optional<std::string> GitCloneTask::cloneURL(std::string_view text)
{
    text = trimmed(text, WhiteSpace::Unicode);
    // A leading "-" is refused because it looks like a command-line option.
    if (text.empty() || text.size() > 2047 || text.front() == '-') return std::nullopt;
    for (size_t index = 0; index < text.size(); ++index) {
        const unsigned char byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        // The bytes C2 85 are U+0085, and E2 80 A8 and E2 80 A9 below are U+2028 and U+2029. They
        // are line breaks in Unicode, refused like the ASCII control bytes above.
        if (byte == 0xC2 && index + 1 < text.size() && static_cast<unsigned char>(text[index + 1]) == 0x85)
            return std::nullopt;
        if (byte == 0xE2 && index + 2 < text.size() && static_cast<unsigned char>(text[index + 1]) == 0x80
            && (static_cast<unsigned char>(text[index + 2]) == 0xA8 || static_cast<unsigned char>(text[index + 2]) == 0xA9))
            return std::nullopt;
    }
    for (const std::string_view scheme : {"https://", "http://", "ssh://", "git://", "file://"})
        if (text.starts_with(scheme)) return std::string(text);
    // The ssh form with a user, a host and a path after the colon goes to git as it is.
    if (text.find('@') != std::string_view::npos && text.find(':') != std::string_view::npos) return std::string(text);
    if (text.starts_with('/')) return std::string(text);
    const size_t slash = text.find('/');
    // What is left must be an owner and a repository with exactly one slash: "a/b" goes on, "a"
    // and "a/b/c" give nothing.
    if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view owner = text.substr(0, slash);
    const std::string_view repository = text.substr(slash + 1);
    // A dot in the first part points to a host name or a relative path, so "./x", "../x" and
    // "example.com/x" are not taken as an owner.
    if (!isNamePart(owner) || !isNamePart(repository) || owner.find('.') != std::string_view::npos)
        return std::nullopt;
    return "https://" + std::string(kPublicCodeHost) + "/" + std::string(text);
}

std::string GitCloneTask::repositoryName(std::string_view source)
{
    // ":" cuts as well, for an ssh source without a slash: "host:tool.git" gives "tool". A source
    // that ends in "/" leaves no name and becomes "repo".
    const size_t cut = source.find_last_of("/:");
    std::string_view name = cut == std::string_view::npos ? source : source.substr(cut + 1);
    if (name.ends_with(".git")) name.remove_suffix(4);
    std::string cleaned;
    for (size_t index = 0; index < name.size();) {
        const unsigned char byte = static_cast<unsigned char>(name[index]);
        if (byte < 0x80) {
            // Other ASCII characters turn into "-", so "my app" becomes "my-app".
            cleaned += (std::isalnum(byte) || byte == '.' || byte == '_' || byte == '-') ? char(byte) : '-';
            ++index;
            continue;
        }
        // At least 1, so that the loop moves on even at a byte that begins no valid sequence.
        const size_t length = std::max<size_t>(1, utf8SequenceLength(name, index));
        cleaned += name.substr(index, length);
        index += length;
    }
    // Without dots at the front the folder is not hidden, and a name such as ".." is emptied and
    // falls back to "repo".
    size_t start = 0;
    size_t end = cleaned.size();
    while (start < end && (cleaned[start] == '-' || cleaned[start] == '.')) ++start;
    while (end > start && (cleaned[end - 1] == '-' || cleaned[end - 1] == '.')) --end;
    cleaned = cleaned.substr(start, end - start);
    if (cleaned.empty()) return "repo";
    // The limit is 80 bytes, not characters; the cut goes through utf8PrefixWithin() so as not to
    // split one.
    cleaned.resize(utf8PrefixWithin(cleaned, 80).size());
    return cleaned;
}

std::string GitCloneTask::uniqueDestination(const std::string &parent, std::string_view source)
{
    const std::string name = repositoryName(source);
    const std::string base = (parent.ends_with('/') ? parent : parent + "/") + name;
    std::string candidate = base;
    struct stat info {};
    // Tries "tool", "tool-2", "tool-3" until one is free; lstat() counts a dangling link as taken
    // too. The name is not reserved: if something else takes it first, mkdir() in start() fails
    // and that folder is left alone.
    for (int number = 2; ::lstat(candidate.c_str(), &info) == 0; ++number) candidate = base + "-" + std::to_string(number);
    return candidate;
}

std::optional<std::string> GitCloneTask::clonesFolder()
{
    // Worked out on the first call; that answer, even when it is nothing, holds for the life of
    // the process.
    static const std::optional<std::string> folder = appStorageDirectory("Clones");
    return folder;
}

} // namespace tamb
