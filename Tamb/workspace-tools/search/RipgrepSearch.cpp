/*
 * Builds ripgrep's command line from typed options and runs the search, turning the process output
 * into callbacks on the main queue. A search becomes a Run, which a serial queue carries out
 * through one runPass, or two when the cap stopped the first. The main thread reaches a running
 * search through Shared: its lock guards the current run, the cancel mark and the child process,
 * while the generation number marks what is still wanted. Work posted back is dropped when its
 * generation is out of date or the engine is gone.
 */
#include "workspace-tools/search/RipgrepSearch.h"

#include "agents/ChildHandle.h"
#include "agents/ChildProcesses.h"
#include "foundation/Dispatch.h"
#include "foundation/Graphemes.h"
#include "foundation/Spawn.h"
#include "foundation/Utf8.h"
#include "git/IgnoreRules.h"
#include "workspace-tools/mcp/RipgrepRun.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace tamb {

// ---- Arguments ----

std::vector<std::string> expandSearchGlob(std::string_view pattern)
{
    // A blank pattern gives no globs, so an empty filter field adds no restriction.
    if (std::all_of(pattern.begin(), pattern.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }))
        return {};
    const bool plainName = pattern.ends_with('/') || pattern.find_first_of("*?[{") == std::string_view::npos;
    std::string trimmed(pattern);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    // A pattern of slashes alone, such as "//", has nothing left to match.
    if (trimmed.empty()) return {};
    std::vector<std::string> expansions{trimmed};
    if (trimmed.find('/') != std::string::npos && !trimmed.starts_with("**/")) expansions.push_back("**/" + trimmed);
    if (plainName) expansions.push_back((trimmed.starts_with("**/") ? trimmed : "**/" + trimmed) + "/**");
    std::vector<std::string> unique;
    for (std::string &expansion : expansions)
        if (std::find(unique.begin(), unique.end(), expansion) == unique.end()) unique.push_back(std::move(expansion));
    return unique;
}

std::vector<std::string> ripgrepFilterArguments(const std::vector<std::string> &include, const std::vector<std::string> &exclude,
                                                bool searchHidden)
{
    std::vector<std::string> arguments;
    // The first "u" turns off the ignore files and the second lets hidden names in. Binary files
    // stay filtered, which a third would change.
    if (searchHidden) arguments.push_back("-uu");
    for (const std::string &pattern : include)
        for (std::string &glob : expandSearchGlob(pattern)) {
            arguments.push_back("--glob");
            arguments.push_back(std::move(glob));
        }
    // Excludes must follow the includes: where several globs match a path, ripgrep lets the last
    // one decide, so a file that is both included and excluded is left out.
    for (const std::string &pattern : exclude)
        for (std::string &glob : expandSearchGlob(pattern)) {
            arguments.push_back("--glob");
            arguments.push_back("!" + glob);
        }
    return arguments;
}

bool searchFiltersInclude(const std::string &path, const std::string &root, const std::vector<std::string> &include,
                          const std::vector<std::string> &exclude, bool searchHidden)
{
    // The slash keeps a sibling out: with root "/w/app", the path "/w/app2/x" does not pass as
    // being inside it.
    const std::string prefix = root + "/";
    if (!path.starts_with(prefix)) return false;
    const std::string relative = path.substr(prefix.size());
    // Walks the parts between slashes, the file name included. "a/.git/x" is refused at its second
    // part whatever the options, while ".github/x" is refused only when hidden files are not
    // searched.
    for (size_t start = 0; start <= relative.size();) {
        const size_t end = std::min(relative.find('/', start), relative.size());
        const std::string_view part = std::string_view(relative).substr(start, end - start);
        if (part == ".git" || (!searchHidden && part.starts_with("."))) return false;
        start = end + 1;
    }
    // These are the ignore files ripgrep reads beside .gitignore; like the hidden names, they stop
    // counting once hidden files are searched.
    if (!searchHidden && IgnoreChain::isPathIgnored(path, root, {".ignore", ".rgignore"})) return false;
    // Uses the same expansion as the command line, so a typed pattern means the same for a file on
    // disk and for one that is not. A glob that does not compile matches nothing.
    const auto matchesAny = [&](const std::vector<std::string> &patterns) {
        for (const std::string &pattern : patterns)
            for (const std::string &glob : expandSearchGlob(pattern))
                if (const std::optional<IgnorePattern> compiled = IgnorePattern::make(glob); compiled && compiled->matches(relative))
                    return true;
        return false;
    };
    // An empty include list lets everything through, and the exclude test comes last, so it wins
    // over an include.
    if (!include.empty() && !matchesAny(include)) return false;
    return !matchesAny(exclude);
}

