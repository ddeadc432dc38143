#pragma once

#include <functional>

namespace tamb {

class QuickOpenState;

// What quick open's panel needs of its window's model: the state its card
// shows, the choice and the close it ends in, and the hook through which
// the model shows and hides it. The workspace model implements it; the
// panel depends on nothing more of it. Main thread only.
class QuickOpenWorkspace {
public:
    virtual ~QuickOpenWorkspace() = default;

    virtual QuickOpenState &quickOpenState() const = 0;
    // Opens the selected result.
    virtual void chooseQuickOpenRow() = 0;
    // Closes quick open; the editor takes the keyboard when asked.
    virtual void dismissQuickOpen(bool focusEditor) = 0;
    // The panel the model shows (true) and hides (false) quick open by.
    virtual void setQuickOpenPanel(std::function<void(bool show)> panel) = 0;
};

} // namespace tamb
