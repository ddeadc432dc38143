/*
 * Holds the list of Codex models each account is offered and turns it into the menu shown for that
 * account. Stored lists and check times are loaded at construction. A refresh passes fetchLineup
 * to the caller's fetch function, which reports the result back to be stored, made into a menu and
 * announced. Menus are derived from the lists, so whatever changes a list must rebuild its menu
 * before it emits changed. Accounts without a list share one built-in menu.
 */
#include "assistant/accounts/CodexModelCatalog.h"

#include <algorithm>

#include "assistant/config/CLIVersion.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"

namespace tamb {

namespace {

// Between 2001-01-01 and 1970-01-01.
constexpr double kReferenceDateOffset = 978307200;
// Stored values under these keys are not read; the constructor deletes them.
constexpr const char *kLegacyKeys[] = {"assistant.codexCatalog.models", "assistant.codexCatalog.lastCheck"};

// Finds "mini" anywhere in the id, so "GPT-5-Mini" matches. Only A to Z are lowered, which keeps
// the result independent of the locale.
bool containsMini(const std::string &id)
{
    std::string lowered = id;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
    });
    return lowered.find("mini") != std::string::npos;
}

// Fetched, stored and built-in models all pass through here, so they share the same fixed flags.
// That is why only the id, name and levels need storing.
AssistantModel catalogModel(std::string id, std::string name, std::vector<AssistantEffort> levels)
{
    AssistantModel model;
    model.id = std::move(id);
    model.name = std::move(name);
    model.effortLevels = std::move(levels);
    model.supportsAutoMode = true;
    model.supportsFastMode = false;
    model.infersUltracode = false;
    return model;
}

// Ultracode is left out; the built-in models that have it list it themselves.
const std::vector<AssistantEffort> &everyLevel()
{
    static const std::vector<AssistantEffort> levels{AssistantEffort::Low, AssistantEffort::Medium, AssistantEffort::High,
                                                     AssistantEffort::XHigh, AssistantEffort::Max};
    return levels;
}

// The id of an entry: "id", else "model".
std::optional<std::string> entryID(const JSONValue &entry)
{
    if (auto id = entry.string("id")) return id;
    return entry.string("model");
}

// Null both for a missing member and for one that isn't an array. The pointer leads into the value
// passed in and is valid only as long as that value is.
const JSONValue::Array *arrayAt(const JSONValue &value, std::string_view key)
{
    const JSONValue *found = value.find(key);
    return found ? found->asArray() : nullptr;
}

// The version in a model's name: from its first digit, the run of digits
// and dots; a lone number counts as N.0.
std::optional<CLIVersion> nameVersion(std::string_view name)
{
    // The suffix that offeredList adds is taken off first, so it can't affect the version found.
    name = withoutDefaultSuffix(name);
    const size_t first = name.find_first_of("0123456789");
    if (first == std::string::npos) return std::nullopt;
    size_t end = first;
    while (end < name.size() && ((name[end] >= '0' && name[end] <= '9') || name[end] == '.')) ++end;
    std::string run(name.substr(first, end - first));
    // "GPT-5.6 Sol" gives the run "5.6". "GPT-5" gives "5", which becomes "5.0" so that it can be
    // compared with dotted versions.
    if (run.find('.') == std::string::npos) run += ".0";
    return CLIVersion::read(run);
}

} // namespace

AssistantModel CodexModelCatalog::defaultEntry() { return catalogModel("default", "Default", everyLevel()); }

std::vector<AssistantModel> CodexModelCatalog::fallback()
{
    using E = AssistantEffort;
    const std::vector<E> withUltracode{E::Low, E::Medium, E::High, E::XHigh, E::Max, E::Ultracode};
    return {
        defaultEntry(),
        catalogModel("gpt-5.6-sol", "GPT-5.6 Sol", withUltracode),
        catalogModel("gpt-5.6-terra", "GPT-5.6 Terra", withUltracode),
        catalogModel("gpt-5.6-luna", "GPT-5.6 Luna", everyLevel()),
        catalogModel("gpt-5.5", "GPT-5.5", {E::Low, E::Medium, E::High, E::XHigh}),
    };
}

