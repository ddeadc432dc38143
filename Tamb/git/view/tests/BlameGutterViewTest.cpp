/*
 * Checks the blame column in two ways: its static helpers (runs, paragraphs, ages, wrapping,
 * width) against tables of input and expected output, and the column itself inside a text view.
 * ColumnHarness builds that view with hand-driven clocks, a private defaults file and distinct
 * colours for the kinds of label, so a test can count pixels in a grab to see what was drawn.
 * Mouse events are sent straight to the column, and hover waits pass by advancing the clock. The
 * dragged width is shared between columns, so the harness clears it when it is built and when it
 * goes.
 */
#include "git/view/BlameGutterView.h"
#include "foundation/testing/PaintedArea.h"
#include "foundation/testing/ShownAsFresh.h"

#include "../../tests/GitTestSupport.h"

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace tamb {
namespace {

BlameCommit commitOf(const std::string &sha, const std::string &author, const std::string &summary, const std::string &body = "")
{
    BlameCommit commit;
    commit.sha = sha;
    commit.author = author;
    commit.summary = summary;
    commit.body = body;
    return commit;
}

const std::string kZeros(40, '0');
const std::string kShaA(40, 'a');
const std::string kShaB(40, 'b');

// --- Runs, paragraphs, ages ---

TEST(BlameGutterRuns, GroupsConsecutiveLinesOfOneCommit)
{
    struct Row {
        std::vector<std::string> lines;
        std::vector<int> offsets;
        std::vector<int> lengths;
    };
    // In the first row the last line names `a` again but does not touch the first two, so it
    // starts a run of its own. Each line gets its offset within its run and the length of the
    // whole run.
    const std::vector<Row> rows = {
        {{"a", "a", "b", "a"}, {0, 1, 0, 0}, {2, 2, 1, 1}},
        {{"a"}, {0}, {1}},
        {{}, {}, {}},
        {{"a", "a", "a"}, {0, 1, 2}, {3, 3, 3}},
        {{"a", "b", "b", "b", "c"}, {0, 0, 1, 2, 0}, {1, 3, 3, 3, 1}},
    };
    for (const Row &row : rows) {
        // Both lists start with a stale entry, so a row passes only if computeRuns replaces the
        // old contents, the empty row included.
        std::vector<int> offsets{9};
        std::vector<int> lengths{9};
        BlameGutterView::computeRuns(row.lines, offsets, lengths);
        EXPECT_EQ(offsets, row.offsets) << ::testing::PrintToString(row.lines);
        EXPECT_EQ(lengths, row.lengths) << ::testing::PrintToString(row.lines);
    }
}

TEST(BlameGutterRuns, BodyParagraphsFollowBlankLinesAndBullets)
{
    using Lines = std::vector<std::string>;
    // Lines that simply follow each other join with one space and lose their indent, while a blank
    // line or a bullet begins a new paragraph.
    EXPECT_EQ(BlameGutterView::bodyParagraphs("Fix\n\n- one\n- two\n  continued"), (Lines{"Fix", "- one", "- two continued"}));
    // The run of blank lines before the last word makes one break, not several, and the tab and
    // trailing space around it are trimmed.
    EXPECT_EQ(BlameGutterView::bodyParagraphs("a\nb\n* c\n\xE2\x80\xA2 d\n\n\n\te "), (Lines{"a b", "* c", "\xE2\x80\xA2 d", "e"}));
    EXPECT_EQ(BlameGutterView::bodyParagraphs(""), Lines{});
    EXPECT_EQ(BlameGutterView::bodyParagraphs("\n \n"), Lines{});
    // A hyphen counts as a bullet only with a space after it.
    EXPECT_EQ(BlameGutterView::bodyParagraphs("-not a bullet\nx"), (Lines{"-not a bullet x"}));
}

TEST(BlameGutterRuns, AgeTextSteps)
{
    const double day = 86400;
    // Ages round down and change unit at fixed limits: 29 days are 4 whole weeks, 30 days make 1
    // month, 364 / 30 gives 12 months, and 800 / 365 gives 2 years. A date in the future reads as
    // now.
    const std::vector<std::pair<double, std::string>> rows = {
        {0, "now"},         {59, "now"},           {-500, "now"},     {60, "1m"},           {3599, "59m"},
        {3600, "1h"},       {day - 1, "23h"},      {day, "1d"},       {6 * day, "6d"},      {7 * day, "1w"},
        {29 * day, "4w"},   {30 * day, "1mo"},     {364 * day, "12mo"}, {365 * day, "1y"}, {800 * day, "2y"},
    };
    for (const auto &[seconds, text] : rows)
        EXPECT_EQ(BlameGutterView::ageText(1000, 1000 + seconds), text) << seconds << " s";
}

TEST(BlameGutterRuns, WrapLinesBreaksGreedilyAndMarksLeftOverText)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.5);
    const std::string text = "one two three four five six seven eight nine ten";
    EXPECT_TRUE(BlameGutterView::wrapLines(font, text, 0, 100, 100).empty());
    EXPECT_TRUE(BlameGutterView::wrapLines(font, "", 3, 100, 100).empty());
    // A first line of 4 pixels gets the text back as a single unwrapped entry, even though three
    // lines are allowed.
    EXPECT_EQ(BlameGutterView::wrapLines(font, text, 3, 4, 100), std::vector<std::string>{text}) << "no room on the first line";
    EXPECT_EQ(BlameGutterView::wrapLines(font, text, 3, 2000, 2000), std::vector<std::string>{text});

    // Ten words do not fit in two lines of 60, so the last line kept must carry the mark for
    // cut-off text.
    const auto lines = BlameGutterView::wrapLines(font, text, 2, 60, 60);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines.back().ends_with("\xE2\x80\xA6")) << lines.back();
    for (const std::string &line : lines) {
        EXPECT_FALSE(line.starts_with(" ")) << line;
        EXPECT_FALSE(line.ends_with(" ")) << line;
    }
    const auto all = BlameGutterView::wrapLines(font, text, 50, 60, 60);
    std::string joined;
    for (const std::string &line : all) joined += (joined.empty() ? "" : " ") + line;
    EXPECT_EQ(joined, text) << "every word kept when the lines suffice";
    // A word wider than the line is cut anywhere rather than lost.
    const auto cut = BlameGutterView::wrapLines(font, "abcdefghijklmnopqrstuvwxyz", 10, 30, 30);
    EXPECT_GT(cut.size(), 1u);
    // A first line too narrow for the first word, which the wider lines
    // after it hold, leaves it to them whole.
    const double word = QFontMetricsF(font).horizontalAdvance(QStringLiteral("status.compareBranches"));
    // The empty first entry stands for the row left blank, so entry and row numbers stay in step.
    // The 60 pixels beyond the long word hold "takes" but not "takes the".
    EXPECT_EQ(BlameGutterView::wrapLines(font, "status.compareBranches takes the state", 3, word / 2, word + 60),
              (std::vector<std::string>{"", "status.compareBranches takes", "the state"}));
    // One that no line holds is cut on the first line as on any other.
    EXPECT_EQ(BlameGutterView::wrapLines(font, "status.compareBranches", 3, word / 2, word / 2 + 10).front().empty(), false);
}

