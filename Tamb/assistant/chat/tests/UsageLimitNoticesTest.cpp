// The usage-limit notices an agent may reply with instead of an error.

#include "assistant/chat/UsageLimitNotices.h"
#include "assistant/model/ChatMessage.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using Blocks = std::vector<ContentBlock>;
using K = ProviderKind;

ContentBlock textBlock(std::string value) { return ContentBlock::text(std::move(value)); }

// A one-line Claude notice of exactly `characters` user-perceived
// characters, padded with emoji (four bytes, one character each).
std::string noticeOf(size_t characters)
{
    // The fixed words are ASCII, so their byte count equals their character count. They stay on
    // one line, and the padding adds no blanks that trimming could take away.
    std::string notice = "You've hit your usage limit";
    // The words above count 27 characters, so noticeOf(200) appends 173 emoji and returns 27 + 173
    // * 4 = 719 bytes. A limit measured in bytes would therefore reject it. A request below 27
    // gets the words back unshortened. Change this number whenever the words change.
    const size_t head = 27;
    for (size_t k = head; k < characters; ++k) notice += "\xF0\x9F\x99\x82";
    return notice;
}

TEST(UsageLimitNoticesTest, ReplyLimitNotice)
{
    struct Row {
        const char *name;
        Blocks blocks;
        K kind;
        std::optional<std::string> expected;
    };
    // Built once and shared by the rows around the limit: as it is, with one more character, and
    // wrapped in blanks. The last shows that the length is measured after trimming.
    const std::string notice200 = noticeOf(200);
    // A reply counts when its last block is text that, once trimmed, is a single non-empty line of
    // at most 200 characters with limit wording. The wording depends on the provider: "Rate limit
    // exceeded" passes under Codex but not under Claude Code. The expected value is the trimmed
    // text, not the block as it was written.
    const Row rows[] = {
        {"a plain notice", {textBlock("Usage limit reached")}, K::ClaudeCodeStreaming, "Usage limit reached"},
        {"followed by a tool call", {textBlock("Usage limit reached"), ContentBlock::toolUse("t", "grep", JSONValue::object())},
         K::ClaudeCodeStreaming, std::nullopt},
        {"an empty reply", {}, K::ClaudeCodeStreaming, std::nullopt},
        {"a blank text", {textBlock(" \n ")}, K::ClaudeCodeStreaming, std::nullopt},
        {"200 characters", {textBlock(notice200)}, K::ClaudeCodeStreaming, notice200},
        {"201 characters", {textBlock(notice200 + "!")}, K::ClaudeCodeStreaming, std::nullopt},
        {"200 characters once trimmed", {textBlock("\n\n  " + notice200 + "  \n\n")}, K::ClaudeCodeStreaming, notice200},
        {"surrounded by blank lines", {textBlock("\n\nYou've reached your limit.\n\n")}, K::Claude, "You've reached your limit."},
        {"Unicode spaces trimmed", {textBlock("\xC2\xA0Usage limit reached\xE3\x80\x80")}, K::ClaudeCodeStreaming, "Usage limit reached"},
        {"over two lines", {textBlock("Usage limit reached.\nTry again at 5pm.")}, K::ClaudeCodeStreaming, std::nullopt},
        {"only the last block counts", {textBlock("Usage limit reached"), textBlock("done")}, K::ClaudeCodeStreaming, std::nullopt},
        {"an earlier notice is not looked at", {textBlock("Usage limit reached"), ContentBlock::thinking("hm")}, K::ClaudeCodeStreaming,
         std::nullopt},
        {"rate limit under Codex", {textBlock("Rate limit exceeded, try later")}, K::Codex, "Rate limit exceeded, try later"},
        {"rate limit under Claude Code", {textBlock("Rate limit exceeded, try later")}, K::ClaudeCodeStreaming, std::nullopt},
        {"spend cap under Codex", {textBlock("Spend cap reached")}, K::Codex, "Spend cap reached"},
        {"usage limit under Codex", {textBlock("You have hit your usage limit")}, K::Codex, "You have hit your usage limit"},
        {"limit without hit/reached your", {textBlock("There is a limit to everything")}, K::ClaudeCodeStreaming, std::nullopt},
        {"an ordinary answer", {textBlock("The tests pass.")}, K::Codex, std::nullopt},
    };
    for (const Row &row : rows) {
        // The rows share one assertion, so the trace is what names the failing row in the test
        // output.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(replyLimitNotice(row.blocks, row.kind), row.expected);
    }
}

TEST(UsageLimitNoticesTest, MessageLimitText)
{
    struct Row {
        const char *name;
        // An engaged failure decides the result alone, whatever its kind. Only std::nullopt lets
        // the reply's content be looked at.
        std::optional<TurnFailure> failure;
        Blocks content;
        std::optional<std::string> expected;
    };
    // Returns the optional rather than the bare failure, so that a row can hold either this or
    // std::nullopt.
    const auto failure = [](std::string text, bool usageLimit) {
        TurnFailure made;
        made.text = std::move(text);
        made.isUsageLimit = usageLimit;
        return std::optional<TurnFailure>(made);
    };
    // An empty string and std::nullopt mean different things here. A usage-limit failure with
    // blank text is still a limit and gives "", while a failure of another kind gives no limit
    // text at all.
    const Row rows[] = {
        {"a usage-limit failure, trimmed", failure("  Usage limit reached \n", true), {}, "Usage limit reached"},
        {"a usage-limit failure with blank text", failure("  \n", true), {}, ""},
        {"another failure hides a notice in the reply", failure("the agent crashed", false), {textBlock("Usage limit reached")}, std::nullopt},
        {"no failure: the reply's notice", std::nullopt, {textBlock("Usage limit reached\n")}, "Usage limit reached"},
        {"no failure, no notice", std::nullopt, {textBlock("All done.")}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChatMessage::Init init;
        init.content = row.content;
        init.failure = row.failure;
        const ChatMessage message(std::move(init));
        // The provider stays the same for these rows, because the wording that differs by provider
        // is covered by ReplyLimitNotice.
        EXPECT_EQ(messageLimitText(message, K::ClaudeCodeStreaming), row.expected);
    }
}

TEST(UsageLimitNoticesTest, BlocksAreOnlyText)
{
    struct Row {
        const char *name;
        std::string text;
        Blocks blocks;
        bool expected;
    };
    // Blank text blocks are skipped and each remaining block must equal the given text after
    // trimming, so no blocks at all is true and the word twice is true as well. Only the block
    // side is trimmed: " limit" does not match a block "limit". The comparison treats a
    // precomposed accented letter and a letter with a combining accent as equal, although their
    // bytes differ.
    const Row rows[] = {
        {"no blocks", "limit", {}, true},
        {"spaces before, a line feed after", "limit", {textBlock("   limit\n")}, true},
        {"an empty block, then the word", "limit", {textBlock(""), textBlock("limit")}, true},
        {"only blank blocks", "limit", {textBlock(" "), textBlock("\n")}, true},
        {"the word, then thinking", "limit", {textBlock("limit"), ContentBlock::thinking("hm")}, false},
        {"the word, then another word", "limit", {textBlock("limit"), textBlock("other")}, false},
        {"the word twice", "limit", {textBlock("limit"), textBlock(" limit ")}, true},
        {"the given text is not trimmed", " limit", {textBlock("limit")}, false},
        {"canonically equivalent", "caf\xC3\xA9", {textBlock("cafe\xCC\x81")}, true},
        {"an image", "limit", {ContentBlock::image("image/png", "AAAA")}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(blocksAreOnlyText(row.text, row.blocks), row.expected);
    }
}

} // namespace
} // namespace tamb
