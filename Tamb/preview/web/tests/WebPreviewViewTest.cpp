/*
 * Runs the live preview against the real web engine. The page tests write a small site to a
 * temporary folder, open it in a tab through Site and poll with waitFor, because painting and the
 * page's reports arrive asynchronously. They then edit files, scroll, select, click or kill the
 * renderer, and check the view, the tab and the grabbed pixels. The bridge test needs no page and
 * calls the bridge's methods directly. The external link handler and the environment outlive a
 * test, so the tests that replace them set them again before they end.
 */
#include "preview/web/WebPreviewView.h"

#include "preview/web/WebPreviewBridge.h"

#include "assistant/ui/SelectionAskContext.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/testing/EventLoop.h"
#include "workspace/AppModel.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace tamb {
namespace {

// A site in a folder of its own, its index previewed in the model's pane.
struct Site {
    // Members are destroyed in reverse order, so the folders go last. Tests declare their view or
    // window after the Site, so the widgets are gone before the model and the files.
    QTemporaryDir root;
    QTemporaryDir outside;
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> pane;
    std::shared_ptr<EditorTab> tab;

    std::string path(const char *name) const { return root.filePath(QString::fromUtf8(name)).toStdString(); }
    // The temporary stream is closed at the end of the statement, so the whole text is in the file
    // when write() returns and a reload may follow at once.
    void write(const char *name, const std::string &text) const { std::ofstream(path(name), std::ios::binary) << text; }
    // Must run before view(), which passes on the pane and tab set here. The tab is marked as
    // previewing before the pane gets it, and the pane is the model's first, so a fresh model has
    // to have one.
    void open(const char *name)
    {
        tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = path(name);
        tab->previewing = true;
        pane = model->panes().front();
        pane->setTabs({tab});
        model->selectTab(pane, tab);
    }
    std::unique_ptr<WebPreviewView> view()
    {
        // Default settings mean the light appearance and no chrome insets, so the page fills the
        // view and page coordinates match widget coordinates, which the click test relies on.
        auto shown = std::make_unique<WebPreviewView>(model, pane, tab, WebPreviewView::Settings{});
        shown->resize(800, 600);
        // Shown at once because the cover comes down only while the window is on screen; a hidden
        // view would leave the tests waiting.
        shown->show();
        return shown;
    }
};

// The default limit leaves room for the engine to start. A test whose point is the timing passes a
// limit of its own.
bool waitFor(const std::function<bool()> &condition, int ms = 15000) { return testing::runUntil(condition, std::chrono::milliseconds(ms)); }

// Measured in the image's own pixels, so the centre is right at any screen scale: an 800 by 600
// view gives (400, 300) at scale 1 and (800, 600) at scale 2. The grab includes the cover, so the
// page's colour can be seen only once that is down.
QColor middle(WebPreviewView &view)
{
    const QImage shot = view.grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

TEST(WebPreview, ThePageShowsUnderACoverUntilItHasLoadedAndTakesTheTabsColours)
{
    Site site;
    // The colour sits two steps from the page: index.html links style.css, which does nothing but
    // import colours.css. Tracking the second sheet therefore requires reading what the first one
    // names.
    site.write("style.css", "@import url('colours.css');\n");
    site.write("colours.css", "html, body { background: rgb(200, 30, 40); margin: 0; height: 3000px; }\n");
    site.write("index.html", "<html><head><link rel='stylesheet' href='style.css'></head><body>page</body></html>");
    site.open("index.html");
    auto view = site.view();
    ASSERT_TRUE(view->web()) << "the engine may run here";
    EXPECT_TRUE(view->covered()) << "covered while the page loads";
    ASSERT_TRUE(waitFor([&] { return !view->covered(); }));
    ASSERT_TRUE(waitFor([&] { return middle(*view) == QColor(200, 30, 40); })) << "the page's own background is drawn";
    ASSERT_TRUE(site.tab->webPageBackground());
    // The tab holds colour components from 0 to 1, so a red of 200 is about 0.784 and is compared
    // with a tolerance.
    EXPECT_NEAR(site.tab->webPageBackground()->red, 200 / 255.0, 1e-6);
    // Stamps are looked up by canonical path, so the test converts its own path, which may pass
    // through a symbolic link in the temporary folder.
    EXPECT_TRUE(view->stamps().tracks(*WebPreviewPolicy::canonicalPath(site.path("colours.css")))) << "the imported sheet is tracked";

    // Scrolled, then the imported sheet saved: the page reloads softly at its place.
    view->web()->page()->runJavaScript(QStringLiteral("window.scrollTo(0, 700)"));
    // Waits for the tab, not the page, to hold the position, because the reload restores what the
    // tab recorded. The body is 3000 px high in a 600 px view, so 700 is well within the 2400 px
    // it can scroll.
    ASSERT_TRUE(waitFor([&] { return site.tab->previewScroll && site.tab->previewScroll->second == 700; }));
    const int before = view->navigations();
    // The new sheet is exactly as long as the old one, so its size cannot give the change away;
    // the pause keeps its modification time apart from the first write's.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    site.write("colours.css", "html, body { background: rgb(20, 160, 40); margin: 0; height: 3000px; }\n");
    const std::set<std::string> folder{site.root.path().toStdString()};
    ASSERT_TRUE(WebPreviewView::filesChanged(*site.tab, &folder)) << "the watcher's batch finds the sheet stale";
    site.tab->requestWebPreviewReload(false);
    // Checked without waiting: the request reaches the view and begins the navigation before
    // requestWebPreviewReload() returns.
    EXPECT_EQ(view->navigations(), before + 1);
    EXPECT_FALSE(view->covered()) << "a reload keeps the old rendering up";
    ASSERT_TRUE(waitFor([&] { return middle(*view) == QColor(20, 160, 40); })) << "the saved colours show";
    QPointF scrolled;
    // The last position polled is kept outside the lambda so that the failure message can print
    // it.
    ASSERT_TRUE(waitFor([&] { return (scrolled = view->web()->page()->scrollPosition()).y() == 700; })) << "at the same place: " << scrolled.y();
    EXPECT_FALSE(WebPreviewView::filesChanged(*site.tab, &folder)) << "told once";
}

TEST(WebPreview, ReloadPreviewClearsTheCachesAndLoadsOnceForTwoRequests)
{
    Site site;
    site.write("index.html", "<html><body style='background: rgb(90, 90, 10)'>page</body></html>");
    site.open("index.html");
    auto view = site.view();
    ASSERT_TRUE(waitFor([&] { return !view->covered(); }));
    const int before = view->navigations();
    site.write("index.html", "<html><body style='background: rgb(10, 90, 90)'>page</body></html>");
    // Two requests before the view serves them: one reload.
    site.tab->requestWebPreviewReload(true);
    EXPECT_EQ(view->navigations(), before + 1);
    view->refresh({});
    EXPECT_EQ(view->navigations(), before + 1) << "a counter already served loads nothing";
    EXPECT_TRUE(waitFor([&] { return middle(*view) == QColor(10, 90, 90); })) << "the page as saved";
    EXPECT_FALSE(view->covered()) << "the painted document stays uncovered";
    // Its selection is what Ask Assistant quotes.
    view->web()->page()->runJavaScript(QStringLiteral("getSelection().selectAllChildren(document.body)"));
    // The script runs in another process, so the selection has to arrive before the pane is asked
    // for it.
    ASSERT_TRUE(waitFor([&] { return view->web()->page()->hasSelection(); }));
    ASSERT_TRUE(site.pane->selectionAskSource);
    const std::optional<SelectionAskContext> asked = site.pane->selectionAskSource();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->text, "page");
}

TEST(WebPreview, APageThatKeepsItsRendererBusyIsShownAfterTwoSeconds)
{
    Site site;
    // The script holds the renderer for 5 s while the document is still being parsed, so the load
    // cannot finish before then.
    site.write("index.html", "<html><body>busy<script>var t = Date.now(); while (Date.now() - t < 5000) {}</script></body></html>");
    site.open("index.html");
    auto view = site.view();
    QTest::qWait(1200);
    EXPECT_TRUE(view->covered()) << "still covered before the deadline";
    // With the 1200 ms already waited, this limit ends at about 3 s: after the 2 s deadline but
    // before the 5 s script is done. Only the deadline can take the cover down in that span.
    EXPECT_TRUE(waitFor([&] { return !view->covered(); }, 1800)) << "uncovered by the 2 s deadline, not by the load";
}

TEST(WebPreview, AKilledRendererComesBackCovered)
{
    Site site;
    site.write("index.html", "<html><body style='background: rgb(10, 20, 200)'>page</body></html>");
    site.open("index.html");
    auto view = site.view();
    ASSERT_TRUE(waitFor([&] { return !view->covered(); }));
    const qint64 renderer = view->web()->page()->renderProcessPid();
    // Also guards the kill below, since a process id of 0 would signal the test's own process
    // group.
    ASSERT_GT(renderer, 0);
    ::kill(pid_t(renderer), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return view->covered(); })) << "the cover goes up over the dead page";
    // The changed process id shows that a new renderer is running; the cover being down would not
    // prove that by itself.
    ASSERT_TRUE(waitFor([&] { return !view->covered() && view->web()->page()->renderProcessPid() != renderer; }));
    EXPECT_TRUE(waitFor([&] { return middle(*view) == QColor(10, 20, 200); }));
}

