/*
 * Lists an account's Codex threads for a folder and rebuilds one of them as a chat record, through
 * a connection borrowed from a CodexServerPool. The callback forms gather the launch facts into a
 * CodexAccountServer on the calling thread, detach the blocking forms onto the pool, and bring the
 * result back to the main thread. A listing walks the "thread/list" pages and makes summaries. A
 * load sends a summary's id to "thread/read" and replays the turns through CodexTurnState to
 * recover the messages.
 */
#include "assistant/codex/CodexConversations.h"

#include <filesystem>

#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/model/CodexErrorClassification.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/CodexTurnState.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/StatusCaptions.h"
#include "foundation/AsciiCase.h"
#include "foundation/Dispatch.h"
#include "foundation/Graphemes.h"
#include "foundation/PathComponents.h"
#include "foundation/Uuid.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// Handed to each "thread/list" request anew, so a listing of several pages may wait longer than
// this in total.
constexpr double kListSeconds = 30;
constexpr double kReadSeconds = 30;
constexpr int kPageSize = 100;
// Limits only the preview line in displayTitle; a thread's own name is returned uncut.
constexpr int kPreviewCharacters = 100;

std::string stringOr(const JSONValue &object, std::string_view key)
{
    return object.string(key).value_or(std::string());
}

// The first of "recencyAt", "updatedAt" and "createdAt" that holds an
// integer, as whole seconds since 1970.
Date threadDate(const JSONValue &thread)
{
    // The order is the preference: without "recencyAt", an "updatedAt" of 200 wins over a
    // "createdAt" of 100. A member that is missing or not a number passes the choice to the next
    // key.
    for (std::string_view key : {"recencyAt", "updatedAt", "createdAt"}) {
        const JSONValue *member = thread.find(key);
        if (member && member->isNumber())
            if (std::optional<int64_t> seconds = member->asInteger())
                return Date::fromUnix(double(*seconds));
    }
    return Date::fromUnix(0);
}

// Line ends the preview is split at: LF, VT, FF, CR (CRLF too), NEL, LS, PS.
std::vector<std::string> previewLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        // Stays 0 while no line end begins at i. NEL is matched as the UTF-8 bytes C2 85, LS and
        // PS as E2 80 A8 and E2 80 A9, and the length is tested first so that a text cut off in
        // mid-character is not read past its end.
        std::size_t breakLength = 0;
        if (byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r')
            breakLength = 1;
        else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            breakLength = 2;
        else if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
                 && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            breakLength = 3;
        if (!breakLength) {
            current += text[i++];
            continue;
        }
        // Empty lines are dropped, which is why CRLF needs no case of its own: in "a\r\nb" the CR
        // ends "a", the LF then finds nothing collected, and the result is "a" and "b".
        if (!current.empty())
            lines.push_back(std::move(current));
        // The string may just have been moved from, so clearing it gives the next line a known
        // start.
        current.clear();
        i += breakLength;
    }
    if (!current.empty())
        lines.push_back(std::move(current));
    return lines;
}

// Maps one part of a user message to a chat block by its type. An unknown type, or a text, skill
// or mention part without the member it needs, gives nothing; appendTurn then leaves out that part
// and keeps the rest of the message.
std::optional<ContentBlock> userContentBlock(const JSONValue &part)
{
    const std::optional<std::string> type = part.string("type");
    if (!type)
        return std::nullopt;
    if (*type == "text") {
        if (auto text = part.string("text"))
            return ContentBlock::text(*text);
        return std::nullopt;
    }
    if (*type == "image")
        return ContentBlock::image("image/png", std::string());
    if (*type == "localImage") {
        std::string extension;
        if (auto path = part.string("path")) {
            // The extension comes with its dot, which is cut off before the compare: "shot.JPG"
            // gives ".JPG", "JPG", then "jpg", and so "image/jpeg". Other extensions, and a part
            // without a path, give "image/png". The file itself is not opened.
            extension = std::filesystem::path(*path).extension().string();
            if (!extension.empty())
                extension.erase(0, 1);
        }
        extension = asciiLowercased(extension);
        return ContentBlock::image(extension == "jpg" || extension == "jpeg" ? "image/jpeg" : "image/png", std::string());
    }
    // Skills and mentions become plain text with a leading sign: a skill named lint reads "$lint",
    // a mention of a.txt reads "@a.txt".
    if (*type == "skill") {
        if (auto name = part.string("name"))
            return ContentBlock::text("$" + *name);
        return std::nullopt;
    }
    if (*type == "mention") {
        if (auto path = part.string("path"))
            return ContentBlock::text("@" + *path);
        return std::nullopt;
    }
    return std::nullopt;
}

