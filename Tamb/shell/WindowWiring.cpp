#include "shell/WindowWiring.h"

#include "preview/web/module/WebPreviewModule.h"

#include <QApplication>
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
#include <QTimer>
#include <QUrl>

#include "assistant/chat/AssistantHub.h"
#include "editor/diff/LineChangeRuns.h"
#include "editor/model/EditorTab.h"
#include "editor/host/EditorBlameColumn.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlightView.h"
#include "editor/host/NativeEditorView.h"
#include "editor/host/PaneTextWriter.h"
#include "editor/view/EditorTextView.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/Utf8.h"
#include "shell/WindowFormatting.h"
#include "shell/WindowAgentTrust.h"
#include "shell/WindowGitTrust.h"
#include "shell/WindowChats.h"
#include "shell/WindowLanguageServers.h"
#include "shell/WorkspaceWindow.h"
#include "syntax/HighlighterLimits.h"
#include "syntax/PrefixParses.h"
#include "syntax/TextSource.h"
#include "syntax/TreeSitterHighlighter.h"
#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "terminal/view/TerminalContainerView.h"
#include "window/view/panes/EditorSplitDrop.h"
#include "window/view/panes/SplitZoneDrop.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "workspace/EditorColumnSettings.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <atomic>
#include <filesystem>
#include <vector>

namespace tamb {

namespace {

std::shared_ptr<TerminalTabSession> makeTerminal(const TerminalSessionRequest &request, const std::weak_ptr<AppModel> &model)
{
    auto session = TerminalSession::create(request.id);
    // What its programs ask of the user (the bell, a notification) reaches
    // them from the start, before any view shows the tab and while none does:
    // a held shell taken back below may speak at once.
    TerminalContainerView::forwardAlerts(session, model);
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

// The detached highlighters parsing restored background tabs, kept until
// their parse is in.
using WarmingHighlighters = std::vector<std::unique_ptr<syntax::TreeSitterHighlighter>>;

std::atomic<int> decodesOnMain{0};
std::atomic<int> decodesOffMain{0};

void warmBackgroundTab(const std::shared_ptr<WarmingHighlighters> &warming, const std::shared_ptr<EditorTab> &tab)
{
    if (!tab || tab->text.empty()) return;
    constexpr int64_t longest = syntax::TreeSitterHighlighter::maxColouredLength;
    // The worker reads the tab's bytes as they are shared, or writes a held
    // text out itself: the main thread copies and decodes nothing. A UTF-8
    // byte makes at most one UTF-16 unit, so a text too long to colour is
    // not decoded only to find that out.
    std::shared_ptr<const std::string> bytes;
    std::function<std::string()> writeOut;
    if (const std::shared_ptr<const HeldText> &held = tab->text.held()) {
        if (int64_t(held->units()) > longest) return;
        writeOut = held->writer();
    } else {
        bytes = tab->text.shared();
        if (bytes->size() > 3 * uint64_t(longest)) return;
    }
    std::optional<std::filesystem::path> url;
    if (tab->url) url = std::filesystem::path(*tab->url);
    // The version stamps the text parsed: the pane takes it with the text,
    // so the first showing trusts the parse without hashing the text, and
    // an edit in between leaves it unused.
    const uint64_t version = tab->textVersion;
    std::weak_ptr<WarmingHighlighters> weakWarming = warming;
    std::weak_ptr<EditorTab> weakTab = tab;
    // After the work someone waits on (the document in front's parse):
    // the decode and the compilations below take a worker for a while.
    computeQueue().asyncAtLowPriority([bytes, writeOut, url, version, weakWarming, weakTab] {
        auto text = std::make_shared<std::u16string>(bytes ? utf16FromUtf8(*bytes) : utf16FromUtf8(writeOut()));
        ++(isMainThread() ? decodesOnMain : decodesOffMain);
        if (int64_t(text->size()) > longest) return;
        // The highlighter made on the main thread below compiles its
        // language's queries as it is made, and the tab's first band takes
        // a copy of them: both are compiled here (or waited for, when the
        // restore's own compilations have them under way), never there.
        if (url) syntax::TreeSitterHighlighter::compileQueriesForFile(*url);
        mainQueue().async([text, url, version, weakWarming, weakTab] {
            auto warmers = weakWarming.lock();
            auto waiting = weakTab.lock();
            if (!warmers || !waiting || waiting->textVersion != version || waiting->cachedParse) return;
            // No view shows the text: the parse alone is wanted, kept in
            // the tab for its first showing.
            auto highlighter = std::make_unique<syntax::TreeSitterHighlighter>(std::weak_ptr<syntax::HighlightView>(), url, false, std::nullopt);
            syntax::TreeSitterHighlighter *parsing = highlighter.get();
            warmers->push_back(std::move(highlighter));
            parsing->prepare(std::move(*text), url, false, std::nullopt, 0, std::nullopt, [weakWarming, weakTab, parsing, version] {
                auto still = weakWarming.lock();
                if (!still) return;
                if (auto shown = weakTab.lock(); shown && shown->textVersion == version && !shown->cachedParse)
                    if (auto parse = parsing->cachedParse(version))
                        shown->cachedParse = std::make_shared<const syntax::CachedParse>(std::move(*parse));
                // The highlighter is inside its own completion: it goes on
                // the next turn of the main queue.
                mainQueue().async([weakWarming, parsing] {
                    if (auto warmers = weakWarming.lock())
                        std::erase_if(*warmers, [parsing](const auto &each) { return each.get() == parsing; });
                });
            });
        });
    });
}

// The warm-up of a restored window's tabs behind its front document (their
// languages' query compilations, their decodes and parses) waits until the
// front document's text has painted: it would otherwise take the
// processors that text's first frame waits for, from the restore's read
// to that frame. A front tab with no text to show lets it go once the tabs
// are made, and a front editor that never paints (a window kept hidden)
// after a while.
class AfterFrontTextPaints final : public QObject {
public:
    explicit AfterFrontTextPaints(std::weak_ptr<AppModel> model) : m_model(std::move(model)) {}

    // Runs `work` now, or once the front text has painted.
    void run(std::function<void()> work)
    {
        if (m_open) {
            work();
            return;
        }
        m_waiting.push_back(std::move(work));
        if (m_watching) return;
        m_watching = true;
        qApp->installEventFilter(this);
        QTimer::singleShot(longestWait, this, [this] { open(); });
    }

    // The restored tabs are made: one in front that shows no text has no
    // paint to wait for.
    void tabsMade()
    {
        std::shared_ptr<AppModel> model = m_model.lock();
        std::shared_ptr<EditorPane> pane = model ? model->activeDocumentPane() : nullptr;
        std::shared_ptr<EditorTab> front = pane ? pane->activeTab() : nullptr;
        if (!front || front->kind != TabKind::Document || front->isBinary || front->text.empty()) open();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // What waits runs after the paint under way and the frames already
        // asked for.
        if (event->type() == QEvent::Paint && !m_open && paintsFrontText(watched))
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority);
        return false;
    }

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() == QEvent::User) open();
    }

private:
    static constexpr int longestWait = 2000; // milliseconds

