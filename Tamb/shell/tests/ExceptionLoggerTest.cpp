/*
 * Checks exception logging at three levels. The fixture tests drive a logger built on a manual
 * clock, a capturing sink and made-up stacks, so line layout and rate limiting come out exactly.
 * The next tests throw real exceptions through the free functions that name them and catch them.
 * The last ones go through the process-wide logger, first by Qt event delivery and then by an
 * exception that ends a child process.
 */
#include "shell/Application.h"
#include "shell/ExceptionLogger.h"

#include "foundation/Clock.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QtCore/QEvent>
#include <QtCore/QObject>

#include <stdexcept>

// The application object comes from ShellTestApplication.cpp.

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> frames(size_t count)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) lines.push_back("frame" + std::to_string(i));
    return lines;
}

struct LoggerFixture : ::testing::Test {
    ManualClock clock;
    std::vector<std::string> lines;
    size_t stackSize = 10;
    // Declared last because members are initialised in order and this one uses those above. The
    // stack lambda reads stackSize at each raise, so a test can change it after construction.
    ExceptionLogger logger{[this](const std::string &line) { lines.push_back(line); }, clock, [this] { return frames(stackSize); }};

    void raise(const std::string &reason = "boom") { logger.logRaised({"std::runtime_error", reason}); }
};

TEST_F(LoggerFixture, AnEntryIsAHeadlineAndItsFramesFourToALine)
{
    raise();
    // Ten frames make groups of 4, 4 and 2: three lines after the headline. Each group reaches the
    // sink as one string with embedded newlines, numbered by the index of its first frame.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "C++ exception raised: std::runtime_error — boom (10 frames)");
    EXPECT_EQ(lines[1], "  #0 frame0\n  frame1\n  frame2\n  frame3");
    EXPECT_EQ(lines[2], "  #4 frame4\n  frame5\n  frame6\n  frame7");
    EXPECT_EQ(lines[3], "  #8 frame8\n  frame9");
}

TEST_F(LoggerFixture, FrameGroups)
{
    struct Row {
        size_t frames;
        std::vector<std::string> numbers;
    };
    // The rows sit on the group boundaries: 4 frames still fill one group, 5 start a second and 9
    // a third, while 0 leaves the headline alone.
    const Row rows[] = {{0, {}}, {1, {"  #0 "}}, {4, {"  #0 "}}, {5, {"  #0 ", "  #4 "}}, {9, {"  #0 ", "  #4 ", "  #8 "}}};
    for (const Row &row : rows) {
        lines.clear();
        stackSize = row.frames;
        clock.advance(11s); // a fresh window each time
        raise();
        ASSERT_EQ(lines.size(), 1 + row.numbers.size()) << row.frames;
        for (size_t i = 0; i < row.numbers.size(); ++i) EXPECT_TRUE(lines[1 + i].starts_with(row.numbers[i])) << lines[1 + i];
    }
}

TEST_F(LoggerFixture, AnEmptyReasonAndANamelessException)
{
    stackSize = 0;
    logger.logRaised({"", ""});
    EXPECT_EQ(lines, std::vector<std::string>{"C++ exception raised: ? —  (0 frames)"});
}

TEST_F(LoggerFixture, AtMostEightPerWindowAndTheRestCounted)
{
    stackSize = 1;
    // The raises fall at 0, 100, … 800 ms, inside one window. Eight of them give a headline and
    // one frame line each, so 16 lines, and the headline of "raise 7" is at index 2 × 7 = 14.
    for (int i = 0; i < 9; ++i) {
        raise("raise " + std::to_string(i));
        clock.advance(100ms);
    }
    EXPECT_EQ(lines.size(), 16u) << "eight logged in full, the ninth only counted";
    EXPECT_EQ(lines[14], "C++ exception raised: std::runtime_error — raise 7 (1 frames)");

    // The loop left the clock at 900 ms, so this brings it to 12 s after the first raise, past the
    // window. The next raise then reports the suppressed count before its own entry.
    clock.advance(12s - 900ms);
    lines.clear();
    raise("tenth");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "…and 1 more raises in the last window (stacks suppressed)");
    EXPECT_EQ(lines[1], "C++ exception raised: std::runtime_error — tenth (1 frames)");
}

