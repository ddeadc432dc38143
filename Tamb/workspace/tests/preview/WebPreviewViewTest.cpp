/*
 * Runs the web preview in a live engine and compares what it draws, what it tells its tab and
 * pane, and which files it follows or refuses. The usual path writes files into a Site, opens one
 * in a tab, makes a view over it and waits for the cover to drop before sampling pixels or running
 * scripts in the page. The engine answers asynchronously, so checks poll through waitFor, which
 * turns the event loop until the condition holds or 15 seconds pass by default. The external
 * opener and the list of refused reads are static, shared by every view in the process. The
 * bridge's limits are checked on a bridge alone, with no page.
 */
#include "preview/web/WebPreviewView.h"

#include "preview/web/WebPreviewBridge.h"
#include "preview/WebPreviewScripts.h"

#include "foundation/ask/SelectionAskContext.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "foundation/testing/EventLoop.h"
#include "workspace/AppModel.h"
#include "WebPreviewSite.h"

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <csignal>
#include <limits>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace tamb {
namespace {

// What a script evaluated in the page in `world` answers; none when no
// answer came.
std::optional<QVariant> evaluate(QWebEnginePage *page, const QString &script, quint32 world)
{
    // There are two kinds of empty here: no optional value means the callback never ran in time,
    // while an invalid QVariant inside it means the script ran but gave no value or threw. The
    // ready probe test depends on telling them apart.
    std::optional<QVariant> answer;
    page->runJavaScript(script, world, [&](const QVariant &result) { answer = result; });
    // runJavaScript returns at once and its callback arrives through the event loop, so the loop
    // has to turn here for an answer to come at all.
    if (!waitFor([&] { return answer.has_value(); })) return std::nullopt;
    return answer;
}

QColor middle(WebPreviewView &view)
{
    // The halves are taken from the image's own size, in device pixels, so no scaling is needed:
    // an 800 by 600 view at ratio 2 grabs as 1600 by 1200 and is read at (800, 600).
    const QImage shot = view.grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

// Takes a point in the view's logical coordinates and reads the grabbed image there. The grab is
// in device pixels, so the point is multiplied by the image's ratio: (400, 20) at ratio 2 reads
// (800, 40).
QColor pixel(WebPreviewView &view, QPoint at)
{
    const QImage shot = view.grab().toImage();
    const double scale = shot.devicePixelRatio();
    return shot.pixelColor(int(at.x() * scale), int(at.y() * scale));
}

// Compares a colour with channels from 0 to 1 against bytes, allowing less than half a byte step:
// red 51 accepts values between 50.5 and 51.5 after scaling. An absent colour gives false, so the
// test can be polled before a page has reported.
bool near(const std::optional<RGBColor> &colour, int red, int green, int blue)
{
    return colour && std::abs(colour->red * 255 - red) < 0.5 && std::abs(colour->green * 255 - green) < 0.5 && std::abs(colour->blue * 255 - blue) < 0.5;
}

// A wheel turn over the page, as the pointer sends it.
void wheel(QWidget *input, QPoint at, int delta)
{
    // The turn is given as an angle in eighths of a degree with no pixel delta, so 120 is one
    // notch of a common wheel and a negative value scrolls down: -360 is three notches towards the
    // page's end.
    QWheelEvent event(at, input->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(input, &event);
}

TEST(WebPreview, ThePageShowsUnderACoverUntilItHasLoadedAndTakesTheTabsColours)
{
    Site site;
    site.write("style.css", "@import url('colours.css');\n");
    // The page links only style.css, so this sheet is reached through the import alone. The 3000
    // px height leaves room to scroll to 700 in a view 600 px high.
    site.write("colours.css", "html, body { background: rgb(200, 30, 40); margin: 0; height: 3000px; }\n");
    site.write("index.html", "<html><head><link rel='stylesheet' href='style.css'></head><body>page</body></html>");
    site.open("index.html");
    auto view = site.view();
    ASSERT_TRUE(view->web()) << "the engine may run here";
    EXPECT_TRUE(view->covered()) << "covered while the page loads";
    ASSERT_TRUE(waitFor([&] { return !view->covered(); }));
    // The cover's fall and the frame with the page's colours are separate moments, so the pixel is
    // polled rather than read once.
    ASSERT_TRUE(waitFor([&] { return middle(*view) == QColor(200, 30, 40); })) << "the page's own background is drawn";
    ASSERT_TRUE(site.tab->webPageBackground());
    EXPECT_NEAR(site.tab->webPageBackground()->red, 200 / 255.0, 1e-6);
    EXPECT_TRUE(view->stamps().tracks(*WebPreviewPolicy::canonicalPath(site.path("colours.css")))) << "the imported sheet is tracked";

    // Scrolled, then the imported sheet saved: the page reloads softly at its place.
    ASSERT_TRUE(evaluate(view->web()->page(), QStringLiteral("window.scrollTo(0, 700); 0"), QWebEngineScript::MainWorld));
    // The reload restores the place from the tab, so the test goes on only when the tab has heard
    // of it. The pair holds x and then y.
    ASSERT_TRUE(waitFor([&] { return site.tab->previewScroll && site.tab->previewScroll->second == 700; }));
    const int before = view->navigations();
    // Both versions of the sheet have the same number of bytes, since 200, 30, 40 and 20, 160, 40
    // are equally long, so its size cannot reveal the save. The pause keeps the two write times
    // apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    site.write("colours.css", "html, body { background: rgb(20, 160, 40); margin: 0; height: 3000px; }\n");
    const std::set<std::string> folder{site.root.path().toStdString()};
    // A true answer also takes note of the file's new state, which is why the same call at the end
    // of the test returns false without another save.
    ASSERT_TRUE(WebPreviewView::filesChanged(*site.tab, &folder)) << "the watcher's batch finds the sheet stale";
    site.tab->requestWebPreviewReload(false);
    // The count is read with no wait in between: the request reaches the view and starts the load
    // before requestWebPreviewReload returns.
    EXPECT_EQ(view->navigations(), before + 1);
    EXPECT_FALSE(view->covered()) << "a reload keeps the old rendering up";
    ASSERT_TRUE(waitFor([&] { return middle(*view) == QColor(20, 160, 40); })) << "the saved colours show";
    QPointF scrolled;
    // The position is assigned inside the condition so that a failure prints the last place
    // polled.
    ASSERT_TRUE(waitFor([&] { return (scrolled = view->web()->page()->scrollPosition()).y() == 700; })) << "at the same place: " << scrolled.y();
    EXPECT_FALSE(WebPreviewView::filesChanged(*site.tab, &folder)) << "told once";
}

TEST(WebPreview, APageComesBackAtTheTabsPlaceAndTellsWhereTheUserScrollsIt)
{
    Site site;
    site.write("index.html", "<html><body style='margin:0'><div style='height:5000px; background: linear-gradient(rgb(0, 0, 0), rgb(0, 0, 255))'></div></body></html>");
    site.open("index.html");
    // The place is put in the tab before a view exists, so the very first load has to restore it;
    // nothing scrolls the page from the test.
    site.tab->previewScroll = std::pair<double, double>(0, 900);
    auto view = site.view();
    ASSERT_TRUE(waitFor([&] { return !view->covered(); }));
    ASSERT_TRUE(waitFor([&] { return view->web()->page()->scrollPosition().y() == 900; })) << "the page's script restored the place";
    EXPECT_TRUE(view->showingPage());

    // The user's own wheel moves the page; its script tells the tab.
    QWidget *input = view->web()->focusProxy();
    ASSERT_TRUE(input);
    wheel(input, QPoint(400, 300), -360);
    ASSERT_TRUE(waitFor([&] { return site.tab->previewScroll && site.tab->previewScroll->second > 900; })) << "the scroll was reported";
    // The report and the page's position travel separately. The place is kept for the second view
    // only once both agree, or the comparison at the end could use a value the page had already
    // left.
    ASSERT_TRUE(waitFor([&] { return view->web()->page()->scrollPosition().y() == site.tab->previewScroll->second; }));
    const double place = site.tab->previewScroll->second;

    // Made again for the tab (a split, a move): at the place the user left.
    view.reset();
    // The second view shares nothing with the first but the model, pane and tab, so coming back at
    // the same place shows that the tab carries it.
    auto again = site.view();
    ASSERT_TRUE(waitFor([&] { return !again->covered(); }));
    EXPECT_TRUE(waitFor([&] { return again->web()->page()->scrollPosition().y() == place; })) << again->web()->page()->scrollPosition().y();
}

TEST(WebPreview, AnSvgCanvasIsTheEditorsBackgroundAndFollowsTheColourSchemeWithoutAReload)
{
    Site site;
    // The green square covers 0 to 50 on both axes, so (20, 20) samples the drawing, while (400,
    // 300) lies outside the 100 by 100 picture and samples the canvas.
    site.write("shape.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><rect width='50' height='50' fill='rgb(0, 200, 0)'/></svg>");
    site.open("shape.svg");
    auto view = site.view();
    ASSERT_TRUE(waitFor([&] { return !view->covered(); }));
    const QColor light = EditorPalette::background(false), dark = EditorPalette::background(true);
    // If the two palettes gave the same background, the later check for dark would pass without
    // any recolouring.
    ASSERT_NE(light, dark);
    ASSERT_TRUE(waitFor([&] { return pixel(*view, QPoint(20, 20)) == QColor(0, 200, 0); })) << "the drawing shows";
    EXPECT_TRUE(waitFor([&] { return pixel(*view, QPoint(400, 300)) == light; })) << "the canvas around it is the editor's";
    // Reads the text of the style element in the page that holds the canvas colour. A missing
    // element and an evaluation without an answer both give an empty string, so the result can be
    // polled and compared directly.
    const auto canvasStyle = [&] {
        return evaluate(view->web()->page(), QStringLiteral("(function () { var s = document.getElementById('tamb-canvas'); return s ? s.textContent : ''; })()"),
                        QWebEngineScript::MainWorld)
            .value_or(QVariant())
            .toString()
            .toStdString();
    };
    const std::string lightHex = WebPreviewPolicy::canvasHex({light.redF(), light.greenF(), light.blueF(), 1});
    EXPECT_TRUE(waitFor([&] { return canvasStyle() == ":root { background-color: " + lightHex + "; }"; })) << canvasStyle();
    const int navigations = view->navigations();
    view->refresh({true, 0, 0});
    // The applied canvas is updated within refresh and can be read at once; the pixels follow when
    // the engine has drawn them, so the next check waits.
    EXPECT_EQ(view->appliedCanvas(), WebPreviewPolicy::canvasHex({dark.redF(), dark.greenF(), dark.blueF(), 1}));
    EXPECT_TRUE(waitFor([&] { return pixel(*view, QPoint(400, 300)) == dark; })) << "dark now";
    EXPECT_EQ(canvasStyle(), ":root { background-color: " + *view->appliedCanvas() + "; }") << "the document's own canvas, in the page";
    EXPECT_EQ(pixel(*view, QPoint(20, 20)), QColor(0, 200, 0));
    // The count must equal the one taken before refresh: a reload would also end in the right
    // colours, and only the count tells the two apart.
    EXPECT_EQ(view->navigations(), navigations) << "recoloured in place, not loaded again";
}

TEST(WebPreview, TheTabAndTheBandUnderTheChromeTakeThePagesColoursWhileItShows)
{
    Site site;
    // A gradient to the top starts at the bottom, so red is the colour of the lower edge and blue
    // that of the upper one. Different ends show whether the tab's top and bottom colours are
    // taken from the right edges.
    site.write("index.html",
               "<html><head><meta name='theme-color' content='#336699'></head>"
               "<body style='margin:0; height:2000px; background: linear-gradient(to top, rgb(255, 0, 0), rgb(0, 0, 255))'>page</body></html>");
    site.open("index.html");
    // The second setting, 40, is the height of the band at the view's top; the pixel at y = 20
    // further down therefore lies in the band and not in the page.
    auto view = site.view({false, 40, 0});
    EXPECT_FALSE(site.tab->webPageBackground()) << "no page colours while covered";
    ASSERT_TRUE(waitFor([&] { return !view->covered() && view->showingPage(); }));
    ASSERT_TRUE(waitFor([&] { return near(site.tab->webPageBackground(), 0, 0, 255); })) << "a gradient to the top: blue at the top";
    EXPECT_TRUE(near(site.tab->webPageBackgroundBottom(), 255, 0, 0));
    EXPECT_TRUE(near(site.tab->webPageThemeColor(), 0x33, 0x66, 0x99));
    EXPECT_TRUE(waitFor([&] { return pixel(*view, QPoint(400, 20)) == QColor(0, 0, 255); })) << "the band under the chrome is the page's top";

    // A theme colour that is not opaque is not passed on.
    ASSERT_TRUE(evaluate(view->web()->page(), QStringLiteral("document.querySelector('meta').setAttribute('content', 'rgba(10, 20, 30, 0.5)'); 0"),
                         QWebEngineScript::MainWorld));
    // The earlier opaque colour has to be withdrawn, not merely left in place: the tab ends with
    // no theme colour, while its background stays blue.
    EXPECT_TRUE(waitFor([&] { return !site.tab->webPageThemeColor(); }));
    EXPECT_TRUE(near(site.tab->webPageBackground(), 0, 0, 255));

    // Destroying the view clears the colours from the tab before reset returns, so the check after
    // it needs no wait.
    view.reset();
    EXPECT_FALSE(site.tab->webPageBackground()) << "the chrome has its own colours again";
}

// A page that paints no background shows white, as its colour report
// reads: the band under the chrome and the page meet without a seam.
TEST(WebPreview, APageWithoutABackgroundShowsTheWhiteItsColoursReport)
{
    Site site;
    site.write("index.html", "<html><body><p>Words only.</p></body></html>");
    site.open("index.html");
    auto view = site.view({false, 40, 0});
    ASSERT_TRUE(view->web()) << "the engine may run here";
    ASSERT_TRUE(waitFor([&] { return !view->covered() && view->showingPage(); }));
    ASSERT_TRUE(waitFor([&] { return near(site.tab->webPageBackground(), 255, 255, 255); })) << "the page reports white";
    // The sample is taken far from the one short paragraph at the top left, so no glyph can colour
    // it.
    EXPECT_TRUE(waitFor([&] { return pixel(*view, QPoint(600, 400)) == QColor(Qt::white); }))
        << "the page shows white, not the editor's " << EditorPalette::background(false).name().toStdString() << ": "
        << pixel(*view, QPoint(600, 400)).name().toStdString();
    // With a band 40 px high, y = 20 is in the band and y = 400 in the page; comparing the two
    // directly catches a seam whatever the shade.
    EXPECT_EQ(pixel(*view, QPoint(600, 20)), pixel(*view, QPoint(600, 400))) << "the band under the chrome is the page's colour";
}

TEST(WebPreview, ALinksMenuOffersANewTabAndItsChoiceOpensTheLink)
{
    Site site;
    site.write("index.html", "<html><body style='margin:0'><a href='https://example.com/menu' style='display:block;width:400px;height:300px'>go</a></body></html>");
    site.open("index.html");
    std::vector<QUrl> opened;
    // A recorder stands in for the real opener, so nothing is handed to a browser and each address
    // that would leave can be counted.
    WebPreviewView::openExternal() = [&](const QUrl &url) { opened.push_back(url); };
    auto view = site.view();
    ASSERT_TRUE(waitFor([&] { return !view->covered(); }));
    QWidget *input = view->web()->focusProxy();
    ASSERT_TRUE(input);
    QTest::mouseClick(input, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The menu is a top-level widget of its own, not a child found through the view, so it is
        // looked for by object name among the application's windows. Hidden ones are passed over.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("webPreviewMenu") && widget->isVisible()) menu = qobject_cast<QMenu *>(widget);
        return menu != nullptr;
    })) << "the page's menu opened";
    QAction *newTab = nullptr;
    for (QAction *action : menu->actions()) {
        EXPECT_FALSE(action->text().contains(QStringLiteral("new window"), Qt::CaseInsensitive)) << action->text().toStdString();
        if (action->text().contains(QStringLiteral("new tab"), Qt::CaseInsensitive)) newTab = action;
    }
    ASSERT_TRUE(newTab) << "the link's item offers a new tab";
    // Chosen a while after the press: the choice is the gesture.
    QTest::qWait(1200);
    // The item is clicked at its place in the menu instead of being triggered, so the choice takes
    // the same path through the mouse events as a user's.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(newTab).center());
    ASSERT_TRUE(answerOpen()) << "the address is asked about";
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); })) << "the link opened";
    // The first opening has already arrived; this extra time lets a second one turn up, so that a
    // size of 1 means once and not merely so far.
    QTest::qWait(200);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.com/menu")));
    EXPECT_EQ(view->loadedFile(), std::optional<std::string>(site.path("index.html"))) << "the preview stays on its page";
    // The opener outlives this test while the recorder refers to its local vector, so an empty
    // function takes the recorder's place before the vector goes.
    WebPreviewView::openExternal() = [](const QUrl &) {};
}

