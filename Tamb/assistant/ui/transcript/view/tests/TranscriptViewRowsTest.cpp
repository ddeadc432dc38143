// The transcript's rows offscreen: what each message becomes, where the
// rows stand and how far apart, seams, prose, bubbles and queued rows.

#include "assistant/ui/transcript/view/tests/TranscriptViewTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// A widget of the transcript's own lying over the rows (chrome they scroll
// under) passes presses to the rows beneath: a drag across it selects text.
TEST_F(TranscriptViewTest, ADragOnChromeOverTheRowsSelectsTheTextBeneath)
{
    std::vector<std::shared_ptr<ChatMessage>> messages;
    for (int i = 0; i < 6; ++i)
        messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text("The parser reads every token of line " + std::to_string(i) + ".")}));
    chat->setMessages(messages);
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return view->placeholderKeys().empty() && !view->backfillPending(); }));
    QWidget chrome(view.get());
    chrome.setGeometry(0, 0, view->width(), view->height());
    chrome.show();
    QWidget *hit = ChromeInsetScrollView::hitTest(*view, QPoint(400, 300));
    EXPECT_TRUE(hit == view->canvas() || view->canvas()->isAncestorOf(hit)) << "the rows beneath, not the chrome";
    ASSERT_FALSE(view->canvas()->selectedText());
    TranscriptCanvasView *canvas = view->canvas();
    // The first message's row, wherever the rows sit in the view.
    ASSERT_FALSE(canvas->feed().empty());
    const auto first = canvas->rowPosition(canvas->feed().front().key);
    ASSERT_TRUE(first);
    const QPoint from = chrome.mapFrom(view.get(), canvas->mapTo(view.get(), QPoint(int(canvas->textLeft()) + 4, int(first->first + first->second / 2))));
    const QPoint to = from + QPoint(200, 120);
    QTest::mousePress(&chrome, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), chrome.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&chrome, &move);
    EXPECT_TRUE(canvas->selectionDragging()) << "the drag reached the rows";
    QTest::mouseRelease(&chrome, Qt::LeftButton, {}, to);
    const auto selected = view->canvas()->selectedText();
    ASSERT_TRUE(selected);
    EXPECT_TRUE(selected->contains(QStringLiteral("The parser reads"))) << selected->toStdString();
}

