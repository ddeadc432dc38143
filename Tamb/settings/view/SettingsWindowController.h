#pragma once

#include <QtCore/QPointer>

#include "settings/SettingsModel.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace tamb {

class DefaultsStore;

// The one Settings window: a sidebar of the four sections beside the pane
// of the one shown, back and forward buttons and the section's title above.
// Built on first use at 900 × 560 (or the frame saved under
// "SettingsWindow", kept as it moves), kept when closed; Escape closes it.
// The section and the histories live in SettingsModel::shared(). Main
// thread only.
class SettingsWindowController {
public:
    static SettingsWindowController &shared();

    // Moves the model to `section` when one is named (recording history),
    // then shows, raises and activates the window.
    void show(std::optional<SettingsSection> section);
    // The window once built; null before.
    QWidget *window() const { return m_window; }
    SettingsSection section() const;
    // From show until the window is about to close.
    bool isOpen() const { return m_isOpen; }
    void close();

    // Installs the `tamb` command for this user; gives the text telling the
    // outcome (empty: nothing to tell). The Editor pane's button runs it.
    std::function<std::string()> installShellCommand;
    // What a section's page shows above its own settings, made each time
    // the section is shown (the assistant's accounts sit above this
    // library); null, or answering null: nothing more.
    std::function<QWidget *(SettingsSection section, QWidget *page)> sectionContent;
    // What the assistant page's Transcript group starts with (its "View"
    // picker, made above this library); null, or answering null: nothing.
    std::function<QWidget *(QWidget *page)> assistantTranscriptContent;
    // Told each time `show` brings the window up (the daily agent-release
    // check and the API model list run while the settings are open).
    std::function<void()> shown;
    // Told each time the window closes (after isOpen turned false).
    std::function<void()> closed;
    // The store the panes read and write; null: appDefaults().
    DefaultsStore *defaults = nullptr;

    // The window's parts, for the window's own code and its tests.
    static constexpr std::string_view frameKey = "SettingsWindow";
    void windowWillClose();
    // Keeps the window's frame under "SettingsWindow" (as it moves or is
    // resized, and when it closes).
    void saveFrame();
    void syncChrome();

private:
    SettingsWindowController();
    void makeWindow();
    void showPane();
    // The store `defaults` names now, and whether the kept panes were built
    // with another (or with one gone since).
    DefaultsStore &namedStore() const;
    bool panesReadAnotherStore() const;

    QWidget *m_window = nullptr;
    // The window that was active when the settings came up: it gets the
    // keyboard back when they close.
    QPointer<QWidget> m_returnTo;
    QWidget *m_detail = nullptr; // the column the pane of the section fills
    DefaultsStore *m_panesStore = nullptr; // the store the kept panes were built with
    std::weak_ptr<const void> m_panesStoreLifetime;
    bool m_isOpen = false;
    bool m_chromeQueued = false;
    Connection m_sectionChanged, m_historyChanged;
};

} // namespace tamb