TEST(WebPreview, ACtrlClickOnALinkToALocalPageOpensItInAnEditorTabAndThePreviewStays)
{
    Site site;
    site.write("other.html", "<html><body>other</body></html>");
    // The link carries a fragment, but the tab is expected under the plain path of other.html, so
    // #part must not end up in the file's name. The block is 400 by 300, which puts the click at
    // (100, 100) on the link.
    site.write("index.html", "<html><body style='margin:0'><a href='other.html#part' style='display:block;width:400px;height:300px'>other</a></body></html>");
    site.open("index.html");
    auto view = site.view();
    ASSERT_TRUE(waitFor([&] { return !view->covered(); }));
    QWidget *input = view->web()->focusProxy();
    ASSERT_TRUE(input);
    QTest::mouseClick(input, Qt::LeftButton, Qt::ControlModifier, QPoint(100, 100));
    std::shared_ptr<EditorTab> opened;
    ASSERT_TRUE(waitFor([&] {
        for (const auto &tab : site.pane->tabs())
            if (tab->url == std::optional<std::string>(site.path("other.html"))) opened = tab;
        return opened != nullptr;
    })) << "the linked page opened in the editor";
    // The original tab is still in the pane, so a count of 2 means the link neither replaced it
    // nor opened twice.
    EXPECT_EQ(site.pane->tabs().size(), 2u) << "in a tab of its own";
    EXPECT_TRUE(opened->previewing) << "as its own preview";
    EXPECT_EQ(view->loadedFile(), std::optional<std::string>(site.path("index.html"))) << "the preview stays on its page";
}

