/*
 * Keeps one window's shared chat state and the process-wide slots through which the application
 * plugs in its back-ends. The static install methods fill those slots; lookups made through a hub
 * prefer its own environment and fall back to the slot. The constructor completes the
 * environment's pointers once, so the accessors can dereference them without a test. Methods that
 * edit the Recent list build a whole new list and hand it to setHistory, so observers hear of one
 * change however many entries were touched.
 */
#include "assistant/chat/AssistantHub.h"

#include <mutex>

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/chat/AgentVersionProbe.h"
#include "assistant/chat/AssistantImageStore.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/AssistantLog.h"
#include "assistant/model/AssistantTranscripts.h"
#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {

namespace {

// Guards the maker slot, as it may be installed on one thread while a chat asks for a provider on
// another. The mutex has a constexpr constructor, so it is ready before any dynamic initialisation
// runs.
std::mutex codexMakerLock;
AssistantHub::CodexProviderMaker &codexMaker()
{
    // Allocated once and never deleted, so no destructor runs at exit while other code may still
    // reach the slot. The other slots here live the same way.
    static AssistantHub::CodexProviderMaker *maker = new AssistantHub::CodexProviderMaker;
    return *maker;
}

std::mutex codexFetcherLock;
AssistantHub::CodexLineupFetcher &codexFetcher()
{
    static auto *fetcher = new AssistantHub::CodexLineupFetcher;
    return *fetcher;
}

// This slot has no mutex, unlike the maker and the fetcher, so installing and reading it both
// belong on the main thread.
AssistantHub::CodexResetRedeemer &codexRedeemer()
{
    static auto *redeemer = new AssistantHub::CodexResetRedeemer;
    return *redeemer;
}

std::mutex editorToolsLock;
std::vector<AssistantTool> &installedEditorTools()
{
    static auto *tools = new std::vector<AssistantTool>;
    return *tools;
}

} // namespace

void AssistantHub::installEditorToolDefinitions(std::vector<AssistantTool> tools)
{
    std::lock_guard lock(editorToolsLock);
    installedEditorTools() = std::move(tools);
}

std::vector<AssistantTool> AssistantHub::editorToolDefinitions()
{
    std::lock_guard lock(editorToolsLock);
    // The returned copy is built before the lock is released, and it belongs to the caller: a
    // later install does not alter a list already handed out.
    return installedEditorTools();
}

AssistantHub::SentLineRecorder &sentLineRecorder()
{
    static auto *recorder = new AssistantHub::SentLineRecorder;
    return *recorder;
}

void AssistantHub::installSentLineRecorder(SentLineRecorder recorder)
{
    sentLineRecorder() = std::move(recorder);
}

void AssistantHub::recordSentLine(std::string_view line, const std::vector<SlashCommand> &offered)
{
    // Calling an empty std::function throws, so the test makes a line sent before any recorder is
    // installed pass without effect.
    if (sentLineRecorder()) sentLineRecorder()(line, offered);
}

void AssistantHub::installCodexProviderMaker(CodexProviderMaker maker)
{
    std::lock_guard lock(codexMakerLock);
    codexMaker() = std::move(maker);
}

std::shared_ptr<AssistantProvider> AssistantHub::makeCodexProvider(const std::optional<std::string> &cwd, AssistantPermissionMode mode,
                                                                   const AssistantCredential &credential)
{
    // The maker is copied under the lock and called after it is released. std::mutex is not
    // recursive, so a maker that reached installCodexProviderMaker while the lock was held would
    // deadlock, and a slow one would block other threads.
    CodexProviderMaker maker;
    {
        std::lock_guard lock(codexMakerLock);
        maker = codexMaker();
    }
    return maker ? maker(cwd, mode, credential) : nullptr;
}

void AssistantHub::installCodexLineupFetcher(CodexLineupFetcher fetcher)
{
    std::lock_guard lock(codexFetcherLock);
    codexFetcher() = std::move(fetcher);
}

CodexModelCatalog::Fetch AssistantHub::codexLineupFetch(const std::optional<std::string> &home, const AssistantCredential &credential,
                                                        const AgentRunner &runner, const std::string &accountID) const
{
    // The environment's fetch wins outright: even when it answers null, the installed fetcher is
    // not asked. The slot is read at each call, so a fetcher installed after this hub was made is
    // still found.
    if (m_environment.codexLineupFetch) return m_environment.codexLineupFetch(home, credential, runner, accountID);
    CodexLineupFetcher fetcher;
    {
        std::lock_guard lock(codexFetcherLock);
        fetcher = codexFetcher();
    }
    return fetcher ? fetcher(home, credential, runner, accountID) : nullptr;
}

