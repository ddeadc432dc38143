/*
 * Runs chat turns against a pooled Codex server and translates permission modes, folders and
 * images into its request parameters. For a chat turn, stream fixes a plan, starts runTurn on a
 * task of the pool and returns the event stream at once; runTurn then finds or makes the thread,
 * starts the turn and reads it to its end. A TurnTask shared with the stream's termination handler
 * lets a stop take effect at any stage. Session calls such as interrupt and compact go through the
 * same pool, by conversation. Short jobs instead use an ephemeral thread and a one-shot turn on a
 * connection the caller holds.
 */
#include "assistant/codex/CodexProvider.h"
#include "agents/AgentCLI.h"
#include "agents/AgentFolderTrust.h"

#include "assistant/codex/CodexAnswers.h"

#include <filesystem>
#include <mutex>

#include <QtCore/QByteArray>

#include "assistant/chat/AssistantImageStore.h"
#include "assistant/claude/ClaudeCodeStreamingProvider.h"
#include "assistant/codex/CodexAgentTools.h"
#include "assistant/codex/CodexApprovals.h"
#include "assistant/codex/CodexFailureTexts.h"
#include "assistant/codex/CodexFileMentions.h"
#include "assistant/codex/CodexMessageStream.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/CodexTurnState.h"
#include "assistant/config/CLIVersion.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Dispatch.h"
#include "foundation/PathComponents.h"
#include "foundation/Uuid.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

using codex::answerOnMain;

// What one chat turn needs, fixed on the caller's thread before the turn's
// own thread starts.
struct TurnPlan {
    // Not owned, and used by runTurn without a null check; the pool has to outlive the turn's
    // task.
    CodexServerPool *pool = nullptr;
    CodexConnection::Key key;
    AssistantCredential credential = AssistantCredential::defaultLogin();
    AgentRunner runner;
    std::string accountID;
    std::string chatID;
    CodexProvider::Policy policy;
    AssistantPermissionMode mode = AssistantPermissionMode::Manual;
    // The text pieces joined into one. The pieces are kept beside it because runTurn still needs
    // the images among them.
    std::string text;
    std::vector<UserContentPiece> pieces;
    std::optional<std::string> model;
    std::optional<std::string> cwd;
    std::string system;
    std::optional<std::string> effort;
    // Of the ids below, runTurn looks at this one first: a fork is made only when there is no
    // session to go on with. An empty string never gets here, so having a value is test enough.
    std::optional<std::string> backendSessionID;
    std::optional<std::string> forkFrom;
    std::optional<std::string> forkCut;
};

// What the turn's thread and the stream's termination handler share. A stop
// that comes before "turn/start" is answered interrupts once the turn id is
// known, so the turn is interrupted exactly once whichever side sees the
// other first.
struct TurnTask {
    // Guards the three members below, which the turn's thread and the termination handler both
    // touch.
    std::mutex lock;
    bool cancelled = false;
    bool turnKnown = false;
    // Null until runTurn has opened the thread's stream; a stop before that has nothing to cancel
    // and only sets the flag.
    std::shared_ptr<CodexMessageStream> messages;
};

