#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Observable.h"
#include "look/fades/BandBackdrop.h"
#include "look/glass/ChromeFade.h"

class QMenu;

namespace tamb {

class AppModel;
class EditorPane;

// The background of a pane's top band (its title and tab bar): the
// content fades into the editor background (or the tint of a web page the
// pane shows), and the band's top `draggableHeight` points move the window
// when dragged. A right click there offers the shown file's menu: rename,
// move, move to the Trash, open a terminal in its folder, show it in the
// file manager. Holds the model and the pane weakly. Main thread only.
// The band's menu for the file a pane shows: "Rename…", "Move…", "Move to
// Trash", "Open in Terminal" and "Show in File Manager"; null when the
// pane's active tab shows no file. Each item reads the file again when it
// runs. The pane title over the band opens it too.
QMenu *makePaneFileMenu(std::weak_ptr<AppModel> model, std::weak_ptr<EditorPane> pane, QWidget *parent);

class TopBarScrim final : public QWidget {
public:
    TopBarScrim(std::weak_ptr<AppModel> model, std::weak_ptr<EditorPane> pane, QWidget *parent = nullptr);

    void setDraggableHeight(double height) { m_draggableHeight = height; }
    void setDarkOverride(std::optional<bool> dark);
    // 36 with several tabs; else the title line's band (52 less half of
    // what the title's line leaves of it, less 6).
    static double rampHeight(bool severalTabs, double titleLineHeight);
    ChromeFade fade() const;
    QMenu *makeMenu(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The band's colour follows the page the pane's active tab shows: a
    // page that reports its theme colour (after it is painted, with no key
    // or pointer on the band) repaints the band in its tint.
    void followActiveTab();
    void tintMayHaveChanged();

    std::weak_ptr<AppModel> m_model;
    std::weak_ptr<EditorPane> m_pane;
    Connection m_activeTabChanged, m_tabChanged;
    std::optional<QRgb> m_paintedCanvas;
    double m_draggableHeight = 40;
    std::optional<bool> m_darkOverride;
    std::optional<QPointF> m_pressAt;
    BandBackdrop m_backdrop;
};

} // namespace tamb