CodexModelCatalog &CodexModelCatalog::shared()
{
    // Never destroyed: fetches may end while the process does.
    static CodexModelCatalog *catalog = new CodexModelCatalog(&appDefaults());
    return *catalog;
}

// Stored entries that don't decode are passed over, and their accounts get the built-in menu.
// Without a defaults store the catalog works in memory only. Nothing is emitted here, since nobody
// can be connected yet.
CodexModelCatalog::CodexModelCatalog(DefaultsStore *defaults, Clock *clock)
    : m_defaults(defaults)
    , m_clock(clock ? *clock : Clock::system())
    , m_fallbackMenu(sortedByVersion(fallback()))
    , m_self(std::make_shared<CodexModelCatalog *>(this))
{
    if (!m_defaults) return;
    if (const auto stored = m_defaults->value(lineupsKey); stored && stored->asObject()) {
        for (const auto &[accountID, entry] : *stored->asObject()) {
            if (auto decoded = decodeLineup(entry)) {
                m_lineups[accountID] = std::move(*decoded);
                rebuildMenu(accountID);
            }
        }
    }
    // The times are loaded along with the lists, so a restart doesn't make every account due
    // again.
    if (const auto stored = m_defaults->value(checksKey); stored && stored->asObject()) {
        for (const auto &[accountID, when] : *stored->asObject())
            if (auto seconds = when.asNumber()) m_checks[accountID] = *seconds;
    }
    for (const char *legacy : kLegacyKeys)
        if (m_defaults->hasStoredValue(legacy)) m_defaults->remove(legacy);
}

// A fetch callback reaches the catalog only through this pointer; one that arrives later finds it
// expired or null and does nothing.
CodexModelCatalog::~CodexModelCatalog() { *m_self = nullptr; }

// Seconds since 1970, the form in which check times are stored: 0 on the clock becomes 978307200
// here.
double CodexModelCatalog::now() const { return m_clock.secondsSinceReferenceDate() + kReferenceDateOffset; }

// The pointer leads into the map and must not be kept across a change of this account's list.
const CodexModelCatalog::Lineup *CodexModelCatalog::lineup(const std::string &accountID) const
{
    auto found = m_lineups.find(accountID);
    return found == m_lineups.end() ? nullptr : &found->second;
}

const std::vector<AssistantModel> &CodexModelCatalog::models(const std::string &accountID) const
{
    auto found = m_menus.find(accountID);
    return found == m_menus.end() ? m_fallbackMenu : found->second;
}

// Also covers removal: without a list the menu is erased, and models() falls back to the built-in
// one.
void CodexModelCatalog::rebuildMenu(const std::string &accountID)
{
    if (const Lineup *stored = lineup(accountID)) m_menus[accountID] = sortedByVersion(offeredList(*stored));
    else m_menus.erase(accountID);
}

// Takes the first offered model with "mini" in its id, in the order the server listed them, and
// otherwise the account's default model. There is no guess beyond that: without a list, or with
// neither model in it, the result is empty.
std::optional<CodexModelCatalog::QuickModel> CodexModelCatalog::quickModel(const std::string &accountID) const
{
    const Lineup *stored = lineup(accountID);
    if (!stored) return std::nullopt;
    const AssistantModel *chosen = nullptr;
    for (const AssistantModel &model : stored->offered)
        if (containsMini(model.id)) {
            chosen = &model;
            break;
        }
    if (!chosen && stored->defaultModelID)
        for (const AssistantModel &model : stored->offered)
            if (model.id == *stored->defaultModelID) {
                chosen = &model;
                break;
            }
    if (!chosen) return std::nullopt;
    QuickModel quick{chosen->id, std::nullopt};
    const std::vector<AssistantEffort> efforts = chosen->offeredEfforts();
    // The first offered effort is used; a model that offers none leaves the effort unset.
    if (!efforts.empty()) quick.effort = std::string(cliValue(efforts.front(), ProviderKind::Codex));
    return quick;
}

