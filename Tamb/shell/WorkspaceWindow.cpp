#include "shell/FrameMeterView.h"
#include "foundation/VisibleEscapes.h"
#include "foundation/view/PlainText.h"
#include "shell/WorkspaceWindow.h"
#include "shell/StoreNotices.h"
#include "foundation/view/KeyboardReturn.h"
#include "foundation/view/ObjectKinds.h"

#include "assistant/ui/markdown/MarkdownImages.h"
#include "repository/view/RepositoryWindowController.h"

#include "shell/AppDelegate.h"
#include "shell/FilePanels.h"
#include "shell/MenuBarView.h"
#include "window/view/chrome/TitleBandView.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/SidebarView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "window/view/titles/PaneTitleView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "look/palette/WindowCanvas.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/quick-open/view/QuickOpenPanel.h"
#include "workspace-tools/view/TreeDialogPresenter.h"
#include "workspace/AppModel.h"
#include "workspace/DocumentFiles.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtGui/QShortcut>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

namespace tamb::shell {

namespace {

WindowRect toRect(const QRect &rect) { return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())}; }

} // namespace

WorkspaceWindow::WorkspaceWindow(AppDelegate &delegate, ContentView *content)
    : m_delegate(delegate), m_model(content->model()), m_content(content),
      m_openFiles([&delegate](const std::string &path) { delegate.cliWait().fileClosed(path); })
{
    setAttribute(Qt::WA_DeleteOnClose);
    // With no active window at all, the prewarm takes the first window
    // restored.
    QPointer<WorkspaceWindow> self(this);
    m_model->hooks.isKeyWindow = [self] { return self && self->isActiveWindow(); };
    setMinimumSize(440, 280);
    resize(1040, 640);
    setCentralWidget(m_content);
    applyCanvas();
    // Once the window has a palette of its own, Qt stops telling it of the
    // application's changes; the application object still hears them.
    qApp->installEventFilter(this);
    m_focusChanges = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (!now) keyboardLeft(old);
    });

    // The dropdown hangs below the title in the toolbar. It takes no
    // overflow mask and no full-screen toolbar window: Qt lays a toolbar
    // out before it is first drawn, so no overflow control flashes at its
    // end, and in full screen the toolbar stays in this window, with no
    // window of its own whose background layers would need hiding.
    auto *toolbar = addToolBar(QStringLiteral("Workspace"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    m_titleButton = new QToolButton(toolbar);
    m_titleButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const std::optional<Shortcut> switchKey = applicationShortcut("switchWorkspace");
    m_titleButton->setToolTip(QStringLiteral("Switch Workspace…") +
                              (switchKey ? QStringLiteral(" (%1)").arg(QString::fromStdString(shortcutText(*switchKey))) : QString()));
    toolbar->addWidget(m_titleButton);
    m_workspaceMenu = std::make_unique<WorkspaceMenuController>(delegate.router());
    m_workspaceMenu->model = m_model;
    m_workspaceMenu->anchor = m_titleButton;
    connect(m_titleButton, &QToolButton::clicked, this, [this] { m_workspaceMenu->toggle(); });
    m_frameMeter = std::make_unique<FrameMeterInstaller>(toolbar, delegate.defaults());

    AppModel::Hooks &hooks = m_model->hooks;
    hooks.windowFrame = [this]() -> std::optional<WindowRect> { return toRect(geometry()); };
    hooks.setWindowFrame = [this](const WindowRect &frame) {
        setGeometry(QRect(int(frame.x), int(frame.y), int(frame.width), int(frame.height)));
    };
    hooks.screenVisibleFrame = [this]() -> std::optional<WindowRect> {
        QScreen *current = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!current) return std::nullopt;
        return toRect(current->availableGeometry());
    };
    hooks.activateApplication = [this] { bringToFront(); };
    // After pane changes no observer hears of (a diff tab's file renamed,
    // say), the window's title and every pane's title render again.
    hooks.refreshTitle = [self] {
        if (self) self->refreshTitles();
    };
    hooks.watchOpenFiles = [this](const std::set<std::string> &paths) { m_openFiles.update(paths); };
    hooks.heldByWait = [&delegate](const std::string &path) { return delegate.cliWait().holds(path); };
    hooks.windowVisible = [this] { return isVisible() && !isMinimized(); };
    hooks.missingChatImageCount = [] { return missingMarkdownImagePaths().size(); };
    hooks.forgetFoundChatImages = [] { return forgetFoundMarkdownImagePaths(); };
    std::weak_ptr<AppModel> weakModel = m_model;
    hooks.makeRepositoryWindow = [this, weakModel, &delegate]() -> std::unique_ptr<RepositoryWindowControl> {
        auto model = weakModel.lock();
        if (!model) return nullptr;
        return std::make_unique<RepositoryWindowController>(model, this, nullptr, &delegate.defaults());
    };
    hooks.repositoryWindowVisible = [weakModel] {
        auto model = weakModel.lock();
        return model && model->git().repositoryWindow() && model->git().repositoryWindow()->isPanelVisible();
    };
    hooks.clearFirstResponder = [] {
        if (QWidget *focus = QApplication::focusWidget()) focus->clearFocus();
    };
    hooks.chooseSaveURL = [this](const std::string &name, const std::optional<std::string> &folder,
                                 std::function<void(std::optional<std::string>)> answer) {
        showSavePanel(this, name, folder, std::move(answer));
    };

    // A window with no folder goes once its last tab does.
    hooks.closeWindow = [self = QPointer<WorkspaceWindow>(this)] {
        if (self) self->close();
    };
    // A file over the open cap is refused with an alert on the key window;
    // without one the model's log line is all there is.
    hooks.showFileTooLarge = [](const std::string &url, uint64_t size) {
        QWidget *key = QApplication::activeWindow();
        if (!key) return;
        const auto [message, detail] = fileTooLargeAlertText(url, size);
        auto *box = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok, key);
        setPlainAlertText(box, QString::fromStdString(message), QString::fromStdString(detail));
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };

    m_treeDialogs = std::make_unique<TreeDialogPresenter>(m_model->fileRowsFace(), this);
    QuickOpenPanel::install(m_model->quickOpenFace(), this);

    m_changed = m_model->changed.connect([this](AppModel::Property property) {
        refresh();
        if (property == AppModel::Property::Root) {
            m_delegate.router().focusRootIfRequested(*m_model);
            m_delegate.router().scheduleSessionPersist();
        }
    });
    refresh();
}

