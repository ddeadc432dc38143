// The real tamb under an X server (Xvfb), driven by real keys and clicks
// (xdotool), with a private HOME: Ctrl+Space in a TypeScript file lists the
// language server's candidates and Return inserts one; Ctrl+F in a diff tab
// shows the count as pending, then the count; Ctrl+/ on a Markdown line
// wraps it in an HTML comment, while the editing chords typed in the file
// tree leave the open file alone; README.md in its preview finds a word,
// and restored in its preview, its link to a line puts the caret there; an
// HTML page in its preview reloads at its place when its stylesheet is
// saved; a picture's tab, and a picture in a markdown preview, open the
// image window, where Ctrl+= zooms.

#include "shell/tests/TambOnDisplay.h"
#include "shell/tests/WindowTestGit.h"


#include "foundation/testing/PixelsNear.h"

#include <atomic>
#include <mutex>

namespace tamb::shell {
namespace editor_commands_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace on_display;

std::string findCount(const TambOnDisplay &session)
{
    const std::optional<JSONValue> find = frontEntry(session, "find");
    return find ? find->string("count").value_or("") : std::string();
}

bool completionShown(const TambOnDisplay &session)
{
    const std::optional<JSONValue> editor = frontEntry(session, "editor");
    const JSONValue *shown = editor ? editor->find("completionShown") : nullptr;
    return shown && shown->asBool().value_or(false);
}

void openInRunningTamb(const TambOnDisplay &session, const std::string &path)
{
    ASSERT_TRUE(session.openInRunningTamb(path));
}

TEST(TambUnderX, ControlSpaceInATypeScriptFileListsCandidatesAndReturnInsertsOne)
{
    TambOnDisplay session("completion-under-x");
    const std::string file = session.project + "/main.ts";
    std::ofstream(file) << "const greetingMessage = 1;\n";
    // TypeScript support follows the project's own copy of the compiler;
    // Tamb runs its own, so the project's need only be there.
    fs::create_directories(session.project + "/node_modules/typescript/lib");
    std::ofstream(session.project + "/node_modules/typescript/lib/tsserver.js") << "";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "TAMB_NO_LANGUAGE_SERVERS"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    openInRunningTamb(session, file);
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, "main.ts").has_value(); }, 10s));
    // The project's node_modules asks whether its code may run: not
    // trusted, Tamb runs the server it brings.
    std::vector<std::string> question;
    ASSERT_TRUE(waitFor([&] { return !(question = session.windowsNamed("Trust this workspace")).empty(); }, 20s)) << "the trust question";
    EXPECT_TRUE(session.keysGoTo(question.front())) << "the keys go to " << session.displayKeyboardWindow();
    session.pressKeys({"Escape"});
    ASSERT_TRUE(waitFor([&] { return session.windowsNamed("Trust this workspace").empty(); }, 10s));
    ASSERT_FALSE(session.windowWithTheKeys().empty());
    session.click(window, 700, 400);
    session.pressKeys({"ctrl+End"});
    session.xdotool({"type", "--delay", "40", "greetingM"});
    // Typing a letter may have opened the list already: closed, so that
    // Ctrl+Space is what shows it.
    // A busy machine may bring the letter's list only after the first
    // Escape: each one that finds a list closes it.
    waitFor([&] { return completionShown(session); }, 3s);
    for (int attempt = 0; attempt < 3; ++attempt) {
        session.pressKeys({"Escape"});
        if (waitFor([&] { return !completionShown(session); }, 5s) && !waitFor([&] { return completionShown(session); }, 1s)) break;
    }
    ASSERT_FALSE(completionShown(session));
    // The server may still be starting: a request it cannot answer beeps
    // and shows nothing, so Ctrl+Space is pressed until the list shows.
    bool shown = false;
    for (int attempt = 0; attempt < 30 && !shown; ++attempt) {
        session.pressKeys({"ctrl+space"});
        shown = waitFor([&] { return completionShown(session); }, 2s);
    }
    ASSERT_TRUE(shown) << "the candidates are listed" << (session.windows() ? session.windows()->serialize() : std::string());
    session.pressKeys({"Return"});
    ASSERT_TRUE(waitFor([&] { return !completionShown(session); }, 5s)) << "Return accepted and closed the list";
    session.pressKeys({"ctrl+s"});
    ASSERT_TRUE(waitFor([&] { return fileText(file) == "const greetingMessage = 1;\ngreetingMessage"; }, 10s)) << fileText(file);
}

