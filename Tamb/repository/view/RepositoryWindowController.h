#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "repository/RepositoryState.h"
#include "git/RepositoryWindowControl.h"
#include "repository/view/RepositoryBackdropView.h"
#include "repository/view/RepositoryPanel.h"
#include "workspace/WindowFrame.h"

class QLabel;
class QLineEdit;
class QWidget;

namespace tamb {

class AppModel;
class AvatarStore;
class DefaultsStore;
class RepositoryView;

namespace detail {
class RepositoryPanelDelegate;
}

// Makes and drives the repository browser's panel for one workspace
// model: the browser view on the backdrop, under the title band (the
// folder's name, what the list shows, the commit search), in a panel
// attached to the workspace window. It keeps the band in step with the
// browser state, turns the panel's Escape, Ctrl+Return and close into
// operations of the state and the model, remembers the panel's frame, and
// gives the panel the keyboard back when the workspace window is activated
// without the mouse. Main thread only; every operation does nothing once
// the model is gone.
class RepositoryWindowController final : public RepositoryWindowControl {
public:
    // `defaults`: the window's settings, which the browser's diff is drawn
    // with (the application's when null).
    RepositoryWindowController(std::shared_ptr<AppModel> model, QWidget *window, AvatarStore *avatars = nullptr,
                               DefaultsStore *defaults = nullptr);
    ~RepositoryWindowController() override;

    void show() override;
    void close() override;
    void detachFromParent() override;
    bool isPanelVisible() const override;
    std::function<void()> focusRestorer() const override;
    void syncSearchField() override;
    void refreshChrome() override;
    // The commit search is for a ref's log only.
    void updateSearchEnabled();
    bool isPanelKey() const override;
    // Find while the panel is key: the navigator's filter, or the commit
    // search over a ref's log; nothing in the detail.
    void focusSearch() override;

    RepositoryPanel *panel() const { return m_panel; }
    RepositoryView *view() const;
    RepositoryBackdropView *backdrop() const { return m_backdrop; }
    // The title band over the backdrop's content area, and what it holds.
    QWidget *titleBand() const { return m_titleBand; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QLineEdit *searchField() const { return m_searchField; }
    static constexpr std::string_view searchItemIdentifier = "repository.search";
    static constexpr int searchFieldWidth = 220;

    // The root folder's name; "Repository" with none.
    static std::string titleFor(const std::optional<std::string> &root);
    // "main (257 commits)", "Working Copy vs main", "Working Copy".
    static std::string subtitle(const RepositoryScope &scope, std::optional<long long> count);
    // The panel's first frame inside an area of width x height: centred,
    // with a margin of the smaller of 7.5 % of the height and 5 % of the
    // width (at least 12), between 720 x 480 and 1440 x 900, never more
    // than the area less 24, in whole points.
    static WindowRect defaultFrame(double width, double height);
    // The defaults key of the panel's frame.
    static constexpr std::string_view kFrameKey = "RepositoryWindow";

private:
    friend class detail::RepositoryPanelDelegate;

    void makePanel(const std::shared_ptr<AppModel> &model);
    QWidget *makeTitleBand();
    void refreshTitle(const AppModel &model);
    void observeParentKey();
    void parentDidBecomeKey();
    void saveFrame();
    void searchChanged();
    void windowWillClose();

    std::weak_ptr<AppModel> m_model;
    QPointer<QWidget> m_window;
    AvatarStore *m_avatars;
    DefaultsStore *m_defaults;
    QPointer<RepositoryPanel> m_panel;
    // The browser view, hosted on the backdrop.
    QPointer<QWidget> m_hosting;
    QPointer<RepositoryBackdropView> m_backdrop;
    QPointer<QWidget> m_titleBand;
    QPointer<QLabel> m_title;
    QPointer<QLabel> m_subtitle;
    QPointer<QLineEdit> m_searchField;
    // The panel's move, resize and close, and the search field's Escape.
    QPointer<detail::RepositoryPanelDelegate> m_delegate;
    QMetaObject::Connection m_parentKeyObserver;
    // Set while the field is written from the state, whose own write
    // must not run a search.
    bool m_syncingSearch = false;
};

} // namespace tamb