TEST_F(LoggerFixture, TheWindowIsTenSecondsAndTheComparisonStrict)
{
    stackSize = 0;
    for (int i = 0; i < 8; ++i) raise();
    clock.advance(10s);
    lines.clear();
    raise("at exactly ten seconds");
    EXPECT_TRUE(lines.empty()) << "still the old window, so the ninth is suppressed";
    clock.advance(1ms);
    raise("after");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "…and 1 more raises in the last window (stacks suppressed)");
}

TEST_F(LoggerFixture, AQuietWindowReportsNothingSuppressed)
{
    stackSize = 0;
    raise();
    clock.advance(20s);
    lines.clear();
    raise();
    EXPECT_EQ(lines.size(), 1u);
}

TEST(DescribeException, NamesAndReasons)
{
    struct Custom {};
    // Taking the argument by value with its deduced type keeps the thrown object's full type; a
    // std::exception parameter would slice it and lose the name.
    const auto caught = [](auto thrown) {
        try {
            throw thrown;
        } catch (...) {
            return describeException(std::current_exception());
        }
    };
    RaisedException runtime = caught(std::runtime_error("went wrong"));
    EXPECT_EQ(runtime.name, "std::runtime_error");
    EXPECT_EQ(runtime.reason, "went wrong");
    RaisedException outOfRange = caught(std::out_of_range("index 9"));
    EXPECT_EQ(outOfRange.name, "std::out_of_range") << "the dynamic type";
    RaisedException number = caught(42);
    EXPECT_EQ(number.name, "int");
    EXPECT_EQ(number.reason, "");
    // Only part of the name is compared, since a local type's name also carries its enclosing
    // scope.
    EXPECT_NE(caught(Custom{}).name.find("Custom"), std::string::npos);
    EXPECT_EQ(describeException(nullptr).name, "?");
}

TEST(CatchException, ReturnsWhatTheBlockThrew)
{
    bool ran = false;
    EXPECT_FALSE(catchException([&] { ran = true; }));
    EXPECT_TRUE(ran);
    std::optional<RaisedException> caught = catchException([] { throw std::invalid_argument("bad"); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->name, "std::invalid_argument");
    EXPECT_EQ(caught->reason, "bad");
}

TEST(CallStack, HasTheCallersFrames)
{
    const std::vector<std::string> stack = currentCallStack();
    EXPECT_GE(stack.size(), 3u);
}

class Throwing : public QObject {
public:
    int handled = 0;
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User) {
            // Counted before the throw, so the count shows delivery even though this call never
            // returns normally.
            ++handled;
            throw std::runtime_error("handler failed");
        }
        return QObject::event(event);
    }
};

TEST(ApplicationNotify, AnExceptionFromAHandlerIsLoggedAndTheAppGoesOn)
{
    std::vector<std::string> lines;
    processExceptionLogger().setSink([&](const std::string &line) { lines.push_back(line); });
    Throwing target;
    QEvent event(QEvent::User);
    // sendEvent leaves ownership with the caller, so a stack event will do; postEvent below takes
    // ownership and needs a heap one.
    EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));
    EXPECT_EQ(target.handled, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("C++ exception raised: std::runtime_error — handler failed (")) << lines[0];

    // Posted events go through the same path inside the event loop.
    lines.clear();
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    EXPECT_EQ(target.handled, 2);
    EXPECT_FALSE(lines.empty());
    // Replaces the sink that refers to the local vector, which is gone once the test returns.
    processExceptionLogger().setSink({});
}

void terminateWithLogging()
{
    // EXPECT_DEATH matches its pattern against the child's stderr, so the log has to go there.
    processExceptionLogger().setSink([](const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    installExceptionLogger();
    installExceptionLogger(); // a second call installs nothing more
    // An exception leaving a thread's function calls std::terminate, so join never returns.
    std::thread([] { throw std::logic_error("escaped the thread"); }).join();
}

TEST(TerminateHandler, LogsTheEscapingExceptionThenEndsTheProcess)
{
    // This style runs the test binary afresh for the child instead of only forking a process that
    // may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The earlier handler (the standard library's) still runs after ours.
    EXPECT_DEATH(terminateWithLogging(), "C\\+\\+ exception raised: std::logic_error — escaped the thread \\([0-9]+ frames\\)"
                                         "(.|\n)*terminate called after throwing an instance of 'std::logic_error'");
}

} // namespace
} // namespace tamb::shell
