#pragma once

#include <QtCore/QRect>

#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Observable.h"
#include "sidebar/SidebarMode.h"

namespace tamb {

class AppModel;
class FileRowWorkspace;
class SidebarModeBarView;
class SidebarModeBarWorkspace;
class SidebarTitleButton;

// What the sidebar's views need of the application beyond the window's
// model; each may be unset.
struct SidebarServices {
    // Shows the workspace switcher below the anchor, or closes it.
    std::function<void(QWidget *anchor)> toggleWorkspaceMenu;
    std::function<void(const std::string &path)> showInFileManager;
    // A window on the folder: the one that shows it comes forward, else a
    // new window opens.
    std::function<void(const std::string &folder)> openFolderAsWorkspace;
    // Shows a manifest's install output beside `anchor` (a rectangle in
    // `owner`), replacing the one shown before; `onDismiss` runs once when it
    // goes. Closed again by closeInstallOutput, which answers whether one
    // was on screen.
    std::function<void(const std::string &manifest, QWidget *owner, const QRect &anchor, std::function<void()> onDismiss)>
        showInstallOutput;
    std::function<bool()> closeInstallOutput;
};

// One mode's content under the sidebar's header, made by the subsystem that
// owns the mode. `topInset` is what the list leaves free at its top.
struct SidebarModeRequest {
    std::shared_ptr<AppModel> model;
    SidebarServices services;
    QWidget *parent = nullptr;
};
using SidebarModeMaker = std::function<QWidget *(const SidebarModeRequest &request)>;

// The makers of the five modes' contents, which the application installs
// per window; a mode without a maker shows its empty state.
class SidebarModeContents {
public:
    void set(SidebarMode mode, SidebarModeMaker maker) { m_makers[size_t(mode)] = std::move(maker); }
    const SidebarModeMaker &maker(SidebarMode mode) const { return m_makers[size_t(mode)]; }
    SidebarServices services;

private:
    std::array<SidebarModeMaker, 5> m_makers;
};

// The sidebar's header: the workspace title (which opens the switcher, and
// whose context menu makes files and folders at the top of the folder) over
// the mode bar. `folder` answers the title's commands, `modes` the bar.
class SidebarHeader final : public QWidget {
public:
    SidebarHeader(std::shared_ptr<FileRowWorkspace> folder, std::shared_ptr<SidebarModeBarWorkspace> modes, SidebarServices services,
                  QWidget *parent = nullptr);
    ~SidebarHeader() override;

    SidebarModeBarView *modeBar() const { return m_modeBar; }
    SidebarTitleButton *title() const { return m_title; }

private:
    SidebarTitleButton *m_title;
    SidebarModeBarView *m_modeBar;
};

// The frame of every sidebar mode: the header on top, the mode's content
// below it, and an optional foot (a filter field) at the bottom. The
// content grows grey and faint while the window is not key. `model` goes
// to the mode's maker; `folder` and `modes` are the same window model's
// faces for the header.
class SidebarPane final : public QWidget {
public:
    SidebarPane(std::shared_ptr<AppModel> model, std::shared_ptr<FileRowWorkspace> folder, std::shared_ptr<SidebarModeBarWorkspace> modes,
                SidebarMode mode, const SidebarModeContents &contents, QWidget *parent = nullptr);
    ~SidebarPane() override;

    SidebarMode mode() const { return m_mode; }
    SidebarHeader *header() const { return m_header; }
    QWidget *content() const { return m_content; }

    // The view the application's sidebar shows for a mode.
    static QWidget *make(const std::shared_ptr<AppModel> &model, std::shared_ptr<FileRowWorkspace> folder,
                         std::shared_ptr<SidebarModeBarWorkspace> modes, SidebarMode mode, const SidebarModeContents &contents,
                         QWidget *parent);

private:
    std::shared_ptr<AppModel> m_model;
    SidebarMode m_mode;
    SidebarHeader *m_header;
    QWidget *m_content = nullptr;
};

} // namespace tamb