TEST_F(TranscriptViewTest, MessagesBecomeCanvasRows)
{
    chat->setMessages({
        chatMessage(Role::User, {ContentBlock::text("Fix the parser")}),
        chatMessage(Role::Assistant,
                    {ContentBlock::text("Let me look."), ContentBlock::toolUse("1", "Read", JSONValue::parse(R"({"file_path":"/src/a.c"})")),
                     ContentBlock::toolResult("1", "     1\tint a;\n", false),
                     ContentBlock::toolUse("2", "Read", JSONValue::parse(R"({"file_path":"/src/b.c"})")),
                     ContentBlock::toolResult("2", "     1\tint b;\n", false), ContentBlock::text("Fixed:\n\n```c\nint a = 1;\n```")}),
    });
    auto view = show();
    EXPECT_EQ(rowsOf(*view->canvas()), (Rows{"bubble Fix the parser", "prose Let me look.", "closed Read 2 files", "prose Fixed:", "code int a = 1;", "status 20"}));
    // The performance log's names: the group by its kinds, the status row by its key.
    EXPECT_EQ(view->rowKindLabel(2), "group[read]");
    EXPECT_EQ(view->rowLogDescription(2), "group[read(a.c,14),read(b.c,14)]");
    const size_t status = view->rows().size() - 1;
    EXPECT_EQ(view->rowKindLabel(status), "status");
    EXPECT_EQ(view->rowLogDescription(status), "s" + chat->messages()[1]->id());
    // Assistive technology sees a list of the text rows: the header is a
    // button that says what it does and opens the group when pressed.
    {
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view->canvas());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->role(), QAccessible::List);
        // The five text rows (the status row is not among them), then the widgets the canvas hosts.
        ASSERT_GE(list->childCount(), 5);
        for (int index = 0; index < list->childCount(); ++index) EXPECT_EQ(list->child(index)->object() == nullptr, index < 5) << index;
        EXPECT_EQ(list->child(0)->role(), QAccessible::StaticText);
        EXPECT_EQ(list->child(0)->text(QAccessible::Value), QStringLiteral("Fix the parser"));
        QAccessibleInterface *header = list->child(2);
        EXPECT_EQ(header->role(), QAccessible::Button);
        EXPECT_EQ(header->text(QAccessible::Value), QStringLiteral("Read 2 files"));
        EXPECT_EQ(header->text(QAccessible::Name), QStringLiteral("Expand"));
        EXPECT_EQ(list->indexOfChild(header), 2);
        const QRect frame = header->rect();
        const auto position = view->canvas()->rowPosition(view->rows()[2].key());
        EXPECT_EQ(frame.top(), view->canvas()->mapToGlobal(QPoint(0, int(position->first))).y());
        ASSERT_TRUE(header->actionInterface());
        header->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QAccessibleInterface *opened = QAccessible::queryAccessibleInterface(view->canvas())->child(2);
        EXPECT_EQ(opened->text(QAccessible::Name), QStringLiteral("Collapse"));
        view->canvas()->onHeaderClick(view->rows()[2].key());
    }

    // The chat keeps each message's block count and foldable places.
    const auto &reply = chat->messages()[1];
    ASSERT_TRUE(chat->presentation().blockCounts().count(reply->id()));
    EXPECT_EQ(chat->presentation().blockCounts()[reply->id()].count, 4);
    ASSERT_TRUE(chat->presentation().blockCounts()[reply->id()].slots);
    EXPECT_EQ(chat->presentation().blockCounts()[reply->id()].slots->size(), 1u);

    // A click on the group's header opens it, but only on its chevron, title
    // and chip: on the blank rest of the row, or the gap above the title, it stays shut.
    TranscriptCanvasView *canvas = view->canvas();
    const std::string groupKey = view->rows()[2].key();
    const auto header = canvas->rowPosition(groupKey);
    const auto title = canvas->headerTitleBox(groupKey);
    ASSERT_TRUE(header && title);
    const Rows shut = rowsOf(*canvas);
    const auto outsideTitle = [&](const QRectF &box, const std::pair<double, double> &row) {
        std::vector<QPoint> points{QPoint(int(std::ceil(box.right())) + 6, int(box.center().y())),
                                   QPoint(int(std::floor(box.left())) - 4, int(box.center().y()))};
        if (box.top() - row.first >= 3) points.emplace_back(int(box.center().x()), int(std::floor(box.top())) - 2);
        for (const QPoint &point : points) EXPECT_EQ(canvas->rowIndexAt(point.y()), canvas->rowIndexAt(box.center().y())) << "still on the row";
        return points;
    };
    ASSERT_LT(title->right() + 6, canvas->textLeft() + canvas->measure()) << "room after a short title";
    for (const QPoint &point : outsideTitle(*title, *header)) {
        QTest::mouseClick(canvas, Qt::LeftButton, {}, point);
        EXPECT_EQ(rowsOf(*canvas), shut) << point.x() << "," << point.y();
    }
    EXPECT_FALSE(DisclosureState::value("m" + reply->id() + "|group:0:read:a.c").value_or(false));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, title->center().toPoint());
    EXPECT_EQ(rowsOf(*canvas), (Rows{"bubble Fix the parser", "prose Let me look.", "open Read 2 files", "closed Read a.c", "closed Read b.c",
                                     "prose Fixed:", "code int a = 1;", "status 20"}));
    EXPECT_EQ(DisclosureState::value("m" + reply->id() + "|group:0:read:a.c"), true);
    // A member's card opens on its own, from its title inside the group's
    // box and not from the box's room around it; its body is not drawn inside the group.
    const std::string memberKey = view->rows()[3].key();
    const auto member = canvas->rowPosition(memberKey);
    const auto memberTitle = canvas->headerTitleBox(memberKey);
    ASSERT_TRUE(member && memberTitle);
    ASSERT_TRUE(std::get<CanvasRow::Header>(canvas->feed()[3].kind).box);
    ASSERT_GE(memberTitle->top() - member->first, 3) << "the box keeps room above a member's title";
    for (const QPoint &point : outsideTitle(*memberTitle, *member)) {
        QTest::mouseClick(canvas, Qt::LeftButton, {}, point);
        EXPECT_FALSE(DisclosureState::value(cardStateID("read:a.c", reply->id(), 0) + "|block").value_or(false)) << point.x() << "," << point.y();
    }
    QTest::mouseClick(canvas, Qt::LeftButton, {}, memberTitle->center().toPoint());
    EXPECT_EQ(DisclosureState::value(cardStateID("read:a.c", reply->id(), 0) + "|block"), true);
}

