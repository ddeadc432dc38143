#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tamb {

// An undo history of recorded actions, for edits that do not go through a
// text view's own history (a diff view's editable side). Each undo step is
// a group of actions run in reverse order; an action registered while a
// step is undone lands on the redo stack, and one registered while a step
// is redone lands back on the undo stack.
//
// Only explicit groups merge actions: a registration outside one is a step
// of its own, whether or not grouping by event is on (there is no event
// loop turn here to close an implicit group on). Main thread only.
class UndoManager {
public:
    using Action = std::function<void()>;

    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool groups) { m_groupsByEvent = groups; }

    // Groups may nest; the outermost end closes one step. An empty group
    // records nothing.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_level; }

    // Records the action that reverses a change just made, and forgets the
    // redo stack unless the change is itself an undo or redo.
    void registerUndo(Action action);
    // The name of the step being recorded (for the Edit menu).
    void setActionName(std::string name);

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    std::string undoActionName() const { return m_undo.empty() ? std::string() : m_undo.back().name; }
    std::string redoActionName() const { return m_redo.empty() ? std::string() : m_redo.back().name; }
    size_t undoCount() const { return m_undo.size(); }
    size_t redoCount() const { return m_redo.size(); }
    bool isUndoing() const { return m_state == State::Undoing; }
    bool isRedoing() const { return m_state == State::Redoing; }

    // Closes an open group first. Does nothing without a step.
    void undo();
    void redo();
    void removeAllActions();

private:
    struct Step {
        std::vector<Action> actions;
        std::string name;
    };
    enum class State { Idle, Undoing, Redoing };
    void run(std::vector<Step> &from, State state);
    std::vector<Step> &target();

    std::vector<Step> m_undo, m_redo;
    Step m_open;
    int m_level = 0;
    bool m_groupsByEvent = true;
    State m_state = State::Idle;
};

} // namespace tamb
