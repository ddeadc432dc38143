#pragma once

#include "settings/SettingsModel.h"

#include <functional>
#include <string>

class QWidget;

namespace tamb {

class DefaultsStore;

// What the panes need from the application above this library.
struct SettingsPaneServices {
    DefaultsStore *defaults = nullptr;
    // Installs the `tamb` command for this user; the text tells the outcome
    // (empty: nothing to tell).
    std::function<std::string()> installShellCommand;
    // The accounts part of the Assistant pane (made by the application).
    std::function<QWidget *(QWidget *parent)> assistantContent;
    // The rows the Assistant pane's Transcript group starts with.
    std::function<QWidget *(QWidget *parent)> assistantTranscriptContent;
};

// The pane of each section, built afresh each time its section shows.
QWidget *makeEditorSettingsView(const SettingsPaneServices &services, QWidget *parent);
QWidget *makeTerminalSettingsView(const SettingsPaneServices &services, QWidget *parent);
QWidget *makeAppearanceSettingsView(SettingsModel &model, const SettingsPaneServices &services, QWidget *parent);
QWidget *makeAssistantSettingsPane(const SettingsPaneServices &services, QWidget *parent);
QWidget *makeSettingsPane(SettingsSection section, SettingsModel &model, const SettingsPaneServices &services, QWidget *parent);

// The domain of the avatar service named in the Show Avatars caption.
inline constexpr const char *avatarServiceDomain = "gravatar.com";

} // namespace tamb
