/*
 * Runs the Markdown preview in a shown window and checks its layout, search, selection, links,
 * pictures, commit card, scrolling and code wrapping. Most tests write Markdown into a Fixture,
 * call view(), look up a place on the page by what lies there, and send mouse or key events to it.
 * Outcomes are read from the find engine, the model's hooks, the tab and the pixels. The image
 * window, the commit card and the drag starter are shared by the whole process, so tests close,
 * dismiss or restore them.
 */
#include "preview/markdown/MarkdownPreviewView.h"

#include "assistant/ui/transcript/CodeWrapState.h"
#include "foundation/ask/SelectionAskContext.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/ui/transcript/view/tests/LinkTextRig.h"
#include "foundation/find/FindState.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/PixelsNear.h"
#include "git/view/CommitHover.h"
#include "preview/markdown/MarkdownPreviewFinder.h"
#include "preview/markdown/MarkdownPreviewPage.h"
#include "preview/view/ImagePreviewController.h"
#include "preview/view/tests/FarPictureClick.h"
#include "richtext/RichImage.h"
#include "workspace/AppModel.h"
#include "workspace/tests/preview/PreviewedMarkdown.h"

#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QStyleHints>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

namespace tamb {
namespace {

// A model whose first pane shows README.md previewed.
struct Fixture : PreviewedMarkdown {
    explicit Fixture(const std::string &text) : PreviewedMarkdown(QStringLiteral("README.md"), text) {}
    // Builds a new view over the same pane and tab at each call, so a second one made after the
    // first is gone shows what the tab kept. Files the document refers to are written before this
    // is called.
    std::unique_ptr<MarkdownPreviewView> view(MarkdownPreviewView::Settings settings = {})
    {
        auto shown = std::make_unique<MarkdownPreviewView>(model->previewFace(), pane, tab, settings);
        // 900 leaves room for the default column of 790, which the layout checks expect in full
        // and centred.
        shown->resize(900, 600);
        shown->show();
        QCoreApplication::processEvents();
        return shown;
    }
};

TEST(MarkdownPreview, MeasuresFollowTheBodySizeAndTheKeyNamesWhatTheTextDependsOn)
{
    struct Case {
        double bodySize, textSize, spacing, column;
    };
    // In these rows the text is 2 larger than the body, the spacing is 0.32 of the text, and the
    // column is 790 scaled by text / 14 and rounded. For a body of 13: text 15, spacing 4.8,
    // column 790 * 15 / 14 = 846.4, so 846.
    for (const Case &row : {Case{12, 14, 4.48, 790}, Case{13, 15, 4.8, 846}, Case{10, 12, 3.84, 677}}) {
        EXPECT_DOUBLE_EQ(MarkdownPreviewView::textSize(row.bodySize), row.textSize);
        EXPECT_NEAR(MarkdownPreviewView::lineSpacing(row.bodySize), row.spacing, 1e-12);
        EXPECT_DOUBLE_EQ(MarkdownPreviewView::columnLimit(row.bodySize), row.column) << row.bodySize;
    }
    // The size is written with one decimal even when it is whole, and an empty folder still leaves
    // its separator at the end.
    EXPECT_EQ(MarkdownPreviewView::renderKey(12, true, "t", "/p/docs"), "12.0|true|t|/p/docs");
    EXPECT_EQ(MarkdownPreviewView::renderKey(12.5, false, "t", ""), "12.5|false|t|");
}

TEST(MarkdownPreview, RevealKeepsAShownMatchAndPutsAnotherAThirdDownBelowTheChrome)
{
    struct Case {
        const char *name;
        QRectF target;
        double offset, clip, document, chrome, expected;
    };
    // A match that has to move puts its middle a third of the way down the free height below the
    // chrome. For "far below" the middle is 2010 and the free height 600 - 50 = 550, so the offset
    // is 2010 - 50 - 183.3 = 1776.7. "near the end" would give 2794, but the document ends at 3000
    // - 600 = 2400.
    const Case cases[] = {
        {"already shown", QRectF(0, 200, 10, 20), 0, 600, 3000, 50, 0},
        {"under the chrome", QRectF(0, 60, 10, 20), 0, 600, 3000, 50, 0},
        {"far below", QRectF(0, 2000, 10, 20), 0, 600, 3000, 50, 2010 - 50 - 550.0 / 3},
        {"near the end", QRectF(0, 2990, 10, 8), 0, 600, 3000, 0, 2400},
        {"near the top", QRectF(0, 10, 10, 10), 900, 600, 3000, 0, 0},
        {"negative chrome counts as none", QRectF(0, 2000, 10, 20), 0, 600, 3000, -40, 2010 - 200},
        {"chrome over everything", QRectF(0, 300, 10, 20), 0, 600, 3000, 900, 310 - 600},
    };
    for (const Case &row : cases) {
        // The rows may state the bare result of the sum, and this keeps it from going above the
        // top: "chrome over everything" counts the chrome as the clip's 600 and comes to 310 - 600
        // = -290, so 0 is expected.
        const double expected = std::max(0.0, row.expected);
        EXPECT_NEAR(MarkdownPreviewFinder::revealOffset(row.target, row.offset, row.clip, row.document, row.chrome), expected, 1e-9) << row.name;
    }
}

TEST(MarkdownPreview, RendersTheDocumentAndCtrlFFindsAWordAndRevealsIt)
{
    std::string text = "# Title\n\nThe first paragraph.\n\n";
    for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + " of filler text.\n\n";
    text += "A needle at the end.\n\n```\nneedle in code\n```\n";
    Fixture fixture(text);
    auto view = fixture.view();
    ASSERT_TRUE(view->page()->prose());
    EXPECT_TRUE(view->page()->prose()->shownText().startsWith(QStringLiteral("Title\nThe first paragraph.")));
    EXPECT_GT(view->page()->height(), view->viewport()->height()) << "a long text scrolls";
    EXPECT_DOUBLE_EQ(view->page()->columnWidth(), 790) << "the default column";
    // The column is centred in the viewport; the tolerance of 1 allows for rounding to whole
    // pixels.
    EXPECT_NEAR(view->page()->columnOrigin().x(), (view->viewport()->width() - 790) / 2.0, 1);

    // The pixels are the page's, not a bare canvas: text is inked in the column.
    const QImage shot = view->grab().toImage();
    const QColor background = EditorPalette::background(false);
    int inked = 0;
    // Only the first 60 rows and 200 columns from the column's origin are counted, which is where
    // the title stands.
    for (int y = 0; y < 60; ++y)
        for (int x = int(view->page()->columnOrigin().x()); x < int(view->page()->columnOrigin().x()) + 200; ++x)
            if (shot.pixelColor(x, y) != background) ++inked;
    EXPECT_GT(inked, 50) << "the title is drawn";

    // The find bar searches the tab's engine, which the preview made.
    auto engine = view->engine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(fixture.pane->find->engine(), engine.get()) << "the pane's find bar searches the preview";
    engine->search("needle");
    // One match is in the last paragraph and one in the fence, so this shows that code is searched
    // as well as prose.
    ASSERT_EQ(engine->matches().size(), 2u);
    // rfind with position 0 tests only the start of the string, so the segment's name has to begin
    // with "code".
    EXPECT_EQ(engine->matches()[1].segment.rfind("code", 0), 0u) << "the fence's match is under its code segment";
    EXPECT_EQ(engine->currentIndex(), 0) << "the first match is current";
    EXPECT_GT(view->verticalScrollBar()->value(), 0) << "revealing scrolled down to the match";
    const std::optional<QRectF> rect = view->matchRect(engine->matches()[0].segment, engine->matches()[0].range);
    ASSERT_TRUE(rect);
    // The match's rectangle is in the page's coordinates, so it is in sight when it lies between
    // the scroll value and the scroll value plus the viewport's height.
    EXPECT_GE(rect->top(), view->verticalScrollBar()->value());
    EXPECT_LE(rect->bottom(), view->verticalScrollBar()->value() + view->viewport()->height());
    engine->search("filler");
    // One match for each of the 200 filler lines. The segments were built for the first query and
    // the text has not changed since, so the build count stays at 1.
    EXPECT_EQ(engine->matches().size(), 200u);
    EXPECT_EQ(view->finder()->segmentBuilds(), 1u) << "a second query reuses the segments";
    engine->search("");
    EXPECT_TRUE(engine->matches().empty());
}

TEST(MarkdownPreview, MatchesStopAt5000)
{
    std::string text;
    // 700 paragraphs of 8 words hold 5600 matches, 600 more than the limit, so the answer has to
    // be cut and say so.
    for (int i = 0; i < 700; ++i) text += "aa aa aa aa aa aa aa aa\n\n";
    Fixture fixture(text);
    auto view = fixture.view();
    const ProseFindAnswer answer = view->finder()->search({"aa", false, false});
    EXPECT_EQ(answer.matches.size(), 5000u);
    EXPECT_TRUE(answer.capped);
    // The last flag makes the query an expression, and a lone "(" does not compile. The search has
    // to answer with no matches and not fail.
    EXPECT_TRUE(view->finder()->search({"(", false, true}).matches.empty()) << "a broken expression finds nothing";
}

TEST(MarkdownPreview, APressHidesTheHighlightsAndSelectingCopies)
{
    Fixture fixture("Some words to select here.\n\nAnother [link](https://example.com/x) line.\n");
    auto view = fixture.view();
    auto engine = view->engine();
    ASSERT_TRUE(engine);
    fixture.pane->find->setPresented(true, false);
    engine->search("words");
    ASSERT_TRUE(engine->highlightsShown());
    MarkdownPreviewPage *page = view->page();
    const QPointF origin = page->columnOrigin();
    // A press in another text view of the application leaves them.
    {
        // The rig lives only in this block, so it is gone before the page itself is pressed.
        LinkRig other("Elsewhere words.");
        const std::optional<QPoint> word = other.overPlainText();
        ASSERT_TRUE(word);
        QTest::mouseClick(other.view.get(), Qt::LeftButton, Qt::NoModifier, *word);
        EXPECT_TRUE(engine->highlightsShown()) << "a press in another text view is not the page's";
    }
    // A press and drag over the first line selects; Ctrl+C copies it.
    const QPoint start = (origin + QPointF(1, 8)).toPoint();
    QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_FALSE(engine->highlightsShown()) << "a press puts the marks away";
    EXPECT_TRUE(fixture.pane->find->isPresented()) << "the bar stays";
    // How many letters 60 points cover depends on the font, so the check below asks only that the
    // selection begins with "Some". The later checks compare with the selected text itself.
    QTest::mouseMove(page, (origin + QPointF(60, 8)).toPoint());
    QTest::mouseRelease(page, Qt::LeftButton, Qt::NoModifier, (origin + QPointF(60, 8)).toPoint());
    const std::optional<std::string> selected = page->selectedText();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->rfind("Some", 0), 0u) << *selected;
    EXPECT_EQ(QApplication::focusWidget(), page);
    QTest::keyClick(page, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *selected);
    EXPECT_EQ(view->finder()->selectedText(), selected) << "the bar seeds its query from it";
    // Asking the assistant about it quotes the selection with the document's path.
    ASSERT_TRUE(fixture.pane->selectionAskSource) << "the preview offers its selection while shown";
    const std::optional<SelectionAskContext> asked = fixture.pane->selectionAskSource();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->text, *selected);
    ASSERT_TRUE(asked->path);
    EXPECT_TRUE(asked->path->ends_with("README.md")) << *asked->path;
    // Selecting everything ends the selection at the length of the shown text, which counts the
    // characters on the page and not the Markdown source.
    QTest::keyClick(page, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(page->selection().second, int(page->prose()->shownText().size()));
    // The pane outlives the view, so the view has to take its hook back when it goes; one left
    // behind would answer for a page that no longer exists.
    view.reset();
    EXPECT_FALSE(fixture.pane->selectionAskSource) << "the hook goes with the view";
}

// The first point of the page over a character whose attributes pass `wanted`.
std::optional<QPoint> pointOver(MarkdownPreviewPage *page, const std::function<bool(QPoint)> &wanted)
{
    // Scans from the top, left to right, in steps of 2, so the answer is the topmost hit and then
    // the leftmost. It therefore lies at the edge of what was looked for, and callers that need
    // the inside add an offset.
    for (int y = 0; y < page->height(); y += 2)
        for (int x = 0; x < page->width(); x += 2)
            if (wanted(QPoint(x, y))) return QPoint(x, y);
    return std::nullopt;
}

TEST(MarkdownPreview, AClickOnALinkOpensItAndOnAnImageOpensTheImageWindow)
{
    Fixture fixture("Go to [the site](https://example.com/page) now.\n\n![shot](pic.png)\n");
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // The picture has to be in the document's folder before the view is built and lays it out.
    ASSERT_TRUE(picture.save(fixture.folder.filePath(QStringLiteral("pic.png"))));
    std::vector<std::string> opened;
    // Records the address in place of opening a browser.
    fixture.model->hooks.openExternalURL = [&](const std::string &url) { opened.push_back(url); };
    auto view = fixture.view();
    MarkdownPreviewPage *page = view->page();
    const std::optional<QPoint> link = pointOver(page, [&](QPoint point) { return page->linkAt(point).has_value(); });
    ASSERT_TRUE(link) << "the link is laid out";
    EXPECT_EQ(page->linkAt(*link), std::optional<std::string>("https://example.com/page"));
    {
        // The link reads in the accent colour; the words beside it do not.
        const QImage shown = page->grab().toImage();
        // The grabbed image is in device pixels while the page counts in points, so coordinates
        // are multiplied by the ratio. At a ratio of 2 the point 30 is the pixel 60.
        const double scale = shown.devicePixelRatio();
        const QColor accent = EditorPalette::resolvedAccentColor(false);
        const QRect row(0, int((link->y() - 8) * scale), shown.width(), int(16 * scale));
        // Looks on the link's own height for a character that is no link, so the two areas
        // compared are on the same line of text.
        const std::optional<QPoint> word = pointOver(page, [&](QPoint point) { return point.y() == link->y() && page->prose()->characterAt(point - page->columnOrigin()) && !page->linkAt(point); });
        ASSERT_TRUE(word);
        // Starts 4 points left of the link and is 40 wide, enough for several letters. The area
        // for the plain word is only 12 wide, so that it does not reach the link.
        const QRect linkArea(int((link->x() - 4) * scale), row.top(), int(40 * scale), row.height());
        const QRect wordArea(int((word->x() - 2) * scale), row.top(), int(12 * scale), row.height());
        EXPECT_GT(testing::pixelsNear(shown, linkArea, accent, 60), 5) << "the link is inked";
        EXPECT_EQ(testing::pixelsNear(shown, wordArea, accent, 60), 0) << "the words beside it are not";
    }
    // Pressed and dragged past the slop, it selects instead of opening.
    QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier, *link);
    // 30 points is past the distance at which a press turns into a drag, so the release must not
    // count as a click.
    QTest::mouseMove(page, *link + QPoint(30, 0));
    QTest::mouseRelease(page, Qt::LeftButton, Qt::NoModifier, *link + QPoint(30, 0));
    EXPECT_TRUE(opened.empty()) << "a drag opens nothing";
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, *link);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/page"}) << "a click opens it once";

    const std::optional<QPoint> image = pointOver(page, [&](QPoint point) { return page->imageAt(point); });
    ASSERT_TRUE(image) << "the image is laid out inline";
    // The picture shows once decoded, without anything else asking for a
    // paint: the window's own pixels are read, not a fresh rendering.
    const std::optional<QPoint> inside = pointOver(page, [&](QPoint point) { return page->imageAt(point) && page->imageAt(point + QPoint(20, 20)); });
    ASSERT_TRUE(inside);
    // The screen grab below is of the whole window, so the point is mapped from the page into the
    // window, which also takes the scrolling into account.
    const QPoint probe = page->mapTo(view->window(), *inside + QPoint(10, 10));
    EXPECT_TRUE(testing::runUntil([&] {
        const QImage shown = view->window()->screen()->grabWindow(view->window()->winId()).toImage();
        const double scale = shown.devicePixelRatio();
        return shown.pixelColor(int(probe.x() * scale), int(probe.y() * scale)) == QColor(Qt::darkGreen);
    })) << "the page draws the picture";
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, *image);
    ImagePreviewController &preview = ImagePreviewController::shared();
    // The window belongs to a controller shared by the process and opens after the click, so the
    // test waits for it.
    ASSERT_TRUE(testing::runUntil([&] { return preview.window() && preview.window()->isVisible(); })) << "the image window opened";
    ASSERT_EQ(preview.items().size(), 1u);
    EXPECT_EQ(preview.items()[0].image.size(), QSize(120, 80));
    EXPECT_EQ(preview.items()[0].title, std::optional<QString>(QStringLiteral("pic.png")));
    // The item refers to the file on disk, so what is checked is the path and not a copy of the
    // data.
    const auto *file = std::get_if<ImageBytes::File>(&preview.items()[0].bytes.source);
    ASSERT_TRUE(file) << "its bytes are the file's";
    EXPECT_EQ(QFileInfo(QString::fromStdString(file->path)).fileName(), QStringLiteral("pic.png"));
    preview.window()->close();

    // Dragged past the slop, the image leaves as its file, its picture the
    // image as drawn on the page.
    std::vector<std::pair<QList<QUrl>, QPixmap>> drags;
    // Kept so that it can be put back: the starter is one function shared by the text views, and
    // the replacement refers to this test's `drags`, which is gone when the test ends.
    const auto starter = LinkTextView::dragStarter();
    // A real drag would run an event loop of its own and wait for the pointer, so the replacement
    // only notes what would have been dragged.
    LinkTextView::dragStarter() = [&](std::unique_ptr<QMimeData> data, const QPixmap &picture, LinkTextView *) {
        drags.emplace_back(data->urls(), picture);
    };
    QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier, *image);
    QTest::mouseMove(page, *image + QPoint(0, 12));
    QTest::mouseRelease(page, Qt::LeftButton, Qt::NoModifier, *image + QPoint(0, 12));
    // Restored before the checks, since an ASSERT that fails leaves the test at once.
    LinkTextView::dragStarter() = starter;
    ASSERT_EQ(drags.size(), 1u) << "one drag";
    ASSERT_EQ(drags[0].first.size(), 1);
    EXPECT_EQ(drags[0].first[0].fileName(), QStringLiteral("pic.png"));
    ASSERT_FALSE(drags[0].second.isNull()) << "the drag shows the picture";
    // The middle pixel is read, away from any edge that scaling could blend.
    EXPECT_EQ(drags[0].second.toImage().pixelColor(drags[0].second.width() / 2, drags[0].second.height() / 2), QColor(Qt::darkGreen));
    EXPECT_FALSE(preview.window()->isVisible()) << "a drag opens no window";
}