TEST(TambUnderX, ControlFInADiffTabShowsThePendingCountThenTheCount)
{
    TambOnDisplay session("diff-find-under-x");
    const std::string project = session.project;
    std::string before, after;
    for (int i = 1; i <= 60; ++i) {
        before += "food " + std::to_string(i) + "\n";
        after += "food " + std::to_string(i) + (i % 2 ? "!\n" : "\n");
    }
    std::ofstream(project + "/many.txt") << before;
    runWindowTestGit(project, {"init", "-q"});
    runWindowTestGit(project, {"add", "-A"});
    runWindowTestGit(project, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "first"});
    std::ofstream(project + "/many.txt") << after;
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());

    // The source-control list's first change opens its diff.
    const auto diffShown = [&] {
        const std::optional<JSONValue> tab = tabTitled(session, "many.txt");
        return tab && fieldOf(*tab, "kind") == "diff" && tab->find("diff");
    };
    session.pressKeys({"ctrl+shift+c"});
    for (int attempt = 0; attempt < 10 && !diffShown(); ++attempt) {
        session.click(window, 60, 186);
        waitFor(diffShown, 2s);
    }
    ASSERT_TRUE(diffShown()) << "the change showed its diff";
    session.click(window, 700, 400);
    session.pressKeys({"ctrl+f"});
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> find = frontEntry(session, "find");
        return find && find->find("shown") && find->find("shown")->asBool().value_or(false);
    }, 5s)) << "the find bar shows";

    // Every count the bar reads while the query is typed, key by key.
    std::mutex lock;
    std::vector<std::string> seen;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            const std::string count = findCount(session);
            std::lock_guard guard(lock);
            if (seen.empty() || seen.back() != count) seen.push_back(count);
        }
    });
    session.xdotool({"type", "--delay", "60", "food"});
    const bool counted = waitFor([&] { return findCount(session) == "1 of 90"; }, 10s);
    done = true;
    watcher.join();
    EXPECT_TRUE(counted) << findCount(session);
    // 30 changed lines show twice, 30 unchanged once.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "\u2026"), seen.end()) << "the count was pending first";
    EXPECT_EQ(seen.back(), "1 of 90");
}

TEST(TambUnderX, ControlSlashOnAMarkdownLineWrapsItInAnHtmlComment)
{
    TambOnDisplay session("comment-under-x");
    const std::string file = session.project + "/notes.md";
    std::ofstream(file) << "# Notes\n\nSome text.\n";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    openInRunningTamb(session, file);
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, "notes.md").has_value(); }, 10s));
    session.click(window, 700, 400);
    session.pressKeys({"ctrl+End", "Up", "ctrl+slash", "ctrl+s"});
    ASSERT_TRUE(waitFor([&] { return fileText(file) == "# Notes\n\n<!-- Some text. -->\n"; }, 10s)) << fileText(file);
    session.pressKeys({"ctrl+slash", "ctrl+s"});
    ASSERT_TRUE(waitFor([&] { return fileText(file) == "# Notes\n\nSome text.\n"; }, 10s)) << "toggled back: " << fileText(file);
}