// --- A real editor ---

QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i) lines << QStringLiteral("line %1 of the text").arg(i + 1);
    return lines.join(QLatin1Char('\n'));
}

// A text view whose viewport margins a test can set, as the editor keeps
// one for the column.
struct MarginTextView : wordloom::TextView {
    using wordloom::TextView::TextView;
    using QAbstractScrollArea::setViewportMargins;
};

// A text view offscreen with a column over its right edge (or beside the
// viewport, `besideViewport`, as in the editor), on manual clocks, with
// isolated defaults and plain colours a grab can tell apart.
struct ColumnHarness {
    explicit ColumnHarness(const QString &text, QSize size = QSize(700, 320), bool besideViewport = false)
    {
        // The live width belongs to the class, not to one column, so a value left by an earlier
        // test would change this column's width.
        BlameGutterView::setLiveWidth(std::nullopt);
        wordloom::EngineClock::setShared(&engineClock);
        clock.setWallTime(1'000'000'000);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSizeF(12);
        view = std::make_unique<MarginTextView>(text, font, Qt::black, 1.2, false, true, true, 1.0, false, nullptr, nullptr,
                                                &engineClock);
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(size);
        column = new BlameGutterView(view.get(), &clock, &defaults);
        BlameGutterView::Colors colors;
        colors.editorBackground = Qt::white;
        colors.background = QColor(250, 250, 250);
        colors.separator = QColor(255, 0, 0);
        colors.text = QColor(0, 0, 255);
        colors.strongText = QColor(0, 160, 0);
        colors.currentLineText = QColor(255, 140, 0);
        colors.bodyText = QColor(0, 200, 200);
        colors.uncommitted = QColor(200, 0, 200);
        column->setColors(colors);
        if (besideViewport) view->setViewportMargins(0, 0, int(std::ceil(column->columnWidth())), 0);
        // Set before the first layout, which is why a new harness already counts one change.
        column->onWidthChange = [this] { ++widthChanges; };
        view->show();
        QApplication::processEvents();
        view->layoutIfNeeded();
        column->layoutInEditor();
    }
    ~ColumnHarness()
    {
        // The view was built on the manual engine clock and must be gone before the shared pointer
        // is taken back and the member itself destroyed.
        view.reset();
        wordloom::EngineClock::setShared(nullptr);
        BlameGutterView::setLiveWidth(std::nullopt);
    }

    double lineTop(int index) const { return view->layoutManager()->textLineForIndex(index)->yPos; }
    double lineHeight() const { return view->layoutManager()->textLineForIndex(0)->height; }
    // The middle of a line in the column's own coordinates: a line at 40 that is 20 high gives 50,
    // or 20 with the text scrolled by 30.
    int widgetY(int index) const { return int(lineTop(index) + lineHeight() / 2 - view->scrollOrigin().y()); }
    QImage grab() const
    {
        QApplication::processEvents();
        return column->grab().toImage();
    }
    void mouse(QEvent::Type type, QPointF local, Qt::MouseButton button = Qt::NoButton)
    {
        const QPointF scene = column->mapTo(column->window(), local);
        // A press reports its own button, a release reports none, and a move reports what is still
        // held. So a move sent without a button after a left press arrives as a drag.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                         : button != Qt::NoButton             ? Qt::MouseButtons(button)
                                                                              : pressed;
        if (type == QEvent::MouseButtonPress) pressed = button;
        if (type == QEvent::MouseButtonRelease) pressed = Qt::NoButton;
        QMouseEvent event(type, local, scene, column->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(column, &event);
    }

    ManualClock clock;
    wordloom::ManualEngineClock engineClock;
    // A file of its own in a fresh folder, so a width stored through one harness does not reach
    // another.
    DefaultsStore defaults{testing::makeTemporaryFolder("blame-defaults") + "/defaults.json"};
    std::unique_ptr<MarginTextView> view;
    BlameGutterView *column = nullptr;
    int widthChanges = 0;
    Qt::MouseButtons pressed = Qt::NoButton;
};

// How many pixels of a row band (widget y from top to bottom) are mostly of
// one colour: text is antialiased, so a pixel counts when it is nearer to
// `color` than to the column's greys.
int pixelsLike(const QImage &image, const QColor &color, int top, int bottom, int left = 0, int right = -1)
{
    if (right < 0) right = image.width();
    int count = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green())
                                 + std::abs(pixel.blue() - color.blue());
            // The spread between the strongest and weakest channel, which is 0 for a pure grey.
            // Blue text covering three quarters of a pixel on the 250 grey gives about (62, 62,
            // 254): distance 125 and spread 192, so it counts. At half cover, about (125, 125,
            // 252), the distance is about 253 and it does not.
            const int grey = std::max({pixel.red(), pixel.green(), pixel.blue()}) - std::min({pixel.red(), pixel.green(), pixel.blue()});
            if (distance < 200 && grey > 60) ++count;
        }
    return count;
}

