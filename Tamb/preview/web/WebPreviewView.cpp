#include "preview/web/WebPreviewView.h"

#include "preview/web/WebPreviewBridge.h"

#include "assistant/ui/SelectionAskContext.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/palette/EditorPalette.h"
#include "foundation/Clock.h"
#include "workspace/AppModel.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineCore/QWebEngineScriptCollection>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QLabel>

#include <unistd.h>

#include <map>

namespace tamb {

namespace Policy = WebPreviewPolicy;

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
        if (!url.isLocalFile()) return;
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
        refused().push_back(path);
        if (refused().size() > 200) refused().erase(refused().begin());
    }
};

// The one profile of every preview: off the record (nothing reaches the
// disk), its local reads guarded.
QWebEngineProfile &previewProfile()
{
    static QWebEngineProfile *profile = [] {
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

// What the page shows and uses, read by a script of the isolated world
// (the page's own scripts never see it): its local files, its root and
// body backgrounds, its theme colour and its selection.
const char *readPageScript = R"JS((function () {
    var files = [location.href];
    try { performance.getEntriesByType('resource').forEach(function (entry) { files.push(entry.name); }); } catch (e) {}
    var style = function (element) { return element ? getComputedStyle(element).backgroundColor : ''; };
    var theme = document.querySelector('meta[name="theme-color"]');
    return { files: files.slice(0, 512), root: style(document.documentElement), body: style(document.body),
             theme: theme ? String(theme.content) : '', selection: String(window.getSelection ? window.getSelection() : '') };
})())JS";

// The preview's own scripts, in the application's world: they report over
// the web channel when the page has painted, which local files it uses,
// what is selected and what its background is. Each report that says
// nothing new is left out.
const char *reportScript = R"JS((() => {
    let bridge = null;
    const queue = [];
    const post = (name, body) => { if (bridge) bridge[name](body); else queue.push([name, body]); };
    new QWebChannel(qt.webChannelTransport, (channel) => {
        bridge = channel.objects.tamb;
        queue.splice(0).forEach(([name, body]) => bridge[name](body));
    });

    // Painted: three frames after the document is ready.
    const ready = () => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => post('ready', 1))));
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready, { once: true });
    else ready();

    const seen = new Set();
    const sweep = () => {
        const urls = [];
        const add = (value) => { try { urls.push(new URL(value, document.baseURI).href); } catch (e) {} };
        document.querySelectorAll('link[href],script[src],img[src],source[src],iframe[src],object[data],embed[src],use[href],image[href],video[src],audio[src]')
            .forEach((element) => {
                const value = element.getAttribute('href') || element.getAttribute('src') || element.getAttribute('data');
                if (value) add(value);
            });
        document.querySelectorAll('img[srcset],source[srcset]').forEach((element) => {
            element.getAttribute('srcset').split(',').forEach((candidate) => {
                const url = candidate.trim().split(/\s+/)[0];
                if (url) add(url);
            });
        });
        document.querySelectorAll('style').forEach((element) => {
            for (const match of element.textContent.matchAll(/url\(\s*(['"]?)([^'")]+)\1\s*\)/g)) add(match[2]);
        });
        try { performance.getEntriesByType('resource').forEach((entry) => urls.push(entry.name)); } catch (e) {}
        const fresh = urls.filter((url) => typeof url === 'string' && url.startsWith('file://') && !seen.has(url));
        fresh.forEach((url) => seen.add(url));
        if (fresh.length) post('assets', fresh.slice(0, 512));
    };
    document.addEventListener('DOMContentLoaded', sweep);
    window.addEventListener('load', sweep);

    let selectionTimer = 0, lastSelection = '';
    document.addEventListener('selectionchange', () => {
        clearTimeout(selectionTimer);
        selectionTimer = setTimeout(() => {
            const selection = window.getSelection();
            const text = !selection || selection.isCollapsed ? '' : String(selection).slice(0, 16000);
            if (text === lastSelection) return;
            lastSelection = text;
            post('selection', text);
        }, 100);
    }, { passive: true });

    let lastFacts = '', backgroundTimer = 0;
    const facts = () => {
        const root = document.documentElement ? getComputedStyle(document.documentElement) : null;
        const body = document.body ? getComputedStyle(document.body) : null;
        return { root: root ? root.backgroundColor : '', body: body ? body.backgroundColor : '',
                 rootImage: root ? root.backgroundImage : '', bodyImage: body ? body.backgroundImage : '',
                 dark: !!(root && root.colorScheme.includes('dark') && matchMedia('(prefers-color-scheme: dark)').matches) };
    };
    const postFacts = () => {
        const now = facts();
        const text = JSON.stringify(now);
        if (text === lastFacts) return;
        lastFacts = text;
        post('background', now);
    };
    const schedule = () => { clearTimeout(backgroundTimer); backgroundTimer = setTimeout(postFacts, 120); };
    const watch = () => {
        schedule();
        const observer = new MutationObserver(schedule);
        if (document.documentElement) observer.observe(document.documentElement, { attributes: true });
        if (document.body) observer.observe(document.body, { attributes: true });
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch, { once: true });
    else watch();
    window.addEventListener('load', schedule);
})())JS";

// The channel's own client, then the reports, made at each document's
// start in the main frame, in the application's world only.
void installReportScripts(QWebEnginePage &page)
{
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!client.open(QIODevice::ReadOnly)) return;
    const auto make = [](const QString &name, const QString &source) {
        QWebEngineScript script;
        script.setName(name);
        script.setSourceCode(source);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(false);
        return script;
    };
    page.scripts().insert(make(QStringLiteral("tambChannel"), QString::fromUtf8(client.readAll())));
    page.scripts().insert(make(QStringLiteral("tambReports"), QString::fromUtf8(reportScript)));
}

} // namespace

