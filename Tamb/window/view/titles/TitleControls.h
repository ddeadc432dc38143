#pragma once

#include "window/view/root/PaneContent.h"
#include "window/view/titles/DiffFileToggle.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAccessibleInterface;
class QMenu;
class QMimeData;

namespace tamb {

class AppModel;
class EditorPane;
class TambGlass;


// The file, diff and preview toggle of a pane's title: one segment per
// mode its active tab offers, the current one filled. A click (fired on
// release over the segment it began on) switches the tab in place, with
// Ctrl or Shift in another pane; a segment dragged more than 3 points
// drags the file in that mode. Each segment tells what it does in a tool
// tip. Holds the model weakly and asks the title for its pane. Main thread
// only.
class DiffFileToggleView final : public QWidget {
public:
    // `paneProvider` names the pane of the title, whichever that is now.
    DiffFileToggleView(std::weak_ptr<AppModel> model, std::function<std::shared_ptr<EditorPane>()> paneProvider,
                       QWidget *parent = nullptr);
    ~DiffFileToggleView() override;

    ModeDragFactory modeDrag;
    // Reads the modes again; the width follows their number.
    void refresh();
    const std::vector<DiffFileToggle::Mode> &modes() const { return m_modes; }
    std::optional<DiffFileToggle::Mode> hovered() const { return m_hovered; }
    // The segment under a point of the view.
    std::optional<DiffFileToggle::Mode> modeAt(QPointF point) const;
    // Where a mode's segment is drawn in the view; none for a mode the
    // toggle does not offer now.
    std::optional<QRectF> segmentRect(DiffFileToggle::Mode mode) const;
    QString toolTipAt(QPointF point) const;
    QSize sizeHint() const override;
    // To assistive technology each segment is a button named by its mode's
    // label ("File", "Diff", "Preview"), checked while it is the current
    // one; pressing it switches the tab as a click does.
    DiffFileToggle::Mode currentMode() const;
    void select(DiffFileToggle::Mode mode);
    QAccessibleInterface *segmentAccessible(DiffFileToggle::Mode mode);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(std::optional<DiffFileToggle::Mode> mode);
    void dragOut(DiffFileToggle::Mode mode, QPointF press);

    std::weak_ptr<AppModel> m_model;
    std::function<std::shared_ptr<EditorPane>()> m_paneProvider;
    std::vector<DiffFileToggle::Mode> m_modes;
    std::optional<DiffFileToggle::Mode> m_hovered;
    struct Press {
        DiffFileToggle::Mode mode;
        QPointF point;
    };
    std::optional<Press> m_pressed;
    TambGlass *m_glass = nullptr;
    // The segments' interfaces, made on first asking, by mode.
    std::map<DiffFileToggle::Mode, unsigned> m_segmentAccessibles;
    // What the last refresh found the toggle to show (hover and presses
    // draw it again on their own).
    struct Drawn {
        std::vector<DiffFileToggle::Mode> modes;
        DiffFileToggle::Mode current = DiffFileToggle::Mode::File;
        bool paneActive = false, dark = false, activeWindow = false;
        QSize size;
        bool operator==(const Drawn &) const = default;
    };
    std::optional<Drawn> m_drawn;
};

// The round "+" of a pane's title: a menu of new tabs for that pane (a
// file, a chat, a terminal). Dimmed in a background window, and in a pane
// that is not the active one of several. Main thread only.
class PaneAddButton final : public QWidget {
public:
    PaneAddButton(std::weak_ptr<AppModel> model, std::function<std::shared_ptr<EditorPane>()> paneProvider,
                  QWidget *parent = nullptr);

    // The menu's rows, as the button shows them.
    QMenu *makeMenu(QWidget *parent);
    bool hovering() const { return m_hovering; }
    bool dimmed() const;
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showMenu();

    std::weak_ptr<AppModel> m_model;
    std::function<std::shared_ptr<EditorPane>()> m_paneProvider;
    bool m_hovering = false;
    bool m_tabbedTo = false;
    TambGlass *m_glass = nullptr;
};

// The button of the title band that collapses and expands the sidebar: on
// glass with a round highlight while the sidebar is collapsed, plain with a
// small capsule highlight while it shows. Main thread only.
class SidebarToggleButton final : public QWidget {
public:
    explicit SidebarToggleButton(std::weak_ptr<AppModel> model, QWidget *parent = nullptr);
    bool hovering() const { return m_hovering; }
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::weak_ptr<AppModel> m_model;
    bool m_hovering = false;
    bool m_tabbedTo = false;
    TambGlass *m_glass = nullptr;
};

} // namespace tamb
