/*
 * Checks the drawing of file icons and named symbols, and the file mention menu, largely by
 * painting into a small image and reading back its pixels. Many icon tests share blank(), a
 * 16-point canvas with its middle at (8, 8), and ask FileGlyphs for the ink found there, so sizes
 * and offsets are in points and not pixels. The menu tests feed rows to a FileMentionMenuView and
 * watch its height, its highlight and the item handed to onSelect.
 */
#include "look/glyphs/FileGlyphs.h"
#include "workspace-tools/view/FileMentionMenuView.h"
#include "look/glyphs/SymbolImages.h"
#include "editor/completion/PopupRowList.h"
#include "look/palette/EditorPalette.h"
#include "foundation/testing/RecordingPaintDevice.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace tamb {
namespace {

// 64 pixels at a ratio of 4 make 16 by 16 points, so a painter on it works in points and (8, 8) is
// the middle.
QImage blank()
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(4);
    image.fill(Qt::transparent);
    return image;
}

// An icon's offset as its measure is said to be taken: the optical offset
// of the icon drawn in black, centred in a 16-point box at four times.
double offsetDrawn(const std::function<void(QPainter &)> &paint, double fraction)
{
    QImage image = blank();
    {
        QPainter painter(&image);
        paint(painter);
    }
    return FileGlyphs::opticalOffset(image, fraction);
}

// The launch measures the file icons' offsets on workers while the window
// asks for them on its own thread: each is the one its drawing gives. This
// runs before anything of this process has asked for an offset, so the
// workers' measures are the ones kept.
TEST(FileGlyphsTest, OffsetsMeasuredOnWorkersWhileTheWindowAsksAreTheOnesTheirDrawingsGive)
{
    std::vector<std::thread> workers;
    for (int index = 0; index < 4; ++index)
        workers.emplace_back([index] {
            FileGlyphs::measureFileIconsAhead(index % 2 ? FileGlyphs::IconInk::withText : FileGlyphs::IconInk::shapesOnly);
        });
    // There is no join before this point, as the questions have to overlap the workers' measuring.
    // The answers are stored glyphs first and then symbols, and the loops below walk them in that
    // order with one running index.
    std::vector<double> asked;
    for (FileIcon::Glyph glyph : FileIcon::allGlyphs) asked.push_back(FileGlyphs::glyphHorizontalOffset(glyph));
    for (std::string_view symbol : FileIcon::fileSymbols()) asked.push_back(FileGlyphs::symbolHorizontalOffset(symbol));
    // Joined before the expectations, so the second question about each icon below is put when the
    // measuring is over. A thread destroyed while still joinable would also end the process.
    for (std::thread &worker : workers) worker.join();
    size_t index = 0;
    for (FileIcon::Glyph glyph : FileIcon::allGlyphs) {
        // The Ignore glyph is held to the drawing of the "doc" symbol, at that symbol's own size
        // and weight; the others are held to their paintGlyph drawing in black.
        const double drawn = glyph == FileIcon::Glyph::Ignore
                                 ? offsetDrawn([](QPainter &p) { FileGlyphs::paintSymbol(p, "doc", QPointF(8, 8), FileIcon::symbolPointSize("doc"),
                                                                                         FileIcon::symbolWeight("doc"), Qt::black); }, 1)
                                 : offsetDrawn([glyph](QPainter &p) { FileGlyphs::paintGlyph(p, glyph, QPointF(8, 8), QColor(Qt::black), false); }, 1);
        // Exact equality of doubles is meant: the value has to come from the same measuring of the
        // same drawing, not from one merely close to it.
        EXPECT_EQ(asked[index], drawn) << FileIcon::glyphName(glyph) << ": asked while workers measured";
        EXPECT_EQ(FileGlyphs::glyphHorizontalOffset(glyph), drawn) << FileIcon::glyphName(glyph) << ": kept";
        ++index;
    }
    for (std::string_view symbol : FileIcon::fileSymbols()) {
        // The fraction handed to opticalOffset is 1 except for document.badge.gearshape, which is
        // expected to be measured with 0.55.
        const double drawn = offsetDrawn(
            [symbol](QPainter &p) {
                FileGlyphs::paintSymbol(p, symbol, QPointF(8, 8), FileIcon::symbolPointSize(symbol), FileIcon::symbolWeight(symbol), Qt::black);
            },
            symbol == "document.badge.gearshape" ? 0.55 : 1);
        EXPECT_EQ(asked[index], drawn) << symbol << ": asked while workers measured";
        EXPECT_EQ(FileGlyphs::symbolHorizontalOffset(symbol), drawn) << symbol << ": kept";
        ++index;
    }
}

