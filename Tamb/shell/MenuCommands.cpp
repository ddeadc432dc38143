/*
 * Looks commands up by action name; running one goes through the same validation that decides how
 * its item shows.
 */
#include "shell/MenuCommands.h"

#include <algorithm>

namespace tamb::shell {

void MenuCommands::add(const std::string &action, Perform perform, Validate validate)
{
    // Adding a name again replaces its earlier command and rule.
    m_commands[action] = Command{std::move(perform), std::move(validate)};
}

MenuItemState MenuCommands::validate(const MenuEntry &entry) const
{
    // Settled before the gate, which therefore cannot enable these.
    if (entry.separator || entry.action.empty()) return {};
    if (gate)
        if (std::optional<MenuItemState> decided = gate(entry)) return *decided;
    auto found = m_commands.find(entry.action);
    if (found == m_commands.end()) return {};
    if (!found->second.validate) return MenuItemState{true, std::nullopt, std::nullopt};
    return found->second.validate(entry);
}

bool MenuCommands::perform(const MenuEntry &entry) const
{
    // Asked afresh, since the state last shown may be out of date.
    if (!validate(entry).enabled) return false;
    const auto found = m_commands.find(entry.action);
    if (found == m_commands.end()) return false; // a gate enabled an item with no command
    found->second.perform(entry);
    return true;
}

} // namespace tamb::shell
