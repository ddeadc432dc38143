#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "assistant/ui/composer/ComposerDrop.h"

#include <functional>
#include <optional>
#include <vector>

class QInputEvent;
class QMimeData;

namespace tamb {

// The widget that holds one pane of a window. Around the pane's content it
// adds what belongs to the pane as a whole:
// - a press of any mouse button anywhere in the pane activates the pane
//   before the content sees the press;
// - a click that leaves the keyboard where it was before the press (on a
//   part of the pane that takes no keyboard: the gap under the tab bar, a
//   label) is told once it is over, and so is a menu the press opened (the
//   pane's + button, a tab's menu) that closes leaving the keyboard there,
//   so that the window can give the keyboard to the pane it made active;
// - a pane shown collapsed ignores clicks, yet stays a drop target;
// - drags over the pane go to the chat composer (files as paths or images)
//   when the pane's composer takes them, else to the pane's split zones.
// Main thread only.
class PaneHostView final : public QWidget {
public:
    // What a drag offers the pane's chat composer.
    using ComposerDrop = tamb::ComposerDrop;

    // The pane's split-zone drop controller, as the host uses it.
    struct SplitDrop {
        std::function<bool(const QMimeData &)> hasPayload;
        std::function<Qt::DropAction(const QMimeData &, QPointF at, QSizeF bounds)> update;
        std::function<bool(const QMimeData &, QPointF at, QSizeF bounds)> perform;
        std::function<void(bool finished)> end;
        std::function<void()> resetZone;
    };

    // The pasteboard types of tab and sidebar-row drags.
    static constexpr const char *tabType = "org.tamb.editor-tab";
    static constexpr const char *sidebarTypes[] = {"org.tamb.assistant-session", "org.tamb.run-task", "org.tamb.skill"};

    explicit PaneHostView(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    void setContent(QWidget *content);

    bool inert() const { return m_inert; }
    void setInert(bool inert) { m_inert = inert; }
    std::function<void()> onActivate;
    // A left click into the pane is over (its release handled, a turn
    // later), or a menu a press into it opened has closed, and the
    // keyboard is still where it was before the press, outside the pane.
    std::function<void()> onClickLeftKeyboardOutside;
    // A press into a pane whose release a drag it began took (a tab torn off
    // its bar, a title dragged out): the platform drag ends with no release
    // the pane sees, so the view that began it says when the drag is over,
    // and the click ends there as a release would end it. Nothing for a
    // `source` in no pane.
    static void pressEndedInDrag(QWidget *source);

    SplitDrop splitDrop;
    bool filesFallThrough = false;
    // Pictures dropped for the composer, still encoded: the chat decodes
    // them off the main thread.
    std::function<void(const std::vector<std::string> &encoded)> onDropImage;
    std::function<void(const std::vector<QString> &paths)> onDropPaths;
    std::function<void(const std::optional<ComposerDrop> &)> onComposerHover;
    // Whether the pane shows a composer now; without the hook it does.
    std::function<bool()> takesComposerDrops;

    // Drops reach the pane only once this is called; a second call changes
    // nothing.
    void enablePaneDrops();
    bool paneDropsEnabled() const { return m_dropsEnabled; }

    // What the drag offers the composer; `optionHeld`: Alt is down.
    std::optional<ComposerDrop> composerDrop(const QMimeData &data, bool optionHeld) const;
    // The decisions of the platform callbacks, callable with plain data.
    Qt::DropAction dragUpdate(const QMimeData &data, QPointF at, bool optionHeld);
    void dragEnd(bool finished);
    bool performDrop(const QMimeData &data, QPointF at, bool optionHeld);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void watch(QObject *object);
    void clickOver();
    void activateOnce(const QInputEvent &event);
    void clickOverOnce(const QMouseEvent &event);
    void followPopupOfPress(QWidget *shown, bool showing);
    void tellIfKeyboardLeftOutside(const QPointer<QWidget> &keysBefore);
    bool declines(const QMimeData &data) const;
    static bool carriesTabOrRow(const QMimeData &data);

    QWidget *m_content = nullptr;
    bool m_inert = false;
    bool m_dropsEnabled = false;
    std::optional<std::pair<quint64, int>> m_lastPress;
    std::optional<quint64> m_lastRelease;
    // Who held the keyboard as the last left press came, and whether that
    // was outside the pane.
    QPointer<QWidget> m_keyboardAtPress;
    bool m_keyboardOutsideAtPress = false;
    // A menu a press into the pane opened while the keyboard was outside
    // it, and where the keyboard was then.
    bool m_popupMayOpen = false;
    QPointer<QWidget> m_popupOfPress;
    QPointer<QWidget> m_keyboardBeforePopup;
};

} // namespace tamb
