// Block rows in live cells: cells that come back to their rows, frames kept
// until new cells show, and live code rows that select, scroll and grow.

#include "assistant/ui/transcript/view/tests/TranscriptViewTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// The islands: rows drawn by a block view show in live cells over the
// canvas near the visible band; cells of rows scrolled away wait as spares
// and come back to the row they showed.
TEST_F(TranscriptViewTest, BlockRowsShowInLiveCellsThatComeBackToTheirRows)
{
    // In summary mode a user's message is its own view.
    std::vector<std::shared_ptr<ChatMessage>> messages;
    for (int i = 0; i < 60; ++i) {
        messages.push_back(chatMessage(Role::User, {ContentBlock::text("Question " + std::to_string(i) + " about the parser")}));
        messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text("Answer " + std::to_string(i) + ".")}));
    }
    chat->setMessages(messages);
    chat->hub().settings().transcriptMode = TranscriptMode::Summary;
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    TranscriptCanvasView *canvas = view->canvas();
    const auto liveCells = [&] {
        std::map<std::string, TranscriptRowCellBase *> cells(view->islandCells().begin(), view->islandCells().end());
        return cells;
    };
    const auto atBottom = liveCells();
    ASSERT_FALSE(atBottom.empty());
    const QRect visible(0, view->verticalScrollBar()->value(), canvas->width(), view->viewport()->height());
    bool oneOnScreen = false;
    for (const auto &[key, cell] : atBottom) {
        auto *hosted = dynamic_cast<TranscriptCell *>(cell);
        ASSERT_TRUE(hosted) << key;
        EXPECT_EQ(hosted->rowKey(), key);
        const auto position = canvas->rowPosition(key);
        ASSERT_TRUE(position);
        const auto row = std::find_if(canvas->feed().begin(), canvas->feed().end(), [&](const CanvasRow &shown) { return shown.key == key; });
        ASSERT_NE(row, canvas->feed().end());
        ASSERT_TRUE(std::holds_alternative<CanvasRow::Block>(row->kind));
        // Framed at its row across the column.
        EXPECT_EQ(hosted->geometry(), QRect(int(std::round(canvas->columnLeft())), int(std::round(position->first)), int(std::round(canvas->columnWidth())),
                                            int(std::round(position->second))))
            << key;
        EXPECT_TRUE(hosted->isVisible());
        oneOnScreen = oneOnScreen || hosted->geometry().intersects(visible);
    }
    ASSERT_TRUE(oneOnScreen);
    // To a screen reader the block rows are the canvas's items; their cells add nothing.
    {
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(canvas);
        ASSERT_TRUE(list);
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface *child = list->child(i);
            ASSERT_TRUE(child) << i;
            EXPECT_FALSE(child->object() && dynamic_cast<TranscriptCell *>(child->object())) << i;
            EXPECT_EQ(list->indexOfChild(child), i);
        }
    }
    {
        const JSONValue report = view->diagnostics();
        EXPECT_EQ(report.integer("islandCount").value_or(-1), int64_t(atBottom.size()));
        const auto unseen = [](const JSONValue &report) {
            std::vector<JSONValue> found;
            for (const JSONValue &card : *report.find("cards")->asArray())
                if (card.string("why").value_or("").starts_with("island")) found.push_back(card);
            return found;
        };
        ASSERT_TRUE(report.find("cards") && report.find("cards")->asArray());
        EXPECT_TRUE(unseen(report).empty()) << report.serialize();
        // A cell that cannot be seen is named, with its row.
        atBottom.begin()->second->hide();
        const JSONValue hidden = view->diagnostics();
        const std::vector<JSONValue> named = unseen(hidden);
        ASSERT_EQ(named.size(), 1u) << hidden.serialize();
        EXPECT_EQ(named[0].string("key"), atBottom.begin()->first);
        EXPECT_EQ(named[0].string("why"), "island invisible (hidden)");
        EXPECT_EQ(named[0].integer("row"), int64_t(canvas->rowIndexOf(atBottom.begin()->first).value_or(-1)));
        atBottom.begin()->second->show();
    }

    // The cell draws its row: without its cells the canvas leaves the row blank.
    const auto &[key, cell] = *std::find_if(atBottom.begin(), atBottom.end(), [&](const auto &entry) { return entry.second->geometry().intersects(visible); });
    const QRect frame = cell->geometry();
    QImage bare(frame.size(), QImage::Format_ARGB32_Premultiplied);
    bare.fill(Qt::transparent);
    canvas->render(&bare, QPoint(), QRegion(frame), QWidget::RenderFlags());
    QImage whole(frame.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    canvas->render(&whole, QPoint(), QRegion(frame), QWidget::DrawChildren);
    // Ink: pixels of another colour than the canvas's ground at the row's corner.
    const QRgb ground = bare.pixel(0, 0);
    const auto inked = [&](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) != ground;
        return count;
    };
    EXPECT_EQ(inked(bare), 0) << key;
    EXPECT_GT(inked(whole), 20) << key;

    // Scrolled to the top, the bottom's cells wait as spares (at most 8);
    // back at the bottom, a row takes back the cell that showed it.
    view->scrollToY(0);
    // The cells new to the canvas stand at their rows unseen for a turn,
    // and the canvas draws their rows meanwhile; then they show.
    ASSERT_FALSE(view->islandCells().empty());
    for (const auto &[live, cell] : view->islandCells()) {
        EXPECT_EQ(cell->alpha(), 0) << live;
        EXPECT_TRUE(cell->isVisible()) << live;
        const auto position = canvas->rowPosition(live);
        ASSERT_TRUE(position) << live;
        EXPECT_EQ(cell->geometry().top(), int(std::round(position->first))) << live;
        const QRect row = cell->geometry();
        QImage drawn(row.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        canvas->render(&drawn, QPoint(), QRegion(row), QWidget::RenderFlags());
        EXPECT_GT(inked(drawn), 20) << live;
    }
    EXPECT_FALSE(canvas->preparedIslands().empty());
    ASSERT_TRUE(testing::runUntil([&] { return canvas->preparedIslands().empty(); }, std::chrono::seconds(5)));
    for (const auto &[live, cell] : view->islandCells()) {
        EXPECT_EQ(cell->alpha(), 1) << live;
        EXPECT_TRUE(std::any_of(canvas->islands().begin(), canvas->islands().end(), [&](const auto &island) { return island.view == cell; })) << live;
    }
    for (const auto &[live, cell] : view->islandCells()) EXPECT_FALSE(atBottom.count(live)) << live;
    size_t hostedSpares = 0;
    for (const auto &spare : view->islandSpares()) hostedSpares += bool(dynamic_cast<TranscriptCell *>(spare.second));
    EXPECT_LE(hostedSpares, TranscriptView::canvasIslandSpareCap);
    EXPECT_GT(hostedSpares, 0u);
    const auto spares = view->islandSpares();
    view->scrollToY(view->verticalScrollBar()->maximum());
    QApplication::processEvents();
    size_t reused = 0;
    for (const auto &[spareKey, spareCell] : spares)
        if (const auto now = view->islandCells().find(spareKey); now != view->islandCells().end()) {
            EXPECT_EQ(now->second, spareCell) << spareKey;
            ++reused;
        }
    EXPECT_GT(reused, 0u);
}