// Force overrides the waiting time but not a fetch already under way, so an account never has two
// at once. An account with no recorded check is due, as is one whose last check is exactly
// checkInterval old.
bool CodexModelCatalog::needsCheck(const std::string &accountID, bool force) const
{
    if (m_probing.contains(accountID)) return false;
    if (force) return true;
    auto checked = m_checks.find(accountID);
    if (checked == m_checks.end()) return true;
    return now() - checked->second >= checkInterval;
}

void CodexModelCatalog::refresh(const std::string &accountID, bool force, Fetch fetch)
{
    if (!fetch || !needsCheck(accountID, force)) return;
    // Inserted before the signal, so that listeners already see the account as being fetched.
    m_probing.insert(accountID);
    probingChanged.emit(accountID);
    // The time is recorded when the fetch starts, not when it succeeds; that is what makes a
    // failed one wait as well.
    setCheck(accountID);
    // Weak, because the fetch may finish after the catalog has gone.
    std::weak_ptr<CodexModelCatalog *> self = m_self;
    fetch(&CodexModelCatalog::fetchLineup, [self, accountID](Result<Lineup> fetched) {
        auto alive = self.lock();
        CodexModelCatalog *catalog = alive ? *alive : nullptr;
        if (!catalog) return;
        // A failure is not logged: the hour-long wait is the only
        // consequence, and the menu keeps what it had.
        if (fetched && !fetched->offered.empty()) catalog->setLineup(accountID, std::move(*fetched));
        // Runs after success and failure alike, otherwise needsCheck would turn this account away
        // for good. It follows setLineup, so listeners told of the end already find the new menu.
        catalog->endProbe(accountID);
    });
}

void CodexModelCatalog::setCheck(const std::string &accountID)
{
    m_checks[accountID] = now();
    writeChecks();
}

void CodexModelCatalog::endProbe(const std::string &accountID)
{
    if (m_probing.erase(accountID)) probingChanged.emit(accountID);
}

// A list equal to the stored one ends here, so a refresh that brings nothing new causes no write
// and no redraw.
void CodexModelCatalog::setLineup(const std::string &accountID, Lineup lineup)
{
    auto found = m_lineups.find(accountID);
    if (found != m_lineups.end() && found->second == lineup) return;
    m_lineups[accountID] = std::move(lineup);
    rebuildMenu(accountID);
    writeLineups();
    changed.emit(accountID);
}

void CodexModelCatalog::removeLineup(const std::string &accountID)
{
    if (!m_lineups.erase(accountID)) return;
    rebuildMenu(accountID);
    writeLineups();
    // The check time goes with the list, so if the same id comes back it is due at once.
    m_checks.erase(accountID);
    writeChecks();
    changed.emit(accountID);
}

// Makes every account due again, except those with a fetch under way. The lists and menus stay.
void CodexModelCatalog::forgetChecks()
{
    if (m_checks.empty()) return;
    m_checks.clear();
    if (m_defaults) m_defaults->remove(checksKey);
}

// Writes the lists of all accounts each time, replacing the stored value whole. decodeLineup is
// its counterpart, and the two must agree on the member names.
void CodexModelCatalog::writeLineups() const
{
    if (!m_defaults) return;
    JSONValue::Object stored;
    for (const auto &[accountID, lineup] : m_lineups) {
        JSONValue::Array models;
        for (const AssistantModel &model : lineup.offered) {
            JSONValue::Array levels;
            // Levels are stored by raw value, not by the spelling the server uses, so they are
            // read back with effortFromRaw and not effortFromCLI.
            for (AssistantEffort level : model.effortLevels) levels.emplace_back(std::string(rawValue(level)));
            models.push_back(JSONValue::object({{"id", model.id}, {"name", model.name}, {"levels", std::move(levels)}}));
        }
        JSONValue entry = JSONValue::object({{"models", std::move(models)}});
        if (lineup.defaultModelID) entry["defaultModel"] = *lineup.defaultModelID;
        if (lineup.defaultEffort) entry["defaultEffort"] = std::string(rawValue(*lineup.defaultEffort));
        stored.emplace(accountID, std::move(entry));
    }
    m_defaults->setValue(lineupsKey, JSONValue(std::move(stored)));
}

