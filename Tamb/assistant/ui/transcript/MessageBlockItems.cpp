#include "assistant/ui/transcript/MessageBlockItems.h"

#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/DisplayItems.h"
#include "assistant/ui/transcript/Finding.h"
#include "assistant/ui/transcript/MessageRenderSignature.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/ProseBlocks.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace tamb {

namespace {

constexpr std::string_view rejectedToolUse = "The user doesn't want to proceed with this tool use";

bool isProseLike(const TranscriptEntry &entry, TranscriptMode mode)
{
    const DisplayItem *item = entry.item();
    if (!item) return false;
    return item->kind() == DisplayItem::Kind::Text || (item->kind() == DisplayItem::Kind::Thinking && mode == TranscriptMode::Thinking);
}

bool isImageEntry(const TranscriptEntry &entry) { return entry.item() && entry.item()->kind() == DisplayItem::Kind::Image; }

double entryGap(const TranscriptEntry &previous, const TranscriptEntry &entry, TranscriptMode mode)
{
    const double r = MessageRow::rhythmSize();
    if (isImageEntry(previous) || isImageEntry(entry)) return 6 * r / 7;
    if (previous.group() || entry.group()) return 4 * r / 7;
    if (isProseLike(previous, mode) && isProseLike(entry, mode)) return r;
    return 4 * r / 7;
}

const MarkdownChunk *lastChunk(const MessageBlock &block)
{
    const auto *run = block.as<MessageBlock::ProseRun>();
    if (!run || !run->chunks || run->chunks->empty()) return nullptr;
    return &run->chunks->back().innermost();
}

const MarkdownChunk *firstChunk(const MessageBlock &block)
{
    const auto *run = block.as<MessageBlock::ProseRun>();
    if (!run || !run->chunks || run->chunks->empty()) return nullptr;
    return &run->chunks->front().innermost();
}

bool isRecentRun(const MessageBlock &block)
{
    const auto *run = block.as<MessageBlock::ProseRun>();
    return run && run->cacheKeySeed.starts_with(MessageRow::recentRunMark);
}

// A one-line tail that is a list item, under prose that is not code, a
// table or a rule.
bool tailContinuesList(const MessageBlock &block, const MessageBlock &before)
{
    const auto *tail = block.as<MessageBlock::StreamingTail>();
    if (!tail) return false;
    std::string_view line = tail->text;
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.find('\n') != std::string_view::npos || !AssistantMarkdown::listItem(line)) return false;
    const MarkdownChunk *last = lastChunk(before);
    return last && !last->is<MarkdownChunk::Code>() && !last->is<MarkdownChunk::Table>() && !last->is<MarkdownChunk::Rule>();
}

