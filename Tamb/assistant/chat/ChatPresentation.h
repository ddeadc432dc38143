#pragma once

#include <functional>
#include <set>
#include <vector>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "assistant/chat/ChatRecords.h"
#include "assistant/chat/ComposerFocus.h"
#include "assistant/ui/composer/ComposerDrop.h"
#include "assistant/ui/transcript/GroupSlot.h"
#include "foundation/JSONValue.h"

namespace tamb {

// What the views that show a chat measured and placed, and the hooks a
// mounted view leaves for the chat to call: row heights, frames, the lifted
// status marks. None of it is the conversation; the chat holds one by value,
// so it lives exactly as long as the chat and outlives any view that mounts
// on it. A view that unmounts leaves its hooks installed until the next view
// replaces them, as it always did. Main thread only.
class ChatPresentation {
public:
    // The transcript view's measured heights under one key.
    struct RowHeights {
        std::string key;
        std::map<std::string, double> heights;
    };
    // One column of heights with the render signatures they belong to.
    struct HeightColumn {
        std::string key;
        // Hashed: a long chat's column holds a height per row.
        std::unordered_map<std::string, double> heights;
        std::unordered_map<std::string, std::string> signatures;
    };

    // The transcript's count of display blocks per message (by message id),
    // under the rendering signature it was taken with.
    struct BlockCount {
        std::string signature;
        int count = 0;
        // The message's foldable places, once the transcript listed them.
        std::optional<std::vector<GroupSlot>> slots;
        friend bool operator==(const BlockCount &, const BlockCount &) = default;
    };

    // The key the transcript's heights were measured under.
    std::string &transcriptRowHeightKey() { return m_transcriptRowHeightKey; }
    const std::string &transcriptRowHeightKey() const { return m_transcriptRowHeightKey; }
    // The set measured under the previous key.
    std::optional<RowHeights> &transcriptRowHeightsPrev() { return m_transcriptRowHeightsPrev; }
    std::optional<HeightColumn> &transcriptHeightColumn() { return m_transcriptHeightColumn; }
    const std::optional<HeightColumn> &transcriptHeightColumn() const { return m_transcriptHeightColumn; }
    // Measured transcript row heights; a queued row's under "q" and its id
    // in upper case.
    std::map<std::string, double> &transcriptRowHeights() { return m_transcriptRowHeights; }
    const std::map<std::string, double> &transcriptRowHeights() const { return m_transcriptRowHeights; }
    std::optional<double> &composerBandHeight() { return m_composerBandHeight; }
    ChatRect &floatingPillsFrame() { return m_floatingPillsFrame; }
    const ChatRect &floatingPillsFrame() const { return m_floatingPillsFrame; }

    // The status mark above the composer, and its stats, lifted off their
    // row. The setters say whether the value changed.
    bool statusGlyphLifted() const { return m_statusGlyphLifted; }
    bool setStatusGlyphLifted(bool lifted) { return replace(m_statusGlyphLifted, lifted); }
    bool statusStatsLifted() const { return m_statusStatsLifted; }
    bool setStatusStatsLifted(bool lifted) { return replace(m_statusStatsLifted, lifted); }
    // Where the composer draws the queued row being dragged.
    const ChatRect &queuedDragFrame() const { return m_queuedDragFrame; }
    bool setQueuedDragFrame(ChatRect frame) { return replace(m_queuedDragFrame, frame); }

    // Where the transcript is scrolled, as the chat saves it.
    SavedScroll &savedScroll() { return m_savedScroll; }
    const SavedScroll &savedScroll() const { return m_savedScroll; }
    std::map<std::string, BlockCount> &blockCounts() { return m_blockCounts; }
    const std::map<std::string, BlockCount> &blockCounts() const { return m_blockCounts; }
    // User bubbles the reader unfolded, by message id; the setter says
    // whether the set changed.
    const std::set<std::string> &expandedUserBubbles() const { return m_expandedUserBubbles; }
    bool setExpandedUserBubbles(std::set<std::string> ids) { return replace(m_expandedUserBubbles, std::move(ids)); }
    // What a drag hovering over the chat's pane would do in its composer.
    const std::optional<ComposerDrop> &composerDrop() const { return m_composerDrop; }
    bool setComposerDrop(std::optional<ComposerDrop> drop) { return replace(m_composerDrop, std::move(drop)); }
    // The composer's selection (UTF-16 range).
    ChatRange &composerSelection() { return m_composerSelection; }
    const ChatRange &composerSelection() const { return m_composerSelection; }
    // Whether the background pill is unfolded (not observed).
    bool &backgroundPillExpanded() { return m_backgroundPillExpanded; }

    // Who gives the chat's composer the keyboard.
    ComposerFocus &composerFocus() { return m_composerFocus; }
    const ComposerFocus &composerFocus() const { return m_composerFocus; }

    // Installed by the transcript view: its state for a diagnostic report.
    std::function<JSONValue()> &transcriptDiagnostics() { return m_transcriptDiagnostics; }
    const std::function<JSONValue()> &transcriptDiagnostics() const { return m_transcriptDiagnostics; }
    // Installed by the view that draws the lifted status mark.
    std::function<void()> &placeStatusGlyph() { return m_placeStatusGlyph; }
    // Installed by the transcript view: where it is scrolled now.
    std::function<std::optional<SavedScroll>()> &currentScrollPlace() { return m_currentScrollPlace; }
    const std::function<std::optional<SavedScroll>()> &currentScrollPlace() const { return m_currentScrollPlace; }

private:
    template<class T> static bool replace(T &storage, T value)
    {
        const bool changed = !(storage == value);
        storage = std::move(value);
        return changed;
    }

    std::string m_transcriptRowHeightKey;
    std::optional<RowHeights> m_transcriptRowHeightsPrev;
    std::optional<HeightColumn> m_transcriptHeightColumn;
    std::map<std::string, double> m_transcriptRowHeights;
    std::optional<double> m_composerBandHeight;
    ChatRect m_floatingPillsFrame;
    bool m_statusGlyphLifted = false;
    bool m_statusStatsLifted = false;
    ChatRect m_queuedDragFrame;
    std::function<JSONValue()> m_transcriptDiagnostics;
    std::function<void()> m_placeStatusGlyph;
    std::function<std::optional<SavedScroll>()> m_currentScrollPlace;
    ComposerFocus m_composerFocus;
    SavedScroll m_savedScroll;
    std::map<std::string, BlockCount> m_blockCounts;
    std::set<std::string> m_expandedUserBubbles;
    std::optional<ComposerDrop> m_composerDrop;
    ChatRange m_composerSelection;
    bool m_backgroundPillExpanded = false;
};

} // namespace tamb