TEST(WebPreview, FilesDraggedOverThePageGoToItsPaneAndTextStaysWithThePage)
{
    Site site;
    site.write("index.html", "<html><body><textarea style='width:700px;height:500px'></textarea></body></html>");
    site.open("index.html");
    // The pane that holds the page, taking the drags that pass the page.
    struct Host : QWidget {
        // Counts the drags that get past the page. It goes up only when the view leaves a drag to
        // the widget that holds it.
        int entered = 0;
        Host() { setAcceptDrops(true); }
        void dragEnterEvent(QDragEnterEvent *event) override
        {
            ++entered;
            event->acceptProposedAction();
        }
    } host;
    host.resize(800, 600);
    // The host is the view's parent and deletes it. Being declared after the site, the host is
    // destroyed first, so the view goes while the model, pane and tab it was given still exist.
    auto *view = new WebPreviewView(site.model->previewFace(), site.pane, site.tab, WebPreviewView::Settings{}, &host);
    view->resize(800, 600);
    host.show();
    ASSERT_TRUE(waitFor([&] { return !view->covered(); }));
    QWidget *input = view->web()->focusProxy();
    ASSERT_TRUE(input);
    // Sends the drag straight to the page's input widget, as no real drag session runs here, and
    // tells whether anyone on the way accepted it.
    const auto enter = [&](QMimeData &data) {
        QDragEnterEvent event(QPoint(200, 200), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(input, &event);
        return event.isAccepted();
    };
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString(site.path("index.html")))});
    EXPECT_TRUE(enter(file));
    EXPECT_EQ(host.entered, 1) << "a file dragged over the page reaches the pane";
    QMimeData words;
    words.setText(QStringLiteral("some words"));
    // The answer is ignored on purpose: whether the page accepts text is its own affair, and only
    // the host's unchanged count matters.
    enter(words);
    EXPECT_EQ(host.entered, 1) << "text is the page's own";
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
    // The request's counter in the tab has not moved since the reload above, so this refresh finds
    // it already served and the navigation count stays the same.
    view->refresh({});
    EXPECT_EQ(view->navigations(), before + 1) << "a counter already served loads nothing";
    EXPECT_TRUE(waitFor([&] { return middle(*view) == QColor(10, 90, 90); })) << "the page as saved";
    EXPECT_FALSE(view->covered()) << "the painted document stays uncovered";
    // Its selection is what Ask Assistant quotes.
    ASSERT_TRUE(evaluate(view->web()->page(), QStringLiteral("getSelection().selectAllChildren(document.body); 0"), QWebEngineScript::MainWorld));
    // The engine passes the selection on from the renderer after the script has answered, so it is
    // awaited before the pane's hook is asked for it.
    ASSERT_TRUE(waitFor([&] { return view->web()->page()->hasSelection(); }));
    // The pane offers the selection through a function that is empty until one is set, so it is
    // checked before the call below.
    ASSERT_TRUE(site.pane->selectionAskSource);
    const std::optional<SelectionAskContext> asked = site.pane->selectionAskSource();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->text, "page");
}