bool isNumberMarker(std::string_view marker)
{
    return marker.size() >= 2 && marker.back() == '.'
        && std::all_of(marker.begin(), marker.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

// A bullet or numbered list cut by the settled/recent split stays tight.
bool recentRunContinuesBullets(const MessageBlock &block, const MessageBlock &before)
{
    if (!isRecentRun(block)) return false;
    const MarkdownChunk *first = firstChunk(block);
    const MarkdownChunk *last = lastChunk(before);
    const auto *firstList = first ? first->as<MarkdownChunk::List>() : nullptr;
    const auto *lastList = last ? last->as<MarkdownChunk::List>() : nullptr;
    if (!firstList || !lastList || firstList->items.empty() || lastList->items.empty()) return false;
    const MarkdownListItem &above = lastList->items.back();
    const MarkdownListItem &below = firstList->items.front();
    if (above.marker == "\xE2\x80\xA2" && below.marker == "\xE2\x80\xA2") return true;
    return above.level == 0 && below.level == 0 && isNumberMarker(above.marker) && isNumberMarker(below.marker);
}

std::string_view trimEdges(std::string_view text) { return trimmed(text, WhiteSpace::Unicode); }

bool failureRepeatsLastText(const TranscriptEntry *last, const TurnFailure &failure)
{
    if (failure.interrupted == std::optional<bool>(true) || !last || !last->item()) return false;
    const auto *text = last->item()->as<DisplayItem::Text>();
    if (!text) return false;
    const std::string_view failureText = trimEdges(failure.text);
    return !failureText.empty() && failureText == trimEdges(text->text);
}

std::optional<size_t> streamingTextEntryIndex(const std::vector<TranscriptEntry> &entries, const ChatMessage &message)
{
    if (!message.isStreaming() || message.content().empty() || !message.content().back().as<ContentBlock::Text>()) return std::nullopt;
    for (size_t index = entries.size(); index > 0; --index) {
        const TranscriptEntry &entry = entries[index - 1];
        if (entry.group() || entry.item()->isToolLike()) continue;
        if (entry.item()->kind() == DisplayItem::Kind::Text) return index - 1;
        return std::nullopt;
    }
    return std::nullopt;
}

bool endsWithRejectedToolUse(const ChatMessage &message)
{
    const auto &content = message.content();
    size_t end = content.size();
    while (end > 0 && content[end - 1].as<ContentBlock::Thinking>()) --end;
    if (end == 0) return false;
    const auto *result = content[end - 1].as<ContentBlock::ToolResult>();
    return result && result->isError && trimEdges(result->content).starts_with(rejectedToolUse);
}

using CardCounts = std::unordered_map<std::string, int>;

// An item's card: its row key, numbered from the second item of that key on.
std::string nextCard(const DisplayItem &item, CardCounts &seen)
{
    std::string key = item.rowKey();
    const int repeat = seen[key]++;
    return repeat == 0 ? key : key + "#" + std::to_string(repeat);
}

void assignCards(std::vector<MessageBlockItem> &items, CardCounts &seen)
{
    for (MessageBlockItem &item : items) {
        if (const auto *group = item.block.as<MessageBlock::Group>()) {
            item.cards.reserve(group->members.size());
            for (const DisplayItem &member : group->members) item.cards.push_back(nextCard(member, seen));
        } else if (const auto *single = item.block.as<MessageBlock::Item>()) {
            item.cards.push_back(nextCard(single->item, seen));
        }
    }
}

std::vector<MessageBlockItem> single(MessageBlock block) { return {MessageBlockItem{std::move(block), 0, {}, false}}; }

// Hands the open state of cards that used to stand alone to the groups
// that now hold them.
void carryIntoGroups(const std::vector<MessageBlockItem> &items, const std::string &messageID)
{
    std::set<std::string> standAlone;
    for (const MessageBlockItem &item : items)
        if (item.block.as<MessageBlock::Item>() && !item.cards.empty()) standAlone.insert(item.cards.front());
    for (const MessageBlockItem &item : items)
        if (const auto *group = item.block.as<MessageBlock::Group>())
            DisclosureState::carryIntoGroups(item.cards, groupStateID(group->ordinal, group->members), group->ordinal, messageID, standAlone);
}

} // namespace

std::vector<TranscriptEntry> transcriptEntries(std::vector<DisplayItem> items, TranscriptMode mode)
{
    std::vector<TranscriptEntry> entries;
    entries.reserve(items.size());
    if (mode != TranscriptMode::Normal) {
        for (DisplayItem &item : items) entries.push_back({std::move(item)});
        return entries;
    }
    std::vector<DisplayItem> pending;
    for (DisplayItem &item : items) {
        if (item.isToolLike() || (item.kind() == DisplayItem::Kind::Image && !pending.empty())) {
            pending.push_back(std::move(item));
            continue;
        }
        flushPendingItems(pending, entries);
        entries.push_back({std::move(item)});
    }
    flushPendingItems(pending, entries);
    return entries;
}

namespace {

// Appends an entry's blocks: the first with the gap between entries, the
// later ones with the gaps and continuation of blocks within one entry.
// `continuing`: the blocks go on after the entry's first ones, already in `items`.
void appendEntryBlocks(std::vector<MessageBlockItem> &items, std::vector<MessageBlock> blocks, double firstGap, bool continuing = false)
{
    const double r = MessageRow::rhythmSize();
    for (size_t k = 0; k < blocks.size(); ++k) {
        MessageBlockItem item{std::move(blocks[k]), firstGap, {}, false};
        if (k > 0 || continuing) {
            const MessageBlock &before = items.back().block;
            const bool tight = tailContinuesList(item.block, before) || recentRunContinuesBullets(item.block, before);
            const auto *run = item.block.as<MessageBlock::ProseRun>();
            item.gapBefore = run && run->setsItsOwnGap() ? 0 : tight ? 4 * r / 7 : r;
            item.continuesRunAbove = before.as<MessageBlock::ProseRun>() && (item.block.as<MessageBlock::StreamingTail>() || isRecentRun(item.block));
        }
        items.push_back(std::move(item));
    }
}

std::string growthKeyOf(const ChatMessage &message, const std::string &prefix)
{
    return message.id() + "#" + std::to_string(message.contentRevision()) + "#" + std::to_string(prefix.size()) + "#"
        + std::to_string(std::hash<std::string>()(prefix));
}

constexpr std::string_view fence = "```";

// Goes on with the findings scan of a growing text where it stopped: true
// when a fenced block of findings may now be there, or when the text could
// be one whole array of findings.
bool findingsMayAppear(const std::string &text, MessageRow::Growth &growth)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && (static_cast<unsigned char>(text[first]) >= 0x80 || text[first] == '[')) return true;
    for (;;) {
        if (growth.findingsOpen == std::string::npos) {
            const size_t open = text.find(fence, growth.findingsNext);
            if (open == std::string::npos) {
                growth.findingsNext = std::max(growth.findingsNext, text.size() >= 2 ? text.size() - 2 : 0);
                return false;
            }
            growth.findingsOpen = open;
            growth.findingsSearched = open + fence.size();
        }
        const size_t newline = text.find('\n', growth.findingsOpen + fence.size());
        if (newline == std::string::npos) return false;
        const size_t from = std::max(growth.findingsSearched, newline + 1);
        const size_t close = text.find(fence, from);
        if (close == std::string::npos) {
            growth.findingsSearched = std::max(from, text.size() >= 2 ? text.size() - 2 : from);
            return false;
        }
        if (Finding::fencedFindings(std::string_view(text).substr(growth.findingsOpen, close + fence.size() - growth.findingsOpen))) return true;
        growth.findingsNext = close + fence.size();
        growth.findingsOpen = std::string::npos;
    }
}