// The keyboard put in the file tree (Ctrl+Shift+E) while a C file is
// open: the editing chords typed there (Toggle Line Comment, Delete Line by
// both its chords, Shift Right, Duplicate Line) and Ctrl+S leave the file
// as it was; Ctrl+Shift+E gives the keyboard back to the editor, where a
// letter and Ctrl+S land as typed, the line neither commented, deleted,
// shifted nor doubled, and the tab saved.
TEST(TambUnderX, EditingChordsTypedInTheFileTreeLeaveTheOpenFileAsItWas)
{
    TambOnDisplay session("tree-keys-under-x");
    const std::string project = fs::canonical(session.project).string();
    const std::string file = project + "/main.c";
    std::ofstream(file) << "int a;\nint b;\n";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}, std::vector<std::string>{"--no-restore", "--folder", project, file}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(waitFor([&] { return session.frontTabTitles() == std::vector<std::string>{"main.c"}; }, 20s))
        << ::testing::PrintToString(session.frontTabTitles());
    ASSERT_TRUE(session.keyboardReaches("project – main.c", 20s)) << "the keys go to " << session.displayKeyboardWindow();
    const auto keyboardFocus = [&] {
        const std::optional<JSONValue> report = session.report();
        return report ? report->string("keyboardFocus").value_or("") : std::string();
    };
    // The editor has the keyboard: a letter saved lands in the file.
    session.pressKeys({"Z", "ctrl+s"});
    ASSERT_TRUE(waitFor([&] { return fileText(file) == "Zint a;\nint b;\n"; }, 20s)) << fileText(file);

    session.pressKeys({"ctrl+shift+e"});
    ASSERT_TRUE(waitFor([&] { return keyboardFocus() == "fileOutline"; }, 10s)) << "the keyboard is in " << keyboardFocus();
    session.pressKeys({"ctrl+slash", "ctrl+k", "ctrl+shift+k", "ctrl+bracketright", "ctrl+shift+d", "ctrl+s"});
    EXPECT_EQ(keyboardFocus(), "fileOutline") << "the keys moved the keyboard out of the tree";

    // Back in the editor: the caret where it was, after the Z.
    session.pressKeys({"ctrl+shift+e"});
    // The editor's text view, as the window reports what has its keys.
    const auto editorHasTheKeys = [&] {
        const std::optional<JSONValue> window = on_display::frontWindow(session);
        return window && fieldOf(*window, "focus").empty() && fieldOf(*window, "focusClass") == "QAbstractScrollArea";
    };
    ASSERT_TRUE(waitFor(editorHasTheKeys, 10s)) << "the keyboard is in " << keyboardFocus();
    session.pressKeys({"Y", "ctrl+s"});
    ASSERT_TRUE(waitFor([&] { return fileText(file).find('Y') != std::string::npos; }, 20s)) << fileText(file);
    EXPECT_EQ(fileText(file), "ZYint a;\nint b;\n") << "the chords typed in the tree edited the file";
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> tab = tabTitled(session, "main.c");
        return tab && !tab->boolean("modified").value_or(true);
    }, 10s)) << "the tab holds what was saved";
    EXPECT_TRUE(session.end());
}

double luminance(const QImage &image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
}

// The background of one picture row between two columns: its most common
// luminance (the wash or the plate the text lies on).
double background(const QImage &image, int left, int right, int y)
{
    std::map<int, int> counts;
    for (int x = left; x < right; ++x) ++counts[int(luminance(image, x, y))];
    return std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second < b.second; })->first;
}

// The ink of one text line of a picture, in words: each run of columns
// with ink (a gap of 4 or more columns without ends a word), as its darkest
// luminance. Ink is anything 25 or more darker than its picture row's
// background.
std::vector<double> darkestPerWord(const QImage &image, int left, int right, int top, int bottom)
{
    std::vector<double> backgrounds;
    for (int y = top; y <= bottom; ++y) backgrounds.push_back(background(image, left, right, y));
    std::vector<double> words;
    int gap = 99;
    for (int x = left; x < right; ++x) {
        bool ink = false;
        double darkest = 255;
        for (int y = top; y <= bottom; ++y) {
            const double at = luminance(image, x, y);
            darkest = std::min(darkest, at);
            ink = ink || at < backgrounds[size_t(y - top)] - 25;
        }
        if (!ink) {
            ++gap;
            continue;
        }
        if (gap >= 4) words.push_back(darkest);
        else words.back() = std::min(words.back(), darkest);
        gap = 0;
    }
    return words;
}