// Those measured once the font database is filled are those that draw
// letters.
TEST(FileGlyphsTest, TheIconsSaidToDrawTextAreThoseThatDo)
{
    // Paints onto a device that records drawn text instead of looking at pixels, where a letter
    // and a shape could not be told apart.
    const auto drawsLetters = [](const std::function<void(QPainter &)> &paint) {
        testing::RecordingPaintDevice device(QSize(32, 32));
        {
            QPainter painter(&device);
            paint(painter);
        }
        return !device.drawnText().isEmpty();
    };
    int withText = 0;
    for (FileIcon::Glyph glyph : FileIcon::allGlyphs) {
        const bool drawn = drawsLetters([glyph](QPainter &p) { FileGlyphs::paintGlyph(p, glyph, QPointF(8, 8), std::nullopt, false); });
        EXPECT_EQ(FileGlyphs::drawsText(glyph), drawn) << FileIcon::glyphName(glyph);
        withText += drawn;
    }
    for (std::string_view symbol : FileIcon::fileSymbols()) {
        const bool drawn = drawsLetters([symbol](QPainter &p) {
            FileGlyphs::paintSymbol(p, symbol, QPointF(8, 8), FileIcon::symbolPointSize(symbol), FileIcon::symbolWeight(symbol), Qt::black);
        });
        EXPECT_EQ(FileGlyphs::drawsText(symbol), drawn) << symbol;
        withText += drawn;
    }
    // Without this the comparisons would also pass if drawsText said no for every icon and the
    // recorder caught nothing.
    EXPECT_GT(withText, 0);
}

TEST(FileGlyphsTest, InkAndOpticalOffsetsMeasureWhatIsDrawn)
{
    // The square runs from 4 to 12 in a box of 16, leaving 4 points on both sides, so its centre
    // is on 8 and the offset is 0.
    QImage centred = blank();
    {
        QPainter painter(&centred);
        painter.fillRect(QRectF(4, 4, 8, 8), Qt::black);
    }
    const auto ink = FileGlyphs::inkBounds(centred);
    ASSERT_TRUE(ink);
    EXPECT_DOUBLE_EQ(ink->left(), 4);
    EXPECT_DOUBLE_EQ(ink->width(), 8);
    EXPECT_NEAR(FileGlyphs::opticalOffset(centred, 1), 0, 1e-9) << "centred ink needs no shift";
    EXPECT_FALSE(FileGlyphs::inkBounds(blank())) << "no ink";
    EXPECT_DOUBLE_EQ(FileGlyphs::opticalOffset(blank(), 1), 0);

    QImage leaning = blank();
    {
        QPainter painter(&leaning);
        // Here the ink spans 2 to 10 with its centre on 6. Moving it to 8 takes +2, so a positive
        // offset means a shift to the right.
        painter.fillRect(QRectF(2, 4, 8, 8), Qt::black);
    }
    EXPECT_NEAR(FileGlyphs::opticalOffset(leaning, 1), 2, 1e-9) << "ink two points left moves right by two";
    // Rounds to the nearest half: 0.74 doubled is 1.48, which rounds to 1 and gives 0.5. The tie
    // at -0.25 goes away from zero, to -0.5.
    EXPECT_DOUBLE_EQ(FileGlyphs::halfPointRounded(0.74), 0.5);
    EXPECT_DOUBLE_EQ(FileGlyphs::halfPointRounded(-0.25), -0.5);
}

