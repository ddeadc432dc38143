// The transcript's cards offscreen: headers with their counts, symbols and
// chips, cards that open on a click, and the members of open groups.

#include "assistant/ui/transcript/view/tests/TranscriptViewTestSupport.h"
#include "assistant/ui/blocks/BlockView.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// A click on the header of the row whose text holds `part`, and the reload
// it asks for; false when the canvas took no click there.
bool clickHeaderOf(TranscriptView &view, const std::string &part)
{
    if (!view.canvas()->onHeaderClick(rowKeyWith(*view.canvas(), part))) return false;
    view.reloadNow();
    return true;
}

// The block view a feed row draws, if it draws one.
AssistantBlockView *blockViewOf(const TranscriptCanvasView &canvas, const std::string &key)
{
    for (const CanvasRow &row : canvas.feed())
        if (row.key == key)
            if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind)) return block->view.get();
    return nullptr;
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

// A running call's card opened by a click on its title keeps its live
// header, as a folded one does: the bright ink under the moving shimmer,
// not the resting ink that the canvas gives a settled card's header, which
// it takes once the turn has ended. The shimmer dims the ink to about the
// resting one where its band lies, so the bright ink is met once the band
// has moved over the title.
TEST_F(TranscriptViewTest, AnOpenedCardKeepsItsLiveHeaderWhileItsCallRuns)
{
    auto reply = chatMessage(Role::Assistant, {ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make","description":"Build"})"))}, true);
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Build it")}), reply});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto headerRow = [&]() -> std::optional<size_t> {
        for (size_t index = 0; index < canvas->feed().size(); ++index) {
            const auto &kind = canvas->feed()[index].kind;
            if (const auto *block = std::get_if<CanvasRow::Block>(&kind); block && block->view->isDisclosureHeader()) return index;
            if (std::holds_alternative<CanvasRow::Header>(kind)) return index;
        }
        return std::nullopt;
    };
    // The darkest grey of the header's line as drawn now, black 0, white 255.
    const auto darkestInk = [&] {
        const auto index = headerRow();
        if (!index) return 255;
        const auto top = canvas->rowPosition(canvas->feed()[*index].key);
        if (!top) return 255;
        const QImage image = view->viewport()->grab().toImage();
        int darkest = 255;
        for (int y = int(top->first); y < int(top->first + top->second) && y < image.height(); ++y)
            for (int x = int(canvas->textLeft()); x < int(canvas->textLeft() + canvas->measure()) && x < image.width(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    // A step ink of `opacity` over the transcript's background, in grey.
    const auto inkGrey = [&](double opacity) {
        QImage dot(1, 1, QImage::Format_ARGB32);
        dot.fill(view->viewport()->grab().toImage().pixel(1, 1));
        QPainter painter(&dot);
        painter.fillRect(QRect(0, 0, 1, 1), stepInk(opacity).resolve(false));
        painter.end();
        return qGray(dot.pixel(0, 0));
    };
    const int bright = inkGrey(0.8);
    const auto index = headerRow();
    ASSERT_TRUE(index) << ::testing::PrintToString(rowsOf(*canvas));
    const auto &block = std::get<CanvasRow::Block>(canvas->feed()[*index].kind);
    const auto title = block.view->disclosureTitleBox(canvas->measure() - block.indent);
    ASSERT_TRUE(title);
    const auto top = canvas->rowPosition(canvas->feed()[*index].key);
    ASSERT_TRUE(top);
    const QPoint onTitle = QPointF(canvas->textLeft() + block.indent + title->center().x(), top->first + block.gap + title->center().y()).toPoint();
    EXPECT_TRUE(testing::runUntil([&] { return darkestInk() < bright; })) << "a folded running card's header is lifted";

    QTest::mouseClick(canvas, Qt::LeftButton, {}, onTitle);
    ASSERT_TRUE(testing::runUntil([&] {
        const Rows now = rowsOf(*canvas);
        return now.size() > *index && now[*index] == "open Build";
    })) << ::testing::PrintToString(rowsOf(*canvas));
    EXPECT_TRUE(testing::runUntil([&] { return darkestInk() < bright; })) << "and stays lifted once opened";

    reply->appendBlock(ContentBlock::toolResult("1", "built", false));
    reply->appendText("Done.");
    reply->setIsStreaming(false);
    view->reloadNow();
    ASSERT_TRUE(testing::runUntil([&] {
        const auto settled = headerRow();
        return settled && std::holds_alternative<CanvasRow::Header>(canvas->feed()[*settled].kind);
    })) << ::testing::PrintToString(rowsOf(*canvas));
    EXPECT_GE(darkestInk(), bright) << "a settled header rests in the dimmer ink";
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
    const auto keyOf = [&](const std::string &part) { return rowKeyWith(*canvas, part); };
    const auto viewOf = [&](const std::string &key) { return blockViewOf(*canvas, key); };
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
    const auto keyOf = [&](const std::string &part) { return rowKeyWith(*canvas, part); };
    ASSERT_TRUE(clickHeaderOf(*view, "closed "));
    const std::string longKey = keyOf("lines0"), shortKey = keyOf("Short one");
    ASSERT_TRUE(canvas->onHeaderClick(longKey));
    ASSERT_TRUE(canvas->onHeaderClick(shortKey));
    view->reloadNow();
    const auto viewOf = [&](const std::string &key) { return blockViewOf(*canvas, key); };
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
    const auto keyOf = [&](const std::string &part) { return rowKeyWith(*canvas, part); };
    ASSERT_TRUE(clickHeaderOf(*view, "closed "));
    const std::string editKey = keyOf("aaaa");
    ASSERT_TRUE(canvas->onHeaderClick(editKey));
    view->reloadNow();
    const AssistantBlockView *member = blockViewOf(*canvas, editKey);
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
    const auto keyOf = [&](const std::string &part) { return rowKeyWith(*canvas, part); };
    const auto textOf = [&](const std::string &key) -> std::string {
        const AssistantBlockView *member = blockViewOf(*canvas, key);
        return member ? member->plainText().toStdString() : "no view";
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

} // namespace
} // namespace tamb
