/*
 * Runs real child processes, usually small /bin/sh scripts, through the spawn, wait, signal and
 * capture calls and checks both what the child saw and what the parent got back. Tests either use
 * runOk, which passes a request to the blocking capture call and hands back its result, or call
 * spawnProcess themselves and then reap the child with waitForExitBlocking. /proc serves as an
 * independent witness for process groups, sessions, descriptors and signal state. Some tests
 * change state of the whole process, such as the working folder or the action for SIGPIPE, and put
 * it back, so they count on running one at a time.
 */
#include "foundation/Spawn.h"

#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace tamb {

namespace {

// The environment holds just PATH, so a script sees none of the parent's variables. Words added to
// arguments later become $0, $1 and so on for the script.
SpawnRequest shell(const std::string &script)
{
    SpawnRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", script};
    request.environment = {{"PATH", "/usr/bin:/bin"}};
    return request;
}

// A failed start is recorded but does not stop the test: the caller gets a default CapturedRun and
// its expectations run against that. An exit code other than 0 is no failure here, since tests
// look at status themselves.
CapturedRun runOk(SpawnRequest request, const CaptureOptions &options = {})
{
    auto result = runAndCaptureBlocking(std::move(request), options);
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result ? *result : CapturedRun{};
}

// A stat(2) field of /proc/<pid>/stat, counted after the command name.
long statField(pid_t pid, int field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The command name may itself hold blanks and parentheses, so counting starts behind the last
    // ')'. Adding 2 passes that character and the blank after it and lands on field 3.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string value;
    // Starting at 3 keeps the numbering of the stat fields: for field 5 the loop reads three words
    // and keeps the last, the process group.
    for (int i = 3; i <= field; ++i) rest >> value;
    return std::stol(value);
}

// Signal 0 delivers nothing and just asks whether the process could be signalled. A process that
// has ended but was not reaped still counts as existing.
bool processExists(pid_t pid) { return ::kill(pid, 0) == 0; }

} // namespace

TEST(Spawn, CapturesOutputErrorAndExitStatus)
{
    const auto run = runOk(shell("printf out; printf err >&2; exit 3"));
    EXPECT_EQ(run.standardOutput, "out");
    EXPECT_EQ(run.standardError, "err");
    EXPECT_TRUE(run.status.exited);
    EXPECT_EQ(run.status.code, 3);
    EXPECT_FALSE(run.timedOut);

    // With stderr merged, the bytes must arrive in the order they were written, which two separate
    // pipes could not promise.
    auto merged = shell("printf a; printf b >&2; printf c");
    merged.mergeStderrIntoStdout = true;
    const auto mergedRun = runOk(merged);
    EXPECT_EQ(mergedRun.standardOutput, "abc");
    EXPECT_EQ(mergedRun.standardError, "");

    const auto killed = runOk(shell("kill -9 $$"));
    EXPECT_TRUE(killed.status.signaled);
    EXPECT_EQ(killed.status.signal, SIGKILL);
}

TEST(Spawn, ChildGetsExactlyTheGivenEnvironmentArgumentsAndFolder)
{
    const std::string folder = testing::makeTemporaryFolder("spawn-cwd");
    SpawnRequest request;
    request.executable = "env";
    // env prints its environment as it finds it, so the exact text below shows that nothing of the
    // parent slips in. It also fixes the order: ONLY comes before PATH although PATH is listed
    // first here.
    request.environment = {{"PATH", "/usr/bin:/bin"}, {"ONLY", "this one"}};
    request.workingDirectory = folder;
    EXPECT_EQ(runOk(request).standardOutput, "ONLY=this one\nPATH=/usr/bin:/bin\n");

    const auto pwd = runOk([&] {
        auto r = shell("pwd -P");
        r.workingDirectory = folder;
        return r;
    }());
    // pwd -P prints the physical path, so the expected side goes through realpath too; the two
    // would differ if the temporary folder lay behind a symbolic link.
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(folder.c_str(), resolved), nullptr);
    EXPECT_EQ(pwd.standardOutput, std::string(resolved) + "\n");

    // cmdline ends each argument with a NUL byte, the last one included, which is why the expected
    // text ends with a blank. The program run is still /bin/sh; just the name it is told changes.
    auto argv0 = shell("tr '\\0' ' ' < /proc/$$/cmdline");
    argv0.argv0 = "-custom-name";
    EXPECT_EQ(runOk(argv0).standardOutput, "-custom-name -c tr '\\0' ' ' < /proc/$$/cmdline ");

    // sh -c takes the first word after the script as $0, so zero is not part of "$@". The other
    // two arrive unsplit and unexpanded because no further shell parses them.
    auto arguments = shell("printf '[%s]' \"$@\"");
    arguments.arguments.push_back("zero");
    arguments.arguments.push_back("one two");
    arguments.arguments.push_back("$HOME;*");
    EXPECT_EQ(runOk(arguments).standardOutput, "[one two][$HOME;*]");
}

