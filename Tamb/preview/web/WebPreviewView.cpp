#include "preview/web/WebPreviewView.h"

#include "preview/web/WebPreviewBridge.h"

#include "preview/PreviewWorkspace.h"
#include "preview/PreviewedDocument.h"
#include "preview/WebPreviewScripts.h"

#include "foundation/ask/SelectionAskContext.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "editor/view/PaneDropZones.h"
#include "foundation/Clock.h"
#include "foundation/view/ObjectKinds.h"
#include "foundation/view/PlainText.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWebEngineCore/QWebEngineFileSystemAccessRequest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineRegisterProtocolHandlerRequest>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineCore/QWebEngineScriptCollection>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QLabel>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <tuple>

namespace tamb {

namespace Policy = WebPreviewPolicy;
namespace Scripts = WebPreviewScripts;

namespace {

double now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000; }

// The documents on show and the folder each may read, by canonical path.
std::map<std::string, std::pair<std::string, int>> &readFolders()
{
    static std::map<std::string, std::pair<std::string, int>> folders;
    return folders;
}

std::vector<std::string> &refused()
{
    static std::vector<std::string> list;
    return list;
}

std::map<const EditorTab *, QPointer<WebPreviewView>> &liveViews()
{
    static std::map<const EditorTab *, QPointer<WebPreviewView>> views;
    return views;
}

// Every local load of every preview: allowed for the page's own document
// and for regular files inside its folder (links resolved), refused
// otherwise, and for a page that is not a preview's.
class FileGuard final : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (!url.isLocalFile()) {
            // The page is the folder's own code, and what it reads it could
            // send: no address of any scheme (web, socket, anything else) is
            // reached from it. An address a click asks for leaves through
            // the view's question, never as the page's own request.
            const QString scheme = url.scheme().toLower();
            if (scheme != QLatin1String("data") && scheme != QLatin1String("blob") && scheme != QLatin1String("about")) info.block(true);
            return;
        }
        const std::string path = url.toLocalFile().toStdString();
        const QUrl first = info.firstPartyUrl();
        const std::optional<std::string> document = first.isLocalFile() ? Policy::canonicalPath(first.toLocalFile().toStdString()) : std::nullopt;
        const auto found = document ? readFolders().find(*document) : readFolders().end();
        bool allowed = false;
        // The maps are the main thread's; a call from elsewhere reads nothing.
        if (QThread::currentThread() == qApp->thread() && found != readFolders().end())
            allowed = Policy::canonicalPath(path) == document || Policy::mayRead(path, found->second.first);
        if (allowed) {
            // What the page reads is what reloads it when it changes.
            for (const auto &[tab, view] : liveViews())
                if (view) view->noteRead(*document, path);
            return;
        }
        info.block(true);
        // A file the page names that is not there yet reloads it when made.
        if (found != readFolders().end() && QThread::currentThread() == qApp->thread())
            for (const auto &[tab, view] : liveViews())
                if (view) view->noteMissing(*document, path, found->second.first);
        refused().push_back(path);
        if (refused().size() > 200) refused().erase(refused().begin());
    }
};

// A loopback port bound and never listened on, for as long as the process
// runs: a connection to it is refused.
std::optional<uint16_t> refusingPort()
{
    static const std::optional<uint16_t> port = []() -> std::optional<uint16_t> {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        return ntohs(address.sin_port);
    }();
    return port;
}

