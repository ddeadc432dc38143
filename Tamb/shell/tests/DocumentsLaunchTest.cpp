// The real tamb under an X server of its own, with a private home, on the
// ways a document used to lose the user's bytes or another program's: a
// file opened after a selection in another one, and a quit with unsaved
// edits followed by another program's change to the file.

#include "shell/tests/TambOnDisplay.h"

#include "foundation/Fnv1a.h"

#include <cstdio>

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::fileText;
using on_display::kTestOnly;
using on_display::TambOnDisplay;
using on_display::waitFor;

// The front window as the instance reports it once `done` holds for it.
std::optional<JSONValue> frontWindowOnceItIs(const TambOnDisplay &session, const std::function<bool(const JSONValue &)> &done)
{
    std::optional<JSONValue> front;
    waitFor(
        [&] {
            const std::optional<JSONValue> list = session.windows();
            front = list ? std::optional<JSONValue>(list->asArray()->front()) : std::nullopt;
            return front && done(*front);
        },
        30s);
    return front && done(*front) ? front : std::nullopt;
}

bool settledWithModifiedTab(const JSONValue &window, bool modified)
{
    if (window.boolean("restoring").value_or(true)) return false;
    const JSONValue *tabs = window.find("tabs");
    if (!tabs || !tabs->asArray() || tabs->asArray()->empty()) return false;
    for (const JSONValue &tab : *tabs->asArray())
        if (tab.boolean("modified").value_or(false) == modified) return true;
    return false;
}

// Tamb on `project` with `file` in its tab and nothing restored; the id of
// its window once the tab is settled and the window has the keys (empty
// when it never is).
std::string startOnTheFile(TambOnDisplay &session, const std::string &project, const std::string &file)
{
    session.launchArguments = std::vector<std::string>{"--no-restore", "--folder", project, file};
    if (!session.start({}, {})) return {};
    if (!frontWindowOnceItIs(session, [](const JSONValue &window) { return settledWithModifiedTab(window, false); })) return {};
    return session.windowWithTheKeys();
}

// `file` written with `text`, then tamb started on `project` with it open
// and a click below its text (the caret goes to its end): the window that
// has the keys, or empty.
std::string startClickedInto(TambOnDisplay &session, const std::string &project, const std::string &file, const std::string &text)
{
    std::ofstream(file) << text;
    const std::string id = startOnTheFile(session, project, file);
    if (!id.empty()) session.click(id, 600, 300);
    return id;
}