// A summary-mode chat, whose user messages are block views shown in live cells.
std::vector<std::shared_ptr<ChatMessage>> summaryChat(int count)
{
    std::vector<std::shared_ptr<ChatMessage>> messages;
    for (int i = 0; i < count; ++i) {
        messages.push_back(chatMessage(Role::User, {ContentBlock::text("Question " + std::to_string(i) + " about the parser")}));
        messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text("Answer " + std::to_string(i) + ".")}));
    }
    return messages;
}

int inkedPixels(const QImage &image, QRgb ground)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) != ground;
    return count;
}

// The first placement of a chat whose rows need live cells shows nothing
// until those cells are ready: the whole canvas stays unseen, then the
// rows and their cells show together.
TEST_F(TranscriptViewTest, TheFirstPlacementStaysUnseenUntilItsCellsAreReady)
{
    chat->setMessages(summaryChat(20));
    chat->hub().settings().transcriptMode = TranscriptMode::Summary;
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    ASSERT_FALSE(view->islandCells().empty());
    EXPECT_TRUE(view->canvasSwapPending());
    EXPECT_EQ(canvas->alphaValue(), 0);
    EXPECT_FALSE(canvas->preparedIslands().empty()) << "the cells are put in place before the canvas ever drew";
    for (const auto &[key, cell] : view->islandCells()) EXPECT_EQ(cell->alpha(), 0) << key;
    const QImage unseen = view->viewport()->grab().toImage();
    const QRgb ground = unseen.pixel(0, 0);
    EXPECT_EQ(inkedPixels(unseen, ground), 0) << "no row shows before its cells";

    ASSERT_TRUE(testing::runUntil([&] { return !view->canvasSwapPending(); }));
    EXPECT_EQ(canvas->alphaValue(), 1);
    EXPECT_TRUE(canvas->preparedIslands().empty());
    for (const auto &[key, cell] : view->islandCells()) {
        EXPECT_EQ(cell->alpha(), 1) << key;
        EXPECT_TRUE(cell->isVisible()) << key;
    }
    EXPECT_GT(inkedPixels(view->viewport()->grab().toImage(), ground), 200);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum()) << "placed at the end all along";
}

// A later reload that brings a row needing a new cell into view keeps the
// frame the reader saw on screen until that cell is ready, and then shows
// the new rows and the cell together.
TEST_F(TranscriptViewTest, AReloadBringingNewCellsKeepsTheFrameBeforeUntilTheyShow)
{
    auto messages = summaryChat(20);
    chat->setMessages(messages);
    chat->hub().settings().transcriptMode = TranscriptMode::Summary;
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending() && !view->canvasSwapPending(); }, std::chrono::seconds(20)));
    TranscriptCanvasView *canvas = view->canvas();
    QApplication::processEvents();
    const QImage before = view->viewport()->grab().toImage();
    const auto fullReloads = [&] { return view->diagnostics().integer("fullReloads").value_or(0); };
    const int64_t reloadsBefore = fullReloads();

    messages.push_back(chatMessage(Role::User, {ContentBlock::text("A new question about the lexer")}));
    chat->setMessages(messages);
    view->reloadNow();
    EXPECT_EQ(fullReloads(), reloadsBefore + 1);
    const std::string asked = "b" + messages.back()->id() + "#0";
    ASSERT_TRUE(canvas->rowPosition(asked)) << "the new feed is in place under the held frame";
    ASSERT_TRUE(view->islandCells().count(asked));
    EXPECT_EQ(view->islandCells().at(asked)->alpha(), 0);
    EXPECT_EQ(view->viewport()->grab().toImage(), before) << "the reader still sees the frame before";
    EXPECT_TRUE(view->canvasSwapPending());
    ASSERT_TRUE(view->heldFrame());
    EXPECT_TRUE(view->heldFrame()->isVisible());

    ASSERT_TRUE(testing::runUntil([&] { return !view->canvasSwapPending(); }));
    EXPECT_EQ(fullReloads(), reloadsBefore + 1) << "the swap commits a turn later, restacking what its cells reported without building the rows again";
    EXPECT_FALSE(view->heldFrame());
    EXPECT_TRUE(canvas->preparedIslands().empty());
    TranscriptRowCellBase *cell = view->islandCells().at(asked);
    EXPECT_EQ(cell->alpha(), 1);
    EXPECT_TRUE(cell->isVisible());
    const auto position = canvas->rowPosition(asked);
    EXPECT_EQ(cell->geometry().top(), int(std::round(position->first)));
    EXPECT_EQ(cell->geometry().height(), int(std::round(position->second)));
    EXPECT_NE(view->viewport()->grab().toImage(), before);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

    // A reload with no new cell in view is applied as it comes.
    view->scrollToY(view->verticalScrollBar()->value() - 10);
    QApplication::processEvents();
    view->reloadCanvas(false, std::nullopt);
    EXPECT_FALSE(view->canvasSwapPending());
    EXPECT_FALSE(view->heldFrame());

    // A reload that comes while a swap waits shows the waiting cells at
    // once; the commit queued for the swap still comes after, and builds
    // nothing again.
    view->scrollToY(view->verticalScrollBar()->maximum());
    QApplication::processEvents();
    messages.push_back(chatMessage(Role::User, {ContentBlock::text("And one about the parser")}));
    chat->setMessages(messages);
    view->reloadNow();
    const std::string again = "b" + messages.back()->id() + "#0";
    ASSERT_TRUE(view->heldFrame());
    const int64_t held = fullReloads();
    view->reloadCanvas(false, std::nullopt);
    EXPECT_FALSE(view->canvasSwapPending());
    EXPECT_FALSE(view->heldFrame());
    ASSERT_TRUE(view->islandCells().count(again));
    EXPECT_TRUE(view->islandCells().at(again)->isVisible());
    EXPECT_EQ(view->islandCells().at(again)->alpha(), 1);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(fullReloads(), held + 1);
    EXPECT_FALSE(view->heldFrame());
}