TEST(BlameGutterWidth, StoredLiveAndDefaultWidths)
{
    struct Row {
        std::optional<double> live;
        double stored;
        double fontSize;
        double expected;
        double pixelsPerPoint = 1;
    };
    // The default is 14 font sizes of the editor's type, in the pixels its
    // type is set in: 168 points make 224 pixels at 96 pixels an inch.
    const std::vector<Row> rows = {
        {std::nullopt, 0, 12, 168},   {std::nullopt, -5, 12, 168}, {std::nullopt, 50, 12, 70},      {std::nullopt, 1000, 12, 640},
        {std::nullopt, 300, 12, 300}, {250, 300, 12, 250},         {std::nullopt, 0, 4, 70},        {std::nullopt, 0, 13.75, 193},
        {std::nullopt, 0, 12, 224, 96.0 / 72}, {std::nullopt, 300, 12, 300, 96.0 / 72}, {std::nullopt, 0, 40, 640, 96.0 / 72},
    };
    // A live width wins over a stored one, and a stored one of 0 or less counts as none. A stored
    // width does not scale with the screen, while the default does. Results are held between 70
    // and 640: 14 x 4 = 56 becomes 70, 14 x 13.75 = 192.5 rounds to 193, and 14 x 40 x 96 / 72 =
    // 746.7 becomes 640.
    for (const Row &row : rows)
        EXPECT_EQ(BlameGutterView::resolveWidth(row.live, row.stored, row.fontSize, row.pixelsPerPoint), row.expected)
            << row.stored << " stored, " << row.fontSize << " pt, " << row.pixelsPerPoint << " pixels a point";
}

TEST(BlameGutterWidth, LayoutPlacesTheColumnAndReportsWidthChanges)
{
    ColumnHarness h(numberedLines(5));
    EXPECT_EQ(h.widthChanges, 1) << "the first layout always reports";
    const int scroller = int(BlameGutterView::scrollerWidth(*h.view));
    ASSERT_EQ(h.column->pixelsPerPoint(), 96.0 / 72) << "the tests' screen";
    // 14 x 12 points at 96 / 72 pixels a point is 224; the widget also holds the scroller's width
    // and 4 pixels more.
    EXPECT_EQ(h.column->width(), 224 + scroller + 4);
    EXPECT_EQ(h.column->geometry().right(), h.view->viewport()->geometry().right());
    h.column->layoutInEditor();
    EXPECT_EQ(h.widthChanges, 1) << "the same width reports nothing";

    // A stored width is clamped to 640 in a view wide enough for it; in a
    // narrower one the column takes at most half of the view, and the text
    // keeps the rest.
    h.view->resize(1600, h.view->height());
    h.defaults.setDouble("inlineBlameWidth", 1000);
    QApplication::processEvents();
    h.column->layoutInEditor();
    EXPECT_EQ(h.widthChanges, 2);
    EXPECT_EQ(h.column->width(), 640 + scroller + 4);
    h.view->resize(700, h.view->height());
    QApplication::processEvents();
    EXPECT_EQ(h.widthChanges, 3) << "a narrower view narrows the column";
    // 640 plus the extras would take nearly all of the 700, so the limit of half the view applies,
    // and it holds for the whole widget, extras included.
    EXPECT_EQ(h.column->width(), 350);
    EXPECT_EQ(h.column->geometry().right(), h.view->viewport()->geometry().right());
    // Going wide again brings the column back to 640, which is the fourth report. A stored 0 then
    // means no stored width, and 14 x 14 x 96 / 72 = 261.3 gives 261 and the fifth.
    h.view->resize(1600, h.view->height());
    QApplication::processEvents();
    h.defaults.setDouble("inlineBlameWidth", 0);
    h.column->setEditorFontSize(14);
    h.column->updateWidth();
    EXPECT_EQ(h.column->currentWidth(), 261);
    EXPECT_EQ(h.widthChanges, 5);
}

