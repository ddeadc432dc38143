#pragma once

#include <memory>
#include <string>

namespace tamb {

class AppModel;
class DefaultsStore;

// Gives a new window model what the application provides: its chats over
// the chat engine, real terminal sessions for its terminal tabs, the user's
// browser for web links, its language servers, and its MCP server, started.
// Whether an address may go to the desktop's handler: http, https and
// mailto only; any other scheme is refused, and the refusal logged.
bool desktopOpensAddress(const std::string &url);

void wireWindowModel(const std::shared_ptr<AppModel> &model, DefaultsStore *defaults);

// Gives a window model the editing services that start no process: the
// text engine's flag while panes resize, grammar warm-ups for files about
// to open and for restored background tabs, and the keyboard's copy
// modifiers for tab drags.
void wireWindowEditing(const std::shared_ptr<AppModel> &model);

// How many restored background tabs' texts were decoded for their first
// parse, on the main thread and off it, since launch: the worker decodes
// them, so a restore converts no whole text on the main thread.
struct BackgroundTabDecodes {
    int onMain = 0;
    int offMain = 0;
};
BackgroundTabDecodes backgroundTabDecodes();

// Writes the terminals' shell-integration scripts to the private runtime
// folder and gives every shell started from now on what loads them (bash:
// POSIX mode and ENV, whose script reads the user's start-up files and then
// chains the marks into PROMPT_COMMAND; zsh finds them through ZDOTDIR,
// which the window adds). Once at launch; main thread.
void installTerminalShellIntegration();

} // namespace tamb