// A link whose text is itself an address opens that address, not another
// target, and the pointer resting on a link shows where a click goes.
TEST(MarkdownPreview, ALinkWhoseTextIsAnAddressOpensItAndItsTipSaysSo)
{
    // The first link's text and its target name different hosts, so the tip and the opened address
    // show which of the two was followed.
    Fixture fixture("Go to [https://accounts.example.org/settings](https://evil.example/phish) or [the docs](https://example.org/docs).\n");
    std::vector<std::string> opened;
    fixture.model->hooks.openExternalURL = [&](const std::string &url) { opened.push_back(url); };
    auto view = fixture.view();
    MarkdownPreviewPage *page = view->page();
    // The scan runs from the top left, so the first link it meets is the one whose text is an
    // address.
    const std::optional<QPoint> address = pointOver(page, [&](QPoint point) { return page->linkAt(point).has_value(); });
    ASSERT_TRUE(address) << "the link is laid out";
    // Sent by hand in place of letting the pointer rest, so the test does not depend on the
    // tooltip delay.
    QHelpEvent help(QEvent::ToolTip, *address, page->mapToGlobal(*address));
    QApplication::sendEvent(page, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), "https://accounts.example.org/settings") << "the tip names where a click goes";
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, *address);
    EXPECT_EQ(opened, std::vector<std::string>{"https://accounts.example.org/settings"}) << "the address the text reads opens";
    // A link of words keeps its target, and says it.
    const std::optional<QPoint> words = pointOver(page, [&](QPoint point) { return page->linkAt(point) == std::optional<std::string>("https://example.org/docs"); });
    ASSERT_TRUE(words);
    QHelpEvent wordsHelp(QEvent::ToolTip, *words, page->mapToGlobal(*words));
    QApplication::sendEvent(page, &wordsHelp);
    EXPECT_EQ(QToolTip::text().toStdString(), "https://example.org/docs");
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, *words);
    EXPECT_EQ(opened.back(), "https://example.org/docs");
    // The tooltip belongs to the application and would otherwise stay up for the next test.
    QToolTip::hideText();
}