// The one profile of every preview: off the record (nothing reaches the
// disk), its local reads guarded.
QWebEngineProfile &previewProfile()
{
    static QWebEngineProfile *profile = [] {
        // WebRTC's sockets and WebTransport's go past every request check:
        // the engine is told before it starts (its flags are read once, by
        // the first profile) to give WebTransport no page and WebRTC no UDP.
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        std::vector<QByteArray> wanted{"--force-webrtc-ip-handling-policy=disable_non_proxied_udp", "--disable-blink-features=WebTransport"};
        // WebRTC then speaks TCP only through the engine's proxy, and that
        // is a port this process holds bound and never listens on: every
        // such connection is refused here, and no other program can take
        // the port. (Nothing else of the engine's reaches a proxy: every
        // request of a page is refused before it leaves.)
        if (const std::optional<uint16_t> refusing = refusingPort()) {
            wanted.push_back("--proxy-server=http://127.0.0.1:" + QByteArray::number(*refusing));
            // The loopback too, which the engine would reach past a proxy.
            wanted.push_back("--proxy-bypass-list=<-loopback>");
        }
        for (const QByteArray &flag : wanted)
            if (!flags.contains(flag)) flags += (flags.isEmpty() ? "" : " ") + flag;
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        auto *made = new QWebEngineProfile(qApp);
        made->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        made->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        made->setUrlRequestInterceptor(new FileGuard);
        QWebEngineSettings *settings = made->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
        settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
        return made;
    }();
    return *profile;
}

// The engine's colour of a computed style or theme: "#rrggbb" or an rgb()
// text; none for anything not opaque.
std::optional<RGBColor> themeColour(const std::string &text)
{
    if (text.size() == 7 && text[0] == '#') {
        const QColor colour(QString::fromStdString(text));
        if (colour.isValid()) return RGBColor{colour.redF(), colour.greenF(), colour.blueF(), 1};
        return std::nullopt;
    }
    return Policy::cssColor(text);
}

RGBColor textBackground()
{
    const QColor base = QApplication::palette().color(QPalette::Base);
    return RGBColor{base.redF(), base.greenF(), base.blueF(), 1};
}

QColor qColour(const RGBColor &colour) { return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue)); }

QWebEngineScript makeScript(const QString &name, const std::string &source, QWebEngineScript::InjectionPoint point)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(QString::fromStdString(source));
    script.setInjectionPoint(point);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

// The web channel's own client, read once.
const std::string &channelClient()
{
    static const std::string text = [] {
        QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        return client.open(QIODevice::ReadOnly) ? client.readAll().toStdString() : std::string();
    }();
    return text;
}

// The engine's page view: its menu offers a new tab where the engine says
// a new window (such links open in an editor tab), and a choice in it
// counts as a gesture in the preview.
class PreviewWebView final : public QWebEngineView {
public:
    PreviewWebView(WebPreviewView *preview) : QWebEngineView(preview), m_preview(preview) {}

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu *menu = createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setObjectName(QStringLiteral("webPreviewMenu"));
        const QList<QAction *> actions = menu->actions();
        const bool offersTab = std::any_of(actions.begin(), actions.end(), [](const QAction *action) {
            return action->text().contains(QLatin1String("in new tab"), Qt::CaseInsensitive);
        });
        for (QAction *action : actions) {
            QString title = action->text();
            if (!title.contains(QLatin1String("in new window"), Qt::CaseInsensitive)) continue;
            // One item opens the link in a new tab.
            if (offersTab) {
                menu->removeAction(action);
                continue;
            }
            title.replace(QLatin1String("New Window"), QLatin1String("New Tab"), Qt::CaseSensitive);
            title.replace(QLatin1String("new window"), QLatin1String("new tab"), Qt::CaseInsensitive);
            action->setText(title);
        }
        QPointer<WebPreviewView> preview = m_preview;
        connect(menu, &QMenu::triggered, menu, [preview] {
            if (preview) preview->noteGesture();
        });
        menu->popup(event->globalPos());
    }

private:
    QPointer<WebPreviewView> m_preview;
};

} // namespace

