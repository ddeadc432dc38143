// The real tamb under an X server of its own, with a private home, on the
// files whose colouring used to kill it: a few hundred bytes nested a few
// hundred levels deep open coloured and tamb stays up; and the launch after
// tamb died colouring a file brings that file back with its unsaved edits,
// plain and saying why, until the user asks for its colouring again.

#include "shell/tests/TambOnDisplay.h"

#include "look/palette/SyntaxTheme.h"

#include <gtest/gtest.h>

#include <QtGui/QColor>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace tamb::shell::syntax_on_display {
namespace {

using namespace on_display;
namespace fs = std::filesystem;

// What the process environment of a test run holds that a user's tamb
// does not: isolated defaults would be thrown away at exit.
const std::vector<std::string> kTestOnly = {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "TAMB_NO_RESTORE"};

std::string repeated(const std::string &piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The front window's tab titled `title`, once it is there and the window
// has finished restoring.
std::optional<JSONValue> settledTab(const TambOnDisplay &session, const std::string &title)
{
    const std::optional<JSONValue> window = frontWindow(session);
    if (!window || window->boolean("restoring") != false) return std::nullopt;
    return tabTitled(session, title);
}

// The pixels of the editor's text, as the display shows them now, within
// reach of `wanted`; -1 when the editor or its picture cannot be had.
int textPixelsNear(TambOnDisplay &session, const std::function<bool(QColor)> &wanted)
{
    const std::optional<JSONValue> window = frontWindow(session);
    const JSONValue *editor = window ? window->find("editor") : nullptr;
    const JSONValue *frame = editor ? editor->find("text") : nullptr;
    if (!frame || !frame->asArray() || frame->asArray()->size() != 4) return -1;
    const auto &box = *frame->asArray();
    const std::string id = session.frontWindowID();
    if (id.empty()) return -1;
    const QImage image = session.grab(id);
    if (image.isNull()) return -1;
    const QRect text = QRect(int(box[0].asInteger().value_or(0)), int(box[1].asInteger().value_or(0)),
                             int(box[2].asInteger().value_or(0)), int(box[3].asInteger().value_or(0)))
                           .intersected(image.rect());
    int count = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            if (wanted(image.pixelColor(x, y))) ++count;
    return count;
}

// Within reach of one of the theme's token colours.
std::function<bool(QColor)> near(uint32_t SyntaxTheme::*token, bool dark)
{
    const QColor colour = QColor::fromRgb(QRgb(SyntaxTheme::current(dark).*token & 0xFFFFFF));
    return [colour](QColor c) {
        return std::abs(c.red() - colour.red()) < 30 && std::abs(c.green() - colour.green()) < 30 && std::abs(c.blue() - colour.blue()) < 30;
    };
}

// Opens the Quick Open list with `keys`, types `typed` into it and takes
// its first row with Return; true once the list has closed on it. The list
// ranks off the main thread: a Return before the row is listed takes
// nothing and leaves the list open, so Return is pressed again.
bool chooseInQuickOpen(TambOnDisplay &session, const std::string &keys, const std::string &typed)
{
    if (session.windowWithTheKeys().empty()) return false;
    session.xdotool({"key", "--clearmodifiers", keys});
    const auto open = [&] { return session.keyboardFocus() == "quickOpenField"; };
    if (!waitFor(open, 20s)) return false;
    session.xdotool({"type", "--delay", "20", typed});
    for (int press = 0; press < 20 && open(); ++press) {
        session.xdotool({"key", "Return"});
        waitFor([&] { return !open(); }, 1s);
    }
    return !open();
}

// Runs `command` from the Quick Action list, as typed there.
bool runQuickAction(TambOnDisplay &session, const std::string &command)
{
    return chooseInQuickOpen(session, "ctrl+shift+p", command);
}

// Of a saturated colour: drawn in some token's colour, not the plain text's.
bool saturated(QColor c) { return c.hsvSaturation() > 90 && c.value() > 60; }

bool darkWindow(const TambOnDisplay &session)
{
    const std::optional<JSONValue> window = frontWindow(session);
    return window && window->boolean("dark") == true;
}

// Thirty markdown headings, each with a line after it: a screen of text
// drawn mostly in the headings' colour once coloured as markdown.
std::string headings(const std::string &title, const std::string &line)
{
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "# " + title + " " + std::to_string(i) + "\n\n" + line + "\n\n";
    return text;
}

struct DeepFile {
    const char *name;
    std::string text;
};

std::vector<DeepFile> deepFiles()
{
    std::string yaml;
    for (int level = 0; level < 300; ++level) yaml += std::string(size_t(level) * 2, ' ') + "k:\n";
    yaml += std::string(600, ' ') + "v\n";
    return {
        {"quotes.md", repeated("> ", 260) + "quote\n"},
        {"items.md", repeated("- ", 260) + "x\n"},
        {"nested.yaml", yaml},
    };
}

class DeepFileOnDisplay : public ::testing::TestWithParam<DeepFile> {};

} // namespace

// A file of a few hundred bytes nested a few hundred levels deep (block
// quotes or list items on one line, mappings each indented two more) once
// crashed tamb as it parsed it: it opens, its markers coloured, and tamb
// keeps answering.
TEST_P(DeepFileOnDisplay, OpensColouredAndTambStaysUp)
{
    const DeepFile &deep = GetParam();
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool")) << "Xvfb and xdotool are part of the test setup";
    TambOnDisplay session(std::string("deep-") + deep.name);
    const std::string project = fs::canonical(session.project).string(), file = project + "/" + deep.name;
    std::ofstream(file) << deep.text;
    ASSERT_TRUE(session.start({}, {}, std::vector<std::string>{"--no-restore", "--folder", project, file})) << "tamb came up";
    ASSERT_TRUE(waitFor([&] { return settledTab(session, deep.name).has_value(); }, 30s)) << deep.name << " opened in a tab";
    int coloured = 0;
    EXPECT_TRUE(waitFor([&] { return (coloured = textPixelsNear(session, saturated)) > 40; }, 30s))
        << "the file's markers drawn in colour: " << coloured << " pixels";
    EXPECT_TRUE(session.windows().has_value()) << "tamb still answers after colouring " << deep.name;
    ASSERT_TRUE(session.tamb && session.tamb->process);
    EXPECT_FALSE(waitForExitBlocking(session.tamb->process->pid(), 0ms)) << "tamb is still running";
}

INSTANTIATE_TEST_SUITE_P(Files, DeepFileOnDisplay, ::testing::ValuesIn(deepFiles()), [](const ::testing::TestParamInfo<DeepFile> &info) {
    std::string name;
    for (const char *p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// Brings the open file `name` to the front with Quick Open (which lists
// the files not in front); true once the window's title names it.
bool showFile(TambOnDisplay &session, const std::string &name)
{
    const auto shown = [&] {
        const std::optional<JSONValue> window = frontWindow(session);
        return window && fieldOf(*window, "title").ends_with(name);
    };
    if (shown()) return true;
    if (!chooseInQuickOpen(session, "ctrl+p", name)) return false;
    return waitFor(shown, 20s);
}

// A file with an unsaved edit whose parse kills tamb at the next launch
// (a build with tests makes it crash on purpose), shown at the restore or
// behind another tab (whose restore parses it ahead): the launch after that
// crash restores the file's tab with its unsaved edit, plain, the window
// saying why when it shows, and does not die of it; so does every launch
// after, until the user chooses its Syntax Coloring, which colours it; Save
// writes the edit.
class CrashWhileColouring : public ::testing::TestWithParam<bool> {};

TEST_P(CrashWhileColouring, TheLaunchAfterItBringsTheFileBackPlainUntilItsColouringIsChosen)
{
    const bool inFront = GetParam();
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool")) << "Xvfb and xdotool are part of the test setup";
    TambOnDisplay session(inFront ? "colouring-crash-front" : "colouring-crash-behind");
    const std::string project = fs::canonical(session.project).string(), file = project + "/crashy.md", other = project + "/other.txt";
    const std::string text = headings("Heading number", "Some text here.");
    std::ofstream(file) << text;
    std::ofstream(other) << "another file\n";
    ASSERT_TRUE(session.start({}, kTestOnly, std::vector<std::string>{"--folder", project, other, file})) << "tamb came up";
    ASSERT_TRUE(waitFor([&] { return settledTab(session, "crashy.md").has_value(); }, 30s)) << "crashy.md opened";
    const bool dark = darkWindow(session);
    int headings = 0;
    ASSERT_TRUE(waitFor([&] { return (headings = textPixelsNear(session, near(&SyntaxTheme::mdTitle, dark))) > 200; }, 30s))
        << "the headings drawn in their colour: " << headings << " pixels";
    // An unsaved edit at the end of the text, then an orderly quit: the
    // edit is kept for the next launch.
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    session.xdotool({"mousemove", "--window", window, "700", "400", "click", "1"});
    session.xdotool({"key", "--clearmodifiers", "ctrl+End"});
    session.xdotool({"type", "--delay", "20", "ZZZ"});
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> tab = settledTab(session, "crashy.md");
        return tab && tab->boolean("modified") == true;
    }, 20s)) << "the edit made the tab modified";
    if (!inFront) {
        ASSERT_TRUE(showFile(session, "other.txt")) << "the other file in front";
    }
    session.quit();

    // The launch that restores it dies parsing it.
    session.request.arguments = {};
    session.request.environment["TAMB_TEST_CRASH_WHILE_COLOURING"] = "crashy.md";
    session.tamb = std::make_unique<Child>(session.request);
    ASSERT_TRUE(session.tamb->process);
    const std::optional<ExitStatus> died = waitForExitBlocking(session.tamb->process->pid(), 60s);
    ASSERT_TRUE(died) << "tamb died restoring the file";
    session.tamb->process.reset();

    // The next launch, where the file's parse would die again, brings it
    // back plain, with its edit, says why, and stays up; so does the one
    // after it, where the parse would not die.
    for (const bool parseDies : {true, false}) {
        SCOPED_TRACE(parseDies ? "the launch after the crash" : "the launch after that");
        if (!parseDies) {
            session.quit();
            session.request.environment.erase("TAMB_TEST_CRASH_WHILE_COLOURING");
        }
        ASSERT_TRUE(session.relaunch()) << "tamb came up";
        ASSERT_TRUE(waitFor([&] {
            const std::optional<JSONValue> tab = settledTab(session, "crashy.md");
            return tab && tab->boolean("modified") == true && tabTitled(session, "other.txt");
        }, 30s)) << "the tabs are back, with the unsaved edit: " << session.windows().value_or(JSONValue()).serialize();
        if (!inFront) {
            // Behind the other tab, the file is not parsed ahead either.
            EXPECT_FALSE(waitForExitBlocking(session.tamb->process->pid(), 5s)) << "tamb died with the file behind";
            ASSERT_TRUE(showFile(session, "crashy.md")) << "the file in front";
        }
        std::optional<JSONValue> warning;
        ASSERT_TRUE(waitFor([&] { return (warning = frontEntry(session, "warning")).has_value(); }, 20s)) << "the window says why";
        EXPECT_EQ(fieldOf(*warning, "label"), "Colouring stopped");
        EXPECT_NE(fieldOf(*warning, "message").find("crashy.md"), std::string::npos) << fieldOf(*warning, "message");
        int plain = 0;
        EXPECT_TRUE(waitFor([&] { return (plain = textPixelsNear(session, near(&SyntaxTheme::plain, dark))) > 200; }, 20s))
            << "the text drawn plain: " << plain << " pixels";
        // Nothing colours it meanwhile: its headings keep the plain colour,
        // and tamb stays up.
        EXPECT_FALSE(waitFor([&] { return (headings = textPixelsNear(session, near(&SyntaxTheme::mdTitle, dark))) > 20; }, 5s))
            << "the held file was coloured: " << headings << " pixels in the headings' colour";
        ASSERT_TRUE(session.windows().has_value()) << "tamb is up";
        ASSERT_FALSE(waitForExitBlocking(session.tamb->process->pid(), 0ms)) << "tamb is still running";
    }

    // The user asks for its colouring: Default Syntax Coloring, from the
    // Quick Action list.
    ASSERT_TRUE(runQuickAction(session, "Default Syntax Coloring")) << "the Quick Action list ran it";
    EXPECT_TRUE(waitFor([&] { return (headings = textPixelsNear(session, near(&SyntaxTheme::mdTitle, dark))) > 200; }, 30s))
        << "the headings coloured again: " << headings << " pixels";

    // The edit came back whole: Save writes it.
    ASSERT_TRUE(waitFor([&] { return session.keyboardFocus().has_value() && session.keyboardFocus() != "quickOpenField"; }, 20s));
    session.xdotool({"key", "--clearmodifiers", "ctrl+s"});
    EXPECT_TRUE(waitFor([&] { return fileText(file) == text + "ZZZ"; }, 20s)) << fileText(file);
}

INSTANTIATE_TEST_SUITE_P(Shown, CrashWhileColouring, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "InFront" : "BehindAnotherTab"; });

