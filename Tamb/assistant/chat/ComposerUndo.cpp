/*
 * Keeps two stacks of steps, newest at the back, and a mode that tells registerUndo which stack a
 * new step joins. undo and redo both go through run, which sets the mode while the step's action
 * runs, so what the action registers lands on the opposite stack.
 */
#include "assistant/chat/ComposerUndo.h"

namespace tamb {

void ComposerUndo::registerUndo(std::string actionName, Action action, const void *target)
{
    Step step{std::move(actionName), std::move(action), target};
    switch (m_mode) {
    case Mode::Undoing: m_redo.push_back(std::move(step)); return;
    case Mode::Redoing: m_undo.push_back(std::move(step)); return;
    case Mode::Normal:
        m_undo.push_back(std::move(step));
        m_redo.clear();
        return;
    }
}

bool ComposerUndo::run(std::vector<Step> &from, Mode mode, AssistantState &chat)
{
    // An action that calls undo or redo itself gets false, as the mode is not Normal then.
    if (from.empty() || m_mode != Mode::Normal) return false;
    // Taken off the stack before it runs, because the action may register steps or clear the
    // stacks.
    Step step = std::move(from.back());
    from.pop_back();
    m_mode = mode;
    step.action(chat);
    m_mode = Mode::Normal;
    return true;
}

bool ComposerUndo::undo(AssistantState &chat) { return run(m_undo, Mode::Undoing, chat); }

bool ComposerUndo::redo(AssistantState &chat) { return run(m_redo, Mode::Redoing, chat); }

void ComposerUndo::removeAllActions()
{
    m_undo.clear();
    m_redo.clear();
}

void ComposerUndo::removeAllActions(const void *target)
{
    if (!target) return;
    std::erase_if(m_undo, [target](const Step &step) { return step.target == target; });
    std::erase_if(m_redo, [target](const Step &step) { return step.target == target; });
}

} // namespace tamb