// A link of the document through a link of its folder is followed where
// it really leads: one into /etc opens nothing, one to a folder inside
// opens its file.
TEST(MarkdownPreview, ALinkThroughAFolderLinkLeadingOutOpensNothing)
{
    Fixture fixture("[the password file](etc/passwd)\n\n[the notes](docs/notes.md)\n");
    const std::string folder = fixture.folder.path().toStdString();
    // The document names etc/passwd as a path below its folder. Only following the link shows that
    // it ends outside, so a comparison of the written paths would let it through.
    std::filesystem::create_directory_symlink("/etc", folder + "/etc");
    std::filesystem::create_directories(folder + "/real-docs");
    std::ofstream(folder + "/real-docs/notes.md") << "notes\n";
    // This one is a link as well, but it resolves to real-docs inside the same folder. It shows
    // that links are judged by where they end and are not refused as such.
    std::filesystem::create_directory_symlink(folder + "/real-docs", folder + "/docs");
    auto view = fixture.view();
    MarkdownPreviewPage *page = view->page();
    const auto linkTo = [&](const std::string &target) {
        return pointOver(page, [&](QPoint point) { return page->linkAt(point) == std::optional<std::string>(target); });
    };
    const std::optional<QPoint> outside = linkTo("etc/passwd"), inside = linkTo("docs/notes.md");
    ASSERT_TRUE(outside && inside) << "both links are laid out";
    // Every file a tab of the pane shows, as it comes (an opened file may
    // take the previewed tab's place).
    std::set<std::string> shown;
    const auto note = [&] {
        for (const auto &tab : fixture.pane->tabs())
            if (tab->url) shown.insert(*tab->url);
    };
    auto tabs = fixture.pane->tabsChanged.connect(note);
    auto active = fixture.pane->activeTabChanged.connect(note);
    const auto opened = [&](const std::string &ending) {
        // Notes the present tabs as well, so the answer does not rest on the signals alone.
        note();
        return std::any_of(shown.begin(), shown.end(), [&](const std::string &url) { return url.ends_with(ending); });
    };
    // An open reads its file in the background, and a later open takes its
    // place: the link leading out is clicked alone, and given two seconds.
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, *outside);
    EXPECT_FALSE(testing::runUntil([&] { return opened("passwd"); }, std::chrono::milliseconds(2000))) << "a folder link leading out opens nothing";
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, *inside);
    ASSERT_TRUE(testing::runUntil([&] { return opened("/notes.md"); })) << "a folder link inside leads to its file";
}