// Whether the texts of a reply built now are kept track of for its end.
bool settlesLater(const ChatMessage &message, TranscriptMode mode, bool paused)
{
    return message.isStreaming() && !paused && mode != TranscriptMode::Summary && !message.failure() && !message.plan();
}

std::vector<MessageBlockItem> buildBlockItems(const ChatMessage &message, TranscriptMode mode, bool paused,
                                              std::optional<MessageRow::Growth> *growthOut, CardCounts *cardsOut = nullptr,
                                              ToolItemMemo *toolItems = nullptr, std::optional<MessageRow::Settling> *settlingOut = nullptr,
                                              bool *waitsForProse = nullptr)
{
    if (auto seam = message.seam()) return single({MessageBlock::Seam{*seam}});
    if (message.backgroundTask()) return single({MessageBlock::BackgroundTask{*message.backgroundTask()}});
    if (message.peerMessage()) return single({MessageBlock::Peer{*message.peerMessage()}});
    if (message.wakeup()) return single({MessageBlock::Wakeup{*message.wakeup()}});
    if (message.role() == Role::User) return single({MessageBlock::UserBubble{}});
    if (mode == TranscriptMode::Summary && !message.isStreaming()) return single({MessageBlock::SummaryLine{}});

    std::vector<TranscriptEntry> entries = transcriptEntries(displayItems(message, mode, toolItems), mode);
    if (message.failure() && failureRepeatsLastText(entries.empty() ? nullptr : &entries.back(), *message.failure())) entries.pop_back();
    const std::optional<size_t> growing = paused ? std::nullopt : streamingTextEntryIndex(entries, message);

    std::vector<MessageBlockItem> items;
    std::optional<MessageRow::Settling> settling;
    if (settlingOut && settlesLater(message, mode, paused))
        settling = MessageRow::Settling{message.contentReplacements(), message.contentRevision(), cutOff(message), {}};
    int ordinal = 0;
    for (size_t index = 0; index < entries.size(); ++index) {
        const TranscriptEntry &entry = entries[index];
        const double gap = index == 0 ? 0 : entryGap(entries[index - 1], entry, mode);
        std::vector<MessageBlock> blocks;
        if (auto *group = std::get_if<TranscriptEntry::Group>(&entries[index].value)) {
            // The members move into their block; the entry keeps its kind for
            // the gaps of the entries after it.
            blocks.push_back({MessageBlock::Group{std::move(group->members), ordinal++}});
        } else if (const auto *text = entry.item()->as<DisplayItem::Text>()) {
            const bool isGrowing = growing == index;
            if (message.isStreaming()) prepareFinishedProse(message.id(), text->text);
            // The growing text is the message's last block, perhaps after the
            // start of a sentence that a tool call cut.
            const auto *last = isGrowing ? message.content().back().as<ContentBlock::Text>() : nullptr;
            if (waitsForProse && isGrowing && message.isStreaming() && finishedProseUnderWay(text->text)) {
                // A huge text that came at once is not parsed here either:
                // its finished blocks, being made off the main thread, show
                // once they are made.
                if (auto made = madeFinishedProse(text->text)) blocks = std::move(*made);
                else *waitsForProse = true;
            } else if (last && !last->text.empty() && text->text.ends_with(last->text) && growthOut) {
                MessageRow::Growth growth;
                growth.tailFreeSignature = messageRenderSignature(message, mode, paused, true);
                growth.contentRevision = message.contentRevision();
                growth.textLength = last->text.size();
                growth.prefix = text->text.substr(0, text->text.size() - last->text.size());
                growth.firstItem = items.size();
                growth.firstGap = gap;
                growth.growthKey = growthKeyOf(message, growth.prefix);
                GrowingOutput output;
                blocks = textItemBlocks(text->text, message.isStreaming(), true, &growth.growthKey, &output);
                growth.growingStamp = output.stamp;
                if (index + 1 == entries.size() && !message.failure() && !findingsMayAppear(last->text, growth)) *growthOut = std::move(growth);
            } else if (waitsForProse && !message.isStreaming()) {
                // A huge text is not parsed here: the build that holds
                // the rows takes its blocks once they are made.
                if (!finishedProseWithoutWaiting(message.id(), text->text, blocks)) *waitsForProse = true;
            } else {
                blocks = textItemBlocks(text->text, message.isStreaming(), isGrowing);
            }
            if (settling) {
                MessageRow::Settling::Text record{items.size(), 0, gap, {}, std::nullopt, {}};
                appendEntryBlocks(items, std::move(blocks), gap);
                record.count = items.size() - record.first;
                // The entries are this build's own: the text moves.
                record.text = std::move(std::get_if<DisplayItem>(&entries[index].value)->as<DisplayItem::Text>()->text);
                settling->texts.push_back(std::move(record));
                continue;
            }
        } else if (const auto *todos = entry.item()->as<DisplayItem::Todos>(); todos && todos->items.size() > MessageRow::todoRowItems) {
            for (size_t at = 0; at < todos->items.size(); at += MessageRow::todoRowItems) {
                const auto from = todos->items.begin() + std::ptrdiff_t(at);
                const auto to = todos->items.begin() + std::ptrdiff_t(std::min(todos->items.size(), at + MessageRow::todoRowItems));
                blocks.push_back({MessageBlock::Item{DisplayItem{DisplayItem::Todos{std::vector<TodoItem>(from, to)}}}});
            }
            const size_t first = items.size();
            appendEntryBlocks(items, std::move(blocks), gap);
            for (size_t index = first + 1; index < items.size(); ++index) items[index].gapBefore = 0;
            continue;
        } else {
            blocks.push_back({MessageBlock::Item{*entry.item()}});
        }
        appendEntryBlocks(items, std::move(blocks), gap);
    }
    if (message.failure()) {
        const TurnFailure &failure = *message.failure();
        if (!(failure.interrupted == std::optional<bool>(true) && endsWithRejectedToolUse(message)))
            items.push_back({MessageBlock{MessageBlock::Failure{failure}}, items.empty() ? 0 : MessageRow::rhythmSize(), {}, false});
    }
    CardCounts seen;
    assignCards(items, seen);
    if (cardsOut) *cardsOut = std::move(seen);
    if (settlingOut) *settlingOut = std::move(settling);
    return items;
}