std::vector<std::string> ripgrepArguments(const std::string &query, const std::string &rootPath, const SearchOptions &options)
{
    // "--no-require-git" makes .gitignore count in folders that are no git repository. The ".git"
    // glob is needed because "-uu" would otherwise walk into that folder. The case option is
    // spelled out either way.
    std::vector<std::string> arguments{"--json", "--no-require-git", "--glob", "!.git",
                                       options.caseSensitive ? "--case-sensitive" : "--ignore-case"};
    // With "auto", ripgrep turns to PCRE2 when its default engine cannot take the pattern, for
    // example for a look-around. Errors may then come from either engine, which
    // ripgrepErrorMessage allows for.
    if (options.regex) {
        arguments.push_back("--engine");
        arguments.push_back("auto");
    } else {
        arguments.push_back("--fixed-strings");
    }
    for (std::string &argument : ripgrepFilterArguments(options.includeGlobs, options.excludeGlobs, options.searchHidden))
        arguments.push_back(std::move(argument));
    arguments.push_back("--");
    arguments.push_back(query);
    arguments.push_back(rootPath);
    return arguments;
}

SpawnRequest ripgrepSpawnRequest(const std::string &executable, std::vector<std::string> arguments,
                                 const std::string &workingDirectory, bool keepErrors)
{
    SpawnRequest request;
    request.executable = executable;
    request.arguments = std::move(arguments);
    request.workingDirectory = workingDirectory;
    request.environment = currentEnvironment();
    // The user's configuration could change what is searched or how lines
    // are printed; the search takes only its own arguments.
    request.environment.erase("RIPGREP_CONFIG_PATH");
    // With no standard input to inherit, the child cannot wait for input meant for the
    // application.
    request.stdinMode = SpawnRequest::Stdio::Null;
    request.stdoutMode = SpawnRequest::Stdio::Pipe;
    // A caller that asks for the errors must also read that pipe, as runPass does; ripgrep would
    // block once it is full.
    request.stderrMode = keepErrors ? SpawnRequest::Stdio::Pipe : SpawnRequest::Stdio::Null;
    return request;
}

std::string ripgrepErrorMessage(std::string_view errorText)
{
    const QString text = QString::fromUtf8(errorText.data(), qsizetype(errorText.size()));
    std::vector<QString> lines;
    QString current;
    // Ends the current line. Blank lines are dropped here, so the empty piece between the CR and
    // LF of a "\r\n" leaves no trace.
    const auto flush = [&] {
        const QString trimmed = current.trimmed();
        if (!trimmed.isEmpty()) lines.push_back(trimmed);
        current.clear();
    };
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'\n' || unit == 0x0B || unit == 0x0C || unit == u'\r' || unit == 0x85 || unit == 0x2028 || unit == 0x2029) flush();
        else current += c;
    }
    flush();
    std::string message;
    const auto firstWith = [&](const char *prefix) -> std::optional<QString> {
        for (const QString &line : lines)
            if (line.startsWith(QLatin1String(prefix))) return line.mid(qsizetype(std::string_view(prefix).size()));
        return std::nullopt;
    };
    // The PCRE2 reason is looked for in all lines first, so it wins over an "error: " line that
    // stands above it. Without either, "rg: x: No such file" becomes "x: No such file".
    if (const auto pcre = firstWith("PCRE2: ")) message = "Invalid pattern: " + pcre->toStdString();
    else if (const auto error = firstWith("error: ")) message = "Invalid pattern: " + error->toStdString();
    else if (!lines.empty()) {
        QString first = lines.front();
        if (first.startsWith(QLatin1String("rg: "))) first = first.mid(4);
        message = first.toStdString();
    }
    // Reached when the error output held no text besides white space.
    if (message.empty()) return "ripgrep failed";
    // 139 characters and the ellipsis make 140. Counting graphemes keeps the cut from splitting an
    // accented letter or an emoji.
    if (graphemeCount(message) > 140) message = leadingGraphemes(message, 139) + "…";
    return message;
}

