/*
 * Restarts, prewarms and reports on a window's language servers. A file's kind comes from its
 * extension and its project root from the kind's markers; handleKey joins the two into the id
 * under which both the handle and its status entry are kept. When a missing program turns up,
 * folderFilesChanged finds it on the launch queue and goes back to the main queue to call restart.
 * The handle map belongs to the main thread, so the worker gets copies and weak pointers.
 */
#include "foundation/Dispatch.h"
#include "language/LSPState.h"
#include "language/ProjectWalk.h"
#include "language/WorkspaceTrustStore.h"

#include <filesystem>

namespace tamb {

namespace fs = std::filesystem;

void LSPState::restart(const std::string &entryID)
{
    // The kind id ends at U+0000. A bare kind id has none, so find gives npos, substr keeps the
    // whole text, and the loop matches by kind instead of by key.
    const size_t separator = entryID.find('\0');
    const std::string kindID = entryID.substr(0, separator);
    std::optional<LSPServerKind> kind;
    for (const LSPServerKind &candidate : LSPServerKind::all())
        if (candidate.id == kindID) kind = candidate;
    if (!kind) return;

    std::vector<std::string> remembered;
    for (auto entry = m_handles.begin(); entry != m_handles.end();) {
        // A copy of the shared pointer, so the handle outlives the erase below and its
        // lastDocumentURL can still be read.
        const std::shared_ptr<Handle> handle = entry->second;
        const bool matches = separator == std::string::npos ? handle->kind.id == kindID : entry->first == entryID;
        if (!matches) {
            ++entry;
            continue;
        }
        stopServer(*handle);
        m_status.remove(entry->first);
        entry = m_handles.erase(entry);
        if (handle->lastDocumentURL) remembered.push_back(*handle->lastDocumentURL);
    }

    std::vector<std::pair<std::string, std::string>> documents;
    if (openDocuments)
        for (auto &document : openDocuments()) {
            // Matched by kind alone: after a restart of one project's entry, the kind's open
            // documents in other projects go through openDocument too.
            const auto documentKind = LSPServerKind::forURL(document.first);
            if (documentKind && documentKind->id == kindID) documents.push_back(std::move(document));
        }
    if (!documents.empty()) {
        for (const auto &[url, text] : documents) openDocument(url, text);
        return;
    }
    // Nothing of the kind is open: the servers come back for the projects
    // they served last, ready for the next document.
    for (const std::string &url : remembered) ensureStarted(handleFor(*kind, url), url);
}

void LSPState::prewarm(const std::vector<std::string> &urls)
{
    size_t started = 0;
    for (const std::string &url : urls) {
        const auto kind = LSPServerKind::forURL(url);
        if (!kind) continue;
        const std::string projectRoot = projectRootForFile(url, projectMarkers(kind->ecosystem), m_root);
        if (auto found = m_handles.find(handleKey(kind->id, projectRoot)); found != m_handles.end()) {
            found->second->lastUsed = now();
            continue;
        }
        // Existing handles were passed over above and use up nothing. With a limit of 2 and three
        // projects without a handle, two start and the third ends the whole call, so later paths
        // are not looked at.
        if (started == maxPrewarmHandles) {
            lspLog("prewarm stopped at " + std::to_string(maxPrewarmHandles) + " servers — " + kind->id + " for " +
                   fs::path(projectRoot).filename().string() + " waits for its first open");
            return;
        }
        ++started;
        ensureStarted(handleFor(*kind, url), url);
    }
}

bool LSPState::showWhyUnavailable(const std::string &url)
{
    const auto kind = LSPServerKind::forURL(url);
    if (!kind) return false;
    const std::string projectRoot = projectRootForFile(url, projectMarkers(kind->ecosystem), m_root);
    const auto found = m_handles.find(handleKey(kind->id, projectRoot));
    if (found == m_handles.end() || !found->second->unavailable || !found->second->failure) return false;
    // A failure kept quiet at launch (a JavaScript file in a project
    // without its TypeScript) is told once the user asks for the server.
    showFailure(*found->second, *found->second->failure);
    return true;
}

void LSPState::folderFilesChanged()
{
    if (!spawnsServers()) return;
    const std::weak_ptr<LSPState> weakSelf = weak_from_this();
    for (const auto &[key, handle] : m_handles) {
        // Only what was not installed can turn up in the folder; a server
        // that crashed or was refused stays failed until the user retries.
        if (!handle->unavailable || !handle->failure || !handle->failure->notFound || !handle->lastDocumentURL ||
            handle->lookingAgain)
            continue;
        // Set before the work is queued, so a burst of folder changes queues one look per handle.
        handle->lookingAgain = true;
        LaunchEnvironment environment = m_launchEnvironment;
        // Trust can only narrow what the environment allows. A workspace not decided on gives an
        // empty optional, which is not equal to true and so counts as no.
        if (m_trust && environment.runsProjectCode)
            environment.runsProjectCode = m_trust->decision(trustScope(handle->projectRoot)) == true;
        m_launchQueue->async([weakSelf, key, weakHandle = std::weak_ptr<Handle>(handle), kind = handle->kind,
                              url = *handle->lastDocumentURL, root = m_root, environment = std::move(environment)] {
            const bool found = resolveServer(launchedKind(kind, url, environment.runsProjectCode), url, root, environment).has_value();
            mainQueue().async([weakSelf, key, weakHandle, found] {
                const auto self = weakSelf.lock();
                const auto handle = weakHandle.lock();
                if (!self || !handle) return;
                // Cleared before the result is judged, so a look that found nothing can be
                // repeated at the next folder change.
                handle->lookingAgain = false;
                // The key may have been dropped or given to a new handle during the search;
                // comparing the pointers keeps a newer handle from being restarted.
                const auto current = self->m_handles.find(key);
                if (!found || current == self->m_handles.end() || current->second != handle) return;
                lspLog(handle->kind.id + " found for " + handle->projectRoot + " — starting it");
                self->restart(key);
            });
        });
    }
}

std::optional<LSPStatusStore::Entry> LSPState::statusEntry(const std::optional<std::string> &fileURL) const
{
    if (!fileURL) return std::nullopt;
    const auto kind = LSPServerKind::forURL(*fileURL);
    if (!kind) return std::nullopt;
    const std::string projectRoot = projectRootForFile(*fileURL, projectMarkers(kind->ecosystem), m_root);
    return m_status.entry(handleKey(kind->id, projectRoot));
}

std::optional<std::string> LSPState::projectLabel(const LSPStatusStore::Entry &entry) const
{
    if (entry.projectPath.empty()) return std::nullopt;
    if (!m_root) return entry.projectPath;
    const std::string root = standardizedPath(*m_root);
    if (entry.projectPath == root) return std::nullopt;
    // The trailing slash keeps sibling folders apart: with root /a/b, the path /a/b/c gives c,
    // while /a/bc does not match and is shown in full.
    const std::string folder = root == "/" ? root : root + "/";
    if (entry.projectPath.starts_with(folder)) return entry.projectPath.substr(folder.size());
    return entry.projectPath;
}

} // namespace tamb
