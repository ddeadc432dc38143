// CLISession: the application's control requests to a live agent, their
// waits, and the live retunes of model, effort and permission mode.

#include "assistant/claude/CLISession.h"

#include <array>
#include <chrono>

#include "assistant/claude/ClaudeStreamJSON.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Uuid.h"

namespace tamb {

using namespace claude_json;

namespace {

// Refusal texts of set_model that say nothing about the model itself.
constexpr std::array<std::string_view, 5> kTransientMarkers = {"Couldn't confirm model", "Network error", "API error:",
                                                               "Unable to validate model", "set_model failed"};

// Tests for a prefix, since rfind with position 0 can match only at the start: "API error:
// overloaded" counts as transient, "Got API error: overloaded" does not. retuneModel still reports
// a transient refusal to its caller but does not remember it, so the same model can be asked for
// again.
bool isTransient(const std::string &reason)
{
    for (std::string_view marker : kTransientMarkers)
        if (reason.rfind(marker, 0) == 0) return true;
    return false;
}

// Turns a time in seconds, fractions included, into the clock's own unit. The cast rounds towards
// zero if that unit counts whole ticks.
Clock::Duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

// Steps from the reply into the payload nested in it:
// {"subtype":"success","response":{"title":"A"}} gives {"title":"A"}. Null stands for no reply, no
// payload, or a payload that is not an object, so callers need one check for all three. The
// pointer leads into `reply` and must not be used after it is gone.
const JSONValue *nestedResponse(const std::optional<JSONValue> &reply)
{
    if (!reply) return nullptr;
    const JSONValue *response = reply->find("response");
    return response && response->isObject() ? response : nullptr;
}

// False for a missing reply and for one without a subtype, so a time-out and a refusal look alike
// here. Callers that must tell them apart also test `reply` itself.
bool isSuccess(const std::optional<JSONValue> &reply)
{
    return reply && reply->string("subtype") == std::optional<std::string>("success");
}

// Posts the answer instead of calling `done` on the spot. The retunes call this with m_lock held,
// and a callback run there that came back into the session would lock the same non-recursive mutex
// twice.
template<class T> void deliver(DispatchQueue &queue, std::function<void(T)> done, T value)
{
    queue.async([done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); });
}

// Folds an empty string into "no level", so that both forms compare equal to an unset
// m_storedEffort and neither is sent as a level.
std::optional<std::string> wantedEffort(const std::optional<std::string> &effort)
{
    if (effort && effort->empty()) return std::nullopt;
    return effort;
}

} // namespace

// ---- The channel ----

void CLISession::control(const std::string &subtype, JSONValue::Object fields, double wait, DispatchQueue &deliverOn, Reply done)
{
    // The id travels inside the line and is also the key the waiter is stored under, which is how
    // an answer finds its request when several are open at once.
    const std::string requestID = Uuid::random().toString();
    awaitControlReply(controlRequestLine(requestID, subtype, std::move(fields)), requestID, wait, deliverOn, std::move(done));
}

// Registers the waiter, queues the line, then starts the timer. Whoever takes the entry out of
// m_pendingControl owns the one call to it, so an answer and a time-out that race cannot both
// reach `done`.
void CLISession::awaitControlReply(std::string line, const std::string &requestID, double wait, DispatchQueue &deliverOn, Reply done)
{
    // The waiter only hands the answer on: the reply path calls it with the
    // session's lock held.
    Reply waiter = [handle = deliverOn.handle(), done = std::move(done)](std::optional<JSONValue> reply) {
        // Goes through the queue's handle rather than a reference, because the queue may be gone
        // before an answer or the time-out comes. `done` is copied, not moved, as the waiter's
        // captures are const.
        DispatchQueue::asyncIfAlive(handle, [done, reply = std::move(reply)]() mutable { done(std::move(reply)); });
    };
    {
        std::unique_lock lock(m_lock);
        // Tested under the same lock as the insertion below: a close that comes later finds the
        // entry and fails it, and one that came earlier is seen here.
        if (m_closed || !childAliveLocked()) {
            lock.unlock();
            waiter(std::nullopt);
            return;
        }
        // Stored before the line is queued. The other way round, a fast answer could arrive while
        // there was no entry to match it.
        m_pendingControl[requestID] = std::move(waiter);
    }
    sendControlLine(std::move(line));
    // The timer holds the session weakly, so a pending wait does not keep a discarded session
    // alive. It is not cancelled when an answer comes; it then finds no entry and does nothing.
    m_clock.schedule(seconds(wait), claudeTimerQueue(), [weak = weak_from_this(), requestID] {
        if (auto session = weak.lock()) session->expireControlRequest(requestID);
    });
}

