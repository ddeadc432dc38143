#pragma once

#include <optional>
#include <string>

#include "workspace-tools/WorkspaceRootFeature.h"

namespace tamb {

// Find in workspace as the window model drives it; the search subsystem's
// state implements it and is attached as `features.workspaceSearch`.
class WorkspaceSearchFeature : public WorkspaceRootFeature {
public:
    // The sidebar shows the search page, or leaves it.
    virtual void present() = 0;
    virtual void dismiss() = 0;
    virtual void setQuery(const std::string &query) = 0;
    // Asks the query field to take the keyboard focus.
    virtual void requestFocus() = 0;
    // Files changed on disk: results shown now are marked out of date
    // (nothing when there are none or they already are).
    virtual void markResultsStale() = 0;
    // An editor buffer of the file changed (none: a buffer that cannot be
    // named); the file was written with `text`. A search that keeps no
    // results ignores both.
    virtual void noteBufferEdited(const std::optional<std::string> &) {}
    // Whether an edited buffer would be noted now: the model names the
    // buffer's file (resolving its path on disk) only when it would.
    virtual bool notesBufferEdits() const { return false; }
    virtual void noteFileSaved(const std::string &, const std::string &) {}
};

} // namespace tamb
