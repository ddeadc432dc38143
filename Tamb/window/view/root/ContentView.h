#pragma once

#include "foundation/Observable.h"
#include "window/view/root/PaneContent.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tamb {

class AppModel;
class Clock;
class DefaultsStore;
class DispatchQueue;
class DetailView;
class EditorSplit;
class SidebarView;
class TitleBandView;
class WorkItem;
class WorkspaceAlerts;

// The root of every workspace window. It owns the window's model (made the
// first time it is asked for), lays the window out as the sidebar and the
// panes side by side, runs the window's start-up when it is first shown,
// keeps the stored file-tree options and the last folder in step with the
// model, shows the model's prompts as alerts and tears the workspace down
// when the window goes away.
//
// Main thread only. What it needs of the application comes through
// Services, so the shell decides how windows find their open requests.
class ContentView final : public QWidget {
public:
    struct Services {
        DefaultsStore *defaults = nullptr; // null: the application's
        Clock *clock = nullptr;            // null: the system clock
        DispatchQueue *mainQueue = nullptr; // null: the main thread
        // Makes the window's model; unset: a model over `defaults`.
        std::function<std::shared_ptr<AppModel>()> makeModel;
        // Serves the open request queued for this window, else the launch
        // inputs or the session restore. Unset: the window shows an empty
        // buffer.
        std::function<void(const std::shared_ptr<AppModel> &)> serveLaunch;
        // The window appeared: the application starts counting its model.
        std::function<void(const std::shared_ptr<AppModel> &)> registerModel;
        // The window's folder changed (after the last folder is stored).
        std::function<void(AppModel &)> rootChanged;
        // The application is quitting: the session keeper keeps the shells
        // and agents, and the untitled backups stay for the next launch.
        std::function<bool()> quitting;
        // The workspace's services that follow the folder; each may be unset.
        std::function<void(AppModel &)> stopWatchingWorkspace;
        std::function<void(AppModel &)> stopFormatting;
        std::function<void(AppModel &)> closeRepository;
        std::function<void(AppModel &, const std::string &root)> setFileIndexRoot;
        // The window's content views; unset: the standard ones.
        std::optional<PaneContentFactories> contentFactories;
    };

    static constexpr std::chrono::milliseconds launchSettleDelay{1500};
    static constexpr std::chrono::milliseconds fileIndexDelay{2000};

    explicit ContentView(Services services, QWidget *parent = nullptr);
    ~ContentView() override;

    // The window's model, made on first use; one per view for its life.
    const std::shared_ptr<AppModel> &model();
    EditorSplit *split() const { return m_split; }
    // The band across the top holding the sidebar toggle and the titles of
    // the panes along the top edge.
    TitleBandView *titleBand() const { return m_band; }
    SidebarView *sidebar() const { return m_sidebar; }
    DetailView *detail() const { return m_detail; }
    WorkspaceAlerts *alerts() const { return m_alerts.get(); }
    bool launched() const { return m_launched; }
    bool tornDown() const { return m_tornDown; }

    // The window's start-up; runs once, when the view is first shown.
    void runLaunch();
    // The window goes away: ends what the workspace started, except what
    // the session keeper holds when the application is quitting. Runs once.
    void teardown();
    // The window came back into view (no longer occluded or minimised).
    void windowRevealed();
    // Stored settings may have changed elsewhere (another window, the
    // settings window): the file-tree options go to the model, the editor
    // settings to every pane.
    void reloadSettings();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void modelChanged(int property);
    bool quitting() const;

    Services m_services;
    std::shared_ptr<AppModel> m_model;
    EditorSplit *m_split = nullptr;
    TitleBandView *m_band = nullptr;
    SidebarView *m_sidebar = nullptr;
    DetailView *m_detail = nullptr;
    std::unique_ptr<WorkspaceAlerts> m_alerts;
    bool m_launched = false;
    bool m_tornDown = false;
    std::optional<std::string> m_observedRoot;
    bool m_observedActiveDocument = false;
    bool m_observedShowIgnored = true;
    bool m_observedCompact = true;
    std::shared_ptr<WorkItem> m_settleWork;
    std::vector<std::shared_ptr<WorkItem>> m_fileIndexWork;
    Connection m_changed;
    // The view settings in the defaults store: a change reaches the window
    // at once, whichever window or command made it.
    Connection m_settingsChanged;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