void CLISession::expireControlRequest(const std::string &requestID)
{
    Reply handler;
    {
        std::lock_guard lock(m_lock);
        auto found = m_pendingControl.find(requestID);
        // The request was already settled, which is the usual case when the timer fires.
        if (found == m_pendingControl.end()) return;
        handler = std::move(found->second);
        m_pendingControl.erase(found);
    }
    // Called after the lock is released, with the handler moved out of the map first.
    handler(std::nullopt);
}

// ---- Retunes ----

void CLISession::retuneModel(const std::string &model, DispatchQueue &deliverOn, std::function<void(LiveRetune)> done)
{
    {
        // Both shortcuts answer without writing to the process. The lock ends with this block,
        // before control() takes it again through awaitControlReply.
        std::lock_guard lock(m_lock);
        // While the hearsay flag is set, the stored model is not relied on, and even an equal name
        // is sent; a success clears the flag.
        if (model == m_storedModel && !m_modelHearsay) return deliver(deliverOn, std::move(done), LiveRetune::applied());
        // A remembered refusal is answered with its first reason until a later success for that
        // model erases it.
        if (auto refused = m_refusedModels.find(model); refused != m_refusedModels.end())
            return deliver(deliverOn, std::move(done), LiveRetune::refused(refused->second));
    }
    JSONValue::Object fields{{"model", JSONValue(model)}};
    control("set_model", std::move(fields), controlTimeout, deliverOn,
            [weak = weak_from_this(), model, done = std::move(done)](std::optional<JSONValue> reply) {
                auto session = weak.lock();
                // No reply means the outcome is unknown, so neither the stored model nor the
                // refusals change.
                if (!session || !reply) return done(LiveRetune::unconfirmed());
                if (isSuccess(reply)) {
                    {
                        std::lock_guard lock(session->m_lock);
                        session->m_storedModel = model;
                        session->m_modelHearsay = false;
                        session->m_refusedModels.erase(model);
                        // Refused permission modes are forgotten on a model change, so each is
                        // asked for again under the new model instead of being answered from
                        // memory.
                        session->m_refusedModes.clear();
                    }
                    assistantLog("set_model(" + model + ") applied to the live session");
                    return done(LiveRetune::applied());
                }
                const std::string reason = reply->string("error").value_or(model + " is unavailable for this session.");
                if (!isTransient(reason)) {
                    std::lock_guard lock(session->m_lock);
                    session->m_refusedModels[model] = reason;
                }
                assistantLog("set_model(" + model + ") refused: " + reason);
                done(LiveRetune::refused(reason));
            });
}

