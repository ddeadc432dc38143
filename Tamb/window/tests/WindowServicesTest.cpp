/*
 * Tests the log of window frame changes and the parsing of the quiet switches. Most log tests
 * record made-up entries into a temporary folder and read the JSON lines back, so they cover the
 * list in memory, the file and the handling of what already lies at its path. The stack tests need
 * no file: they feed in backtrace text and check which names remain, and those names are what lets
 * an entry be put down to the application.
 */
#include "window/chrome/QuietSwitches.h"
#include "window/chrome/WindowFrameLog.h"

#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace tamb {
namespace {

// A file that cannot be opened gives an empty list, and a closing newline adds no extra line, so
// the size equals the number of records written.
std::vector<std::string> lines(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The time and the frame carry fractions on purpose, so that the tests can see how each is
// shortened when written.
WindowFrameLog::Entry entry(int64_t window, bool dragging, std::vector<std::string> stack = {})
{
    WindowFrameLog::Entry e;
    e.t = 12.34567;
    e.window = window;
    e.frame = {100.9, 50.2, 1040.7, 640};
    e.visibleFrame = {0, 25, 1440, 875};
    e.dragging = dragging;
    e.note = "MoveNotification";
    e.stack = std::move(stack);
    return e;
}

TEST(WindowFrameLog, WritesOneObjectPerChangeSayingWhoMadeIt)
{
    // The state folder does not exist yet; the log has to create it.
    const std::string folder = testing::makeTemporaryFolder("framelog") + "/state";
    WindowFrameLog log(folder);
    // These three records show how the cause is chosen: names in the stack give app, an empty
    // stack gives window-server, and dragging gives drag.
    EXPECT_TRUE(log.record(entry(7, false, {"tamb::AppModel::applyWindowFrame"})));
    EXPECT_TRUE(log.record(entry(7, false)));
    EXPECT_TRUE(log.record(entry(7, true)));
    EXPECT_FALSE(log.record(entry(7, true))) << "a drag is logged by its first change";
    EXPECT_TRUE(log.record(entry(8, true))) << "another window's change follows";
    // Logged again although window 7 was already being dragged: only the entry directly before
    // counts, and that one is now window 8.
    EXPECT_TRUE(log.record(entry(7, true)));
    const auto written = lines(folder + "/window-frames.jsonl");
    // Six calls less the one refused. It must stop the test here, because the loop indexes a list
    // of five causes.
    ASSERT_EQ(written.size(), 5u);
    const std::vector<std::string> by = {"app", "window-server", "drag", "drag", "drag"};
    for (size_t i = 0; i < written.size(); ++i) {
        const auto json = JSONValue::parseStrict(written[i]);
        ASSERT_TRUE(json) << written[i];
        EXPECT_EQ(*json->find("by")->asString(), by[i]);
        EXPECT_EQ(*json->find("note")->asString(), "MoveNotification");
    }
    const auto first = JSONValue::parseStrict(written[0]);
    // Coordinates are cut, not rounded: 1040.7 becomes 1040. The uptime is rounded to thousandths,
    // as 12.34567 becomes 12.346 where cutting would give 12.345.
    EXPECT_EQ(first->find("frame")->serialize(), "[100,50,1040,640]");
    EXPECT_EQ(*first->find("uptime")->asNumber(), 12.346);
    EXPECT_EQ(first->find("stack")->serialize(), "[\"tamb::AppModel::applyWindowFrame\"]");
    struct stat info {};
    ASSERT_EQ(::stat((folder + "/window-frames.jsonl").c_str(), &info), 0);
    // The mask drops the file type bits; what remains lets only the owner read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(WindowFrameLog, KeepsFourHundredEntriesAndAppendsToAnEarlierFile)
{
    const std::string folder = testing::makeTemporaryFolder("framelog");
    // The temporary stream closes at the end of this statement, so the line is on disk before the
    // log is made.
    std::ofstream(folder + "/window-frames.jsonl") << "{\"earlier\":true}\n";
    WindowFrameLog log(folder);
    // One more than the list holds. Window 0 drops out of memory and window 1 becomes the first,
    // while the file keeps all 401 lines behind the earlier one.
    for (int i = 0; i < 401; ++i) log.record(entry(i, false));
    EXPECT_EQ(log.entries().size(), 400u);
    EXPECT_EQ(log.entries().front().window, 1);
    const auto written = lines(folder + "/window-frames.jsonl");
    ASSERT_EQ(written.size(), 402u);
    EXPECT_EQ(written.front(), "{\"earlier\":true}");
}

TEST(WindowFrameLog, NeverWritesThroughALinkAndMovesABigFileAside)
{
    const std::string folder = testing::makeTemporaryFolder("framelog");
    const std::string target = folder + "/elsewhere.txt";
    std::ofstream(target) << "keep\n";
    std::filesystem::create_symlink(target, folder + "/window-frames.jsonl");
    {
        WindowFrameLog log(folder);
        log.record(entry(1, false));
    }
    // The link's target still holds only its own line; the record did not reach it.
    EXPECT_EQ(lines(target), std::vector<std::string>{"keep"});

    const std::string big = testing::makeTemporaryFolder("framelog-big");
    {
        std::ofstream file(big + "/window-frames.jsonl");
        // Exactly the limit is already enough to have the file moved aside, leaving the new one
        // with a single line.
        file << std::string(WindowFrameLog::rotateBytes, 'x');
    }
    WindowFrameLog log(big);
    log.record(entry(1, false));
    EXPECT_TRUE(std::filesystem::exists(big + "/window-frames.1.jsonl"));
    EXPECT_EQ(lines(big + "/window-frames.jsonl").size(), 1u);
}

TEST(WindowFrameLog, OnlyTheApplicationsOwnFramesNameTheCause)
{
    // A line holds an index, the image, an address, the symbol and an offset; only the symbol is
    // returned.
    EXPECT_EQ(WindowFrameLog::frameSymbol("3 tamb 0x55d3 tamb::WorkspaceWindow::moveEvent(QMoveEvent*) + 42"),
              "tamb::WorkspaceWindow::moveEvent(QMoveEvent*)");
    EXPECT_EQ(WindowFrameLog::frameSymbol("4 libQt6Widgets.so.6 0x7f12 QWidget::event(QEvent*) + 10"), std::nullopt);
    EXPECT_EQ(WindowFrameLog::frameSymbol("5 tamb 0x55d3 tamb::WindowFrameLog::captureStack() + 1"), std::nullopt);
    EXPECT_EQ(WindowFrameLog::frameSymbol("6 tamb 0x55d3 main + 1"), std::nullopt);
    EXPECT_EQ(WindowFrameLog::frameSymbol("7 tamb 0x55d3 ??? + 1"), std::nullopt);
    EXPECT_EQ(WindowFrameLog::frameSymbol("7 tamb 0x55d3 tamb + 4242"), std::nullopt) << "a frame known only by its image";
    EXPECT_EQ(WindowFrameLog::frameSymbol("2 tamb 0x55d3 tamb::(anonymous namespace)::FrameLogWatcher::eventFilter(QObject*, QEvent*) + 9"),
              std::nullopt);
    // A change the event loop delivered: the app's frames past the loop
    // (its start) and its event delivery are not its cause.
    const std::vector<std::string> delivered{
        "0 tamb 0x1 tamb::(anonymous namespace)::FrameLogWatcher::eventFilter(QObject*, QEvent*) + 9",
        "1 libQt6Widgets.so.6 0x2 QApplication::notify(QObject*, QEvent*) + 1",
        "1 tamb 0x2 tamb::shell::Application::notify(QObject*, QEvent*) + 1",
        "2 libQt6Core.so.6 0x3 QEventDispatcherGlib::processEvents(QFlags<QEventLoop::ProcessEventsFlag>) + 1",
        "3 libQt6Core.so.6 0x4 QEventLoop::exec(QFlags<QEventLoop::ProcessEventsFlag>) + 1",
        "4 tamb 0x5 tamb::runApplication(int, char**) + 1",
    };
    // An empty list has a meaning of its own: an entry recorded without names is put down to the
    // window server unless it is a drag.
    EXPECT_TRUE(WindowFrameLog::stackNames(delivered).empty());
    // Here the application's own call lies above the event loop. The Qt frame between it and the
    // watcher is passed over and does not end the search.
    const std::vector<std::string> made{
        "0 tamb 0x1 tamb::(anonymous namespace)::FrameLogWatcher::eventFilter(QObject*, QEvent*) + 9",
        "1 libQt6Widgets.so.6 0x2 QWidget::setGeometry(QRect const&) + 1",
        "2 tamb 0x3 tamb::WorkspaceWindow::applyFrame() + 1",
        "3 libQt6Core.so.6 0x4 QEventLoop::exec(QFlags<QEventLoop::ProcessEventsFlag>) + 1",
        "4 tamb 0x5 tamb::runApplication(int, char**) + 1",
    };
    EXPECT_EQ(WindowFrameLog::stackNames(made), std::vector<std::string>{"tamb::WorkspaceWindow::applyFrame()"});
    // Long names are cut to 120 characters.
    EXPECT_EQ(WindowFrameLog::frameSymbol(std::string("8 tamb 0x1 ") + std::string(200, 'a') + " + 1")->size(), 120u);
}

TEST(QuietSwitches, WordsSplitAtCommasAndSpacesOnly)
{
    EXPECT_TRUE(QuietSwitches::parse("").empty());
    // Separators in a row leave no empty words behind.
    EXPECT_TRUE(QuietSwitches::parse(" , ,  ").empty());
    EXPECT_EQ(QuietSwitches::parse("blur, pocket"), (std::set<std::string>{"blur", "pocket"}));
    EXPECT_EQ(QuietSwitches::parse("blur,pocket"), (std::set<std::string>{"blur", "pocket"}));
    EXPECT_EQ(QuietSwitches::parse("blur  pocket"), (std::set<std::string>{"blur", "pocket"}));
    EXPECT_EQ(QuietSwitches::parse("blur;pocket"), (std::set<std::string>{"blur;pocket"}));
    // A tab character does not separate, and the capital letter is kept.
    EXPECT_EQ(QuietSwitches::parse("Blur\ttitlebar"), (std::set<std::string>{"Blur\ttitlebar"}));
}

} // namespace
} // namespace tamb
