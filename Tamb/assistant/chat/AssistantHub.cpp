#include "assistant/chat/AssistantHub.h"

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/config/AssistantSettings.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {

AssistantHub::AssistantHub() : AssistantHub(Environment{}) {}

AssistantHub::AssistantHub(Environment environment) : m_environment(std::move(environment))
{
    if (!m_environment.settings) m_environment.settings = &AssistantSettings::shared();
    if (!m_environment.usageStore) m_environment.usageStore = &AccountUsageStore::shared();
    if (!m_environment.clock) m_environment.clock = &Clock::system();
    if (!m_environment.queue) m_environment.queue = &mainQueue();
}

void AssistantHub::setHistory(std::vector<AssistantSessionSummary> history)
{
    if (history == m_history) return;
    m_history = std::move(history);
    changed.emit(Field::History);
}

void AssistantHub::setBookmarks(std::set<std::string> bookmarks)
{
    if (bookmarks == m_bookmarks) return;
    m_bookmarks = std::move(bookmarks);
    changed.emit(Field::Bookmarks);
}

void AssistantHub::setSessionFilter(std::string filter)
{
    if (filter == m_sessionFilter) return;
    m_sessionFilter = std::move(filter);
    changed.emit(Field::SessionFilter);
}

void AssistantHub::setTaskWorktree(bool value)
{
    if (value == m_taskWorktree) return;
    m_taskWorktree = value;
    changed.emit(Field::TaskWorktree);
}

} // namespace tamb