// Writes `text` into `path` as another program does, dated 10 s later
// than the file was, so that no clock's grain hides the change.
void writeByAnotherProgram(const std::string &path, const std::string &text)
{
    const auto before = fs::last_write_time(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(path, before + 10s);
}

// Unsaved edits, the quit that keeps them (the session ending), another
// program's change to the file, a relaunch: the tab comes back with the
// edits, and Ctrl+S asks before writing over the other program's text.
TEST(TambUnderX, SaveAfterAQuitWithUnsavedEditsAndAnOutsideChangeAsksAndOverwritesNothing)
{
    TambOnDisplay session("hot-exit-stamp");
    const std::string project = fs::canonical(session.project).string(), file = project + "/notes.txt";
    std::ofstream(file) << "line one\n";
    ASSERT_TRUE(session.start({}, kTestOnly, std::vector<std::string>{"--folder", project, file}));
    ASSERT_TRUE(frontWindowOnceItIs(session, [](const JSONValue &window) { return settledWithModifiedTab(window, false); }));
    const std::string id = session.windowWithTheKeys();
    ASSERT_FALSE(id.empty());
    session.click(id, 600, 300); // below the text: the caret goes to its end
    session.xdotool({"type", "--delay", "20", "mine"});
    ASSERT_TRUE(frontWindowOnceItIs(session, [](const JSONValue &window) { return settledWithModifiedTab(window, true); }))
        << "the keys made no edit";
    session.quit();
    ASSERT_EQ(fileText(file), "line one\n") << "the quit saved the file";

    writeByAnotherProgram(file, "theirs\n");
    session.request.arguments = {};
    ASSERT_TRUE(session.relaunch());
    ASSERT_TRUE(frontWindowOnceItIs(session, [](const JSONValue &window) { return settledWithModifiedTab(window, true); }))
        << "the tab is not back with its edits";
    ASSERT_FALSE(session.windowWithTheKeys().empty());
    session.pressKeys({"ctrl+s"});
    EXPECT_TRUE(waitFor(
        [&] {
            const std::vector<std::string> texts = session.alertTexts();
            return std::find(texts.begin(), texts.end(), "This file has changed on disk") != texts.end();
        },
        20s))
        << "Save asked nothing";
    EXPECT_EQ(fileText(file), "theirs\n") << "Save wrote over the other program's change";
    // Escape once the question holds the keys, as the display hands them to it.
    ASSERT_TRUE(session.keyboardReaches("This file has changed on disk", 20s)) << "the keys go to " << session.displayKeyboardWindow();
    session.pressKeys({"Escape"});
    EXPECT_TRUE(waitFor([&] { return session.alertTexts().empty(); }, 20s)) << "the question stayed";
    EXPECT_EQ(fileText(file), "theirs\n");
    EXPECT_TRUE(session.end());
}

// The last three lines of a.txt selected by keys, then b.txt opened with
// quick open: one letter and Ctrl+S change b.txt by that letter alone.
TEST(TambUnderX, AFileOpenedAfterASelectionTakesOneLetterAtItsStart)
{
    TambOnDisplay session("open-after-selection");
    const std::string project = fs::canonical(session.project).string();
    std::string a, b;
    for (int i = 1; i <= 80; ++i) a += "line " + std::to_string(i) + "\n", b += "bee " + std::to_string(i) + "\n";
    std::ofstream(project + "/a.txt") << a;
    std::ofstream(project + "/b.txt") << b;
    session.launchArguments = std::vector<std::string>{"--no-restore", "--folder", project, project + "/a.txt"};
    ASSERT_TRUE(session.start({}, {}));
    ASSERT_TRUE(frontWindowOnceItIs(session, [](const JSONValue &window) { return settledWithModifiedTab(window, false); }));
    const std::string id = session.windowWithTheKeys();
    ASSERT_FALSE(id.empty());
    session.click(id, 600, 300);
    session.pressKeys({"ctrl+End", "shift+Up", "shift+Up", "shift+Up", "ctrl+p"});
    ASSERT_TRUE(waitFor([&] { return session.keyboardFocus() == "quickOpenField"; }, 20s))
        << "quick open has no keyboard: " << session.keyboardFocus().value_or("none");
    session.xdotool({"type", "--delay", "20", "b.txt"});
    ASSERT_TRUE(waitFor(
        [&] {
            const std::optional<JSONValue> front = frontWindowOnceItIs(session, [](const JSONValue &) { return true; });
            const JSONValue *rows = front ? front->find("quickOpen") : nullptr;
            return rows && rows->asArray() && !rows->asArray()->empty() && rows->asArray()->front().asString() == "b.txt";
        },
        20s))
        << "quick open does not rank b.txt first";
    session.pressKeys({"Return"});
    ASSERT_TRUE(waitFor([&] { return session.windows() && session.windows()->asArray()->front().string("title").value_or("").ends_with("b.txt"); }, 20s));
    ASSERT_TRUE(waitFor([&] { return session.keyboardFocus() != "quickOpenField"; }, 20s));
    session.pressKeys({"k", "ctrl+s"});
    EXPECT_TRUE(waitFor([&] { return fileText(project + "/b.txt") == "k" + b; }, 20s)) << fileText(project + "/b.txt");
    EXPECT_EQ(fileText(project + "/a.txt"), a);
    EXPECT_TRUE(session.end());
}

// A file split into a second pane by Ctrl+\, a line typed there, Save All
// (Ctrl+Alt+S), then Save (Ctrl+S) after one more key: each time the file
// holds the text and neither tab is left edited.
TEST(TambUnderX, SaveAllThenSaveOfASplitFileKeepsItsText)
{
    TambOnDisplay session("split-save-all");
    const std::string project = fs::canonical(session.project).string(), file = project + "/app.js";
    const std::string text = "const a = 1;\n";
    const std::string id = startClickedInto(session, project, file, text);
    ASSERT_FALSE(id.empty());
    session.pressKeys({"ctrl+backslash"});
    ASSERT_TRUE(frontWindowOnceItIs(session, [](const JSONValue &window) { return window.integer("paneCount") == 2; }))
        << "Ctrl+\\ made no second pane";
    session.pressKeys({"ctrl+End"});
    session.xdotool({"type", "--delay", "20", "typed"});
    session.pressKeys({"Return"});
    const auto bothTabs = [](bool modified) {
        return [modified](const JSONValue &window) {
            const JSONValue *tabs = window.find("tabs");
            if (!tabs || !tabs->asArray() || tabs->asArray()->size() != 2) return false;
            for (const JSONValue &tab : *tabs->asArray())
                if (tab.boolean("modified").value_or(!modified) != modified) return false;
            return true;
        };
    };
    ASSERT_TRUE(frontWindowOnceItIs(session, bothTabs(true))) << "the line made no edit";
    const std::string typed = text + "typed\n";
    session.pressKeys({"ctrl+alt+s"});
    EXPECT_TRUE(waitFor([&] { return fileText(file) == typed; }, 20s)) << "after Save All: " << fileText(file);
    EXPECT_TRUE(frontWindowOnceItIs(session, bothTabs(false))) << "after Save All a tab still says it is edited";
    session.pressKeys({"ctrl+s"});
    session.xdotool({"type", "--delay", "20", "z"});
    session.pressKeys({"ctrl+s"});
    EXPECT_TRUE(waitFor([&] { return fileText(file) == typed + "z"; }, 20s)) << "after Save: " << fileText(file);
    EXPECT_TRUE(frontWindowOnceItIs(session, bothTabs(false))) << "after Save a tab still says it is edited";
    EXPECT_TRUE(session.end());
}

// What the instance reports of each document tab and of the keyboard, as
// a driver of the real binary reads it: a typed key changes the tab's size
// and digest (FNV-1a of its text) as it changes the text; the editor says
// it has the keyboard until the sidebar takes it; after a split both tabs
// of the file are shown, and only the new pane's is in the active pane.
TEST(TambUnderX, TheReportTellsWhatEachDocumentTabHoldsAndWhereTheKeysGo)
{
    TambOnDisplay session("report-documents");
    const std::string project = fs::canonical(session.project).string(), file = project + "/a.txt";
    const std::string id = startClickedInto(session, project, file, "one\n");
    ASSERT_FALSE(id.empty());
    session.pressKeys({"ctrl+End", "x"});
    const std::string digest = on_display::reportedDigest("one\nx");
    const auto editorHasKeys = [](const JSONValue &window) {
        const JSONValue *editor = window.find("editor");
        return editor && editor->boolean("hasKeyboard").value_or(false) && window.boolean("focusVisible").value_or(false);
    };
    const std::optional<JSONValue> typed = frontWindowOnceItIs(session, [&](const JSONValue &window) {
        const JSONValue *tabs = window.find("tabs");
        return tabs && tabs->asArray() && tabs->asArray()->size() == 1 && tabs->asArray()->front().string("digest") == digest;
    });
    ASSERT_TRUE(typed) << "the tab never reported the typed text's digest " << digest << ": "
                       << (session.windows() ? session.windows()->serialize() : std::string());
    const JSONValue &tab = typed->find("tabs")->asArray()->front();
    EXPECT_EQ(tab.string("path"), file);
    EXPECT_EQ(tab.integer("length"), 5);
    EXPECT_EQ(tab.boolean("shown"), true);
    EXPECT_EQ(tab.boolean("activeInActivePane"), true);
    EXPECT_TRUE(editorHasKeys(*typed)) << typed->serialize();

    session.pressKeys({"ctrl+shift+e"});
    EXPECT_TRUE(frontWindowOnceItIs(session, [&](const JSONValue &window) {
        return window.find("editor") && !window.find("editor")->boolean("hasKeyboard").value_or(true) &&
               window.boolean("focusVisible").value_or(false);
    })) << "the sidebar took the keys and the editor still says it has them";

    session.click(id, 600, 300);
    session.pressKeys({"ctrl+backslash"});
    const std::optional<JSONValue> split = frontWindowOnceItIs(session, [&](const JSONValue &window) {
        const JSONValue *tabs = window.find("tabs");
        return window.integer("paneCount") == 2 && tabs && tabs->asArray()->size() == 2 && editorHasKeys(window);
    });
    ASSERT_TRUE(split) << "Ctrl+\\ made no second pane with the keys";
    int shown = 0, inActivePane = 0;
    for (const JSONValue &each : *split->find("tabs")->asArray()) {
        shown += each.boolean("shown").value_or(false);
        inActivePane += each.boolean("activeInActivePane").value_or(false);
        EXPECT_EQ(each.string("digest"), digest) << "both panes show the one text";
    }
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(inActivePane, 1);
    for (const JSONValue &each : *split->find("tabs")->asArray())
        EXPECT_FALSE(each.find("conflict")) << "a tab marked as changed on disk before anything changed it";

    // Another program writes the file under the edits: both tabs are marked.
    std::ofstream(file, std::ios::trunc) << "theirs\n";
    EXPECT_TRUE(frontWindowOnceItIs(session, [&](const JSONValue &window) {
        const JSONValue *tabs = window.find("tabs");
        return tabs && tabs->asArray()->size() == 2 && std::all_of(tabs->asArray()->begin(), tabs->asArray()->end(), [&](const JSONValue &each) {
                   return each.boolean("conflict").value_or(false) && each.string("digest") == digest;
               });
    })) << "the tabs were not marked as changed on disk: " << (session.windows() ? session.windows()->serialize() : std::string());
    EXPECT_TRUE(session.end());
}

// A save that fails (another program put a file where the document's
// folder was) shows its warning pill; a click opens the detail, and Return
// there is Dismiss: the detail closes and the warning goes.
TEST(TambUnderX, ReturnInAFailedSavesWarningDetailDismissesIt)
{
    TambOnDisplay session("warning-dismiss");
    const std::string project = fs::canonical(session.project).string(), folder = project + "/src", file = folder + "/m.py";
    fs::create_directories(folder);
    const std::string id = startClickedInto(session, project, file, "x = 1\n");
    ASSERT_FALSE(id.empty());
    session.xdotool({"type", "--delay", "20", "y"});
    ASSERT_TRUE(frontWindowOnceItIs(session, [](const JSONValue &window) { return settledWithModifiedTab(window, true); }));
    fs::rename(folder, project + "/moved");
    std::ofstream(folder) << "now a file\n";
    session.pressKeys({"ctrl+s"});
    // The active pane's warning as the window reports it; none while it has none.
    const auto warning = [&]() -> std::optional<JSONValue> {
        const std::optional<JSONValue> front = frontWindowOnceItIs(session, [](const JSONValue &) { return true; });
        const JSONValue *found = front ? front->find("warning") : nullptr;
        return found ? std::optional<JSONValue>(*found) : std::nullopt;
    };
    std::optional<JSONValue> shown;
    ASSERT_TRUE(waitFor([&] { return (shown = warning()).has_value(); }, 20s)) << "no warning";
    EXPECT_EQ(shown->string("label"), "Couldn\u2019t save m.py");
    session.click(id, int(shown->integer("x").value_or(0)), int(shown->integer("y").value_or(0)));
    ASSERT_TRUE(waitFor([&] { const auto found = warning(); return found && found->boolean("detailShown") == true; }, 20s))
        << "the click opened no detail";
    session.pressKeys({"Return"});
    EXPECT_TRUE(waitFor([&] { return !warning().has_value(); }, 8s)) << "Return left the warning up";
    EXPECT_EQ(fileText(project + "/moved/m.py"), "x = 1\n");
    EXPECT_TRUE(session.end());
}

// notes.txt with the keyboard in its text, then another program writes
// binary bytes over it: the pane shows the binary file, and the keys typed
// next go to that view, not into the text of the editor it hides (the tab
// stays saved, the file as the program wrote it). Written as text again,
// the file's text comes back with the keyboard in it.
TEST(TambUnderX, AFileTurnedBinaryOnDiskTakesTheKeysFromTheEditorItHides)
{
    TambOnDisplay session("turned-binary");
    const std::string project = fs::canonical(session.project).string(), file = project + "/notes.txt";
    const std::string id = startClickedInto(session, project, file, "line one\n");
    ASSERT_FALSE(id.empty());
    const auto editorHasTheKeys = [](const JSONValue &window) {
        const JSONValue *editor = window.find("editor");
        return editor && editor->boolean("hasKeyboard") == true;
    };
    ASSERT_TRUE(frontWindowOnceItIs(session, editorHasTheKeys));
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes += std::string("\0\1\2binary\0\xff", 11);
    writeByAnotherProgram(file, bytes);
    EXPECT_TRUE(frontWindowOnceItIs(session, [&](const JSONValue &window) {
        return !editorHasTheKeys(window) && window.string("focusClass").has_value() && window.boolean("focusVisible") == true;
    })) << "the hidden editor kept the keys: " << session.windows().value_or(JSONValue()).serialize();
    session.xdotool({"type", "--delay", "20", "zz"});
    session.pressKeys({"ctrl+s"});
    // The keys went somewhere that edits nothing: the next step shows it.
    writeByAnotherProgram(file, "text again\n");
    EXPECT_TRUE(frontWindowOnceItIs(session, [&](const JSONValue &window) {
        const JSONValue *tabs = window.find("tabs");
        return editorHasTheKeys(window) && tabs && tabs->asArray() && tabs->asArray()->size() == 1 &&
               tabs->asArray()->front().integer("length") == 11 && tabs->asArray()->front().boolean("modified") == false;
    })) << "the file's text is back, saved, with the keys in it: " << session.windows().value_or(JSONValue()).serialize();
    EXPECT_EQ(fileText(file), "text again\n");
    EXPECT_TRUE(session.end());
}

// With the timing log on (--perf), Ctrl+1 from b.txt to a.txt writes the
// switch's lines: its three timed steps, then the total naming the tab.
// Ctrl+1 again, on the tab already in front, writes nothing.
TEST(TambUnderX, ATabSwitchByKeysWritesItsTimingLines)
{
    TambOnDisplay session("tab-switch-timing");
    const std::string project = fs::canonical(session.project).string(), log = session.root + "/perf.log";
    std::ofstream(project + "/a.txt") << "alpha\n";
    std::ofstream(project + "/b.txt") << "beta\n";
    ASSERT_TRUE(session.start({{"TAMB_PERF_FILE", log}}, {},
                              std::vector<std::string>{"--perf", "--no-restore", "--folder", project, project + "/a.txt"}));
    ASSERT_TRUE(frontWindowOnceItIs(session, [](const JSONValue &window) { return settledWithModifiedTab(window, false); }));
    session.pressKeys({"ctrl+n"});
    SpawnRequest open = session.request;
    open.arguments = {project + "/b.txt"};
    open.stdoutMode = SpawnRequest::Stdio::Null;
    open.stderrMode = SpawnRequest::Stdio::Null;
    CaptureOptions options;
    options.timeout = 20s;
    ASSERT_TRUE(runAndCaptureBlocking(open, options));
    const auto front = [&](const std::string &title) {
        return frontWindowOnceItIs(session, [&](const JSONValue &window) {
            const JSONValue *tabs = window.find("tabs");
            if (!tabs || !tabs->asArray()) return false;
            for (const JSONValue &tab : *tabs->asArray())
                if (tab.boolean("activeInActivePane") == true) return tab.string("title") == title;
            return false;
        }).has_value();
    };
    ASSERT_TRUE(front("b.txt"));
    ASSERT_FALSE(session.windowWithTheKeys().empty());
    const auto logged = [&] { return fileText(log); };
    const auto count = [](const std::string &text, const std::string &part) {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
        return found;
    };
    const size_t before = count(logged(), "[tabswitch] activate document a.txt ");
    session.pressKeys({"ctrl+1"});
    ASSERT_TRUE(front("a.txt"));
    ASSERT_TRUE(waitFor([&] { return count(logged(), "[tabswitch] activate document a.txt ") == before + 1; }, 10s)) << logged();
    const std::string text = logged();
    const size_t total = text.rfind("[tabswitch] activate document a.txt ");
    for (const char *step : {"[tabswitch]   flush+snapshot+loadTab ", "[tabswitch]   focusContent ", "[tabswitch]   persistTabs "}) {
        const size_t at = text.rfind(step, total);
        EXPECT_NE(at, std::string::npos) << step << "\n" << text;
        if (at != std::string::npos) EXPECT_NE(text.find(" ms\n", at), std::string::npos) << step;
    }
    EXPECT_NE(text.find(" ms (main-thread; async settle follows)\n", total), std::string::npos) << text.substr(total);
    // Pressed again on the tab in front: nothing to do, nothing written.
    session.pressKeys({"ctrl+1", "ctrl+2"});
    ASSERT_TRUE(front("b.txt"));
    ASSERT_TRUE(waitFor([&] { return count(logged(), "[tabswitch] activate document b.txt ") > 0; }, 10s)) << logged();
    EXPECT_EQ(count(logged(), "[tabswitch] activate document a.txt "), before + 1) << logged();
    EXPECT_TRUE(session.end());
}

} // namespace
} // namespace tamb::shell
