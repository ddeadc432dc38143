#include "assistant/ui/transcript/ProseBlocks.h"

#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/markdown/BacktickRuns.h"
#include "assistant/ui/markdown/InlineParser.h"
#include "assistant/ui/markdown/InlinePreparation.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/MarkdownStream.h"
#include "assistant/ui/markdown/ProseBlockLines.h"
#include "assistant/ui/markdown/StreamSegments.h"
#include "foundation/Digest128.h"
#include "foundation/Dispatch.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <limits>

namespace tamb {

namespace AM = AssistantMarkdown;

namespace {

std::string runSeed(std::size_t count, std::size_t size, const Digest128 &digest)
{
    return "c" + std::to_string(count) + ":" + std::to_string(size) + ":" + digest.hex();
}

bool isTopLevelBullet(std::string_view line)
{
    const auto item = AM::listItem(line);
    return item && item->indent == 0 && !item->number;
}

bool isTopLevelNumbered(std::string_view line)
{
    const auto item = AM::listItem(line);
    return item && item->indent == 0 && item->number;
}

// The number of a numbered list marker ("12." gives 12).
std::optional<int64_t> markerNumber(std::string_view marker)
{
    if (marker.size() < 2 || marker.back() != '.') return std::nullopt;
    int64_t value = 0;
    for (const char c : marker.substr(0, marker.size() - 1)) {
        if (c < '0' || c > '9' || value > (std::numeric_limits<int64_t>::max() - 9) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string shifted(const std::string &marker, int64_t delta)
{
    const std::optional<int64_t> number = markerNumber(marker);
    if (!number || delta > std::numeric_limits<int64_t>::max() - *number) return marker;
    return std::to_string(*number + delta) + ".";
}

// A numbered list cut between two of its top-level items goes on counting
// in the piece after the cut, as the whole list counts from its first
// number: the piece's leading list takes the numbers after the last one
// above. `before` is the last block of the piece above.
void continueNumbering(std::vector<MessageBlock> &blocks, const MessageBlock &before)
{
    const auto *above = before.as<MessageBlock::ProseRun>();
    if (blocks.empty() || !above || !above->chunks || above->chunks->empty()) return;
    const auto *run = blocks.front().as<MessageBlock::ProseRun>();
    if (!run || !run->chunks || run->chunks->empty()) return;
    const auto *lastList = above->chunks->back().as<MarkdownChunk::List>();
    const auto *firstList = run->chunks->front().as<MarkdownChunk::List>();
    if (!lastList || !firstList || lastList->items.empty() || firstList->items.empty()) return;
    const MarkdownListItem &last = lastList->items.back();
    const MarkdownListItem &first = firstList->items.front();
    if (last.level != 0 || first.level != 0) return;
    const std::optional<int64_t> lastNumber = markerNumber(last.marker);
    const std::optional<int64_t> firstNumber = markerNumber(first.marker);
    if (!lastNumber.has_value() || !firstNumber.has_value()) return;
    const int64_t lastValue = lastNumber.value(), firstValue = firstNumber.value();
    if (lastValue == std::numeric_limits<int64_t>::max()) return;
    const int64_t delta = lastValue + 1 - firstValue;
    if (delta == 0) return;
    // The list runs on through its list chunks and its items' blocks (code
    // in an item is a block of its own); a top-level bullet, or anything
    // outside the list, ends the count there, as it does in a whole list.
    bool counting = true;
    for (MessageBlock &block : blocks) {
        if (!counting) break;
        if (auto *code = std::get_if<MessageBlock::Code>(&block.value)) {
            if (code->columns.empty() || code->columns.front().level != 0) break;
            code->columns.front().marker = shifted(code->columns.front().marker, delta);
            continue;
        }
        const auto *prose = block.as<MessageBlock::ProseRun>();
        if (!prose || !prose->chunks) break;
        std::vector<MarkdownChunk> chunks = *prose->chunks;
        for (MarkdownChunk &chunk : chunks) {
            if (!counting) break;
            if (const auto *list = chunk.as<MarkdownChunk::List>()) {
                MarkdownChunk::List renumbered = *list;
                for (MarkdownListItem &item : renumbered.items) {
                    if (item.level != 0) continue;
                    if (!markerNumber(item.marker)) {
                        counting = false;
                        break;
                    }
                    item.marker = shifted(item.marker, delta);
                }
                chunk = MarkdownChunk(std::move(renumbered));
            } else if (const auto *item = chunk.as<MarkdownChunk::ListItemBlock>()) {
                if (item->column.level == 0 && item->payload)
                    chunk = MarkdownChunk::listItemBlock({0, shifted(item->column.marker, delta)}, *item->payload);
            } else {
                counting = false;
            }
        }
        const bool recent = prose->cacheKeySeed.starts_with(MessageRow::recentRunMark);
        std::string seed = (recent ? std::string(MessageRow::recentRunMark) : std::string()) + chunkRunSeed(chunks);
        block = {MessageBlock::ProseRun{std::make_shared<const std::vector<MarkdownChunk>>(std::move(chunks)), std::move(seed)}};
    }
}

std::vector<MessageBlock> settledProseBlocks(const std::string &text)
{
    return MessageRow::settledProse().blocks(text, [&] { return proseBlocks(text); });
}

std::vector<MessageBlock> cachedLiveSettledBlocks(const std::string &head)
{
    return MessageRow::liveSettled().blocks(head, [&] { return liveSettledBlocks(head); });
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
    return runSeed(chunks.size(), size, hasher.finish());
}

namespace {

std::vector<MessageBlock> wholeProseBlocks(const std::string &text, bool shareCache)
{
    std::vector<MessageBlock> blocks;
    // Parsed through the shared render cache, which counts its parses;
    // work ahead of time parses on its own, so that it never pushes out
    // what the transcript shows now.
    const std::shared_ptr<const std::vector<MarkdownChunk>> chunks
        = shareCache ? MarkdownRenderCache::shared().chunks(text) : MarkdownRenderCache::parsed(text);
    for (ProseGroup &group : AM::proseGroups(*chunks)) {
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

bool sameMeaning(const AM::InlineRun &a, const AM::InlineRun &b) { return a.intent == b.intent && a.link == b.link && !a.imageURL && !b.imageURL; }

void appendRuns(std::vector<AM::InlineRun> &into, std::vector<AM::InlineRun> runs)
{
    for (AM::InlineRun &run : runs) {
        if (!into.empty() && sameMeaning(into.back(), run)) into.back().text += run.text;
        else into.push_back(std::move(run));
    }
}

// What a paragraph's text shows as, as its renderer parses it, with the
// runs that mean the same merged; none when the parser gives up on it.
std::optional<std::vector<AM::InlineRun>> shownRuns(std::string_view text)
{
    std::optional<std::vector<AM::InlineRun>> parsed = AM::parseInlineMarkdown(AM::escapingUnpairedBackticks(text));
    if (!parsed) return std::nullopt;
    std::vector<AM::InlineRun> merged;
    appendRuns(merged, std::move(*parsed));
    return merged;
}

bool isASCII(char c) { return static_cast<unsigned char>(c) < 0x80; }

// A paragraph's code spans as byte ranges from their opening backticks to
// past their closing ones, as the inline parser finds them: outside a span
// a backslash escapes the character after it; a run of backticks opens a
// span that the next run of as many closes (inside a span nothing is
// escaped), and a run that nothing closes is plain text. Also whether the
// text outside the spans holds a character that may start emphasis, a
// strikethrough, a link, an image, raw HTML or an autolink.
struct InlineShape {
    std::vector<std::pair<size_t, size_t>> codeSpans;
    bool otherSyntax = false;
};

InlineShape inlineShape(std::string_view text)
{
    const AM::BacktickRuns backtickRuns(text);
    InlineShape shape;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '*' || c == '_' || c == '~' || c == '[' || c == '<') shape.otherSyntax = true;
        if (c != '`') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] == '`') ++end;
        const size_t length = end - i;
        const std::optional<size_t> closing = backtickRuns.firstOfLength(length, end);
        if (!closing) {
            i = end;
            continue;
        }
        const size_t closeEnd = backtickRuns.runs()[*closing].start + length;
        shape.codeSpans.push_back({i, closeEnd});
        i = closeEnd;
    }
    return shape;
}

bool insideSpan(const std::vector<std::pair<size_t, size_t>> &spans, size_t at)
{
    const auto after = std::upper_bound(spans.begin(), spans.end(), at, [](size_t value, const auto &span) { return value < span.first; });
    return after != spans.begin() && at < std::prev(after)->second;
}

} // namespace

std::vector<size_t> longLineCuts(std::string_view text, size_t step)
{
    if (step == 0 || text.size() <= 2 * step) return {};
    const InlineShape shape = inlineShape(text);
    const auto &spans = shape.codeSpans;
    // An entity ("&amp;") is not cut in its middle.
    const auto nearEntity = [&](size_t at) { return text.substr(at >= 40 ? at - 40 : 0, at >= 40 ? 40 : at).find('&') != std::string_view::npos; };
    std::vector<size_t> cuts;
    size_t from = 0;
    while (text.size() - from > 2 * step) {
        const size_t target = from + step;
        std::optional<size_t> cut;
        // After a space and before a word, in the half step before the
        // target, outside the code spans.
        for (size_t at = target; at > from + step / 2 && !cut; --at)
            if (text[at - 1] == ' ' && text[at] != ' ' && text[at] != '\n' && !insideSpan(spans, at)) cut = at;
        // A stretch without a word's end is cut between two ASCII characters.
        for (size_t at = target; at < from + 2 * step && !cut; ++at)
            if (isASCII(text[at - 1]) && isASCII(text[at]) && text[at] != ' ' && text[at] != '\n' && text[at - 1] != '\\' && text[at] != '`'
                && text[at - 1] != '`' && !insideSpan(spans, at) && !nearEntity(at))
                cut = at;
        if (!cut) break;
        cuts.push_back(*cut);
        from = *cut;
    }
    if (cuts.empty()) return {};
    // With nothing but code spans in it, a cut outside them shows what the
    // whole shows. Otherwise emphasis or a link may run across a cut: the
    // pieces, parsed, must give the whole's runs.
    if (!shape.otherSyntax) return cuts;
    if (text.find('<') != std::string_view::npos) return {}; // raw HTML and autolinks: the runs do not tell
    const std::optional<std::vector<AM::InlineRun>> whole = shownRuns(text);
    if (!whole) return {};
    std::vector<AM::InlineRun> pieces;
    size_t start = 0;
    for (size_t k = 0; k <= cuts.size(); ++k) {
        const size_t end = k < cuts.size() ? cuts[k] : text.size();
        std::optional<std::vector<AM::InlineRun>> piece = shownRuns(text.substr(start, end - start));
        if (!piece) return {};
        appendRuns(pieces, std::move(*piece));
        start = end;
    }
    if (pieces != *whole) return {};
    return cuts;
}

namespace {

// Whether a cut stands between two lines (one line feed between the
// pieces), not at a blank line.
bool cutsBetweenLines(std::string_view text, const FrozenCut &cut)
{
    const std::string_view between = text.substr(cut.pieceEnd, cut.nextStart - cut.pieceEnd);
    return std::count(between.begin(), between.end(), '\n') == 1;
}

// Visits each piece of `text` between the cuts in order: the piece, whether
// a cut stands above it, and whether that cut stands between two lines.
template <typename Visit>
void forEachPiece(std::string_view text, const FrozenRuns &runs, Visit visit)
{
    size_t start = 0;
    bool betweenLines = false;
    for (const FrozenCut &cut : runs.cuts) {
        visit(text.substr(start, cut.pieceEnd - start), start > 0, betweenLines);
        betweenLines = cutsBetweenLines(text, cut);
        start = cut.nextStart;
    }
    visit(text.substr(start), start > 0, betweenLines);
}

// A piece's blocks going on from `before`, the last block of the piece
// above the cut: the first run continues the run above, a paragraph on
// either side of the cut keeps the room a paragraph's lines (or two
// paragraphs) have inside one run, and a list's numbering goes on.
void continueAcrossCut(std::vector<MessageBlock> &made, const MessageBlock &before, bool betweenLines)
{
    const auto *above = before.as<MessageBlock::ProseRun>();
    const bool aboveEndsInParagraph = above && above->chunks && !above->chunks->empty() && above->chunks->back().is<MarkdownChunk::Paragraph>();
    if (!made.empty())
        if (const auto *run = made.front().as<MessageBlock::ProseRun>()) {
            const bool paragraphs = aboveEndsInParagraph && run->chunks && !run->chunks->empty() && run->chunks->front().is<MarkdownChunk::Paragraph>();
            made.front() = {MessageBlock::ProseRun{run->chunks, std::string(MessageRow::recentRunMark) + run->cacheKeySeed, false,
                                                   paragraphs && betweenLines, paragraphs && !betweenLines}};
        }
    continueNumbering(made, before);
}

} // namespace

namespace {

// A run whose paragraphs include a long line, as several runs: each cut of
// the line ends a run, and the run after it continues the line (and the
// run above).
void appendCutRuns(MessageBlock block, std::vector<MessageBlock> &into)
{
    const auto *run = block.as<MessageBlock::ProseRun>();
    if (!run || !run->chunks) {
        into.push_back(std::move(block));
        return;
    }
    std::vector<MarkdownChunk> current;
    bool currentContinuesLine = run->continuesLine;
    bool currentContinuesParagraph = run->continuesParagraph;
    bool currentFollowsParagraph = run->followsParagraph;
    bool emitted = false;
    const bool recent = run->cacheKeySeed.starts_with(MessageRow::recentRunMark);
    bool cutAny = false;
    const auto emit = [&] {
        MessageBlock made = proseRun(std::move(current));
        current.clear();
        auto *prose = std::get_if<MessageBlock::ProseRun>(&made.value);
        if (emitted || recent) prose->cacheKeySeed = std::string(MessageRow::recentRunMark) + prose->cacheKeySeed;
        prose->continuesLine = currentContinuesLine;
        prose->continuesParagraph = currentContinuesParagraph;
        prose->followsParagraph = currentFollowsParagraph;
        into.push_back(std::move(made));
        emitted = true;
        currentContinuesLine = true;
        currentContinuesParagraph = false;
        currentFollowsParagraph = false;
    };
    for (const MarkdownChunk &chunk : *run->chunks) {
        const auto *paragraph = chunk.as<MarkdownChunk::Paragraph>();
        const std::vector<size_t> cuts = paragraph ? longLineCuts(paragraph->text, MessageRow::longProseStep) : std::vector<size_t>{};
        if (cuts.empty()) {
            current.push_back(chunk);
            continue;
        }
        cutAny = true;
        size_t start = 0;
        for (const size_t cut : cuts) {
            current.emplace_back(MarkdownChunk::Paragraph{paragraph->text.substr(start, cut - start)});
            emit();
            start = cut;
        }
        current.emplace_back(MarkdownChunk::Paragraph{paragraph->text.substr(start)});
    }
    if (!cutAny) {
        into.push_back(std::move(block));
        return;
    }
    if (!current.empty()) emit();
}

// A long finished text in pieces, cut as a growing text's head is cut
// (where the cut shows nothing) but about every `longProseStep` bytes, and
// its long lines cut in their words; each piece is parsed on its own and
// its first run continues the one above.
std::vector<MessageBlock> longProseBlocks(const std::string &text, bool shareCache)
{
    FrozenRuns runs;
    extendFrozenRuns(text, runs, MessageRow::longProseStep);
    std::vector<MessageBlock> blocks;
    forEachPiece(text, runs, [&](std::string_view piece, bool afterCut, bool betweenLines) {
        std::vector<MessageBlock> made = wholeProseBlocks(std::string(piece), shareCache);
        if (afterCut && !blocks.empty()) continueAcrossCut(made, blocks.back(), betweenLines);
        for (size_t k = 0; k < made.size(); ++k) appendCutRuns(std::move(made[k]), blocks);
    });
    return blocks;
}

// Whether the text may hold reference links or their definitions, which
// the parse inlines before it reads the blocks.
bool mayHoldReferences(std::string_view text) { return text.find("]:") != std::string_view::npos || text.find("][") != std::string_view::npos; }

} // namespace

namespace {

std::vector<MessageBlock> finishedProseBlocks(const std::string &text, bool shareCache)
{
    // A definition may stand in one piece and its links in another: such a text stays whole.
    if (text.size() > MessageRow::longProseBytes && !mayHoldReferences(text)) return longProseBlocks(text, shareCache);
    return wholeProseBlocks(text, shareCache);
}

} // namespace

std::vector<MessageBlock> proseBlocks(const std::string &text) { return finishedProseBlocks(text, true); }

namespace {

// A finished text's blocks being made on the compute queue, and the text
// they are made of (a copy, which the work reads while the reply goes on).
struct FinishedProseJob {
    std::string text;
    std::mutex mutex;
    std::condition_variable made;
    bool ready = false;
    std::vector<MessageBlock> blocks;

    void wait()
    {
        std::unique_lock lock(mutex);
        made.wait(lock, [&] { return ready; });
    }
};

// The jobs under way or done and not taken, newest last. Main thread.
std::deque<std::shared_ptr<FinishedProseJob>> &finishedProseJobs()
{
    static std::deque<std::shared_ptr<FinishedProseJob>> jobs;
    return jobs;
}

constexpr size_t finishedProseJobLimit = 2;

std::deque<std::shared_ptr<FinishedProseJob>>::iterator findFinishedProse(const std::string &text)
{
    auto &jobs = finishedProseJobs();
    return std::find_if(jobs.begin(), jobs.end(), [&](const auto &job) { return job->text.size() == text.size() && job->text == text; });
}

void startFinishedProse(const std::string &owner, const std::string &text)
{
    auto &jobs = finishedProseJobs();
    if (jobs.size() >= finishedProseJobLimit) jobs.pop_front();
    auto job = std::make_shared<FinishedProseJob>();
    job->text = text;
    jobs.push_back(job);
    computeQueue().async([job, owner, main = mainQueue().handle()] {
        std::vector<MessageBlock> blocks = finishedProseBlocks(job->text, false);
        {
            std::lock_guard lock(job->mutex);
            job->blocks = std::move(blocks);
            job->ready = true;
            job->made.notify_all();
        }
        DispatchQueue::asyncIfAlive(main, [owner] { finishedProseMade().emit(owner); });
    });
}

} // namespace

Signal<std::string> &finishedProseMade()
{
    static Signal<std::string> made;
    return made;
}

void prepareFinishedProse(const std::string &owner, const std::string &text)
{
    // Only a text that grew by the whole amount since its owner last asked:
    // a reply growing delta by delta never has its blocks made ahead.
    static std::unordered_map<std::string, size_t> seen;
    if (seen.size() > 64) seen.clear();
    size_t &before = seen[owner];
    const size_t grown = text.size() > before ? text.size() - before : 0;
    before = text.size();
    if (text.size() < MessageRow::finishedAheadBytes || grown < MessageRow::finishedAheadBytes) return;
    if (findFinishedProse(text) != finishedProseJobs().end()) return;
    startFinishedProse(owner, text);
}

bool finishedProseWithoutWaiting(const std::string &owner, const std::string &text, std::vector<MessageBlock> &blocks)
{
    if (text.size() < MessageRow::finishedAheadBytes) {
        blocks = proseBlocks(text);
        return true;
    }
    auto &jobs = finishedProseJobs();
    const auto found = findFinishedProse(text);
    if (found == jobs.end()) {
        startFinishedProse(owner, text);
        return false;
    }
    std::shared_ptr<FinishedProseJob> job = *found;
    {
        std::lock_guard lock(job->mutex);
        if (!job->ready) return false;
    }
    jobs.erase(found);
    blocks = std::move(job->blocks);
    return true;
}

std::optional<std::vector<MessageBlock>> madeFinishedProse(const std::string &text)
{
    const auto found = findFinishedProse(text);
    if (found == finishedProseJobs().end()) return std::nullopt;
    std::lock_guard lock((*found)->mutex);
    if (!(*found)->ready) return std::nullopt;
    return (*found)->blocks;
}

bool finishedProseUnderWay(const std::string &text)
{
    return text.size() >= MessageRow::finishedAheadBytes && findFinishedProse(text) != finishedProseJobs().end();
}

void waitForFinishedProse(const std::string &text)
{
    if (const auto found = findFinishedProse(text); found != finishedProseJobs().end()) (*found)->wait();
}

std::optional<std::vector<MessageBlock>> takeFinishedProse(const std::string &text)
{
    auto &jobs = finishedProseJobs();
    const auto found = findFinishedProse(text);
    if (found == jobs.end()) return std::nullopt;
    std::shared_ptr<FinishedProseJob> job = *found;
    jobs.erase(found);
    job->wait();
    return std::move(job->blocks);
}

std::vector<MessageBlock> textItemBlocks(const std::string &text, bool streaming, bool growing, const std::string *growthKey, GrowingOutput *output)
{
    if (output) output->stable = 0;
    if (!streaming) {
        if (text.size() >= MessageRow::finishedAheadBytes)
            if (auto made = takeFinishedProse(text)) return std::move(*made);
        return proseBlocks(text);
    }
    if (growing) return textRunBlocks(text, true, growthKey, output);
    return MessageRow::settledRuns().blocks(text, [&] { return textRunBlocks(text, false); });
}

namespace {

std::vector<MessageBlock> segmentBlocks(const StreamSegment &segment)
{
    if (const auto *code = segment.code()) {
        if (code->closed) return {{MessageBlock::Code{code->language, code->text, code->columns}}};
        return {{MessageBlock::StreamingCode{code->text, code->columns}}};
    }
    return settledProseBlocks(segment.prose()->text);
}

void appendTail(std::string_view prose, const SplitOffsets &split, std::vector<MessageBlock> &blocks)
{
    const std::string_view tail = prose.substr(split.tailStart);
    if (!trimmed(trimOpenTrailingLine(tail), WhiteSpace::Unicode).empty()) blocks.push_back({MessageBlock::StreamingTail{std::string(tail)}});
}

// What a growing text keeps between two calls: its segments, resumed by
// the streaming segmenter, the blocks of the segments that no longer
// change, and the head of its last prose segment with the settled pieces
// of that head, each parsed once.
struct GrowingText {
    std::string key;
    MarkdownStream stream;
    std::vector<std::vector<MessageBlock>> fixedBlocks; // segments before the last
    std::vector<size_t> fixedEnds;                      // blocks up to and with each of them
    uint64_t stamp = 0;                                 // of the blocks the last call gave
    size_t headSegment = std::string::npos;             // the segment the head belongs to
    size_t headLength = 0;
    std::vector<MessageBlock> headBlocks;
    FrozenRuns frozen;
    std::vector<MessageBlock> frozenBlocks; // the blocks of frozen.cuts' pieces
    // The recent part after the settled pieces as last parsed, with its
    // blocks: a part that grew only by rows of the table it ends with
    // takes those blocks with the rows added rather than being parsed again.
    struct RecentPart {
        std::size_t start = std::string::npos;
        std::string text;
        std::vector<MessageBlock> blocks;
        bool referenceFree = false; // no reference link syntax: parsed as it stands
        // When its blocks end with a table: the hasher that took the
        // table's start and rows, and the bytes of its cells.
        std::optional<Digest128Hasher> tableHasher;
        std::size_t tableBytes = 0;
    };
    RecentPart recent;
    // The head ends with rows of the table it ends with, and that table's
    // rows ran to the end of the text at the last split: the next split
    // reads only the lines after the head (see tableRowsSplit).
    bool headEndsInTableRows = false;
};

size_t lineStartBefore(std::string_view text, size_t end);

// The split of `prose` when its head, text[0, headEnd), ended with rows of
// a table whose header stands first after the last blank line and whose
// rows ran to the end of the text: while every line after the head holds a
// bar (and none is a list item), the table still runs on, so the head is
// every complete line and the tail the last line, or nothing when that
// line is blank, as the whole split finds. Only the lines after the head
// are read. Nothing when the text went on in another way.
std::optional<SplitOffsets> tableRowsSplit(std::string_view prose, size_t headEnd)
{
    if (headEnd == 0 || headEnd >= prose.size() || prose[headEnd] != '\n' || prose[headEnd - 1] == '\r') return std::nullopt;
    if (prose.find('\r', headEnd) != std::string_view::npos) return std::nullopt;
    size_t rowsEnd = headEnd;
    size_t lineStart = headEnd + 1;
    for (size_t feed = prose.find('\n', lineStart); feed != std::string_view::npos; feed = prose.find('\n', lineStart)) {
        const std::string_view line = prose.substr(lineStart, feed - lineStart);
        if (line.find('|') == std::string_view::npos || AM::listItem(line)) return std::nullopt;
        rowsEnd = feed;
        lineStart = feed + 1;
    }
    if (AM::isBlankLine(prose.substr(lineStart))) return SplitOffsets{rowsEnd, prose.size(), false};
    return SplitOffsets{rowsEnd, lineStart, false};
}

const MarkdownChunk::Table *endingTable(const std::vector<MessageBlock> &blocks)
{
    const auto *run = blocks.empty() ? nullptr : blocks.back().as<MessageBlock::ProseRun>();
    if (!run || !run->chunks || run->chunks->size() != 1) return nullptr;
    return run->chunks->front().as<MarkdownChunk::Table>();
}

std::size_t cellBytes(const std::vector<std::string> &row)
{
    std::size_t count = 0;
    for (const std::string &cell : row) count += cell.size();
    return count;
}

std::deque<GrowingText> &growingTexts()
{
    static std::deque<GrowingText> texts;
    return texts;
}

GrowingText &growingText(const std::string &key, const std::string &text)
{
    auto &texts = growingTexts();
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        if (it->key != key || it->stream.text().size() > text.size()) continue;
        if (it != texts.begin()) {
            GrowingText moved = std::move(*it);
            texts.erase(it);
            texts.push_front(std::move(moved));
        }
        texts.front().stream.append(std::string_view(text).substr(texts.front().stream.text().size()));
        return texts.front();
    }
    if (texts.size() >= MessageRow::liveSettled().limit()) texts.pop_back();
    texts.emplace_front();
    texts.front().key = key;
    texts.front().stream.append(text);
    return texts.front();
}

// The blocks of a settled piece; a piece after the first continues the
// run above, whose last block is `before`.
std::vector<MessageBlock> pieceBlocks(std::string_view piece, const MessageBlock *before, bool betweenLines)
{
    std::vector<MessageBlock> blocks = settledProseBlocks(std::string(piece));
    if (before) continueAcrossCut(blocks, *before, betweenLines);
    return blocks;
}

// Brings `part` to `text`, a recent part that grew from it only by whole
// lines that are rows of the table it ends with: the rows are added to that
// table, as a parse of `text` gives it, and the blocks above stay. False,
// and nothing changed, when the text grew in any other way.
bool growTable(GrowingText::RecentPart &part, std::string_view text)
{
    if (!part.referenceFree || !part.tableHasher || part.text.empty() || text.size() <= part.text.size()) return false;
    const MarkdownChunk::Table *table = endingTable(part.blocks);
    if (!table) return false;
    // A table is a run of its own, and a line with a bar after the table's
    // last row is one more row: when the part's last line has a bar and
    // its last chunk is a table, that line is the table's.
    const std::string_view old = part.text;
    const std::size_t lastFeed = old.rfind('\n');
    if (old.substr(lastFeed == std::string_view::npos ? 0 : lastFeed + 1).find('|') == std::string_view::npos || old.back() == '\r') return false;
    const std::string_view added = text.substr(old.size());
    if (added.front() != '\n' || mayHoldReferences(added) || text.compare(0, old.size(), old) != 0) return false;
    const std::vector<std::string_view> lines = AM::lines(added.substr(1));
    for (const std::string_view line : lines)
        if (line.find('|') == std::string_view::npos || AM::openingFence(line)) return false;
    // The copy shares the rows above with the table it grows from.
    MarkdownChunk::Table grown = *table;
    for (const std::string_view line : lines) {
        std::vector<std::string> row = AM::tableRowCells(line, grown.header.size());
        MarkdownChunk::fingerprintTableRow(*part.tableHasher, row);
        part.tableBytes += cellBytes(row);
        grown.rows.push_back(std::move(row));
    }
    // The seed a parse gives the run, from the hasher that already took
    // the rows above.
    Digest128Hasher ended = *part.tableHasher;
    MarkdownChunk::fingerprintTableEnd(ended, grown.rows.size());
    const auto *run = part.blocks.back().as<MessageBlock::ProseRun>();
    const bool recent = run->cacheKeySeed.starts_with(MessageRow::recentRunMark);
    std::string seed = (recent ? std::string(MessageRow::recentRunMark) : std::string()) + runSeed(1, part.tableBytes, ended.finish());
    std::vector<MarkdownChunk> chunks;
    chunks.emplace_back(std::move(grown));
    part.blocks.back() = {MessageBlock::ProseRun{std::make_shared<const std::vector<MarkdownChunk>>(std::move(chunks)), std::move(seed),
                                                 run->continuesLine, run->continuesParagraph, run->followsParagraph}};
    part.text.append(added);
    return true;
}

// The recent part's text and blocks as a parse of `text` gives them.
void parseRecentPart(GrowingText::RecentPart &part, std::size_t start, std::string_view text, const MessageBlock *before, bool betweenLines)
{
    part.start = start;
    part.text.assign(text);
    part.blocks = pieceBlocks(text, before, betweenLines);
    part.referenceFree = !mayHoldReferences(text);
    part.tableHasher.reset();
    if (const MarkdownChunk::Table *table = endingTable(part.blocks)) {
        Digest128Hasher hasher;
        MarkdownChunk::fingerprintTableStart(hasher, *table);
        part.tableBytes = cellBytes(table->header);
        for (const auto &row : table->rows) {
            MarkdownChunk::fingerprintTableRow(hasher, row);
            part.tableBytes += cellBytes(row);
        }
        part.tableHasher = hasher;
    }
}

// The head's blocks: its settled pieces, each parsed when it settles and
// then kept, and the recent part after them.
// `kept`: how many leading blocks are those the head had before.
std::vector<MessageBlock> growingHeadBlocks(GrowingText &growing, std::string_view head, size_t &kept)
{
    const bool shrank = head.size() <= growing.frozen.steps * MessageRow::frozenRunStep
        || (!growing.frozen.cuts.empty() && growing.frozen.cuts.back().nextStart > head.size());
    if (shrank) {
        growing.frozen = {};
        growing.frozenBlocks.clear();
        growing.recent = {};
    }
    kept = growing.frozenBlocks.size();
    const size_t known = growing.frozen.cuts.size();
    extendFrozenRuns(head, growing.frozen);
    for (size_t index = known; index < growing.frozen.cuts.size(); ++index) {
        const size_t start = index == 0 ? 0 : growing.frozen.cuts[index - 1].nextStart;
        const FrozenCut &cut = growing.frozen.cuts[index];
        const MessageBlock *before = index > 0 && !growing.frozenBlocks.empty() ? &growing.frozenBlocks.back() : nullptr;
        const bool betweenLines = index > 0 && cutsBetweenLines(head, growing.frozen.cuts[index - 1]);
        for (MessageBlock &block : pieceBlocks(head.substr(start, cut.pieceEnd - start), before, betweenLines))
            growing.frozenBlocks.push_back(std::move(block));
    }
    std::vector<MessageBlock> blocks = growing.frozenBlocks;
    const size_t recentStart = growing.frozen.cuts.empty() ? 0 : growing.frozen.cuts.back().nextStart;
    const MessageBlock *before = recentStart > 0 && !growing.frozenBlocks.empty() ? &growing.frozenBlocks.back() : nullptr;
    const std::string_view text = head.substr(recentStart);
    GrowingText::RecentPart &recent = growing.recent;
    // Only a table that grew changed: the blocks above it stand.
    if (recent.start == recentStart && known == growing.frozen.cuts.size() && growTable(recent, text)) kept += recent.blocks.size() - 1;
    else parseRecentPart(recent, recentStart, text, before, !growing.frozen.cuts.empty() && cutsBetweenLines(head, growing.frozen.cuts.back()));
    blocks.insert(blocks.end(), recent.blocks.begin(), recent.blocks.end());
    return blocks;
}

std::vector<MessageBlock> growingTextBlocks(const std::string &key, const std::string &text, GrowingOutput *output)
{
    static uint64_t stamps = 0;
    GrowingText &growing = growingText(key, text);
    // The caller holds the blocks this text gave last: only what changed
    // since goes back to it.
    const bool continues = output && output->stamp != 0 && output->stamp == growing.stamp;
    growing.stamp = ++stamps;
    if (output) output->stamp = growing.stamp;
    const std::vector<StreamSegment> &segments = growing.stream.segments();
    if (segments.empty()) {
        growing.stamp = 0;
        return {};
    }
    const size_t last = segments.size() - 1;
    const size_t before = growing.fixedBlocks.size();
    const size_t kept = std::min({before, growing.stream.firstChangedSegment(), last});
    size_t stable = kept ? growing.fixedEnds[kept - 1] : 0;
    growing.fixedBlocks.resize(kept);
    growing.fixedEnds.resize(kept);
    for (size_t index = kept; index < last; ++index) {
        growing.fixedBlocks.push_back(segmentBlocks(segments[index]));
        growing.fixedEnds.push_back((growing.fixedEnds.empty() ? 0 : growing.fixedEnds.back()) + growing.fixedBlocks.back().size());
    }
    const size_t fixedTotal = growing.fixedEnds.empty() ? 0 : growing.fixedEnds.back();
    // The last segment is the one the last call ended with, and nothing before it changed.
    bool sameHead = kept == before && before == last;
    if (growing.headSegment != last || growing.stream.firstChangedSegment() < last) {
        sameHead = false;
        growing.headSegment = last;
        growing.headLength = 0;
        growing.headBlocks.clear();
        growing.frozen = {};
        growing.frozenBlocks.clear();
        growing.recent = {};
        growing.headEndsInTableRows = false;
    }
    const StreamSegment &segment = segments[last];
    std::vector<MessageBlock> ending;
    if (!segment.prose()) {
        ending = segmentBlocks(segment);
    } else {
        const std::string_view prose = segment.prose()->text;
        // The settled pieces end where a new block may start: the split is
        // read from there, so a delta reads the recent part of a long list,
        // not the whole list.
        // A table's rows, though, are one block however long: while rows
        // only come, the split reads the rows after the head.
        std::optional<SplitOffsets> rowsSplit;
        if (sameHead && growing.headEndsInTableRows) rowsSplit = tableRowsSplit(prose, growing.headLength);
        const SplitOffsets split = rowsSplit ? *rowsSplit
                                             : streamingTailOffsetsFrom(prose, growing.frozen.cuts.empty() ? 0 : growing.frozen.cuts.back().nextStart);
        if (split.headEnd != growing.headLength) {
            growing.headLength = split.headEnd;
            size_t headKept = 0;
            growing.headBlocks = split.headEnd ? growingHeadBlocks(growing, prose.substr(0, split.headEnd), headKept) : std::vector<MessageBlock>{};
            if (!split.headEnd) growing.recent = {};
            if (sameHead) stable = fixedTotal + headKept;
        } else if (sameHead) {
            stable = fixedTotal + growing.headBlocks.size();
        }
        // Whether the head ends in rows of a table that reaches the text's
        // end: a split that cut the last line, a row, off a table that
        // runs from the head into it (one that reads only rows keeps it so).
        const GrowingText::RecentPart &recent = growing.recent;
        const std::string_view tail = prose.substr(split.tailStart);
        const bool rowTail = split.headEnd > 0 && split.tailStart == split.headEnd + 1 && !split.tailNewline
            && tail.find('\n') == std::string_view::npos && tail.find('|') != std::string_view::npos;
        bool endsInRows = split.headEnd > 0 && (rowsSplit || rowTail) && endingTable(recent.blocks) && recent.start + recent.text.size() == split.headEnd;
        if (endsInRows) {
            const size_t headLineStart = lineStartBefore(prose, split.headEnd);
            endsInRows = !AM::listItem(prose.substr(headLineStart, split.headEnd - headLineStart));
        }
        growing.headEndsInTableRows = endsInRows;
        appendTail(prose, split, ending);
    }
    if (!continues) stable = 0;
    if (output) output->stable = stable;
    // The blocks from `stable` on: the fixed segments', the head's, the tail.
    std::vector<MessageBlock> blocks;
    size_t segmentIndex = size_t(std::upper_bound(growing.fixedEnds.begin(), growing.fixedEnds.end(), stable) - growing.fixedEnds.begin());
    for (; segmentIndex < growing.fixedBlocks.size(); ++segmentIndex) {
        const size_t start = segmentIndex ? growing.fixedEnds[segmentIndex - 1] : 0;
        const auto &fixed = growing.fixedBlocks[segmentIndex];
        blocks.insert(blocks.end(), fixed.begin() + std::ptrdiff_t(stable > start ? stable - start : 0), fixed.end());
    }
    if (segment.prose()) {
        const size_t skip = stable > fixedTotal ? stable - fixedTotal : 0;
        blocks.insert(blocks.end(), growing.headBlocks.begin() + std::ptrdiff_t(std::min(skip, growing.headBlocks.size())), growing.headBlocks.end());
    }
    for (MessageBlock &block : ending) blocks.push_back(std::move(block));
    return blocks;
}

} // namespace

void forgetGrowingTexts() { growingTexts().clear(); }

std::vector<MessageBlock> textRunBlocks(const std::string &text, bool growing, const std::string *growthKey, GrowingOutput *output)
{
    if (output) output->stable = 0;
    if (growing && growthKey) return growingTextBlocks(*growthKey, text, output);
    const std::vector<StreamSegment> segments = AM::streamSegments(text);
    std::vector<MessageBlock> blocks;
    for (size_t index = 0; index < segments.size(); ++index) {
        const StreamSegment &segment = segments[index];
        if (growing && index + 1 == segments.size() && segment.prose()) {
            const std::string &prose = segment.prose()->text;
            const SplitOffsets split = streamingTailOffsets(prose);
            if (split.headEnd)
                for (MessageBlock &block : cachedLiveSettledBlocks(prose.substr(0, split.headEnd))) blocks.push_back(std::move(block));
            appendTail(prose, split, blocks);
        } else {
            for (MessageBlock &block : segmentBlocks(segment)) blocks.push_back(std::move(block));
        }
    }
    return blocks;
}

std::vector<MessageBlock> liveSettledBlocks(const std::string &head)
{
    FrozenRuns runs;
    extendFrozenRuns(head, runs);
    std::vector<MessageBlock> blocks;
    // Each piece's blocks are appended before the next piece looks at the last of them.
    forEachPiece(head, runs, [&](std::string_view piece, bool afterCut, bool betweenLines) {
        const MessageBlock *before = afterCut && !blocks.empty() ? &blocks.back() : nullptr;
        for (MessageBlock &block : pieceBlocks(piece, before, betweenLines)) blocks.push_back(std::move(block));
    });
    return blocks;
}

void extendFrozenRuns(std::string_view head, FrozenRuns &runs) { extendFrozenRuns(head, runs, MessageRow::frozenRunStep); }

void extendFrozenRuns(std::string_view head, FrozenRuns &runs, size_t step)
{
    const size_t size = head.size();
    const size_t steps = size <= step ? 0 : (size - 1) / step;
    // The first line feed after the last cut, found once for each cut: a
    // step with none before its limit has no line to cut before, and a
    // long line is not read again for each step it spans.
    std::optional<std::pair<size_t, size_t>> feedAfter; // the cut's start, the feed
    while (runs.steps < steps) {
        ++runs.steps;
        const size_t limit = runs.steps * step;
        const size_t from = runs.cuts.empty() ? 0 : runs.cuts.back().nextStart;
        if (from >= limit) continue;
        if (!feedAfter || feedAfter->first != from) feedAfter = {from, head.find('\n', from)};
        if (feedAfter->second == std::string_view::npos || feedAfter->second >= limit) continue;
        // Only the lines from the last cut to the one holding the limit are
        // read, and two more for the block parser's look ahead.
        size_t end = limit;
        for (int line = 0; line < 3 && end < size; ++line) {
            const size_t feed = head.find('\n', end);
            end = feed == std::string_view::npos ? size : feed + 1;
        }
        const std::string_view span = head.substr(from, end - from);
        const std::vector<std::string_view> lines = AM::lines(span);
        std::optional<size_t> cut;
        for (size_t i = 1; i < lines.size(); ++i) {
            if (from + size_t(lines[i].data() - span.data()) > limit) break;
            if (canSplitBefore(lines, i)) cut = i;
        }
        if (!cut) continue;
        size_t last = *cut;
        while (last > 0 && AM::isBlankLine(lines[last - 1])) --last;
        if (last == 0) continue;
        const size_t pieceEnd = from + size_t(lines[last - 1].data() - span.data()) + lines[last - 1].size();
        runs.cuts.push_back({pieceEnd, from + size_t(lines[*cut].data() - span.data())});
    }
}

std::pair<std::vector<std::string>, std::string> frozenRunSplit(std::string_view text)
{
    FrozenRuns runs;
    extendFrozenRuns(text, runs);
    std::vector<std::string> pieces;
    size_t start = 0;
    for (const FrozenCut &cut : runs.cuts) {
        pieces.emplace_back(text.substr(start, cut.pieceEnd - start));
        start = cut.nextStart;
    }
    return {std::move(pieces), std::string(text.substr(start))};
}

bool canSplitBefore(const std::vector<std::string_view> &lines, size_t index)
{
    if (index == 0 || index >= lines.size() || AM::isBlankLine(lines[index])) return false;
    if (isTopLevelBullet(lines[index - 1]) && isTopLevelBullet(lines[index])) return true;
    if (isTopLevelNumbered(lines[index - 1]) && isTopLevelNumbered(lines[index])) return true;
    // Between two lines of a plain paragraph: each line is a paragraph of
    // its own on screen, so the cut shows nothing. Lines with a "|" may be
    // a table's header and rule still waiting for their first row.
    const bool betweenLines = !AM::isBlankLine(lines[index - 1]);
    if (betweenLines && (lines[index - 1].find('|') != std::string_view::npos || lines[index].find('|') != std::string_view::npos)) return false;
    if (betweenLines ? !isPlainParagraphLine(lines, index - 1) : (index < 2 || AM::isBlankLine(lines[index - 2]))) return false;
    if (!isPlainParagraphLine(lines, index)) return false;
    size_t first = betweenLines ? index - 1 : index - 2;
    while (first > 0 && !AM::isBlankLine(lines[first - 1])) --first;
    return isPlainParagraphLine(lines, first);
}

bool isPlainParagraphLine(const std::vector<std::string_view> &lines, size_t index)
{
    const std::string_view line = lines[index];
    if (AM::isBlankLine(line)) return false;
    if (trimmed(line, WhiteSpace::Unicode).data() != line.data()) return false; // starts with white space
    if (AM::listItem(line)) return false;
    // Only whether a block starts here: a table's rows are counted, not
    // cut into cells, as this is asked again at each cut a long table spans.
    return !AM::blockExtent(AM::LineSpan(lines), index);
}

namespace {

// Where the line that ends at `end` starts, cutting as AssistantMarkdown::lines
// does (a line feed right after a carriage return does not cut).
size_t lineStartBefore(std::string_view text, size_t end)
{
    size_t at = end;
    while (at > 0) {
        const size_t feed = text.rfind('\n', at - 1);
        if (feed == std::string_view::npos) return 0;
        if (feed > 0 && text[feed - 1] == '\r') {
            at = feed;
            continue;
        }
        return feed + 1;
    }
    return 0;
}

// The end of the last line before `start` (a line start) that is not
// blank; 0 when every line before it is.
size_t endOfLastNonBlankLine(std::string_view text, size_t start)
{
    while (start > 0) {
        const size_t end = start - 1; // the line feed that ends the line above
        const size_t begin = lineStartBefore(text, end);
        if (!AM::isBlankLine(text.substr(begin, end - begin))) return end;
        start = begin;
    }
    return 0;
}

} // namespace

SplitOffsets splitLastParagraph(std::string_view text)
{
    const size_t lastStart = lineStartBefore(text, text.size());
    if (AM::isBlankLine(text.substr(lastStart))) return {endOfLastNonBlankLine(text, lastStart), text.size(), false};
    // Back to the last blank line; the paragraph starts after it.
    size_t paragraph = lastStart;
    std::optional<size_t> blankStart;
    while (paragraph > 0) {
        const size_t end = paragraph - 1;
        const size_t begin = lineStartBefore(text, end);
        if (AM::isBlankLine(text.substr(begin, end - begin))) {
            blankStart = begin;
            break;
        }
        paragraph = begin;
    }
    // The lines from the blank one (the block parser may look one line back).
    const std::vector<std::string_view> lines = AM::lines(text.substr(blankStart.value_or(0)));
    const size_t first = blankStart ? 1 : 0;
    size_t cut = first;
    if (auto block = AM::blockExtent(AM::LineSpan(lines), first)) {
        const size_t end = std::min(lines.size() - 1, block->next);
        if (end >= first + (block->table ? 2 : 1)) cut = end;
    } else if (lines.size() >= first + 2 && canSplitBefore(lines, lines.size() - 1)) {
        // Each line of a plain paragraph shows as a paragraph of its own:
        // its last line alone is the tail.
        cut = lines.size() - 1;
    }
    const size_t cutStart = size_t(lines[cut].data() - text.data());
    if (cutStart == 0) return {0, 0, false};
    return {endOfLastNonBlankLine(text, cutStart), cutStart, false};
}

SplitOffsets streamingTailOffsets(std::string_view text)
{
    // A just-finished list item stays in the tail until the next line starts.
    if (text.size() >= 1 && text.back() == '\n' && !(text.size() >= 2 && text[text.size() - 2] == '\r')) {
        const std::string_view rest = text.substr(0, text.size() - 1);
        const size_t start = lineStartBefore(rest, rest.size());
        const auto item = AM::listItem(rest.substr(start));
        if (item && !item->text.empty()) {
            const SplitOffsets split = splitLastParagraph(rest);
            if (rest.find('\n', split.tailStart) == std::string_view::npos) return {split.headEnd, split.tailStart, true};
        }
    }
    return splitLastParagraph(text);
}

SplitOffsets streamingTailOffsetsFrom(std::string_view text, size_t from)
{
    if (from == 0 || from >= text.size()) return streamingTailOffsets(text);
    SplitOffsets split = streamingTailOffsets(text.substr(from));
    // A tail that reaches back to the cut has its head before it: read the whole.
    if (split.headEnd == 0) return streamingTailOffsets(text);
    split.headEnd += from;
    split.tailStart += from;
    return split;
}

TextSplit streamingTailSplit(std::string_view text)
{
    const SplitOffsets split = streamingTailOffsets(text);
    // With `tailNewline` the tail ran to the end of the text less its line
    // feed; adding that back gives the text's own end.
    return {std::string(text.substr(0, split.headEnd)), std::string(text.substr(split.tailStart))};
}

} // namespace tamb
