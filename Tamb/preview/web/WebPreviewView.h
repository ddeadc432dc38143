#pragma once

#include "foundation/Observable.h"
#include "preview/WebPreviewPolicy.h"
#include "preview/web/module/WebPreviewModule.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QWebEngineView;

namespace tamb {

class PreviewWorkspace;
class EditorPane;
class EditorTab;
class WebPreviewBridge;
class WebPreviewPage;

// The live page of an HTML or SVG document tab: the file as last saved, in
// the web engine, under a cover of the editor's background until the new
// page has painted (or 2 s have passed), reloaded when the tab's reload
// counter moves (softly, or with the caches cleared), at the tab's scroll
// position, which the page's own script restores until the user scrolls
// and reports as it moves. An SVG document's canvas is the editor's
// background. The page lies below the pane's chrome; the band under the
// chrome takes the page's top colour, as the chrome itself does. The page reads local files only inside its folder, its links
// leave only for http and https after a click or key in it (local files
// open in the editor), it opens no windows, and its scripts never reach
// the application: what it reports is read by scripts in an isolated world
// and capped. One off-the-record profile serves every preview. As root the
// engine's sandbox cannot run, so without --no-sandbox in
// QTWEBENGINE_CHROMIUM_FLAGS no page is made and the pane says why. Main
// thread.
class WebPreviewView final : public QWidget {
public:
    using Settings = WebPreviewSettings;

    WebPreviewView(std::shared_ptr<PreviewWorkspace> model, std::shared_ptr<EditorPane> pane, std::shared_ptr<EditorTab> tab, Settings settings,
                   QWidget *parent = nullptr);
    ~WebPreviewView() override;

    // New settings, and the tab's reload counter served.
    void refresh(Settings settings);

    // Whether this process may make a web page: not as root unless the
    // engine's sandbox is turned off.
    static bool engineAllowed();
    static QString rootNotice();

    QWebEngineView *web() const { return m_web; }
    // The page's widget, for callers that do not use the engine's headers.
    QWidget *pageWidget() const;
    QWidget *cover() const { return m_cover; }
    QLabel *notice() const { return m_notice; }
    bool covered() const;
    const std::optional<std::string> &loadedFile() const { return m_loaded; }
    // How many loads and reloads the page has begun.
    int navigations() const { return m_generation; }
    const WebPreviewPolicy::FileStamps &stamps() const { return m_stamps; }
    // The page's selection as its script last reported it.
    const QString &reportedSelection() const { return m_selection; }
    // The cover is down and the page is what the user sees.
    bool showingPage() const { return m_showingPage; }
    // The colour last painted into an SVG document's canvas.
    const std::optional<std::string> &appliedCanvas() const { return m_appliedCanvas; }

    // Whether a tracked file of the tab's live page changed in one of the
    // directories (anywhere when null), for the workspace's watcher and
    // its saves; false for a tab without a live page.
    static bool filesChanged(const EditorTab &tab, const std::set<std::string> *directories);
    // After a save of `path`: its stamp in the tab's live page is current
    // again; false when the page does not use it.
    static bool restamp(const EditorTab &tab, const std::string &path);
    // The local reads the previews refused, newest last.
    static const std::vector<std::string> &refusedReads();
    // Where a link leaving for the web goes (the desktop by default).
    static std::function<void(const QUrl &)> &openExternal();

    // Called by the page.
    // `newTab`: the link asked for a new window, or Ctrl was held.
    void routeNavigation(const QUrl &url, bool newTab);
    bool isLoadedDocument(const QUrl &url) const;
    void noteGesture();
    // A local file the page of `document` read.
    void noteRead(const std::string &document, const std::string &path);
    // A file the page of `document` asked for that is not there yet.
    void noteMissing(const std::string &document, const std::string &path, const std::string &folder);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void load(std::optional<std::string> file);
    // Tracks a file the page uses and, for a stylesheet, what it names.
    void trackFile(const std::string &path);
    void beginNavigation(std::optional<std::pair<double, double>> scroll);
    void installScripts(double x, double y);
    void loadFinished(bool ok);
    void postReadyProbe();
    void reveal();
    void showCover();
    void uncover();
    void applyCanvas(const QColor &colour);
    void applyPageBase();
    void takeBackground(const WebPreviewPolicy::PageFacts &facts, const std::string &theme);
    void pushPageColours();
    void serveReload();
    // The file the tab shows now: the pane's for it, else the tab's own.
    std::optional<std::string> documentFile() const;
    // A moved file loads; otherwise the reload counter is served.
    void followTab();
    void place();
    // How much of the pane's chrome lies over this view's top.
    double chromeOver() const;
    void registerPaneHooks();
    std::optional<std::pair<double, double>> tabScroll() const;
    // Asks before an address leaves for the browser, showing it whole.
    void askToOpen(const QUrl &url);

    std::weak_ptr<PreviewWorkspace> m_model;
    std::weak_ptr<EditorPane> m_pane;
    std::weak_ptr<EditorTab> m_tab;
    Settings m_settings;
    QWebEngineView *m_web = nullptr;
    WebPreviewPage *m_page = nullptr;
    QWidget *m_cover = nullptr;
    QLabel *m_notice = nullptr;
    QPointer<QWidget> m_openQuestion;
    std::optional<std::string> m_loaded;
    bool m_isSVG = false;
    std::optional<std::string> m_painted;
    std::string m_folder;
    int m_generation = 0;
    int m_servedReload = 0;
    // The place to restore in the navigation under way.
    std::optional<std::pair<double, double>> m_pendingScroll;
    // The page of the navigation under way reported its first paint.
    bool m_postedReady = false;
    std::optional<double> m_gestureAt;
    WebPreviewPolicy::FileStamps m_stamps;
    WebPreviewBridge *m_bridge = nullptr;
    QString m_selection;
    // The page's colours, handed to the tab while the page shows.
    RGBColor m_reportedTop, m_reportedBottom;
    std::optional<RGBColor> m_theme;
    bool m_showingPage = false;
    // The editor's background last asked for, and the canvas colour last
    // painted into an SVG document.
    std::optional<QColor> m_wantedColour;
    std::optional<std::string> m_appliedCanvas;
    // The cover comes down a frame after it is asked to, and only while
    // the window is on screen.
    bool m_wantsUncover = false;
    bool m_uncovering = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    Connection m_tabChanged;
};

} // namespace tamb
