/*
 * Learns which models each account may pick by running the agent as a child process, and keeps the
 * result in memory and in the defaults store. refreshIfNeeded decides whether an account is due,
 * marks it as probing and starts the child; the reply passes through parseModelsReply and
 * makeLineup to setLineup, which stores it and signals `changed`. The check times limit how often
 * this happens, and endProbe must follow each probe or its account stays blocked. Until a lineup
 * is known, readers get the built-in list.
 */
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/StaleAgentReason.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "agents/ChildTimeout.h"
#include "assistant/accounts/AgentCLIVersions.h"
#include "assistant/accounts/AgentLineProbe.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// Removed on each construction that has a store, whichever schema tag is found there.
constexpr const char *oldKeys[] = {"assistant.modelCatalog.models", "assistant.modelCatalog.defaultID", "assistant.modelCatalog.lastCheck"};

// Stands in where no effort list is known: the built-in entries, and stored models without an
// "effortLevels" member.
std::vector<AssistantEffort> everyEffort() { return {allEfforts.begin(), allEfforts.end()}; }

// The flags after the efforts mean auto mode on and fast mode off, the same values decodeLineups
// assumes for members that are absent.
AssistantModel builtIn(std::string id, std::string name)
{
    return AssistantModel{std::move(id), std::move(name), everyEffort(), true, false, true};
}

// Cuts a bracketed suffix, so "some-model[1m]" gives "some-model". The result is a view into `id`,
// whose text must outlive it.
std::string_view beforeBracket(std::string_view id)
{
    const size_t at = id.find('[');
    return at == std::string_view::npos ? id : id.substr(0, at);
}

bool isBlankCommand(std::string_view text) { return trimmed(text, WhiteSpace::Ascii).empty(); }

// Joins the components with dots (2, 1, 9 gives "2.1.9"), the form versionComponents reads back in
// decodeLineups.
std::string versionText(const CLIVersion &version)
{
    std::string text;
    for (size_t i = 0; i < version.components.size(); ++i) {
        if (i) text += '.';
        text += std::to_string(version.components[i]);
    }
    return text;
}

// An absent member and one of the wrong type both come back as nothing. Where that difference
// matters, decodeLineups does its own find.
std::optional<std::string> stringMember(const JSONValue::Object &object, const char *name)
{
    const auto found = object.find(name);
    if (found == object.end()) return std::nullopt;
    return found->second.asString();
}

std::optional<bool> boolMember(const JSONValue::Object &object, const char *name)
{
    const auto found = object.find(name);
    if (found == object.end()) return std::nullopt;
    return found->second.asBool();
}

// The pointer leads into `object`, so it is good only while that object lives unchanged.
const JSONValue::Array *arrayMember(const JSONValue::Object &object, const char *name)
{
    const auto found = object.find(name);
    return found == object.end() ? nullptr : found->second.asArray();
}

// Effort names that are not known here are skipped rather than refused, so one unfamiliar level
// does not cost the model its other levels. Order is kept.
std::vector<AssistantEffort> effortsOf(const JSONValue::Array &items)
{
    std::vector<AssistantEffort> efforts;
    for (const JSONValue &item : items)
        if (const std::optional<std::string> text = item.asString())
            if (const std::optional<AssistantEffort> effort = effortFromRaw(*text)) efforts.push_back(*effort);
    return efforts;
}

} // namespace

