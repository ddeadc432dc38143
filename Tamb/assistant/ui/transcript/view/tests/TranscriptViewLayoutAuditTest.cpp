// The transcript's layout audits: rows drawing their chrome inside their
// heights, on whole points, and the audits finding what is left behind.

#include "assistant/ui/transcript/view/tests/TranscriptViewTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST_F(TranscriptViewTest, RowsDrawTheirChromeAndNoInkOutsideTheirHeights)
{
    chat->setMessages({
        chatMessage(Role::User, {ContentBlock::text("Please check the build")}),
        chatMessage(Role::Assistant, {ContentBlock::text("It fails here:\n\n```\nmake: *** [all] Error 1\nsecond line\n```"),
                                      ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make","description":"Build"})")),
                                      ContentBlock::toolResult("1", "built\n", false),
                                      ContentBlock::text("A closing paragraph long enough to wrap over more than one line of the column, so that its "
                                                         "last line ends well below its first and the gap under it is checked too.")}),
    });
    auto view = show();
    const Rows rows = rowsOf(*view->canvas());
    ASSERT_EQ(rows, (Rows{"bubble Please check the build", "prose It fails here:", "code make: *** [all] Error 1", "closed Build",
                          "prose A closing paragraph long enough to wrap over more than one line of the column, so that its last line ends well below its first and the gap under it is checked too.",
                          "status 20"}));
    const QImage image = view->viewport()->grab().toImage();
    const QRgb background = image.pixel(1, 1);
    const auto ink = [&](int x, int y) { return image.pixel(x, y) != background; };
    const auto &feed = view->canvas()->feed();
    // Rows draw in the column's measure, 20 points in from its edges.
    const int left = int(view->canvas()->textLeft());
    const int right = left + int(view->canvas()->measure());
    const auto rowTop = [&](size_t index) { return int(view->canvas()->rowPosition(feed[index].key)->first); };

    // The bubble: a rounded box at the column's right edge.
    {
        const auto &bubble = std::get<CanvasRow::Bubble>(feed[0].kind);
        const int top = rowTop(0) + int(bubble.gap);
        const int bottom = rowTop(0) + int(feed[0].height) - 1;
        const int middle = (top + bottom) / 2;
        EXPECT_TRUE(ink(right - 2, middle));
        EXPECT_FALSE(ink(right - 1, top)) << "the top right corner is rounded";
        EXPECT_FALSE(ink(right - 1, bottom)) << "the bottom right corner is rounded";
        EXPECT_FALSE(ink(left + 2, middle)) << "a short bubble does not fill the column";
    }
    // The code box: filled across the column, corners rounded.
    {
        const int top = rowTop(2) + int(std::get<CanvasRow::Code>(feed[2].kind).gap);
        const int bottom = rowTop(2) + int(feed[2].height) - 1;
        EXPECT_TRUE(ink(left + 2, (top + bottom) / 2));
        EXPECT_TRUE(ink(right - 2, (top + bottom) / 2));
        EXPECT_FALSE(ink(left, top));
        EXPECT_FALSE(ink(right - 1, bottom));
    }
    // What the status glyph's wash reads: a code box is all ink, the blank
    // column beside a short bubble none.
    {
        const int top = rowTop(2) + int(std::get<CanvasRow::Code>(feed[2].kind).gap);
        EXPECT_DOUBLE_EQ(view->canvas()->inkFraction(QRectF(left + 10, top + 4, 20, 10)), 1);
        EXPECT_DOUBLE_EQ(view->canvas()->inkFraction(QRectF(left + 2, rowTop(0) + 2, 20, 10)), 0);
        const double half = view->canvas()->inkFraction(QRectF(left - 20, top + 4, 40, 10));
        EXPECT_NEAR(half, 0.5, 0.05) << "half over the box, half beside the column";
    }
    // The closed card's chevron sits in its own column before the title.
    {
        const int top = rowTop(3);
        bool chevron = false;
        for (int y = top; y < top + int(feed[3].height); ++y)
            for (int x = left; x < left + 12; ++x) chevron = chevron || ink(x, y);
        EXPECT_TRUE(chevron);
    }
    // Prose is inked down to its last line.
    {
        const size_t last = feed.size() - 2;
        const auto &prose = std::get<CanvasRow::Prose>(feed[last].kind);
        ASSERT_TRUE(prose.rich);
        const int top = rowTop(last) + int(prose.gap);
        const int bottom = rowTop(last) + int(feed[last].height);
        int lowest = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (ink(x, y)) lowest = y;
        EXPECT_GT(lowest, bottom - 12) << "the last line's ink ends near the row's bottom";
    }
    // Heights equal ink: nothing is drawn in a row's gap, nor below the last row.
    for (size_t index = 1; index < feed.size(); ++index) {
        const int top = rowTop(index);
        const double gap = std::visit([](const auto &kind) -> double {
            if constexpr (requires { kind.gap; }) return kind.gap;
            else return 0;
        }, feed[index].kind);
        for (int y = top; y < top + int(gap) - 1; ++y)
            for (int x = 0; x < image.width(); ++x) ASSERT_FALSE(ink(x, y)) << "ink in the gap above row " << index << " at " << x << "," << y;
    }
    // The finished turn's status row shows its resting glyph, 15 in from the column's edge.
    {
        const size_t status = feed.size() - 1;
        const int top = rowTop(status) + 20;
        const int column = int(view->canvas()->columnLeft());
        bool glyph = false;
        for (int y = top; y < top + 28; ++y)
            for (int x = column + 16; x < column + 40; ++x) glyph = glyph || ink(x, y);
        EXPECT_TRUE(glyph);
        EXPECT_EQ(feed[status].height, 48);
    }
    const int end = rowTop(feed.size() - 1) + int(std::ceil(feed.back().height));
    for (int y = end + 1; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_FALSE(ink(x, y)) << "ink below the last row at " << x << "," << y;
}

