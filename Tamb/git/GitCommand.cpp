/*
 * Runs git as a child process and turns what comes back into a value, a failure kind or a sentence
 * to show. The GitCommand calls first pass their arguments through guardedRun, then hand the
 * guarded arguments and environment to the current GitRunner, which looks git up, fills in a
 * bounded request and blocks in detail::runBounded. The runner is either the one built on first
 * use or the one a living RunnerOverride has put in the shared atomic pointer. The environment is
 * likewise built once and kept. The text functions at the end work on finished output and start no
 * process.
 */
#include "git/GitCommand.h"

#include "foundation/Spawn.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "git/GitFolderTools.h"
#include "git/GitProcess.h"
#include "git/GitText.h"
#include "agents/ToolPath.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace tamb {

std::string GitFailure::message() const
{
    // The detail wins over the kind, so a refusal shows its own reason and not the general launch
    // sentence of its kind.
    if (detail) return *detail;
    switch (kind) {
    case Kind::Exited: return "Git status failed.";
    case Kind::Unavailable: return "Git wasn\u2019t found on your PATH.";
    case Kind::Launch: return "Git couldn\u2019t start.";
    case Kind::TimedOut: return "Git status timed out.";
    case Kind::Refused: return "Git couldn\u2019t start.";
    }
    // Reached when kind holds a value that is none of the enumerators. The switch has no default,
    // so a compiler can warn when a new kind lacks its sentence.
    return "Git status failed.";
}

// The status is written for an exit and for no other kind, matching what operator== compares. An
// exit with status 128 and the detail "x" prints as exited(128) "x".
std::ostream &operator<<(std::ostream &stream, const GitFailure &failure)
{
    switch (failure.kind) {
    case GitFailure::Kind::Exited: stream << "exited(" << failure.status << ")"; break;
    case GitFailure::Kind::Unavailable: stream << "unavailable"; break;
    case GitFailure::Kind::Launch: stream << "launch"; break;
    case GitFailure::Kind::TimedOut: stream << "timedOut"; break;
    case GitFailure::Kind::Refused: stream << "refused"; break;
    }
    if (failure.detail) stream << " \"" << *failure.detail << "\"";
    return stream;
}

GitRunner::GitRunner(Configuration configuration) : m_configuration(std::move(configuration)) {}

std::optional<std::string> GitRunner::locateGit() const
{
    // On Linux every git on the path is a real one; the first wins.
    return ToolPath::locateIn("git", m_configuration.searchEntries);
}

namespace {

// The part of a request that all three kinds of run share. Input, the limit on kept error output
// and the output callbacks are left for the caller to set before the request is run.
detail::BoundedRunRequest requestFor(const GitRunner::Configuration &configuration, std::string executable,
                                     const std::vector<std::string> &arguments, const std::string &directory,
                                     std::chrono::milliseconds timeout, const std::map<std::string, std::string> &environmentChanges)
{
    detail::BoundedRunRequest request;
    request.executable = std::move(executable);
    request.arguments = arguments;
    request.directory = directory;
    request.environment = configuration.environment;
    // The changes are laid over a copy of the configured environment: a name present in both takes
    // the new value, and the runner's own configuration stays as it was for the next run.
    for (const auto &[name, value] : environmentChanges) request.environment[name] = value;
    // The smaller limit counts: with longestTimeout at 300 ms, a run asking for 5000 ms gets 300;
    // with the default maximum it keeps its 5000.
    request.timeout = std::min(timeout, configuration.longestTimeout);
    request.killGrace = configuration.killGrace;
    request.drainGrace = configuration.drainGrace;
    return request;
}

} // namespace

