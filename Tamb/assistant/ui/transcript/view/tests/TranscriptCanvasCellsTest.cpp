// The transcript canvas and its cells: the row menu, fills off the thread
// pool, splices, islands and their checks, measured labels and live cells.

#include "assistant/ui/transcript/view/tests/TranscriptViewTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tamb {
namespace {

// A prose row of `text` and nothing more.
CanvasRow::Prose plainProse(const char *text) { return CanvasRow::Prose{QString::fromUtf8(text), 0, 0, false, 0, 0, {}}; }

// The one shape of the canvas's menus: its entries, then, when there are
// any, a separator and the further entries; the menu owns what it shows,
// a submenu with its own entries.
TEST(TranscriptCanvasMenu, EntriesThenASeparatorAndTheFurtherEntries)
{
    const auto titles = [](const QMenu &menu) {
        QStringList shown;
        for (QAction *action : menu.actions()) shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return shown;
    };
    QWidget parent;
    QPointer<QMenu> submenu;
    QPointer<QAction> copy;
    {
        QMenu entries;
        copy = entries.addAction(QStringLiteral("Copy"));
        submenu = entries.addMenu(QStringLiteral("Open With"));
        submenu->addAction(QStringLiteral("Editor"));
        QMenu block;
        block.addAction(QStringLiteral("Copy Block"));
        const auto menu = TranscriptCanvasView::makeMenu(&parent, entries.actions(), block.actions());
        EXPECT_EQ(titles(*menu), (QStringList{"Copy", "Open With", "-", "Copy Block"}));
        EXPECT_EQ(menu->parentWidget(), &parent);
        EXPECT_EQ(copy->parent(), menu.get());
        ASSERT_TRUE(submenu);
        EXPECT_EQ(submenu->parent(), menu.get());
        EXPECT_EQ(titles(*submenu), QStringList{"Editor"});
        const auto alone = TranscriptCanvasView::makeMenu(&parent, block.actions());
        EXPECT_EQ(titles(*alone), QStringList{"Copy Block"}) << "no separator without further entries";
    }
    EXPECT_FALSE(submenu) << "gone with the menu that showed it";
    EXPECT_FALSE(copy);
}

// A tall code plate and a tall bubble on screen are filled without the
// raster engine's thread pool (a fill of 96 spans or more goes there, and
// the main thread sleeps until the pool is done): with every thread of the
// pool held, drawing them still finishes, and pixel for pixel as one fill.
TEST(TranscriptCanvas, TallPlatesFillWithoutTheThreadPoolAsOneFillWould)
{
    TranscriptCanvasView canvas;
    canvas.resize(600, 900);
    QString code;
    for (int line = 0; line < 40; ++line) code += QStringLiteral("int value%1 = %1;\n").arg(line);
    CanvasRow::Code plate;
    plate.text = code;
    const CanvasRow::Bubble bubble{QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl"), 200, 0, 0, {}, {}};
    canvas.setFeed({{"code", 0.5, 700.25, plate}, {"bubble", 701, 190.5, bubble}}, 900, 500, 900);
    const auto render = [&] {
        QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        canvas.render(&image);
        return image;
    };
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(2);
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool released = false;
    std::atomic<int> timedOut{0};
    for (int i = 0; i < 2; ++i)
        pool->start([&] {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            // Bounded, so a drawing that waits for the pool fails the test
            // rather than hanging it.
            if (!changed.wait_for(lock, std::chrono::seconds(5), [&] { return released; })) ++timedOut;
        });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started == 2; });
    }
    const QImage held = render();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    EXPECT_EQ(timedOut.load(), 0) << "drawing waited for the thread pool";
    EXPECT_NE(held.pixel(int(canvas.textLeft()) + 250, 350), qRgb(255, 255, 255)) << "the plate is drawn";

    // Banded, a plate has one fill's pixels: fractional edges, both radii,
    // at one and two device pixels a point, part of it exposed or all.
    for (const double scale : {1.0, 2.0})
        for (const auto &[box, radius, exposed] :
             {std::tuple{QRectF(10.5, 3.25, 300.5, 500.75), 6.0, QRectF(0, 0, 400, 600)},
              std::tuple{QRectF(20, 0.5, 200, 560), 12.0, QRectF(0, 0, 400, 600)},
              std::tuple{QRectF(10.5, -200.25, 300, 700), 6.0, QRectF(0, 37.5, 400, 301)}}) {
            const auto draw = [&](bool banded) {
                QImage image(QSize(400, 600) * scale, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(scale);
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setClipRect(exposed);
                const QBrush brush(QColor::fromRgbF(0, 0, 0, 0.035f));
                if (banded) {
                    TranscriptCanvasView::fillPlate(painter, box, radius, brush, exposed);
                } else {
                    QPainterPath path;
                    path.addRoundedRect(box, radius, radius);
                    painter.fillPath(path, brush);
                }
                return image;
            };
            EXPECT_EQ(draw(true), draw(false)) << "scale " << scale << ", radius " << radius << ", top " << box.top();
        }
}

