#pragma once

#include "foundation/Observable.h"
#include "foundation/Uuid.h"
#include "git/pane/view/GitFileAction.h"
#include "sidebar/SidebarMode.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class AppModel;
class SidebarCanvasView;
class SidebarDropBleed;
struct PaneDropTarget;

// The sidebar column of a workspace window: the view of the selected mode
// (files, search, source control, tasks, chats) while the window has a
// folder, nothing without one. The modes' own views come with their
// subsystems; until then each mode shows the bare sidebar. Main thread only.
class SidebarView final : public QWidget, public GitFileActionPerformer {
public:
    explicit SidebarView(std::shared_ptr<AppModel> model, QWidget *parent = nullptr);
    ~SidebarView() override;

    // Makes the view of one mode; an unset maker leaves the mode bare.
    using ModeViewFactory = std::function<QWidget *(SidebarMode mode, QWidget *parent)>;
    void setModeViewFactory(ModeViewFactory factory);

    // A file action of the source-control list: a terminal tab in the
    // file's folder, the file shown in the desktop's file manager (the
    // window's own way), a rename, a move or the trash.
    void performGitFileAction(GitFileAction action, const std::string &path) override;

    // The mode view shown now; null without a folder or a maker.
    QWidget *modeView() const { return m_modeView; }
    // The column's card and the drop bleed over it (none before a drop
    // reached under the sidebar).
    SidebarCanvasView *canvas() const { return m_canvas; }
    SidebarDropBleed *dropBleed() const { return m_dropBleed; }
    std::optional<SidebarMode> shownMode() const { return m_shownMode; }
    bool showsDropBleed() const { return m_showsDropBleed; }

    // Gives the keyboard to the mode shown: its first list, else its first
    // control that takes the keyboard. False when nothing shown can.
    bool focusShownMode();

    // Whether a pending drop reaches under the sidebar: a drop on an outer
    // edge of the layout, or on a pane along the leading edge, unless it is
    // aimed at a pane's right edge.
    static bool dropBleeds(const std::optional<PaneDropTarget> &target, const std::vector<Uuid> &leadingEdgePanes);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void showDropBleed();
    static void retire(QWidget *view);

    std::shared_ptr<AppModel> m_model;
    ModeViewFactory m_factory;
    SidebarCanvasView *m_canvas = nullptr;
    SidebarDropBleed *m_dropBleed = nullptr;
    QWidget *m_modeView = nullptr;
    // The shown mode's list that takes the keyboard once it shows.
    QPointer<QAbstractItemView> m_awaitedList;
    std::optional<SidebarMode> m_shownMode;
    bool m_showsDropBleed = false;
    Connection m_changed;
};

} // namespace tamb