TEST(WebPreview, APageThatKeepsItsRendererBusyIsShownAfterTwoSeconds)
{
    Site site;
    // The script blocks the renderer for 5 seconds in the middle of parsing, so the page cannot
    // finish loading before then.
    site.write("index.html", "<html><body>busy<script>var t = Date.now(); while (Date.now() - t < 5000) {}</script></body></html>");
    site.open("index.html");
    auto view = site.view();
    QTest::qWait(1200);
    EXPECT_TRUE(view->covered()) << "still covered before the deadline";
    // The 1.2 s already waited and these 1.8 s end about 3 s after the view was made. That is past
    // the 2 s deadline but well before the 5 s at which the busy script lets the load go on.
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
    // Needed before the kill: a process id of 0, which the page gives when it has no renderer,
    // would send the signal to the whole process group, this test included.
    ASSERT_GT(renderer, 0);
    ::kill(pid_t(renderer), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return view->covered(); })) << "the cover goes up over the dead page";
    // The cover falling is not enough by itself; the changed process id shows that the page now
    // runs in a new renderer.
    ASSERT_TRUE(waitFor([&] { return !view->covered() && view->web()->page()->renderProcessPid() != renderer; }));
    EXPECT_TRUE(waitFor([&] { return middle(*view) == QColor(10, 20, 200); }));
}

