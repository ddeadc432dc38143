#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tamb {

class DefaultsStore;
struct SlashCommand;

// The most-recent lists behind quick open and the composer's slash-command
// menu, kept in the defaults store (most recent first, no duplicates), and
// two small text helpers that go with them. Main thread only, except the
// two pure functions.
namespace RecentLists {

inline constexpr std::string_view kRecentFilesPrefix = "quickOpen.recentFiles.";
inline constexpr std::string_view kRecentCommandsKey = "quickAction.recentCommands";
inline constexpr std::string_view kRecentSlashCommandsKey = "assistant.recentSlashCommands";
inline constexpr int kRecentFilesCap = 50;
inline constexpr int kRecentCommandsCap = 8;

std::string recentFilesKey(const std::string &workspaceRoot);

// Records a file shown in a focused editor pane; when that changed the
// list, the lists of workspaces no longer remembered are pruned. Returns
// whether the list changed.
bool recordRecentFile(DefaultsStore &store, const std::string &workspaceRoot, const std::string &file);
// Records a quick-open command run by the user.
bool recordRecentCommand(DefaultsStore &store, const std::string &commandID);
// Records the command a sent composer line names ("/word" any offered
// command, "$word" a skill; case aside), by its name as `offered` spells
// it. A line naming no offered command stores nothing.
bool recordRecentSlashCommand(DefaultsStore &store, std::string_view line, const std::vector<SlashCommand> &offered);

// Removes every recent-file list whose workspace is neither among the
// recent folders that still exist, nor open, nor `currentRoot`.
void pruneQuickOpenRecents(DefaultsStore &store, const std::optional<std::string> &currentRoot);

// Recently run commands first (in recent order, unknown identifiers
// skipped), then the others in their own order. When two commands share
// an identifier, the later one stands for it.
template<class Command, class IdentifierOf>
std::vector<Command> orderByRecency(const std::vector<Command> &commands, const std::vector<std::string> &recent,
                                    IdentifierOf identifierOf)
{
    if (recent.empty()) return commands;
    std::unordered_map<std::string, size_t> byIdentifier;
    for (size_t i = 0; i < commands.size(); ++i) byIdentifier[std::string(identifierOf(commands[i]))] = i;
    std::vector<Command> ordered;
    std::unordered_map<std::string, bool> taken;
    for (const auto &identifier : recent) {
        auto found = byIdentifier.find(identifier);
        if (found == byIdentifier.end() || taken.count(identifier)) continue;
        taken[identifier] = true;
        ordered.push_back(commands[found->second]);
    }
    if (ordered.empty()) return commands;
    for (const auto &command : commands)
        if (!taken.count(std::string(identifierOf(command)))) ordered.push_back(command);
    return ordered;
}

// "now" under a minute (and for dates in the future), else a short age
// such as "5 min.", "3 hr.", "2 days", "1 wk.", "4 mo.", "2 yr.".
// Dates are seconds on any one scale.
std::string relativeAgeText(double date, double now);

} // namespace RecentLists
} // namespace tamb
