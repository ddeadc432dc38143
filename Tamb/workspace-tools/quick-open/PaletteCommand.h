#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class AppModel;

// One command of the command palette and of quick open's command mode.
// The functions take the window's model; they run on the main thread.
struct PaletteCommand {
    std::string id;    // the stable key of the recent-commands list
    std::string title;
    std::function<bool(AppModel &)> isEnabled;
    bool takesFocus = false; // the command moves the keyboard focus itself
    std::function<std::string(AppModel &)> dynamicTitle; // replaces `title` when set
    std::function<void(AppModel &)> run;
};

// The commands named in `recentIDs` first, in that order (ids naming no
// command skipped), then the others in their own order; unchanged when the
// list is empty. Of two commands with one id, the later one stands for it.
std::vector<PaletteCommand> orderCommandsByRecents(std::vector<PaletteCommand> commands,
                                                   const std::vector<std::string> &recentIDs);

} // namespace tamb
