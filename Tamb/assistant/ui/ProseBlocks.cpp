#include "assistant/ui/ProseBlocks.h"

#include "assistant/ui/MessageRow.h"
#include "assistant/ui/markdown/InlinePreparation.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/PendingTail.h"
#include "assistant/ui/markdown/StreamSegments.h"
#include "foundation/Digest128.h"
#include "foundation/WhiteSpace.h"

#include <chrono>

namespace tamb {

namespace AM = AssistantMarkdown;

namespace {

bool isBlank(std::string_view line) { return AM::isBlankLine(line); }

std::string joinLines(const std::vector<std::string_view> &lines, size_t begin, size_t end)
{
    std::string text;
    for (size_t i = begin; i < end; ++i) {
        if (i > begin) text += '\n';
        text += lines[i];
    }
    return text;
}

bool isTopLevelBullet(std::string_view line)
{
    const auto item = AM::listItem(line);
    return item && item->indent == 0 && !item->number;
}

std::vector<MessageBlock> settledProseBlocks(const std::string &text)
{
    return MessageRow::settledProse().blocks(text, [&] { return proseBlocks(text); });
}

std::vector<MessageBlock> cachedLiveSettledBlocks(const std::string &head)
{
    return MessageRow::liveSettled().blocks(head, [&] { return liveSettledBlocks(head); });
}

// Parses finished markdown, counting the parse for the diagnostics.
std::vector<MarkdownChunk> parsedChunks(const std::string &text)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string prepared = AM::inlineReferenceLinks(text);
    const std::vector<std::string_view> lines = AM::lines(prepared);
    std::vector<MarkdownChunk> chunks = AM::chunks(lines);
    MessageRow::ParseStatistics &statistics = MessageRow::parseStatistics();
    ++statistics.missCount;
    statistics.buildSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return chunks;
}

MessageBlock proseRun(std::vector<MarkdownChunk> chunks)
{
    std::string seed = chunkRunSeed(chunks);
    return {MessageBlock::ProseRun{std::make_shared<const std::vector<MarkdownChunk>>(std::move(chunks)), std::move(seed)}};
}

} // namespace

std::string chunkRunSeed(const std::vector<MarkdownChunk> &chunks)
{
    Digest128Hasher hasher;
    size_t size = 0;
    for (const MarkdownChunk &chunk : chunks) {
        chunk.fingerprint(hasher);
        size += chunk.textByteCount();
    }
    return "c" + std::to_string(chunks.size()) + ":" + std::to_string(size) + ":" + hasher.finish().hex();
}

std::vector<MessageBlock> proseBlocks(const std::string &text)
{
    std::vector<MessageBlock> blocks;
    for (ProseGroup &group : AM::proseGroups(parsedChunks(text))) {
        if (auto *run = std::get_if<ProseGroup::Run>(&group.value)) {
            blocks.push_back(proseRun(std::move(run->chunks)));
        } else if (auto *single = std::get_if<ProseGroup::Block>(&group.value)) {
            if (const auto *code = single->chunk.as<MarkdownChunk::Code>())
                blocks.push_back({MessageBlock::Code{code->language, code->text, single->columns}});
            else
                blocks.push_back(proseRun({single->chunk}));
        }
    }
    return blocks;
}

std::vector<MessageBlock> textItemBlocks(const std::string &text, bool streaming, bool growing)
{
    if (!streaming) return proseBlocks(text);
    if (growing) return textRunBlocks(text, true);
    return MessageRow::settledRuns().blocks(text, [&] { return textRunBlocks(text, false); });
}

std::vector<MessageBlock> textRunBlocks(const std::string &text, bool growing)
{
    const std::vector<StreamSegment> segments = AM::streamSegments(text);
    std::vector<MessageBlock> blocks;
    for (size_t index = 0; index < segments.size(); ++index) {
        const StreamSegment &segment = segments[index];
        if (const auto *code = segment.code()) {
            if (code->closed) blocks.push_back({MessageBlock::Code{code->language, code->text, code->columns}});
            else blocks.push_back({MessageBlock::StreamingCode{code->text, code->columns}});
            continue;
        }
        const std::string &prose = segment.prose()->text;
        if (growing && index + 1 == segments.size()) {
            const TextSplit split = streamingTailSplit(prose);
            if (!split.head.empty())
                for (MessageBlock &block : cachedLiveSettledBlocks(split.head)) blocks.push_back(std::move(block));
            if (!trimmed(AM::pendingTailTrim(split.tail), WhiteSpace::Unicode).empty())
                blocks.push_back({MessageBlock::StreamingTail{split.tail}});
        } else {
            for (MessageBlock &block : settledProseBlocks(prose)) blocks.push_back(std::move(block));
        }
    }
    return blocks;
}