// Works in two requests: apply_flag_settings, then get_settings to read back what is in force. A
// success of the first alone is not taken as proof. Each has its own 20-second wait, so an answer
// can take about 40 seconds. Failures end as unconfirmed and, unlike model refusals, are not
// remembered.
void CLISession::retuneEffort(const std::optional<std::string> &requestedEffort, bool ultracode, DispatchQueue &deliverOn,
                              std::function<void(LiveRetune)> done)
{
    const std::optional<std::string> effort = wantedEffort(requestedEffort);
    {
        std::lock_guard lock(m_lock);
        const bool sameFlag = ultracode == m_storedUltracode && !m_effortHearsay;
        if (sameFlag && effort == m_storedEffort) return deliver(deliverOn, std::move(done), LiveRetune::applied());
        // The request below can carry a level but has no way to express its removal, so dropping
        // the level changes only the stored value and is answered at once.
        if (sameFlag && !effort && m_storedEffort) {
            m_storedEffort.reset();
            return deliver(deliverOn, std::move(done), LiveRetune::applied());
        }
    }
    JSONValue settings = JSONValue::object();
    settings["ultracode"] = ultracode;
    if (effort) settings["effortLevel"] = *effort;
    JSONValue::Object fields{{"settings", std::move(settings)}};
    auto weak = weak_from_this();
    // A raw pointer is enough because it is used only inside the callback, which itself runs on
    // this queue.
    DispatchQueue *queue = &deliverOn;
    control("apply_flag_settings", std::move(fields), controlTimeout, deliverOn,
            [weak, queue, effort, ultracode, done = std::move(done)](std::optional<JSONValue> reply) mutable {
                auto session = weak.lock();
                if (!session || !isSuccess(reply)) return done(LiveRetune::unconfirmed());
                // Nested in the first callback so that the settings are read only after the change
                // was acknowledged.
                session->control("get_settings", {}, controlTimeout, *queue,
                                 [weak, effort, ultracode, done = std::move(done)](std::optional<JSONValue> check) {
                                     auto session = weak.lock();
                                     const JSONValue *response = nestedResponse(check);
                                     const JSONValue *applied = response ? response->find("applied") : nullptr;
                                     if (!session || !applied || !applied->isObject()) return done(LiveRetune::unconfirmed());
                                     const bool reportedFlag = applied->boolean("ultracode").value_or(false);
                                     const std::optional<std::string> reportedEffort = applied->string("effort");
                                     // The flag must match exactly, a missing one counting as
                                     // false. The level matters only if one was asked for: wanting
                                     // "high" and reading back "medium" is not a match, while
                                     // wanting none accepts any reported level.
                                     const bool took = reportedFlag == ultracode && (!effort || reportedEffort == effort);
                                     const std::string wanted = "apply_flag_settings(effort: " + effort.value_or("-")
                                         + ", ultracode: " + (ultracode ? "true" : "false") + ")";
                                     if (took) {
                                         {
                                             std::lock_guard lock(session->m_lock);
                                             // Stored only after the read-back agreed, so an
                                             // unconfirmed change leaves the old values and the
                                             // next call sends it again.
                                             session->m_storedEffort = effort;
                                             session->m_storedUltracode = ultracode;
                                             session->m_effortHearsay = false;
                                         }
                                         assistantLog(wanted + " applied to the live session");
                                         return done(LiveRetune::applied());
                                     }
                                     assistantLog(wanted + " didn't take — the session reports " + reportedEffort.value_or("-")
                                                  + "/" + (reportedFlag ? "true" : "false"));
                                     done(LiveRetune::unconfirmed());
                                 });
            });
}