// ---- The engine ----

struct RipgrepSearch::Shared {
    RipgrepSearch *engine = nullptr; // main thread; null once the engine is gone
    int64_t generation = 0;          // main thread
    DispatchQueue *mainQueue = nullptr;
    // Raised on the search queue and read from the main thread, hence atomic.
    std::atomic<int> runs{0};
    std::mutex lock;
    std::shared_ptr<Run> current;    // the latest run, guarded by `lock`
};

// One search as its queue runs it. `cancelled` and `task` are shared with
// the main thread under the engine's lock.
struct RipgrepSearch::Run {
    // Weak, because Shared::current points back at the run and two strong pointers would keep each
    // other alive.
    std::weak_ptr<Shared> shared;
    int64_t generation = 0;
    std::string executable;
    std::vector<std::string> arguments;
    std::string root;
    // The caps and the time-out are copies taken when the search starts, so changing the engine's
    // fields affects the next search and not the one under way.
    int matchCap = 2000;
    std::chrono::milliseconds timeout{0};
    std::size_t outputCap = 0;
    DispatchQueue *mainQueue = nullptr;
    bool cancelled = false;              // under Shared::lock
    std::shared_ptr<ChildTask> task;     // under Shared::lock
};

// The main queue is kept by address and runs post to it until the destructor has joined the search
// queue, so it must outlive the engine.
RipgrepSearch::RipgrepSearch(DispatchQueue &mainQueue, std::function<std::optional<std::string>()> executable)
    : m_shared(std::make_shared<Shared>()), m_queue(std::make_unique<SerialQueue>("org.tamb.search"))
{
    m_shared->engine = this;
    m_shared->mainQueue = &mainQueue;
    m_locate = executable ? std::move(executable) : std::function<std::optional<std::string>()>(&RipgrepSearch::defaultExecutable);
}

// The order matters: cancelling first ends the child, so the join below does not wait for a whole
// search.
RipgrepSearch::~RipgrepSearch()
{
    cancel();
    m_shared->engine = nullptr;
    // The queue finishes the run it holds (its process is terminated) and
    // joins; what that run posts finds no engine.
    m_queue.reset();
}

std::optional<std::string> RipgrepSearch::defaultExecutable() { return ripgrepExecutable(); }

int RipgrepSearch::runs() const { return m_shared->runs.load(); }

// Marks the run, ends its process and makes its posted callbacks stale. A run without a task has
// not published a process yet; runPass sees the mark and either does not launch or ends the child
// at once. Calling this with nothing running is harmless apart from the new generation.
void RipgrepSearch::cancel()
{
    std::shared_ptr<ChildTask> task;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        if (m_shared->current) {
            m_shared->current->cancelled = true;
            task = m_shared->current->task;
        }
        m_shared->current.reset();
    }
    // Done on a copy of the pointer after the lock is released, so the search queue is not held up
    // by the termination.
    if (task && task->isRunning()) task->terminate();
    // Callbacks already waiting on the main queue carry the old number and are dropped when their
    // turn comes.
    ++m_shared->generation;
}

