// The real tamb under an X server (Xvfb), driven by a real pointer and
// keys (xdotool), with a private HOME, on a repository made here: rows of
// the sidebar's lists dragged through a switch of its mode.

#include "shell/tests/TambOnDisplay.h"
#include "shell/tests/WindowTestGit.h"

#include "foundation/JSONValue.h"

namespace tamb::shell {
namespace sidebar_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::Box;
using on_display::boxOf;
using on_display::recordedInput;
using on_display::TambOnDisplay;
using on_display::waitFor;

// The front window's pointer report.
std::optional<JSONValue> pointer(const TambOnDisplay &session) { return on_display::frontEntry(session, "pointer"); }

// The mode the sidebar shows, by its raw name; empty before it answers.
std::string shownMode(const TambOnDisplay &session)
{
    const std::optional<JSONValue> report = pointer(session);
    const JSONValue *bar = report ? report->find("modeBar") : nullptr;
    return bar ? bar->string("mode").value_or("") : "";
}

// The mode bar's button of `mode`.
std::optional<Box> modeButton(const TambOnDisplay &session, const std::string &mode)
{
    const std::optional<JSONValue> report = pointer(session);
    const JSONValue *bar = report ? report->find("modeBar") : nullptr;
    const JSONValue *slot = bar ? bar->find(mode) : nullptr;
    return slot ? std::optional(boxOf(slot)) : std::nullopt;
}

// The row of a shown list (`rows` of the tree, `changes` of source control)
// whose `key` reads `value`.
std::optional<Box> listRow(const TambOnDisplay &session, const char *list, const char *key, const std::string &value)
{
    const std::optional<JSONValue> report = pointer(session);
    const JSONValue *rows = report ? report->find(list) : nullptr;
    if (!rows || !rows->asArray()) return std::nullopt;
    for (const JSONValue &row : *rows->asArray())
        if (row.string(key) == value) return boxOf(&row);
    return std::nullopt;
}

// The chat list's row titled `title` under Recent: its middle.
std::optional<Box> recentChat(const TambOnDisplay &session, const std::string &title)
{
    const std::optional<JSONValue> window = on_display::frontWindow(session);
    const JSONValue *list = window ? window->find("chatList") : nullptr;
    const JSONValue *rows = list ? list->find("rows") : nullptr;
    if (!rows || !rows->asArray()) return std::nullopt;
    for (const JSONValue &row : *rows->asArray()) {
        const JSONValue *middle = row.find("middle");
        if (row.string("id").value_or("").starts_with("r:") && row.string("title") == title && middle && middle->asArray() &&
            middle->asArray()->size() == 2)
            return Box{int(middle->asArray()->at(0).asInteger().value_or(0)), int(middle->asArray()->at(1).asInteger().value_or(0)), 0, 0};
    }
    return std::nullopt;
}

// The Search mode's row of a match in the file at `path`.
std::optional<Box> searchMatch(const TambOnDisplay &session, const std::string &path)
{
    const std::optional<JSONValue> report = pointer(session);
    const JSONValue *rows = report ? report->find("searchResults") : nullptr;
    if (!rows || !rows->asArray()) return std::nullopt;
    for (const JSONValue &row : *rows->asArray())
        if (row.string("path") == path && row.find("line")) return boxOf(&row);
    return std::nullopt;
}

int tabCount(const TambOnDisplay &session)
{
    const std::optional<JSONValue> window = on_display::frontWindow(session);
    const JSONValue *tabs = window ? window->find("tabs") : nullptr;
    return tabs && tabs->asArray() ? int(tabs->asArray()->size()) : -1;
}

// A row of the tree, of source control and of the chat list, each dragged
// onto another mode's button until the sidebar springs to that mode (the
// list the drag came from goes from the screen while its drag runs), then
// carried on and released on the mode bar, on the list now shown, outside
// the window, or on the editor's edge. Tamb lives through each, and each
// drop does what its target says: the mode bar and the lists that take no
// such row refuse it and nothing changes, the tree moves a dragged change's
// file into the folder under the pointer, and the editor's edge opens the
// dragged file in a new pane.
TEST(TambUnderX, RowsDraggedThroughASwitchOfTheSidebarsModeDropAsTheirTargetSays)
{
    TambOnDisplay session("sidebar-drag-under-x");
    const std::string project = session.project;
    const auto [records, scenarios] = session.installStandInAgent();
    // No generated titles: the chat is titled by its first line.
    std::ofstream(scenarios + "/default.ndjson") << R"({"answer":{"subtype":"generate_session_title","error":"no titles here"}})"
                                                 << "\n";
    fs::create_directories(project + "/src");
    std::ofstream(project + "/src/main.c") << "int main(void) { return 0; }\n";
    std::ofstream(project + "/alpha.txt") << "alpha\n";
    std::ofstream(project + "/notes.txt") << "notes\n";
    std::ofstream(project + "/found.txt") << "a needle here\n";
    const auto git = [&](const std::vector<std::string> &arguments) { return runWindowTestGit(project, arguments); };
    git({"init", "-q"});
    git({"config", "user.name", "t"});
    git({"config", "user.email", "t@t"});
    git({"add", "-A"});
    git({"commit", "-q", "-m", "first"});
    std::ofstream(project + "/notes.txt", std::ios::app) << "more\n";

    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty()) << "the window is on the display";
    const auto xdo = [&](std::vector<std::string> arguments) { return session.xdotool(std::move(arguments)); };
    const auto moveTo = [&](int x, int y) {
        xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(60ms);
    };
    const auto glide = [&](int x, int y, int toX, int toY) {
        for (int step = 1; step <= 10; ++step) moveTo(x + (toX - x) * step / 10, y + (toY - y) * step / 10);
    };

