#pragma once

#include "foundation/PathComponents.h"

#include <optional>
#include <string>
#include <vector>

namespace tamb {

// Folder walks used to find a document's project and the tools installed
// in it. Paths are absolute; folders are given without a trailing slash.

// The folder holding `path` (standardized).
std::string parentFolder(const std::string &path);
// True when `path` is `folder` or lies below it (both standardized).
bool isWithinFolder(const std::string &folder, const std::string &path);
// `start` followed by its parents, nearest first, up to and including
// `boundary` when met, else up to "/"; at most 1024 entries.
std::vector<std::string> urlAncestors(const std::string &start, const std::optional<std::string> &boundary);
// The first `<ancestor>/node_modules/<relativePath>` that is a readable file,
// walking up from `start` with symbolic links resolved (ancestors that are
// themselves node_modules folders are skipped).
// `boundary`, when given, is the last folder looked at.
std::optional<std::string> findInNodeModules(const std::string &relativePath, const std::string &start,
                                             const std::optional<std::string> &boundary = std::nullopt);
// Whether project code at `path` may be run: the file (links resolved) and
// its folders up to `base` are owned by the user or root and not writable
// by others. A file that resolves outside `base` is judged with its own
// folder only.
bool isTrustedProjectFile(const std::string &path, const std::string &base);
// The nearest folder from the file's folder up to `root` that holds one of
// `markers`; `root` when none does; the file's folder when the file lies
// outside `root` or there is no root.
std::string projectRootForFile(const std::string &file, const std::vector<std::string> &markers,
                               const std::optional<std::string> &root);

} // namespace tamb