TEST(WebPreview, AHostilePageReadsNothingOutsideItsFolderAndOpensNothingOnItsOwn)
{
    Site site;
    const std::string secret = site.outside.filePath(QStringLiteral("secret.png")).toStdString();
    std::ofstream(secret) << "secret";
    // The link's own path is inside the site's folder and its target is not, so a check on the
    // requested name alone would let this read through.
    std::filesystem::create_symlink(secret, site.path("inside.png"));
    site.write("index.html",
               "<html><body style='margin:0'>"
               "<a id='go' href='https://example.com/clicked' style='display:block;width:400px;height:300px;background:#00f'>go</a>"
               "<img src='file:///etc/passwd'><img src='inside.png'><img src='" + QUrl::fromLocalFile(QString::fromStdString(secret)).toString().toStdString() + "'>"
               "<script>setTimeout(function () { location.href = 'https://example.com/scripted'; window.open('https://example.com/popup'); }, 50);</script>"
               "</body></html>");
    site.open("index.html");
    std::vector<QUrl> opened;
    WebPreviewView::openExternal() = [&](const QUrl &url) { opened.push_back(url); };
    auto view = site.view();
    ASSERT_TRUE(waitFor([&] { return !view->covered(); }));
    // Refused reads are listed under the path that was asked for, so the link is looked up as
    // inside.png in the site and not as the file it points to.
    const auto refused = [&](const std::string &path) {
        const auto &list = WebPreviewView::refusedReads();
        return std::find(list.begin(), list.end(), path) != list.end();
    };
    EXPECT_TRUE(waitFor([&] { return refused("/etc/passwd") && refused(site.path("inside.png")) && refused(secret); }))
        << "reads outside, by a link inside and of the password file are refused";
    // The page's script acts 50 ms after it runs; this wait gives its navigation and its window
    // ample time to show up before their absence is checked.
    QTest::qWait(400);
    EXPECT_TRUE(opened.empty()) << "a script's navigation and window open nothing";
    EXPECT_EQ(view->loadedFile(), std::optional<std::string>(site.path("index.html"))) << "and the page stays";

    // A real click on the link opens it, once.
    QWidget *input = view->web()->focusProxy();
    ASSERT_TRUE(input);
    // The click goes to the same kind of address the script tried, so the difference in outcome
    // comes from the user's gesture. Even then the question has to be answered before the address
    // opens.
    QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    ASSERT_TRUE(answerOpen()) << "the address is asked about";
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); })) << "the click opened the link";
    QTest::qWait(300);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.com/clicked")));
    WebPreviewView::openExternal() = [](const QUrl &) {};
}

TEST(WebPreview, ThePagesReportsComeOverAChannelItsOwnScriptsCannotReach)
{
    Site site;
    // The content cannot be decoded as an image. Tracking has to follow from the page naming the
    // file, not from a picture that loaded.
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
    const std::optional<QVariant> seen =
        evaluate(view->web()->page(), QStringLiteral("typeof qt + ',' + typeof QWebChannel + ',' + typeof tamb"), QWebEngineScript::MainWorld);
    ASSERT_TRUE(seen);
    // Looking up an undeclared name with typeof gives undefined instead of throwing, so one script
    // can probe all three names and still return a string.
    EXPECT_EQ(seen->toString(), QStringLiteral("undefined,undefined,undefined"));

    // A background the page changes later reaches the tab; so does a file
    // it starts to use.
    ASSERT_TRUE(waitFor([&] { return site.tab->webPageBackground() && std::abs(site.tab->webPageBackground()->red - 10 / 255.0) < 1e-6; }))
        << "the later background was reported";
    EXPECT_TRUE(waitFor([&] { return view->stamps().tracks(*WebPreviewPolicy::canonicalPath(site.path("late.png"))); }))
        << "the picture added later is tracked";

    // A selection made in the page is reported.
    ASSERT_TRUE(evaluate(view->web()->page(),
                         QStringLiteral("var range = document.createRange(); range.selectNodeContents(document.getElementById('words'));"
                                        "getSelection().removeAllRanges(); getSelection().addRange(range); 0"),
                         QWebEngineScript::MainWorld));
    EXPECT_TRUE(waitFor([&] { return view->reportedSelection() == QStringLiteral("Some words to select."); }))
        << view->reportedSelection().toStdString();
}