std::string lowerCaseUuid()
{
    std::string text = Uuid::random().toString();
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// Turns an empty string into no value, so later code need not tell the two apart.
std::optional<std::string> nonEmpty(const std::optional<std::string> &text)
{
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

// Blocks its thread on each request and on the reading of the turn, so it must not run on the main
// thread. The order is fixed: borrow the server, settle the thread, open the listener, start the
// turn, read it.
void runTurn(const TurnPlan &plan, const std::shared_ptr<AssistantEventStream> &events, const std::shared_ptr<TurnTask> &task)
{
    CodexServerPool &pool = *plan.pool;
    const CodexEventSink sink = [events](AssistantEvent event) { events->yield(std::move(event)); };

    // Asked before the connection is, since connecting is what may have to start the server.
    if (!pool.isWarm(plan.key))
        events->yield(assistant_event::Starting{});
    // Until the chat's session is on the server nothing else shows the
    // server is in use: a borrow given back meanwhile (a launch's usage
    // read, the model list) would close it under the thread's request.
    CodexServerPool::Borrow borrow(pool, plan.key);
    auto connected = pool.connection(plan.key, plan.credential, plan.runner, plan.accountID);
    if (!connected) {
        events->fail(AssistantError::cli(connected.error().message));
        return;
    }
    std::shared_ptr<CodexConnection> connection = *connected;

    // Choose the thread.
    std::optional<std::string> thread;
    std::string method;
    JSONValue params = JSONValue::object();
    // What the pool knows of the chat goes before the ids in the request. A session attached to
    // this very server needs no request at all; if the key differs, say after a change of account
    // folder or runner, the same thread is resumed on the new server.
    if (auto session = pool.session(plan.chatID)) {
        if (session->attached && session->key == plan.key) {
            thread = session->thread;
        } else {
            method = "thread/resume";
            params["threadId"] = session->thread;
        }
    } else if (plan.backendSessionID) {
        method = "thread/resume";
        params["threadId"] = *plan.backendSessionID;
    } else {
        const bool fork = plan.forkFrom.has_value();
        method = fork ? "thread/fork" : "thread/start";
        // Replaces the whole params object, so it has to come before any other member is set.
        params = CodexProvider::threadPolicyParams(plan.policy);
        if (plan.cwd)
            params["cwd"] = *plan.cwd;
        if (plan.model)
            params["model"] = *plan.model;
        if (auto config = CodexProvider::folderConfig(plan.cwd))
            params["config"] = std::move(*config);
        if (fork) {
            // A fork sends the thread it comes from and, if given, the last turn to keep; the
            // system text and the tools are sent only for a new thread.
            params["threadId"] = *plan.forkFrom;
            if (plan.forkCut)
                params["lastTurnId"] = *plan.forkCut;
        } else {
            if (!plan.system.empty())
                params["developerInstructions"] = plan.system;
            JSONValue tools = JSONValue::array();
            for (const JSONValue &tool : codexAgentTools().dynamicTools)
                tools.push(tool);
            params["dynamicTools"] = std::move(tools);
        }
    }

    // Stays empty when the thread was already attached, since no reply then names its model.
    std::optional<std::string> threadModel;
    // A resumed thread gets the folder's trust again, but no policy: that goes with each
    // "turn/start".
    if (!thread && method == "thread/resume")
        if (auto config = CodexProvider::folderConfig(plan.cwd))
            params["config"] = std::move(*config);
    if (!thread) {
        // Read before the request because a resume keeps this id and doesn't look for one in the
        // reply. For a new thread it is empty and goes unused.
        const std::string asked = params.string("threadId").value_or("");
        CodexConnection::Answer answer = connection->request(method, params, CodexServerPool::kRequestSeconds).get();
        if (!answer.succeeded()) {
            events->fail(*answer.error);
            return;
        }
        const JSONValue *threadObject = answer.result.find("thread");
        if (method == "thread/resume") {
            thread = asked;
        } else {
            std::optional<std::string> id = threadObject ? threadObject->string("id") : std::nullopt;
            if (!id || id->empty()) {
                events->fail(AssistantError::malformedResponse());
                return;
            }
            thread = *id;
        }
        pool.attach(*thread, plan.chatID, plan.key);
        // A resumed thread's id came from the chat or the pool; a new or forked one is news, and a
        // later request can bring it back as backendSessionID.
        if (method != "thread/resume")
            events->yield(assistant_event::BackendSession{*thread});
        if (threadObject)
            threadModel = threadObject->string("model");
        if (threadModel)
            events->yield(assistant_event::SessionModel{*threadModel});
    }
    // Not before this point: the thread is attached now, either just above or by an earlier turn,
    // and that marks the server as in use.
    borrow.giveBack();

    // The server names its version: the update check learns what this
    // agent runs at.
    if (const std::optional<std::string> agent = connection->userAgent())
        if (const std::optional<CLIVersion> version = CLIVersion::scan(*agent))
            events->yield(assistant_event::CliVersion{version->description()});

    // The turn's listener exists before the turn does, so no notification of
    // the new turn can arrive unheard.
    std::shared_ptr<CodexMessageStream> messages = connection->openThreadStream(*thread);
    {
        // Storing the stream and reading the flag under one lock leaves no gap: a stop that came
        // earlier is seen here, and a later one finds the stream and cancels it.
        std::lock_guard lock(task->lock);
        task->messages = messages;
        if (task->cancelled) {
            messages->cancel();
            return;
        }
    }

    CodexProvider::ImageInputs images = CodexProvider::imageInputs(plan.pieces, plan.runner.command, AssistantImageStore::shared());
    // The notice's words speak of a runner's command, so it is shown only when the account has
    // one.
    if (images.notSent > 0 && !tamb::trimmed(plan.runner.command, WhiteSpace::Unicode).empty())
        events->yield(assistant_event::Notice{CodexProvider::imagesNotSentNotice(images.notSent)});

    // The chat's folder is the only writable root; without a folder the list is empty and no roots
    // are named.
    JSONValue turnParams = CodexProvider::turnPolicyParams(plan.cwd ? std::vector<std::string>{*plan.cwd} : std::vector<std::string>{},
                                                           plan.policy);
    turnParams["threadId"] = *thread;
    JSONValue input = JSONValue::array();
    // Images go first, then the text, then the files the text mentions.
    for (JSONValue &image : images.inputs)
        input.push(std::move(image));
    JSONValue textItem = JSONValue::object();
    textItem["type"] = "text";
    textItem["text"] = plan.text;
    input.push(std::move(textItem));
    for (JSONValue &file : mentionedFileInputs(plan.text, plan.cwd ? std::optional<std::filesystem::path>(*plan.cwd) : std::nullopt))
        input.push(std::move(file));
    turnParams["input"] = std::move(input);
    turnParams["clientUserMessageId"] = lowerCaseUuid();
    if (plan.model)
        turnParams["model"] = *plan.model;
    if (plan.effort)
        turnParams["effort"] = *plan.effort;
    if (plan.cwd)
        turnParams["cwd"] = *plan.cwd;
    // The collaboration mode has to name a model, so the thread's own stands in when the chat
    // chose none. If neither is known the member is left out.
    if (auto collaboration = CodexProvider::collaborationMode(plan.mode, plan.model ? plan.model : threadModel, plan.effort))
        turnParams["collaborationMode"] = std::move(*collaboration);

    CodexConnection::Answer started = connection->request("turn/start", std::move(turnParams), CodexServerPool::kRequestSeconds).get();
    if (!started.succeeded()) {
        messages->cancel();
        events->fail(*started.error);
        return;
    }
    const JSONValue *turnObject = started.result.find("turn");
    std::optional<std::string> turnID = turnObject ? turnObject->string("id") : std::nullopt;
    if (!turnID || turnID->empty()) {
        messages->cancel();
        events->fail(AssistantError::malformedResponse());
        return;
    }
    // The pool knows the turn before the chat hears of it: a stop asked for
    // as soon as the turn shows must find it to interrupt.
    pool.noteTurnStarted(plan.chatID, *turnID);
    events->yield(assistant_event::ForkPoint{*turnID});
    events->yield(assistant_event::LiveTurn{*turnID});
    bool stoppedEarly = false;
    {
        // Setting one flag and reading the other under one lock decides who interrupts. If the
        // stop came first, this thread does it below; if it comes later, the handler sees
        // turnKnown and does it.
        std::lock_guard lock(task->lock);
        task->turnKnown = true;
        stoppedEarly = task->cancelled;
    }
    if (stoppedEarly) {
        pool.interrupt(plan.chatID);
        return;
    }

    // Blocks until the turn ends, passing events to the sink meanwhile. Nothing comes back if the
    // messages stop before the final event.
    std::optional<AssistantEvent> final = codexReadTurn(*messages, connection, plan.mode, *turnID, sink);
    messages->cancel();
    if (!final) {
        // A missing final event has two causes: a stop cancelled the messages, or the server
        // closed. Only the second is an error to the chat.
        bool cancelled;
        {
            std::lock_guard lock(task->lock);
            cancelled = task->cancelled;
        }
        if (!cancelled)
            events->fail(AssistantError::cli("codex app-server closed before the turn ended"));
        return;
    }
    // The pool reads the final event before it is moved into the stream, and so knows of the end
    // before the chat does.
    pool.noteTurnEnded(plan.chatID, plan.key, plan.accountID, *final);
    events->yield(std::move(*final));
    events->finish();
}

} // namespace

CodexProvider::CodexProvider(std::optional<std::string> cwd, AssistantPermissionMode mode, AssistantCredential credential,
                             CodexServerPool *pool)
    : cwd(std::move(cwd))
    , mode(mode)
    , credential(std::move(credential))
    , m_pool(pool)
{
}

// A provider made without a pool shares the common one.
CodexServerPool &CodexProvider::pool() const
{
    return m_pool ? *m_pool : CodexServerPool::shared();
}

// Manual and Plan give the same policy; what sets Plan apart is the collaboration mode sent with
// the turn. Auto differs from AcceptEdits only in who reviews the approvals. BypassPermissions
// neither asks nor keeps a sandbox.
CodexProvider::Policy CodexProvider::policy(AssistantPermissionMode mode)
{
    switch (mode) {
    case AssistantPermissionMode::Manual: return {"on-request", "user", Sandbox::ReadOnly};
    case AssistantPermissionMode::AcceptEdits: return {"on-request", "user", Sandbox::WorkspaceWrite};
    case AssistantPermissionMode::Plan: return {"on-request", "user", Sandbox::ReadOnly};
    case AssistantPermissionMode::Auto: return {"on-request", "auto_review", Sandbox::WorkspaceWrite};
    case AssistantPermissionMode::BypassPermissions: return {"never", "user", Sandbox::DangerFullAccess};
    }
    // Reached only by a value outside the enum, which gets the read-only policy.
    return {"on-request", "user", Sandbox::ReadOnly};
}

// Thread requests name the sandbox by a plain string, while turn requests take the object made by
// sandboxPolicy. A new Sandbox value needs both forms.
std::string CodexProvider::sandboxThreadForm(Sandbox sandbox)
{
    switch (sandbox) {
    case Sandbox::ReadOnly: return "read-only";
    case Sandbox::WorkspaceWrite: return "workspace-write";
    case Sandbox::DangerFullAccess: return "danger-full-access";
    }
    return "read-only";
}

JSONValue CodexProvider::threadPolicyParams(const Policy &policy)
{
    JSONValue params = JSONValue::object();
    params["approvalPolicy"] = policy.approvalPolicy;
    params["approvalsReviewer"] = policy.approvalsReviewer;
    params["sandbox"] = sandboxThreadForm(policy.sandbox);
    return params;
}

// Gives a config only for a folder that isn't trusted; with no folder, or a trusted one, there is
// nothing to override.
std::optional<JSONValue> CodexProvider::folderConfig(const std::optional<std::string> &cwd)
{
    if (!cwd || AgentFolderTrust::trusts(*cwd)) return std::nullopt;
    // Codex looks its trust up for the folder and for the repository
    // around it: each of them is named.
    JSONValue projects = JSONValue::object();
    // Walks up from the folder to the top. For "/home/me/app" the entries are that path,
    // "/home/me", "/home" and so on, each marked untrusted. The walk ends when the parent is empty
    // or the same as the folder itself, without which it would loop at the root.
    for (std::string at = *cwd; !at.empty();) {
        projects[at] = JSONValue::object({{"trust_level", "untrusted"}});
        const std::string up = parentFolder(at);
        if (up == at) break;
        at = up;
    }
    return JSONValue::object({{"projects", std::move(projects)}});
}

// The writable roots matter only to WorkspaceWrite; the other two forms ignore them and consist of
// their type alone.
JSONValue CodexProvider::sandboxPolicy(const std::vector<std::string> &roots, Sandbox sandbox)
{
    JSONValue form = JSONValue::object();
    switch (sandbox) {
    case Sandbox::ReadOnly: form["type"] = "readOnly"; break;
    case Sandbox::DangerFullAccess: form["type"] = "dangerFullAccess"; break;
    case Sandbox::WorkspaceWrite:
        form["type"] = "workspaceWrite";
        form["networkAccess"] = true;
        // An empty list is left out rather than sent as an empty array.
        if (!roots.empty()) {
            JSONValue list = JSONValue::array();
            for (const std::string &root : roots)
                list.push(root);
            form["writableRoots"] = std::move(list);
        }
        break;
    }
    return form;
}

// Sent with each turn, so a thread that was resumed or already attached still runs under the mode
// of this request.
JSONValue CodexProvider::turnPolicyParams(const std::vector<std::string> &roots, const Policy &policy)
{
    JSONValue params = JSONValue::object();
    params["approvalPolicy"] = policy.approvalPolicy;
    params["approvalsReviewer"] = policy.approvalsReviewer;
    params["sandboxPolicy"] = sandboxPolicy(roots, policy.sandbox);
    return params;
}

// Requests share a server only when both the store folder and the runner's key agree.
CodexConnection::Key CodexProvider::serverKey(const AssistantRequest &request)
{
    return {request.sessionStoreDir, CodexConnection::runnerKey(request.runner)};
}

// Copies what the turn needs out of the request and this provider, so neither is touched once the
// task runs. The caller gets the stream before any server has been reached; failures come through
// the stream.
std::shared_ptr<AssistantEventStream> CodexProvider::stream(const AssistantRequest &request)
{
    TurnPlan plan;
    plan.pool = &pool();
    plan.key = serverKey(request);
    // Keyed as the launch carries it: without the token through a runner.
    plan.credential = AgentCLI::launchCredential(request.runner, credential);
    plan.runner = request.runner;
    plan.accountID = request.accountID;
    plan.chatID = request.conversationID;
    plan.policy = policy(mode);
    plan.mode = mode;
    std::string text;
    plan.pieces = ClaudeCodeStreamingProvider::userContentPieces(request);
    for (const UserContentPiece &piece : plan.pieces) {
        if (piece.kind != UserContentPiece::Kind::Text)
            continue;
        // Text pieces are parted by an empty line: "a" and "b" become "a\n\nb". Images between
        // them add nothing here.
        if (!text.empty())
            text += "\n\n";
        text += piece.text;
    }
    plan.text = std::move(text);
    // An empty name and "default" both leave the model unset, so no model is sent and the server's
    // own choice stands.
    if (!request.model.empty() && request.model != "default")
        plan.model = request.model;
    plan.cwd = cwd;
    plan.system = request.system;
    plan.effort = request.effort;
    plan.backendSessionID = nonEmpty(request.backendSessionID);
    plan.forkFrom = nonEmpty(request.forkFrom);
    plan.forkCut = nonEmpty(request.forkCut);

    auto events = AssistantEventStream::make();
    auto task = std::make_shared<TurnTask>();
    CodexServerPool *turnPool = plan.pool;
    const std::string chatID = plan.chatID;
    // Set before the task starts, so no stop can slip by unheard. It runs for each way the stream
    // can end, but only a cancelled one leaves work to do.
    events->setOnTermination([task, turnPool, chatID](AssistantEventStream::Termination how) {
        std::shared_ptr<CodexMessageStream> messages;
        bool turnKnown;
        {
            std::lock_guard lock(task->lock);
            if (how == AssistantEventStream::Termination::Cancelled)
                task->cancelled = true;
            messages = task->messages;
            turnKnown = task->turnKnown;
        }
        if (how != AssistantEventStream::Termination::Cancelled)
            return;
        // Called after the lock is released, because the reader this wakes takes the same lock to
        // learn whether it was stopped.
        if (messages)
            messages->cancel();
        // The interrupt goes to a task of its own so that whoever cancelled the stream doesn't
        // wait for the server.
        if (turnKnown)
            turnPool->detach([turnPool, chatID] { turnPool->interrupt(chatID); });
    });
    // Taken out beforehand, since the plan is moved into the task in the same call that needs the
    // pool.
    CodexServerPool *servers = plan.pool;
    servers->detach([plan = std::move(plan), events, task] { runTurn(plan, events, task); });
    return events;
}

void CodexProvider::endSession(const std::string &conversation)
{
    // Returns at once; the pool is reached from a task of its own. The mark
    // keeps a session that a turn started meanwhile from being dropped.
    CodexServerPool *servers = &pool();
    // Has to be taken here and not inside the task: a session attached between this call and the
    // task's run must count as newer than the mark.
    const uint64_t mark = servers->attachMark();
    servers->detach([servers, conversation, mark] { servers->end(conversation, mark); });
}

void CodexProvider::interrupt(const std::string &conversation, Completion<InterruptOutcome> done)
{
    CodexServerPool *servers = &pool();
    servers->detach([servers, conversation, done = std::move(done)]() mutable {
        answerOnMain(std::move(done), servers->interrupt(conversation));
    });
}

// The pool has the session before done is posted to the main thread, so a turn started from done
// finds it. An empty done is allowed.
void CodexProvider::restoreSession(const std::string &conversation, const RestoredBackendSession &session, Done done)
{
    pool().attachRestored(conversation, session);
    runOnMain([done = std::move(done)] {
        if (done)
            done();
    });
}

// Looks for the chat's running turn and hands on its connection, or null when none is running; the
// answer comes through done on the main thread.
void CodexProvider::reattachPermission(const std::string &conversation, const AssistantPermissionRequest &request,
                                       Completion<std::optional<AssistantPermissionRequest>> done)
{
    auto running = pool().live(conversation);
    answerOnMain(std::move(done), codexReattachPermission(request, running ? running->first : nullptr));
}

void CodexProvider::reattachQuestion(const std::string &conversation, const AssistantQuestionRequest &request,
                                     Completion<std::optional<AssistantQuestionRequest>> done)
{
    auto running = pool().live(conversation);
    answerOnMain(std::move(done), codexReattachQuestion(request, running ? running->first : nullptr));
}

void CodexProvider::compact(const std::string &conversation, Completion<bool> done)
{
    CodexServerPool *servers = &pool();
    servers->detach([servers, conversation, done = std::move(done)]() mutable {
        answerOnMain(std::move(done), servers->compact(conversation));
    });
}

// The common path of setModel and setEffort. Params that are empty or no object are answered as
// unconfirmed without asking the server.
void CodexProvider::updateTurnSettings(const std::string &conversation, JSONValue params, Completion<LiveRetune> done)
{
    const JSONValue::Object *members = params.asObject();
    if (!members || members->empty()) {
        answerOnMain(std::move(done), LiveChange::unconfirmed());
        return;
    }
    CodexServerPool *servers = &pool();
    servers->detach([servers, conversation, params = std::move(params), done = std::move(done)]() mutable {
        const std::optional<std::string> status = servers->updateTurnSettings(conversation, params);
        // Only the exact word "applied" confirms the change. A missing status compares unequal and
        // so is unconfirmed as well.
        answerOnMain(std::move(done), status == "applied" ? LiveChange::applied() : LiveChange::unconfirmed());
    });
}

void CodexProvider::setModel(const std::string &conversation, const std::string &model, Completion<LiveRetune> done)
{
    JSONValue params = JSONValue::object();
    params["model"] = model;
    updateTurnSettings(conversation, std::move(params), std::move(done));
}

void CodexProvider::setEffort(const std::string &conversation, const std::optional<std::string> &effort, bool,
                              Completion<LiveRetune> done)
{
    JSONValue params = JSONValue::object();
    // Without an effort the object stays empty, and updateTurnSettings then answers unconfirmed.
    if (effort)
        params["effort"] = *effort;
    updateTurnSettings(conversation, std::move(params), std::move(done));
}

// Gives nothing without a model, as the settings are built around one. Plan mode with a model and
// the effort "high" gives the mode "plan" and settings holding both; each other permission mode
// gives "default".
std::optional<JSONValue> CodexProvider::collaborationMode(AssistantPermissionMode mode, const std::optional<std::string> &model,
                                                          const std::optional<std::string> &effort)
{
    if (!model || model->empty())
        return std::nullopt;
    JSONValue settings = JSONValue::object();
    settings["model"] = *model;
    if (effort && !effort->empty())
        settings["reasoning_effort"] = *effort;
    JSONValue object = JSONValue::object();
    object["mode"] = mode == AssistantPermissionMode::Plan ? "plan" : "default";
    object["settings"] = std::move(settings);
    return object;
}

// Images travel as paths to local files, so each is decoded and put into the store first. One that
// fails at any step is skipped and counted, and the others still go.
CodexProvider::ImageInputs CodexProvider::imageInputs(const std::vector<UserContentPiece> &pieces, const std::string &runnerCommand,
                                                      const AssistantImageStore &store)
{
    ImageInputs out;
    std::vector<const UserContentPiece *> images;
    for (const UserContentPiece &piece : pieces)
        if (piece.kind == UserContentPiece::Kind::Image)
            images.push_back(&piece);
    if (images.empty())
        return out;
    // A command of nothing but white space counts as no runner. With a real one no image is sent,
    // and nothing is decoded or stored.
    if (!tamb::trimmed(runnerCommand, WhiteSpace::Unicode).empty()) {
        out.notSent = int(images.size());
        return out;
    }
    for (const UserContentPiece *image : images) {
        if (!store.folder())
            continue;
        const QByteArray encoded = QByteArray::fromStdString(image->base64);
        // Decoding stops at the first wrong character, so damaged data is skipped instead of being
        // stored as a broken image.
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty())
            continue;
        const std::optional<std::string> key = store.store(std::string_view(decoded.decoded.constData(), size_t(decoded.decoded.size())));
        const std::optional<std::string> file = key ? store.fileForKey(*key) : std::nullopt;
        if (!file)
            continue;
        JSONValue input = JSONValue::object();
        input["type"] = "localImage";
        input["path"] = *file;
        out.inputs.push_back(std::move(input));
    }
    // Whatever didn't become an input was not sent: of 3 images with 1 undecodable, 2 go and
    // notSent is 1.
    out.notSent = int(images.size() - out.inputs.size());
    return out;
}