std::vector<MessageBlock> liveSettledBlocks(const std::string &head)
{
    auto [settled, recent] = frozenRunSplit(head);
    std::vector<MessageBlock> recentBlocks = settledProseBlocks(recent);
    if (!settled || settled->empty()) return recentBlocks;
    std::vector<MessageBlock> blocks = settledProseBlocks(*settled);
    if (!recentBlocks.empty())
        if (const auto *run = recentBlocks.front().as<MessageBlock::ProseRun>())
            recentBlocks.front() = {MessageBlock::ProseRun{run->chunks, std::string(MessageRow::recentRunMark) + run->cacheKeySeed}};
    for (MessageBlock &block : recentBlocks) blocks.push_back(std::move(block));
    return blocks;
}

std::pair<std::optional<std::string>, std::string> frozenRunSplit(std::string_view text)
{
    const size_t size = text.size();
    if (size <= MessageRow::frozenRunStep) return {std::nullopt, std::string(text)};
    const std::vector<std::string_view> lines = AM::lines(text);
    if (lines.size() < 2) return {std::nullopt, std::string(text)};
    const size_t limit = ((size - 1) / MessageRow::frozenRunStep) * MessageRow::frozenRunStep;
    std::optional<size_t> cut;
    size_t before = lines[0].size() + 1; // lines 0 … i - 1
    for (size_t i = 1; i < lines.size() && before <= limit; ++i) {
        if (canSplitBefore(lines, i)) cut = i;
        before += lines[i].size() + 1;
    }
    if (!cut) return {std::nullopt, std::string(text)};
    std::string settled = trimTrailingBlankLines(lines, 0, *cut);
    if (settled.empty()) return {std::nullopt, std::string(text)};
    return {std::move(settled), joinLines(lines, *cut, lines.size())};
}

bool canSplitBefore(const std::vector<std::string_view> &lines, size_t index)
{
    if (index == 0 || index >= lines.size() || isBlank(lines[index])) return false;
    if (isTopLevelBullet(lines[index - 1]) && isTopLevelBullet(lines[index])) return true;
    if (index < 2 || !isBlank(lines[index - 1]) || isBlank(lines[index - 2]) || !isPlainParagraphLine(lines, index)) return false;
    size_t first = index - 2;
    while (first > 0 && !isBlank(lines[first - 1])) --first;
    return isPlainParagraphLine(lines, first);
}

bool isPlainParagraphLine(const std::vector<std::string_view> &lines, size_t index)
{
    const std::string_view line = lines[index];
    if (isBlank(line)) return false;
    if (trimmed(line, WhiteSpace::Unicode).data() != line.data()) return false; // starts with white space
    if (AM::listItem(line)) return false;
    return !AM::block(AM::LineSpan(lines), index);
}

std::string trimTrailingBlankLines(const std::vector<std::string_view> &lines, size_t begin, size_t end)
{
    while (end > begin && isBlank(lines[end - 1])) --end;
    return joinLines(lines, begin, end);
}

TextSplit splitLastParagraph(const std::vector<std::string_view> &lines)
{
    const size_t count = lines.size();
    size_t start = 0;
    size_t cut = 0;
    bool lastBlank = false;
    for (size_t b = count; b > 0; --b) {
        if (!isBlank(lines[b - 1])) continue;
        if (b == count) lastBlank = true;
        else start = b;
        break;
    }
    if (lastBlank) {
        cut = count;
    } else {
        cut = start;
        if (auto block = AM::block(AM::LineSpan(lines), start)) {
            const size_t end = std::min(count - 1, block->next);
            const bool table = !block->chunks.empty() && block->chunks.front().innermost().is<MarkdownChunk::Table>();
            if (end >= start + (table ? 2 : 1)) cut = end;
        }
    }
    if (cut == 0) return {std::string(), joinLines(lines, 0, count)};
    return {trimTrailingBlankLines(lines, 0, cut), joinLines(lines, cut, count)};
}

TextSplit streamingTailSplit(std::string_view text)
{
    std::vector<std::string_view> lines = AM::lines(text);
    if (lines.size() >= 2 && lines.back().empty()) {
        const auto item = AM::listItem(lines[lines.size() - 2]);
        if (item && !item->text.empty()) {
            lines.pop_back();
            TextSplit split = splitLastParagraph(lines);
            if (split.tail.find('\n') == std::string::npos) {
                split.tail += '\n';
                return split;
            }
            lines.push_back(text.substr(text.size()));
        }
    }
    return splitLastParagraph(lines);
}

} // namespace tamb
