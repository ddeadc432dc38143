// The real tamb under an X server of its own with no window manager,
// driven by real keys and clicks (xdotool) and never focusing a window
// itself, asking the display who gets the keys: a menu opened by a click
// on its title and closed by one Escape gives the keyboard back to the
// editor, where Ctrl+Z undoes and typing goes on; every question is
// answered by keys, and the keyboard goes back where it was.

#include "shell/tests/TambOnDisplay.h"

#include "foundation/JSONValue.h"

namespace tamb::shell {
namespace keyboard_walk_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::frontTitle;
using on_display::startedOn;
using on_display::TambOnDisplay;
using on_display::waitFor;

// The class of what holds the keyboard in the front window.
std::string focusClass(const TambOnDisplay &session)
{
    const std::optional<JSONValue> window = on_display::frontWindow(session);
    return window ? window->string("focusClass").value_or("(none)") : "(no window)";
}

// Tamb started without a restore on its project with `file` open; the
// front window's display id once its editor has the keyboard (given by
// tamb's own activation), or empty with the step that failed added to the
// test's failures.
std::string startedOnFile(TambOnDisplay &session, const std::string &file)
{
    if (startedOn(session, fs::canonical(session.project).string(), file).empty()) return {};
    const std::string id = session.frontWindowID();
    if (id.empty()) ADD_FAILURE() << "the window is on the display";
    return id;
}

// Each menu title of the bar, clicked and closed with one Escape: the
// editor has the keyboard again at once, Ctrl+Z undoes the letter typed
// before and the next letter lands in the file.
TEST(TambUnderX, AMenuOpenedByAClickAndClosedByEscapeGivesTheKeyboardBackToTheEditor)
{
    TambOnDisplay session("keyboard-walk-menu-escape");
    const std::string project = fs::canonical(session.project).string();
    std::ofstream(project + "/story.txt") << "one\n";
    const std::string window = startedOnFile(session, "story.txt");
    ASSERT_FALSE(window.empty());
    // Past the launch's own repairs of a window without the keyboard, so
    // that only the menu's closing can give it back.
    session.waitOutLaunchRepairs();
    const std::string title = frontTitle(session);

    // The bar's titles, left to right: Tamb, File, Edit, View. The first
    // time, a letter typed before the menu; Ctrl+Z after it undoes it.
    const int titles[] = {20, 60, 102, 145};
    session.pressKeys({"a"});
    std::string saved = "one\n";
    for (const int x : titles) {
        SCOPED_TRACE("the menu at x = " + std::to_string(x));
        session.xdotool({"mousemove", "--window", window, std::to_string(x), "8", "click", "1"});
        ASSERT_TRUE(session.popupsReach(1)) << "the menu opened";
        session.pressKeys({"Escape"});
        ASSERT_TRUE(session.popupsReach(0)) << "one Escape closed it";
        EXPECT_NE(focusClass(session), "QMenuBar") << "the menu bar kept the keyboard";
        EXPECT_TRUE(session.keyboardReaches(title, 10s)) << "the keys go to " << session.displayKeyboardWindow();
        if (x == titles[0]) {
            session.pressKeys({"ctrl+z", "ctrl+s"});
            EXPECT_TRUE(waitFor([&] { return on_display::fileText(project + "/story.txt") == saved; }, 10s))
                << "Ctrl+Z undid the letter and Ctrl+S saved: " << on_display::fileText(project + "/story.txt");
        }
        session.pressKeys({"x", "ctrl+s"});
        saved = "x" + saved;
        EXPECT_TRUE(waitFor([&] { return on_display::fileText(project + "/story.txt") == saved; }, 10s))
            << "a letter went on into the file: " << on_display::fileText(project + "/story.txt");
        saved = on_display::fileText(project + "/story.txt");
    }
    EXPECT_TRUE(session.end());
}

// The question on screen and the answer that holds its keyboard, as
// "question / answer"; empty while none shows.
std::string questionShown(const TambOnDisplay &session)
{
    const std::optional<JSONValue> report = session.report();
    const JSONValue *alerts = report ? report->find("alerts") : nullptr;
    if (!alerts || !alerts->asArray() || alerts->asArray()->empty()) return {};
    const JSONValue &alert = alerts->asArray()->front();
    return alert.string("text").value_or("") + " / " + alert.string("focus").value_or("(no answer)");
}

// Every question comes up holding the keyboard on an answer, Return or
// Space takes it, and once answered the keyboard is back where it was, or
// in the tab shown next when the answer closed that one: a document's
// close question answered by Escape, Return (Save) and Tab to Don't Save
// then Space; a working chat's answered by Return (Cancel), then Tab to
// Close Chat and Space. After each, a letter typed lands in the file or
// the composer.
TEST(TambUnderX, EveryQuestionIsAnsweredByKeysAndTheKeyboardGoesBackWhereItWas)
{
    TambOnDisplay session("keyboard-walk-questions");
    const auto [records, scenarios] = session.installStandInAgent();
    const std::string turnEnds = session.root + "/turn-ends";
    {
        std::ofstream scenario(scenarios + "/default.ndjson");
        scenario << R"({"expect":{"type":"user"}})" << "\n";
        scenario << R"({"send":{"type":"system","subtype":"init","session_id":"$uuid","model":"claude-standin"}})" << "\n";
        scenario << R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":"Working on it."}]}}})" << "\n";
        scenario << R"({"waitFor":")" << turnEnds << R"("})" << "\n";
        scenario << R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"done","duration_ms":5}})" << "\n";
    }
    const std::string project = fs::canonical(session.project).string();
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(project + "/" + name) << name << "\n";
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"},
                              std::vector<std::string>{"--no-restore", "--folder", project, project + "/a.txt", project + "/b.txt",
                                                       project + "/c.txt"}));
    ASSERT_TRUE(waitFor([&] { return session.frontTabTitles().size() == 3; }, 20s)) << "three tabs opened";
    ASSERT_TRUE(waitFor([&] { return frontTitle(session).find("c.txt") != std::string::npos; }, 20s)) << frontTitle(session);
    ASSERT_TRUE(session.keyboardReaches(frontTitle(session), 20s)) << "the keys go to " << session.displayKeyboardWindow();
    // Only the answers can give the keyboard back, not the launch's repairs.
    session.waitOutLaunchRepairs();
    const std::string save = "Save", dontSave = "Don\u2019t Save";

    // Types `letter` and saves: the file of the tab titled `file` then
    // holds `expected`.
    const auto typingLandsIn = [&](const std::string &file, const std::string &letter, const std::string &expected) {
        EXPECT_TRUE(waitFor([&] { return frontTitle(session).find(file) != std::string::npos; }, 10s)) << "shown: " << frontTitle(session);
        EXPECT_TRUE(session.keyboardReaches(frontTitle(session), 10s)) << "the keys go to " << session.displayKeyboardWindow();
        session.pressKeys({letter, "ctrl+s"});
        EXPECT_TRUE(waitFor([&] { return on_display::fileText(project + "/" + file) == expected; }, 10s))
            << "the letter went into " << file << ": " << on_display::fileText(project + "/" + file);
    };
    // Asks the question about the front tab with Ctrl+W, then answers it
    // with `keys` (Tab until `answer` holds the keyboard, when given).
    const auto answer = [&](const std::string &question, const std::string &held, const std::optional<std::string> &tabTo,
                            const std::vector<std::string> &keys) {
        session.pressKeys({"ctrl+w"});
        ASSERT_TRUE(waitFor([&] { return questionShown(session) == question + " / " + held; }, 10s))
            << "the question holds the keyboard on " << held << ": " << questionShown(session);
        ASSERT_TRUE(session.keyboardReaches(question, 10s)) << "the keys go to " << session.displayKeyboardWindow();
        if (tabTo)
            for (int tab = 0; tab < 4 && questionShown(session) != question + " / " + *tabTo; ++tab) {
                const std::string now = questionShown(session);
                session.pressKeys({"Tab"});
                waitFor([&] { return questionShown(session) != now; }, 5s);
            }
        if (tabTo) {
            ASSERT_EQ(questionShown(session), question + " / " + *tabTo);
        }
        session.pressKeys(keys);
        ASSERT_TRUE(waitFor([&] { return questionShown(session).empty(); }, 10s)) << "answered: " << questionShown(session);
    };
    const std::string closeC = "Do you want to save the changes to \u201cc.txt\u201d?";
    const std::string closeB = "Do you want to save the changes to \u201cb.txt\u201d?";

    // Each step: the question about the front tab, answered by keys; what
    // its file then holds on disk; the tab that has the keyboard after, a
    // letter typed there and saved, and what that file holds.
    struct Step {
        const char *what;
        std::string file, question;
        std::optional<std::string> tabTo;
        std::vector<std::string> keys;
        std::string savedAs, typedInto, letter, typedAs;
    };
    const Step steps[] = {
        {"Escape keeps the tab", "c.txt", closeC, std::nullopt, {"Escape"}, "c.txt\n", "c.txt", "k", "xkc.txt\n"},
        {"Return saves and closes", "c.txt", closeC, std::nullopt, {"Return"}, "xkuc.txt\n", "b.txt", "m", "mb.txt\n"},
        {"Tab to Don't Save, Space closes", "b.txt", closeB, dontSave, {"space"}, "mb.txt\n", "a.txt", "n", "na.txt\n"},
    };
    session.pressKeys({"x"});
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(answer(step.question, save, step.tabTo, step.keys));
        EXPECT_TRUE(waitFor([&] { return on_display::fileText(project + "/" + step.file) == step.savedAs; }, 10s))
            << step.file << " holds " << on_display::fileText(project + "/" + step.file);
        typingLandsIn(step.typedInto, step.letter, step.typedAs);
        // Unsaved again, for the next step's question.
        if (&step != &steps[std::size(steps) - 1]) session.pressKeys({"u"});
    }

    // A working chat: Return is Cancel, the turn goes on and the composer
    // has the keys; then Tab to Close Chat and Space close it, and the
    // document shown next has them.
    session.pressKeys({"ctrl+alt+c"});
    ASSERT_TRUE(session.composerHasTheKeyboard()) << "a new chat's composer has the keyboard";
    session.xdotool({"type", "--delay", "20", "go"});
    session.pressKeys({"Return"});
    ASSERT_TRUE(waitFor([&] { return on_display::recordedInput(records).find("go") != std::string::npos; }, 20s)) << "the line went to the agent";
    ASSERT_EQ(session.frontTabTitles().size(), 2u);
    const std::string closeChat = "Close \u201c" + session.frontTabTitles().back() + "\u201d?";
    ASSERT_NO_FATAL_FAILURE(answer(closeChat, "Cancel", std::nullopt, {"Return"}));
    EXPECT_TRUE(waitFor([&] { return session.frontTabTitles().size() == 2; }, 5s)) << "Cancel kept the chat";
    EXPECT_TRUE(session.composerHasTheKeyboard(10s)) << "the keyboard went back to the composer";
    session.xdotool({"type", "--delay", "20", "more"});
    EXPECT_TRUE(waitFor([&] { return on_display::frontWindow(session)->string("composerDraft") == "more"; }, 10s))
        << "typing landed in the composer";
    ASSERT_NO_FATAL_FAILURE(answer(closeChat, "Cancel", "Close Chat", {"space"}));
    EXPECT_TRUE(waitFor([&] { return session.frontTabTitles().size() == 1; }, 10s)) << "Close Chat closed the chat";
    typingLandsIn("a.txt", "p", "npa.txt\n");
    std::ofstream(turnEnds) << "";
    EXPECT_TRUE(session.end());
}