// The page of a preview: it navigates only within its document; anything
// else is routed (or dropped) by the view, and no window is ever opened.
class WebPreviewPage final : public QWebEnginePage {
public:
    WebPreviewPage(QWebEngineProfile *profile, WebPreviewView *view) : QWebEnginePage(profile, view), m_view(view) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (m_view && m_view->isLoadedDocument(url)) return true;
        if (m_view) m_view->routeNavigation(url);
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
            if (m_view) m_view->routeNavigation(url);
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

WebPreviewView::WebPreviewView(std::shared_ptr<AppModel> model, std::shared_ptr<EditorPane> pane, std::shared_ptr<EditorTab> tab, Settings settings,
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
    m_web = new QWebEngineView(this);
    m_page = new WebPreviewPage(&previewProfile(), this);
    m_page->setBackgroundColor(EditorPalette::background(m_settings.dark));
    m_web->setPage(m_page);
    setFocusProxy(m_web);
    // The reports come over a channel of the application's world: the
    // page's own scripts cannot reach it.
    m_bridge = new WebPreviewBridge;
    m_bridge->setParent(this);
    auto *channel = new QWebChannel(m_page);
    channel->registerObject(QStringLiteral("tamb"), m_bridge);
    m_page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    installReportScripts(*m_page);
    m_bridge->onReady = [this] {
        m_readySeen = true;
        if (!m_restoring) reveal();
    };
    m_bridge->onAssets = [this](const std::vector<std::string> &paths) {
        for (const std::string &path : paths)
            if (Policy::mayRead(path, m_folder)) m_stamps.track(path);
    };
    m_bridge->onSelection = [this](const QString &text) { m_selection = text; };
    m_bridge->onBackground = [this](const WebPreviewBridge::Facts &facts) { applyColours(facts.root, facts.body); };
    // The cover: a sibling over the page in the editor's background.
    m_cover = new QWidget(this);
    m_cover->setObjectName(QStringLiteral("webPreviewCover"));
    m_cover->setAutoFillBackground(true);
    m_cover->setPalette(colours);
    m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) { loadFinished(ok); });
    connect(m_page, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF &at) {
        if (m_restoring) return;
        if (const auto strong = m_tab.lock()) strong->previewScroll = std::pair<double, double>(at.x(), at.y());
    });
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
        m_tabChanged = tab->changed.connect([this] { serveReload(); });
    }
    place();
    std::optional<std::string> file = tab && pane ? pane->urlForTab(*tab) : std::nullopt;
    if (!file && tab) file = tab->url;
    if (file) load(*file);
    registerPaneHooks();
}

