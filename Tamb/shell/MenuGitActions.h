#pragma once

namespace tamb::shell {

class AppDelegate;
class MenuCommands;

// The git commands of the main menu: Discard Changes (the change of the
// focused sidebar's selection, confirmed first) and Inline Git Blame (the
// setting flipped, then the blame of every window's front documents loaded
// or left as it is).
void addMenuGitActions(MenuCommands &commands, AppDelegate &delegate);

} // namespace tamb::shell
