#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

class AppModel;

// One command of the command palette and of quick open's command mode.
// The functions take the window's model; they run on the main thread.
struct PaletteCommand {
    std::string id;    // the stable key of the recent-commands list
    std::string title;
    std::function<bool(AppModel &)> isEnabled; // empty: always
    bool takesFocus = false; // the command moves the keyboard focus itself
    std::function<std::string(AppModel &)> dynamicTitle; // replaces `title` when set
    std::function<void(AppModel &)> run;
    std::string symbol;     // the symbol drawn at the row's start
    std::string menuAction; // the main-menu action whose shortcut the row shows; empty: none
    std::vector<std::string> aliases; // further words matched like the title
    bool lowPriority = false;         // sorts after every other command
    std::optional<double> elapsedSince; // a running task's start (seconds since 2001)
};

// The commands named in `recentIDs` first, in that order (ids naming no
// command skipped), then the others in their own order; unchanged when the
// list is empty. Of two commands with one id, the later one stands for it.
std::vector<PaletteCommand> orderCommandsByRecents(std::vector<PaletteCommand> commands,
                                                   const std::vector<std::string> &recentIDs);

// The palette's matching: a query typed after ">" in quick open finds
// commands by their titles and aliases. Pure; main thread (the commands'
// closures are not called).
namespace CommandPalette {

inline constexpr char prefix = '>';
inline constexpr int minQueryForRepair = 6;

// A command found for a query, with the matched character positions of its
// title (none when found by an alias alone, or for the empty query).
struct Match {
    const PaletteCommand *command = nullptr;
    std::vector<int> positions;
};

// The command query of a quick-open query: after blanks, ">", and blanks;
// none when the first non-blank character is not ">". Trailing blanks stay.
std::optional<std::string> commandPaletteQuery(std::string_view query);

// The commands matching the query, best first: not low priority first,
// then higher score, then shorter title, then list order. The empty query
// lists every command, low-priority ones last.
std::vector<Match> matches(std::string_view query, const std::vector<PaletteCommand> &commands);

// For a mistyped query of at least 6 characters that matched nothing: the
// commands a repaired form of it matches (QueryRepair), one per command,
// fewest characters dropped first; at most `limit`.
std::vector<Match> nearMatches(std::string_view query, const std::vector<PaletteCommand> &commands, int limit);

} // namespace CommandPalette

} // namespace tamb