void CodexModelCatalog::writeChecks() const
{
    if (!m_defaults) return;
    JSONValue::Object stored;
    for (const auto &[accountID, seconds] : m_checks) stored.emplace(accountID, JSONValue(seconds));
    m_defaults->setValue(checksKey, JSONValue(std::move(stored)));
}

// Forgiving in its parts: a model without an id or name is skipped and an unknown level dropped. A
// list left with no models counts as none, which leaves the account on the built-in menu.
std::optional<CodexModelCatalog::Lineup> CodexModelCatalog::decodeLineup(const JSONValue &stored)
{
    if (!stored.isObject()) return std::nullopt;
    Lineup lineup;
    if (const JSONValue::Array *models = arrayAt(stored, "models")) {
        for (const JSONValue &model : *models) {
            if (!model.isObject()) continue;
            auto id = model.string("id");
            auto name = model.string("name");
            if (!id || !name) continue;
            std::vector<AssistantEffort> levels;
            if (const JSONValue::Array *stored = arrayAt(model, "levels"))
                for (const JSONValue &level : *stored)
                    if (auto text = level.asString())
                        if (auto effort = effortFromRaw(*text)) levels.push_back(*effort);
            lineup.offered.push_back(catalogModel(std::move(*id), std::move(*name), std::move(levels)));
        }
    }
    if (lineup.offered.empty()) return std::nullopt;
    lineup.defaultModelID = stored.string("defaultModel");
    if (auto effort = stored.string("defaultEffort")) lineup.defaultEffort = effortFromRaw(*effort);
    return lineup;
}

std::string CodexModelCatalog::spacedName(std::string name)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // The bounds leave a neighbour on both sides of i, and writing the test as i + 1 < size keeps
    // it correct for an empty name.
    for (size_t i = 1; i + 1 < name.size(); ++i)
        if (name[i] == '-' && isDigit(name[i - 1]) && isLetter(name[i + 1])) name[i] = ' ';
    return name;
}

// An entry without a usable id gives no model. Effort levels unknown here are left out, and the
// model is kept without them.
std::optional<AssistantModel> CodexModelCatalog::parseModel(const JSONValue &entry)
{
    if (!entry.isObject()) return std::nullopt;
    const std::optional<std::string> id = entryID(entry);
    if (!id || id->empty()) return std::nullopt;
    std::vector<AssistantEffort> levels;
    if (const JSONValue::Array *efforts = arrayAt(entry, "supportedReasoningEfforts"))
        for (const JSONValue &effort : *efforts)
            if (auto text = effort.string("reasoningEffort"))
                if (auto level = effortFromCLI(*text, ProviderKind::Codex)) levels.push_back(*level);
    // Without a display name the id is spaced instead, so "gpt-5.6-sol" shows as "gpt-5.6 sol";
    // the id itself stays unchanged, since requests and comparisons use it.
    return catalogModel(*id, spacedName(entry.string("displayName").value_or(*id)), std::move(levels));
}

