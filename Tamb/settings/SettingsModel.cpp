/*
 * Holds the settings section on show, a back and a forward stack of sections, and the appearance,
 * and emits a signal when one of them changes. Both history moves go through step, which shifts
 * one entry between the stacks and ends in show.
 */
#include "settings/SettingsModel.h"

#include "foundation/ChangedField.h"
#include "foundation/DefaultsStore.h"
#include "foundation/RawValues.h"

#include <string>

namespace tamb {

std::string_view settingsSectionRawValue(SettingsSection section)
{
    switch (section) {
    case SettingsSection::appearance: return "appearance";
    case SettingsSection::editor: return "editor";
    case SettingsSection::terminal: return "terminal";
    case SettingsSection::assistant: return "assistant";
    }
    return "appearance";
}

std::optional<SettingsSection> settingsSectionFromRaw(std::string_view raw)
{
    return memberForRaw(allSettingsSections, raw, settingsSectionRawValue);
}

std::string_view settingsSectionTitle(SettingsSection section)
{
    switch (section) {
    case SettingsSection::appearance: return "Appearance";
    case SettingsSection::editor: return "Editor";
    case SettingsSection::terminal: return "Terminal";
    case SettingsSection::assistant: return "Assistant";
    }
    return "";
}

std::string_view settingsSectionSymbol(SettingsSection section)
{
    switch (section) {
    case SettingsSection::appearance: return "paintpalette";
    case SettingsSection::editor: return "curlybraces";
    case SettingsSection::terminal: return "terminal";
    case SettingsSection::assistant: return "sparkles";
    }
    return "";
}

SettingsModel &SettingsModel::shared()
{
    // Built on the first call, which is the only time the stored appearance is read; later writes
    // to the defaults from elsewhere do not reach the model.
    static SettingsModel model(storedAppearancePreference(appDefaults()));
    return model;
}

SettingsModel::SettingsModel(AppearancePreference appearance, std::function<void(AppearancePreference)> apply)
    : m_appearance(appearance), m_apply(std::move(apply))
{
}

void SettingsModel::show(SettingsSection section)
{
    // Leaves both stacks alone, which is why step can use it without recording a new visit.
    if (storeIfChanged(m_section, section)) sectionChanged.emit();
}

void SettingsModel::navigate(SettingsSection target)
{
    if (target == m_section) return;
    m_back.push_back(m_section);
    // A new visit ends the old way forward.
    m_forward.clear();
    m_section = target;
    historyChanged.emit();
    sectionChanged.emit();
}

void SettingsModel::goBack() { step(m_back, m_forward); }

void SettingsModel::goForward() { step(m_forward, m_back); }

void SettingsModel::step(std::vector<SettingsSection> &from, std::vector<SettingsSection> &to)
{
    if (from.empty()) return;
    // Copied, since pop_back destroys the element. With editor shown and appearance in m_back,
    // goBack shows appearance and leaves editor in m_forward.
    const SettingsSection entry = from.back();
    from.pop_back();
    to.push_back(m_section);
    historyChanged.emit();
    show(entry);
}

void SettingsModel::setAppearance(AppearancePreference preference)
{
    // Applied or stored before the signal, and even when the preference is unchanged.
    if (m_apply) m_apply(preference);
    else appDefaults().setString(appearancePreferenceKey, std::string(rawValue(preference)));
    if (storeIfChanged(m_appearance, preference)) appearanceChanged.emit();
}

} // namespace tamb