TEST(WebPreview, AHostilePageReadsNothingOutsideItsFolderAndOpensNothingOnItsOwn)
{
    Site site;
    const std::string secret = site.outside.filePath(QStringLiteral("secret.png")).toStdString();
    std::ofstream(secret) << "secret";
    // By name this picture lies in the site's folder, but it resolves to a file outside it, so a
    // check of the path's text alone would let it through.
    std::filesystem::create_symlink(secret, site.path("inside.png"));
    site.write("index.html",
               "<html><body style='margin:0'>"
               "<a id='go' href='https://example.com/clicked' style='display:block;width:400px;height:300px;background:#00f'>go</a>"
               "<img src='file:///etc/passwd'><img src='inside.png'><img src='" + QUrl::fromLocalFile(QString::fromStdString(secret)).toString().toStdString() + "'>"
               "<script>setTimeout(function () { location.href = 'https://example.com/scripted'; window.open('https://example.com/popup'); }, 50);</script>"
               "</body></html>");
    site.open("index.html");
    std::vector<QUrl> opened;
    // Replaces the handler for the whole process, so links are recorded here and no browser is
    // started. It has to be in place before the page can run its script.
    WebPreviewView::openExternal() = [&](const QUrl &url) { opened.push_back(url); };
    auto view = site.view();
    ASSERT_TRUE(waitFor([&] { return !view->covered(); }));
    // Refusals are listed under the path the page asked for: the link appears as inside.png in the
    // site, not as the file it points to.
    const auto refused = [&](const std::string &path) {
        const auto &list = WebPreviewView::refusedReads();
        return std::find(list.begin(), list.end(), path) != list.end();
    };
    EXPECT_TRUE(waitFor([&] { return refused("/etc/passwd") && refused(site.path("inside.png")) && refused(secret); }))
        << "reads outside, by a link inside and of the password file are refused";
    // The script acts 50 ms after it runs, so this leaves time for its navigation and popup to be
    // attempted before the list is checked.
    QTest::qWait(400);
    EXPECT_TRUE(opened.empty()) << "a script's navigation and window open nothing";
    EXPECT_EQ(view->loadedFile(), std::optional<std::string>(site.path("index.html"))) << "and the page stays";

    // A real click on the link opens it, once.
    QWidget *input = view->web()->focusProxy();
    ASSERT_TRUE(input);
    // The body has no margin and the link is a block of 400 by 300 px at its top, so (100, 100)
    // falls inside it.
    QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); })) << "the click opened the link";
    // Waits on after the first opening so that a second one for the same click would be counted.
    QTest::qWait(300);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.com/clicked")));
    // The recording handler holds a reference to the local list, so it must not stay installed
    // once this test returns.
    WebPreviewView::openExternal() = [](const QUrl &) {};
}

