/*
 * Keeps capped most-recent lists in the defaults store, one of files for each workspace and two of
 * commands, and words the age of a date. A file that changes its workspace's list also sets off
 * pruning, which goes through the store's keys and drops the file lists of workspaces it no longer
 * finds remembered. The command lists sit under fixed keys outside that prefix, so pruning passes
 * them by.
 */
#include "workspace-tools/RecentLists.h"

#include <set>
#include <sys/stat.h>

#include "assistant/model/SlashCommand.h"
#include "foundation/DefaultsStore.h"
#include "foundation/WhiteSpace.h"

namespace tamb::RecentLists {

std::string recentFilesKey(const std::string &workspaceRoot) { return std::string(kRecentFilesPrefix) + workspaceRoot; }

bool recordRecentFile(DefaultsStore &store, const std::string &workspaceRoot, const std::string &file)
{
    if (!store.pushRecent(file, recentFilesKey(workspaceRoot), kRecentFilesCap)) return false;
    // Passing the root protects the list just written, even if the workspace is in neither stored
    // folder list yet.
    pruneQuickOpenRecents(store, workspaceRoot);
    return true;
}

bool recordRecentCommand(DefaultsStore &store, const std::string &commandID)
{
    return store.pushRecent(commandID, kRecentCommandsKey, kRecentCommandsCap);
}

bool recordRecentSlashCommand(DefaultsStore &store, std::string_view line, const std::vector<SlashCommand> &offered)
{
    const std::optional<SlashCommand> command = SlashCommand::matching(trimmed(line, WhiteSpace::Unicode), offered);
    if (!command) return false;
    // The offered spelling is stored, not the typed one, so case variants of a command share one
    // place among the eight.
    return store.pushRecent(command->name, kRecentSlashCommandsKey, kRecentCommandsCap);
}

void pruneQuickOpenRecents(DefaultsStore &store, const std::optional<std::string> &currentRoot)
{
    std::set<std::string, std::less<>> keep;
    for (const auto &folder : store.stringArray("recentFolders").value_or(std::vector<std::string>{})) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) keep.insert(recentFilesKey(folder));
    }
    // Open workspaces keep their lists without a look at the disk, unlike the recent folders
    // above.
    for (const auto &open : store.stringArray("openWorkspaces").value_or(std::vector<std::string>{}))
        keep.insert(recentFilesKey(open));
    if (currentRoot) keep.insert(recentFilesKey(*currentRoot));
    std::vector<std::string> doomed;
    for (const auto &[key, value] : store.dictionaryRepresentation())
        if (key.starts_with(kRecentFilesPrefix) && !keep.count(key)) doomed.push_back(key);
    for (const auto &key : doomed) store.remove(key);
}

std::string relativeAgeText(double date, double now)
{
    const double interval = now - date;
    if (interval < 60) return "now";
    // The cast drops the fraction, so 119 seconds give "1 min.".
    const auto count = [&](double unit) { return static_cast<long long>(interval / unit); };
    constexpr double minute = 60, hour = 3600, day = 86400, week = 7 * day, month = 30.436875 * day,
                     year = 365.2425 * day;
    if (interval < hour) return std::to_string(count(minute)) + " min.";
    if (interval < day) return std::to_string(count(hour)) + " hr.";
    if (interval < week) {
        const long long days = count(day);
        return std::to_string(days) + (days == 1 ? " day" : " days");
    }
    // A month is a twelfth of the 365.2425-day year, so 30 days still read "4 wk." and 364 days
    // "11 mo.".
    if (interval < month) return std::to_string(count(week)) + " wk.";
    if (interval < year) return std::to_string(count(month)) + " mo.";
    return std::to_string(count(year)) + " yr.";
}

} // namespace tamb::RecentLists
