// The transcript's block views: the menus, the failure row, the code
// colouring off the main thread, reads and background task rows.

#include "assistant/ui/view/AssistantOpenActions.h"
#include "assistant/ui/view/BlockViews.h"
#include "assistant/ui/view/CodeColouring.h"
#include "assistant/ui/view/TranscriptBlockHost.h"

#include "assistant/model/ChatMessage.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"

#include <QMenu>
#include <QThread>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace tamb {
namespace {

std::vector<std::string> titles(const std::vector<BlockMenuItem> &items)
{
    std::vector<std::string> out;
    for (const BlockMenuItem &item : items) out.push_back(item.title.toStdString());
    return out;
}

TEST(FenceLanguage, Extensions)
{
    EXPECT_EQ(fenceLanguageExtension(std::nullopt), std::nullopt);
    EXPECT_EQ(fenceLanguageExtension(std::string()), std::nullopt);
    EXPECT_EQ(fenceLanguageExtension(std::string("Python")), "py");
    EXPECT_EQ(fenceLanguageExtension(std::string("kotlin")), "kotlin");
    EXPECT_EQ(fenceLanguageExtension(std::string("Zig")), "zig");
}

TEST(BlockMenus, ToolCallMenus)
{
    AssistantOpenActions live;
    live.toolCall.isLive = [](const std::string &id) { return id == "live"; };
    const AssistantOpenActions &inert = *AssistantOpenActions::defaults();
    const auto call = [](std::string id, const char *input, std::optional<std::string> output) {
        return std::optional<ToolCall>(ToolCall{std::move(id), JSONValue::parse(input), std::move(output)});
    };
    struct Case {
        const char *name;
        std::optional<ToolCall> call;
        std::string tool;
        const AssistantOpenActions *actions;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"live Bash", call("live", R"({"command":"make"})", std::nullopt), "Bash", &live, {"Run in Background", "Stop", "Copy Command"}},
        {"live, but the chat is gone", call("live", R"({"command":"make"})", std::nullopt), "Bash", &inert, {"Copy Command"}},
        {"done with output", call("done", R"({"command":"ls"})", std::string("a\nb")), "Bash", &live,
         {"Open Output in Editor", "Copy Output", "Copy Command"}},
        {"Bash without command", call("done", R"({"command":"","timeout":5})", std::nullopt), "Bash", &live, {"Copy Input"}},
        {"another tool's command is input", call("done", R"({"command":"x"})", std::nullopt), "Grep", &live, {"Copy Input"}},
        {"empty input", call("done", R"({})", std::nullopt), "Read", &live, {}},
        {"no call record", std::nullopt, "Bash", &live, {"Copy"}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(titles(toolCallMenuItems(test.call, test.tool, QStringLiteral("fallback"), *test.actions)), test.expected) << test.name;
    EXPECT_TRUE(toolCallMenuItems(std::nullopt, "Bash", QString(), live).empty()) << "nothing to copy, no entries";
    EXPECT_EQ(toolCommand(JSONValue::parse(R"({"command":"pwsh -c x"})"), "PowerShell"), "pwsh -c x");
    EXPECT_EQ(toolCommand(JSONValue::parse(R"(["command"])"), "Bash"), std::nullopt);
}

TEST(BlockMenus, MergeAndStripATextMenu)
{
    const std::vector<BlockMenuItem> items{BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [] {}),
                                           BlockMenuItem::plain(QStringLiteral("Open in Editor"), "", [] {})};
    const auto shown = [](const QMenu &menu) {
        std::vector<std::string> out;
        for (QAction *action : menu.actions()) out.push_back(action->isSeparator() ? "--" : action->text().toStdString());
        return out;
    };
    const auto textMenu = [] {
        auto menu = std::make_unique<QMenu>();
        for (const char *name : {"edit-undo", "--", "edit-cut", "edit-copy", "edit-paste", "--", "select-all"}) {
            if (std::string(name) == "--") {
                menu->addSeparator();
                continue;
            }
            menu->addAction(QString::fromLatin1(name))->setObjectName(QString::fromLatin1(name));
        }
        return menu;
    };
    auto menu = textMenu();
    stripStandardTextMenuItems(*menu);
    EXPECT_EQ(shown(*menu), (std::vector<std::string>{"edit-undo", "--", "edit-copy", "--", "select-all"}));
    mergeBlockMenuItems(*menu, items, false);
    EXPECT_EQ(shown(*menu), (std::vector<std::string>{"edit-undo", "--", "edit-copy", "Copy Block", "Open in Editor", "--", "select-all"}));
    mergeBlockMenuItems(*menu, {BlockMenuItem::plain(QStringLiteral("Ask"), "", [] {})}, true);
    EXPECT_EQ(shown(*menu).front(), "Ask");
    EXPECT_EQ(shown(*menu)[1], "--") << "a separator between the entries and the menu";
    EXPECT_EQ(shown(*menu)[2], "edit-undo");

    // No Copy item: at the top, one separator after them.
    QMenu plain;
    plain.addAction(QStringLiteral("Select All"));
    mergeBlockMenuItems(plain, items, false);
    EXPECT_EQ(shown(plain), (std::vector<std::string>{"Copy", "Open in Editor", "--", "Select All"}));
    QMenu empty;
    mergeBlockMenuItems(empty, items, false);
    EXPECT_EQ(shown(empty), (std::vector<std::string>{"Copy", "Open in Editor"})) << "nothing follows, no separator";

    // Stripping never leaves separators at the ends or doubled.
    QMenu separators;
    separators.addSeparator();
    separators.addAction(QStringLiteral("A"));
    separators.addSeparator();
    separators.addSeparator();
    separators.addAction(QStringLiteral("B"));
    separators.addSeparator();
    separators.addSeparator();
    stripStandardTextMenuItems(separators);
    EXPECT_EQ(shown(separators), (std::vector<std::string>{"A", "--", "B"}));
}

TEST(FailureRow, Cases)
{
    AssistantOpenActions open;
    open.canResumeAfterLimit = [](const std::string &id) { return id == "m1"; };
    struct Case {
        const char *name;
        TurnFailure failure;
        std::string message;
        FailureLine::Case kind;
        std::string heading;
        std::optional<std::string> resets;
        bool resume;
        bool details;
    };
    const auto failure = [](std::string text, bool limit, std::optional<long long> resets, std::optional<bool> interrupted) {
        TurnFailure f;
        f.text = std::move(text);
        f.isUsageLimit = limit;
        f.availableResets = resets;
        f.interrupted = interrupted;
        return f;
    };
    const std::vector<Case> cases{
        {"error", failure("boom", false, std::nullopt, std::nullopt), "m1", FailureLine::Case::Error, "Error", std::nullopt, false, true},
        {"interrupted wins over a limit", failure("Interrupted by you", true, 1, true), "m1", FailureLine::Case::Interrupted, "Interrupted by you",
         "1 reset available", false, false},
        {"limit with resume", failure("Limit reached", true, 3, false), "m1", FailureLine::Case::UsageLimit, "Out of quota", "3 resets available",
         true, true},
        {"limit, no resume for another message", failure("Limit reached", true, 0, std::nullopt), "m2", FailureLine::Case::UsageLimit,
         "Out of quota", std::nullopt, false, true},
    };
    for (const Case &test : cases) {
        const FailureLine line = failureLine(test.failure, test.message, open);
        EXPECT_EQ(line.kind, test.kind) << test.name;
        EXPECT_EQ(line.heading.toStdString(), test.heading) << test.name;
        EXPECT_EQ(line.availableResets ? std::optional<std::string>(line.availableResets->toStdString()) : std::nullopt, test.resets) << test.name;
        EXPECT_EQ(line.resume, test.resume) << test.name;
        EXPECT_EQ(line.details, test.details) << test.name;
    }
    // The inks: red, orange, and the resting step grey.
    for (bool dark : {false, true}) {
        const QColor red = failureInk(FailureLine::Case::Error, dark), orange = failureInk(FailureLine::Case::UsageLimit, dark);
        EXPECT_GT(red.red(), 240);
        EXPECT_LT(red.green(), 80);
        EXPECT_GT(orange.red(), 240);
        EXPECT_GT(orange.green(), 140);
        EXPECT_EQ(failureInk(FailureLine::Case::Interrupted, dark), stepInk(0.45).resolve(dark));
    }
}

TEST(StepInk, NamesAndOpacities)
{
    EXPECT_EQ(stepInkName(1.0), "stepInk1.0");
    EXPECT_EQ(stepInkName(0.6), "stepInk0.6");
    EXPECT_EQ(stepInkName(0.75), "stepInk0.75");
    EXPECT_EQ(stepInkName(0.45), "stepInk0.45");
    EXPECT_EQ(stepInk(0.6), stepInk(0.6)) << "one object per name";
    for (bool dark : {false, true}) EXPECT_NEAR(stepInk(0.5).resolve(dark).alphaF() * 2, stepInk(1.0).resolve(dark).alphaF(), 0.01);
}

TEST(CodeColouring, RunKeysAreDigestsOfWhatDecidesTheColours)
{
    const std::string key = CodeColouring::runKey("fence", false, "python", "x = 1");
    EXPECT_EQ(key, CodeColouring::runKey("fence", false, "python", "x = 1"));
    EXPECT_NE(key, CodeColouring::runKey("fence", true, "python", "x = 1"));
    EXPECT_NE(key, CodeColouring::runKey("fence", false, "ruby", "x = 1"));
    EXPECT_NE(key, CodeColouring::runKey("fence", false, "python", "x = 2"));
    EXPECT_NE(key, CodeColouring::runKey("read", false, "python", "x = 1"));
    // The digest is 128 bits: 32 hex digits after the count.
    EXPECT_GE(key.size() - key.rfind(':') - 1, 32u) << key;
}

TEST(CodeColouring, TheMainThreadNeverColours)
{
    QThread *main = QThread::currentThread();
    QThread *ranOn = main;
    int told = 0;
    const std::string key = CodeColouring::runKey("test", false, "", std::to_string(reinterpret_cast<uintptr_t>(&told)));
    const auto job = [&] {
        ranOn = QThread::currentThread();
        return AttrString(QStringLiteral("coloured"));
    };
    const size_t before = CodeColouring::shared().runs();
    EXPECT_FALSE(CodeColouring::shared().coloured(key, job, [&] { ++told; })) << "plain until the colours land";
    EXPECT_FALSE(CodeColouring::shared().coloured(key, job, [&] { ++told; })) << "asked twice, coloured once";
    CodeColouring::shared().waitForIdle();
    EXPECT_NE(ranOn, main);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(CodeColouring::shared().runs(), before + 1);
    ASSERT_TRUE(CodeColouring::shared().coloured(key, job, nullptr));
    EXPECT_EQ(CodeColouring::shared().coloured(key, job, nullptr)->text(), QStringLiteral("coloured"));
}

TEST(ReadBlock, ACRLFReadShowsARowPerLine)
{
    const ReadLines crlf = readLines("     1\tfirst\r\n     2\tsecond\r\n     3\tthird");
    EXPECT_EQ(crlf.text, QStringLiteral("first\nsecond\nthird"));
    EXPECT_EQ(crlf.numbers, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(readLines("     1\tplain\n").text, QStringLiteral("plain"));
}

TEST(BackgroundTaskRow, ShowOutputOnlyForARegularFile)
{
    const std::string folder = testing::makeTemporaryFolder("task-output");
    const std::string file = folder + "/out.log", fifo = folder + "/out.fifo";
    std::ofstream(file) << "done\n";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto notice = [](std::optional<AssistantBackgroundTask::Kind> kind, std::optional<std::string> output) {
        BackgroundTaskNotice n;
        n.kind = kind;
        n.outputFile = std::move(output);
        return n;
    };
    using Kind = AssistantBackgroundTask::Kind;
    EXPECT_EQ(backgroundTaskOutputPath(notice(Kind::Shell, file)), file);
    EXPECT_EQ(backgroundTaskOutputPath(notice(Kind::Shell, fifo)), std::nullopt) << "a pipe";
    EXPECT_EQ(backgroundTaskOutputPath(notice(Kind::Shell, folder)), std::nullopt) << "a folder";
    EXPECT_EQ(backgroundTaskOutputPath(notice(Kind::Shell, folder + "/missing")), std::nullopt);
    EXPECT_EQ(backgroundTaskOutputPath(notice(Kind::Shell, "out.log")), std::nullopt) << "relative";
    EXPECT_EQ(backgroundTaskOutputPath(notice(Kind::Agent, file)), std::nullopt) << "agents' tasks never";
    EXPECT_EQ(backgroundTaskOutputPath(notice(std::nullopt, file)), std::nullopt);
}

} // namespace
} // namespace tamb
