// The real tamb under an X server of its own, with a private home, on the
// paths where a user's work used to be lost or a caller left hanging:
// typing that never pauses before a crash, an untitled window across a
// launch with a path, `tamb -w` when Tamb is killed, several paths at
// once, and a chat's reply streaming when Tamb is killed.

#include "foundation/AtomicFile.h"
#include "shell/tests/TambOnDisplay.h"

#include "shell/CLIWait.h"

#include <poll.h>
#include <sys/syscall.h>

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::recordedInput;
using on_display::reportedDigest;
using on_display::kTestOnly;
using on_display::TambOnDisplay;
using on_display::waitFor;

JSONValue storedDefaults(const TambOnDisplay &session)
{
    std::ifstream in(session.config + "/org.tamb.Tamb/defaults.json");
    return JSONValue::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::vector<std::string> openWorkspaces(const JSONValue &defaults)
{
    std::vector<std::string> keys;
    if (const JSONValue *list = defaults.find("openWorkspaces"); list && list->asArray())
        for (const JSONValue &key : *list->asArray()) keys.push_back(key.asString().value_or(""));
    return keys;
}

// The unsaved text stored for the tab of `path` (none: a tab of no file)
// in the workspace record `key`; nothing without one.
std::optional<std::string> unsavedTextOf(const JSONValue &defaults, const std::string &key, const std::optional<std::string> &path)
{
    const JSONValue *states = defaults.find("workspaceStates");
    const JSONValue *state = states ? states->find(key) : nullptr;
    const JSONValue *groups = state ? state->find("groups") : nullptr;
    if (!groups || !groups->asArray()) return std::nullopt;
    for (const JSONValue &group : *groups->asArray())
        if (const JSONValue *tabs = group.find("openTabs"); tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray())
                if (tab.string("path") == path) return tab.string("unsaved");
    return std::nullopt;
}

const JSONValue *windowTitled(const JSONValue &windows, const std::string &title)
{
    for (const JSONValue &window : *windows.asArray())
        if (window.string("title") == title) return &window;
    return nullptr;
}

std::vector<std::string> tabTitles(const JSONValue &window)
{
    std::vector<std::string> titles;
    if (const JSONValue *tabs = window.find("tabs"); tabs && tabs->asArray())
        for (const JSONValue &tab : *tabs->asArray()) titles.push_back(tab.string("title").value_or(""));
    return titles;
}

bool anyTabModified(const JSONValue &window)
{
    if (const JSONValue *tabs = window.find("tabs"); tabs && tabs->asArray())
        for (const JSONValue &tab : *tabs->asArray())
            if (tab.boolean("modified").value_or(false)) return true;
    return false;
}

bool settled(const JSONValue &window) { return window.boolean("restoring") == false; }

// Waits until the instance's windows are as `done` wants them; the last
// list it reported.
std::optional<JSONValue> windowsOnceTheyAre(const TambOnDisplay &session, const std::function<bool(const JSONValue &)> &done,
                                            std::chrono::milliseconds timeout = 20s)
{
    std::optional<JSONValue> last;
    waitFor([&] { return (last = session.windows()) && done(*last); }, timeout);
    return last && done(*last) ? last : std::nullopt;
}

// Gives the front window the keyboard and clicks into its editor, below
// the text, so the caret goes to the end of it.
bool clickIntoEditor(TambOnDisplay &session)
{
    const std::string id = session.windowWithTheKeys();
    if (id.empty()) return false;
    session.xdotool({"mousemove", "--window", id, "600", "300", "click", "1"});
    return true;
}

// A key every 0.4 s for 15 s, into a file of a folder, then SIGKILL: the
// keys of all but the last 2 s are on disk, and back, unsaved, after a
// relaunch, where the editor holds exactly that text.
TEST(TambUnderX, KeysTypedWithoutAPauseAreOnDiskAllButTheLastTwoSecondsAndBackAfterAKill)
{
    TambOnDisplay session("steady-typing");
    const std::string project = fs::canonical(session.project).string(), file = project + "/notes.txt";
    std::ofstream(file) << "";
    ASSERT_TRUE(session.start({}, kTestOnly, std::vector<std::string>{"--folder", project, file}));
    const std::string title = "project \u2013 notes.txt";
    ASSERT_TRUE(windowsOnceTheyAre(session, [&](const JSONValue &list) {
        const JSONValue *window = windowTitled(list, title);
        return window && settled(*window);
    })) << "the file is open in its folder's window";
    ASSERT_TRUE(clickIntoEditor(session));

    const std::string keys = "abcdefghijklmnopqrstuvwxyz0123456789ab";
    std::vector<std::chrono::steady_clock::time_point> sentAt;
    const auto start = std::chrono::steady_clock::now();
    for (size_t index = 0; index < keys.size(); ++index) {
        std::this_thread::sleep_until(start + index * 400ms);
        session.xdotool({"key", std::string(1, keys[index])});
        sentAt.push_back(std::chrono::steady_clock::now());
    }
    std::this_thread::sleep_until(start + 15s);
    const auto killedAt = std::chrono::steady_clock::now();
    session.kill();

    size_t due = 0;
    for (const auto &sent : sentAt) due += sent <= killedAt - 2s;
    ASSERT_GE(due, 30u);
    const std::optional<std::string> stored = unsavedTextOf(storedDefaults(session), project, file);
    ASSERT_TRUE(stored) << storedDefaults(session).serialize();
    EXPECT_EQ(*stored, keys.substr(0, stored->size())) << "the keys in the order typed";
    EXPECT_GE(stored->size(), due) << "every key typed up to 2 s before the kill is on disk";

    // A bare launch brings the window back with the text unsaved; a key
    // typed at its end and an orderly quit store both.
    session.request.arguments = {};
    ASSERT_TRUE(session.relaunch());
    ASSERT_TRUE(windowsOnceTheyAre(session, [&](const JSONValue &list) {
        const JSONValue *window = windowTitled(list, title);
        return window && settled(*window) && anyTabModified(*window);
    })) << "the tab is back, unsaved";
    ASSERT_TRUE(clickIntoEditor(session));
    session.xdotool({"key", "Z"});
    std::this_thread::sleep_for(300ms);
    session.quit();
    EXPECT_EQ(unsavedTextOf(storedDefaults(session), project, file), *stored + "Z") << "the editor held the stored text";
}

// A file edited, then appended to by another program (the tab says its
// file changed on disk), then the edit undone: the tab holds the text the
// file had before, which is not the file's any more, and still says so.
// That text is stored as edits are, so a crash (SIGKILL) loses nothing:
// the relaunch brings the tab back holding it, the file as the other
// program wrote it.
TEST(TambUnderX, ATextUndoneUnderAnotherProgramsChangeIsStoredAndBackAfterAKill)
{
    TambOnDisplay session("undone-under-a-change");
    const std::string project = fs::canonical(session.project).string(), file = project + "/notes.txt";
    const std::string before = "the file's text\n", theirs = before + "their line\n";
    std::ofstream(file) << before;
    ASSERT_TRUE(session.start({}, kTestOnly, std::vector<std::string>{"--folder", project, file}));
    const std::string title = "project \u2013 notes.txt";
    const auto conflicted = [&](const JSONValue &list) {
        const JSONValue *window = list.asArray() && !list.asArray()->empty() ? &list.asArray()->front() : nullptr;
        const JSONValue *tabs = window ? window->find("tabs") : nullptr;
        if (tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray())
                if (tab.boolean("conflict").value_or(false) && tab.boolean("modified").value_or(false)) return true;
        return false;
    };
    ASSERT_TRUE(windowsOnceTheyAre(session, [&](const JSONValue &list) {
        const JSONValue *window = windowTitled(list, title);
        return window && settled(*window);
    })) << "the file is open in its folder's window";
    ASSERT_TRUE(clickIntoEditor(session));
    session.xdotool({"key", "ctrl+End"});
    session.xdotool({"type", "--delay", "60", "xi "});
    ASSERT_TRUE(windowsOnceTheyAre(session, [&](const JSONValue &list) {
        const JSONValue *window = windowTitled(list, title);
        return window && anyTabModified(*window);
    })) << "the keys did not edit the file";
    // Undone in part (the space), then the file changes under the rest.
    session.xdotool({"key", "ctrl+z"});
    std::this_thread::sleep_for(300ms);
    std::ofstream(file, std::ios::app) << "their line\n";
    ASSERT_TRUE(windowsOnceTheyAre(session, conflicted, 30s)) << "the tab never said its file changed on disk";
    session.xdotool({"key", "ctrl+z"});
    ASSERT_TRUE(windowsOnceTheyAre(session, conflicted)) << "the undo made the tab the file's";
    // Another file in front of it (as a second `tamb` opens it), typed into.
    std::ofstream(project + "/other.txt") << "other\n";
    ASSERT_TRUE(session.openInRunningTamb(project + "/other.txt"));
    const std::string otherTitle = "project \u2013 other.txt";
    ASSERT_TRUE(windowsOnceTheyAre(session, [&](const JSONValue &list) { return windowTitled(list, otherTitle) != nullptr; }))
        << "other.txt did not come to the front";
    ASSERT_TRUE(clickIntoEditor(session));
    session.xdotool({"type", "--delay", "60", "mu "});
    // Undone, the first tab's text still differs from the file: it is stored
    // as edits are, by the time typing is.
    EXPECT_TRUE(waitFor([&] { return unsavedTextOf(storedDefaults(session), project, file) == before; }, 20s))
        << "the tab's text is not in the store: " << storedDefaults(session).serialize();
    session.kill();

    session.request.arguments = {};
    ASSERT_TRUE(session.relaunch());
    EXPECT_TRUE(windowsOnceTheyAre(session, [&](const JSONValue &list) {
        const JSONValue *window = list.asArray() && !list.asArray()->empty() ? &list.asArray()->front() : nullptr;
        return window && settled(*window) && anyTabModified(*window);
    })) << "the tab is not back holding its text: " << (session.windows() ? session.windows()->serialize() : std::string());
    session.quit();
    EXPECT_EQ(unsavedTextOf(storedDefaults(session), project, file), std::optional<std::string>(before)) << "lost at the quit";
    EXPECT_EQ(readFile(file).valueOr("<none>"), theirs) << "a launch wrote the file";
}

// How Tamb ends after another program deleted an open file.
enum class EndAfterDeletion { CtrlQ, Crash };

struct DeletedFileUnderX : ::testing::TestWithParam<EndAfterDeletion> {};

// A file open without an edit, deleted by another program: once the window
// counts the tab as the file's only copy, Tamb ends (Ctrl+Q, which asks
// nothing, or a crash); the text is in the store, and a relaunch brings
// the tab back holding it, without writing the file.
TEST_P(DeletedFileUnderX, TheTabOfADeletedFileKeepsItsTextThroughTheEndAndARelaunch)
{
    const bool crash = GetParam() == EndAfterDeletion::Crash;
    TambOnDisplay session(crash ? "deleted-crash" : "deleted-quit");
    const std::string project = fs::canonical(session.project).string(), file = project + "/notes.txt";
    const std::string text = "kept only here\n";
    std::ofstream(file) << text;
    ASSERT_TRUE(session.start({}, kTestOnly, std::vector<std::string>{"--folder", project, file}));
    const std::string title = "project \u2013 notes.txt";
    ASSERT_TRUE(windowsOnceTheyAre(session, [&](const JSONValue &list) {
        const JSONValue *window = windowTitled(list, title);
        return window && settled(*window) && !anyTabModified(*window);
    })) << "the file is open in its folder's window";
    fs::remove(file);
    ASSERT_TRUE(windowsOnceTheyAre(session, [&](const JSONValue &list) {
        const JSONValue *window = windowTitled(list, title);
        return window && anyTabModified(*window);
    }, 30s)) << "the window never counted the tab as the file's only copy";
    if (crash) {
        // Stored as soon as typing would be: then SIGKILL.
        EXPECT_TRUE(waitFor([&] { return unsavedTextOf(storedDefaults(session), project, file) == text; }, 20s))
            << storedDefaults(session).serialize();
        session.kill();
    } else {
        session.xdotool({"key", "--clearmodifiers", "ctrl+q"});
        EXPECT_TRUE(waitFor([&] { return !session.windows().has_value(); }, 20s)) << "Ctrl+Q did not end Tamb";
        session.quit();
    }
    EXPECT_EQ(unsavedTextOf(storedDefaults(session), project, file), std::optional<std::string>(text))
        << storedDefaults(session).serialize();

    session.request.arguments = {};
    ASSERT_TRUE(session.relaunch());
    EXPECT_TRUE(windowsOnceTheyAre(session, [&](const JSONValue &list) {
        const JSONValue *window = windowTitled(list, title);
        return window && settled(*window) && anyTabModified(*window);
    })) << "the tab is not back as the file's only copy: " << (session.windows() ? session.windows()->serialize() : std::string());
    session.quit();
    EXPECT_EQ(unsavedTextOf(storedDefaults(session), project, file), std::optional<std::string>(text)) << "lost at the second quit";
    EXPECT_FALSE(fs::exists(file)) << "the relaunch wrote the file";
}

INSTANTIATE_TEST_SUITE_P(Ends, DeletedFileUnderX, ::testing::Values(EndAfterDeletion::CtrlQ, EndAfterDeletion::Crash),
                         [](const ::testing::TestParamInfo<EndAfterDeletion> &info) {
                             return std::string(info.param == EndAfterDeletion::CtrlQ ? "CtrlQ" : "Crash");
                         });

// An untitled window with text, a quit, a launch with a folder (which
// shows the folder, not the saved session), a quit and a bare launch: the
// untitled window is back with its text, nothing purged.
TEST(TambUnderX, AnUntitledWindowKeepsItsTextThroughALaunchWithAPath)
{
    TambOnDisplay session("untitled-kept");
    const std::string other = session.root + "/proj2";
    fs::create_directories(other);
    const std::string folder = fs::canonical(other).string();
    ASSERT_TRUE(session.start({}, kTestOnly, std::vector<std::string>{}));
    ASSERT_TRUE(windowsOnceTheyAre(session, [](const JSONValue &list) { return list.asArray()->size() == 1 && settled((*list.asArray())[0]); }));
    ASSERT_TRUE(clickIntoEditor(session));
    session.xdotool({"type", "--delay", "20", "kept words"});
    ASSERT_TRUE(windowsOnceTheyAre(session, [](const JSONValue &list) { return anyTabModified((*list.asArray())[0]); }));
    session.quit();
    const std::vector<std::string> first = openWorkspaces(storedDefaults(session));
    ASSERT_EQ(first.size(), 1u);
    const std::string untitled = first.front();
    ASSERT_TRUE(untitled.starts_with("untitled:")) << untitled;
    ASSERT_EQ(unsavedTextOf(storedDefaults(session), untitled, std::nullopt), "kept words");

    session.request.arguments = {folder};
    ASSERT_TRUE(session.relaunch());
    ASSERT_TRUE(windowsOnceTheyAre(session, [&](const JSONValue &list) {
        return list.asArray()->size() == 1 && (*list.asArray())[0].string("root") == folder && settled((*list.asArray())[0]);
    })) << "the folder's window alone";
    session.quit();
    const std::vector<std::string> second = openWorkspaces(storedDefaults(session));
    EXPECT_NE(std::find(second.begin(), second.end(), untitled), second.end()) << "the untitled window is still listed";

    session.request.arguments = {};
    ASSERT_TRUE(session.relaunch());
    std::optional<JSONValue> windows = windowsOnceTheyAre(session, [](const JSONValue &list) {
        for (const JSONValue &window : *list.asArray())
            if (window.find("root")->isNull() && settled(window) && anyTabModified(window)) return true;
        return false;
    });
    EXPECT_TRUE(windows) << "the untitled window is back with its unsaved text: "
                         << (session.windows() ? session.windows()->serialize() : std::string()) << "\n"
                         << storedDefaults(session).serialize();
    EXPECT_EQ(unsavedTextOf(storedDefaults(session), untitled, std::nullopt), "kept words");
    session.quit();
}

// The shell command `tamb` installed (as its menu entry does) beside the
// session: `script` is its path.
void installTheShellCommand(const TambOnDisplay &session, std::string &script)
{
    const std::string binary = testing::binaryDir() + "/bin/tamb";
    ASSERT_FALSE(installShellScript(session.root + "/command", makeShellScript(binary), binary, &script));
}

// `tamb -w message.txt` through the installed command `script`, run from
// `folder` as git runs its editor, its standard error into `errors` (or
// nowhere).
Result<SpawnedProcess> startWaitingCommand(const TambOnDisplay &session, const std::string &script, const std::string &folder,
                                           const std::string &errors = {})
{
    const int errorFile = errors.empty() ? -1 : ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (!errors.empty() && errorFile < 0) return Error("cannot write " + errors, errno);
    SpawnRequest request;
    request.executable = "/bin/sh";
    request.arguments = {script, "-w", "message.txt"};
    request.environment = session.request.environment;
    request.workingDirectory = folder;
    request.stdoutMode = SpawnRequest::Stdio::Null;
    request.stderrMode = errorFile < 0 ? SpawnRequest::Stdio::Null : SpawnRequest::Stdio::Descriptor;
    request.stderrDescriptor = errorFile;
    Result<SpawnedProcess> waiting = spawnProcess(testing::endingWithTheTest(std::move(request)));
    if (errorFile >= 0) ::close(errorFile);
    return waiting;
}

// A later plain `tamb arguments…` run from `folder`, waited for (20 s at
// most) with what it said.
Result<CapturedRun> runTambFrom(const TambOnDisplay &session, std::vector<std::string> arguments, const std::string &folder)
{
    SpawnRequest request;
    request.executable = testing::binaryDir() + "/bin/tamb";
    request.arguments = std::move(arguments);
    request.environment = session.request.environment;
    request.workingDirectory = folder;
    CaptureOptions options;
    options.timeout = 20s;
    return runAndCaptureBlocking(testing::endingWithTheTest(std::move(request)), options);
}

// `tamb -w message.txt` as git's editor, and Tamb killed while the tab is
// open: the command returns within 5 s, non-zero, and says why; no
// sentinel is left for a later Tamb.
TEST(TambUnderX, AWaitingTambCommandEndsWithAMessageSoonAfterTambIsKilled)
{
    TambOnDisplay session("wait-killed");
    std::ofstream(session.project + "/message.txt") << "commit message\n";
    ASSERT_TRUE(session.start({}, kTestOnly));
    std::string script;
    ASSERT_NO_FATAL_FAILURE(installTheShellCommand(session, script));

    const std::string errors = session.root + "/wait.stderr";
    Result<SpawnedProcess> waiting = startWaitingCommand(session, script, session.project, errors);
    ASSERT_TRUE(waiting) << waiting.error().message;
    ASSERT_TRUE(windowsOnceTheyAre(session, [](const JSONValue &list) {
        for (const JSONValue &window : *list.asArray())
            for (const std::string &title : tabTitles(window))
                if (title == "message.txt") return true;
        return false;
    })) << "the file opened";
    EXPECT_FALSE(waitForExitBlocking(waiting->pid(), 1000ms)) << "the command waits while the tab is open";

    session.kill();
    std::optional<ExitStatus> ended = waitForExitBlocking(waiting->pid(), 5000ms);
    if (!ended) ::kill(waiting->pid(), SIGKILL), waitForExitBlocking(waiting->pid());
    ASSERT_TRUE(ended) << "the command returned within 5 s of the kill";
    EXPECT_TRUE(ended->exited && ended->code == 1) << "code " << ended->code << " signal " << ended->signal;
    std::ifstream in(errors);
    const std::string said(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(said.find("Tamb ended before the file was closed"), std::string::npos) << said;
    for (const auto &entry : fs::directory_iterator(session.run + "/org.tamb.Tamb"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(CLIWait::sentinelPrefix)) << "no sentinel is left";
}

// The text of the file at `path`; nothing while there is none.
std::optional<std::string> textOnDisk(const std::string &path)
{
    std::ifstream in(path);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A path not made yet, in a folder that exists, as `tamb -w` names it (git's
// editor on a new file) and as a plain `tamb` does: each opens as an empty
// document under its name; the first save makes the file, nothing typed, a
// later one writes what was typed, and closing the tab ends the wait with
// status 0. A path in a folder that does not exist is still named as
// ignored.
TEST(TambUnderX, APathNotMadeYetOpensAsANewDocumentThatItsFirstSaveWrites)
{
    TambOnDisplay session("new-file");
    const std::string loose = session.root + "/loose";
    fs::create_directories(loose);
    ASSERT_TRUE(session.start({}, kTestOnly));
    std::string script;
    ASSERT_NO_FATAL_FAILURE(installTheShellCommand(session, script));

    const std::string errors = session.root + "/wait.stderr";
    Result<SpawnedProcess> waiting = startWaitingCommand(session, script, loose, errors);
    ASSERT_TRUE(waiting) << waiting.error().message;
    const auto said = [&] { return textOnDisk(errors).value_or(""); };
    const auto shown = [&](const std::string &name) {
        return windowsOnceTheyAre(session, [&](const JSONValue &list) {
            for (const JSONValue &window : *list.asArray())
                for (const std::string &title : tabTitles(window))
                    if (title == name) return settled(window) && !anyTabModified(window);
            return false;
        });
    };
    ASSERT_TRUE(shown("message.txt")) << "the new file opened: " << said()
                                      << (session.windows() ? session.windows()->serialize() : std::string());
    EXPECT_FALSE(waitForExitBlocking(waiting->pid(), 1000ms)) << "the command waits while the tab is open: " << said();
    EXPECT_FALSE(fs::exists(loose + "/message.txt")) << "nothing is written before a save";

    // The first save makes the file, though nothing was typed.
    ASSERT_TRUE(clickIntoEditor(session));
    session.xdotool({"key", "--clearmodifiers", "ctrl+s"});
    EXPECT_TRUE(waitFor([&] { return textOnDisk(loose + "/message.txt") == ""; }, 10s)) << "an empty file on the first save";
    session.xdotool({"type", "--delay", "20", "first line"});
    session.xdotool({"key", "--clearmodifiers", "ctrl+s"});
    EXPECT_TRUE(waitFor([&] { return textOnDisk(loose + "/message.txt") == "first line"; }, 10s))
        << textOnDisk(loose + "/message.txt").value_or("<no file>");

    session.xdotool({"key", "--clearmodifiers", "ctrl+w"});
    std::optional<ExitStatus> released = waitForExitBlocking(waiting->pid(), 5000ms);
    if (!released) ::kill(waiting->pid(), SIGKILL), waitForExitBlocking(waiting->pid());
    ASSERT_TRUE(released) << "closing the tab releases the command";
    EXPECT_TRUE(released->exited && released->code == 0) << said();
    EXPECT_EQ(said(), "");

    // A plain `tamb` naming a new file and one in a folder not made yet.
    Result<CapturedRun> run = runTambFrom(session, {"notes.md", "gone/lost.md"}, loose);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status.code, 0) << run->standardError;
    EXPECT_EQ(run->standardError, "tamb: ignoring gone/lost.md: no such file or folder\n");
    EXPECT_TRUE(shown("notes.md")) << (session.windows() ? session.windows()->serialize() : std::string());
    EXPECT_FALSE(fs::exists(loose + "/notes.md"));
    EXPECT_FALSE(fs::exists(loose + "/gone"));
}

// What the new document holds when another program makes its file; the
// last, edited and behind another tab, is saved by Save All.
enum class NewDocument { Clean, Edited, EditedBehind };

struct MadeFileUnderX : ::testing::TestWithParam<NewDocument> {};

// The report of the tab titled `title` in any window; none without one.
const JSONValue *tabTitled(const JSONValue &windows, const std::string &title)
{
    for (const JSONValue &window : *windows.asArray())
        if (const JSONValue *tabs = window.find("tabs"); tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray())
                if (tab.string("title") == title) return &tab;
    return nullptr;
}

// A path of the window's folder with no file yet, opened by the launch as
// a new document; then another program (git bringing a file back, a build)
// makes the file there. A clean tab shows the file's text, saved, and a
// key typed and Ctrl+S write onto it; an edited one keeps the keys typed,
// is marked as changed on disk, and Ctrl+S asks before writing over the
// other program's file (it wrote over it unasked, and a clean tab showed
// an empty text as the file's).
TEST_P(MadeFileUnderX, AFileAnotherProgramMakesAtANewDocumentsPathIsReadOrAskedAbout)
{
    const bool behind = GetParam() == NewDocument::EditedBehind;
    const bool edited = GetParam() == NewDocument::Edited || behind;
    TambOnDisplay session(behind ? "made-behind" : edited ? "made-edited" : "made-clean");
    const std::string project = fs::canonical(session.project).string(), file = project + "/new.txt";
    std::ofstream(project + "/other.txt") << "other\n";
    ASSERT_TRUE(session.start({}, kTestOnly, std::vector<std::string>{"--folder", project, project + "/other.txt", file}));
    ASSERT_TRUE(windowsOnceTheyAre(session, [&](const JSONValue &list) {
        const JSONValue *tab = tabTitled(list, "new.txt");
        return tab && tab->boolean("shown").value_or(false) && tab->integer("length") == 0;
    })) << "the new document is open: " << (session.windows() ? session.windows()->serialize() : std::string());
    ASSERT_FALSE(fs::exists(file));
    if (edited) {
        ASSERT_TRUE(clickIntoEditor(session));
        session.xdotool({"type", "--delay", "20", "mine"});
        ASSERT_TRUE(windowsOnceTheyAre(session, [&](const JSONValue &list) {
            const JSONValue *tab = tabTitled(list, "new.txt");
            return tab && tab->string("digest") == reportedDigest("mine") && tab->boolean("modified").value_or(false);
        })) << "the keys are in the tab";
    }
    if (behind) {
        // The other file's tab in front, edited too: the new document is
        // behind it.
        session.xdotool({"key", "--clearmodifiers", "ctrl+1"});
        ASSERT_TRUE(windowsOnceTheyAre(session, [&](const JSONValue &list) {
            const JSONValue *tab = tabTitled(list, "other.txt");
            return tab && tab->boolean("shown").value_or(false);
        })) << "Ctrl+1 showed the other file";
        ASSERT_TRUE(clickIntoEditor(session));
        session.xdotool({"type", "--delay", "20", "x"});
        ASSERT_TRUE(windowsOnceTheyAre(session, [&](const JSONValue &list) {
            const JSONValue *tab = tabTitled(list, "other.txt");
            return tab && tab->boolean("modified").value_or(false);
        })) << "the key is in the other file's tab";
    }

    // As an editor or git writes: a new file renamed into place.
    const std::string theirs = "made by another program\n";
    std::ofstream(file + ".part") << theirs;
    fs::rename(file + ".part", file);
    if (behind) {
        // Save All while the new document is behind the other tab: the
        // other file is written, the new document's edits wait for the
        // question its own Save asks once it shows.
        session.xdotool({"key", "--clearmodifiers", "ctrl+alt+s"});
        const std::optional<JSONValue> saved = windowsOnceTheyAre(session, [&](const JSONValue &list) {
            const JSONValue *tab = tabTitled(list, "other.txt");
            return tab && !tab->boolean("modified").value_or(true);
        });
        EXPECT_TRUE(saved) << "Save All did not write the other file";
        const JSONValue *tab = saved ? tabTitled(*saved, "new.txt") : nullptr;
        EXPECT_TRUE(tab && tab->boolean("modified").value_or(false)) << "the new document was saved by Save All";
        EXPECT_EQ(textOnDisk(file), theirs) << "Save All wrote over the other program's file";
        session.xdotool({"key", "--clearmodifiers", "ctrl+2"});
    }
    std::optional<JSONValue> after = windowsOnceTheyAre(session, [&](const JSONValue &list) {
        const JSONValue *tab = tabTitled(list, "new.txt");
        if (!tab) return false;
        if (edited)
            return tab->string("digest") == reportedDigest("mine") && tab->boolean("modified").value_or(false) &&
                   tab->boolean("conflict").value_or(false);
        return tab->string("digest") == reportedDigest(theirs) && !tab->boolean("modified").value_or(true);
    }, 30s);
    ASSERT_TRUE(after) << (edited ? "the edited tab was not marked as changed on disk: " : "the clean tab did not read the file made: ")
                       << (session.windows() ? session.windows()->serialize() : std::string());

    ASSERT_TRUE(clickIntoEditor(session));
    if (!edited) session.xdotool({"type", "--delay", "20", "!"});
    session.xdotool({"key", "--clearmodifiers", "ctrl+s"});
    if (edited) {
        EXPECT_TRUE(waitFor(
            [&] {
                const std::optional<JSONValue> report = session.report();
                const JSONValue *alerts = report ? report->find("alerts") : nullptr;
                return alerts && alerts->asArray() && !alerts->asArray()->empty() &&
                       alerts->asArray()->front().string("text").value_or("").find("changed on disk") != std::string::npos;
            },
            20s))
            << "Ctrl+S did not ask: " << (session.report() ? session.report()->serialize() : std::string());
        session.xdotool({"key", "Escape"});
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(textOnDisk(file), theirs) << "the other program's file was written over";
    } else {
        EXPECT_TRUE(waitFor([&] { return textOnDisk(file) == theirs + "!"; }, 20s)) << textOnDisk(file).value_or("<no file>");
    }
    session.quit();
}

INSTANTIATE_TEST_SUITE_P(Tabs, MadeFileUnderX, ::testing::Values(NewDocument::Clean, NewDocument::Edited, NewDocument::EditedBehind),
                         [](const ::testing::TestParamInfo<NewDocument> &info) {
                             return std::string(info.param == NewDocument::Clean    ? "Clean"
                                                : info.param == NewDocument::Edited ? "Edited"
                                                                                    : "EditedBehind");
                         });

// `tamb -w message.txt` (git's editor) starting Tamb, and Tamb killed while
// the tab is open, twice; launches with a path between bare ones: the next
// bare launch shows neither the waited file nor an empty window per crash,
// and windows that held nothing unsaved are not carried from launch to
// launch, so the saved list does not grow.
TEST(TambUnderX, WindowsOfAWaitedFileOrOfNothingUnsavedDoNotPileUpAcrossLaunches)
{
    TambOnDisplay session("no-pile-up");
    const std::string loose = session.root + "/loose";
    fs::create_directories(loose);
    std::ofstream(loose + "/message.txt") << "commit message\n";
    std::ofstream(loose + "/a.txt") << "a\n";
    // A first run leaves an empty window listed.
    ASSERT_TRUE(session.start({}, kTestOnly, std::vector<std::string>{}));
    session.quit();
    ASSERT_EQ(openWorkspaces(storedDefaults(session)).size(), 1u);
    std::string script;
    ASSERT_NO_FATAL_FAILURE(installTheShellCommand(session, script));

    const auto showsMessage = [](const JSONValue &list) {
        for (const JSONValue &window : *list.asArray())
            for (const std::string &title : tabTitles(window))
                if (title == "message.txt") return true;
        return false;
    };
    std::vector<std::string> listed = openWorkspaces(storedDefaults(session));
    for (int crash = 1; crash <= 2; ++crash) {
        SCOPED_TRACE(crash);
        Result<SpawnedProcess> waiting = startWaitingCommand(session, script, loose);
        ASSERT_TRUE(waiting) << waiting.error().message;
        ASSERT_TRUE(windowsOnceTheyAre(session, showsMessage)) << "the command started Tamb with the file";
        // Once the window list names the new window, with a record for
        // each of its windows: what a crash finds on disk.
        ASSERT_TRUE(waitFor(
            [&] {
                const JSONValue defaults = storedDefaults(session);
                const std::vector<std::string> now = openWorkspaces(defaults);
                const JSONValue *states = defaults.find("workspaceStates");
                for (const std::string &key : now)
                    if (!states || !states->find(key)) return false;
                return now != listed && !now.empty() && (listed = now, true);
            },
            10s));
        const std::optional<JSONValue> report = session.report();
        ASSERT_TRUE(report && report->integer("pid"));
        ::kill(pid_t(*report->integer("pid")), SIGKILL);
        std::optional<ExitStatus> ended = waitForExitBlocking(waiting->pid(), 10000ms);
        if (!ended) ::kill(waiting->pid(), SIGKILL), waitForExitBlocking(waiting->pid());
        ASSERT_TRUE(ended) << "the command saw Tamb end";
        ASSERT_TRUE(waitFor([&] { return !session.report(); }, 10s)) << "Tamb is gone";
    }

    session.request.arguments = {};
    ASSERT_TRUE(session.relaunch());
    std::optional<JSONValue> windows = windowsOnceTheyAre(session, [](const JSONValue &list) {
        for (const JSONValue &window : *list.asArray())
            if (!settled(window)) return false;
        return true;
    });
    ASSERT_TRUE(windows);
    EXPECT_FALSE(showsMessage(*windows)) << "the waited file is not brought back: " << windows->serialize();
    EXPECT_EQ(windows->asArray()->size(), 1u) << windows->serialize();
    session.quit();
    EXPECT_EQ(openWorkspaces(storedDefaults(session)).size(), 1u);

    // Three launches with a file, none with unsaved text: the list holds
    // the last launch's window alone.
    for (int launch = 1; launch <= 3; ++launch) {
        SCOPED_TRACE(launch);
        session.request.arguments = {loose + "/a.txt"};
        ASSERT_TRUE(session.relaunch());
        ASSERT_TRUE(windowsOnceTheyAre(session, [](const JSONValue &list) {
            for (const JSONValue &window : *list.asArray())
                for (const std::string &title : tabTitles(window))
                    if (title == "a.txt") return settled(window);
            return false;
        }));
        session.quit();
        EXPECT_EQ(openWorkspaces(storedDefaults(session)).size(), 1u) << storedDefaults(session).find("openWorkspaces")->serialize();
    }
}

// Several paths, at launch and to the running Tamb: each opens as a tab of
// its own, in the order given; files of no open folder share one window,
// files of a folder open in its window, and a missing one is named while
// the others open.
TEST(TambUnderX, EveryPathOfALaunchOrALaterTambOpensAsATabInTheOrderGiven)
{
    TambOnDisplay session("several-paths");
    const std::string loose = session.root + "/loose";
    fs::create_directories(loose + "/src");
    for (const char *name : {"a.py", "README.md", "src/util.ts", "b.txt", "c.txt"}) std::ofstream(loose + "/" + name) << name << "\n";
    for (const char *name : {"x.c", "y.c"}) std::ofstream(session.project + "/" + name) << "int " << name[0] << ";\n";
    ASSERT_TRUE(session.start({}, kTestOnly, std::vector<std::string>{loose + "/a.py", loose + "/README.md", loose + "/src/util.ts"}));
    std::optional<JSONValue> windows = windowsOnceTheyAre(session, [](const JSONValue &list) {
        return list.asArray()->size() == 1 && tabTitles((*list.asArray())[0]).size() == 3;
    });
    ASSERT_TRUE(windows) << (session.windows() ? session.windows()->serialize() : std::string());
    EXPECT_EQ(tabTitles((*windows->asArray())[0]), (std::vector<std::string>{"a.py", "README.md", "util.ts"}));

    const auto later = [&](std::vector<std::string> arguments) {
        Result<CapturedRun> run = runTambFrom(session, std::move(arguments), loose);
        EXPECT_TRUE(run);
        return run ? *run : CapturedRun{};
    };
    // Relative to the caller's folder, one of them in a folder that does
    // not exist; none is in an open folder, so they share a new window.
    const CapturedRun second = later({"b.txt", "gone/missing.txt", "c.txt"});
    EXPECT_EQ(second.status.code, 0) << second.standardError;
    EXPECT_EQ(second.standardError, "tamb: ignoring gone/missing.txt: no such file or folder\n");
    windows = windowsOnceTheyAre(session, [](const JSONValue &list) {
        return list.asArray()->size() == 2 && tabTitles((*list.asArray())[0]) == std::vector<std::string>{"b.txt", "c.txt"};
    });
    EXPECT_TRUE(windows) << (session.windows() ? session.windows()->serialize() : std::string());

    // A folder and two of its files: the files open in the folder's new window.
    const std::string project = fs::canonical(session.project).string();
    const CapturedRun third = later({project, project + "/x.c", project + "/y.c"});
    EXPECT_EQ(third.status.code, 0) << third.standardError;
    windows = windowsOnceTheyAre(session, [&](const JSONValue &list) {
        for (const JSONValue &window : *list.asArray()) {
            const std::string root = window.string("root").value_or("");
            if ((root == project || root == project + "/") && settled(window) &&
                tabTitles(window) == std::vector<std::string>{"x.c", "y.c"})
                return true;
        }
        return false;
    });
    EXPECT_TRUE(windows) << (session.windows() ? session.windows()->serialize() : std::string());
}

// The chat files of the session, their text joined.
std::string chatFiles(const TambOnDisplay &session)
{
    std::string all;
    const fs::path folder = session.data + "/org.tamb.Tamb/AssistantTranscripts";
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".json") {
            std::ifstream in(entry.path());
            all += std::string(std::istreambuf_iterator<char>(in), {});
        }
    return all;
}

// A reply that has begun streaming when Tamb is killed: the text that
// arrived is in the chat's file within 2 s, beside the turn in flight, and
// the quit alert shown meanwhile says the keeper holds the work; once the
// keeper has let the agent go, a relaunch shows the text with the notice
// that the turn stopped.
TEST(TambUnderX, AStreamingReplyIsOnDiskAsItArrivesAndComesBackWithTheStoppedNotice)
{
    TambOnDisplay session("held-turn");
    const auto [records, scenarios] = session.installStandInAgent();
    std::ofstream(scenarios + "/default.ndjson")
        << R"({"expect":{"type":"user"}})" << "\n"
        << R"({"send":{"type":"system","subtype":"init","model":"claude-standin"}})" << "\n"
        << R"({"send":{"type":"stream_event","event":{"type":"message_start"}}})" << "\n"
        << R"({"send":{"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text"}}}})" << "\n"
        << R"({"send":{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Partial reply, "}}}})" << "\n"
        << R"({"sleep":300})" << "\n"
        << R"({"send":{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"still arriving"}}}})" << "\n"
        << R"({"hang":true})" << "\n";
    const std::map<std::string, std::string> agent = {{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}};
    const std::string project = fs::canonical(session.project).string();
    ASSERT_TRUE(session.start(agent, kTestOnly, std::vector<std::string>{"--folder", project}));
    ASSERT_TRUE(session.openChatTab());
    session.xdotool({"type", "--delay", "20", "tell me something"});
    session.xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("tell me something") != std::string::npos; }, 20s));
    const auto asked = std::chrono::steady_clock::now();

    // The last delta comes 0.3 s after the question reached the agent; 2 s
    // later it is on disk.
    std::this_thread::sleep_until(asked + 2300ms);
    const std::string saved = chatFiles(session);
    EXPECT_NE(saved.find("Partial reply, still arriving"), std::string::npos) << saved;

    // Quitting now would leave the turn to the keeper: the alert says so.
    session.xdotool({"key", "--clearmodifiers", "ctrl+q"});
    std::optional<std::string> informative;
    EXPECT_TRUE(waitFor(
        [&] {
            const std::optional<JSONValue> report = session.report();
            const JSONValue *alerts = report ? report->find("alerts") : nullptr;
            if (!alerts || !alerts->asArray() || alerts->asArray()->empty()) return false;
            informative = (*alerts->asArray())[0].string("informative");
            return true;
        },
        10s));
    EXPECT_TRUE(informative && informative->find("Quitting leaves that work running for 30 seconds") != std::string::npos)
        << informative.value_or("<no alert>");

    session.kill();
    const std::string killed = chatFiles(session);
    EXPECT_NE(killed.find("Partial reply, still arriving"), std::string::npos) << killed;
    EXPECT_NE(killed.find("\"inFlightTurn\""), std::string::npos) << killed;

    // The keeper's hold ends: the agent it held is gone.
    for (const auto &entry : fs::directory_iterator(records)) {
        if (entry.path().extension() != ".json") continue;
        const pid_t pid = pid_t(std::stol(entry.path().stem().string()));
        const int handle = int(::syscall(SYS_pidfd_open, pid, 0));
        if (handle < 0) continue; // a probe that ended long ago
        // Only the stand-in of this session, never a process that took its number.
        const Result<std::string> command = readFile("/proc/" + std::to_string(pid) + "/cmdline");
        const std::string line = command ? *command : std::string();
        if (line.find(session.bin + "/claude") != std::string::npos) ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
        pollfd gone{handle, POLLIN, 0};
        ::poll(&gone, 1, 5000);
        ::close(handle);
    }

    ASSERT_TRUE(session.relaunch());
    EXPECT_TRUE(waitFor(
        [&] { return chatFiles(session).find("The turn stopped: Tamb restarted while it was running.") != std::string::npos; }, 20s))
        << chatFiles(session);
    EXPECT_NE(chatFiles(session).find("Partial reply, still arriving"), std::string::npos) << "the reply so far stays";
    session.quit();
}

} // namespace
} // namespace tamb::shell