// The canvas takes new kinds and heights in place: a kind only for the row
// that still has the key, heights only one per row; the rows from the first
// change are restacked under the same margins.
TEST(TranscriptCanvas, KindsAndHeightsChangeInPlace)
{
    TranscriptCanvasView canvas;
    canvas.resize(600, 400);
    const auto feed = [&] {
        return std::vector<CanvasRow>{{"a", 10, 20, plainProse("a")}, {"b", 30, 20, plainProse("b")}, {"c", 50, 20, plainProse("c")}};
    };
    // Content 90 points (10 above, 20 under the rows) in a 60-point viewport.
    canvas.setFeed(feed(), 90, 400, 60);
    const auto texts = [&] {
        std::string out;
        for (const CanvasRow &row : canvas.feed()) out += std::get<CanvasRow::Prose>(row.kind).text.toStdString();
        return out;
    };
    canvas.replaceRowKinds({{1, "x", plainProse("stale")}, {7, "b", plainProse("outside")}, {2, "c", plainProse("C")}}, false);
    EXPECT_EQ(texts(), "abC");
    EXPECT_FALSE(canvas.applyRowHeights({20, 20}, true, 60)) << "one height a row, or nothing changes";
    EXPECT_FALSE(canvas.applyRowHeights({20, 20, 20}, true, 60)) << "nothing moved";
    // Only the last row grows: the content moved from its top.
    EXPECT_EQ(canvas.applyRowHeights({20, 20, 35}, true, 60), std::optional<double>(50));
    EXPECT_EQ(canvas.feed()[2].height, 35);
    EXPECT_EQ(canvas.contentHeight(), 105);
    EXPECT_EQ(canvas.height(), 105);
    // The middle row shrinks: the rows under it move up.
    EXPECT_EQ(canvas.applyRowHeights({20, 5, 35}, true, 60), std::optional<double>(30));
    EXPECT_EQ(canvas.feed()[2].y, 35);
    // Short content sits at the viewport's foot: it moves as a whole.
    EXPECT_EQ(canvas.applyRowHeights({5, 5, 5}, true, 200), std::optional<double>(0));
    EXPECT_EQ(canvas.bottomOffset(), 200 - 45);
    EXPECT_EQ(canvas.rowPosition("c"), (std::optional<std::pair<double, double>>{{155 + 20, 5}}));
}

// A splice whose leading rows stay as they were, before rows that leave or
// come, keeps every row it holds findable by its key.
TEST(TranscriptCanvas, ASpliceKeepsTheRowsItLeavesAsTheyWereFindable)
{
    TranscriptCanvasView canvas;
    canvas.resize(600, 400);
    canvas.setFeed({{"a", 10, 20, plainProse("a")}, {"b", 30, 20, plainProse("b")}, {"c", 50, 20, plainProse("c")}}, 90, 400, 60);
    struct Case {
        const char *name;
        std::vector<std::string> keys;
    };
    for (const Case &row : {Case{"the middle row leaves", {"c"}}, Case{"a row comes after it", {"c", "x"}},
                            Case{"another between", {"c", "y", "x"}}, Case{"and it leaves", {"c", "x"}}}) {
        std::vector<CanvasRow> rows;
        for (const std::string &key : row.keys) rows.push_back({key, 0, 20, plainProse(key.c_str())});
        canvas.spliceRows(1, canvas.feed().size() - 1, std::move(rows), 60);
        ASSERT_EQ(canvas.feed().size(), row.keys.size() + 1) << row.name;
        for (size_t index = 0; index < canvas.feed().size(); ++index) {
            const auto position = canvas.rowPosition(canvas.feed()[index].key);
            ASSERT_TRUE(position) << row.name << ": " << canvas.feed()[index].key;
            EXPECT_EQ(position->first, 10 + 20 * double(index)) << row.name << ": " << canvas.feed()[index].key;
        }
        EXPECT_FALSE(canvas.rowPosition("gone")) << row.name;
    }
}