// The chrome over the transcript's top is all the room above the first
// row: the rows of a short chat and of a long one start exactly at the top
// inset, and the long one scrolled to its top shows its first row right
// under the chrome (a short chat's rows sit at the foot of the view).
TEST_F(TranscriptViewTest, TheFirstRowStartsExactlyAtTheTopInset)
{
    struct Case {
        const char *name;
        int exchanges;
        double inset;
    };
    for (const Case &c : {Case{"short, no chrome", 1, 0}, Case{"short, under chrome", 1, 44}, Case{"long, no chrome", 60, 0}, Case{"long, under chrome", 60, 44}}) {
        std::vector<std::shared_ptr<ChatMessage>> messages;
        for (int i = 0; i < c.exchanges; ++i) {
            messages.push_back(chatMessage(Role::User, {ContentBlock::text("Question " + std::to_string(i))}));
            messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text("Answer " + std::to_string(i) + " with a few words.")}));
        }
        chat->setMessages(messages);
        auto view = show();
        view->setTopInset(c.inset);
        QApplication::processEvents();
        view->verticalScrollBar()->setValue(0);
        const auto &feed = view->canvas()->feed();
        ASSERT_FALSE(feed.empty()) << c.name;
        EXPECT_EQ(feed.front().y, c.inset) << c.name;
        const auto position = view->canvas()->rowPosition(feed.front().key);
        ASSERT_TRUE(position) << c.name;
        if (c.exchanges > 1) {
            EXPECT_EQ(view->canvas()->mapTo(view->viewport(), QPoint(0, int(position->first))).y(), int(c.inset)) << c.name;
        }
    }
}

// A message's first row stands a rhythm below the row above it, and
// 12/7 of one at a user's message and at whatever follows one.
TEST_F(TranscriptViewTest, AUsersMessageStandsFurtherApartThanTheRepliesAroundIt)
{
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("First question")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("A reply after the question.")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("A reply after a reply.")}),
                       chatMessage(Role::User, {ContentBlock::text("Second question")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("The last reply.")})});
    auto view = show();
    const double rhythm = view->canvas()->bodySize();
    struct Case {
        size_t row;
        double gap;
    };
    for (const Case &c : {Case{0, 0}, Case{1, rhythm * 12 / 7}, Case{2, rhythm}, Case{3, rhythm * 12 / 7}, Case{4, rhythm * 12 / 7}}) {
        const auto context = view->rowContext(c.row);
        ASSERT_TRUE(context) << c.row;
        EXPECT_DOUBLE_EQ(context->gap, c.gap) << c.row;
    }
}

// Reasoning sits under the chevron's column, a rhythm in at any reading
// size; thinking shown as prose of its own in the thinking mode is flush.
TEST_F(TranscriptViewTest, ReasoningIsIndentedByTheRhythmAndHoistedThinkingIsFlush)
{
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Think about it")}),
                       chatMessage(Role::Assistant, {ContentBlock::thinking("Weighing the two ways of doing it."), ContentBlock::text("Done.")})});
    for (const TranscriptMode mode : {TranscriptMode::Thinking, TranscriptMode::Verbose}) {
        chat->hub().settings().transcriptMode = mode;
        auto view = show();
        ASSERT_EQ(view->mode(), mode);
        std::optional<double> indent;
        for (const CanvasRow &row : view->canvas()->feed())
            if (const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind); prose && prose->text.contains(QStringLiteral("Weighing")))
                indent = prose->indent;
        if (mode == TranscriptMode::Thinking) {
            ASSERT_TRUE(indent) << "the thinking drawn as prose";
            EXPECT_EQ(*indent, 0);
        } else {
            ASSERT_TRUE(indent) << "the open card's reasoning";
            EXPECT_EQ(*indent, std::round(view->canvas()->bodySize() - 1) + 1);
        }
    }
    chat->hub().settings().transcriptMode = TranscriptMode::Normal;
}

