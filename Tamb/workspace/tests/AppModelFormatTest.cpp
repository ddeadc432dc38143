/*
 * Checks how saving and Format Document work with an external formatter whose answer arrives
 * later. The fixture points a real FormatState at small shell scripts and gives it a queue that
 * the test drains by hand, so the test decides when the answer is taken. A command starts the
 * tool, answer() runs the queued completion, and world.settle() lets the model finish. What a test
 * does between command and answer, such as typing or switching files, is the case under test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "editor/model/EditorConfig.h"
#include "language/formatting/FormatState.h"
#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

using namespace workspace_test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct FormatWorld : ::testing::Test {
    void SetUp() override
    {
        // The store is shared beyond this fixture, so settings read by an earlier test are dropped
        // first.
        EditorConfigStore::shared().clear();
        root = fs::path(world.folder) / "project";
        fs::create_directories(root);
        // Stand-ins on the tools' path: "shfmt" upper-cases its input, and
        // "clang-format" fails as a formatter meeting bad syntax does.
        const fs::path tools = fs::path(world.folder) / "tools";
        fs::create_directories(tools);
        const fs::path upper = tools / "shfmt";
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before it is made executable and run.
        std::ofstream(upper) << "#!/bin/sh\ntr a-z A-Z\n";
        ::chmod(upper.c_str(), 0755);
        const fs::path broken = tools / "clang-format";
        // Reads all its input before failing, so the sender is not cut off by a closed pipe. The
        // line on stderr is what the warning later shows as its detail.
        std::ofstream(broken) << "#!/bin/sh\ncat >/dev/null\necho 'unexpected token' >&2\nexit 2\n";
        ::chmod(broken.c_str(), 0755);
        writeText(root / ".editorconfig", "");
        writeText(root / ".clang-format", "");
        // The scripts' folder comes first, so they win over installed tools of the same names; the
        // system folders are still needed for sh, tr and cat.
        formatter.setToolPath(tools.string() + ":/usr/bin:/bin");
        formatter.setRoot(root.string());
        // Kept below the 20 seconds that answer() waits for a queue item.
        formatter.runner().hardTimeout = 5s;
        world.defaults->setBool("formatOnSave", true);
        model = world.makeModelWith([&](AppModel::Services &services) { services.formatter = &formatter; });
    }
    // The extension picks the tool: .sh runs the upper-casing script, .c the failing one, and .txt
    // has none.
    std::shared_ptr<EditorPane> open(const std::string &name, const std::string &text)
    {
        writeText(root / name, text);
        model->openFile((root / name).string(), AppModel::OpenRequest{true, false, false, nullptr});
        world.settle();
        return model->activeDocumentPane();
    }
    // Runs the formatter's main-queue work (status notices, then the
    // completion) until its run is over.
    void answer()
    {
        while (formatter.isRunning()) ASSERT_TRUE(formatterQueue.runOne(20s)) << "the formatter never answered";
    }

    ModelWorld world{"format"};
    // Work put here waits until a test runs it, which holds a save open between its start and its
    // write.
    WaitingQueue formatterQueue;
    // Takes the queue's address, so it must be declared after the queue and destroyed before it.
    FormatState formatter{&formatterQueue};
    fs::path root;
    // Uses the formatter through a plain pointer; as the last member, this reference is released
    // first.
    std::shared_ptr<AppModel> model;
};

TEST_F(FormatWorld, SaveFormatsThenWritesAndAFileWithoutAFormatterSavesAtOnce)
{
    auto pane = open("a.sh", "abc");
    pane->setText("abc def");
    model->saveActiveDocument();
    EXPECT_EQ(readText(root / "a.sh"), "abc") << "the write waits for the formatter";
    answer();
    world.settle();
    EXPECT_EQ(readText(root / "a.sh"), "ABC DEF");
    EXPECT_EQ(pane->text(), "ABC DEF");
    EXPECT_FALSE(pane->isDirty());

    auto plain = open("b.txt", "x");
    plain->setText("y");
    model->saveActiveDocument();
    world.settle();
    EXPECT_EQ(readText(root / "b.txt"), "y") << "nothing to run: written with no formatter to wait for";
}

TEST_F(FormatWorld, TypingMeanwhileSavesTheUserTextAndAFailureWarns)
{
    auto pane = open("a.sh", "abc");
    pane->setText("abc1");
    model->saveActiveDocument();
    // The tool was given "abc1", so its answer no longer fits the text. The answer is dropped and
    // the newer text is written as typed.
    pane->setText("abc12");
    answer();
    world.settle();
    EXPECT_EQ(readText(root / "a.sh"), "abc12");
    EXPECT_EQ(pane->text(), "abc12");

    auto bad = open("c.c", "q");
    bad->setText("qq");
    model->saveActiveDocument();
    answer();
    world.settle();
    ASSERT_TRUE(model->warning());
    EXPECT_EQ(model->warning()->label, "Formatting failed");
    // The script's echo ends its line with a newline, which the detail does not carry.
    EXPECT_EQ(model->warning()->detail, "unexpected token");
    EXPECT_EQ(readText(root / "c.c"), "qq") << "a failed format still saves, unformatted";
}

TEST_F(FormatWorld, SwitchingFilesBeforeTheAnswerWritesNothing)
{
    auto first = open("a.sh", "abc");
    first->setText("abc2");
    model->saveActiveDocument();
    // The pending save belongs to a.sh; once another file is active, its answer is discarded and
    // the disk keeps "abc".
    open("other.txt", "o");
    answer();
    world.settle();
    EXPECT_EQ(readText(root / "a.sh"), "abc");
}

TEST_F(FormatWorld, TheClosePromptsSaveClosesTheTabOnceTheFormattedTextIsWritten)
{
    auto pane = open("a.sh", "abc");
    pane->setText("abc3");
    model->documents().requestCloseTabs({pane->activeTab()});
    world.settle();
    ASSERT_TRUE(model->prompts().close);
    // The save is only begun here: the tab has to stay until the write is done, or the edit would
    // be lost with it.
    model->documents().saveFromClosePrompt();
    world.settle();
    EXPECT_EQ(pane->tabs().size(), 1u) << "waits for the formatter";
    answer();
    world.settle();
    EXPECT_EQ(readText(root / "a.sh"), "ABC3");
    EXPECT_TRUE(pane->tabs().empty());
}

TEST_F(FormatWorld, FormatDocumentCarriesSelectionsAndNeverWrites)
{
    auto pane = open("a.sh", "ab cd");
    // Plays the editor view, with the selection on "cd" in "ab cd" and the caret at its start.
    pane->currentViewState = [] {
        FileViewState state;
        state.selections = {{3, 2}};
        state.cursor = 3;
        return std::optional(state);
    };
    model->documents().formatDocument();
    answer();
    EXPECT_EQ(pane->text(), "AB CD");
    EXPECT_TRUE(pane->isDirty());
    EXPECT_EQ(readText(root / "a.sh"), "ab cd");
    ASSERT_TRUE(pane->pendingViewState());
    ASSERT_EQ(pane->pendingViewState()->selections.size(), 1u);
    EXPECT_GE(pane->pendingViewState()->selections[0].length, 0);
}

TEST_F(FormatWorld, FormatDocumentsCaretMapIsMadeWhereTheToolRanNotOnTheMainThread)
{
    const std::string before = "ab cd\nef gh\n", after = "AB CD\nEF GH\n";
    auto pane = open("a.sh", before);
    pane->currentViewState = [] {
        FileViewState state;
        // The first line takes 6 characters with its newline, so 10 is offset 4 of the second
        // line, just before "h".
        state.cursor = 10;
        return std::optional(state);
    };
    // The count runs on across tests, so only differences from this value mean anything.
    const std::size_t madeBefore = FormatCaretMap::madeCount();
    model->documents().formatDocument();
    // The run's last main-queue item takes the rewrite; by the time it is
    // queued the worker has done all of its part.
    std::size_t madeByTheCompletion = 0;
    // Does what answer() does, but waits and runs in separate steps, so the count can be read
    // after the worker is done and before the item runs.
    while (formatter.isRunning()) {
        ASSERT_TRUE(formatterQueue.waitForWork(20s)) << "the formatter never answered";
        const std::size_t at = FormatCaretMap::madeCount();
        ASSERT_TRUE(formatterQueue.runOne(0ms));
        // Recorded only for the item that ends the run, so it holds the maps made by the
        // completion itself.
        if (!formatter.isRunning()) madeByTheCompletion = FormatCaretMap::madeCount() - at;
    }
    EXPECT_EQ(pane->text(), after);
    // Has to come before the last check, which makes a map of its own and would raise the count to
    // two.
    EXPECT_EQ(FormatCaretMap::madeCount() - madeBefore, 1u) << "one map for the rewrite";
    EXPECT_EQ(madeByTheCompletion, 0u) << "the main thread made none";
    ASSERT_TRUE(pane->pendingViewState());
    EXPECT_EQ(pane->pendingViewState()->cursor, FormatCaretMap::make(before, after).mapOffset(10)) << "the caret is carried by the map";
}

} // namespace
} // namespace tamb
