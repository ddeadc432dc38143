#include "terminal/view/TerminalContainerView.h"

#include "foundation/find/FindState.h"
#include "foundation/DefaultsStore.h"
#include "foundation/SettingsDefaults.h"
#include "foundation/XdgFolders.h"
#include "terminal/TerminalFindEngine.h"
#include "terminal/TerminalLink.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalPalette.h"
#include "terminal/TerminalPointer.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalWorkspace.h"
#include "terminal/view/LaunchTrimmedTerminalView.h"
#include "terminal/view/TerminalNotifier.h"
#include "terminal/view/TerminalPaddingView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QMenu>
#include <QPointer>

#include <cstdlib>

namespace tamb {

TerminalContainerView::TerminalContainerView(std::shared_ptr<TerminalSession> session, std::weak_ptr<TerminalWorkspace> workspace,
                                             const Appearance &appearance, double topInset, bool dividerBelow, QWidget *parent)
    : QWidget(parent), m_session(std::move(session)), m_workspaceRef(std::move(workspace)), m_workspace(m_workspaceRef.lock().get())
{
    (void)dividerBelow; // the scroller is a plain one here; it has no track insets
    m_session->setWorkspaceRootPath(m_workspace ? m_workspace->workspaceFolder() : std::nullopt);
    const std::string workingDirectory =
        m_session->startCWD().value_or(m_workspace && m_workspace->workspaceFolder() ? *m_workspace->workspaceFolder() : xdg::homeFolder());
    m_terminalView = new LaunchTrimmedTerminalView(m_session->terminal());
    m_paddingView = new TerminalPaddingView(m_terminalView, 18, topInset, this);
    applyAppearance(appearance);
    installHooks();
    m_session->start(workingDirectory, m_workspace ? m_workspace->childProcessEnvironment(*m_session) : TerminalSession::Environment{});
}

void TerminalContainerView::focusWhenShown() { m_session->focus(10); }

TerminalContainerView::~TerminalContainerView()
{
    // The bell and notifications stay: they do not need this view. What
    // this view hooked into the session goes inert now; the session's focus
    // hook is left as it is, since a view made for the session's tab in
    // another pane (the tab moved, its old pane closed) may have hooked its
    // own before this one goes, and the keys a focus request gives must
    // reach that view.
    m_alive.reset();
    // The views inside observe the session's terminal until they go. Qt would
    // delete them only after this container's members, the session among them,
    // and when the tab has already let the session go that frees the terminal
    // under them: they go first.
    delete m_paddingView;
}

void TerminalContainerView::resizeEvent(QResizeEvent *)
{
    // Shown before its pane places it, the container still has Qt's default
    // size: the padding view gets a size only once the container has one.
    if (testAttribute(Qt::WA_Resized)) m_paddingView->setGeometry(rect());
}

void TerminalContainerView::refresh(const Appearance &appearance, double topInset, bool)
{
    m_session->setWorkspaceRootPath(m_workspace ? m_workspace->workspaceFolder() : std::nullopt);
    applyAppearance(appearance);
    m_paddingView->setContentTopInset(topInset);
}

void TerminalContainerView::applyAppearance(const Appearance &appearance)
{
    m_terminalView->setOptionAsMeta(appearance.optionAsMeta);
    if (m_applied && *m_applied == appearance) return;
    m_applied = appearance;

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(appearance.fontSize);
    if (!appearance.fontName.empty() && appearance.fontName != "system") {
        const QString family = QString::fromStdString(appearance.fontName);
        if (QFontDatabase::hasFamily(family)) {
            font = QFont(family);
            font.setPointSizeF(appearance.fontSize);
            font.setWeight(QFont::Normal);
        }
    }
    m_terminalView->setTerminalFont(font);
    m_terminalView->setColors(appearance.foreground, appearance.background, terminalPalette(appearance.dark));
    m_terminalView->setCaretColors(appearance.caret, Qt::white);
}

void TerminalContainerView::installHooks()
{
    std::weak_ptr<bool> alive = m_alive;
    auto guarded = [alive](auto body) {
        return [alive, body](auto &&...arguments) {
            if (alive.lock()) return body(std::forward<decltype(arguments)>(arguments)...);
            return decltype(body(std::forward<decltype(arguments)>(arguments)...))();
        };
    };
    m_terminalView->onActivate = guarded([this] {
        if (activatePane) activatePane();
        if (findState) findState->hideHighlights();
    });
    m_terminalView->onFocusIn = guarded([this] { m_session->focusTaken(); });
    m_terminalView->onCommandClick = guarded([this](QPointF point) { commandClick(point); });
    m_terminalView->resolveLink = guarded([this](const std::string &word) { return isOpenableLink(word); });
    m_terminalView->onPlainClick = guarded([this](QPointF point) { plainClick(point); });
    m_terminalView->contextMenu = guarded([this]() -> QMenu * { return contextMenu(); });
    forwardAlerts(m_session, m_workspaceRef);
    // Stepping without a match beeps.
    auto beepForFind = [session = std::weak_ptr<TerminalSession>(m_session)] {
        if (auto locked = session.lock(); locked && locked->existingFindEngine()) locked->existingFindEngine()->beep = [] { QApplication::beep(); };
    };
    beepForFind();
    m_findEngineChanged = m_session->findEngineChanged.connect(beepForFind);
    QPointer<LaunchTrimmedTerminalView> view = m_terminalView;
    m_session->focusView = guarded([this, view] {
        if (!view || !view->isVisible()) return false;
        // Its pane has gone to the back meanwhile (a tab moved out of it
        // showed the terminal there): the keys stay where the user looks.
        if (inFrontPane && !inFrontPane()) return false;
        view->setFocus(Qt::OtherFocusReason);
        return true;
    });
}

void TerminalContainerView::commandClick(QPointF point)
{
    const TerminalModel &terminal = m_session->terminal();
    if (const auto link = TerminalPointer::linkAt(terminal, m_terminalView->metrics(), point.x(), point.y())) {
        const auto currentDirectory = m_session->currentDirectory() ? m_session->currentDirectory() : m_session->startCWD();
        if (const auto target = TerminalLink::resolve(link->text, currentDirectory, m_workspace ? m_workspace->workspaceFolder() : std::nullopt)) {
            if (m_workspace) TerminalLink::open(*target, *m_workspace);
            return;
        }
    }
    if (const auto hyperlink = TerminalPointer::hyperlinkAt(terminal, m_terminalView->metrics(), point.x(), point.y())) {
        // A file the link's text names (where its target said another) is
        // found as a plain path in the output is.
        const auto currentDirectory = m_session->currentDirectory() ? m_session->currentDirectory() : m_session->startCWD();
        auto target = TerminalLink::hyperlinkTarget(hyperlink->text);
        if (!target) target = TerminalLink::resolve(hyperlink->text, currentDirectory, m_workspace ? m_workspace->workspaceFolder() : std::nullopt);
        if (target && m_workspace) TerminalLink::open(*target, *m_workspace);
    }
}

bool TerminalContainerView::isOpenableLink(const std::string &word) const
{
    const auto currentDirectory = m_session->currentDirectory() ? m_session->currentDirectory() : m_session->startCWD();
    return TerminalLink::resolve(word, currentDirectory, m_workspace ? m_workspace->workspaceFolder() : std::nullopt).has_value();
}

void TerminalContainerView::plainClick(QPointF point)
{
    if (const auto cell = TerminalPointer::cellAt(m_session->terminal(), m_terminalView->metrics(), point.x(), point.y()))
        (void)TerminalPointer::clickToMove(m_session->terminal(), cell->row, cell->column);
}

void TerminalContainerView::forwardAlerts(const std::shared_ptr<TerminalSession> &session, std::weak_ptr<TerminalWorkspace> workspace)
{
    if (!session) return;
    std::weak_ptr<TerminalSession> weak = session;
    session->onBell = [] { ringBell(); };
    session->onNotification = [weak, workspace](const std::string &title, const std::string &body) {
        if (auto locked = weak.lock()) forwardNotification(*locked, workspace, title, body);
    };
}

void TerminalContainerView::ringBell()
{
    if (boolDefault(appDefaults(), "terminalAudibleBell", true)) QApplication::beep();
}

void TerminalContainerView::forwardNotification(TerminalSession &session, const std::weak_ptr<TerminalWorkspace> &workspace,
                                                const std::string &title, const std::string &body)
{
    const auto model = workspace.lock();
    const bool showing = model && model->isTerminalShowing(session);
    TerminalNotifier::shared().post(
        title, body, showing,
        [workspace](const std::string &text) {
            if (auto model = workspace.lock()) showRefusal(*model, text);
        },
        session.id().toString());
}

void TerminalContainerView::showRefusal(TerminalWorkspace &workspace, const std::string &text)
{
    const size_t separator = text.find(": ");
    if (separator == std::string::npos) workspace.showWarning(text, text, std::nullopt);
    else workspace.showWarning(text, text.substr(0, separator), text.substr(separator + 2));
}

QMenu *TerminalContainerView::contextMenu()
{
    auto *menu = new QMenu(this);
    TerminalModel &terminal = m_session->terminal();
    std::weak_ptr<TerminalSession> weak = m_session;
    QAction *copy = menu->addAction(QStringLiteral("Copy"), [weak] {
        if (auto session = weak.lock())
            if (auto text = session->terminal().selectedText()) QApplication::clipboard()->setText(QString::fromStdString(*text));
    });
    copy->setEnabled(terminal.selectedText().has_value());
    menu->addAction(QStringLiteral("Paste"), [weak] {
        if (auto session = weak.lock()) session->terminal().emulator().sendPaste(QApplication::clipboard()->text().toStdString());
    });
    menu->addAction(QStringLiteral("Select All"), [weak] {
        if (auto session = weak.lock()) session->terminal().selectAll();
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Clear"), [weak] {
        if (auto session = weak.lock()) session->clear();
    });
    // Clear's alternate: it shows in Clear's place while Alt is held (the
    // window marks it so with the menus it builds).
    QAction *reset = menu->addAction(QStringLiteral("Reset"), [weak] {
        if (auto session = weak.lock()) session->reset();
    });
    reset->setProperty("menuAlternate", true);
    // The window adds what it knows of the terminal's tab (its folder).
    if (extendContextMenu) {
        menu->addSeparator();
        extendContextMenu(*menu);
    }
    return menu;
}

} // namespace tamb