// The page's scripts post only what is new: the same words selected again
// post nothing after their first report, and a scroll event that leaves
// the page where it was posts no place.
TEST(WebPreview, TheSameSelectionPostsOnceAndAnUnchangedScrollPostsNothing)
{
    Site site;
    auto view = site.uncovered("<html><body style='margin:0; height: 3000px'><p id='words'>Some words to select.</p></body></html>");
    ASSERT_TRUE(view);
    QWebEnginePage *page = view->web()->page();
    // Returns a value, so it cannot use a fatal assertion, which only works in functions returning
    // void. A missing answer is recorded as a failure and becomes an invalid QVariant, which reads
    // as 0 or an empty string.
    const auto run = [&](const QString &script, quint32 world) {
        const std::optional<QVariant> answer = evaluate(page, script, world);
        EXPECT_TRUE(answer) << script.toStdString();
        return answer.value_or(QVariant());
    };
    // Every post the scripts make, counted in their own world as they make it.
    ASSERT_EQ(run(QStringLiteral("(() => { const post = window.tambPost; window.tambCounts = {};"
                                 " window.tambPost = (name, body) => { window.tambCounts[name] = (window.tambCounts[name] || 0) + 1; post(name, body); };"
                                 " return 1; })()"),
                  QWebEngineScript::ApplicationWorld)
                  .toInt(),
              1);
    // A name that was never posted has no entry in the page's table and counts as 0.
    const auto posts = [&](const char *name) {
        return run(QStringLiteral("window.tambCounts['%1'] || 0").arg(QLatin1String(name)), QWebEngineScript::ApplicationWorld).toInt();
    };
    // Waits until a page timer of `ms` set now has fired: the scripts'
    // shorter timers and earlier frames have run by then.
    int marks = 0;
    // Each call uses a new number as its mark, so a mark left by an earlier call cannot end the
    // wait too soon. The mark is written after the timer and two animation frames, which lets work
    // queued for a frame run first.
    const auto settle = [&](int ms) {
        const QString mark = QString::number(++marks);
        run(QStringLiteral("setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => { document.body.dataset.mark = '%1'; })), %2); 0")
                .arg(mark)
                .arg(ms),
            QWebEngineScript::MainWorld);
        return waitFor([&] { return run(QStringLiteral("document.body.dataset.mark || ''"), QWebEngineScript::MainWorld).toString() == mark; });
    };

    const QString select = QStringLiteral("var range = document.createRange(); range.selectNodeContents(document.getElementById('words'));"
                                          "getSelection().removeAllRanges(); getSelection().addRange(range); 0");
    run(select, QWebEngineScript::MainWorld);
    ASSERT_TRUE(waitFor([&] { return view->reportedSelection() == QStringLiteral("Some words to select."); }));
    EXPECT_EQ(posts("selection"), 1);
    // Each round clears the selection and makes it again, so the page sees selection changes
    // although the words end up the same. Settling for 250 ms gives a delayed post time to be
    // counted.
    for (int again = 0; again < 2; ++again) {
        run(select, QWebEngineScript::MainWorld);
        ASSERT_TRUE(settle(250));
    }
    EXPECT_EQ(posts("selection"), 1) << "the same selection posts once";

    run(QStringLiteral("window.scrollTo(0, 700); 0"), QWebEngineScript::MainWorld);
    ASSERT_TRUE(waitFor([&] { return site.tab->previewScroll && site.tab->previewScroll->second == 700; }));
    ASSERT_TRUE(settle(50));
    // Taken after settling, so late posts from the move to 700 are included. The first move may
    // post more than once, so later checks compare with this number and not with 1.
    const int scrolls = posts("scroll");
    EXPECT_GE(scrolls, 1);
    // Covers both ways to stand still: a scroll event without any movement, and a scrollTo to the
    // place where the page already is.
    run(QStringLiteral("window.dispatchEvent(new Event('scroll')); window.scrollTo(0, 700); 0"), QWebEngineScript::MainWorld);
    ASSERT_TRUE(settle(50));
    EXPECT_EQ(posts("scroll"), scrolls) << "an unchanged scroll posts nothing";
    // A real move still posts, once.
    run(QStringLiteral("window.scrollTo(0, 900); 0"), QWebEngineScript::MainWorld);
    ASSERT_TRUE(waitFor([&] { return site.tab->previewScroll && site.tab->previewScroll->second == 900; }));
    ASSERT_TRUE(settle(50));
    EXPECT_EQ(posts("scroll"), scrolls + 1);
}