// A reply's diff fence, from the stand-in agent: the words that changed
// between the removed and the added line are drawn in colours of their
// own, unlike the rest of their lines.
TEST(TambUnderX, AChatDiffFenceShowsItsChangedWords)
{
    TambOnDisplay session("diff-fence-under-x");
    const auto [records, scenarios] = session.installStandInAgent();
    {
        const std::string reply = "The change:\\n\\n```diff\\n-let cat = 1;\\n+let dog = 1;\\n```\\n\\nDone.";
        TambOnDisplay::writeOneReplyScenario(scenarios, reply);
    }
    const std::string window = session.startChatAndSend(records, scenarios, "show the change");
    ASSERT_FALSE(window.empty());
    on_display::TranscriptOnDisplay transcript{session};
    std::optional<on_display::TranscriptOnDisplay::Row> code;
    ASSERT_TRUE(waitFor([&] {
        code.reset();
        for (const auto &row : transcript.rowsInView())
            if (row.kind == "code") code = row;
        return code.has_value();
    }, 20s)) << "the fence's row is in view";
    // The colours are made off the main thread: a moment for them to land.
    std::this_thread::sleep_for(1500ms);
    for (const auto &row : transcript.rowsInView())
        if (row.key == code->key) code = row;
    const QImage image = session.grab(window);
    ASSERT_FALSE(image.isNull());
    const int left = code->x + 4, right = code->x + code->width - 4;
    // The fence's two text lines: runs of picture rows with ink.
    std::vector<std::pair<int, int>> lines;
    for (int y = code->y; y < code->y + code->height; ++y) {
        bool ink = false;
        const double behind = background(image, left, right, y);
        for (int x = left; x < right && !ink; ++x) ink = luminance(image, x, y) < behind - 25;
        if (!ink) continue;
        if (!lines.empty() && lines.back().second >= y - 1) lines.back().second = y;
        else lines.push_back({y, y});
    }
    ASSERT_EQ(lines.size(), 2u) << "the removed and the added line";
    for (const auto &[top, bottom] : lines) {
        // "-let", "cat" (or "dog"), "=", "1;": the changed word is far
        // lighter at its darkest than the line's own ink.
        const std::vector<double> words = darkestPerWord(image, left, right, top, bottom);
        ASSERT_EQ(words.size(), 4u) << "line at " << top;
        EXPECT_GT(words[1], words[0] + 40) << "the changed word has a colour of its own, line at " << top;
        EXPECT_LT(std::abs(words[2] - words[0]), 40) << "the unchanged words share the line's colour";
    }
}

// The middle of the ink of a rendered page's last line of text, right of
// the sidebar (where a page ending in a link shows it); false until the
// page shows at least three lines.
bool lastTextLine(TambOnDisplay &session, const std::string &window, QPoint &link)
{
    const QImage shown = session.grab(window);
    if (shown.isNull()) return false;
    std::vector<std::pair<int, int>> lines; // first and last row of each run of inked rows
    int left = shown.width(), right = 0;
    // Ink is what stands apart from the page (the link reads in the
    // accent colour), below the pane's chrome.
    const QColor page = shown.pixelColor(shown.width() - 80, shown.height() - 60);
    for (int y = 92; y < shown.height() - 40; ++y) {
        int rowLeft = -1, rowRight = -1;
        for (int x = 250; x < shown.width() - 60; ++x)
            if (testing::colourDistance(shown.pixelColor(x, y), page) > 150) {
                if (rowLeft < 0) rowLeft = x;
                rowRight = x;
            }
        if (rowLeft < 0) continue;
        if (lines.empty() || lines.back().second < y - 1) {
            lines.emplace_back(y, y);
            left = rowLeft, right = rowRight;
        } else {
            lines.back().second = y;
            left = std::min(left, rowLeft), right = std::max(right, rowRight);
        }
    }
    if (lines.size() < 3) return false;
    link = QPoint((left + right) / 2, (lines.back().first + lines.back().second) / 2);
    return true;
}

