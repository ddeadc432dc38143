/*
 * Gets a language server's diagnostics into the open tabs, whether the server is asked for them
 * (pull) or sends them by itself (push). A pull goes from requestPullDiagnostics through the
 * handle's submit to sendPullRequest, and its reply comes back on the main queue. Pushed reports
 * are decoded by pushedReport and delivered at once or from an inbox in time-limited batches. Both
 * routes end in deliverDiagnostics, which replaces the server's own results in each tab and keeps
 * those of other sources. A per-document generation number decides whether a pull reply still
 * counts.
 */
#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "language/LSPState.h"

namespace tamb {

namespace {

// The pointers lead into the given array, so they are valid only while that JSON value lives and
// stays unchanged. Null or a non-array gives an empty list, and items that are not objects are
// skipped.
std::vector<const JSONValue *> objectItems(const JSONValue *array)
{
    std::vector<const JSONValue *> items;
    if (!array || !array->isArray()) return items;
    for (const JSONValue &item : *array->asArray())
        if (item.isObject()) items.push_back(&item);
    return items;
}

} // namespace

// Raising the generation here, before the job is submitted, makes the replies to earlier pulls
// stale at once. With generation 4 in flight, this call makes it 5, and handlePullReply then
// ignores the answer tagged 4. The job holds the state and the handle weakly, so a queued pull
// does not keep either alive.
void LSPState::requestPullDiagnostics(const std::shared_ptr<Handle> &handle, const std::string &url)
{
    const std::string key = documentKey(url);
    const auto found = handle->docs.find(key);
    if (found == handle->docs.end()) return;
    const int64_t generation = ++found->second.pullGeneration;
    const std::string uri = documentURI(found->second.url);
    std::weak_ptr<LSPState> weakSelf = weak_from_this();
    std::weak_ptr<Handle> weakHandle = handle;
    handle->submit([weakSelf, weakHandle, uri, key, generation] {
        const auto self = weakSelf.lock();
        const auto handle = weakHandle.lock();
        if (self && handle) self->sendPullRequest(handle, uri, key, generation);
    });
}

void LSPState::sendPullRequest(const std::shared_ptr<Handle> &handle, const std::string &uri, const std::string &key,
                               int64_t generation)
{
    // Mode, connection and document are looked up again because they may have changed between the
    // submit and this run.
    if (handle->kind.diagnosticsMode != LSPServerKind::DiagnosticsMode::Pull || !handle->connection) return;
    const auto doc = handle->docs.find(key);
    if (doc == handle->docs.end()) return;
    const std::shared_ptr<LSPConnection> connection = handle->connection;
    // Request ids belong to one connection, so the stored id is cancelled only on the connection
    // that issued it. After a reconnect the same number could name a different request.
    if (doc->second.pendingPullID && doc->second.pendingPullConnection.lock() == connection) {
        // Its answer would be stale anyway.
        const int64_t earlier = std::exchange(doc->second.pendingPullID, 0);
        connection->cancel(earlier);
    }
    std::weak_ptr<LSPState> weakSelf = weak_from_this();
    std::weak_ptr<Handle> weakHandle = handle;
    // No time-out: a server that never answers leaves the last results.
    const int64_t id = connection->request(
        "textDocument/diagnostic", JSONValue::object({{"textDocument", JSONValue::object({{"uri", uri}})}}), std::nullopt,
        [weakSelf, weakHandle, key, generation](const LSPReply &reply) {
            // The completion may run on the reader thread or on the thread that cancels or closes,
            // so the document map is touched only after the hop to the main queue.
            mainQueue().async([weakSelf, weakHandle, key, generation, reply] {
                const auto self = weakSelf.lock();
                const auto handle = weakHandle.lock();
                if (!self || !handle) return;
                // A cancelled or overtaken pull also completes. Without the generation test its
                // late completion would zero the id of the newer pull, which could then no longer
                // be cancelled.
                if (auto doc = handle->docs.find(key); doc != handle->docs.end() && doc->second.pullGeneration == generation)
                    doc->second.pendingPullID = 0;
                self->handlePullReply(reply, handle, key, generation);
            });
        });
    // A closed connection returns 0, which reads as no pull pending.
    doc->second.pendingPullID = id;
    doc->second.pendingPullConnection = connection;
}

// With inter-file diagnostics an edit in one document can change the results of others, so the
// other documents of the handle's own kind are pulled again too.
void LSPState::refreshPullDiagnostics(const std::shared_ptr<Handle> &handle, const std::string &url)
{
    requestPullDiagnostics(handle, url);
    // A bridge reports for every file it holds on each geterr already.
    if (!handle->interFileDiagnostics || handle->tsserver) return;
    const std::string key = documentKey(url);
    std::vector<std::string> others;
    // The URLs are collected first, so the walk over the map is finished before any request
    // touches its entries.
    for (const auto &[otherKey, doc] : handle->docs)
        if (otherKey != key && doc.kind.id == handle->kind.id) others.push_back(doc.url);
    for (const std::string &other : others) requestPullDiagnostics(handle, other);
}

void LSPState::handlePullReply(const LSPReply &reply, const std::shared_ptr<Handle> &handle, const std::string &key,
                               int64_t generation)
{
    // A failed, missing or "unchanged" answer leaves the results on display as they are. An object
    // without "items" is different: it yields an empty list, which clears the server's earlier
    // results.
    if (reply.error || !reply.result || !reply.result->isObject()) return;
    if (reply.result->string("kind") == "unchanged") return;
    const auto found = handle->docs.find(key);
    if (found == handle->docs.end() || found->second.pullGeneration != generation) return; // stale
    applyServerDiagnostics(objectItems(reply.result->find("items")), handle, key, "pull report");
}

// Gives nothing when the report cannot be tied to a file. A report whose diagnostics are missing
// or empty is still returned, because delivering it is what clears the file's old results.
std::optional<DiagnosticsInbox::Report> LSPState::pushedReport(const std::optional<JSONValue> &params, const DiagnosticLabels &kind)
{
    if (!params || !params->isObject() || params->asObject()->empty()) return std::nullopt;
    const auto uri = params->string("uri");
    if (!uri) return std::nullopt;
    auto path = fileURL(*uri);
    if (!path) return std::nullopt;
    DiagnosticsInbox::Report report{std::move(*path), {}};
    const std::vector<const JSONValue *> items = objectItems(params->find("diagnostics"));
    report.diagnostics.reserve(items.size());
    for (const JSONValue *item : items)
        if (auto diagnostic = lspDiagnostic(*item, kind)) report.diagnostics.push_back(std::move(*diagnostic));
    sortByPosition(report.diagnostics);
    return report;
}

void LSPState::handlePublishDiagnostics(const std::optional<JSONValue> &params, const std::shared_ptr<Handle> &handle)
{
    // A handle without a bridge tracks documents of its own kind only: its
    // labels are theirs.
    if (handle->kind.tsserverBridge) return;
    auto report = pushedReport(params, DiagnosticLabels{handle->kind.sourceLabel, handle->kind.numericCodePrefix});
    if (report) deliverDiagnostics(std::move(report->diagnostics), report->key, handle, "publishDiagnostics");
}

// The time is checked after each delivery, so every call with waiting reports delivers at least
// one, however small the budget. With five reports and the budget spent during the second, the
// last three go back to the inbox.
void LSPState::deliverPushedDiagnostics(const std::shared_ptr<Handle> &handle, DiagnosticsInbox &inbox)
{
    std::vector<DiagnosticsInbox::Report> reports = inbox.take();
    const Clock::TimePoint end = m_clock->now() + pushedDeliveryBudget;
    auto next = reports.begin();
    while (next != reports.end()) {
        DiagnosticsInbox::Report report = std::move(*next++);
        deliverDiagnostics(std::move(report.diagnostics), report.key, handle, "publishDiagnostics");
        if (m_clock->now() >= end) break;
    }
    if (next != reports.end())
        inbox.putBack(std::vector<DiagnosticsInbox::Report>(std::make_move_iterator(next), std::make_move_iterator(reports.end())));
}

void LSPState::applyServerDiagnostics(const std::vector<const JSONValue *> &items, const std::shared_ptr<Handle> &handle,
                                      const std::string &key, const std::string &label)
{
    const auto doc = handle->docs.find(key);
    // A bridge handle can hold documents of another kind than its own, so the document's kind
    // supplies the labels. The handle's kind serves only for an untracked key.
    const LSPServerKind &kind = doc != handle->docs.end() ? doc->second.kind : handle->kind;
    std::vector<Diagnostic> list;
    for (const JSONValue *item : items)
        if (auto diagnostic = lspDiagnostic(*item, kind)) list.push_back(std::move(*diagnostic));
    if (handle->kind.tsserverBridge) {
        // Only the pull channel is replaced. The stored syntax and semantic results are merged
        // back in, as deliverDiagnostics would otherwise drop them along with the server's
        // previous results.
        ChannelDiagnostics &channels = handle->channelDiags[key];
        channels.pull = std::move(list);
        deliverDiagnostics(mergedChannels(channels.syntax, channels.semantic, channels.pull), key, handle, label);
        return;
    }
    deliverDiagnostics(std::move(list), key, handle, label);
}

// Keeps the first copy of each diagnostic in the order syntax, semantic, pull. Source and rule are
// not compared, so copies differing only there collapse into the earliest.
std::vector<Diagnostic> LSPState::mergedChannels(const std::vector<Diagnostic> &syntax, const std::vector<Diagnostic> &semantic,
                                                 const std::vector<Diagnostic> &pull)
{
    std::vector<Diagnostic> merged;
    std::unordered_set<std::string> seen;
    const auto optional = [](const std::optional<int64_t> &value) { return value ? std::to_string(*value) : std::string(); };
    for (const auto *channel : {&syntax, &semantic, &pull})
        for (const Diagnostic &diagnostic : *channel) {
            std::string identity = std::to_string(int(diagnostic.severity));
            for (const std::string &part : {std::to_string(diagnostic.line), std::to_string(diagnostic.column),
                                            optional(diagnostic.endLine), optional(diagnostic.endColumn), diagnostic.message}) {
                identity += '\x01';
                identity += part;
            }
            if (seen.insert(std::move(identity)).second) merged.push_back(diagnostic);
        }
    return merged;
}

void LSPState::deliverDiagnostics(std::vector<Diagnostic> list, const std::string &key, const std::shared_ptr<Handle> &handle,
                                  const std::string &label)
{
    const auto doc = handle->docs.find(key);
    const auto tabs = tabsForURL && doc != handle->docs.end() ? tabsForURL(key) : std::vector<DiagnosticsSlot>{};
    // An untracked document or one without tabs ends here, before the first-diagnostics time is
    // recorded.
    if (doc == handle->docs.end() || tabs.empty()) {
        lspLog("dropped " + handle->kind.id + " " + label + " for untracked " + key);
        return;
    }
    const TrackedDoc &tracked = doc->second;
    // std::merge below needs both inputs sorted by the same order.
    sortByPosition(list);
    for (size_t index = 0; index < tabs.size(); ++index) {
        const DiagnosticsSlot &tab = tabs[index];
        const auto current = tab.read ? tab.read() : std::nullopt;
        DocumentDiagnostics value;
        std::vector<Diagnostic> retained;
        // Results of other sources are kept only if they were made for the text the server last
        // saw, since their positions would not fit another text. Otherwise the tab starts from a
        // fresh value. The contents are compared only when the first test fails.
        if (current && (current->text == tracked.lastSentText || current->textValue() == *tracked.lastSentText)) {
            value.outcome = current->outcome;
            value.failureMessage = current->failureMessage;
            for (const Diagnostic &result : current->results)
                if (result.source != tracked.kind.sourceLabel) retained.push_back(result);
            sortByPosition(retained);
        }
        // Both in position order: merged, the retained results first at
        // equal positions, as one stable sort of both would leave them.
        const bool last = index + 1 == tabs.size();
        // The list is copied for each tab but the last, which takes it by move. Nothing may read
        // the list after that.
        if (retained.empty()) {
            value.results = last ? std::move(list) : list;
        } else {
            value.results.reserve(retained.size() + list.size());
            const auto kept = std::make_move_iterator(retained.begin()), keptEnd = std::make_move_iterator(retained.end());
            if (last)
                std::merge(kept, keptEnd, std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()),
                           std::back_inserter(value.results), precedes);
            else
                std::merge(kept, keptEnd, list.begin(), list.end(), std::back_inserter(value.results), precedes);
        }
        // Results now exist, so the tab can no longer report that no linter ran. An empty list
        // leaves the outcome alone.
        if (value.outcome == DocumentDiagnostics::Outcome::NoLinter && !value.results.empty())
            value.outcome = DocumentDiagnostics::Outcome::Completed;
        // The sent bytes themselves: each publish shares them.
        value.text = tracked.lastSentText;
        if (tab.write) tab.write(std::move(value));
    }
    // Recorded once per timings record, at the first delivery that reaches a tab, even when its
    // list is empty.
    if (!handle->timings.firstDiagnostic && handle->timings.spawnStart) {
        handle->timings.firstDiagnostic = now();
        if (auto summary = handle->timings.summary()) lspDebugLog("[lsp] " + handle->kind.id + " first diagnostics — " + *summary);
    }
}

void LSPState::clearServerDiagnostics(const Handle &handle)
{
    if (!tabsForURL) return;
    for (const auto &[key, doc] : handle.docs)
        for (const DiagnosticsSlot &tab : tabsForURL(key)) {
            const auto current = tab.read ? tab.read() : std::nullopt;
            if (!current) continue;
            auto cleared = current->removingSource(doc.kind.sourceLabel);
            // An equal count means nothing of this source was there, so the tab is not written
            // needlessly.
            if (cleared.results.size() != current->results.size() && tab.write) tab.write(std::move(cleared));
        }
}

} // namespace tamb