TEST(BlameGutterWidth, DraggingTheEdgeResizesEveryColumnUntilTheMouseGoesUp)
{
    ColumnHarness h(numberedLines(5));
    // Each harness has its own defaults file, so the width this second column picks up during the
    // drag can only come from the shared live width.
    ColumnHarness other(numberedLines(5));
    const int scroller = int(BlameGutterView::scrollerWidth(*h.view));

    // A click in the zone without a drag stores nothing.
    h.mouse(QEvent::MouseButtonPress, QPointF(4, 20), Qt::LeftButton);
    EXPECT_TRUE(h.column->isResizing());
    h.mouse(QEvent::MouseButtonRelease, QPointF(4, 20), Qt::LeftButton);
    EXPECT_FALSE(h.column->isResizing());
    EXPECT_FALSE(h.defaults.hasStoredValue("inlineBlameWidth"));

    // Leftwards widens: 50 points from a 224 start make 274. Widths are
    // reckoned in window coordinates from the press, wherever the column
    // has moved since.
    auto dragTo = [&](double windowX) {
        // The column's left edge moves as it widens, so the same window position is a different
        // local point at each step and is mapped afresh.
        const QPointF local = h.column->mapFrom(h.column->window(), QPointF(windowX, 20));
        h.mouse(QEvent::MouseMove, local);
    };
    h.mouse(QEvent::MouseButtonPress, QPointF(2, 20), Qt::LeftButton);
    const double pressX = h.column->mapTo(h.column->window(), QPointF(2, 20)).x();
    const int before = h.widthChanges;
    dragTo(pressX - 50);
    EXPECT_EQ(BlameGutterView::liveWidth(), 274);
    EXPECT_EQ(h.widthChanges, before + 2) << "the step reports, and so does the layout at the new width";
    dragTo(pressX - 50);
    EXPECT_EQ(h.widthChanges, before + 3) << "a step that keeps the width still reports once";
    other.column->layoutInEditor();
    EXPECT_EQ(other.column->width(), 274 + scroller + 4) << "another column laid out mid-drag takes the dragged width";

    dragTo(pressX + 5000);
    EXPECT_EQ(BlameGutterView::liveWidth(), 70);
    dragTo(pressX - 5000);
    EXPECT_EQ(BlameGutterView::liveWidth(), 640);
    dragTo(pressX - 100.4);
    // 224 + 100.4 = 324.4, counted from the press and not from the clamped 640 of the step before.
    EXPECT_EQ(BlameGutterView::liveWidth(), 324) << "whole points";
    h.mouse(QEvent::MouseButtonRelease, QPointF(2, 20), Qt::LeftButton);
    // The release moves the width from the shared live value into the defaults, and it is the
    // stored value that currentWidth() then gives.
    EXPECT_FALSE(BlameGutterView::liveWidth());
    EXPECT_EQ(h.defaults.number("inlineBlameWidth"), 324);
    EXPECT_EQ(h.column->currentWidth(), 324);
}

// A repository with two commits by two authors; the file's live text adds a
// line that is not committed.
struct BlameRepository {
    BlameRepository()
    {
        folder = testing::makeTemporaryFolder("blame-repo");
        gittest::git(folder, {"init", "-q", "-b", "main"});
        path = folder + "/notes.txt";
        gittest::writeFile(path, "alpha\nbeta\ngamma\n");
        gittest::git(folder, {"add", "notes.txt"});
        // The dates set with --date are author dates. The second commit's is the earlier one, so
        // its label reads older although it came later.
        gittest::git(folder, {"commit", "-q", "--author=Ada Lovelace <ada@example.com>", "--date=@999999000",
                              "-m", "Start the notes", "-m", "Three lines to begin with."});
        gittest::writeFile(path, "alpha\nbeta\ngamma\ndelta\nepsilon\n");
        gittest::git(folder, {"commit", "-q", "-a", "--author=Grace Hopper <grace@example.com>", "--date=@999000000",
                              "-m", "Add two more lines"});
        liveText = "alpha\nbeta\ngamma\ndelta\nepsilon\nzeta, not committed\n";
    }
    std::string folder;
    std::string path;
    std::string liveText;
};

