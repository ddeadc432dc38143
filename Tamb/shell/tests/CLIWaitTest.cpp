/*
 * Checks how a shell command asks Tamb to open files and then waits until they are closed. A
 * request is a URL naming a sentinel file and the files to open; CLIWait locks the sentinel, hands
 * the files to a callback and deletes the sentinel once they have closed, which is the sign the
 * command looks for. The wait tests call CLIWait directly on temporary folders. The script tests
 * run the generated script under /bin/sh against a small script that plays the application. The
 * rest cover the URL's text encoding, the quoting and text of the desktop entry, and what
 * installing may overwrite.
 */
#include "shell/CLIWait.h"
#include "shell/ShellInstall.h"

#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"
#include "workspace/AppModel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tamb::shell {
namespace {

// The installed command run by the shell in `folder`, with these arguments.
SpawnRequest commandIn(const std::string &folder, std::vector<std::string> arguments)
{
    SpawnRequest request;
    request.executable = "/bin/sh";
    // The first argument has to be the script's path, because /bin/sh takes it as the file to run;
    // those after it reach the script as "$1", "$2" and so on.
    request.arguments = std::move(arguments);
    request.environment = currentEnvironment();
    request.workingDirectory = folder;
    return request;
}

TEST(Base64URL, RoundTripsAndRejectsWhatIsNotIt)
{
    // Lengths of one, two and three bytes leave each possible remainder modulo three, so every
    // padding case is met. The longer texts add multi-byte characters.
    for (const std::string text : {"", "a", "ab", "abc", "/tmp/tamb-wait.AbC123", "/home/zoë/ü?>>/file", "\xE2\x82\xAC\xF0\x9F\x98\x80"}) {
        const std::string encoded = encodeBase64URLString(text);
        EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos) << encoded;
        EXPECT_EQ(decodeBase64URLString(encoded), text);
    }
    // The bytes FB FF split into the six-bit groups 62, 63 and 60. The first two are where this
    // alphabet differs from the standard one, giving "-" and "_", and 60 gives "8".
    EXPECT_EQ(encodeBase64URLString("\xfb\xff"), "-_8");
    EXPECT_EQ(decodeBase64URLString("L3RtcA"), "/tmp") << "padding already removed";
    // Five characters are one full group of four and one left over. That one carries six bits, too
    // few for a byte.
    EXPECT_FALSE(decodeBase64URLString("L3Rtc"));   // a length that no padding fixes
    EXPECT_FALSE(decodeBase64URLString("L3R+cA"));  // the standard alphabet's "+"
    // "_w" decodes cleanly to the single byte FF, which never occurs in UTF-8, so the refusal
    // comes from checking the decoded text.
    EXPECT_FALSE(decodeBase64URLString("_w"));      // not UTF-8
}

// Gives each test its own runtime and files folders. Both go through canonicalURL so that paths
// built from them can be compared directly with those CLIWait reports. `runtime` must stay
// declared above `wait`, which is constructed from it.
struct WaitFixture : ::testing::Test {
    std::string runtime = AppModel::canonicalURL(testing::makeTemporaryFolder("runtime"));
    std::string files = AppModel::canonicalURL(testing::makeTemporaryFolder("files"));
    std::vector<std::string> opened;
    // Takes the router's place: it appends, so `opened` holds the files of every request a test
    // has made, in order.
    CLIWait wait{runtime, [this](const std::vector<std::string> &paths) { opened.insert(opened.end(), paths.begin(), paths.end()); }};

    std::string makeFile(const std::string &path)
    {
        std::ofstream(path) << "x";
        return path;
    }
    // Creates the file as well as naming it, since a request whose sentinel does not exist is
    // refused. The returned path is also the key under which pending() lists the wait.
    std::string sentinel(const std::string &name = "tamb-wait.abc123") { return makeFile(runtime + "/" + name); }
    static std::string url(const std::string &host, const std::string &sentinelPath, const std::vector<std::string> &paths)
    {
        std::string text = "tamb://" + host + "?s=" + encodeBase64URLString(sentinelPath);
        for (const auto &path : paths) text += "&f=" + encodeBase64URLString(path);
        return text;
    }
};