// Lets callers loop over a missing or mistyped member as over an empty array. The result refers
// into the object, or to the static empty array, so the object must stay alive and unchanged while
// it is used.
const JSONValue::Array &arrayOr(const JSONValue &object, std::string_view key)
{
    static const JSONValue::Array empty;
    const JSONValue *member = object.find(key);
    const JSONValue::Array *array = member ? member->asArray() : nullptr;
    return array ? *array : empty;
}

// What one turn adds to the chat: its user messages, its compaction notice,
// its reply.
void appendTurn(const JSONValue &turn, std::vector<PersistedAssistantMessage> &messages)
{
    // The replay below needs the id, so a turn without one adds nothing, not even its user
    // messages.
    const std::optional<std::string> turnID = turn.string("id");
    if (!turnID)
        return;
    const JSONValue::Array &items = arrayOr(turn, "items");
    // User messages are taken in a pass of their own, so they come before the turn's notice and
    // reply wherever they stood among the items. A message whose parts all give no block is left
    // out.
    for (const JSONValue &item : items) {
        if (item.string("type") != "userMessage")
            continue;
        PersistedAssistantMessage message;
        message.role = Role::User;
        for (const JSONValue &part : arrayOr(item, "content"))
            if (auto block = userContentBlock(part))
                message.content.push_back(std::move(*block));
        if (!message.content.empty())
            messages.push_back(std::move(message));
    }

    // The remaining items are fed to a turn state as notifications, so a stored turn is put
    // together by the state's own rules. The state is new for each turn, so nothing carries over
    // from the one before.
    CodexTurnState state;
    std::optional<std::vector<TodoItem>> plan;
    std::optional<CompactSummary> compaction;
    // Keeps the latest checklist and the latest compaction, a later one replacing an earlier one.
    // Other events are ignored, because the reply's content is taken from the Complete event that
    // ends the turn.
    const CodexEventSink sink = [&](AssistantEvent event) {
        if (auto *checklist = std::get_if<assistant_event::Checklist>(&event))
            plan = std::move(checklist->items);
        else if (auto *compacted = std::get_if<assistant_event::Compacted>(&event))
            compaction = std::move(compacted->summary);
    };
    for (const JSONValue &item : items) {
        if (item.string("type") == "userMessage")
            continue;
        // The state takes whole notifications, so each item is wrapped in one that carries the
        // turn's id. The result of these calls is dropped; the ending is taken from the
        // "turn/completed" call after the loop.
        JSONValue params = JSONValue::object();
        params["turnId"] = *turnID;
        params["item"] = item;
        JSONValue notification = JSONValue::object();
        notification["method"] = "item/completed";
        notification["params"] = std::move(params);
        (void)state.apply(notification, *turnID, sink);
    }
    // Applied last, when the state has seen all the items, because its result supplies the reply's
    // content, stats and stop reason.
    JSONValue params = JSONValue::object();
    params["turn"] = turn;
    JSONValue notification = JSONValue::object();
    notification["method"] = "turn/completed";
    notification["params"] = std::move(params);
    std::optional<AssistantEvent> ending = state.apply(notification, *turnID, sink);

    // Added before the ending is looked at, so a compaction shows even when the turn yields no
    // reply.
    if (compaction) {
        PersistedAssistantMessage notice;
        notice.role = Role::Assistant;
        notice.compact = std::move(compaction);
        messages.push_back(std::move(notice));
    }
    const auto *complete = ending ? std::get_if<assistant_event::Complete>(&*ending) : nullptr;
    if (!complete)
        return;
    // A failure is recorded only when the stop reason carries a text. The usage limit is judged on
    // the full detail and not on the clipped text, so clipping cannot hide the words that show it.
    std::optional<TurnFailure> failure;
    if (complete->stopReason.kind == StopReason::Kind::Failed && !complete->stopReason.detail.empty()) {
        failure = TurnFailure{};
        failure->text = clipLongOutput(complete->stopReason.detail);
        failure->isUsageLimit = codex_errors::isUsageLimitError(complete->stopReason.detail);
    }
    // Content, a failure or a plan with at least one item is enough to keep the reply. A turn with
    // none of them would otherwise leave a blank assistant message.
    const bool hasPlan = plan && !plan->empty();
    if (complete->message.content.empty() && !failure && !hasPlan)
        return;
    PersistedAssistantMessage reply;
    reply.role = Role::Assistant;
    reply.content = complete->message.content;
    reply.stats = complete->stats;
    reply.plan = std::move(plan);
    if (failure) {
        reply.failed = true;
        reply.failure = std::move(failure);
    }
    messages.push_back(std::move(reply));
}

// A malformed response is worded by errorDescription(); the other kinds pass on their own message.
Error errorOf(const AssistantError &error)
{
    return Error(error.kind == AssistantError::Kind::MalformedResponse ? error.errorDescription() : error.message);
}

} // namespace