// A seam between parts of the chat: its label in the system font at 12
// points whatever the body size, 6 points clear above and below, in the
// transcript's secondary ink, between two hairlines at 8 % that keep 8
// points off the label and 20 in from the column's edges.
TEST_F(TranscriptViewTest, ASeamIsATwelvePointLabelBetweenFaintHairlines)
{
    auto after = chatMessage(Role::Assistant, {ContentBlock::text("Carrying on.")});
    after->setModelChange(ModelChangeNotice{"Opus", "Sonnet", std::nullopt});
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Go on")}), after});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto &feed = canvas->feed();
    const auto divider = std::find_if(feed.begin(), feed.end(), [](const CanvasRow &row) { return std::holds_alternative<CanvasRow::Divider>(row.kind); });
    ASSERT_NE(divider, feed.end()) << ::testing::PrintToString(rowsOf(*canvas));
    const auto &seam = std::get<CanvasRow::Divider>(divider->kind);
    const QFontMetricsF twelve(systemFont(12));
    EXPECT_EQ(divider->height - seam.gap, std::ceil(twelve.lineSpacing()) + 12);

    const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto position = canvas->rowPosition(divider->key);
    ASSERT_TRUE(position);
    const QPointF top = canvas->mapTo(view->viewport(), QPointF(canvas->columnLeft(), position->first + seam.gap));
    const int left = int(std::lround(top.x()));
    const int width = int(canvas->columnWidth());
    const double lineHeight = std::ceil(twelve.lineSpacing());
    const int hairline = int(std::round(top.y() + 6 + lineHeight / 2 - 0.5));
    const QColor background = image.pixelColor(left + 4, hairline - 8);
    // The hairline: none in the column's first 20 points, 8 % black from there.
    EXPECT_EQ(image.pixelColor(left + 10, hairline), background) << "20 points clear of the column's edge";
    EXPECT_EQ(image.pixelColor(left + width - 10, hairline), background);
    const QColor rule = image.pixelColor(left + 30, hairline);
    EXPECT_NEAR(rule.red(), background.red() * 0.92, 2.5) << "a hairline at 8 %";
    EXPECT_NEAR(image.pixelColor(left + width - 30, hairline).red(), background.red() * 0.92, 2.5);
    // The label's darkest ink is the secondary ink, black at 60 %.
    int darkest = 255;
    const int textWidth = int(std::ceil(twelve.horizontalAdvance(seam.text)));
    for (int y = int(top.y()); y < int(top.y() + 6 + lineHeight); ++y)
        for (int x = left + (width - textWidth) / 2; x < left + (width + textWidth) / 2; ++x) darkest = std::min(darkest, image.pixelColor(x, y).red());
    EXPECT_NEAR(darkest, background.red() * 0.4, 12) << "the label in the transcript's secondary ink";
}

// The canvas draws a reply's prose runs itself, with the text the prose run
// view builds: the same entry of the shared render cache, under the run's
// key, light and dark. The dispatch's view of the run shows that entry too.
TEST_F(TranscriptViewTest, ACanvasProseRowIsItsRunsCachedText)
{
    const std::string text = "The canvas draws **this** run.";
    for (const bool dark : {false, true}) {
        chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text(text)})});
        auto view = show();
        view->setDark(dark);
        view->reloadNow();
        const CanvasRow *row = nullptr;
        for (const CanvasRow &candidate : view->canvas()->feed())
            if (const auto *prose = std::get_if<CanvasRow::Prose>(&candidate.kind); prose && prose->text.contains(QStringLiteral("draws this run")))
                row = &candidate;
        ASSERT_TRUE(row) << ::testing::PrintToString(rowsOf(*view->canvas()));
        const std::vector<MessageBlock> blocks = proseBlocks(text);
        ASSERT_EQ(blocks.size(), 1u);
        const auto &run = *blocks.front().as<MessageBlock::ProseRun>();
        const double size = view->canvas()->bodySize();
        const AssistantOpenActions &open = *view->blocks().openActions();
        const std::string key = ProseRun::runKey(run.cacheKeySeed, size, size * 0.32, open, dark);
        const auto cached = MarkdownRenderCache::shared().rendered(key);
        ASSERT_TRUE(cached) << key;
        EXPECT_EQ(std::get<CanvasRow::Prose>(row->kind).rich.get(), cached.get());
        // The dispatch's own view of the run: one selectable text, that same entry.
        BlockViewContext context;
        context.dark = dark;
        context.bodySize = size - 2;
        context.open = view->blocks().openActions();
        BlockMotionStore motion;
        const auto hosted = makeAssistantBlockView(blocks.front(), *chat->messages().front(), context, motion);
        ASSERT_TRUE(hosted);
        EXPECT_EQ(hosted->describe(), "run The canvas draws this run.");
        EXPECT_EQ(hosted->selectableText(), cached->text());
        EXPECT_DOUBLE_EQ(hosted->height(400), ProseRun({run.chunks, size, size * 0.32, std::nullopt, key}, open, dark).height(400));
    }
}

