#pragma once

#include <functional>

namespace tamb {

// The repository browser's panel as the workspace model drives it: made on
// first use by the window, shown attached to the window, detached, closed.
// The window's views implement it; the model sees only this.
class RepositoryWindowControl {
public:
    virtual ~RepositoryWindowControl() = default;
    // Shows the panel attached to the workspace window, making it on first
    // use.
    virtual void show() = 0;
    // Closes the panel and stops following the workspace window.
    virtual void close() = 0;
    // Stops following the workspace window and hides the panel.
    virtual void detachFromParent() = 0;
    virtual bool isPanelVisible() const = 0;
    // An action that gives the keyboard back to the view that holds it now,
    // while that view is still in the workspace window; nothing when none
    // holds it.
    virtual std::function<void()> focusRestorer() const = 0;
    // The browser's query changed: the window's search field follows. Its
    // scope or count changed: the title and subtitle follow. Nothing while
    // there is no window.
    virtual void syncSearchField() {}
    virtual void refreshChrome() {}
    // Whether the panel is the window the keyboard goes to; the main menu's
    // Find is then its search.
    virtual bool isPanelKey() const { return false; }
    virtual void focusSearch() {}
};

} // namespace tamb
