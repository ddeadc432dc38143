// The real tamb under an X server (Xvfb), driven by real keys and clicks
// (xdotool), with a private HOME: Ctrl+Shift+R shows the Tasks mode, the
// "Add Task" plus opens the editor, a headless task typed there and saved
// runs on a double click (a spinner, then the red warning of its failure),
// and its output button shows what it printed and how it ended. A terminal
// task dragged onto the editor's right edge runs in a new split, and so
// does a skill of the project, in a new chat. Quit ends a headless run's
// background job with it.

#include "shell/tests/TambOnDisplay.h"

#include "foundation/JSONValue.h"

namespace tamb::shell {
namespace tasks_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::Box;
using on_display::TambOnDisplay;
using on_display::boxOf;
using on_display::frontWindow;
using on_display::waitFor;

std::optional<JSONValue> tasks(const TambOnDisplay &session)
{
    const std::optional<JSONValue> front = frontWindow(session);
    const JSONValue *pointer = front ? front->find("pointer") : nullptr;
    const JSONValue *found = pointer ? pointer->find("tasks") : nullptr;
    return found && found->isObject() ? std::optional<JSONValue>(*found) : std::nullopt;
}

std::vector<JSONValue> taskRows(const TambOnDisplay &session)
{
    const std::optional<JSONValue> report = tasks(session);
    const JSONValue *rows = report ? report->find("rows") : nullptr;
    if (!rows || !rows->asArray()) return {};
    return *rows->asArray();
}

// Starts tamb on the project with notes.txt open in it, with `extra` over
// its environment: its window's id once the window has the keyboard, or
// empty with the step that failed added to the test's failures.
std::string startedOnNotes(TambOnDisplay &session, const std::map<std::string, std::string> &extra)
{
    std::ofstream(session.project + "/notes.txt") << "notes\n";
    session.launchArguments = std::vector<std::string>{"--no-restore", "--folder", session.project, "--file", session.project + "/notes.txt"};
    if (!session.start(extra, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) {
        ADD_FAILURE() << "Xvfb and tamb came up";
        return {};
    }
    const std::string window = session.windowWithTheKeys();
    if (window.empty()) ADD_FAILURE() << "the window is on the display";
    return window;
}

// The pointer on tamb's window, moved, clicked and dragged as a user's: a
// pause after each move and click (the window draws in between), a drag
// that travels in steps.
struct Pointer {
    TambOnDisplay &session;
    std::string window;

    std::string xdo(std::vector<std::string> arguments) { return session.xdotool(std::move(arguments)); }
    void moveTo(int x, int y)
    {
        xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(60ms);
    }
    void click(const Box &box, const char *repeat = "1")
    {
        moveTo(box.midX(), box.midY());
        xdo({"click", "--repeat", repeat, "--delay", "80", "1"});
        std::this_thread::sleep_for(200ms);
    }
    // Presses in the middle of `from` and lets go at (toX, toY).
    void drag(const Box &from, int toX, int toY)
    {
        moveTo(from.midX(), from.midY());
        xdo({"mousedown", "1"});
        std::this_thread::sleep_for(150ms);
        for (int step = 1; step <= 16; ++step)
            moveTo(from.midX() + (toX - from.midX()) * step / 16, from.midY() + (toY - from.midY()) * step / 16);
        std::this_thread::sleep_for(400ms);
        xdo({"mouseup", "1"});
    }
};

// Drags `dragged` onto the right edge of the editor the front window
// shows, where a drop opens a new split.
void dragOntoTheEditorsRightEdge(Pointer &pointer, const Box &dragged)
{
    const std::optional<JSONValue> front = frontWindow(pointer.session);
    const Box editor = boxOf(front ? front->find("pointer")->find("editor") : nullptr);
    ASSERT_GT(editor.width, 100) << "the editor shows";
    pointer.drag(dragged, editor.x + editor.width - 12, editor.midY());
}

// Shows the Tasks mode (Ctrl+Shift+R) and adds a task running `command`
// through its editor, the first of the list.
void addFirstTask(Pointer &pointer, const std::string &command)
{
    const TambOnDisplay &session = pointer.session;
    pointer.xdo({"key", "--clearmodifiers", "ctrl+shift+r"});
    std::optional<JSONValue> report;
    ASSERT_TRUE(waitFor([&] { return (report = tasks(session)) && report->find("add"); }, 20s)) << "the Tasks mode shows";
    // The plus opens the editor; the command is typed and saved.
    pointer.click(boxOf(report->find("add")));
    ASSERT_TRUE(waitFor([&] { return (report = tasks(session)) && report->find("editorCommand"); }, 10s)) << "the editor opened";
    pointer.xdo({"type", "--delay", "30", command});
    pointer.click(boxOf(report->find("editorSave")));
    ASSERT_TRUE(waitFor([&] { return taskRows(session).size() == 1; }, 10s)) << "the task is listed";
}

TEST(TambUnderX, ATaskAddedInTheTasksModeRunsAndShowsItsFailedOutput)
{
    TambOnDisplay session("tasks-under-x");
    const std::string project = session.project;
    // Tasks run through the user's login shell: a real one here.
    Pointer pointer{session, startedOnNotes(session, {{"SHELL", "/bin/bash"}})};
    ASSERT_FALSE(pointer.window.empty());

    // A second of work first, so that the run is seen running.
    ASSERT_NO_FATAL_FAILURE(addFirstTask(pointer, "sleep 1; printf 'hi\\n'; exit 2"));
    std::optional<JSONValue> report;
    const JSONValue row = taskRows(session).front();
    EXPECT_EQ(row.string("command"), "sleep 1; printf 'hi\\n'; exit 2");

    // A double click runs it: the spinner, then the failed verdict.
    pointer.click(boxOf(&row), "2");
    bool spinner = false;
    ASSERT_TRUE(waitFor([&] {
        const auto rows = taskRows(session);
        if (rows.empty()) return false;
        spinner = spinner || rows.front().boolean("spinner").value_or(false);
        return rows.front().string("verdict") == "Failed — Show Output";
    }, 30s)) << "the run failed: " << (tasks(session) ? tasks(session)->serialize() : std::string("no report"));
    EXPECT_TRUE(spinner) << "the spinner turned while it ran";
    const Box info = boxOf(taskRows(session).front().find("info"));
    // Seen with the keyboard in the editor: the row is no longer the focused
    // selection, whose marks are white.
    {
        const std::optional<JSONValue> front = frontWindow(session);
        pointer.click(boxOf(front ? front->find("pointer")->find("editor") : nullptr));
    }
    {
        const QImage picture = session.grab(pointer.window);
        int red = 0;
        for (int y = info.y; y < info.y + info.height; ++y)
            for (int x = info.x; x < info.x + info.width; ++x)
                if (picture.valid(x, y)) {
                    const QColor pixel(picture.pixel(x, y));
                    red += pixel.red() > 180 && pixel.green() < 120 && pixel.blue() < 120;
                }
        EXPECT_GT(red, 4) << "a red warning triangle";
    }

    // Its click shows the output and the exit code.
    pointer.click(info);
    ASSERT_TRUE(waitFor([&] { return (report = tasks(session)) && report->find("output"); }, 10s)) << "the output popover opened";
    EXPECT_EQ(report->find("output")->string("text"), "hi");
    EXPECT_EQ(report->find("output")->string("status"), "Failed (exit code: 2)");
    pointer.click(info); // closes it again
    ASSERT_TRUE(waitFor([&] { return (report = tasks(session)) && !report->find("output"); }, 10s));

    // Opened again, a click into its text and Escape close it with the
    // keyboard back in the list, where the next key lands.
    pointer.click(info);
    ASSERT_TRUE(waitFor([&] { return (report = tasks(session)) && report->find("output"); }, 10s)) << "the output popover opened again";
    pointer.click(boxOf(report->find("output")->find("textBox")));
    pointer.xdo({"key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE(waitFor([&] { return (report = tasks(session)) && !report->find("output"); }, 10s)) << "Escape closed it";
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> now = frontWindow(session);
        return now && now->string("focus") == "runTasksList";
    }, 10s)) << "the keyboard is back in the list, not with "
             << [&] {
                    const std::optional<JSONValue> now = frontWindow(session);
                    return now ? now->string("focus").value_or("?") + " " + (now->find("focusClass") ? now->find("focusClass")->serialize() : "") : std::string("no window");
                }();
    // The window system's keyboard is there too: Ctrl+T reaches the window
    // and opens Quick Open with the keyboard in its field; Escape leaves it.
    pointer.xdo({"key", "--clearmodifiers", "ctrl+t"});
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> now = frontWindow(session);
        return now && now->string("focus") == "quickOpenField";
    }, 10s)) << "Ctrl+T after Escape did not reach the window";
    pointer.xdo({"key", "--clearmodifiers", "Escape"});
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> now = frontWindow(session);
        return now && now->string("focus") != "quickOpenField";
    }, 10s)) << "Escape left Quick Open open";

    // A terminal task dragged onto the editor's right edge runs in a new split.
    const std::string marker = project + "/from-the-drop";
    ASSERT_TRUE(waitFor([&] { return (report = tasks(session)) && report->find("add"); }, 10s));
    pointer.click(boxOf(report->find("add")));
    ASSERT_TRUE(waitFor([&] { return (report = tasks(session)) && report->find("editorCommand"); }, 10s));
    pointer.xdo({"type", "--delay", "30", "touch from-the-drop"});
    pointer.click(boxOf(report->find("editorTerminal")));
    pointer.click(boxOf(report->find("editorSave")));
    ASSERT_TRUE(waitFor([&] { return taskRows(session).size() == 2; }, 10s));
    const Box dragged = boxOf(&taskRows(session).back());
    ASSERT_NO_FATAL_FAILURE(dragOntoTheEditorsRightEdge(pointer, dragged));
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> now = frontWindow(session);
        return now && now->integer("paneCount") == 2;
    }, 15s)) << "a new split";
    EXPECT_TRUE(waitFor([&] { return fs::exists(marker); }, 30s)) << "the task ran in the new split's terminal";
}

