// The transcript of a chat on screen, offscreen: rows built from real chat
// messages, cards that open on a click, folded bubbles, wrapped code and
// the block counts the chat keeps.

#include "assistant/chat/ChatRecords.h"
#include "window/tabs/TabBarGeometry.h"

#include <QtCore/QElapsedTimer>
#include "assistant/chat/tests/ChatTestSupport.h"
#include "assistant/ui/transcript/BubbleFold.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/ProseBlocks.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/AssistantDrags.h"
#include "assistant/ui/composer/view/ImageStrip.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "look/scroll/ChromeInsetScrollView.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/transcript/view/tests/TranscriptTestHost.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/FindChips.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "look/palette/EditorPalette.h"
#include "foundation/testing/SolidPng.h"
#include "foundation/ChildSearch.h"
#include "richtext/RichTextLayout.h"
#include "foundation/Clock.h"
#include "foundation/StorageDirectories.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/PaintedArea.h"
#include "foundation/testing/TestEnvironment.h"
#include "preview/view/ImagePreviewController.h"
#include "richtext/RichImage.h"
#include "richtext/RichTextFonts.h"
#include "assistant/ui/colors/TranscriptColors.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <QMouseEvent>
#include <QFile>
#include <QBuffer>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest/QTest>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QTimer>
#include <QThreadPool>
#include <thread>
#include <QPainterPath>
#include <condition_variable>
#include <mutex>
#include <QMenu>
#include <QAccessibleActionInterface>

#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/FindChips.h"
#include <QClipboard>
#include <QStyleHints>
#include <QGuiApplication>
#include <QClipboard>
#include <gtest/gtest.h>

namespace tamb {
namespace {

std::shared_ptr<ChatMessage> chatMessage(Role role, std::vector<ContentBlock> content, bool streaming = false)
{
    ChatMessage::Init init;
    init.role = role;
    init.content = std::move(content);
    init.isStreaming = streaming;
    return std::make_shared<ChatMessage>(std::move(init));
}

// Each feed row as its kind and first line of text.
std::vector<std::string> rowsOf(const TranscriptCanvasView &canvas)
{
    std::vector<std::string> out;
    for (const CanvasRow &row : canvas.feed()) {
        std::string line = std::visit(
            [](const auto &kind) -> std::string {
                using T = std::decay_t<decltype(kind)>;
                const auto first = [](const QString &text) { return text.section(QLatin1Char('\n'), 0, 0).toStdString(); };
                if constexpr (std::is_same_v<T, CanvasRow::Prose>) return "prose " + first(kind.text);
                else if constexpr (std::is_same_v<T, CanvasRow::Bubble>) return "bubble " + first(kind.text);
                else if constexpr (std::is_same_v<T, CanvasRow::Code>) return std::string(kind.scrolls ? "code " : "wrapped ") + first(kind.text);
                else if constexpr (std::is_same_v<T, CanvasRow::Header>) return std::string(kind.expanded ? "open " : "closed ") + first(kind.text);
                else if constexpr (std::is_same_v<T, CanvasRow::Divider>) return "divider " + first(kind.text);
                else if constexpr (std::is_same_v<T, CanvasRow::Hosted>) return "hosted " + first(kind.text);
                else if constexpr (std::is_same_v<T, CanvasRow::Block>) return kind.view->describe();
                else if constexpr (std::is_same_v<T, CanvasRow::Status>) return "status " + std::to_string(int(kind.topPad));
                else return "other";
            },
            row.kind);
        out.push_back(line);
    }
    return out;
}

using Rows = std::vector<std::string>;

// The key of the first feed row whose description holds `part`.
std::string rowKeyWith(const TranscriptCanvasView &canvas, const std::string &part)
{
    const Rows rows = rowsOf(canvas);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find(part) != std::string::npos) return canvas.feed()[i].key;
    ADD_FAILURE() << part << " in " << ::testing::PrintToString(rows);
    return {};
}

// The block view a feed row draws, if it draws one.
AssistantBlockView *blockViewOf(const TranscriptCanvasView &canvas, const std::string &key)
{
    for (const CanvasRow &row : canvas.feed())
        if (row.key == key)
            if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind)) return block->view.get();
    return nullptr;
}

class TranscriptViewTest : public chat_testing::ChatFixture {
protected:
    // The chat screen's inputs for the views the tests show on their own.
    std::vector<Connection> hosts;

    void SetUp() override
    {
        MessageRow::resetMemos();
        DisclosureState::reset();
        CodeWrapState::resetMemory();
    }

    // The user asks for a change and the agent edits /src/a.py from `before` to `after`.
    void chatAnEdit(const std::string &before, const std::string &after)
    {
        chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Change it")}),
                           chatMessage(Role::Assistant, {ContentBlock::toolUse("1", "Edit", JSONValue::object({{"file_path", JSONValue("/src/a.py")},
                                                                                                          {"old_string", JSONValue(before)},
                                                                                                          {"new_string", JSONValue(after)}})),
                                                         ContentBlock::toolResult("1", "The file has been updated.", false), ContentBlock::text("Done.")})});
    }

    std::unique_ptr<TranscriptView> show(bool dark = false)
    {
        auto view = std::make_unique<TranscriptView>(chat, dark);
        hosts.push_back(transcript_testing::hostTranscript(*view, chat));
        view->resize(800, 600);
        view->show();
        view->reloadNow();
        return view;
    }
};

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
    ASSERT_TRUE(chat->blockCounts.count(reply->id()));
    EXPECT_EQ(chat->blockCounts[reply->id()].count, 4);
    ASSERT_TRUE(chat->blockCounts[reply->id()].slots);
    EXPECT_EQ(chat->blockCounts[reply->id()].slots->size(), 1u);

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

// The members of an open group stand in one box: the first row keeps the
// box's top corners, a middle row only its sides under a faint line, the
// last row its bottom corners; each takes the box's room above and under
// its title. An agent's own kind is a chip beside its title; a generic one
// is none.
TEST_F(TranscriptViewTest, AnOpenGroupsMembersStandInOneBoxAndAnAgentsKindIsAChip)
{
    const auto bash = [](const char *id, const char *what) {
        return ContentBlock::toolUse(id, "Bash", JSONValue::object({{"command", JSONValue("make")}, {"description", JSONValue(what)}}));
    };
    chat->setMessages({
        chatMessage(Role::User, {ContentBlock::text("Build and review")}),
        chatMessage(Role::Assistant,
                    {bash("1", "Build the parser"), ContentBlock::toolResult("1", "ok", false), bash("2", "Build the lexer"),
                     ContentBlock::toolResult("2", "ok", false), bash("3", "Build the tests"), ContentBlock::toolResult("3", "ok", false),
                     ContentBlock::text("Built."),
                     ContentBlock::toolUse("4", "Task", JSONValue::parse(R"({"description":"Review the parser","subagent_type":"code-reviewer"})")),
                     ContentBlock::toolResult("4", "fine", false),
                     ContentBlock::toolUse("5", "Task", JSONValue::parse(R"({"description":"Look around","subagent_type":"General-Purpose"})")),
                     ContentBlock::toolResult("5", "seen", false)}),
    });
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto find = [&](const std::string &line) -> std::optional<size_t> {
        const Rows rows = rowsOf(*canvas);
        for (size_t index = 0; index < rows.size(); ++index)
            if (rows[index].rfind(line, 0) == 0) return index;
        return std::nullopt;
    };
    // The agents' chips.
    const auto reviewer = find("closed Review the parser");
    const auto looker = find("closed Look around");
    ASSERT_TRUE(reviewer && looker) << ::testing::PrintToString(rowsOf(*canvas));
    EXPECT_EQ(std::get<CanvasRow::Header>(canvas->feed()[*reviewer].kind).chip, QStringLiteral("code reviewer"));
    EXPECT_EQ(std::get<CanvasRow::Header>(canvas->feed()[*looker].kind).chip, std::nullopt) << "a generic kind is no chip";

    // The group opens on a click on its header.
    const auto group = find("closed Ran 3 commands");
    ASSERT_TRUE(group) << ::testing::PrintToString(rowsOf(*canvas));
    const auto header = canvas->headerTitleBox(canvas->feed()[*group].key);
    ASSERT_TRUE(header);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, header->center().toPoint());
    ASSERT_TRUE(testing::runUntil([&] { return find("open Ran 3 commands").has_value(); }));
    const size_t open = *find("open Ran 3 commands");
    const auto &feed = canvas->feed();
    ASSERT_GT(feed.size(), open + 3);
    const auto box = [&](size_t index) { return std::get<CanvasRow::Header>(feed[index].kind).box; };
    EXPECT_EQ(box(open), std::nullopt);
    EXPECT_EQ(box(open + 1), GroupBoxPosition::First);
    EXPECT_EQ(box(open + 2), GroupBoxPosition::Middle);
    EXPECT_EQ(box(open + 3), GroupBoxPosition::Last);
    // The box's room: 12, 13 and 17 points more than a header's own line.
    const auto inner = [&](size_t index) { return feed[index].height - std::get<CanvasRow::Header>(feed[index].kind).gap; };
    EXPECT_EQ(inner(open + 1) - inner(open), 12);
    EXPECT_EQ(inner(open + 2) - inner(open), 13);
    EXPECT_EQ(inner(open + 3) - inner(open), 17);

    // By pixels.
    const QImage image = view->viewport()->grab().toImage();
    const QRgb background = image.pixel(1, 1);
    const auto ink = [&](int x, int y) { return image.pixel(x, y) != background; };
    const auto span = [&](size_t index) {
        const auto position = canvas->rowPosition(feed[index].key);
        const int top = int(std::lround(position->first + std::get<CanvasRow::Header>(feed[index].kind).gap));
        return std::pair{top, int(std::lround(position->first + position->second)) - 1};
    };
    const int left = int(canvas->textLeft());
    const int right = left + int(canvas->measure()) - 1;
    const auto [middleTop, middleBottom] = span(open + 2);
    // The box's left edge: the first ink on the middle row's middle line.
    int edge = -1;
    for (int x = left; x < left + 40 && edge < 0; ++x)
        if (ink(x, (middleTop + middleBottom) / 2)) edge = x;
    ASSERT_GT(edge, left) << "the box stands in from the column's edge";
    EXPECT_TRUE(ink(right, (middleTop + middleBottom) / 2)) << "its right side";
    const int across = (edge + right) / 2;
    const auto [firstTop, firstBottom] = span(open + 1);
    EXPECT_TRUE(ink(across, firstTop)) << "the first row's top edge";
    EXPECT_FALSE(ink(edge, firstTop)) << "its top left corner is rounded";
    EXPECT_FALSE(ink(right, firstTop)) << "its top right corner is rounded";
    EXPECT_FALSE(ink(across, firstBottom)) << "no edge under the first row";
    EXPECT_TRUE(ink(edge, firstBottom)) << "its sides run on down";
    EXPECT_TRUE(ink(across, middleTop)) << "a faint line across the box over a middle row";
    const auto [lastTop, lastBottom] = span(open + 3);
    EXPECT_TRUE(ink(across, lastBottom)) << "the last row's bottom edge";
    EXPECT_FALSE(ink(edge, lastBottom)) << "its bottom left corner is rounded";
    EXPECT_TRUE(ink(edge, lastTop + 2)) << "its sides";
    // What lies beside the box is left blank.
    EXPECT_FALSE(ink(edge - 3, (middleTop + middleBottom) / 2));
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

// A card's header in its pieces: an edit's counts of added lines in green
// and removed ones in red after the file, a failed tool's title in red, and
// a sub-agent without a description headed "Subagent".
TEST_F(TranscriptViewTest, HeadersDrawTheirCountsTheirFailureAndTheirSymbol)
{
    chat->setMessages({
        chatMessage(Role::User, {ContentBlock::text("Edit it")}),
        chatMessage(Role::Assistant,
                    {ContentBlock::toolUse("1", "Edit", JSONValue::parse(R"({"file_path":"/src/a.c","old_string":"x\ny","new_string":"z"})")),
                     ContentBlock::toolResult("1", "ok", false), ContentBlock::text("Then:"),
                     ContentBlock::toolUse("2", "Bash", JSONValue::parse(R"({"command":"make","description":"Build"})")),
                     ContentBlock::toolResult("2", "make: *** Error 2", true), ContentBlock::text("And:"),
                     ContentBlock::toolUse("3", "Task", JSONValue::parse(R"({"subagent_type":"claude"})")), ContentBlock::toolResult("3", "done", false)}),
    });
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto &feed = canvas->feed();
    const QImage image = view->viewport()->grab().toImage();
    // The pixels of a row that lean to a colour.
    const auto leaning = [&](size_t index, auto lean) {
        const auto position = canvas->rowPosition(feed[index].key);
        int count = 0;
        for (int y = int(position->first); y < int(position->first + position->second) && y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += lean(image.pixelColor(x, y)) ? 1 : 0;
        return count;
    };
    const auto green = [](const QColor &c) { return c.green() > c.red() + 40 && c.green() > c.blue() + 20; };
    const auto red = [](const QColor &c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; };
    std::optional<size_t> edit, failed, agent;
    for (size_t index = 0; index < feed.size(); ++index)
        if (const auto *header = std::get_if<CanvasRow::Header>(&feed[index].kind)) {
            if (header->countsAt >= 0) edit = index;
            if (header->failed) failed = index;
            if (header->symbol == "sparkles") agent = index;
        }
    ASSERT_TRUE(edit && failed && agent) << ::testing::PrintToString(rowsOf(*canvas));
    const auto &editHeader = std::get<CanvasRow::Header>(feed[*edit].kind);
    EXPECT_EQ(editHeader.text.mid(editHeader.countsAt), QStringLiteral("+1 −2"));
    EXPECT_GT(leaning(*edit, green), 4) << "the added count is green";
    EXPECT_GT(leaning(*edit, red), 4) << "the removed count is red";
    EXPECT_GT(leaning(*failed, red), 10) << "a failed tool's title is red";
    EXPECT_EQ(leaning(*agent, red), 0);
    EXPECT_EQ(std::get<CanvasRow::Header>(feed[*agent].kind).text, QStringLiteral("Subagent"));
    EXPECT_EQ(std::get<CanvasRow::Header>(feed[*agent].kind).chip, std::nullopt);

    // Opened, the failed call shows its output: what says why it failed.
    canvas->onHeaderClick(feed[*failed].key);
    const bool shown = std::any_of(canvas->feed().begin(), canvas->feed().end(), [](const CanvasRow &row) {
        const auto *code = std::get_if<CanvasRow::Code>(&row.kind);
        return code && code->text.contains(QStringLiteral("make: *** Error 2"));
    });
    EXPECT_TRUE(shown) << ::testing::PrintToString(rowsOf(*canvas));
}

// An open edit whose title wraps keeps its counts green and red, on
// whichever line they land.
TEST_F(TranscriptViewTest, AWrappedEditHeaderKeepsItsCountsInks)
{
    const std::string path = "/src/" + std::string(240, 'a') + ".c";
    chat->setMessages({
        chatMessage(Role::User, {ContentBlock::text("Edit it")}),
        chatMessage(Role::Assistant, {ContentBlock::toolUse("1", "Edit", JSONValue::parse(R"({"file_path":")" + path
                                                                                              + R"(","old_string":"x\ny","new_string":"z"})")),
                                      ContentBlock::toolResult("1", "ok", false)}),
    });
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto editRow = [&]() -> std::optional<size_t> {
        for (size_t index = 0; index < canvas->feed().size(); ++index)
            if (const auto *header = std::get_if<CanvasRow::Header>(&canvas->feed()[index].kind); header && header->countsAt >= 0) return index;
        return std::nullopt;
    };
    ASSERT_TRUE(editRow()) << ::testing::PrintToString(rowsOf(*canvas));
    canvas->onHeaderClick(canvas->feed()[*editRow()].key);
    ASSERT_TRUE(editRow());
    const CanvasRow &row = canvas->feed()[*editRow()];
    ASSERT_TRUE(std::get<CanvasRow::Header>(row.kind).expanded);
    const auto position = canvas->rowPosition(row.key);
    ASSERT_TRUE(position);
    const double oneLine = std::ceil(QFontMetricsF(systemFont(13)).lineSpacing()) + 8;
    ASSERT_GT(position->second, oneLine) << "the open title wraps";
    const QImage image = view->viewport()->grab().toImage();
    const auto leaning = [&](auto lean) {
        int count = 0;
        for (int y = std::max(0, int(position->first)); y < int(position->first + position->second) && y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += lean(image.pixelColor(x, y)) ? 1 : 0;
        return count;
    };
    EXPECT_GT(leaning([](const QColor &c) { return c.green() > c.red() + 40 && c.green() > c.blue() + 20; }), 4) << "the added count is green";
    EXPECT_GT(leaning([](const QColor &c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; }), 4) << "the removed count is red";
}

TEST_F(TranscriptViewTest, CardBodiesCodeWrapsAndFoldedBubbles)
{
    std::string longRequest;
    for (int i = 0; i < 30; ++i) longRequest += "Line " + std::to_string(i) + "\n";
    chat->setMessages({
        chatMessage(Role::User, {ContentBlock::text(longRequest)}),
        chatMessage(Role::Assistant, {ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make","description":"Build"})")),
                                      ContentBlock::toolResult("1", "built\n", false), ContentBlock::text("Done, see:\n\n```\nx\n```")}),
    });
    auto view = show();
    const Rows rows = rowsOf(*view->canvas());
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].rfind("bubble Line 0\u2028Line 1", 0), 0u) << "hard line breaks kept inside the bubble's paragraph";
    const CanvasRow &bubble = view->canvas()->feed()[0];
    EXPECT_TRUE(std::get<CanvasRow::Bubble>(bubble.kind).text.endsWith(QStringLiteral("\nShow 11 more lines")))
        << std::get<CanvasRow::Bubble>(bubble.kind).text.toStdString();
    EXPECT_TRUE(std::get<CanvasRow::Bubble>(bubble.kind).rich) << "the user's markdown, as the bubble's text sets it";
    EXPECT_EQ(rows[1], "closed Build");
    // Opening the tool card shows its output, truncated as the transcript draws it.
    ASSERT_TRUE(view->canvas()->onHeaderClick(view->rows()[1].key()));
    EXPECT_EQ(rowsOf(*view->canvas())[2], "code make");
    // Wrapping a code block is remembered under its key.
    const auto &reply = chat->messages()[1];
    CodeWrapState::set(codeWrapKey(reply->id(), 2), true);
    view->reloadNow();
    EXPECT_EQ(rowsOf(*view->canvas()).end()[-2], "wrapped x");
    // A click on the fold link unfolds the bubble, whose link then folds it again.
    const auto clickFoldLink = [&] {
        view->reloadNow();
        const CanvasRow &row = view->canvas()->feed()[0];
        const QString text = std::get<CanvasRow::Bubble>(row.kind).text;
        const auto link = view->canvas()->rangeRect(row.key, int(text.lastIndexOf(QStringLiteral("Show"))), 4);
        ASSERT_TRUE(link);
        QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, link->center().toPoint());
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        view->reloadNow();
    };
    clickFoldLink();
    const QString unfolded = std::get<CanvasRow::Bubble>(view->canvas()->feed()[0].kind).text;
    EXPECT_TRUE(unfolded.contains(QStringLiteral("Line 29"))) << unfolded.toStdString();
    EXPECT_TRUE(unfolded.endsWith(QStringLiteral("\nShow less"))) << unfolded.toStdString();
    clickFoldLink();
    EXPECT_TRUE(std::get<CanvasRow::Bubble>(view->canvas()->feed()[0].kind).text.endsWith(QStringLiteral("Show 11 more lines")));
}

// A running step's header, drawn by its own view, folds only from its
// chevron and title, as the canvas's own headers do: a press on the blank
// rest of the row folds nothing.
TEST_F(TranscriptViewTest, ARunningStepsHeaderFoldsOnlyFromItsTitle)
{
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Build it")}),
                       chatMessage(Role::Assistant, {ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make","description":"Build"})"))},
                                   true)});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto headerRow = [&]() -> std::optional<size_t> {
        for (size_t index = 0; index < canvas->feed().size(); ++index)
            if (const auto *block = std::get_if<CanvasRow::Block>(&canvas->feed()[index].kind); block && block->view->isDisclosureHeader())
                return index;
        return std::nullopt;
    };
    const auto index = headerRow();
    ASSERT_TRUE(index) << ::testing::PrintToString(rowsOf(*canvas));
    const CanvasRow row = canvas->feed()[*index];
    const auto &block = std::get<CanvasRow::Block>(row.kind);
    const std::string before = block.view->describe();
    ASSERT_EQ(before.rfind("closed ", 0), 0u) << before;
    const std::shared_ptr<AssistantBlockView> made = block.view;
    const auto title = block.view->disclosureTitleBox(canvas->measure() - block.indent);
    ASSERT_TRUE(title);
    EXPECT_LT(title->right(), canvas->measure() / 2) << "the title is short: the row's right half is blank";
    const auto top = canvas->rowPosition(row.key);
    ASSERT_TRUE(top);
    const double left = canvas->textLeft() + block.indent;
    const double y = top->first + block.gap + title->center().y();

    // The blank rest of the row.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPointF(left + canvas->measure() - 30, y).toPoint());
    view->reloadNow();
    ASSERT_GT(rowsOf(*canvas).size(), *index);
    EXPECT_EQ(rowsOf(*canvas)[*index], before);

    // The title.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPointF(left + title->center().x(), y).toPoint());
    ASSERT_TRUE(testing::runUntil([&] {
        const Rows now = rowsOf(*canvas);
        return now.size() > *index && now[*index] == "open Build";
    })) << ::testing::PrintToString(rowsOf(*canvas));
    // The view reads its card's state from the one store under its key:
    // even the view made before the click answers open.
    EXPECT_EQ(made->describe(), "open Build");
}

