// The navigator's rows as their cells lay them out and draw them: the
// content room by depth, emphasis, the menu's outline, dimmed merged and
// detached rows, the outdated bucket, chevrons, the current branch, the
// trailing text's slot, section titles; the tinted pictures' cache and the
// colour key; and a row painted into an image.

#include "repository/view/RepositoryNavigatorCell.h"

#include "repository/RepositoryNode.h"
#include "look/lists/SidebarStyle.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cmath>

namespace tamb {
namespace {

using Kind = RepositoryNode::Kind;
using Cell = RepositoryNavigatorCell;

// With 16 points kept free at each side, a row this wide has its content between 16 and 224, which
// the positions below are worked out from.
constexpr double kWidth = 240;
constexpr double kHeight = 24;

// Fixed colours keep the results apart from the desktop's theme. The text's alpha of 216 is 216 /
// 255, about 0.85, which the alpha test expects of a plain row.
QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0, 216));
    palette.setColor(QPalette::Highlight, QColor(0, 122, 255));
    return palette;
}

// Cells hold a pointer to their node, so a test keeps the result in a variable that lives as long
// as the cell's use of it.
RepositoryNode branchNode(const std::string &name, bool merged = false)
{
    RepositoryNode node(Kind::Branch, "branches/" + name, name, RepositoryScope::ref(name));
    GitBranches::Branch branch;
    branch.name = name;
    branch.isMerged = merged;
    node.branch = branch;
    return node;
}

// Layout needs no painter, so tests read rectangles and colours straight from the result.
Cell::Layout layoutOf(const Cell &cell, double width = kWidth)
{
    return cell.layout(width, 0, kHeight, Cell::Fonts::from(QApplication::font()), lightPalette());
}

// Gives the first mark with the symbol, or null when the row has none. The pointer reaches into
// `layout`, so the layout must be held in a variable while the mark is used.
const Cell::Layout::Mark *markNamed(const Cell::Layout &layout, const std::string &symbol)
{
    for (const Cell::Layout::Mark &mark : layout.marks)
        if (mark.symbol == symbol) return &mark;
    return nullptr;
}

// The limit is tried from both sides at depths 1 and 2: at depth 1 a width of 57 leaves 57 − 16 −
// 16 = 25 and draws, while at depth 2 the content starts at 30, so 70 leaves 24 and 71 leaves 25.
TEST(RepositoryNavigatorCell, ARowWithTwentyFourPointsOfRoomOrLessDrawsNothing)
{
    const RepositoryNode node = branchNode("main");
    const struct {
        double width;
        int depth;
        bool drawn;
    } cases[] = {
        {56, 1, false}, // L 16, R 40: 24 of room
        {57, 1, true},
        {57, 0, true},  // top level starts where its children do
        {70, 2, false}, // each level past the first 14 further in
        {71, 2, true},
    };
    for (const auto &each : cases) {
        Cell cell;
        cell.node = &node;
        cell.depth = each.depth;
        // Selected with focus, the row would have a band if it were drawn at all, so the check for
        // no band means something.
        cell.isSelected = true;
        cell.isFocusedSelection = true;
        const Cell::Layout shown = layoutOf(cell, each.width);
        EXPECT_EQ(shown.drawn, each.drawn) << each.width << " at depth " << each.depth;
        if (!each.drawn) {
            EXPECT_FALSE(shown.band) << "not even the band";
        }
    }
}

TEST(RepositoryNavigatorCell, EmphasisTurnsTheTextsWhiteOnlyWhileTheListHasFocus)
{
    RepositoryNode node = branchNode("main");
    node.trailing = "↑2";
    const QPalette palette = lightPalette();
    Cell cell;
    cell.node = &node;
    cell.depth = 1;
    cell.isSelected = true;
    Cell::Layout shown = layoutOf(cell);
    ASSERT_TRUE(shown.band);
    EXPECT_FALSE(shown.bandEmphasised);
    EXPECT_EQ(*shown.band, QRectF(9, 0, kWidth - 18, kHeight));
    EXPECT_EQ(shown.nameColour, SidebarStyle::label(palette));
    EXPECT_EQ(shown.trailingColour, SidebarStyle::secondaryLabel(palette));

    cell.isFocusedSelection = true;
    shown = layoutOf(cell);
    EXPECT_TRUE(shown.bandEmphasised);
    EXPECT_EQ(shown.nameColour, QColor(Qt::white));
    QColor trailing = Qt::white;
    // QColor holds alpha in 16 bits and compares it exactly, so the expected colour is made from
    // 0.85 too; an 8-bit 217 would be a slightly different value.
    trailing.setAlphaF(0.85f);
    EXPECT_EQ(shown.trailingColour, trailing);
    ASSERT_TRUE(markNamed(shown, "arrow.trianglehead.branch"));
    EXPECT_EQ(markNamed(shown, "arrow.trianglehead.branch")->colour, QColor(Qt::white));
}