    // A chat of its own, closed, so that the chat list holds it under Recent.
    xdo({"key", "--clearmodifiers", "ctrl+alt+c"});
    ASSERT_TRUE(session.composerHasTheKeyboard()) << "a new chat takes the keys";
    xdo({"type", "--delay", "20", "where is main"});
    xdo({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("where is main") != std::string::npos; }, 20s)) << "the line went";
    xdo({"key", "--clearmodifiers", "ctrl+w"});
    ASSERT_TRUE(waitFor([&] { return tabCount(session) == 0; }, 10s)) << "the chat's tab closed";

    // A search whose match the cases drag.
    xdo({"key", "--clearmodifiers", "ctrl+shift+f"});
    ASSERT_TRUE(waitFor([&] { return session.keyboardFocus() == "searchQuery"; }, 10s)) << session.keyboardFocus().value_or("(none)");
    xdo({"type", "--delay", "20", "needle"});
    xdo({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return searchMatch(session, project + "/found.txt").has_value(); }, 15s)) << "the search found the needle";

    // The window's frame on the screen, to find a point outside it.
    int left = 0, width = 0;
    {
        std::istringstream lines(xdo({"getwindowgeometry", "--shell", window}));
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("X=")) left = std::stoi(line.substr(2));
            if (line.starts_with("WIDTH=")) width = std::stoi(line.substr(6));
        }
    }
    ASSERT_GT(width, 0);
    ASSERT_LT(left + width + 40, 1280) << "the screen has room right of the window";

    enum class Source { TreeRow, ChangeRow, ChatRow, SearchMatch };
    enum class Onto { ModeBar, ShownList, Editor, EditorEdge, Outside };
    // What the drop does: nothing at all, notes.txt moved into src, the
    // match's file shown in the editor, or a new pane at the editor's right
    // showing the dragged file.
    enum class Outcome { Nothing, MovedIntoFolder, Opens, NewPane };
    struct Case {
        const char *name;
        Source source;
        const char *from, *to; // the modes
        Onto onto;
        Outcome outcome;
    };
    const Case cases[] = {
        {"a tree row released on the mode bar", Source::TreeRow, "files", "git", Onto::ModeBar, Outcome::Nothing},
        {"a tree row released on the changes", Source::TreeRow, "files", "git", Onto::ShownList, Outcome::Nothing},
        {"a tree row released outside", Source::TreeRow, "files", "git", Onto::Outside, Outcome::Nothing},
        {"a change released on the mode bar", Source::ChangeRow, "git", "files", Onto::ModeBar, Outcome::Nothing},
        {"a change released outside", Source::ChangeRow, "git", "files", Onto::Outside, Outcome::Nothing},
        {"a change released on a folder", Source::ChangeRow, "git", "files", Onto::ShownList, Outcome::MovedIntoFolder},
        {"a chat released on the mode bar", Source::ChatRow, "assistant", "files", Onto::ModeBar, Outcome::Nothing},
        {"a chat released on the tree", Source::ChatRow, "assistant", "files", Onto::ShownList, Outcome::Nothing},
        {"a chat released outside", Source::ChatRow, "assistant", "files", Onto::Outside, Outcome::Nothing},
        {"a search match released on the editor", Source::SearchMatch, "search", "files", Onto::Editor, Outcome::Opens},
        {"a tree row released on the editor's edge", Source::TreeRow, "files", "run", Onto::EditorEdge, Outcome::NewPane},
    };
    // Shows `mode` by a click on its button; true once it shows, which also
    // says that any drag before has ended (a click during one is no click).
    const auto showMode = [&](const std::string &mode) {
        std::optional<Box> button;
        if (!waitFor([&] { return (button = modeButton(session, mode)).has_value(); }, 10s)) return false;
        moveTo(button->midX(), button->midY());
        xdo({"click", "1"});
        return waitFor([&] { return shownMode(session) == mode; }, 10s);
    };
    // What a drop may change: the tabs, the panes and the files.
    const auto state = [&] {
        const std::optional<JSONValue> front = on_display::frontWindow(session);
        std::string text = front ? front->find("tabs")->serialize() + " panes " + std::to_string(front->integer("paneCount").value_or(0))
                                 : std::string("no window");
        for (const char *file : {"alpha.txt", "notes.txt", "src/notes.txt", "src/alpha.txt"})
            if (fs::exists(project + "/" + file)) text += std::string(" ") + file;
        return text;
    };
    std::string notesAt = "notes.txt";
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(showMode(entry.from)) << "the sidebar shows " << entry.from;
        // A press on a stored chat opens it: the drag before left it open,
        // and its tab (the active one) closes to put it back under Recent.
        if (entry.source == Source::ChatRow) {
            bool open = false;
            ASSERT_TRUE(waitFor([&] {
                return recentChat(session, "where is main").has_value() || (open = on_display::tabTitled(session, "where is main").has_value());
            }, 10s)) << "the chat is under Recent or open in a tab";
            if (open) xdo({"key", "--clearmodifiers", "ctrl+w"});
        }
        std::optional<Box> row;
        ASSERT_TRUE(waitFor([&] {
            switch (entry.source) {
            case Source::TreeRow: row = listRow(session, "rows", "name", "alpha.txt"); break;
            case Source::ChangeRow: row = listRow(session, "changes", "path", notesAt); break;
            case Source::ChatRow: row = recentChat(session, "where is main"); break;
            case Source::SearchMatch: row = searchMatch(session, project + "/found.txt"); break;
            }
            return row.has_value();
        }, 15s)) << "the row to drag is shown";
        const bool middle = entry.source == Source::ChatRow;
        const int fromX = middle ? row->x : row->x + 50, fromY = middle ? row->y : row->midY();
        const std::optional<Box> button = modeButton(session, entry.to);
        ASSERT_TRUE(button);

        // Pressed, dragged onto the other mode's button, and held there until
        // that mode shows.
        moveTo(fromX, fromY);
        xdo({"mousedown", "1"});
        std::this_thread::sleep_for(150ms);
        glide(fromX, fromY, button->midX(), button->midY());
        const bool sprang = waitFor([&] { return shownMode(session) == entry.to; }, 10s);
        // Then carried on to where it is released.
        int toX = button->midX() + 3, toY = button->midY();
        if (entry.onto == Onto::ShownList) {
            std::optional<Box> target;
            if (std::string(entry.to) == "files") target = listRow(session, "rows", "name", "src");
            else target = listRow(session, "changes", "path", "notes.txt");
            ASSERT_TRUE(target) << "the list shown has its row";
            toX = target->x + 50, toY = target->midY();
        } else if (entry.onto == Onto::Editor) {
            toX = width - 300, toY = 320;
        } else if (entry.onto == Onto::EditorEdge) {
            toX = width - 30, toY = 320;
        } else if (entry.onto == Onto::Outside) {
            toX = width + 30, toY = 300;
        }
        glide(button->midX(), button->midY(), toX, toY);
        const std::string before = state();
        xdo({"mouseup", "1"});
        EXPECT_TRUE(sprang) << "the drag rested on the button until " << entry.to << " showed";

        // The keyboard is still somewhere: in the list the drag sprang to,
        // or in the editor of what was dropped on the editor.
        EXPECT_TRUE(waitFor([&] {
            const std::optional<std::string> focus = session.keyboardFocus();
            if (focus && !focus->empty()) return true;
            return on_display::frontEditorHasKeyboard(session);
        }, 10s)) << "something holds the keyboard after the drop";
        // Tamb lives on: a click on the first mode's button shows it again,
        // once the drop is over.
        ASSERT_TRUE(showMode(entry.from)) << "tamb lives on and takes the next click";
        switch (entry.outcome) {
        case Outcome::Nothing: EXPECT_EQ(state(), before) << "the drop changed nothing"; break;
        case Outcome::MovedIntoFolder:
            EXPECT_TRUE(waitFor([&] { return fs::exists(project + "/src/notes.txt") && !fs::exists(project + "/notes.txt"); }, 10s))
                << "the change's file moved into src: " << state();
            notesAt = "src/notes.txt";
            break;
        case Outcome::Opens:
            EXPECT_TRUE(waitFor([&] { return on_display::tabTitled(session, "found.txt").has_value(); }, 10s))
                << "the match's file opened: " << state();
            break;
        case Outcome::NewPane:
            EXPECT_TRUE(waitFor([&] {
                const std::optional<JSONValue> front = on_display::frontWindow(session);
                return front && front->integer("paneCount") == 2;
            }, 10s)) << "the file opened in a pane of its own: " << state();
            break;
        }
    }
}