TEST(BlameGutterDrawing, RealBlameLabelsEachRunWithAgeAuthorAndSummary)
{
    BlameRepository repository;
    const std::optional<BlameData> blame = GitBlame::load(repository.path, repository.liveText);
    ASSERT_TRUE(blame);
    ASSERT_EQ(blame->lines.size(), 6u);

    // Without its last line break the text has six lines, one for each line of blame; with it the
    // view would have an empty seventh.
    ColumnHarness h(QString::fromStdString(repository.liveText).chopped(1));
    // The wall clock sits at 1 000 000 000 seconds since 2001.
    h.clock.setWallTime(Date::fromUnix(1'000'000'000).sinceReferenceDate);
    // Wide enough for each summary to fit on its run's first row.
    h.defaults.setDouble("inlineBlameWidth", 400);
    h.column->layoutInEditor();
    h.column->setBlame(std::make_shared<BlameData>(*blame));
    EXPECT_EQ(h.column->runOffsets(), (std::vector<int>{0, 1, 2, 0, 1, 0}));
    EXPECT_EQ(h.column->runLengths(), (std::vector<int>{3, 3, 3, 2, 2, 1}));
    const BlameCommit first = *blame->commitForLine(0);
    EXPECT_EQ(first.author, "Ada Lovelace");
    EXPECT_EQ(first.summary, "Start the notes");
    // 1,000,000,000 - 999,999,000 = 1000 seconds, or 16 whole minutes. The other commit is
    // 1,000,000 seconds back, about 11.6 days, so one whole week.
    EXPECT_EQ(BlameGutterView::ageText(first.date.sinceReferenceDate, h.clock.secondsSinceReferenceDate()), "16m");
    EXPECT_EQ(BlameGutterView::ageText(blame->commitForLine(3)->date.sinceReferenceDate, h.clock.secondsSinceReferenceDate()),
              "1w");
    // The caret sits on the last line, in the uncommitted run.
    h.view->selectionManager()->setSelectedRange({h.view->layoutManager()->textLineForIndex(5)->range.location, 0});

    const QImage image = h.grab();
    // Setting BLAME_DUMP to a path saves the grab there, to look at when a pixel count fails.
    if (const char *dump = getenv("BLAME_DUMP")) image.save(QString::fromUtf8(dump));
    const int rowHeight = int(h.lineHeight());
    auto row = [&](int line) { return std::pair(int(h.lineTop(line) - h.view->scrollOrigin().y()), int(h.lineTop(line) - h.view->scrollOrigin().y()) + rowHeight); };
    const QColor blue(0, 0, 255), green(0, 160, 0), red(255, 0, 0), teal(0, 200, 200), magenta(200, 0, 200);
    auto [firstTop, firstBottom] = row(0);
    // The harness gives the kinds of text their own colours, so counting a colour within a row
    // tells which part of the label was drawn there.
    EXPECT_GT(pixelsLike(image, green, firstTop, firstBottom), 10) << "age and author";
    EXPECT_GT(pixelsLike(image, blue, firstTop, firstBottom), 10) << "summary";
    auto [bodyTop, bodyBottom] = row(1);
    EXPECT_GT(pixelsLike(image, teal, bodyTop, bodyBottom), 10) << "the body continues on the run's second row";
    auto [emptyTop, emptyBottom] = row(2);
    EXPECT_EQ(pixelsLike(image, teal, emptyTop + 2, emptyBottom - 2) + pixelsLike(image, blue, emptyTop + 2, emptyBottom - 2), 0)
        << "nothing is left to say on the third row";
    auto [secondTop, secondBottom] = row(3);
    EXPECT_GT(pixelsLike(image, blue, secondTop + 2, secondBottom), 10);
    auto [liveTop, liveBottom] = row(5);
    EXPECT_GT(pixelsLike(image, magenta, liveTop, liveBottom), 10) << "Not committed";
    // The search starts at x 10 and 2 pixels down because the edge line and the separator are pure
    // red, only 140 away from this orange, and would count as it.
    EXPECT_EQ(pixelsLike(image, QColor(255, 140, 0), liveTop + 2, liveBottom, 10), 0) << "the caret does not recolour an uncommitted run";

    // Separators: above the second and third runs, none above the first.
    const int middle = h.column->width() / 2;
    // Looks at three rows of pixels in a 40 pixel strip at the centre, far from the edge line,
    // which is red as well.
    auto redAt = [&](int y) { return pixelsLike(image, red, y - 1, y + 2, middle - 20, middle + 20) > 0; };
    EXPECT_TRUE(redAt(secondTop));
    EXPECT_TRUE(redAt(liveTop));
    EXPECT_FALSE(redAt(int(h.lineTop(1) - h.view->scrollOrigin().y())));
    // The edge line runs down the column's left.
    EXPECT_GT(pixelsLike(image, red, 30, image.height() - 30, 3, 6), 20);
    // Left of the edge line the editor's background shows.
    EXPECT_EQ(image.pixelColor(1, image.height() / 2), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() / 2), QColor(250, 250, 250));

    // A caret in the first run draws its whole header emphasised.
    h.view->selectionManager()->setSelectedRange({1, 0});
    const QImage emphasised = h.grab();
    // The header text takes the current-line colour, so no green is left in the row. Skipping the
    // first 10 pixels keeps the red edge line out of the orange count.
    EXPECT_GT(pixelsLike(emphasised, QColor(255, 140, 0), firstTop, firstBottom, 10), 10);
    EXPECT_EQ(pixelsLike(emphasised, green, firstTop, firstBottom), 0);
}

TEST(BlameGutterDrawing, WithoutBlameOrRoomOnlyTheBackgroundsAndEdgeShow)
{
    ColumnHarness h(numberedLines(8));
    const QColor red(255, 0, 0);
    // Adds up the colours of summary, header and uncommitted labels over the whole grab; the red
    // of separators and edge is not among them.
    auto labelPixels = [&](const QImage &image) {
        int count = 0;
        for (const QColor &color : {QColor(0, 0, 255), QColor(0, 160, 0), QColor(200, 0, 200)})
            count += pixelsLike(image, color, 0, image.height());
        return count;
    };
    QImage image = h.grab();
    EXPECT_EQ(labelPixels(image), 0);
    EXPECT_GT(pixelsLike(image, red, 30, image.height() - 30, 3, 6), 20) << "edge line";

    // A run whose hash has no commit draws nothing, not even its separator.
    BlameData orphan;
    orphan.lines = {kShaA, kShaA, kShaB, kShaB};
    orphan.commits[kShaA] = commitOf(kShaA, "Ada Lovelace", "Known");
    h.column->setBlame(std::make_shared<BlameData>(orphan));
    image = h.grab();
    const int secondRun = int(h.lineTop(2) - h.view->scrollOrigin().y());
    EXPECT_EQ(pixelsLike(image, red, secondRun - 1, secondRun + 2, 20, image.width() - 20), 0);
    EXPECT_GT(labelPixels(image), 0);

    // A column too narrow for text draws no labels.
    h.defaults.setDouble("inlineBlameWidth", 1);
    h.column->layoutInEditor();
    EXPECT_GT(h.column->width(), 70);
    // The stored 1 is raised to 70, so no setting makes the column this narrow, and the widget is
    // resized directly to get under that limit.
    h.column->resize(24, h.column->height());
    EXPECT_EQ(labelPixels(h.grab()), 0);
}

TEST(BlameGutterDrawing, LabelsAreCachedPerCommitAndRowsUntilTheBlameChanges)
{
    ColumnHarness h(numberedLines(4));
    BlameData data;
    data.lines = {kShaA, kShaA};
    data.commits[kShaA] = commitOf(kShaA, "Ada", "Short", "First paragraph\n\nSecond paragraph");
    h.column->setBlame(std::make_shared<BlameData>(data));

    // One row: the whole summary, never cached.
    EXPECT_EQ(h.column->runLabel(data.commits[kShaA], 1, 100, 200).summary, "Short");
    EXPECT_EQ(h.column->cachedLabelCount(), 0u);
    const auto two = h.column->runLabel(data.commits[kShaA], 2, 300, 300);
    // The summary fits on the first row, so the single row left goes to the first paragraph. The
    // last field counts the rows below the first that the title takes, here none.
    EXPECT_EQ(two, (BlameGutterView::RunLabel{"Short", {"First paragraph"}, 0}));
    EXPECT_EQ(h.column->cachedLabelCount(), 1u);
    const auto three = h.column->runLabel(data.commits[kShaA], 3, 300, 300);
    EXPECT_EQ(three.continuation, (std::vector<std::string>{"First paragraph", "Second paragraph"}));
    // A summary needing two rows leaves none for the body.
    BlameCommit wordy = commitOf(kShaB, "Ada", "A summary long enough to need a second row here", "Body");
    // At 90 pixels the summary runs over, and its rest takes the only other row, so the body text
    // is pushed out.
    const auto wrapped = h.column->runLabel(wordy, 2, 90, 400);
    EXPECT_EQ(wrapped.titleRows, 1);
    EXPECT_EQ(wrapped.continuation.size(), 1u);
    EXPECT_NE(wrapped.continuation.front(), "Body");

    // A new object with the same contents: blames are compared by value. The three labels are the
    // first commit at two and at three rows and the wordy one at two.
    h.column->setBlame(std::make_shared<BlameData>(data));
    EXPECT_EQ(h.column->cachedLabelCount(), 3u) << "an equal blame keeps the caches";
    // One more line makes the blame unequal, and the whole cache goes, even though the commits are
    // the same as before.
    data.lines.push_back(kShaA);
    h.column->setBlame(std::make_shared<BlameData>(data));
    EXPECT_EQ(h.column->cachedLabelCount(), 0u);
    h.column->setBlame(nullptr);
    EXPECT_TRUE(h.column->runOffsets().empty());
    EXPECT_TRUE(h.column->runLengths().empty());
}

// A Return's glide moves the column's rows with the text's pixels: a frame
// draws only the run the glide splits and what stands still, and once the
// glide is over the column on screen is what a fresh drawing shows.
TEST(BlameGutterDrawing, AGlideMovesTheColumnsRowsWithTheText)
{
    // Declared before the harness, so it outlives the column whose events it filters.
    tamb::testing::PaintedArea painted;
    ColumnHarness h(numberedLines(40), QSize(700, 420), true);
    ASSERT_GE(h.column->geometry().left(), h.view->viewport()->geometry().right()) << "beside the viewport, as in the editor";
    BlameData data;
    // Runs of four lines alternate between the commits: 0 to 3, 4 to 7 and so on. The list has 41
    // entries for 40 lines of text, so the line count after the Return is covered too.
    for (int i = 0; i < 41; ++i) data.lines.push_back(i / 4 % 2 ? kShaB : kShaA);
    data.commits[kShaA] = commitOf(kShaA, "Ada Lovelace", "Start the notes", "The first paragraph\n\nThe second one");
    data.commits[kShaB] = commitOf(kShaB, "Grace Hopper", "Carry on", "More words here");
    h.column->setBlame(std::make_shared<BlameData>(data));
    wordloom::TextLayoutManager &layout = *h.view->layoutManager();
    h.view->becomeFirstResponder();
    // The caret in the second row of the first run: the Return splits it.
    h.view->selectionManager()->setSelectedRange({layout.textLineForIndex(1)->range.end() - 1, 0});
    // Steps the glide until it has no more frames, letting events run in between. It does three
    // rounds, so that work queued by the last events of one round is done in the next.
    const auto settle = [&] {
        for (int turn = 0; turn < 3; ++turn) {
            while (h.view->glideDriver().stepFrame()) QApplication::processEvents();
            QApplication::processEvents();
        }
    };
    settle();
    // Installed only now, after the first drawing has settled, so that full paint is not counted.
    h.column->installEventFilter(&painted);
    const int64_t column = int64_t(h.column->width()) * h.column->height();
    QTest::keyClick(h.view.get(), Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_TRUE(layout.verticalGlide()) << "the rows below glide down";
    int frames = 0;
    while (layout.verticalGlide() && frames < 200) {
        const double before = layout.verticalGlide()->drawnOffset();
        painted.pixels = 0;
        h.view->glideDriver().stepFrame();
        QApplication::processEvents();
        const double after = layout.verticalGlide() ? layout.verticalGlide()->drawnOffset() : 0;
        // A step that did not move the offset, or that ended the glide, is not counted as a
        // gliding frame and is not held to the limit.
        if (after == before || !layout.verticalGlide()) continue;
        ++frames;
        // Repainting the whole column each frame would reach its full area; a third leaves room
        // for the split run of about four lines and what stands still.
        EXPECT_LT(painted.pixels, column / 3) << "frame " << frames << " drew " << painted.pixels << " of " << column << " px";
    }
    EXPECT_GT(frames, 2) << "the glide ran over several frames";
    settle();
    h.column->removeEventFilter(&painted);
    EXPECT_TRUE(tamb::testing::screenShowsAFreshDrawing(*h.view->window())) << "stale rows in the column";
}

// --- Pointer ---

TEST(BlameGutterPointer, ClickingACommittedLineOpensItsCommitOnce)
{
    ColumnHarness h(numberedLines(4));
    BlameData data;
    // Four cases in turn: a commit, the uncommitted hash with an entry in `commits`, another
    // commit, and a hash with no entry. Having an entry is thus not enough for a line to open.
    data.lines = {kShaA, kZeros, kShaB, "missing"};
    data.commits[kShaA] = commitOf(kShaA, "Ada", "One");
    data.commits[kZeros] = commitOf(kZeros, "Not Committed Yet", "");
    data.commits[kShaB] = commitOf(kShaB, "Grace", "Two");
    h.column->setBlame(std::make_shared<BlameData>(data));
    std::vector<std::string> opened;
    h.column->onOpenCommit = [&](const BlameCommit &commit) { opened.push_back(commit.sha); };

    for (int line : {1, 3}) {
        h.mouse(QEvent::MouseButtonPress, QPointF(60, h.widgetY(line)), Qt::LeftButton);
        h.mouse(QEvent::MouseButtonRelease, QPointF(60, h.widgetY(line)), Qt::LeftButton);
    }
    EXPECT_TRUE(opened.empty()) << "uncommitted and unknown lines open nothing";
    h.mouse(QEvent::MouseButtonPress, QPointF(60, h.widgetY(2)), Qt::LeftButton);
    h.mouse(QEvent::MouseButtonRelease, QPointF(60, h.widgetY(2)), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{kShaB});
    // A press on the resize edge opens nothing.
    h.mouse(QEvent::MouseButtonPress, QPointF(4, h.widgetY(0)), Qt::LeftButton);
    h.mouse(QEvent::MouseButtonRelease, QPointF(4, h.widgetY(0)), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1u);
}

TEST(BlameGutterPointer, ResizeCursorOnlyOverTheEdge)
{
    ColumnHarness h(numberedLines(4));
    // The resize zone includes x = 10 and ends before 10.5; a point slightly left of the column
    // still belongs to it.
    const std::vector<std::pair<double, bool>> rows = {{-2, true}, {4, true}, {10, true}, {10.5, false}, {40, false}};
    for (const auto &[x, resize] : rows) {
        EXPECT_EQ(h.column->cursorAt(QPointF(x, 20)), resize ? std::optional(Qt::SizeHorCursor) : std::nullopt) << x;
        h.mouse(QEvent::MouseMove, QPointF(x, 20));
        // A widget without a cursor of its own reports its parent's, so the shape alone would not
        // show that the column set it and later took it back.
        EXPECT_EQ(h.column->testAttribute(Qt::WA_SetCursor) && h.column->cursor().shape() == Qt::SizeHorCursor, resize) << x;
    }
}

TEST(BlameGutterPointer, CardsFollowThePointerOnlyWhileTheWindowIsActive)
{
    ColumnHarness h(numberedLines(10));
    BlameData data;
    data.lines = {kShaA, kShaA, kShaB};
    data.commits[kShaA] = commitOf(kShaA, "Ada Lovelace", "One");
    data.commits[kShaB] = commitOf(kShaB, "Grace Hopper", "Two");
    h.column->setBlame(std::make_shared<BlameData>(data));
    auto rest = [&] {
        // 400 ms is longer than the hover wait, and passes on the manual clock without real
        // waiting.
        h.clock.advance(std::chrono::milliseconds(400));
        QApplication::processEvents();
    };
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }));

    h.mouse(QEvent::MouseMove, QPointF(60, h.widgetY(0)));
    rest();
    EXPECT_FALSE(h.column->hoverPopover()) << "a window in the background shows no card";
    h.mouse(QEvent::MouseMove, QPointF(4, h.widgetY(0)));
    EXPECT_EQ(h.column->cursor().shape(), Qt::SizeHorCursor) << "the edge still offers resizing";

    h.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.column->isActiveWindow(); }));
    h.mouse(QEvent::MouseMove, QPointF(60, h.widgetY(0)));
    rest();
    ASSERT_TRUE(h.column->hoverPopover());

    // The window going to the background takes its card along.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.column->isActiveWindow(); }));
    EXPECT_FALSE(h.column->hoverPopover());
    EXPECT_FALSE(h.column->hoverSHA());
}