WorkspaceWindow::~WorkspaceWindow()
{
    // The widgets going with the window give the keyboard up on their way.
    disconnect(m_focusChanges);
    m_changed = Connection();
    for (Connection *c : {&m_paneTabsChanged, &m_paneActiveTabChanged, &m_paneDocumentChanged, &m_tabChanged}) c->reset();
    m_treeDialogs.reset();
    m_model->watcher().stopWatchingWorkspace();
    m_model->releaseHooks();
}

void WorkspaceWindow::watchActivePane()
{
    const std::shared_ptr<EditorPane> pane = m_model->activePane();
    if (pane != m_watchedPane.lock() || !pane) {
        m_watchedPane = pane;
        m_watchedTab.reset();
        for (Connection *c : {&m_paneTabsChanged, &m_paneActiveTabChanged, &m_paneDocumentChanged, &m_tabChanged}) c->reset();
        if (pane) {
            m_paneTabsChanged = pane->tabsChanged.connect([this] { refresh(); });
            m_paneActiveTabChanged = pane->activeTabChanged.connect([this] { refresh(); });
            m_paneDocumentChanged = pane->documentChanged.connect([this] { refresh(); });
        }
    }
    const std::shared_ptr<EditorTab> tab = pane ? pane->activeTab() : nullptr;
    if (tab == m_watchedTab.lock() && tab) return;
    m_watchedTab = tab;
    m_tabChanged = tab ? tab->changed.connect([this] { refresh(); }) : Connection();
}

void WorkspaceWindow::refresh()
{
    watchActivePane();
    takeParkedKeyboardToTab();
    // Names in the title show their bidirectional controls, never obey them.
    setWindowTitle(QString::fromStdString(visiblePath(m_model->windowTitle())));
    m_titleButton->setText(literalTitle(windowTitle() + QStringLiteral(" ▾")));
}

void WorkspaceWindow::refreshTitles()
{
    refresh();
    if (TitleBandView *band = m_content->titleBand())
        for (PaneTitleView *slot : band->shownSlots()) slot->refresh();
    if (DetailView *detail = m_content->detail())
        for (const std::shared_ptr<EditorPane> &each : m_model->panes())
            if (EditorColumn *column = detail->column(each->id))
                if (PaneTitleView *strip = column->titleStrip()) strip->refresh();
}

void WorkspaceWindow::installMenuBar(std::unique_ptr<MenuBarView> view)
{
    setMenuBar(view->menuBar());
    m_menuBarView = std::move(view);
}

