#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assistant/ui/transcript/DisplayItems.h"
#include "assistant/ui/transcript/MessageBlock.h"

namespace tamb {

// The transcript model's process-wide memos, rhythm and limits. Main thread
// only; no locks. Every memo is bounded and evicts its oldest key first.
struct MessageRow {
    MessageRow() = delete;

    // The base vertical gap between blocks: the transcript's body size + 2.
    // Gaps are baked into memoised blocks, so a change empties the memos.
    static double rhythmSize();
    static void setRhythmSize(double size);

    // Blocks by text, at most `limit` texts.
    class RunBlocksMemo {
    public:
        explicit RunBlocksMemo(size_t limit) : m_limit(limit) {}
        // The stored blocks of `text`, else what `make` gives, stored.
        std::vector<MessageBlock> blocks(const std::string &text, const std::function<std::vector<MessageBlock>()> &make);
        bool contains(const std::string &text) const { return m_blocks.count(text) > 0; }
        size_t size() const { return m_blocks.size(); }
        size_t limit() const { return m_limit; }
        void clear();

    private:
        size_t m_limit;
        std::unordered_map<std::string, std::vector<MessageBlock>> m_blocks;
        std::deque<std::string> m_order;
    };
    // Whole text items that no longer grow, of streaming messages.
    static RunBlocksMemo &settledRuns();
    // Finished prose texts.
    static RunBlocksMemo &settledProse();
    // The settled heads of the few replies growing at once.
    static RunBlocksMemo &liveSettled();

    static constexpr size_t frozenRunStep = 2000; // UTF-8 bytes
    // A finished text past `longProseBytes` is set as several prose runs,
    // cut where the cut shows nothing about every `longProseStep` bytes,
    // and a paragraph's line past twice that step is cut in its words:
    // the transcript then lays a long reply out a row at a time.
    static constexpr size_t longProseBytes = 32 * 1024;
    static constexpr size_t longProseStep = 8000;
    // A text of a streaming reply that grew by this much at once has its
    // finished blocks made ahead, off the main thread.
    static constexpr size_t finishedAheadBytes = 2 * 1024 * 1024;
    static constexpr std::string_view recentRunMark = "recent|";

    // How a streaming message's growing text sat in its blocks, so that the
    // next delta rebuilds only that text's blocks.
    struct Growth {
        std::string tailFreeSignature;
        long long contentRevision = 0;
        size_t textLength = 0; // of the message's last block, a text
        std::string prefix;    // what the growing entry holds before that text
        size_t firstItem = 0;  // the growing entry's first block item
        double firstGap = 0;
        std::string growthKey;
        // The findings scan of the last text: where the next fence is
        // looked for, and the fence still open with its search so far.
        size_t findingsNext = 0;
        size_t findingsOpen = std::string::npos;
        size_t findingsSearched = 0;
        // The stamp of the growing text's blocks the entry holds.
        uint64_t growingStamp = 0;
    };
    // How a streaming reply's last block, a group, holds the tool calls at
    // the content's end, so that calls joining it make only their own items
    // and those of the calls still open.
    struct ToolTail {
        long long contentReplacements = 0;
        size_t contentSize = 0;
        bool cutOff = false;
        std::string settings; // the render signature past the content size
        // The first call whose item may still change (its result not in),
        // and how many of the group's last members are made from there on.
        size_t openFrom = 0;
        size_t openMembers = 0;
        // The hashes of every call and result id before `openFrom`: a later
        // block naming one would change an item made already.
        std::unordered_set<size_t> settledIDs;
        // The row keys of the message's cards before the open members, with
        // how often each came: the next card of a key counts on from there.
        std::unordered_map<std::string, int> cardCounts;
    };
    // Where a streaming reply's texts sit in its blocks, so that the
    // reply's end sets only its texts as finished and keeps every other
    // block as it stands (a reply of thousands of tool calls keeps them).
    struct Settling {
        struct Text {
            size_t first = 0; // the text's first block
            size_t count = 0;
            double gap = 0; // above its first block
            std::string text;
            // A text that grew since: `prefix` and the text of this content
            // block.
            std::optional<size_t> grownBlock;
            std::string prefix;
        };
        long long contentReplacements = 0;
        long long contentRevision = 0;
        bool cutOff = false;
        std::vector<Text> texts;
    };
    // A message's blocks under the render signature they were built for.
    struct BlocksEntry {
        std::string signature;
        std::vector<MessageBlockItem> blocks;
        std::optional<Growth> growth;
        std::optional<ToolTail> toolTail;
        ToolItemMemo toolItems;
        std::optional<Settling> settling;
        // A huge finished text stands for nothing yet: its blocks are being
        // made on the compute queue, and the entry is built again once they are.
        bool waitsForProse = false;
        // Which blocks these are, process-wide; the revision they grew
        // from, and how many leading blocks they kept of it.
        uint64_t revision = 0;
        uint64_t grewFrom = 0;
        size_t unchanged = 0;
    };
    static std::unordered_map<std::string, BlocksEntry> &blocksMemo();
    static std::deque<std::string> &blocksMemoOrder();
    static constexpr size_t blocksMemoCap = 4000;

    // Empties the block memo and the three text memos.
    static void resetMemos();

    // Group titles by the hash of what they were made from; an entry also
    // keeps that material, so a hit can be checked.
    struct GroupTitle {
        size_t memberCount = 0;
        std::string material;
        std::string phrase;
    };
    static std::unordered_map<size_t, GroupTitle> &groupTitleMemo();
    static constexpr size_t groupTitleMemoLimit = 512;

    // Folding long user bubbles.
    static constexpr int collapsedBubbleLines = 20;
    static constexpr int collapsedBubbleChars = 2000;
    static constexpr size_t maxDiffLines = 400;
    // A plan longer than this is set as rows of this many items, one under
    // the other with no gap: each row is measured and drawn on its own, so
    // a plan of thousands of items is laid out a row at a time.
    static constexpr size_t todoRowItems = 200;
};

} // namespace tamb