TEST(RepositoryNavigatorCell, TheMenusOutlineShowsOnlyOnARowThatIsNotSelected)
{
    const RepositoryNode node = branchNode("topic");
    Cell cell;
    cell.node = &node;
    cell.showsContextOutline = true;
    Cell::Layout shown = layoutOf(cell);
    ASSERT_TRUE(shown.contextOutline);
    // The band's rectangle drawn in by 0.75 on each side: 9 + 0.75 from the left, and 240 − 18 −
    // 1.5 = 220.5 wide.
    EXPECT_EQ(*shown.contextOutline, QRectF(9.75, 0.75, kWidth - 19.5, kHeight - 1.5));
    EXPECT_FALSE(shown.band);
    cell.isSelected = true;
    shown = layoutOf(cell);
    EXPECT_FALSE(shown.contextOutline);
    EXPECT_TRUE(shown.band);
}

TEST(RepositoryNavigatorCell, MergedAndDetachedRowsDrawAtHalfAlphaAndTheOutdatedBucketAtSevenTenths)
{
    const RepositoryNode merged = branchNode("done", true);
    RepositoryNode detached(Kind::Detached, "detached", "detached at 1234567", RepositoryScope::ref("1234567"));
    RepositoryNode bucket(Kind::Group, "branches/outdated", "Outdated");
    bucket.isOutdatedBucket = true;
    // The child gives the bucket its chevron; a group without children has none.
    bucket.children.push_back(branchNode("old"));
    const RepositoryNode plain = branchNode("topic");
    const struct {
        const RepositoryNode *node;
        double alpha;
    } cases[] = {{&merged, 0.5}, {&detached, 0.5}, {&bucket, 0.7}, {&plain, lightPalette().color(QPalette::WindowText).alphaF()}};
    for (const auto &each : cases) {
        Cell cell;
        cell.node = each.node;
        cell.depth = 1;
        const Cell::Layout shown = layoutOf(cell);
        // The tolerance covers the rounding of alpha inside QColor and is still narrow enough to
        // tell 0.7 from 0.85.
        EXPECT_NEAR(shown.nameColour.alphaF(), each.alpha, 0.01) << each.node->id;
    }
    Cell cell;
    cell.node = &bucket;
    const Cell::Layout shown = layoutOf(cell);
    const Cell::Layout::Mark *chevron = markNamed(shown, "chevron.down");
    ASSERT_TRUE(chevron);
    EXPECT_NEAR(chevron->colour.alphaF(), 0.7, 0.01);
    const Cell::Layout::Mark *box = markNamed(shown, "archivebox");
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->centred);
    EXPECT_DOUBLE_EQ(box->box.left(), 16 + 17) << "after the chevron";
    EXPECT_DOUBLE_EQ(shown.nameRect.left(), 16 + 17 + box->box.width() + 4);
}

