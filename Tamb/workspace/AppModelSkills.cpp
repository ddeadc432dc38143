// The window's skills: a skill run in a new chat tab, from the Tasks list
// or from a drop onto a pane.

#include "assistant/config/SkillCatalog.h"
#include "editor/model/EditorTab.h"
#include "editor/model/TabContent.h"
#include "workspace/AppModelChats.h"

#include "workspace/AppModelCore.h"
#include "workspace/AppModelServices.h"
#include "workspace/PaneDrop.h"
#include "workspace/WorkspaceFeatures.h"

namespace tamb {

// Opens a chat tab for a skill and either sends the skill's invocation or leaves it as a draft.
// runDroppedSkill matches the drag against knownSkills, asks the window for a destination pane and
// hands over to openNewAssistantTab; when no skill or pane is found it returns false and opens
// nothing.
std::vector<Skill> AppModelChats::knownSkills() const
{
    return SkillCatalog::shared().skills(m_core.workspaceRoot);
}

bool AppModelChats::skillProviderDiffers(ProviderKind provider, const AssistantTabChat *chat)
{
    // No chat counts as differing. A session's provider outranks the account's, and when neither
    // is known the empty optional also compares as different.
    if (!chat) return true;
    const std::optional<ProviderKind> own = chat->sessionProvider() ? chat->sessionProvider() : chat->accountProvider();
    return own != provider;
}

std::shared_ptr<EditorTab> AppModelChats::openNewAssistantTab(const Skill &skill, std::shared_ptr<EditorPane> pane, bool asDraft)
{
    if (!pane) pane = m_window->activePane();
    std::shared_ptr<EditorTab> tab = m_window->newAssistantTab(pane);
    if (pane && pane->id != m_core.activePaneID) m_window->activatePane(pane);
    if (AssistantTabChat *chat = tab ? tab->assistantState.get() : nullptr) {
        if (skill.accountID) chat->pickAccount(*skill.accountID);
        const ProviderKind provider =
            skill.provider.value_or(chat->sessionProvider().value_or(chat->accountProvider().value_or(kDefaultProviderKind)));
        const std::string invocation = skill.invocation(provider);
        // A skill tied to another provider than the chat's is left as a draft even when sending
        // was asked for; a skill with no provider of its own is sent.
        if (asDraft || (skill.provider && skillProviderDiffers(*skill.provider, chat))) chat->setDraft(invocation + " ");
        else chat->sendMessage(invocation);
    }
    m_window->persistTabs();
    return tab;
}

bool AppModelChats::runDroppedSkill(const SkillDrag &drag, const std::shared_ptr<EditorPane> &target, const DropZone &zone,
                                    const std::optional<Uuid> &outerNode)
{
    const std::vector<Skill> skills = knownSkills();
    const Skill *skill = drag.match(skills);
    if (!skill) return false;
    const Skill chosen = *skill;
    const std::shared_ptr<EditorPane> destination = m_window->paneForDrop(target, zone.edge, outerNode);
    if (!destination) return false;
    openNewAssistantTab(chosen, destination, false);
    return true;
}

} // namespace tamb
