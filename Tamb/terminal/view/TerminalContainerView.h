#pragma once

#include "foundation/Observable.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMenu;

namespace tamb {

class FindState;
class LaunchTrimmedTerminalView;
class TerminalPaddingView;
class TerminalSession;
class TerminalWorkspace;

// Puts a terminal tab's session into a pane: wraps the session's terminal in
// a padding view, starts the session the first time it is shown, applies the
// terminal font, the light or dark colours and the option-as-meta setting,
// and connects links, the bell, notifications, the context menu, plain
// clicks and pane activation to the window. A new container is made each
// time the window shows the tab; the session outlives it. Main thread only.
class TerminalContainerView : public QWidget {
public:
    struct Appearance {
        bool dark = true;
        double fontSize = 13;
        std::string themeID;
        std::string fontName = "system"; // the "terminalFontName" setting
        bool optionAsMeta = false;        // the "terminalOptionAsMeta" setting
        // The editor theme's colours, which the terminal follows, and the
        // caret's: the accent of the look in force.
        QColor foreground{171, 178, 191};
        QColor background{29, 29, 31};
        QColor caret{10, 132, 255};
        friend bool operator==(const Appearance &a, const Appearance &b)
        {
            return a.dark == b.dark && a.fontSize == b.fontSize && a.themeID == b.themeID && a.fontName == b.fontName;
        }
    };

    TerminalContainerView(std::shared_ptr<TerminalSession> session, std::weak_ptr<TerminalWorkspace> workspace,
                          const Appearance &appearance, double topInset, bool dividerBelow, QWidget *parent = nullptr);
    ~TerminalContainerView() override;

    // The window re-rendered the container.
    void refresh(const Appearance &appearance, double topInset, bool dividerBelow);

    std::function<void()> activatePane;
    // Whether the container's pane is the one in front; only there does
    // the terminal take the keyboard. Unset: always.
    std::function<bool()> inFrontPane;
    std::shared_ptr<FindState> findState;
    // Takes the keyboard once the terminal is on screen (it has just been
    // made for a tab shown in front), trying for a fifth of a second.
    void focusWhenShown();

    LaunchTrimmedTerminalView *terminalView() const { return m_terminalView; }
    TerminalPaddingView *paddingView() const { return m_paddingView; }
    const std::optional<Appearance> &appliedAppearance() const { return m_applied; }

    void commandClick(QPointF point);
    bool isOpenableLink(const std::string &word) const;
    void plainClick(QPointF point);
    // The bell and the desktop notifications a program asks for reach the
    // user whether or not a view shows its terminal: a tab in the back, or
    // one whose container is gone, still speaks. Installed on the session
    // for as long as it lives (holding it and the workspace weakly) by
    // whoever makes it for a window, and again by each container.
    static void forwardAlerts(const std::shared_ptr<TerminalSession> &session, std::weak_ptr<TerminalWorkspace> workspace);
    static void ringBell();
    static void forwardNotification(TerminalSession &session, const std::weak_ptr<TerminalWorkspace> &workspace,
                                    const std::string &title, const std::string &body);
    static void showRefusal(TerminalWorkspace &workspace, const std::string &text);
    QMenu *contextMenu();
    // Adds the window's entries (the tab's folder) after the terminal's own.
    std::function<void(QMenu &menu)> extendContextMenu;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyAppearance(const Appearance &appearance);
    void installHooks();

    std::shared_ptr<TerminalSession> m_session;
    std::weak_ptr<TerminalWorkspace> m_workspaceRef;
    TerminalWorkspace *m_workspace;
    LaunchTrimmedTerminalView *m_terminalView = nullptr;
    TerminalPaddingView *m_paddingView = nullptr;
    std::optional<Appearance> m_applied;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Connection m_findEngineChanged;
};

} // namespace tamb