std::string CodexConversationSummary::displayTitle() const
{
    const std::string named = std::string(tamb::trimmed(title, WhiteSpace::Unicode));
    if (!named.empty())
        return named;
    // The preview is trimmed before it is split, so the first line starts with visible text: "\n\n
    // Fix build\nthen test" gives "Fix build". The list is empty only when nothing is left after
    // trimming.
    const std::vector<std::string> lines = previewLines(std::string(tamb::trimmed(preview, WhiteSpace::Unicode)));
    if (!lines.empty())
        return leadingGraphemes(lines.front(), kPreviewCharacters);
    return "Untitled conversation";
}

std::optional<CodexConversationSummary> CodexConversationSummary::fromThread(const JSONValue &thread)
{
    // The id is what "thread/read" is later asked for, so an entry without one could not be
    // opened. The other members may be missing.
    const std::optional<std::string> id = thread.string("id");
    if (!id || id->empty())
        return std::nullopt;
    CodexConversationSummary summary;
    summary.id = *id;
    summary.title = stringOr(thread, "name");
    summary.preview = stringOr(thread, "preview");
    summary.cwd = stringOr(thread, "cwd");
    summary.model = thread.string("model");
    summary.updated = threadDate(thread);
    return summary;
}

std::vector<CodexConversationReference> uniqueByConversation(const std::vector<CodexConversationReference> &references,
                                                             std::set<std::string> &seen)
{
    // Compares the conversation id alone, not identity(), so the first account to list a thread
    // wins. With "a" already in seen, the references x:a, x:b and y:b leave only x:b.
    std::vector<CodexConversationReference> kept;
    for (const CodexConversationReference &reference : references)
        if (seen.insert(reference.conversation.id).second)
            kept.push_back(reference);
    return kept;
}

CodexAccountServer CodexAccountServer::of(const AssistantAccount &account, const AssistantAccountStore &store, const AssistantSettings *settings)
{
    CodexAccountServer server;
    server.accountID = account.id;
    // The command is taken from the account passed in, while the home and the token come from the
    // store's own entry for the same id.
    const std::string command = account.command.value_or(std::string());
    const bool hasRunner = !AgentRunner{command}.isEmpty();
    if (const AssistantAccount *stored = store.account(account.id)) {
        server.configDir = store.launchConfigDir(*stored);
        // A launch through a runner carries no token: none is read.
        if (!hasRunner)
            if (std::optional<std::string> token = store.token(*stored))
                server.credential = AssistantCredential::token(std::move(*token));
    }
    // Must be set before the key is made, because runnerKey reads it.
    server.runner.command = command;
    if (hasRunner)
        server.runnerCommand = command;
    // The pool keys servers by the trimmed command, as every other caller
    // does, so a listing shares the chat's server.
    server.key = {server.configDir, CodexConnection::runnerKey(server.runner)};
    // Without settings the mode stays Manual, the member's default. Listing passes none, since it
    // makes no use of the mode.
    if (settings)
        server.permissionMode = settings->permissionMode(account);
    return server;
}

Result<std::vector<CodexConversationSummary>> listCodexConversationsBlocking(CodexServerPool &pool, const CodexAccountServer &server,
                                                                            const std::string &folder)
{
    const std::string standardized = standardizedPath(folder);
    // Each answer is waited for inside the borrow, so the connection is held until the last page
    // is in. The value returned has two levels: the outer one tells whether borrowing worked, the
    // inner one whether the requests did.
    auto listed = pool.borrowing(
        server.key, server.credential, server.runner, server.accountID, true,
        [&](const std::shared_ptr<CodexConnection> &connection) -> Result<std::vector<JSONValue>> {
            std::vector<JSONValue> entries;
            std::set<std::string> cursors;
            std::optional<std::string> cursor;
            while (true) {
                // Built anew for each page, because the request takes it by move. Only the cursor
                // differs between pages, and the first page sends none.
                JSONValue params = JSONValue::object();
                params["cwd"] = standardized;
                params["limit"] = kPageSize;
                params["sortKey"] = "updated_at";
                params["sortDirection"] = "desc";
                if (cursor)
                    params["cursor"] = *cursor;
                CodexConnection::Answer page = connection->request("thread/list", std::move(params), kListSeconds).get();
                if (!page.succeeded())
                    return errorOf(*page.error);
                for (const JSONValue &entry : arrayOr(page.result, "data"))
                    entries.push_back(entry);
                // A server that hands out a cursor it gave before would
                // have us list for ever.
                std::optional<std::string> next = page.result.string("nextCursor");
                // The page's entries are already kept when its cursor is judged. With the cursors
                // c1, c2, c1 the third page still counts, and the loop ends after three requests.
                if (!next || !cursors.insert(*next).second)
                    break;
                cursor = std::move(next);
            }
            return entries;
        });
    if (!listed)
        return listed.error();
    if (!*listed)
        return listed->error();
    // An entry that yields no summary is skipped without failing the listing, and the rest keep
    // the server's order.
    std::vector<CodexConversationSummary> summaries;
    for (const JSONValue &entry : **listed)
        if (auto summary = CodexConversationSummary::fromThread(entry))
            summaries.push_back(std::move(*summary));
    return summaries;
}

