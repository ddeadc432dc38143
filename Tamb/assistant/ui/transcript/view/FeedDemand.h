#pragma once

#include "assistant/model/TranscriptMode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

namespace tamb {

// What a transcript's next picture must build again: the messages whose
// content changed since the last picture, or everything (a change of the
// message list, the settings or the size), with the settings the last
// picture was built under, and whether a reload is owed on the next turn
// of the event loop (reloads are coalesced into one). Main thread.
class FeedDemand {
public:
    // What the rows were last built under.
    struct Settings {
        double width = 0;
        double bodySize = 0;
        bool dark = false;
        TranscriptMode mode = TranscriptMode::Normal;
        int64_t disclosure = 0;
        size_t messageCount = 0;
        std::string lastMessageID;
        friend bool operator==(const Settings &, const Settings &) = default;
    };

    void reloadAll() { m_full = true; }
    void messageChanged(const std::string &id) { m_dirty.insert(id); }
    bool full() const { return m_full; }
    // Nothing changed since the last picture.
    bool nothingChanged() const { return !m_full && m_dirty.empty(); }
    // Only messages changed (some did), and whether `lastID` is the only one.
    bool onlyMessagesChanged() const { return !m_full && !m_dirty.empty(); }
    bool onlyChanged(const std::string &lastID) const;
    bool sameSettings(const Settings &settings) const { return settings == m_settings; }

    // A full picture was built under `settings`.
    void pictured(Settings settings);
    // The live message's rows were refreshed in place.
    void refreshedInPlace() { m_dirty.clear(); }

    // Whether this asks for the coalesced reload anew; the reload lowers it.
    bool schedule();
    bool scheduled() const { return m_scheduled; }
    void reloadRuns() { m_scheduled = false; }

private:
    std::unordered_set<std::string> m_dirty;
    bool m_full = true;
    Settings m_settings;
    bool m_scheduled = false;
};

} // namespace tamb
