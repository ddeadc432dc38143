#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Uuid.h"

namespace tamb {

class FindEngine;
class FindState;

// What a terminal tab holds of its session. The terminal subsystem's
// session implements it; the tab and the window model see only this.
class TerminalTabSession {
public:
    virtual ~TerminalTabSession() = default;
    virtual Uuid id() const = 0;
    virtual std::optional<std::string> currentDirectory() const = 0;
    virtual std::optional<std::string> startDirectory() const = 0;
    virtual std::string title() const = 0;
    virtual int columns() const = 0;
    virtual int rows() const = 0;
    // Ends the session's shell (the window switches folders).
    virtual void terminate() = 0;
    // The name of the program the shell runs in front ("make", "vim",
    // "sleep"), which closing the terminal would end; none while the shell
    // waits at its prompt.
    virtual std::optional<std::string> foregroundProgram() const { return std::nullopt; }
    // A fresh shell nobody has used yet: its tab is blank, and a tab moved
    // into its pane takes its place.
    virtual bool isIdle() const { return false; }
    // The shell has exited: nothing of it is left to come back to.
    virtual bool hasEnded() const { return false; }
    // Moves the keyboard focus into the terminal's view (retrying until the
    // view is in a window).
    virtual void focus() {}
    // The session's find engine reporting to `find` (none when the session
    // has no screen to search yet).
    virtual FindEngine *findEngine(const std::shared_ptr<FindState> &) { return nullptr; }
    // Run once, on the main thread, when the shell has ended.
    virtual void setOnEnded(std::function<void()>) {}
    // Run on the main thread each time title() changes (the shell titled
    // its terminal).
    virtual void setOnTitleChanged(std::function<void()>) {}
};

} // namespace tamb