// A bubble's text wraps inside its margins: the fold counts lines at the
// column's width less 40, not at the bubble's narrower drawing width.
TEST_F(TranscriptViewTest, BubbleFoldCountsLinesAtTheColumnWidthLessItsMargins)
{
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("probe")})});
    auto view = show();
    const auto &probe = std::get<CanvasRow::Bubble>(view->canvas()->feed()[0].kind);
    const double column = view->canvas()->columnWidth();
    const double size = view->canvas()->bodySize();
    const int margins = bubbleWrapWidths(std::max(column - 40, 0.0), size).prose;
    const int drawn = bubbleWrapWidths(probe.textWidth, size).prose;
    ASSERT_LT(drawn, margins) << "the two widths must give different column counts for this check";
    // Twenty lines that fill the column exactly: one wrapped line each.
    std::string text;
    for (int i = 0; i < 20; ++i) text += std::string(size_t(margins), 'x') + (i < 19 ? "\n" : "");
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text(text)})});
    view->reloadNow();
    const QString shown = std::get<CanvasRow::Bubble>(view->canvas()->feed()[0].kind).text;
    EXPECT_FALSE(shown.contains(QStringLiteral("Show "))) << "twenty lines at the column's count do not fold";
    // One more character on each line wraps every line: the bubble folds.
    text.clear();
    for (int i = 0; i < 20; ++i) text += std::string(size_t(margins + 1), 'x') + (i < 19 ? "\n" : "");
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text(text)})});
    view->reloadNow();
    EXPECT_TRUE(std::get<CanvasRow::Bubble>(view->canvas()->feed()[0].kind).text.contains(QStringLiteral("more line")));
}

// The queue's rows are spaced by the detail level: the next message in
// line, and "Resume" above a held queue, get the room of a new turn (20,
// 13 in summary); the rest, and the status row under queued messages, 8.
TEST_F(TranscriptViewTest, QueuedRowsAreSpacedByTheDetailLevel)
{
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("hello")})});
    struct Case {
        TranscriptMode mode;
        double turn;
    };
    for (const Case &row : {Case{TranscriptMode::Normal, 20}, Case{TranscriptMode::Summary, 13}}) {
        chat->hub().settings().transcriptMode = row.mode;
        chat->setQueueHeld(false);
        chat->setQueued({PendingMessage{"a", "first", {}, std::nullopt}, PendingMessage{"b", "second", {}, std::nullopt}});
        auto view = show();
        ASSERT_EQ(view->mode(), row.mode);
        const auto top = [&](const QWidget *cell, const std::string &key) {
            const auto position = view->canvas()->rowPosition(key);
            EXPECT_TRUE(position) << key;
            return position ? cell->y() - position->first : -1;
        };
        std::vector<QueuedBubbleView *> bubbles = view->queuedBubbles();
        ASSERT_EQ(bubbles.size(), 2u);
        EXPECT_NEAR(top(bubbles[0], "qA"), row.turn, 0.5) << "the next in line";
        EXPECT_NEAR(top(bubbles[1], "qB"), 8, 0.5);
        const std::string status = "s" + chat->messages().back()->id();
        EXPECT_EQ(view->canvas()->rowPosition(status)->second, 8 + TranscriptView::statusStripHeight);

        chat->setQueueHeld(true);
        ASSERT_TRUE(view->resumeRow());
        bubbles = view->queuedBubbles();
        EXPECT_NEAR(top(view->resumeRow(), "resume"), row.turn, 0.5) << "\"Resume\" takes the room of the next in line";
        EXPECT_NEAR(top(bubbles[0], "qA"), 8, 0.5);

        chat->setQueued({});
        EXPECT_EQ(view->canvas()->rowPosition(status)->second, row.turn + TranscriptView::statusStripHeight);
        EXPECT_TRUE(view->queuedBubbles().empty());
        EXPECT_FALSE(view->resumeRow());
    }
    chat->hub().settings().transcriptMode = TranscriptMode::Normal;
}

// The desktop's appearance switching draws every row in the new one at
// once: the transcript shows what a fresh build of its rows shows.
TEST_F(TranscriptViewTest, AnAppearanceSwitchRedrawsTheRowsInTheNewAppearance)
{
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("Here is `main` and a [link](https://example.com):\n\n"
                                                                        "```cpp\nint main() { return 0; }\n```\n\nThat is all.")})});
    auto view = show();
    const auto settled = [&] {
        for (int turn = 0; turn < 3; ++turn) {
            CodeColouring::shared().waitForIdle();
            QCoreApplication::processEvents();
        }
        return view->viewport()->grab().toImage();
    };
    const QImage light = settled();
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "to dark" : "back to light");
        // As the window's pane hands the appearance on: nothing else changes.
        view->setDark(dark);
        const QImage switched = settled();
        view->reloadNow();
        const QImage rebuilt = settled();
        EXPECT_EQ(rebuilt == light, !dark);
        EXPECT_TRUE(switched == rebuilt) << "the rows still show the appearance before";
    }
}