// Cells new to the canvas are put in place first, laid out at their rows
// but drawing nothing, and shown by the next island update; before the
// canvas first drew, only a forced preparation does anything.
TEST(TranscriptCanvas, NewIslandsStandInPlaceUnseenUntilTheNextUpdate)
{
    QWidget window;
    window.resize(600, 400);
    auto *canvas = new TranscriptCanvasView(&window);
    canvas->resize(600, 400);
    canvas->setFeed({{"a", 10, 20, plainProse("a")}, {"b", 30, 40, plainProse("b")}, {"c", 70, 20, plainProse("c")}}, 100, 400, 400);
    int changes = 0;
    canvas->onIslandsChanged = [&] { ++changes; };
    auto *first = new TranscriptCell;
    auto *fading = new TranscriptCell;
    fading->setAlpha(0.5);
    const std::vector<TranscriptCanvasView::Island> islands{{first, "b", 30, 40}, {fading, "c", 70, 20}};
    const QRect firstFrame(int(canvas->columnLeft()), int(30 + canvas->bottomOffset()), 400, 40);

    EXPECT_FALSE(canvas->hasDrawn());
    EXPECT_FALSE(canvas->prepareIslands(islands, false)) << "nothing before the first draw";
    EXPECT_NE(first->parentWidget(), canvas);
    window.show();
    ASSERT_TRUE(testing::runUntil([&] { return canvas->hasDrawn(); }, std::chrono::seconds(5)));

    EXPECT_TRUE(canvas->prepareIslands(islands, false));
    EXPECT_EQ(first->parentWidget(), canvas);
    EXPECT_TRUE(first->isVisible()) << "it lays out and measures at its row";
    EXPECT_EQ(first->alpha(), 0);
    EXPECT_EQ(first->geometry(), firstFrame);
    EXPECT_EQ(TranscriptCanvasView::islandProblem(first), std::optional<std::string>("alpha 0.00"));
    EXPECT_EQ(canvas->preparedIslands().size(), 1u);
    // A cell already fading is only framed.
    EXPECT_NE(fading->parentWidget(), canvas);
    EXPECT_EQ(fading->geometry().size(), QSize(400, 20));
    EXPECT_EQ(fading->alpha(), 0.5);
    EXPECT_FALSE(canvas->prepareIslands(islands, false)) << "what stands on the canvas is not put there again";
    EXPECT_EQ(changes, 0);

    // The update reveals the prepared cell, even one it no longer lists.
    canvas->updateIslands({{fading, "c", 70, 20}});
    EXPECT_EQ(first->alpha(), 1);
    EXPECT_TRUE(canvas->preparedIslands().empty());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(fading->parentWidget(), canvas);
    EXPECT_EQ(TranscriptCanvasView::islandProblem(fading), std::optional<std::string>("alpha 0.50"));
    EXPECT_FALSE(first->isVisible()) << "off the island set, off the canvas";
    EXPECT_EQ(TranscriptCanvasView::islandProblem(first), std::optional<std::string>("hidden"));
    fading->setAlpha(1);
    EXPECT_EQ(TranscriptCanvasView::islandProblem(fading), std::nullopt);
    // The same views in another order: nothing leaves, each is framed again.
    canvas->updateIslands({{first, "b", 30, 40}, {fading, "c", 70, 20}});
    canvas->updateIslands({{fading, "c", 70, 20}, {first, "b", 30, 40}});
    EXPECT_TRUE(first->isVisible() && fading->isVisible());
    EXPECT_EQ(first->geometry(), firstFrame);
    EXPECT_EQ(changes, 3);
    // Forced, a canvas that never drew prepares too.
    TranscriptCanvasView fresh;
    fresh.resize(600, 400);
    fresh.setFeed({{"a", 10, 20, plainProse("a")}}, 40, 400, 400);
    auto *early = new TranscriptCell;
    EXPECT_TRUE(fresh.prepareIslands({{early, "a", 10, 20}}, true));
    EXPECT_EQ(early->parentWidget(), &fresh);
    EXPECT_EQ(early->alpha(), 0);
}