// A code row shown by its live cell that turns into a row of another
// view: the code cell gives way to a cell new to the canvas, so the reader
// keeps the frame before until that cell shows, as for any arriving cell.
TEST_F(TranscriptViewTest, ALiveCodeRowThatBecomesAViewKeepsTheFrameBeforeUntilTheViewShows)
{
    auto reply = chatMessage(Role::Assistant, {ContentBlock::text("```\nlet x = 1\n```")});
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}), reply});
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending() && !view->canvasSwapPending(); }, std::chrono::seconds(20)));
    QApplication::processEvents();
    TranscriptCanvasView *canvas = view->canvas();
    const std::string key = "b" + reply->id() + "#0";
    view->activateCodeIsland(key);
    ASSERT_TRUE(view->islandCells().count(key)) << ::testing::PrintToString(rowsOf(*canvas));
    ASSERT_TRUE(codeCellOf(*view, key));
    QApplication::processEvents();
    const QImage before = view->viewport()->grab().toImage();

    reply->setContent({ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make","description":"Build"})"))});
    reply->setIsStreaming(true);
    view->reloadCanvas(false, std::nullopt);
    const auto index = canvas->rowIndexOf(key);
    ASSERT_TRUE(index);
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Block>(canvas->feed()[*index].kind)) << ::testing::PrintToString(rowsOf(*canvas));
    ASSERT_TRUE(view->heldFrame()) << "the code cell's leaving is no reason to show the row empty";
    EXPECT_EQ(view->viewport()->grab().toImage(), before);
    ASSERT_TRUE(testing::runUntil([&] { return !view->canvasSwapPending(); }));
    EXPECT_FALSE(view->heldFrame());
    ASSERT_TRUE(view->islandCells().count(key));
    TranscriptRowCellBase *cell = view->islandCells().at(key);
    EXPECT_TRUE(dynamic_cast<TranscriptCell *>(cell));
    EXPECT_TRUE(cell->isVisible());
    EXPECT_EQ(cell->alpha(), 1);
    EXPECT_NE(view->viewport()->grab().toImage(), before);

    // The same change taken in place, as a streaming reply's delta is: the
    // row's own cell shows at once, never a turn with the row undrawn.
    reply->setContent({ContentBlock::text("```\nlet y = 2\n```")});
    view->reloadCanvas(false, std::nullopt);
    ASSERT_TRUE(testing::runUntil([&] { return !view->canvasSwapPending(); }));
    view->activateCodeIsland(key);
    ASSERT_TRUE(codeCellOf(*view, key));
    QApplication::processEvents();
    const int64_t inPlace = view->diagnostics().integer("inPlaceRefreshes").value_or(0);
    reply->setContent({ContentBlock::toolUse("2", "Bash", JSONValue::parse(R"({"command":"make","description":"Build"})"))});
    view->reloadNow();
    ASSERT_EQ(view->diagnostics().integer("inPlaceRefreshes").value_or(0), inPlace + 1);
    ASSERT_TRUE(view->islandCells().count(key));
    cell = view->islandCells().at(key);
    EXPECT_TRUE(dynamic_cast<TranscriptCell *>(cell));
    EXPECT_TRUE(cell->isVisible());
    EXPECT_EQ(cell->alpha(), 1) << "the row is never left without its code cell and its own";
}