// The next blocks of a message whose growing text only grew: the blocks
// before that text are kept, and its own come from where the last delta
// stopped. Nothing when anything else may have changed.
// Grows the entry's blocks in place: the items before the growing text stay
// where they are, and only those of the text are made again, so a delta
// does not copy every paragraph the reply has settled.
uint64_t nextBlocksRevision()
{
    static uint64_t revisions = 0;
    return ++revisions;
}

bool growBlockItems(const ChatMessage &message, TranscriptMode mode, bool paused, MessageRow::BlocksEntry &entry)
{
    if (!entry.growth || paused || !message.isStreaming() || message.failure() || message.content().empty()) return false;
    MessageRow::Growth &growth = *entry.growth;
    const auto *last = message.content().back().as<ContentBlock::Text>();
    if (!last || last->text.size() < growth.textLength || message.contentRevision() != growth.contentRevision) return false;
    if (messageRenderSignature(message, mode, paused, true) != growth.tailFreeSignature) return false;
    if (growth.firstItem > entry.blocks.size()) return false;
    MessageRow::Growth next = growth;
    if (findingsMayAppear(last->text, next)) return false;
    if (last->text.size() - growth.textLength >= MessageRow::finishedAheadBytes)
        prepareFinishedProse(message.id(), growth.prefix.empty() ? last->text : growth.prefix + last->text);
    // Only the text's blocks after those it kept are made again.
    GrowingOutput output{growth.growingStamp, 0};
    std::vector<MessageBlock> blocks = growth.prefix.empty()
        ? textItemBlocks(last->text, true, true, &growth.growthKey, &output)
        : textItemBlocks(growth.prefix + last->text, true, true, &growth.growthKey, &output);
    const size_t from = growth.firstItem + output.stable;
    if (from > entry.blocks.size()) return false;
    entry.blocks.erase(entry.blocks.begin() + std::ptrdiff_t(from), entry.blocks.end());
    appendEntryBlocks(entry.blocks, std::move(blocks), growth.firstGap, output.stable > 0);
    // The growing text is the last one the reply's end sets afresh.
    if (entry.settling && !entry.settling->texts.empty() && entry.settling->texts.back().first == growth.firstItem) {
        MessageRow::Settling::Text &text = entry.settling->texts.back();
        text.count = entry.blocks.size() - text.first;
        text.text.clear();
        text.grownBlock = message.content().size() - 1;
        text.prefix = growth.prefix;
    } else {
        entry.settling.reset();
    }
    next.textLength = last->text.size();
    next.growingStamp = output.stamp;
    growth = std::move(next);
    entry.grewFrom = entry.revision;
    entry.revision = nextBlocksRevision();
    entry.unchanged = from;
    return true;
}

// The render signature past the content size and the last text's: what
// else the blocks are built under.
std::string_view settingsOf(std::string_view signature)
{
    const size_t bar = signature.find('|');
    const size_t second = bar == std::string_view::npos ? bar : signature.find('|', bar + 1);
    return second == std::string_view::npos ? std::string_view() : signature.substr(second);
}

size_t idHash(std::string_view id) { return std::hash<std::string_view>()(id); }