TEST(FileGlyphsTest, EveryIconThatRowsNameDrawsInk)
{
    for (const char *path : {"/w/a.rb", "/w/a.py", "/w/a.js", "/w/a.ts", "/w/a.gjs", "/w/a.gts", "/w/a.rs", "/w/.gitignore", "/w/LICENSE",
                             "/w/a.tsx", "/w/a.swift", "/w/a.html", "/w/a.css", "/w/a.json", "/w/a.sh", "/w/a.md", "/w/a.png",
                             "/w/Makefile", "/w/Dockerfile", "/w/a.txt"}) {
        QImage image = blank();
        {
            QPainter painter(&image);
            FileGlyphs::paintFileIcon(painter, path, std::nullopt, QPointF(8, 8), std::nullopt, false);
        }
        const auto ink = FileGlyphs::inkBounds(image);
        ASSERT_TRUE(ink) << path;
        EXPECT_LE(ink->width(), 16.5) << path;
    }
    // The source-control chips' symbols, the sync badge's arrows, Browse's
    // and the banners' warning, and the chat list's menu and mark.
    for (const char *name : {"arrow.triangle.branch", "arrow.trianglehead.branch", "pencil", "tag", "bookmark", "bookmark.fill",
                             "bookmark.slash", "trash", "rectangle.badge.plus", "arrow.up", "arrow.down", "arrow.up.arrow.down",
                             "arrow.up.right", "exclamationmark.triangle.fill"}) {
        QImage image = blank();
        {
            QPainter painter(&image);
            EXPECT_TRUE(FileGlyphs::paintSymbol(painter, name, QPointF(8, 8), 12, FileIcon::Weight::Medium, Qt::black)) << name;
        }
        const auto ink = FileGlyphs::inkBounds(image);
        ASSERT_TRUE(ink) << name;
        // At 12 points the ink has to be wider than 6 and at most 13, which catches a symbol drawn
        // as a speck or well beyond its size.
        EXPECT_GT(ink->width(), 6) << name;
        EXPECT_LE(ink->width(), 13) << name;
    }
    EXPECT_FALSE(FileGlyphs::hasSymbol("no.such.symbol"));
    QImage image = blank();
    QPainter painter(&image);
    EXPECT_FALSE(FileGlyphs::paintSymbol(painter, "no.such.symbol", QPointF(8, 8), 13, FileIcon::Weight::Regular, Qt::black));
}