std::optional<std::vector<long long>> versionComponents(std::string_view text)
{
    // The cast through unsigned char keeps a byte above 127 from being sign-extended into a huge
    // char32_t.
    size_t i = 0;
    while (i < text.size() && (text[i] == 'v' || isWhiteSpace(char32_t(static_cast<unsigned char>(text[i])), WhiteSpace::Ascii))) ++i;
    size_t end = i;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
    std::vector<long long> components;
    std::string_view run = text.substr(i, end - i);
    while (!run.empty()) {
        const size_t dot = run.find('.');
        const std::string_view piece = run.substr(0, dot);
        // Empty pieces come from leading, trailing or doubled dots: "2..1" reads as 2, 1.
        if (!piece.empty()) {
            // Fifteen digits stay below 10^15, well inside long long, so the multiplication below
            // cannot overflow. One longer piece refuses the whole text, not just itself.
            if (piece.size() > 15) return std::nullopt; // no absurd components
            long long value = 0;
            for (char c : piece) value = value * 10 + (c - '0');
            components.push_back(value);
        }
        if (dot == std::string_view::npos) break;
        run.remove_prefix(dot + 1);
    }
    // A lone number such as "7" is not taken for a version.
    if (components.size() < 2) return std::nullopt;
    return components;
}

// The position in this list is the rank tierRank returns, and each word is matched as the start of
// a model's name, so reordering it reorders the models users see.
const std::vector<std::string> &AssistantModelCatalog::tiers()
{
    static const std::vector<std::string> families{"Mythos", "Fable", "Opus", "Sonnet", "Haiku"};
    return families;
}

// Static storage lets models() hand this list out by reference for accounts without a lineup.
const std::vector<AssistantModel> &AssistantModelCatalog::fallback()
{
    static const std::vector<AssistantModel> list{builtIn("default", "Default"), builtIn("opus", "Opus"),
                                                  builtIn("sonnet", "Sonnet"), builtIn("haiku", "Haiku")};
    return list;
}

AssistantModelCatalog &AssistantModelCatalog::shared()
{
    // Hooking up the agent updates is part of the one-time initialisation, so it happens once and
    // before any caller holds the catalog.
    static AssistantModelCatalog &catalog = [] () -> AssistantModelCatalog & {
        static AssistantModelCatalog made(&appDefaults());
        made.followAgentUpdates(AgentCLIVersions::shared());
        return made;
    }();
    return catalog;
}

void AssistantModelCatalog::followAgentUpdates(AgentCLIVersions &versions)
{
    // The callback is stored in `versions` and may outlive this catalog, so it carries a weak
    // reference to the alive flag and checks it before using `this`.
    std::weak_ptr<bool> alive = m_alive;
    versions.setClaudeCatalogReset([this, alive] {
        const std::shared_ptr<bool> living = alive.lock();
        if (living && *living) resetChecks();
    });
}

AssistantModelCatalog::AssistantModelCatalog(DefaultsStore *defaults) : m_defaults(defaults)
{
    if (!m_defaults) return;
    // The tag vouches for both keys: when it is missing or different, lineups and check times are
    // removed together.
    if (m_defaults->string(versionKey) == std::optional<std::string>(schemaTag)) {
        if (const std::optional<std::string> data = m_defaults->string(lineupsKey)) m_lineups = decodeLineups(*data);
        if (const std::optional<JSONValue> stored = m_defaults->value(checksKey); stored && stored->asObject()) {
            std::map<std::string, double> checks;
            // Times are gathered in a local map first, so a single entry that is not a number
            // discards them all and leaves every account due, instead of loading half a set.
            bool allNumbers = true;
            for (const auto &[key, value] : *stored->asObject()) {
                const std::optional<double> when = value.isNumber() ? value.asNumber() : std::nullopt;
                if (!when) {
                    allNumbers = false;
                    break;
                }
                checks[key] = *when;
            }
            if (allNumbers) m_checks = std::move(checks);
        }
    } else {
        m_defaults->remove(lineupsKey);
        m_defaults->remove(checksKey);
    }
    for (const char *key : oldKeys) m_defaults->remove(key);
}

AssistantModelCatalog::~AssistantModelCatalog()
{
    *m_alive = false;
    // The flag is lowered first, so a probe end that arrives later finds it false or gone and
    // leaves the members alone. cancelProbes still writes check times, which means the defaults
    // store must outlive the catalog.
    cancelProbes();
}