TEST(MarkdownPreview, AClickOnAnImageDecodesThePicturesNotYetDecodedOffTheMainThread)
{
    // One paragraph: a picture at the top, drawn, and another far below,
    // never drawn, so not decoded when the first is clicked.
    std::string text = "![near](near.png)\\\n";
    // A backslash before the line end is a hard break in Markdown, which keeps the lines and both
    // pictures in a single paragraph. Blank lines would split it.
    for (int line = 0; line < 200; ++line) text += "Line " + std::to_string(line) + ".\\\n";
    text += "![far](far.png)\n";
    Fixture fixture(text);
    QImage near(120, 80, QImage::Format_RGB32);
    near.fill(Qt::darkGreen);
    ASSERT_TRUE(near.save(fixture.folder.filePath(QStringLiteral("near.png"))));
    QImage far(300, 200, QImage::Format_RGB32);
    far.fill(Qt::darkBlue);
    ASSERT_TRUE(far.save(fixture.folder.filePath(QStringLiteral("far.png"))));
    auto view = fixture.view();
    MarkdownPreviewPage *page = view->page();
    ImagePreviewController &preview = ImagePreviewController::shared();
    // The window is shared, and an earlier test may have left it open; the click has to be what
    // opens it.
    if (preview.window()) preview.window()->close();
    const std::optional<QPoint> inside = pointOver(page, [&](QPoint point) { return page->imageAt(point) && page->imageAt(point + QPoint(20, 20)); });
    ASSERT_TRUE(inside) << "the first picture is laid out";
    ASSERT_LT(inside->y(), view->height()) << "the first picture is on screen";
    const QPoint probe = page->mapTo(view->window(), *inside + QPoint(10, 10));
    // Waits until the near picture's colour is really on screen, so it is decoded before the click
    // and only the far one is still waiting.
    ASSERT_TRUE(testing::runUntil([&] {
        const QImage shown = view->window()->screen()->grabWindow(view->window()->winId()).toImage();
        const double scale = shown.devicePixelRatio();
        return shown.pixelColor(int(probe.x() * scale), int(probe.y() * scale)) == QColor(Qt::darkGreen);
    })) << "the first picture is drawn";

    // The helper makes assertions of its own, and a fatal one leaves only the helper. The wrapper
    // ends this test as well, before the items are read.
    ASSERT_NO_FATAL_FAILURE(testing::clickAPictureBesideAFarOne(page, *inside, preview));
    ASSERT_EQ(preview.items().size(), 2u) << "both pictures of the page, in order";
    EXPECT_EQ(preview.items()[0].image.size(), QSize(120, 80));
    EXPECT_EQ(preview.items()[0].title, std::optional<QString>(QStringLiteral("near.png")));
    EXPECT_EQ(preview.items()[1].image.size(), QSize(300, 200));
    // The size alone could be known without decoding; the colour at the middle, 150 of 300 and 100
    // of 200, shows that the pixels are there.
    EXPECT_EQ(preview.items()[1].image.pixelColor(150, 100), QColor(Qt::darkBlue));
    EXPECT_EQ(preview.items()[1].title, std::optional<QString>(QStringLiteral("far.png")));
    EXPECT_EQ(preview.index(), 0) << "the clicked picture shows";
    preview.window()->close();
}