// The canvas's island checks: one finding for each island that does not
// stand right, in island order, the first thing wrong with it told; an
// island that stands right at its row's height gives none.
TEST(TranscriptCanvas, IslandChecksTellTheFirstThingWrongWithEachIsland)
{
    QWidget window;
    window.resize(600, 400);
    auto *canvas = new TranscriptCanvasView(&window);
    canvas->resize(600, 400);
    std::vector<CanvasRow> feed;
    for (int row = 0; row < 7; ++row) feed.push_back({"r" + std::to_string(row), 40.0 * row, row == 3 ? 0.0 : 40.0, plainProse("row")});
    canvas->setFeed(std::move(feed), 280, 400, 400);
    window.show();
    QApplication::processEvents();
    // A cell whose content wants 60 points, in a row of 40.
    const auto wanting = [](double height) {
        auto *cell = new TranscriptCell;
        cell->setWidget(new QWidget, TranscriptCell::Content{0, [height](double) { return height; }, [](QWidget &, const QRect &) {}, "w"});
        return cell;
    };
    auto *gone = new QWidget;
    auto *hidden = new QWidget;
    auto *fading = new TranscriptCell;
    fading->setAlpha(0.5);
    auto *flat = new QWidget;
    auto *low = new QWidget;
    auto *tall = wanting(60);
    auto *fits = wanting(40);
    auto *plain = new QWidget;
    canvas->updateIslands({{gone, "left", 0, 40},
                           {hidden, "r1", 45, 40},
                           {fading, "r2", 80, 40},
                           {flat, "r3", 120, 0},
                           {low, "r4", 163.5, 40},
                           {tall, "r5", 200, 40},
                           {fits, "r6", 240, 40},
                           {plain, "r0", 0, 40}});
    hidden->hide();

    struct Case {
        std::string key;
        std::optional<size_t> row;
        std::optional<double> viewWants, slack;
        std::string why;
    };
    const std::vector<Case> cases{
        {"left", std::nullopt, std::nullopt, std::nullopt, "island for a row that is gone"},
        {"r1", 1, std::nullopt, std::nullopt, "island invisible (hidden)"},
        {"r2", 2, std::nullopt, std::nullopt, "island invisible (alpha 0.50)"},
        {"r3", 3, std::nullopt, std::nullopt, "island invisible (frame 400x0)"},
        {"r4", 4, 40, 3.5, "island is 3pt from its row"},
        {"r5", 5, 60, -20, ""},
    };
    const std::vector<TranscriptCanvasView::IslandFinding> findings = canvas->islandDiagnostics();
    ASSERT_EQ(findings.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &expected = cases[i];
        const TranscriptCanvasView::IslandFinding &found = findings[i];
        EXPECT_EQ(found.key, expected.key);
        EXPECT_EQ(found.row, expected.row) << expected.key;
        EXPECT_EQ(found.rowHeight, expected.row ? canvas->feed()[*expected.row].height : 0) << expected.key;
        EXPECT_EQ(found.viewWants, expected.viewWants) << expected.key;
        EXPECT_EQ(found.slack, expected.slack) << expected.key;
        EXPECT_EQ(found.why, expected.why) << expected.key;
    }
}

// The audit's findings carry how far each row's room is off: a text row's
// height less its ink, a header's room for its title less the whole
// height the title needs; prose laid out through the fallback says so.
TEST(TranscriptCanvas, AuditFindingsSayHowFarEachRowsRoomIsOff)
{
    TranscriptCanvasView canvas;
    canvas.resize(600, 400);
    const CanvasRow::Header header{QStringLiteral("Ran the tests"), 2, false, std::nullopt, std::nullopt, ""};
    const auto prose = [](bool fallback) { return CanvasRow::Prose{QStringLiteral("One line."), 0, 0, fallback, 0, 0, {}}; };
    const double line = canvas.measuredHeight("measure", prose(false), 500);
    canvas.setFeed({CanvasRow{"roomy", 0, 40, header}, CanvasRow{"squashed", 40, 10, header}, CanvasRow{"plain", 50, line + 20, prose(false)},
                    CanvasRow{"fallback", 70 + line, line + 20, prose(true)}, CanvasRow{"fits", 90 + 2 * line, line + 6, prose(false)}},
                   110 + 3 * line, 500, 400);
    const TranscriptCanvasView::LayoutAudit audit = canvas.auditLayout(-1000, 1000, 6);
    ASSERT_EQ(audit.ink.size(), 3u) << "a header with room, and prose within the tolerance, are no findings";

    const TranscriptCanvasView::InkFinding &squashed = audit.ink[0];
    EXPECT_EQ(squashed.key, "squashed");
    EXPECT_EQ(squashed.reserved, 10);
    EXPECT_EQ(squashed.ink, 10 - 2 - 2 - 2) << "the row less its gap and the room above and under the title";
    const std::string prefix = "header title has no height (4pt, need ";
    ASSERT_TRUE(squashed.why.starts_with(prefix)) << squashed.why;
    const double need = std::stod(squashed.why.substr(prefix.size()));
    EXPECT_GT(need, 10);
    EXPECT_EQ(squashed.slack, squashed.ink - need);
    EXPECT_FALSE(squashed.fallback);

    struct Case {
        const char *key;
        bool fallback;
    };
    for (const auto &[index, expected] : {std::pair{1, Case{"plain", false}}, std::pair{2, Case{"fallback", true}}}) {
        const TranscriptCanvasView::InkFinding &found = audit.ink[size_t(index)];
        EXPECT_EQ(found.key, expected.key);
        EXPECT_DOUBLE_EQ(found.slack, 20) << expected.key;
        EXPECT_DOUBLE_EQ(found.reserved - found.ink, 20) << expected.key;
        EXPECT_EQ(found.drawnLength, 9) << expected.key;
        EXPECT_EQ(found.fallback, expected.fallback) << expected.key;
        EXPECT_TRUE(found.why.empty()) << expected.key;
    }
}

