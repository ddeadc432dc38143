#include "shell/WindowWiring.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QPalette>
#include <QString>
#include <QUrl>

#include "assistant/chat/AssistantHub.h"
#include "editor/diff/LineChangeRuns.h"
#include "editor/model/EditorTab.h"
#include "editor/host/EditorBlameColumn.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "language/FormatState.h"
#include "language/FormatterRegistry.h"
#include "shell/WindowChats.h"
#include "shell/WindowLanguageServers.h"
#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "window/root/EditorColumnSettings.h"
#include "workspace/AppModel.h"

namespace tamb {

namespace {

std::shared_ptr<TerminalTabSession> makeTerminal(const TerminalSessionRequest &request)
{
    auto session = TerminalSession::create(request.id);
    session->setStartCWD(request.workingDirectory);
    session->setWorkspaceRootPath(request.workspaceRoot);
    if (request.restored) {
        // The shell the keeper still holds for this tab is taken back now,
        // before the view shows; its title follows.
        const bool reattached = session->reattachIfHeld(request.columns, request.rows);
        session->restoreTitle(request.title, reattached);
    }
    return makeTerminalTabSession(std::move(session));
}

} // namespace

FormatState &applicationFormatter()
{
    // Lives for the whole process: no window outlives it, and nothing runs
    // its destructor while a late completion could still arrive at exit.
    static FormatState *formatter = [] {
        auto *made = new FormatState(&mainQueue());
        made->tools = FormatterRegistry::builtIn();
        return made;
    }();
    return *formatter;
}

void installTerminalShellIntegration()
{
    ClaudeTerminalIntegration::install();
    TerminalSession::setIntegrationProvider([](const std::string &shellName) {
        return ClaudeTerminalIntegration::shellEnvironment(shellName).environment;
    });
}

void wireWindowModel(const std::shared_ptr<AppModel> &model, DefaultsStore *defaults)
{
    model->chats = std::make_shared<WindowChats>(model, std::make_shared<AssistantHub>(), defaults);
    model->hooks.forkAssistantTab = [weak = std::weak_ptr<AppModel>(model)](const std::shared_ptr<EditorTab> &chatTab,
                                                                             const std::shared_ptr<EditorPane> &pane) -> std::shared_ptr<EditorTab> {
        auto owner = weak.lock();
        auto *chats = owner ? dynamic_cast<WindowChats *>(owner->chats.get()) : nullptr;
        if (!chats || !chatTab || !chatTab->assistantState) return nullptr;
        return owner->openAssistantChat(chats->forkOf(*chatTab->assistantState), pane, true);
    };
    model->makeTerminalSession = makeTerminal;
    model->hooks.lineChangeRuns = [](std::string_view baseline, std::string_view text) {
        return lineChangeRuns(baseline, text);
    };
    // The window's own palette follows the desktop's; a dark window
    // background is the dark appearance.
    model->hooks.appearanceIsDark = [] {
        return QGuiApplication::palette().color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
    };
    model->hooks.openExternalURL = [](const std::string &url) {
        const QUrl target(QString::fromStdString(url));
        // Only web addresses leave for the browser; a terminal's text can
        // name anything.
        if (target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(target);
    };
    // The file tree's Cut, Copy and Copy Path go to the desktop clipboard
    // too; a paste takes local files from it when the tree's own clipboard
    // is empty.
    model->hooks.writePasteboardFile = [](const std::string &path) {
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        if (auto *clipboard = QGuiApplication::clipboard()) clipboard->setMimeData(data);
        else delete data;
    };
    model->hooks.writePasteboardText = [](const std::string &text) {
        if (auto *clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
    };
    // The desktop's file manager shows the item selected; without one on
    // the session bus, the item's folder opens.
    model->hooks.showInFileManager = [](const std::string &path) {
        const QString item = QString::fromStdString(path);
        const QString uri = QUrl::fromLocalFile(item).toString();
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("ShowItems"));
        call << QStringList{uri} << QString();
        const auto openFolder = [item] {
            const QFileInfo info(item);
            QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? item : info.absolutePath()));
        };
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            openFolder();
            return;
        }
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openFolder](QDBusPendingCallWatcher *done) {
            if (QDBusPendingReply<>(*done).isError()) openFolder();
            done->deleteLater();
        });
    };
    model->hooks.pasteboardFiles = [] {
        std::vector<std::string> files;
        auto *clipboard = QGuiApplication::clipboard();
        const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
        if (!data || !data->hasUrls()) return files;
        for (const QUrl &url : data->urls())
            if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
        return files;
    };
    // Every reason a diff tab may show something new (opening it, a save,
    // a change on disk, a git operation) reloads it through the model.
    std::weak_ptr<AppModel> weak = model;
    model->hooks.loadDiff = [weak](const std::shared_ptr<EditorTab> &tab) {
        if (auto strong = weak.lock()) strong->loadDiff(tab);
    };
    installLanguageServers(model);
    model->startMCPServer();
}

} // namespace tamb