// A live cell's reported height becomes its row's: whole points, and within
// one fold generation a row only grows; a fold lets it shrink once.
TEST_F(TranscriptViewTest, AHostedRowsReportedHeightOnlyGrowsUntilACardFolds)
{
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Build it")}),
                       chatMessage(Role::Assistant, {ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"ls","description":"List"})")),
                                                     ContentBlock::toolResult("1", "a\nb\n", false), ContentBlock::text("Listed.")}),
                       chatMessage(Role::Assistant, {ContentBlock::toolUse("2", "Bash", JSONValue::parse(R"({"command":"make","description":"Build"})"))},
                                   true)});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    std::string hosted, header;
    for (const CanvasRow &row : canvas->feed()) {
        if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind); block && block->view->isDisclosureHeader() && hosted.empty()) hosted = row.key;
        if (std::holds_alternative<CanvasRow::Header>(row.kind) && header.empty()) header = row.key;
    }
    ASSERT_FALSE(hosted.empty()) << ::testing::PrintToString(rowsOf(*canvas));
    ASSERT_FALSE(header.empty()) << ::testing::PrintToString(rowsOf(*canvas));
    ASSERT_TRUE(view->islandCells().count(hosted));
    const auto heightOf = [&](const std::string &key) { return canvas->rowPosition(key)->second; };
    // The cell's own report agrees with the row it was measured into.
    auto *cell = dynamic_cast<TranscriptCell *>(view->islandCells().at(hosted));
    ASSERT_TRUE(cell);
    EXPECT_NEAR(heightOf(hosted), std::ceil(cell->wantedHeight()), 0.5);

    view->recordHostedHeight(119.2, hosted);
    ASSERT_TRUE(testing::runUntil([&] { return heightOf(hosted) == 120; }));
    EXPECT_EQ(chat->presentation().transcriptRowHeights()[hosted], 120);
    EXPECT_EQ(cell->height(), 120) << "the island follows its row";
    view->recordHostedHeight(80, hosted);
    QApplication::processEvents();
    EXPECT_EQ(heightOf(hosted), 120) << "a smaller report within one fold generation";
    // Nonsense is ignored.
    view->recordHostedHeight(0.5, hosted);
    view->recordHostedHeight(2e6, hosted);
    QApplication::processEvents();
    EXPECT_EQ(heightOf(hosted), 120);

    const int64_t bump = view->toggleBump();
    ASSERT_TRUE(canvas->onHeaderClick(header));
    EXPECT_EQ(view->toggleBump(), bump + 1);
    view->recordHostedHeight(80, hosted);
    ASSERT_TRUE(testing::runUntil([&] { return heightOf(hosted) == 80; }));
    view->recordHostedHeight(60, hosted);
    QApplication::processEvents();
    EXPECT_EQ(heightOf(hosted), 80);

    // A new layout (another width) starts a new measuring generation.
    const int64_t generation = view->measureGeneration();
    view->resize(700, 600);
    view->reloadNow();
    EXPECT_GT(view->measureGeneration(), generation);
}

// The code row under the pointer that scrolls sideways is made live: its
// cell shows the code itself in a sideways scroller while its feed row is
// hosted; the offset is kept when the pointer leaves (the row is drawn
// again where the cell left it) and across a new width, and forgotten once
// the code's text changes.
TEST_F(TranscriptViewTest, TheCodeRowUnderThePointerScrollsByItsOwnScrollerAndKeepsItsPlace)
{
    const std::string longLine = "x = [" + std::string(400, '1') + "]";
    auto reply = chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```python\n" + longLine + "\nshort\n```\n\nThat is all.")});
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}), reply});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    std::string code, prose;
    for (const CanvasRow &row : canvas->feed()) {
        if (std::holds_alternative<CanvasRow::Code>(row.kind)) code = row.key;
        if (const auto *text = std::get_if<CanvasRow::Prose>(&row.kind); text && text->text.startsWith(QStringLiteral("That"))) prose = row.key;
    }
    ASSERT_FALSE(code.empty());
    ASSERT_FALSE(prose.empty());
    const double range = canvas->codeScrollRange(code);
    ASSERT_GT(range, 100);
    const auto before = canvas->rowPosition(code);
    const auto move = [&](const std::string &key) { movePointer(*canvas, rowMiddle(*canvas, key)); };
    const auto kindOf = [&](const std::string &key) -> const CanvasRow::Kind & { return canvas->feed()[*canvas->rowIndexOf(key)].kind; };
    move(code);
    EXPECT_EQ(canvas->hoveredCodeRowKey(), code);
    EXPECT_EQ(view->activeCodeIslandKey(), code);
    // The feed row is hosted while the cell shows it, in the same place.
    const auto *hosted = std::get_if<CanvasRow::Hosted>(&kindOf(code));
    ASSERT_TRUE(hosted && hosted->code);
    EXPECT_EQ(hosted->text, QString::fromStdString(longLine + "\nshort"));
    EXPECT_EQ(canvas->rowPosition(code), before);
    ASSERT_TRUE(view->islandCells().count(code));
    auto *cell = codeCellOf(*view, code);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->code().text, hosted->text);
    EXPECT_EQ(cell->contentSource, hosted->text);
    EXPECT_EQ(cell->height(), int(std::round(before->second)));
    EXPECT_NEAR(cell->sizeHint().height(), before->second, 1);
    EXPECT_TRUE(cell->scroller()->isVisible());
    const CodeScrollView::Metrics metrics = cell->scrollMetrics();
    EXPECT_NEAR(metrics.document - metrics.viewport, range, 1);
    // The code's text is the cell's: it takes the mouse over the text.
    const QPoint onText(int(canvas->textLeft()) + 100, int(before->first + before->second / 2));
    EXPECT_EQ(canvas->childAt(onText), cell->textView());

    cell->scroller()->setValue(120);
    EXPECT_EQ(cell->offset(), 120);
    EXPECT_EQ(cell->scrollView()->horizontalScrollBar()->value(), 120);
    // A sideways wheel over the code scrolls it; a downward one the transcript.
    {
        // (Sent to the scroll view, where a real wheel over the text propagates.)
        QWidget *scroll = cell->scrollView()->viewport();
        const QPointF at = scroll->mapFrom(canvas, QPointF(onText));
        QWheelEvent wheel(at, scroll->mapToGlobal(at), QPoint(-30, 0), QPoint(-120, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll, &wheel);
        EXPECT_EQ(cell->offset(), 150);
        EXPECT_EQ(cell->scroller()->value(), 150);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        const int top = view->verticalScrollBar()->value();
        QWheelEvent down(at, scroll->mapToGlobal(at), QPoint(0, 40), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll, &down);
        EXPECT_EQ(cell->offset(), 150);
        if (view->verticalScrollBar()->maximum() > 0) { EXPECT_LT(view->verticalScrollBar()->value(), top); }
        view->verticalScrollBar()->setValue(top);
    }

    // The pointer moves on: the row is drawn again, at 150.
    move(prose);
    EXPECT_FALSE(view->activeCodeIslandKey());
    EXPECT_FALSE(view->islandCells().count(code));
    EXPECT_TRUE(std::holds_alternative<CanvasRow::Code>(kindOf(code)));
    EXPECT_EQ(canvas->codeScrollOffset(code), 150);
    ASSERT_TRUE(view->codeScrollOffsets().count(code));
    EXPECT_EQ(view->codeScrollOffsets().at(code).x, 150);
    view->resize(700, 600);
    view->reloadNow();
    EXPECT_EQ(canvas->codeScrollOffset(code), 150);
    // Back over it: a code spare shows it, at its offset.
    move(code);
    ASSERT_TRUE(view->islandCells().count(code));
    EXPECT_EQ(view->islandCells().at(code), cell) << "the code spare";
    EXPECT_EQ(cell->offset(), 150);
    EXPECT_EQ(cell->scroller()->value(), 150);
    move(prose);

    // Other code: its text's length changed, so it starts at the left.
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```python\n" + longLine + "\nlonger\n```\n\nThat is all.")})});
    view->reloadNow();
    const std::string again = lastCodeRow(*canvas);
    EXPECT_EQ(canvas->codeScrollOffset(again), 0);
    move(again);
    ASSERT_TRUE(view->islandCells().count(again));
    EXPECT_EQ(codeCellOf(*view, again)->offset(), 0);
}