// A member row's outline is a view of its own over the row, lined up with
// the box the canvas draws round the group's header rows; it takes no
// clicks, shows no more than its cell, and draws the part of the box the
// row's place in the group shows.
// A card's kind chip is sized as a small label and a header's title as a
// line of its face, each measured once into a table that empties whole
// before its 513th entry; the chip the headers reserve is that label.
TEST(TranscriptCells, LabelsAndTitlesAreMeasuredOnceIntoTablesThatEmptyWhenFull)
{
    const QFontMetricsF chip(measuredLabelFont(12));
    EXPECT_EQ(measuredLabelFont(12).weight(), QFont::Medium);
    const QSizeF agent = measuredLabelSize(QStringLiteral("reviewer"), 12);
    EXPECT_EQ(agent, QSizeF(std::ceil(chip.horizontalAdvance(QStringLiteral("reviewer"))) + 12, std::ceil(chip.height()) + 2));
    const size_t labels = measuredLabelCount();
    EXPECT_EQ(measuredLabelSize(QStringLiteral("reviewer"), 12), agent);
    EXPECT_EQ(measuredLabelCount(), labels) << "the same label is not measured again";
    EXPECT_EQ(kindPillWidth(QStringLiteral("reviewer")), 4 + agent.width()) << "the chip a header reserves";
    EXPECT_NE(measuredLabelSize(QStringLiteral("reviewer"), 16), agent) << "another size is another label";

    const QFont body = systemFont(14);
    const QSizeF title = measuredAttributedSize(QStringLiteral("Ran the tests"), body);
    EXPECT_EQ(title, QSizeF(std::ceil(QFontMetricsF(body).horizontalAdvance(QStringLiteral("Ran the tests"))) + 1, QFontMetricsF(body).height()));
    QFont bold = body;
    bold.setBold(true);
    EXPECT_GT(measuredAttributedSize(QStringLiteral("Ran the tests"), bold).width(), title.width()) << "a restyled title is measured again";
    // Keyed by the text and its one run: its start, face, size, kerning and
    // attachment width, whole numbers written with their fraction.
    EXPECT_EQ(measuredAttributedKey(QStringLiteral("Ran the tests"), body),
              QStringLiteral("Ran the tests|0:%1-%2:14.0:0.0:0.0").arg(body.family()).arg(int(body.weight())));
    EXPECT_EQ(measuredAttributedKey(QStringLiteral("Ran"), bold), QStringLiteral("Ran|0:%1-700:14.0:0.0:0.0").arg(body.family()));
    QFont spaced = body;
    spaced = withTextSize(spaced, 13.5);
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.25);
    EXPECT_EQ(measuredAttributedKey(QStringLiteral("Ran"), spaced), QStringLiteral("Ran|0:%1-%2:13.5:0.25:0.0").arg(body.family()).arg(int(body.weight())));

    // Full tables start over.
    for (int i = 0; measuredLabelCount() < measuredSizeTableLimit; ++i) measuredLabelSize(QStringLiteral("label %1").arg(i), 12);
    EXPECT_EQ(measuredLabelCount(), measuredSizeTableLimit);
    measuredLabelSize(QStringLiteral("one more"), 12);
    EXPECT_EQ(measuredLabelCount(), 1u);
    for (int i = 0; measuredAttributedCount() < measuredSizeTableLimit; ++i) measuredAttributedSize(QStringLiteral("title %1").arg(i), body);
    measuredAttributedSize(QStringLiteral("one more"), body);
    EXPECT_EQ(measuredAttributedCount(), 1u);
    EXPECT_EQ(measuredAttributedSize(QStringLiteral("Ran the tests"), body), title);
}