// `readme` opened in the running window and shown in its preview
// (Ctrl+Alt+P), which then holds the keyboard.
void showInItsPreview(TambOnDisplay &session, const std::string &window, const std::string &readme)
{
    openInRunningTamb(session, readme);
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, "README.md").has_value(); }, 10s));
    session.click(window, 700, 400);
    session.pressKeys({"ctrl+alt+p"});
    ASSERT_TRUE(waitFor([&] { return session.keyboardFocus() == "markdownPreviewPage"; }, 10s))
        << "the preview holds the keyboard: " << session.keyboardFocus().value_or("(none)");
}

// README.md in its preview (Ctrl+Alt+P): Ctrl+F finds a word of the
// rendered text, and a click on a link to another file of the folder opens
// that file.
TEST(TambUnderX, AMarkdownPreviewFindsAWordAndItsLinkOpensTheLinkedFile)
{
    TambOnDisplay session("preview-under-x");
    const std::string readme = session.project + "/README.md";
    std::ofstream(readme) << "# Project\n\nThe quokka lives here, and only here.\n\n"
                             "[Open the notes of this project](notes.md)\n";
    std::ofstream(session.project + "/notes.md") << "# Notes\n";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    ASSERT_NO_FATAL_FAILURE(showInItsPreview(session, window, readme));

    session.pressKeys({"ctrl+f"});
    session.xdotool({"type", "--delay", "40", "quokka"});
    EXPECT_TRUE(waitFor([&] { return findCount(session) == "1 of 1"; }, 10s)) << findCount(session);
    session.pressKeys({"Escape"});

    QPoint link;
    ASSERT_TRUE(waitFor([&] { return lastTextLine(session, window, link); }, 10s)) << "the page shows its heading, its words and its link";
    session.click(window, link.x(), link.y());
    EXPECT_TRUE(waitFor([&] { return tabTitled(session, "notes.md").has_value(); }, 10s)) << "the click opened the linked file";
}

// README.md left in its preview and the window restored at the next launch:
// a click on the page's link to a line of a.py opens a.py with the caret
// on that line, and a letter typed lands there. (The editor behind the
// restored page reads README's text only after the click has moved the
// pane on to a.py.)
TEST(TambUnderX, ALinkToALineOnARestoredPreviewPutsTheCaretOnThatLine)
{
    TambOnDisplay session("preview-line-link-under-x");
    const std::string readme = session.project + "/README.md";
    const std::string script = session.project + "/a.py";
    std::ofstream(readme) << "# Project\n\nThe second line of the script:\n\n[the second line](a.py#L2)\n";
    const std::string lines = "first = 1\nsecond = 2\nthird = 3\n";
    std::ofstream(script) << lines;
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    const auto editorHasTheKeys = [&] {
        const std::optional<JSONValue> front = on_display::frontWindow(session);
        return front && fieldOf(*front, "focus").empty() && fieldOf(*front, "focusClass") == "QAbstractScrollArea";
    };
    // The link followed once: a.py takes README's tab with the caret on
    // line 2, and a letter saved there leaves a.py's caret one further on.
    const auto followTheLink = [&](const char *letter) {
        QPoint link;
        ASSERT_TRUE(waitFor([&] { return lastTextLine(session, window, link); }, 20s)) << "the page shows its link";
        session.click(window, link.x(), link.y());
        ASSERT_TRUE(waitFor([&] { return tabTitled(session, "a.py").has_value(); }, 10s)) << "the click opened the linked file";
        ASSERT_TRUE(waitFor(editorHasTheKeys, 10s)) << "the keyboard is in " << session.keyboardFocus().value_or("(none)");
        session.pressKeys({letter, "ctrl+s"});
        ASSERT_TRUE(waitFor([&] { return fileText(script) != lines; }, 20s)) << fileText(script);
        EXPECT_EQ(fileText(script), "first = 1\n" + std::string(letter) + "second = 2\nthird = 3\n") << "the letter lands where the caret is";
    };
    ASSERT_NO_FATAL_FAILURE(showInItsPreview(session, window, readme));
    followTheLink("Z");
    // README shown again comes back in its preview.
    openInRunningTamb(session, readme);
    ASSERT_TRUE(waitFor([&] { return session.keyboardFocus() == "markdownPreviewPage"; }, 10s))
        << "the preview holds the keyboard: " << session.keyboardFocus().value_or("(none)");
    session.quit();

    // Started with nothing to open: the window comes back as it was left.
    std::ofstream(script) << lines;
    session.request.arguments = {};
    ASSERT_TRUE(session.relaunch());
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, "README.md").has_value(); }, 20s)) << "the window is restored";
    window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    followTheLink("Y");
    EXPECT_TRUE(session.end());
}