GitResult<std::string> GitRunner::runData(const std::vector<std::string> &arguments, const std::string &root,
                                          const std::optional<std::string> &input,
                                          std::chrono::milliseconds timeout,
                                          const std::function<void(std::string_view)> &onOutput,
                                          const std::map<std::string, std::string> &environmentChanges) const
{
    std::optional<std::string> git = locateGit();
    if (!git) return GitFailure::unavailable();
    detail::BoundedRunRequest request = requestFor(m_configuration, std::move(*git), arguments, root, timeout, environmentChanges);
    request.input = input;
    // Nothing of standard error is kept, because the result has no place for it: a failed run
    // reports its status alone. Callers that need git's own words use run.
    request.keptErrorBytes = 0;
    request.onOutput = onOutput;
    std::optional<detail::BoundedRunResult> outcome = detail::runBounded(request);
    if (!outcome) return GitFailure::launch();
    // Tested before the exit state, because a run ended by the time-out was ended by a signal and
    // would otherwise be reported as an exit with status 15 or 9.
    if (outcome->timedOut) return GitFailure::timedOut();
    // The signal's number takes the place of an exit code, so in the failure a git killed by
    // signal 9 looks the same as one that exited with code 9.
    if (!outcome->exited) return GitFailure::exited(outcome->signal);
    if (outcome->code != 0) return GitFailure::exited(outcome->code);
    // The output is a member of a local, which a plain return would copy; the move hands over the
    // buffer, which can be large.
    return std::move(outcome->standardOutput);
}

GitResult<bool> GitRunner::runStream(const std::vector<std::string> &arguments, const std::string &root,
                                     std::chrono::milliseconds timeout,
                                     const std::function<bool(std::string_view)> &consume,
                                     const std::map<std::string, std::string> &environmentChanges,
                                     const std::optional<std::string> &input) const
{
    std::optional<std::string> git = locateGit();
    if (!git) return GitFailure::unavailable();
    detail::BoundedRunRequest request = requestFor(m_configuration, std::move(*git), arguments, root, timeout, environmentChanges);
    request.keptErrorBytes = 0;
    request.consume = consume;
    request.consumeWhenIdle = std::chrono::milliseconds(5);
    request.input = input;
    std::optional<detail::BoundedRunResult> outcome = detail::runBounded(request);
    if (!outcome) return GitFailure::launch();
    // Comes before the other checks, since a run cut short by its reader has an ending that says
    // nothing about git. This false is a successful result holding false, so callers must test the
    // result for failure first and then look at its value.
    if (outcome->stoppedByReader) return false;
    if (outcome->timedOut) return GitFailure::timedOut();
    if (!outcome->exited) return GitFailure::exited(outcome->signal);
    if (outcome->code != 0) return GitFailure::exited(outcome->code);
    return true;
}

GitResult<GitOutput> GitRunner::run(const std::vector<std::string> &arguments, const std::string &root,
                                    std::chrono::milliseconds timeout, const std::optional<std::string> &input,
                                    const std::map<std::string, std::string> &environmentChanges) const
{
    std::optional<std::string> git = locateGit();
    if (!git) return GitFailure::unavailable();
    detail::BoundedRunRequest request = requestFor(m_configuration, std::move(*git), arguments, root, timeout, environmentChanges);
    request.input = input;
    request.keptErrorBytes = kKeptErrorBytes;
    std::optional<detail::BoundedRunResult> outcome = detail::runBounded(request);
    if (!outcome) return GitFailure::launch();
    // From here a non-zero status or a time-out is part of the value and no failure. As status can
    // be an exit code or a signal number, timedOut is what tells a time-out from an ordinary exit
    // with code 15.
    GitOutput output;
    output.status = outcome->exited ? outcome->code : outcome->signal;
    output.timedOut = outcome->timedOut;
    output.standardOutput = decodeUtf8Lossy(outcome->standardOutput);
    output.standardError = decodeUtf8Lossy(outcome->standardError);
    return output;
}