// Replaces the search under way, even when the new query is empty or ripgrep is not found. In
// those two cases onFinished is called before this method returns; otherwise the callbacks arrive
// later through the main queue.
void RipgrepSearch::search(const std::string &query, const std::string &root, const SearchOptions &options)
{
    cancel();
    if (query.empty()) {
        if (onFinished) onFinished(std::nullopt, false);
        return;
    }
    const std::optional<std::string> executable = m_locate ? m_locate() : std::nullopt;
    if (!executable || ::access(executable->c_str(), X_OK) != 0) {
        if (onFinished) onFinished(std::string("ripgrep not found"), false);
        return;
    }
    auto made = std::make_shared<Run>();
    made->shared = m_shared;
    // Read after cancel() has raised it, so this run holds the newest number until the next search
    // or cancel.
    made->generation = m_shared->generation;
    made->executable = *executable;
    made->arguments = ripgrepArguments(query, root, options);
    made->root = root;
    made->matchCap = matchCap;
    made->timeout = timeout;
    made->outputCap = outputCap;
    made->mainQueue = m_shared->mainQueue;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        // Published before it is queued, so a cancel reaches the run even while it still waits
        // behind an earlier one.
        m_shared->current = made;
    }
    m_queue->async([made] { run(made); });
}

// What one pass came to. When runPass returns false, launchError tells a failed launch from a
// cancel, which leaves it empty.
struct RipgrepSearch::Pass {
    std::optional<std::string> launchError;
    bool capped = false;
    bool timedOut = false;
    std::optional<std::string> error;
};

// Runs on the search queue and blocks it until the processes have ended, so a later search starts
// after this one is through.
void RipgrepSearch::run(const std::shared_ptr<Run> &self)
{
    const std::weak_ptr<Shared> weakShared = self->shared;
    const int64_t generation = self->generation;
    DispatchQueue &main = *self->mainQueue;
    // The generation is compared on the main thread, where it also changes, so no cancel can slip
    // in between the test and the callback.
    const auto post = [&main, weakShared, generation](std::function<void(RipgrepSearch &)> work) {
        main.async([weakShared, generation, work = std::move(work)] {
            const auto shared = weakShared.lock();
            if (!shared || !shared->engine || shared->generation != generation) return;
            work(*shared->engine);
        });
    };
    const auto finish = [&post](const Pass &pass) {
        post([error = pass.error, capped = pass.capped](RipgrepSearch &engine) {
            if (engine.onFinished) engine.onFinished(error, capped);
        });
    };

    // ripgrep's threads first: batches show as soon as they are found.
    Pass first;
    const bool started = runPass(self, self->arguments, [&post](std::vector<SearchFileResult> batch) {
        post([results = std::move(batch)](RipgrepSearch &engine) mutable {
            if (engine.onResults) engine.onResults(std::move(results));
        });
    }, first);
    if (!started) {
        // Without a launch error the run was cancelled, and whoever cancelled it expects no
        // onFinished.
        if (first.launchError)
            post([message = *first.launchError](RipgrepSearch &engine) {
                if (engine.onFinished) engine.onFinished(message, false);
            });
        return;
    }
    // An uncapped answer is complete, so the batches already delivered stand. After a time-out a
    // second pass would only add to the wait.
    if (!first.capped || first.timedOut) return finish(first);

    // Stopped by the cap: the files that reached it first are the ones the
    // fastest threads read. The same search in path order (one thread,
    // stopped at the cap as well) gives the answer that does not change
    // from run to run.
    std::vector<std::string> arguments = self->arguments;
    const auto end = std::find(arguments.begin(), arguments.end(), std::string("--"));
    // Options must come before "--", since what follows it is read as the pattern and the paths.
    arguments.insert(end, {"--sort", "path"});
    // Collected rather than posted batch by batch: the first pass's results stay on show until the
    // whole ordered list can take their place.
    std::vector<SearchFileResult> ordered;
    Pass second;
    if (!runPass(self, arguments, [&ordered](std::vector<SearchFileResult> batch) {
            for (SearchFileResult &result : batch) ordered.push_back(std::move(result));
        }, second)) {
        // If the second launch fails, the first pass's batches remain and its outcome is reported.
        // After a cancel nothing is posted.
        if (second.launchError) finish(first);
        return;
    }
    // A partly read ordered list is thrown away in favour of what is already shown.
    if (second.timedOut) return finish(first);
    post([results = std::move(ordered)](RipgrepSearch &engine) mutable {
        if (engine.onReplace) engine.onReplace(std::move(results));
    });
    finish(second);
}