void CLISession::retunePermissionMode(const std::string &mode, DispatchQueue &deliverOn, std::function<void(PermissionModeChange)> done)
{
    {
        std::lock_guard lock(m_lock);
        // Comes before the bypass test, so asking for the mode already in force succeeds even when
        // that mode is bypassPermissions.
        if (mode == m_storedPermissionMode && !m_permissionModeHearsay)
            return deliver(deliverOn, std::move(done), PermissionModeChange::applied());
        if (auto refused = m_refusedModes.find(mode); refused != m_refusedModes.end())
            return deliver(deliverOn, std::move(done), PermissionModeChange::refused(refused->second));
        // The permission-prompt tool is chosen at launch: only a relaunch
        // moves into or out of bypassing permissions.
        if (mode == "bypassPermissions" || m_storedPermissionMode == "bypassPermissions")
            return deliver(deliverOn, std::move(done), PermissionModeChange::unconfirmed());
    }
    JSONValue::Object fields{{"mode", JSONValue(mode)}};
    control("set_permission_mode", std::move(fields), controlTimeout, deliverOn,
            [weak = weak_from_this(), mode, done = std::move(done)](std::optional<JSONValue> reply) {
                auto session = weak.lock();
                if (!session || !reply) return done(PermissionModeChange::unconfirmed());
                if (isSuccess(reply)) {
                    {
                        std::lock_guard lock(session->m_lock);
                        session->m_storedPermissionMode = mode;
                        session->m_permissionModeHearsay = false;
                    }
                    assistantLog("set_permission_mode(" + mode + ") applied to the live session");
                    return done(PermissionModeChange::applied());
                }
                const std::string reason = reply->string("error").value_or(mode + " is unavailable for this session.");
                {
                    std::lock_guard lock(session->m_lock);
                    // Every refusal is kept here, with no exception for transient reasons; a
                    // successful model change clears them.
                    session->m_refusedModes[mode] = reason;
                }
                assistantLog("set_permission_mode(" + mode + ") refused: " + reason);
                done(PermissionModeChange::refused(reason));
            });
}

// ---- Interrupt and the other requests ----

std::pair<bool, bool> CLISession::noteInterrupt()
{
    // Returns {alive, finished}. The mark on the sink is set even if the session is closed or the
    // process dead, so the turn's end can still be seen as an interrupted one.
    std::lock_guard lock(m_lock);
    if (m_closed) {
        if (m_sink) m_sink->interrupted = true;
        return {false, false};
    }
    const bool alive = childAliveLocked();
    if (m_sink) {
        m_sink->interrupted = true;
        if (alive && m_sink->lastResult) {
            // Both are copied because the result lives inside the sink and the sink is held by
            // m_sink, which completing the turn may clear.
            const JSONValue result = *m_sink->lastResult;
            const std::shared_ptr<TurnSink> sink = m_sink;
            completeTurnLocked(result, sink);
            return {true, true};
        }
    }
    return {alive, false};
}

void CLISession::interrupt(DispatchQueue &deliverOn, std::function<void(InterruptOutcome)> done)
{
    // Marks the turn before anything is sent. If that already finished it from a held result,
    // there is nothing left to interrupt and no request goes out.
    const auto [alive, finished] = noteInterrupt();
    if (!alive) return deliver(deliverOn, std::move(done), InterruptOutcome::NotRunning);
    if (finished) return deliver(deliverOn, std::move(done), InterruptOutcome::Acknowledged);
    control("interrupt", {}, interruptAckTimeout, deliverOn,
            [weak = weak_from_this(), done = std::move(done)](std::optional<JSONValue> reply) {
                auto session = weak.lock();
                if (isSuccess(reply)) {
                    if (session) {
                        std::lock_guard lock(session->m_lock);
                        // The turn may have ended while the answer was on its way, hence the test.
                        if (session->m_sink) session->m_sink->acknowledgedInterrupt = true;
                    }
                    return done(InterruptOutcome::Acknowledged);
                }
                // A reply that is not a success is an explicit refusal. Only silence goes on to
                // the check below.
                if (reply) return done(InterruptOutcome::Unconfirmed);
                bool inFlight = false;
                if (session) {
                    std::lock_guard lock(session->m_lock);
                    // After silence, the absence of a turn decides: if it ended during the
                    // 2-second wait, or the session is gone, the aim of the interrupt is met and
                    // it counts as acknowledged.
                    inFlight = session->m_sink != nullptr;
                }
                if (!inFlight) return done(InterruptOutcome::Acknowledged);
                assistantLog("the interrupt went unanswered — this CLI can't interrupt");
                done(InterruptOutcome::Unconfirmed);
            });
}