TEST_F(WaitFixture, AWaitEndsWhenItsLastFileCloses)
{
    const std::string s = sentinel(), a = makeFile(files + "/a.txt"), b = makeFile(files + "/b.txt");
    EXPECT_EQ(wait.handleURL(url("wait", s, {a, b, a})).size(), 3u);
    EXPECT_EQ(opened, (std::vector<std::string>{a, b, a})) << "each given file is handed to the router";
    // The files waited for form a set: a, b, a is opened as three but counted as two, so closing
    // `a` once is enough.
    EXPECT_EQ(wait.pending().at(s).size(), 2u);
    wait.fileClosed(a);
    EXPECT_TRUE(std::filesystem::exists(s));
    // A close of a file that no wait names must change nothing; the sentinel goes only after `b`.
    wait.fileClosed(files + "/unrelated.txt");
    wait.fileClosed(b);
    EXPECT_FALSE(std::filesystem::exists(s));
    EXPECT_TRUE(wait.pending().empty());
}

// A file not made yet, in a folder that exists, is waited for as any other:
// it opens (as a new document) and its tab's close ends the wait.
TEST_F(WaitFixture, AFileNotMadeYetIsOpenedAndWaitedFor)
{
    // `fresh` is only a path here. Its folder exists, which is what sets it apart from the missing
    // files that are refused.
    const std::string s = sentinel(), fresh = files + "/new.md";
    EXPECT_EQ(wait.handleURL(url("wait", s, {fresh})), std::vector<std::string>{fresh});
    EXPECT_EQ(opened, std::vector<std::string>{fresh});
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "nothing is written before a save";
    ASSERT_TRUE(wait.pending().contains(s));
    // Saved meanwhile: the file is there when its tab closes.
    makeFile(fresh);
    // The wait was recorded before the file existed, and the path reported now must still match
    // it.
    wait.fileClosed(fresh);
    EXPECT_FALSE(std::filesystem::exists(s)) << "the command is released";
}

// Whether another open of `path` could take its lock now; nothing when it
// cannot be opened.
std::optional<bool> lockIsFree(const std::string &path)
{
    // An flock lock belongs to the open file, not to the process. A separate open therefore
    // conflicts with the lock CLIWait holds, even though both are in this process.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    // LOCK_NB makes a held lock fail at once instead of blocking the test. If the lock is gained,
    // the close below drops it again, so asking leaves no trace.
    const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    ::close(descriptor);
    return free;
}

// The command tells a Tamb that died from one that released it by the
// sentinel's lock: held while the wait lasts, gone with the sentinel.
TEST_F(WaitFixture, TheSentinelIsLockedForAsLongAsItsWaitLasts)
{
    const std::string s = sentinel(), a = makeFile(files + "/a.txt");
    EXPECT_EQ(lockIsFree(s), true) << "nobody waits on it yet";
    wait.handleURL(url("wait", s, {a}));
    EXPECT_EQ(lockIsFree(s), false);
    wait.handleURL(url("wait", s, {a}));
    EXPECT_EQ(lockIsFree(s), false) << "a second request on the sentinel keeps the one lock";
    // Both requests named the same sentinel and the same file, so one close ends them together.
    wait.fileClosed(a);
    EXPECT_FALSE(std::filesystem::exists(s));

    const std::string t = sentinel("tamb-wait.quit");
    wait.handleURL(url("wait", t, {a}));
    // Opened before the release, because afterwards the path is gone. The descriptor keeps the
    // deleted file reachable, so its lock can still be tried.
    const int kept = ::open(t.c_str(), O_RDONLY | O_CLOEXEC);
    wait.releaseAll();
    EXPECT_FALSE(std::filesystem::exists(t));
    EXPECT_EQ(::flock(kept, LOCK_EX | LOCK_NB), 0) << "the lock went with the wait";
    ::close(kept);
}