void AssistantHub::installCodexResetRedeemer(CodexResetRedeemer redeemer) { codexRedeemer() = std::move(redeemer); }

namespace {
// Read by the constructor alone, which copies the probe into the environment. A probe installed
// later reaches only hubs made after it, so installing has to come before the first window.
AssistantHub::UsageProbe &installedUsageProbe()
{
    static auto *probe = new AssistantHub::UsageProbe;
    return *probe;
}
} // namespace

void AssistantHub::installUsageProbe(UsageProbe probe) { installedUsageProbe() = std::move(probe); }

namespace {
std::function<void()> &chatShownHook()
{
    static auto *hook = new std::function<void()>;
    return *hook;
}
} // namespace

void AssistantHub::installChatShownHook(std::function<void()> hook) { chatShownHook() = std::move(hook); }

void AssistantHub::chatScreenShown()
{
    if (chatShownHook()) chatShownHook()();
}

AssistantHub::CodexResetRedeemer AssistantHub::codexResetRedeemer() const
{
    if (m_environment.redeemCodexReset) return m_environment.redeemCodexReset;
    return codexRedeemer();
}

AssistantHub::AssistantHub() : AssistantHub(Environment{}) {}

// Fills what the caller left null. makeProvider, codexLineupFetch and redeemCodexReset are left as
// given, since null has a meaning of its own there.
AssistantHub::AssistantHub(Environment environment) : m_environment(std::move(environment))
{
    if (!m_environment.settings) m_environment.settings = &AssistantSettings::shared();
    if (!m_environment.usageStore) m_environment.usageStore = &AccountUsageStore::shared();
    if (!m_environment.clock) m_environment.clock = &Clock::system();
    if (!m_environment.queue) m_environment.queue = &mainQueue();
    if (!m_environment.imageStore) m_environment.imageStore = &AssistantImageStore::shared();
    if (!m_environment.updates) m_environment.updates = &CLIUpdateCheck::shared();
    if (!m_environment.transcripts) m_environment.transcripts = &chatTranscripts();
    if (!m_environment.usageProbe) m_environment.usageProbe = installedUsageProbe();
    // Must come after the queue's default above: the lambda captures the pointer's value now, and
    // an earlier capture would keep a null queue.
    if (!m_environment.installedAgentVersion)
        m_environment.installedAgentVersion = [queue = m_environment.queue](const AgentCLI &cli, const AgentRunner &runner,
                                                                            std::function<void(std::optional<CLIVersion>)> done) {
            probeAgentVersion(cli, runner, *queue, CLIUpdateCheck::versionTimeout, std::move(done));
        };
}

void AssistantHub::setHistory(std::vector<AssistantSessionSummary> history)
{
    // Storing an equal list emits nothing, so callers may hand over a rebuilt list without
    // checking first whether it differs.
    if (storeIfChanged(m_history, std::move(history))) changed.emit(Field::History);
}

void AssistantHub::setBookmarks(std::set<std::string> bookmarks)
{
    if (storeIfChanged(m_bookmarks, std::move(bookmarks))) changed.emit(Field::Bookmarks);
}

void AssistantHub::recordRecent(AssistantSessionSummary entry)
{
    std::vector<AssistantSessionSummary> history;
    history.reserve(m_history.size() + 1);
    // Copied before the entry is moved from on the next line; the loop below still needs the id to
    // leave out the chat's older entry.
    const std::string id = entry.conversationID;
    history.push_back(std::move(entry));
    for (const AssistantSessionSummary &old : m_history)
        if (old.conversationID != id) history.push_back(old);
    size_t unmarked = 0;
    for (const AssistantSessionSummary &item : history)
        if (!m_bookmarks.count(item.conversationID)) ++unmarked;
    // Walks from the oldest entry to the newest. Erasing shifts only entries already visited, so
    // the index stays right. With 50 unmarked entries and 3 bookmarked ones, a new unmarked chat
    // makes 51 unmarked: the last unmarked entry goes, the count is 50 again and the loop ends
    // with 53 entries in the list.
    for (size_t index = history.size(); index-- > 0 && unmarked > recentListCap;) {
        if (m_bookmarks.count(history[index].conversationID)) continue;
        history.erase(history.begin() + long(index));
        --unmarked;
    }
    setHistory(std::move(history));
}

