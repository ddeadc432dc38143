/*
 * Follows completion candidates from the model to the pixels of the popup. Tests build rows with
 * listItem and rankedRows, hand them to a CompletionListModel, and then read what comes out:
 * callback counts, label formats, row layouts, widget heights or rendered colours. ListWorld joins
 * one model to one view, and its show() has to put the rows in before it asks for a height.
 * Expected colours come from KindBadge and EditorPalette, with composed() and colorDistance()
 * bridging the gap between a translucent colour and a painted pixel. CardHost isolates the card
 * background that the popup paints under its rows.
 */
#include "editor/completion/CompletionListModel.h"
#include "editor/completion/CompletionListView.h"
#include "editor/completion/CompletionRow.h"
#include "editor/completion/PopupRowList.h"
#include "look/palette/EditorPalette.h"
#include "look/glass/TambGlass.h"

#include <QImage>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tamb {
namespace {

using CompletionKind = LSPCompletionItem::Kind;
using ListRanked = CompletionRanking::Ranked;

// The label also fills the insert, filter and sort texts, so a query in a test is ranked against
// exactly the label the test names. Without a detail argument the item has no detail at all.
LSPCompletionItem listItem(const std::string &label, CompletionKind kind = CompletionKind::Variable, std::optional<std::string> detail = {})
{
    LSPCompletionItem item;
    item.label = label;
    item.insertText = label;
    item.filterText = label;
    item.sortText = label;
    item.kind = kind;
    item.detail = std::move(detail);
    return item;
}

// Labels run from item0 to item(count - 1), so a row's place can be read from its label. The
// second member of each Ranked keeps its default value. A count of zero gives an empty list.
std::vector<ListRanked> rankedRows(int count)
{
    std::vector<ListRanked> rows;
    for (int i = 0; i < count; ++i) rows.push_back({listItem("item" + std::to_string(i)), {}});
    return rows;
}

// How far apart two colours are, channel by channel (0–255).
int colorDistance(const QColor &a, const QColor &b)
{
    // The largest channel difference counts, not the sum: (10, 20, 30) against (12, 25, 30) gives
    // 5. Alpha is ignored, so both colours should be opaque or already composed.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// `over` laid on `under` at its own alpha.
QColor composed(const QColor &over, const QColor &under)
{
    // Channels are blended as fractions and then scaled: white at alpha 0.22 over black gives
    // round(0.22 * 255) = 56 in each channel. The alpha of `under` is never read and the result is
    // opaque, so `under` has to be an opaque colour.
    const double a = over.alphaF();
    const auto channel = [a](double top, double bottom) { return int(std::lround((top * a + bottom * (1 - a)) * 255)); };
    return QColor(channel(over.redF(), under.redF()), channel(over.greenF(), under.greenF()), channel(over.blueF(), under.blueF()));
}

// A popup view on its own, at the popup's width, over a model.
struct ListWorld {
    CompletionListModel model;
    // Must stay declared after the model: members are built in this order and destroyed in
    // reverse, so the view is handed a finished model and goes away before it. The view starts in
    // the light scheme, which is why the colour checks on it pass false for dark.
    CompletionListView view{model, false};

    ListWorld() { view.resize(CompletionListView::cardWidth, 300); }
    void show(std::vector<ListRanked> rows)
    {
        model.replaceRows(std::move(rows));
        // fitTo works from the rows the model holds now, so it has to run after replaceRows. It is
        // offered 320 and returns the height it needs, 30 for a single row without detail or
        // documentation.
        view.resize(CompletionListView::cardWidth, view.fitTo(320));
    }
    // grab() renders the widget off screen, so this works before the window is shown. RGB32
    // carries no alpha, which makes every pixel read from it opaque and fit for colorDistance.
    QImage image() { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The centre line of a row in the view's coordinates.
    int rowMiddle(int row) const { return int(listTop() + view.list()->rowRect(row).center().y()); }

private:
    // rowRect speaks the coordinates of the list's viewport. Adding the viewport's offset in the
    // list and the list's offset in its parent gives the view's coordinates, as long as that
    // parent starts at the view's top.
    int listTop() const { return view.list()->geometry().top() + view.list()->viewport()->geometry().top(); }
};

TEST(CompletionListModel, ReplacingRowsKeepsTheSelectedCandidateAndMovesWrapAround)
{
    CompletionListModel model;
    int changes = 0, selections = 0, details = 0;
    model.onSelectionChange = [&] { ++changes; };
    Connection selection = model.selectionChanged.connect([&] { ++selections; });
    Connection detail = model.detailsChanged.connect([&] { ++details; });

    // An empty model has no index to wrap around, so this move has to return early and leave the
    // counters at zero.
    model.moveSelection(1);
    EXPECT_EQ(changes, 0) << "without rows nothing happens, not even the callback";

    std::vector<ListRanked> rows = rankedRows(4);
    model.replaceRows(rows);
    EXPECT_EQ(model.selectedIndex(), 0);
    EXPECT_EQ(changes, 1);
    model.moveSelection(-1);
    EXPECT_EQ(model.selectedIndex(), 3) << "up from the first selects the last";
    model.moveSelection(1);
    EXPECT_EQ(model.selectedIndex(), 0) << "down from the last selects the first";
    model.moveSelection(2);

    // The selected candidate survives at another place, then drops out.
    const Uuid kept = rows[2].item.id;
    // The selection is found again by item id, not by index. Copies of a row keep its id, so
    // rows[2] goes from index 2 to index 1 and stays selected. The replacement after this one
    // lacks that id, and the selection falls back to the first row.
    model.replaceRows({rows[3], rows[2]});
    EXPECT_EQ(model.selectedRow()->item.id, kept);
    EXPECT_EQ(model.selectedIndex(), 1);
    model.replaceRows({rows[0], rows[1]});
    EXPECT_EQ(model.selectedIndex(), 0);
    // Six calls ran while there were rows, and the index went 0, 3, 0, 2, 1, 0. The callback
    // counts all six calls. The signal counts changes of the index, and the first replacement left
    // it at 0, which makes five.
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(selections, 5) << "a replacement that keeps the index tells nobody";

    model.setDetail(std::string("int"));
    model.setDetail(std::string("int"));
    // The documentation was empty from the start, so writing nullopt is an equal write as well. Of
    // the three writes only the first changes anything.
    model.setDocumentation(std::nullopt);
    EXPECT_EQ(details, 1) << "an equal write tells nobody";
}

TEST(CompletionRow, EachKindHasItsLetterAndColour)
{
    struct Row {
        CompletionKind kind;
        char16_t letter;
        // Without a tint the kind has no colour of its own, and its letter is expected in the
        // secondary label colour of the scheme.
        std::optional<SystemColor> tint;
    };
    const Row rows[] = {
        {CompletionKind::Method, u'\u0192', SystemColor::purple}, {CompletionKind::Function, u'\u0192', SystemColor::purple},
        {CompletionKind::Constructor, u'\u0192', SystemColor::purple}, {CompletionKind::Field, u'p', SystemColor::teal},
        {CompletionKind::Property, u'p', SystemColor::teal}, {CompletionKind::Variable, u'v', SystemColor::blue},
        {CompletionKind::Constant, u'c', SystemColor::blue}, {CompletionKind::Class, u'C', SystemColor::orange},
        {CompletionKind::Struct, u'S', SystemColor::orange}, {CompletionKind::Enum, u'E', SystemColor::orange},
        {CompletionKind::EnumMember, u'e', SystemColor::orange}, {CompletionKind::Interface, u'I', SystemColor::green},
        {CompletionKind::TypeParameter, u'T', SystemColor::green}, {CompletionKind::Module, u'M', SystemColor::brown},
        {CompletionKind::Event, u'\u03BB', SystemColor::pink}, {CompletionKind::Keyword, u'k', std::nullopt},
        {CompletionKind::Snippet, u's', std::nullopt}, {CompletionKind::File, u'f', std::nullopt},
        {CompletionKind::Reference, u'r', std::nullopt}, {CompletionKind::Folder, u'd', std::nullopt},
        {CompletionKind::Operator, u'\u00B1', std::nullopt}, {CompletionKind::Text, u'a', std::nullopt},
        {CompletionKind::Unit, u'a', std::nullopt}, {CompletionKind::Value, u'a', std::nullopt},
        {CompletionKind::Color, u'a', std::nullopt},
    };
    // The count has to grow with the table when a kind is added.
    ASSERT_EQ(std::size(rows), 25u) << "every kind";
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(LSPCompletionItem::kindName(row.kind)));
        EXPECT_EQ(KindBadge::letter(row.kind), QChar(row.letter));
        EXPECT_EQ(KindBadge::tint(row.kind), row.tint);
        for (const bool dark : {false, true}) {
            const QColor color = row.tint ? EditorPalette::systemColor(*row.tint, dark) : EditorPalette::secondaryLabelColor(dark);
            EXPECT_EQ(KindBadge::letterColor(row.kind, false, dark), color);
            EXPECT_EQ(KindBadge::letterColor(row.kind, true, dark), QColor(255, 255, 255));
            // The fill takes 16 percent of the letter colour's own alpha, not a flat 0.16: a
            // letter colour at alpha 0.5 would give 0.08. On the selected row the fill has a fixed
            // alpha of 0.22 whatever the kind.
            EXPECT_NEAR(KindBadge::fillColor(row.kind, false, dark).alphaF(), color.alphaF() * 0.16, 0.01);
            EXPECT_NEAR(KindBadge::fillColor(row.kind, true, dark).alphaF(), 0.22, 0.01);
        }
    }
}

TEST(CompletionRow, TheMatchedLettersAreBold)
{
    struct Row {
        const char *query;
        const char *label;
        std::vector<std::pair<int, int>> bold; // (start, length) in UTF-16 units
    };
    // Runs are counted in UTF-16 units although query and label are UTF-8. The accented letter is
    // two bytes but one unit, so its two-letter match is {0, 2}. The emoji is four bytes but two
    // units, so the match after it starts at 2. An empty query still ranks the label but makes
    // nothing bold.
    const Row rows[] = {
        {"", "counter", {}},
        {"cou", "counter", {{0, 3}}},
        {"gV", "getValue", {{0, 1}, {3, 1}}},
        {"ct", "counter", {{0, 1}, {4, 1}}},
        {"\xC3\xA9t", "\xC3\xA9t\xC3\xA9", {{0, 2}}},
        {"zu", "\xF0\x9F\x98\x80zu", {{2, 2}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.query) + " in " + row.label);
        // The match comes from the real ranking, so this covers the whole way from query to bold
        // letters. The assertion below keeps ranked[0] from being read when nothing matched.
        const auto ranked = CompletionRanking::rank({listItem(row.label)}, row.query, CompletionRanking::popupCap);
        ASSERT_EQ(ranked.size(), 1u);
        for (const bool active : {false, true}) {
            const CompletionRow::LabelText label = CompletionRow::labelText(ranked[0], active, false);
            EXPECT_EQ(label.text, QString::fromUtf8(row.label));
            std::vector<std::pair<int, int>> bold;
            for (const auto &run : CompletionRow::boldRuns(label)) bold.emplace_back(run.start, run.length);
            EXPECT_EQ(bold, row.bold);
            // The base over the whole label, then the runs.
            ASSERT_EQ(label.formats.size(), qsizetype(row.bold.size() + 1));
            // The base format comes first and spans the whole label, and each bold run adds one
            // more on top. For "gV" in "getValue" that makes three formats: the base, then {0, 1}
            // and {3, 1}.
            EXPECT_EQ(label.formats[0].start, 0);
            EXPECT_EQ(label.formats[0].length, label.text.size());
            // The base alpha is the yardstick for the loop at the end, which wants every bold run
            // above it in both the selected and the unselected state.
            const double base = label.formats[0].format.foreground().color().alphaF();
            if (active) {
                EXPECT_EQ(label.formats[0].format.foreground().color().rgb(), QColor(255, 255, 255).rgb());
                EXPECT_NEAR(base, 0.85, 0.01);
            }
            for (const auto &run : CompletionRow::boldRuns(label))
                EXPECT_GT(run.format.foreground().color().alphaF(), base) << "matched letters are stronger";
        }
    }
}

TEST(CompletionRow, ALongLabelIsShortenedInTheMiddleAndKeepsItsBoldLetters)
{
    const auto ranked = CompletionRanking::rank({listItem("getVeryLongConfigurationValueForTheCurrentWorkspaceSetting")}, "get",
                                                CompletionRanking::popupCap);
    ASSERT_EQ(ranked.size(), 1u);
    const QString whole = QString::fromStdString(ranked[0].item.label);
    // 120 is far too narrow for this label, so the text has to be cut. The roomy call at the end,
    // with 2000, shows that a label that fits comes back unchanged.
    const CompletionRow::LabelText fitted = CompletionRow::fittedLabel(ranked[0], false, false, 120);
    ASSERT_LT(fitted.text.size(), whole.size());
    // The ellipsis is one character, so the text splits into a head before it and a tail after it,
    // both of which must be real ends of the label. With 14 characters in all, an ellipsis at 7
    // leaves 7 before and 6 after, the largest difference accepted.
    const qsizetype ellipsis = fitted.text.indexOf(QChar(0x2026));
    ASSERT_GT(ellipsis, 0);
    EXPECT_TRUE(whole.startsWith(fitted.text.left(ellipsis)));
    EXPECT_TRUE(whole.endsWith(fitted.text.mid(ellipsis + 1)));
    EXPECT_LE(std::abs(ellipsis - (fitted.text.size() - ellipsis - 1)), 1) << "head and tail share the room";
    // The cut falls behind the matched "get", so the run keeps its place at 0 with length 3. A run
    // must refer to the shortened text, not to the whole label.
    const auto bold = CompletionRow::boldRuns(fitted);
    ASSERT_EQ(bold.size(), 1);
    EXPECT_EQ(bold[0].start, 0);
    EXPECT_EQ(bold[0].length, 3);

    const CompletionRow::LabelText roomy = CompletionRow::fittedLabel(ranked[0], false, false, 2000);
    EXPECT_EQ(roomy.text, whole);
}

TEST(CompletionRow, TheDetailSitsAtTheRightAndIsShortenedWhenTooWide)
{
    const QRectF row(4, 4, 392, 22);
    struct Case {
        const char *name;
        std::optional<std::string> detail;
        QRectF rect;
        bool elided;
    };
    const std::string longDetail = "(method) Array<number>.reduceRight<U>(callbackfn: (previousValue: U) => U, initialValue: U): U";
    // Width is not the only reason for an ellipsis: a detail with a line break ends in one even in
    // the wide row, since a row shows a single line.
    const Case cases[] = {
        {"short", std::string("number"), row, false},
        {"too wide", longDetail, row, true},
        {"several lines", std::string("first\nsecond"), row, true},
        {"a narrow row", std::string("string | undefined"), QRectF(0, 0, 110, 22), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ListRanked ranked{listItem("value", CompletionKind::Variable, c.detail), {}};
        const PopupRow popup = CompletionRow::popupRow(ranked, false, false);
        // For the wide row, which starts at (4, 4), the badge lands at (10, 7) and is 16 square,
        // and the label starts at 4 + 6 + 16 + 7 = 33. The detail is placed from the right edge,
        // and the label ends one spacing before it.
        const PopupRow::Layout layout = popup.layout(c.rect);
        EXPECT_DOUBLE_EQ(layout.secondary.right(), c.rect.right() - PopupRow::padding) << "right-aligned";
        EXPECT_LE(layout.secondary.width(), CompletionRow::detailMaxWidth);
        EXPECT_EQ(layout.secondaryText.endsWith(QChar(0x2026)), c.elided) << layout.secondaryText.toStdString();
        EXPECT_EQ(layout.badge, QRectF(c.rect.left() + 6, c.rect.top() + 3, 16, 16));
        EXPECT_DOUBLE_EQ(layout.label.left(), c.rect.left() + 6 + 16 + 7);
        EXPECT_DOUBLE_EQ(layout.label.right(), layout.secondary.left() - PopupRow::spacing);
        EXPECT_GE(layout.label.width(), layout.secondary.width()) << "the label keeps at least half the room";
    }
    const ListRanked plain{listItem("value"), {}};
    const PopupRow::Layout without = CompletionRow::popupRow(plain, false, false).layout(row);
    EXPECT_TRUE(without.secondary.isEmpty());
    EXPECT_DOUBLE_EQ(without.label.right(), row.right() - PopupRow::padding) << "the label takes the whole row";
}

TEST(CompletionListView, ListHeightFollowsTheRowsUpToTwelve)
{
    // The heights fit 22 for each row plus 8 in all: 22 + 8 = 30 for one row and 12 * 22 + 8 = 272
    // for twelve. Beyond twelve rows the list stops growing and scrolls.
    EXPECT_EQ(CompletionListView::listHeight(1), 30);
    EXPECT_EQ(CompletionListView::listHeight(12), 272);
    EXPECT_EQ(CompletionListView::listHeight(40), 272);

    ListWorld world;
    world.show(rankedRows(1));
    EXPECT_EQ(world.view.list()->height(), 30);
    EXPECT_EQ(world.view.fitTo(320), 30) << "neither detail nor documentation: only the list";
    // isHidden() is asked instead of isVisible(), because the window is not shown yet and every
    // child of an unshown window counts as not visible.
    EXPECT_TRUE(world.view.documentationPane()->isHidden());
    EXPECT_TRUE(world.view.divider()->isHidden());

    world.show(rankedRows(40));
    EXPECT_EQ(world.view.list()->height(), 272);
    world.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&world.view));
    PopupRowList &list = *world.view.list();
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);
    for (int step = 0; step < 15; ++step) world.model.moveSelection(1);
    // rowRect follows the scroll position. Unscrolled, row 15 would start more than 330 down,
    // below the 272 the list can show, so a rect inside the viewport means that the list has
    // scrolled.
    const QRectF selected = list.rowRect(15);
    EXPECT_GE(selected.top(), 0);
    EXPECT_LE(selected.bottom(), list.viewport()->height()) << "the selected row scrolled into view";
    EXPECT_GT(list.verticalScrollBar()->value(), 0);
    const int scrolled = list.verticalScrollBar()->value();
    world.model.moveSelection(-1);
    EXPECT_EQ(list.verticalScrollBar()->value(), scrolled) << "a row in view does not move";
    // 15 steps down, 1 up and 14 up end at index 0.
    world.model.moveSelection(-14);
    EXPECT_EQ(list.verticalScrollBar()->value(), 0) << "wrapped back to the first row";

    // Only the rows in view are drawn.
    QImage image(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    list.paintRows(painter, QRectF(QPointF(0, 0), QSizeF(list.viewport()->size())));
    // 272 / 22 is a little over 12, so twelve rows fit and a thirteenth can at most be touched at
    // the edge. Painting all 40 would break this bound.
    EXPECT_LE(list.rowsPainted(), 13);
    EXPECT_GE(list.rowsPainted(), 12);
}