const std::map<std::string, std::string> &GitCommand::environment()
{
    // Initialised on the first call, by one thread even when several arrive together. Later
    // changes to the process environment or the search path do not reach it.
    static const std::map<std::string, std::string> value = [] {
        std::map<std::string, std::string> environment = currentEnvironment();
        environment["PATH"] = ToolPath::searchPath();
        environment["GIT_TERMINAL_PROMPT"] = "0";
        // Keeps commands such as status from taking the index lock merely to store a refreshed
        // index, which could make a git the user runs at the same moment fail.
        environment["GIT_OPTIONAL_LOCKS"] = "0";
        // Every path we pass names a file, never a pattern: a file called
        // "[ab].txt" must not also stand for a.txt and b.txt.
        environment["GIT_LITERAL_PATHSPECS"] = "1";
        // No git run of ours has a terminal to edit a message in: "continue"
        // of a rebase, merge or cherry-pick takes the message git prepared
        // instead of waiting for an editor until the time-out.
        environment["GIT_EDITOR"] = ":";
        return environment;
    }();
    return value;
}

namespace {

// Null when no override is in force. The pointer owns nothing, so the runner it names must outlive
// the RunnerOverride that put it there.
std::atomic<const GitRunner *> runnerOverride{nullptr};

} // namespace

const GitRunner &GitCommand::runner()
{
    if (const GitRunner *replaced = runnerOverride.load()) return *replaced;
    // The third value replaces the 500 ms grace of a plain runner with 2000 ms; drainGrace and
    // longestTimeout keep their defaults.
    static const GitRunner value(GitRunner::Configuration{ToolPath::entries(), environment(), kKillGrace});
    return value;
}

// The exchange installs the new runner and remembers the old one in a single step. With A and then
// B installed, B's end restores A and A's end restores what was there before, so overrides must
// end in the reverse order of their creation.
GitCommand::RunnerOverride::RunnerOverride(const GitRunner &runner) : m_previous(runnerOverride.exchange(&runner)) {}

GitCommand::RunnerOverride::~RunnerOverride() { runnerOverride.store(m_previous); }

GitGuardedRun GitCommand::guardedRun(const std::vector<std::string> &arguments, const std::string &root)
{
    // Programs a setting names (hooks, filters, fsmonitor hooks, diff and
    // merge drivers, helpers, …) run only once the user trusted the
    // folder. Until then every run is guarded whatever the folder's
    // configuration seems to say: a submodule, an include that applies
    // later or a file read after ours can name one too.
    if (GitFolderTools::isTrusted(root)) return GitGuardedRun{arguments, {}, false};
    // The lookups are given the runner itself. Going through GitCommand's own calls would enter
    // guardedRun again for the same folder, without end.
    const GitFolderTools tools = GitFolderTools::of(root, runner(), arguments);
    return GitFolderTools::guard(arguments, tools, runner().configuration().environment,
                                 GitFolderTools::reachesThisMachine(arguments, root, runner()));
}

GitResult<std::string> GitCommand::runData(const std::vector<std::string> &arguments, const std::string &root,
                                           const std::optional<std::string> &input, std::chrono::milliseconds timeout,
                                           const std::function<void(std::string_view)> &onOutput)
{
    const GitGuardedRun guarded = guardedRun(arguments, root);
    if (guarded.refused) return GitFailure::launch();
    return runner().runData(guarded.arguments, root, input, timeout, onOutput, guarded.environment);
}

GitResult<bool> GitCommand::runStream(const std::vector<std::string> &arguments, const std::string &root,
                                      std::chrono::milliseconds timeout,
                                      const std::function<bool(std::string_view)> &consume,
                                      const std::optional<std::string> &input,
                                      const std::map<std::string, std::string> &environmentChanges)
{
    const GitGuardedRun guarded = guardedRun(arguments, root);
    if (guarded.refused) return GitFailure::launch();
    // Into a pipe git would flush after every record (a write and a wake of
    // the reader per commit of a walk); the reader takes pieces of any size.
    std::map<std::string, std::string> environment = guarded.environment;
    // The order of the layers matters: the guard's variables first, then this one, then the
    // caller's, where a later value replaces an earlier one of the same name.
    environment["GIT_FLUSH"] = "0";
    for (const auto &[name, value] : environmentChanges) environment[name] = value;
    return runner().runStream(guarded.arguments, root, timeout, consume, environment, input);
}