// Quit from the keyboard ends a headless run's whole process group: its
// background job goes with the shell, and one that ignores the terminate
// request is killed before the application goes.
TEST(TambUnderX, QuitEndsAHeadlessRunsProcessGroup)
{
    TambOnDisplay session("tasks-quit-under-x");
    const std::string project = session.project;
    Pointer pointer{session, startedOnNotes(session, {{"SHELL", "/bin/bash"}})};
    ASSERT_FALSE(pointer.window.empty());

    // The run starts in the project's folder.
    ASSERT_NO_FATAL_FAILURE(addFirstTask(pointer, "sleep 100 & echo $! > sleeper; wait"));
    std::optional<JSONValue> report;
    const JSONValue row = taskRows(session).front();
    pointer.click(boxOf(&row), "2");
    pid_t sleeper = 0;
    ASSERT_TRUE(waitFor([&] {
        std::ifstream in(project + "/sleeper");
        return bool(in >> sleeper) && sleeper > 0;
    }, 20s)) << "the run started its background job";
    ASSERT_TRUE(fs::exists("/proc/" + std::to_string(sleeper)));

    // A second run whose child ignores the terminate request.
    ASSERT_TRUE(waitFor([&] { return (report = tasks(session)) && report->find("add"); }, 10s));
    pointer.click(boxOf(report->find("add")));
    ASSERT_TRUE(waitFor([&] { return (report = tasks(session)) && report->find("editorCommand"); }, 10s)) << "the editor opened";
    // The child names itself once it ignores the request.
    pointer.xdo({"type", "--delay", "30", "sh -c 'trap \"\" TERM; echo $$ > stubborn; exec sleep 100' & wait"});
    pointer.click(boxOf(report->find("editorSave")));
    ASSERT_TRUE(waitFor([&] { return taskRows(session).size() == 2; }, 10s)) << "the second task is listed";
    pointer.click(boxOf(&taskRows(session).back()), "2");
    pid_t stubborn = 0;
    ASSERT_TRUE(waitFor([&] {
        std::ifstream in(project + "/stubborn");
        return bool(in >> stubborn) && stubborn > 0;
    }, 20s)) << "the second run started its background job";

    pointer.xdo({"key", "--clearmodifiers", "ctrl+q"});
    const pid_t tamb = session.tamb->process->pid();
    const std::optional<ExitStatus> ended = waitForExitBlocking(tamb, 15000ms);
    ASSERT_TRUE(ended) << "Quit ends the application";
    session.tamb->process.reset();
    EXPECT_TRUE(waitFor([&] { return !testing::processRuns(sleeper); }, 10s))
        << "the run's background job went with the application";
    EXPECT_FALSE(testing::processRuns(stubborn)) << "what ignored the request was killed before the application went";
}

