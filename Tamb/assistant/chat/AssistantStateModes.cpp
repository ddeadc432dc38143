// Model, effort, fast mode and permission mode of a chat.

#include <algorithm>

#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"

namespace tamb {

using namespace chat_detail;

// Works out which model, effort and permission mode a chat runs with, and passes changes on to its
// live session. While a setting has not been picked and the session has no account, the account's
// stored setting is read each time; after that the chat's own choice counts, fitted to what is
// offered. The setters record the choice, mark it as picked and then retune the provider. Its
// answers come back later through callbacks, which act only if the chat is still there and still
// wants what was asked for.
void AssistantState::resetChoices()
{
    observe(m_choices.modelPicked, false, Field::ModelPicked);
    observe(m_choices.effortPicked, false, Field::EffortPicked);
    observe(m_choices.permissionModePicked, false, Field::PermissionModePicked);
    m_choices.agentEnteredPlan = false;
    observe(m_choices.pickedAccountID, std::optional<std::string>(), Field::PickedAccountID);
    const AssistantSettings &settings = m_hub->settings();
    const AssistantAccount &defaultAccount = settings.accounts().activeAccount();
    observe(m_choices.chosenModel, settings.model(defaultAccount), Field::ChosenModel);
    // The effort is looked up for a model, so chosenModel has to be set before this.
    observe(m_choices.chosenEffort, settings.effort(defaultAccount, m_choices.chosenModel), Field::ChosenEffort);
    setChosenPermissionMode(settings.permissionMode(defaultAccount));
}

void AssistantState::setChosenPermissionMode(AssistantPermissionMode mode)
{
    observe(m_choices.chosenPermissionMode, mode, Field::ChosenPermissionMode);
}

std::vector<AssistantModel> AssistantState::availableModels() const
{
    return m_hub->settings().models(providerKind(), accountID());
}

const AssistantModel *AssistantState::findAvailableModel(const std::string &id) const
{
    return m_hub->settings().findModel(providerKind(), accountID(), id);
}

// Finds the offered id that stands for the given one. An exact match wins, then "default" if the
// id is the lineup's default model, then the first model whose name without its default suffix
// equals the id's display name. With nullopt the callers fall back on a value of their own.
std::optional<std::string> AssistantState::canonicalModelID(const std::string &id) const
{
    const auto models = availableModels();
    if (std::any_of(models.begin(), models.end(), [&](const auto &m) { return m.id == id; })) return id;
    const ProviderKind kind = providerKind();
    if (kind == ProviderKind::ClaudeCodeStreaming) {
        if (auto lineupDefault = m_hub->settings().modelCatalog().defaultModelID(accountID()); lineupDefault && *lineupDefault == id)
            return std::string("default");
    }
    if (kind == ProviderKind::Codex) {
        const CodexModelCatalog::Lineup *lineup = m_hub->settings().codexCatalog().lineup(accountID());
        if (lineup && lineup->defaultModelID == id) return std::string("default");
    }
    const std::string display = modelDisplayName(id);
    for (const auto &model : models) {
        if (withoutDefaultSuffix(model.name) == display) return model.id;
    }
    return std::nullopt;
}

std::string AssistantState::effectiveModel() const
{
    const AssistantSettings &settings = m_hub->settings();
    const ProviderKind kind = providerKind();
    const std::string id = accountID();
    std::string result = settings.offersModel(m_choices.chosenModel, kind, id) ? m_choices.chosenModel : settings.defaultModel(kind, id);
    // A difference means that the chosen id is not offered. An offered equivalent of it is then
    // preferred to the provider's default.
    if (result != m_choices.chosenModel) {
        if (auto canonical = canonicalModelID(m_choices.chosenModel)) result = *canonical;
    }
    return result;
}

std::string AssistantState::modelInUse() const
{
    if (m_choices.modelPicked || m_backendSession.sessionAccountID) return effectiveModel();
    return m_hub->settings().model(account());
}

std::string AssistantState::availableModelLabel(const std::string &id) const
{
    if (const AssistantModel *model = findAvailableModel(id)) return model->name;
    return modelDisplayName(id);
}

std::string AssistantState::displayedModelName() const
{
    // The model the agent reported comes before the chosen one, which is why chooseModel has to
    // clear it.
    if (m_choices.resolvedModel) return availableModelLabel(canonicalModelID(*m_choices.resolvedModel).value_or(*m_choices.resolvedModel));
    const std::string inUse = modelInUse();
    if (const AssistantModel *model = findAvailableModel(inUse)) return model->name;
    return inUse;
}

AssistantModel AssistantState::currentModel() const
{
    const std::string inUse = modelInUse();
    if (const AssistantModel *model = findAvailableModel(inUse)) return *model;
    AssistantModel fallback;
    fallback.id = inUse;
    fallback.name = inUse;
    fallback.effortLevels.assign(allEfforts.begin(), allEfforts.end());
    fallback.supportsAutoMode = true;
    fallback.supportsFastMode = false;
    fallback.infersUltracode = true;
    return fallback;
}

std::string AssistantState::requestModelID() const
{
    const std::string inUse = modelInUse();
    const ProviderKind kind = providerKind();
    // A placeholder is sent as it is unless the catalog can name the concrete default, which is
    // tried for one provider kind only.
    if (inUse != AssistantSettings::placeholderModel(kind)) return inUse;
    if (kind == ProviderKind::ClaudeCodeStreaming) {
        if (auto lineupDefault = m_hub->settings().modelCatalog().defaultModelID(accountID())) return *lineupDefault;
    }
    return inUse;
}

AssistantEffort AssistantState::effectiveEffort() const
{
    // The stored effort is returned without clamping, so it may be one the model does not offer;
    // requestEffort and requestFlags check for that themselves.
    if (!m_choices.effortPicked && !m_backendSession.sessionAccountID) return m_hub->settings().effort(account(), modelInUse());
    return clampedEffort(m_choices.chosenEffort, currentModel().offeredEfforts());
}

std::optional<std::string> AssistantState::requestEffort() const
{
    const AssistantEffort effort = effectiveEffort();
    const auto offered = currentModel().offeredEfforts();
    // With nullopt no effort is named to the provider, rather than one the model does not list.
    if (std::find(offered.begin(), offered.end(), effort) == offered.end()) return std::nullopt;
    return std::string(cliValue(effort, providerKind()));
}

AssistantSessionFlags AssistantState::requestFlags() const
{
    const AssistantModel model = currentModel();
    const auto offered = model.offeredEfforts();
    AssistantSessionFlags flags;
    flags.ultracode = effectiveEffort() == AssistantEffort::Ultracode
        && std::find(offered.begin(), offered.end(), AssistantEffort::Ultracode) != offered.end();
    flags.fastMode = m_choices.fastMode && model.supportsFastMode;
    return flags;
}

std::vector<AssistantPermissionMode> AssistantState::offeredPermissionModes() const
{
    // The fixed menu of the provider kind; a model's auto-mode support does
    // not narrow a chat's own choice.
    return tamb::offeredPermissionModes(providerKind(), nullptr);
}

AssistantPermissionMode AssistantState::effectivePermissionMode() const
{
    const AssistantPermissionMode start = (m_choices.permissionModePicked || m_backendSession.sessionAccountID)
        ? m_choices.chosenPermissionMode
        : m_hub->settings().permissionMode(account());
    return fittedPermissionMode(start, offeredPermissionModes());
}

void AssistantState::chooseModel(const std::string &id)
{
    // Read before the choice is written, since modelInUse answers with the new model afterwards.
    const std::string before = modelInUse();
    observe(m_choices.chosenModel, id, Field::ChosenModel);
    // While a chat is being loaded the value is only put in place: it does not count as a pick and
    // nothing is sent to the provider.
    if (loading) return;
    observe(m_choices.modelPicked, true, Field::ModelPicked);
    // Picking the model already in use still pins it to the chat, but leaves the effort and the
    // live session alone.
    if (id == before) return;
    m_choices.pickOutranksTurnReports = m_turnState.isResponding;
    // Keeps setEffort from retuning on its own, so that model and effort go out together in the
    // one call at the end.
    m_choices.retuningModel = true;
    const auto &remembered = m_hub->settings().effortByModel();
    // modelInUse already gives the new model here, so this is the effort last remembered for that
    // one. Without an entry it starts from Medium, and either is clamped to what the model offers.
    auto found = remembered.find(modelInUse());
    const AssistantEffort wanted = found == remembered.end() ? AssistantEffort::Medium : found->second;
    setEffort(clampedEffort(wanted, currentModel().offeredEfforts()));
    m_choices.retuningModel = false;
    // Both name what ran before the pick; a resolvedModel left standing would keep the old name on
    // display.
    observe(m_choices.resolvedModel, std::optional<std::string>(), Field::ResolvedModel);
    observe(m_choices.lastReplyModel, std::optional<std::string>(), Field::LastReplyModel);
    retuneLiveSession();
}

// Returns the effort that was in effect before the call. Settings and session are touched only if
// the effort differs from it, and the new one is remembered under the model in use.
AssistantEffort AssistantState::setEffort(AssistantEffort effort)
{
    const AssistantEffort before = effectiveEffort();
    observe(m_choices.chosenEffort, effort, Field::ChosenEffort);
    if (loading) return before;
    observe(m_choices.effortPicked, true, Field::EffortPicked);
    if (effort != before) {
        m_hub->settings().setEffort(effort, modelInUse());
        if (!m_choices.retuningModel) retuneLiveSession();
    }
    return before;
}

void AssistantState::retuneLiveSession()
{
    auto chosen = provider();
    if (!chosen) return;
    const std::string conversation = conversationID;
    const std::string model = requestModelID();
    const std::optional<std::string> effort = requestEffort();
    const bool ultracode = requestFlags().ultracode;
    // Numbers each retune so that late answers can be told apart: if a second pick raises 4 to 5,
    // the answer to 4 no longer matches and is dropped.
    const long long generation = ++m_choices.tuningGeneration;
    std::weak_ptr<AssistantState> weak = weak_from_this();
    // The effort is sent only once the model change has been answered. The callbacks hold the
    // provider strongly but the chat weakly, so a pending answer does not keep a closed chat
    // alive.
    chosen->setModel(conversation, model, [weak, chosen, conversation, model, effort, ultracode, generation](LiveRetune modelOutcome) {
        if (weak.expired()) return;
        chosen->setEffort(conversation, effort, ultracode, [weak, model, effort, generation, modelOutcome](LiveRetune effortOutcome) {
            auto chat = weak.lock();
            if (!chat) return;
            if (chat->m_choices.tuningGeneration != generation || chat->requestModelID() != model || chat->requestEffort() != effort) return;
            // At most one message is shown, and a refused model comes before a refused effort. An
            // unconfirmed change is mentioned only during a turn, when it has to wait for the next
            // message.
            if (modelOutcome.kind == LiveChange::Kind::Refused) {
                chat->setErrorText(modelOutcome.refusal);
            } else if (effortOutcome.kind == LiveChange::Kind::Refused) {
                chat->setErrorText(effortOutcome.refusal);
            } else if (modelOutcome.kind == LiveChange::Kind::Unconfirmed && chat->m_turnState.isResponding) {
                chat->showNotice(chat->availableModelLabel(chat->modelInUse()) + " from your next message.");
            } else if (effortOutcome.kind == LiveChange::Kind::Unconfirmed && chat->m_turnState.isResponding) {
                chat->showNotice(std::string(effortLabel(chat->effectiveEffort())) + " effort from your next message.");
            }
        });
    });
}

void AssistantState::setPermissionMode(AssistantPermissionMode mode, bool remember)
{
    // Taken before the write, because it serves as the mode to return to on a refusal and as
    // prePlanMode when entering plan mode.
    const AssistantPermissionMode previous = effectivePermissionMode();
    setChosenPermissionMode(mode);
    if (loading || mode == previous) return;
    observe(m_choices.permissionModePicked, true, Field::PermissionModePicked);
    observe(m_choices.prePlanMode, mode == AssistantPermissionMode::Plan ? std::optional(previous) : std::nullopt, Field::PrePlanMode);
    // A mode set through here was not a plan the agent entered, so restorePrePlanMode must not
    // undo it.
    m_choices.agentEnteredPlan = false;
    if (remember && mode != AssistantPermissionMode::BypassPermissions) {
        AssistantAccountStore &store = m_hub->settings().accounts();
        const std::string id = accountID();
        if (store.account(id)) store.setPermissionMode(mode, id);
    }
    retunePermissionMode(previous);
}

void AssistantState::retunePermissionMode(AssistantPermissionMode previous)
{
    auto chosen = provider();
    if (!chosen) return;
    const AssistantPermissionMode wanted = effectivePermissionMode();
    std::weak_ptr<AssistantState> weak = weak_from_this();
    chosen->setPermissionMode(conversationID, wanted, [weak, wanted, previous](PermissionModeChange outcome) {
        auto chat = weak.lock();
        // If the mode has changed again since the request, this answer is out of date and must not
        // touch the newer choice.
        if (!chat || chat->effectivePermissionMode() != wanted) return;
        switch (outcome.kind) {
        case LiveChange::Kind::Applied: return;
        case LiveChange::Kind::Unconfirmed:
            if (chat->m_turnState.isResponding) chat->showNotice(std::string(displayName(wanted)) + " mode from your next message.");
            return;
        case LiveChange::Kind::Refused:
            chat->setErrorText(outcome.refusal);
            // Going back takes the full setter, so the former mode is also sent to the provider
            // and, unless it is bypass, stored for the account again.
            chat->setPermissionMode(previous, true);
            return;
        }
    });
}

void AssistantState::adoptReportedPermissionMode(AssistantPermissionMode mode, bool replayed)
{
    observe(m_choices.reportedPermissionMode, std::optional(mode), Field::ReportedPermissionMode);
    if (mode != AssistantPermissionMode::Plan) {
        // The agent already runs in the mode it reports (bypass too: its
        // own settings or flags started it so), and the chat shows the mode
        // the agent runs in. A bypass is never stored as the account's
        // default.
        setPermissionMode(mode, !replayed);
        return;
    }
    const AssistantPermissionMode current = effectivePermissionMode();
    // If the chat is already in plan mode, agentEnteredPlan stays as it is, so a plan mode set by
    // the user is not left automatically.
    if (current == AssistantPermissionMode::Plan) return;
    // Set directly and not through setPermissionMode: the agent is already in plan mode, so there
    // is nothing to send, and the account's default stays as it was.
    setChosenPermissionMode(AssistantPermissionMode::Plan);
    observe(m_choices.permissionModePicked, true, Field::PermissionModePicked);
    observe(m_choices.prePlanMode, std::optional(current), Field::PrePlanMode);
    m_choices.agentEnteredPlan = true;
}

void AssistantState::restorePrePlanMode()
{
    if (!m_choices.agentEnteredPlan || effectivePermissionMode() != AssistantPermissionMode::Plan || !m_choices.prePlanMode) return;
    // Copied out before prePlanMode is cleared below.
    const AssistantPermissionMode back = *m_choices.prePlanMode;
    m_choices.agentEnteredPlan = false;
    observe(m_choices.prePlanMode, std::optional<AssistantPermissionMode>(), Field::PrePlanMode);
    setChosenPermissionMode(back);
    // The session still runs in plan mode, so that is the mode to return to if the provider
    // refuses.
    retunePermissionMode(AssistantPermissionMode::Plan);
}

} // namespace tamb