// A settled card's header on the canvas reads its title, then its
// subtitle after a blank; a call whose subtitle is empty reads its title
// alone, with no blank after it.
TEST_F(TranscriptViewTest, ACanvasHeaderWithAnEmptySubtitleHasNoTrailingBlank)
{
    struct Case {
        const char *name;
        const char *input;
        QString header;
    };
    const std::vector<Case> cases{
        {"a subtitle", R"({"query":"tree-sitter"})", QStringLiteral("Searched tree-sitter")},
        {"an empty one", R"({"query":""})", QStringLiteral("Searched")},
        {"none", R"({})", QStringLiteral("Searched")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::toolUse("1", "WebSearch", JSONValue::parse(test.input)),
                                                         ContentBlock::toolResult("1", "found it", false), ContentBlock::text("Next")})});
        auto view = show();
        const CanvasRow::Header *header = nullptr;
        for (const CanvasRow &row : view->canvas()->feed())
            if (const auto *found = std::get_if<CanvasRow::Header>(&row.kind)) header = found;
        ASSERT_TRUE(header) << ::testing::PrintToString(rowsOf(*view->canvas()));
        EXPECT_EQ(header->text.toStdString(), test.header.toStdString());
    }
}

// A transcript squeezed to no width (its pane dragged shut) measures
// nothing: its rows take the fallback heights, none is stored as the
// chat's column, and the first real width measures every row again.
TEST_F(TranscriptViewTest, AColumnWithoutWidthTakesTheFallbackHeightsUntilItHasOne)
{
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Fix the parser, please, it drops the last token of every line")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("Let me look at the parser.\n\nIt reads one token short.")})});
    // A held queue: its "Resume" row and a queued message's row.
    chat->setQueueHeld(true);
    chat->setQueued({PendingMessage{"a", "and the tests", {}, std::nullopt}});
    auto view = std::make_unique<TranscriptView>(chat, false);
    hosts.push_back(transcript_testing::hostTranscript(*view, chat));
    view->resize(1, 600);
    view->show();
    view->reloadNow();
    ASSERT_TRUE(view->widthless()) << view->viewport()->width();
    const auto &feed = view->canvas()->feed();
    ASSERT_GE(feed.size(), 5u) << ::testing::PrintToString(rowsOf(*view->canvas()));
    ASSERT_EQ(feed.size(), view->rows().size());
    const size_t rowCount = feed.size();
    std::set<TranscriptView::Row::Kind> kinds;
    for (size_t index = 0; index < feed.size(); ++index) {
        const auto kind = view->rows()[index].kind;
        kinds.insert(kind);
        const double fallback = kind == TranscriptView::Row::Kind::Status   ? TranscriptView::statusRowFallbackHeight
                                : kind == TranscriptView::Row::Kind::Queued ? TranscriptView::queuedRowFallbackHeight
                                : kind == TranscriptView::Row::Kind::Resume ? TranscriptView::resumeRowFallbackHeight
                                                                            : TranscriptView::blockRowFallbackHeight;
        EXPECT_EQ(feed[index].height, fallback) << feed[index].key;
    }
    EXPECT_EQ(kinds.size(), 4u) << "block, resume, queued and status rows";
    EXPECT_FALSE(chat->transcriptHeightColumn) << "fallbacks are not the chat's measured column";

    view->resize(800, 600);
    view->reloadNow();
    ASSERT_FALSE(view->widthless());
    const auto &measured = view->canvas()->feed();
    ASSERT_EQ(measured.size(), rowCount);
    EXPECT_NE(measured[0].height, TranscriptView::blockRowFallbackHeight);
    EXPECT_EQ(measured.back().height, view->statusTopPadding() + TranscriptView::statusStripHeight);
}

// A finished tool card without output opens onto a body that says so,
// where it used to open onto nothing.
TEST_F(TranscriptViewTest, AFinishedToolWithoutOutputOpensOntoNoOutput)
{
    for (const bool answered : {true, false}) {
        std::vector<ContentBlock> content{ContentBlock::toolUse("1", "Grep", JSONValue::parse(R"({"pattern":"needle"})"))};
        if (answered) content.push_back(ContentBlock::toolResult("1", "", false));
        chat->setMessages({chatMessage(Role::Assistant, std::move(content))});
        chat->hub().settings().transcriptMode = TranscriptMode::Verbose;
        auto view = show();
        const Rows rows = rowsOf(*view->canvas());
        ASSERT_GE(rows.size(), 2u) << answered;
        EXPECT_EQ(rows[0], "open Grep needle") << answered;
        EXPECT_EQ(rows[1], "code (no output)") << answered << ": " << ::testing::PrintToString(rows);
    }
}

// An open edit or read card shows its diff or its lines while the turn
// still runs, as it does after.
TEST_F(TranscriptViewTest, OpenEditAndReadCardsShowTheirBodiesWhileTheTurnRuns)
{
    for (const bool streaming : {true, false}) {
        chat->setMessages({chatMessage(
            Role::Assistant,
            {ContentBlock::toolUse("1", "Edit", JSONValue::parse(R"({"file_path":"/tmp/a.py","old_string":"a = 1","new_string":"a = 2"})")),
             ContentBlock::toolResult("1", "The file has been updated.", false),
             ContentBlock::toolUse("2", "Read", JSONValue::parse(R"({"file_path":"/tmp/b.py"})")),
             ContentBlock::toolResult("2", "     1\tprint(1)\n", false)},
            streaming)});
        chat->hub().settings().transcriptMode = TranscriptMode::Verbose;
        auto view = show();
        const Rows rows = rowsOf(*view->canvas());
        const auto after = [&](const std::string &header) -> std::string {
            for (size_t i = 0; i + 1 < rows.size(); ++i)
                if (rows[i].rfind("open ", 0) == 0 && rows[i].find(header) != std::string::npos) return rows[i + 1];
            return "no open " + header;
        };
        EXPECT_EQ(after("a.py"), "code \u2212 a = 1") << streaming << ": " << ::testing::PrintToString(rows);
        EXPECT_EQ(after("b.py"), "code print(1)") << streaming << ": " << ::testing::PrintToString(rows);
    }
}

// A card the reader opens while the reply still streams shows its output
// under its header at once, not only once the whole turn has ended; closed
// again, the output goes.
TEST_F(TranscriptViewTest, ACardOpenedWhileTheReplyStreamsShowsItsOutputAtOnce)
{
    for (const bool streaming : {true, false}) {
        SCOPED_TRACE(streaming ? "streaming" : "settled");
        DisclosureState::reset();
        chat->setMessages({chatMessage(Role::Assistant,
                                       {ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make","description":"Build"})")),
                                        ContentBlock::toolResult("1", "built all\n", false), ContentBlock::text("Next")},
                                       streaming)});
        auto view = show();
        TranscriptCanvasView *canvas = view->canvas();
        const std::string header = rowKeyWith(*canvas, "Build");
        // The code plate right under the header, and whether it holds the output.
        const auto outputUnderHeader = [&] {
            const auto &feed = canvas->feed();
            for (size_t i = 0; i + 1 < feed.size(); ++i)
                if (feed[i].key == header)
                    if (const auto *code = std::get_if<CanvasRow::Code>(&feed[i + 1].kind)) return code->text.contains(QStringLiteral("built all"));
            return false;
        };
        EXPECT_FALSE(outputUnderHeader()) << "shut at first";
        ASSERT_TRUE(canvas->onHeaderClick);
        ASSERT_TRUE(canvas->onHeaderClick(header));
        EXPECT_TRUE(outputUnderHeader()) << ::testing::PrintToString(rowsOf(*canvas));
        ASSERT_TRUE(canvas->onHeaderClick(header));
        EXPECT_FALSE(outputUnderHeader()) << ::testing::PrintToString(rowsOf(*canvas));
    }
}

// Every code plate keeps its room as its block asks: a fence 8 points
// beside its lines and 6 above and below them, lines touching; a tool's
// output the same plate, its lines a point apart; a read's rows a point
// apart, but not the wrapped lines of one row. The row is as tall as
// that, and its live cell too.
TEST_F(TranscriptViewTest, CodePlatesKeepTheirPaddingAndLineSpacing)
{
    chat->setMessages({chatMessage(Role::Assistant,
                                   {ContentBlock::text("Here:\n\n```python\nalpha = 1\nbeta = 2\ngamma = 3\n```"),
                                    ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make","description":"Build"})")),
                                    ContentBlock::toolResult("1", "one\ntwo\nthree", false), ContentBlock::text("Then:"),
                                    ContentBlock::toolUse("2", "Read", JSONValue::parse(R"({"file_path":"/tmp/b.py"})")),
                                    ContentBlock::toolResult("2", "     1\tx = 1\n     2\ty = 2\n     3\tz = 3", false)})});
    chat->hub().settings().transcriptMode = TranscriptMode::Verbose;
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const double spacing = QFontMetricsF(monospacedSystemFont(canvas->codeSize())).lineSpacing();
    struct Case {
        const char *name;
        QString first;
        double lineGap;
        double rowGap;
    };
    const std::vector<Case> cases{{"a fence", QStringLiteral("alpha = 1"), 0, 0}, {"a tool's output", QStringLiteral("three"), 1, 0},
                                  {"a read", QStringLiteral("x = 1"), 0, 1}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const CanvasRow *found = nullptr;
        for (const CanvasRow &row : canvas->feed())
            if (const auto *code = std::get_if<CanvasRow::Code>(&row.kind); code && code->text.contains(test.first)) found = &row;
        ASSERT_TRUE(found) << ::testing::PrintToString(rowsOf(*canvas));
        const auto &code = std::get<CanvasRow::Code>(found->kind);
        EXPECT_EQ(code.sidePadding, 8);
        EXPECT_EQ(code.endPadding, 6);
        EXPECT_EQ(code.lineGap, test.lineGap);
        EXPECT_EQ(code.rowGap, test.rowGap);
        const double lines = double(code.text.count(QLatin1Char('\n')) + 1);
        EXPECT_GE(lines, 3);
        // No gap after the last line.
        EXPECT_DOUBLE_EQ(found->height - code.gap, std::ceil(lines * spacing + (lines - 1) * (test.lineGap + test.rowGap)) + 12);
        EXPECT_DOUBLE_EQ(canvas->measuredHeight(found->key, found->kind, canvas->columnWidth()), found->height);
        // The second line starts a line and its gap under the first.
        const auto rects = canvas->codeTextRangeRects(found->key, code, int(code.text.indexOf(QLatin1Char('\n'))) + 1,
                                                      int(code.text.indexOf(QLatin1Char('\n'))) + 2);
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_DOUBLE_EQ(rects.front().top(), spacing + test.lineGap + test.rowGap);
        // Wrapped, a row too long for the plate goes on over lines of its
        // own: a tool's output keeps its gap between them, a read's rows
        // keep theirs only where a row ends.
        CanvasRow::Code wrapped = code;
        wrapped.scrolls = false;
        QString words;
        for (int i = 0; i < 80; ++i) words += QStringLiteral("word%1 ").arg(i);
        wrapped.text = words.trimmed() + QStringLiteral("\nlast");
        const std::string probe = found->key + ".wrapped";
        const auto wordRects = canvas->codeTextRangeRects(probe, wrapped, 0, int(words.trimmed().size()));
        ASSERT_GE(wordRects.size(), 3u) << "the row wraps";
        EXPECT_DOUBLE_EQ(wordRects[1].top(), spacing + test.lineGap) << "the row's own next line";
        const int lastAt = int(wrapped.text.indexOf(QStringLiteral("last")));
        const auto lastRects = canvas->codeTextRangeRects(probe, wrapped, lastAt, lastAt + 1);
        ASSERT_EQ(lastRects.size(), 1u);
        EXPECT_DOUBLE_EQ(lastRects.front().top(), double(wordRects.size()) * (spacing + test.lineGap) + test.rowGap) << "the next row";
    }
}

// Inside an open group, an opened edit shows its diff and an opened read
// its lines, numbered, one row per line of a file with CRLF endings; the
// diff's colours come from a worker and show once they land.
TEST_F(TranscriptViewTest, AnOpenGroupsEditAndReadOpenOntoTheirDiffAndLines)
{
    // One line of output far wider than the column: it wraps, all of it shown.
    std::string longLine;
    for (int word = 0; word < 60; ++word) longLine += "word" + std::to_string(word) + " ";
    longLine += "THE-END";
    chat->setMessages({chatMessage(
        Role::Assistant,
        {ContentBlock::toolUse("1", "Edit", JSONValue::parse(R"({"file_path":"/tmp/a.py","old_string":"a = 1","new_string":"a = 2"})")),
         ContentBlock::toolResult("1", "The file has been updated.", false),
         ContentBlock::toolUse("2", "Read", JSONValue::parse(R"({"file_path":"/tmp/b.py"})")),
         ContentBlock::toolResult("2", "     1\tfirst = 1\r\n     2\tsecond = 2\r\n", false),
         ContentBlock::toolUse("3", "Bash", JSONValue::object({{"command", JSONValue("yes")}, {"description", JSONValue("Say yes")}})),
         ContentBlock::toolResult("3", longLine, false), ContentBlock::text("Done.")})});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto keyOf = [&](const std::string &part) -> std::string {
        const Rows rows = rowsOf(*canvas);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(part) != std::string::npos) return canvas->feed()[i].key;
        ADD_FAILURE() << part << " in " << ::testing::PrintToString(rows);
        return {};
    };
    const auto viewOf = [&](const std::string &key) -> AssistantBlockView * {
        for (const CanvasRow &row : canvas->feed())
            if (row.key == key)
                if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind)) return block->view.get();
        return nullptr;
    };
    const std::string group = keyOf("closed ");
    ASSERT_TRUE(canvas->onHeaderClick(group));
    view->reloadNow();
    const std::string edit = keyOf("a.py"), read = keyOf("b.py");
    EXPECT_EQ(edit, group + ".0");
    EXPECT_EQ(read, group + ".1");
    const size_t runsBefore = CodeColouring::shared().runs();
    ASSERT_TRUE(canvas->onHeaderClick(edit));
    ASSERT_TRUE(canvas->onHeaderClick(read));
    view->reloadNow();
    ASSERT_TRUE(viewOf(edit) && viewOf(read)) << ::testing::PrintToString(rowsOf(*canvas));
    EXPECT_NE(viewOf(edit)->plainText().indexOf(QStringLiteral("+ a = 2")), -1) << viewOf(edit)->plainText().toStdString();
    EXPECT_TRUE(viewOf(read)->plainText().endsWith(QStringLiteral("first = 1\nsecond = 2"))) << viewOf(read)->plainText().toStdString();

    // Their menus: the read's lines without numbers and the text after the
    // edit to copy, and the file to open.
    const auto titles = [](AssistantBlockView *shown) {
        std::vector<std::string> out;
        for (const BlockMenuItem &item : shown->menuItems()) out.push_back(item.title.toStdString());
        return out;
    };
    EXPECT_EQ(titles(viewOf(edit)), (std::vector<std::string>{"Copy", "Open File", "Wrap Lines", "Copy Message"}));
    EXPECT_EQ(titles(viewOf(read)), (std::vector<std::string>{"Copy", "Open File", "Wrap Lines", "Copy Message"}));
    viewOf(read)->menuItems().front().action();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first = 1\nsecond = 2"));
    viewOf(edit)->menuItems().front().action();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a = 2"));

    // A drag over the read's lines selects them, without their numbers.
    {
        const auto position = canvas->rowPosition(read);
        ASSERT_TRUE(position);
        const double header = std::ceil(QFontMetricsF(systemFont(canvas->bodySize())).height()) + 6;
        const double line = std::ceil(QFontMetricsF(monospacedSystemFont(canvas->bodySize() - 2)).lineSpacing());
        const double first = position->first + header + 4 + 8 + line / 2;
        const QPoint from(int(canvas->textLeft()) + 26, int(first));
        const QPoint to(int(canvas->textLeft() + canvas->measure()) - 30, int(first + line));
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
        ASSERT_TRUE(canvas->selectedText());
        EXPECT_EQ(*canvas->selectedText(), QStringLiteral("first = 1\nsecond = 2"));
    }

    const std::string yes = keyOf("Say yes");
    ASSERT_TRUE(canvas->onHeaderClick(yes));
    view->reloadNow();
    ASSERT_TRUE(viewOf(yes));
    EXPECT_TRUE(viewOf(yes)->plainText().endsWith(QStringLiteral("THE-END")));
    const double codeLine = std::ceil(QFontMetricsF(monospacedSystemFont(canvas->bodySize() - 2)).lineSpacing());
    // Unwrapped at first, as a code block is: one line that scrolls sideways.
    const double oneLine = canvas->rowPosition(yes)->second;
    // The command, a blank line and the output: three lines under the header.
    const double header = std::ceil(QFontMetricsF(systemFont(canvas->bodySize())).height()) + 6;
    EXPECT_LT(oneLine, header + 4 * codeLine + 40) << "the long line stays one line";
    const auto wrapEntry = [&](AssistantBlockView *shown) -> std::optional<BlockMenuItem> {
        for (const BlockMenuItem &item : shown->menuItems())
            if (item.title == QStringLiteral("Wrap Lines")) return item;
        return std::nullopt;
    };
    ASSERT_TRUE(wrapEntry(viewOf(yes)));
    EXPECT_EQ(wrapEntry(viewOf(yes))->kind, BlockMenuItem::Kind::Toggle);
    EXPECT_FALSE(wrapEntry(viewOf(yes))->checked);
    EXPECT_EQ(titles(viewOf(yes)).back(), "Wrap Lines") << "the last entry of a tool's menu";
    {
        // A sideways wheel over the body moves its text; over the header, nothing moves.
        const auto position = canvas->rowPosition(yes);
        // The diff's colours land first, so only the wheel changes what shows.
        view->viewport()->grab();
        CodeColouring::shared().waitForIdle();
        QCoreApplication::processEvents();
        const QImage before = view->viewport()->grab().toImage();
        const auto wheelAt = [&](double y) {
            const QPointF at(canvas->textLeft() + 200, y);
            QWheelEvent event(at, canvas->mapToGlobal(at), QPoint(-60, 0), QPoint(-240, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(canvas, &event);
            QCoreApplication::processEvents();
        };
        wheelAt(position->first + 14);
        EXPECT_EQ(view->viewport()->grab().toImage(), before) << "the header does not scroll";
        wheelAt(position->first + position->second - 16);
        const QImage after = view->viewport()->grab().toImage();
        int changed = 0;
        for (int y = int(position->first); y < int(position->first + position->second); ++y)
            for (int x = int(canvas->textLeft()); x < int(canvas->textLeft() + canvas->measure()); ++x) changed += before.pixel(x, y) != after.pixel(x, y);
        EXPECT_GT(changed, 50) << "the output moved sideways";
        for (int x = 0; x < before.width(); ++x)
            ASSERT_EQ(before.pixel(x, int(position->first) + 2), after.pixel(x, int(position->first) + 2)) << "the header stays, at " << x;
        // Its views built again (dark, then light again), the output keeps its place.
        view->setDark(true);
        view->reloadNow();
        view->setDark(false);
        view->reloadNow();
        view->viewport()->grab();
        CodeColouring::shared().waitForIdle();
        QCoreApplication::processEvents();
        const QImage again = view->viewport()->grab().toImage();
        EXPECT_EQ(again.copy(0, int(position->first), again.width(), int(position->second)),
                  after.copy(0, int(position->first), after.width(), int(position->second)));
    }
    // "Wrap Lines" wraps it over as many lines as it needs, the row's height following.
    wrapEntry(viewOf(yes))->action();
    ASSERT_TRUE(viewOf(yes));
    EXPECT_TRUE(wrapEntry(viewOf(yes))->checked);
    EXPECT_GT(canvas->rowPosition(yes)->second, 9 * codeLine) << "the long line wraps over several lines";
    EXPECT_GE(canvas->rowPosition(yes)->second, oneLine + 3 * codeLine);
    EXPECT_EQ(viewOf(yes)->sidewaysRoom(QPointF(0, 1000)), 0) << "wrapped, nothing scrolls";
    // The choice holds across reloads and in a new view of the chat, as a code block's does.
    const double wrappedHeight = canvas->rowPosition(yes)->second;
    view->reloadNow();
    EXPECT_EQ(canvas->rowPosition(yes)->second, wrappedHeight);
    {
        auto again = show();
        ASSERT_TRUE(again->canvas()->rowPosition(yes));
        EXPECT_EQ(again->canvas()->rowPosition(yes)->second, wrappedHeight);
    }

    // The diff's added line over its green wash, once the worker's colours land.
    view->viewport()->grab();
    CodeColouring::shared().waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_GT(CodeColouring::shared().runs(), runsBefore) << "coloured on a worker";
    const QImage image = view->viewport()->grab().toImage();
    const auto position = canvas->rowPosition(edit);
    ASSERT_TRUE(position);
    int green = 0, mostInARow = 0, washLeft = 0, washRight = -1;
    for (int y = int(position->first); y < int(position->first + position->second); ++y) {
        int inRow = 0, left = image.width(), right = -1;
        for (int x = int(canvas->textLeft()); x < int(canvas->textLeft() + canvas->measure()); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (!(c.green() > c.red() + 12 && c.green() > c.blue() + 6)) continue;
            ++inRow;
            left = std::min(left, x);
            right = std::max(right, x);
        }
        green += inRow;
        // The wash's rows are the greenest (the header's count is green ink, not a band).
        if (inRow > mostInARow) std::tie(mostInARow, washLeft, washRight) = std::tuple(inRow, left, right);
    }
    EXPECT_GT(green, 200) << "the added line's wash";
    // Unwrapped, the wash runs along the line's text and its 6 points on each side.
    const double added = QFontMetricsF(monospacedSystemFont(canvas->codeSize())).horizontalAdvance(QStringLiteral("+ a = 2"));
    EXPECT_NEAR(washRight - washLeft + 1, added + 12, 2.5);
}

// An open member's title too long for its line wraps over as many lines
// as it needs, as an open card's header on the canvas does: the row grows
// by its lines, they all show, and a click on a later line closes it.
TEST_F(TranscriptViewTest, AnOpenMembersLongTitleWrapsAsAnOpenHeaderDoes)
{
    std::string description = "Count";
    for (int word = 0; word < 40; ++word) description += " lines" + std::to_string(word);
    description += " LASTWORD";
    const auto bash = [](const char *id, const std::string &what) {
        return ContentBlock::toolUse(id, "Bash", JSONValue::object({{"command", JSONValue("wc -l")}, {"description", JSONValue(what)}}));
    };
    chat->setMessages({chatMessage(Role::Assistant, {bash("1", description), ContentBlock::toolResult("1", "42", false), bash("2", "Short one"),
                                                     ContentBlock::toolResult("2", "7", false), ContentBlock::text("Done.")})});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto keyOf = [&](const std::string &part) -> std::string {
        const Rows rows = rowsOf(*canvas);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(part) != std::string::npos) return canvas->feed()[i].key;
        ADD_FAILURE() << part << " in " << ::testing::PrintToString(rows);
        return {};
    };
    ASSERT_TRUE(canvas->onHeaderClick(keyOf("closed ")));
    view->reloadNow();
    const std::string longKey = keyOf("lines0"), shortKey = keyOf("Short one");
    ASSERT_TRUE(canvas->onHeaderClick(longKey));
    ASSERT_TRUE(canvas->onHeaderClick(shortKey));
    view->reloadNow();
    const auto viewOf = [&](const std::string &key) -> AssistantBlockView * {
        for (const CanvasRow &row : canvas->feed())
            if (row.key == key)
                if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind)) return block->view.get();
        return nullptr;
    };
    ASSERT_TRUE(viewOf(longKey) && viewOf(shortKey)) << ::testing::PrintToString(rowsOf(*canvas));
    const double line = std::ceil(QFontMetricsF(systemFont(canvas->bodySize())).lineSpacing());
    const double width = canvas->measure();
    const auto titleBox = viewOf(longKey)->disclosureTitleBox(width);
    const auto shortBox = viewOf(shortKey)->disclosureTitleBox(width);
    ASSERT_TRUE(titleBox && shortBox);
    EXPECT_GE(titleBox->height(), shortBox->height() + line) << "two lines or more";
    // The row grows by the title's lines: the long member stands taller than
    // the short one by as much as its title, their one-line bodies alike,
    // but for their places in the box: the first 3 more above, the last 8
    // more below, where the box closes.
    const double longRow = canvas->rowPosition(longKey)->second, shortRow = canvas->rowPosition(shortKey)->second;
    EXPECT_EQ(longRow - shortRow, titleBox->height() - shortBox->height() + 3 - 8) << longRow << " " << shortRow;

    // Ink on the title's second line, inside the box.
    const QImage image = view->viewport()->grab().toImage();
    const QPoint origin = canvas->mapTo(view->viewport(), QPoint(0, 0));
    const auto position = canvas->rowPosition(longKey);
    const int secondTop = origin.y() + int(position->first) + 10 + int(line) + 4;
    int ink = 0;
    for (int y = secondTop; y < secondTop + int(line) - 4; ++y)
        for (int x = origin.x() + int(canvas->textLeft()) + 40; x < origin.x() + int(canvas->textLeft() + width) - 20; ++x)
            ink += image.pixelColor(x, y).lightness() < 160;
    EXPECT_GT(ink, 40) << "the title goes on on a second line";

    // A click on the second line is a click on the title: the member closes.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(int(canvas->textLeft()) + 60, int(position->first) + 10 + int(line * 1.5) + 3));
    view->reloadNow();
    EXPECT_FALSE(viewOf(longKey) && viewOf(longKey)->describe().rfind("open ", 0) == 0) << ::testing::PrintToString(rowsOf(*canvas));
}