// The ready probe fails as an evaluation where the channel is missing (the
// page's own world): the engine hands back no value, which uncovers the
// page; where the channel is, it answers 1 and the report follows.
TEST(WebPreview, TheReadyProbeFailsAsAnEvaluationWhereNoChannelIs)
{
    Site site;
    auto view = site.uncovered("<html><body>probe</body></html>");
    ASSERT_TRUE(view);
    struct Case {
        const char *name;
        quint32 world;
        bool answers;
    };
    const Case cases[] = {{"the scripts' world", QWebEngineScript::ApplicationWorld, true}, {"the page's own world", QWebEngineScript::MainWorld, false}};
    const QString probe = QString::fromStdString(WebPreviewScripts::readyProbe());
    // The cover may come down by its deadline before the channel is up on a
    // loaded machine: the scripts' world answers once its channel is.
    ASSERT_TRUE(waitFor([&] {
        // Getting an answer is not enough here: before the channel is up the probe throws and the
        // callback still runs, with an invalid value. Only a valid one ends the wait.
        const std::optional<QVariant> answer = evaluate(view->web()->page(), probe, QWebEngineScript::ApplicationWorld);
        return answer && answer->isValid();
    }));
    for (const Case &c : cases) {
        const std::optional<QVariant> answer = evaluate(view->web()->page(), probe, c.world);
        // Both worlds must answer, even the one where the probe fails; a callback that never came
        // would be a different fault from an evaluation that threw.
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->isValid(), c.answers) << c.name;
        if (c.answers) { EXPECT_EQ(answer->toInt(), 1) << c.name; }
    }
}

TEST(WebPreview, AFileThePageNamesBeforeItExistsReloadsThePageWhenItIsMade)
{
    Site site;
    site.write("index.html", "<html><body><img src='later.png'><img src='../outside/later.png'></body></html>");
    site.open("index.html");
    auto view = site.view();
    ASSERT_TRUE(waitFor([&] { return !view->covered(); }));
    // The picture does not exist yet, so its name is joined to the canonical path of its folder,
    // which does. Tracked files are kept under canonical paths, and a temporary folder may itself
    // be reached through a link.
    const std::string later = *WebPreviewPolicy::canonicalPath(site.root.path().toStdString()) + "/later.png";
    ASSERT_TRUE(waitFor([&] { return view->stamps().tracks(later); })) << "tracked while missing";
    EXPECT_EQ(view->stamps().size(), 2u) << "the page and the missing picture inside its folder, nothing outside it";
    const std::set<std::string> folder{site.root.path().toStdString()};
    // Still missing means unchanged: a tracked file that is absent must not ask for a reload with
    // each batch.
    EXPECT_FALSE(WebPreviewView::filesChanged(*site.tab, &folder));
    site.write("later.png", "now it is here");
    EXPECT_TRUE(WebPreviewView::filesChanged(*site.tab, &folder)) << "its creation is a change";
    // A save restamps first: the watcher's batch after it finds nothing new.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    site.write("later.png", "saved");
    // True tells that the page uses the file, and the new stamp is taken here, so the batch that
    // follows compares equal and does not reload a second time.
    EXPECT_TRUE(WebPreviewView::restamp(*site.tab, later));
    EXPECT_FALSE(WebPreviewView::filesChanged(*site.tab, &folder)) << "told once, by the save";
    EXPECT_FALSE(WebPreviewView::restamp(*site.tab, site.path("unused.css"))) << "a file the page does not use";
    const std::set<std::string> elsewhere{site.outside.path().toStdString()};
    site.write("later.png", "and changed again");
    // The picture really has changed since its last stamp, so false can only come from the batch
    // naming a folder that holds none of the tracked files.
    EXPECT_FALSE(WebPreviewView::filesChanged(*site.tab, &elsewhere)) << "a batch of another folder looks at nothing here";
}

TEST(WebPreview, TheBridgeDropsReportsThatAreMalformedOrTooLarge)
{
    WebPreviewBridge bridge;
    // These collect what gets through each callback. Together with the dropped count they show
    // both sides: a refused report is counted and never handed on.
    int ready = 0;
    std::vector<std::vector<std::string>> assets;
    std::vector<QString> selections;
    std::vector<WebPreviewBridge::Facts> backgrounds;
    bridge.onReady = [&] { ++ready; };
    bridge.onAssets = [&](const std::vector<std::string> &paths) { assets.push_back(paths); };
    bridge.onSelection = [&](const QString &text) { selections.push_back(text); };
    bridge.onBackground = [&](const WebPreviewBridge::Facts &facts) { backgrounds.push_back(facts); };
    std::vector<std::pair<double, double>> places;
    bridge.onScroll = [&](double x, double y) { places.emplace_back(x, y); };

    QVariantList many;
    // Makes one entry more than the limit of 512; the list of the first 512, cut from it below, is
    // the largest that is accepted.
    for (int i = 0; i < 513; ++i) many << QStringLiteral("file:///site/%1.css").arg(i);
    QVariantList enough = many.mid(0, 512);
    // The prefix has 8 characters, so the address is 4,108 long, and the path within it is still
    // past 4,095 once the scheme is taken off.
    const QString longPath = QStringLiteral("file:///") + QString(4100, QLatin1Char('a'));
    struct Case {
        const char *name;
        std::function<void()> post;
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
        {"a theme past 4,095", [&] { bridge.background(QVariantMap{{QStringLiteral("theme"), QString(5000, QLatin1Char('r'))}}); }, 1},
        {"a place", [&] { bridge.scroll(QVariantList{0, 700.5}); }, 0},
        {"a place of three numbers", [&] { bridge.scroll(QVariantList{0, 1, 2}); }, 1},
        {"a place of words", [&] { bridge.scroll(QVariantList{QStringLiteral("0"), QStringLiteral("1")}); }, 1},
        {"a place past the numbers", [&] { bridge.scroll(QVariantList{0, std::numeric_limits<double>::infinity()}); }, 1},
    };
    for (const Case &c : cases) {
        // One bridge serves all cases and its count only grows, so each case is judged by the
        // difference it makes.
        const int before = bridge.dropped;
        c.post();
        EXPECT_EQ(bridge.dropped - before, c.dropped) << c.name;
    }
    EXPECT_EQ(ready, 1);
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].size(), 512u);
    EXPECT_EQ(assets[0][0], "/site/0.css");
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].size(), 16000);
    ASSERT_EQ(backgrounds.size(), 1u);
    EXPECT_EQ(backgrounds[0].root, "rgb(1, 2, 3)");
    EXPECT_TRUE(backgrounds[0].dark);
    ASSERT_EQ(places.size(), 1u);
    // The list held the integer 0 and the double 700.5; both count as numbers and arrive as
    // doubles. The three numbers, the words and the infinity left no entry.
    EXPECT_EQ(places[0], std::pair(0.0, 700.5));
}

