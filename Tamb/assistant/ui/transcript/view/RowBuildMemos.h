#pragma once

#include "assistant/model/TranscriptMode.h"
#include "assistant/ui/transcript/MessageBlock.h"
#include "assistant/ui/transcript/view/CanvasRow.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamb {

class ChatMessage;

// What a transcript's rows were last built from, so a reload builds only
// what changed: each message's blocks under the signature they were made
// at, each row's kind and height under the stamp of what it was drawn
// from, each prose run's text under its run key, the exact heights of
// prose rows, whether a settled message holds a picture, and the settled
// runs the live message's leading rows were made from, whether a card held
// the turn and the shape of the last message's blocks. An entry no reload
// used since the last sweep goes with it. Main thread.
class RowBuildMemos {
public:
    // A message's blocks, held while its signature holds.
    struct HeldItems {
        std::string signature;
        std::optional<std::vector<MessageBlockItem>> items;
        uint64_t revision = 0;
        // Leading items that stayed as they were since the live message's
        // rows were last refreshed in place.
        size_t unchangedSinceRefresh = 0;
        bool used = false;
    };
    // What a row was drawn from: its message's signature and the settings
    // of the view, with the kind and height that came of them.
    struct RowMemo {
        std::string signature;
        bool first = false;
        int64_t disclosure = 0;
        double width = 0;
        double bodySize = 0;
        bool dark = false;
        TranscriptMode mode = TranscriptMode::Normal;
        bool bubbleExpanded = false;
        // The token the row's paths were resolved under.
        std::string renderToken;
        CanvasRow::Kind kind = CanvasRow::Pending{};
        double height = 0;
        bool used = false;
        // A settled paragraph of a streaming reply is drawn from its own
        // chunks, which it keeps alive so their address names only them.
        std::shared_ptr<const void> content;
        // A code row's wrap key (an open member's too) and whether it
        // wrapped: its memo holds while it wraps as it did.
        std::string codeWrapKey;
        bool codeWrapped = false;
        bool sameStamp(const RowMemo &other) const
        {
            return !signature.empty() && signature == other.signature && first == other.first && disclosure == other.disclosure
                && width == other.width && bodySize == other.bodySize && dark == other.dark && mode == other.mode
                && bubbleExpanded == other.bubbleExpanded && renderToken == other.renderToken;
        }
    };
    // A prose run's text under its run key (the seed, size, spacing,
    // render token, appearance and theme): a new key takes the text anew.
    struct ProseMemo {
        std::shared_ptr<const std::vector<MarkdownChunk>> chunks;
        std::string key;
        QString text;
        std::shared_ptr<const AttrString> rich;
        bool used = false;
    };
    // A settled prose run (or closed code block) a leading row of the live
    // message was made from by the last in-place refresh.
    struct SettledRunRow {
        std::shared_ptr<const void> chunks;
        double gap = 0;
        bool continues = false;
    };

    // The blocks held for a message (made on first ask), and those held
    // already (none).
    HeldItems &held(const std::string &messageID) { return m_heldItems[messageID]; }
    const HeldItems *findHeld(const std::string &messageID) const;
    // The signature the message's blocks were held under; empty when none are.
    std::string heldSignature(const std::string &messageID) const;
    // The blocks of the message are asked for again at the next build.
    void reaskHeld(const std::string &messageID);
    // The gaps between a message's blocks are set in lines of the reading
    // size: a new rhythm drops every held block.
    void takeRhythm(double rhythm);
    void sweepHeld();

    RowMemo *findRow(const std::string &key);
    RowMemo &row(const std::string &key) { return m_rowMemos[key]; }
    // The row is measured again at the next build.
    void forgetRow(const std::string &key) { m_rowMemos.erase(key); }
    // Drops the rows' memos no build used, and their exact heights.
    void sweepRows();

    // A prose row's height before rounding up to whole points; `exact`
    // none for a row that is no prose row.
    void noteExactHeight(const std::string &key, std::optional<double> exact);
    // What rounding the row up to whole points added under it.
    double residue(const std::string &key) const;

    // Drawn from const paths.
    ProseMemo &proseText(const void *chunks) const { return m_proseTexts[chunks]; }
    void sweepProseTexts();

    // Whether a message's text holds inline image markup: a settled
    // message's verdict is kept, as its text no longer changes.
    bool messageHasImage(const ChatMessage &message);

    // The settled runs of the live message `messageID` (those of another
    // message are dropped first).
    std::vector<SettledRunRow> &settledRuns(const std::string &messageID);
    // A full reload builds every row again: no run is settled.
    void clearSettledRuns() { m_settledRows.clear(); }
    // A settled prose run that a delta left as it was: the same chunks in the same place.
    static bool sameSettledRun(const SettledRunRow &before, const MessageBlockItem &now);

    // Whether the rows were last built while a card held the turn.
    bool builtPaused() const { return m_builtPaused; }
    void setBuiltPaused(bool paused) { m_builtPaused = paused; }
    // The shape of the last message's blocks when its rows were last laid
    // out (`blockShapeHash`); 0 while there is none.
    int64_t laidTailShape() const { return m_laidTailShape; }
    void setLaidTailShape(int64_t shape) { m_laidTailShape = shape; }

private:
    std::unordered_map<std::string, HeldItems> m_heldItems;
    // The reading rhythm the held items were built at.
    double m_heldRhythm = 0;
    std::unordered_map<std::string, RowMemo> m_rowMemos;
    // Prose rows' heights before rounding up, by row key.
    std::unordered_map<std::string, double> m_exactProseHeights;
    // Prose rows' text by the chunks it was made from.
    mutable std::unordered_map<const void *, ProseMemo> m_proseTexts;
    std::unordered_map<std::string, bool> m_messageImageMemo;
    std::string m_settledRowsOf;
    std::vector<SettledRunRow> m_settledRows;
    bool m_builtPaused = false;
    int64_t m_laidTailShape = 0;
};

} // namespace tamb