TEST(CompletionListView, ADetailOrDocumentationAddsThePaneUnderTheList)
{
    ListWorld world;
    world.show(rankedRows(3));
    // Writing to the model is enough to bring up the pane and the divider; fitTo is called
    // afterwards only to learn the new height.
    world.model.setDetail(std::string("const item0: number"));
    EXPECT_FALSE(world.view.documentationPane()->isHidden());
    EXPECT_FALSE(world.view.divider()->isHidden());
    const int withDetail = world.view.fitTo(320);
    EXPECT_GT(withDetail, CompletionListView::listHeight(3));
    std::string prose;
    // The phrase is added 120 times, which gives nearly 4000 characters, far more than five lines
    // can hold.
    for (int word = 0; word < 120; ++word) prose += "returns the value of the setting ";
    world.model.setDocumentation(prose);
    const int withDocumentation = world.view.fitTo(320);
    EXPECT_GT(withDocumentation, withDetail);
    EXPECT_LE(withDocumentation, 320);
    const auto paragraphs = world.view.documentationPane()->findChildren<QLabel *>(QStringLiteral("completionDocProse"));
    ASSERT_EQ(paragraphs.size(), 1);
    const QLabel &paragraph = *paragraphs[0];
    const double line = QFontMetricsF(paragraph.font()).lineSpacing();
    // With a line spacing of 16 the limit is 5 * 16 + 2 = 82. The 2 leaves room for rounding. The
    // next check asks for the full height at width 380 and needs it to exceed the limit, or
    // nothing would have been cut.
    EXPECT_LE(paragraph.maximumHeight(), std::ceil(5 * line) + 2) << "at most five lines";
    EXPECT_GT(paragraph.heightForWidth(380), paragraph.maximumHeight()) << "the rest is cut";
    // The pane stays as long as either text is set, so both have to be cleared before it hides and
    // the height returns to 3 * 22 + 8 = 74.
    world.model.setDetail(std::nullopt);
    world.model.setDocumentation(std::nullopt);
    EXPECT_TRUE(world.view.documentationPane()->isHidden());
    EXPECT_EQ(world.view.fitTo(320), CompletionListView::listHeight(3));
}

