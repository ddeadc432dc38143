#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "editor/model/TabContent.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/PerfLog.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"
#include "foundation/testing/WaitingQueue.h"

#include <gtest/gtest.h>

namespace tamb::workspace_test {

// A document tab of `path` holding `text`, saved as it stands.
inline std::shared_ptr<EditorTab> documentTab(const std::string &path, const std::string &text = "x")
{
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->url = path;
    tab->text = text;
    tab->savedText = text;
    return tab;
}

// Puts tabs into a pane and makes the first one active and live.
inline void fill(AppModel &model, const std::shared_ptr<EditorPane> &pane, std::vector<std::shared_ptr<EditorTab>> tabs)
{
    pane->setTabs(tabs);
    pane->setActiveTabID(std::nullopt);
    model.selectTab(pane, tabs.front());
}

// Runs git in `folder` with a throwaway identity, quietly; fails the test
// when git does.
inline void runGit(const std::string &folder, const std::string &arguments)
{
    const std::string command =
        "git -C '" + folder + "' -c user.email=t@t -c user.name=t " + arguments + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A queue whose work runs only when the test says so, in order.
class StepQueue final : public DispatchQueue {
public:
    explicit StepQueue(std::string label) : m_label(std::move(label)) {}
    ~StepQueue() override { retire(); }
    void async(std::function<void()> work) override { m_work.push_back(std::move(work)); }
    const std::string &label() const override { return m_label; }
    // Runs queued work, and the work it queues, until none is left.
    int drain();
    // Runs the oldest item alone; false when none is queued.
    bool runOne();
    size_t pending() const { return m_work.size(); }

private:
    std::string m_label;
    std::deque<std::function<void()>> m_work;
};

// The test's waiting queue, under the name these tests use.
using WaitingQueue = testing::WaitingQueue;

// The window model's world in a temporary folder: its own defaults file,
// workspace store, backup folder, a manual clock and step queues, and an
// enabled timing log.
struct ModelWorld {
    explicit ModelWorld(const std::string &name);
    ~ModelWorld();

    std::shared_ptr<AppModel> makeModel();
    // The same, with the services changed by `adjust` first.
    std::shared_ptr<AppModel> makeModelWith(const std::function<void(AppModel::Services &)> &adjust);
    // A model whose diff tabs load as the application's do: through the
    // model, the diff computed on the background queue.
    std::shared_ptr<AppModel> makeDiffLoadingModel();
    // A repository at `root`, made here, whose one commit ("First notes")
    // holds notes.txt reading "alpha", "beta", "gamma"; the file's path.
    std::string commitNotes(const std::string &root);
    // Runs the main and background queues until both are empty.
    void settle();
    // The same, with `step` between (a test's held queue running one item;
    // true when it ran one) until neither the queues nor `step` have work.
    void settleWith(const std::function<bool()> &step);
    std::vector<std::string> perfLines() const;
    std::vector<std::string> launchLabels() const; // "[launch]" lines without their times

    std::string folder; // scratch space for the test
    ManualClock clock;
    StepQueue mainQueue{"test.main"};
    StepQueue backgroundQueue{"test.background"};
    // Where saves write: the writes run when the test lets this queue run.
    StepQueue saveQueue{"test.save"};
    ImmediateQueue writeQueue;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<UnsavedBufferStore> buffers;
    std::unique_ptr<WorkspaceStore> store;
    std::unique_ptr<PerfLog> perfLog;
    uint64_t openSizeLimit = 536870912;
};

// A chat as a tab holds it, recording what the model asks of it.
struct RecordedChat : AssistantTabChat {
    explicit RecordedChat(std::string id) : conversation(std::move(id)) {}
    std::string title() const override { return "Chat " + conversation; }
    std::string persistedSessionID() override { return conversation; }
    void endForWorkspaceSwitch() override { ++ended; }
    void insertQuote(const std::string &block) override { quotes.push_back(block); }
    void focusComposer() override { ++composerFocuses; }
    std::optional<ProviderKind> sessionProvider() const override { return session; }
    std::optional<ProviderKind> accountProvider() const override { return accountKind; }
    void pickAccount(const std::string &id) override { picked.push_back(id); }
    void setDraft(const std::string &text) override { draft = text; }
    void sendMessage(const std::string &text) override { sent.push_back(text); }
    std::string conversation;
    int ended = 0;
    std::vector<std::string> quotes;
    int composerFocuses = 0;
    std::optional<ProviderKind> session;
    std::optional<ProviderKind> accountKind = ProviderKind::ClaudeCodeStreaming;
    std::vector<std::string> picked;
    std::string draft;
    std::vector<std::string> sent;
};

// The window's chats over an in-memory set of stored conversations.
struct RecordedChats : WorkspaceChats {
    std::vector<AssistantSessionSummary> restoreHistory(std::vector<AssistantSessionSummary> stored) override
    {
        restoredHistory = stored;
        return stored;
    }
    void restoreHubState(const std::vector<std::string> &marks, std::optional<bool> worktree) override
    {
        hubBookmarks = marks;
        hubTaskWorktree = worktree.value_or(false);
    }
    std::vector<AssistantSessionSummary> history() const override { return restoredHistory; }
    std::vector<std::string> bookmarks() const override { return hubBookmarks; }
    void toggleBookmark(const std::string &conversationID) override
    {
        const auto found = std::find(hubBookmarks.begin(), hubBookmarks.end(), conversationID);
        if (found == hubBookmarks.end()) hubBookmarks.push_back(conversationID);
        else hubBookmarks.erase(found);
    }
    bool taskWorktree() const override { return hubTaskWorktree; }
    std::shared_ptr<AssistantTabChat> windowChat() override { return own; }
    std::shared_ptr<AssistantTabChat> restoreChat(const std::string &sessionID) override
    {
        if (!stored.contains(sessionID)) return nullptr;
        return std::make_shared<RecordedChat>(sessionID);
    }
    void flushDrafts() override { ++draftFlushes; }
    std::shared_ptr<AssistantTabChat> newChat() override
    {
        ++created;
        auto chat = std::make_shared<RecordedChat>("new-" + std::to_string(created));
        if (shapeNewChat) shapeNewChat(*chat);
        return chat;
    }
    // Gives each new chat its session and account kinds.
    std::function<void(RecordedChat &)> shapeNewChat;
    int created = 0;

    std::shared_ptr<RecordedChat> own = std::make_shared<RecordedChat>("window");
    std::set<std::string> stored;
    std::vector<AssistantSessionSummary> restoredHistory;
    std::vector<std::string> hubBookmarks;
    bool hubTaskWorktree = false;
    int draftFlushes = 0;
};

void writeText(const std::filesystem::path &path, const std::string &text);
std::string readText(const std::filesystem::path &path);
// Sets a file's modification time to `seconds` after (or before) now, as
// another program's write would move it.
void shiftTime(const std::filesystem::path &path, double seconds);
// Writes `text` to `name` in the repository at `root` and commits it alone
// with `message` (no quotes in it); the file's path.
std::string commitFile(const std::string &root, const std::string &name, const std::string &text, const std::string &message);
// Commits tool.py (two Python functions) in the repository at `root`, then
// changes the first function's return value on disk; the file's path.
std::string commitToolThenEdit(const std::string &root);

} // namespace tamb::workspace_test