TEST(RepositoryNavigatorCell, ChevronsFoldersAndSections)
{
    RepositoryNode folder(Kind::Group, "branches/feature", "feature");
    folder.children.push_back(branchNode("feature/login"));
    Cell cell;
    cell.node = &folder;
    cell.depth = 1;
    const Cell::Layout open = layoutOf(cell);
    cell.isCollapsed = true;
    const Cell::Layout closed = layoutOf(cell);
    ASSERT_TRUE(markNamed(open, "chevron.down"));
    ASSERT_TRUE(markNamed(closed, "chevron.right"));
    EXPECT_DOUBLE_EQ(markNamed(open, "chevron.down")->box.left(), 16);
    // The two chevrons differ in place as well as in symbol: closed, the box starts at 15.25
    // instead of 16.
    EXPECT_DOUBLE_EQ(markNamed(closed, "chevron.right")->box.left(), 16 - 0.75);
    EXPECT_DOUBLE_EQ(open.nameRect.left(), 16 + 17);
    EXPECT_EQ(markNamed(open, "chevron.down")->pointSize, 9);

    // A folder with nothing in it has no chevron and no icon: no room.
    RepositoryNode empty(Kind::Group, "branches/empty", "empty");
    cell.node = &empty;
    // `isCollapsed` is still true from above: without children even a folded group shows no
    // chevron.
    EXPECT_TRUE(layoutOf(cell).marks.empty());
    EXPECT_DOUBLE_EQ(layoutOf(cell).nameRect.left(), 16);

    // Section titles: 11 points semibold, 3 above the row's bottom, the
    // chevron at the right end.
    RepositoryNode section(Kind::Section, "branches", "Branches");
    section.children.push_back(branchNode("main"));
    cell.node = &section;
    cell.depth = 0;
    cell.isCollapsed = false;
    const Cell::Layout shown = layoutOf(cell);
    const Cell::Fonts fonts = Cell::Fonts::from(QApplication::font());
    EXPECT_EQ(shown.nameFont, fonts.section);
    EXPECT_EQ(shown.nameFont.weight(), QFont::DemiBold);
    const QFontMetricsF metrics(fonts.section);
    const double h = std::ceil(metrics.ascent() + metrics.descent());
    // The height is rounded up to whole points and the title is placed from the bottom: were h 14,
    // its top would be at 24 − 3 − 14 = 7.
    EXPECT_DOUBLE_EQ(shown.nameRect.top(), kHeight - 3 - h);
    const Cell::Layout::Mark *chevron = markNamed(shown, "chevron.down");
    ASSERT_TRUE(chevron);
    EXPECT_DOUBLE_EQ(chevron->box.left(), kWidth - 16 - 12);
    EXPECT_DOUBLE_EQ(shown.nameRect.right(), kWidth - 16 - 17);
    EXPECT_EQ(shown.nameColour, SidebarStyle::secondaryLabel(lightPalette()));
}

TEST(RepositoryNavigatorCell, TheCurrentBranchIsSemiboldWithABoldAccentIconAndACheckmark)
{
    RepositoryNode current = branchNode("main");
    current.isCurrent = true;
    // Both rows carry the same count, so the two trailing texts are equally wide and the gap
    // measured between them below comes from the checkmark alone.
    current.trailing = "3";
    RepositoryNode other = branchNode("topic");
    other.trailing = "3";
    Cell cell;
    cell.depth = 1;
    cell.node = &other;
    const Cell::Layout plain = layoutOf(cell);
    cell.node = &current;
    const Cell::Layout shown = layoutOf(cell);
    const Cell::Fonts fonts = Cell::Fonts::from(QApplication::font());
    EXPECT_EQ(shown.nameFont, fonts.currentRow);
    const Cell::Layout::Mark *icon = markNamed(shown, "arrow.trianglehead.branch");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->weight, FileIcon::Weight::Bold);
    EXPECT_EQ(icon->colour, SidebarStyle::accent(lightPalette()));
    EXPECT_EQ(markNamed(plain, "arrow.trianglehead.branch")->weight, FileIcon::Weight::Semibold);
    const Cell::Layout::Mark *check = markNamed(shown, "checkmark");
    ASSERT_TRUE(check);
    // 224 − 11.5 puts the checkmark at 212.5, and (24 − 11) / 2 = 6.5 centres it in the height.
    EXPECT_EQ(check->box, QRectF(kWidth - 16 - 11.5, (kHeight - 11) / 2, 11, 11));
    EXPECT_FALSE(markNamed(plain, "checkmark"));
    EXPECT_DOUBLE_EQ(plain.trailingRect.left() - shown.trailingRect.left(), 17);
    // A one-digit count sits centred in a 12-point slot.
    EXPECT_DOUBLE_EQ(plain.trailingRect.left(), kWidth - 16 - plain.trailingRect.width() - (12 - plain.trailingRect.width()) / 2);
    // Both texts on one baseline.
    EXPECT_NEAR(plain.trailingRect.top() + QFontMetricsF(fonts.trailing).ascent(), plain.baseline, 1e-9);
    // The fonts have ascents of their own, so the tops of the two rectangles may differ; top plus
    // ascent is what must agree.
    EXPECT_NEAR(plain.nameRect.top() + QFontMetricsF(fonts.row).ascent(), plain.baseline, 1e-9);
}