// The pixels of `image` within `area` that are close to `colour`.
int pixelsNear(const QImage &image, const QColor &colour, QRect area = {})
{
    if (area.isNull()) area = image.rect();
    area = area.intersected(image.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor seen = image.pixelColor(x, y);
            if (std::abs(seen.red() - colour.red()) < 12 && std::abs(seen.green() - colour.green()) < 12 && std::abs(seen.blue() - colour.blue()) < 12)
                ++count;
        }
    return count;
}

// The engine of the web preview keeps its sandbox for a normal user; as
// root it runs only unsandboxed, as the pane tells a root user to do.
std::map<std::string, std::string> webEngineFlags()
{
    return {{"QTWEBENGINE_CHROMIUM_FLAGS", ::geteuid() == 0 ? "--no-sandbox --disable-gpu" : "--disable-gpu"}};
}

// index.html in its preview (Ctrl+Alt+P) shows its stylesheet's colours;
// scrolled past its blue top and the stylesheet saved, the page shows the
// new colours at the same place.
TEST(TambUnderX, AnHtmlPreviewReloadsAtItsPlaceWhenItsStylesheetIsSaved)
{
    TambOnDisplay session("web-preview-under-x");
    const std::string index = session.project + "/index.html";
    std::ofstream(index) << "<html><head><link rel='stylesheet' href='style.css'></head>"
                            "<body><div class='top'></div></body></html>";
    const auto sheet = [&](const char *colour) {
        std::ofstream(session.project + "/style.css")
            << "html, body { margin: 0; height: 6000px; background: " << colour << "; }\n.top { height: 400px; background: rgb(0, 0, 255); }\n";
    };
    sheet("rgb(200, 30, 40)");
    ASSERT_TRUE(session.start(webEngineFlags(), {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    openInRunningTamb(session, index);
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, "index.html").has_value(); }, 10s));
    session.click(window, 700, 400);
    session.pressKeys({"ctrl+alt+p"});
    // The page's middle, in the display's pictures (the engine's window
    // does not answer xwd).
    const QRect page(450, 260, 500, 200);
    const auto seen = [&](const QColor &colour) { return pixelsNear(session.screen("web-preview"), colour, page); };
    ASSERT_TRUE(waitFor([&] { return seen(QColor(0, 0, 255)) > 1000; }, 30s)) << "the page shows its blue top";

    // Scrolled down past the top with the wheel. (The window took a new
    // id when the page's engine came into it.)
    const std::string shown = session.frontWindowID();
    ASSERT_FALSE(shown.empty());
    for (int turn = 0; turn < 15; ++turn) session.xdotool({"mousemove", "--window", shown, "700", "400", "click", "5"});
    ASSERT_TRUE(waitFor([&] { return seen(QColor(0, 0, 255)) == 0 && seen(QColor(200, 30, 40)) > 1000; }, 10s)) << "scrolled past the blue top";

    sheet("rgb(20, 160, 40)");
    EXPECT_TRUE(waitFor([&] { return seen(QColor(20, 160, 40)) > 1000; }, 20s)) << "the saved colours show";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(seen(QColor(0, 0, 255)), 0) << "at the place it was scrolled to, not at its top";
    session.screen("web-preview-reloaded");
}

