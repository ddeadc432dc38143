/*
 * Reads workspace records out of a defaults store, changes them and writes them back as one JSON
 * value. Each change takes the full set from loadAll, edits that copy and hands it to write, which
 * either replaces the cache and schedules a delayed write or, for a store other than the
 * application's, writes on the spot. Readable and partly readable records travel as states, the
 * rest as raw JSON beside them, and encode joins both again, so an edit to one record carries the
 * others along. Decoding also sets a read-failed flag that later blocks sweeps and purges, which
 * is why loading comes before those checks.
 */
#include "workspace/WorkspaceStore.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "workspace/UnsavedBufferStore.h"

namespace tamb {

namespace {

const Logger &logger()
{
    static const Logger instance = makeLogger("workspace");
    return instance;
}

// Stable across runs, so the same unreadable record is set aside once.
uint64_t fnv1a(std::string_view text)
{
    uint64_t hash = 1469598103934665603ull;
    // Going through unsigned char keeps bytes above 127 from being sign-extended before the XOR;
    // the multiplication wraps modulo 2^64, which is well defined for unsigned integers.
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

bool isUntitledKey(const std::string &key)
{
    return key.starts_with(WorkspaceStore::untitledPrefix);
}

} // namespace

WorkspaceStore::WorkspaceStore(DefaultsStore &appStore, Options options)
    : m_appStore(appStore)
    , m_clock(options.clock ? options.clock : &Clock::system())
    , m_writeQueue(options.writeQueue)
    , m_buffers(options.buffers)
    , m_sweepsEnabled(options.sweepsEnabled)
{
    if (!m_writeQueue) {
        m_ownQueue = std::make_unique<SerialQueue>("org.tamb.workspacestore.write");
        m_writeQueue = m_ownQueue.get();
    }
}

WorkspaceStore::~WorkspaceStore()
{
    // Cancel before tearing down the queue, so that a write still waiting for its delay does not
    // start. A queue passed in through the options is not waited for here.
    if (m_writeWork) m_writeWork->cancel();
    m_ownQueue.reset(); // waits for a write already running
}

WorkspaceStore &WorkspaceStore::shared()
{
    // The store is allocated once and never deleted, so its destructor does not run at exit; a
    // change still waiting then reaches the defaults only through flushPendingWrites.
    static WorkspaceStore *store = [] {
        Options options;
        options.buffers = &UnsavedBufferStore::shared();
        options.sweepsEnabled = !appDefaultsIsolated();
        return new WorkspaceStore(appDefaults(), options);
    }();
    return *store;
}

void WorkspaceStore::setTranscriptSweep(std::function<void(const std::set<std::string> &)> sweep)
{
    m_transcriptSweep = std::move(sweep);
}

// The work item is replaced by each new schedule and cleared only by flushPendingWrites, so this
// stays true after the queued write has run, until the next flush.
bool WorkspaceStore::hasPendingWrite() const
{
    return m_writeWork != nullptr;
}

// ---- reading

std::optional<std::string> WorkspaceStore::setAside(DefaultsStore &defaults, const std::string &workspaceKey,
                                                    const JSONValue &raw, const Error &error)
{
    const std::string text = raw.serializePretty();
    // Sixteen hex digits for a 64-bit value plus the terminating zero.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(workspaceKey + '\n' + text)));
    const std::string path = defaults.filePath() + ".workspaceStates-unreadable-" + hash + ".json";
    // The name depends on both key and content, so an existing file already holds this record and
    // is left untouched. A record that changed hashes to another name and gets a file of its own.
    if (readFile(path)) return path; // set aside by an earlier run
    JSONValue::Object document;
    document["workspaceKey"] = JSONValue(workspaceKey);
    document["error"] = JSONValue(error.message);
    document["record"] = raw;
    AtomicWriteOptions options;
    options.newFileMode = 0600; // may hold unsaved text
    const Result<void> written = writeFileAtomically(path, JSONValue(std::move(document)).serializePretty() + "\n", options);
    if (!written) {
        logger().error("Couldn't set aside an unreadable workspace state: " + written.error().message);
        return std::nullopt;
    }
    return path;
}

// Sorts each stored record into one of two maps, never both: states when it decodes or can be
// salvaged, undecoded when it must be carried as raw JSON. Each failure is also appended to
// m_failures. An absent value gives an empty result and counts as no failure.
WorkspaceStore::Loaded WorkspaceStore::decodeStored(DefaultsStore &defaults, const std::optional<JSONValue> &value)
{
    Loaded loaded;
    if (!value) return loaded;

    JSONValue stored = *value;
    // A value kept as JSON text (the data form) reads as the object it holds.
    if (stored.isString()) {
        // Text that does not parse, or parses to something other than an object, stays a string
        // and takes the failure path below.
        if (auto parsed = JSONValue::parseStrict(*stored.asString()); parsed && parsed->isObject()) stored = std::move(*parsed);
    }
    const JSONValue::Object *records = stored.asObject();
    if (!records) {
        const Error error("The stored workspace states are not a JSON object.");
        const auto aside = setAside(defaults, "", stored, error);
        logger().error(error.message + (aside ? " The value was saved to " + *aside + "." : std::string()));
        // The empty key makes failuresToReport return this entry to whichever workspace asks
        // first.
        m_failures.push_back({"", error, aside, false, {}});
        if (isAppStore(defaults)) m_readFailed = true;
        return loaded;
    }
    for (const auto &[workspaceKey, raw] : *records) {
        // A null entry is neither a record nor a failure; it goes into neither map and so
        // disappears with the next write.
        if (raw.isNull()) continue;
        Result<WorkspaceState> decoded = WorkspaceState::fromJSON(raw);
        if (decoded) {
            loaded.states.emplace(workspaceKey, std::move(decoded).value());
            continue;
        }
        const auto aside = setAside(defaults, workspaceKey, raw, decoded.error());
        // Set even when salvage succeeds below: a part that was left out may have named a backup
        // or chat, and a sweep would take that for unreferenced. The flag is not cleared again
        // during the life of the store.
        if (isAppStore(defaults)) m_readFailed = true;
        // What reads of the record is used, once its whole text is safe in
        // the file beside the defaults: the next save replaces the stored
        // record with what the window shows.
        Result<WorkspaceState::Salvaged> salvaged = aside ? WorkspaceState::salvage(raw) : Error("not set aside");
        if (salvaged) {
            std::string parts;
            for (const WorkspaceState::LeftOut &part : salvaged->leftOut)
                parts += (parts.empty() ? "" : "; ") + part.where + " (" + part.why + ")";
            logger().error("Part of the stored state of workspace \"" + workspaceKey + "\" could not be read; the rest is used, the record was saved to " +
                           *aside + ". Left out: " + parts);
            m_failures.push_back({workspaceKey, decoded.error(), aside, true, salvaged->leftOut});
            loaded.states.emplace(workspaceKey, std::move(salvaged->state));
            continue;
        }
        logger().error("Couldn't read the stored state of workspace \"" + workspaceKey + "\"; it is kept as it was" +
                       (aside ? " and saved to " + *aside : std::string()) + ". " + decoded.error().message);
        m_failures.push_back({workspaceKey, decoded.error(), aside, false, {}});
        loaded.undecoded.emplace(workspaceKey, raw);
    }
    return loaded;
}

std::vector<WorkspaceStore::DecodeFailure> WorkspaceStore::failuresToReport(const std::string &workspaceKey)
{
    std::vector<DecodeFailure> report;
    for (size_t index = 0; index < m_failures.size(); ++index) {
        const DecodeFailure &failure = m_failures[index];
        // The index is marked only after the key matches, so another workspace's failure stays
        // available to it. With failures for A, the whole value and B, a call for A returns the
        // first two and a later call for B only the third. Indexes stay valid because m_failures
        // only grows.
        if ((failure.workspaceKey == workspaceKey || failure.workspaceKey.empty()) && m_reported.insert(index).second)
            report.push_back(failure);
    }
    return report;
}

WorkspaceStore::Loaded WorkspaceStore::loadAll(DefaultsStore &defaults)
{
    // Callers get a copy they can edit freely; the cache changes only when write stores the
    // result.
    if (isAppStore(defaults) && m_cached) return *m_cached;
    const std::optional<JSONValue> value = defaults.value(key);
    Loaded loaded = decodeStored(defaults, value);
    // An absent value is not cached, so the defaults are asked again on each read until a value
    // appears or the first save fills the cache.
    if (isAppStore(defaults) && value) m_cached = loaded;
    return loaded;
}

WorkspaceStore::StateMap WorkspaceStore::load(DefaultsStore &defaults)
{
    if (isAppStore(defaults) && m_cached) return m_cached->states;
    return loadAll(defaults).states;
}

WorkspaceState WorkspaceStore::state(const std::string &workspaceKey, DefaultsStore &defaults)
{
    // Looks the record up in place, which avoids copying the whole map for a single workspace.
    if (isAppStore(defaults) && m_cached) {
        const auto found = m_cached->states.find(workspaceKey);
        return found == m_cached->states.end() ? WorkspaceState{} : found->second;
    }
    const StateMap states = load(defaults);
    const auto found = states.find(workspaceKey);
    return found == states.end() ? WorkspaceState{} : found->second;
}

// ---- changing

bool WorkspaceStore::sweepsAllowed(DefaultsStore &defaults) const
{
    // A sweep deletes what no record names: never on the strength of a read
    // that may have missed records.
    return m_sweepsEnabled && isAppStore(defaults) && !m_readFailed && !defaults.loadError();
}

void WorkspaceStore::save(const WorkspaceState &record, const std::string &workspaceKey, DefaultsStore &defaults)
{
    Loaded all = loadAll(defaults);
    WorkspaceState stamped = record;
    stamped.lastSaved = Date::fromReference(m_clock->secondsSinceReferenceDate());
    all.states.insert_or_assign(workspaceKey, std::move(stamped));
    // The new record supersedes raw JSON carried under the same key; without this the key would
    // sit in both maps.
    all.undecoded.erase(workspaceKey);

    // Keys that pruning must spare whatever their age: the record being saved and the untitled
    // workspaces listed as open. Open folder workspaces get no such exemption and compete by date.
    std::set<std::string> keep{workspaceKey};
    for (const auto &open : defaults.stringArray("openWorkspaces").value_or(std::vector<std::string>{}))
        if (isUntitledKey(open)) keep.insert(open);
    // Prune before the sweeps below: they work from the records that remain, so backups and chats
    // named only by a dropped record count as unreferenced.
    all.states = prune(std::move(all.states), keep);

    if (sweepsAllowed(defaults) && !all.states.empty()) {
        if (m_transcriptSweep) m_transcriptSweep(referencedChatIDs(all.states));
        if (m_buffers) m_buffers->sweep(referencedBufferKeys(all.states));
    }
    write(std::move(all), defaults);
}

void WorkspaceStore::remove(const std::string &workspaceKey, DefaultsStore &defaults)
{
    Loaded all = loadAll(defaults);
    const auto found = all.states.find(workspaceKey);
    // The backup keys have to be read from the record before it is erased. A record held only as
    // raw JSON has no decoded tabs to list them from, so it is dropped without touching backups,
    // and an unknown key causes no write.
    if (found != all.states.end()) {
        if (m_buffers)
            for (const auto &bufferKey : referencedBufferKeys(found->second)) m_buffers->remove(bufferKey);
        all.states.erase(found);
    } else if (!all.undecoded.erase(workspaceKey)) {
        return;
    }
    write(std::move(all), defaults);
}

void WorkspaceStore::purgeUntitled(const std::set<std::string> &keep, DefaultsStore &defaults)
{
    // Must come before the check below, since decoding is what sets m_readFailed.
    Loaded all = loadAll(defaults);
    // As with the sweeps: never on the strength of a read that may have
    // missed what names the records.
    if (m_readFailed || defaults.loadError()) return;
    // Keys are collected first because erasing inside the range loop would invalidate its
    // iterator.
    std::vector<std::string> stale;
    for (const auto &[workspaceKey, state] : all.states)
        if (isUntitledKey(workspaceKey) && !keep.count(workspaceKey)) stale.push_back(workspaceKey);
    if (stale.empty()) return;
    for (const auto &workspaceKey : stale) {
        const auto found = all.states.find(workspaceKey);
        if (m_buffers)
            for (const auto &bufferKey : referencedBufferKeys(found->second)) m_buffers->remove(bufferKey);
        all.states.erase(found);
    }
    write(std::move(all), defaults);
}

void WorkspaceStore::write(Loaded all, DefaultsStore &defaults)
{
    if (isAppStore(defaults)) {
        // The cache is replaced at once, so reads see the change while the defaults still wait for
        // the delayed write.
        m_cached = std::move(all);
        scheduleWrite(defaults);
        return;
    }
    defaults.setValue(key, encode(all.states, all.undecoded));
}

// Replaces the waiting write with one that holds the newest cache. With saves at 0, 300, 600 and
// 700 ms the due time moves from 400 to 700 and then to 800 ms: at 600 only 200 ms of the longest
// delay are left, at 700 only 100, so the last save no longer postpones it.
void WorkspaceStore::scheduleWrite(DefaultsStore &defaults)
{
    const Clock::TimePoint now = m_clock->now();
    // A write already under way holds an earlier burst: this save starts the next.
    if (!m_writeWork || (m_writeStarted && m_writeStarted->load())) m_burstStart = now;
    if (m_writeWork) m_writeWork->cancel();
    const Clock::Duration left = m_burstStart + longestWriteDelay - now;
    // The lower bound covers a save that arrives after the limit while the earlier write has not
    // started: the time left is negative then, and the write is scheduled without delay.
    const Clock::Duration delay = std::clamp<Clock::Duration>(left, Clock::Duration::zero(), writeDelay);
    // The queued write gets its own constant copy, so the main thread can go on changing m_cached
    // while the queue encodes.
    auto snapshot = std::make_shared<const Loaded>(*m_cached);
    // Each write has its own flag, shared by its closure and the store. An older write that starts
    // late sets only its own flag and cannot make the newer one look started.
    auto started = std::make_shared<std::atomic<bool>>(false);
    m_writeStarted = started;
    // The closure does not capture the store itself, but it does use the defaults and the backups,
    // which must outlive the write.
    m_writeWork = m_clock->schedule(delay, *m_writeQueue, [snapshot, started, &defaults, buffers = m_buffers] {
        started->store(true);
        // A record may name a backup whose write is still queued: it goes
        // first, so that a crash never leaves a record naming a file that
        // was never written.
        if (buffers) buffers->queue().waitUntilIdleBlocking();
        defaults.setValue(key, encode(snapshot->states, snapshot->undecoded));
    });
}

Result<void> WorkspaceStore::flushPendingWrites()
{
    if (!m_writeWork) return success();
    // Cancelling loses nothing, because the whole cache is written below, including whatever the
    // cancelled write held. If that write has already run, the same records are simply written
    // again.
    m_writeWork->cancel();
    m_writeWork.reset();
    if (!m_cached) return success();
    m_appStore.setValue(key, encode(m_cached->states, m_cached->undecoded));
    return m_appStore.synchronize();
}

// ---- helpers

JSONValue WorkspaceStore::encode(const StateMap &states, const std::map<std::string, JSONValue> &undecoded)
{
    JSONValue::Object object;
    // Raw records go in first, so a decoded state would win if a key were ever in both maps.
    for (const auto &[workspaceKey, raw] : undecoded) object[workspaceKey] = raw;
    for (const auto &[workspaceKey, state] : states) object[workspaceKey] = state.toJSON();
    return JSONValue(std::move(object));
}

// The returned pointers refer into `states` and are valid only as long as that map lives and keeps
// those entries.
std::vector<std::pair<std::string, const WorkspaceState *>> WorkspaceStore::sortedByLastSaved(const StateMap &states)
{
    std::vector<std::pair<std::string, const WorkspaceState *>> pairs;
    pairs.reserve(states.size());
    for (const auto &[workspaceKey, state] : states) pairs.emplace_back(workspaceKey, &state);
    const auto date = [](const WorkspaceState *state) {
        // Negative infinity puts records without a date after every dated one; the stable sort
        // leaves equal dates in the map's key order.
        return state->lastSaved ? state->lastSaved->sinceReferenceDate : -std::numeric_limits<double>::infinity();
    };
    std::stable_sort(pairs.begin(), pairs.end(), [&](const auto &a, const auto &b) { return date(a.second) > date(b.second); });
    return pairs;
}

WorkspaceStore::StateMap WorkspaceStore::prune(StateMap states, const std::set<std::string> &keep)
{
    if (states.size() <= stateLimit) return states;
    std::set<std::string> kept = keep;
    const auto sorted = sortedByLastSaved(states);
    // The newest records are added to the kept keys rather than counted against them, so the
    // result can exceed the limit. Of 32 records, with one of the two oldest in `keep`, 31 remain,
    // or 32 if the other holds unsaved text.
    for (size_t i = 0; i < stateLimit && i < sorted.size(); ++i) kept.insert(sorted[i].first);
    // A record that still holds unsaved text is never dropped for age: its
    // text would be gone with it.
    std::erase_if(states, [&](const auto &entry) {
        return !kept.count(entry.first) && !entry.second.holdsUnsavedText();
    });
    return states;
}

// The transcript sweep relies on this set being complete: a chat counts as referenced through the
// history list, a bookmark or a tab. A new place that stores chat ids has to be added here as
// well.
std::set<std::string> WorkspaceStore::referencedChatIDs(const StateMap &states)
{
    std::set<std::string> ids;
    for (const auto &[workspaceKey, state] : states) {
        for (const auto &summary : state.assistantHistory) ids.insert(summary.conversationID);
        ids.insert(state.assistantBookmarks.begin(), state.assistantBookmarks.end());
        for (const PersistedTab *tab : state.allTabs())
            if (tab->assistantSessionID) ids.insert(*tab->assistantSessionID);
    }
    return ids;
}

std::set<std::string> WorkspaceStore::referencedBufferKeys(const WorkspaceState &state)
{
    std::set<std::string> keys;
    // allTabs covers the older layouts too, so backups named only there still count; tabs mirrored
    // in two lists collapse in the set. Tabs without a backup file contribute nothing.
    for (const PersistedTab *tab : state.allTabs())
        if (tab->unsavedFile) keys.insert(*tab->unsavedFile);
    return keys;
}

std::set<std::string> WorkspaceStore::referencedBufferKeys(const StateMap &states)
{
    std::set<std::string> keys;
    for (const auto &[workspaceKey, state] : states) keys.merge(referencedBufferKeys(state));
    return keys;
}

std::string WorkspaceStore::decodeLabel(size_t bytes)
{
    // Integer division rounds down: 1023 bytes show as 0KB and 2047 as 1KB.
    return "[launch] WorkspaceStore decode (" + std::to_string(bytes / 1024) + "KB)";
}

} // namespace tamb