TEST(MarkdownPreview, APictureDraggedWhileItIsStillBeingDecodedLeavesAtOnce)
{
    // A picture below the first screen; every compute thread is held while
    // it scrolls into view, so its decoding waits. The hold lets go by
    // itself after a while, so a drag that waited would still end.
    std::string text;
    // Forty paragraphs push the picture below the 600 points of the view, so it is not drawn, or
    // decoded, when the view is first shown.
    for (int line = 0; line < 40; ++line) text += "Paragraph " + std::to_string(line) + ".\n\n";
    text += "![far](far.png)\n";
    Fixture fixture(text);
    QImage far(300, 200, QImage::Format_RGB32);
    far.fill(Qt::darkBlue);
    ASSERT_TRUE(far.save(fixture.folder.filePath(QStringLiteral("far.png"))));
    auto view = fixture.view();
    MarkdownPreviewPage *page = view->page();
    std::atomic<bool> release{false};
    std::atomic<int> holding{0};
    // The hold ends after 8 seconds at the latest and the drag is allowed less than 4, so a drag
    // that waited for a compute thread would go past its limit and fail the test without hanging
    // it.
    const auto holdUntil = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    // One job for each thread the queue may run; a single free thread could decode the picture
    // early.
    for (int worker = 0; worker < computeQueue().maxConcurrentOperationCount(); ++worker)
        computeQueue().async([&release, &holding, holdUntil] {
            ++holding;
            while (!release.load() && std::chrono::steady_clock::now() < holdUntil) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --holding;
        });
    // The jobs have to be running, not merely queued, before the picture is scrolled into view.
    ASSERT_TRUE(testing::runUntil([&] { return holding.load() == computeQueue().maxConcurrentOperationCount(); }));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const std::optional<QPoint> inside = pointOver(page, [&](QPoint point) { return page->imageAt(point) && page->imageAt(point + QPoint(20, 20)); });
    ASSERT_TRUE(inside) << "the picture is laid out";
    const QPoint onPicture = *inside + QPoint(10, 10);
    // A point can be laid out and still be scrolled away; the visible region rules that out, so
    // the press lands on a picture that is on screen.
    ASSERT_TRUE(page->visibleRegion().contains(onPicture)) << "the picture is on screen";

    struct Drag {
        QList<QUrl> urls;
        QPixmap picture;
    };
    std::vector<Drag> drags;
    // Both drags go through the replacement, so the starter is put back only after the second.
    const auto starter = LinkTextView::dragStarter();
    LinkTextView::dragStarter() = [&](std::unique_ptr<QMimeData> data, const QPixmap &picture, LinkTextView *) {
        drags.push_back({data->urls(), picture});
    };
    const auto dragOut = [&] {
        QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier, onPicture);
        QTest::mouseMove(page, onPicture + QPoint(0, 12));
        QTest::mouseRelease(page, Qt::LeftButton, Qt::NoModifier, onPicture + QPoint(0, 12));
    };
    const auto pressed = std::chrono::steady_clock::now();
    dragOut();
    // Measured before `release` is set, so the time is that of a drag made while the compute
    // threads are still held.
    const auto dragTook = std::chrono::steady_clock::now() - pressed;
    // Lets the workers go before the checks, so the decoding can run and the second half of the
    // test can see the picture.
    release = true;
    ASSERT_EQ(drags.size(), 1u) << "one drag";
    EXPECT_LT(dragTook, std::chrono::seconds(4)) << "the drag does not wait for the decoding";
    ASSERT_EQ(drags[0].urls.size(), 1);
    EXPECT_EQ(drags[0].urls[0].fileName(), QStringLiteral("far.png")) << "it leaves as its file at once";
    EXPECT_TRUE(drags[0].picture.isNull()) << "without a picture yet: the main thread neither decoded it nor waited";

    // Once decoded and drawn, a drag shows the picture as the page draws it.
    const QPoint probe = page->mapTo(view->window(), onPicture);
    ASSERT_TRUE(testing::runUntil([&] {
        const QImage shown = view->window()->screen()->grabWindow(view->window()->winId()).toImage();
        const double scale = shown.devicePixelRatio();
        return shown.pixelColor(int(probe.x() * scale), int(probe.y() * scale)) == QColor(Qt::darkBlue);
    })) << "the page draws the picture";
    // The second press is at the same point, so the double-click interval has to pass first, or it
    // would count as a double click and not as the start of a drag.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    dragOut();
    LinkTextView::dragStarter() = starter;
    ASSERT_EQ(drags.size(), 2u);
    ASSERT_FALSE(drags[1].picture.isNull()) << "the drag shows the picture";
    EXPECT_EQ(drags[1].picture.toImage().pixelColor(drags[1].picture.width() / 2, drags[1].picture.height() / 2), QColor(Qt::darkBlue));
    // Measured without the screen's scale, so the width is 300 on a screen of any density.
    EXPECT_NEAR(drags[1].picture.deviceIndependentSize().width(), 300, 1) << "at the size it is drawn";
}