TEST(WebPreview, ThePagesReportsComeOverAChannelItsOwnScriptsCannotReach)
{
    Site site;
    // The bytes need not decode as a picture: what counts is that the page asks for the file.
    site.write("late.png", "not really a picture");
    site.write("index.html",
               "<html><body style='margin:0; background: rgb(200, 30, 40)'><p id='words'>Some words to select.</p>"
               "<script>setTimeout(function () {"
               "  document.body.style.background = 'rgb(10, 120, 200)';"
               "  var late = document.createElement('img'); late.src = 'late.png'; document.body.appendChild(late);"
               "}, 300);</script></body></html>");
    site.open("index.html");
    auto view = site.view();
    ASSERT_TRUE(waitFor([&] { return !view->covered(); })) << "the page's first paint took the cover down";

    // The page's own world has neither the channel nor its client.
    QString seen;
    // In script, typeof gives "undefined" for a name that does not exist instead of throwing, so
    // an answer arrives even when all three are absent.
    view->web()->page()->runJavaScript(QStringLiteral("typeof qt + ',' + typeof QWebChannel + ',' + typeof tamb"),
                                       QWebEngineScript::MainWorld, [&](const QVariant &result) { seen = result.toString(); });
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringLiteral("undefined,undefined,undefined"));

    // A background the page changes later reaches the tab; so does a file
    // it starts to use.
    ASSERT_TRUE(waitFor([&] { return site.tab->webPageBackground() && std::abs(site.tab->webPageBackground()->red - 10 / 255.0) < 1e-6; }))
        << "the later background was reported";
    EXPECT_TRUE(waitFor([&] { return view->stamps().tracks(*WebPreviewPolicy::canonicalPath(site.path("late.png"))); }))
        << "the picture added later is tracked";

    // A selection made in the page is reported.
    view->web()->page()->runJavaScript(
        QStringLiteral("var range = document.createRange(); range.selectNodeContents(document.getElementById('words'));"
                       "getSelection().removeAllRanges(); getSelection().addRange(range); 0"),
        QWebEngineScript::MainWorld);
    EXPECT_TRUE(waitFor([&] { return view->reportedSelection() == QStringLiteral("Some words to select."); }))
        << view->reportedSelection().toStdString();
}