TEST(BlameGutterPointer, RestingOnACommitShowsItsCardAfterTheWait)
{
    // Sixty lines overflow the 320 pixel view, which the scroll step near the end needs; only the
    // first five have blame.
    ColumnHarness h(numberedLines(60));
    BlameData data;
    data.lines = {kShaA, kShaA, kZeros, kShaB, kShaB};
    data.commits[kShaA] = commitOf(kShaA, "Ada Lovelace", "One", "Body text");
    data.commits[kZeros] = commitOf(kZeros, "Not Committed Yet", "");
    data.commits[kShaB] = commitOf(kShaB, "Grace Hopper", "Two");
    h.column->setBlame(std::make_shared<BlameData>(data));
    auto rest = [&](std::chrono::milliseconds wait) {
        h.clock.advance(wait);
        QApplication::processEvents();
    };

    h.mouse(QEvent::MouseMove, QPointF(8, h.widgetY(0)));
    EXPECT_FALSE(h.column->isHoverPending()) << "no card from the edge strip";
    h.mouse(QEvent::MouseMove, QPointF(60, h.widgetY(0)));
    EXPECT_TRUE(h.column->isHoverPending());
    rest(std::chrono::milliseconds(300));
    // The wait starts again at this move: 300 ms after it there is no card, though 600 have passed
    // in all, and 60 more make 360 and bring it.
    h.mouse(QEvent::MouseMove, QPointF(61, h.widgetY(0)));
    rest(std::chrono::milliseconds(300));
    EXPECT_FALSE(h.column->hoverPopover()) << "every movement restarts the wait";
    rest(std::chrono::milliseconds(60));
    ASSERT_TRUE(h.column->hoverPopover());
    EXPECT_EQ(h.column->hoverSHA(), kShaA);
    QWidget *card = h.column->hoverPopover();
    EXPECT_LE(card->geometry().right(), h.column->mapToGlobal(QPoint(4, 0)).x()) << "opens to the left of the column";

    h.mouse(QEvent::MouseMove, QPointF(70, h.widgetY(1)));
    EXPECT_EQ(h.column->hoverPopover(), card) << "another line of the same commit keeps the card";
    EXPECT_FALSE(h.column->isHoverPending());

    h.mouse(QEvent::MouseMove, QPointF(70, h.widgetY(3)));
    EXPECT_FALSE(h.column->hoverPopover()) << "another commit closes the card and waits again";
    EXPECT_TRUE(h.column->isHoverPending());
    rest(std::chrono::milliseconds(400));
    EXPECT_EQ(h.column->hoverSHA(), kShaB);

    h.mouse(QEvent::MouseMove, QPointF(70, h.widgetY(2)));
    EXPECT_FALSE(h.column->hoverPopover()) << "an uncommitted line closes the card";
    rest(std::chrono::milliseconds(400));
    EXPECT_FALSE(h.column->hoverPopover());

    h.mouse(QEvent::MouseMove, QPointF(70, h.widgetY(0)));
    rest(std::chrono::milliseconds(400));
    ASSERT_TRUE(h.column->hoverPopover());
    h.view->verticalScrollBar()->setValue(1);
    // There and back: the scroll position ends where it began, and the card is still closed by the
    // movement in between.
    h.view->verticalScrollBar()->setValue(0);
    EXPECT_FALSE(h.column->hoverPopover()) << "scrolling closes the card";
    h.mouse(QEvent::MouseMove, QPointF(70, h.widgetY(0)));
    QEvent leave(QEvent::Leave);
    // The pointer leaves while a wait is running, before a new card shows, and that wait must be
    // given up too.
    QApplication::sendEvent(h.column, &leave);
    EXPECT_FALSE(h.column->isHoverPending());
}

} // namespace
} // namespace tamb