TEST(TambUnderX, AProjectSkillDraggedOntoTheEditorsEdgeOpensANewChatThere)
{
    TambOnDisplay session("skill-drop-under-x");
    const std::string project = session.project;
    fs::create_directories(project + "/.claude/skills/lint");
    std::ofstream(project + "/.claude/skills/lint/SKILL.md") << "---\nname: lint\ndescription: Lints the project\n---\nLint it.\n";
    Pointer pointer{session, startedOnNotes(session, {})};
    ASSERT_FALSE(pointer.window.empty());

    pointer.xdo({"key", "--clearmodifiers", "ctrl+shift+r"});
    std::optional<JSONValue> skill;
    ASSERT_TRUE(waitFor([&] {
        for (const JSONValue &row : taskRows(session))
            if (row.string("id") == "skill:workspace:lint") skill = row;
        return skill.has_value();
    }, 30s)) << "the project's skill is listed: " << (tasks(session) ? tasks(session)->serialize() : std::string("no report"));

    const Box dragged = boxOf(&*skill);
    ASSERT_NO_FATAL_FAILURE(dragOntoTheEditorsRightEdge(pointer, dragged));
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> now = frontWindow(session);
        if (!now || now->integer("paneCount") != 2) return false;
        const JSONValue *tabs = now->find("tabs");
        if (!tabs || !tabs->asArray()) return false;
        for (const JSONValue &tab : *tabs->asArray())
            if (tab.string("kind") == "assistant") return true;
        return false;
    }, 15s)) << "a new split with a chat: " << (frontWindow(session) ? frontWindow(session)->serialize() : std::string("no window"));
}

} // namespace tasks_under_x
} // namespace tamb::shell