// The page of a preview: it navigates only within its document; anything
// else is routed (or dropped) by the view, and no window is ever opened.
class WebPreviewPage final : public QWebEnginePage {
public:
    WebPreviewPage(QWebEngineProfile *profile, WebPreviewView *view) : QWebEnginePage(profile, view), m_view(view)
    {
        // Nothing the page asks of the machine is given: no camera,
        // microphone, screen, place, notifications, folders or handlers.
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &origin, Feature feature) { setFeaturePermission(origin, feature, PermissionDeniedByUser); });
        connect(this, &QWebEnginePage::fileSystemAccessRequested, this, [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this, [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (m_view && m_view->isLoadedDocument(url)) return true;
        if (m_view) m_view->routeNavigation(url, QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
        return false;
    }
    QWebEnginePage *createWindow(WebWindowType) override
    {
        // A window the page asks for opens nowhere: its first navigation
        // is routed as a link, and the page goes.
        auto *capture = new Capture(profile(), m_view);
        return capture;
    }

private:
    class Capture final : public QWebEnginePage {
    public:
        Capture(QWebEngineProfile *profile, QPointer<WebPreviewView> view) : QWebEnginePage(profile, view), m_view(std::move(view)) {}

    protected:
        bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
        {
            if (m_view) m_view->routeNavigation(url, true);
            deleteLater();
            return false;
        }

    private:
        QPointer<WebPreviewView> m_view;
    };

    QPointer<WebPreviewView> m_view;
};

bool WebPreviewView::engineAllowed()
{
    if (::geteuid() != 0) return true;
    return qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
}

QString WebPreviewView::rootNotice()
{
    return QStringLiteral("The web preview does not run as root: its engine's sandbox cannot work for root.\n"
                          "Run Tamb as a normal user, or set QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox to run the page unsandboxed.");
}

const std::vector<std::string> &WebPreviewView::refusedReads() { return refused(); }

std::function<void(const QUrl &)> &WebPreviewView::openExternal()
{
    static std::function<void(const QUrl &)> open = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return open;
}

bool WebPreviewView::filesChanged(const EditorTab &tab, const std::set<std::string> *directories)
{
    const auto found = liveViews().find(&tab);
    if (found == liveViews().end() || !found->second) return false;
    return found->second->m_stamps.stale(directories);
}

bool WebPreviewView::restamp(const EditorTab &tab, const std::string &path)
{
    const auto found = liveViews().find(&tab);
    if (found == liveViews().end() || !found->second) return false;
    return found->second->m_stamps.restamp(path);
}

WebPreviewView::WebPreviewView(std::shared_ptr<PreviewWorkspace> model, std::shared_ptr<EditorPane> pane, std::shared_ptr<EditorTab> tab, Settings settings,
                               QWidget *parent)
    : QWidget(parent), m_model(model), m_pane(pane), m_tab(tab), m_settings(settings)
{
    setObjectName(QStringLiteral("webPreview"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, EditorPalette::background(m_settings.dark));
    setPalette(colours);
    if (!engineAllowed()) {
        m_notice = new QLabel(rootNotice(), this);
        m_notice->setObjectName(QStringLiteral("webPreviewNotice"));
        m_notice->setAlignment(Qt::AlignCenter);
        m_notice->setWordWrap(true);
        m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        place();
        return;
    }
    m_reportedTop = m_reportedBottom = textBackground();
    m_web = new PreviewWebView(this);
    m_page = new WebPreviewPage(&previewProfile(), this);
    m_web->setPage(m_page);
    setFocusProxy(m_web);
    // The reports come over a channel of the application's world: the
    // page's own scripts cannot reach it.
    m_bridge = new WebPreviewBridge;
    m_bridge->setParent(this);
    auto *channel = new QWebChannel(m_page);
    channel->registerObject(QStringLiteral("tamb"), m_bridge);
    m_page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    m_bridge->onReady = [this] {
        m_postedReady = true;
        m_pendingScroll.reset();
        m_painted = m_loaded;
        reveal();
    };
    m_bridge->onAssets = [this](const std::vector<std::string> &paths) {
        for (const std::string &path : paths)
            if (const auto tracked = Policy::trackablePath(path, m_folder)) trackFile(*tracked);
    };
    m_bridge->onSelection = [this](const QString &text) { m_selection = text; };
    m_bridge->onBackground = [this](const WebPreviewBridge::Facts &facts) {
        takeBackground({facts.root, facts.body, facts.rootImage, facts.bodyImage, facts.dark}, facts.theme);
    };
    m_bridge->onScroll = [this](double x, double y) {
        if (const auto strong = m_tab.lock()) strong->previewScroll = std::pair<double, double>(x, y);
    };
    // The cover: a sibling over the page in the editor's background.
    m_cover = new QWidget(this);
    m_cover->setObjectName(QStringLiteral("webPreviewCover"));
    m_cover->setAutoFillBackground(true);
    m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyCanvas(EditorPalette::background(m_settings.dark));
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) { loadFinished(ok); });
    // A renderer that died comes back covered, at the tab's place.
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
        m_painted.reset();
        QTimer::singleShot(0, this, [this] { load(std::nullopt); });
    });
    // Presses and keys in the page are the gestures its links need.
    m_web->installEventFilter(this);
    if (tab) {
        liveViews()[tab.get()] = this;
        m_servedReload = tab->webPreviewReload();
        std::weak_ptr<EditorTab> weakTab = tab;
        m_tabChanged = tab->changed.connect([this] { followTab(); });
    }
    place();
    if (const std::optional<std::string> file = documentFile()) load(*file);
    registerPaneHooks();
}

