#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "language/LSPStatusStore.h"

namespace tamb {

class Clock;
class DispatchQueue;
class LSPState;
class WorkItem;

// What an editor pane's corner pill says about the language server of the
// document it shows: nothing while that server is ready (or there is none),
// a spinner once it has been starting for a moment, a warning while it is
// failed or only partly working. Its detail lists the status entry and
// offers Retry/Restart. Plain model; a view reads it and calls refresh()
// after every change of the store or the pane's document. Main thread.
class LSPStatusPillModel {
public:
    // A server that becomes ready quicker than this never shows a pill.
    static constexpr std::chrono::milliseconds loadingLeadIn{600};

    // `clock` (system clock by default) times the lead-in on `mainQueue`
    // (the main queue by default).
    LSPStatusPillModel(std::shared_ptr<LSPState> state, Clock *clock = nullptr, DispatchQueue *mainQueue = nullptr);
    ~LSPStatusPillModel();
    LSPStatusPillModel(const LSPStatusPillModel &) = delete;
    LSPStatusPillModel &operator=(const LSPStatusPillModel &) = delete;

    // The file the pane shows, if any.
    void setDocumentURL(std::optional<std::string> url);
    const std::optional<std::string> &documentURL() const { return m_url; }
    // Looks the entry up again and restarts the lead-in when its key changed.
    void refresh();

    std::optional<LSPStatusStore::Entry> currentEntry() const;
    // "-" without an entry, else the kind id, a middle dot and the phase.
    std::string taskKey() const { return m_key; }
    bool loadingElapsed() const { return m_loadingElapsed; }
    bool visible() const;

    bool showDetail() const { return m_showDetail; }
    void toggleDetail();
    void setShowDetail(bool shown);

    // Called after every change of what the pill shows.
    void setOnChange(std::function<void()> handler) { m_onChange = std::move(handler); }

    // The detail of the entry the pill showed when it opened: looked up
    // live by id, the snapshot only once the store has dropped it.
    struct Detail {
        std::string displayName;
        std::string statusWord;
        bool warning = false; // the status word in the warning colour
        std::optional<std::string> reason;
        std::optional<std::string> installLine;
        std::optional<std::string> projectLabel;
        std::optional<std::string> launchTimings;
        std::vector<std::string> log;
        std::string buttonTitle;
        std::string entryID; // what the button restarts
    };
    Detail detail(const LSPStatusStore::Entry &snapshot) const;
    // Retry or Restart of the detail's entry.
    void restart(const LSPStatusStore::Entry &snapshot);

    static bool failed(const LSPStatusStore::Entry &entry) { return entry.phase == LSPStatusStore::Phase::Failed; }
    static std::string tooltip(const LSPStatusStore::Entry &entry);
    static std::string statusWord(const LSPStatusStore::Entry &entry);
    static std::string buttonTitle(const LSPStatusStore::Entry &entry);
    // "Install it with `command`" when the entry has a command.
    static std::optional<std::string> installLine(const LSPStatusStore::Entry &entry);
    static std::string taskKey(const std::optional<LSPStatusStore::Entry> &entry);

private:
    void startLeadIn();
    void changed();
    LSPStatusStore::Entry liveEntry(const LSPStatusStore::Entry &snapshot) const;

    std::shared_ptr<LSPState> m_state;
    Clock *m_clock;
    DispatchQueue *m_mainQueue;
    std::optional<std::string> m_url;
    std::string m_key = "-";
    bool m_loadingElapsed = false;
    bool m_showDetail = false;
    bool m_lastVisible = false;
    bool m_restarting = false;
    std::shared_ptr<WorkItem> m_leadIn;
    std::function<void()> m_onChange;
    Connection m_storeChanged;
};

} // namespace tamb