// A double click on a file in the tree opens it and hands it the keyboard:
// a letter typed then and saved is in the file.
TEST(TambUnderX, ADoubleClickedFileInTheTreeTakesTheKeys)
{
    TambOnDisplay session("sidebar-double-click-under-x");
    const std::string project = session.project;
    std::ofstream(project + "/story.txt") << "one\n";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty()) << "the window is on the display";
    ASSERT_TRUE(waitFor([&] { return session.keyboardFocus() == "fileOutline"; }, 10s)) << session.keyboardFocus().value_or("(none)");
    std::optional<Box> row;
    ASSERT_TRUE(waitFor([&] { return (row = listRow(session, "rows", "name", "story.txt")).has_value(); }, 10s));
    session.xdotool({"mousemove", "--window", window, std::to_string(row->x + 50), std::to_string(row->midY())});
    session.xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(waitFor([&] { return session.frontTabTitles() == std::vector<std::string>{"story.txt"}; }, 10s));
    EXPECT_TRUE(waitFor([&] {
        const std::optional<std::string> focus = session.keyboardFocus();
        return focus && *focus != "fileOutline";
    }, 10s)) << "the tree gave the keyboard up";
    session.pressKeys({"x", "ctrl+s"});
    EXPECT_TRUE(waitFor([&] { return on_display::fileText(project + "/story.txt") == "xone\n"; }, 10s))
        << "the letter went into the file and was saved: " << on_display::fileText(project + "/story.txt");
    EXPECT_TRUE(session.end());
}