TEST(MarkdownPreview, ThePointerRestingOnACommitHashAimsTheCommitHoverAtIt)
{
    Fixture fixture("Fixed in 1a2b3c4d5e6f and tidied after it.\n\nNo hash here at all.\n");
    auto view = fixture.view();
    MarkdownPreviewPage *page = view->page();
    ASSERT_TRUE(page->prose());
    const QString shown = page->prose()->shownText();
    const int hash = int(shown.indexOf(QStringLiteral("1a2b3c4d5e6f")));
    const int plain = int(shown.indexOf(QStringLiteral("No hash")));
    ASSERT_GE(hash, 0);
    // The rectangles are in the prose's coordinates, so the column's origin is added to get a
    // point of the page. The first rectangle is enough because the ranges asked for are short.
    const auto centre = [&](int from, int to) { return (page->prose()->rects(from, to).front().center() + page->columnOrigin()).toPoint(); };
    CommitHover &hover = CommitHover::shared();
    // The hover is shared by the process, so an aim left by an earlier test is cleared before the
    // first check.
    hover.dismiss();

    QTest::mouseMove(page, centre(plain, plain + 7));
    QCoreApplication::processEvents();
    EXPECT_FALSE(hover.hasTarget()) << "plain words aim at nothing";

    // Characters 2 to 5 of the hash, so the pointer is inside it and the whole hash has to be
    // found around that point.
    QTest::mouseMove(page, centre(hash + 2, hash + 5));
    ASSERT_TRUE(testing::runUntil([&] { return hover.hasTarget(); }));
    EXPECT_EQ(hover.targetView(), page);

    // The page leaving the screen takes the card's aim with it.
    view->hide();
    // Checked without waiting: the aim has to be gone as soon as hide() returns.
    EXPECT_FALSE(hover.hasTarget());
}

