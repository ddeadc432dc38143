#pragma once

#include <memory>

namespace tamb {
class AppModel;
class EditorPane;
}

namespace tamb::shell {

class AppDelegate;
class MenuCommands;

// The pane the find commands act on: the active pane when its tab is not a
// document or no pane holds the active document, else the pane of the
// active document.
std::shared_ptr<EditorPane> findPane(const AppModel &model);

// Find…, Find and Replace…, Find Next, Find Previous and Use Selection for
// Find: each points the chosen pane's find state at its active tab's
// engine first, then opens the bar, steps or takes the selection.
void addMenuFindActions(MenuCommands &commands, AppDelegate &delegate);

} // namespace tamb::shell