// In the summary a reply is its summary line: its markdown rendered (its
// strong words bold, its line breaks spaces) and at most two lines of it,
// cut at the foot of the second.
TEST_F(TranscriptViewTest, ASummaryLineIsRenderedMarkdownOfAtMostTwoLines)
{
    std::string words = "Edited **two** files\nand then";
    for (int i = 0; i < 40; ++i) words += " more words";
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text(words)})});
    chat->hub().settings().transcriptMode = TranscriptMode::Summary;
    auto view = show();
    const CanvasRow *row = nullptr;
    for (const CanvasRow &candidate : view->canvas()->feed())
        if (const auto *prose = std::get_if<CanvasRow::Prose>(&candidate.kind); prose && prose->text.startsWith(QStringLiteral("Edited two files")))
            row = &candidate;
    ASSERT_TRUE(row) << ::testing::PrintToString(rowsOf(*view->canvas()));
    const auto &prose = std::get<CanvasRow::Prose>(row->kind);
    ASSERT_TRUE(prose.rich);
    EXPECT_TRUE(prose.text.startsWith(QStringLiteral("Edited two files and then"))) << prose.text.toStdString();
    const qsizetype two = prose.text.indexOf(QStringLiteral("two"));
    ASSERT_TRUE(prose.rich->attributesAt(two).font);
    EXPECT_GE(prose.rich->attributesAt(two).font->weight(), QFont::DemiBold);
    EXPECT_EQ(prose.maxLines, 2);
    const RichTextLayout laid(*prose.rich, view->canvas()->measure() - prose.indent, false);
    ASSERT_GT(laid.lineFragments().size(), 2u);
    EXPECT_NEAR(row->height, prose.gap + std::ceil(laid.lineFragments()[1].rect.bottom()) - prose.topTrim, 1);
    // Drawn, its second line ends in "…", as much of the line as leaves
    // room for it.
    view->canvas()->grab();
    const auto cut = view->canvas()->cutText(row->key);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->endsWith(QChar(0x2026))) << cut->toStdString();
    const QString kept = cut->chopped(1);
    EXPECT_TRUE(prose.text.startsWith(kept));
    EXPECT_GT(kept.size(), laid.lineFragments()[1].range.location + laid.lineFragments()[1].range.length / 2);
    AttrString shown = *prose.rich;
    shown.truncate(kept.size());
    shown.append(QString(QChar(0x2026)), prose.rich->attributesAt(kept.size() - 1));
    const RichTextLayout cutLaid(shown, view->canvas()->measure() - prose.indent, false);
    EXPECT_EQ(cutLaid.lineFragments().size(), 2u);
    // A summary that fits its two lines is drawn whole.
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Edited one file")})});
    view->reloadNow();
    view->canvas()->grab();
    for (const CanvasRow &candidate : view->canvas()->feed()) EXPECT_FALSE(view->canvas()->cutText(candidate.key)) << candidate.key;
}