void WorkspaceWindow::bringToFront()
{
    if (isMinimized()) showNormal();
    if (!isVisible()) show();
    // A question over the window (the workspace trust, an alert) comes up
    // with it and keeps the keyboard: the window itself would take keys it
    // cannot answer while the question hid behind it.
    bringWindowForward(this);
}

void WorkspaceWindow::noteFrame()
{
    if (!isVisible() || m_closed) return;
    m_model->persistence().noteWindowFrameChanged(toRect(geometry()));
}

void WorkspaceWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    noteFrame();
}

void WorkspaceWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    noteFrame();
}

void WorkspaceWindow::applyCanvas()
{
    // The window's background is the editor canvas of the desktop's light
    // or dark scheme, so nothing else shows while panes are laid out.
    // A window with a palette of its own no longer takes the application's
    // changes by itself, so each change starts from the application's
    // palette again: the whole window follows Light and Dark, not only its
    // background.
    const QPalette application = QApplication::palette(this);
    const bool dark = application.color(QPalette::Window).lightness() < 128;
    QPalette colours = application;
    colours.setColor(QPalette::Window, EditorPalette::background(dark));
    setPalette(colours);
}

bool WorkspaceWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) applyCanvas();
    // A key or a click in the window is the user's: what the keyboard was
    // parked on is theirs from then on.
    if (m_keyboardParked && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress))
        if (auto *widget = asWidget(watched); widget && widget->window() == this) m_keyboardParked = nullptr;
    // Tab and Shift+Tab walk the whole window's focus chain, across panes.
    // The focus the chain hands on as a view hides comes with a Tab's reason
    // too, and must not move the active pane: only the focus that a press
    // of the key itself moves does.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        auto *widget = asWidget(watched);
        if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && widget && widget->window() == this && !m_tabKeyPressed) {
            m_tabKeyPressed = true;
            QTimer::singleShot(0, this, [this] { m_tabKeyPressed = false; });
        }
    }
    if (event->type() == QEvent::FocusIn && m_tabKeyPressed) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (auto *widget = asWidget(watched);
            widget && widget->window() == this && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
            keyboardTabbedTo(widget);
    }
    return QMainWindow::eventFilter(watched, event);
}

void WorkspaceWindow::keyboardTabbedTo(QWidget *holder)
{
    // As a click into a pane does, so that the window's commands act where
    // the keys are.
    for (const std::shared_ptr<EditorPane> &each : m_model->panes()) {
        EditorColumn *column = m_content->detail() ? m_content->detail()->column(each->id) : nullptr;
        if (!column || (column != holder && !column->isAncestorOf(holder))) continue;
        if (m_model->activePane() != each) m_model->activatePane(each);
        return;
    }
}

void WorkspaceWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized()) m_content->windowRevealed();
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) m_keysLostAt = std::chrono::steady_clock::now();
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        m_content->reloadSettings();
        m_delegate.windowActivated(*this);
        // A window that comes to the front holding no keyboard (one opened
        // behind a question, or never clicked) gives it to its active tab,
        // or, on a folder with no tab open, to the sidebar's list, unless
        // the click that activated it put the keyboard somewhere.
        if (!focusWidget()) QTimer::singleShot(0, this, [this] { giveKeyboardIfNone(); });
    }
}

bool WorkspaceWindow::event(QEvent *event)
{
    // The window's native window is made again when a live web page first
    // shows in it (the page needs a surface the old one cannot give). X hands
    // the keyboard of the window gone to the root window, and with no window
    // manager to give it back the keys went nowhere: the window that lost
    // them just now, to this, takes them again once the new one is up, for
    // the tab whose page made it so.
    if (event->type() == QEvent::WinIdChange && !QApplication::activeWindow() &&
        std::chrono::steady_clock::now() - m_keysLostAt < std::chrono::seconds(2))
        for (int delay : {0, 100, 500})
            QTimer::singleShot(delay, this, [this] {
                if (QApplication::activeWindow() || !isVisible() || m_closed) return;
                bringToFront();
                if (auto pane = m_model->activePane()) pane->focusActiveTab();
            });
    return QMainWindow::event(event);
}

void WorkspaceWindow::giveKeyboardIfNone()
{
    if (!isActiveWindow() || focusWidget()) return;
    auto pane = m_model->activePane();
    const bool holdsTab = pane && pane->activeTab();
    if (!holdsTab && m_content->sidebar() && m_content->sidebar()->focusShownMode()) {
        m_keyboardParked = QApplication::focusWidget();
        return;
    }
    if (pane) pane->focusActiveTab();
}