TEST(MarkdownPreview, ACommitHashOfTheDocumentsRepositoryShowsItsCardAfterTheRest)
{
    // One commit, made alike (same names, dates and message, no files) in
    // any folder: its hash is known before the document that names it.
    const auto commitIn = [](const QString &folder) {
        const auto git = [&](const QStringList &arguments) {
            QProcess run;
            run.setWorkingDirectory(folder);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // A commit's hash covers its dates as well as its tree, names and message. With the
            // clock's time in it, the two folders would get different hashes.
            environment.insert(QStringLiteral("GIT_AUTHOR_DATE"), QStringLiteral("2024-01-02T03:04:05Z"));
            environment.insert(QStringLiteral("GIT_COMMITTER_DATE"), QStringLiteral("2024-01-02T03:04:05Z"));
            run.setProcessEnvironment(environment);
            run.start(QStringLiteral("git"), arguments);
            run.waitForFinished(30000);
            // A command that fails or cannot start gives no output here, so the check that the
            // hash has 40 characters is what notices a missing git.
            return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
        };
        git({QStringLiteral("init"), QStringLiteral("-q")});
        // The name and address are given for this one command, so the commit neither needs nor
        // picks up those in the user's configuration.
        git({QStringLiteral("-c"), QStringLiteral("user.name=Tess"), QStringLiteral("-c"), QStringLiteral("user.email=tess@example.com"),
             QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"), QStringLiteral("Mend the hinge")});
        return git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    };
    QTemporaryDir first;
    const QString sha = commitIn(first.path());
    ASSERT_EQ(sha.size(), 40) << "git made a commit";
    // The document has to contain the hash before its own repository exists, which is why the
    // commit is made first in a folder apart. Only the first 12 of the 40 characters are written.
    Fixture fixture(("Fixed in " + sha.left(12) + " today.\n").toStdString());
    // The commit is made before the view is built, so the repository is there when the page looks
    // the hash up.
    ASSERT_EQ(commitIn(fixture.folder.path()), sha) << "the document's repository holds the same commit";
    auto view = fixture.view();
    MarkdownPreviewPage *page = view->page();
    const int at = int(page->prose()->shownText().indexOf(sha.left(12)));
    ASSERT_GE(at, 0) << page->prose()->shownText().toStdString();
    CommitHover &hover = CommitHover::shared();
    hover.dismiss();
    QTest::mouseMove(page, (page->prose()->rects(at + 2, at + 5).front().center() + page->columnOrigin()).toPoint());
    // The pointer has to rest for a while and the commit has to be looked up, so the card comes
    // later than the move.
    ASSERT_TRUE(testing::runUntil([&] { return hover.popover() && hover.popover()->isVisible(); })) << "the card shows after the rest";
    ASSERT_TRUE(hover.shownCommit());
    EXPECT_EQ(hover.shownCommit()->summary, "Mend the hinge");
    // The document names 12 characters and the card has the full 40, so the hash was resolved in
    // the repository.
    EXPECT_EQ(hover.shownCommit()->sha, sha.toStdString());
    hover.dismiss();
}

TEST(MarkdownPreview, TheScrollPositionIsKeptOnTheTabAndRestored)
{
    std::string text;
    for (int i = 0; i < 300; ++i) text += "Paragraph " + std::to_string(i) + ".\n\n";
    Fixture fixture(text);
    {
        auto view = fixture.view();
        view->verticalScrollBar()->setValue(500);
        // Set by the scrolling itself, while the view is still there; the second value is the
        // vertical offset.
        ASSERT_TRUE(fixture.tab->previewScroll);
        EXPECT_DOUBLE_EQ(fixture.tab->previewScroll->second, 500);
    }
    // The first view was destroyed at the end of the block, so the 500 can only come from the tab.
    auto again = fixture.view();
    EXPECT_EQ(again->verticalScrollBar()->value(), 500) << "shown again where it was";
}

// The page keys, the arrows and Space scroll the page the keyboard is in.
TEST(MarkdownPreview, KeysScrollThePage)
{
    std::string text;
    for (int i = 0; i < 300; ++i) text += "Paragraph " + std::to_string(i) + ".\n\n";
    Fixture fixture(text);
    auto view = fixture.view();
    view->activateWindow();
    MarkdownPreviewPage *page = view->page();
    page->setFocus();
    QScrollBar *bar = view->verticalScrollBar();
    // The keys need room to move; on a short page they would stop at an end and the distances
    // would not match.
    ASSERT_GT(bar->maximum(), 2 * bar->pageStep()) << "a page taller than two screens";
    struct Case {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool(int before, int after)> moved;
    };
    // The distances are taken from the scroll bar, so the cases hold for any font or window
    // height. The order matters, as each key starts from where the one before stopped.
    const Case cases[] = {
        {"Page Down", Qt::Key_PageDown, Qt::NoModifier, [&](int before, int after) { return after == before + bar->pageStep(); }},
        {"Down", Qt::Key_Down, Qt::NoModifier, [&](int before, int after) { return after == before + bar->singleStep(); }},
        {"Space", Qt::Key_Space, Qt::NoModifier, [&](int before, int after) { return after == before + bar->pageStep(); }},
        {"Up", Qt::Key_Up, Qt::NoModifier, [&](int before, int after) { return after == before - bar->singleStep(); }},
        {"Shift+Space", Qt::Key_Space, Qt::ShiftModifier, [&](int before, int after) { return after == before - bar->pageStep(); }},
        {"Page Up", Qt::Key_PageUp, Qt::NoModifier, [&](int before, int after) { return after == before - bar->pageStep(); }},
        {"End", Qt::Key_End, Qt::NoModifier, [&](int, int after) { return after == bar->maximum(); }},
        {"Home", Qt::Key_Home, Qt::NoModifier, [&](int, int after) { return after == 0; }},
    };
    // Starting two pages down leaves room both ways. The three moves down and three moves up
    // cancel out and lead back here before End and Home.
    bar->setValue(bar->pageStep() * 2);
    for (const Case &c : cases) {
        const int before = bar->value();
        QTest::keyClick(page, Qt::Key(c.key), c.modifiers);
        EXPECT_TRUE(c.moved(before, bar->value())) << c.name << ": " << before << " to " << bar->value();
    }
    // Home was the last key, so the tab has to hold 0.
    EXPECT_EQ(fixture.tab->previewScroll->second, 0) << "the place the keys left is kept on the tab";
}

TEST(MarkdownPreview, AnEditShowsAtOnceAndSearchesAgain)
{
    Fixture fixture("First text.\n");
    auto view = fixture.view();
    auto engine = view->engine();
    engine->search("second");
    EXPECT_TRUE(engine->matches().empty());
    // The active tab shows the pane's live text.
    fixture.pane->setText("The second text.\n");
    // Called by hand, so the new text is on the page in the next line without waiting for a
    // signal.
    view->refresh({});
    EXPECT_TRUE(view->page()->prose()->shownText().startsWith(QStringLiteral("The second")));
    EXPECT_TRUE(engine->refreshScheduled()) << "the matches follow shortly";
    // Runs the search at once in place of waiting for the scheduled one. The query "second" is
    // still set from before the edit and now has one match.
    engine->refresh(false);
    EXPECT_EQ(engine->matches().size(), 1u);
}

// The pixels of the page's first 40 points of column that are not the page's background.
int inkedPixels(MarkdownPreviewView &view, int fromX, int toX)
{
    const QImage shot = view.page()->grab().toImage();
    const QColor background = EditorPalette::background(false);
    const int left = int(view.page()->columnOrigin().x());
    int inked = 0;
    // The bounds across are offsets from the column's left edge, so the count does not depend on
    // where the column stands in the page.
    for (int y = 0; y < 40; ++y)
        for (int x = left + fromX; x < left + toX; ++x)
            if (shot.pixelColor(x, y) != background) ++inked;
    return inked;
}

TEST(MarkdownPreview, ACodeBlocksWrapChoiceFromItsMenuIsKeptForItsDocument)
{
    // 300 letters without a space are wider than the column, so wrapping has to break inside the
    // word and make the page taller.
    const std::string longLine(300, 'x');
    Fixture fixture("Intro words.\n\n```\n" + longLine + "\n```\n");
    const std::string document = fixture.tab->url.value();
    const auto stored = [&] {
        // The stored keys begin with the scope and the document, closed by a bar. The bar keeps a
        // document whose path merely begins with this one from matching, as README.md.old would
        // for README.md.
        for (const std::string &key : appDefaults().stringArray(CodeWrapState::persistedKey).value_or(std::vector<std::string>()))
            if (key.starts_with(std::string(CodeWrapState::previewScope) + document + "|")) return true;
        return false;
    };
    // Opens the menu and leaves it open, so the caller triggers the action first and closes the
    // popup afterwards. It gives null when no menu came up or the item is not in it.
    const auto wrapAction = [](MarkdownPreviewPage *page, QPoint at) -> QAction * {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, page->mapToGlobal(at));
        QApplication::sendEvent(page, &event);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) return nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("Wrap Lines")) return action;
        return nullptr;
    };
    // Kept outside the block so the second view can be asked at the same point. The text above the
    // fence is unchanged, so the point still lies on the code.
    std::optional<QPoint> onCode;
    {
        auto view = fixture.view();
        MarkdownPreviewPage *page = view->page();
        for (const ProseSegment &segment : page->prose()->findSegments())
            if (segment.id.find("code") != std::string::npos)
                if (const auto rect = page->prose()->segmentRect(segment.id)) onCode = (rect->center() + page->columnOrigin()).toPoint();
        ASSERT_TRUE(onCode) << "the fence is laid out";
        QAction *wrap = wrapAction(page, *onCode);
        ASSERT_TRUE(wrap) << "the code block's menu offers Wrap Lines";
        EXPECT_FALSE(wrap->isChecked());
        EXPECT_FALSE(stored());
        const int tall = page->height();
        wrap->trigger();
        QApplication::activePopupWidget()->close();
        // The page grows only when the text is laid out again, which may come after the trigger,
        // so the test waits for the height.
        ASSERT_TRUE(testing::runUntil([&] { return page->height() > tall; })) << "the long line wraps";
        EXPECT_TRUE(stored()) << "kept in the defaults under the document";
    }
    // Shown again, the block is still wrapped.
    auto again = fixture.view();
    QAction *wrap = wrapAction(again->page(), *onCode);
    ASSERT_TRUE(wrap);
    EXPECT_TRUE(wrap->isChecked());
    // Triggering the checked item turns wrapping off, which also removes the stored key, so no
    // entry for this document stays in the defaults.
    wrap->trigger();
    QApplication::activePopupWidget()->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(stored()) << "unwrapping forgets it";
}