// The column is the reading measure and its margins, never wider than the
// view (the whole view at full width or in a narrow pane), and every row
// stands in its measure: prose starts 20 points inside it and its lines
// run to the measure and no further, the code plate spans the measure,
// the user's bubble ends at its right edge, a press in the margin places
// the caret at the line's start and the diagnostics report the measure.
TEST_F(TranscriptViewTest, RowsStandInTheColumnsMeasureTwentyPointsInsideItAtEveryWidth)
{
    std::string words;
    for (int i = 0; i < 160; ++i) words += "word" + std::to_string(i % 10) + " ";
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Explain it")}),
                       chatMessage(Role::Assistant, {ContentBlock::text(words + "\n\n```\nlet a = 1;\n```\n\nThat is all.")})});
    auto view = show();
    view->resize(800, 900);
    QApplication::processEvents();
    view->reloadNow();
    const double cap = std::round(view->canvas()->bodySize() * 0.47 * 120) + 40;
    const int chrome = view->width() - view->viewport()->width();
    struct Case {
        const char *name;
        int width;
        bool full;
    };
    for (const Case &c : {Case{"a wide window", 1400, false}, Case{"at the cap", int(cap) + chrome, false}, Case{"a narrow pane", 420, false},
                          Case{"full width", 1400, true}}) {
        SCOPED_TRACE(c.name);
        view->setFullWidth(c.full);
        view->resize(c.width, 900);
        QApplication::processEvents();
        view->reloadNow();
        TranscriptCanvasView *canvas = findChildOfType<TranscriptCanvasView>(view.get());
        ASSERT_TRUE(canvas);
        const double room = view->viewport()->width();
        if (c.width == int(cap) + chrome) { ASSERT_EQ(room, cap); }
        const double column = c.full ? room : std::min(cap, room);
        EXPECT_DOUBLE_EQ(canvas->columnWidth(), column);
        const double columnLeft = std::max(0.0, std::round((canvas->width() - column) / 2));
        EXPECT_DOUBLE_EQ(canvas->textLeft(), columnLeft + 20);
        EXPECT_DOUBLE_EQ(canvas->measure(), column - 40);
        const JSONValue report = view->diagnostics();
        EXPECT_EQ(report.integer("measureWidth"), std::lround(column - 40));
        EXPECT_EQ(report.integer("drawWidth"), std::lround(column - 40));

        const auto &feed = canvas->feed();
        const auto rowOf = [&](auto holds) -> const CanvasRow * {
            for (const CanvasRow &row : feed)
                if (holds(row)) return &row;
            return nullptr;
        };
        const CanvasRow *prose = rowOf([](const CanvasRow &row) {
            const auto *text = std::get_if<CanvasRow::Prose>(&row.kind);
            return text && text->text.startsWith(QStringLiteral("word0"));
        });
        const CanvasRow *code = rowOf([](const CanvasRow &row) { return std::holds_alternative<CanvasRow::Code>(row.kind); });
        const CanvasRow *bubble = rowOf([](const CanvasRow &row) { return std::holds_alternative<CanvasRow::Bubble>(row.kind); });
        ASSERT_TRUE(prose && code && bubble) << ::testing::PrintToString(rowsOf(*canvas));

        // On screen, in the canvas's pixels: where each row's ink starts and ends.
        const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb background = image.pixel(1, 1);
        const auto inkSpan = [&](const CanvasRow &row, int from, int to) {
            const int top = int(canvas->rowPosition(row.key)->first) + from;
            int leftmost = image.width(), rightmost = -1;
            for (int y = std::max(top, 0); y < std::min(top + to, image.height()); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) != background) {
                        leftmost = std::min(leftmost, x);
                        rightmost = std::max(rightmost, x);
                    }
            return std::pair{leftmost, rightmost};
        };
        const int textLeft = int(columnLeft) + 20, textRight = int(columnLeft + column) - 20;
        const auto &paragraph = std::get<CanvasRow::Prose>(prose->kind);
        const auto [proseLeft, proseRight] = inkSpan(*prose, int(paragraph.gap), int(prose->height - paragraph.gap));
        EXPECT_GE(proseLeft, textLeft) << "the text starts 20 points inside the column";
        EXPECT_LE(proseLeft, textLeft + 2);
        EXPECT_LE(proseRight, textRight) << "no line runs past the measure";
        ASSERT_TRUE(paragraph.rich);
        const QFontMetricsF body(*paragraph.rich->attributesAt(0).font);
        EXPECT_GT(proseRight, textRight - body.horizontalAdvance(QStringLiteral("word0 word0"))) << "a full line reaches the measure";
        const auto middleOf = [](const CanvasRow &row, double gap) { return int(gap + (row.height - gap) / 2) - 2; };
        const auto [codeLeft, codeRight] = inkSpan(*code, middleOf(*code, std::get<CanvasRow::Code>(code->kind).gap), 4);
        EXPECT_EQ(codeLeft, textLeft) << "the code plate spans the measure";
        EXPECT_EQ(codeRight, textRight - 1);
        const auto [bubbleLeft, bubbleRight] = inkSpan(*bubble, middleOf(*bubble, std::get<CanvasRow::Bubble>(bubble->kind).gap), 4);
        EXPECT_GT(bubbleLeft, textLeft + 40) << "a short message's bubble";
        EXPECT_EQ(bubbleRight, textRight - 1) << "the bubble ends at the measure's right edge";

        // A press in the margin before a line places the caret at its start;
        // one just inside the text is on its first letter, and one past the
        // first word before the blank after it.
        const double firstLine = canvas->rowPosition(prose->key)->first + paragraph.gap + 6;
        const size_t proseIndex = *canvas->rowIndexOf(prose->key);
        const auto inMargin = canvas->textPositionAt(QPointF(columnLeft + 6, firstLine));
        ASSERT_TRUE(inMargin);
        EXPECT_EQ(*inMargin, (TranscriptCanvasView::TextPosition{proseIndex, 0}));
        const auto onText = canvas->textPositionAt(QPointF(textLeft + 1, firstLine));
        ASSERT_TRUE(onText);
        EXPECT_EQ(*onText, (TranscriptCanvasView::TextPosition{proseIndex, 0}));
        const auto wordEnd = canvas->textPositionAt(QPointF(textLeft + body.horizontalAdvance(QStringLiteral("word0")) + 0.5, firstLine));
        ASSERT_TRUE(wordEnd);
        EXPECT_EQ(*wordEnd, (TranscriptCanvasView::TextPosition{proseIndex, 5}));
    }
}

