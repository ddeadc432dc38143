#include "window/view/root/SidebarView.h"

#include "window/view/chrome/SidebarCanvasView.h"
#include "window/view/panes/SidebarDropBleed.h"

#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileOperations.h"
#include "workspace/AppModel.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QDrag>
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>


namespace tamb {

SidebarView::SidebarView(std::shared_ptr<AppModel> model, QWidget *parent) : QWidget(parent), m_model(std::move(model))
{
    // The column's background: the card in its frame, under everything.
    m_canvas = new SidebarCanvasView(this);
    m_changed = m_model->changed.connect([this](AppModel::Property property) {
        if (property == AppModel::Property::Root || property == AppModel::Property::SidebarMode ||
            property == AppModel::Property::PaneDropTarget || property == AppModel::Property::Layout)
            refresh();
    });
    refresh();
}

SidebarView::~SidebarView() { m_changed = Connection(); }

void SidebarView::setModeViewFactory(ModeViewFactory factory)
{
    m_factory = std::move(factory);
    m_shownMode.reset();
    retire(m_modeView);
    m_modeView = nullptr;
    refresh();
}

bool SidebarView::dropBleeds(const std::optional<PaneDropTarget> &target, const std::vector<Uuid> &leadingEdgePanes)
{
    if (!target) return false;
    if (target->zone.edge == SplitEdge::Right) return false;
    if (target->outerNode) return true;
    return std::find(leadingEdgePanes.begin(), leadingEdgePanes.end(), target->paneID) != leadingEdgePanes.end();
}

void SidebarView::refresh()
{
    m_showsDropBleed = dropBleeds(m_model->panesAndTabs().paneDropTarget(), m_model->layout().leadingEdgeLeafIDs());
    showDropBleed();
    const std::optional<SidebarMode> wanted = m_model->root() ? std::optional(m_model->sidebarMode()) : std::nullopt;
    if (wanted == m_shownMode && (m_modeView || !m_factory)) return;
    // A switch made from the keyboard in the sidebar, or in a window whose
    // keyboard is nowhere, takes the keyboard on into the mode it shows;
    // one made from an editor leaves the keyboard there.
    const QWidget *focus = window()->focusWidget();
    const bool keyboardFollows = m_modeView && (!focus || m_modeView->isAncestorOf(focus));
    retire(m_modeView);
    m_modeView = nullptr;
    m_shownMode = wanted;
    if (wanted && m_factory) m_modeView = m_factory(*wanted, this);
    if (m_modeView) {
        m_modeView->setGeometry(rect());
        m_modeView->show();
        // The drop bleed lies over whatever mode shows.
        if (m_dropBleed) m_dropBleed->raise();
        if (keyboardFollows) focusShownMode();
    }
}

void SidebarView::showDropBleed()
{
    // A drop aimed at a pane along the sidebar continues its highlight
    // under the sidebar, over the mode shown.
    const std::optional<PaneDropTarget> target = m_model->panesAndTabs().paneDropTarget();
    if (!m_showsDropBleed || !target) {
        if (m_dropBleed) m_dropBleed->hide();
        return;
    }
    if (!m_dropBleed) m_dropBleed = new SidebarDropBleed(m_model, *target, this);
    else m_dropBleed->setTarget(*target);
    m_dropBleed->setGeometry(rect());
    m_dropBleed->raise();
    m_dropBleed->show();
}

bool SidebarView::focusShownMode()
{
    if (!m_modeView || !m_modeView->isVisible()) return false;
    QWidget *control = nullptr;
    QWidget *field = nullptr;
    QAbstractItemView *awaited = nullptr;
    for (QWidget *widget = m_modeView->nextInFocusChain(); widget != m_modeView; widget = widget->nextInFocusChain()) {
        if (!m_modeView->isAncestorOf(widget) || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus)) continue;
        auto *list = qobject_cast<QAbstractItemView *>(widget);
        if (!widget->isVisible()) {
            // A list the mode hides behind its message while it reads
            // its rows.
            if (list && !awaited && widget->parentWidget() && widget->parentWidget()->isVisible()) awaited = list;
            continue;
        }
        if (list) {
            control = widget;
            break;
        }
        if (!field && qobject_cast<QLineEdit *>(widget)) field = widget;
        if (!control) control = widget;
    }
    if (awaited && !qobject_cast<QAbstractItemView *>(control)) {
        // The list takes the keyboard once it shows. Until then a field
        // of the mode holds it (its caret shows it), else the mode itself:
        // never a chip or a button, which would hold it unseen and keep it
        // when the list comes.
        if (field) {
            field->setFocus(Qt::OtherFocusReason);
            return true;
        }
        m_modeView->setFocus(Qt::OtherFocusReason);
        if (m_awaitedList) m_awaitedList->removeEventFilter(this);
        m_awaitedList = awaited;
        awaited->installEventFilter(this);
        return true;
    }
    if (!control) return false;
    // Reached as Tab reaches it: a list marks the row the keys go on from.
    control->setFocus(qobject_cast<QAbstractItemView *>(control) ? Qt::TabFocusReason : Qt::OtherFocusReason);
    return true;
}

bool SidebarView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_awaitedList && event->type() == QEvent::Show) {
        m_awaitedList->removeEventFilter(this);
        QPointer<QAbstractItemView> list = std::exchange(m_awaitedList, nullptr);
        QPointer<QWidget> mode = m_modeView;
        // On the next turn, once the rows it shows for stand in it; only
        // while the keyboard still waits in the mode for it.
        QMetaObject::invokeMethod(
            this,
            [list, mode] {
                if (list && mode && list->isVisible() && QApplication::focusWidget() == mode.data()) list->setFocus(Qt::TabFocusReason);
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarView::retire(QWidget *view)
{
    // A switch may come from inside the shown view (its mode bar, its
    // menu): it goes once that event is over, or with the sidebar, which
    // keeps it as a child meanwhile.
    if (!view) return;
    view->hide();
    // A drag that rests on the mode bar switches the mode while the row it
    // carries is still being dragged out of one of this view's lists: the
    // drag's loop runs inside that list's mouse handling, which goes on in
    // the list once the drag is over, and the drag's data is the list's.
    // The view goes after the last of its drags.
    const QList<QDrag *> drags = view->findChildren<QDrag *>();
    if (drags.isEmpty()) return view->deleteLater();
    auto running = std::make_shared<qsizetype>(drags.size());
    for (QDrag *drag : drags)
        QObject::connect(drag, &QObject::destroyed, view, [view, running] {
            if (--*running == 0) view->deleteLater();
        });
}

void SidebarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_canvas->layoutCard();
    if (m_modeView) m_modeView->setGeometry(rect());
    if (m_dropBleed) m_dropBleed->setGeometry(rect());
}

void SidebarView::performGitFileAction(GitFileAction action, const std::string &path)
{
    switch (action) {
    case GitFileAction::OpenInTerminal:
        m_model->panesAndTabs().addTerminalTab(m_model->activePane(), FileOperations::containingDirectory(path));
        m_model->persistence().persistTabs();
        return;
    case GitFileAction::ShowInFinder:
        if (m_model->hooks.showInFileManager) m_model->hooks.showInFileManager(path);
        else QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(FileOperations::containingDirectory(path))));
        return;
    case GitFileAction::Rename: m_model->fileRows().beginRename(path); return;
    case GitFileAction::Move: m_model->fileRows().beginMove(path); return;
    case GitFileAction::Trash: m_model->fileRows().requestTrash(path); return; // asks first, through the window's alert
    }
}

} // namespace tamb
