/*
 * Derives what one pane's pill shows from the status entry of its document. Store signals and URL
 * changes both lead to refresh(), which compares the entry's key with the last one and restarts
 * the lead-in only when they differ. The entry is never cached: visible() and detail() look it up
 * again, while the key, the elapsed flag and the pending wait are kept between calls. The text
 * helpers are static and depend on nothing but the entry they are given.
 */
#include "language/LSPStatusPill.h"

#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "language/LSPState.h"

namespace tamb {

// Nothing is looked up here, so the key stays "-" until the first refresh().
LSPStatusPillModel::LSPStatusPillModel(std::shared_ptr<LSPState> state, Clock *clock, DispatchQueue *mainQueue)
    : m_state(std::move(state)), m_clock(clock ? clock : &Clock::system()),
      m_mainQueue(mainQueue ? mainQueue : &tamb::mainQueue())
{
    // Each pill holds its own connection, so panes' pills can come and go
    // without leaving anything behind in the store.
    m_storeChanged = m_state->status().changedSignal.connect([this] { refresh(); });
}

LSPStatusPillModel::~LSPStatusPillModel()
{
    // The scheduled callback captures this, so a pending wait must not outlive the model.
    if (m_leadIn) m_leadIn->cancel();
}

void LSPStatusPillModel::setDocumentURL(std::optional<std::string> url)
{
    if (storeIfChanged(m_url, std::move(url))) refresh();
}

std::optional<LSPStatusStore::Entry> LSPStatusPillModel::currentEntry() const
{
    return m_state->statusEntry(m_url);
}

std::string LSPStatusPillModel::taskKey(const std::optional<LSPStatusStore::Entry> &entry)
{
    // Same text as the initial m_key, so a first refresh without an entry starts no lead-in.
    if (!entry) return "-";
    return entry->kindID + "\u00B7" + std::string(LSPStatusStore::phaseName(entry->phase));
}

void LSPStatusPillModel::refresh()
{
    // Store signals raised inside restart() are dropped here; restart() refreshes once itself at
    // the end.
    if (m_restarting) return;
    const std::string key = taskKey(currentEntry());
    // Entries of equal kind and phase share a key. A new log line while starting therefore reaches
    // changed() below but leaves the running wait alone.
    if (key != m_key) {
        m_key = key;
        startLeadIn();
    }
    changed();
}

// The lead-in belongs to one key: a new key cancels the old wait, and
// only a starting server waits at all.
void LSPStatusPillModel::startLeadIn()
{
    if (m_leadIn) m_leadIn->cancel();
    m_leadIn.reset();
    m_loadingElapsed = false;
    const auto entry = currentEntry();
    if (!entry || entry->phase != LSPStatusStore::Phase::Starting) return;
    // When the wait ends the store has not changed, so the callback itself must announce that
    // visible() now turns true.
    m_leadIn = m_clock->schedule(loadingLeadIn, *m_mainQueue, [this] {
        m_leadIn.reset();
        m_loadingElapsed = true;
        changed();
    });
}

bool LSPStatusPillModel::visible() const
{
    const auto entry = currentEntry();
    if (!entry) return false;
    switch (entry->phase) {
    case LSPStatusStore::Phase::Failed: return true;
    case LSPStatusStore::Phase::Ready: return false;
    case LSPStatusStore::Phase::Starting: return m_loadingElapsed;
    }
    return false;
}

void LSPStatusPillModel::toggleDetail()
{
    setShowDetail(!m_showDetail);
}

void LSPStatusPillModel::setShowDetail(bool shown)
{
    if (storeIfChanged(m_showDetail, shown)) changed();
}

void LSPStatusPillModel::changed()
{
    if (m_onChange) m_onChange();
}

// Any entry that hasn't failed reads as starting, which suits the pill because visible() hides
// ready ones. Backticks are stripped from the reason: "run `x`" becomes "run x".
std::string LSPStatusPillModel::tooltip(const LSPStatusStore::Entry &entry)
{
    if (!failed(entry)) return "Starting the " + entry.displayName + " language server\u2026";
    std::string reason;
    if (entry.reason)
        for (char c : *entry.reason)
            if (c != '`') reason += c;
    return entry.displayName + " language server: " + (entry.reason ? reason : std::string("unavailable"));
}

std::string LSPStatusPillModel::statusWord(const LSPStatusStore::Entry &entry)
{
    switch (entry.phase) {
    case LSPStatusStore::Phase::Starting: return "Starting\u2026";
    case LSPStatusStore::Phase::Ready: return "Ready";
    // A partly working server is in the Failed phase too, so it also gets the warning and the
    // Retry title.
    case LSPStatusStore::Phase::Failed: return entry.partial ? "Partial" : "Unavailable";
    }
    return {};
}

std::string LSPStatusPillModel::buttonTitle(const LSPStatusStore::Entry &entry)
{
    return failed(entry) ? "Retry" : "Restart";
}

std::optional<std::string> LSPStatusPillModel::installLine(const LSPStatusStore::Entry &entry)
{
    if (!entry.installCommand) return std::nullopt;
    return "Install it with `" + *entry.installCommand + "`";
}

LSPStatusStore::Entry LSPStatusPillModel::liveEntry(const LSPStatusStore::Entry &snapshot) const
{
    return m_state->status().entry(snapshot.id).value_or(snapshot);
}

LSPStatusPillModel::Detail LSPStatusPillModel::detail(const LSPStatusStore::Entry &snapshot) const
{
    // One lookup feeds all the fields, so they agree with each other. It goes by the snapshot's
    // id, not the current URL, so an open detail keeps to its server when the pane changes
    // document.
    const auto entry = liveEntry(snapshot);
    Detail detail;
    detail.displayName = entry.displayName;
    detail.statusWord = statusWord(entry);
    detail.warning = failed(entry);
    detail.reason = entry.reason;
    detail.installLine = installLine(entry);
    detail.projectLabel = m_state->projectLabel(entry);
    detail.launchTimings = entry.timings;
    detail.log = entry.log;
    detail.buttonTitle = buttonTitle(entry);
    detail.entryID = entry.id;
    return detail;
}

void LSPStatusPillModel::restart(const LSPStatusStore::Entry &snapshot)
{
    // The entry goes and comes back starting within this call: the pill
    // sees only where it ends, so a starting server's pill stays up and a
    // failed one's waits out the lead-in of its new start.
    m_restarting = true;
    m_state->restart(liveEntry(snapshot).id);
    m_restarting = false;
    // Has to follow the reset of the flag, or refresh() would return at once.
    refresh();
}

} // namespace tamb