TEST_F(WaitFixture, AFileOpenedThroughALinkIsReleasedByItsResolvedPath)
{
    const std::string s = sentinel(), real = makeFile(files + "/real.txt");
    std::filesystem::create_symlink(real, files + "/link.txt");
    wait.handleURL(url("wait", s, {files + "/link.txt"}));
    // The request named link.txt but the close names real.txt, so the two match only if the
    // requested path was resolved first.
    wait.fileClosed(real);
    EXPECT_FALSE(std::filesystem::exists(s));
}

TEST_F(WaitFixture, TwoWaitsOnOneSentinelShareTheirFilesAndTerminationReleasesAll)
{
    const std::string s = sentinel(), t = sentinel("tamb-wait.other"), a = makeFile(files + "/a"), b = makeFile(files + "/b");
    wait.handleURL(url("wait", s, {a}));
    wait.handleURL(url("wait", s, {b}));
    // `a` is now in two waits, one for each sentinel.
    wait.handleURL(url("wait", t, {a}));
    // The second request added to the first instead of replacing it: {a} and then {b} make two
    // files.
    EXPECT_EQ(wait.pending().at(s).size(), 2u);
    wait.releaseAll();
    EXPECT_FALSE(std::filesystem::exists(s));
    EXPECT_FALSE(std::filesystem::exists(t));
    EXPECT_TRUE(wait.pending().empty());
}

TEST_F(WaitFixture, RequestsThatAreRefused)
{
    const std::string s = sentinel(), a = makeFile(files + "/a");
    // The name has the right form and the file exists, so only its folder is wrong.
    const std::string outside = makeFile(files + "/tamb-wait.outside");
    std::filesystem::create_directory(runtime + "/tamb-wait.folder");
    // The link sits in the right folder under a right name and points to a real sentinel, so only
    // its being a link can get it refused.
    std::filesystem::create_symlink(s, runtime + "/tamb-wait.link");
    const std::string wrongName = sentinel("other.abc");
    const std::string unreadable = makeFile(files + "/secret");
    ::chmod(unreadable.c_str(), 0);
    // Root can read a file whose mode is 0, so the unreadable case is tried only where the mode
    // really stops this user.
    const bool rootReadsAnything = ::access(unreadable.c_str(), R_OK) == 0;
    const std::pair<std::string, const char *> rows[] = {
        {url("open", s, {a}), "another host"},
        {"tamb://?s=" + encodeBase64URLString(s) + "&f=" + encodeBase64URLString(a), "no host"},
        {"tamb://wait", "no query"},
        {url("wait", wrongName, {a}), "sentinel not named tamb-wait.*"},
        {url("wait", runtime + "/tamb-wait.folder", {a}), "sentinel is a folder"},
        {url("wait", runtime + "/tamb-wait.link", {a}), "sentinel is a link"},
        {url("wait", outside, {a}), "sentinel outside the runtime folder"},
        {url("wait", runtime + "/tamb-wait.missing", {a}), "no sentinel file"},
        {url("wait", s, {files + "/gone/missing"}), "only a missing file in a missing folder"},
        {url("wait", s, {files + "/new/"}), "only a missing folder"},
        {url("wait", s, {"relative/path"}), "only a relative path"},
        {"tamb://wait?s=" + encodeBase64URLString(s) + "&f=%%%", "only an undecodable file"},
        {"tamb://wait?s=***&f=" + encodeBase64URLString(a), "undecodable sentinel"},
    };
    // Inside the loop `url` is the row's text and hides the fixture's function of that name.
    for (const auto &[url, why] : rows) {
        EXPECT_TRUE(wait.handleURL(url).empty()) << why;
        EXPECT_TRUE(wait.pending().empty()) << why;
    }
    if (!rootReadsAnything) {
        EXPECT_TRUE(wait.handleURL(url("wait", s, {unreadable})).empty()) << "an unreadable file";
    }
    // `opened` is never cleared, so this one check covers every request above.
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(std::filesystem::exists(outside)) << "a sentinel that is refused is never touched";
    EXPECT_FALSE(std::filesystem::exists(s)) << "with no file to wait for, the command is released";
    // Releasing the command deleted `s`, and the request below needs a sentinel that exists.
    makeFile(s);

    // "s" given twice: the first counts.
    const std::string second = sentinel("tamb-wait.second");
    wait.handleURL("tamb://wait?s=" + encodeBase64URLString(s) + "&s=" + encodeBase64URLString(second) + "&f=" +
                   encodeBase64URLString(a));
    EXPECT_TRUE(wait.pending().contains(s));
    EXPECT_FALSE(wait.pending().contains(second));
}