void WorkspaceWindow::takeParkedKeyboardToTab()
{
    if (!m_keyboardParked) return;
    QTimer::singleShot(0, this, [this] {
        auto pane = m_model->activePane();
        if (!m_keyboardParked || !pane || !pane->activeTab()) return;
        const bool stillThere = m_keyboardParked == QApplication::focusWidget() && isActiveWindow();
        m_keyboardParked = nullptr;
        if (stillThere) pane->focusActiveTab();
    });
}

void WorkspaceWindow::keyboardLeft(QWidget *holder)
{
    // The widget that held the keyboard went away with what it showed (a
    // closed tab's editor, the pane of its last tab) and left nothing
    // holding it: once the change is over, the keyboard goes where a window
    // coming to the front puts it. A widget that only gave the keyboard up
    // (Escape in the commit message) is still there, and keeps it nowhere.
    if (!holder || !isAncestorOf(holder)) return;
    QTimer::singleShot(0, this, [this, holder = QPointer<QWidget>(holder)] {
        if (holder) return;
        // Only to what takes it at once, a document's editor or the list: a
        // chat, a terminal, a diff or a preview coming up takes it when it
        // is ready, and the keyboard is not taken from where it went meanwhile.
        const auto pane = m_model->activePane();
        const auto tab = pane ? pane->activeTab() : nullptr;
        if (tab && (tab->kind != TabKind::Document || pane->previewKind(*tab) != 2)) return;
        giveKeyboardIfNone();
    });
}

void WorkspaceWindow::closeEvent(QCloseEvent *event)
{
    const bool unguarded = m_delegate.terminated() || m_delegate.router().isTerminating() || m_delegate.restartWasRequested();
    if (!m_confirmed && !unguarded) {
        if (const auto working = m_delegate.workingChats(*m_model); !working.empty()) {
            event->ignore();
            // The last window's close is the application's quit: the keeper
            // may hold the work for a while, and the alert says so.
            const bool quits = m_delegate.closingQuits(*this);
            const WorkingChatsAlert text =
                workingChatsAlert(m_delegate.workingChatNames(working), quits, quits ? m_delegate.heldSecondsOnQuit() : 0);
            const WorkingChatsBox asked = makeWorkingChatsBox(text, this);
            QMessageBox *alert = asked.box;
            QPushButton *confirm = asked.confirm;
            QPointer<WorkspaceWindow> self(this);
            connect(alert, &QMessageBox::finished, this, [self, alert, confirm] {
                if (!self || alert->clickedButton() != confirm) return;
                self->m_confirmed = true;
                self->close();
            });
            alert->open();
            return;
        }
    }
    // The last window's close is the quit: a session that cannot be
    // written is asked about first, as the quit asks.
    if (!m_quitConfirmed && !unguarded && m_delegate.closingQuits(*this))
        if (const std::optional<std::string> unsaved = m_delegate.saveSessionForQuit()) {
            event->ignore();
            const UnsavedSessionAlert alert = makeUnsavedSessionAlert(*unsaved, this);
            QPointer<WorkspaceWindow> self(this);
            connect(alert.box, &QMessageBox::finished, this, [self, box = alert.box, quitAnyway = alert.quitAnyway] {
                if (!self) return;
                if (box->clickedButton() != quitAnyway) {
                    self->m_confirmed = false; // kept open: a later close asks again
                    return;
                }
                self->m_quitConfirmed = true;
                self->close();
            });
            alert.box->open();
            return;
        }
    if (!m_delegate.terminated() && !m_delegate.router().isTerminating() && !m_model->persistence().requestClose()) {
        // A window without a folder whose tabs hold unsaved text.
        const auto answer = QMessageBox::warning(this, QStringLiteral("Close this window?"),
                                                 QStringLiteral("Its untitled documents hold unsaved text."),
                                                 QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
        if (!m_model->persistence().answerUntitledClose(answer == QMessageBox::Discard)) {
            event->ignore();
            return;
        }
    }
    m_closed = true;
    event->accept();
    // No headless run outlives its window: their process groups end now.
    m_model->tools().headlessRunner().stopAll();
    m_content->teardown();
    m_openFiles.closeAll();
    m_delegate.windowClosed(*this);
}

} // namespace tamb::shell