TEST(CompletionListView, RowsShowTheirBadgesAndTheSelectedRowIsWhiteOnTheAccent)
{
    ListWorld world;
    // A fresh model selects row 0, so the Function row is the highlighted one and the other five
    // are drawn plain.
    const std::vector<CompletionKind> kinds = {CompletionKind::Function, CompletionKind::Property, CompletionKind::Class, CompletionKind::Interface, CompletionKind::Module, CompletionKind::Keyword};
    std::vector<ListRanked> rows;
    for (size_t i = 0; i < kinds.size(); ++i) rows.push_back({listItem("name" + std::to_string(i), kinds[i]), {}});
    world.show(rows);
    const QImage image = world.image();
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(std::string(LSPCompletionItem::kindName(kinds[i])));
        const int y = world.rowMiddle(int(i));
        // Inside the badge square left of its letter, and the card just
        // right of the badge.
        const QColor badge = image.pixelColor(12, y);
        const QColor card = image.pixelColor(28, y);
        const bool active = i == 0;
        // The badge fill is translucent, so the expected colour depends on what lies under it: the
        // accent for the selected row, and for the others the card colour just measured beside the
        // badge.
        const QColor expected = active ? composed(KindBadge::fillColor(kinds[i], true, false), EditorPalette::accentColor(false))
                                       : composed(KindBadge::fillColor(kinds[i], false, false), card);
        EXPECT_LE(colorDistance(badge, expected), 6) << badge.name().toStdString() << " vs " << expected.name().toStdString();
        if (active) EXPECT_LE(colorDistance(card, EditorPalette::accentColor(false)), 3) << "the highlight";
        else EXPECT_GT(colorDistance(card, EditorPalette::accentColor(false)), 30) << "no highlight";
    }
    // The letters: the selected row's is white, the others in their kind's
    // colour (the darkest pixel of the badge square nears it).
    const auto letterPixels = [&](int row, const QColor &colour) {
        // Letters are antialiased, so few pixels have the exact colour. Every pixel of the 16 by
        // 16 badge square within 40 of the wanted colour is counted, and more than three of them
        // pass as a letter.
        int near = 0;
        const int y = world.rowMiddle(row);
        for (int x = 10; x < 26; ++x)
            for (int dy = -8; dy < 8; ++dy)
                if (colorDistance(image.pixelColor(x, y + dy), colour) <= 40) ++near;
        return near;
    };
    EXPECT_GT(letterPixels(0, QColor(255, 255, 255)), 3);
    EXPECT_EQ(letterPixels(0, EditorPalette::systemColor(SystemColor::purple, false)), 0) << "not in the kind's colour";
    EXPECT_GT(letterPixels(2, EditorPalette::systemColor(SystemColor::orange, false)), 3);
}