// Where a freshly built streaming reply that ends in a group of plain tool
// calls may take more of them in: nothing for any other reply.
std::optional<MessageRow::ToolTail> toolTailOf(const ChatMessage &message, TranscriptMode mode, const std::vector<MessageBlockItem> &items,
                                               CardCounts cards, std::string_view signature)
{
    if (mode != TranscriptMode::Normal || !message.isStreaming() || message.failure() || message.plan() || items.empty()) return std::nullopt;
    const auto *group = items.back().block.as<MessageBlock::Group>();
    if (!group) return std::nullopt;
    const std::vector<ContentBlock> &content = message.content();
    // The run of plain calls and results at the content's end.
    size_t start = content.size();
    while (start > 0) {
        const ContentBlock &block = content[start - 1];
        const auto *use = block.as<ContentBlock::ToolUse>();
        if (!(use && isPlainToolCall(use->name)) && !block.as<ContentBlock::ToolResult>()) break;
        --start;
    }
    std::unordered_set<std::string_view> runUses, answered, usesBefore;
    for (size_t index = start; index < content.size(); ++index) {
        if (const auto *use = content[index].as<ContentBlock::ToolUse>()) runUses.insert(use->id);
        else answered.insert(content[index].as<ContentBlock::ToolResult>()->toolUseID);
    }
    for (size_t index = 0; index < start; ++index)
        if (const auto *use = content[index].as<ContentBlock::ToolUse>()) usesBefore.insert(use->id);
    // Each call of the run is one member; a result of no call would be one too.
    for (size_t index = start; index < content.size(); ++index)
        if (const auto *result = content[index].as<ContentBlock::ToolResult>(); result && !runUses.count(result->toolUseID) && !usesBefore.count(result->toolUseID))
            return std::nullopt;
    MessageRow::ToolTail tail;
    tail.contentReplacements = message.contentReplacements();
    tail.contentSize = content.size();
    tail.cutOff = cutOff(message);
    tail.settings = std::string(settingsOf(signature));
    tail.openFrom = content.size();
    size_t calls = 0;
    for (size_t index = start; index < content.size(); ++index) {
        const auto *use = content[index].as<ContentBlock::ToolUse>();
        if (!use) continue;
        ++calls;
        if (tail.openFrom == content.size() && !answered.count(use->id)) tail.openFrom = index;
        if (index >= tail.openFrom) ++tail.openMembers;
    }
    if (calls == 0 || calls > group->members.size()) return std::nullopt;
    for (size_t index = 0; index < tail.openFrom; ++index) {
        if (const auto *use = content[index].as<ContentBlock::ToolUse>()) tail.settledIDs.insert(idHash(use->id));
        else if (const auto *result = content[index].as<ContentBlock::ToolResult>()) tail.settledIDs.insert(idHash(result->toolUseID));
    }
    // The open members count again when they are made again.
    for (size_t member = group->members.size() - tail.openMembers; member < group->members.size(); ++member)
        --cards[group->members[member].rowKey()];
    tail.cardCounts = std::move(cards);
    return tail;
}