// The rectangle of a range of a row's text (what a find match is revealed
// by) is the union of the plates a find match over it has: the letters'
// capitals with their padding, a point wider either side, on each line the
// range meets; in prose and in code alike. An empty range covers no letter
// and has none, nor has a range that runs past the text.
TEST_F(TranscriptViewTest, ARangesRectangleIsTheUnionOfItsFindPlates)
{
    std::string words;
    for (int i = 0; i < 60; ++i) words += "alpha beta ";
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text(words + "\n\n```\nlet alpha = beta;\n```")})});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    std::optional<size_t> proseRow, codeRow;
    for (size_t index = 0; index < canvas->feed().size(); ++index) {
        if (std::holds_alternative<CanvasRow::Prose>(canvas->feed()[index].kind) && !proseRow) proseRow = index;
        if (std::holds_alternative<CanvasRow::Code>(canvas->feed()[index].kind)) codeRow = index;
    }
    ASSERT_TRUE(proseRow && codeRow) << ::testing::PrintToString(rowsOf(*canvas));
    const auto platesOver = [&](size_t index, int location, int length) {
        const std::string &key = canvas->feed()[index].key;
        canvas->setFindHighlights({{key, {TranscriptCanvasView::Highlight{location, length, false}}}});
        QRectF united;
        size_t lines = 0;
        for (const FindChip &plate : canvas->findPlates(index)) {
            united = united.isNull() ? plate.box : united.united(plate.box);
            ++lines;
        }
        canvas->setFindHighlights({});
        return std::pair{united, lines};
    };
    const QString prose = *canvas->rowText(*proseRow);
    // Where the prose's first line ends: the first letter whose plate lies lower.
    int wrap = 1;
    while (wrap < prose.size() && platesOver(*proseRow, wrap, 1).first.top() <= platesOver(*proseRow, 0, 1).first.top() + 1) ++wrap;
    ASSERT_LT(wrap, prose.size()) << "the paragraph wraps";
    struct Case {
        const char *name;
        size_t row;
        int location, length;
        size_t lines;
    };
    for (const Case &c : {Case{"a word", *proseRow, 6, 4, 1}, Case{"over the wrap", *proseRow, wrap - 6, 10, 2},
                          Case{"a word of code", *codeRow, 4, 5, 1}}) {
        SCOPED_TRACE(c.name);
        const auto [plates, lines] = platesOver(c.row, c.location, c.length);
        ASSERT_EQ(lines, c.lines);
        const auto rect = canvas->rangeRect(canvas->feed()[c.row].key, c.location, c.length);
        ASSERT_TRUE(rect);
        EXPECT_EQ(*rect, plates);
        if (c.row == *codeRow) continue;
        // In prose, the capitals' band, not the lines' whole height.
        using Position = TranscriptCanvasView::TextPosition;
        canvas->setSelection(Position{c.row, c.location}, Position{c.row, c.location + c.length});
        const std::vector<QRectF> washed = canvas->selectionRects(c.row);
        canvas->setSelection(std::nullopt, std::nullopt);
        ASSERT_FALSE(washed.empty());
        EXPECT_LT(rect->height(), washed.back().bottom() - washed.front().top());
    }
    const std::string &key = canvas->feed()[*proseRow].key;
    EXPECT_EQ(canvas->rangeRect(key, 6, 0), std::nullopt) << "an empty range";
    EXPECT_EQ(canvas->rangeRect(key, int(prose.size()) - 2, 5), std::nullopt) << "past the text";
    EXPECT_EQ(canvas->rangeRect(key, -1, 2), std::nullopt);
    EXPECT_TRUE(canvas->rangeRect(key, int(prose.size()) - 4, 3)) << "up to the text's end";
}

} // namespace
} // namespace tamb
