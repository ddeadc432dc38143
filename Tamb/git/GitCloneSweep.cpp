// The record of temporary clones and the sweep that deletes expired ones.

#include "git/GitCloneTask.h"

#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/PathComponents.h"
#include "git/GitCommand.h"

#include <filesystem>
#include <sys/stat.h>

namespace tamb {

namespace {

// Path -> date; empty when the stored value is not a dictionary of dates.
std::map<std::string, Date> readRecord(const DefaultsStore &store)
{
    std::map<std::string, Date> record;
    const std::optional<JSONValue> value = store.value(GitCloneTask::kEphemeralClonesKey);
    if (!value || !value->isObject()) return {};
    for (const auto &[path, date] : *value->asObject()) {
        const std::optional<double> seconds = date.asNumber();
        if (!seconds) return {};
        record.emplace(path, Date::fromReference(*seconds));
    }
    return record;
}

void storeRecord(const std::map<std::string, Date> &record, DefaultsStore &store)
{
    JSONValue::Object object;
    for (const auto &[path, date] : record) object[path] = JSONValue(date.sinceReferenceDate);
    store.setValue(GitCloneTask::kEphemeralClonesKey, JSONValue(std::move(object)));
}

bool isFolder(const std::string &path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Exit 0 and nothing printed.
bool printsNothing(const std::vector<std::string> &arguments, const std::string &directory)
{
    GitResult<std::string> output = GitCommand::runData(arguments, directory, std::nullopt, GitCommand::kQueryTimeout);
    return output && output->empty();
}

} // namespace

void GitCloneTask::recordEphemeral(const std::string &root, Date date, DefaultsStore &store)
{
    std::map<std::string, Date> record = readRecord(store);
    record[root] = date;
    storeRecord(record, store);
}

std::vector<std::string> GitCloneTask::expiredEphemeral(const std::set<std::string> &keep, Date now,
                                                        const DefaultsStore &store)
{
    std::vector<std::string> expired;
    for (const auto &[path, date] : readRecord(store))
        if (now.secondsSince(date) > kEphemeralLifetime && !keep.contains(path)) expired.push_back(path);
    return expired; // the map keeps them in ascending order
}

bool GitCloneTask::isPristine(const std::string &root)
{
    if (!isFolder(root)) return false;
    // No uncommitted change, and no commit that the upstream lacks (a
    // branch with no upstream fails here, and is kept).
    if (!printsNothing({"status", "--porcelain"}, root) || !printsNothing({"log", "--oneline", "@{u}.."}, root)) return false;
    // Stricter, so that a deletion never takes work of the user's that the
    // two checks above do not see: the folder must be a repository of its
    // own (a plain folder would let git answer for whatever repository lies
    // above it), and hold no ignored file (a local .env, notes), no stash,
    // and no commit on another local branch that no remote has.
    return ::access((root + "/.git").c_str(), F_OK) == 0 && printsNothing({"status", "--porcelain", "--ignored"}, root) &&
           printsNothing({"stash", "list"}, root) && printsNothing({"log", "--oneline", "--branches", "--not", "--remotes"}, root);
}

bool GitCloneTask::deletePristine(const std::vector<std::string> &expired, const std::optional<std::string> &clonesFolder)
{
    if (!clonesFolder) return false;
    for (const std::string &path : expired)
        if (parentFolder(path) == *clonesFolder && isPristine(path)) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    return true;
}

void GitCloneTask::forgetEphemeral(const std::vector<std::string> &paths, DefaultsStore &store)
{
    if (paths.empty()) return;
    std::map<std::string, Date> record = readRecord(store);
    for (const std::string &path : paths) record.erase(path);
    storeRecord(record, store);
}

} // namespace tamb
