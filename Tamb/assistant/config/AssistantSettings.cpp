/*
 * Resolves what an assistant chat runs with, working out model, effort and permission mode on
 * demand from the account store, the model catalogs and the defaults store. A stored choice is
 * only a wish: model() checks it against what the kind and account offer, effort() clamps the
 * level to the given model, and permissionMode() fits the mode to the current model. The API key,
 * the transcript mode and the efforts by model are held in memory, and their setters change that
 * copy before they write it out. The permissions revision stands apart from the object as an
 * atomic counter.
 */
#include "assistant/config/AssistantSettings.h"

#include "assistant/accounts/ClaudeAPIModelCatalog.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "agents/AgentCLIAvailability.h"
#include "assistant/accounts/AssistantAccount.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"

namespace tamb {

namespace {
constexpr const char *kEffortByModelKey = "assistant.effortByModel";
constexpr const char *kTranscriptModeKey = "assistant.transcriptMode";
// Lives in memory only, so it starts again at 0 with each process.
std::atomic<int> g_permissionsRevision{0};

bool isBlank(std::string_view text)
{
    return trimmed(text, WhiteSpace::Ascii).empty();
}

// Compares efforts by their position in the enum, so reordering the enumerators would change what
// clampedEffort() picks.
int rank(AssistantEffort effort) { return static_cast<int>(effort); }
} // namespace

// Relies on the offered list running from weakest to strongest. With Low and High offered, a
// wanted Medium becomes Low; with only High and Max offered, a wanted Low finds nothing weaker and
// becomes High, the front entry.
AssistantEffort clampedEffort(AssistantEffort effort, const std::vector<AssistantEffort> &offered)
{
    if (offered.empty() || std::find(offered.begin(), offered.end(), effort) != offered.end()) return effort;
    std::optional<AssistantEffort> below;
    // No early exit: each weaker level replaces the one before, so the last weaker entry in the
    // list wins.
    for (AssistantEffort level : offered)
        if (rank(level) < rank(effort)) below = level;
    return below.value_or(offered.front());
}

std::string_view effortLabel(AssistantEffort effort)
{
    switch (effort) {
    case AssistantEffort::Low: return "Low";
    case AssistantEffort::Medium: return "Medium";
    case AssistantEffort::High: return "High";
    case AssistantEffort::XHigh: return "Extra";
    case AssistantEffort::Max: return "Max";
    case AssistantEffort::Ultracode: return "Ultracode";
    }
    // Reached only by a value outside the enumerators; Medium is also the level effort() starts
    // from.
    return "Medium";
}

int permissionsRevision() { return g_permissionsRevision.load(); }
void bumpPermissionsRevision() { ++g_permissionsRevision; }

std::string AssistantSettings::placeholderModel(ProviderKind kind)
{
    return kind == ProviderKind::Claude ? "claude-opus-4-8" : "default";
}

AssistantSettings &AssistantSettings::shared()
{
    // A function-local static is built once, on the first call, even if several threads arrive
    // together.
    static AssistantSettings settings(AssistantAccountStore::shared(), AssistantModelCatalog::shared(), &appDefaults(),
                                      &AgentCLIAvailability::shared(), &CodexModelCatalog::shared());
    // The comma expression ties the call to the initialisation of a static, so the API catalog is
    // attached once and a later call to shared() does not set it again.
    static const bool withAPIModels = (settings.setAPIModelCatalog(&ClaudeAPIModelCatalog::shared()), true);
    (void)withAPIModels;
    return settings;
}

// m_ownCodexCatalog is declared before m_codexCatalog and so is initialised first; swapping the
// two members would make get() read an unbuilt pointer. After this m_codexCatalog is never null,
// which is why the other methods use it unchecked.
AssistantSettings::AssistantSettings(AssistantAccountStore &accounts, AssistantModelCatalog &catalog, DefaultsStore *defaults,
                                     AgentCLIAvailability *availability, CodexModelCatalog *codexCatalog)
    : m_accounts(accounts)
    , m_catalog(catalog)
    , m_ownCodexCatalog(codexCatalog ? nullptr : std::make_unique<CodexModelCatalog>())
    , m_codexCatalog(codexCatalog ? codexCatalog : m_ownCodexCatalog.get())
    , m_defaults(defaults)
    , m_availability(availability)
{
    // Both catalogs are told when an account goes, so neither keeps a lineup for an id that is no
    // longer in the store.
    m_accountRemoved = m_accounts.removed.connect([this](const std::string &accountID) {
        m_codexCatalog->removeLineup(accountID);
        m_catalog.forget(accountID);
    });
    if (!m_defaults) return;
    // Assigned directly rather than through setTranscriptMode(), which would write the value back
    // and signal. An unknown raw value leaves the mode at Normal.
    if (const std::optional<std::string> mode = m_defaults->string(kTranscriptModeKey))
        if (const std::optional<TranscriptMode> known = transcriptModeFromRaw(*mode)) transcriptMode = *known;
    auto stored = m_defaults->value(kEffortByModelKey);
    if (!stored || !stored->asObject()) return;
    // Entries are taken one by one: a value that is not a string or names no known effort is
    // skipped and the rest still load.
    for (const auto &[model, value] : *stored->asObject()) {
        auto text = value.asString();
        if (!text) continue;
        if (auto effort = effortFromRaw(*text)) m_effortByModel[model] = *effort;
    }
}

AssistantSettings::~AssistantSettings() = default;

// The new mode is in place and stored before the signal goes out, so a handler that reads
// transcriptMode sees the new value.
void AssistantSettings::setTranscriptMode(TranscriptMode mode)
{
    if (mode == transcriptMode) return;
    transcriptMode = mode;
    if (m_defaults) m_defaults->setString(kTranscriptModeKey, std::string(rawValue(mode)));
    transcriptModeChanged.emit();
}

const std::string &AssistantSettings::apiKey() const
{
    // An engaged but empty string means the key was looked for and not found. A failed read is
    // cached the same way, so the secrets are read at most once per object.
    if (!m_apiKey) {
        Result<std::optional<std::string>> read =
            m_accounts.secrets().read ? m_accounts.secrets().read(apiKeyItem) : Result<std::optional<std::string>>(std::nullopt);
        m_apiKey = read ? read->value_or(std::string()) : std::string();
    }
    return *m_apiKey;
}

Result<void> AssistantSettings::setAPIKey(std::string key)
{
    // The same key writes nothing, unless its last write failed: then
    // it is written again, so the error can go.
    if (key == apiKey() && !m_apiKeyWriteError) return {};
    // Memory changes before the write, so the new key is in use even when the keyring refuses it.
    m_apiKey = key;
    Result<void> written = m_accounts.secrets().write ? m_accounts.secrets().write(key, apiKeyItem)
                                                      : Result<void>(Error("No keyring to keep the API key in."));
    std::optional<std::string> failure;
    if (!written) failure = "The API key could not be saved to the keyring: " + written.error().message;
    // Set before the signal, so handlers already see the outcome of this write; a success clears
    // an earlier error.
    m_apiKeyWriteError = failure;
    apiKeyChanged.emit();
    return written;
}

// A key of nothing but white space counts as missing.
bool AssistantSettings::hasAPIKey() const { return !isBlank(apiKey()); }

// This map is kept per model id across accounts; effort() does not consult it but reads the
// account store. Without a defaults store the choice lasts as long as the object.
void AssistantSettings::setEffort(AssistantEffort effort, const std::string &modelID)
{
    auto found = m_effortByModel.find(modelID);
    if (found != m_effortByModel.end() && found->second == effort) return;
    m_effortByModel[modelID] = effort;
    if (!m_defaults) return;
    JSONValue::Object stored;
    for (const auto &[model, value] : m_effortByModel) stored[model] = JSONValue(std::string(rawValue(value)));
    m_defaults->setValue(kEffortByModelKey, JSONValue(std::move(stored)));
}

// The Messages API kind needs a key and no command, and the other kinds need a command and no key
// here. A missing availability object blocks nothing.
std::optional<AssistantSettings::Blocker> AssistantSettings::blocker(ProviderKind kind, const std::string &runnerCommand) const
{
    if (kind == ProviderKind::Claude) {
        if (!hasAPIKey()) return Blocker{Blocker::Kind::MissingAPIKey, std::nullopt};
        return std::nullopt;
    }
    if (m_availability && m_availability->isMissing(kind, runnerCommand))
        return Blocker{Blocker::Kind::MissingCLI, kind == ProviderKind::Codex ? AgentCLI::codex() : AgentCLI::claude()};
    return std::nullopt;
}

const std::vector<AssistantModel> &AssistantSettings::models(ProviderKind kind, const std::string &accountID) const
{
    // Static because the method returns a reference, which must outlive the call.
    static const std::vector<AssistantModel> none;
    if (kind == ProviderKind::Codex) return m_codexCatalog->models(accountID);
    // The Messages API lists its models for the key; until it has, that
    // kind lists none and every id counts as offered.
    if (kind == ProviderKind::Claude) return m_apiCatalog ? m_apiCatalog->models() : none;
    if (kind != ProviderKind::ClaudeCodeStreaming) return none;
    return m_catalog.models(accountID);
}

// The pointer leads into the list models() returned, so use it at once and do not keep it across a
// change of that list.
const AssistantModel *AssistantSettings::findModel(ProviderKind kind, const std::string &accountID, const std::string &modelID) const
{
    for (const auto &model : models(kind, accountID))
        if (model.id == modelID) return &model;
    return nullptr;
}

// Tries, in order, the first Opus model for the streaming kind, the placeholder id if it is
// listed, then the first model listed. With an empty list the result is an empty string, which
// offersModel() rejects.
std::string AssistantSettings::defaultModel(ProviderKind kind, const std::string &accountID) const
{
    // Until the Messages API lists its models, that kind uses its placeholder.
    if (kind == ProviderKind::Claude) return placeholderModel(kind);
    const std::vector<AssistantModel> &offered = models(kind, accountID);
    if (kind == ProviderKind::ClaudeCodeStreaming)
        for (const AssistantModel &model : offered) {
            if (withoutDefaultSuffix(model.name).starts_with("Opus")) return model.id;
        }
    const std::string placeholder = placeholderModel(kind);
    for (const AssistantModel &model : offered)
        if (model.id == placeholder) return placeholder;
    return offered.empty() ? std::string() : offered.front().id;
}

bool AssistantSettings::offersModel(const std::string &modelID, ProviderKind kind, const std::string &accountID) const
{
    if (modelID.empty()) return false;
    // The Messages API catalog is not learned here: every id counts.
    if (kind == ProviderKind::Claude) return true;
    // Until the agent answers for the account, its built-in list is a guess.
    if (kind == ProviderKind::ClaudeCodeStreaming && !m_catalog.hasLineup(accountID)) return true;
    if (kind == ProviderKind::Codex && !m_codexCatalog->hasLineup(accountID)) return true;
    const auto &offered = models(kind, accountID);
    return std::any_of(offered.begin(), offered.end(), [&](const AssistantModel &model) { return model.id == modelID; });
}

std::string AssistantSettings::model(const AssistantAccount &account) const
{
    const ProviderKind kind = account.providerKind();
    const std::optional<std::string> stored = m_accounts.defaultModel(account.id);
    // A stored placeholder counts as no choice, so the account follows the default as the lineup
    // changes.
    if (stored && !stored->empty() && *stored != placeholderModel(kind) && offersModel(*stored, kind, account.id)) return *stored;
    return defaultModel(kind, account.id);
}

const AssistantModel *AssistantSettings::currentModel(const AssistantAccount &account) const
{
    return findModel(account.providerKind(), account.id, model(account));
}

std::vector<AssistantEffort> AssistantSettings::effortLevels(const std::string &modelID, ProviderKind kind, const std::string &accountID) const
{
    const AssistantModel *found = findModel(kind, accountID, modelID);
    // An empty result makes clampedEffort() return its input, so an unlisted model keeps the
    // effort asked for.
    return found ? found->offeredEfforts() : std::vector<AssistantEffort>();
}

AssistantEffort AssistantSettings::effort(const AssistantAccount &account, const std::string &modelID) const
{
    AssistantEffort effort = AssistantEffort::Medium;
    const ProviderKind kind = account.providerKind();
    const std::optional<AssistantEffort> stored = m_accounts.defaultEffort(account.id);
    // The default model is stored as no model: an effort picked with it
    // belongs to the model that default stands for, by either name.
    const std::optional<std::string> storedModel = m_accounts.defaultModel(account.id);
    // If the store names "default" and that stands for model A, the stored effort applies when
    // modelID is "default" or A. If it names B, the effort applies to B alone.
    const bool storedForModel = storedModel && !storedModel->empty() && *storedModel != placeholderModel(kind)
                                    ? *storedModel == modelID
                                    : modelID == placeholderModel(kind) || modelID == defaultModel(kind, account.id);
    if (stored && storedForModel) effort = *stored;
    else if (account.providerKind() == ProviderKind::Codex)
        if (const CodexModelCatalog::Lineup *lineup = m_codexCatalog->lineup(account.id); lineup && lineup->defaultEffort)
            effort = *lineup->defaultEffort;
    // Clamping comes last, so a stored effort and a lineup's default are both held to what the
    // model offers.
    return clampedEffort(effort, effortLevels(modelID, kind, account.id));
}

AssistantPermissionMode AssistantSettings::permissionMode(const AssistantAccount &account) const
{
    // An unreadable stored mode counts as none, and none as acceptEdits:
    // never wider than what the user chose.
    const AssistantPermissionMode stored = m_accounts.storedPermissionMode(account.id).value_or(AssistantPermissionMode::AcceptEdits);
    // currentModel() may be null here, for instance when the kind lists no models yet; the offer
    // is then worked out from the kind alone.
    return fittedPermissionMode(stored, offeredPermissionModes(account.providerKind(), currentModel(account)));
}

} // namespace tamb
