#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace tamb {

// The sections of the Settings window, in their order.
enum class SettingsSection { appearance, editor, terminal, assistant };
std::string_view settingsSectionTitle(SettingsSection section);

// The one Settings window: built on first use, kept when closed; `show`
// selects a section (none: the one last shown), and activates and raises
// the window. Main thread only.
class SettingsWindowController {
public:
    static SettingsWindowController &shared();

    void show(std::optional<SettingsSection> section);
    // The window once built; null before.
    QWidget *window() const { return m_window; }
    SettingsSection section() const { return m_section; }
    bool isOpen() const;
    void close();

    // Installs the `tamb` shell command; the button that runs it shows only
    // when this is set. Gives the text to show the user.
    std::function<std::string()> installShellCommand;
    // What a section's page shows below its heading, made when the window
    // is built (the assistant's accounts sit above this library); null, or
    // answering null: nothing more.
    std::function<QWidget *(SettingsSection section, QWidget *page)> sectionContent;
    // Told each time `show` brings the window up (the daily agent-release
    // check and the API model list run while the settings are open).
    std::function<void()> shown;

private:
    void build();
    void select(SettingsSection section);

    QWidget *m_window = nullptr;
    SettingsSection m_section = SettingsSection::appearance;
};

} // namespace tamb