// Takes the calls and results that joined the reply's end into its last
// group: only the members from the first call still open are made again.
// False, and the entry as it was, when anything else changed.
bool joinToolCalls(const ChatMessage &message, std::string_view signature, MessageRow::BlocksEntry &entry)
{
    if (!entry.toolTail || entry.blocks.empty()) return false;
    MessageRow::ToolTail &tail = *entry.toolTail;
    const std::vector<ContentBlock> &content = message.content();
    if (message.contentReplacements() != tail.contentReplacements || content.size() <= tail.contentSize || cutOff(message) != tail.cutOff
        || message.plan() || settingsOf(signature) != tail.settings)
        return false;
    auto *group = std::get_if<MessageBlock::Group>(&entry.blocks.back().block.value);
    if (!group || group->members.size() < tail.openMembers) return false;
    // A closing text may come last: it stands after the group unless it
    // goes on with a sentence the text above the group left open, which
    // the group then stands after. Its blocks grow as a growing text's do.
    const auto *closing = content.back().as<ContentBlock::Text>();
    const size_t toolsEnd = closing ? content.size() - 1 : content.size();
    if (closing) {
        if (!entry.settling || closing->text.empty() || toolsEnd < tail.openFrom) return false;
        const size_t groupIndex = entry.blocks.size() - 1;
        for (const MessageRow::Settling::Text &text : entry.settling->texts) {
            if (text.first + text.count != groupIndex) continue;
            if (text.grownBlock && (*text.grownBlock >= content.size() || !content[*text.grownBlock].as<ContentBlock::Text>())) return false;
            const std::string above = text.grownBlock ? text.prefix + content[*text.grownBlock].as<ContentBlock::Text>()->text : text.text;
            if (continuesSentence(above, closing->text)) return false;
        }
    }
    std::unordered_set<std::string_view> uses;
    for (size_t index = tail.openFrom; index < toolsEnd; ++index) {
        const ContentBlock &block = content[index];
        if (const auto *use = block.as<ContentBlock::ToolUse>()) {
            if (!isPlainToolCall(use->name) || tail.settledIDs.count(idHash(use->id))) return false;
            uses.insert(use->id);
        } else if (!block.as<ContentBlock::ToolResult>()) {
            return false;
        }
    }
    for (size_t index = tail.openFrom; index < toolsEnd; ++index)
        if (const auto *result = content[index].as<ContentBlock::ToolResult>(); result && !uses.count(result->toolUseID)) return false;
    std::vector<DisplayItem> made = toolRunItems(message, tail.openFrom, &entry.toolItems);
    if (closing) {
        // The closing text must show as one text item (no findings in it).
        const auto *last = made.empty() ? nullptr : made.back().as<DisplayItem::Text>();
        if (!last || last->text != closing->text) return false;
        made.pop_back();
    }
    if (made.size() != uses.size()) return false;
    const bool groupKept = made.empty() && tail.openMembers == 0;
    // The calls answered up to the first one still open settle.
    std::unordered_set<std::string_view> answered;
    for (size_t index = tail.openFrom; index < content.size(); ++index)
        if (const auto *result = content[index].as<ContentBlock::ToolResult>()) answered.insert(result->toolUseID);
    size_t openFrom = content.size(), settledMembers = 0;
    for (size_t index = tail.openFrom; index < content.size() && openFrom == content.size(); ++index)
        if (const auto *use = content[index].as<ContentBlock::ToolUse>()) {
            if (answered.count(use->id)) ++settledMembers;
            else openFrom = index;
        }
    MessageBlockItem &item = entry.blocks.back();
    const size_t kept = group->members.size() - tail.openMembers;
    group->members.resize(kept);
    item.cards.resize(std::min(item.cards.size(), kept));
    std::vector<std::string> cards;
    cards.reserve(made.size());
    std::vector<std::string> open;
    for (size_t member = 0; member < made.size(); ++member) {
        cards.push_back(nextCard(made[member], tail.cardCounts));
        if (member >= settledMembers) open.push_back(made[member].rowKey());
    }
    for (const std::string &key : open) --tail.cardCounts[key];
    std::set<std::string> standAlone;
    for (const MessageBlockItem &other : entry.blocks)
        if (other.block.as<MessageBlock::Item>() && !other.cards.empty()) standAlone.insert(other.cards.front());
    DisclosureState::carryIntoGroups(cards, groupStateID(group->ordinal, group->members.empty() ? made : group->members), group->ordinal,
                                     message.id(), standAlone);
    for (size_t index = tail.openFrom; index < openFrom; ++index) {
        if (const auto *use = content[index].as<ContentBlock::ToolUse>()) tail.settledIDs.insert(idHash(use->id));
        else if (const auto *result = content[index].as<ContentBlock::ToolResult>()) tail.settledIDs.insert(idHash(result->toolUseID));
    }
    for (DisplayItem &member : made) group->members.push_back(std::move(member));
    item.cards.insert(item.cards.end(), std::make_move_iterator(cards.begin()), std::make_move_iterator(cards.end()));
    tail.openMembers = made.size() - settledMembers;
    tail.openFrom = openFrom;
    tail.contentSize = content.size();
    entry.grewFrom = entry.revision;
    entry.revision = nextBlocksRevision();
    entry.unchanged = entry.blocks.size() - (groupKept ? 0 : 1);
    // The blocks hold the content as it stands now.
    if (entry.settling) entry.settling->contentRevision = message.contentRevision();
    if (closing) {
        // Set as a fresh build sets the growing text at the reply's end.
        const std::string &text = closing->text;
        const double gap = 4 * MessageRow::rhythmSize() / 7;
        prepareFinishedProse(message.id(), text);
        MessageRow::Growth growth;
        growth.tailFreeSignature = messageRenderSignature(message, TranscriptMode::Normal, false, true);
        growth.contentRevision = message.contentRevision();
        growth.textLength = text.size();
        growth.firstItem = entry.blocks.size();
        growth.firstGap = gap;
        growth.growthKey = growthKeyOf(message, growth.prefix);
        GrowingOutput output;
        std::vector<MessageBlock> blocks = textItemBlocks(text, true, true, &growth.growthKey, &output);
        growth.growingStamp = output.stamp;
        MessageRow::Settling::Text record{entry.blocks.size(), 0, gap, text, std::nullopt, {}};
        appendEntryBlocks(entry.blocks, std::move(blocks), gap);
        record.count = entry.blocks.size() - record.first;
        entry.settling->texts.push_back(std::move(record));
        if (findingsMayAppear(text, growth)) entry.growth.reset();
        else entry.growth = std::move(growth);
        entry.toolTail.reset();
    }
    return true;
}

// The signature the blocks of a reply still streaming had, for one that
// no longer streams; empty for any other.
std::string streamingTwin(std::string_view signature)
{
    const size_t first = signature.find('|');
    const size_t second = first == std::string_view::npos ? first : signature.find('|', first + 1);
    const size_t third = second == std::string_view::npos ? second : signature.find('|', second + 1);
    if (third == std::string_view::npos || signature.substr(second + 1, third - second - 1) != "false") return {};
    return std::string(signature.substr(0, second + 1)) + "true" + std::string(signature.substr(third));
}

bool isRunning(const DisplayItem &item)
{
    if (const auto *tool = item.as<DisplayItem::Tool>()) return tool->running;
    if (const auto *agent = item.as<DisplayItem::Agent>()) return agent->running;
    return false;
}

// Whether a text's block made again shows as the one it replaces.
bool sameTextBlock(const MessageBlockItem &a, const MessageBlockItem &b)
{
    if (a.gapBefore != b.gapBefore || a.continuesRunAbove != b.continuesRunAbove || a.cards != b.cards) return false;
    if (const auto *run = a.block.as<MessageBlock::ProseRun>()) {
        const auto *other = b.block.as<MessageBlock::ProseRun>();
        return other && run->cacheKeySeed == other->cacheKeySeed && run->continuesLine == other->continuesLine
            && run->continuesParagraph == other->continuesParagraph && run->followsParagraph == other->followsParagraph;
    }
    if (const auto *code = a.block.as<MessageBlock::Code>()) {
        const auto *other = b.block.as<MessageBlock::Code>();
        return other && code->language == other->language && code->text == other->text && code->columns == other->columns;
    }
    return false;
}

