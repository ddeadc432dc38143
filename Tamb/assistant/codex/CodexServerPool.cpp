#include "assistant/codex/CodexServerPool.h"

#include <vector>

#include "assistant/model/AssistantLog.h"
#include "foundation/Clock.h"

namespace tamb {

namespace {

std::string homeText(const CodexServerPool::Key &key)
{
    return key.configDir.value_or("~/.codex");
}

} // namespace

CodexServerPool &CodexServerPool::shared()
{
    // Never destroyed: turn threads may still reach it while the process ends.
    static CodexServerPool *pool = new CodexServerPool(Clock::system());
    return *pool;
}

CodexServerPool::CodexServerPool(Clock &clock) : m_clock(clock) {}

CodexServerPool::~CodexServerPool()
{
    closeAll();
}

bool CodexServerPool::isLiveConnection(const std::shared_ptr<CodexConnection> &connection)
{
    return connection && !connection->isClosed() && connection->isRunning();
}

void CodexServerPool::touch(const Key &key)
{
    m_lastUsed[key] = m_clock.secondsSinceReferenceDate();
}

bool CodexServerPool::isWarm(const Key &key) const
{
    std::lock_guard lock(m_lock);
    auto found = m_connections.find(key);
    return found != m_connections.end() && isLiveConnection(found->second);
}

Result<std::shared_ptr<CodexConnection>> CodexServerPool::spawn(const Key &key, const AssistantCredential &credential,
                                                                const AgentRunner &runner)
{
    auto spawned = CodexConnection::spawn(key.configDir, key.runnerKey, credential, runner, m_clock);
    if (!spawned)
        return spawned.error();
    std::shared_ptr<CodexConnection> connection = *spawned;
    std::promise<CodexConnection::Answer> handshake;
    auto answered = handshake.get_future();
    connection->initialize([&handshake](CodexConnection::Answer answer) { handshake.set_value(std::move(answer)); });
    // The handshake always resolves: answer, time-out or the server's exit.
    CodexConnection::Answer answer = answered.get();
    if (!answer.succeeded())
        return Error(answer.error->message);
    return connection;
}

Result<std::shared_ptr<CodexConnection>> CodexServerPool::connection(const Key &key, const AssistantCredential &credential,
                                                                     const AgentRunner &runner, const std::string &accountID)
{
    std::shared_future<Result<std::shared_ptr<CodexConnection>>> joined;
    std::promise<Result<std::shared_ptr<CodexConnection>>> mine;
    std::shared_ptr<CodexConnection> dead;
    {
        std::lock_guard lock(m_lock);
        if (auto found = m_connections.find(key); found != m_connections.end() && isLiveConnection(found->second)) {
            touch(key);
            return found->second;
        }
        if (auto spawning = m_spawning.find(key); spawning != m_spawning.end()) {
            joined = spawning->second;
        } else {
            if (auto found = m_connections.find(key); found != m_connections.end()) {
                dead = found->second;
                m_connections.erase(found);
            }
            for (auto &[chat, session] : m_sessions)
                if (session.key == key)
                    session.attached = false;
            if (!accountID.empty())
                m_accountIDs[key] = accountID;
            m_spawning[key] = mine.get_future().share();
        }
    }
    // A caller that joins a start in flight changes nothing else.
    if (joined.valid())
        return joined.get();
    if (dead)
        dead->close();

    Result<std::shared_ptr<CodexConnection>> outcome = spawn(key, credential, runner);
    {
        std::lock_guard lock(m_lock);
        m_spawning.erase(key);
        if (outcome) {
            m_connections[key] = *outcome;
            touch(key);
        }
    }
    mine.set_value(outcome);
    return outcome;
}

void CodexServerPool::attach(const std::string &thread, const std::string &chatID, const Key &key)
{
    std::lock_guard lock(m_lock);
    m_sessions[chatID] = Session{key, thread, true, std::nullopt};
    touch(key);
}

std::optional<CodexServerPool::Session> CodexServerPool::session(const std::string &chatID) const
{
    std::lock_guard lock(m_lock);
    auto found = m_sessions.find(chatID);
    if (found == m_sessions.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::pair<std::shared_ptr<CodexConnection>, std::string>> CodexServerPool::live(const std::string &chatID) const
{
    std::lock_guard lock(m_lock);
    auto found = m_sessions.find(chatID);
    if (found == m_sessions.end() || !found->second.attached)
        return std::nullopt;
    auto server = m_connections.find(found->second.key);
    if (server == m_connections.end() || !isLiveConnection(server->second))
        return std::nullopt;
    return std::make_pair(server->second, found->second.thread);
}

void CodexServerPool::noteTurnStarted(const std::string &chatID, const std::string &turnID)
{
    std::lock_guard lock(m_lock);
    auto found = m_sessions.find(chatID);
    if (found == m_sessions.end())
        return;
    found->second.liveTurn = turnID;
    touch(found->second.key);
}

void CodexServerPool::noteTurnEnded(const std::string &chatID)
{
    std::lock_guard lock(m_lock);
    auto found = m_sessions.find(chatID);
    if (found == m_sessions.end())
        return;
    found->second.liveTurn.reset();
    touch(found->second.key);
}

void CodexServerPool::end(const std::string &chatID)
{
    std::lock_guard lock(m_lock);
    m_sessions.erase(chatID);
}

void CodexServerPool::attachRestored(const std::string &chatID, RestoredBackendSession session)
{
    std::lock_guard lock(m_lock);
    m_restored[chatID] = std::move(session);
}

std::optional<RestoredBackendSession> CodexServerPool::restoredSession(const std::string &chatID) const
{
    std::lock_guard lock(m_lock);
    auto found = m_restored.find(chatID);
    if (found == m_restored.end())
        return std::nullopt;
    return found->second;
}

InterruptOutcome CodexServerPool::interrupt(const std::string &chatID)
{
    std::shared_ptr<CodexConnection> server;
    std::string thread;
    std::string turn;
    {
        std::lock_guard lock(m_lock);
        auto found = m_sessions.find(chatID);
        if (found == m_sessions.end() || !found->second.liveTurn)
            return InterruptOutcome::NotRunning;
        auto running = m_connections.find(found->second.key);
        if (running == m_connections.end() || !isLiveConnection(running->second))
            return InterruptOutcome::NotRunning;
        server = running->second;
        thread = found->second.thread;
        turn = *found->second.liveTurn;
    }
    JSONValue params = JSONValue::object();
    params["threadId"] = thread;
    params["turnId"] = turn;
    CodexConnection::Answer answer = server->request("turn/interrupt", std::move(params), kInterruptSeconds).get();
    if (!answer.succeeded()) {
        assistantLog("codex: interrupt refused: " + answer.error->message);
        return InterruptOutcome::Unconfirmed;
    }
    {
        std::lock_guard lock(m_lock);
        auto found = m_sessions.find(chatID);
        if (found != m_sessions.end() && found->second.liveTurn == turn)
            found->second.liveTurn.reset();
    }
    server->declineOutstanding(thread, "The turn was stopped.");
    return InterruptOutcome::Acknowledged;
}

bool CodexServerPool::compact(const std::string &chatID)
{
    auto running = live(chatID);
    if (!running)
        return false;
    JSONValue params = JSONValue::object();
    params["threadId"] = running->second;
    CodexConnection::Answer answer = running->first->request("thread/compact/start", std::move(params), kCompactSeconds).get();
    if (!answer.succeeded()) {
        assistantLog("codex: compact refused: " + answer.error->message);
        return false;
    }
    return true;
}

std::optional<std::string> CodexServerPool::updateTurnSettings(const std::string &chatID, const JSONValue &settings)
{
    const JSONValue::Object *members = settings.asObject();
    if (!members || members->empty())
        return std::nullopt;
    std::shared_ptr<CodexConnection> server;
    JSONValue params = settings;
    {
        std::lock_guard lock(m_lock);
        auto found = m_sessions.find(chatID);
        if (found == m_sessions.end() || !found->second.liveTurn)
            return std::nullopt;
        auto running = m_connections.find(found->second.key);
        if (running == m_connections.end() || !isLiveConnection(running->second))
            return std::nullopt;
        server = running->second;
        // The session's own ids win over any the caller passed.
        params["threadId"] = found->second.thread;
        params["turnId"] = *found->second.liveTurn;
    }
    CodexConnection::Answer answer = server->request("turn/settings/update", std::move(params), kSettingsSeconds).get();
    if (!answer.succeeded()) {
        assistantLog("codex: turn/settings/update refused: " + answer.error->message);
        return std::nullopt;
    }
    return answer.result.string("status");
}

void CodexServerPool::beginBorrow(const Key &key)
{
    std::lock_guard lock(m_lock);
    ++m_borrowed[key];
    touch(key);
}

void CodexServerPool::release(const Key &key, bool closeWhenDone)
{
    {
        std::lock_guard lock(m_lock);
        auto found = m_borrowed.find(key);
        if (found != m_borrowed.end() && --found->second <= 0)
            m_borrowed.erase(found);
    }
    if (closeWhenDone)
        closeIfUnused(key);
}

int CodexServerPool::borrowCount(const Key &key) const
{
    std::lock_guard lock(m_lock);
    auto found = m_borrowed.find(key);
    return found == m_borrowed.end() ? 0 : found->second;
}

void CodexServerPool::closeIfUnused(const Key &key)
{
    std::shared_ptr<CodexConnection> server;
    {
        std::lock_guard lock(m_lock);
        if (m_borrowed.count(key))
            return;
        for (const auto &[chat, session] : m_sessions)
            if (session.key == key)
                return;
        auto found = m_connections.find(key);
        if (found != m_connections.end()) {
            server = found->second;
            m_connections.erase(found);
        }
        m_lastUsed.erase(key);
    }
    if (!server)
        return;
    assistantLog("codex: closing a server for " + homeText(key) + " — nothing is on it");
    server->close();
}

void CodexServerPool::closeAll()
{
    std::map<Key, std::shared_ptr<CodexConnection>> servers;
    {
        std::lock_guard lock(m_lock);
        servers.swap(m_connections);
        m_lastUsed.clear();
        for (auto &[chat, session] : m_sessions)
            session.attached = false;
    }
    for (auto &[key, server] : servers) {
        assistantLog("codex: closing a server for " + homeText(key) + " — shutting down");
        server->close();
    }
}

} // namespace tamb