WebPreviewView::~WebPreviewView()
{
    m_tabChanged.reset();
    if (const auto tab = m_tab.lock()) {
        liveViews().erase(tab.get());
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

void WebPreviewView::place()
{
    if (m_notice) m_notice->setGeometry(rect().adjusted(24, int(m_settings.topInset), -24, -int(m_settings.bottomInset)));
    // The page lies below the chrome; the cover hides all of it.
    if (m_web) m_web->setGeometry(QRect(0, int(m_settings.topInset), width(), std::max(0, height() - int(m_settings.topInset))));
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
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
        noteGesture();
        break;
    case QEvent::ChildAdded:
        // The engine's render widget takes the input: watched as it comes.
        if (auto *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType()) child->installEventFilter(this);
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void WebPreviewView::noteGesture() { m_gestureAt = now(); }

void WebPreviewView::noteRead(const std::string &document, const std::string &path)
{
    if (m_loaded && Policy::canonicalPath(*m_loaded) == document) m_stamps.track(path);
}

bool WebPreviewView::isLoadedDocument(const QUrl &url) const
{
    if (!url.isLocalFile() || !m_loaded) return false;
    return Policy::canonicalPath(url.toLocalFile().toStdString()) == Policy::canonicalPath(*m_loaded);
}

void WebPreviewView::routeNavigation(const QUrl &url)
{
    // A gesture opens one link, within a second of the click or key.
    const bool gesture = m_gestureAt && now() - *m_gestureAt < 1.0;
    Policy::Navigation navigation{url.scheme().toStdString(), url.isLocalFile() ? url.toLocalFile().toStdString() : std::string(), false, gesture};
    switch (Policy::route(navigation)) {
    case Policy::Route::Stay:
    case Policy::Route::Drop: return;
    case Policy::Route::OpenExternal:
        m_gestureAt.reset();
        openExternal()(url);
        return;
    case Policy::Route::OpenInEditor:
        m_gestureAt.reset();
        if (const auto model = m_model.lock()) model->openFile(navigation.path);
        return;
    }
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
        const auto model = m_model.lock();
        const std::optional<std::string> root = model ? model->workspaceRoot() : std::nullopt;
        const std::string document = Policy::canonicalPath(*file).value_or(*file);
        m_folder = Policy::canonicalPath(Policy::readAccessFolder(document, root ? Policy::canonicalPath(*root) : std::nullopt))
                       .value_or(Policy::readAccessFolder(document, root));
        auto &entry = readFolders()[document];
        entry.first = m_folder;
        ++entry.second;
        m_stamps.clear();
    }
    if (!m_loaded) return;
    // Covered while a document not yet painted loads.
    if (m_painted != m_loaded) {
        m_cover->show();
        m_cover->raise();
    }
    beginNavigation();
    m_page->load(QUrl::fromLocalFile(QString::fromStdString(*m_loaded)));
}

void WebPreviewView::beginNavigation()
{
    const int generation = ++m_generation;
    m_restoring = true;
    m_readySeen = false;
    // The page shows within 2 s, painted or not.
    QPointer<WebPreviewView> self = this;
    QTimer::singleShot(2000, this, [self, generation] {
        if (self && self->m_generation == generation) self->reveal();
    });
}

void WebPreviewView::loadFinished(bool ok)
{
    if (!ok) {
        m_restoring = false;
        reveal();
        return;
    }
    m_painted = m_loaded;
    // Back at the tab's place, then the page is read and shown.
    const auto tab = m_tab.lock();
    const std::pair<double, double> place = tab && tab->previewScroll ? *tab->previewScroll : std::pair<double, double>(0, 0);
    QPointer<WebPreviewView> self = this;
    m_page->runJavaScript(QStringLiteral("window.scrollTo(%1, %2); 0").arg(place.first).arg(place.second), QWebEngineScript::ApplicationWorld,
                          [self](const QVariant &) {
                              if (!self) return;
                              self->m_restoring = false;
                              // The page reports its first paint; until then
                              // (or the deadline) the cover stays.
                              self->readPage(self->m_readySeen);
                          });
}

void WebPreviewView::readPage(bool showAfter)
{
    QPointer<WebPreviewView> self = this;
    m_page->runJavaScript(QString::fromUtf8(readPageScript), QWebEngineScript::ApplicationWorld, [self, showAfter](const QVariant &result) {
        if (!self) return;
        const QVariantMap report = result.toMap();
        // The page's local files, those it may read, are tracked.
        int taken = 0;
        for (const QVariant &entry : report.value(QStringLiteral("files")).toList()) {
            if (++taken > int(Policy::assetCap)) break;
            const QUrl url(entry.toString());
            if (!url.isLocalFile()) continue;
            const std::string path = url.toLocalFile().toStdString();
            if (path.size() > Policy::assetPathCap || !Policy::mayRead(path, self->m_folder)) continue;
            self->m_stamps.track(path);
        }
        self->m_theme = report.value(QStringLiteral("theme")).toString();
        self->applyColours(report.value(QStringLiteral("root")).toString().toStdString(),
                           report.value(QStringLiteral("body")).toString().toStdString());
        if (showAfter) self->reveal();
    });
}

void WebPreviewView::applyColours(const std::string &root, const std::string &body)
{
    const auto tab = m_tab.lock();
    if (!tab) return;
    std::optional<RGBColor> background = Policy::cssColor(root);
    if (!background) background = Policy::cssColor(body);
    const QColor theme(m_theme);
    const std::optional<RGBColor> themeColor =
        theme.isValid() && theme.alphaF() > 0.99 ? std::optional(RGBColor{theme.redF(), theme.greenF(), theme.blueF(), 1}) : std::nullopt;
    if (!background) background = m_settings.dark ? RGBColor{30 / 255.0, 30 / 255.0, 30 / 255.0, 1} : RGBColor{1, 1, 1, 1};
    tab->setWebPageColors(background, background, themeColor);
}

void WebPreviewView::reveal()
{
    if (!m_cover || !m_cover->isVisible()) return;
    m_cover->hide();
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
    // Softly: the old rendering stays until the new one replaces it.
    beginNavigation();
    m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void WebPreviewView::refresh(Settings settings)
{
    const bool recolour = settings.dark != m_settings.dark;
    m_settings = settings;
    if (recolour) {
        QPalette colours = palette();
        colours.setColor(QPalette::Window, EditorPalette::background(m_settings.dark));
        setPalette(colours);
        if (m_cover) m_cover->setPalette(colours);
        if (m_page) m_page->setBackgroundColor(EditorPalette::background(m_settings.dark));
    }
    place();
    serveReload();
}

void WebPreviewView::registerPaneHooks()
{
    const auto pane = m_pane.lock();
    const auto tab = m_tab.lock();
    if (!pane || !tab || !m_web) return;
    QPointer<QWebEngineView> web = m_web;
    QPointer<WebPreviewView> self = this;
    pane->registerFocusActiveContent(tab->id, [web] {
        if (web) web->setFocus(Qt::OtherFocusReason);
    });
    // What "Ask Assistant" quotes: the page's selection, capped, with the
    // file's path (workspace-relative inside the workspace).
    std::weak_ptr<AppModel> weakModel = m_model;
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
        if (tab->url) context.path = model->isInWorkspace(*tab->url) ? model->relativePath(*tab->url) : *tab->url;
        context.text = SelectionAskContext::capText(*prepared);
        return context;
    });
}

} // namespace tamb