// A save that makes its file shows the file in the tree within a second
// of the write: `tamb newdoc.md` for a file not made yet, then an open file
// moved away by another program and saved back.
TEST(TambUnderX, AFileMadeByASaveShowsInTheTreeAtOnce)
{
    TambOnDisplay session("sidebar-save-makes-under-x");
    const std::string project = fs::canonical(session.project).string();
    fs::create_directories(project + "/docs");
    std::ofstream(project + "/docs/kept.md") << "kept\n";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"},
                              std::vector<std::string>{"--no-restore", "--folder", project, project + "/newdoc.md"}))
        << "Xvfb and tamb came up";
    const auto listed = [&](const std::string &name) { return listRow(session, "rows", "name", name).has_value(); };
    ASSERT_TRUE(waitFor([&] { return session.frontTabTitles() == std::vector<std::string>{"newdoc.md"}; }, 20s))
        << ::testing::PrintToString(session.frontTabTitles());
    ASSERT_TRUE(session.keyboardReaches("project \u2013 newdoc.md", 20s)) << "the keys go to " << session.displayKeyboardWindow();
    ASSERT_TRUE(waitFor([&] { return listed("README.md"); }, 10s)) << "the tree shows";
    EXPECT_FALSE(listed("newdoc.md"));
    // Types a line into the file with the keyboard and saves it; how long
    // its row took to show from the moment the file was on disk.
    const auto saveAndTime = [&](const std::string &path, const std::string &name) {
        session.pressKeys({"n", "e", "w", "ctrl+s"});
        EXPECT_TRUE(waitFor([&] { return on_display::fileText(path).starts_with("new"); }, 10s)) << "Ctrl+S wrote " << path;
        const auto written = std::chrono::steady_clock::now();
        EXPECT_TRUE(waitFor([&] { return listed(name); }, 10s)) << name << " shows in the tree";
        return std::chrono::steady_clock::now() - written;
    };
    EXPECT_LT(saveAndTime(project + "/newdoc.md", "newdoc.md"), 1s) << "the new file's row came within a second";

    // The file moved away by another program: the row goes; saved back, it
    // comes back.
    fs::rename(project + "/newdoc.md", session.root + "/newdoc.md");
    ASSERT_TRUE(waitFor([&] { return !listed("newdoc.md"); }, 10s)) << "the move took the row away";
    EXPECT_LT(saveAndTime(project + "/newdoc.md", "newdoc.md"), 1s) << "the file saved back came back within a second";
    EXPECT_TRUE(session.end());
}

