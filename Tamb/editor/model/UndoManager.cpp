/*
 * Keeps two stacks of steps and replays a step's actions newest first. While a step runs, what its
 * actions register is gathered in one group and lands on the opposite stack, so undo and redo feed
 * each other.
 */
#include "editor/model/UndoManager.h"

#include <utility>

namespace tamb {

std::vector<UndoManager::Step> &UndoManager::target()
{
    return m_state == State::Undoing ? m_redo : m_undo;
}

void UndoManager::beginUndoGrouping() { ++m_level; }

void UndoManager::endUndoGrouping()
{
    if (m_level == 0) return;
    if (--m_level > 0) return;
    if (m_open.actions.empty()) return;
    target().push_back(std::exchange(m_open, Step{}));
}

void UndoManager::registerUndo(Action action)
{
    if (!action) return;
    // Only a fresh change drops the redo steps; undoing and redoing must keep the rest of them.
    if (m_state == State::Idle) m_redo.clear();
    if (m_level > 0) {
        m_open.actions.push_back(std::move(action));
        return;
    }
    target().push_back(Step{{std::move(action)}, {}});
}

void UndoManager::setActionName(std::string name)
{
    if (m_level > 0) m_open.name = std::move(name);
    else if (!target().empty()) target().back().name = std::move(name);
}

void UndoManager::run(std::vector<Step> &from, State state)
{
    while (m_level > 0) endUndoGrouping();
    if (from.empty()) return;
    Step step = std::move(from.back());
    from.pop_back();
    const State previous = std::exchange(m_state, state);
    // Everything the step's actions register forms the reverse step.
    beginUndoGrouping();
    m_open.name = step.name;
    for (auto action = step.actions.rbegin(); action != step.actions.rend(); ++action) (*action)();
    // An empty group is not pushed, so its name would otherwise stay behind in m_open.
    if (m_open.actions.empty()) m_open.name.clear();
    // Must close before m_state is restored, because target() picks the stack from it.
    endUndoGrouping();
    m_state = previous;
}

void UndoManager::undo() { run(m_undo, State::Undoing); }
void UndoManager::redo() { run(m_redo, State::Redoing); }

void UndoManager::removeAllActions()
{
    m_undo.clear();
    m_redo.clear();
    m_open = Step{};
    m_level = 0;
}

} // namespace tamb
