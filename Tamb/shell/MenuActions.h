#pragma once

namespace tamb::shell {

class AppDelegate;
class MenuCommands;

// The commands of the main menu that this build carries out, each over the
// delegate's router, its current window model or the application's
// settings. The rest stay without a command, so their items are disabled.
void addMenuActions(MenuCommands &commands, AppDelegate &delegate);

} // namespace tamb::shell