TEST(RepositoryNavigatorCell, ALongTrailingTextIsCutAtNinetyAndOneWithoutRoomIsLeftOut)
{
    RepositoryNode node = branchNode("topic");
    node.trailing = std::string(60, '8');
    Cell cell;
    cell.node = &node;
    cell.depth = 1;
    Cell::Layout shown = layoutOf(cell);
    EXPECT_DOUBLE_EQ(shown.trailingRect.width(), 90);
    // The text is right-aligned: it runs from 224 − 90 = 134 to 224, and the name stops 5 before
    // it, at 129.
    EXPECT_DOUBLE_EQ(shown.nameRect.right(), shown.trailingRect.left() - 5);
    EXPECT_LT(shown.trailing.size(), 60);

    // 130 wide: L 33 after the icon; the text at 114 − 90 = 24 would leave
    // less than 5 before L.
    shown = layoutOf(cell, 130);
    EXPECT_TRUE(shown.trailing.isEmpty());
    EXPECT_DOUBLE_EQ(shown.nameRect.left(), 16 + 17);
    EXPECT_DOUBLE_EQ(shown.nameRect.right(), 130 - 16) << "the name takes the room";
}

TEST(RepositoryNavigatorCell, TintedPicturesAreKeptPerColourAndTheKeyIsRGBAInHex)
{
    EXPECT_EQ(colorCacheKey(QColor(255, 0, 0)), QStringLiteral("FF0000FF"));
    // 122 is 7A and 128 is 80 in hex. Alpha is part of the key, or the half-black below would be
    // served the picture made for full black.
    EXPECT_EQ(colorCacheKey(QColor(0, 122, 255, 128)), QStringLiteral("007AFF80"));
    QColor half = Qt::black;
    half.setAlphaF(0.5f);
    EXPECT_NE(colorCacheKey(half), colorCacheKey(QColor(Qt::black)));

    const QPixmap first = tintedSymbolImage("tag", 11, FileIcon::Weight::Semibold, Qt::black);
    ASSERT_FALSE(first.isNull());
    // An equal cacheKey means both QPixmaps share the same data, so the second call was answered
    // from the cache; a picture drawn again would have a new key.
    EXPECT_EQ(tintedSymbolImage("tag", 11, FileIcon::Weight::Semibold, Qt::black).cacheKey(), first.cacheKey());
    EXPECT_NE(tintedSymbolImage("tag", 11, FileIcon::Weight::Semibold, half).cacheKey(), first.cacheKey())
        << "a colour that differs only in alpha is another picture";
    EXPECT_TRUE(tintedSymbolImage("no.such.symbol", 11, FileIcon::Weight::Semibold, Qt::black).isNull());

    // Every symbol a row names exists in the set.
    for (const char *symbol : {"chevron.right", "chevron.down", "checkmark", "archivebox", "cloud", "tray.full",
                               "arrow.trianglehead.branch", "tag", "point.topleft.down.to.point.bottomright.curvepath"})
        EXPECT_FALSE(tintedSymbolImage(symbol, 11, FileIcon::Weight::Semibold, Qt::black).isNull()) << symbol;
    // An unknown symbol gives an offset of zero, which leaves a position as it was.
    EXPECT_EQ(symbolInkOffset("no.such.symbol"), 0);
    const double offset = symbolInkOffset("checkmark");
    EXPECT_TRUE(std::isfinite(offset));
    EXPECT_LT(std::abs(offset), 3);
}

TEST(RepositoryNavigatorCell, APaintedRowShowsItsBandAndName)
{
    const RepositoryNode node = branchNode("main");
    const QPalette palette = lightPalette();
    Cell cell;
    cell.node = &node;
    cell.depth = 1;
    cell.isSelected = true;
    cell.isFocusedSelection = true;
    QImage image(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The painter has its own block so that it ends before the pixels are read back.
        QPainter painter(&image);
        cell.draw(painter, QRectF(0, 0, kWidth, kHeight), Cell::Fonts::from(QApplication::font()), palette);
    }
    EXPECT_EQ(image.pixelColor(4, 12), QColor(Qt::white)) << "outside the band";
    // x = 220 is inside the band, which ends at 231, and well right of the name. This also guards
    // the count below, since an image left white would pass it.
    EXPECT_EQ(image.pixelColor(int(kWidth) - 20, 12), SidebarStyle::accentFill(palette)) << "inside the band";
    // White ink of the name over the band.
    int white = 0;
    // The name starts at 33, after the 17 points for the icon, so the scan begins there to leave
    // the icon's own white out. The threshold of 230 also lets in nearly white pixels at the
    // letters' edges.
    for (int x = 33; x < 80; ++x)
        for (int y = 4; y < 20; ++y)
            if (image.pixelColor(x, y).lightness() > 230) ++white;
    EXPECT_GT(white, 10);
}

} // namespace
} // namespace tamb