// Reads the model list page by page, then the configuration, and picks a default that is really
// offered. It is static and works only through the request function, so it touches no state of the
// catalog.
Result<CodexModelCatalog::Lineup> CodexModelCatalog::fetchLineup(const Request &request)
{
    Lineup lineup;
    std::optional<std::string> cursor;
    std::optional<std::string> pageDefault;
    for (int page = 0;; ++page) {
        JSONValue params = JSONValue::object({{"limit", pageSize}});
        if (cursor) params["cursor"] = *cursor;
        Result<JSONValue> answer = request("model/list", params, requestTimeoutSeconds);
        // One failed page fails the whole fetch, so a partial list never replaces a complete one.
        if (!answer) return answer.error();
        if (const JSONValue::Array *data = arrayAt(*answer, "data")) {
            for (const JSONValue &entry : *data) {
                if (auto model = parseModel(entry)) lineup.offered.push_back(std::move(*model));
                // The first entry flagged as default wins, on whichever page it comes.
                if (!pageDefault && entry.isObject() && entry.boolean("isDefault") == true) pageDefault = entryID(entry);
            }
        }
        cursor = answer->string("nextCursor");
        if (!cursor || cursor->empty()) break;
        // Pages count from 0, so this holds once maxPages pages have been read. It ends the loop
        // even if the server keeps sending cursors, and what was read so far is kept.
        if (page + 1 >= maxPages) {
            assistantLog("codex: model/list still had pages after " + std::to_string(maxPages) + " — stopping");
            break;
        }
    }

    std::optional<std::string> configuredModel;
    Result<JSONValue> config = request("config/read", JSONValue::object(), requestTimeoutSeconds);
    // A failed configuration read is tolerated: the models are still returned, with the server's
    // flagged default and no default effort.
    const JSONValue *settings = config ? config->find("config") : nullptr;
    if (settings && settings->isObject()) {
        configuredModel = settings->string("model");
        if (auto effort = settings->string("model_reasoning_effort")) lineup.defaultEffort = effortFromCLI(*effort, ProviderKind::Codex);
    }
    // The configured model comes before the one the server flags. Either counts only if it is in
    // the list, so an id configured but no longer offered gives way to the flagged one.
    for (const std::optional<std::string> &candidate : {configuredModel, pageDefault}) {
        if (!candidate) continue;
        const bool listed = std::any_of(lineup.offered.begin(), lineup.offered.end(),
                                        [&](const AssistantModel &model) { return model.id == *candidate; });
        if (listed) {
            lineup.defaultModelID = candidate;
            break;
        }
    }
    return lineup;
}

// Puts the "default" entry first. If the default model is known, the entry takes its name and
// levels and the model's own row is left out, so it isn't shown twice. Otherwise the general entry
// is used and every offered model follows.
std::vector<AssistantModel> CodexModelCatalog::offeredList(const Lineup &lineup)
{
    std::vector<AssistantModel> menu;
    const AssistantModel *named = nullptr;
    if (lineup.defaultModelID)
        for (const AssistantModel &model : lineup.offered)
            if (model.id == *lineup.defaultModelID) {
                named = &model;
                break;
            }
    menu.push_back(named ? catalogModel("default", named->name + std::string(kDefaultModelSuffix), named->effortLevels) : defaultEntry());
    for (const AssistantModel &model : lineup.offered)
        if (!named || model.id != named->id) menu.push_back(model);
    return menu;
}

// Models without a version in their name come first, then the highest version down. The built-in
// list keeps "Default" on top, followed by the 5.6 models and then 5.5. A default entry named
// after a model sorts by that model's version, and so may stand below newer ones.
std::vector<AssistantModel> CodexModelCatalog::sortedByVersion(std::vector<AssistantModel> models)
{
    std::vector<std::pair<std::optional<CLIVersion>, AssistantModel>> keyed;
    keyed.reserve(models.size());
    // The version is read before the model is moved: std::move is only a cast, and the move
    // happens inside emplace_back once both arguments are evaluated.
    for (AssistantModel &model : models) keyed.emplace_back(nameVersion(model.name), std::move(model));
    // Stable, so models of one version keep the server's order, and a default entry stays ahead of
    // others with its version.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        // Two models without a version compare as equal. This must stay false both ways, as the
        // sort requires a strict ordering.
        if (!a.first || !b.first) return !a.first && b.first.has_value();
        return *b.first < *a.first;
    });
    std::vector<AssistantModel> sorted;
    sorted.reserve(keyed.size());
    for (auto &[version, model] : keyed) sorted.push_back(std::move(model));
    return sorted;
}

} // namespace tamb