// Rows stand on whole points at every reading size, though a user's turn
// stands apart by a gap of twelve sevenths of a line: the height audit
// finds no row off by a fraction, and none it measures taller than kept.
TEST_F(TranscriptViewTest, RowsStandOnWholePointsAtEveryReadingSize)
{
    chat->setMessages({
        chatMessage(Role::User, {ContentBlock::text("Fix the parser")}),
        chatMessage(Role::Assistant, {ContentBlock::text("Let me look.\n\nIt is fixed.")}),
        chatMessage(Role::User, {ContentBlock::text("Thanks")}),
        chatMessage(Role::Assistant, {ContentBlock::text("Any time.")}),
    });
    auto view = show();
    for (const double size : {11.0, 12.0, 13.0, 14.0, 16.0, 18.0, 19.0}) {
        SCOPED_TRACE(size);
        view->setBodySize(size);
        view->reloadNow();
        for (const CanvasRow &row : view->canvas()->feed()) EXPECT_EQ(row.height, std::floor(row.height)) << row.key;
        const JSONValue report = view->diagnostics();
        const JSONValue *heights = report.find("heights");
        ASSERT_TRUE(heights);
        EXPECT_EQ(heights->integer("fractional"), 0) << heights->serialize();
        EXPECT_EQ(heights->integer("mismatch"), 0) << heights->serialize();
    }
}

// A reply's first paragraph stands a user's gap apart, twelve sevenths of
// a line, and its row is rounded up to whole points; the streaming text
// that goes on from it takes that back, so it starts a paragraph's gap
// under the text above, as one text would.
TEST_F(TranscriptViewTest, TextGoingOnFromTheRowAboveStartsAParagraphsGapUnderItsText)
{
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Explain")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("The parser reads the tokens.\n\nAnd the last line grows")}, true)});
    auto view = show();
    // A size whose line does not divide into sevenths.
    view->setBodySize(13);
    view->reloadNow();
    TranscriptCanvasView *canvas = view->canvas();
    const auto &feed = canvas->feed();
    const double r = MessageRow::rhythmSize();
    size_t continued = 0;
    for (size_t index = 1; index < feed.size(); ++index) {
        const auto *above = std::get_if<CanvasRow::Prose>(&feed[index - 1].kind);
        const auto *here = std::get_if<CanvasRow::Prose>(&feed[index].kind);
        if (!above || !here || above->gap < r + 1) continue;
        // The reply's first row, a user's gap under the question.
        EXPECT_EQ(feed[index - 1].height, std::floor(feed[index - 1].height));
        const double exact = canvas->measuredHeight(feed[index - 1].key, feed[index - 1].kind, canvas->columnWidth());
        ASSERT_GT(std::ceil(exact) - exact, 0.1) << "the first row was rounded up: gap " << above->gap << " exact " << exact << " trim " << above->topTrim << " h " << feed[index - 1].height;
        EXPECT_NEAR(feed[index].y + here->gap, feed[index - 1].y + exact + r, 0.01) << "gap " << here->gap << " r " << r << " exact " << exact << " y0 " << feed[index - 1].y << " y1 " << feed[index].y;
        ++continued;
    }
    EXPECT_EQ(continued, 1u) << ::testing::PrintToString(rowsOf(*canvas));
}