// A text file of markdown shows plain; Markdown Syntax Coloring, chosen
// from the Quick Action list, colours the open text as markdown at once.
TEST(TambUnderX, TheSyntaxColoringChosenForAnOpenFileColoursIt)
{
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool")) << "Xvfb and xdotool are part of the test setup";
    TambOnDisplay session("chosen-colouring");
    const std::string project = fs::canonical(session.project).string(), file = project + "/notes.txt";
    std::ofstream(file) << headings("Note number", "A line of the note.");
    ASSERT_TRUE(session.start({}, {}, std::vector<std::string>{"--no-restore", "--folder", project, file})) << "tamb came up";
    ASSERT_TRUE(waitFor([&] { return settledTab(session, "notes.txt").has_value(); }, 30s)) << "notes.txt opened";
    const bool dark = darkWindow(session);
    int plain = 0;
    ASSERT_TRUE(waitFor([&] { return (plain = textPixelsNear(session, near(&SyntaxTheme::plain, dark))) > 200; }, 20s))
        << "the text drawn plain: " << plain << " pixels";
    int headings = textPixelsNear(session, near(&SyntaxTheme::mdTitle, dark));
    ASSERT_LE(headings, 20) << "a text file's lines drawn in the headings' colour";

    ASSERT_TRUE(runQuickAction(session, "Markdown Syntax Coloring")) << "the Quick Action list ran it";
    EXPECT_TRUE(waitFor([&] { return (headings = textPixelsNear(session, near(&SyntaxTheme::mdTitle, dark))) > 200; }, 30s))
        << "the headings coloured as markdown: " << headings << " pixels";
}

} // namespace tamb::shell::syntax_on_display