    void open()
    {
        if (m_open) return;
        m_open = true;
        qApp->removeEventFilter(this);
        std::vector<std::function<void()>> waiting = std::move(m_waiting);
        for (const std::function<void()> &work : waiting) work();
    }

    // Whether `watched` is the text view of the window's front editor
    // showing its pane's document.
    bool paintsFrontText(QObject *watched) const
    {
        auto *painted = qobject_cast<QWidget *>(watched);
        auto *window = painted ? dynamic_cast<shell::WorkspaceWindow *>(painted->window()) : nullptr;
        std::shared_ptr<AppModel> model = m_model.lock();
        if (!window || !model || window->model() != model) return false;
        const std::shared_ptr<EditorPane> pane = model->activeDocumentPane();
        auto *content = pane ? dynamic_cast<ContentView *>(window->centralWidget()) : nullptr;
        EditorColumn *column = content ? content->detail()->column(pane->id) : nullptr;
        auto *editor = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
        if (!editor || !editor->textView() || !editor->coordinator().showsPaneDocument()) return false;
        // (Before the text is in, the view draws its empty storage.)
        const wordloom::TextStorage *storage = editor->textView()->textStorage();
        return (painted == editor->textView() || editor->textView()->isAncestorOf(painted)) && storage && storage->length() > 0;
    }

    std::weak_ptr<AppModel> m_model;
    std::vector<std::function<void()>> m_waiting;
    bool m_open = false;
    bool m_watching = false;
};

} // namespace