std::optional<std::string> WebPreviewView::documentFile() const { return previewedDocument(m_tab, m_pane); }

void WebPreviewView::followTab()
{
    // The tab's file moved (renamed, saved under another name): the new
    // file loads under the cover, and a reload asked meanwhile is served
    // by that load.
    if (const std::optional<std::string> file = documentFile(); m_page && file && file != m_loaded) {
        if (const auto tab = m_tab.lock()) m_servedReload = tab->webPreviewReload();
        load(*file);
        return;
    }
    serveReload();
}

WebPreviewView::~WebPreviewView()
{
    m_tabChanged.reset();
    if (const auto tab = m_tab.lock()) {
        liveViews().erase(tab.get());
        // The chrome goes back to its own colours.
        tab->setWebPageColors(std::nullopt, std::nullopt, std::nullopt);
    }
    if (const auto pane = m_pane.lock(); pane && !m_tab.expired()) {
        pane->clearFocusActiveContent(m_tab.lock()->id);
        pane->clearSelectionAskSource(m_tab.lock()->id);
    }
    if (m_loaded)
        if (const auto document = Policy::canonicalPath(*m_loaded)) {
            auto found = readFolders().find(*document);
            if (found != readFolders().end() && --found->second.second <= 0) readFolders().erase(found);
        }
    // The view goes before its page (children go in the order they were
    // made), and the page tells this half-gone view nothing more.
    if (m_page) m_page->disconnect(this);
}

QWidget *WebPreviewView::pageWidget() const { return m_web; }

bool WebPreviewView::covered() const { return m_cover && m_cover->isVisible(); }

double WebPreviewView::chromeOver() const
{
    // The inset is the column's chrome, measured from the column's top: a
    // view the column already placed below it keeps only what lies over it.
    return std::max(0.0, m_settings.topInset - (parentWidget() ? y() : 0));
}

void WebPreviewView::place()
{
    const int top = int(chromeOver());
    if (m_notice) m_notice->setGeometry(rect().adjusted(24, top, -24, -int(m_settings.bottomInset)));
    // The page lies below the chrome; the cover hides all of it.
    if (m_web) m_web->setGeometry(QRect(0, top, width(), std::max(0, height() - top)));
    if (m_cover) {
        m_cover->setGeometry(rect());
        m_cover->raise();
    }
}

void WebPreviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

