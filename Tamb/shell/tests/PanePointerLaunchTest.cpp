// The real tamb under an X server (Xvfb), started as `tamb DIR` in a fresh
// home, driven by a real pointer and keys (xdotool): the file tree's
// filter finds a file in a folder never opened, a file dragged onto another
// folder moves there, a tab dragged over a pane shows its target, a wheel
// notch scrolls the editor three lines, a right click on the band opens its
// menu; the window opens 24 points above the screen's middle, and a move
// made by another program is logged as the window system's.

#include "shell/tests/TambOnDisplay.h"

#include "foundation/JSONValue.h"

#include <cmath>

namespace tamb::shell {
namespace pointer_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::Box;
using on_display::TambOnDisplay;
using on_display::boxOf;
using on_display::waitFor;

// The front window's pointer report.
std::optional<JSONValue> pointer(const TambOnDisplay &session) { return on_display::frontEntry(session, "pointer"); }

// The visible tree row named `name`.
std::optional<Box> rowNamed(const TambOnDisplay &session, const std::string &name)
{
    const std::optional<JSONValue> report = pointer(session);
    const JSONValue *rows = report ? report->find("rows") : nullptr;
    if (!rows || !rows->asArray()) return std::nullopt;
    for (const JSONValue &row : *rows->asArray())
        if (row.string("name") == name) return boxOf(&row);
    return std::nullopt;
}

std::vector<std::string> menuItems(const TambOnDisplay &session)
{
    std::vector<std::string> items;
    const std::optional<JSONValue> report = pointer(session);
    const JSONValue *menu = report ? report->find("menu") : nullptr;
    if (menu && menu->asArray())
        for (const JSONValue &item : *menu->asArray()) items.push_back(item.asString().value_or(""));
    return items;
}

// The pointer moved to (x, y) of the window `window`, then a moment for
// the move to land.
void moveTo(TambOnDisplay &session, const std::string &window, int x, int y)
{
    session.xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(60ms);
}

// A press, a pointer that travels in steps, a release (unless `release` is
// false): a real drag across the window `window`.
void dragFrom(TambOnDisplay &session, const std::string &window, int x, int y, int toX, int toY, bool release)
{
    moveTo(session, window, x, y);
    session.xdotool({"mousedown", "1"});
    std::this_thread::sleep_for(150ms);
    for (int step = 1; step <= 12; ++step) moveTo(session, window, x + (toX - x) * step / 12, y + (toY - y) * step / 12);
    moveTo(session, window, toX, toY);
    std::this_thread::sleep_for(400ms);
    if (release) session.xdotool({"mouseup", "1"});
}

TEST(TambUnderX, TheTreeAndThePanesAnswerARealPointer)
{
    TambOnDisplay session("pointer-under-x");
    const std::string project = session.project;
    fs::create_directories(project + "/deep/inner");
    std::ofstream(project + "/deep/inner/needle-in-hay.txt") << "found\n";
    std::ofstream(project + "/deep/other.txt") << "x\n";
    fs::create_directories(project + "/dest");
    std::ofstream(project + "/dest/kept.txt") << "x\n";
    std::ofstream(project + "/move-me.txt") << "moving\n";
    {
        std::ofstream text(project + "/long.txt");
        for (int line = 1; line <= 300; ++line) text << "line " << line << "\n";
    }
    std::ofstream(project + "/second.txt") << "second\n";
    // The frame log on, the release checks kept local.
    std::ofstream(session.config + "/org.tamb.Tamb/defaults.json")
        << R"({"agentReleaseHost":"http://127.0.0.1:9","windowFrameLog":true})";
    session.launchArguments = std::vector<std::string>{project};
    const std::string state = session.root + "/state";
    ASSERT_TRUE(session.start({{"XDG_STATE_HOME", state}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty()) << "the window is on the display";
    const auto xdo = [&](std::vector<std::string> arguments) { return session.xdotool(std::move(arguments)); };
    const auto moveTo = [&](int x, int y) { pointer_under_x::moveTo(session, window, x, y); };
    const auto dragFrom = [&](int x, int y, int toX, int toY, bool release) {
        pointer_under_x::dragFrom(session, window, x, y, toX, toY, release);
    };

    // The window's default frame: centred, 24 points above the middle of
    // the 1280 × 800 screen (no window manager: the frame is the window's).
    {
        const std::string geometry = xdo({"getwindowgeometry", window});
        const size_t at = geometry.find("Position: ");
        ASSERT_NE(at, std::string::npos) << geometry;
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Position: %d,%d", &x, &y), 2) << geometry;
        EXPECT_NEAR(x, 640 - 520, 2) << geometry;
        EXPECT_NEAR(y, 400 - 320 - 24, 2) << geometry;
    }

    // 1. The filter finds a file in a folder the tree never read.
    std::optional<JSONValue> report;
    ASSERT_TRUE(waitFor([&] { return (report = pointer(session)) && report->find("filter"); }, 20s)) << "the tree shows";
    const Box filter = boxOf(report->find("filter"));
    moveTo(filter.midX(), filter.midY());
    xdo({"click", "1"});
    std::this_thread::sleep_for(300ms);
    xdo({"type", "--delay", "40", "needle"});
    ASSERT_TRUE(waitFor([&] { return rowNamed(session, "needle-in-hay.txt").has_value(); }, 20s))
        << "the filter found the file in deep/inner";
    xdo({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return rowNamed(session, "move-me.txt").has_value() && rowNamed(session, "dest"); }, 10s))
        << "the tree is whole again";

    // 2. A file dragged onto another folder moves there.
    const Box source = *rowNamed(session, "move-me.txt");
    const Box target = *rowNamed(session, "dest");
    dragFrom(source.x + 60, source.midY(), target.x + 50, target.midY(), true);
    EXPECT_TRUE(waitFor([&] { return fs::exists(project + "/dest/move-me.txt"); }, 10s)) << "the file moved into dest";
    EXPECT_FALSE(fs::exists(project + "/move-me.txt"));

    // Two files open in the pane: long.txt, and second.txt in a tab of its own.
    std::optional<Box> longRow, secondRow;
    ASSERT_TRUE(waitFor([&] { return (longRow = rowNamed(session, "long.txt")) && (secondRow = rowNamed(session, "second.txt")); }, 10s));
    moveTo(longRow->x + 60, longRow->midY());
    xdo({"click", "1"});
    ASSERT_TRUE(waitFor([&] { return (report = pointer(session)) && report->find("editor"); }, 10s)) << "long.txt opened";
    moveTo(secondRow->x + 60, secondRow->midY());
    xdo({"keydown", "ctrl"});
    xdo({"click", "1"});
    xdo({"keyup", "ctrl"});
    ASSERT_TRUE(waitFor([&] {
        report = pointer(session);
        const JSONValue *tabs = report ? report->find("tabBar") : nullptr;
        return tabs && tabs->asArray() && tabs->asArray()->size() == 2;
    }, 10s)) << "second.txt opened in a tab of its own";

    // 3. A tab dragged over the pane shows its target: at the pane's right
    // edge, the split it would make.
    const Box tab = boxOf(&report->find("tabBar")->asArray()->back());
    const Box editor = boxOf(report->find("editor"));
    dragFrom(tab.midX(), tab.midY(), editor.x + editor.width - 30, editor.midY(), false);
    bool shown = waitFor([&] {
        report = pointer(session);
        const JSONValue *drop = report ? report->find("dropTarget") : nullptr;
        return drop && drop->boolean("previewShown").value_or(false) && drop->string("previewEdge") == "right";
    }, 10s);
    const QImage during = session.screen("tab-over-pane");
    xdo({"key", "Escape"});
    xdo({"mouseup", "1"});
    EXPECT_TRUE(shown) << "the pane showed where the tab would land";
    EXPECT_FALSE(during.isNull());
    ASSERT_TRUE(waitFor([&] { return (report = pointer(session)) && !report->find("dropTarget"); }, 10s)) << "the drag ended";

    // Back to one pane showing long.txt, whatever the drag left.
    ASSERT_TRUE(waitFor([&] { return (longRow = rowNamed(session, "long.txt")).has_value(); }, 10s));
    moveTo(longRow->x + 60, longRow->midY());
    xdo({"click", "1"});
    ASSERT_TRUE(waitFor([&] {
        report = pointer(session);
        const JSONValue *entry = report ? report->find("editor") : nullptr;
        return entry && entry->integer("scroll") == 0;
    }, 10s));

    // 4. One wheel notch over the editor moves three of its lines.
    const Box text = boxOf(report->find("editor"));
    const double lineHeight = report->find("editor")->number("lineHeight").value_or(0);
    ASSERT_GT(lineHeight, 0);
    moveTo(text.midX(), text.midY());
    xdo({"click", "5"});
    int64_t scrolled = 0;
    ASSERT_TRUE(waitFor([&] {
        report = pointer(session);
        scrolled = report && report->find("editor") ? report->find("editor")->integer("scroll").value_or(0) : 0;
        return scrolled != 0;
    }, 10s)) << "the notch scrolled";
    EXPECT_NEAR(double(scrolled), 3 * lineHeight, 1.5) << "one notch: three lines of " << lineHeight;

    // 5. A right click on the band, off the title, opens the band's menu.
    ASSERT_TRUE(report->find("band"));
    const Box band = boxOf(report->find("band"));
    moveTo(band.x + band.width - 60, band.y + 6);
    xdo({"click", "3"});
    ASSERT_TRUE(session.popupsReach(1)) << "the band's menu opened";
    EXPECT_EQ(menuItems(session), (std::vector<std::string>{"Rename\u2026", "Move\u2026", "Move to Trash", "Open in Terminal",
                                                            "Show in File Manager"}));
    xdo({"key", "Escape"});
    ASSERT_TRUE(session.popupsReach(0));

    // A move made by another program is logged as the window system's.
    const std::string log = state + "/org.tamb.Tamb/window-frames.jsonl";
    xdo({"windowmove", window, "200", "150"});
    std::string last;
    EXPECT_TRUE(waitFor([&] {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.find("\"frame\":[200,150,") != std::string::npos) last = line;
        return !last.empty();
    }, 10s)) << "the move was logged";
    EXPECT_NE(last.find("\"by\":\"window-server\""), std::string::npos) << last;
}

// The window's only pane shows README.md; its title's preview segment,
// dragged by a real pointer to the pane's right edge and let go there,
// opens the file rendered in a new pane on that side.
TEST(TambUnderX, APreviewDraggedOutOfTheOnlyPanesTitleOpensTheFileRenderedWhereItIsDropped)
{
    TambOnDisplay session("mode-drag-under-x");
    const std::string project = session.project;
    std::ofstream(project + "/README.md") << "# readme\n\nWords.\n";
    session.launchArguments = std::vector<std::string>{project};
    ASSERT_TRUE(session.start({{"XDG_STATE_HOME", session.root + "/state"}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty()) << "the window is on the display";
    std::optional<Box> row;
    ASSERT_TRUE(waitFor([&] { return (row = rowNamed(session, "README.md")).has_value(); }, 20s)) << "the tree shows the file";
    moveTo(session, window, row->x + 60, row->midY());
    session.xdotool({"click", "1"});
    std::optional<JSONValue> report;
    const JSONValue *preview = nullptr;
    ASSERT_TRUE(waitFor([&] {
        report = pointer(session);
        const JSONValue *band = report ? report->find("band") : nullptr;
        const JSONValue *modes = band ? band->find("modes") : nullptr;
        preview = modes ? modes->find("preview") : nullptr;
        return preview && report->find("editor");
    }, 20s)) << "README.md opened, its title showing the preview segment";
    const Box segment = boxOf(preview);
    const Box editor = boxOf(report->find("editor"));
    const auto panes = [&] {
        const std::optional<JSONValue> front = on_display::frontWindow(session);
        return front ? front->integer("paneCount").value_or(0) : 0;
    };
    ASSERT_EQ(panes(), 1) << "one pane";

    dragFrom(session, window, segment.midX(), segment.midY(), editor.x + editor.width - 30, editor.midY(), true);
    EXPECT_TRUE(waitFor([&] { return panes() == 2; }, 20s)) << "the drop made a pane";
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> front = on_display::frontWindow(session);
        const JSONValue *tabs = front ? front->find("tabs") : nullptr;
        if (!tabs || !tabs->asArray()) return false;
        for (const JSONValue &tab : *tabs->asArray())
            if (on_display::fieldOf(tab, "title") == "README.md" && tab.boolean("previewing").value_or(false)) return true;
        return false;
    }, 20s)) << "showing README.md rendered";
    EXPECT_TRUE(waitFor([&] { return session.keyboardFocus() == "markdownPreviewPage"; }, 10s))
        << "the keyboard went with the drop, to the rendered page; it is in " << session.keyboardFocus().value_or("nothing");
    session.screen("mode-dropped");
    EXPECT_TRUE(session.end()) << "nothing was left running";
}