TEST(WebPreview, APageThatHadTheKeysGoesWithItsPaneWithoutHarm)
{
    Site site;
    site.write("index.html", "<html><body><input id='field' autofocus></body></html>");
    site.open("index.html");
    QWidget window;
    window.resize(800, 600);
    auto *first = new WebPreviewView(site.model->previewFace(), site.pane, site.tab, WebPreviewView::Settings{}, &window);
    first->resize(800, 600);
    window.show();
    // Keyboard focus is only given to widgets in the active window, so setFocus on the page would
    // not take effect before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(waitFor([&] { return !first->covered(); }));
    first->setFocus();
    QTest::qWait(100);
    // The pane makes its content again (a split): the old page goes while it had the keys.
    delete first;
    // Made only after the first view is gone, over the same pane and tab, so anything the old view
    // left behind in them would meet the new one here.
    auto *second = new WebPreviewView(site.model->previewFace(), site.pane, site.tab, WebPreviewView::Settings{}, &window);
    second->resize(800, 600);
    second->show();
    ASSERT_TRUE(waitFor([&] { return !second->covered(); }));
    second->setFocus();
    window.activateWindow();
    QTest::qWait(200);
    // The main thing shown is that the run gets this far: the focus changes and event turns above
    // would touch a deleted page if something still pointed to it.
    EXPECT_TRUE(second->web()->isVisible());
}

TEST(WebPreview, ThePanesFocusRequestGivesThePageTheKeysOnTheNextTurn)
{
    Site site;
    site.write("index.html", "<html><body>page</body></html>");
    site.open("index.html");
    QWidget window;
    window.resize(800, 600);
    auto *other = new QLineEdit(&window);
    auto *view = new WebPreviewView(site.model->previewFace(), site.pane, site.tab, WebPreviewView::Settings{}, &window);
    // The page starts 40 px down and fills the remaining 560, leaving the top of the window to the
    // line edit.
    view->setGeometry(0, 40, 800, 560);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(waitFor([&] { return !view->covered(); }));
    // The keys are first put elsewhere, so that the page having them later can only be the result
    // of the request.
    other->setFocus();
    ASSERT_TRUE(waitFor([&] { return other->hasFocus(); }));
    ASSERT_TRUE(site.pane->focusActiveContent);
    // The hook belongs to a single tab's content; the id beside it tells whose it is.
    EXPECT_EQ(site.pane->focusActiveContentOwner, std::optional(site.tab->id));
    site.pane->focusActiveContent();
    // Checked straight after the call with no event turn between: the hook only queues the change
    // of focus, so the caller finishes its own work first.
    EXPECT_TRUE(other->hasFocus()) << "not while the request is being made";
    // Either the web view or its inner input widget may report the focus, so both are accepted.
    EXPECT_TRUE(waitFor([&] { return view->web()->hasFocus() || view->web()->focusProxy()->hasFocus(); })) << "on the next turn";
    delete view;
    EXPECT_FALSE(site.pane->focusActiveContent) << "the hook goes with its page";
}

TEST(WebPreview, APageMadeOffScreenKeepsItsCoverUntilItIsShown)
{
    Site site;
    site.write("index.html", "<html><body style='background: rgb(10, 20, 200)'>page</body></html>");
    site.open("index.html");
    // Made directly, as Site::view would show it at once and the time spent off screen would be
    // lost.
    auto view = std::make_unique<WebPreviewView>(site.model->previewFace(), site.pane, site.tab, WebPreviewView::Settings{});
    view->resize(800, 600);
    // Past the 2 s deadline, off screen.
    QTest::qWait(2600);
    // isHidden is asked because it tells whether the cover itself was taken down. isVisible would
    // be false for any child of a window that is not shown, whatever the cover's state.
    EXPECT_FALSE(view->cover()->isHidden()) << "the cover waits for the screen";
    view->show();
    EXPECT_TRUE(waitFor([&] { return view->cover()->isHidden(); })) << "down once the window shows";
    EXPECT_TRUE(waitFor([&] { return middle(*view) == QColor(10, 20, 200); }));
}

TEST(WebPreview, AsRootWithoutNoSandboxThePaneSaysWhyInsteadOfAPage)
{
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Drops the sandbox flag that the test application sets for root, leaving the GPU one. The
    // environment belongs to the whole process, so the old value is kept above to be put back.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    Site site;
    site.write("index.html", "<html></html>");
    site.open("index.html");
    auto view = site.view();
    // Put back right after the view is made and before the checks, so an assertion that leaves the
    // test early cannot pass the changed flags on to later tests.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // The outcome depends on who runs the test: root gets a notice naming the flag in place of the
    // page, other users a page and no notice.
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