TEST(OpenFilesTracker, ReportsTheFilesThatStopBeingShown)
{
    std::vector<std::string> closed;
    OpenFilesTracker tracker([&](const std::string &path) { closed.push_back(path); });
    tracker.update({"/a", "/b"});
    // update takes the whole set now shown and reports what has dropped out of it. From {a, b} to
    // {b, c} only /a is reported: /b stays and /c is new.
    tracker.update({"/b", "/c"});
    EXPECT_EQ(closed, (std::vector<std::string>{"/a"}));
    tracker.closeAll();
    // closeAll reports what the last update left shown, /b and /c, and does not repeat /a.
    EXPECT_EQ(closed, (std::vector<std::string>{"/a", "/b", "/c"}));
}

TEST(ShellScript, QuotesItsPathsSoNothingRunsAsCode)
{
    // Nothing can be escaped within single quotes, so the quote is closed, an escaped ' is added
    // and the quoting opens again: 'a' then \' then 'b'.
    EXPECT_EQ(shellQuoted("a'b"), "'a'\\''b'");
    const std::string folder = testing::makeTemporaryFolder("script");
    // The script runs with `folder` as its working directory, so any "touch pwned" that got
    // executed would leave its file here.
    const std::string marker = folder + "/pwned";
    // An application path built to break out of naive quoting.
    // (The marker is made relative to the working folder, so the path has no further "/".)
    const std::string hostile = folder + "/app'$(touch pwned)'\"`touch pwned`\"";
    const std::string bin = folder + "/bin";
    const std::string runtime = folder + "/run $(touch pwned)";
    std::filesystem::create_directories(runtime);
    std::string installed;
    // A returned text is the reason for failure, so an empty optional means the script was
    // written. `bin` does not exist yet and has to be made by the install.
    ASSERT_FALSE(installShellScript(bin, makeShellScript(hostile), hostile, &installed));
    struct stat info {};
    ASSERT_EQ(::stat(installed.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);

    // The application at that strange path names its runtime folder (a
    // strange one too) and records what it was given. It ends the wait by
    // deleting the sentinel, as the application does.
    std::ofstream(hostile) << "#!/bin/sh\nif [ \"$1\" = --runtime-folder ]; then printf '%s\\n' " << shellQuoted(runtime)
                           << "; exit 0; fi\nprintf '%s\\n' \"$@\" > " << shellQuoted(folder + "/args") << "\nrm -f "
                           << shellQuoted(runtime) << "/tamb-wait.*\n";
    ::chmod(hostile.c_str(), 0755);
    // "-w" comes after the file on purpose: options are accepted there too. The space in "one
    // file" shows that an argument stays whole.
    Result<CapturedRun> run = runAndCaptureBlocking(commandIn(folder, {installed, "one file", "-w"}));
    ASSERT_TRUE(run);
    EXPECT_FALSE(std::filesystem::exists(marker));
    std::ifstream arguments(folder + "/args");
    std::string line;
    std::getline(arguments, line);
    EXPECT_EQ(line, "--detach");
    std::getline(arguments, line);
    EXPECT_TRUE(line.starts_with("tamb://wait?s=")) << line;
    // The command was given a relative name, but the URL carries the full path under the working
    // directory.
    EXPECT_NE(line.find("&f=" + encodeBase64URLString(folder + "/one file")), std::string::npos) << line;
}

// The command's wait as the application's end decides it: released (the
// sentinel deleted, then the lock let go) it returns 0; when the process
// that holds the lock ends with the sentinel still there, it returns 1 at
// once and says so, rather than polling for ever.
TEST(ShellScript, AWaitEndsWithAMessageWhenTheTambHoldingItIsGone)
{
    struct Row {
        const char *how;
        // What the stand-in application's holder does once it holds the lock.
        const char *then;
        int status;
        bool says;
    };
    // In both rows the lock is held by a background subshell through descriptor 9 and goes when
    // that subshell ends. The rows differ only in whether the sentinel is deleted first. The half
    // second leaves the command time to begin waiting.
    const Row rows[] = {
        {"released", "sleep 0.5; rm -f \"$sentinel\"", 0, false},
        {"gone", "sleep 0.5", 1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.how);
        const std::string folder = testing::makeTemporaryFolder("ended");
        const std::string runtime = folder + "/run", app = folder + "/app";
        std::filesystem::create_directories(runtime);
        std::ofstream(folder + "/notes.txt") << "x";
        std::string installed;
        ASSERT_FALSE(installShellScript(folder + "/bin", makeShellScript(app), app, &installed));
        // The stand-in takes the wait as the application does: a process of
        // its own holds the sentinel's lock, and the request returns once it
        // does.
        std::ofstream(app) << "#!/bin/sh\nif [ \"$1\" = --runtime-folder ]; then printf '%s\\n' " << shellQuoted(runtime)
                           << "; exit 0; fi\nsentinel=$(ls " << shellQuoted(runtime) << "/tamb-wait.*)\n"
                           << "( exec 9<\"$sentinel\"; flock -x 9; touch " << shellQuoted(folder + "/held") << "; " << row.then
                           << " ) >/dev/null 2>&1 &\nwhile [ ! -e " << shellQuoted(folder + "/held") << " ]; do sleep 0.02; done\n";
        ::chmod(app.c_str(), 0755);
        const SpawnRequest request = commandIn(folder, {installed, "-w", "notes.txt"});
        CaptureOptions options;
        options.timeout = std::chrono::seconds(10);
        const auto started = std::chrono::steady_clock::now();
        Result<CapturedRun> run = runAndCaptureBlocking(request, options);
        ASSERT_TRUE(run);
        EXPECT_FALSE(run->timedOut);
        // The holder ends after about half a second, so three seconds allows for a slow machine
        // and still fails a command that goes on polling until the ten-second timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        EXPECT_EQ(run->status.code, row.status) << run->standardError;
        EXPECT_EQ(run->standardError.find("Tamb ended before the file was closed") != std::string::npos, row.says)
            << run->standardError;
        // In the "gone" row the holder leaves the sentinel behind, so the command has to remove it
        // itself.
        EXPECT_TRUE(std::filesystem::is_empty(runtime)) << "no sentinel is left";
    }
}

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

TEST(DesktopEntry, ExecArgumentsArePassedThroughAsOneArgument)
{
    struct Row {
        std::string argument, expected;
    };
    // An Exec value is unescaped twice, first as a string and then as a quoted argument, so $ is
    // written with two backslashes: \\$ becomes \$ and then $. A percent sign starts a field code
    // and is doubled, which by itself needs no quotes.
    const Row rows[] = {
        {"/usr/bin/tamb", "/usr/bin/tamb"},
        {"/opt/my app/tamb", "\"/opt/my app/tamb\""},
        {"/opt/a$b/tamb", "\"/opt/a\\\\$b/tamb\""},
        {"/opt/100%/tamb", "/opt/100%%/tamb"},
        {"/opt/\"q\"/tamb", "\"/opt/\\\\\"q\\\\\"/tamb\""},
    };
    for (const Row &row : rows) EXPECT_EQ(desktopExecQuoted(row.argument), row.expected) << row.argument;
    const std::string entry = makeDesktopEntry("/opt/my app/tamb");
    // %U must stay outside the quotes to be seen as a field code and replaced by the URLs.
    EXPECT_NE(entry.find("Exec=\"/opt/my app/tamb\" %U\n"), std::string::npos);
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/tamb;"), std::string::npos);
}

TEST(DesktopEntry, TheBinaryInstallsTheCommandAndTheEntryForTheUser)
{
    const std::string home = testing::makeTemporaryFolder("home");
    SpawnRequest request;
    request.executable = testing::binaryDir() + "/bin/tamb";
    request.arguments = {"--install-command"};
    request.environment = currentEnvironment();
    // HOME and XDG_DATA_HOME both point into the temporary folder, so the real install never
    // touches the files of the user running the tests.
    request.environment["HOME"] = home;
    request.environment["XDG_DATA_HOME"] = home + "/data";
    request.environment["PATH"] = "/nonexistent"; // no xdg-mime: the entry alone must do
    Result<CapturedRun> run = runAndCaptureBlocking(request);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status.code, 0) << run->standardError;
    EXPECT_TRUE(run->standardOutput.starts_with(std::string(shellCommandInstalled))) << run->standardOutput;
    struct stat info {};
    ASSERT_EQ(::stat((home + "/.local/bin/tamb").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_TRUE(std::filesystem::exists(home + "/data/applications/org.tamb.Tamb.desktop"));
}

TEST(ShellScript, TheCommandReplacesOnlyAnEarlierCommand)
{
    const std::string folder = testing::makeTemporaryFolder("install");
    const std::string bin = folder + "/bin", command = bin + "/tamb";
    const std::string executable = folder + "/tamb-binary";
    // The literal is split because a hex escape takes every hex digit that follows it, and the E
    // of ELF is one.
    std::ofstream(executable) << "\x7f" "ELF the application itself";
    std::filesystem::create_directories(bin);
    const auto contents = [](const std::string &path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // Free: written. An earlier command: replaced.
    ASSERT_FALSE(installShellScript(bin, makeShellScript(executable), executable));
    ASSERT_FALSE(installShellScript(bin, makeShellScript(executable + "2"), executable));
    // Only the second script names "tamb-binary2", so finding it proves that the first was
    // overwritten.
    EXPECT_NE(contents(command).find("tamb-binary2"), std::string::npos);

    // The application itself, installed as `tamb` (or reached through a
    // link there): left alone, or the command would run itself for ever.
    std::filesystem::remove(command);
    std::filesystem::copy_file(executable, command);
    const std::string binary = contents(command);
    // Here the script would start `command`, the very file it is to be written to.
    std::optional<std::string> itself = installShellScript(bin, makeShellScript(command), command);
    ASSERT_TRUE(itself);
    EXPECT_EQ(*itself, command + " is Tamb itself; the command was not written over it.");
    EXPECT_EQ(contents(command), binary);
    std::filesystem::remove(command);
    std::filesystem::create_symlink(executable, command);
    // The link leads to the executable passed in, so the installer has to look at where the path
    // leads and not only compare names.
    EXPECT_TRUE(installShellScript(bin, makeShellScript(executable), executable));
    // is_symlink looks at the link and not its target, so this shows the link was not replaced by
    // a script.
    EXPECT_TRUE(std::filesystem::is_symlink(command));

    // Anybody else's file: left alone too.
    std::filesystem::remove(command);
    // This is a working shell script too, so being a script is not enough to pass for an earlier
    // command.
    std::ofstream(command) << "#!/bin/sh\necho mine\n";
    std::optional<std::string> foreign = installShellScript(bin, makeShellScript(executable), executable);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(*foreign, command + " exists and is not Tamb\u2019s command; it was left as it is.");
    EXPECT_EQ(contents(command), "#!/bin/sh\necho mine\n");
}

TEST(DesktopEntry, TheInstalledEntryIsTheCheckedInOne)
{
    std::ifstream in(testing::sourceDir() + "/Tamb/shell/resources/org.tamb.Tamb.desktop");
    std::string checkedIn(std::istreambuf_iterator<char>(in), {});
    // Must stop the test if it fails: without a match, the replace below would be given npos and
    // throw.
    ASSERT_NE(checkedIn.find("\nExec=tamb %U\n"), std::string::npos) << checkedIn;
    std::string expected = checkedIn;
    // "Exec=tamb " is ten characters with its space, so only the program is swapped and %U stays.
    // The comparison then holds every other line of the entry to the checked-in text.
    expected.replace(expected.find("Exec=tamb "), 10, "Exec=\"/opt/my app/tamb\" ");
    EXPECT_EQ(makeDesktopEntry("/opt/my app/tamb"), expected);
}

} // namespace
} // namespace tamb::shell