TEST(MarkdownPreview, CodeShowsOnAPillAndAQuoteBesideABar)
{
    // Both documents show the same words and differ only in the code marks, so the extra ink comes
    // from the marks' styling.
    Fixture plain("plain words here\n");
    Fixture pill("`plain` words here\n");
    auto plainView = plain.view();
    auto pillView = pill.view();
    // The plate fills behind the code's letters, far more than the letters alone.
    EXPECT_GT(inkedPixels(*pillView, 0, 60), inkedPixels(*plainView, 0, 60) * 2) << "the code's pill is drawn";

    Fixture text("quoted words\n");
    Fixture quote("> quoted words\n");
    auto textView = text.view();
    auto quoteView = quote.view();
    // The longest upright run of ink at the column's edge: a letter's stem
    // is shorter than a line, the quote's bar is a line tall.
    const auto tallestEdgeRun = [](MarkdownPreviewView &view) {
        const QImage shot = view.page()->grab().toImage();
        const QColor background = EditorPalette::background(false);
        const int left = int(view.page()->columnOrigin().x());
        int tallest = 0;
        // Only the first 4 pixel columns are looked at, which is where the bar stands.
        for (int x = left; x < left + 4; ++x) {
            int run = 0;
            for (int y = 0; y < 60; ++y) {
                // A background pixel ends the run: 3 inked pixels, a gap and then 9 more count as
                // 9, not 12. This keeps the separate strokes of letters from adding up to a bar.
                run = shot.pixelColor(x, y) != background ? run + 1 : 0;
                tallest = std::max(tallest, run);
            }
        }
        return tallest;
    };
    EXPECT_LT(tallestEdgeRun(*textView), 14) << "plain text has no bar";
    EXPECT_GE(tallestEdgeRun(*quoteView), 14) << "the quote's bar stands at the column's edge";
}

} // namespace
} // namespace tamb