PersistedAssistantSession codexConversationRecord(const JSONValue &thread, const CodexAccountServer &server)
{
    PersistedAssistantSession record;
    // Random on each call, so loading one thread twice gives two records that differ here but
    // share backendSessionID, the thread's own id.
    record.conversationID = Uuid::random().toString();
    record.started = true;
    record.model = thread.string("model");
    record.selectedModel = record.model;
    for (const JSONValue &turn : arrayOr(thread, "turns"))
        if (turn.isObject())
            appendTurn(turn, record.messages);
    record.updated = threadDate(thread);
    record.permissionMode = std::string(rawValue(server.permissionMode));
    record.effort = thread.string("reasoningEffort");
    record.title = thread.string("name");
    // The directory, account and runner command are those of the server the thread was read
    // through, so the record keeps its origin.
    record.sessionStoreDir = server.configDir;
    record.accountID = server.accountID;
    record.pickedAccountID = server.accountID;
    record.runnerCommand = server.runnerCommand;
    record.providerKind = "codex";
    record.backendSessionID = thread.string("id");
    const JSONValue::Array &turns = arrayOr(thread, "turns");
    // Takes the last turn's id even if that turn added no message; a thread without turns leaves
    // the member unset.
    if (!turns.empty())
        record.stableEntryUUID = turns.back().string("id");
    return record;
}

Result<PersistedAssistantSession> loadCodexConversationBlocking(CodexServerPool &pool, const CodexAccountServer &server,
                                                                const CodexConversationSummary &summary)
{
    auto read = pool.borrowing(server.key, server.credential, server.runner, server.accountID, true,
                               [&](const std::shared_ptr<CodexConnection> &connection) {
                                   JSONValue params = JSONValue::object();
                                   params["threadId"] = summary.id;
                                   params["includeTurns"] = true;
                                   return connection->request("thread/read", std::move(params), kReadSeconds).get();
                               });
    // Two things can fail apart: borrowing the server, seen in the result itself, and the request,
    // seen in the answer inside it.
    if (!read)
        return read.error();
    if (!read->succeeded())
        return errorOf(*read->error);
    const JSONValue *thread = read->result.find("thread");
    // A thread without an id fails this compare too, since an empty optional never equals a
    // string.
    if (!thread || !thread->isObject() || thread->string("id") != summary.id)
        return errorOf(AssistantError::malformedResponse());
    return codexConversationRecord(*thread, server);
}

void listCodexConversations(const AssistantAccount &account, const AssistantAccountStore &store, const std::string &folder,
                            std::function<void(Result<std::vector<CodexConversationSummary>>)> done, CodexServerPool *pool)
{
    CodexServerPool *servers = pool ? pool : &CodexServerPool::shared();
    CodexAccountServer server = CodexAccountServer::of(account, store, nullptr);
    // The task owns its copies of the server facts, folder and callback, and does not touch the
    // caller's account or store. The pool is held by plain pointer and must outlive the work.
    servers->detach([servers, server = std::move(server), folder, done = std::move(done)]() mutable {
        auto listed = listCodexConversationsBlocking(*servers, server, folder);
        runOnMain([done = std::move(done), listed = std::move(listed)]() mutable {
            // An empty callback is allowed: the listing still runs and its result is dropped.
            if (done)
                done(std::move(listed));
        });
    });
}

void loadCodexConversation(const CodexConversationSummary &summary, const AssistantAccount &account, const AssistantAccountStore &store,
                           std::function<void(Result<PersistedAssistantSession>)> done, CodexServerPool *pool)
{
    CodexServerPool *servers = pool ? pool : &CodexServerPool::shared();
    // Reads the settings, unlike a listing, because the chat record stores the account's
    // permission mode.
    CodexAccountServer server = CodexAccountServer::of(account, store, &AssistantSettings::shared());
    servers->detach([servers, server = std::move(server), summary, done = std::move(done)]() mutable {
        auto loaded = loadCodexConversationBlocking(*servers, server, summary);
        runOnMain([done = std::move(done), loaded = std::move(loaded)]() mutable {
            if (done)
                done(std::move(loaded));
        });
    });
}

} // namespace tamb