// The live code row's text is selected with the mouse and copied; a
// selection made on the canvas that crosses the row copies its code with
// the rows around it, since both are the canvas's one selection; the
// cell's menu is the block's; a theme change recolours its plate; and the
// live cell looks like the row the canvas drew.
TEST_F(TranscriptViewTest, ALiveCodeRowSelectsCopiesOffersItsMenuAndLooksLikeItsDrawnRow)
{
    const std::string longLine = "value = compute(" + std::string(300, 'a') + ")";
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```python\n" + longLine + "\nshort\n```\n\nThat is all.")})});
    // Clicks count as one run until this clock passes the double-click interval.
    ManualClock clicks;
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    canvas->setClickClock(clicks);
    std::string code, here, that;
    for (const CanvasRow &row : canvas->feed()) {
        if (std::holds_alternative<CanvasRow::Code>(row.kind)) code = row.key;
        if (const auto *text = std::get_if<CanvasRow::Prose>(&row.kind)) (text->text.startsWith(QStringLiteral("That")) ? that : here) = row.key;
    }
    ASSERT_FALSE(code.empty());
    const auto position = canvas->rowPosition(code);
    const QRect rowRect(int(canvas->textLeft()), int(position->first), int(canvas->measure()), int(position->second));
    // What the canvas draws, its colours landed, before the row goes live.
    ASSERT_TRUE(testing::runUntil([&] {
        CodeColouring::shared().waitForIdle();
        QApplication::processEvents();
        const auto *shown = std::get_if<CanvasRow::Code>(&canvas->feed()[*canvas->rowIndexOf(code)].kind);
        return shown && shown->colours && shown->colours->current();
    }));
    const QImage drawn = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(canvas);
    ASSERT_TRUE(list);
    const int readable = list->childCount();
    const QPointF onCode(canvas->textLeft() + 100, position->first + position->second / 2);
    movePointer(*canvas, onCode);
    ASSERT_TRUE(view->islandCells().count(code));
    auto *cell = codeCellOf(*view, code);
    ASSERT_TRUE(cell);
    QApplication::processEvents();
    // A screen reader meets the live code once, as the row it was.
    {
        EXPECT_EQ(list->childCount(), readable);
        int shown = 0;
        for (int i = 0; i < list->childCount(); ++i)
            if (QAccessibleInterface *child = list->child(i); child && child->text(QAccessible::Value) == QString::fromStdString(longLine + "\nshort")) ++shown;
        EXPECT_EQ(shown, 1);
    }
    // No jump: the live cell's pixels are the drawn row's, but for its scroller.
    {
        const QImage live = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(live.size(), drawn.size());
        const QRect bar = cell->scroller()->geometry().translated(cell->pos() - rowRect.topLeft()).adjusted(-1, -1, 1, 1);
        int differing = 0, inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                if (bar.contains(x, y)) continue;
                const QRgb a = drawn.pixel(x, y), b = live.pixel(x, y);
                if (qGray(a) < 200) ++inked;
                if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24) ++differing;
            }
        EXPECT_GT(inked, 50) << "the row draws its code";
        EXPECT_LE(differing, 20) << "of " << drawn.width() * drawn.height();
    }

    // A drag over the code selects it; the copy keys copy it.
    CodeTextView *text = cell->textView();
    const QFontMetricsF metrics(monospacedSystemFont(canvas->bodySize() - 2));
    const double line = metrics.lineSpacing();
    const QPointF from(cell->textLeft() + metrics.horizontalAdvance(QStringLiteral("val")) + 1, line / 2);
    const QPointF to(cell->textLeft() + metrics.horizontalAdvance(QStringLiteral("value = comp")) + 1, line / 2);
    QTest::mousePress(text, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    {
        QMouseEvent drag(QEvent::MouseMove, to, text->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(text, &drag);
    }
    QTest::mouseRelease(text, Qt::LeftButton, Qt::NoModifier, to.toPoint());
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("ue = comp"));
    EXPECT_TRUE(canvas->hasFocus() || !canvas->isActiveWindow());
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ue = comp"));
    // The selection shows in the cell, in the canvas's wash.
    {
        const QImage shown = text->grab().toImage();
        const QColor wash = canvas->selectionWash();
        const QRgb pixel = shown.pixel(int(cell->textLeft() + metrics.horizontalAdvance(QStringLiteral("value ")) + 1), int(line) - 2);
        EXPECT_NE(qBlue(pixel), qRed(pixel)) << "the wash tints the selected characters' ground " << wash.name().toStdString();
    }
    // A double click takes the word.
    QTest::mouseDClick(text, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("value"));
    // Dragging on out of the cell runs the selection on over the canvas's rows.
    {
        clicks.advance(std::chrono::seconds(1));
        QTest::mousePress(text, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        const auto below = canvas->rowPosition(that);
        const QPointF past = text->mapFrom(canvas, QPointF(canvas->textLeft() + 400, below->first + below->second - 2));
        QMouseEvent drag(QEvent::MouseMove, past, text->mapToGlobal(past), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(text, &drag);
        QTest::mouseRelease(text, Qt::LeftButton, Qt::NoModifier, past.toPoint());
        const std::optional<QString> selected = canvas->selectedText();
        ASSERT_TRUE(selected);
        EXPECT_TRUE(selected->startsWith(QStringLiteral("ue = compute(aaa"))) << selected->toStdString();
        EXPECT_TRUE(selected->contains(QStringLiteral("\nshort\n\nThat is all"))) << selected->toStdString();
    }
    // A selection made on the canvas across the live row copies its code whole.
    {
        canvas->setSelection(std::nullopt, std::nullopt);
        const QImage bare = text->grab().toImage();
        const size_t first = *canvas->rowIndexOf(here), last = *canvas->rowIndexOf(that);
        canvas->setSelection(TranscriptCanvasView::TextPosition{first, 0}, TranscriptCanvasView::TextPosition{last, 4});
        EXPECT_EQ(canvas->selectedText(), QString::fromStdString("Here:\n\n" + longLine + "\nshort\n\nThat"));
        const QImage shown = text->grab().toImage();
        const QPoint inFirstLine(int(cell->textLeft() + metrics.horizontalAdvance(QStringLiteral("value "))) + 1, int(line) - 2);
        EXPECT_NE(shown.pixel(inFirstLine), bare.pixel(inFirstLine)) << "the selected code is washed";
    }

    // A secondary click shows the row's menu: the selection's Copy, then
    // the block's entries, the plate in its open tint meanwhile.
    {
        QStringList titles;
        QColor plate;
        QTimer::singleShot(50, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *action : menu->actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
                plate = cell->box()->colour();
                menu->close();
            }
        });
        // On the code where it shows, the pointer there: the menu closing
        // gives it back to the cell.
        QWidget *room = cell->scrollView()->viewport();
        const QPoint at = text->mapFrom(room, room->rect().center());
        QCursor::setPos(text->mapToGlobal(at));
        QContextMenuEvent event(QContextMenuEvent::Mouse, text->mapTo(cell, at), text->mapToGlobal(at));
        QApplication::sendEvent(cell, &event);
        ASSERT_FALSE(titles.isEmpty());
        EXPECT_EQ(titles.front(), QStringLiteral("Copy")) << titles.join(',').toStdString();
        EXPECT_TRUE(titles.contains(QStringLiteral("Wrap Lines"))) << titles.join(',').toStdString();
        EXPECT_EQ(plate, QColor(0, 0, 0, int(255 * 0.14)));
        EXPECT_EQ(cell->box()->colour(), QColor(0, 0, 0, int(255 * 0.035)));
    }
    // The menu is the block's.
    {
        auto menu = cell->menu();
        ASSERT_TRUE(menu);
        QStringList titles;
        for (QAction *action : menu->actions()) titles << action->text();
        EXPECT_TRUE(titles.contains(QStringLiteral("Copy"))) << titles.join(',').toStdString();
        EXPECT_TRUE(titles.contains(QStringLiteral("Wrap Lines"))) << titles.join(',').toStdString();
        EXPECT_TRUE(titles.contains(QStringLiteral("Copy Message"))) << titles.join(',').toStdString();
        QGuiApplication::clipboard()->clear();
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("Copy")) action->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(longLine + "\nshort"));
    }

    // A theme change recolours the plate.
    EXPECT_EQ(cell->box()->colour(), QColor(0, 0, 0, int(255 * 0.035)));
    view->setDark(true);
    EXPECT_EQ(cell->box()->colour(), QColor(255, 255, 255, int(255 * 0.07)));
    view->setDark(false);
    EXPECT_EQ(cell->box()->colour(), QColor(0, 0, 0, int(255 * 0.035)));

    // Wrapped, the code is drawn whole by the canvas and never goes live.
    {
        auto menu = cell->menu();
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("Wrap Lines")) action->trigger();
    }
    ASSERT_TRUE(testing::runUntil([&] { return !view->islandCells().count(code); }));
    const auto *wrapped = std::get_if<CanvasRow::Code>(&canvas->feed()[*canvas->rowIndexOf(code)].kind);
    ASSERT_TRUE(wrapped);
    EXPECT_FALSE(wrapped->scrolls);
}

