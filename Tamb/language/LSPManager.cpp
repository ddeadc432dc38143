/*
 * Keeps language servers running for the projects behind open files and tells each server what
 * happens to their text. Opening a document finds or makes a handle, keyed by server kind and
 * project root, and records the text as the last one sent. Later edits wait out a debounce, are
 * compared with that recorded text and go out only if they differ; some are read and compared on a
 * worker queue first. A document may be served by the language server, by the tsserver bridge or
 * by both. Handles left without documents are retired by a timed sweep or by a cap counted across
 * all live states.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <sys/stat.h>

#include "foundation/Clock.h"
#include "foundation/ChangedField.h"
#include "foundation/Dispatch.h"
#include "foundation/Graphemes.h"
#include "language/LSPState.h"
#include "language/ProjectWalk.h"
#include "language/TSServerConnection.h"
#include "foundation/SharedCache.h"

namespace tamb {

namespace {

// Every manager of the process, for the cap across windows. Main thread only.
std::vector<std::weak_ptr<LSPState>> &instances()
{
    // Weak references, so being listed does not keep a state alive; expired entries stay until
    // liveInstances prunes them.
    static std::vector<std::weak_ptr<LSPState>> list;
    return list;
}

// Drops expired entries and returns strong references, so no state in the result can be destroyed
// while the caller walks it.
std::vector<std::shared_ptr<LSPState>> liveInstances()
{
    auto &list = instances();
    std::vector<std::shared_ptr<LSPState>> live;
    // The predicate does two jobs: returning true removes a dead entry, and a live one is
    // collected before false keeps it in the list.
    std::erase_if(list, [&](const std::weak_ptr<LSPState> &weak) {
        auto state = weak.lock();
        if (!state) return true;
        live.push_back(std::move(state));
        return false;
    });
    return live;
}

// Empty means nothing was overridden and the environment decides.
std::optional<bool> &spawnsOverride()
{
    static std::optional<bool> value;
    return value;
}

// More characters than the cap; counting graphemes only when the bytes
// alone cannot settle it keeps typing in large documents cheap.
bool exceedsDocumentCap(const std::string &text)
{
    // A grapheme takes at least one byte, so a text whose byte size is within the cap cannot
    // exceed it and is never counted.
    return text.size() > LSPState::maxDocumentChars && graphemeCount(text) > int64_t(LSPState::maxDocumentChars);
}

// The lookup ignores the case of the extension, and an extension the kind does not list is
// announced as plaintext.
std::string languageID(const LSPServerKind &kind, const std::string &path)
{
    const auto found = kind.languageIDs.find(lowercasedPathExtension(path));
    return found == kind.languageIDs.end() ? "plaintext" : found->second;
}

} // namespace

// Gives each step as milliseconds since the spawn began, not since the step before. With
// spawnStart at 10.0 and processRunning at 10.25 the text holds "spawn=250". Steps not reached are
// left out, so a launch that has just begun gives an empty string, while one never begun gives no
// value.
std::optional<std::string> LSPState::LaunchTimings::summary() const
{
    if (!spawnStart) return std::nullopt;
    const std::pair<const char *, const std::optional<double> *> steps[] = {
        {"resolve=", &serverResolved}, {"bridge=", &bridgeRunning},   {"spawn=", &processRunning},
        {"init-sent=", &initializeSent}, {"ready=", &initializeReply}, {"first-diag=", &firstDiagnostic},
    };
    std::string text;
    for (const auto &[label, time] : steps) {
        if (!*time) continue;
        char milliseconds[32];
        std::snprintf(milliseconds, sizeof milliseconds, "%.0f", (**time - *spawnStart) * 1000);
        if (!text.empty()) text += ' ';
        text += label;
        text += milliseconds;
    }
    return text;
}

// Hands out shared ownership because the timers and worker jobs take weak_from_this, and registers
// the state so that the cap counts its handles.
std::shared_ptr<LSPState> LSPState::create(Clock *clock, DispatchQueue *launchQueue)
{
    std::shared_ptr<LSPState> state(new LSPState(clock, launchQueue));
    instances().push_back(state);
    return state;
}

LSPState::LSPState(Clock *clock, DispatchQueue *launchQueue)
    : m_clock(clock ? clock : &Clock::system()), m_launchQueue(launchQueue ? launchQueue : &subprocessQueue())
{
}

LSPState::~LSPState()
{
    // Servers must not outlive their window. Its tabs may be gone already,
    // so they are not asked for.
    tabsForURL = nullptr;
    for (auto &[key, handle] : m_handles) stopServer(*handle);
}

// An override wins over the environment. The variable is read once per process, and any non-empty
// value turns servers off, so "0" does too; an empty value counts as unset.
bool LSPState::spawnsServers()
{
    if (spawnsOverride()) return *spawnsOverride();
    static const bool spawns = [] {
        const char *value = std::getenv("TAMB_NO_LANGUAGE_SERVERS");
        return !value || !*value;
    }();
    return spawns;
}

void LSPState::setSpawnsServers(bool spawns)
{
    spawnsOverride() = spawns;
}

double LSPState::now() const
{
    return m_clock->secondsSinceReferenceDate();
}

// A path cannot contain a NUL, so kind and root cannot run into each other. The separator is built
// with a count because a "\0" literal would be appended as an empty string.
std::string LSPState::handleKey(const std::string &kindID, const std::string &projectRoot)
{
    return kindID + std::string(1, '\0') + standardizedPath(projectRoot);
}

// Identifies a document by its canonical path, so a file reached through a symbolic link and by
// its real path is tracked once. A kept result is used only while device and inode still match.
std::string LSPState::documentKey(const std::string &url)
{
    // Asked several times a key (the change, the completion, the
    // diagnostics): the path resolved once is kept while the path still
    // names the same file, which one stat tells, where resolving it again
    // reads every part of it.
    struct Resolved {
        dev_t device = 0;
        ino_t inode = 0;
        std::string key;
    };
    static SharedCache<Resolved> resolved(4096);
    struct stat named {};
    // stat follows links, so a link pointed at another file shows a different inode and the kept
    // key is passed over.
    const bool exists = ::stat(url.c_str(), &named) == 0;
    if (exists)
        if (std::optional<Resolved> found = resolved.find(
                url, [&](const Resolved &kept) { return kept.device == named.st_dev && kept.inode == named.st_ino; }))
            return found->key;
    std::error_code error;
    const auto canonical = std::filesystem::canonical(url, error);
    // A path that cannot be resolved, such as a file not yet on disk, is only standardized. The
    // result is not stored, so the next call tries to resolve it again.
    if (error) return standardizedPath(url);
    std::string key = canonical.string();
    if (exists) resolved.store(url, Resolved{named.st_dev, named.st_ino, key});
    return key;
}

std::string LSPState::documentURI(const std::string &path)
{
    std::string uri = folderURI(standardizedPath(path));
    if (uri.size() > 8 && uri.back() == '/') uri.pop_back();
    return uri;
}

// File names that mark a project's root. Every ecosystem other than Ruby gets the JavaScript set.
std::vector<std::string> LSPState::projectMarkers(LSPServerKind::Ecosystem ecosystem)
{
    if (ecosystem == LSPServerKind::Ecosystem::Ruby) return {"Gemfile", ".rubocop.yml"};
    return {"package.json", "tsconfig.json", "jsconfig.json"};
}

// Compares columns only within the same line. Equal positions give false both ways, as the
// standard sorting algorithms require.
bool LSPState::precedes(const Diagnostic &a, const Diagnostic &b)
{
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}

void LSPState::sortByPosition(std::vector<Diagnostic> &diagnostics)
{
    // A list already in order is left alone after one pass. Otherwise the stable sort keeps
    // diagnostics at the same position in the order they had.
    if (std::is_sorted(diagnostics.begin(), diagnostics.end(), precedes)) return;
    std::stable_sort(diagnostics.begin(), diagnostics.end(), precedes);
}

// ---- Handles ----

std::shared_ptr<LSPState::Handle> LSPState::handleFor(const LSPServerKind &kind, const std::string &url)
{
    // The root is part of the key, so files of one kind in two projects get a handle each, and
    // files of one project share one.
    const std::string projectRoot = projectRootForFile(url, projectMarkers(kind.ecosystem), m_root);
    const std::string key = handleKey(kind.id, projectRoot);
    if (auto found = m_handles.find(key); found != m_handles.end()) {
        found->second->lastUsed = now();
        return found->second;
    }
    // Must come before the insertion: it makes room for one more, and the new handle, which has no
    // documents yet, would itself count as idle.
    enforceHandleCap(maxHandles);
    auto handle = std::make_shared<Handle>(kind, projectRoot);
    handle->lastUsed = now();
    m_handles[key] = handle;
    scheduleIdleSweep();
    return handle;
}

std::shared_ptr<LSPState::Handle> LSPState::trackingHandle(const std::string &url) const
{
    // Asked on every key: with no server running, the path is not resolved.
    if (m_handles.empty()) return nullptr;
    const std::string docKey = documentKey(url);
    // The handle the file would normally get is tried first, which settles the usual case without
    // a scan.
    if (const auto kind = LSPServerKind::forURL(url)) {
        const std::string key = handleKey(kind->id, projectRootForFile(url, projectMarkers(kind->ecosystem), m_root));
        if (auto found = m_handles.find(key); found != m_handles.end() && found->second->docs.contains(docKey))
            return found->second;
    }
    // A document can sit on another handle than its kind suggests, as when a TypeScript file fell
    // back to the Glint handle, so all are searched before giving up.
    for (const auto &[key, handle] : m_handles)
        if (handle->docs.contains(docKey)) return handle;
    return nullptr;
}

// Reports the document's own kind rather than the handle's; the two differ for a TypeScript file
// tracked by the Glint handle.
std::optional<LSPServerKind> LSPState::trackedKind(const std::string &url) const
{
    const auto handle = trackingHandle(url);
    if (!handle) return std::nullopt;
    if (auto doc = handle->docs.find(documentKey(url)); doc != handle->docs.end()) return doc->second.kind;
    return handle->kind;
}

// Retires the least recently used handles that have no documents, whichever window owns them.
// Handles with documents are not touched, so the total can stay at or above max when too few are
// idle.
void LSPState::enforceHandleCap(size_t max)
{
    const auto live = liveInstances();
    size_t total = 0;
    for (const auto &state : live) total += state->m_handles.size();
    if (total < max) return;
    // Each handle is paired with its owner, because retire has to erase it from the map of the
    // state that holds it.
    std::vector<std::pair<std::shared_ptr<LSPState>, std::shared_ptr<Handle>>> idle;
    for (const auto &state : live)
        for (const auto &[key, handle] : state->m_handles)
            if (handle->docs.empty()) idle.emplace_back(state, handle);
    std::stable_sort(idle.begin(), idle.end(), [](const auto &a, const auto &b) { return a.second->lastUsed < b.second->lastUsed; });
    // The extra one is the place for the handle about to be added: with max 8 and a total of 9,
    // two go, leaving 7 and then 8. The subtraction cannot wrap, since totals below max have
    // already returned.
    const size_t count = std::min(idle.size(), total - max + 1);
    const std::string reason = std::to_string(total) + " servers up across " + std::to_string(live.size()) + " window(s)";
    for (size_t index = 0; index < count; ++index) idle[index].first->retire(idle[index].second, reason);
}

void LSPState::scheduleIdleSweep()
{
    // One sweep is pending at a time. The flag is cleared by sweepIdleHandles, which decides
    // whether another is needed.
    if (m_idleSweepScheduled) return;
    m_idleSweepScheduled = true;
    std::weak_ptr<LSPState> weak = weak_from_this();
    m_idleSweep = mainQueue().asyncAfter(
        idleSweepInterval,
        [weak] {
            if (auto self = weak.lock()) self->sweepIdleHandles(idleTTL);
        },
        m_clock);
}

void LSPState::sweepIdleHandles(std::chrono::milliseconds ttl)
{
    // Cleared first, or the scheduleIdleSweep call at the end would see a sweep still pending and
    // do nothing.
    m_idleSweepScheduled = false;
    const double current = now();
    const double ttlSeconds = std::chrono::duration<double>(ttl).count();
    // retire erases from m_handles, so the loop walks a copy; the copy also keeps each handle
    // alive while it is being retired.
    const auto snapshot = m_handles;
    for (const auto &[key, handle] : snapshot) {
        // An unavailable handle is kept, because once it was gone handleFor would make a fresh one
        // for the next file opened in that project.
        if (!handle->docs.empty() || handle->unavailable) continue;
        // The age must exceed the limit. At time 1000 with a limit of 600 seconds, a handle last
        // used at 399 goes and one used at 400 stays.
        if (current - ttlSeconds > handle->lastUsed)
            retire(handle, "nothing open for " + std::to_string(std::chrono::duration_cast<std::chrono::minutes>(ttl).count()) + "m");
    }
    for (const auto &[key, handle] : m_handles)
        if (handle->docs.empty() && !handle->unavailable) {
            // Runs again only while an idle handle remains. With none left the timer rests until a
            // handle is made or loses its last document.
            scheduleIdleSweep();
            break;
        }
}

// The caller must hold its own reference to the handle: passing the map's element would leave this
// parameter dangling after the erase.
void LSPState::retire(const std::shared_ptr<Handle> &handle, const std::string &reason)
{
    lspLog("retiring idle " + handle->kind.id + " for " + handle->projectRoot + " — " + reason);
    stopServer(*handle);
    const std::string key = handleKey(handle->kind.id, handle->projectRoot);
    // Erases only if the key still leads to this very handle, so another one stored under the same
    // key is not lost.
    if (auto found = m_handles.find(key); found != m_handles.end() && found->second == handle) m_handles.erase(found);
    m_status.remove(key);
}

// Empties the handle and ends its processes but leaves it in m_handles; removing it is up to the
// caller. Sends that run afterwards find no connection and do nothing.
void LSPState::stopServer(Handle &handle)
{
    clearServerDiagnostics(handle);
    for (const auto &[docKey, doc] : handle.docs) cancelDebounce(docKey);
    handle.docs.clear();
    handle.channelDiags.clear();
    handle.ready = false;
    handle.sendQueue.clear();
    handle.onHandshakeEnded = nullptr;
    // Taken out of the handle before it is closed, so code reached during the close finds no
    // bridge there.
    if (auto bridge = std::move(handle.tsserver)) {
        handle.tsserver = nullptr;
        // A stop is no failure: the bridge's end must not be reported.
        bridge->clearEventAndCloseHandlers();
        bridge->close();
    }
    // The handlers go before the shutdown so that this end is not taken for a failure. The delayed
    // close holds the connection itself, which keeps it alive until then even if the handle is
    // already gone.
    if (auto connection = std::move(handle.connection)) {
        handle.connection = nullptr;
        connection->setOnNotification(nullptr);
        connection->setOnClosed(nullptr);
        connection->shutdown(shutdownTimeout);
        // However the polite shutdown fares, the server's input is closed
        // soon (and it is signalled later if it lingers).
        mainQueue().asyncAfter(stopCloseDelay, [connection] { connection->close(); }, m_clock);
    }
}

// Standardized before the comparison, so another spelling of the same folder does not stop the
// servers. A real change stops them all, because project roots, and with them the handle keys, are
// worked out from m_root.
void LSPState::setRoot(const std::optional<std::string> &root)
{
    const std::optional<std::string> standard = root ? std::optional(standardizedPath(*root)) : std::nullopt;
    if (storeIfChanged(m_root, standard)) shutdownAll();
}

void LSPState::shutdownAll()
{
    for (auto &[key, item] : m_changeDebounce) item->cancel();
    m_changeDebounce.clear();
    for (auto &[key, handle] : m_handles) stopServer(*handle);
    m_handles.clear();
    m_status.setEntries({});
}

// ---- Documents ----

void LSPState::openDocument(const std::string &url, const std::string &text)
{
    openDocument(url, std::make_shared<const std::string>(text));
}

// Tracks the document on its handle and announces it, or sends a change if it is already tracked.
// Files with no matching server kind, and a null text, are ignored.
void LSPState::openDocument(const std::string &url, std::shared_ptr<const std::string> shared)
{
    const auto kind = LSPServerKind::forURL(url);
    if (!kind || !shared) return;
    const std::string &text = *shared;
    if (exceedsDocumentCap(text)) {
        // A document that has grown past the cap may still be tracked with its earlier text, so it
        // is closed rather than just skipped.
        closeDocument(url);
        return;
    }
    auto handle = handleFor(*kind, url);
    ensureStarted(handle, url);
    // Only a failed start ends here. A handle without a connection that is not marked unavailable
    // goes on, and the document is tracked on it.
    if (!handle->connection && handle->unavailable) {
        if (kind->id != LSPServerKind::typescript().id) return;
        // A TypeScript file whose own server failed is served by the Glint
        // handle's bridge tsserver, when there is one or it is starting.
        handle = handleFor(LSPServerKind::glint(), url);
        ensureStarted(handle, url);
        if (!handle->tsserver && !handle->spawning) return;
    }
    const std::string docKey = documentKey(url);
    if (handle->docs.contains(docKey)) {
        sendChange(handle, url, shared);
        return;
    }
    // Stored before anything is sent, because sendDidOpen reads the version and text from this
    // entry.
    handle->docs[docKey] = TrackedDoc{1, shared, *kind, url, 0, 0, {}};
    // A document of another kind than the handle's is left to the bridge alone, so the language
    // server is not told of it.
    if (handle->kind.id == kind->id) {
        sendDidOpen(handle, docKey);
        requestPullDiagnostics(handle, url);
    }
    // A document tracked while the bridge is starting is opened on it when
    // the bridge is primed.
    bridgeOpen(handle, docKey, text);
}

void LSPState::closeDocument(const std::string &url)
{
    const auto handle = trackingHandle(url);
    if (!handle) return;
    const std::string docKey = documentKey(url);
    const auto found = handle->docs.find(docKey);
    if (found == handle->docs.end()) return;
    // Moved out before the erase because its kind and URL are still needed for the close message.
    const TrackedDoc doc = std::move(found->second);
    handle->docs.erase(found);
    cancelDebounce(docKey);
    // With its generation gone, a read still on the worker finds nothing to match while the
    // document stays closed, and its text is dropped.
    m_changeReads.erase(docKey);
    if (doc.kind.id == handle->kind.id) sendDidClose(handle, documentURI(doc.url));
    handle->channelDiags.erase(docKey);
    bridgeClose(handle, docKey);
    if (handle->docs.empty()) {
        // The idle time is counted from the last close, not from when the document was opened.
        handle->lastUsed = now();
        scheduleIdleSweep();
    }
}

void LSPState::cancelDebounce(const std::string &docKey)
{
    if (auto found = m_changeDebounce.find(docKey); found != m_changeDebounce.end()) {
        found->second->cancel();
        m_changeDebounce.erase(found);
    }
}

void LSPState::documentChanged(const std::string &url, const std::string &text)
{
    documentChanged(url, [text]() -> std::optional<std::string> { return text; });
}

// Replaces any change still waiting for this document and runs due once edits have paused for the
// delay. The weak references let the window or the handle go in the meantime, and then due is not
// run.
void LSPState::debounceChange(const std::string &url, std::function<void(LSPState &, const std::shared_ptr<Handle> &)> due)
{
    const auto handle = trackingHandle(url);
    if (!handle) return;
    // One pending change per document: a window-wide slot would let an edit
    // of one file drop another file's change and leave its server on stale
    // text.
    const std::string docKey = documentKey(url);
    cancelDebounce(docKey);
    std::weak_ptr<LSPState> weakSelf = weak_from_this();
    std::weak_ptr<Handle> weakHandle = handle;
    m_changeDebounce[docKey] = mainQueue().asyncAfter(
        changeDebounceDelay,
        [weakSelf, weakHandle, due = std::move(due), docKey] {
            const auto self = weakSelf.lock();
            const auto handle = weakHandle.lock();
            if (!self || !handle) return;
            // Removed before due runs, since due may close the document and would otherwise cancel
            // the item that is just executing.
            self->m_changeDebounce.erase(docKey);
            due(*self, handle);
        },
        m_clock);
}

// The text is asked for when the delay has passed, not at each edit, so a burst of edits produces
// one text. A missing function or an empty result sends nothing.
void LSPState::documentChanged(const std::string &url, std::function<std::optional<std::string>()> text)
{
    debounceChange(url, [url, text = std::move(text)](LSPState &self, const std::shared_ptr<Handle> &handle) {
        if (const std::optional<std::string> current = text ? text() : std::nullopt) self.sendChange(handle, url, *current);
    });
}

// Only the reader is fetched on the main queue once the delay ends; sendReadChange runs it on the
// worker.
void LSPState::documentChangedLater(const std::string &url, std::function<std::optional<TextReader>()> reader)
{
    debounceChange(url, [url, reader = std::move(reader)](LSPState &self, const std::shared_ptr<Handle> &handle) {
        std::optional<TextReader> read = reader ? reader() : std::nullopt;
        if (read && *read) self.sendReadChange(handle, url, std::move(*read), {});
    });
}

// Sends the reader's text if it differs from the last one sent, then calls then. That call is made
// even if nothing differed or the result came too late, but not once the window or handle is gone.
// For an untracked document it happens at once, within this call.
void LSPState::sendReadChange(const std::shared_ptr<Handle> &handle, const std::string &url, TextReader read,
                              std::function<void(LSPState &, const std::shared_ptr<Handle> &)> then)
{
    const std::string docKey = documentKey(url);
    const auto found = handle->docs.find(docKey);
    if (!read || found == handle->docs.end()) {
        if (then) then(*this, handle);
        return;
    }
    // Numbers the read so that an outdated result can be told. If this read gets 4 and sendChange
    // or a newer read then raises the count to 5, the result for 4 is not sent.
    const uint64_t generation = ++m_changeReads[docKey];
    // The text is written out, capped and compared on the worker; the main
    // thread sends only what differs.
    computeQueue().async([weakSelf = weak_from_this(), weakHandle = std::weak_ptr<Handle>(handle), url, docKey, generation,
                          read = std::move(read), sent = found->second.lastSentText, then = std::move(then),
                          main = mainQueue().handle()]() mutable {
        std::shared_ptr<const std::string> text = read();
        const bool differs = text && *text != *sent;
        if (!differs && !then) return;
        const bool tooLarge = differs && exceedsDocumentCap(*text);
        DispatchQueue::asyncIfAlive(main, [weakSelf, weakHandle, url, docKey, generation, differs, tooLarge, text = std::move(text),
                                           then = std::move(then)] {
            const auto self = weakSelf.lock();
            const auto handle = weakHandle.lock();
            if (!self || !handle) return;
            const auto current = self->m_changeReads.find(docKey);
            // A matching generation also means that no other text was sent meanwhile, so the
            // worker's comparison still holds and sendChange may be told to skip its own checks.
            if (differs && current != self->m_changeReads.end() && current->second == generation) {
                if (tooLarge) self->closeDocument(url);
                else self->sendChange(handle, url, text, true);
            }
            if (then) then(*self, handle);
        });
    });
}

void LSPState::documentSaved(const std::string &url, const std::string &text)
{
    documentSaved(url, std::make_shared<const std::string>(text));
}

void LSPState::documentSaved(const std::string &url, std::shared_ptr<const std::string> text)
{
    const auto handle = trackingHandle(url);
    if (!handle) return;
    const std::string docKey = documentKey(url);
    // The saved text goes out right now, so the change still waiting is no longer needed.
    cancelDebounce(docKey);
    sendChange(handle, url, std::move(text));
    // Looked up again because sendChange closes a document that is over the cap.
    const auto found = handle->docs.find(docKey);
    if (found == handle->docs.end() || found->second.kind.id != handle->kind.id) return;
    const std::string uri = documentURI(found->second.url);
    std::weak_ptr<Handle> weakHandle = handle;
    handle->submit([weakHandle, uri] {
        const auto handle = weakHandle.lock();
        if (!handle || !handle->connection) return;
        handle->connection->notify("textDocument/didSave", JSONValue::object({{"textDocument", JSONValue::object({{"uri", uri}})}}));
    });
    // Asked for even if the saved text equals the last one sent, a case in which sendChange
    // returns before refreshing.
    refreshPullDiagnostics(handle, url);
}

void LSPState::sendChange(const std::shared_ptr<Handle> &handle, const std::string &url, const std::string &text)
{
    sendChange(handle, url, std::make_shared<const std::string>(text));
}

// Records the text as last sent and passes it to whichever servers follow the document. Passing
// differs as true skips the cap and the comparison, so the caller must have done both.
void LSPState::sendChange(const std::shared_ptr<Handle> &handle, const std::string &url, std::shared_ptr<const std::string> shared,
                          bool differs)
{
    if (!shared) return;
    if (!differs && exceedsDocumentCap(*shared)) {
        closeDocument(url);
        return;
    }
    const auto found = handle->docs.find(documentKey(url));
    if (found == handle->docs.end()) return;
    // A read under way on a worker is older than this text.
    ++m_changeReads[found->first];
    // The pointers are compared first, which spares comparing the bytes when the very same text
    // comes back.
    if (!differs && (found->second.lastSentText == shared || *found->second.lastSentText == *shared)) return;
    TrackedDoc &doc = found->second;
    // The protocol wants the version to rise with each change; a document opened as 1 sends its
    // first change as 2.
    doc.version += 1;
    // The former text is kept because bridgeChange is given both the old and the new one.
    const std::shared_ptr<const std::string> old = std::exchange(doc.lastSentText, shared);
    const std::string &oldText = *old;
    const std::string &text = *shared;
    if (doc.kind.id != handle->kind.id) {
        bridgeChange(handle, found->first, oldText, text);
        return;
    }
    const std::string docKey = found->first;
    const std::string uri = documentURI(doc.url);
    const int64_t version = doc.version;
    std::weak_ptr<Handle> weakHandle = handle;
    // Version and text are captured now, so a message that runs later still carries the pair
    // belonging to this change. A content change without a range replaces the whole document.
    handle->submit([weakHandle, uri, version, shared] {
        const auto handle = weakHandle.lock();
        if (!handle || !handle->connection) return;
        handle->connection->notify(
            "textDocument/didChange",
            JSONValue::object({{"textDocument", JSONValue::object({{"uri", uri}, {"version", version}})},
                               {"contentChanges", JSONValue::array({JSONValue::object({{"text", *shared}})})}}));
    });
    refreshPullDiagnostics(handle, url);
    bridgeChange(handle, docKey, oldText, text);
}

// The document must already be tracked, or at throws. The message is built here and not when it
// runs, so an edit made in between follows as its own change with a higher version.
void LSPState::sendDidOpen(const std::shared_ptr<Handle> &handle, const std::string &docKey)
{
    const TrackedDoc &doc = handle->docs.at(docKey);
    JSONValue params = JSONValue::object({{"textDocument", JSONValue::object({{"uri", documentURI(doc.url)},
                                                                                {"languageId", languageID(doc.kind, doc.url)},
                                                                                {"version", doc.version},
                                                                                {"text", *doc.lastSentText}})}});
    std::weak_ptr<Handle> weakHandle = handle;
    handle->submit([weakHandle, params = std::move(params)] {
        const auto handle = weakHandle.lock();
        if (!handle || !handle->connection) return;
        handle->connection->notify("textDocument/didOpen", params);
    });
}

// Takes the URI instead of a document key because closeDocument has already erased the entry.
void LSPState::sendDidClose(const std::shared_ptr<Handle> &handle, const std::string &uri)
{
    std::weak_ptr<Handle> weakHandle = handle;
    handle->submit([weakHandle, uri] {
        const auto handle = weakHandle.lock();
        if (!handle || !handle->connection) return;
        handle->connection->notify("textDocument/didClose", JSONValue::object({{"textDocument", JSONValue::object({{"uri", uri}})}}));
    });
}

} // namespace tamb