std::string CodexProvider::imagesNotSentNotice(int count)
{
    const std::string lead = count == 1 ? std::string("The image wasn't sent") : std::to_string(count) + " images weren't sent";
    return lead + ": this account runs Codex through a " + "command, and an image goes over as a path to a " + "file on this computer.";
}

// Reads a string member of the reply's "thread" object, and gives nothing when either is missing.
std::optional<std::string> CodexProvider::threadField(const JSONValue &reply, std::string_view name)
{
    const JSONValue *thread = reply.find("thread");
    return thread ? thread->string(name) : std::nullopt;
}

// Makes a thread for a job without a chat. It is read-only and never asks for approval, since a
// one-shot turn passes its events to nobody who could answer. A refused request and a reply
// without an id both give no value.
std::optional<std::string> CodexProvider::startEphemeralThread(CodexConnection &connection, const std::optional<std::string> &cwd)
{
    JSONValue params = JSONValue::object();
    params["ephemeral"] = true;
    params["approvalPolicy"] = "never";
    params["sandbox"] = "read-only";
    if (cwd)
        params["cwd"] = *cwd;
    if (auto config = folderConfig(cwd))
        params["config"] = std::move(*config);
    CodexConnection::Answer answer = connection.request("thread/start", std::move(params), kOneShotRequestSeconds).get();
    if (!answer.succeeded())
        return std::nullopt;
    return threadField(answer.result, "id");
}