// A streaming reply that ended with the content its blocks were built
// from: only its texts are set again, as finished prose; its groups and
// items stay as they are when none of them was still running, as a build
// afresh would make them the same. The entry's blocks then tell from
// which one on they changed. False, and the entry as it was, otherwise.
bool settleReply(const ChatMessage &message, TranscriptMode mode, bool paused, const std::string &signature, MessageRow::BlocksEntry &entry)
{
    if (!entry.settling || message.isStreaming() || paused || mode == TranscriptMode::Summary || message.failure() || message.plan()) return false;
    const MessageRow::Settling &settling = *entry.settling;
    if (message.contentReplacements() != settling.contentReplacements || message.contentRevision() != settling.contentRevision
        || cutOff(message) != settling.cutOff || streamingTwin(signature) != entry.signature)
        return false;
    for (const MessageBlockItem &item : entry.blocks) {
        if (const auto *group = item.block.as<MessageBlock::Group>()) {
            if (std::any_of(group->members.begin(), group->members.end(), isRunning)) return false;
        } else if (const auto *single = item.block.as<MessageBlock::Item>(); single && isRunning(single->item)) {
            return false;
        }
    }
    const std::vector<ContentBlock> &content = message.content();
    size_t at = 0;
    for (const MessageRow::Settling::Text &text : settling.texts) {
        if (text.first < at || text.first + text.count > entry.blocks.size()) return false;
        if (text.grownBlock && (*text.grownBlock >= content.size() || !content[*text.grownBlock].as<ContentBlock::Text>())) return false;
        at = text.first + text.count;
    }
    std::vector<MessageBlockItem> blocks;
    blocks.reserve(entry.blocks.size());
    std::optional<size_t> unchanged;
    entry.waitsForProse = false;
    at = 0;
    for (const MessageRow::Settling::Text &text : settling.texts) {
        for (; at < text.first; ++at) blocks.push_back(std::move(entry.blocks[at]));
        const std::string whole = text.grownBlock ? text.prefix + content[*text.grownBlock].as<ContentBlock::Text>()->text : text.text;
        const size_t start = blocks.size();
        std::vector<MessageBlock> made;
        if (!finishedProseWithoutWaiting(message.id(), whole, made)) {
            // A huge text shows what streamed in until its finished blocks are made.
            entry.waitsForProse = true;
            for (size_t k = 0; k < text.count; ++k) blocks.push_back(std::move(entry.blocks[text.first + k]));
            at = text.first + text.count;
            continue;
        }
        appendEntryBlocks(blocks, std::move(made), text.gap);
        if (!unchanged) {
            size_t same = 0;
            while (same < text.count && start + same < blocks.size() && sameTextBlock(entry.blocks[text.first + same], blocks[start + same])) ++same;
            if (same < text.count || start + same < blocks.size()) unchanged = start + same;
        }
        at = text.first + text.count;
    }
    for (; at < entry.blocks.size(); ++at) blocks.push_back(std::move(entry.blocks[at]));
    carryIntoGroups(blocks, message.id());
    entry.unchanged = unchanged.value_or(blocks.size());
    entry.blocks = std::move(blocks);
    entry.growth.reset();
    entry.toolTail.reset();
    entry.settling.reset();
    entry.grewFrom = entry.revision;
    entry.revision = nextBlocksRevision();
    return true;
}

} // namespace

std::vector<MessageBlockItem> messageBlockItems(const ChatMessage &message, TranscriptMode mode, bool paused)
{
    return buildBlockItems(message, mode, paused, nullptr);
}