// A header's kind chip is a small label in the system font a point under
// the system size, whatever size the transcript is read at: the title
// gives it the same room at every reading size.
TEST(TranscriptCells, AHeadersChipKeepsTheSystemSizeAtEveryReadingSize)
{
    const QSizeF label = measuredLabelSize(QStringLiteral("reviewer"), systemFontSize - 1);
    const QFontMetricsF medium(systemFont(systemFontSize - 1, QFont::Medium));
    EXPECT_EQ(label, QSizeF(std::ceil(medium.horizontalAdvance(QStringLiteral("reviewer"))) + 12, std::ceil(medium.height()) + 2));
    for (const double reading : {11.0, 14.0, 20.0}) {
        TranscriptCanvasView canvas;
        canvas.setBodySize(reading + 2);
        canvas.resize(700, 200);
        const CanvasRow::Header plain{QStringLiteral("Review"), 0, false, std::nullopt, std::nullopt, ""};
        CanvasRow::Header chipped = plain;
        chipped.chip = QStringLiteral("reviewer");
        canvas.setFeed({CanvasRow{"plain", 0, 40, plain}, CanvasRow{"chipped", 40, 40, chipped}}, 80, 600, 200);
        const auto without = canvas.headerTitleBox("plain");
        const auto with = canvas.headerTitleBox("chipped");
        ASSERT_TRUE(without && with) << reading;
        EXPECT_DOUBLE_EQ(with->width() - without->width(), 4 + label.width()) << "reading size " << reading;
    }
}

// A header's line stops 8 points short of the measure, chip included, and
// 8 short of the box's inner edge in an open group's box; a title longer
// than that is cut there.
TEST(TranscriptCells, AHeadersLineStopsEightPointsShortOfTheMeasure)
{
    TranscriptCanvasView canvas;
    canvas.resize(700, 300);
    std::string words;
    for (int i = 0; i < 60; ++i) words += "title ";
    CanvasRow::Header plain{QString::fromStdString(words), 0, false, std::nullopt, std::nullopt, ""};
    CanvasRow::Header chipped = plain;
    chipped.chip = QStringLiteral("reviewer");
    CanvasRow::Header boxed = plain;
    boxed.box = GroupBoxPosition::Middle;
    canvas.setFeed({CanvasRow{"plain", 0, 40, plain}, CanvasRow{"chipped", 40, 40, chipped}, CanvasRow{"boxed", 80, 40, boxed}}, 120, 600, 300);
    const double edge = canvas.textLeft() + canvas.measure();
    struct Case {
        const char *key;
        double short_;
    };
    for (const Case &c : {Case{"plain", 8}, Case{"chipped", 8}, Case{"boxed", 18}}) {
        const auto box = canvas.headerTitleBox(c.key);
        ASSERT_TRUE(box) << c.key;
        // Cut at a letter: within a letter's width of where the line stops.
        EXPECT_LE(box->right(), edge - c.short_ + 0.01) << c.key;
        EXPECT_GT(box->right(), edge - c.short_ - 8) << c.key;
    }
}