// Folders left open in the tree are open again after a relaunch: their
// rows are drawn, nested ones too.
TEST(TambUnderX, FoldersLeftOpenInTheTreeComeBackOpenAfterARelaunch)
{
    TambOnDisplay session("sidebar-open-folders-under-x");
    const std::string project = session.project;
    fs::create_directories(project + "/src/inner");
    std::ofstream(project + "/src/main.c") << "int main(void) { return 0; }\n";
    std::ofstream(project + "/src/inner/deep.c") << "\n";
    fs::create_directories(project + "/docs");
    std::ofstream(project + "/docs/guide.md") << "# Guide\n";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty()) << "the window is on the display";
    const auto listed = [&](const std::string &name) { return listRow(session, "rows", "name", name); };
    // A click on a folder's disclosure glyph (14 points in a level) opens it.
    const auto open = [&](const std::string &folder, int level, const std::string &inside) {
        std::optional<Box> row;
        ASSERT_TRUE(waitFor([&] { return (row = listed(folder)).has_value(); }, 10s)) << folder;
        session.xdotool({"mousemove", "--window", window, std::to_string(row->x + 23 + 14 * level), std::to_string(row->midY()), "click", "1"});
        ASSERT_TRUE(waitFor([&] { return listed(inside).has_value(); }, 10s)) << folder << " opened";
    };
    open("src", 0, "inner");
    open("inner", 1, "deep.c");
    ASSERT_TRUE(listed("main.c"));
    EXPECT_FALSE(listed("guide.md")) << "docs stays closed";
    session.quit();

    ASSERT_TRUE(session.relaunch()) << "tamb came up again";
    window = session.windowWithTheKeys();
    EXPECT_TRUE(waitFor([&] { return listed("main.c") && listed("deep.c"); }, 10s))
        << "src and src/inner are open again: " << (pointer(session) ? pointer(session)->serialize() : std::string());
    EXPECT_FALSE(listed("guide.md")) << "docs stays closed";
    EXPECT_TRUE(session.end());
}

// A click on a folder's disclosure glyph puts the keyboard in the tree;
// a later `tamb` from a shell in the project then opens a file in the
// running window, which takes the keyboard from the tree: what is typed
// next and saved with Ctrl+S is in that file. Twice: `tamb dir/new.md`, a
// file not made yet, and `tamb . b.txt`, the folder and a file of it.
TEST(TambUnderX, AFileOpenedByALaterTambTakesTheKeysFromTheTree)
{
    TambOnDisplay session("sidebar-later-tamb-under-x");
    const std::string project = session.project;
    fs::create_directories(project + "/dir");
    std::ofstream(project + "/dir/kept.txt") << "kept\n";
    std::ofstream(project + "/b.txt") << "bee\n";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty()) << "the window is on the display";
    session.waitOutLaunchRepairs();
    const struct {
        std::vector<std::string> arguments;
        std::string file, tab, before;
    } opens[] = {
        {{"dir/new.md"}, "dir/new.md", "new.md", ""},
        {{".", "b.txt"}, "b.txt", "b.txt", "bee\n"},
    };
    for (const auto &open : opens) {
        SCOPED_TRACE(open.file);
        // The glyph opens (or closes) the folder; the tree has the keys.
        std::optional<Box> row;
        ASSERT_TRUE(waitFor([&] { return (row = listRow(session, "rows", "name", "dir")).has_value(); }, 10s));
        const bool wasOpen = listRow(session, "rows", "name", "kept.txt").has_value();
        session.xdotool({"mousemove", "--window", window, std::to_string(row->x + 23), std::to_string(row->midY()), "click", "1"});
        ASSERT_TRUE(waitFor([&] { return listRow(session, "rows", "name", "kept.txt").has_value() != wasOpen; }, 10s)) << "the glyph took the click";
        ASSERT_TRUE(waitFor([&] { return session.keyboardFocus() == "fileOutline"; }, 10s)) << session.keyboardFocus().value_or("(none)");

        SpawnRequest later = session.request;
        later.arguments = open.arguments;
        later.workingDirectory = project;
        later.stdoutMode = SpawnRequest::Stdio::Null;
        later.stderrMode = SpawnRequest::Stdio::Null;
        CaptureOptions options;
        options.timeout = 20s;
        const Result<CapturedRun> done = runAndCaptureBlocking(later, options);
        ASSERT_TRUE(done && done->status.code == 0) << "the later tamb handed the open over";
        ASSERT_TRUE(waitFor([&] {
            const auto titles = session.frontTabTitles();
            return std::find(titles.begin(), titles.end(), open.tab) != titles.end();
        }, 10s)) << ::testing::PrintToString(session.frontTabTitles());
        EXPECT_TRUE(waitFor([&] {
            const std::optional<std::string> focus = session.keyboardFocus();
            return focus && *focus != "fileOutline";
        }, 10s)) << "the tree gave the keyboard up";
        session.pressKeys({"x", "y", "ctrl+s"});
        EXPECT_TRUE(waitFor([&] { return on_display::fileText(project + "/" + open.file) == "xy" + open.before; }, 10s))
            << "the letters went into " << open.file << ": \"" << on_display::fileText(project + "/" + open.file) << "\"";
    }
    EXPECT_TRUE(session.end());
}