// Any code that keeps its lines goes live under the pointer, fitting its
// box or not. In the live row three clicks take the line under the
// pointer; a drag from the code past the foot of the view scrolls the
// transcript as a drag on the canvas does, the selection running on with
// it, and the cell stays for the drag however far the view goes.
TEST_F(TranscriptViewTest, ALiveCodeRowTakesATripleClickAsItsLineAndADragPastTheViewScrollsOn)
{
    const std::string longLine = "first = compute(" + std::string(300, 'b') + ")";
    std::string after;
    for (int i = 0; i < 150; ++i) after += "Line " + std::to_string(i) + " of the answer.\n\n";
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```python\n" + longLine + "\nsecond = 2\nthird = 3\n```\n\nAnd:\n\n```python\nok = 1\n```\n\n" + after)})});
    ManualClock clicks;
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    canvas->setClickClock(clicks);
    // The rows above the first window are measured in the background.
    ASSERT_TRUE(testing::runUntil([&] { return !pendingRows(*canvas); }));
    std::string code, fits;
    for (const CanvasRow &row : canvas->feed())
        if (const auto *shown = std::get_if<CanvasRow::Code>(&row.kind)) (shown->text.startsWith(QStringLiteral("first")) ? code : fits) = row.key;
    ASSERT_FALSE(code.empty());
    ASSERT_FALSE(fits.empty());
    ASSERT_EQ(canvas->codeScrollRange(fits), 0) << "the second block fits its box";
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 2000) << "the transcript scrolls well past a screen";
    const auto hover = [&](const std::string &key) { movePointer(*canvas, rowMiddle(*canvas, key, 60)); };
    bar->setValue(int(canvas->rowPosition(code)->first) - 40);
    QApplication::processEvents();

    // Code that fits its box goes live too.
    hover(fits);
    EXPECT_EQ(view->activeCodeIslandKey(), fits);
    ASSERT_TRUE(view->islandCells().count(fits));
    EXPECT_TRUE(codeCellOf(*view, fits));

    hover(code);
    ASSERT_EQ(view->activeCodeIslandKey(), code);
    ASSERT_TRUE(view->islandCells().count(code));
    auto *cell = codeCellOf(*view, code);
    ASSERT_TRUE(cell);
    CodeTextView *text = cell->textView();
    const QFontMetricsF metrics(monospacedSystemFont(canvas->codeSize()));
    const double line = metrics.lineSpacing();
    const QPoint onSecond(int(cell->textLeft() + metrics.horizontalAdvance(QStringLiteral("sec"))) + 1, int(line * 1.5));

    // Two clicks take the word, three the line.
    QTest::mouseClick(text, Qt::LeftButton, Qt::NoModifier, onSecond);
    QTest::mouseDClick(text, Qt::LeftButton, Qt::NoModifier, onSecond);
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("second"));
    QTest::mousePress(text, Qt::LeftButton, Qt::NoModifier, onSecond);
    QTest::mouseRelease(text, Qt::LeftButton, Qt::NoModifier, onSecond);
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("second = 2\n"));
    // Past the double-click interval a press is a first click again: a caret.
    clicks.advance(std::chrono::seconds(1));
    QTest::mouseClick(text, Qt::LeftButton, Qt::NoModifier, onSecond);
    EXPECT_FALSE(canvas->hasSelectedRange());

    // A secondary click on a word outside the selection takes the word
    // first, so the selection's menu (its Copy leading) is the one shown.
    {
        const QPoint onThird(int(cell->textLeft() + metrics.horizontalAdvance(QStringLiteral("th"))) + 1, int(line * 2.5));
        QStringList titles;
        QTimer::singleShot(50, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *action : menu->actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, text->mapTo(cell, onThird), text->mapToGlobal(onThird));
        QApplication::sendEvent(cell, &event);
        EXPECT_EQ(canvas->selectedText(), QStringLiteral("third"));
        ASSERT_FALSE(titles.isEmpty());
        EXPECT_EQ(titles.front(), QStringLiteral("Copy")) << titles.join(',').toStdString();
    }

    // A press on code not live yet makes it live; the drag and release that
    // follow still come to the canvas, which hands them to the cell.
    {
        const QPoint from = text->mapTo(canvas, QPoint(int(cell->textLeft() + metrics.horizontalAdvance(QStringLiteral("fir"))) + 1, int(line / 2)));
        const QPoint to = text->mapTo(canvas, QPoint(int(cell->textLeft() + metrics.horizontalAdvance(QStringLiteral("first = comp"))) + 1, int(line / 2)));
        std::string and_;
        for (const CanvasRow &row : canvas->feed())
            if (const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind); prose && prose->text.startsWith(QStringLiteral("And"))) and_ = row.key;
        hover(and_);
        ASSERT_FALSE(view->activeCodeIslandKey());
        clicks.advance(std::chrono::seconds(1));
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
        EXPECT_EQ(view->activeCodeIslandKey(), code);
        QMouseEvent drag(QEvent::MouseMove, QPointF(to), canvas->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &drag);
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
        EXPECT_EQ(canvas->selectedText(), QStringLiteral("st = comp"));
        EXPECT_FALSE(canvas->selectionDragging());
        ASSERT_TRUE(view->islandCells().count(code));
        cell = codeCellOf(*view, code);
        ASSERT_TRUE(cell);
        text = cell->textView();
    }

    // A drag whose release never came to the cell ends at the next move
    // without the button, and the transcript may follow again.
    {
        clicks.advance(std::chrono::seconds(1));
        const QPoint at(int(cell->textLeft()) + 2, int(line / 2));
        QTest::mousePress(text, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(canvas->selectionDragging());
        QMouseEvent move(QEvent::MouseMove, QPointF(at), text->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(text, &move);
        EXPECT_FALSE(text->dragging());
        EXPECT_FALSE(canvas->selectionDragging());
    }

    // A drag from the first line to under the view's foot scrolls the transcript down.
    clicks.advance(std::chrono::seconds(1));
    const QPoint onFirst(int(cell->textLeft() + metrics.horizontalAdvance(QStringLiteral("fir"))) + 1, int(line / 2));
    QTest::mousePress(text, Qt::LeftButton, Qt::NoModifier, onFirst);
    EXPECT_TRUE(canvas->selectionDragging()) << "the view holds still while the selection is dragged";
    QWidget *clip = view->viewport();
    const auto dragTo = [&](int belowFoot) {
        const QPoint global = clip->mapToGlobal(QPoint(clip->width() / 2, clip->height() + belowFoot));
        const QPointF at = text->mapFromGlobal(QPointF(global));
        QMouseEvent drag(QEvent::MouseMove, at, QPointF(global), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(text, &drag);
    };
    const int top = bar->value();
    dragTo(30);
    EXPECT_EQ(bar->value(), top + 30);
    const size_t codeRow = *canvas->rowIndexOf(code);
    ASSERT_TRUE(canvas->selectionAnchor() && canvas->selectionFocus());
    EXPECT_EQ(canvas->selectionAnchor()->row, codeRow);
    EXPECT_GT(canvas->selectionFocus()->row, codeRow) << "the selection runs on past the code";
    // On and on: the code row is screens above now, and its cell still holds the drag.
    for (int i = 0; i < 12; ++i) dragTo(200);
    QApplication::processEvents();
    EXPECT_GT(bar->value(), top + 2000);
    ASSERT_TRUE(view->islandCells().count(code));
    EXPECT_EQ(view->islandCells().at(code), cell);
    EXPECT_TRUE(text->dragging());
    const QPoint global = clip->mapToGlobal(QPoint(clip->width() / 2, clip->height() - 5));
    QTest::mouseRelease(text, Qt::LeftButton, Qt::NoModifier, text->mapFromGlobal(global));
    EXPECT_FALSE(canvas->selectionDragging());
    const std::optional<QString> selected = canvas->selectedText();
    ASSERT_TRUE(selected);
    EXPECT_TRUE(selected->startsWith(QStringLiteral("st = compute(bbb"))) << selected->left(40).toStdString();
    EXPECT_TRUE(selected->contains(QStringLiteral("Line 20 of the answer."))) << selected->right(80).toStdString();
}

// A live code row whose code grows (a fence still streaming) shows the new
// code in the same cell at once, its row grown with it.
TEST_F(TranscriptViewTest, ALiveCodeRowTakesItsGrowingCode)
{
    const std::string longLine = "x = [" + std::string(300, '1') + "]";
    const auto reply = [&](const std::string &body) {
        return chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```python\n" + body + "\n```\n\nThat is all.")});
    };
    std::shared_ptr<ChatMessage> answer = reply(longLine);
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}), answer});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const std::string code = lastCodeRow(*canvas);
    ASSERT_FALSE(code.empty());
    const auto position = canvas->rowPosition(code);
    const QPointF onCode(canvas->textLeft() + 100, position->first + position->second / 2);
    movePointer(*canvas, onCode);
    ASSERT_TRUE(view->islandCells().count(code));
    auto *cell = codeCellOf(*view, code);
    ASSERT_TRUE(cell);
    cell->scrollTo(60);
    const std::string grown = longLine + "\ny = 2\nz = 3";
    answer->setContent({ContentBlock::text("Here:\n\n```python\n" + grown + "\n```\n\nThat is all.")});
    view->reloadNow();
    ASSERT_EQ(view->activeCodeIslandKey(), code) << "the same block keeps its key";
    ASSERT_TRUE(view->islandCells().count(code));
    EXPECT_EQ(view->islandCells().at(code), cell);
    EXPECT_EQ(cell->code().text, QString::fromStdString(grown));
    EXPECT_EQ(cell->contentSource, QString::fromStdString(grown));
    const auto now = canvas->rowPosition(code);
    EXPECT_GT(now->second, position->second);
    EXPECT_EQ(cell->height(), int(std::round(now->second)));
    EXPECT_NEAR(cell->sizeHint().height(), now->second, 1);
}