TEST(WebPreview, TheBridgeDropsReportsThatAreMalformedOrTooLarge)
{
    // The handlers record what the bridge lets through and its `dropped` counter what it refuses,
    // so each case can be checked from both sides.
    WebPreviewBridge bridge;
    int ready = 0;
    std::vector<std::vector<std::string>> assets;
    std::vector<QString> selections;
    std::vector<WebPreviewBridge::Facts> backgrounds;
    bridge.onReady = [&] { ++ready; };
    bridge.onAssets = [&](const std::vector<std::string> &paths) { assets.push_back(paths); };
    bridge.onSelection = [&](const QString &text) { selections.push_back(text); };
    bridge.onBackground = [&](const WebPreviewBridge::Facts &facts) { backgrounds.push_back(facts); };

    QVariantList many;
    // One entry past the limit. `enough` is the first 512 of them, so the accepted list begins
    // with 0.css.
    for (int i = 0; i < 513; ++i) many << QStringLiteral("file:///site/%1.css").arg(i);
    QVariantList enough = many.mid(0, 512);
    // Without the scheme the path is a slash and 4100 letters, 4101 characters, so it is over the
    // limit however the prefix is counted.
    const QString longPath = QStringLiteral("file:///") + QString(4100, QLatin1Char('a'));
    struct Case {
        const char *name;
        std::function<void()> post;
        // How far this one case should raise the bridge's counter, not the running total.
        int dropped;
    };
    const Case cases[] = {
        {"ready", [&] { bridge.ready(1); }, 0},
        {"ready with another body", [&] { bridge.ready(QStringLiteral("yes")); }, 1},
        {"512 files", [&] { bridge.assets(enough); }, 0},
        {"513 files", [&] { bridge.assets(many); }, 1},
        {"a path past 4,095", [&] { bridge.assets(QVariantList{longPath}); }, 1},
        {"no list", [&] { bridge.assets(QStringLiteral("file:///x")); }, 1},
        {"16,000 selected", [&] { bridge.selection(QString(16000, QLatin1Char('s'))); }, 0},
        {"16,001 selected", [&] { bridge.selection(QString(16001, QLatin1Char('s'))); }, 1},
        {"a number for a selection", [&] { bridge.selection(42); }, 1},
        {"facts", [&] { bridge.background(QVariantMap{{QStringLiteral("root"), QStringLiteral("rgb(1, 2, 3)")}, {QStringLiteral("dark"), true}}); }, 0},
        {"no facts", [&] { bridge.background(QStringLiteral("rgb(1, 2, 3)")); }, 1},
    };
    for (const Case &c : cases) {
        const int before = bridge.dropped;
        c.post();
        EXPECT_EQ(bridge.dropped - before, c.dropped) << c.name;
    }
    // The table holds one acceptable report of each kind, so a count of one per handler also shows
    // that no refused report reached it.
    EXPECT_EQ(ready, 1);
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].size(), 512u);
    EXPECT_EQ(assets[0][0], "/site/0.css");
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].size(), 16000);
    ASSERT_EQ(backgrounds.size(), 1u);
    EXPECT_EQ(backgrounds[0].root, "rgb(1, 2, 3)");
    EXPECT_TRUE(backgrounds[0].dark);
}

