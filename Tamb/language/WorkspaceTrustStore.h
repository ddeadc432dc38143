#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Result.h"

namespace tamb {

// Whether the user lets a workspace run its own code when a document opens:
// the language servers, scripts, tsserver and tsserver plugins found in the
// project's folders. Without a decision only the programs Tamb brings, and
// those on the login PATH, are started for it.
//
// One JSON file ({"version": 1, "workspaces": {path: true|false}}), read at
// construction and rewritten atomically on every decision, mode 0600. A
// file that cannot be read as such is moved aside (never deleted) before
// the first decision replaces it; `loadFailure` says why.
//
// Threads: any; the table is guarded by a lock and writes block briefly.
class WorkspaceTrustStore {
public:
    explicit WorkspaceTrustStore(std::string path);
    // The store in the application's data folder; nothing without one.
    static std::optional<std::string> defaultPath();

    // True or false once decided; nothing while the workspace was never
    // asked about.
    std::optional<bool> decision(const std::string &workspace) const;
    // Every decision made, by workspace.
    std::map<std::string, bool> decisions() const;
    // Records the decision and writes the file; the decision holds for
    // this run even when the write fails.
    Result<void> setDecision(const std::string &workspace, bool trusted);

    const std::optional<std::string> &loadFailure() const { return m_loadFailure; }
    // Where an unreadable file was moved.
    const std::optional<std::string> &setAsidePath() const { return m_setAsidePath; }
    const std::string &path() const { return m_path; }

private:
    void load();

    std::string m_path;
    mutable std::mutex m_lock;
    std::map<std::string, bool> m_decisions;
    std::optional<std::string> m_loadFailure;
    std::optional<std::string> m_setAsidePath;
    bool m_setAsidePending = false;
};

} // namespace tamb