// File › New Window (its key, Ctrl+Shift+N) opens a window of the default
// frame: 1040 by 640, centred on the 1280 by 800 screen and 24 points above
// its middle, not at the screen's corner; one more cascades from a window
// already there instead of hiding it. (No window manager places windows
// here: the frame is the window's own.)
TEST(TambUnderX, ANewWindowOpensCentredOnTheScreenOrCascadesFromAWindowThere)
{
    TambOnDisplay session("sidebar-new-window-under-x");
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string first = session.windowWithTheKeys();
    ASSERT_FALSE(first.empty()) << "the window is on the display";
    // The first window out of the way, so the new one cannot be taken for it.
    session.xdotool({"windowmove", "--sync", first, "5", "5"});
    const auto geometry = [&](const std::string &id) {
        const std::string text = session.xdotool({"getwindowgeometry", id});
        int x = -1, y = -1, width = 0, height = 0;
        const size_t position = text.find("Position: "), size = text.find("Geometry: ");
        if (position != std::string::npos) std::sscanf(text.c_str() + position, "Position: %d,%d", &x, &y);
        if (size != std::string::npos) std::sscanf(text.c_str() + size, "Geometry: %dx%d", &width, &height);
        return QRect(x, y, width, height);
    };
    session.pressKeys({"ctrl+shift+n"});
    std::string second;
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> windows = session.windows();
        if (!windows || windows->asArray()->size() != 2) return false;
        std::istringstream ids(session.xdotool({"search", "--onlyvisible", "--class", "tamb"}));
        for (std::string id; std::getline(ids, id);)
            if (!id.empty() && id != first && geometry(id).width() == 1040) second = id;
        return !second.empty();
    }, 20s)) << "File › New Window opened a second window";
    EXPECT_EQ(geometry(second), QRect(640 - 520, 400 - 320 - 24, 1040, 640)) << "the default frame, centred";
    EXPECT_EQ(geometry(first).topLeft(), QPoint(5, 5)) << "the first window stays where it was put";

    // A third while the second sits at the default place: it cascades from
    // there instead of hiding it.
    session.pressKeys({"ctrl+shift+n"});
    std::string third;
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> windows = session.windows();
        if (!windows || windows->asArray()->size() != 3) return false;
        std::istringstream ids(session.xdotool({"search", "--onlyvisible", "--class", "tamb"}));
        for (std::string id; std::getline(ids, id);)
            if (!id.empty() && id != first && id != second && geometry(id).width() == 1040) third = id;
        return !third.empty();
    }, 20s)) << "File › New Window opened a third window";
    EXPECT_EQ(geometry(third), QRect(640 - 520 + 26, 400 - 320 - 24 + 26, 1040, 640)) << "one cascade step past the second";
    EXPECT_EQ(geometry(second).topLeft(), QPoint(640 - 520, 400 - 320 - 24)) << "the second window stays in view where it was";
    EXPECT_TRUE(session.end());
}

} // namespace sidebar_under_x
} // namespace tamb::shell