// The rows of the menu that shows, as the running instance reports them.
std::vector<std::string> menuRows(const TambOnDisplay &session)
{
    std::vector<std::string> rows;
    const std::optional<JSONValue> report = session.report();
    const JSONValue *list = report ? report->find("menuRows") : nullptr;
    if (list && list->asArray())
        for (const JSONValue &row : *list->asArray()) rows.push_back(row.asString() ? *row.asString() : std::string());
    return rows;
}

// Keys alone reach the menus and, through the Window menu, another
// window: F10 opens the bar's first menu, Right goes along the bar to the
// Window menu, which lists both windows, and Return on the first window's
// row brings it forward with the keyboard in its editor, where a letter
// lands; Escape out of a menu opened by F10 gives the keyboard back.
TEST(TambUnderX, F10OpensTheMenusAndTheWindowMenuTakesTheKeyboardToAnotherWindow)
{
    TambOnDisplay session("keyboard-walk-f10");
    const std::string project = fs::canonical(session.project).string();
    std::ofstream(project + "/story.txt") << "one\n";
    ASSERT_FALSE(startedOnFile(session, "story.txt").empty());
    session.waitOutLaunchRepairs();
    const std::string first = frontTitle(session);
    // A second window (File › New Window) comes to the front with the keys.
    session.pressKeys({"ctrl+shift+n"});
    ASSERT_TRUE(waitFor([&] { return session.windows() && session.windows()->asArray()->size() == 2; }, 20s)) << "a second window";
    ASSERT_TRUE(waitFor([&] { return session.keyboardWindow() && *session.keyboardWindow() != first; }, 10s))
        << "the new window has the keys: " << session.keyboardWindow().value_or("none");
    const std::string second = *session.keyboardWindow();

    // F10, then Escape: the keyboard is back in the second window.
    session.pressKeys({"F10"});
    ASSERT_TRUE(session.popupsReach(1)) << "F10 opened a menu";
    EXPECT_EQ(menuRows(session).front(), "About Tamb") << "the bar's first menu";
    session.pressKeys({"Escape"});
    ASSERT_TRUE(session.popupsReach(0)) << "one Escape closed it";
    EXPECT_NE(focusClass(session), "QMenuBar") << "the menu bar kept the keyboard";
    EXPECT_TRUE(session.keyboardReaches(second, 10s)) << "the keys go to " << session.displayKeyboardWindow();

    // F10 and Right along the bar to the Window menu, which lists both.
    session.pressKeys({"F10"});
    ASSERT_TRUE(session.popupsReach(1));
    std::vector<std::string> rows;
    for (int step = 0; step < 10; ++step) {
        rows = menuRows(session);
        if (std::find(rows.begin(), rows.end(), first) != rows.end()) break;
        session.pressKeys({"Right"});
    }
    ASSERT_NE(std::find(rows.begin(), rows.end(), first), rows.end()) << "the Window menu lists " << first;
    ASSERT_EQ(rows.back(), second) << "the windows at the foot of the Window menu";
    // Up from the top wraps to the last row: twice, to the first window's.
    session.pressKeys({"Up", "Up", "Return"});
    ASSERT_TRUE(session.popupsReach(0));
    EXPECT_TRUE(session.keyboardReaches(first, 10s)) << "the keys go to " << session.displayKeyboardWindow();
    session.pressKeys({"x", "ctrl+s"});
    EXPECT_TRUE(waitFor([&] { return on_display::fileText(project + "/story.txt") == "xone\n"; }, 10s))
        << "a letter landed in the first window's file: " << on_display::fileText(project + "/story.txt");
    EXPECT_TRUE(session.end());
}

} // namespace keyboard_walk_under_x
} // namespace tamb::shell