bool WebPreviewView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched->isWindowType()) {
        if (event->type() == QEvent::Expose && m_wantsUncover) {
            QPointer<WebPreviewView> self = this;
            QTimer::singleShot(0, this, [self] {
                if (self && self->m_wantsUncover) self->uncover();
            });
        }
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // Files, tabs and sidebar items dragged over the page are the
        // pane's, as over any of its content: the page lets them pass to it.
        if (const QMimeData *data = static_cast<QDropEvent *>(event)->mimeData(); data && hasPaneDropPayloadFormats(*data)) {
            event->ignore();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
        noteGesture();
        break;
    case QEvent::ChildAdded:
        // The engine's render widget takes the input: watched as it comes
        // (the engine's other objects are not widgets).
        if (QWidget *child = asWidget(static_cast<QChildEvent *>(event)->child())) child->installEventFilter(this);
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void WebPreviewView::noteGesture() { m_gestureAt = now(); }

void WebPreviewView::noteRead(const std::string &document, const std::string &path)
{
    if (m_loaded && Policy::canonicalPath(*m_loaded) == document) trackFile(path);
}

void WebPreviewView::trackFile(const std::string &path)
{
    const std::string canonical = Policy::canonicalPath(path).value_or(path);
    if (m_stamps.tracks(canonical) || !m_stamps.track(canonical)) return;
    // A stylesheet's own references count too, sheet by sheet.
    if (!QFileInfo(QString::fromStdString(canonical)).suffix().compare(QLatin1String("css"), Qt::CaseInsensitive))
        for (const std::string &reference : Policy::cssReferences(canonical))
            if (const auto tracked = Policy::trackablePath(reference, m_folder)) trackFile(*tracked);
}

void WebPreviewView::noteMissing(const std::string &document, const std::string &path, const std::string &folder)
{
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found) return;
    if (!m_loaded || Policy::canonicalPath(*m_loaded) != document) return;
    if (const auto tracked = Policy::trackablePath(path, folder)) trackFile(*tracked);
}

bool WebPreviewView::isLoadedDocument(const QUrl &url) const
{
    if (!url.isLocalFile() || !m_loaded) return false;
    return Policy::canonicalPath(url.toLocalFile().toStdString()) == Policy::canonicalPath(*m_loaded);
}

void WebPreviewView::routeNavigation(const QUrl &url, bool newTab)
{
    // A gesture opens one link, within a second of the click or key.
    const bool gesture = m_gestureAt && now() - *m_gestureAt < 1.0;
    Policy::Navigation navigation{url.scheme().toStdString(), url.isLocalFile() ? url.toLocalFile().toStdString() : std::string(), false, gesture};
    switch (Policy::route(navigation)) {
    case Policy::Route::Stay:
    case Policy::Route::Drop: return;
    case Policy::Route::OpenExternal:
        m_gestureAt.reset();
        askToOpen(url);
        return;
    case Policy::Route::OpenInEditor: {
        m_gestureAt.reset();
        const auto model = m_model.lock();
        if (!model) return;
        // A local file opens in the editor, in its own preview where it has
        // one; beside this one when asked, and always for a picture.
        model->openPageFile(navigation.path,
                            newTab || QImageReader::supportedImageFormats().contains(QFileInfo(QString::fromStdString(navigation.path)).suffix().toLower().toUtf8()));
        return;
    }
    }
}

void WebPreviewView::askToOpen(const QUrl &url)
{
    // The page draws its links as it likes and may change one as it is
    // pressed: the address that would leave is shown whole, encoded as
    // sent, and leaves only when the user says so. One question at a time.
    if (m_openQuestion) return;
    auto *question = new QMessageBox(QMessageBox::Question, QStringLiteral("Open Link"), QString(), QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("webPreviewOpenQuestion"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    setPlainAlertText(question, QStringLiteral("Open this address in the browser?"), url.toString(QUrl::FullyEncoded));
    QPushButton *open = question->addButton(QStringLiteral("Open"), QMessageBox::AcceptRole);
    question->setDefaultButton(question->addButton(QMessageBox::Cancel));
    m_openQuestion = question;
    QPointer<WebPreviewView> self = this;
    connect(question, &QMessageBox::finished, this, [self, question, open, url] {
        if (!self) return;
        const bool accepted = question->clickedButton() == open;
        // The keys go back to the page the question came from.
        if (self->m_web) self->m_web->setFocus(Qt::OtherFocusReason);
        if (accepted) openExternal()(url);
    });
    question->open();
}

std::optional<std::pair<double, double>> WebPreviewView::tabScroll() const
{
    const auto tab = m_tab.lock();
    return tab ? tab->previewScroll : std::nullopt;
}

void WebPreviewView::load(std::optional<std::string> file)
{
    if (!m_page) return;
    if (file && file != m_loaded) {
        // The folder the new document may read, kept while it shows.
        if (m_loaded)
            if (const auto old = Policy::canonicalPath(*m_loaded)) {
                auto found = readFolders().find(*old);
                if (found != readFolders().end() && --found->second.second <= 0) readFolders().erase(found);
            }
        m_loaded = file;
        m_isSVG = QFileInfo(QString::fromStdString(*file)).suffix().toLower() == QLatin1String("svg");
        applyPageBase();
        const auto model = m_model.lock();
        const std::optional<std::string> root = model ? model->previewWorkspaceRoot() : std::nullopt;
        const std::string document = Policy::canonicalPath(*file).value_or(*file);
        m_folder = Policy::canonicalPath(Policy::readAccessFolder(document, root ? Policy::canonicalPath(*root) : std::nullopt))
                       .value_or(Policy::readAccessFolder(document, root));
        auto &entry = readFolders()[document];
        entry.first = m_folder;
        ++entry.second;
        m_stamps.clear();
        m_reportedTop = m_reportedBottom = textBackground();
        m_theme.reset();
    }
    if (!m_loaded) return;
    m_selection.clear();
    trackFile(*m_loaded);
    beginNavigation(tabScroll());
    // Covered while a document not yet painted loads; a reload of the one
    // on screen keeps the old rendering until the new one replaces it.
    if (m_painted != m_loaded) {
        showCover();
        m_showingPage = false;
        pushPageColours();
    }
    m_page->load(QUrl::fromLocalFile(QString::fromStdString(*m_loaded)));
}

void WebPreviewView::beginNavigation(std::optional<std::pair<double, double>> scroll)
{
    m_pendingScroll = scroll;
    m_postedReady = false;
    const int generation = ++m_generation;
    installScripts(scroll ? scroll->first : 0, scroll ? scroll->second : 0);
    // The page shows within 2 s, painted or not.
    QPointer<WebPreviewView> self = this;
    QTimer::singleShot(2000, this, [self, generation] {
        if (self && self->m_generation == generation) self->reveal();
    });
}

void WebPreviewView::installScripts(double x, double y)
{
    // The boot script is made for each navigation, with the place to
    // restore and, for an SVG document, the canvas colour.
    const std::optional<std::string> canvas =
        m_isSVG && m_wantedColour ? std::optional(Policy::canvasHex(RGBColor{m_wantedColour->redF(), m_wantedColour->greenF(), m_wantedColour->blueF(), 1}))
                                  : std::nullopt;
    QWebEngineScriptCollection &scripts = m_page->scripts();
    scripts.clear();
    if (channelClient().empty()) return;
    scripts.insert(makeScript(QStringLiteral("tambChannelClient"), channelClient(), QWebEngineScript::DocumentCreation));
    scripts.insert(makeScript(QStringLiteral("tambChannel"), Scripts::channel(), QWebEngineScript::DocumentCreation));
    scripts.insert(makeScript(QStringLiteral("tambBoot"), Scripts::boot(x, y, canvas), QWebEngineScript::DocumentCreation));
    scripts.insert(makeScript(QStringLiteral("tambAssets"), Scripts::assets(), QWebEngineScript::DocumentCreation));
    scripts.insert(makeScript(QStringLiteral("tambScroll"), Scripts::scroll(), QWebEngineScript::DocumentReady));
    scripts.insert(makeScript(QStringLiteral("tambSelection"), Scripts::selection(), QWebEngineScript::DocumentReady));
    scripts.insert(makeScript(QStringLiteral("tambBackground"), Scripts::background(), QWebEngineScript::DocumentCreation));
}

void WebPreviewView::loadFinished(bool ok)
{
    if (!ok) {
        // A failed load shows whatever the engine shows.
        reveal();
        return;
    }
    // The SVG canvas again, now that the document is there.
    if (m_wantedColour) {
        m_appliedCanvas.reset();
        applyCanvas(*m_wantedColour);
    }
    m_painted = m_loaded;
    if (m_postedReady) return;
    if (const auto scroll = std::exchange(m_pendingScroll, std::nullopt); scroll && (scroll->first != 0 || scroll->second != 0))
        m_page->runJavaScript(QString::fromStdString(Scripts::scrollFallback(scroll->first, scroll->second)), QWebEngineScript::ApplicationWorld);
    postReadyProbe();
}

void WebPreviewView::postReadyProbe()
{
    if (m_postedReady || !m_page) return;
    // A page whose scripts cannot report is shown now: the probe throws
    // when the channel is missing, and a failed evaluation hands back no
    // value (the engine reports no error of its own).
    QPointer<WebPreviewView> self = this;
    const int generation = m_generation;
    m_page->runJavaScript(QString::fromStdString(Scripts::readyProbe()), QWebEngineScript::ApplicationWorld, [self, generation](const QVariant &result) {
        const bool failed = !result.isValid() || result.toInt() != 1;
        if (self && self->m_generation == generation && failed && !self->m_postedReady) self->reveal();
    });
}

void WebPreviewView::reveal()
{
    if (!m_cover || m_cover->isHidden()) return;
    uncover();
    m_showingPage = true;
    pushPageColours();
    update();
}

void WebPreviewView::showCover()
{
    if (!m_cover) return;
    m_wantsUncover = false;
    m_uncovering = false;
    m_cover->show();
    m_cover->raise();
}

void WebPreviewView::uncover()
{
    if (!m_cover || m_cover->isHidden() || m_uncovering) return;
    const QWindow *shown = window()->windowHandle();
    if (isVisible() && shown && shown->isExposed()) {
        // A frame later, so the page's first frame is on screen.
        m_wantsUncover = false;
        m_uncovering = true;
        QPointer<WebPreviewView> self = this;
        QTimer::singleShot(16, this, [self] {
            if (!self || !self->m_uncovering) return;
            self->m_uncovering = false;
            self->m_cover->hide();
        });
        return;
    }
    // Not on screen: down once the window is.
    m_wantsUncover = true;
    if (QWindow *handle = window()->windowHandle()) handle->installEventFilter(this);
}

void WebPreviewView::applyCanvas(const QColor &colour)
{
    if (m_wantedColour != colour) {
        m_wantedColour = colour;
        QPalette colours = palette();
        colours.setColor(QPalette::Window, colour);
        if (m_cover) m_cover->setPalette(colours);
        applyPageBase();
        m_appliedCanvas.reset();
    }
    if (!m_isSVG || m_appliedCanvas || !m_page) return;
    const std::string hex = Policy::canvasHex(RGBColor{colour.redF(), colour.greenF(), colour.blueF(), 1});
    m_appliedCanvas = hex;
    m_page->runJavaScript(QString::fromStdString(Scripts::svgCanvas(hex)), QWebEngineScript::ApplicationWorld);
}

void WebPreviewView::applyPageBase()
{
    // Where a page paints no background it shows white, as in a browser
    // and as its colour report reads, so the band under the chrome meets
    // the page without a seam; an SVG document's canvas is the editor's.
    if (m_page) m_page->setBackgroundColor(m_isSVG && m_wantedColour ? *m_wantedColour : QColor(Qt::white));
}

void WebPreviewView::takeBackground(const Policy::PageFacts &facts, const std::string &theme)
{
    std::tie(m_reportedTop, m_reportedBottom) = Policy::pageBackground(facts);
    m_theme = themeColour(theme);
    pushPageColours();
}

void WebPreviewView::pushPageColours()
{
    update();
    const auto tab = m_tab.lock();
    if (!tab) return;
    if (!m_showingPage) return tab->setWebPageColors(std::nullopt, std::nullopt, std::nullopt);
    tab->setWebPageColors(m_reportedTop, m_reportedBottom, m_theme);
}

void WebPreviewView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // The band under the chrome above the page: the page's top colour
    // while the page shows, so the chrome and the page read as one.
    const double top = chromeOver();
    if (!m_web || top <= 0) return;
    QPainter painter(this);
    const QColor band = m_showingPage ? qColour(m_reportedTop) : m_wantedColour.value_or(palette().color(QPalette::Window));
    painter.fillRect(QRectF(0, 0, width(), top), band);
}

void WebPreviewView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    place();
    update();
}

void WebPreviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A covered page that comes on screen is asked again whether it has
    // painted, once it has loaded (an evaluation a navigation overtakes
    // answers nothing, which is no failure of the page).
    if (m_wantsUncover) return uncover();
    if (covered() && m_loaded && m_painted == m_loaded) postReadyProbe();
}

