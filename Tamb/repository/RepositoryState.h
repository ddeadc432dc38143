#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/Observable.h"

namespace tamb {

class GitPaneState;
struct DiffSpec;

// The state of a window's repository browser: the repository it shows,
// where it is shown (nowhere, its own window, docked), the scope it shows
// (a ref, a comparison with a ref, or the working copy), a ref delete
// waiting for its confirmation, and the callbacks through which the
// workspace reaches it. It knows nothing of the workspace: the workspace
// model wires it up. Main thread only.
class RepositoryState {
public:
    enum class Host { Absent, Window, Docked };

    struct Scope {
        enum class Kind { Ref, Compare, WorkingCopy };
        Kind kind = Kind::WorkingCopy;
        std::string name;
        static Scope ref(std::string name) { return {Kind::Ref, std::move(name)}; }
        static Scope compare(std::string name) { return {Kind::Compare, std::move(name)}; }
        static Scope workingCopy() { return {}; }
        friend bool operator==(const Scope &, const Scope &) = default;
    };

    struct RefDelete {
        enum class Kind { Branch, Tag };
        Kind kind = Kind::Branch;
        std::string name;
        bool merged = false;
        static RefDelete branch(std::string name, bool merged) { return {Kind::Branch, std::move(name), merged}; }
        static RefDelete tag(std::string name) { return {Kind::Tag, std::move(name), false}; }
        friend bool operator==(const RefDelete &, const RefDelete &) = default;
    };

    enum class Property { Root, Host, Scope, PendingDelete, Data, FocusRequest };
    Signal<Property> changed;

    const std::optional<std::string> &root() const { return m_root; }
    // Points the browser at a root; a new root resets its scope and data.
    void setRoot(const std::optional<std::string> &root);

    Host host() const { return m_host; }
    const Scope &scope() const { return m_scope; }
    // Whether the next move of HEAD selects HEAD's scope.
    bool wantsHeadLanding = false;
    const std::optional<RefDelete> &pendingDelete() const { return m_pendingDelete; }
    void setPendingDelete(std::optional<RefDelete> pending);

    // The source-control state whose remotes the browser fetches.
    GitPaneState *gitPaneForRemotes = nullptr;
    // Set by the workspace's hook-up.
    std::function<void(Host)> hostChanged;
    std::function<void(const std::string &remote)> fetchRemote;
    // Loads a commit's diff of one file into the shared diff cache in the
    // background, ahead of its opening (the browser calls it for the diff
    // it is about to show).
    std::function<void(const DiffSpec &)> prewarmDiff;

    // Shows the browser in its window (or focuses it when docked) at
    // `scope`; `focusList` asks for the commit list to take the keyboard.
    // `restoreFocus` runs when the window closes with a restore. False, and
    // nothing done, without a root.
    bool presentInWindow(const Scope &scope, bool focusList, std::function<void()> restoreFocus);
    // When shown in a window: the host becomes absent. Runs the restore
    // action when `restoreFocus`; always forgets it.
    void closeWindow(bool restoreFocus);
    // Selects a scope (nothing when it is selected) and stops landing on
    // HEAD.
    void showScope(const Scope &scope);
    // Asks the views to read the data of the scope again.
    void reload();
    int dataGeneration() const { return m_dataGeneration; }
    // Grows each time the commit list is asked to take the keyboard.
    int focusRequest() const { return m_focusRequest; }

private:
    void setHost(Host host);

    std::optional<std::string> m_root;
    Host m_host = Host::Absent;
    Scope m_scope;
    std::optional<RefDelete> m_pendingDelete;
    std::function<void()> m_restoreFocus;
    int m_dataGeneration = 0;
    int m_focusRequest = 0;
};

} // namespace tamb
