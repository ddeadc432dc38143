#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/AgentCLI.h"
#include "assistant/config/AssistantEffort.h"
#include "assistant/config/AssistantPermissionMode.h"
#include "assistant/model/AssistantModel.h"
#include "agents/ProviderKind.h"
#include "assistant/model/TranscriptMode.h"
#include "foundation/Observable.h"
#include "foundation/Result.h"

namespace tamb {

class AgentCLIAvailability;
class AssistantAccountStore;
class AssistantModelCatalog;
class ClaudeAPIModelCatalog;
class CodexModelCatalog;
class DefaultsStore;
struct AssistantAccount;

// The effort itself when `offered` is empty or holds it; else the strongest
// offered level weaker than it; else the weakest offered level.
AssistantEffort clampedEffort(AssistantEffort effort, const std::vector<AssistantEffort> &offered);
// "Low", "Medium", "High", "Extra", "Max", "Ultracode".
std::string_view effortLabel(AssistantEffort effort);

// The permissions revision counter: raised each time the agents' permission
// settings are saved; every request carries its current value. Any thread.
int permissionsRevision();
void bumpPermissionsRevision();

// The process-wide assistant settings: the account store, the learned model
// lineups, the Messages API key, the efforts remembered per model and the
// per-account defaults. Main thread only.
class AssistantSettings {
public:
    // Why a provider kind cannot run a chat.
    struct Blocker {
        enum class Kind { MissingAPIKey, MissingCLI };
        Kind kind = Kind::MissingAPIKey;
        std::optional<AgentCLI> cli; // MissingCLI
    };

    // The placeholder model id of a provider: "claude-opus-4-8" for the
    // Messages API, "default" for the agents.
    static std::string placeholderModel(ProviderKind kind);

    static AssistantSettings &shared();
    // Settings over the given store and catalogs. `defaults` (may be null)
    // persists the efforts by model; `availability` (may be null: every agent
    // counts as available) answers whether an agent is installed;
    // `codexCatalog` (may be null: one of the settings' own that never
    // learns a lineup, so Codex chats offer the built-in list).
    AssistantSettings(AssistantAccountStore &accounts, AssistantModelCatalog &catalog, DefaultsStore *defaults,
                      AgentCLIAvailability *availability, CodexModelCatalog *codexCatalog = nullptr);
    ~AssistantSettings();

    AssistantAccountStore &accounts() const { return m_accounts; }
    AssistantModelCatalog &modelCatalog() const { return m_catalog; }
    CodexModelCatalog &codexCatalog() const { return *m_codexCatalog; }
    // The Messages API's model list for Messages-API chats; none: they
    // list no models (every id counts as offered).
    void setAPIModelCatalog(ClaudeAPIModelCatalog *catalog) { m_apiCatalog = catalog; }
    ClaudeAPIModelCatalog *apiModelCatalog() const { return m_apiCatalog; }
    // Null: every agent counts as installed.
    AgentCLIAvailability *availability() const { return m_availability; }

    // The Messages API key: one Secret Service item, "anthropic-api-key",
    // whichever account is active (ClaudeProvider::apiKeyAccount), through
    // the account store's secrets. Read on first use.
    static constexpr const char *apiKeyItem = "anthropic-api-key";
    const std::string &apiKey() const;
    // Stores the key and writes the item (an empty key deletes it); the same
    // key does nothing unless its last write failed, when it is written
    // again. A failed write keeps the key in memory, comes back as the
    // error and stays in apiKeyWriteError until a write succeeds.
    Result<void> setAPIKey(std::string key);
    bool hasAPIKey() const;
    const std::optional<std::string> &apiKeyWriteError() const { return m_apiKeyWriteError; }
    Signal<> apiKeyChanged;

    // The window's transcript mode, read from "assistant.transcriptMode" at
    // start. Set through setTranscriptMode, which stores it and tells the
    // chats, so every open transcript shows the new mode at once.
    TranscriptMode transcriptMode = TranscriptMode::Normal;
    void setTranscriptMode(TranscriptMode mode);
    Signal<> transcriptModeChanged;

    const std::map<std::string, AssistantEffort> &effortByModel() const { return m_effortByModel; }
    // Remembers the effort for the model and writes the whole map to
    // "assistant.effortByModel" as raw values; an unchanged entry writes
    // nothing.
    void setEffort(AssistantEffort effort, const std::string &modelID);

    std::optional<Blocker> blocker(ProviderKind kind, const std::string &runnerCommand = {}) const;
    // The models a chat of that kind and account can pick.
    const std::vector<AssistantModel> &models(ProviderKind kind, const std::string &accountID) const;
    const AssistantModel *findModel(ProviderKind kind, const std::string &accountID, const std::string &modelID) const;
    std::string defaultModel(ProviderKind kind, const std::string &accountID) const;
    bool offersModel(const std::string &modelID, ProviderKind kind, const std::string &accountID) const;
    // The account's stored default model (in the account store) unless it
    // is the placeholder or no longer offered; otherwise the provider's
    // default.
    std::string model(const AssistantAccount &account) const;
    // The offered record of model(account), or null.
    const AssistantModel *currentModel(const AssistantAccount &account) const;
    // The stored effort when the stored default model is `modelID`, else
    // medium (a Codex lineup's own default effort), fitted to the model.
    AssistantEffort effort(const AssistantAccount &account, const std::string &modelID) const;
    // The stored mode (unreadable or missing: acceptEdits) when the kind
    // and the current model offer it; else acceptEdits, else the first
    // offered. Never wider than what was stored or acceptEdits.
    AssistantPermissionMode permissionMode(const AssistantAccount &account) const;
    // The efforts the model offers; empty when the model is not listed.
    std::vector<AssistantEffort> effortLevels(const std::string &modelID, ProviderKind kind, const std::string &accountID) const;

private:
    AssistantAccountStore &m_accounts;
    Connection m_accountRemoved;
    AssistantModelCatalog &m_catalog;
    std::unique_ptr<CodexModelCatalog> m_ownCodexCatalog;
    CodexModelCatalog *m_codexCatalog;
    ClaudeAPIModelCatalog *m_apiCatalog = nullptr;
    DefaultsStore *m_defaults;
    AgentCLIAvailability *m_availability;
    mutable std::optional<std::string> m_apiKey; // none until first read
    std::optional<std::string> m_apiKeyWriteError;
    std::map<std::string, AssistantEffort> m_effortByModel;
};

} // namespace tamb
