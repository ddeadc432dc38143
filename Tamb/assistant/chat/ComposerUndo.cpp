#include "assistant/chat/ComposerUndo.h"

namespace tamb {

void ComposerUndo::registerUndo(std::string actionName, Action action)
{
    Step step{std::move(actionName), std::move(action)};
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
    if (from.empty() || m_mode != Mode::Normal) return false;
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

} // namespace tamb