void WebPreviewView::serveReload()
{
    const auto tab = m_tab.lock();
    if (!tab || !m_page || tab->webPreviewReload() == m_servedReload) return;
    m_servedReload = tab->webPreviewReload();
    if (tab->webPreviewReloadIsHard()) {
        // The caches go first; the page comes back at its place.
        previewProfile().clearHttpCache();
        load(std::nullopt);
        return;
    }
    if (m_page->url().isEmpty()) return load(std::nullopt);
    // Softly: the old rendering stays until the new one replaces it.
    beginNavigation(tab->previewScroll);
    m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void WebPreviewView::refresh(Settings settings)
{
    m_settings = settings;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, EditorPalette::background(m_settings.dark));
    setPalette(colours);
    // A new colour scheme recolours the cover and an SVG canvas; the page
    // is not loaded again.
    applyCanvas(EditorPalette::background(m_settings.dark));
    place();
    update();
    followTab();
}

void WebPreviewView::registerPaneHooks()
{
    const auto pane = m_pane.lock();
    const auto tab = m_tab.lock();
    if (!pane || !tab || !m_web) return;
    QPointer<QWebEngineView> web = m_web;
    QPointer<WebPreviewView> self = this;
    // The keys go to the page on the next turn of the event loop, once
    // whatever asked has finished; a page gone or off screen by then takes
    // nothing. Two requests before then focus it once.
    pane->registerFocusActiveContent(tab->id, [web] {
        if (!web) return;
        QTimer::singleShot(0, web, [web] {
            if (web && web->isVisible() && !web->hasFocus()) web->setFocus(Qt::OtherFocusReason);
        });
    });
    // What "Ask Assistant" quotes: the page's selection, capped, with the
    // file's path (workspace-relative inside the workspace).
    std::weak_ptr<PreviewWorkspace> weakModel = m_model;
    std::weak_ptr<EditorTab> weakTab = m_tab;
    pane->registerSelectionAskSource(tab->id, [web, self, weakModel, weakTab]() -> std::optional<SelectionAskContext> {
        const auto model = weakModel.lock();
        const auto tab = weakTab.lock();
        if (!web || !model || !tab) return std::nullopt;
        // The page's last reported selection, else the engine's own.
        const QString reported = self ? self->m_selection : QString();
        const std::u16string selected =
            Policy::cappedSelection((reported.isEmpty() ? web->page()->selectedText() : reported).toStdU16String());
        const std::optional<std::string> prepared = SelectionAskContext::textViewSelection(selected, TextRange{0, std::ptrdiff_t(selected.size())});
        if (!prepared) return std::nullopt;
        SelectionAskContext context;
        if (tab->url) context.path = model->previewedDocumentPath(*tab->url);
        context.text = SelectionAskContext::capText(*prepared);
        return context;
    });
}

} // namespace tamb