namespace {

// The memo's entry for the message, brought up to date.
const MessageRow::BlocksEntry &memoEntry(const ChatMessage &message, TranscriptMode mode, bool paused)
{
    // An entry waiting for a huge text's blocks is built again once they are made.
    static const Connection made = finishedProseMade().connect([](const std::string &owner) {
        auto &memo = MessageRow::blocksMemo();
        if (const auto found = memo.find(owner); found != memo.end() && found->second.waitsForProse) found->second.signature.clear();
    });
    const std::string signature = messageRenderSignature(message, mode, paused, false);
    auto &memo = MessageRow::blocksMemo();
    auto found = memo.find(message.id());
    if (found != memo.end() && found->second.signature == signature) return found->second;
    if (found != memo.end()) {
        if (growBlockItems(message, mode, paused, found->second) || joinToolCalls(message, signature, found->second)
            || settleReply(message, mode, paused, signature, found->second)) {
            found->second.signature = signature;
            return found->second;
        }
        // The last calls or the closing text came with the reply's end: they
        // join as they would have while it streamed, then the reply settles.
        if (const std::string twin = streamingTwin(signature); !twin.empty() && !message.isStreaming()) {
            MessageRow::BlocksEntry &entry = found->second;
            const uint64_t before = entry.revision;
            if (joinToolCalls(message, twin, entry)) {
                const size_t joined = entry.unchanged;
                entry.signature = twin;
                if (settleReply(message, mode, paused, signature, entry)) {
                    entry.signature = signature;
                    entry.grewFrom = before;
                    entry.unchanged = std::min(joined, entry.unchanged);
                    return entry;
                }
            }
        }
    }
    std::optional<MessageRow::Growth> growth;
    CardCounts cards;
    // The settled tool items of the blocks before are not made again.
    ToolItemMemo toolItems = found != memo.end() ? std::move(found->second.toolItems) : ToolItemMemo{};
    std::optional<MessageRow::Settling> settling;
    bool waitsForProse = false;
    std::vector<MessageBlockItem> blocks = buildBlockItems(message, mode, paused, &growth, &cards, &toolItems, &settling, &waitsForProse);
    carryIntoGroups(blocks, message.id());
    std::optional<MessageRow::ToolTail> toolTail = paused ? std::nullopt : toolTailOf(message, mode, blocks, std::move(cards), signature);
    MessageRow::BlocksEntry entry{signature, std::move(blocks), std::move(growth), std::move(toolTail), std::move(toolItems), std::move(settling),
                                  waitsForProse};
    entry.revision = nextBlocksRevision();
    if (waitsForProse && found != memo.end() && !found->second.blocks.empty()) {
        // The rows stay as they were until the huge text's blocks are made.
        entry.blocks = std::move(found->second.blocks);
        entry.revision = found->second.revision;
        entry.growth.reset();
        entry.toolTail.reset();
        entry.settling.reset();
    }
    if (found == memo.end()) {
        auto &order = MessageRow::blocksMemoOrder();
        if (order.size() >= MessageRow::blocksMemoCap) {
            memo.erase(order.front());
            order.pop_front();
        }
        order.push_back(message.id());
        return memo.emplace(message.id(), std::move(entry)).first->second;
    }
    found->second = std::move(entry);
    return found->second;
}

} // namespace

std::vector<MessageBlockItem> cachedMessageBlockItems(const ChatMessage &message, TranscriptMode mode, bool paused)
{
    return memoEntry(message, mode, paused).blocks;
}

size_t refreshMessageBlockItems(const ChatMessage &message, TranscriptMode mode, bool paused, std::vector<MessageBlockItem> &items, uint64_t &revision)
{
    const MessageRow::BlocksEntry &entry = memoEntry(message, mode, paused);
    if (revision != 0 && revision == entry.revision) return items.size();
    if (revision != 0 && revision == entry.grewFrom && entry.unchanged <= items.size() && entry.unchanged <= entry.blocks.size()) {
        items.erase(items.begin() + std::ptrdiff_t(entry.unchanged), items.end());
        items.insert(items.end(), entry.blocks.begin() + std::ptrdiff_t(entry.unchanged), entry.blocks.end());
        revision = entry.revision;
        return entry.unchanged;
    }
    items = entry.blocks;
    revision = entry.revision;
    return 0;
}

bool isStreamingTailBlock(const MessageBlock &block, const ChatMessage *message)
{
    if (!message || !message->isStreaming()) return false;
    const auto *item = block.as<MessageBlock::Item>();
    const auto *thinking = item ? item->item.as<DisplayItem::Thinking>() : nullptr;
    if (!thinking || message->content().empty()) return false;
    const auto *last = message->content().back().as<ContentBlock::Thinking>();
    return last && last->text == thinking->text;
}

std::vector<GroupSlot> transcriptRows(const std::vector<MessageBlockItem> &items, const ChatMessage &message, TranscriptMode mode, size_t from)
{
    std::vector<GroupSlot> slots;
    for (size_t index = from; index < items.size(); ++index) {
        const MessageBlockItem &item = items[index];
        if (const auto *single = item.block.as<MessageBlock::Item>()) {
            if (mode == TranscriptMode::Thinking && single->item.kind() == DisplayItem::Kind::Thinking) continue;
            const auto body = single->item.drawnBody();
            if (!body) continue;
            const bool prose = body->as<DisplayItem::DrawnBody::Prose>() != nullptr;
            const bool chromed = body->as<DisplayItem::DrawnBody::Diff>() || body->as<DisplayItem::DrawnBody::Read>();
            const bool live = prose ? isStreamingTailBlock(item.block, &message) : message.isStreaming();
            const bool opens = mode == TranscriptMode::Verbose || single->item.kind() == DisplayItem::Kind::Findings;
            slots.push_back({GroupSlot::CardBody{opens, prose, chromed}, int(index), "block", item.cards, live});
        } else if (const auto *group = item.block.as<MessageBlock::Group>()) {
            bool live = message.isStreaming();
            for (const DisplayItem &member : group->members)
                if (const auto *tool = member.as<DisplayItem::Tool>(); tool && tool->running) live = true;
            slots.push_back({GroupSlot::GroupBox{}, int(index), groupStateID(group->ordinal, group->members), item.cards, live});
        }
    }
    return slots;
}

} // namespace tamb
