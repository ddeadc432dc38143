#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "foundation/ask/SelectionAskContext.h"

namespace tamb {

// Which chat a selection is quoted into.
enum class SelectionAskTarget { currentChat, newChat };

// The two "Ask Assistant" verbs and the menu items made of them. Plain
// C++: the views turn the items into their own menu actions.
namespace SelectionAskMenu {

// A verb names the main menu's item it stands for; the item's chord is
// the application's shortcut table's, so a context menu shows the keys the
// Edit menu answers to.
struct Verb {
    SelectionAskTarget target = SelectionAskTarget::currentChat;
    std::string title;
    std::string symbol;
    std::string action;
};

// "Ask Assistant", then "Ask Assistant in New Tab".
const std::array<Verb, 2> &verbs();

// One menu item: its verb, the text of its chord ("Ctrl+Alt+A"; none when
// the menu gives the action none), and what choosing it does.
struct Item {
    Verb verb;
    std::function<void()> fire;
    std::optional<std::string> shortcut;
};

} // namespace SelectionAskMenu

} // namespace tamb