// The front window's tabs as the instance reports them.
std::vector<JSONValue> frontTabs(const TambOnDisplay &session)
{
    const std::optional<JSONValue> front = on_display::frontWindow(session);
    const JSONValue *tabs = front ? front->find("tabs") : nullptr;
    return tabs && tabs->asArray() ? *tabs->asArray() : std::vector<JSONValue>{};
}

// A file split into a second pane, a chat in front there, the keyboard
// taken back to the first pane's text by a click; then the second pane's
// tab of the file, behind its chat, pressed and dragged off its bar onto
// the sidebar, which takes no tab. The press made the second pane the
// active one and the drag took its release: the keyboard goes to that
// pane's chat, where a typed key lands, not on to the first pane's file.
TEST(TambUnderX, ATabOfAnotherPaneDraggedWhereNothingTakesItLeavesTheKeyboardInItsPane)
{
    TambOnDisplay session("tab-drag-keyboard-under-x");
    const std::string project = fs::canonical(session.project).string(), file = project + "/a.txt";
    std::ofstream(file) << "alpha\n";
    session.launchArguments = std::vector<std::string>{"--no-restore", "--folder", project, file};
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty()) << "the window is on the display";
    const auto front = [&] { return on_display::frontWindow(session); };
    ASSERT_TRUE(waitFor([&] { return pointer(session) && pointer(session)->find("editor"); }, 20s)) << "a.txt opened";
    const Box text = boxOf(pointer(session)->find("editor"));
    session.click(window, text.midX(), text.midY());
    session.pressKeys({"ctrl+backslash"});
    ASSERT_TRUE(waitFor([&] { return front() && front()->integer("paneCount") == 2 && front()->integer("focusPane") == 1; }, 20s))
        << "Ctrl+\\ split the file into a second pane with the keys";
    session.pressKeys({"ctrl+alt+c"});
    ASSERT_TRUE(session.composerHasTheKeyboard()) << "a new chat in the second pane took the keys";
    std::optional<Box> copy;
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> report = pointer(session);
        const JSONValue *bar = report ? report->find("tabBar") : nullptr;
        if (!bar || !bar->asArray() || bar->asArray()->size() != 2) return false;
        for (const JSONValue &tab : *bar->asArray())
            if (tab.string("title") == "a.txt") copy = boxOf(&tab);
        return copy.has_value();
    }, 20s)) << "the second pane's bar shows the file's tab beside the chat's";

    session.click(window, text.x + 40, text.midY());
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> shown = front();
        const JSONValue *editor = shown ? shown->find("editor") : nullptr;
        return shown->integer("focusPane") == 0 && editor && editor->boolean("hasKeyboard").value_or(false);
    }, 20s)) << "a click took the keys back to the first pane's text";

    dragFrom(session, window, copy->midX(), copy->midY(), 40, text.midY(), true);
    EXPECT_TRUE(waitFor([&] { return session.keyboardFocus() == "composerTextView" && front()->integer("focusPane") == 1; }, 20s))
        << "the keyboard stayed in " << session.keyboardFocus().value_or("nothing") << " of pane "
        << (front() ? front()->integer("focusPane").value_or(-1) : -1);
    std::this_thread::sleep_for(500ms);
    session.xdotool({"type", "--delay", "20", "z"});
    EXPECT_TRUE(waitFor([&] {
        for (const JSONValue &tab : frontTabs(session))
            if (tab.string("kind") == "assistant" && tab.string("draft") == "z") return true;
        return false;
    }, 20s)) << "the key did not reach the chat";
    for (const JSONValue &tab : frontTabs(session))
        if (tab.string("kind") == "document") EXPECT_EQ(tab.string("digest"), on_display::reportedDigest("alpha\n")) << "the key reached the file";
    EXPECT_TRUE(session.end()) << "nothing was left running";
}

} // namespace pointer_under_x
} // namespace tamb::shell