void wireWindowEditing(const std::shared_ptr<AppModel> &model)
{
    // A divider drag keeps text views that neither wrap nor change height
    // from typesetting every visible line again on each step.
    model->hooks.panesResizingMirror = [](bool resizing) { wordloom::TextLayoutManager::suppressResizeForceLayout = resizing; };
    // The queries of a file's language compile while the file is read.
    auto afterFrontText = std::make_shared<AfterFrontTextPaints>(model);
    model->hooks.prewarmGrammars = [afterFrontText](const std::string &path, bool shown) {
        if (shown) syntax::TreeSitterHighlighter::prewarm({std::filesystem::path(path)}, true);
        else afterFrontText->run([path] { syntax::TreeSitterHighlighter::prewarm({std::filesystem::path(path)}, false); });
    };
    // A long file in front is read as the storage its editor will show, and
    // the prefix its first screen is coloured from parsed, on the worker
    // that read it from disk.
    model->hooks.parseShownPrefixAhead = [](const std::string &url, const std::shared_ptr<const std::string> &text,
                                            int64_t focusOffset) -> std::function<void()> {
        // A UTF-8 byte makes at most one UTF-16 unit.
        if (int64_t(text->size()) <= syntax::kMaxSyncParseLength) return {};
        auto source = std::make_shared<const editor::SnapshotTextSource>(storageSharingUtf8(text)->snapshot());
        return syntax::PrefixParses::parseAhead(std::filesystem::path(url), std::move(source), focusOffset,
                                                syntax::TreeSitterHighlighter::defaultProvisionalParseBudget);
    };
    // A tab dragged with Shift, Alt or Control held is copied where its
    // kind allows.
    model->hooks.copyModifierHeld = [] { return copyModifierKeysHeld(); };
    // Files, tabs and sidebar rows dragged over a pane's text or diff view
    // land through the pane's split zones.
    installPaneDropHooks(model);
    auto warming = std::make_shared<WarmingHighlighters>();
    model->hooks.prewarmBackgroundTab = [warming, afterFrontText](const std::shared_ptr<EditorTab> &tab) {
        afterFrontText->tabsMade();
        afterFrontText->run([warming, weakTab = std::weak_ptr<EditorTab>(tab)] {
            if (std::shared_ptr<EditorTab> tab = weakTab.lock()) warmBackgroundTab(warming, tab);
        });
    };
}

void installTerminalShellIntegration()
{
    ClaudeTerminalIntegration::install();
    TerminalSession::setIntegrationProvider([](const std::string &shellName) {
        ClaudeTerminalIntegration::ShellEnvironment shell = ClaudeTerminalIntegration::shellEnvironment(shellName);
        return TerminalSession::ShellIntegration{std::move(shell.arguments), std::move(shell.environment)};
    });
}

BackgroundTabDecodes backgroundTabDecodes()
{
    return {decodesOnMain.load(), decodesOffMain.load()};
}

bool desktopOpensAddress(const std::string &url)
{
    // Only web and mail addresses leave for the desktop; a chat's reply or a
    // terminal's text can name anything, and a scheme handler would run it.
    const QString scheme = QUrl(QString::fromStdString(url)).scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) return true;
    // The address itself may carry a secret: only its scheme is logged.
    Log::app().info("refused to open an address with the scheme \"" + scheme.toStdString() + "\"");
    return false;
}

void wireWindowModel(const std::shared_ptr<AppModel> &model, DefaultsStore *defaults)
{
    model->chats = std::make_shared<WindowChats>(model, std::make_shared<AssistantHub>(), defaults);
    model->hooks.forkAssistantTab = [weak = std::weak_ptr<AppModel>(model)](const std::shared_ptr<EditorTab> &chatTab,
                                                                             const std::shared_ptr<EditorPane> &pane) -> std::shared_ptr<EditorTab> {
        auto owner = weak.lock();
        auto *chats = owner ? dynamic_cast<WindowChats *>(owner->chats.get()) : nullptr;
        if (!chats || !chatTab || !chatTab->assistantState) return nullptr;
        return owner->chatTabs().openAssistantChat(chats->forkOf(*chatTab->assistantState), pane, true);
    };
    model->makeTerminalSession = [weak = std::weak_ptr<AppModel>(model)](const TerminalSessionRequest &request) {
        return makeTerminal(request, weak);
    };
    model->hooks.lineChangeRuns = [](std::string_view baseline, std::string_view text) {
        return lineChangeRuns(baseline, text);
    };
    // The window's own palette follows the desktop's; a dark window
    // background is the dark appearance.
    model->hooks.appearanceIsDark = [] {
        return QGuiApplication::palette().color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
    };
    model->hooks.openExternalURL = [](const std::string &url) {
        if (desktopOpensAddress(url)) QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
    // A live web preview says whether a file its page read has changed
    // (none has before the web preview is loaded).
    model->hooks.webPreviewFilesChanged = [](const EditorTab &tab, const std::set<std::string> *directories) {
        WebPreviewFactory *web = web_preview_module::loadedFactory();
        return web && web->filesChanged(tab, directories);
    };
    model->hooks.webPreviewRestamp = [](const EditorTab &tab, const std::string &path) {
        WebPreviewFactory *web = web_preview_module::loadedFactory();
        return web && web->restamp(tab, path);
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
        if (auto strong = weak.lock()) strong->diffFiles().loadDiff(tab);
    };
    const std::shared_ptr<LSPState> servers = installLanguageServers(model);
    wireWindowFormatting(model, servers);
    wireWindowGitTrust(model, servers);
    wireWindowAgentTrust(model, servers);
    model->tools().startMCPServer();
}

} // namespace tamb