// An open member whose title wraps keeps its counts green and red, as the
// canvas's open header does: the title's ink stops where they start.
TEST_F(TranscriptViewTest, AnOpenMembersWrappedTitleKeepsItsCountsInks)
{
    const std::string path = "/src/" + std::string(240, 'a') + ".c";
    chat->setMessages({chatMessage(
        Role::Assistant,
        {ContentBlock::toolUse("1", "Bash", JSONValue::object({{"command", JSONValue("wc -l")}, {"description", JSONValue("Count")}})),
         ContentBlock::toolResult("1", "42", false),
         ContentBlock::toolUse("2", "Edit", JSONValue::parse(R"({"file_path":")" + path + R"(","old_string":"x\ny","new_string":"z"})")),
         ContentBlock::toolResult("2", "ok", false), ContentBlock::text("Done.")})});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto keyOf = [&](const std::string &part) -> std::string {
        const Rows rows = rowsOf(*canvas);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(part) != std::string::npos) return canvas->feed()[i].key;
        ADD_FAILURE() << part << " in " << ::testing::PrintToString(rows);
        return {};
    };
    ASSERT_TRUE(canvas->onHeaderClick(keyOf("closed ")));
    view->reloadNow();
    const std::string editKey = keyOf("aaaa");
    ASSERT_TRUE(canvas->onHeaderClick(editKey));
    view->reloadNow();
    const AssistantBlockView *member = nullptr;
    for (const CanvasRow &row : canvas->feed())
        if (row.key == editKey)
            if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind)) member = block->view.get();
    ASSERT_TRUE(member) << ::testing::PrintToString(rowsOf(*canvas));
    ASSERT_EQ(member->describe().rfind("open ", 0), 0u) << member->describe();
    const double line = std::ceil(QFontMetricsF(systemFont(canvas->bodySize())).lineSpacing());
    const auto titleBox = member->disclosureTitleBox(canvas->measure());
    ASSERT_TRUE(titleBox);
    ASSERT_GE(titleBox->height(), 2 * line) << "the open title wraps";
    // Only the title's band: the diff under it has green and red of its own.
    const QImage image = view->viewport()->grab().toImage();
    const QPoint origin = canvas->mapTo(view->viewport(), QPoint(0, 0));
    const auto position = canvas->rowPosition(editKey);
    ASSERT_TRUE(position);
    const int top = origin.y() + int(position->first), bottom = top + 10 + int(titleBox->height());
    const auto leaning = [&](auto lean) {
        int count = 0;
        for (int y = std::max(0, top); y < bottom && y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += lean(image.pixelColor(x, y)) ? 1 : 0;
        return count;
    };
    EXPECT_GT(leaning([](const QColor &c) { return c.green() > c.red() + 40 && c.green() > c.blue() + 20; }), 4) << "the added count is green";
    EXPECT_GT(leaning([](const QColor &c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; }), 4) << "the removed count is red";
}

// A call opened inside an open group while it still runs says so, then
// shows its output as soon as it comes, in the same row.
TEST_F(TranscriptViewTest, AnOpenMemberStillRunningShowsRunningThenItsOutput)
{
    const auto grep = [](const char *id, const char *pattern) {
        return ContentBlock::toolUse(id, "Grep", JSONValue::object({{"pattern", JSONValue(pattern)}}));
    };
    auto reply = chatMessage(Role::Assistant, {grep("1", "alphaneedle"), ContentBlock::toolResult("1", "ok", false), grep("2", "betaneedle")}, true);
    chat->setMessages({reply});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto keyOf = [&](const std::string &part) -> std::string {
        const Rows rows = rowsOf(*canvas);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(part) != std::string::npos) return canvas->feed()[i].key;
        ADD_FAILURE() << part << " in " << ::testing::PrintToString(rows);
        return {};
    };
    const auto textOf = [&](const std::string &key) -> std::string {
        for (const CanvasRow &row : canvas->feed())
            if (row.key == key)
                if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind)) return block->view->plainText().toStdString();
        return "no view";
    };
    const std::string group = keyOf("closed ");
    ASSERT_TRUE(canvas->onHeaderClick(group));
    view->reloadNow();
    const std::string lexer = group + ".1";
    ASSERT_TRUE(canvas->onHeaderClick(lexer));
    view->reloadNow();
    EXPECT_NE(textOf(lexer).find("Running\u2026"), std::string::npos) << textOf(lexer) << " in " << ::testing::PrintToString(rowsOf(*canvas));

    std::vector<ContentBlock> content = reply->content();
    content.push_back(ContentBlock::toolResult("2", "lexer built", false));
    reply->setContent(std::move(content));
    ASSERT_TRUE(testing::runUntil([&] {
        view->reloadNow();
        return textOf(lexer).find("lexer built") != std::string::npos;
    }));
    EXPECT_EQ(textOf(lexer).find("Running\u2026"), std::string::npos) << textOf(lexer);
}

// An open sub-agent card shows what the agent reported, as prose; without
// a report it says why: still running, or nothing came.
TEST_F(TranscriptViewTest, AnOpenSubAgentCardShowsItsReport)
{
    struct Case {
        std::optional<std::string> result;
        bool streaming;
        std::string body;
    };
    for (const Case &c : {Case{"Looks **fine**.", false, "report Looks fine."}, Case{std::nullopt, true, "prose Running\u2026"},
                          Case{"", false, "prose (no output)"}}) {
        std::vector<ContentBlock> content{
            ContentBlock::toolUse("1", "Task", JSONValue::parse(R"({"description":"Review the parser","subagent_type":"code-reviewer"})"))};
        if (c.result) content.push_back(ContentBlock::toolResult("1", *c.result, false));
        chat->setMessages({chatMessage(Role::Assistant, std::move(content), c.streaming)});
        chat->hub().settings().transcriptMode = TranscriptMode::Verbose;
        auto view = show();
        const Rows rows = rowsOf(*view->canvas());
        ASSERT_GE(rows.size(), 2u) << c.body << ": " << ::testing::PrintToString(rows);
        EXPECT_EQ(rows[0].rfind("open Review the parser", 0), 0u) << rows[0];
        EXPECT_EQ(rows[1], c.body) << ::testing::PrintToString(rows);
        if (c.result && !c.result->empty()) {
            // The report is markdown prose, its view's own: its run, under
            // its run key, sets its strong words bold.
            ASSERT_TRUE(std::holds_alternative<CanvasRow::Block>(view->canvas()->feed()[1].kind));
            const double size = view->canvas()->bodySize();
            const auto rich = MarkdownRenderCache::shared().rendered(
                ProseRun::runKey(markdownCacheKey(0, *c.result, ""), size, size * 0.32, *view->blocks().openActions(), false));
            ASSERT_TRUE(rich);
            const qsizetype fine = rich->text().indexOf(QStringLiteral("fine"));
            ASSERT_GE(fine, 0);
            ASSERT_TRUE(rich->attributesAt(fine).font);
            EXPECT_GE(rich->attributesAt(fine).font->weight(), QFont::DemiBold);
            continue;
        }
        const auto *prose = std::get_if<CanvasRow::Prose>(&view->canvas()->feed()[1].kind);
        ASSERT_TRUE(prose && prose->rich);
        const TextAttributes first = prose->rich->attributesAt(0);
        {
            // The words standing for a report are faint, at the body size.
            ASSERT_TRUE(first.font);
            EXPECT_EQ(textSize(*first.font), view->canvas()->bodySize() - 2);
            EXPECT_EQ(first.foreground.resolve(false), transcriptSecondaryColor()->resolve(false));
        }
    }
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

TEST_F(TranscriptViewTest, UnwrappedCodeScrollsSidewaysUnderASidewaysSwipeOnly)
{
    std::string prose;
    for (int i = 0; i < 60; ++i) prose += "Line " + std::to_string(i) + " of the reply.\n\n";
    const std::string longLine = "x = [" + std::string(400, '1') + "]";
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text(prose + "Here:\n\n```python\n" + longLine + "\nshort\n```")})});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto codeRow = [&]() -> size_t {
        const Rows rows = rowsOf(*canvas);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind("code x = [", 0) == 0 || rows[i].rfind("wrapped x = [", 0) == 0) return i;
        ADD_FAILURE() << ::testing::PrintToString(rows);
        return 0;
    };
    ASSERT_EQ(rowsOf(*canvas)[codeRow()].rfind("code x = [", 0), 0u);
    const std::string key = canvas->feed()[codeRow()].key;
    const auto wheel = [&](QPoint pixels, Qt::ScrollPhase phase) {
        // Over the code row, wherever the transcript has scrolled it.
        const auto position = canvas->rowPosition(key);
        ASSERT_TRUE(position);
        const QPointF onCode(200, position->first + position->second / 2);
        QWheelEvent event(onCode, canvas->mapToGlobal(onCode), pixels, pixels * 4, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(canvas, &event);
    };
    // A mouse wheel's sideways click scrolls the code; a downward one the transcript.
    wheel(QPoint(-30, 0), Qt::NoScrollPhase);
    EXPECT_EQ(canvas->codeScrollOffset(key), 30);
    const int before = view->verticalScrollBar()->value();
    wheel(QPoint(-4, 40), Qt::NoScrollPhase);
    EXPECT_EQ(canvas->codeScrollOffset(key), 30) << "a mostly vertical click leaves the code";
    EXPECT_LT(view->verticalScrollBar()->value(), before) << "and scrolls the transcript";
    // A trackpad gesture: undecided for its first 2 points, then sideways for good.
    wheel(QPoint(-1, 0), Qt::ScrollBegin);
    wheel(QPoint(-1, 0), Qt::ScrollUpdate);
    EXPECT_EQ(canvas->codeScrollOffset(key), 30) << "held back";
    wheel(QPoint(-2, 0), Qt::ScrollUpdate);
    EXPECT_EQ(canvas->codeScrollOffset(key), 34) << "the held events delivered";
    const int during = view->verticalScrollBar()->value();
    wheel(QPoint(-2, 20), Qt::ScrollUpdate);
    EXPECT_EQ(view->verticalScrollBar()->value(), during) << "a locked sideways gesture never scrolls the transcript";
    wheel(QPoint(0, 0), Qt::ScrollEnd);
    // Never past either end of the line.
    wheel(QPoint(100000, 0), Qt::NoScrollPhase);
    EXPECT_EQ(canvas->codeScrollOffset(key), 0);
    wheel(QPoint(-100000, 0), Qt::NoScrollPhase);
    const double end = canvas->codeScrollOffset(key);
    EXPECT_GT(end, 1000);
    wheel(QPoint(-50, 0), Qt::NoScrollPhase);
    EXPECT_EQ(canvas->codeScrollOffset(key), end);
    // The transcript keeps where the code was left across a new column
    // width (its lines never wrap, so the offset still names the same place).
    view->resize(700, 600);
    view->reloadNow();
    EXPECT_EQ(canvas->codeScrollOffset(key), end);
    ASSERT_TRUE(view->codeScrollOffsets().count(key));
    // Wrapped code does not scroll sideways.
    CodeWrapState::set(codeWrapKey(chat->messages()[0]->id(), 1), true);
    view->reloadNow();
    EXPECT_EQ(rowsOf(*canvas)[codeRow()].rfind("wrapped ", 0), 0u);
}

// Wrapped code is drawn as the code it is: in its syntax colours, line by
// line as the layout broke it, as tall as those lines, in both appearances.
TEST_F(TranscriptViewTest, WrappedCodeKeepsItsColours)
{
    const std::string longLine = "value = compute('" + std::string(240, 'a') + "')";
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```python\ndef f():\n    return " + longLine + "\n```")})});
    CodeWrapState::set(codeWrapKey(chat->messages()[0]->id(), 1), true);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto view = show(dark);
        TranscriptCanvasView *canvas = view->canvas();
        std::string key;
        for (const CanvasRow &row : canvas->feed())
            if (const auto *code = std::get_if<CanvasRow::Code>(&row.kind); code && !code->scrolls) key = row.key;
        ASSERT_FALSE(key.empty()) << ::testing::PrintToString(rowsOf(*canvas));
        ASSERT_TRUE(testing::runUntil([&] {
            CodeColouring::shared().waitForIdle();
            QApplication::processEvents();
            const auto *code = std::get_if<CanvasRow::Code>(&canvas->feed()[*canvas->rowIndexOf(key)].kind);
            return code && code->colours && code->colours->current();
        }));
        const CanvasRow &row = canvas->feed()[*canvas->rowIndexOf(key)];
        const auto &code = std::get<CanvasRow::Code>(row.kind);
        // The long line wraps: more lines than the code's two, each a line's spacing tall.
        const double spacing = QFontMetricsF(monospacedSystemFont(canvas->codeSize())).lineSpacing();
        const double lines = (row.height - code.gap - 2 * code.endPadding) / spacing;
        EXPECT_GT(lines, 2.5);
        EXPECT_NEAR(lines, std::round(lines), 1.0 / spacing) << "whole lines";
        const auto position = canvas->rowPosition(key);
        const QImage image = canvas->grab(QRect(int(canvas->textLeft()), int(position->first), int(canvas->measure()), int(position->second)))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.hsvSaturation() > 90 && pixel.value() > 60) ++coloured;
            }
        EXPECT_GT(coloured, 30) << "the keywords and the string in their colours";
    }
}

// Code not coloured (a fence without a language) keeps a glyph the code
// font lacks to the grid, as coloured code does: the characters after it
// stand where they will when colours land.
TEST_F(TranscriptViewTest, PlainCodeKeepsAFallbackGlyphToTheGrid)
{
    const QString line = QStringLiteral("x\U0001F970\U0001F970\U0001F970yz");
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```\n" + line.toStdString() + "\n```")})});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const CanvasRow *found = nullptr;
    for (const CanvasRow &row : canvas->feed())
        if (std::holds_alternative<CanvasRow::Code>(row.kind)) found = &row;
    ASSERT_TRUE(found);
    const auto &code = std::get<CanvasRow::Code>(found->kind);
    ASSERT_FALSE(code.colours) << "a fence without a language is never coloured";
    const auto position = canvas->rowPosition(found->key);
    const QRect rect(int(canvas->textLeft()), int(position->first), int(canvas->measure()), int(position->second));
    const QImage drawn = canvas->grab(rect).toImage().convertToFormat(QImage::Format_ARGB32);
    // The same row with its text drawn as the grid keeps it, over the bare plate.
    QImage expected = drawn.copy();
    const QRect text(int(code.indent + 4), int(code.gap + 3), int(rect.width() - code.indent - 8), int(position->second - code.gap - 6));
    const QColor plate = drawn.pixelColor(text.left(), text.center().y());
    {
        QPainter painter(&expected);
        painter.fillRect(text, plate);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = monospacedSystemFont(canvas->codeSize());
        const QFontMetricsF metrics(font);
        paintColouredCodeLines(painter, snippetPlainText(code.text, false, canvas->codeSize()), font,
                               CodeLineGrid{.starts = {0}, .lineHeight = metrics.lineSpacing(), .ascent = metrics.ascent()}, QPointF(code.indent + 8, code.gap + 6),
                               QRectF(expected.rect()), 0, 0, false);
    }
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb a = drawn.pixel(x, y), b = expected.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 90) ++differing;
        }
    EXPECT_LE(differing, 6);
}