TEST(WebPreview, APageThatHadTheKeysGoesWithItsPaneWithoutHarm)
{
    Site site;
    site.write("index.html", "<html><body><input id='field' autofocus></body></html>");
    site.open("index.html");
    QWidget window;
    window.resize(800, 600);
    // The window owns both views. Deleting the first by hand also takes it off the window's list
    // of children, and the second goes with the window.
    auto *first = new WebPreviewView(site.model, site.pane, site.tab, WebPreviewView::Settings{}, &window);
    first->resize(800, 600);
    window.show();
    // Keyboard focus takes effect only in an active window; without this the first page might
    // never have had the keys when it is deleted.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(waitFor([&] { return !first->covered(); }));
    first->setFocus();
    QTest::qWait(100);
    // The pane makes its content again (a split): the old page goes while it had the keys.
    delete first;
    auto *second = new WebPreviewView(site.model, site.pane, site.tab, WebPreviewView::Settings{}, &window);
    second->resize(800, 600);
    second->show();
    ASSERT_TRUE(waitFor([&] { return !second->covered(); }));
    // Focus moves to the new page and the window is activated again, which is when anything still
    // pointing at the deleted page would be used. Getting through this is the main check.
    second->setFocus();
    window.activateWindow();
    QTest::qWait(200);
    EXPECT_TRUE(second->web()->isVisible());
}

TEST(WebPreview, AsRootWithoutNoSandboxThePaneSaysWhyInsteadOfAPage)
{
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    Site site;
    site.write("index.html", "<html></html>");
    site.open("index.html");
    auto view = site.view();
    // Put back before any check, because a failed ASSERT returns at once and would leave the
    // changed flags to later tests. The view has chosen between page and notice by then.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // The outcome depends on who runs the tests: for root the test application sets --no-sandbox,
    // which the flags above leave out.
    if (::geteuid() == 0) {
        EXPECT_FALSE(view->web()) << "no page is made";
        ASSERT_TRUE(view->notice());
        EXPECT_TRUE(view->notice()->text().contains(QStringLiteral("--no-sandbox")));
    } else {
        EXPECT_TRUE(view->web()) << "a normal user keeps the sandbox and the page";
        EXPECT_FALSE(view->notice());
    }
}

} // namespace
} // namespace tamb