// The picture of `colour` that `window` shows (`shows`: where) clicked in
// its middle: the image window titled `title` opens with the keys, and
// Ctrl+= zooms in (more of the colour, `name`, shows).
void clickThePictureAndZoomIn(TambOnDisplay &session, const std::string &window, const QColor &colour, const char *shows,
                              const std::string &title, const char *name)
{
    QPoint middle;
    ASSERT_TRUE(waitFor([&] {
        const QImage shown = session.grab(window);
        long sumX = 0, sumY = 0, count = 0;
        for (int y = 0; y < shown.height(); y += 2)
            for (int x = 0; x < shown.width(); x += 2)
                if (pixelsNear(shown, colour, QRect(x, y, 1, 1))) sumX += x, sumY += y, ++count;
        if (count < 500) return false;
        middle = QPoint(int(sumX / count), int(sumY / count));
        return true;
    }, 10s)) << shows << " shows the picture";
    session.click(window, middle.x(), middle.y());
    std::vector<std::string> shown;
    ASSERT_TRUE(waitFor([&] { return !(shown = session.windowsNamed(title)).empty(); }, 10s)) << "the image window opened";
    EXPECT_TRUE(session.keysGoTo(shown.front())) << "the keys go to " << session.displayKeyboardWindow();
    int before = 0;
    ASSERT_TRUE(waitFor([&] { return (before = pixelsNear(session.grab(shown.front()), colour)) > 10000; }, 10s)) << before;
    session.pressKeys({"ctrl+equal"});
    int after = 0;
    EXPECT_TRUE(waitFor([&] { return (after = pixelsNear(session.grab(shown.front()), colour)) > before * 1.2; }, 10s))
        << "zoomed in: " << before << " then " << after << " " << name << " pixels";
}

// A picture's tab: a click on the picture opens the image window, where
// Ctrl+= zooms in.
TEST(TambUnderX, APicturesTabOpensTheImageWindowAndCtrlEqualsZooms)
{
    TambOnDisplay session("image-window-under-x");
    const std::string picture = session.project + "/photo.png";
    QImage red(240, 160, QImage::Format_RGB32);
    red.fill(QColor(220, 20, 20));
    ASSERT_TRUE(red.save(QString::fromStdString(picture)));
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    openInRunningTamb(session, picture);
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, "photo.png").has_value(); }, 10s));
    // The tab shows the picture: its middle is clicked.
    ASSERT_NO_FATAL_FAILURE(clickThePictureAndZoomIn(session, window, QColor(220, 20, 20), "the tab", "^photo\\.png$", "red"));
    session.screen("image-window-zoomed");
}

// A picture in a markdown preview: a click on it opens the image window,
// titled by the picture's file, where Ctrl+= zooms in.
TEST(TambUnderX, APictureInAMarkdownPreviewOpensTheImageWindowAndCtrlEqualsZooms)
{
    TambOnDisplay session("preview-picture-under-x");
    QImage blue(240, 160, QImage::Format_RGB32);
    blue.fill(QColor(20, 40, 220));
    ASSERT_TRUE(blue.save(QString::fromStdString(session.project + "/shot.png")));
    const std::string readme = session.project + "/README.md";
    std::ofstream(readme) << "# Pictures\n\n![a shot](shot.png)\n";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    ASSERT_NO_FATAL_FAILURE(showInItsPreview(session, window, readme));
    // The page shows the picture: its middle is clicked.
    ASSERT_NO_FATAL_FAILURE(clickThePictureAndZoomIn(session, window, QColor(20, 40, 220), "the preview", "^shot\\.png$", "blue"));
    session.screen("preview-picture-zoomed");
}

} // namespace editor_commands_under_x
} // namespace tamb::shell