// One entry for every symbol's picture. The application's own whitespace
// symbol is the compress symbol turned a quarter: its ink is the
// compress symbol's with width and height swapped; the system name
// itself comes back unturned; an unknown name gives no picture.
TEST(SymbolImages, AppSymbolsAreTheirSourceTurnedAndUnknownNamesGiveNothing)
{
    const QPixmap own = symbolImage("tamb.hideWhitespace", 13, FileIcon::Weight::Regular, Qt::black);
    const QPixmap source = symbolImage("rectangle.compress.vertical", 13, FileIcon::Weight::Regular, Qt::black);
    ASSERT_FALSE(own.isNull());
    ASSERT_FALSE(source.isNull());
    EXPECT_EQ(own.size(), source.size());
    const auto ownInk = FileGlyphs::inkBounds(own.toImage());
    const auto sourceInk = FileGlyphs::inkBounds(source.toImage());
    ASSERT_TRUE(ownInk && sourceInk);
    // Needed for the swap below to mean anything: with ink as wide as it is high, an unturned
    // symbol would pass too.
    EXPECT_GT(sourceInk->width(), sourceInk->height() * 1.1) << "the compress symbol's bar lies across";
    EXPECT_NEAR(ownInk->width(), sourceInk->height(), 1.0);
    EXPECT_NEAR(ownInk->height(), sourceInk->width(), 1.0);
    EXPECT_TRUE(FileGlyphs::isAppSymbol("tamb.hideWhitespace"));
    EXPECT_FALSE(FileGlyphs::isAppSymbol("rectangle.compress.vertical"));

    // Unknown names come back as a null picture or icon, which a caller can test for, and not as a
    // blank one.
    EXPECT_TRUE(symbolImage("no.such.symbol", 13, FileIcon::Weight::Regular, Qt::black).isNull());
    EXPECT_TRUE(symbolIcon("no.such.symbol", QPalette()).isNull());
    // The symbols the find bar, the tabs and the title controls draw, the
    // permission modes of the account menus and the agent notices' marks
    // are in the one set.
    for (const char *name : {"chevron.up", "chevron.down", "xmark", "magnifyingglass", "textformat", "arrow.2.squarepath",
                             "arrow.right", "arrow.right.to.line", "arrow.triangle.capsulepath", "rectangle.dashed",
                             "plus.forwardslash.minus", "plusminus", "eye", "sidebar.left", "sparkles", "terminal", "plus",
                             "xmark.circle.fill", "doc", "hand.raised", "pencil", "list.clipboard", "wand.and.stars", "bolt.fill",
                             "exclamationmark.triangle.fill", "arrow.down.circle"}) {
        const QPixmap image = symbolImage(name, 13, FileIcon::Weight::Regular, Qt::black);
        ASSERT_FALSE(image.isNull()) << name;
        // A picture can be non-null and still fully transparent, so the ink is checked apart from
        // it.
        EXPECT_TRUE(FileGlyphs::inkBounds(image.toImage())) << name;
        EXPECT_FALSE(symbolIcon(name, QPalette()).isNull()) << name;
    }
    // The document, tab and link menus' symbols, ...
    for (const char *name : {"arrow.forward.folder", "arrow.left.to.line", "arrow.right.to.line", "arrow.triangle.branch",
                             "doc.plaintext", "doc.richtext", "envelope", "folder", "link", "pencil", "plusminus",
                             "rectangle.badge.checkmark", "rectangle.badge.plus", "rectangle.on.rectangle.slash",
                             "rectangle.righthalf.inset.filled.arrow.right", "rectangle.split.2x1", "safari", "sidebar.left",
                             "square.and.arrow.down", "tamb.hideWhitespace", "terminal", "trash", "xmark",
                             // the image preview's zoom buttons', and the settings' back and forward.
                             "chevron.left", "chevron.right", "plus.magnifyingglass", "minus.magnifyingglass",
                             "chevron.backward", "chevron.forward"}) {
        const QPixmap image = symbolImage(name, 13, FileIcon::Weight::Regular, Qt::black);
        ASSERT_FALSE(image.isNull()) << name;
        const auto ink = FileGlyphs::inkBounds(image.toImage());
        ASSERT_TRUE(ink) << name;
        EXPECT_GT(ink->width(), 6) << name;
        EXPECT_LE(ink->width(), 16) << name;
    }
    // Each mode is a picture of its own.
    const std::vector<const char *> modes = {"hand.raised", "pencil", "list.clipboard", "wand.and.stars", "bolt.fill", "arrow.down.circle"};
    // Starting b after a compares each pair once: six modes make 15 comparisons.
    for (size_t a = 0; a < modes.size(); ++a)
        for (size_t b = a + 1; b < modes.size(); ++b)
            EXPECT_NE(symbolImage(modes[a], 13, FileIcon::Weight::Regular, Qt::black).toImage(),
                      symbolImage(modes[b], 13, FileIcon::Weight::Regular, Qt::black).toImage())
                << modes[a] << " " << modes[b];
}

TEST(FileGlyphsTest, ASymbolsCutOutMarkShowsWhatLiesUnderIt)
{
    // Painted onto an opaque picture, as onto a widget: the mark shows the
    // picture's own white, never a hole through it.
    for (const char *name : {"xmark.circle.fill", "arrow.up.circle.fill", "exclamationmark.triangle.fill"}) {
        // RGB32 has no transparency, so erased pixels cannot show as see-through; they would come
        // out black and be counted below.
        QImage image(64, 64, QImage::Format_RGB32);
        image.setDevicePixelRatio(4);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.fillRect(QRectF(0, 0, 16, 16), QColor(250, 250, 250));
            ASSERT_TRUE(FileGlyphs::paintSymbol(painter, name, QPointF(8, 8), 12, FileIcon::Weight::Medium, Qt::blue)) << name;
        }
        // White, near-white and blue are the only colours put down, and blends of them keep the
        // blue channel at 250 or more, so a pixel dark in all three channels can only come from a
        // hole. The fill is counted as blue above 200 with red below 60, out of 4096 pixels.
        int dark = 0, blue = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                dark += pixel.red() < 60 && pixel.green() < 60 && pixel.blue() < 60;
                blue += pixel.blue() > 200 && pixel.red() < 60;
            }
        EXPECT_EQ(dark, 0) << name << ": the mark is no black hole";
        EXPECT_GT(blue, 100) << name << ": the fill is drawn";
    }
}

