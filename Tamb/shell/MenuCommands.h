#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "shell/MainMenu.h"

namespace tamb::shell {

// How a menu item shows at the moment it is validated.
struct MenuItemState {
    bool enabled = false;
    std::optional<bool> checked;      // none: not checkable
    std::optional<std::string> title; // none: the item's own title
    // Why the item is disabled, shown as its tooltip; none: the item's own.
    std::optional<std::string> toolTip = std::nullopt;
    // The item shows the chord of its extra-chord entry rather than its own
    // (both run it).
    bool showsExtraChord = false;
};

// The commands the menu items and keys reach, by action name. An action
// with no command (a part of the editor not built here, or a platform
// command with no Linux form) is disabled, never a silent no-op that looks
// enabled. Plain C++; main thread only.
class MenuCommands {
public:
    using Perform = std::function<void(const MenuEntry &)>;
    using Validate = std::function<MenuItemState(const MenuEntry &)>;

    // `validate` empty: always enabled.
    void add(const std::string &action, Perform perform, Validate validate = {});
    // Asked before an item's own rule; a state it gives decides.
    std::function<std::optional<MenuItemState>(const MenuEntry &)> gate;
    bool has(const std::string &action) const { return m_commands.contains(action); }
    MenuItemState validate(const MenuEntry &entry) const;
    // Runs the entry's command when it is enabled; false otherwise.
    bool perform(const MenuEntry &entry) const;

private:
    struct Command {
        Perform perform;
        Validate validate;
    };
    std::map<std::string, Command> m_commands;
};

// A font-size step: the current size plus `step`, clamped to 8…28.
double steppedFontSize(double current, int step);

} // namespace tamb::shell