TEST(CompletionListView, AClickOnARowReportsItsItem)
{
    ListWorld world;
    std::vector<std::string> taps;
    world.model.onRowTap = [&](const LSPCompletionItem &item) { taps.push_back(item.label); };
    world.show(rankedRows(5));
    world.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&world.view));
    QWidget *viewport = world.view.list()->viewport();
    // Mouse positions are given to the viewport, and rowRect uses the same coordinates. Rows are
    // 22 apart, so adding 22 to the centre of row 2 for the second click lands on row 3.
    const QPoint onRow = world.view.list()->rowRect(2).center().toPoint();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, onRow);
    // The empty room at the right of a row counts too.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 10, onRow.y() + 22));
    EXPECT_EQ(taps, (std::vector<std::string>{"item2", "item3"}));
}

TEST(CompletionListView, ASchemeChangeBuildsTheColoursAgain)
{
    ListWorld world;
    world.show(rankedRows(3));
    // Row 2 is not selected and its short label ends well before x = 200, so this pixel shows the
    // bare card. Row 0 would show the accent instead.
    const QColor light = world.image().pixelColor(200, world.rowMiddle(2));
    const int generation = world.view.schemeGeneration();
    world.view.setColorScheme(true);
    EXPECT_TRUE(world.view.isDark());
    EXPECT_EQ(world.view.schemeGeneration(), generation + 1);
    const QColor dark = world.image().pixelColor(200, world.rowMiddle(2));
    EXPECT_LT(dark.lightness(), light.lightness()) << "the card takes the dark canvas";
    world.view.setColorScheme(true);
    EXPECT_EQ(world.view.schemeGeneration(), generation + 1) << "the same scheme builds nothing";
}