TEST(FileMentionMenuTest, RowsAndHighlight)
{
    // In proportion to three rows, twenty would take about 490; 184 shows that the height stops
    // following the row count for a long list.
    EXPECT_EQ(FileMentionMenuView::heightFor(3), 74);
    EXPECT_EQ(FileMentionMenuView::heightFor(20), 184);
    FileMentionMenuView menu;
    std::vector<WorkspaceFileIndex::Item> rows;
    for (const char *path : {"src/main.rs", "docs/My File.md", "README.md"})
        rows.push_back(WorkspaceFileIndex::Item{std::string("/w/") + path, path, {}});
    menu.setRows(rows);
    EXPECT_EQ(menu.height(), 74);
    EXPECT_EQ(menu.width(), 460);
    menu.setSelectedIndex(1);
    EXPECT_EQ(menu.highlightedRow(), 1);
    menu.setSelectedIndex(-1);
    // No highlight is an empty value: a plain int of -1 would count as true and fail here.
    EXPECT_FALSE(menu.highlightedRow());
    menu.setSelectedIndex(3);
    EXPECT_FALSE(menu.highlightedRow()) << "past the last row highlights nothing";
    std::vector<std::string> chosen;
    menu.onSelect = [&](const WorkspaceFileIndex::Item &item) { chosen.push_back(item.relativePath); };
    // Calls the list's tap handler directly, so this covers the way from a row to its item without
    // a shown window. Index 2 is the last of the three rows.
    menu.list()->onTap(2);
    EXPECT_EQ(chosen, std::vector<std::string>{"README.md"});
}

TEST(FileMentionMenuTest, TheHighlightedRowIsDrawnOnTheAccentAndAClickChoosesARow)
{
    FileMentionMenuView menu;
    std::vector<WorkspaceFileIndex::Item> rows;
    for (const char *path : {"src/main.rs", "docs/My File.md", "README.md"})
        rows.push_back(WorkspaceFileIndex::Item{std::string("/w/") + path, path, {}});
    menu.setRows(rows);
    menu.setSelectedIndex(1);
    menu.show();
    // The colours and row positions are read from the shown menu, so it has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));

    const PopupRowList &list = *menu.list();
    // The accent depends on the theme, so light or dark is taken from the menu's own palette: a
    // window colour under half lightness counts as dark.
    const bool dark = menu.palette().color(QPalette::Window).lightnessF() < 0.5;
    const QColor accent = EditorPalette::accentColor(dark);
    const QImage shown = menu.grab().toImage();
    const double scale = shown.devicePixelRatio();
    // A point in each row's left padding, clear of its icon and name.
    const auto padding = [&](int row) {
        // rowRect is in the viewport's coordinates, so the point is mapped to the menu and then
        // multiplied by the scale to reach the grabbed pixel: at scale 2, (3, 40) reads pixel (6,
        // 80).
        const QRectF rect = list.rowRect(row);
        const QPoint point = list.viewport()->mapTo(&menu, QPointF(rect.left() + 3, rect.center().y()).toPoint());
        return shown.pixelColor(int(point.x() * scale), int(point.y() * scale));
    };
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 && std::abs(a.blue() - b.blue()) <= 12;
    };
    EXPECT_TRUE(near(padding(1), accent)) << "the highlighted row is on the accent: " << padding(1).name().toStdString();
    for (int row : {0, 2}) EXPECT_FALSE(near(padding(row), accent)) << "row " << row << " is not highlighted";

    std::vector<std::string> chosen;
    menu.onSelect = [&](const WorkspaceFileIndex::Item &item) { chosen.push_back(item.relativePath); };
    // Row 1 is still the highlighted one, so README.md coming back shows that the click picks the
    // row under it and not the highlight.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.rowRect(2).center().toPoint());
    EXPECT_EQ(chosen, std::vector<std::string>{"README.md"});
}

} // namespace
} // namespace tamb
