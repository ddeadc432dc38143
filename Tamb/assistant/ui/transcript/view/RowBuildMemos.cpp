/*
 * Looks up, ages and drops what earlier builds left, so a later build can compare stamps and reuse
 * the rest. Held blocks, row memos and prose texts are swept separately; a swept row takes its
 * exact height with it. Picture verdicts and settled runs stay outside these sweeps.
 */
#include "assistant/ui/transcript/view/RowBuildMemos.h"

#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "foundation/ChangedField.h"

#include <cmath>

namespace tamb {

const RowBuildMemos::HeldItems *RowBuildMemos::findHeld(const std::string &messageID) const
{
    const auto held = m_heldItems.find(messageID);
    return held == m_heldItems.end() ? nullptr : &held->second;
}

std::string RowBuildMemos::heldSignature(const std::string &messageID) const
{
    const HeldItems *held = findHeld(messageID);
    return held ? held->signature : std::string();
}

void RowBuildMemos::reaskHeld(const std::string &messageID)
{
    // Only the signature goes: the blocks and their revision stay in the entry, and the empty
    // signature reads the same as none held.
    if (const auto held = m_heldItems.find(messageID); held != m_heldItems.end()) held->second.signature.clear();
}

void RowBuildMemos::takeRhythm(double rhythm)
{
    // Gaps are part of the held blocks, so their signatures alone would not show a new rhythm.
    if (storeIfChanged(m_heldRhythm, rhythm)) m_heldItems.clear();
}

void RowBuildMemos::sweepHeld() { sweepUnused(m_heldItems); }

RowBuildMemos::RowMemo *RowBuildMemos::findRow(const std::string &key)
{
    const auto memo = m_rowMemos.find(key);
    return memo == m_rowMemos.end() ? nullptr : &memo->second;
}

void RowBuildMemos::sweepRows()
{
    sweepUnused(m_rowMemos, [this](const std::string &row) { m_exactProseHeights.erase(row); });
}

void RowBuildMemos::noteExactHeight(const std::string &key, std::optional<double> exact)
{
    if (exact) m_exactProseHeights[key] = *exact;
    else m_exactProseHeights.erase(key);
}

double RowBuildMemos::residue(const std::string &key) const
{
    const auto exact = m_exactProseHeights.find(key);
    // An exact height of 20.25 is rounded up to 21, so the residue is 0.75; a row without a noted
    // height gives 0.
    return exact == m_exactProseHeights.end() ? 0 : std::ceil(exact->second) - exact->second;
}

void RowBuildMemos::sweepProseTexts() { sweepUnused(m_proseTexts); }

bool RowBuildMemos::messageHasImage(const ChatMessage &message)
{
    if (const auto known = m_messageImageMemo.find(message.id()); known != m_messageImageMemo.end()) return known->second;
    const bool image = message.hasInlineImages();
    // A streaming message may still gain a picture, so its verdict is worked out anew at each ask.
    if (!message.isStreaming()) m_messageImageMemo.emplace(message.id(), image);
    return image;
}

std::vector<RowBuildMemos::SettledRunRow> &RowBuildMemos::settledRuns(const std::string &messageID)
{
    if (m_settledRowsOf != messageID) m_settledRows.clear();
    m_settledRowsOf = messageID;
    return m_settledRows;
}

bool RowBuildMemos::sameSettledRun(const SettledRunRow &before, const MessageBlockItem &now)
{
    const auto *run = now.block.as<MessageBlock::ProseRun>();
    // Chunks are compared by address, not by text; a run without chunks never matches.
    return run && run->chunks && before.chunks == run->chunks && before.gap == now.gapBefore && before.continues == now.continuesRunAbove;
}

} // namespace tamb