// Sends one text and waits on the calling thread for the whole reply. No value means the turn
// didn't start, didn't end in time, lost its server or left only white space.
std::optional<std::string> CodexProvider::runOneShotTurn(CodexConnection &connection, const std::string &thread, const std::string &text,
                                                         const std::optional<std::string> &model, const std::optional<std::string> &effort,
                                                         std::chrono::milliseconds deadline)
{
    // Fixed before the turn is asked for, so the wait for "turn/start" uses up part of it: with a
    // deadline of 30 s and 4 s spent starting, 26 s are left for reading.
    const auto giveUpAt = std::chrono::steady_clock::now() + deadline;
    // Opened before "turn/start" is sent, as in a chat turn, so the first messages can't be
    // missed.
    std::shared_ptr<CodexMessageStream> messages = connection.openThreadStream(thread);
    JSONValue params = JSONValue::object();
    params["threadId"] = thread;
    JSONValue item = JSONValue::object();
    item["type"] = "text";
    item["text"] = text;
    JSONValue input = JSONValue::array();
    input.push(std::move(item));
    params["input"] = std::move(input);
    params["clientUserMessageId"] = lowerCaseUuid();
    // An effort is sent only along with a model; without one it is ignored.
    if (model) {
        params["model"] = *model;
        if (effort)
            params["effort"] = *effort;
    }
    CodexConnection::Answer started = connection.request("turn/start", std::move(params), kOneShotRequestSeconds).get();
    const JSONValue *turn = started.succeeded() ? started.result.find("turn") : nullptr;
    const std::optional<std::string> turnID = turn ? turn->string("id") : std::nullopt;
    if (!turnID) {
        messages->cancel();
        return std::nullopt;
    }
    // A server that stalls must not hold a title, a side question or a
    // completion (and the borrow behind it) for ever.
    CodexTurnState state;
    bool completed = false;
    bool late = false;
    while (!completed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt - std::chrono::steady_clock::now());
        // The wait is worked out anew for each message, so a steady trickle of them can't stretch
        // the deadline. Once the time is up, nothing more is read.
        std::optional<JSONValue> message = left.count() > 0 ? messages->next(left) : std::nullopt;
        if (!message) {
            // An empty message means either that time ran out or that the stream closed; this
            // tells the two apart for the log.
            late = left.count() <= 0 || messages->timedOut();
            break;
        }
        // The sink is empty because nobody watches this turn; the reply gathers in the state. Any
        // returned event means the turn has ended.
        completed = state.apply(*message, *turnID, CodexEventSink()).has_value();
    }
    messages->cancel();
    if (!completed) {
        assistantLog(late ? "codex: a one-shot turn ran past its deadline" : "codex: the server closed before a one-shot turn ended");
        return std::nullopt;
    }
    std::string reply(trimmed(state.replyText(), WhiteSpace::Unicode));
    if (reply.empty())
        return std::nullopt;
    return reply;
}

} // namespace tamb
