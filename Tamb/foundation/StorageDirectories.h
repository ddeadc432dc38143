#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "foundation/Result.h"

namespace tamb {

class DefaultsStore;

// Creates `path` and any missing parents; folders made here get `mode`.
// An existing folder (or a symbolic link to one) counts as success.
Result<void> ensureFolder(const std::string &path, mode_t mode = 0700);

// The application's storage root: $XDG_DATA_HOME/org.tamb.Tamb
// (~/.local/share/org.tamb.Tamb). Shared: org.tamb.Tamb/Shared, or under
// test isolation org.tamb.Tamb/Shared.isolated-tests.<pid>, removed at exit.
// Nothing only when the data folder can't be created. Any thread.
std::optional<std::string> appStorageRoot(bool shared = false);

// root/name, created with its parents (mode 0700). A failure to create it
// is logged and the path is still returned; nothing only without a root.
// Any thread.
std::optional<std::string> appStorageDirectory(const std::string &name, bool shared = false);

// Starts the once-per-process sweep of stale storage scopes, then
// appStorageDirectory(name). For the transcript folder.
std::optional<std::string> sweptStorageDirectory(const std::string &name);

// The per-user private folder for sockets and scratch files:
// $XDG_RUNTIME_DIR/org.tamb.Tamb, or without a usable runtime folder
// $TMPDIR (else /tmp)/org.tamb.Tamb-<uid>. Created 0700; refused (error)
// when it is a symbolic link, not a folder, or not owned by this user.
Result<std::string> appRuntimeDirectory();

// The application's resource folder: share/tamb beside the folder of the
// running executable (the build tree's bin folder has its own). Nothing
// when it does not exist. Any thread.
std::optional<std::string> applicationResourceDirectory();

// appStorageDirectory(name), or when there is no storage root the folder
// `name` inside appRuntimeDirectory() (created 0700). For scrollback,
// child scratch space and the session keeper's rendezvous folder.
std::optional<std::string> appStorageDirectoryOrRuntimeFallback(const std::string &name);

namespace storage {

// The scope this build labels its storage with; empty in the shipped
// configuration (no suffixes, no marker).
const std::string &storageScope();

// 1 to 64 characters, not beginning with ".", only letters and numbers of
// any script, ".", "_" and "-".
bool isValidScopeName(std::string_view name);

inline constexpr std::array<std::string_view, 3> kScopedDirectoryBases = {"AssistantTranscripts", "UnsavedBuffers", "Clones"};
inline constexpr std::array<std::string_view, 5> kScopedDefaultsKeyBases = {
    "openWorkspaces", "lastRootPath", "recentFolders", "workspaceStates", "ephemeralClones"};

inline constexpr double kScopeRetentionSeconds = 604800; // 7 days

// "<pid> <start seconds since 1970>", the start time in its shortest
// round-trip form with a fraction ("0.0" when unknown).
std::string scopeMarkerText(pid_t pid, std::optional<double> startSeconds);

// Writes the marker of `scope` for this process into root/scopes,
// atomically. Does nothing for an invalid scope name; failures are ignored.
void writeScopeMarker(const std::string &root, const std::string &scope);

// Removes the folders, marker and (when `store` is given) the scoped keys of
// every scope other than `ownScope` that is not alive and whose newest item
// is older than `cutoff` (seconds since 1970). Silent on failure. Blocking.
void sweepStaleScopes(const std::string &root, const std::string &ownScope, double cutoff, DefaultsStore *store);

// Removes from `store` every key "<base>.<scope>" whose base is scoped.
void removeScopeDefaults(const std::string &scope, DefaultsStore &store);

// The process id of an isolated shared folder's process text: ASCII digits
// only, 32-bit, greater than 0.
std::optional<int32_t> sharedFolderProcessId(std::string_view processText);

// Removes base/Shared.isolated-tests.<pid> folders whose process is gone.
void removeStaleIsolatedSharedDirectories(const std::string &base);

// Creates (0700) or checks a private folder: it must be a real folder
// owned by this user; a looser mode is tightened to 0700.
Result<void> ensurePrivateFolder(const std::string &path);

} // namespace storage

} // namespace tamb