void CLISession::requestBackgroundTasks(const std::optional<std::string> &toolUseID, DispatchQueue &deliverOn,
                                        std::function<void(bool)> done)
{
    JSONValue::Object fields;
    // Without an id the field is left out altogether; "all" serves only the log line.
    if (toolUseID) fields["tool_use_id"] = *toolUseID;
    const std::string target = toolUseID.value_or("all");
    control("background_tasks", std::move(fields), controlTimeout, deliverOn,
            [target, done = std::move(done)](std::optional<JSONValue> reply) {
                bool result = false;
                if (isSuccess(reply)) {
                    const JSONValue *response = nestedResponse(reply);
                    // A success counts as true unless the payload says otherwise: no payload gives
                    // true, {"backgrounded":false} gives false. A refusal or time-out stays false.
                    result = response ? response->boolean("backgrounded").value_or(true) : true;
                }
                assistantLog("background_tasks(" + target + ") → " + (result ? "true" : "false"));
                done(result);
            });
}

void CLISession::stopTask(const std::string &taskID, DispatchQueue &deliverOn, std::function<void(bool)> done)
{
    JSONValue::Object fields{{"task_id", JSONValue(taskID)}};
    control("stop_task", std::move(fields), controlTimeout, deliverOn, [taskID, done = std::move(done)](std::optional<JSONValue> reply) {
        // Silence and refusal both give false, but only a real reply is logged.
        if (!reply) return done(false);
        const bool stopped = isSuccess(reply);
        assistantLog("stop_task(" + taskID + ") → " + (stopped ? "true" : "false"));
        done(stopped);
    });
}

void CLISession::generateTitle(const std::string &description, DispatchQueue &deliverOn,
                               std::function<void(std::optional<std::string>)> done)
{
    JSONValue::Object fields{{"description", JSONValue(description)}, {"persist", JSONValue(true)}};
    control("generate_session_title", std::move(fields), controlTimeout, deliverOn,
            [done = std::move(done)](std::optional<JSONValue> reply) {
                const JSONValue *response = nestedResponse(reply);
                // The subtype is not checked: a reply without a payload or without a title gives
                // nothing.
                done(response ? response->string("title") : std::nullopt);
            });
}

void CLISession::askSideQuestion(const std::string &question, const std::vector<SideExchange> &history, DispatchQueue &deliverOn,
                                 std::function<void(std::optional<SideAnswer>)> done)
{
    JSONValue::Object fields{{"question", JSONValue(question)}};
    // Earlier exchanges go along in their given order, and the field is omitted when there are
    // none.
    if (!history.empty()) {
        JSONValue::Array entries;
        for (const SideExchange &exchange : history) {
            JSONValue entry = JSONValue::object();
            entry["question"] = exchange.question;
            entry["response"] = exchange.response;
            // Written only when the exchange has one, so the entry carries no null in its place.
            if (exchange.fallbackNotice) entry["fallbackNotice"] = *exchange.fallbackNotice;
            entries.push_back(std::move(entry));
        }
        fields["history"] = JSONValue(std::move(entries));
    }
    // Waits 180 seconds instead of the usual 20, since the answer has to be composed and not just
    // looked up.
    control("side_question", std::move(fields), sideQuestionTimeout, deliverOn,
            [done = std::move(done)](std::optional<JSONValue> reply) {
                const JSONValue *response = nestedResponse(reply);
                done(response ? parseSideAnswer(*response) : std::nullopt);
            });
}

void CLISession::contextUsage(DispatchQueue &deliverOn, std::function<void(std::optional<ContextUsage>)> done)
{
    control("get_context_usage", {}, controlTimeout, deliverOn, [done = std::move(done)](std::optional<JSONValue> reply) {
        const JSONValue *response = nestedResponse(reply);
        // Nothing is reported both when no payload came and when the payload cannot be parsed.
        done(response ? ContextUsage::parse(*response) : std::nullopt);
    });
}

} // namespace tamb