TEST_F(TranscriptViewTest, TheLayoutAuditsFindNothingInARealChatAndCatchHeightsLeftBehind)
{
    std::string wrapped;
    for (int word = 0; word < 90; ++word) wrapped += "paragraph ";
    chat->setMessages({
        chatMessage(Role::User, {ContentBlock::text("Fix the parser and show me what you changed, please")}),
        chatMessage(Role::Assistant,
                    {ContentBlock::text("Let me **look** at it:\n\n- the lexer\n- the `parser`\n\n" + wrapped),
                     ContentBlock::toolUse("1", "Read", JSONValue::parse(R"({"file_path":"/src/a.c"})")),
                     ContentBlock::toolResult("1", "     1\tint a;\n", false),
                     ContentBlock::toolUse("2", "Read", JSONValue::parse(R"({"file_path":"/src/b.c"})")),
                     ContentBlock::toolResult("2", "     1\tint b;\n", false),
                     ContentBlock::text("Fixed:\n\n```c\nint a = 1;\nint b = 2;\n```"),
                     ContentBlock::toolUse("3", "Bash", JSONValue::parse(R"({"command":"make","description":"Build"})")),
                     ContentBlock::toolResult("3", "built\n", false), ContentBlock::text("Done.")}),
    });
    auto view = show();
    const auto expectClean = [&](const char *when) {
        const LayoutFaults faults = layoutFaults(*view);
        EXPECT_EQ(faults.mismatches, 0) << when << ": " << faults.detail;
        EXPECT_EQ(faults.measured, int64_t(view->rows().size())) << when;
        EXPECT_EQ(faults.ink, 0u) << when << ": " << faults.detail;
        EXPECT_EQ(faults.cards, 0u) << when << ": " << faults.detail;
        EXPECT_EQ(faults.boxes, 0u) << when << ": " << faults.detail;
    };
    expectClean("at first");

    // The group and the command's card open on clicks.
    for (const char *title : {"Read 2 files", "Build"}) {
        const auto &feed = view->canvas()->feed();
        const auto header = std::find_if(feed.begin(), feed.end(), [&](const CanvasRow &row) {
            const auto *kind = std::get_if<CanvasRow::Header>(&row.kind);
            return kind && kind->text == QString::fromUtf8(title);
        });
        ASSERT_NE(header, feed.end()) << title;
        const auto position = view->canvas()->rowPosition(header->key);
        view->verticalScrollBar()->setValue(int(position->first) - 10);
        const auto box = view->canvas()->headerTitleBox(header->key);
        ASSERT_TRUE(box) << title;
        QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, box->center().toPoint());
        QApplication::processEvents();
        // A card that makes the rows overflow brings the scroller, and the
        // narrower column is taken by the reload a turn later.
        QApplication::processEvents();
    }
    ASSERT_GT(view->rows().size(), 8u);
    expectClean("with the cards open");
    view->verticalScrollBar()->setValue(0);
    expectClean("at the top");

    // A narrower window wraps everything again.
    view->resize(520, 600);
    QApplication::processEvents();
    view->reloadNow();
    expectClean("after a width change");

    // A reply streaming in, revealed step by step.
    auto reply = chatMessage(Role::Assistant, {}, true);
    auto messages = chat->messages();
    messages.push_back(chatMessage(Role::User, {ContentBlock::text("And the tests?")}));
    messages.push_back(reply);
    chat->setMessages(messages);
    view->reloadNow();
    for (int delta = 0; delta < 30; ++delta) {
        reply->appendText(delta % 10 == 9 ? "the end of a paragraph.\n\n" : "streamed words and more words ");
        view->reloadNow();
        view->revealTick();
    }
    expectClean("while a reply streams");

    // Under chrome that floats over the foot, the end still scrolls clear of it.
    view->setBottomInset(90);
    QApplication::processEvents();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    const JSONValue place = view->diagnostics();
    EXPECT_EQ(place.boolean("atBottom"), true);
    EXPECT_EQ(place.integer("insetBottom"), 90);
    EXPECT_LE(*place.integer("hiddenBelow"), 0) << place.serialize();
    EXPECT_EQ(place.integer("measureWidth"), place.integer("drawWidth"));

    // Text set in a larger size while every row keeps its old height: both audits see it.
    view->canvas()->setBodySize(view->canvas()->bodySize() + 6);
    const LayoutFaults stale = layoutFaults(*view);
    EXPECT_GT(stale.mismatches, 0) << stale.detail;
    EXPECT_GT(stale.ink, 0u) << stale.detail;
}

// Heights that are not measured on screen: a long chat's backfill, and a
// new mount that takes the heights the chat kept from the last one.
TEST_F(TranscriptViewTest, CarriedHeightsPassTheHeightAudit)
{
    chat->setMessages(longChat(150));
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    LayoutFaults faults = layoutFaults(*view);
    EXPECT_EQ(faults.mismatches, 0) << faults.detail;
    EXPECT_EQ(faults.measured, int64_t(view->rows().size()));
    EXPECT_EQ(faults.ink, 0u) << faults.detail;
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 3);
    EXPECT_EQ(layoutFaults(*view).ink, 0u);

    view.reset();
    auto again = std::make_unique<TranscriptView>(chat, false);
    hosts.push_back(transcript_testing::hostTranscript(*again, chat));
    again->resize(800, 600);
    again->show();
    again->reloadNow();
    faults = layoutFaults(*again);
    EXPECT_EQ(faults.mismatches, 0) << faults.detail;
    EXPECT_EQ(faults.ink, 0u) << faults.detail;
    ASSERT_TRUE(testing::runUntil([&] { return !again->backfillPending(); }, std::chrono::seconds(20)));
    faults = layoutFaults(*again);
    EXPECT_EQ(faults.mismatches, 0) << faults.detail;
    EXPECT_EQ(faults.measured, int64_t(again->rows().size()));
}

} // namespace
} // namespace tamb
