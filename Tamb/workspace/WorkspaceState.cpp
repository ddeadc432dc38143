#include "workspace/WorkspaceState.h"

#include <algorithm>
#include <unordered_set>

#include "workspace/JSONCoding.h"

namespace tamb {

using namespace workspace_detail;

namespace {

void dropOldestHistory(std::vector<std::string> &history, std::map<std::string, FileViewState> &files)
{
    if (history.size() <= WorkspaceState::fileHistoryLimit) return;
    const size_t excess = history.size() - WorkspaceState::fileHistoryLimit;
    for (size_t i = 0; i < excess; ++i) files.erase(history[i]);
    history.erase(history.begin(), history.begin() + std::ptrdiff_t(excess));
}

} // namespace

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
        if (files.count(path)) history.push_back(std::move(path));
    }
    fileMRU = std::move(history);
    dropOldestHistory(fileMRU, files);
}

void WorkspaceState::touchFileMRU(const std::string &path)
{
    std::erase(fileMRU, path);
    fileMRU.push_back(path);
    dropOldestHistory(fileMRU, files);
}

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

Result<WorkspaceState> WorkspaceState::fromJSON(const JSONValue &json)
{
    Decoding decoding;
    const std::string root;
    const JSONValue::Object *object = expectObject(json, root, decoding);
    if (!object) return recordError("workspace state", decoding);

    WorkspaceState state;
    // Step 1: the keys that map straight onto fields.
    if (auto value = readStringArray(*object, "expanded", root, decoding)) state.expanded = std::move(*value);
    if (const JSONValue::Object *files = readObject(*object, "files", root, decoding)) {
        const std::string filesPath = memberPath(root, "files");
        for (const auto &[path, value] : *files) {
            if (value.isNull()) continue; // a null entry counts as absent
            state.files[path] = FileViewState::decode(value, memberPath(filesPath, path), decoding);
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
    if (decoding.failed()) return recordError("workspace state", decoding);

    // Step 2: the single-pane form.
    const auto decodeTab = [&](const JSONValue &value, const std::string &at) { return PersistedTab::decode(value, at, decoding); };
    std::vector<PersistedTab> tabs = readArray<PersistedTab>(*object, "openTabs", root, decoding, decodeTab).value_or(std::vector<PersistedTab>{});
    std::optional<int64_t> activeIndex = readInteger(*object, "activeTabIndex", root, decoding);
    if (decoding.failed()) return recordError("workspace state", decoding);

    // Step 3: the oldest forms, a list of paths or a single open file.
    if (tabs.empty()) {
        std::vector<std::string> paths = readStringArray(*object, "tabs", root, decoding).value_or(std::vector<std::string>{});
        if (paths.empty()) {
            if (auto openFile = readString(*object, "openFile", root, decoding)) paths.push_back(std::move(*openFile));
        }
        for (const auto &path : paths) {
            PersistedTab tab;
            tab.path = path;
            tabs.push_back(std::move(tab));
        }
        if (auto activeTab = readString(*object, "activeTab", root, decoding)) {
            const auto found = std::find(paths.begin(), paths.end(), *activeTab);
            if (found != paths.end()) activeIndex = int64_t(found - paths.begin());
        }
        if (decoding.failed()) return recordError("workspace state", decoding);
    }

    // Step 4.
    state.openTabs = tabs;
    state.activeTabIndex = activeIndex;

    // Step 5: panes, or one pane made of the single-pane tabs.
    std::vector<PersistedPane> groups =
        readArray<PersistedPane>(*object, "groups", root, decoding, [&](const JSONValue &value, const std::string &at) {
            return PersistedPane::decode(value, at, decoding);
        }).value_or(std::vector<PersistedPane>{});
    if (decoding.failed()) return recordError("workspace state", decoding);
    if (!groups.empty()) {
        state.panes = std::move(groups);
        state.activePaneIndex = readInteger(*object, "activeGroupIndex", root, decoding).value_or(0);
    } else {
        if (!tabs.empty()) state.panes.push_back(PersistedPane{std::move(tabs), activeIndex});
        state.activePaneIndex = 0;
    }

    // Step 6.
    if (const JSONValue *value = member(*object, "layout"))
        state.layout = PersistedLayout::decode(*value, memberPath(root, "layout"), decoding);
    if (decoding.failed()) return recordError("workspace state", decoding);
    return state;
}

std::ostream &operator<<(std::ostream &os, const WorkspaceState &state)
{
    return os << state.toJSON().serializePretty();
}

} // namespace tamb