std::optional<PersistedAssistantSession> AssistantHub::loadChat(const std::string &conversationID, std::string *unreadable)
{
    // The order of the cases matters: a read that failed for now has to return before the code at
    // the end, which takes the chat off the list.
    const AssistantTranscripts::Read read = transcripts().read(conversationID);
    if (const auto chat = std::dynamic_pointer_cast<const StoredChat>(read.transcript)) return chat->session();
    if (read.unreadable) {
        // A read that failed for now says nothing of the chat: its entry
        // and its file stay for the next try.
        assistantLog("chat " + conversationID + " could not be read now (" + *read.unreadable + ")");
        if (unreadable) *unreadable = "This chat couldn\u2019t be read just now: " + *read.unreadable + ". It is still in Recent: open it from there to try again.";
        return std::nullopt;
    }
    if (read.damaged && unreadable)
        *unreadable = "This chat\u2019s saved transcript couldn\u2019t be read (" + *read.damaged + "), so its messages are not shown. The file was kept as " +
                      read.keptAs.value_or("it was") + ".";
    // No file, or one that did not decode (the store set it aside, never
    // deleting it): the list stops offering a chat that cannot be opened.
    std::vector<AssistantSessionSummary> kept;
    for (const AssistantSessionSummary &entry : m_history)
        if (entry.conversationID != conversationID) kept.push_back(entry);
    // When the id was not in the list, the rebuilt list equals the old one and no change is
    // emitted.
    setHistory(std::move(kept));
    return std::nullopt;
}

bool AssistantHub::backfillSummaries()
{
    // One copy of the list and one change for all the entries filled in:
    // the list may hold thousands.
    std::optional<std::vector<AssistantSessionSummary>> history;
    for (size_t index = 0; index < m_history.size(); ++index) {
        // An entry that has a kind is taken as complete, so its file is not read again. This keeps
        // later passes over a long list cheap.
        if (m_history[index].providerKind) continue;
        const std::optional<PersistedAssistantSession> record = loadStoredChat(transcripts(), m_history[index].conversationID);
        if (!record) continue;
        // Copied only once a first entry can be filled in; a pass that finds nothing copies
        // nothing and returns false. The copy keeps the order of m_history, which stays untouched
        // during the loop, so one index serves both.
        if (!history) history = m_history;
        AssistantSessionSummary &entry = (*history)[index];
        // A record without a kind gets this default, so the entry counts as complete from now on
        // and the next pass skips it.
        entry.providerKind = record->providerKind.value_or("claudeCodeStreaming");
        entry.backendSessionID = record->backendSessionID;
        // The account picked for the chat goes before the one recorded otherwise; with neither,
        // the entry's account stays empty.
        entry.accountID = record->pickedAccountID ? record->pickedAccountID : record->accountID;
    }
    if (!history) return false;
    setHistory(std::move(*history));
    return true;
}

std::vector<std::string> AssistantHub::idsWithoutOpening() const
{
    std::vector<std::string> ids;
    for (const AssistantSessionSummary &entry : m_history)
        if (!entry.opening) ids.push_back(entry.conversationID);
    return ids;
}

bool AssistantHub::applyOpenings(const std::map<std::string, std::string> &openings)
{
    std::optional<std::vector<AssistantSessionSummary>> history;
    for (size_t index = 0; index < m_history.size(); ++index) {
        // An opening already present is kept even when the map has another for that chat, so
        // results that arrive late cannot overwrite it.
        if (m_history[index].opening) continue;
        const auto found = openings.find(m_history[index].conversationID);
        if (found == openings.end()) continue;
        if (!history) history = m_history;
        (*history)[index].opening = found->second;
    }
    if (!history) return false;
    setHistory(std::move(*history));
    return true;
}

void AssistantHub::toggleBookmark(const std::string &conversationID)
{
    const bool wasMember = m_bookmarks.erase(conversationID) > 0;
    changed.emit(Field::Bookmarks);
    if (!wasMember) {
        m_bookmarks.insert(conversationID);
        changed.emit(Field::Bookmarks);
    }
}

void AssistantHub::setSessionFilter(std::string filter)
{
    if (storeIfChanged(m_sessionFilter, std::move(filter))) changed.emit(Field::SessionFilter);
}

void AssistantHub::setTaskWorktree(bool value)
{
    if (storeIfChanged(m_taskWorktree, value)) changed.emit(Field::TaskWorktree);
}

} // namespace tamb
