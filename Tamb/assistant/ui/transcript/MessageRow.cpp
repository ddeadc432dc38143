/*
 * Keeps the transcript's base gap and its memos as function-local statics, made on first use and
 * shared by reference. A new gap empties the block and text memos. A text memo calls the caller's
 * function only on a miss.
 */
#include "assistant/ui/transcript/MessageRow.h"

#include "assistant/ui/transcript/ProseBlocks.h"

namespace tamb {

namespace {

double &rhythm()
{
    static double size = 14;
    return size;
}

} // namespace

double MessageRow::rhythmSize() { return rhythm(); }

void MessageRow::setRhythmSize(double size)
{
    // Setting the same size again keeps the memos.
    if (size == rhythm()) return;
    rhythm() = size;
    resetMemos();
}

std::vector<MessageBlock> MessageRow::RunBlocksMemo::blocks(const std::string &text, const std::function<std::vector<MessageBlock>()> &make)
{
    if (auto found = m_blocks.find(text); found != m_blocks.end()) return found->second;
    std::vector<MessageBlock> made = make();
    // Eviction goes by insertion, since a hit leaves `m_order` alone: at a limit of 4, a fifth
    // text drops the first even if it was just read. The limit must be at least 1, as `front()`
    // needs a key.
    if (m_order.size() >= m_limit) {
        m_blocks.erase(m_order.front());
        m_order.pop_front();
    }
    m_order.push_back(text);
    m_blocks.emplace(text, made);
    return made;
}

void MessageRow::RunBlocksMemo::clear()
{
    m_blocks.clear();
    m_order.clear();
}

MessageRow::RunBlocksMemo &MessageRow::settledRuns()
{
    static RunBlocksMemo memo(128);
    return memo;
}

MessageRow::RunBlocksMemo &MessageRow::settledProse()
{
    static RunBlocksMemo memo(128);
    return memo;
}

MessageRow::RunBlocksMemo &MessageRow::liveSettled()
{
    static RunBlocksMemo memo(4);
    return memo;
}

std::unordered_map<std::string, MessageRow::BlocksEntry> &MessageRow::blocksMemo()
{
    static std::unordered_map<std::string, BlocksEntry> memo;
    return memo;
}

std::deque<std::string> &MessageRow::blocksMemoOrder()
{
    static std::deque<std::string> order;
    return order;
}

void MessageRow::resetMemos()
{
    // The map and its order queue are emptied together, so neither holds a key the other lacks.
    blocksMemo().clear();
    blocksMemoOrder().clear();
    settledRuns().clear();
    settledProse().clear();
    liveSettled().clear();
    forgetGrowingTexts();
}

std::unordered_map<size_t, MessageRow::GroupTitle> &MessageRow::groupTitleMemo()
{
    static std::unordered_map<size_t, GroupTitle> memo;
    return memo;
}

} // namespace tamb