// The live cell's sideways scroller lies in the plate's bottom padding: over
// a short, wide fence (two lines) the last line shows whole while the
// pointer rests on it, and the cell draws every line as the canvas drew it,
// in both appearances.
TEST_F(TranscriptViewTest, TheLiveCodeScrollerNeverCoversTheLastLine)
{
    const std::string wide = "value = [" + std::string(300, '7') + "]";
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```\n" + wide + "\nggg_jjj_ppp_qqq_yyy\n```\n\nThat is all.")})});
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto view = show(dark);
        TranscriptCanvasView *canvas = view->canvas();
        const std::string code = lastCodeRow(*canvas);
        ASSERT_FALSE(code.empty());
        ASSERT_GT(canvas->codeScrollRange(code), 100);
        const auto position = canvas->rowPosition(code);
        const QRect rowRect(int(canvas->textLeft()), int(position->first), int(canvas->measure()), int(std::ceil(position->second)));
        const QImage drawn = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
        // The pointer rests on the last line.
        const QPointF onLast(canvas->textLeft() + 60, position->first + position->second - 10);
        movePointer(*canvas, onLast);
        ASSERT_TRUE(view->islandCells().count(code));
        auto *cell = codeCellOf(*view, code);
        ASSERT_TRUE(cell);
        QApplication::processEvents();
        ASSERT_TRUE(cell->scroller()->isVisible()) << "the wide code shows its scroller";
        const CanvasRow::Code &shown = cell->code();
        // In the cell: the text's lines end where the bottom padding starts.
        const QRect box = cell->box()->geometry();
        const double textBottom = box.top() + shown.endPadding + cell->textHeight();
        const QRect bar = cell->scroller()->geometry();
        EXPECT_GT(bar.height(), 1);
        EXPECT_GE(bar.top(), textBottom - 0.5) << "the scroller starts under the last line";
        EXPECT_LE(bar.bottom(), box.bottom()) << "and stays on the plate";
        // Every pixel over the lines is the drawn row's.
        const QImage live = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(live.size(), drawn.size());
        const int linesTop = cell->y() - rowRect.top() + box.top() + int(shown.endPadding);
        const int linesBottom = cell->y() - rowRect.top() + int(std::floor(textBottom));
        int differing = 0, inked = 0;
        for (int y = linesTop; y < linesBottom; ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = drawn.pixel(x, y), b = live.pixel(x, y);
                if (std::abs(qGray(a) - qGray(drawn.pixel(2, linesTop))) > 60) ++inked;
                if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24) ++differing;
            }
        EXPECT_GT(inked, 50) << "the lines draw";
        EXPECT_LE(differing, 20) << "the last line's ink shows as drawn";
        QMouseEvent away(QEvent::MouseMove, QPointF(2, 2), canvas->mapToGlobal(QPointF(2, 2)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &away);
    }
}

} // namespace
} // namespace tamb