TEST(Spawn, ClearErrorsWhenTheChildCannotStart)
{
    SpawnRequest missing;
    missing.executable = "no-such-program-anywhere";
    missing.environment = {{"PATH", "/usr/bin:/bin"}};
    // Failures to start come back as the result of spawnProcess, not as the exit status of a
    // child, so nothing has to be reaped in this test.
    auto result = spawnProcess(missing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ENOENT);
    EXPECT_NE(result.error().message.find("no-such-program-anywhere"), std::string::npos);

    auto badFolder = shell("true");
    badFolder.workingDirectory = "/no/such/folder";
    auto folderResult = spawnProcess(badFolder);
    ASSERT_FALSE(folderResult);
    EXPECT_NE(folderResult.error().message.find("/no/such/folder"), std::string::npos);

    SpawnRequest notExecutable;
    notExecutable.executable = "/etc/hostname";
    EXPECT_FALSE(spawnProcess(notExecutable));

    auto lowSlot = shell("true");
    // Number 2 in the child is its standard error, which the stdio modes govern, so a request to
    // place an extra descriptor there is refused.
    lowSlot.extraDescriptors = {{1, 2}};
    EXPECT_FALSE(spawnProcess(lowSlot));
}

TEST(Spawn, LooksProgramsUpOnThePathButNeverInAnEmptyEntry)
{
    const std::string folder = testing::makeTemporaryFolder("spawn-path");
    const std::string tool = folder + "/my-tool";
    {
        // The unnamed stream closes the file at the end of the statement. The run below needs
        // that, because Linux refuses to execute a file that is still open for writing.
        std::ofstream(tool) << "#!/bin/sh\necho found\n";
    }
    ::chmod(tool.c_str(), 0755);
    EXPECT_EQ(findExecutable("my-tool", "/nonexistent:" + folder), tool);
    EXPECT_EQ(findExecutable("my-tool", "/nonexistent"), std::nullopt);
    // A name with a slash is taken as a path and skips the lookup, so the empty search list does
    // not matter.
    EXPECT_EQ(findExecutable(tool, ""), tool);

    // "" and a trailing ":" mean the current folder to a shell; not to us.
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // The current folder holds my-tool at this moment, so a lookup that read an empty entry as "."
    // would find it and fail here.
    EXPECT_EQ(findExecutable("my-tool", "/nonexistent::"), std::nullopt);
    ASSERT_EQ(chdir(previous), 0);

    SpawnRequest request;
    request.executable = "my-tool";
    // The lookup goes by the PATH of the request. The script still runs without /bin on it, as its
    // first line names /bin/sh in full and echo is built into the shell.
    request.environment = {{"PATH", folder}};
    EXPECT_EQ(runOk(request).standardOutput, "found\n");

    // A folder is not an executable even when its x bit is set.
    EXPECT_EQ(findExecutable("spawn-path", testing::testRoot()), std::nullopt);
}