GitResult<GitOutput> GitCommand::run(const std::vector<std::string> &arguments, const std::string &root,
                                     std::chrono::milliseconds timeout, const std::optional<std::string> &input)
{
    const GitGuardedRun guarded = guardedRun(arguments, root);
    if (guarded.refused) return GitFailure::launch();
    return runner().run(guarded.arguments, root, timeout, input, guarded.environment);
}

std::optional<std::string> GitCommand::runLine(const std::vector<std::string> &arguments, const std::string &root)
{
    GitResult<std::string> output = runData(arguments, root, std::nullopt, kQueryTimeout);
    if (!output) return std::nullopt;
    // Must be a named local, because the trimmed content is a view into it and is copied out only
    // at the return. Trimming touches the ends alone: "main\n" becomes "main", while a line break
    // between two lines of output stays.
    const std::string text = decodeUtf8Lossy(*output);
    const std::string_view content = trimmed(text, WhiteSpace::Ascii);
    if (content.empty()) return std::nullopt;
    return std::string(content);
}

std::optional<std::string> GitCommand::locateGit()
{
    return runner().locateGit();
}

// The first line marked fatal or error decides the answer, even when more follow. The second loop
// runs when no line carries either mark.
std::optional<std::string> GitCommand::errorSummary(std::string_view text)
{
    const std::vector<std::string_view> lines = splitLines(text);
    for (size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        if (!line.starts_with("fatal: ") && !line.starts_with("error: ")) continue;
        // Both prefixes are seven characters long, so one offset serves for either.
        std::string message(trimmed(line.substr(7), WhiteSpace::SpacesAndTabs));
        // A closing colon announces a list, which git prints as tab-indented lines below. The
        // first line without a tab ends it. With five files a to e, the message ends in ": a, b, c
        // and 2 more"; with three, all are named and nothing is added.
        if (message.ends_with(':')) {
            std::vector<std::string_view> items;
            for (size_t below = index + 1; below < lines.size() && lines[below].starts_with('\t'); ++below)
                items.push_back(trimmed(lines[below], WhiteSpace::SpacesAndTabs));
            if (!items.empty()) {
                message += ' ';
                for (size_t item = 0; item < items.size() && item < 3; ++item) {
                    if (item) message += ", ";
                    message += items[item];
                }
                if (items.size() > 3) message += " and " + std::to_string(items.size() - 3) + " more";
            }
        }
        // The cast is needed because toupper is undefined for negative values, which a byte of a
        // non-ASCII character can be where char is signed.
        if (!message.empty()) message[0] = char(std::toupper(static_cast<unsigned char>(message[0])));
        return message;
    }
    for (const std::string_view line : lines) {
        const std::string_view content = trimmed(line, WhiteSpace::SpacesAndTabs);
        // Advice lines are passed over, as they say what to try and not what went wrong. The line
        // found is returned with its own capitalisation; text holding nothing but blanks and hints
        // gives no summary.
        if (!content.empty() && !content.starts_with("hint:")) return std::string(content);
    }
    return std::nullopt;
}

std::optional<std::string> GitCommand::failureMessage(const GitResult<GitOutput> &result, std::string_view fallback)
{
    if (!result) return result.error().message();
    // An action names its own failure: a stuck push did not time out a
    // status scan.
    if (result->timedOut) return std::string(kTimedOutDetail);
    // Status 0 means success whatever standard error holds, since git also writes progress and
    // notices there.
    if (result->status == 0) return std::nullopt;
    // Some failures are explained on standard output alone, such as the conflicts of a merge. The
    // two are never mixed: any byte on standard error, even a blank line, makes it the sole
    // source.
    const std::string &source = result->standardError.empty() ? result->standardOutput : result->standardError;
    if (std::optional<std::string> summary = errorSummary(source)) return summary;
    return std::string(fallback);
}

} // namespace tamb
