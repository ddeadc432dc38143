/*
 * Keeps a table of yes/no answers by workspace path, filled from a JSON file at construction and
 * written back whole after each new answer. A file that exists but cannot be used leaves the table
 * empty and sets a flag; the next decision must then rename that file before it may write. Lookups
 * and updates share one lock.
 */
#include "language/WorkspaceTrustStore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/AtomicFile.h"
#include "foundation/JSONValue.h"
#include "foundation/StorageDirectories.h"
#include "language/LSPConnection.h"

namespace tamb {

WorkspaceTrustStore::WorkspaceTrustStore(std::string path) : m_path(std::move(path))
{
    // Loading takes no lock, since no other thread can hold the object while it is being
    // constructed.
    load();
}

std::optional<std::string> WorkspaceTrustStore::defaultPath()
{
    const auto root = appStorageRoot();
    if (!root) return std::nullopt;
    return *root + "/workspace-trust.json";
}

void WorkspaceTrustStore::load()
{
    auto text = readFile(m_path);
    if (!text) {
        if (text.error().code != ENOENT) m_loadFailure = "workspace trust could not be read: " + text.error().message;
        // Unreadable (not missing): kept for the user, not overwritten.
        m_setAsidePending = text.error().code != ENOENT;
        return;
    }
    const auto parsed = JSONValue::parseStrict(*text);
    const JSONValue *workspaces = parsed && parsed->isObject() ? parsed->find("workspaces") : nullptr;
    if (!workspaces || !workspaces->isObject() || parsed->integer("version") != 1) {
        m_loadFailure = "workspace trust file " + m_path + " is not a trust record";
        m_setAsidePending = true;
        return;
    }
    for (const auto &[workspace, value] : *workspaces->asObject()) {
        // With {"/a": true, "/b": "yes"}, /a is stored and /b stays undecided, so decision()
        // returns nothing for it.
        if (const auto trusted = value.asBool()) m_decisions[workspace] = *trusted;
        else m_loadFailure = "workspace trust for " + workspace + " is not true or false; asking again";
    }
}

std::optional<bool> WorkspaceTrustStore::decision(const std::string &workspace) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_decisions.find(workspace);
    if (found == m_decisions.end()) return std::nullopt;
    return found->second;
}

std::map<std::string, bool> WorkspaceTrustStore::decisions() const
{
    std::lock_guard guard(m_lock);
    return m_decisions;
}

Result<void> WorkspaceTrustStore::setDecision(const std::string &workspace, bool trusted)
{
    // Held until the file is written, so two decisions cannot save their tables in the wrong
    // order.
    std::lock_guard guard(m_lock);
    m_decisions[workspace] = trusted;
    if (m_setAsidePending) {
        const std::string aside = m_path + ".unreadable-" + std::to_string(std::time(nullptr));
        // ENOENT passes because there is no file left to preserve. After another error the flag
        // stays set: nothing is overwritten, and the next decision tries the move again.
        if (std::rename(m_path.c_str(), aside.c_str()) != 0 && errno != ENOENT)
            return Error("the unreadable workspace trust file could not be moved aside: " + std::string(std::strerror(errno)));
        m_setAsidePending = false;
        m_setAsidePath = aside;
        lspLog("moved the unreadable workspace trust file to " + aside);
    }
    JSONValue::Object workspaces;
    for (const auto &[path, value] : m_decisions) workspaces.emplace(path, JSONValue(value));
    const JSONValue record = JSONValue::object({{"version", 1}, {"workspaces", JSONValue::object(std::move(workspaces))}});
    const size_t slash = m_path.rfind('/');
    // "/a/b.json" needs the folder "/a"; a bare file name or one directly under "/" needs none
    // made.
    if (slash != std::string::npos && slash > 0)
        if (auto made = ensureFolder(m_path.substr(0, slash)); !made) return made.error();
    return writeFileAtomically(m_path, record.serialize(), AtomicWriteOptions{0600, true, true});
}

} // namespace tamb