double AssistantModelCatalog::currentTime() const
{
    // Check times are kept across launches, so they need the wall clock; a steady clock's starting
    // point need not be the same next time.
    if (now) return now();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// For a learned lineup the reference points into m_lineups, so a later setLineup or forget for the
// account can change or invalidate it.
const std::vector<AssistantModel> &AssistantModelCatalog::models(const std::string &accountID) const
{
    const Lineup *found = lineup(accountID);
    return found ? found->models : fallback();
}

const AssistantModelCatalog::Lineup *AssistantModelCatalog::lineup(const std::string &accountID) const
{
    auto found = m_lineups.find(accountID);
    return found == m_lineups.end() ? nullptr : &found->second;
}

std::optional<std::string> AssistantModelCatalog::defaultModelID(const std::string &accountID) const
{
    // Nothing is returned both when no lineup was learned and when the learned one had no default
    // entry; hasLineup tells the two apart.
    const Lineup *found = lineup(accountID);
    return found ? found->defaultModelID : std::nullopt;
}

void AssistantModelCatalog::setLineup(const std::string &accountID, Lineup lineup)
{
    auto found = m_lineups.find(accountID);
    // The comparison covers the default and the blocked models too, so a change in either alone is
    // still stored and signalled.
    if (found != m_lineups.end() && found->second == lineup) return;
    m_lineups[accountID] = std::move(lineup);
    persistLineups();
    // Sent last, so a listener that reads the catalog already finds the new lineup.
    changed.emit(accountID);
}

void AssistantModelCatalog::endProbe(const std::string &accountID)
{
    m_probes.erase(accountID);
    // Signals only if the account was marked as probing. A successful probe therefore signals
    // twice: from setLineup while the account still counts as probing, and here once it no longer
    // does.
    if (m_probing.erase(accountID)) changed.emit(accountID);
}

void AssistantModelCatalog::forget(const std::string &accountID)
{
    if (!m_lineups.erase(accountID)) return;
    persistLineups();
    recordCheck(accountID, std::nullopt);
    changed.emit(accountID);
}

// Only the check times go. The lineups stay in use, and no probe starts until the next
// refreshIfNeeded for an account.
void AssistantModelCatalog::resetChecks()
{
    if (m_checks.empty()) return;
    m_checks.clear();
    if (m_defaults) m_defaults->remove(checksKey);
}

// An empty `when` erases the account's time, which makes it due again. The whole map is written
// back each time, since the store holds it as one value.
void AssistantModelCatalog::recordCheck(const std::string &accountID, std::optional<double> when)
{
    if (when) m_checks[accountID] = *when;
    else m_checks.erase(accountID);
    if (!m_defaults) return;
    JSONValue::Object stored;
    for (const auto &[key, time] : m_checks) stored[key] = JSONValue(time);
    m_defaults->setValue(checksKey, JSONValue(std::move(stored)));
}

void AssistantModelCatalog::persistLineups()
{
    if (!m_defaults) return;
    m_defaults->setString(lineupsKey, encodeLineups(m_lineups).serialize());
    // Written along with the lineups because the constructor discards both stored values unless it
    // finds this tag.
    m_defaults->setString(versionKey, schemaTag);
}

bool AssistantModelCatalog::needsCheck(const std::string &accountID, bool force) const
{
    if (m_probing.contains(accountID)) return false;
    if (force) return true;
    const auto found = m_checks.find(accountID);
    // With a check at 1000 and an interval of 3600, the account is not due at 4599 but is at 4600.
    return found == m_checks.end() || currentTime() - found->second >= checkInterval;
}

void AssistantModelCatalog::refreshIfNeeded(const std::string &accountID, const AssistantCredential &credential,
                                            const std::optional<std::string> &configDir, const std::string &runnerCommand, bool force)
{
    if (!hasViewer || !hasViewer()) return;
    if (isBlankCommand(runnerCommand) && agentMissing && agentMissing()) return;
    if (!needsCheck(accountID, force)) return;
    // Marked before the signal, so listeners see the account in probing() and a second refresh for
    // it is refused by needsCheck.
    m_probing.insert(accountID);
    changed.emit(accountID);
    recordCheck(accountID, currentTime());
    probeLineup(accountID, credential, configDir, runnerCommand);
}

void AssistantModelCatalog::cancelProbes()
{
    // Cancelling settles each probe with no answer; its end comes back on
    // the main queue and takes the account out of `probing`. A probe ended
    // so learned nothing about the agent, so its account is due again for
    // the next viewer rather than an hour later.
    const auto running = m_probes;
    // The copied shared pointers keep each probe alive through its cancel, even if m_probes loses
    // the entry meanwhile.
    for (const auto &[key, probe] : running) {
        // Skips the store write when the time is already gone, as after resetChecks.
        if (m_checks.contains(key)) recordCheck(key, std::nullopt);
        if (probe) probe->cancel();
    }
}

// The agent reads one JSON message per line, so the line feed is what completes the request. The
// reply is recognised by its type and shape, not by this request id.
std::string AssistantModelCatalog::modelsRequest()
{
    return R"({"type":"control_request","request_id":"tamb-models","request":{"subtype":"list_models"}})" "\n";
}

void AssistantModelCatalog::probeLineup(const std::string &accountID, const AssistantCredential &credential,
                                        const std::optional<std::string> &configDir, const std::string &runnerCommand)
{
    AgentCLI::Launch launch;
    launch.arguments = {"-p", "--verbose", "--input-format", "stream-json", "--output-format", "stream-json", "--strict-mcp-config"};
    // A token reaches the child only through its environment (the launch
    // layer's token variable), never its arguments.
    launch.credential = credential;
    launch.configDir = configDir;
    launch.runner = AgentRunner{runnerCommand};
    launch.purpose = "models";
    // Shared by both callbacks: the first leaves the parsed models here, and the second, which is
    // handed only the text of the line, picks them up.
    auto answer = std::make_shared<std::optional<std::vector<OfferedModel>>>();
    std::weak_ptr<bool> alive = m_alive;
    m_probes[accountID] = firstParsedLine(
        agent ? *agent : AgentCLI::claude(), launch, modelsRequest(), probeTimeout,
        [answer](std::string_view line) {
            *answer = parseModelsReply(line);
            // True only for a models reply, so other messages in the stream are not taken as the
            // answer.
            return answer->has_value();
        },
        [this, alive, answer, accountID, runnerCommand](std::optional<std::string> line) {
            // The catalog belongs to the main thread, so the result is carried there, and the
            // alive flag is tested there as well, right before `this` is used.
            runOnMain([this, alive, answer, accountID, runnerCommand, line] {
                const std::shared_ptr<bool> living = alive.lock();
                if (!living || !*living) return;
                // With no answer, or an empty one, the earlier lineup stays. Without the test for
                // empty, makeLineup would turn an empty reply into a lineup holding just "Default"
                // and replace what was learned.
                if (line && *answer && !(*answer)->empty()) setLineup(accountID, makeLineup(**answer, runnerCommand));
                // Runs after failures too; otherwise the account would stay in m_probing and
                // needsCheck would refuse it from then on, even when forced.
                endProbe(accountID);
            });
        });
}

// The models sit two levels down, as in
// {"type":"control_response","response":{"response":{"models":[...]}}}. Any step missing or of the
// wrong type means the line is not a models reply.
std::optional<std::vector<AssistantModelCatalog::OfferedModel>> AssistantModelCatalog::parseModelsReply(std::string_view line)
{
    Result<JSONValue> parsed = JSONValue::parseStrict(line);
    if (!parsed || !parsed->asObject()) return std::nullopt;
    const JSONValue::Object &top = *parsed->asObject();
    if (stringMember(top, "type") != std::optional<std::string>("control_response")) return std::nullopt;
    const auto outer = top.find("response");
    if (outer == top.end() || !outer->second.asObject()) return std::nullopt;
    const auto inner = outer->second.asObject()->find("response");
    if (inner == outer->second.asObject()->end() || !inner->second.asObject()) return std::nullopt;
    const JSONValue::Array *entries = arrayMember(*inner->second.asObject(), "models");
    if (!entries) return std::nullopt;
    for (const JSONValue &entry : *entries)
        if (!entry.asObject()) return std::nullopt; // an array of objects only
    std::vector<OfferedModel> offered;
    for (const JSONValue &entry : *entries) {
        const JSONValue::Object &object = *entry.asObject();
        OfferedModel model;
        model.value = stringMember(object, "value").value_or(std::string());
        model.resolvedModel = stringMember(object, "resolvedModel").value_or(std::string());
        // Both names are needed later, one to select the model and one to name and compare it, so
        // an entry lacking either is dropped while the others are kept.
        if (model.value.empty() || model.resolvedModel.empty()) continue;
        model.displayName = stringMember(object, "displayName").value_or(std::string());
        model.description = stringMember(object, "description").value_or(std::string());
        if (const JSONValue::Array *levels = arrayMember(object, "supportedEffortLevels")) model.effortLevels = effortsOf(*levels);
        model.supportsAutoMode = boolMember(object, "supportsAutoMode").value_or(false);
        model.supportsFastMode = boolMember(object, "supportsFastMode").value_or(false);
        model.disabled = boolMember(object, "disabled").value_or(false);
        offered.push_back(std::move(model));
    }
    // May be empty, which still counts as a reply and so ends the wait.
    return offered;
}

// Turns the agent's entries into the list to pick from. `kept`, `defaultEntry` and `base` all
// point into `offered`, which must not change during the call.
AssistantModelCatalog::Lineup AssistantModelCatalog::makeLineup(const std::vector<OfferedModel> &offered, const std::string &runnerCommand)
{
    std::vector<const OfferedModel *> kept;
    for (const OfferedModel &model : offered)
        if (!model.disabled) kept.push_back(&model);
    const OfferedModel *defaultEntry = nullptr;
    for (const OfferedModel *model : kept)
        if (model->value == "default") {
            defaultEntry = model;
            break;
        }
    Lineup lineup;
    std::vector<AssistantModel> models;
    if (defaultEntry) {
        lineup.defaultModelID = defaultEntry->resolvedModel;
        // The name says what the default stands for; the suffix marks it, and tierRank strips it
        // so that the entry sorts with its family.
        models.push_back(AssistantModel{"default", modelDisplayName(defaultEntry->resolvedModel) + std::string(kDefaultModelSuffix), defaultEntry->effortLevels,
                                        defaultEntry->supportsAutoMode, defaultEntry->supportsFastMode, true});
    } else {
        models.push_back(builtIn("default", "Default"));
    }
    const std::optional<std::string_view> base =
        defaultEntry ? std::optional<std::string_view>(beforeBracket(defaultEntry->resolvedModel)) : std::nullopt;
    for (const OfferedModel *model : kept) {
        if (model->value == "default") continue;
        // Leaves out models the default entry already covers. If the default resolves to "x[1m]",
        // an entry resolving to "x" is dropped too, because brackets are ignored on both sides.
        if (base && beforeBracket(model->resolvedModel) == *base) continue;
        std::string name = modelDisplayName(model->resolvedModel);
        // Carries over a remark in round brackets: for "Opus (1M context)" the brackets are at 5
        // and 16, so 12 characters, "(1M context)", are appended. An unclosed bracket adds
        // nothing.
        if (const size_t open = model->displayName.find('('); open != std::string::npos)
            if (const size_t close = model->displayName.find(')', open); close != std::string::npos)
                name += " " + model->displayName.substr(open, close - open + 1);
        models.push_back(AssistantModel{model->value, std::move(name), model->effortLevels, model->supportsAutoMode,
                                        model->supportsFastMode, true});
    }
    lineup.models = sortedByTier(std::move(models));
    // With a runner command the blocked list stays empty, so such an account adds nothing to
    // modelsNeedingNewerAgent.
    if (isBlankCommand(runnerCommand))
        for (const OfferedModel &model : offered) {
            if (!model.disabled) continue;
            // The required version is read from the description's free text; a disabled model
            // without a readable version there is not listed as blocked.
            const std::optional<CLIVersion> version = CLIVersion::scan(model.description);
            if (!version) continue;
            std::string name = model.displayName;
            // 10 is the length of "(disabled)". Each pass shortens the name, so the loop ends;
            // "Fable (disabled)" becomes "Fable " and is then trimmed to "Fable".
            for (size_t at; (at = name.find("(disabled)")) != std::string::npos;) name.erase(at, 10);
            name = std::string(trimmed(name, WhiteSpace::Ascii));
            if (!name.empty()) lineup.blocked.push_back({std::move(name), *version});
        }
    return lineup;
}

int AssistantModelCatalog::tierRank(const AssistantModel &model)
{
    const std::string_view name = withoutDefaultSuffix(model.name);
    const std::vector<std::string> &families = tiers();
    for (size_t i = 0; i < families.size(); ++i)
        if (name.starts_with(families[i])) return int(i);
    // Names outside the families rank below 0 and so sort ahead of all of them, which puts a plain
    // "Default" first.
    return -1;
}

std::vector<AssistantModel> AssistantModelCatalog::sortedByTier(std::vector<AssistantModel> models)
{
    // The sort must be stable, so models of one family keep the agent's order. Sonnet (3), Default
    // (-1), Opus (2) becomes Default, Opus, Sonnet.
    std::stable_sort(models.begin(), models.end(),
                     [](const AssistantModel &a, const AssistantModel &b) { return tierRank(a) < tierRank(b); });
    return models;
}

// Writes what decodeLineups reads, so a change to member names or types here needs the same change
// there. The last flag of AssistantModel is not stored; decoding sets it to true.
JSONValue AssistantModelCatalog::encodeLineups(const std::map<std::string, Lineup> &lineups)
{
    JSONValue::Object all;
    for (const auto &[key, lineup] : lineups) {
        JSONValue::Array models;
        for (const AssistantModel &model : lineup.models) {
            JSONValue::Array efforts;
            for (AssistantEffort effort : model.effortLevels) efforts.emplace_back(std::string(rawValue(effort)));
            models.emplace_back(JSONValue::object({{"id", JSONValue(model.id)},
                                                   {"name", JSONValue(model.name)},
                                                   {"effortLevels", JSONValue(std::move(efforts))},
                                                   {"supportsAutoMode", JSONValue(model.supportsAutoMode)},
                                                   {"supportsFastMode", JSONValue(model.supportsFastMode)}}));
        }
        JSONValue::Array blocked;
        for (const BlockedModel &entry : lineup.blocked)
            blocked.emplace_back(JSONValue::object({{"name", JSONValue(entry.name)}, {"requires", JSONValue(versionText(entry.required))}}));
        JSONValue::Object stored{{"models", JSONValue(std::move(models))}, {"blocked", JSONValue(std::move(blocked))}};
        // Left out when unknown, since decodeLineups accepts an absent member but refuses one that
        // is not a string.
        if (lineup.defaultModelID) stored["defaultModelID"] = JSONValue(*lineup.defaultModelID);
        all[key] = JSONValue(std::move(stored));
    }
    return JSONValue(std::move(all));
}

std::map<std::string, AssistantModelCatalog::Lineup> AssistantModelCatalog::decodeLineups(std::string_view data)
{
    // The stored form is all or nothing: a member of the wrong shape makes
    // the whole value count as an empty cache.
    Result<JSONValue> parsed = JSONValue::parseStrict(data);
    if (!parsed || !parsed->asObject()) return {};
    std::map<std::string, Lineup> lineups;
    for (const auto &[key, value] : *parsed->asObject()) {
        const JSONValue::Object *stored = value.asObject();
        if (!stored) return {};
        const JSONValue::Array *models = arrayMember(*stored, "models");
        const JSONValue::Array *blocked = arrayMember(*stored, "blocked");
        if (!models || !blocked) return {};
        Lineup lineup;
        if (const auto found = stored->find("defaultModelID"); found != stored->end()) {
            if (!found->second.asString()) return {};
            lineup.defaultModelID = *found->second.asString();
        }
        for (const JSONValue &entry : *models) {
            const JSONValue::Object *object = entry.asObject();
            if (!object) return {};
            const std::optional<std::string> id = stringMember(*object, "id");
            const std::optional<std::string> name = stringMember(*object, "name");
            if (!id || !name) return {};
            // Starts from the built-in assumptions; the members found below then replace them.
            AssistantModel model{*id, *name, everyEffort(), true, false, true};
            if (const auto found = object->find("effortLevels"); found != object->end()) {
                if (!found->second.asArray()) return {};
                model.effortLevels = effortsOf(*found->second.asArray());
            }
            // Pairs each member name with a pointer to the flag it fills. An absent member leaves
            // the flag as it is, and one that is not a boolean refuses the whole value.
            for (const auto &[member, flag] : {std::pair{"supportsAutoMode", &model.supportsAutoMode}, std::pair{"supportsFastMode", &model.supportsFastMode}})
                if (const auto found = object->find(member); found != object->end()) {
                    if (!found->second.asBool()) return {};
                    *flag = *found->second.asBool();
                }
            lineup.models.push_back(std::move(model));
        }
        for (const JSONValue &entry : *blocked) {
            const JSONValue::Object *object = entry.asObject();
            if (!object) return {};
            const std::optional<std::string> name = stringMember(*object, "name");
            const std::optional<std::string> requires_ = stringMember(*object, "requires");
            if (!name || !requires_) return {};
            // An unreadable version drops just this blocked entry, unlike the wrong shapes above.
            if (const std::optional<std::vector<long long>> components = versionComponents(*requires_))
                lineup.blocked.push_back({*name, CLIVersion{*components}});
        }
        // Leaving the account out makes models() return the built-in list instead of an empty one.
        if (lineup.models.empty()) continue;
        // Sorted again on reading, so stored lineups follow the current order of tiers().
        lineup.models = sortedByTier(std::move(lineup.models));
        lineups[key] = std::move(lineup);
    }
    return lineups;
}

std::vector<ModelNeedingAgent> AssistantModelCatalog::modelsNeedingNewerAgent(const CLIVersion &installed) const
{
    // By name, the highest requirement above the installed version.
    std::map<std::string, CLIVersion> needed;
    for (const auto &[account, lineup] : m_lineups)
        for (const BlockedModel &blocked : lineup.blocked) {
            // A requirement equal to the installed version is already met.
            if (!(installed < blocked.required)) continue;
            // emplace keeps an entry that is already there, so the next line raises it when
            // needed: with 2.1.0 installed and accounts asking for 2.1.5 and 2.1.9 for one name,
            // 2.1.9 remains.
            auto [at, fresh] = needed.emplace(blocked.name, blocked.required);
            if (!fresh && at->second < blocked.required) at->second = blocked.required;
        }
    std::vector<ModelNeedingAgent> list;
    list.reserve(needed.size());
    // The map iterates by key, which is what sorts the result by name.
    for (auto &[name, required] : needed) list.push_back({name, required});
    return list;
}

std::string staleAgentReason(const CLIUpdateCheck::Staleness &stale, bool nameTheChannel, const AssistantModelCatalog &catalog)
{
    std::vector<ModelNeedingAgent> needed;
    // Without a known installed version there is nothing to compare with, so the reason is built
    // from an empty list.
    if (stale.installed) needed = catalog.modelsNeedingNewerAgent(*stale.installed);
    return stale.reason(nameTheChannel, needed);
}

} // namespace tamb
