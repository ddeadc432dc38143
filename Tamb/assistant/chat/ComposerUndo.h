#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tamb {

class AssistantState;

// The composer's own undo stack: attachment changes and insertions into the
// draft. An action registered while undoing becomes the redo of that step;
// one registered while redoing becomes its undo again; any other
// registration forgets what could be redone. A step may name the object it
// acts on (the composer's text view for typing), so that the steps of a
// view that goes can be dropped while the others stay. Main thread only.
class ComposerUndo {
public:
    using Action = std::function<void(AssistantState &)>;

    void registerUndo(std::string actionName, Action action, const void *target = nullptr);
    // Runs the newest undo (or redo); false when there is none.
    bool undo(AssistantState &chat);
    bool redo(AssistantState &chat);
    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    // The name of the step an Undo (Redo) menu item would name.
    std::string undoActionName() const { return m_undo.empty() ? std::string() : m_undo.back().name; }
    std::string redoActionName() const { return m_redo.empty() ? std::string() : m_redo.back().name; }
    void removeAllActions();
    // Drops every undo and redo step registered for `target`.
    void removeAllActions(const void *target);
    // The target of the step an Undo would run; null for none.
    const void *undoTarget() const { return m_undo.empty() ? nullptr : m_undo.back().target; }

private:
    struct Step {
        std::string name;
        Action action;
        const void *target = nullptr;
    };
    enum class Mode { Normal, Undoing, Redoing };
    bool run(std::vector<Step> &from, Mode mode, AssistantState &chat);

    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    Mode m_mode = Mode::Normal;
};

} // namespace tamb