bool RipgrepSearch::runPass(const std::shared_ptr<Run> &self, const std::vector<std::string> &arguments,
                            const std::function<void(std::vector<SearchFileResult>)> &deliver, Pass &outcome)
{
    const std::weak_ptr<Shared> weakShared = self->shared;
    {
        const auto shared = weakShared.lock();
        if (!shared) return false;
        std::lock_guard<std::mutex> guard(shared->lock);
        // Spares the launch for a run cancelled while it was queued or between its two passes.
        if (self->cancelled) return false;
    }

    const SpawnRequest request = ripgrepSpawnRequest(self->executable, arguments, self->root, true);
    Result<SpawnedProcess> started = spawnProcess(request);
    if (!started) {
        outcome.launchError = started.error().message;
        return false;
    }
    const std::shared_ptr<ChildTask> task = ChildTask::fromSpawned(*started, request);
    ChildProcesses::shared().registerChild(task, ChildProcesses::label(self->executable, arguments));
    if (const auto shared = weakShared.lock()) {
        // Counts processes rather than searches, so a capped search adds two.
        shared->runs.fetch_add(1);
        std::lock_guard<std::mutex> guard(shared->lock);
        self->task = task;
        // Checked again under the lock that publishes the task: a cancel that came during the
        // launch found no task to terminate, so ending the child falls to this line.
        if (self->cancelled) task->terminate();
    } else {
        task->terminate();
    }

    RipgrepStreamParser parser;
    std::string pending, errorText;
    bool discard = false, capped = false, timedOut = false;
    std::vector<SearchFileResult> batch;
    int64_t total = 0;
    std::size_t read = 0;
    auto lastFlush = std::chrono::steady_clock::now();
    const auto flush = [&] {
        if (!batch.empty()) deliver(std::exchange(batch, {}));
    };
    // Hands one complete line to the parser. A result comes back at a file's end, so files are
    // counted whole: with a cap of 2000 and 1990 matching lines so far, a file with 30 more is
    // kept and the total is 2020. Lines after that are ignored.
    const auto takeLine = [&](std::string_view line) {
        // This is the tail of an overlong line whose beginning was already thrown away; the next
        // line is read normally.
        if (discard) {
            discard = false;
            return;
        }
        if (line.size() > maxLineBytes || capped || !isValidUtf8(line)) return;
        if (std::optional<SearchFileResult> result = parser.feed(line)) {
            total += int64_t(result->matches.size());
            batch.push_back(std::move(*result));
            if (total >= self->matchCap) capped = true;
        }
    };

    pollfd streams[2] = {{started->stdoutDescriptor(), POLLIN, 0}, {started->stderrDescriptor(), POLLIN, 0}};
    // Set for this pass alone, so a search that needs both passes may take up to twice the
    // time-out.
    const auto deadline = std::chrono::steady_clock::now() + self->timeout;
    char buffer[65536];
    // Lasts until standard output closes. A stream at its end gets descriptor -1, which poll
    // skips.
    while (streams[0].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // Waiting at most a second keeps the value within an int, however long the time-out is.
        const int ready = ::poll(streams, 2, int(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        for (int k = 0; k < 2; ++k) {
            if (streams[k].fd < 0 || !(streams[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t count = ::read(streams[k].fd, buffer, sizeof buffer);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) {
                streams[k].fd = -1;
                continue;
            }
            if (k == 1) {
                // Kept up to the cap, read to the end, so that ripgrep never
                // blocks on a full pipe.
                const std::size_t room = maxErrorBytes > errorText.size() ? maxErrorBytes - errorText.size() : 0;
                errorText.append(buffer, std::min(room, std::size_t(count)));
                continue;
            }
            read += std::size_t(count);
            pending.append(buffer, std::size_t(count));
            std::size_t consumed = 0;
            for (std::size_t feed; (feed = pending.find('\n', consumed)) != std::string::npos; consumed = feed + 1)
                takeLine(std::string_view(pending).substr(consumed, feed - consumed));
            // What follows the last line feed stays for the next read, since a read may end in the
            // middle of a line.
            pending.erase(0, consumed);
            // Bounds the memory one endless line can take: its beginning goes now, and takeLine
            // drops the rest up to the next line feed.
            if (pending.size() > maxLineBytes) {
                pending.clear();
                discard = true;
            }
            // Tested after the chunk was parsed, so results completed in it still count.
            if (read > self->outputCap) capped = true;
            const auto now = std::chrono::steady_clock::now();
            if (capped || now - lastFlush >= std::chrono::milliseconds(80)) {
                flush();
                lastFlush = now;
            }
        }
        if (capped) break;
    }
    // Standard output is no longer read here, so a child left running would block on the full pipe
    // and the wait below would not return.
    if (capped || timedOut) task->end(std::chrono::milliseconds(500));
    // What is left of the error output, now that the process is ending.
    while (streams[1].fd >= 0 && errorText.size() < maxErrorBytes) {
        pollfd rest = streams[1];
        if (::poll(&rest, 1, 2000) <= 0) break;
        const ssize_t count = ::read(rest.fd, buffer, sizeof buffer);
        if (count <= 0) break;
        errorText.append(buffer, std::min(maxErrorBytes - errorText.size(), std::size_t(count)));
    }
    const ExitStatus status = task->waitUntilExit();
    // Delivers results found since the last timed batch, which may be all of them in a short
    // search.
    flush();
    outcome.capped = capped;
    outcome.timedOut = timedOut;
    if (timedOut) outcome.error = "ripgrep took too long and was stopped";
    else if (!capped && !parser.sawSummary() && status.exited && status.code >= 2) outcome.error = ripgrepErrorMessage(decodeUtf8Lossy(errorText));
    return true;
}

void RipgrepSearch::collectListedPaths(int descriptor, std::set<std::string> wanted, const std::shared_ptr<ChildTask> &process,
                                       DispatchQueue &mainQueue, std::function<void(std::set<std::string>)> completion)
{
    std::set<std::string> found;
    std::string pending;
    bool discard = false;
    char buffer[65536];
    while (descriptor >= 0) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        pending.append(buffer, std::size_t(count));
        std::size_t consumed = 0;
        for (std::size_t feed; (feed = pending.find('\n', consumed)) != std::string::npos; consumed = feed + 1) {
            const std::string_view line = std::string_view(pending).substr(consumed, feed - consumed);
            if (discard) {
                discard = false;
                continue;
            }
            if (line.size() > maxLineBytes || !isValidUtf8(line)) continue;
            // Whole lines are compared, so the wanted paths must be spelled as the listing prints
            // them.
            if (const auto hit = wanted.find(std::string(line)); hit != wanted.end()) found.insert(*hit);
        }
        pending.erase(0, consumed);
        if (pending.size() > maxLineBytes) {
            pending.clear();
            discard = true;
        }
        // Ends the listing early once nothing is left to look for. With an empty set this holds
        // after the first read.
        if (found.size() >= wanted.size()) {
            if (process) process->terminate();
            break;
        }
    }
    // Closed before the wait, so a child that is still writing gets an error instead of blocking
    // on a pipe nobody reads.
    if (descriptor >= 0) ::close(descriptor);
    if (process) process->waitUntilExit();
    // Posted after a read error or an early end of the listing as well, with the paths found up to
    // then.
    mainQueue.async([completion = std::move(completion), found = std::move(found)]() mutable {
        if (completion) completion(std::move(found));
    });
}

} // namespace tamb
