#pragma once

#include "foundation/Observable.h"
#include "settings/AppearancePreference.h"

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tamb {

// The sections of the Settings window, in the sidebar's order.
enum class SettingsSection { appearance, editor, terminal, assistant };
inline constexpr std::array<SettingsSection, 4> allSettingsSections{SettingsSection::appearance, SettingsSection::editor,
                                                                     SettingsSection::terminal, SettingsSection::assistant};
// "appearance", "editor", …: also the section's identity.
std::string_view settingsSectionRawValue(SettingsSection section);
std::optional<SettingsSection> settingsSectionFromRaw(std::string_view raw);
std::string_view settingsSectionTitle(SettingsSection section);
// The icon of the section's sidebar row.
std::string_view settingsSectionSymbol(SettingsSection section);

// Which section the Settings window shows, with a back and a forward
// history (neither stored: each run starts at Appearance), and the
// appearance preference, which every assignment applies. Main thread only.
class SettingsModel {
public:
    // The one model of the process, made on first use with the stored
    // preference; its applier is `applyAppearance` once one is installed.
    static SettingsModel &shared();

    explicit SettingsModel(AppearancePreference appearance, std::function<void(AppearancePreference)> apply = {});

    SettingsSection section() const { return m_section; }
    const std::vector<SettingsSection> &back() const { return m_back; }
    const std::vector<SettingsSection> &forward() const { return m_forward; }
    AppearancePreference appearance() const { return m_appearance; }

    // Shows `target`, recording the section left; the section already shown
    // changes nothing (a pending forward history survives).
    void navigate(SettingsSection target);
    void goBack();
    void goForward();
    // Applies `preference` (stores it and sets the application's look) on
    // every call; observers hear only of a change.
    void setAppearance(AppearancePreference preference);
    void setApplier(std::function<void(AppearancePreference)> apply) { m_apply = std::move(apply); }

    Signal<> sectionChanged;
    Signal<> historyChanged;
    Signal<> appearanceChanged;

private:
    void show(SettingsSection section);
    // Goes to the last section of `from`, the section left going on `to`.
    void step(std::vector<SettingsSection> &from, std::vector<SettingsSection> &to);

    SettingsSection m_section = SettingsSection::appearance;
    std::vector<SettingsSection> m_back;
    std::vector<SettingsSection> m_forward;
    AppearancePreference m_appearance;
    std::function<void(AppearancePreference)> m_apply;
};

} // namespace tamb