// A host that paints nothing but the card, as each popup does first.
class CardHost final : public QWidget {
public:
    explicit CardHost(bool dark) : card(this, 8, dark) { resize(120, 80); }
    PopupCardBackground card;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        card.paint(painter, rect());
    }
};

TEST(PopupCardBackground, BorderInsideTheEdgeFillOverTheGlassNothingOutside)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        CardHost host(dark);
        ASSERT_TRUE(host.card.glass());
        EXPECT_EQ(host.card.glass()->name(), "popupCard");
        EXPECT_FALSE(host.card.glass()->rebuilds());
        EXPECT_NEAR(PopupCardBackground::borderColor(dark).alphaF(), dark ? 0.14 : 0.07, 0.001);
        EXPECT_NEAR(PopupCardBackground::fillColor(dark).alphaF(), 0.86, 0.01);
        EXPECT_EQ(PopupCardBackground::fillColor(dark).rgb(), EditorPalette::background(dark).rgb());
        // The host is 120 by 80, so at ratio 2 the image is 240 by 160 pixels. pixelColor counts
        // these device pixels: (120, 80) is the centre, and x = 6 is 3 units in from the left
        // edge.
        QImage image(host.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps Qt from filling the widget's rectangle
        // first. With the default flags the corner pixel would be opaque and the check for a
        // rounded corner would fail.
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor inside = image.pixelColor(120, 80);
        const QColor edge = image.pixelColor(0, 80);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "nothing outside the rounded corner";
        // The fill alone gives 0.86 * 255, about 219, so the centre has to be above 200.
        EXPECT_GT(inside.alpha(), 200) << "fill over glass";
        EXPECT_LE(colorDistance(inside, PopupCardBackground::fillColor(dark)), 40) << "the canvas colour shows";
        // The outermost pixel column carries the border over the card.
        // The border (the label colour: white in dark, black in light) at
        // the outermost pixels, inside the card.
        const QColor within = image.pixelColor(6, 80);
        if (dark) EXPECT_GT(edge.lightness(), within.lightness() + 5) << "a light border at the edge";
        else EXPECT_LT(edge.lightness(), within.lightness() - 5) << "a dark border at the edge";
        EXPECT_EQ(within.rgba(), image.pixelColor(10, 80).rgba()) << "and only there";
    }
}

