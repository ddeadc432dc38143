/*
 * Turns a window's workspace state into JSON and back, and keeps the list of visited files in step
 * with the per-file view states. Reading goes through decodeRecord, which is strict: one
 * unreadable part fails the whole record, though several older shapes of the tab data are
 * accepted. fromJSON is that decoding alone. When it fails, salvage runs the same decoder on small
 * trial records, one field or list element at a time, to learn what can stay, and then decodes the
 * remainder together. What is dropped on the way is gathered with its place in the record and the
 * reason.
 */
#include "workspace/WorkspaceState.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "foundation/records/JSONCoding.h"

namespace tamb {

using namespace workspace_detail;

namespace {

// The history runs from oldest to newest, so the excess is cut from the front: with two paths over
// the limit, the first two go. Their view states go with them, which keeps `files` from outgrowing
// the history.
void dropOldestHistory(std::vector<std::string> &history, std::map<std::string, FileViewState> &files)
{
    if (history.size() <= WorkspaceState::fileHistoryLimit) return;
    const size_t excess = history.size() - WorkspaceState::fileHistoryLimit;
    for (size_t i = 0; i < excess; ++i) files.erase(history[i]);
    history.erase(history.begin(), history.begin() + std::ptrdiff_t(excess));
}

} // namespace

// Brings both tables to the same set of paths. With states for a, b and c and a history of c, x,
// the result is b, a, c: the paths the history lacked come first, as the oldest and so the first
// to be dropped, and x goes because it has no state.
void WorkspaceState::reconcileFileMRU()
{
    std::unordered_set<std::string> inHistory(fileMRU.begin(), fileMRU.end());
    std::vector<std::string> missing;
    for (const auto &[path, state] : files) {
        if (!inHistory.count(path)) missing.push_back(path);
    }
    // Inserted at the front one at a time, so the last visited ends up first.
    std::vector<std::string> history(missing.rbegin(), missing.rend());
    history.reserve(missing.size() + fileMRU.size());
    for (auto &path : fileMRU) {
        // A path without a view state is dropped, as it would take up a place under the limit for
        // nothing.
        if (files.count(path)) history.push_back(std::move(path));
    }
    fileMRU = std::move(history);
    dropOldestHistory(fileMRU, files);
}

// Moves the path to the newest end. Erasing it first keeps it from being listed twice. No view
// state is created here, so a path that never gets one is removed again by reconcileFileMRU.
void WorkspaceState::touchFileMRU(const std::string &path)
{
    std::erase(fileMRU, path);
    fileMRU.push_back(path);
    dropOldestHistory(fileMRU, files);
}

// The pointers lead into this state's own vectors and hold only until those change. A tab can turn
// up twice: decodeRecord fills both openTabs and a pane from the same list when a record has no
// groups.
std::vector<const PersistedTab *> WorkspaceState::allTabs() const
{
    std::vector<const PersistedTab *> tabs;
    for (const auto &pane : panes)
        for (const auto &tab : pane.openTabs) tabs.push_back(&tab);
    if (bottomPane)
        for (const auto &tab : bottomPane->openTabs) tabs.push_back(&tab);
    for (const auto &tab : openTabs) tabs.push_back(&tab);
    return tabs;
}

bool WorkspaceState::holdsUnsavedText() const
{
    for (const PersistedTab *tab : allTabs())
        if (tab->holdsUnsavedText()) return true;
    return false;
}

// Writes the current form of the record. Some fields that decodeRecord still reads, such as
// bottomPane, terminalVisible and terminalHeight, get no key here, so they are not carried into a
// newly written record.
JSONValue WorkspaceState::toJSON() const
{
    JSONValue::Object object;
    object["expanded"] = stringArray(expanded);

    JSONValue::Array groups;
    groups.reserve(panes.size());
    for (const auto &pane : panes) groups.push_back(pane.toJSON());
    object["groups"] = JSONValue(std::move(groups));
    object["activeGroupIndex"] = JSONValue(activePaneIndex);
    if (layout) object["layout"] = layout->toJSON();

    // Older versions read only the single-pane keys: mirror the first pane.
    const std::vector<PersistedTab> &mirroredTabs = panes.empty() ? openTabs : panes.front().openTabs;
    JSONValue::Array tabs;
    tabs.reserve(mirroredTabs.size());
    for (const auto &tab : mirroredTabs) tabs.push_back(tab.toJSON());
    object["openTabs"] = JSONValue(std::move(tabs));
    // The first pane's index goes with the first pane's tabs; activeTabIndex steps in when there
    // is no pane or that pane has no index.
    const std::optional<int64_t> mirroredIndex =
        !panes.empty() && panes.front().activeTabIndex ? panes.front().activeTabIndex : activeTabIndex;
    if (mirroredIndex) object["activeTabIndex"] = JSONValue(*mirroredIndex);

    JSONValue::Object fileStates;
    for (const auto &[path, state] : files) fileStates[path] = state.toJSON();
    object["files"] = JSONValue(std::move(fileStates));
    object["fileMRU"] = stringArray(fileMRU);
    putOptionalNumber(object, "sidebarWidth", sidebarWidth);
    object["sidebarCollapsed"] = JSONValue(sidebarCollapsed);
    object["sidebarMode"] = JSONValue(sidebarMode);
    putOptionalNumber(object, "editorSplitFraction", editorSplitFraction);
    object["splitOrientation"] = JSONValue(splitOrientation);
    if (windowFrame) object["windowFrame"] = JSONValue(*windowFrame);
    // An empty history is left out of the record; on reading, an absent key leaves the field at
    // its default, so the result is the same.
    if (!assistantHistory.empty()) {
        JSONValue::Array sessions;
        sessions.reserve(assistantHistory.size());
        for (const auto &summary : assistantHistory) sessions.push_back(summary.toJSON());
        object["assistantSessions"] = JSONValue(std::move(sessions));
    }
    if (!assistantBookmarks.empty()) object["assistantBookmarks"] = stringArray(assistantBookmarks);
    if (assistantTaskWorktree) object["assistantTaskWorktree"] = JSONValue(*assistantTaskWorktree);
    JSONValue::Array tasks;
    tasks.reserve(runTasks.size());
    for (const auto &task : runTasks) tasks.push_back(task.toJSON());
    object["runCommands"] = JSONValue(std::move(tasks));
    if (lastRunTaskID) object["lastRunCommandID"] = JSONValue(lastRunTaskID->toString());
    if (lastSaved) putOptionalNumber(object, "lastSaved", lastSaved->sinceReferenceDate);
    return JSONValue(std::move(object));
}

namespace {

// The strict decoding of fromJSON; nothing, with the failure and where it
// lies in `decoding`, when any part cannot be read.
std::optional<WorkspaceState> decodeRecord(const JSONValue &json, Decoding &decoding)
{
    const std::string root;
    const JSONValue::Object *object = expectObject(json, root, decoding);
    if (!object) return std::nullopt;

    WorkspaceState state;
    // Step 1: the keys that map straight onto fields.
    if (auto value = readStringArray(*object, "expanded", root, decoding)) state.expanded = std::move(*value);
    if (const JSONValue::Object *files = readObject(*object, "files", root, decoding)) {
        const std::string filesPath = memberPath(root, "files");
        for (const auto &[path, value] : *files) {
            if (value.isNull()) continue; // a null entry counts as absent
            state.files[path] = FileViewState::decode(value, memberPath(filesPath, path), decoding);
            // The entry just stored may be the result of a failed decode. It never gets out,
            // because the check at the end of this step discards the whole state.
            if (decoding.failed()) break;
        }
    }
    if (auto value = readStringArray(*object, "fileMRU", root, decoding)) state.fileMRU = std::move(*value);
    state.sidebarWidth = readNumber(*object, "sidebarWidth", root, decoding);
    if (auto value = readBool(*object, "sidebarCollapsed", root, decoding)) state.sidebarCollapsed = *value;
    if (auto value = readString(*object, "sidebarMode", root, decoding)) state.sidebarMode = std::move(*value);
    state.editorSplitFraction = readNumber(*object, "editorSplitFraction", root, decoding);
    if (auto value = readString(*object, "splitOrientation", root, decoding)) state.splitOrientation = std::move(*value);
    state.windowFrame = readString(*object, "windowFrame", root, decoding);
    if (auto value = readBool(*object, "terminalVisible", root, decoding)) state.terminalVisible = *value;
    state.terminalHeight = readNumber(*object, "terminalHeight", root, decoding);
    if (auto value = readBool(*object, "assistantTabOpen", root, decoding)) state.assistantTabOpen = *value;
    if (const JSONValue *value = member(*object, "bottomPane"))
        state.bottomPane = PersistedPane::decode(*value, memberPath(root, "bottomPane"), decoding);
    if (auto value = readArray<AssistantSessionSummary>(
            *object, "assistantSessions", root, decoding, [&](const JSONValue &entry, const std::string &at) {
                auto summary = AssistantSessionSummary::fromJSON(entry);
                if (!summary) {
                    decoding.fail(at, summary.error().message);
                    // The empty summary only satisfies the return type. The failure recorded above
                    // is what counts, and it makes decodeRecord return nothing.
                    return AssistantSessionSummary{};
                }
                return std::move(summary).value();
            }))
        state.assistantHistory = std::move(*value);
    if (auto value = readStringArray(*object, "assistantBookmarks", root, decoding))
        state.assistantBookmarks = std::move(*value);
    state.assistantTaskWorktree = readBool(*object, "assistantTaskWorktree", root, decoding);
    if (auto value = readArray<RunTask>(*object, "runCommands", root, decoding,
                                        [&](const JSONValue &entry, const std::string &at) {
                                            return RunTask::decode(entry, at, decoding);
                                        }))
        state.runTasks = std::move(*value);
    state.lastRunTaskID = readUuid(*object, "lastRunCommandID", root, decoding);
    if (auto value = readNumber(*object, "lastSaved", root, decoding)) state.lastSaved = Date::fromReference(*value);
    if (auto value = readBool(*object, "activePaneIsBottom", root, decoding)) state.activePaneIsBottom = *value;
    // The reads above do not stop one by one at a failure; this single check covers them all. The
    // later steps depend on each other's results and so check as they go.
    if (decoding.failed()) return std::nullopt;

    // Step 2: the single-pane form.
    const auto decodeTab = [&](const JSONValue &value, const std::string &at) { return PersistedTab::decode(value, at, decoding); };
    std::vector<PersistedTab> tabs = readArray<PersistedTab>(*object, "openTabs", root, decoding, decodeTab).value_or(std::vector<PersistedTab>{});
    std::optional<int64_t> activeIndex = readInteger(*object, "activeTabIndex", root, decoding);
    if (decoding.failed()) return std::nullopt;

    // Step 3: the oldest forms, a list of paths or a single open file.
    if (tabs.empty()) {
        // Reached also for a current record whose openTabs is empty; the older keys are then
        // simply absent and the list stays empty. "openFile" counts only when "tabs" gives no
        // path.
        std::vector<std::string> paths = readStringArray(*object, "tabs", root, decoding).value_or(std::vector<std::string>{});
        if (paths.empty()) {
            if (auto openFile = readString(*object, "openFile", root, decoding)) paths.push_back(std::move(*openFile));
        }
        for (const auto &path : paths) {
            PersistedTab tab;
            tab.path = path;
            tabs.push_back(std::move(tab));
        }
        // The oldest forms name the active tab by path, which is turned into an index here: "b" in
        // a, b gives 1. A path that is not in the list leaves the index read in step 2 as it was.
        if (auto activeTab = readString(*object, "activeTab", root, decoding)) {
            const auto found = std::find(paths.begin(), paths.end(), *activeTab);
            if (found != paths.end()) activeIndex = int64_t(found - paths.begin());
        }
        if (decoding.failed()) return std::nullopt;
    }

    // Step 4.
    state.openTabs = tabs;
    state.activeTabIndex = activeIndex;

    // Step 5: panes, or one pane made of the single-pane tabs.
    std::vector<PersistedPane> groups =
        readArray<PersistedPane>(*object, "groups", root, decoding, [&](const JSONValue &value, const std::string &at) {
            return PersistedPane::decode(value, at, decoding);
        }).value_or(std::vector<PersistedPane>{});
    if (decoding.failed()) return std::nullopt;
    if (!groups.empty()) {
        state.panes = std::move(groups);
        // Read only beside a non-empty "groups". A malformed index therefore passes when salvage
        // tries it alone and shows up only when the kept fields are decoded together. A failure
        // here is caught by the check after step 6.
        state.activePaneIndex = readInteger(*object, "activeGroupIndex", root, decoding).value_or(0);
    } else {
        if (!tabs.empty()) state.panes.push_back(PersistedPane{std::move(tabs), activeIndex});
        state.activePaneIndex = 0;
    }

    // Step 6.
    if (const JSONValue *value = member(*object, "layout"))
        state.layout = PersistedLayout::decode(*value, memberPath(root, "layout"), decoding);
    if (decoding.failed()) return std::nullopt;
    return state;
}

// Why `record` does not decode; nothing when it does. The reason is told
// from `at`, the place in `record` of the part on trial ("terminalCols:
// expected an integer" for a tab at "groups[0].openTabs[0]").
std::optional<std::string> whyUnreadable(JSONValue::Object record, std::string_view at = {})
{
    Decoding decoding;
    if (decodeRecord(JSONValue(std::move(record)), decoding)) return std::nullopt;
    std::string why = decoding.error ? decoding.error->message : std::string("unreadable");
    // Callers already record the place, so it is cut from the front of the reason. With `at`
    // "groups[0]", "groups[0].openTabs[1]: bad" becomes "openTabs[1]: bad". A reason that starts
    // differently is returned whole.
    if (!at.empty() && why.starts_with(at)) {
        why.erase(0, at.size());
        if (why.starts_with(": ")) why.erase(0, 2);
        else if (why.starts_with(".")) why.erase(0, 1);
    }
    return why;
}

// The elements of `list` that read on their own, by `reads` (element →
// why not); each other one is recorded in `leftOut` as `key[index]`.
JSONValue::Array keptElements(const std::string &key, const JSONValue::Array &list,
                              const std::function<std::optional<std::string>(const JSONValue &)> &reads,
                              std::vector<WorkspaceState::LeftOut> &leftOut)
{
    JSONValue::Array kept;
    for (size_t index = 0; index < list.size(); ++index) {
        // The recorded index is the one in the stored list, not in the shortened one: if the
        // middle of three elements fails, it is reported as index 1 and the third moves up to
        // index 1 of the result.
        if (std::optional<std::string> why = reads(list[index])) leftOut.push_back({elementPath(key, index), std::move(*why)});
        else kept.push_back(list[index]);
    }
    return kept;
}

// A pane (of "groups", or the older "bottomPane") with the tabs that read;
// nothing when even so it does not. `wrap` puts a pane where it is read,
// at `wrapped`.
std::optional<JSONValue> salvagedPane(const std::string &where, const JSONValue &pane, const std::string &wrapped,
                                      const std::function<JSONValue::Object(const JSONValue &)> &wrap,
                                      std::vector<WorkspaceState::LeftOut> &leftOut)
{
    // Tries the pane as it is, then with its unreadable tabs removed, then also without its
    // activeTabIndex, and gives up after that. `where` is the pane's place in the stored record,
    // while `wrapped` is its place in the trial record; for "groups" these differ, since a trial
    // holds a single pane at index 0.
    std::optional<std::string> why = whyUnreadable(wrap(pane), wrapped);
    if (!why) return pane;
    const JSONValue::Object *object = pane.asObject();
    const JSONValue *tabs = object ? member(*object, "openTabs") : nullptr;
    // Without a list of tabs to thin out there is nothing to rescue, so the pane goes as a whole.
    if (!tabs || !tabs->isArray()) {
        leftOut.push_back({where, std::move(*why)});
        return std::nullopt;
    }
    JSONValue::Object kept = *object;
    // Each tab is tried in a pane that holds nothing else, so a fault in the pane's other fields
    // is not blamed on the tab. The tab is always element 0 there, hence the fixed index in the
    // place to cut.
    kept["openTabs"] = JSONValue(keptElements(memberPath(where, "openTabs"), *tabs->asArray(), [&](const JSONValue &tab) {
        return whyUnreadable(wrap(JSONValue(JSONValue::Object{{"openTabs", JSONValue(JSONValue::Array{tab})}})),
                             elementPath(memberPath(wrapped, "openTabs"), 0));
    }, leftOut));
    // The tabs that are left read: what else fails is the pane's own field.
    if ((why = whyUnreadable(wrap(JSONValue(kept)), wrapped))) {
        kept.erase("activeTabIndex");
        // Only whether it reads matters now. `why` still holds the reason from before the index
        // was erased, and that is the one reported in either case.
        if (whyUnreadable(wrap(JSONValue(kept)))) {
            // Tabs already recorded as left out stay in the list beside the entry for their pane.
            leftOut.push_back({where, std::move(*why)});
            return std::nullopt;
        }
        leftOut.push_back({memberPath(where, "activeTabIndex"), std::move(*why)});
    }
    return JSONValue(std::move(kept));
}

} // namespace

// All or nothing: the first part that cannot be read turns into an error, and no partly filled
// state is returned. Use salvage to keep the readable rest.
Result<WorkspaceState> WorkspaceState::fromJSON(const JSONValue &json)
{
    Decoding decoding;
    std::optional<WorkspaceState> state = decodeRecord(json, decoding);
    if (!state) return recordError("workspace state", decoding);
    return std::move(*state);
}

bool WorkspaceState::LeftOut::isTab() const
{
    // "openTabs[2]", "groups[0].openTabs[1]", "bottomPane.openTabs[0]", "tabs[3]".
    const size_t bracket = where.rfind('[');
    // The last bracket must close the text, so only a list element itself qualifies.
    // "groups[0].openTabs[1]" leaves "groups[0].openTabs" and is a tab, while "groups[0]" leaves
    // "groups" and is not.
    if (bracket == std::string::npos || where.back() != ']') return false;
    const std::string list = where.substr(0, bracket);
    return list == "tabs" || list == "openTabs" || list.ends_with(".openTabs");
}

Result<WorkspaceState::Salvaged> WorkspaceState::salvage(const JSONValue &json)
{
    // A record that reads whole comes back with an empty list of omissions, and none of the trials
    // below are run.
    if (Result<WorkspaceState> whole = fromJSON(json)) return Salvaged{std::move(whole).value(), {}};
    const JSONValue::Object *object = json.asObject();
    if (!object) return Error("The stored workspace state is not a JSON object.");
    std::vector<LeftOut> leftOut;
    JSONValue::Object kept;
    for (const auto &[key, value] : *object) {
        // Each key is tried in a record of its own, so a failure can only come from its value.
        // Readable values are kept unchanged.
        std::optional<std::string> why = whyUnreadable({{key, value}}, key);
        if (!why) {
            kept[key] = value;
            continue;
        }
        if (key == "groups" && value.isArray()) {
            JSONValue::Array panes;
            const JSONValue::Array &list = *value.asArray();
            const auto wrap = [](const JSONValue &one) { return JSONValue::Object{{"groups", JSONValue(JSONValue::Array{one})}}; };
            for (size_t index = 0; index < list.size(); ++index)
                if (auto pane = salvagedPane(elementPath(key, index), list[index], elementPath(key, 0), wrap, leftOut))
                    panes.push_back(std::move(*pane));
            // If no pane survives, the list is empty and decodeRecord falls back to the
            // single-pane tabs, in which toJSON mirrors the first pane.
            kept[key] = JSONValue(std::move(panes));
        } else if (key == "bottomPane") {
            const auto wrap = [](const JSONValue &one) { return JSONValue::Object{{"bottomPane", one}}; };
            if (auto pane = salvagedPane(key, value, key, wrap, leftOut)) kept[key] = std::move(*pane);
        } else if (key == "files" && value.isObject()) {
            JSONValue::Object states;
            // One unreadable view state costs only that file its state. Its path may remain in
            // fileMRU until reconcileFileMRU removes it.
            for (const auto &[path, state] : *value.asObject()) {
                const std::string at = memberPath(key, path);
                if (std::optional<std::string> bad = whyUnreadable({{key, JSONValue(JSONValue::Object{{path, state}})}}, at))
                    leftOut.push_back({at, std::move(*bad)});
                else
                    states[path] = state;
            }
            kept[key] = JSONValue(std::move(states));
        } else if (key != "layout" && value.isArray()) {
            kept[key] = JSONValue(keptElements(key, *value.asArray(), [&](const JSONValue &element) {
                return whyUnreadable({{key, JSONValue(JSONValue::Array{element})}}, elementPath(key, 0));
            }, leftOut));
        } else {
            // What cannot be taken apart is dropped whole: a layout, a single value, or a
            // container of the wrong type, such as "files" holding a number.
            leftOut.push_back({key, std::move(*why)});
        }
    }
    // Fields that read alone may still not read together (an index that
    // only counts beside its list): each such field goes too.
    for (size_t tries = 0; tries <= object->size(); ++tries) {
        Decoding decoding;
        if (std::optional<WorkspaceState> state = decodeRecord(JSONValue(kept), decoding))
            return Salvaged{std::move(*state), std::move(leftOut)};
        std::string why = decoding.error ? decoding.error->message : std::string();
        // The reason begins with the place of the failure, whose first part is the top-level key:
        // "activeGroupIndex: bad" gives "activeGroupIndex", and "groups[0].openTabs: bad" gives
        // "groups".
        const std::string key = why.substr(0, why.find_first_of(".[:"));
        // If the reason names no key still kept, another pass would fail in the same way, so the
        // loop ends with the error below.
        if (!kept.erase(key)) break;
        // Only a failure of the key itself is shortened. One deeper inside keeps its full path,
        // since `where` then names just the top-level key.
        if (why.starts_with(key + ": ")) why.erase(0, key.size() + 2);
        leftOut.push_back({key, std::move(why)});
    }
    return Error("The stored workspace state could not be read in parts either.");
}

// Prints what toJSON writes, so fields it gives no key do not show in the output.
std::ostream &operator<<(std::ostream &os, const WorkspaceState &state)
{
    return os << state.toJSON().serializePretty();
}

} // namespace tamb
