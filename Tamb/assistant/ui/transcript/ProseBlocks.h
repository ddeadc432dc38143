#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/ui/transcript/MessageBlock.h"
#include "foundation/Observable.h"

namespace tamb {

// How a text item of an assistant message becomes blocks: prose runs, code
// blocks, an unclosed code block and, while the text grows, a live tail.
// A growing text is cut into a settled head, found again in a memo, and a
// short tail, the only part parsed again on each change. Past 2000 bytes
// the head is cut further into settled pieces, a new one each time the
// text crosses a multiple of 2000 bytes; a piece once cut never changes, so
// it is parsed and laid out once however long the reply grows. Main thread.

// `streaming`: the message streams; `growing`: this text is its growing entry.
// A `growthKey` names a growing text that only grew at its end since the
// last call with the same key: its segments, split and settled head then
// resume where the last call stopped instead of starting over.
// A caller that keeps the blocks of a growing text from one call to the
// next passes `output`: `stamp` names the blocks it holds (0: none) and
// becomes the stamp of the new ones, and `stable` answers how many leading
// blocks of its copy stay as they are. Only the blocks after those are
// returned then, so a delta costs what the text's end costs.
struct GrowingOutput {
    uint64_t stamp = 0;
    size_t stable = 0;
};
std::vector<MessageBlock> textItemBlocks(const std::string &text, bool streaming, bool growing, const std::string *growthKey = nullptr,
                                         GrowingOutput *output = nullptr);
// A text of a streaming reply that came in a great piece at once (it grew
// by `MessageRow::finishedAheadBytes` or more since `owner`, its
// message, last asked): its finished blocks are made on the compute
// queue from then on, and taken by the finished build while the text is
// still the same (`takeFinishedProse` waits for them if they are not made
// yet; the transcript's build does not, see below). Other texts are made
// where they are asked for.
void prepareFinishedProse(const std::string &owner, const std::string &text);
std::optional<std::vector<MessageBlock>> takeFinishedProse(const std::string &text);
// The finished blocks of a text of `owner` past `finishedAheadBytes` for
// a build that does not wait: true, with them in `blocks`, when they were
// made ahead or the text is shorter; false when they are being made on the
// compute queue (from now on, if they were not), and nothing stands for
// them until `finishedProseMade` says they are made.
bool finishedProseWithoutWaiting(const std::string &owner, const std::string &text, std::vector<MessageBlock> &blocks);
// A copy of the finished blocks made ahead of the text, when they are made
// (they stay for the finished build to take).
std::optional<std::vector<MessageBlock>> madeFinishedProse(const std::string &text);
// Whether the finished blocks of the text are being made, or made, ahead.
bool finishedProseUnderWay(const std::string &text);
// Emitted on the main thread with the owner of blocks made on the compute
// queue once they are made.
Signal<std::string> &finishedProseMade();
// Waits until the blocks made ahead of the text, if any, are made: for tests.
void waitForFinishedProse(const std::string &text);
// The text read as finished markdown. A text past `longProseBytes`
// (MessageRow.h) without reference links is set as several runs, so each
// can be laid out on its own: cut where the cut shows nothing (see
// `extendFrozenRuns`), and a paragraph's long line in its words, the run
// after such a cut continuing the line (`ProseRun::continuesLine`).
std::vector<MessageBlock> proseBlocks(const std::string &text);
std::vector<MessageBlock> textRunBlocks(const std::string &text, bool growing, const std::string *growthKey = nullptr,
                                        GrowingOutput *output = nullptr);
// "c<count>:<UTF-8 size>:<digest>": the cache-key seed of a chunk run.
std::string chunkRunSeed(const std::vector<MarkdownChunk> &chunks);

// The steps of the split, open for their tests.
struct TextSplit {
    std::string head; // empty for none
    std::string tail;
    friend bool operator==(const TextSplit &, const TextSplit &) = default;
};
TextSplit streamingTailSplit(std::string_view text);
// The split as offsets: the head is text[0, headEnd) (none when 0), the
// tail text[tailStart, end), plus a line feed when `tailNewline`. Only the
// end of the text is read, back to its last blank line.
struct SplitOffsets {
    size_t headEnd = 0;
    size_t tailStart = 0;
    bool tailNewline = false;
    friend bool operator==(const SplitOffsets &, const SplitOffsets &) = default;
};
SplitOffsets streamingTailOffsets(std::string_view text);
SplitOffsets splitLastParagraph(std::string_view text);
// The same split when text[from, end) starts at a line where a new block
// may start (a settled piece's cut) and the split falls after it: only
// that part is read.
SplitOffsets streamingTailOffsetsFrom(std::string_view text, size_t from);
// Where a long head is cut into settled pieces: for each multiple k of
// 2000 bytes below its size, before the last line that starts at or before
// k × 2000 bytes, after the last cut, and before which it may be cut. A
// piece ends at its last line that is not blank; the next starts at the cut.
struct FrozenCut {
    size_t pieceEnd = 0;
    size_t nextStart = 0;
};
struct FrozenRuns {
    std::vector<FrozenCut> cuts;
    size_t steps = 0; // the multiples of 2000 bytes looked at
};
// Carries the cuts on to the text's size; the text must start with the
// text they were made from.
void extendFrozenRuns(std::string_view text, FrozenRuns &runs);
// The same cuts at multiples of `step` bytes (`steps` counts those).
void extendFrozenRuns(std::string_view text, FrozenRuns &runs, size_t step);
// Where a paragraph's text longer than twice `step` bytes is cut into
// pieces of about `step` bytes: after a space before a word, or where a
// stretch holds no word's end between two ASCII characters. None when the
// pieces would not show what the whole shows (a code span, emphasis or a
// link across a cut, raw HTML, a text the parser gives up on).
std::vector<size_t> longLineCuts(std::string_view text, size_t step);
// The settled pieces (none when there are none) and the recent part.
std::pair<std::vector<std::string>, std::string> frozenRunSplit(std::string_view text);
bool canSplitBefore(const std::vector<std::string_view> &lines, size_t index);
bool isPlainParagraphLine(const std::vector<std::string_view> &lines, size_t index);
std::vector<MessageBlock> liveSettledBlocks(const std::string &head);
// Forgets what growing texts kept between calls.
void forgetGrowingTexts();

} // namespace tamb
