/*
 * Covers the loggers, the trail of recorded user actions and the naming of exceptions. Logger
 * output is checked by pointing stderr at a temporary file while a piece of code runs and then
 * reading the file back. The action trail is state shared by the whole process, so its tests use a
 * fixture that empties it and switches recording off again. Stack frames are tested both as taken
 * from real calls and as fixed lines of text.
 */
#include "foundation/Log.h"

#include "foundation/testing/SelfRepairs.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tamb {

namespace {

// Captures what the loggers write to stderr while `body` runs.
template<class Body>
std::string captureStandardError(Body body)
{
    const std::string path = testing::makeTemporaryFolder("log") + "/stderr.txt";
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Holds on to the real stderr, so that it can be put back once the body has run.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    body();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // After dup2 both descriptors share one file offset, which the writes have left at the end. It
    // has to go back to 0, or the first read would find nothing.
    std::string text;
    ::lseek(file, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(file, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    ::close(file);
    return text;
}

class BreadcrumbTest : public ::testing::Test {
protected:
    void SetUp() override { clearActionBreadcrumbs(); }
    void TearDown() override
    {
        // Recording must be off again for the next test, since SwitchedOffRecordsNothing expects
        // that state without setting it.
        setActionBreadcrumbsEnabled(false);
        clearActionBreadcrumbs();
    }
};

// Builds a stack of known least depth: recordFromDepth(30) makes 31 nested calls before it
// records. Inlining would merge those frames, and without a statement after the recursive call the
// compiler could turn it into a jump.
[[gnu::noinline]] void recordFromDepth(int depth)
{
    if (depth > 0) {
        recordFromDepth(depth - 1);
        asm volatile("" ::: "memory"); // keep the recursion a real call chain
        return;
    }
    recordAction("deep");
}

} // namespace

TEST(Log, IdentifierAndCategories)
{
    EXPECT_EQ(appIdentifier(), "org.tamb.Tamb");
    // Equal addresses show that one stored string is returned by reference, not a new one for each
    // call.
    EXPECT_EQ(&appIdentifier(), &appIdentifier());
    EXPECT_EQ(Log::terminal().category(), "terminal");
    EXPECT_EQ(Log::assistant().category(), "assistant");
    EXPECT_EQ(Log::supervisor().category(), "supervisor");
    EXPECT_EQ(Log::lsp().category(), "lsp");
    EXPECT_EQ(Log::mcp().category(), "mcp");
    EXPECT_EQ(Log::app().category(), "app");
    EXPECT_EQ(&Log::app(), &Log::app());
    EXPECT_EQ(makeLogger("exceptions").category(), "exceptions");
}

TEST(Log, StandardErrorGetsOneLinePerMessage)
{
    ::setenv("TAMB_LOG_TO_STDERR", "1", 1);
    EXPECT_FALSE(logsToJournal());
    const std::string text = captureStandardError([] {
        Log::terminal().info("new terminal tab zsh");
        Log::lsp().error("first line\nsecond line");
        makeLogger("custom").debug("");
    });
    ::unsetenv("TAMB_LOG_TO_STDERR");
    // A line feed inside a message comes out as a backslash and an "n", so a message cannot spread
    // over two lines. An empty message still gets its prefix and its line.
    EXPECT_EQ(text, "[terminal] new terminal tab zsh\n[lsp] first line\\nsecond line\n[custom] \n");
}

// A self-repair is logged as an error, and in a test it fails the running
// test unless the test expects it.
TEST(Log, SelfRepairIsLoggedAndFailsTheTestUnlessExpected)
{
    ::setenv("TAMB_LOG_TO_STDERR", "1", 1);
    const std::string text = captureStandardError([] {
        // The macro catches the failure that reportSelfRepair raises and passes if its text
        // contains the given string, so this test itself does not fail.
        EXPECT_NONFATAL_FAILURE(reportSelfRepair(makeLogger("cache"), "entries out of step, dropped"),
                                "cache: entries out of step, dropped");
    });
    ::unsetenv("TAMB_LOG_TO_STDERR");
    EXPECT_EQ(text, "[cache] entries out of step, dropped\n");

    // While this object is in scope, repairs are collected in order as "category: message" and do
    // not fail the test.
    testing::ExpectedSelfRepairs repairs;
    reportSelfRepair(makeLogger("tree"), "rebuilt");
    reportSelfRepair(makeLogger("cache"), "dropped");
    EXPECT_EQ(repairs.reports(), (std::vector<std::string>{"tree: rebuilt", "cache: dropped"}));
}

TEST_F(BreadcrumbTest, SwitchedOffRecordsNothing)
{
    EXPECT_FALSE(actionBreadcrumbsEnabled());
    for (int i = 0; i < 1000; ++i) recordAction("newTerminalWindow");
    EXPECT_TRUE(actionBreadcrumbs().empty());
}

TEST_F(BreadcrumbTest, RingKeepsTheLatest200)
{
    setActionBreadcrumbsEnabled(true);
    // Entries are appended ready-made with an empty stack, so no stack is needed for them. The
    // 201st pushes out "1", leaving "2" to "201".
    for (int i = 1; i <= 201; ++i) appendBreadcrumb(ActionBreadcrumb{"action", std::to_string(i), {}});
    const auto ring = actionBreadcrumbs();
    ASSERT_EQ(ring.size(), 200u);
    EXPECT_EQ(ring.front().label, "2");
    EXPECT_EQ(ring.back().label, "201");
}

TEST_F(BreadcrumbTest, RecordedActionsCarryAtMost12SymbolFrames)
{
    setActionBreadcrumbsEnabled(true);
    // More than 12 frames are certain here, so the stack must be filled to exactly the limit. The
    // direct call below has a depth that depends on the platform, so it is checked only for being
    // within the limit and not empty.
    recordFromDepth(30);
    recordAction("showTerminal");
    const auto ring = actionBreadcrumbs();
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[0].kind, "action");
    EXPECT_EQ(ring[0].label, "deep");
    EXPECT_EQ(ring[0].stack.size(), kActionBreadcrumbFrames);
    for (const auto &frame : ring[0].stack) {
        EXPECT_FALSE(frame.empty());
        EXPECT_EQ(frame.find("0x0000"), std::string::npos) << frame; // the address field is gone
    }
    EXPECT_LE(ring[1].stack.size(), kActionBreadcrumbFrames);
    EXPECT_FALSE(ring[1].stack.empty());
}

TEST(Breadcrumb, FrameLinesReduceToTheirSymbolPart)
{
    // A line holds an index, an image name, an address and then the symbol part, which may contain
    // spaces itself. If nothing follows the address, or fields are missing, the result is empty.
    const std::pair<const char *, const char *> rows[] = {
        {"0   Tamb                0x0000000100a1b2c3 $s4Tamb10MenuRouterC + 120", "$s4Tamb10MenuRouterC + 120"},
        {"3 libfoo.so 0x00007f00 tamb::MenuRouter::showTerminal() + 44", "tamb::MenuRouter::showTerminal() + 44"},
        {"12 Tamb 0x1 main", "main"},
        {"0 Tamb 0x1", ""},
        {"0 Tamb", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto &[line, reduced] : rows) EXPECT_EQ(reduceStackFrameLine(line), reduced) << line;

    const std::vector<std::string> five = {"0 a 0x1 f0 + 1", "1 a 0x2 f1 + 2", "2 a 0x3 f2 + 3", "3 a 0x4 f3 + 4", "4 a 0x5 f4 + 5"};
    const auto crumb = makeActionBreadcrumb("newAssistantWindow", five);
    EXPECT_EQ(crumb.stack, (std::vector<std::string>{"f0 + 1", "f1 + 2", "f2 + 3", "f3 + 4", "f4 + 5"}));
    EXPECT_EQ(crumb.label, "newAssistantWindow");
    EXPECT_EQ(crumb.kind, "action");

    // Twenty lines go in and 12 come out: the limit also holds for stacks passed in by the caller.
    std::vector<std::string> many(20, "9 img 0xf sym + 1");
    EXPECT_EQ(makeActionBreadcrumb("x", many).stack.size(), 12u);
}

TEST(Exceptions, NameAndReason)
{
    const std::runtime_error runtime("the reason");
    EXPECT_EQ(exceptionName(runtime), "std::runtime_error");
    EXPECT_EQ(exceptionReason(runtime), "the reason");

    // The text of what() for a bare std::exception is left to the library, and the reason is
    // expected to be empty instead of repeating it.
    const std::exception bare;
    EXPECT_EQ(exceptionName(bare), "std::exception");
    EXPECT_EQ(exceptionReason(bare), "");

    const std::system_error system(std::make_error_code(std::errc::permission_denied), "open");
    EXPECT_EQ(exceptionName(system), "std::system_error");
    // The rest of the message comes from the system, so only the caller's own part is looked for.
    EXPECT_NE(exceptionReason(system).find("open"), std::string::npos);

    // An int has no what(), so its type can be named but its reason is empty. Throwing and
    // catching it yields the exception_ptr.
    std::exception_ptr thrownInt;
    try {
        throw 42;
    } catch (...) {
        thrownInt = std::current_exception();
    }
    EXPECT_EQ(exceptionName(thrownInt), "int");
    EXPECT_EQ(exceptionReason(thrownInt), "");
    const auto thrownError = std::make_exception_ptr(std::logic_error("bad"));
    EXPECT_EQ(exceptionName(thrownError), "std::logic_error");
    EXPECT_EQ(exceptionReason(thrownError), "bad");
    EXPECT_EQ(exceptionReason(std::exception_ptr()), "");
}

} // namespace tamb
