#pragma once

#include <array>
#include <functional>
#include <string>

#include "foundation/ask/SelectionAskContext.h"

namespace tamb {

// Which chat a selection is quoted into.
enum class SelectionAskTarget { currentChat, newChat };

// The two "Ask Assistant" verbs and the menu items made of them. Plain
// C++: the views turn the items into their own menu actions.
namespace SelectionAskMenu {

// The keys held with a verb's key (macOS names: Command is Ctrl here,
// Control is Meta, Option is Alt).
enum ModifierKey : unsigned { command = 1, option = 2, control = 4, shift = 8 };

struct Verb {
    SelectionAskTarget target = SelectionAskTarget::currentChat;
    std::string title;
    std::string symbol;
    std::string key;
    unsigned modifiers = 0;
};

// "Ask Assistant", then "Ask Assistant in New Tab".
const std::array<Verb, 2> &verbs();

// One menu item: its verb, and what choosing it does.
struct Item {
    Verb verb;
    std::function<void()> fire;
    // The chord the main menu gives the verb's command on this desktop, as
    // Qt names it ("Ctrl+Alt+A"); empty when there is no main menu. A
    // context menu shows this one, so what it names is what runs the verb.
    std::string shortcut;
};

} // namespace SelectionAskMenu

} // namespace tamb
