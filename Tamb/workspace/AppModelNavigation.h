#pragma once

// Back and forward through the window's history of visited places: the
// history itself, which tab still shows a stop, showing a stop again, and
// the steps through a patch's changes. Its bodies are in
// AppModelNavigation.cpp. It sees the window through its own face.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "editor/model/EditorPane.h"
#include "editor/model/NavigationHistory.h"

namespace tamb {

struct AppModelCore;
class EditorTab;

class AppModelNavigation {
public:
    // What back and forward ask of their window: the panes and tabs that
    // show a stop, and the file opened again for one no tab shows. The
    // model answers.
    class Window {
    public:
        virtual ~Window() = default;
        virtual std::shared_ptr<EditorPane> pane(const Uuid &id) const = 0;
        virtual std::shared_ptr<EditorPane> activePane() const = 0;
        virtual std::shared_ptr<EditorPane> activeDocumentPane() const = 0;
        virtual std::shared_ptr<EditorTab> activeTab() const = 0;
        virtual bool isShowingDiff() const = 0;
        virtual void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus) = 0;
        virtual void showSource(std::shared_ptr<EditorTab> tab, bool remember) = 0;
        virtual void placeStagedReveal(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal) = 0;
        // The file opened in a new tab of the active pane, its editor
        // taking the keyboard once it has loaded.
        virtual void openFileForStop(const std::string &path) = 0;
    };

    AppModelNavigation(AppModelCore &core, std::unique_ptr<Window> window);
    ~AppModelNavigation();
    AppModelNavigation(const AppModelNavigation &) = delete;
    AppModelNavigation &operator=(const AppModelNavigation &) = delete;

    // The visited places, newest last.
    NavigationHistory &history() const { return *m_history; }

    // The pane and tab still showing a stop: its own pane first, then the
    // others; a document stop by its file, any other by its tab.
    std::optional<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
    findNavigationTab(const NavigationHistory::Location &location) const;
    // Shows a stop of the history: its tab selected (a document at the
    // stop's line and column), or its file opened again when no tab shows
    // it any more.
    void goToNavigationLocation(const NavigationHistory::Location &location);
    // Whether a stop still leads somewhere: a tab shows it, or its file exists.
    bool navigationStopExists(const NavigationHistory::Location &location) const;
    bool canGoBack() const;
    bool canGoForward() const;
    // The previous (next) stop that still exists, shown; nothing when there
    // is none.
    void goBack();
    void goForward();
    // Next Change and Previous Change in a patch or diff document: the
    // caret goes to the first line of the next (previous) run of added or
    // removed lines, centred. Nothing when no such document is in front, or
    // when a diff tab is (its view steps through its own changes).
    bool canJumpToChange() const;
    void jumpToChange(bool forward);
    // Records the visit of a tab that is not a document (a terminal, a chat,
    // a diff), unless the window is restoring.
    void recordTabVisit(const EditorTab &tab, const EditorPane &pane);

private:
    // The window's shared state, owned by the model.
    AppModelCore &m_core;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<NavigationHistory> m_history = std::make_unique<NavigationHistory>();
};

} // namespace tamb