TEST(PopupCardBackground, ASchemeSwitchRebuildsTheGlassInTheNewTint)
{
    CardHost host(false);
    const TambGlass *light = host.card.glass();
    host.card.setDark(false);
    EXPECT_EQ(host.card.glass(), light) << "the same scheme keeps it";
    // Do not read through `light` after this call, since the glass it points to may be gone. The
    // test therefore counts the host's children to see that the old glass does not linger beside
    // the new one.
    host.card.setDark(true);
    EXPECT_NE(host.card.glass(), nullptr);
    EXPECT_TRUE(host.card.dark());
    int glasses = 0;
    for (QObject *child : host.children()) glasses += dynamic_cast<TambGlass *>(child) != nullptr;
    EXPECT_EQ(glasses, 1) << "one glass at a time";
}

TEST(CompletionListView, PaintsItsCardWithTheSharedPainter)
{
    ListWorld world;
    world.show(rankedRows(3));
    int cards = 0;
    // Each glass the view creates is its direct child, and the name singles out the card's. A view
    // that painted its own card besides the shared one would bring the count to 2.
    for (QObject *child : world.view.children())
        if (auto *glass = dynamic_cast<TambGlass *>(child)) cards += glass->name() == "popupCard";
    EXPECT_EQ(cards, 1) << "one card glass, the shared painter's";
    ASSERT_TRUE(world.view.card());
    EXPECT_DOUBLE_EQ(world.view.card()->cornerRadius(), 8);
    QImage image(world.view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    world.view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner is cut round";
    EXPECT_GT(qAlpha(image.pixel(20, 40)), 200) << "the card is filled";
}

} // namespace
} // namespace tamb