// A fence still streaming scrolls sideways, or wraps, as the reader chose
// for that block: the choice it keeps once the fence closes.
TEST_F(TranscriptViewTest, AStreamingFenceKeepsItsBlocksWrapChoice)
{
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Intro:\n\n```\nlet value = 1\n")}, true)});
    auto view = show();
    const auto codeRow = [&]() -> std::optional<size_t> {
        const Rows rows = rowsOf(*view->canvas());
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find("let value = 1") != std::string::npos) return i;
        return std::nullopt;
    };
    ASSERT_TRUE(codeRow()) << ::testing::PrintToString(rowsOf(*view->canvas()));
    EXPECT_EQ(rowsOf(*view->canvas())[*codeRow()].rfind("code ", 0), 0u) << "scrolls sideways at first";
    const auto parsed = parseBlockRowKey(view->canvas()->feed()[*codeRow()].key);
    ASSERT_TRUE(parsed);
    CodeWrapState::set(codeWrapKey(chat->messages()[0]->id(), parsed->index), true);
    view->reloadNow();
    ASSERT_TRUE(codeRow());
    EXPECT_EQ(rowsOf(*view->canvas())[*codeRow()].rfind("wrapped ", 0), 0u) << ::testing::PrintToString(rowsOf(*view->canvas()));
}

namespace {

// The bytes of a PNG filled with one colour, and their base64 text.
QByteArray pngBytes(QColor colour, QSize size = QSize(80, 80)) { return tamb::testing::solidPngBytes(colour, size, QImage::Format_RGB32); }

std::string pngOf(QColor colour, QSize size = QSize(80, 80)) { return pngBytes(colour, size).toBase64().toStdString(); }

} // namespace

TEST_F(TranscriptViewTest, ImagesShowTheirPixelsAndDragOutAsFiles)
{
    const auto png = [](QColor colour, QSize size) { return pngBytes(colour, size); };
    const std::string folder = testing::makeTemporaryFolder("transcript-images");
    const std::string inlinePath = folder + "/inline.png";
    {
        QFile file(QString::fromStdString(inlinePath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(QColor(20, 200, 20), QSize(120, 60)));
    }
    chat->setMessages({
        chatMessage(Role::User, {ContentBlock::text("Look at this"), ContentBlock::image("image/png", png(QColor(220, 20, 20), QSize(80, 80)).toBase64().toStdString())}),
        chatMessage(Role::Assistant, {ContentBlock::text("Here it is:\n\n![inline](" + inlinePath + ")\n\nDone.")}),
    });
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto countPixels = [&](const std::function<bool(QColor)> &test) {
        const QImage image = canvas->grab().toImage();
        int found = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) found += test(image.pixelColor(x, y));
        return found;
    };
    const auto red = [](QColor c) { return c.red() > 180 && c.green() < 60 && c.blue() < 60; };
    const auto green = [](QColor c) { return c.green() > 160 && c.red() < 60 && c.blue() < 60; };
    // Decoding runs off the main thread; the canvas paints again once it lands.
    canvas->grab();
    EXPECT_TRUE(testing::runUntil([&] { return countPixels(red) > 40 * 40 && countPixels(green) > 100 * 50; }, std::chrono::seconds(10)))
        << "the bubble's image tile and the reply's inline image, drawn";
    // A press on the inline image finds it; moving drags it out (offscreen
    // the drag ends at once) as a file in the private runtime folder.
    const QImage image = canvas->grab().toImage();
    // 10 points inside the first pixel of a colour, in reading order.
    const auto insideFirst = [&](const std::function<bool(QColor)> &test) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (test(image.pixelColor(x, y))) return QPoint(x + 10, y + 10);
        return QPoint();
    };
    const QPoint onGreen = insideFirst(green);
    ASSERT_FALSE(onGreen.isNull());
    const auto found = canvas->imageAtPoint(onGreen);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), QSize(120, 60));
    std::vector<std::pair<QSizeF, QRectF>> started;
    AssistantImageDragSource::setStartObserver(
        [&](const QMimeData &, const QPixmap &picture, const QRectF &frame, Qt::DropActions operation) {
            EXPECT_EQ(operation, Qt::DropActions(Qt::CopyAction)) << "a picture leaves as a copy";
            started.emplace_back(picture.deviceIndependentSize(), frame);
        });
    struct Reset {
        ~Reset() { AssistantImageDragSource::setStartObserver(nullptr); }
    } reset;
    QTest::mousePress(canvas, Qt::LeftButton, {}, onGreen);
    EXPECT_TRUE(canvas->selectionDragging()) << "the press leaves a caret, as on text";
    QMouseEvent move(QEvent::MouseMove, QPointF(onGreen + QPoint(30, 0)), canvas->mapToGlobal(QPointF(onGreen + QPoint(30, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    EXPECT_FALSE(canvas->selectionDragging()) << "the picture's drag takes the release: the caret's drag ends as it starts";
    // The drag's picture is the image over the rectangle it is shown in.
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].second.contains(QPointF(onGreen)));
    EXPECT_NEAR(started[0].second.width(), 120, 1);
    EXPECT_NEAR(started[0].second.height(), 60, 1);
    EXPECT_NEAR(started[0].first.width(), started[0].second.width(), 1);
    EXPECT_NEAR(started[0].first.height(), started[0].second.height(), 1);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, onGreen + QPoint(30, 0));
    const auto file = assistantImageDragFile(found->bytes());
    ASSERT_TRUE(file);
    struct stat info {};
    ASSERT_EQ(::stat(file->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(canvas->hasSelectedRange()) << "a press on an image selects nothing";

    // A click that does not move opens the image preview: on the inline
    // image, the reply's images at that one; on the bubble's picture, the
    // bubble's pictures at that one.
    ImagePreviewController &preview = ImagePreviewController::shared();
    preview.show({}, 0);
    // The window opens once the pictures are decoded, off the main thread.
    const auto previewOf = [&](QPoint point, bool opens = true) {
        if (preview.window()) preview.window()->hide();
        QTest::mouseClick(canvas, Qt::LeftButton, {}, point);
        QApplication::processEvents();
        if (opens) testing::runUntil([&] { return preview.window() && preview.window()->isVisible(); });
        return preview.window() && preview.window()->isVisible() ? preview.items() : std::vector<ImagePreviewController::Item>();
    };
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    auto shown = previewOf(onGreen);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().image.size(), QSize(120, 60));
    EXPECT_EQ(shown.front().image.pixelColor(60, 30), QColor(20, 200, 20));
    const QPoint onRed = insideFirst(red);
    ASSERT_FALSE(onRed.isNull());
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    // A press on a tile drops the selection.
    canvas->selectAll();
    ASSERT_TRUE(canvas->hasSelectedRange());
    shown = previewOf(onRed);
    EXPECT_FALSE(canvas->hasSelectedRange());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().image.size(), QSize(80, 80));
    EXPECT_EQ(preview.index(), 0);
    // A click on text opens nothing.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    const auto done = canvas->rowPosition(canvas->feed()[canvas->feed().size() - 2].key);
    ASSERT_TRUE(done);
    EXPECT_TRUE(previewOf(QPoint(int(canvas->textLeft()) + 8, int(done->first + done->second) - 8), false).empty());
    if (preview.window()) preview.window()->hide();

    // When the tile's file cannot be written (a plain file stands where the
    // drag folder goes), nothing could be carried: the press moved past 4
    // points starts no drag, and its release opens nothing.
    {
        const std::string root = *appRuntimeDirectory() + "/AssistantImageDrags";
        const std::string kept = root + ".kept";
        std::error_code ignored;
        std::filesystem::remove_all(kept, ignored);
        std::filesystem::rename(root, kept, ignored);
        std::ofstream(root) << "not a folder";
        struct Restore {
            std::string root, kept;
            ~Restore()
            {
                std::error_code ignored;
                std::filesystem::remove(root, ignored);
                std::filesystem::rename(kept, root, ignored);
            }
        } restore{root, kept};
        if (preview.window()) preview.window()->hide();
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        started.clear();
        QTest::mousePress(canvas, Qt::LeftButton, {}, onRed);
        QMouseEvent away(QEvent::MouseMove, QPointF(onRed + QPoint(30, 0)), canvas->mapToGlobal(QPointF(onRed + QPoint(30, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &away);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, onRed + QPoint(30, 0));
        QApplication::processEvents();
        EXPECT_TRUE(started.empty()) << "no drag without a file to carry";
        EXPECT_FALSE(preview.window() && preview.window()->isVisible()) << "the moved press opens no preview either";
        EXPECT_TRUE(std::filesystem::is_regular_file(root)) << "what stood there is left alone";
    }

    // A secondary click on the bubble's picture: the picture's entries,
    // then its row's after a separator; on the reply's inline picture, its
    // row's entries alone, and nothing is selected.
    const auto menuAt = [&](QPoint point) {
        QStringList titles;
        QTimer::singleShot(50, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *action : menu->actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, canvas->mapToGlobal(point));
        QApplication::sendEvent(canvas, &event);
        return titles;
    };
    EXPECT_EQ(menuAt(onRed), (QStringList{"Open Image", "Copy Image", "Save Image\u2026", "-", "Open in Default Viewer", "-", "Copy Message"}));
    EXPECT_EQ(menuAt(onGreen), (QStringList{"Copy Message"}));
    EXPECT_FALSE(canvas->hasSelectedRange());
}

TEST_F(TranscriptViewTest, AClickOnAnInlinePictureDecodesThePicturesNotYetDecodedOffTheMainThread)
{
    // One paragraph of a reply: a picture at the top, drawn, and another far
    // below, never drawn, so not decoded when the first is clicked.
    const std::string folder = testing::makeTemporaryFolder("transcript-far-images");
    const auto write = [&](const std::string &name, QColor colour, QSize size) {
        QFile file(QString::fromStdString(folder + "/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(colour, size));
    };
    write("near.png", QColor(20, 200, 20), QSize(120, 80));
    write("far.png", QColor(20, 20, 200), QSize(300, 200));
    std::string reply = "![near](" + folder + "/near.png)\\\n";
    for (int line = 0; line < 200; ++line) reply += "Line " + std::to_string(line) + ".\\\n";
    reply += "![far](" + folder + "/far.png)\n";
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}), chatMessage(Role::Assistant, {ContentBlock::text(reply)})});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    // The transcript opens at its foot: back to the top, where the first
    // picture is. The window's own pixels are read, not a fresh rendering
    // of the whole canvas (which would draw, and so decode, the far one).
    view->verticalScrollBar()->setValue(0);
    const auto green = [](QColor c) { return c.green() > 160 && c.red() < 60 && c.blue() < 60; };
    QPoint onGreen;
    ASSERT_TRUE(testing::runUntil([&] {
        const QImage shown = view->window()->screen()->grabWindow(view->window()->winId()).toImage();
        const double scale = shown.devicePixelRatio();
        for (int y = 0; y < shown.height(); y += 2)
            for (int x = 0; x < shown.width(); x += 2)
                if (green(shown.pixelColor(x, y))) {
                    onGreen = canvas->mapFrom(view->window(), QPoint(int(x / scale), int(y / scale)) + QPoint(10, 10));
                    return true;
                }
        return false;
    }, std::chrono::seconds(10))) << "the first picture is drawn";
    ASSERT_TRUE(canvas->imageAtPoint(onGreen));
    ImagePreviewController &preview = ImagePreviewController::shared();
    if (preview.window()) preview.window()->close();
    const std::size_t decodedBefore = RichImage::decodeCount();

    QTest::mouseClick(canvas, Qt::LeftButton, {}, onGreen);
    EXPECT_FALSE(preview.window() && preview.window()->isVisible()) << "the click returns before the far picture is decoded";
    // The main thread runs nothing of its loop here: the far picture is
    // decoded all the same, by another thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (RichImage::decodeCount() == decodedBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(RichImage::decodeCount(), decodedBefore) << "the far picture is decoded while the main thread waits";

    ASSERT_TRUE(testing::runUntil([&] { return preview.window() && preview.window()->isVisible(); })) << "the image window opens once decoded";
    ASSERT_EQ(preview.items().size(), 2u) << "both pictures of the reply, in order";
    EXPECT_EQ(preview.items()[0].image.size(), QSize(120, 80));
    EXPECT_EQ(preview.items()[1].image.size(), QSize(300, 200));
    EXPECT_EQ(preview.items()[1].image.pixelColor(150, 100), QColor(20, 20, 200));
    EXPECT_EQ(preview.index(), 0) << "the clicked picture shows";
    preview.window()->close();
}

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

TEST_F(TranscriptViewTest, AStreamingReplyReloadsAsItGrows)
{
    auto reply = chatMessage(Role::Assistant, {}, true);
    chat->setMessages({reply});
    auto view = show();
    reply->appendText("Hello");
    // The live turn's status row keeps its place for the strip over it.
    ASSERT_TRUE(testing::runUntil([&] { return rowsOf(*view->canvas()) == Rows{"prose Hello", "hosted "}; }));
    reply->appendText(" there\n\nSecond");
    ASSERT_TRUE(testing::runUntil([&] { return rowsOf(*view->canvas()) == Rows{"prose Hello there", "prose Second", "hosted "}; }));
    // Heights are the typeset text's: a wrapped paragraph is taller.
    const double one = view->canvas()->feed()[0].height;
    reply->appendText(std::string(2000, 'x'));
    ASSERT_TRUE(testing::runUntil([&] { return view->canvas()->feed().size() == 3 && view->canvas()->feed()[1].height > 3 * one; }));
    // The turn ends: the status row rests, drawn by the canvas.
    reply->setIsStreaming(false);
    ASSERT_TRUE(testing::runUntil([&] { return rowsOf(*view->canvas()).back() == "status 20"; }));
}

// A chat of `count` exchanges, each a request and a reply of a few wrapped paragraphs.
std::vector<std::shared_ptr<ChatMessage>> longChat(int count)
{
    std::vector<std::shared_ptr<ChatMessage>> messages;
    for (int i = 0; i < count; ++i) {
        messages.push_back(chatMessage(Role::User, {ContentBlock::text("Question " + std::to_string(i))}));
        std::string reply = "Answer " + std::to_string(i) + ": ";
        for (int word = 0; word < 40 + i % 7 * 10; ++word) reply += "word ";
        reply += "\n\nA second paragraph for " + std::to_string(i) + ".";
        messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text(reply)}));
    }
    return messages;
}

// Where a row's top sits relative to the viewport's top edge.
double rowOffset(const TranscriptView &view, const std::string &key)
{
    const auto position = view.canvas()->rowPosition(key);
    EXPECT_TRUE(position) << key;
    return position ? view.verticalScrollBar()->value() - position->first : 0;
}

bool pendingRows(const TranscriptCanvasView &canvas)
{
    return std::any_of(canvas.feed().begin(), canvas.feed().end(),
                       [](const CanvasRow &row) { return std::holds_alternative<CanvasRow::Pending>(row.kind); });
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
    const auto prose = [](const char *text) { return CanvasRow::Prose{QString::fromUtf8(text), 0, 0, false, 0, 0, {}}; };
    const auto feed = [&] {
        return std::vector<CanvasRow>{{"a", 10, 20, prose("a")}, {"b", 30, 20, prose("b")}, {"c", 50, 20, prose("c")}};
    };
    // Content 90 points (10 above, 20 under the rows) in a 60-point viewport.
    canvas.setFeed(feed(), 90, 400, 60);
    const auto texts = [&] {
        std::string out;
        for (const CanvasRow &row : canvas.feed()) out += std::get<CanvasRow::Prose>(row.kind).text.toStdString();
        return out;
    };
    canvas.replaceRowKinds({{1, "x", prose("stale")}, {7, "b", prose("outside")}, {2, "c", prose("C")}}, false);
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
    const auto prose = [](const char *text) { return CanvasRow::Prose{QString::fromUtf8(text), 0, 0, false, 0, 0, {}}; };
    canvas.setFeed({{"a", 10, 20, prose("a")}, {"b", 30, 20, prose("b")}, {"c", 50, 20, prose("c")}}, 90, 400, 60);
    struct Case {
        const char *name;
        std::vector<std::string> keys;
    };
    for (const Case &row : {Case{"the middle row leaves", {"c"}}, Case{"a row comes after it", {"c", "x"}},
                            Case{"another between", {"c", "y", "x"}}, Case{"and it leaves", {"c", "x"}}}) {
        std::vector<CanvasRow> rows;
        for (const std::string &key : row.keys) rows.push_back({key, 0, 20, prose(key.c_str())});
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
    const auto prose = [](const char *text) { return CanvasRow::Prose{QString::fromUtf8(text), 0, 0, false, 0, 0, {}}; };
    canvas->setFeed({{"a", 10, 20, prose("a")}, {"b", 30, 40, prose("b")}, {"c", 70, 20, prose("c")}}, 100, 400, 400);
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
    fresh.setFeed({{"a", 10, 20, prose("a")}}, 40, 400, 400);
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
    const auto prose = [](const char *text) { return CanvasRow::Prose{QString::fromUtf8(text), 0, 0, false, 0, 0, {}}; };
    std::vector<CanvasRow> feed;
    for (int row = 0; row < 7; ++row) feed.push_back({"r" + std::to_string(row), 40.0 * row, row == 3 ? 0.0 : 40.0, prose("row")});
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

// A picture that cannot be shown is one quiet tile wherever the transcript
// shows pictures, an agent's image row as the user's bubble: a fill of the
// label colour at 6 % of its own alpha, and "Image" in the secondary label
// colour.
TEST(TranscriptCanvas, APictureThatCannotBeShownIsTheSameQuietTileInEveryRow)
{
    const QSizeF tile = ImageStrip::placeholderSize();
    const CanvasRow::ImageTile broken{"broken*", std::nullopt, tile};
    for (const bool dark : {false, true}) {
        for (const bool bubble : {false, true}) {
            const std::string name = std::string(bubble ? "bubble" : "image row") + (dark ? ", dark" : ", light");
            TranscriptCanvasView canvas;
            canvas.setDark(dark);
            canvas.resize(600, 200);
            CanvasRow row{"row", 0, 160, CanvasRow::Images{{broken}, 0}};
            if (bubble) row.kind = CanvasRow::Bubble{QStringLiteral("Look"), 200, 0, 0, {broken}, {}};
            canvas.setFeed({row}, 160, 500, 200);
            const QColor ground = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
            QImage shot(canvas.size(), QImage::Format_ARGB32_Premultiplied);
            shot.fill(ground);
            canvas.render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
            // In the column's measure: from its left edge, or a bubble's strip to its right edge.
            const double left = canvas.textLeft() + (bubble ? canvas.measure() - tile.width() : 0);
            const QRectF box(QPointF(left, canvas.rowPosition("row")->first), tile);
            // Ink over ground, as the tile lays it on.
            const auto over = [](double base, const QColor &ink) { return base * (1 - ink.alphaF()) + ink.red() * ink.alphaF(); };
            QColor fill = labelTint(dark, 0.06);
            fill.setAlpha(fill.alpha());
            EXPECT_NEAR(shot.pixelColor(int(box.left()) + 4, int(box.center().y())).red(), over(ground.red(), fill), 1) << name;
            // The label's strongest ink is the secondary label colour over the fill.
            const QColor label = EditorPalette::secondaryLabelColor(dark);
            double strongest = over(ground.red(), fill);
            for (int x = int(box.center().x()); x < int(box.right()) - 4; ++x)
                for (int y = int(box.top()) + 4; y < int(box.bottom()) - 4; ++y) {
                    const double value = shot.pixelColor(x, y).red();
                    strongest = dark ? std::max(strongest, value) : std::min(strongest, value);
                }
            EXPECT_NEAR(strongest, over(over(ground.red(), fill), label), 4) << name;
        }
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

TEST_F(TranscriptViewTest, ALongChatMeasuresAWindowAtTheEndThenTheRest)
{
    chat->setMessages(longChat(150));
    auto view = show();
    const size_t rowCount = view->rows().size();
    ASSERT_EQ(rowCount, 301u) << "two rows a message, and the turn's status row";
    // Only the rows filling the budget (600 + 800 points) at the end are measured.
    const LazyWindow::Bounds window = view->lazyWindow();
    ASSERT_NE(window.boundary, LazyWindow::none);
    EXPECT_GT(window.boundary, 200u);
    EXPECT_EQ(window.tail, LazyWindow::none);
    EXPECT_EQ(view->placeholderKeys().size(), window.boundary);
    EXPECT_TRUE(pendingRows(*view->canvas()));
    double measured = 0;
    for (size_t index = window.boundary; index < rowCount; ++index) measured += view->canvas()->feed()[index].height;
    EXPECT_GE(measured, 1400);
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The reader starts at the end.
    QScrollBar *bar = view->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view->backfillPending());
    // The hidden scroller keeps its room: the column the backfill measures
    // for is the column shown once the scroller is back.
    const double width = view->canvas()->measure();
    const auto reloads = [&] { return view->diagnostics().integer("fullReloads").value_or(-1); };
    const int64_t reloadsBefore = reloads();

    // The backfill realises every row; the scroller comes back and the reader stays at the end.
    ASSERT_TRUE(testing::runUntil([&] { return view->placeholderKeys().empty() && !view->backfillPending(); }, std::chrono::seconds(20)));
    EXPECT_EQ(view->lazyWindow(), LazyWindow::Bounds{});
    EXPECT_FALSE(pendingRows(*view->canvas()));
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(view->canvas()->measure(), width);
    // The measured rows were taken in place: no reload built the feed
    // again, and a reload now moves no row and finds every height right.
    QCoreApplication::processEvents();
    EXPECT_EQ(reloads(), reloadsBefore);
    std::vector<std::pair<double, double>> places;
    for (const CanvasRow &row : view->canvas()->feed()) places.push_back({row.y, row.height});
    view->reloadNow();
    std::vector<std::pair<double, double>> again;
    for (const CanvasRow &row : view->canvas()->feed()) again.push_back({row.y, row.height});
    EXPECT_EQ(again, places);
    EXPECT_EQ(view->diagnostics().find("heights")->integer("mismatch"), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Realised rows' heights are kept on the chat, rounded up.
    const std::string first = view->rows()[0].key();
    ASSERT_TRUE(chat->transcriptRowHeights.count(first));
    EXPECT_EQ(chat->transcriptRowHeights[first], std::ceil(chat->transcriptRowHeights[first]));
    // The column for the chat's next mount is put together on later turns:
    // every row but the status row, at the height it has now.
    ASSERT_TRUE(testing::runUntil([&] { return chat->transcriptHeightColumn && chat->transcriptHeightColumn->heights.size() == rowCount - 1; }));
    EXPECT_EQ(chat->transcriptHeightColumn->heights.at(first), view->canvas()->feed()[0].height);
    EXPECT_EQ(chat->transcriptHeightColumn->signatures.size(), 300u);
}

// The heights the chat keeps by row key belong to the layout they were
// measured in: after the reading size and then the detail level change,
// a row far above the new window is measured again rather than drawn at
// the height it had at the old size.
TEST_F(TranscriptViewTest, KeptRowHeightsBelongToTheLayoutTheyWereMeasuredIn)
{
    std::vector<std::shared_ptr<ChatMessage>> messages;
    for (int i = 0; i < 60; ++i) {
        const std::string id = "todo" + std::to_string(i);
        messages.push_back(chatMessage(Role::User, {ContentBlock::text("Question " + std::to_string(i))}));
        messages.push_back(chatMessage(
            Role::Assistant, {ContentBlock::text("Planning " + std::to_string(i) + "."),
                              ContentBlock::toolUse(id, "TodoWrite", JSONValue::parse(R"({"todos":[{"content":"Read the code","status":"completed"},)"
                                                                                       R"({"content":"Write the change","status":"in_progress"},)"
                                                                                       R"({"content":"Run the tests","status":"pending"}]})")),
                              ContentBlock::toolResult(id, "ok", false)}));
    }
    chat->setMessages(messages);
    auto view = std::make_unique<TranscriptView>(chat, false);
    view->resize(800, 600);
    view->show();
    view->reloadNow();
    ASSERT_TRUE(testing::runUntil([&] { return view->placeholderKeys().empty() && !view->backfillPending(); }, std::chrono::seconds(20)));
    // The first plan, near the top: a row its own view draws, its height kept on the chat.
    std::string plan;
    size_t planRow = 0;
    for (size_t index = 0; index < view->canvas()->feed().size() && plan.empty(); ++index)
        if (std::holds_alternative<CanvasRow::Block>(view->canvas()->feed()[index].kind)) {
            plan = view->canvas()->feed()[index].key;
            planRow = index;
        }
    ASSERT_FALSE(plan.empty());
    ASSERT_TRUE(chat->transcriptRowHeights.count(plan));
    const double keptAtTwelve = chat->transcriptRowHeights.at(plan);

    view->setBodySize(19);
    view->reloadNow();
    ASSERT_GT(view->canvas()->feed()[planRow].height, keptAtTwelve) << "the plan is taller at the larger size";
    view->setMode(TranscriptMode::Verbose);
    view->reloadNow();
    ASSERT_NE(view->lazyWindow().boundary, LazyWindow::none);
    ASSERT_LT(planRow, view->lazyWindow().boundary) << "the plan lies above the new window";
    ASSERT_EQ(view->rows()[planRow].key(), plan);
    // Waiting for its measurement, or at the height it has; never at the old size's.
    const bool waits = view->placeholderKeys().count(plan) > 0;
    const double shown = view->canvas()->feed()[planRow].height;
    EXPECT_TRUE(waits || shown != keptAtTwelve) << shown;
    ASSERT_TRUE(testing::runUntil([&] { return view->placeholderKeys().empty() && !view->backfillPending(); }, std::chrono::seconds(20)));
    if (!waits) { EXPECT_EQ(shown, view->canvas()->feed()[planRow].height); }
    const JSONValue report = view->diagnostics();
    EXPECT_EQ(report.find("heights")->integer("mismatch"), 0) << report.find("heights")->serialize();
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

// A bubble that folds or unfolds, here or in another view of the chat,
// is measured again: the height kept for its row goes with the fold.
TEST_F(TranscriptViewTest, ABubbleThatFoldsOrUnfoldsLosesItsKeptHeight)
{
    std::string text;
    for (int line = 0; line < 40; ++line) text += "Line " + std::to_string(line) + "\n";
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text(text)}), chatMessage(Role::Assistant, {ContentBlock::text("Noted.")})});
    // In summary mode the bubble is a view of its own, whose cell reports its height.
    auto view = std::make_unique<TranscriptView>(chat, false);
    view->setMode(TranscriptMode::Summary);
    view->resize(800, 600);
    view->show();
    view->reloadNow();
    const std::string key = view->rows()[0].key();
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Block>(view->canvas()->feed()[0].kind));
    ASSERT_TRUE(testing::runUntil([&] { return chat->transcriptRowHeights.count(key) > 0; }));
    for (const bool unfold : {true, false}) {
        SCOPED_TRACE(unfold ? "unfolded" : "folded again");
        chat->setExpandedUserBubbles(unfold ? std::set<std::string>{chat->messages()[0]->id()} : std::set<std::string>{});
        EXPECT_FALSE(chat->transcriptRowHeights.count(key)) << "the height kept for the other fold";
        view->reloadNow();
        // Kept again, as the lazy window keeps a measured bubble's height.
        chat->transcriptRowHeights[key] = view->canvas()->feed()[0].height;
    }
}

// While the tab bar glides a tab into view, the backfill's steps come
// round and do no work; once the glide ends it goes on to the last row.
TEST_F(TranscriptViewTest, TheBackfillWaitsWhileATabBarGlides)
{
    struct Clip final : TabRowClip {
        double x = 0;
        double offset() const override { return x; }
        double visibleWidth() const override { return 320; }
        std::optional<double> contentWidth() const override { return 900.0; }
        void scrollTo(double to) override { x = to; }
    };
    struct Link final : FrameLink {};
    auto clip = std::make_shared<Clip>();
    auto glide = std::make_unique<TabBarGeometry>([] { return 100.0; },
                                                  [](std::function<void()>) -> std::unique_ptr<FrameLink> { return std::make_unique<Link>(); });
    glide->setClip(clip);
    glide->barTrailing = 300;
    glide->viewport = PaneRect{10, 0, 290, 34};
    const Uuid tab = Uuid::random();
    glide->setSlotFrames({{tab, PaneRect{280, 6, 50, 28}}});

    chat->setMessages(longChat(150));
    auto view = show();
    const size_t placeholders = view->placeholderKeys().size();
    ASSERT_GT(placeholders, 0u);
    ASSERT_TRUE(glide->revealTab(tab));
    ASSERT_TRUE(TabBarGeometry::glideInFlight());
    // Well past the backfill's start delay, with its steps coming round.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(view->placeholderKeys().size(), placeholders) << "rows were measured during the glide";
    EXPECT_TRUE(view->backfillPending());

    glide.reset();
    ASSERT_FALSE(TabBarGeometry::glideInFlight());
    EXPECT_TRUE(testing::runUntil([&] { return view->placeholderKeys().empty() && !view->backfillPending(); }, std::chrono::seconds(20)));
}

// A window built around a saved place grows down to the last row first,
// a row at a time, and only then up to the first.
TEST_F(TranscriptViewTest, TheBackfillRealisesTheRowsBelowTheWindowFirstThenTheRowsAboveIt)
{
    chat->setMessages(longChat(300));
    std::vector<std::string> keys;
    {
        auto probe = show();
        for (const auto &row : probe->rows()) keys.push_back(row.key());
    }
    const size_t rowCount = keys.size();
    chat->transcriptHeightColumn.reset();
    chat->transcriptRowHeights.clear();
    chat->savedScroll = SavedScroll{false, keys[300], 0, std::nullopt};
    auto view = show();
    const LazyWindow::Bounds window = view->lazyWindow();
    ASSERT_GT(window.boundary, 200u);
    ASSERT_LT(window.tail, rowCount - 100);
    const auto waits = [&](size_t index) { return view->placeholderKeys().count(keys[index]) > 0; };
    ASSERT_TRUE(waits(0) && waits(rowCount - 2));
    bool sawAbove = false;
    LazyWindow::Bounds last = window;
    QElapsedTimer waited;
    waited.start();
    while (view->backfillPending() && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const LazyWindow::Bounds now = view->lazyWindow();
        if (now == LazyWindow::Bounds{}) break;
        EXPECT_GE(now.tail, last.tail);
        EXPECT_LE(now.boundary, last.boundary);
        if (now.boundary < window.boundary) {
            // Rows above are realised only once every row below is.
            EXPECT_GE(now.tail, rowCount);
            sawAbove = true;
        } else if (now.tail < rowCount) {
            EXPECT_FALSE(waits(now.tail - 1));
            EXPECT_TRUE(waits(window.boundary - 1)) << "a row above the window, while rows below still wait";
        }
        last = now;
    }
    EXPECT_TRUE(sawAbove);
    EXPECT_TRUE(view->placeholderKeys().empty());
    EXPECT_NEAR(rowOffset(*view, keys[300]), 0, 0.5) << "the saved place holds";
}

// The window's walk measures the rows the canvas draws by the typesetter
// that draws them, not by a stored height: a stored column grown stale (a
// font that changed since) still gives the first screen its budget of
// real rows.
TEST_F(TranscriptViewTest, TheWindowMeasuresDrawnRowsWhateverTheStoredColumnSays)
{
    chat->setMessages(longChat(150));
    {
        auto first = show();
        ASSERT_TRUE(testing::runUntil([&] { return !first->backfillPending(); }, std::chrono::seconds(20)));
        ASSERT_TRUE(testing::runUntil([&] { return chat->transcriptHeightColumn && chat->transcriptHeightColumn->heights.size() > 100; }));
    }
    for (auto &[key, height] : chat->transcriptHeightColumn->heights) height = 1000;
    chat->savedScroll = SavedScroll{true, std::nullopt, 0, std::nullopt};
    auto view = show();
    const LazyWindow::Bounds window = view->lazyWindow();
    ASSERT_NE(window.boundary, LazyWindow::none);
    double measured = 0;
    for (size_t index = window.boundary; index < view->rows().size(); ++index) measured += view->canvas()->feed()[index].height;
    EXPECT_GE(measured, 1400);
    EXPECT_LT(measured, 1400 + 1000);
    EXPECT_GT(view->rows().size() - window.boundary, 8u);
}

// The block index of the row whose description holds `part`.
int blockIndexWith(const TranscriptView &view, const std::string &part)
{
    const std::string key = rowKeyWith(*view.canvas(), part);
    for (const TranscriptView::Row &row : view.rows())
        if (row.key() == key) return row.index;
    return -1;
}

// The column a chat keeps for its next mount holds only heights that will
// still be right then: not a code block that scrolls sideways (it may wrap
// by then), not the rows of a reply that shows a picture (its file may
// change), and not the status row.
TEST_F(TranscriptViewTest, TheStoredColumnLeavesOutHeightsTheNextMountCannotTrust)
{
    const auto reply = chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```\nlet a = 1\n```\n\nAnd this one:\n\n```\nlet b = 2\n```\n\nDone.")});
    const auto picture = chatMessage(Role::Assistant, {ContentBlock::text("The screen:\n\n![shot](shot.png)\n\nAs it looks.")});
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}), reply, picture});
    // The second block of code wraps its lines.
    int wrapped = -1;
    {
        auto probe = show();
        wrapped = blockIndexWith(*probe, "code let b");
    }
    ASSERT_GE(wrapped, 0);
    CodeWrapState::set(codeWrapKey(reply->id(), wrapped), true);
    chat->transcriptHeightColumn.reset();
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return chat->transcriptHeightColumn.has_value(); }));
    const Rows shown = rowsOf(*view->canvas());
    ASSERT_NE(std::find(shown.begin(), shown.end(), "code let a = 1"), shown.end());
    ASSERT_NE(std::find(shown.begin(), shown.end(), "wrapped let b = 2"), shown.end());
    const auto &heights = chat->transcriptHeightColumn->heights;
    for (size_t index = 0; index < view->rows().size(); ++index) {
        const TranscriptView::Row &row = view->rows()[index];
        const bool kept = row.isBlock() && row.messageID != picture->id() && shown[index] != "code let a = 1";
        EXPECT_EQ(heights.count(row.key()) > 0, kept) << shown[index];
        if (kept) {
            EXPECT_EQ(heights.at(row.key()), view->canvas()->feed()[index].height) << shown[index];
        }
    }
    EXPECT_FALSE(chat->transcriptHeightColumn->signatures.count(picture->id()));
    EXPECT_TRUE(chat->transcriptHeightColumn->signatures.count(reply->id()));
}

// A code block's height is taken from the stored column only while the
// block wraps: unwrapped since the column was stored, it waits to be
// measured like a row the column does not know.
TEST_F(TranscriptViewTest, AStoredCodeHeightHoldsOnlyWhileTheBlockWraps)
{
    const auto code = chatMessage(Role::Assistant, {ContentBlock::text("Before:\n\n```\nlet a = 1\n```")});
    int index = -1;
    {
        chat->setMessages({code});
        auto probe = show();
        index = blockIndexWith(*probe, "code let a");
    }
    ASSERT_GE(index, 0);
    const std::string wrapKey = codeWrapKey(code->id(), index);
    const std::string key = blockRowKey(code->id(), index, std::nullopt);
    std::vector<std::shared_ptr<ChatMessage>> messages = longChat(150);
    messages.insert(messages.begin(), code);
    chat->setMessages(messages);
    chat->transcriptHeightColumn.reset();
    chat->transcriptRowHeights.clear();
    CodeWrapState::set(wrapKey, true);
    {
        auto first = show();
        ASSERT_TRUE(testing::runUntil([&] { return !first->backfillPending(); }, std::chrono::seconds(20)));
        ASSERT_TRUE(testing::runUntil([&] { return chat->transcriptHeightColumn && chat->transcriptHeightColumn->heights.count(key); }));
    }
    struct Case {
        const char *name;
        bool wraps;
        bool fromColumn;
    };
    for (const Case &c : {Case{"unwrapped since", false, false}, Case{"still wrapping", true, true}}) {
        SCOPED_TRACE(c.name);
        CodeWrapState::set(wrapKey, c.wraps);
        chat->transcriptHeightColumn->heights[key] = 777;
        chat->savedScroll = SavedScroll{true, std::nullopt, 0, std::nullopt};
        auto view = show();
        const auto row = view->canvas()->rowIndexOf(key);
        ASSERT_TRUE(row);
        ASSERT_LT(*row, view->lazyWindow().boundary) << "the row lies above the first screen's window";
        EXPECT_EQ(view->canvas()->feed()[*row].height == 777, c.fromColumn);
        EXPECT_EQ(view->placeholderKeys().count(key) > 0, !c.fromColumn);
    }
}

// A view off screen puts its reload off and keeps its rows meanwhile; a
// message that left the chat gives its rows nothing to show, while one that
// stayed still shows, until the view is back and builds its rows again.
TEST_F(TranscriptViewTest, RowsOfAMessageThatLeftShowNothingUntilTheRowsAreBuiltAgain)
{
    const auto kept = chatMessage(Role::User, {ContentBlock::text("Stays")});
    const auto gone = chatMessage(Role::Assistant, {ContentBlock::text("Goes away")});
    chat->setMessages({kept, gone});
    auto view = show();
    const auto rowOf = [&](const ChatMessage &message) -> std::optional<size_t> {
        for (size_t index = 0; index < view->rows().size(); ++index)
            if (view->rows()[index].isBlock() && view->rows()[index].messageID == message.id()) return index;
        return std::nullopt;
    };
    ASSERT_TRUE(rowOf(*kept) && rowOf(*gone));
    view->hide();
    chat->setMessages({kept});
    QCoreApplication::processEvents();
    const auto left = rowOf(*gone);
    ASSERT_TRUE(left) << "the rows wait for the view to be shown";
    EXPECT_FALSE(view->rowContext(*left));
    const auto stays = view->rowContext(*rowOf(*kept));
    ASSERT_TRUE(stays);
    EXPECT_EQ(stays->message, kept.get());
    view->show();
    ASSERT_TRUE(testing::runUntil([&] { return !rowOf(*gone); }));
    EXPECT_TRUE(rowOf(*kept));
}

TEST_F(TranscriptViewTest, ASavedPlaceOpensTheChatThere)
{
    chat->setMessages(longChat(20));
    struct Case {
        std::string name;
        std::optional<size_t> row;
        double offset;
        bool opensAtBottom;
    };
    const Case cases[] = {
        {"third block row at 12 points", 2, 12, false},
        {"first row", 0, 0, false},
        {"a status row", std::nullopt, 0, true},
        {"the last row, past the bottom", 1000, 0, true},
    };
    std::vector<std::string> keys;
    {
        auto probe = show();
        for (const auto &row : probe->rows()) keys.push_back(row.key());
    }
    ASSERT_GT(keys.size(), 3u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = !c.row ? "status" : *c.row < keys.size() ? keys[*c.row] : keys.back();
        chat->savedScroll = SavedScroll{false, key, c.offset, std::nullopt};
        auto view = show();
        ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
        // A window around the first row still has rows below it to
        // measure: the backfill comes to every one of them.
        EXPECT_TRUE(view->placeholderKeys().empty());
        EXPECT_EQ(view->lazyWindow(), LazyWindow::Bounds{});
        QScrollBar *bar = view->verticalScrollBar();
        if (c.opensAtBottom) {
            EXPECT_EQ(bar->value(), bar->maximum());
        } else {
            EXPECT_NEAR(rowOffset(*view, key), c.offset, 0.5);
            EXPECT_LT(bar->value(), bar->maximum());
        }
    }
}

// The wheel turned as soon as a long chat opens, while its rows are still
// being measured: every row that comes into view is measured before it
// shows (no row drawn at a placeholder's height), and a run of notches
// carries the reader as far as it does once every row is measured.
TEST_F(TranscriptViewTest, TheWheelRightAfterALongChatOpensMovesOverMeasuredRowsAsFarAsLater)
{
    chat->setMessages(longChat(300));
    const auto notch = [](TranscriptView &view) {
        QWidget *target = view.canvas();
        const QPointF at(200, view.viewport()->height() / 2.0);
        const QPointF local = target->mapFrom(view.viewport(), at.toPoint());
        QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QApplication::instance()->notify(target, &wheel);
    };
    // Whether a row drawn in the viewport still waits for its height, or is
    // drawn at a placeholder's height though it was measured taller.
    const auto placeholderInView = [&](const TranscriptView &view) {
        const double top = view.verticalScrollBar()->value(), bottom = top + view.viewport()->height();
        const auto &feed = view.canvas()->feed();
        const double offset = view.canvas()->bottomOffset();
        for (const CanvasRow &row : feed) {
            if (row.y + offset + row.height <= top || row.y + offset >= bottom) continue;
            if (view.placeholderKeys().count(row.key)) return true;
            const auto measured = chat->transcriptRowHeights.find(row.key);
            if (row.height <= LazyWindow::placeholderRowHeight && measured != chat->transcriptRowHeights.end() && measured->second > row.height + 1)
                return true;
        }
        return false;
    };
    const auto topRow = [](const TranscriptView &view) {
        const auto index = view.canvas()->rowIndexAt(view.verticalScrollBar()->value());
        return index ? *index : size_t(0);
    };
    constexpr int notches = 300;
    size_t settledTop = 0, rows = 0;
    {
        auto settled = show();
        ASSERT_TRUE(testing::runUntil([&] { return !settled->backfillPending(); }, std::chrono::seconds(30)));
        for (int turn = 0; turn < notches; ++turn) notch(*settled);
        settledTop = topRow(*settled);
        rows = settled->rows().size();
    }
    ASSERT_LT(settledTop + 100, rows) << "the notches left the end";
    ASSERT_GT(settledTop, 60u) << "and stayed clear of the start";
    chat->transcriptHeightColumn.reset();
    chat->transcriptRowHeights.clear();
    chat->savedScroll = SavedScroll{true, std::nullopt, 0, std::nullopt};
    auto early = show();
    ASSERT_FALSE(early->placeholderKeys().empty());
    ASSERT_TRUE(early->backfillPending());
    // The notches come as a hand turns the wheel, the backfill working
    // between them.
    int showingPlaceholders = 0;
    for (int turn = 0; turn < notches; ++turn) {
        notch(*early);
        if (placeholderInView(*early)) ++showingPlaceholders;
        if (turn % 20 == 19) QTest::qWait(30);
    }
    EXPECT_EQ(showingPlaceholders, 0) << "notches that showed rows still waiting for their heights";
    const size_t earlyTop = topRow(*early);
    EXPECT_NEAR(double(earlyTop), double(settledTop), 3) << "rows passed: " << early->rows().size() - earlyTop << " against "
                                                        << early->rows().size() - settledTop;
}

// A place saved in a tall row near the chat's end opens there at a
// relaunch (no heights kept), wherever in the row it lies: the rows under
// it are measured before the place is taken, so it is not clamped to an
// end counted from unmeasured rows, and the view does not follow to the
// real end once they are.
TEST_F(TranscriptViewTest, APlaceInATallRowNearTheEndOpensThereAtARelaunch)
{
    std::vector<std::shared_ptr<ChatMessage>> messages = longChat(60);
    std::string tall;
    for (int word = 0; word < 3000; ++word) tall += "word" + std::to_string(word % 10) + " ";
    messages.push_back(chatMessage(Role::User, {ContentBlock::text("Tell me everything")}));
    messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text(tall)}));
    for (int i = 0; i < 3; ++i) {
        messages.push_back(chatMessage(Role::User, {ContentBlock::text("And then " + std::to_string(i))}));
        messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text("A short reply " + std::to_string(i) + ", then a second line of it to read.")}));
    }
    chat->setMessages(messages);
    std::string key;
    double height = 0, below = 0;
    {
        auto probe = show();
        ASSERT_TRUE(testing::runUntil([&] { return !probe->backfillPending(); }, std::chrono::seconds(20)));
        const auto &feed = probe->canvas()->feed();
        size_t tallest = 0;
        for (size_t index = 0; index < feed.size(); ++index)
            if (feed[index].height > feed[tallest].height) tallest = index;
        key = feed[tallest].key;
        height = feed[tallest].height;
        for (size_t index = tallest + 1; index < feed.size(); ++index) below += feed[index].height;
    }
    ASSERT_GT(height, 1600) << "a row taller than the first screen's budget";
    ASSERT_GT(below, 150) << "rows under it that a placeholder would shrink";
    const double clip = 600;
    struct Case {
        const char *name;
        double offset;
    };
    for (const Case &c : {Case{"at its start", 0}, Case{"in its middle", std::round(height / 2)},
                          Case{"in its lower part", std::round(height + below - clip - 40)}}) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.offset + clip, height + below) << "the place lies above the bottom";
        chat->transcriptHeightColumn.reset();
        chat->transcriptRowHeights.clear();
        chat->savedScroll = SavedScroll{false, key, c.offset, std::nullopt};
        auto view = show();
        ASSERT_LT(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum()) << "opened short of the end";
        EXPECT_NEAR(rowOffset(*view, key), c.offset, 0.5) << "at the first placement";
        ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
        EXPECT_NEAR(rowOffset(*view, key), c.offset, 0.5) << "once every row is measured";
        EXPECT_LT(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum()) << "the view did not follow to the end";
    }
}

// The content is the rows' heights stacked: a reader at the end sees the
// last row's foot at the bottom inset, with no room of the canvas's own
// below it.
TEST_F(TranscriptViewTest, TheContentEndsWithTheLastRowAndTheBottomInset)
{
    chat->setMessages(longChat(20));
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    for (const double inset : {0.0, 30.0}) {
        SCOPED_TRACE(inset);
        view->setBottomInset(inset);
        ASSERT_TRUE(testing::runUntil([&] { return view->bottomInset() == inset; }));
        view->reloadNow();
        const auto &feed = view->canvas()->feed();
        ASSERT_FALSE(feed.empty());
        const double rowsEnd = feed.back().y + feed.back().height + view->canvas()->bottomOffset();
        EXPECT_NEAR(view->canvas()->height(), std::ceil(rowsEnd + inset), 1);
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(bar->maximum());
        EXPECT_NEAR(bar->value() + view->viewport()->height() - inset, rowsEnd, 1) << "the last row ends at the inset";
    }
}

TEST_F(TranscriptViewTest, TheTopRowHoldsThroughChangesAboveAWidthChangeAndARemount)
{
    chat->setMessages(longChat(30));
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2 + 7);
    const auto place = view->currentPlace();
    ASSERT_TRUE(place && place->rowKey);
    EXPECT_FALSE(place->atBottom);
    const std::string key = *place->rowKey;
    const double offset = place->rowOffset;
    EXPECT_NEAR(rowOffset(*view, key), offset, 0.5);

    // A message above grows.
    chat->messages()[1]->appendText(std::string(600, 'y'));
    ASSERT_TRUE(testing::runUntil([&] { return view->canvas()->feed()[1].height > 100; }));
    EXPECT_NEAR(rowOffset(*view, key), offset, 0.5);
    // The column narrows.
    const double before = view->canvas()->feed()[1].height;
    view->resize(500, 600);
    ASSERT_TRUE(testing::runUntil([&] { return view->canvas()->feed()[1].height > before; }));
    EXPECT_NEAR(rowOffset(*view, key), offset, 0.5);
    // A new mount opens at the same place.
    view.reset();
    ASSERT_EQ(chat->savedScroll.rowKey, key);
    auto again = std::make_unique<TranscriptView>(chat, false);
    hosts.push_back(transcript_testing::hostTranscript(*again, chat));
    again->resize(500, 600);
    again->show();
    ASSERT_TRUE(testing::runUntil([&] { return again->currentPlace() && !again->backfillPending(); }, std::chrono::seconds(20)));
    EXPECT_NEAR(rowOffset(*again, key), offset, 0.5);
    // The chat asks the view where it is.
    ASSERT_TRUE(chat->currentScrollPlace);
    EXPECT_EQ(chat->currentScrollPlace()->rowKey, key);
}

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

// The diagnostics' audits: every stored height against a fresh measurement,
// the visible rows' ink against the height they reserved, block views
// against their rows and headers against their group boxes.
struct LayoutFaults {
    int64_t mismatches = -1;
    int64_t measured = 0;
    size_t ink = 0;
    size_t cards = 0;
    size_t boxes = 0;
    std::string detail;
};

LayoutFaults layoutFaults(TranscriptView &view)
{
    const JSONValue report = view.diagnostics();
    LayoutFaults faults;
    const JSONValue *heights = report.find("heights");
    if (heights) {
        faults.mismatches = heights->integer("mismatch").value_or(-1);
        faults.measured = heights->integer("measured").value_or(0);
    }
    const auto count = [&](const char *key) {
        const JSONValue *found = report.find(key);
        return found && found->asArray() ? found->asArray()->size() : size_t(0);
    };
    faults.ink = count("ink");
    faults.cards = count("cards");
    faults.boxes = count("boxes");
    faults.detail = report.serialize();
    return faults;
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

// The smallest rectangle holding every pixel that passes `test`.
QRect boundsOf(const QImage &image, const std::function<bool(QColor)> &test)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixelColor(x, y))) bounds = bounds.united(QRect(x, y, 1, 1));
    return bounds;
}

// The user's bubble row of a canvas, with its top and height on the canvas.
struct ShownBubble {
    const CanvasRow *row = nullptr;
    double top = 0;
    double height = 0;
    double gap = 0;
};

ShownBubble shownBubble(const TranscriptCanvasView &canvas)
{
    for (const CanvasRow &row : canvas.feed())
        if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&row.kind))
            if (const auto position = canvas.rowPosition(row.key)) return {&row, position->first, position->second, bubble->gap};
    return {};
}

// A user's pictures stand in a strip above the bubble's plate: 56-point
// thumbnails wrapped in the column less its margins, every line ending at
// the plate's trailing edge, each framed in the hairline. The plate starts
// 6 points below the strip and ends at the row's foot, and the row is as
// tall as that: the audits find nothing. A tile takes the pointer where
// it is drawn.
TEST_F(TranscriptViewTest, AUsersPicturesStandInAWrappingStripAboveTheBubblesPlate)
{
    const std::vector<QColor> colours = {QColor(220, 20, 20), QColor(20, 200, 20), QColor(20, 20, 220)};
    const auto near = [](QColor want) {
        return [want](QColor c) { return std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 && std::abs(c.blue() - want.blue()) < 40; };
    };
    struct Case {
        const char *name;
        int viewWidth;
        size_t pictures;
        size_t perLine;
    };
    for (const Case &c : {Case{"one picture, a wide column", 800, 1, 11}, Case{"three pictures, a narrow column", 200, 3, 2}}) {
        SCOPED_TRACE(c.name);
        MessageRow::resetMemos();
        std::vector<ContentBlock> blocks = {ContentBlock::text("Look at these")};
        for (size_t i = 0; i < c.pictures; ++i) blocks.push_back(ContentBlock::image("image/png", pngOf(colours[i])));
        chat->setMessages({chatMessage(Role::User, blocks), chatMessage(Role::Assistant, {ContentBlock::text("Seen.")})});
        auto view = show();
        view->resize(c.viewWidth, 600);
        QApplication::processEvents();
        view->reloadNow();
        TranscriptCanvasView *canvas = findChildOfType<TranscriptCanvasView>(view.get());
        ASSERT_TRUE(canvas);
        const double limit = canvas->measure();
        ASSERT_EQ(std::min<size_t>(c.perLine, c.pictures), std::min<size_t>(size_t((limit + 6) / 62), c.pictures)) << "column " << canvas->measure();
        const ShownBubble bubble = shownBubble(*canvas);
        ASSERT_TRUE(bubble.row);
        const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const double right = canvas->textLeft() + canvas->measure();
        const double stripTop = bubble.top + bubble.gap;
        const size_t lines = (c.pictures + c.perLine - 1) / c.perLine;
        for (size_t i = 0; i < c.pictures; ++i) {
            SCOPED_TRACE(i);
            const size_t line = i / c.perLine;
            const size_t onLine = std::min(c.perLine, c.pictures - line * c.perLine);
            const size_t after = onLine - 1 - i % c.perLine;
            const QRect tile = boundsOf(image, near(colours[i]));
            ASSERT_FALSE(tile.isEmpty());
            EXPECT_NEAR(tile.left() + tile.width(), right - double(after) * 62, 1) << "lines end at the plate's trailing edge";
            EXPECT_NEAR(tile.top(), stripTop + double(line) * 62, 1);
            EXPECT_NEAR(tile.width(), 56, 1);
            EXPECT_NEAR(tile.height(), 56, 1);
            // The hairline along the tile's foot, half over the 6 points below it.
            const QColor edge = image.pixelColor(tile.center().x(), tile.bottom() + 1);
            const QColor clear = image.pixelColor(tile.center().x(), tile.bottom() + 4);
            EXPECT_LT(edge.red(), clear.red() - 2) << "framed in the hairline";
            EXPECT_EQ(canvas->cursorAt(QPointF(tile.center())), Qt::PointingHandCursor) << "the tile takes the pointer where it is drawn";
        }
        // The plate: from 6 points below the strip down to the row's foot,
        // the quiet ground everywhere between.
        const double strip = double(lines) * 62 - 6;
        const int x = int(right) - 20;
        const QColor ground = image.pixelColor(int(canvas->textLeft()) + 2, int(stripTop + strip + 3));
        EXPECT_EQ(image.pixelColor(x, int(stripTop + strip + 3)), ground) << "the gap between strip and plate";
        int plateTop = -1;
        for (int y = int(stripTop + strip) + 2; y < image.height() && plateTop < 0; ++y)
            if (image.pixelColor(x, y) != ground) plateTop = y;
        int plateBottom = plateTop;
        while (plateBottom + 1 < image.height() && image.pixelColor(x, plateBottom + 1) != ground) ++plateBottom;
        EXPECT_NEAR(plateTop, stripTop + strip + 6, 1);
        EXPECT_NEAR(plateBottom + 1, bubble.top + bubble.height, 1) << "the row ends with its plate";
        const LayoutFaults faults = layoutFaults(*view);
        EXPECT_EQ(faults.mismatches, 0) << faults.detail;
        EXPECT_EQ(faults.ink, 0u) << faults.detail;
    }
}

// A picture that does not decode stands in the strip as the placeholder
// tile: the "photo" glyph, 5 points and "Image", centred on a quiet fill.
TEST_F(TranscriptViewTest, APictureThatDoesNotDecodeShowsThePlaceholderTileWithItsGlyph)
{
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("x"), ContentBlock::image("image/png", "not*base64")})});
    auto view = show();
    TranscriptCanvasView *canvas = findChildOfType<TranscriptCanvasView>(view.get());
    ASSERT_TRUE(canvas);
    const ShownBubble bubble = shownBubble(*canvas);
    ASSERT_TRUE(bubble.row);
    const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QSizeF size = ImageStrip::placeholderSize();
    const QRectF tile(canvas->textLeft() + canvas->measure() - size.width(), bubble.top + bubble.gap, size.width(), size.height());
    const int middle = int(tile.center().y());
    const QColor ground = image.pixelColor(int(canvas->textLeft()) + 2, middle);
    // The fill: the label colour's alpha at 0.06.
    const QColor fill = image.pixelColor(int(tile.left()) + 3, middle);
    EXPECT_NEAR(fill.red(), ground.red() * (1 - 0.06 * labelColorAlpha(false)), 2);
    QFont font = QApplication::font();
    font.setPixelSize(12);
    const double label = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Image"));
    const double groupLeft = tile.center().x() - (12 + 5 + label) / 2;
    const auto inked = [&](double from, double to) {
        int count = 0;
        for (int y = middle - 6; y <= middle + 6; ++y)
            for (int x = int(from); x < int(std::ceil(to)); ++x) count += image.pixelColor(x, y).red() < fill.red() - 60;
        return count;
    };
    EXPECT_GE(inked(groupLeft, groupLeft + 12), 6) << "the glyph";
    EXPECT_GE(inked(groupLeft + 17, groupLeft + 17 + label), 10) << "the label";
    // The tile stands above the plate, and the row holds both.
    const int x = int(tile.right()) - 20;
    EXPECT_EQ(image.pixelColor(x, int(tile.bottom()) + 3), image.pixelColor(int(canvas->textLeft()) + 2, int(tile.bottom()) + 3))
        << "the gap between the tile and the plate";
    EXPECT_NE(image.pixelColor(x, int(tile.bottom()) + 8), image.pixelColor(int(canvas->textLeft()) + 2, int(tile.bottom()) + 8)) << "the plate";
    const LayoutFaults faults = layoutFaults(*view);
    EXPECT_EQ(faults.ink, 0u) << faults.detail;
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

// A read of a few hundred kilobytes in the middle of a long chat, outside
// the first window: its lines, their numbers and its colours' key are put
// together on the workers, and the backfill step that realises its row
// reads none of the output itself. The row keeps every line, its gutter
// and the height its drawing has, and the backfill goes on past it to
// every row.
TEST_F(TranscriptViewTest, TheBackfillRealisesALargeReadFromPiecesMadeOffTheMainThread)
{
    std::string output;
    int lines = 0;
    while (output.size() < 300 * 1024) {
        const std::string number = std::to_string(++lines);
        output += std::string(6 - number.size(), ' ') + number + "\tint value" + number + " = compute(" + std::to_string(lines * 7) + ");\n";
    }
    std::vector<std::shared_ptr<ChatMessage>> messages = longChat(60);
    messages.insert(messages.begin() + 30, chatMessage(Role::Assistant, {ContentBlock::toolUse("r", "Read", JSONValue::parse(R"({"file_path":"/src/big.c"})")),
                                                                          ContentBlock::toolResult("r", output, false)}));
    chat->setMessages(messages);
    chat->hub().settings().transcriptMode = TranscriptMode::Verbose;
    auto view = show();
    const auto readRow = [&]() -> const CanvasRow * {
        for (const CanvasRow &row : view->canvas()->feed())
            if (const auto *code = std::get_if<CanvasRow::Code>(&row.kind); code && code->text.startsWith(QStringLiteral("int value1 = compute(7);")))
                return &row;
        return nullptr;
    };
    ASSERT_FALSE(view->placeholderKeys().empty()) << "the chat is longer than its first window";
    ASSERT_FALSE(readRow()) << "the read lies outside the first window";
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(30)));

    EXPECT_EQ(view->readsPreparedOnWorkers(), 1u);
    EXPECT_EQ(view->largeReadsBuiltInBackfill(), 0u) << "no backfill step reads the output on the main thread";
    const CanvasRow *row = readRow();
    ASSERT_TRUE(row);
    const auto &code = std::get<CanvasRow::Code>(row->kind);
    EXPECT_EQ(code.text.count(QLatin1Char('\n')) + 1, lines);
    EXPECT_TRUE(code.text.endsWith(QStringLiteral("int value") + QString::number(lines) + QStringLiteral(" = compute(") + QString::number(lines * 7) + QStringLiteral(");")));
    EXPECT_GT(code.gutter, 0);
    ASSERT_TRUE(code.colours);
    ASSERT_TRUE(code.colours->labels);
    EXPECT_EQ(code.colours->labels->size(), size_t(lines));
    EXPECT_EQ(code.colours->labels->back(), std::to_string(lines));
    // The same pieces as the row built from the output on the main thread.
    ReadRows built = readRows(output);
    EXPECT_EQ(code.gutter, numberedCodeIndent(built.numbers, view->canvas()->codeSize()));
    EXPECT_EQ(code.colours->key, readColours(std::move(built.numbers), std::move(built.text), "file:///src/big.c", false)->key);
    const LayoutFaults faults = layoutFaults(*view);
    EXPECT_EQ(faults.mismatches, 0) << faults.detail;
    EXPECT_EQ(faults.measured, int64_t(view->rows().size()));
    // Drawn where it lies, it keeps to its height.
    view->verticalScrollBar()->setValue(int(view->canvas()->rowPosition(row->key)->first));
    view->viewport()->repaint();
    EXPECT_EQ(layoutFaults(*view).ink, 0u);
}

// A long chat keeps at most 400 rows typeset; rows set again when drawn
// show their text and keep their heights.
TEST_F(TranscriptViewTest, ALongChatKeepsABoundedNumberOfRowsTypeset)
{
    chat->setMessages(longChat(300));
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(30)));
    TranscriptCanvasView *canvas = view->canvas();
    ASSERT_GT(canvas->feed().size(), 600u);
    view->viewport()->repaint();
    EXPECT_LT(canvas->typesetCount(), TranscriptCanvasView::typesetCacheLimit);
    // End to end a clip height at a time, each step drawn.
    QScrollBar *bar = view->verticalScrollBar();
    for (int y = bar->maximum(); y >= 0; y -= view->viewport()->height()) {
        bar->setValue(y);
        view->viewport()->repaint();
        ASSERT_LT(canvas->typesetCount(), TranscriptCanvasView::typesetCacheLimit + 40) << y;
    }
    bar->setValue(0);
    view->viewport()->repaint();
    // The first rows were dropped and set again: their text is drawn.
    const QImage image = view->viewport()->grab().toImage();
    const auto top = canvas->rowPosition(canvas->feed()[1].key);
    ASSERT_TRUE(top);
    bool inked = false;
    for (int y = int(top->first); y < int(top->first + top->second) && y < image.height(); ++y)
        for (int x = 0; x < image.width() && !inked; ++x) inked = image.pixel(x, y) != image.pixel(1, 1);
    EXPECT_TRUE(inked);
    const LayoutFaults faults = layoutFaults(*view);
    EXPECT_EQ(faults.mismatches, 0) << faults.detail;
    EXPECT_EQ(faults.ink, 0u) << faults.detail;
    EXPECT_LT(canvas->typesetCount(), TranscriptCanvasView::typesetCacheLimit + 40);
}

// An open card whose title does not fit shows it whole over several lines;
// closed, it takes one line again.
TEST_F(TranscriptViewTest, AnOpenCardsLongTitleWrapsAndAClosedOneKeepsOneLine)
{
    std::string description = "Build";
    for (int i = 0; i < 12; ++i) description += " every module of the project";
    chat->setMessages({
        chatMessage(Role::User, {ContentBlock::text("Build it")}),
        chatMessage(Role::Assistant, {ContentBlock::toolUse("1", "Bash", JSONValue::object({{"command", JSONValue("make all")},
                                                                                          {"description", JSONValue(description)}})),
                                      ContentBlock::toolResult("1", "built\n", false), ContentBlock::text("Done.")}),
    });
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto headerIndex = [&]() -> size_t {
        for (size_t index = 0; index < canvas->feed().size(); ++index)
            if (std::holds_alternative<CanvasRow::Header>(canvas->feed()[index].kind)) return index;
        return canvas->feed().size();
    };
    size_t index = headerIndex();
    ASSERT_LT(index, canvas->feed().size());
    const std::string key = canvas->feed()[index].key;
    const double closed = canvas->feed()[index].height;
    const QFontMetricsF metrics(systemFont(canvas->bodySize()));
    ASSERT_GT(metrics.horizontalAdvance(std::get<CanvasRow::Header>(canvas->feed()[index].kind).text), 2 * canvas->measure())
        << "a title of three lines or more";

    const auto title = canvas->headerTitleBox(key);
    ASSERT_TRUE(title);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, title->center().toPoint());
    index = headerIndex();
    ASSERT_TRUE(std::get<CanvasRow::Header>(canvas->feed()[index].kind).expanded);
    const double open = canvas->feed()[index].height;
    EXPECT_GE(open, closed + 2 * (metrics.lineSpacing() - 1)) << "three lines at least";
    // The title's last line is drawn low in the row.
    const QImage image = view->viewport()->grab().toImage();
    const auto top = canvas->rowPosition(key);
    const int left = int(canvas->textLeft());
    bool lowInk = false;
    for (int y = int(top->first + top->second - metrics.lineSpacing()); y < int(top->first + top->second); ++y)
        for (int x = left + 16; x < left + int(canvas->measure()) && !lowInk; ++x) lowInk = image.pixel(x, y) != image.pixel(1, 1);
    EXPECT_TRUE(lowInk);
    const LayoutFaults faults = layoutFaults(*view);
    EXPECT_EQ(faults.mismatches, 0) << faults.detail;
    EXPECT_EQ(faults.ink, 0u) << faults.detail;

    // On the wrapped title's first line.
    const auto openTitle = canvas->headerTitleBox(key);
    ASSERT_TRUE(openTitle);
    const QPoint nearTop(400, int(openTitle->top()) + 6);
    ASSERT_TRUE(openTitle->contains(nearTop));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, nearTop);
    index = headerIndex();
    EXPECT_FALSE(std::get<CanvasRow::Header>(canvas->feed()[index].kind).expanded);
    EXPECT_EQ(canvas->feed()[index].height, closed);
}

TEST_F(TranscriptViewTest, AGrowingReplyIsFollowedOnlyByAReaderAtTheBottom)
{
    auto messages = longChat(12);
    auto reply = chatMessage(Role::Assistant, {}, true);
    messages.push_back(reply);
    chat->setMessages(messages);
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // At the bottom, every growth lands on the new bottom.
    for (int step = 0; step < 5; ++step) {
        const int before = bar->maximum();
        reply->appendText("A line of the reply that keeps growing, step " + std::to_string(step) + ", long enough to wrap the column.\n\n");
        ASSERT_TRUE(testing::runUntil([&] { return bar->maximum() > before; }));
        EXPECT_EQ(bar->value(), bar->maximum()) << step;
    }
    // Scrolled up, the reader's row stays where it is while the reply grows below.
    bar->setValue(bar->maximum() / 3);
    const auto place = view->currentPlace();
    ASSERT_TRUE(place && place->rowKey);
    const int value = bar->value();
    const int before = bar->maximum();
    reply->appendText("More text below the reader.\n\n");
    ASSERT_TRUE(testing::runUntil([&] { return bar->maximum() > before; }));
    EXPECT_EQ(bar->value(), value);
    EXPECT_NEAR(rowOffset(*view, *place->rowKey), place->rowOffset, 0.5);
}


// A reader's scroll up stands though a layout lands before the scroll's
// follow evaluation, in the same turn of the event loop: the room growing
// under the end (a card's band, or a card that came while the reader
// followed) does not pull them back to the end.
TEST_F(TranscriptViewTest, AReadersScrollUpStandsThroughARelayoutInTheSameTurn)
{
    for (const bool cardCame : {false, true}) {
        SCOPED_TRACE(cardCame ? "a card came at the end" : "no card");
        chat->setMessages(longChat(12));
        auto view = show();
        ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending() && view->mountSettled(); }, std::chrono::seconds(20)));
        QScrollBar *bar = view->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 600);
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        ASSERT_TRUE(view->following());
        if (cardCame) {
            view->setAwaitingCardID(std::string("p1"));
            ASSERT_TRUE(view->awaitingCardBottomReveal());
        }

        bar->setValue(bar->maximum() - 300);
        const auto place = view->currentPlace();
        ASSERT_TRUE(place && place->rowKey);
        view->setBottomInset(view->bottomInset() + 80);
        EXPECT_LT(bar->value(), bar->maximum() - 100) << "at " << bar->value() << " of " << bar->maximum();
        EXPECT_NEAR(rowOffset(*view, *place->rowKey), place->rowOffset, 0.5);
        QApplication::processEvents();
        EXPECT_FALSE(view->following());
        EXPECT_FALSE(view->awaitingCardBottomReveal());
        EXPECT_NEAR(rowOffset(*view, *place->rowKey), place->rowOffset, 0.5);
        view.reset();
        hosts.clear();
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

namespace {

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

} // namespace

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
    ASSERT_TRUE(dynamic_cast<CodeRowCell *>(view->islandCells().at(key)));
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
    ASSERT_TRUE(dynamic_cast<CodeRowCell *>(view->islandCells().at(key)));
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
    EXPECT_EQ(chat->transcriptRowHeights[hosted], 120);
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
    const auto move = [&](const std::string &key) {
        const auto position = canvas->rowPosition(key);
        const QPointF point(canvas->textLeft() + 100, position->first + position->second / 2);
        QMouseEvent event(QEvent::MouseMove, point, canvas->mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
    };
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
    auto *cell = dynamic_cast<CodeRowCell *>(view->islandCells().at(code));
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
    std::string again;
    for (const CanvasRow &row : canvas->feed())
        if (std::holds_alternative<CanvasRow::Code>(row.kind)) again = row.key;
    EXPECT_EQ(canvas->codeScrollOffset(again), 0);
    move(again);
    ASSERT_TRUE(view->islandCells().count(again));
    EXPECT_EQ(dynamic_cast<CodeRowCell *>(view->islandCells().at(again))->offset(), 0);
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
    {
        QMouseEvent event(QEvent::MouseMove, onCode, canvas->mapToGlobal(onCode), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
    }
    ASSERT_TRUE(view->islandCells().count(code));
    auto *cell = dynamic_cast<CodeRowCell *>(view->islandCells().at(code));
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
    const auto hover = [&](const std::string &key) {
        const auto position = canvas->rowPosition(key);
        const QPointF point(canvas->textLeft() + 60, position->first + position->second / 2);
        QMouseEvent event(QEvent::MouseMove, point, canvas->mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
    };
    bar->setValue(int(canvas->rowPosition(code)->first) - 40);
    QApplication::processEvents();

    // Code that fits its box goes live too.
    hover(fits);
    EXPECT_EQ(view->activeCodeIslandKey(), fits);
    ASSERT_TRUE(view->islandCells().count(fits));
    EXPECT_TRUE(dynamic_cast<CodeRowCell *>(view->islandCells().at(fits)));

    hover(code);
    ASSERT_EQ(view->activeCodeIslandKey(), code);
    ASSERT_TRUE(view->islandCells().count(code));
    auto *cell = dynamic_cast<CodeRowCell *>(view->islandCells().at(code));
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
        cell = dynamic_cast<CodeRowCell *>(view->islandCells().at(code));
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
    std::string code;
    for (const CanvasRow &row : canvas->feed())
        if (std::holds_alternative<CanvasRow::Code>(row.kind)) code = row.key;
    ASSERT_FALSE(code.empty());
    const auto position = canvas->rowPosition(code);
    const QPointF onCode(canvas->textLeft() + 100, position->first + position->second / 2);
    QMouseEvent event(QEvent::MouseMove, onCode, canvas->mapToGlobal(onCode), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
    ASSERT_TRUE(view->islandCells().count(code));
    auto *cell = dynamic_cast<CodeRowCell *>(view->islandCells().at(code));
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

// An edit's diff wider than its card is made live like code: the bands
// behind its added and removed lines span the box under the scrolled text,
// where the canvas drew them.
// The row of an edit's diff that holds `marker`, its card opened when it
// shows closed, once its colours have landed; empty when there is none.
std::string openedDiffRow(TranscriptView &view, const QString &marker)
{
    TranscriptCanvasView *canvas = view.canvas();
    const auto diffRow = [&]() -> std::string {
        for (const CanvasRow &row : canvas->feed())
            if (const auto *code = std::get_if<CanvasRow::Code>(&row.kind); code && code->text.contains(marker)) return row.key;
        return {};
    };
    if (diffRow().empty())
        for (const CanvasRow &row : canvas->feed())
            if (std::holds_alternative<CanvasRow::Header>(row.kind)) {
                if (!canvas->onHeaderClick(row.key)) return {};
                break;
            }
    view.reloadNow();
    const std::string diff = diffRow();
    if (diff.empty()) return {};
    // The colours land off the main thread.
    const bool landed = testing::runUntil([&] {
        CodeColouring::shared().waitForIdle();
        QApplication::processEvents();
        const auto *code = std::get_if<CanvasRow::Code>(&canvas->feed()[*canvas->rowIndexOf(diff)].kind);
        return code && code->colours && code->colours->current();
    });
    return landed ? diff : std::string();
}

TEST_F(TranscriptViewTest, ALiveDiffKeepsItsLineWashesAcrossTheBox)
{
    const std::string wide(260, 'q');
    chatAnEdit("a = 1 # " + wide, "a = 2 # " + wide);
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const std::string diff = openedDiffRow(*view, QStringLiteral("a = 2"));
    ASSERT_FALSE(diff.empty()) << ::testing::PrintToString(rowsOf(*canvas));
    ASSERT_GT(canvas->codeScrollRange(diff), 100);
    const auto position = canvas->rowPosition(diff);
    const QRect rowRect(int(canvas->textLeft()), int(position->first), int(canvas->measure()), int(position->second));
    const QImage drawn = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
    const QPointF onDiff(canvas->textLeft() + 100, position->first + position->second / 2);
    QMouseEvent event(QEvent::MouseMove, onDiff, canvas->mapToGlobal(onDiff), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
    ASSERT_TRUE(view->islandCells().count(diff));
    auto *cell = dynamic_cast<CodeRowCell *>(view->islandCells().at(diff));
    ASSERT_TRUE(cell);
    ASSERT_EQ(canvas->codeLineWashes(diff, cell->code()).size(), 2u) << "the added and the removed line";
    QApplication::processEvents();
    const auto compare = [&](const QImage &live) {
        const QRect bar = cell->scroller()->geometry().translated(cell->pos() - rowRect.topLeft()).adjusted(-1, -1, 1, 1);
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                if (bar.contains(x, y)) continue;
                const QRgb a = drawn.pixel(x, y), b = live.pixel(x, y);
                if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24) ++differing;
            }
        return differing;
    };
    EXPECT_LE(compare(canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32)), 20);
    // Scrolled, the text moves and the bands stay across the box: the
    // right end of each washed line is still washed.
    cell->scrollTo(80);
    QApplication::processEvents();
    const QImage scrolled = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
    const QRect box = cell->box()->geometry();
    // The top of the first line's band, above its glyphs, and the plate's bottom padding, under every line.
    const QPoint band(box.center().x(), box.top() + int(cell->scrollView()->geometry().top()) + 1);
    const QPoint plate(box.left() + 3, box.bottom() - 4); // beside the overlay scroller
    EXPECT_NE(drawn.pixel(band), drawn.pixel(plate)) << "the drawn row washes its line";
    EXPECT_EQ(scrolled.pixel(band), drawn.pixel(band)) << "the band stays across the box as the text scrolls";
    EXPECT_EQ(scrolled.pixel(plate), drawn.pixel(plate));
}

// Unwrapped, an edit's lines are each as wide as themselves: a washed
// line's band runs along its own text and 6 points past each end, and
// scrolls with it, drawn and live alike; wrapped, every band crosses the
// plate. In both appearances.
TEST_F(TranscriptViewTest, AnUnwrappedEditsWashesRunAlongEachLinesText)
{
    const std::string wide(260, 'q');
    chatAnEdit("keep = 0\nb = 1\n# " + wide, "keep = 0\nb = 2\n# " + wide);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto view = show(dark);
        TranscriptCanvasView *canvas = view->canvas();
        const std::string diff = openedDiffRow(*view, QStringLiteral("b = 2"));
        ASSERT_FALSE(diff.empty()) << ::testing::PrintToString(rowsOf(*canvas));
        const CanvasRow &row = canvas->feed()[*canvas->rowIndexOf(diff)];
        const CanvasRow::Code code = std::get<CanvasRow::Code>(row.kind);
        ASSERT_TRUE(code.scrolls);
        ASSERT_GT(canvas->codeScrollRange(diff), 100);
        // The short added line, its band and where its text ends.
        const QStringList lines = code.text.split(QLatin1Char('\n'));
        const int shortLine = int(lines.indexOf(QStringLiteral("+ b = 2")));
        ASSERT_GE(shortLine, 0) << code.text.toStdString();
        const QFontMetricsF metrics(monospacedSystemFont(canvas->codeSize()));
        const double advance = metrics.horizontalAdvance(lines[shortLine]);
        const auto bands = canvas->codeLineWashes(diff, code);
        ASSERT_EQ(bands.size(), 2u) << "the removed line and the added";
        const double lineTop = metrics.lineSpacing() * shortLine;
        const auto band = std::find_if(bands.begin(), bands.end(), [&](const auto &b) { return std::abs(b.first.top() - lineTop) < 0.5; });
        ASSERT_NE(band, bands.end());
        EXPECT_NEAR(band->first.left(), -6, 0.01);
        EXPECT_NEAR(band->first.width(), advance + 12, 0.5) << "as wide as its text and its padding";
        // Drawn: washed before the text and just after it, the plate past that.
        const auto position = canvas->rowPosition(diff);
        const QRect rowRect(int(canvas->textLeft()), int(position->first), int(canvas->measure()), int(std::ceil(position->second)));
        const QImage drawn = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
        const int y = int(code.gap + code.endPadding + lineTop + 1);
        const QRgb plate = drawn.pixel(2, int(code.gap + 2));
        EXPECT_NE(drawn.pixel(3, y), plate) << "washed in the line's padding";
        EXPECT_NE(drawn.pixel(int(6 + advance + 3), y), plate) << "washed just past its text";
        EXPECT_EQ(drawn.pixel(int(6 + advance + 12 + 4), y), plate) << "the plate past the line";
        EXPECT_EQ(drawn.pixel(rowRect.width() - 20, y), plate);
        // Live, the same, and scrolled the band moves with its text.
        const QPointF onDiff(canvas->textLeft() + 100, position->first + position->second / 2);
        QMouseEvent event(QEvent::MouseMove, onDiff, canvas->mapToGlobal(onDiff), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
        ASSERT_TRUE(view->islandCells().count(diff));
        auto *cell = dynamic_cast<CodeRowCell *>(view->islandCells().at(diff));
        ASSERT_TRUE(cell);
        QApplication::processEvents();
        const QImage live = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(live.pixel(3, y), drawn.pixel(3, y));
        EXPECT_EQ(live.pixel(int(6 + advance + 12 + 4), y), plate) << "the live cell's band ends with the line too";
        const int shift = int(std::floor(advance / 2));
        cell->scrollTo(shift);
        QApplication::processEvents();
        const QImage scrolled = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_NE(scrolled.pixel(int(6 + advance + 3 - shift), y), plate) << "the band moved with the text";
        EXPECT_EQ(scrolled.pixel(int(6 + advance + 12 + 4 - shift), y), plate);
        QMouseEvent away(QEvent::MouseMove, QPointF(2, 2), canvas->mapToGlobal(QPointF(2, 2)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &away);
        // Wrapped, the bands cross the plate.
        CanvasRow::Code wrapped = code;
        wrapped.scrolls = false;
        for (const auto &[rect, colour] : canvas->codeLineWashes(diff + ".wrapped", wrapped)) {
            EXPECT_NEAR(rect.left(), -6, 0.01);
            EXPECT_NEAR(rect.width(), canvas->measure() - code.indent, 0.01);
        }
    }
}

// A glyph the code font lacks draws in its grid fallback, at that font's
// width: the caret after it, the selection over the next character and
// the widest line's measure are where the glyphs draw, not where the code
// font's own fallback would put them.
TEST_F(TranscriptViewTest, CodeMeasuresAFallbackGlyphAtTheWidthItDraws)
{
    QString emoji;
    for (int i = 0; i < 30; ++i) emoji += QStringLiteral("\U0001F970");
    const QString line = QStringLiteral("x") + emoji + QStringLiteral("y");
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```\n" + line.toStdString() + "\nz\n```\n\nDone.")})});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    std::string key;
    for (const CanvasRow &row : canvas->feed())
        if (std::holds_alternative<CanvasRow::Code>(row.kind)) key = row.key;
    ASSERT_FALSE(key.empty());
    const CanvasRow::Code code = std::get<CanvasRow::Code>(canvas->feed()[*canvas->rowIndexOf(key)].kind);
    // Where the painter puts "y": after "x" and the emoji in their fallback, kerned to the grid.
    const QFont font = monospacedSystemFont(canvas->codeSize());
    const AttrString drawn = snippetPlainText(code.text, false, canvas->codeSize());
    const CodeLineGrid grid = codeLineGrid(code.text, font, false);
    const int yAt = int(line.size()) - 1;
    const double yLeft = codeLineX(&drawn, code.text, font, grid, 0, yAt);
    const double ownFallback = QFontMetricsF(font).horizontalAdvance(line.left(yAt));
    ASSERT_GT(std::abs(yLeft - ownFallback), 4) << "the two fallbacks differ in width here";
    // The grid's width is the one the line draws at.
    {
        QImage image(int(yLeft + 60), 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintColouredCodeLines(painter, drawn, font, grid, QPointF(0, 0), QRectF(image.rect()), 0, 0, false);
        painter.end();
        int right = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < int(QFontMetricsF(font).lineSpacing()); ++y)
                if (qGray(image.pixel(x, y)) < 160) right = x;
        EXPECT_NEAR(right, yLeft + QFontMetricsF(font).horizontalAdvance(QLatin1Char('y')), 3) << "the line's ink ends after y";
    }
    const auto rects = canvas->codeTextRangeRects(key, code, yAt, yAt + 1);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects.front().left(), yLeft, 0.01) << "the selection over y";
    EXPECT_EQ(canvas->codeTextOffsetAt(key, code, QPointF(yLeft + 1, 2)), yAt) << "the caret before y";
    EXPECT_EQ(canvas->codeCharacterAt(key, code, QPointF(yLeft + 2, 2)), yAt) << "the character y";
    EXPECT_NEAR(canvas->codeTextSize(key, code).widest, yLeft + QFontMetricsF(font).horizontalAdvance(QLatin1Char('y')), 0.01)
        << "the widest line";
}

// An open group member's body wraps as the canvas wraps its code: by the
// breaks between words (after a hyphen too), never inside a word that
// fits; and its selection follows its lines as they are set.
TEST_F(TranscriptViewTest, AnOpenMembersBodyWrapsByWordsAsTheCanvasDoes)
{
    QString words;
    for (int i = 0; i < 60; ++i) words += QStringLiteral("part%1-").arg(i);
    words += QStringLiteral("END");
    chat->setMessages({chatMessage(
        Role::Assistant,
        {ContentBlock::toolUse("1", "Bash", JSONValue::object({{"command", JSONValue("one")}, {"description", JSONValue("Say one")}})),
         ContentBlock::toolResult("1", "first", false),
         ContentBlock::toolUse("2", "Bash", JSONValue::object({{"command", JSONValue("two")}, {"description", JSONValue("Say two")}})),
         ContentBlock::toolResult("2", words.toStdString(), false), ContentBlock::text("Done.")})});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto viewOf = [&](const std::string &key) { return blockViewOf(*canvas, key); };
    ASSERT_TRUE(canvas->onHeaderClick(rowKeyWith(*canvas, "closed ")));
    view->reloadNow();
    const std::string two = rowKeyWith(*canvas, "Say two");
    ASSERT_TRUE(canvas->onHeaderClick(two));
    view->reloadNow();
    AssistantBlockView *member = viewOf(two);
    ASSERT_TRUE(member) << ::testing::PrintToString(rowsOf(*canvas));
    for (const BlockMenuItem &item : member->menuItems())
        if (item.title == QStringLiteral("Wrap Lines")) item.action();
    view->reloadNow();
    member = viewOf(two);
    ASSERT_TRUE(member);
    const QString body = member->selectableText();
    const int from = int(body.indexOf(QStringLiteral("part0")));
    ASSERT_GE(from, 0) << body.toStdString();
    const std::vector<QRectF> lines = member->selectionRects(from, int(body.size()));
    ASSERT_GE(lines.size(), 3u) << "the output wraps";
    for (size_t i = 1; i < lines.size(); ++i) {
        const int start = member->selectionOffsetAt(QPointF(lines[i].left() + 0.5, lines[i].center().y()));
        ASSERT_GT(start, from);
        EXPECT_EQ(body.at(start - 1), QLatin1Char('-')) << "line " << i << " starts after a break: " << body.mid(start, 12).toStdString();
        // Its selection starts where the line does, under the one before.
        EXPECT_NEAR(lines[i].left(), lines[0].left(), 0.5);
        EXPECT_GT(lines[i].top(), lines[i - 1].top());
    }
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
        std::string code;
        for (const CanvasRow &row : canvas->feed())
            if (std::holds_alternative<CanvasRow::Code>(row.kind)) code = row.key;
        ASSERT_FALSE(code.empty());
        ASSERT_GT(canvas->codeScrollRange(code), 100);
        const auto position = canvas->rowPosition(code);
        const QRect rowRect(int(canvas->textLeft()), int(position->first), int(canvas->measure()), int(std::ceil(position->second)));
        const QImage drawn = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
        // The pointer rests on the last line.
        const QPointF onLast(canvas->textLeft() + 60, position->first + position->second - 10);
        QMouseEvent event(QEvent::MouseMove, onLast, canvas->mapToGlobal(onLast), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
        ASSERT_TRUE(view->islandCells().count(code));
        auto *cell = dynamic_cast<CodeRowCell *>(view->islandCells().at(code));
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

// An edit's lines pad themselves 6 points on each side, 6 from the plate's
// top and bottom, and a long diff's note of the rest stands 2 points under
// them in its own font: the row is as tall as that ink, the note's
// descenders stay inside the plate's padding, and the live cell draws the
// row as the canvas does, in both appearances.
TEST_F(TranscriptViewTest, ALongEditsRowsPadThemselvesAndItsNoteFitsThePlate)
{
    std::string before, after;
    for (int i = 0; i < 260; ++i) {
        before += "old_line_" + std::to_string(i) + " = gjpqy\n";
        after += "new_line_" + std::to_string(i) + " = gjpqy\n";
    }
    chatAnEdit(before, after);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto view = show(dark);
        TranscriptCanvasView *canvas = view->canvas();
        const std::string diff = openedDiffRow(*view, QStringLiteral("more lines"));
        ASSERT_FALSE(diff.empty()) << ::testing::PrintToString(rowsOf(*canvas));
        const CanvasRow &row = canvas->feed()[*canvas->rowIndexOf(diff)];
        const auto &code = std::get<CanvasRow::Code>(row.kind);
        EXPECT_EQ(code.sidePadding, 6);
        EXPECT_EQ(code.endPadding, 6);
        EXPECT_TRUE(code.note);
        // The height is the ink's: 6 + 400 code lines + 2 + the note's line + 6.
        const QFont codeFont = monospacedSystemFont(canvas->codeSize());
        const QFontMetricsF codeMetrics(codeFont);
        const QFontMetricsF noteMetrics(systemFont(canvas->codeSize() - 1));
        const double lines = std::ceil(400 * codeMetrics.lineSpacing() + 2 + noteMetrics.lineSpacing());
        EXPECT_DOUBLE_EQ(row.height - code.gap, lines + 12);
        EXPECT_DOUBLE_EQ(canvas->measuredHeight(diff, row.kind, canvas->columnWidth()), row.height);
        // Looked at near its foot, where the note is.
        const auto position = canvas->rowPosition(diff);
        view->verticalScrollBar()->setValue(int(position->first + position->second) - 300);
        QApplication::processEvents();
        const QRectF box(canvas->textLeft() + code.indent, position->first + code.gap, canvas->measure() - code.indent, position->second - code.gap);
        const QRect grabbed(int(box.left()), int(std::floor(box.top())), int(box.width()), int(std::ceil(box.height())) + 1);
        const QImage image = canvas->grab(grabbed).toImage().convertToFormat(QImage::Format_ARGB32);
        const double top = box.top() - grabbed.top();
        const double bottom = box.bottom() - grabbed.top();
        const QRgb plate = image.pixel(2, int(std::round(top + 3)));
        // The first line's wash starts 6 points down (looked at in the
        // line's padding before its text: unwrapped, a wash runs along its line).
        const int x = 3;
        EXPECT_EQ(image.pixel(x, int(std::round(top + 5)) - 1), plate) << "above the first line is the plate";
        EXPECT_NE(image.pixel(x, int(std::round(top + 6)) + 1), plate) << "the first line's wash starts 6 down";
        // Its ink starts 6 points in, where the line pads itself.
        const auto isInk = [&](QRgb pixel, QRgb ground) {
            return std::abs(qRed(pixel) - qRed(ground)) + std::abs(qGreen(pixel) - qGreen(ground)) + std::abs(qBlue(pixel) - qBlue(ground)) > 90;
        };
        const int lineMiddle = int(std::round(top + 6 + codeMetrics.lineSpacing() / 2));
        const QRgb wash = image.pixel(image.width() - 4, lineMiddle);
        int inkLeft = -1;
        for (int px = 0; px < image.width() && inkLeft < 0; ++px)
            for (int y = int(top + 7); y < int(top + 5 + codeMetrics.lineSpacing()); ++y)
                if (isInk(image.pixel(px, y), wash)) {
                    inkLeft = px;
                    break;
                }
        ASSERT_GE(inkLeft, 0) << "the first line draws";
        const QChar prefix = code.text.at(0);
        EXPECT_NEAR(inkLeft, box.left() - grabbed.left() + 6 + codeMetrics.leftBearing(prefix), 1.5);
        // The note: ink under the last code line's band, every pixel of it
        // (descenders too) above the plate's bottom padding.
        const double noteTop = top + 6 + 400 * codeMetrics.lineSpacing() + 2;
        int lowest = -1;
        for (int y = int(noteTop); y < image.height(); ++y)
            for (int px = 2; px < image.width() - 2; ++px)
                if (isInk(image.pixel(px, y), plate)) lowest = y;
        ASSERT_GE(lowest, int(noteTop)) << "the note draws under the lines";
        EXPECT_LT(lowest, bottom - 6) << "the note's descenders stay inside the plate's padding";
        EXPECT_GE(lowest, noteTop + noteMetrics.ascent() - 1) << "the note stands on its own baseline";
        // Live, the row draws the same, and its cell is as tall as the row.
        const QPointF onDiff(canvas->textLeft() + 100, box.bottom() - 40);
        QMouseEvent event(QEvent::MouseMove, onDiff, canvas->mapToGlobal(onDiff), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
        ASSERT_TRUE(view->islandCells().count(diff));
        auto *cell = dynamic_cast<CodeRowCell *>(view->islandCells().at(diff));
        ASSERT_TRUE(cell);
        QApplication::processEvents();
        EXPECT_EQ(cell->sizeHint().height(), int(std::ceil(row.height)));
        const QImage live = canvas->grab(grabbed).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(live.size(), image.size());
        const QRect bar = cell->scroller()->geometry().translated(cell->pos() - grabbed.topLeft()).adjusted(-1, -1, 1, 1);
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int px = 0; px < image.width(); ++px) {
                if (bar.contains(px, y)) continue;
                if (isInk(image.pixel(px, y), live.pixel(px, y))) ++differing;
            }
        EXPECT_LE(differing, 20);
    }
}

// Sideways offsets are kept for at most 200 code rows: one more empties the
// table and keeps only the newest.
TEST_F(TranscriptViewTest, TheKeptCodeOffsetsStartOverPastTwoHundred)
{
    std::string text;
    const std::string longLine = "y = [" + std::string(300, '2') + "]";
    for (int i = 0; i < 202; ++i) text += "```\n" + longLine + std::to_string(i) + "\n```\n\n";
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text(text)})});
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(30)));
    TranscriptCanvasView *canvas = view->canvas();
    std::vector<std::string> keys;
    for (const CanvasRow &row : canvas->feed())
        if (std::holds_alternative<CanvasRow::Code>(row.kind)) keys.push_back(row.key);
    ASSERT_EQ(keys.size(), 202u);
    for (size_t i = 0; i < 201; ++i) {
        canvas->setCodeScrollOffset(keys[i], 10);
        view->saveCodeOffset(keys[i]);
    }
    EXPECT_EQ(view->codeScrollOffsets().size(), 201u);
    canvas->setCodeScrollOffset(keys[201], 10);
    view->saveCodeOffset(keys[201]);
    EXPECT_EQ(view->codeScrollOffsets().size(), 1u);
    EXPECT_TRUE(view->codeScrollOffsets().count(keys[201]));
    // Scrolled back to within half a point of the start: forgotten.
    canvas->setCodeScrollOffset(keys[201], 0.4);
    view->saveCodeOffset(keys[201]);
    EXPECT_TRUE(view->codeScrollOffsets().empty());
}


// A running member of an open group, drawn by its own view in a live cell,
// stands in the group's outlined box like the members the canvas draws.
// A member's view keeps inside its group's box: 4 under the header for
// the first, 1 under the member before for the others; past the rhythm
// and 10 more, 10 from the trailing side, 6 over it, and 10 under the
// box's last member or 6 when more follow.
TEST(TranscriptMemberInsets, FollowTheMembersPlaceInItsBox)
{
    struct Case {
        GroupBoxPosition position;
        double rhythm;
        double gap, leading, bottom;
    };
    for (const Case &row : {Case{GroupBoxPosition::Only, 14, 4, 24, 10}, Case{GroupBoxPosition::First, 14, 4, 24, 6},
                            Case{GroupBoxPosition::Middle, 14, 1, 24, 6}, Case{GroupBoxPosition::Last, 14, 1, 24, 10},
                            Case{GroupBoxPosition::Only, 16.5, 4, 27, 10}, Case{GroupBoxPosition::Last, 15.4, 1, 25, 10}}) {
        const CanvasRow::Block insets = TranscriptView::memberInsets(row.position, row.rhythm);
        const std::string name = std::string(rawValue(row.position)) + " at " + std::to_string(row.rhythm);
        EXPECT_DOUBLE_EQ(insets.gap, row.gap) << name;
        EXPECT_DOUBLE_EQ(insets.indent, row.leading) << name;
        EXPECT_DOUBLE_EQ(insets.trailing, 10) << name;
        EXPECT_DOUBLE_EQ(insets.top, 6) << name;
        EXPECT_DOUBLE_EQ(insets.bottom, row.bottom) << name;
    }
}

// The members the canvas draws stand where a member's own view stands:
// the box lies where an open card's body starts, past the chevron's frame
// and the header's spacing, and a member's chevron 10 inside it, at every
// body size.
TEST(TranscriptMemberInsets, CanvasMembersStandTenInsideTheBoxAsMemberViewsDo)
{
    const double kept = MessageRow::rhythmSize();
    for (const double rhythm : {14.0, 16.5, 20.0}) {
        MessageRow::setRhythmSize(rhythm);
        TranscriptCanvasView canvas;
        canvas.setBodySize(rhythm);
        canvas.resize(600, 200);
        std::vector<CanvasRow> feed;
        feed.push_back(CanvasRow{"member", 0, 40, CanvasRow::Header{QStringLiteral("Read a.c"), 0, false, std::nullopt, GroupBoxPosition::Only, ""}});
        canvas.setFeed(std::move(feed), 40, 500, 200);
        const auto title = canvas.headerTitleBox("member");
        ASSERT_TRUE(title) << rhythm;
        EXPECT_DOUBLE_EQ(TranscriptCanvasView::groupOutlineLeading(rhythm), std::round(rhythm - 1) + 1) << rhythm;
        EXPECT_DOUBLE_EQ(title->left() - canvas.textLeft(), TranscriptView::memberInsets(GroupBoxPosition::Only, rhythm).indent) << rhythm;
        EXPECT_DOUBLE_EQ(title->left() - canvas.textLeft() - TranscriptCanvasView::groupOutlineLeading(rhythm), 10) << rhythm;
    }
    MessageRow::setRhythmSize(kept);
}

TEST_F(TranscriptViewTest, ARunningMemberOfAnOpenGroupStandsInItsBox)
{
    const auto bash = [](const std::string &id, const std::string &command) {
        return ContentBlock::toolUse(id, "Bash", JSONValue::object({{"command", JSONValue(command)}, {"description", JSONValue("Run " + command)}}));
    };
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Check it")}),
                       chatMessage(Role::Assistant, {bash("1", "ls"), ContentBlock::toolResult("1", "a\n", false), bash("2", "pwd"),
                                                     ContentBlock::toolResult("2", "/\n", false), bash("3", "make")},
                                   true)});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto boxedCell = [&]() -> TranscriptCell * {
        for (const auto &[key, cell] : view->islandCells())
            if (auto *hosted = dynamic_cast<TranscriptCell *>(cell); hosted && hosted->groupBox()) return hosted;
        return nullptr;
    };
    if (!boxedCell()) {
        // Open the group from its header.
        for (const CanvasRow &row : canvas->feed())
            if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind); block && block->view->isDisclosureHeader()) {
                ASSERT_TRUE(canvas->onHeaderClick(row.key));
                break;
            }
        view->reloadNow();
    }
    TranscriptCell *cell = boxedCell();
    ASSERT_TRUE(cell) << ::testing::PrintToString(rowsOf(*canvas));
    // Inside its box the member's view keeps past the rhythm's width and
    // 10 more, 10 from the trailing side, 6 over it and 10 under the box's
    // last member (6 between members); a first member sits 4 under its
    // group's header, a later one 1 under the member before it.
    const CanvasRow::Block &insets = cell->rootBlock();
    const GroupBoxPosition place = *cell->groupBox();
    const bool opens = place == GroupBoxPosition::Only || place == GroupBoxPosition::First;
    const bool closes = place == GroupBoxPosition::Only || place == GroupBoxPosition::Last;
    EXPECT_DOUBLE_EQ(insets.gap, opens ? 4 : 1);
    EXPECT_DOUBLE_EQ(insets.indent, 24) << "the rhythm of the default size, 14, and 10";
    EXPECT_DOUBLE_EQ(insets.trailing, 10);
    EXPECT_DOUBLE_EQ(insets.top, 6);
    EXPECT_DOUBLE_EQ(insets.bottom, closes ? 10 : 6);
    const auto position = canvas->rowPosition(cell->rowKey());
    ASSERT_TRUE(position);
    EXPECT_DOUBLE_EQ(std::ceil(cell->wantedHeight()), position->second) << "the row is as tall as its cell's view in its insets";
    // Every hosted row is measured as its live cell shows it.
    for (const auto &[key, shown] : view->islandCells())
        if (auto *hosted = dynamic_cast<TranscriptCell *>(shown)) {
            EXPECT_DOUBLE_EQ(std::ceil(hosted->wantedHeight()), canvas->rowPosition(key).value_or(std::pair{0.0, -1.0}).second) << key;
        }
    EXPECT_EQ(layoutFaults(*view).mismatches, 0) << layoutFaults(*view).detail;
    // The outline's left side runs down the cell 35 points in: the
    // column's margin, then the chevron's column.
    QImage bare(cell->size(), QImage::Format_ARGB32_Premultiplied);
    bare.fill(Qt::white);
    cell->render(&bare);
    int inked = 0;
    for (int y = int(cell->rootGap()) + 10; y < cell->height() - 2; ++y)
        for (int x = 34; x <= 36; ++x) inked += bare.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(inked, 3) << "the box's left side";
    // The diagnostics check the cells' boxes as they do the canvas's headers.
    EXPECT_EQ(layoutFaults(*view).boxes, 0u) << layoutFaults(*view).detail;
    const auto shown = *cell->groupBox();
    cell->setGroupBox(shown == GroupBoxPosition::Last ? GroupBoxPosition::Middle : GroupBoxPosition::Last, cell->rootGap());
    const LayoutFaults wrong = layoutFaults(*view);
    EXPECT_EQ(wrong.boxes, 1u) << wrong.detail;
    EXPECT_NE(wrong.detail.find("\"island\""), std::string::npos) << wrong.detail;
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

// `count` short questions, each answered in a few words.
std::vector<std::shared_ptr<ChatMessage>> askedAndAnswered(int count)
{
    std::vector<std::shared_ptr<ChatMessage>> messages;
    for (int i = 0; i < count; ++i) {
        messages.push_back(chatMessage(Role::User, {ContentBlock::text("Question " + std::to_string(i))}));
        messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text("Answer " + std::to_string(i) + " in a few words.")}));
    }
    return messages;
}

// A reload that changes one row repaints that row's band, not the canvas;
// when the row's height changes, the rows below it move and everything
// from it down is repainted, while the rows above stay as they were.
TEST_F(TranscriptViewTest, AReloadRepaintsOnlyTheRowsThatChanged)
{
    std::vector<std::shared_ptr<ChatMessage>> messages = askedAndAnswered(20);
    chat->setMessages(messages);
    auto view = show();
    while (view->backfillPending()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    // The reader at the top, so the rows above a change keep their place.
    view->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    TranscriptCanvasView *canvas = view->canvas();
    const ChatMessage &changed = *messages[5];
    const std::string key = "b" + changed.id() + "#0";
    const auto before = canvas->rowPosition(key);
    ASSERT_TRUE(before);
    const QRect visible = canvas->visibleRegion().boundingRect();
    ASSERT_LT(before->first + before->second, visible.bottom() - 100) << "rows under the changed one are in view";
    const int64_t whole = int64_t(visible.width()) * visible.height();

    testing::PaintedArea painted;
    canvas->installEventFilter(&painted);
    struct Case {
        const char *name;
        std::string text;
        bool grows;
    };
    for (const Case &c : {Case{"same height", "Answer 2 in some other words.", false},
                          Case{"taller", "Answer 2 in other words.\n\nAnd a second paragraph under it.", true}}) {
        const auto top = canvas->rowPosition(key);
        ASSERT_TRUE(top) << c.name;
        painted.reset();
        messages[5]->setContent({ContentBlock::text(c.text)});
        drain();
        view->reloadNow();
        QApplication::processEvents();
        const auto after = canvas->rowPosition(key);
        ASSERT_TRUE(after) << c.name;
        EXPECT_EQ(after->first, top->first) << c.name << ": the rows above stayed";
        EXPECT_EQ(after->second > top->second, c.grows) << c.name;
        EXPECT_GT(painted.of(canvas), 0) << c.name;
        // A band may round out to whole pixels at either edge.
        const double rows = c.grows ? visible.bottom() + 1 - after->first : after->second;
        EXPECT_LE(painted.of(canvas), int64_t((rows + 2) * visible.width())) << c.name;
        EXPECT_GE(painted.of(canvas), int64_t((rows - 2) * visible.width())) << c.name;
        EXPECT_LT(painted.of(canvas), whole) << c.name;
    }
    canvas->removeEventFilter(&painted);
}

// A reload of a long chat builds the rows around the place the viewport
// lands at, two thousand points each way, and leaves the rest pending; as
// the reader scrolls, the rows coming near are built a dozen a turn, those
// in view first, while every row keeps its place and height.
TEST_F(TranscriptViewTest, ALongChatBuildsItsRowsNearTheViewportAsTheReaderScrolls)
{
    std::vector<std::shared_ptr<ChatMessage>> messages = askedAndAnswered(200);
    chat->setMessages(messages);
    auto view = show();
    while (view->backfillPending()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    // A new message reloads the whole chat; the reader follows the end.
    messages.push_back(chatMessage(Role::User, {ContentBlock::text("One more question")}));
    chat->setMessages(messages);
    drain();
    view->reloadNow();
    QApplication::processEvents();
    TranscriptCanvasView *canvas = view->canvas();
    QScrollBar *bar = view->verticalScrollBar();
    const double clipHeight = view->viewport()->height();
    ASSERT_GT(bar->maximum(), 3 * (clipHeight + 2000)) << "a chat longer than the built band";
    const double margin = std::max(clipHeight, 2000.0);
    const auto pending = [&](const CanvasRow &row) { return std::holds_alternative<CanvasRow::Pending>(row.kind); };
    // Which rows are built, by where they lie from a viewport at `top`
    // (and from one at `before`, whose rows stay built).
    const auto expectBand = [&](double top, const char *when, std::optional<double> before = std::nullopt) {
        const double offset = canvas->bottomOffset();
        const auto farFrom = [&](double rowTop, double height, double at) {
            return rowTop + height < at - margin - 200 || rowTop > at + clipHeight + margin + 200;
        };
        size_t near = 0, far = 0;
        for (const CanvasRow &row : canvas->feed()) {
            const double rowTop = row.y + offset;
            if (rowTop + row.height >= top - margin && rowTop <= top + clipHeight + margin) {
                EXPECT_FALSE(pending(row)) << when << ": " << row.key << " at " << rowTop;
                ++near;
            } else if (farFrom(rowTop, row.height, top) && (!before || farFrom(rowTop, row.height, *before))) {
                EXPECT_TRUE(pending(row)) << when << ": " << row.key << " at " << rowTop;
                ++far;
            }
        }
        EXPECT_GT(near, 0u) << when;
        EXPECT_GT(far, 0u) << when;
    };
    ASSERT_EQ(bar->value(), bar->maximum());
    const double end = bar->value();
    expectBand(end, "after the reload");

    // The reader jumps to the middle: the scroll builds one batch, the rows in view.
    std::vector<std::pair<double, double>> places;
    for (const CanvasRow &row : canvas->feed()) places.emplace_back(row.y, row.height);
    const int middle = bar->maximum() / 2;
    bar->setValue(middle);
    std::vector<size_t> builtNow;
    for (size_t index = 0; index < canvas->feed().size(); ++index) {
        const CanvasRow &row = canvas->feed()[index];
        const double rowTop = row.y + canvas->bottomOffset();
        if (!pending(row) && rowTop + row.height >= middle - margin - 1 && rowTop <= middle + clipHeight + margin + 1) builtNow.push_back(index);
    }
    ASSERT_EQ(builtNow.size(), 12u) << "one batch";
    for (size_t index : builtNow) {
        const CanvasRow &row = canvas->feed()[index];
        const double rowTop = row.y + canvas->bottomOffset();
        EXPECT_TRUE(rowTop + row.height >= middle && rowTop <= middle + clipHeight) << row.key << " is in view";
    }
    // The turns after it build the rest of the band, a batch a turn, and nothing moved.
    const auto pendingNear = [&] {
        size_t count = 0;
        for (const CanvasRow &row : canvas->feed()) {
            const double rowTop = row.y + canvas->bottomOffset();
            count += pending(row) && rowTop + row.height >= middle - margin && rowTop <= middle + clipHeight + margin;
        }
        return count;
    };
    const size_t waiting = pendingNear();
    ASSERT_GT(waiting, 12u);
    int turns = 0;
    for (; turns < 100 && pendingNear() > 0; ++turns) QApplication::processEvents();
    EXPECT_GE(turns, int((waiting + 11) / 12) - 1) << "a batch of at most 12 a turn";
    EXPECT_EQ(bar->value(), middle);
    expectBand(middle, "after the fill", end);
    ASSERT_EQ(canvas->feed().size(), places.size());
    for (size_t index = 0; index < places.size(); ++index) {
        EXPECT_EQ(canvas->feed()[index].y, places[index].first) << index;
        EXPECT_EQ(canvas->feed()[index].height, places[index].second) << index;
    }
    // Rows not built yet still copy: Select All takes the whole chat.
    ASSERT_TRUE(pending(canvas->feed()[1]));
    canvas->selectAll();
    const auto copied = canvas->selectedText();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->startsWith(QStringLiteral("Question 0\n\nAnswer 0 in a few words.\n\nQuestion 1"))) << copied->left(200).toStdString();
    EXPECT_TRUE(copied->contains(QStringLiteral("Answer 100 in a few words.")));
    EXPECT_TRUE(copied->endsWith(QStringLiteral("One more question"))) << copied->right(200).toStdString();
}

// A reader who scrolls while a streamed change is on its way finds the
// rows near the new place built once the change lands.
TEST_F(TranscriptViewTest, RowsScrolledNearWhileAReplyStreamsAreBuiltOnceTheChangeLands)
{
    std::vector<std::shared_ptr<ChatMessage>> messages = askedAndAnswered(200);
    messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text("Streaming")}, true));
    chat->setMessages(messages);
    auto view = show();
    while (view->backfillPending()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    view->reloadCanvas(false, std::nullopt);
    QApplication::processEvents();
    TranscriptCanvasView *canvas = view->canvas();
    QScrollBar *bar = view->verticalScrollBar();
    const double clipHeight = view->viewport()->height();
    const int middle = bar->maximum() / 2;
    const auto pendingInView = [&] {
        size_t count = 0;
        for (const CanvasRow &row : canvas->feed()) {
            const double top = row.y + canvas->bottomOffset();
            count += std::holds_alternative<CanvasRow::Pending>(row.kind) && top + row.height >= middle && top <= middle + clipHeight;
        }
        return count;
    };
    ASSERT_GT(pendingInView(), 0u) << "the middle of the chat is not built yet";
    messages.back()->appendText(" words");
    drain();
    bar->setValue(middle);
    for (int turn = 0; turn < 100 && pendingInView() > 0; ++turn) QApplication::processEvents();
    EXPECT_EQ(pendingInView(), 0u);
    EXPECT_EQ(bar->value(), middle);
}

} // namespace
} // namespace tamb