// The chip of a header the canvas draws is white on dark and black on
// light: its capsule the base at 12 %, its words at 55 % or 60 %, centred
// on the title's line.
TEST(TranscriptCells, ACanvasHeadersChipIsWhiteOnDarkAndBlackOnLight)
{
    const QSizeF label = measuredLabelSize(QStringLiteral("reviewer"), systemFontSize - 1);
    for (const bool dark : {false, true}) {
        const char *name = dark ? "dark" : "light";
        TranscriptCanvasView canvas;
        canvas.setDark(dark);
        canvas.resize(700, 200);
        CanvasRow::Header header{QStringLiteral("Review"), 0, false, std::nullopt, std::nullopt, ""};
        header.chip = QStringLiteral("reviewer");
        canvas.setFeed({CanvasRow{"chipped", 0, 40, header}}, 40, 600, 200);
        const auto box = canvas.headerTitleBox("chipped");
        ASSERT_TRUE(box) << name;
        const QColor ground = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
        QImage shot(canvas.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(ground);
        canvas.render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
        const double base = dark ? 255 : 0;
        const double fill = ground.red() * 0.88 + base * 0.12;
        const QRectF chip(box->right() - label.width(), 0, label.width(), 0);
        // The capsule's row of pixels through its middle, left of the words.
        int middle = -1;
        for (int y = int(box->top()); y < int(box->bottom()) && middle < 0; ++y)
            if (std::abs(shot.pixelColor(int(chip.left()) + 3, y).red() - fill) <= 1.5) middle = y;
        ASSERT_GE(middle, 0) << name << ": no capsule of the base at 12 %";
        double strongest = fill;
        int inkTop = int(box->bottom()), inkBottom = -1;
        for (int x = int(chip.left()) + 6; x < int(chip.right()) - 6; ++x)
            for (int y = int(box->top()); y < int(box->bottom()); ++y) {
                const double value = shot.pixelColor(x, y).red();
                if (std::abs(value - fill) > 8) {
                    inkTop = std::min(inkTop, y);
                    inkBottom = std::max(inkBottom, y);
                }
                strongest = dark ? std::max(strongest, value) : std::min(strongest, value);
            }
        const double words = fill * (dark ? 0.45 : 0.4) + base * (dark ? 0.55 : 0.6);
        EXPECT_NEAR(strongest, words, 6) << name;
        // The words sit in the capsule that is centred on the title's line.
        const double titleMiddle = box->center().y();
        EXPECT_LT(std::abs((inkTop + inkBottom) / 2.0 - titleMiddle), label.height() / 2) << name;
    }
}

// The label colour's alpha is worked out once per appearance and kept,
// until the desktop's colours change; the canvas's faint ink is made of it.
TEST(TranscriptCells, TheLabelAlphaIsKeptPerAppearanceUntilTheColoursChange)
{
    EditorPalette::appearanceChanged();
    const uint64_t before = EditorPalette::resolvedComputations();
    EXPECT_DOUBLE_EQ(labelColorAlpha(true), EditorPalette::resolvedLabelColor(true).alphaF());
    EXPECT_DOUBLE_EQ(labelColorAlpha(false), EditorPalette::resolvedLabelColor(false).alphaF());
    EXPECT_EQ(EditorPalette::resolvedComputations(), before + 2);
    for (int i = 0; i < 3; ++i) {
        labelColorAlpha(true);
        labelColorAlpha(false);
    }
    EXPECT_EQ(EditorPalette::resolvedComputations(), before + 2) << "kept, one value per appearance";
    EditorPalette::appearanceChanged();
    labelColorAlpha(true);
    EXPECT_EQ(EditorPalette::resolvedComputations(), before + 3) << "worked out again once the colours changed";
    const QColor tint = labelTint(true, 0.1);
    EXPECT_EQ(tint.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(tint.alphaF(), 0.1 * labelColorAlpha(true), 1e-3);
    EXPECT_EQ(labelTint(false, 0.5).rgb(), QColor(Qt::black).rgb());
}

// A cell's view is measured only once the cell shows: a view given to a
// cell not shown yet waits, and of two given meanwhile the second is the
// one measured when it shows.
TEST(TranscriptCells, AViewGivenToACellNotShownYetWaitsForItToShow)
{
    struct Plain : AssistantBlockView {
        explicit Plain(double tall) : tall(tall) {}
        double tall;
        double height(double) override { return tall; }
        void paint(QPainter &, const QRectF &, const QRectF &) override {}
        QString plainText() const override { return {}; }
        std::string describe() const override { return "plain"; }
    };
    TranscriptCanvasView canvas;
    canvas.resize(600, 400);
    canvas.show();
    auto *cell = new TranscriptCell(&canvas);
    cell->setGeometry(0, 0, 300, 60);
    std::vector<double> reports;
    cell->heights().setReport([&](double height) { reports.push_back(height); });
    CanvasRow::Block first{std::make_shared<Plain>(40)}, second{std::make_shared<Plain>(70)};
    cell->setRoot(first);
    cell->setRoot(second);
    EXPECT_TRUE(reports.empty()) << "nothing is measured before the cell shows";
    EXPECT_EQ(cell->root(), second.view) << "the row's view, waiting";
    ASSERT_TRUE(cell->pendingRoot());
    EXPECT_EQ(cell->pendingRoot()->view, second.view) << "the second replaced the first";
    EXPECT_FALSE(cell->installedRoot().view) << "nothing is installed in the host yet";
    TranscriptCellHost *host = findChildOfType<TranscriptCellHost>(cell);
    ASSERT_TRUE(host);
    EXPECT_EQ(host, cell->host());
    cell->show();
    EXPECT_EQ(reports, std::vector<double>{70});
    EXPECT_FALSE(cell->pendingRoot());
    EXPECT_EQ(cell->installedRoot().view, second.view);
    // Shown, a new view is installed and measured at once.
    cell->setRoot(first);
    EXPECT_FALSE(cell->pendingRoot());
    EXPECT_EQ(cell->installedRoot().view, first.view);
    EXPECT_EQ(reports, (std::vector<double>{70, 40}));
    // The cell spans the column; the host spans the width the view is
    // laid out in (the column's measure unless told), 20 points in from
    // the left edge, and the cell's height.
    EXPECT_EQ(host->geometry(), QRect(20, 0, 260, 60));
    cell->setContentWidth(200);
    EXPECT_EQ(host->geometry(), QRect(20, 0, 200, 60));
    // Hidden again (a spare), a view given waits for the next show.
    cell->hide();
    cell->setRoot(second);
    EXPECT_EQ(cell->installedRoot().view, first.view);
    cell->show();
    EXPECT_EQ(cell->installedRoot().view, second.view);
}

TEST(TranscriptCells, AGroupedRowsOutlineIsAViewOfItsOwnCutAtItsPlaceInTheBox)
{
    TranscriptCanvasView canvas;
    canvas.resize(600, 400);
    canvas.show();
    auto *cell = new TranscriptCell(&canvas);
    cell->setGeometry(0, 0, 300, 60);
    cell->show();
    cell->setGroupBox(GroupBoxPosition::Only, 4);
    GroupBoxChromeView *chrome = cell->groupChrome();
    ASSERT_TRUE(chrome);
    EXPECT_EQ(chrome->parentWidget(), cell);
    EXPECT_TRUE(chrome->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(chrome->geometry(), cell->rect());
    // The box stands in the column's measure, as the canvas draws it.
    EXPECT_EQ(chrome->leading(), TranscriptCanvasView::columnMargin + TranscriptCanvasView::groupOutlineLeading(canvas.bodySize()));
    EXPECT_EQ(chrome->trailing(), TranscriptCanvasView::columnMargin + TranscriptCanvasView::groupOutlineTrailing());
    EXPECT_FALSE(chrome->set(GroupBoxPosition::Only, chrome->leading(), chrome->trailing(), 4)) << "the same box is not drawn again";
    cell->setGeometry(0, 0, 300, 80);
    EXPECT_EQ(chrome->geometry(), cell->rect()) << "it spans its cell";

    const auto drawn = [&] {
        QImage image(cell->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        chrome->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    const auto inkedRow = [](const QImage &image, int y) {
        int count = 0;
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
        return count;
    };
    const auto inkedColumn = [](const QImage &image, int x) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) count += qAlpha(image.pixel(x, y)) > 0;
        return count;
    };
    const int left = int(TranscriptCanvasView::columnMargin + TranscriptCanvasView::groupOutlineLeading(canvas.bodySize()));
    {
        const QImage only = drawn();
        EXPECT_GT(inkedRow(only, 4), 200) << "an only row's top edge";
        EXPECT_GT(inkedRow(only, 79), 200) << "and its bottom";
        EXPECT_GT(inkedColumn(only, left), 40) << "and its sides";
        EXPECT_EQ(inkedRow(only, 2), 0) << "nothing above its top gap";
        EXPECT_EQ(inkedColumn(only, left - 3), 0) << "nothing left of the box";
    }
    cell->setGroupBox(GroupBoxPosition::Middle, 0);
    EXPECT_EQ(cell->groupChrome(), chrome) << "the same outline view, set again";
    {
        const QImage middle = drawn();
        EXPECT_GT(inkedColumn(middle, left), 70) << "a middle row's sides run its whole height";
        EXPECT_EQ(inkedRow(middle, 79), 2) << "only the sides at its foot";
        EXPECT_GT(inkedRow(middle, 0), 200) << "a separator across its top";
    }
    // Unseen while its cell is.
    cell->setAlpha(0);
    EXPECT_EQ(inkedColumn(drawn(), left), 0);
    cell->setAlpha(1);
    // A cell narrower than the box's insets draws no box.
    cell->setGeometry(0, 0, left, 60);
    {
        const QImage narrow = drawn();
        int inked = 0;
        for (int x = 0; x < narrow.width(); ++x) inked += inkedColumn(narrow, x);
        EXPECT_EQ(inked, 0);
    }
    cell->setGroupBox(std::nullopt, 0);
    EXPECT_FALSE(cell->groupChrome());
    EXPECT_TRUE(findChildrenOfType<GroupBoxChromeView>(cell).empty());
}

// The transcript's keyed caches keep what the last build used: a sweep drops
// what no build marked since the one before (telling the caller each key it
// drops) and clears the marks of the rest, so that what the next build does
// not use goes at the sweep after it and the caches follow the rows shown.
TEST(TranscriptCacheSweep, DropsWhatNoBuildUsedSinceTheLastSweep)
{
    struct Entry {
        int value = 0;
        bool used = false;
    };
    std::map<std::string, Entry> cache{{"a", {1, true}}, {"b", {2, false}}, {"c", {3, true}}};
    std::vector<std::string> dropped;
    const auto noteDropped = [&dropped](const std::string &key) { dropped.push_back(key); };

    sweepUnused(cache, noteDropped);
    EXPECT_EQ(dropped, (std::vector<std::string>{"b"}));
    ASSERT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.at("a").used);
    EXPECT_FALSE(cache.at("c").used);
    EXPECT_EQ(cache.at("c").value, 3);

    // The next build uses "c" alone: "a" goes at the following sweep.
    cache.at("c").used = true;
    sweepUnused(cache, noteDropped);
    EXPECT_EQ(dropped, (std::vector<std::string>{"b", "a"}));
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.count("c"), 1u);

    // A build that used nothing empties the cache.
    sweepUnused(cache);
    EXPECT_TRUE(cache.empty());
}

} // namespace
} // namespace tamb
