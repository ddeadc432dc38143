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
#include "assistant/model/ProviderKind.h"
#include "assistant/model/TranscriptMode.h"
#include "foundation/Observable.h"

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

    const std::string &apiKey() const { return m_apiKey; }
    void setAPIKey(std::string key) { m_apiKey = std::move(key); }
    bool hasAPIKey() const;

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

    // An account's stored defaults (the settings pane sets them).
    void setAccountDefaultModel(const std::string &accountID, std::optional<std::string> model);
    void setAccountDefaultEffort(const std::string &accountID, std::optional<AssistantEffort> effort);

    std::optional<Blocker> blocker(ProviderKind kind, const std::string &runnerCommand = {}) const;
    // The models a chat of that kind and account can pick.
    const std::vector<AssistantModel> &models(ProviderKind kind, const std::string &accountID) const;
    const AssistantModel *findModel(ProviderKind kind, const std::string &accountID, const std::string &modelID) const;
    std::string defaultModel(ProviderKind kind, const std::string &accountID) const;
    bool offersModel(const std::string &modelID, ProviderKind kind, const std::string &accountID) const;
    // The account's stored default model unless it is the placeholder or no
    // longer offered; otherwise the provider's default.
    std::string model(const AssistantAccount &account) const;
    AssistantEffort effort(const AssistantAccount &account, const std::string &modelID) const;
    AssistantPermissionMode permissionMode(const AssistantAccount &account) const;

private:
    AssistantAccountStore &m_accounts;
    Connection m_accountRemoved;
    AssistantModelCatalog &m_catalog;
    std::unique_ptr<CodexModelCatalog> m_ownCodexCatalog;
    CodexModelCatalog *m_codexCatalog;
    ClaudeAPIModelCatalog *m_apiCatalog = nullptr;
    DefaultsStore *m_defaults;
    AgentCLIAvailability *m_availability;
    std::string m_apiKey;
    std::map<std::string, AssistantEffort> m_effortByModel;
    std::map<std::string, std::string> m_defaultModelByAccount;
    std::map<std::string, AssistantEffort> m_defaultEffortByAccount;
};

} // namespace tamb