TEST(Spawn, PassesExactlyTheNamedDescriptors)
{
    // A descriptor we leak on purpose (no O_CLOEXEC) must not reach the child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    int first[2], second[2];
    ASSERT_EQ(::pipe2(first, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(second, O_CLOEXEC), 0);

    // Cross the numbers: the write end of `first` becomes 4 and that of
    // `second` becomes 3, whatever numbers they have here.
    // A background child writes the listing into a file: a pipeline, or a
    // redirection the shell applies itself, would give the shell descriptors
    // of its own (pipe ends, a saved stdout) while ls looks.
    const std::string listing = testing::makeTemporaryFolder("spawn-fds") + "/fds";
    // $$ stays the id of the main shell even in the background part, so ls lists the shell's
    // descriptors and not its own. wait keeps the shell alive until the listing is written.
    auto request = shell("echo to-three >&3; echo to-four >&4; ls /proc/$$/fd > '" + listing + "' & wait");
    // The pairs read {descriptor here, number in the child}. Where a source number is also the
    // target of another pair, copying one after the other could overwrite a descriptor that is
    // still needed.
    request.extraDescriptors = {{first[1], 4}, {second[1], 3}};
    const auto run = runOk(request);
    ::close(first[1]);
    ::close(second[1]);
    // Reading one byte less than the buffer holds leaves a zero at the end, so EXPECT_STREQ gets a
    // terminated string.
    char buffer[64] = {};
    ASSERT_GT(::read(first[0], buffer, sizeof buffer - 1), 0);
    EXPECT_STREQ(buffer, "to-four\n");
    std::fill(std::begin(buffer), std::end(buffer), 0);
    ASSERT_GT(::read(second[0], buffer, sizeof buffer - 1), 0);
    EXPECT_STREQ(buffer, "to-three\n");
    std::ifstream listed(listing);
    std::string descriptors, entry;
    while (listed >> entry) descriptors += entry + " ";
    EXPECT_EQ(descriptors, "0 1 2 3 4 ");
    ::close(first[0]);
    ::close(second[0]);
    ::close(leaked);
}

TEST(Spawn, DescriptorStdioAndTheParentEnds)
{
    const std::string path = testing::makeTemporaryFolder("spawn-fd") + "/out.txt";
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    auto request = shell("echo into-file; echo err-too >&2");
    request.stdoutMode = SpawnRequest::Stdio::Descriptor;
    request.stdoutDescriptor = out;
    request.stderrMode = SpawnRequest::Stdio::Descriptor;
    // Both streams share one open file and therefore one file offset, so the second line lands
    // behind the first instead of over it, without O_APPEND.
    request.stderrDescriptor = out;
    auto spawned = spawnProcess(request);
    ASSERT_TRUE(spawned) << spawned.error().message;
    ::close(out);
    EXPECT_EQ(spawned->stdoutDescriptor(), -1);
    EXPECT_EQ(spawned->stderrDescriptor(), -1);
    const auto status = waitForExitBlocking(spawned->pid());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "into-file\nerr-too\n");

    // The parent ends of pipes are close-on-exec and owned until taken.
    auto piped = shell("cat");
    // stdout stays at its default mode, a pipe, which is why stdoutDescriptor is valid below.
    piped.stdinMode = SpawnRequest::Stdio::Pipe;
    auto process = spawnProcess(piped);
    ASSERT_TRUE(process);
    EXPECT_TRUE(::fcntl(process->stdinDescriptor(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(process->stdoutDescriptor(), F_GETFD) & FD_CLOEXEC);
    ASSERT_EQ(::write(process->stdinDescriptor(), "ping", 4), 4);
    // cat ends when it sees the end of its input, and that takes the closing of the write end.
    // Without this step the wait at the end of the test would not return.
    process->closeStdin();
    // Taking the descriptor moves its ownership: the process object reports -1 from then on and
    // the test must close readEnd itself.
    const int readEnd = process->takeStdout();
    EXPECT_EQ(process->stdoutDescriptor(), -1);
    char buffer[8] = {};
    EXPECT_EQ(::read(readEnd, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "ping");
    ::close(readEnd);
    EXPECT_TRUE(waitForExitBlocking(process->pid()));
}

TEST(Spawn, ProcessGroupsAndSessions)
{
    auto grouped = shell("sleep 30");
    auto child = spawnProcess(grouped);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->processGroup(), child->pid());
    EXPECT_EQ(statField(child->pid(), 5), child->pid()); // pgrp
    EXPECT_NE(statField(child->pid(), 6), child->pid()); // same session as us
    // A plain sleep dies of SIGTERM well within the two seconds of grace, so the status must name
    // SIGTERM and not SIGKILL. That status is still there for the wait that follows.
    terminateProcessGroupBlocking(child->processGroup(), child->pid(), std::chrono::milliseconds(2000));
    auto status = waitForExitBlocking(child->pid());
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->signaled);
    EXPECT_EQ(status->signal, SIGTERM);

    auto sessioned = shell("sleep 30");
    // The leader of a new session also leads a new process group, so session and group both equal
    // its pid.
    sessioned.newSession = true;
    auto leader = spawnProcess(sessioned);
    ASSERT_TRUE(leader) << leader.error().message;
    EXPECT_EQ(statField(leader->pid(), 6), leader->pid()); // session id
    EXPECT_EQ(statField(leader->pid(), 5), leader->pid());
    EXPECT_TRUE(signalProcessGroup(leader->processGroup(), SIGKILL));
    EXPECT_TRUE(waitForExitBlocking(leader->pid()));

    auto inherited = shell("sleep 30");
    // The child now shares the group of the test process. A signal to that group would hit the
    // tests as well, so the child is killed by its pid.
    inherited.newProcessGroup = false;
    auto member = spawnProcess(inherited);
    ASSERT_TRUE(member);
    EXPECT_EQ(member->processGroup(), ::getpgrp());
    EXPECT_EQ(statField(member->pid(), 5), ::getpgrp());
    ::kill(member->pid(), SIGKILL);
    EXPECT_TRUE(waitForExitBlocking(member->pid()));
}

TEST(Spawn, ChildStartsWithDefaultSignalsAndAnEmptyMask)
{
    // The parent ignores SIGPIPE and blocks SIGUSR1; the child must not.
    struct sigaction ignore {}, previous {};
    // Ignored signals and the signal mask both pass through exec, so a child that was not reset
    // would start with them.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);

    // grep runs without a shell in between, so /proc/self is the very process that was spawned and
    // no shell can have changed its signal state.
    SpawnRequest request;
    request.executable = "/bin/grep";
    request.arguments = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"};
    const auto run = runOk(request);

    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    // glibc's posix_spawn itself leaves its two internal signals (32 and 33,
    // never used by programs) ignored; every ordinary signal is at default.
    const auto field = [&](const char *name) {
        const auto at = run.standardOutput.find(name);
        // The name with its colon and tab is 8 characters long, so the 16 hex digits start at at +
        // 8. A missing line gives all ones, which fails both checks instead of passing for an
        // empty mask.
        return at == std::string::npos ? ~0ull : std::stoull(run.standardOutput.substr(at + 8, 16), nullptr, 16);
    };
    EXPECT_EQ(field("SigBlk:\t"), 0u) << run.standardOutput;
    // Signal n is bit n - 1 of the mask: 32 gives 0x80000000 and 33 gives 0x100000000, together
    // 0x180000000. An ignored SIGPIPE, number 13, would show as 0x1000 and is not masked out.
    EXPECT_EQ(field("SigIgn:\t") & ~0x180000000ull, 0u) << run.standardOutput;
}

TEST(Spawn, WaitingTimesOutAndTerminationEscalates)
{
    auto stubborn = shell("trap '' TERM; echo ready; while :; do sleep 0.05; done");
    auto child = spawnProcess(stubborn);
    ASSERT_TRUE(child);
    char ready[8] = {};
    ASSERT_GT(::read(child->stdoutDescriptor(), ready, sizeof ready), 0); // the trap is set
    // The child is still running, so neither the reap that doesn't wait nor the wait of 50 ms may
    // report a status.
    EXPECT_EQ(tryReap(child->pid()), std::nullopt);
    EXPECT_EQ(waitForExitBlocking(child->pid(), std::chrono::milliseconds(50)), std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    terminateProcessGroupBlocking(child->processGroup(), child->pid(), std::chrono::milliseconds(200));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    const auto status = waitForExitBlocking(child->pid(), std::chrono::seconds(5));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->signaled);
    EXPECT_EQ(status->signal, SIGKILL);
}

TEST(Spawn, NeverSignalsEveryone)
{
    // For kill(2), 0 means the caller's own group and -1 everything it may signal. Group 1 would
    // be negated to -1, so it is refused like the others. Signal 0 keeps the test harmless if a
    // call did go through.
    for (pid_t group : {0, 1, -1, -42}) EXPECT_FALSE(signalProcessGroup(group, 0)) << group;
    // waitpid reads 0 and -1 as "any child", which could reap a process that other code is waiting
    // for.
    EXPECT_EQ(tryReap(0), std::nullopt);
    EXPECT_EQ(waitForExitBlocking(-1), std::nullopt);
}

TEST(RunAndCapture, TimeoutReturnsOnTimeEvenWhenAGrandchildHoldsThePipes)
{
    // The grandchild leaves the group (setsid), so the group kill cannot
    // reach it; it keeps stdout and stderr open for 30 s.
    const auto start = std::chrono::steady_clock::now();
    CaptureOptions options;
    options.timeout = std::chrono::milliseconds(300);
    options.killGrace = std::chrono::milliseconds(200);
    // setsid is not a group leader here, so it starts the session without forking and $! stays the
    // pid of the escaped sleep. exec turns the shell into the second sleep, which dies of SIGTERM.
    const auto run = runOk(shell("setsid sleep 30 & echo $!; exec sleep 30"), options);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(run.timedOut);
    EXPECT_TRUE(run.status.signaled);
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    // A reader that waited for the end of the pipes would need the full 30 s, so this bound shows
    // that the run gives up on them.
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    const pid_t escaped = pid_t(std::stol(run.standardOutput));
    // A pid of 0 or below would make the kill that follows hit a whole group or more.
    ASSERT_GT(escaped, 1);
    ::kill(escaped, SIGKILL);
}

TEST(RunAndCapture, TimeoutKillsAChildThatIgnoresSigterm)
{
    CaptureOptions options;
    // Long enough that a loaded machine has installed the trap and printed
    // before the time-out strikes.
    options.timeout = std::chrono::milliseconds(1500);
    options.killGrace = std::chrono::milliseconds(100);
    const auto start = std::chrono::steady_clock::now();
    const auto run = runOk(shell("trap '' TERM; sleep 0.05 & printf started; while :; do sleep 0.05; done"), options);
    // The run should take about 1.6 s, 1500 ms of time-out and 100 ms of grace; the rest is room
    // for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(run.timedOut);
    EXPECT_TRUE(run.status.signaled);
    EXPECT_EQ(run.status.signal, SIGKILL);
    EXPECT_EQ(run.standardOutput, "started");
}

TEST(RunAndCapture, ACancelFromAnotherThreadEndsTheChildAsATimeoutWould)
{
    for (bool stubborn : {false, true}) {
        SCOPED_TRACE(stubborn ? "ignoring SIGTERM" : "plain");
        CaptureOptions options;
        // The time-out lies far beyond the ten seconds allowed below, so an early end is the work
        // of the cancel.
        options.timeout = std::chrono::seconds(30);
        // A shell takes SIGTERM only once its running sleep returns: on a
        // busy machine that can take longer than a short grace.
        options.killGrace = stubborn ? std::chrono::milliseconds(100) : std::chrono::milliseconds(5000);
        // The flag is shared by the canceller thread and the run, hence atomic. Each round makes a
        // new one, as a flag that is already set would cancel the next run.
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        options.cancel = cancel;
        const std::string flag = testing::makeTemporaryFolder("cancel") + "/started";
        // The order matters: the trap is set and the text printed before the file appears, so the
        // cancel cannot overtake either.
        const std::string script = std::string(stubborn ? "trap '' TERM; " : "") + "printf started; : > '" + flag +
                                   "'; while :; do sleep 0.05; done";
        std::thread canceller([&] {
            while (::access(flag.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cancel->store(true);
        });
        const auto start = std::chrono::steady_clock::now();
        const auto run = runOk(shell(script), options);
        canceller.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_TRUE(run.cancelled);
        EXPECT_FALSE(run.timedOut);
        EXPECT_TRUE(run.status.signaled);
        EXPECT_EQ(run.status.signal, stubborn ? SIGKILL : SIGTERM);
        EXPECT_EQ(run.standardOutput, "started");
    }
}

TEST(RunAndCapture, ABackgroundGrandchildDoesNotHoldUpAFinishedRun)
{
    const auto start = std::chrono::steady_clock::now();
    // The background sleep inherits stdout and stderr and keeps the pipes open. The run must end
    // with the shell itself and still deliver what the shell wrote.
    const auto run = runOk(shell("sleep 30 & echo $!; echo done"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.status.exited);
    // stol stops at the newline, so it reads the pid from the first line although more text
    // follows.
    const pid_t background = pid_t(std::stol(run.standardOutput));
    EXPECT_NE(run.standardOutput.find("done\n"), std::string::npos);
    EXPECT_TRUE(processExists(background)); // not ours to kill: it was not a timeout
    ::kill(background, SIGKILL);
}

TEST(RunAndCapture, FeedsInputAndSurvivesAChildThatStopsReading)
{
    CaptureOptions options;
    // Three MiB is far more than a pipe holds, and cat writes while it reads: feeding the whole
    // input before reading output would leave both sides waiting. The tail "end" shows that the
    // last bytes arrive too.
    options.input = std::string(3 << 20, 'x') + "end";
    const auto echoed = runOk(shell("cat"), options);
    EXPECT_EQ(echoed.standardOutput.size(), options.input.size());
    EXPECT_EQ(echoed.standardOutput, options.input);

    // The child exits without reading: writing must not raise SIGPIPE here.
    const auto ignored = runOk(shell("exit 0"), options);
    EXPECT_TRUE(ignored.status.exited);

    CaptureOptions empty;
    // Empty input alone means "feed nothing" and gives /dev/null; this flag asks for a fed input
    // that ends at once.
    empty.feedInput = true;
    EXPECT_EQ(runOk(shell("cat; echo eof"), empty).standardOutput, "eof\n");
    // stdin is /dev/null unless input is fed.
    EXPECT_EQ(runOk(shell("cat; echo eof")).standardOutput, "eof\n");
}

// A pipe, and SIGPIPE at its default action (the signal would end the
// process) until this goes.
struct PipeWithFatalSigpipe {
    PipeWithFatalSigpipe()
    {
        struct sigaction fatal {};
        fatal.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &fatal, &previous);
        // An ASSERT cannot be used in a constructor, so the result is kept for the test to check
        // before it uses the ends.
        made = ::pipe(ends) == 0;
    }
    // The ends are left to the tests, since closing the read end at a chosen moment is part of
    // what they check.
    ~PipeWithFatalSigpipe() { ::sigaction(SIGPIPE, &previous, nullptr); }
    struct sigaction previous {};
    int ends[2] = {-1, -1};
    bool made = false;
};

// A signal raised while blocked stays pending and would strike once it is unblocked, so a pending
// SIGPIPE after a write means it was held back but not consumed.
bool sigpipePending()
{
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE);
}

// Every writer to a child's stdin (agents, language servers, git) writes
// through this: a reader that has gone fails the write, it never ends the
// process, even where SIGPIPE keeps its default action.
TEST(Spawn, WholeWriteToAClosedPipeFailsWithEpipeInsteadOfASignal)
{
    PipeWithFatalSigpipe pipe;
    ASSERT_TRUE(pipe.made);
    int *pipeEnds = pipe.ends;
    // writeWhole returns 0 or an errno value, while writeWithoutSigpipe keeps to the manner of
    // write(2): a count, or -1 with errno set.
    EXPECT_EQ(writeWhole(pipeEnds[1], "first"), 0);
    char got[8] = {};
    EXPECT_EQ(::read(pipeEnds[0], got, sizeof got), 5);
    ::close(pipeEnds[0]);
    EXPECT_EQ(writeWhole(pipeEnds[1], std::string(1 << 20, 'x')), EPIPE);
    EXPECT_EQ(writeWithoutSigpipe(pipeEnds[1], "y", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_FALSE(sigpipePending()) << "the signal the write raised is consumed";
    ::close(pipeEnds[1]);
}

// A write that waits for room when the reader leaves comes back short, and
// the kernel raises the signal all the same: it is consumed as a failed
// write's is, and the next write fails.
TEST(Spawn, AReaderThatLeavesWhileAWriteWaitsCutsItShortWithoutASignal)
{
    PipeWithFatalSigpipe pipe;
    ASSERT_TRUE(pipe.made);
    int *pipeEnds = pipe.ends;
    const int capacity = ::fcntl(pipeEnds[1], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    // The reader goes once the write has filled the pipe.
    std::thread reader([&] {
        int queued = 0;
        // FIONREAD counts the bytes not yet read. Once they reach the capacity the pipe is full,
        // and the writer, with as much again to go, has to wait.
        while (::ioctl(pipeEnds[0], FIONREAD, &queued) == 0 && queued < capacity)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(pipeEnds[0]);
    });
    // With a capacity of 65536 this is 131072 bytes: the first half goes in, the reader leaves,
    // and the write returns 65536 instead of -1.
    const std::string bytes(size_t(capacity) * 2, 'x');
    const ssize_t written = writeWithoutSigpipe(pipeEnds[1], bytes.data(), bytes.size());
    reader.join();
    EXPECT_EQ(written, capacity);
    EXPECT_FALSE(sigpipePending()) << "the signal the short write raised is consumed";
    EXPECT_EQ(writeWhole(pipeEnds[1], "more"), EPIPE);
    ::close(pipeEnds[1]);
}

TEST(RunAndCapture, OutputBeyondTheLimitIsDroppedAndFlagged)
{
    CaptureOptions options;
    // stderr isn't charged for what stdout used up: its five bytes arrive whole. The excess must
    // still be read and dropped, or head would block on a full pipe and never exit.
    options.outputLimit = 1000;
    const auto run = runOk(shell("head -c 200000 /dev/zero; echo tail >&2"), options);
    EXPECT_EQ(run.standardOutput.size(), 1000u);
    EXPECT_TRUE(run.outputTruncated);
    EXPECT_EQ(run.standardError, "tail\n");
    EXPECT_TRUE(run.status.exited);
}

TEST(Spawn, ATerminalDeviceBecomesTheControllingTerminal)
{
    // O_NOCTTY keeps this terminal from becoming the controlling one of the test process. grantpt
    // and unlockpt must come before the other side is opened.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);

    // sed drops everything up to the ')' and blank behind the command name, so field 3 of stat
    // becomes the first and the fifth that cut picks is field 7.
    auto request = shell("[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo all-tty; tr -d '\n' < /proc/$$/stat | sed 's/.*) //' | cut -d' ' -f5; echo end");
    request.terminalDevicePath = slave;
    // A process can gain a controlling terminal only as a session leader, so a device without
    // newSession is refused.
    auto missingSession = spawnProcess(request);
    ASSERT_FALSE(missingSession);
    request.newSession = true;
    auto child = spawnProcess(request);
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_EQ(child->stdoutDescriptor(), -1);

    std::string output;
    char buffer[256];
    // The text may come in pieces, so the search runs over everything collected. A read also fails
    // once the child's side is closed, which ends the loop if the marker never came.
    while (output.find("end") == std::string::npos) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, size_t(n));
    }
    const auto status = waitForExitBlocking(child->pid(), std::chrono::seconds(10));
    ::close(master);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_NE(output.find("all-tty"), std::string::npos) << output;
    // Field 7 of stat, tty_nr: non-zero once the session has a controlling terminal.
    const auto line = output.substr(output.find("all-tty") + 9);
    EXPECT_NE(std::stol(line), 0) << output;
}

TEST(Environment, CurrentEnvironmentReadsThisProcess)
{
    ::setenv("TAMB_SPAWN_TEST_VALUE", "a=b", 1);
    // The value has a '=' of its own, so an entry must be split at its first one.
    const auto environment = currentEnvironment();
    ASSERT_TRUE(environment.count("TAMB_SPAWN_TEST_VALUE"));
    EXPECT_EQ(environment.at("TAMB_SPAWN_TEST_VALUE"), "a=b");
    ::unsetenv("TAMB_SPAWN_TEST_VALUE");
}

} // namespace tamb
