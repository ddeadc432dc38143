#include "foundation/ChildSearch.h"
// A chat tab of a real window, made with the application's content
// factories, runs a turn of the stand-in agent: each block of the reply
// shows as its own view, in light and dark.

#include "EditorWindowFixture.h"
#include "WindowChatAgent.h"
#include "assistant/ui/transcript/view/tests/CanvasLinkDrag.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/ui/markdown/AssistantDrags.h"
#include "assistant/ui/markdown/TodoListText.h"
#include "look/lists/SidebarStyle.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/chatview/ChatChrome.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "foundation/Clock.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "foundation/find/FindState.h"
#include "foundation/view/LiveInkClock.h"
#include "editor/find/view/FindBar.h"
#include "editor/find/view/PaneFindOverlay.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "shell/MenuBarView.h"
#include "look/palette/EditorPalette.h"
#include "shell/WindowChats.h"
#include "shell/EditorContent.h"
#include "window/view/tabs/TabBarView.h"
#include "window/view/titles/PaneTitleView.h"
#include "shell/WindowWiring.h"
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"
#include "look/palette/SyntaxTheme.h"

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QScreen>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QtTest/QTest>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QPointer>
#include <QPainter>
#include <QWheelEvent>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

TranscriptView *transcriptShowing(EditorColumn *column, const std::vector<std::string> &parts);
TranscriptView *transcriptWithRows(EditorColumn *column, size_t atLeast);

// The pixels of `box` in `image` inked as text is in the appearance: light
// in the dark, dark in the light.
int textInkIn(const QImage &image, const QRect &box, bool dark)
{
    int found = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            found += dark ? c.lightness() > 150 : c.lightness() < 110;
        }
    return found;
}

struct ChatBlockViewsTest : EditorWindowFixture, ::testing::WithParamInterface<bool> {
    ChatBlockViewsTest() : EditorWindowFixture("chat-block-views") {}
    // The chat's agent goes with the test, however it ends.
    ~ChatBlockViewsTest() override
    {
        if (opened)
            if (auto provider = opened->provider()) provider->endSession(opened->conversationID);
        // The shared ticker is back on the system's clock for later tests.
        MotionTicker::shared().setClock(nullptr);
    }

    // A chat tab in the window, its chats wired as the running application wires them.
    std::shared_ptr<AssistantState> openChat()
    {
        openEditorWindow("notes.txt", "notes");
        const std::shared_ptr<AppModel> &model = window->model();
        wireWindowModel(model, &defaults);
        auto tab = model->panesAndTabs().newAssistantTab(pane);
        EXPECT_TRUE(tab && tab->assistantState);
        opened = tab && tab->assistantState ? WindowChat::stateOf(tab->assistantState.get()) : nullptr;
        return opened;
    }
    std::shared_ptr<AssistantState> opened;
    // The clock a test may put the shared motion ticker on.
    ManualClock motion;

    // The stand-in agent's scenario: it takes the user's message and starts
    // its session, then plays `steps`.
    static std::vector<std::string> afterTheStart(std::vector<std::string> steps)
    {
        steps.insert(steps.begin(), {R"({"expect":{"type":"user"}})",
                                     R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"$uuid"}})"});
        return steps;
    }
    // `text` sent in the chat and, `toTheEnd`, the turn waited out: the
    // transcript once it shows `parts`, in the test's appearance.
    TranscriptView *sentAndShowing(AssistantState &chat, const std::string &text, const std::vector<std::string> &parts, bool toTheEnd)
    {
        return sentAndShown(chat, text, toTheEnd, [&] { return transcriptShowing(column, parts); });
    }
    // The same, the turn waited out, once the transcript holds `atLeast` rows.
    TranscriptView *sentAndShowing(AssistantState &chat, const std::string &text, size_t atLeast)
    {
        return sentAndShown(chat, text, true, [&] { return transcriptWithRows(column, atLeast); });
    }
    TranscriptView *sentAndShown(AssistantState &chat, const std::string &text, bool toTheEnd, const std::function<TranscriptView *()> &shown)
    {
        chat.send(text, std::nullopt, std::vector<AssistantAttachment>());
        if (toTheEnd && !claude_testing::waitUntil([&] { return !chat.isResponding(); }, std::chrono::seconds(20))) {
            ADD_FAILURE() << "the turn never ended";
            return nullptr;
        }
        TranscriptView *transcript = shown();
        if (!transcript) return nullptr;
        transcript->setDark(GetParam());
        transcript->reloadNow();
        return transcript;
    }
    // A chat that ran two shell calls, its transcript in the test's
    // appearance.
    TranscriptView *twoCallsShown()
    {
        std::shared_ptr<AssistantState> chat = openChat();
        TranscriptView *transcript = chat ? runTwoCalls(*chat) : nullptr;
        if (!transcript) return nullptr;
        transcript->setDark(GetParam());
        transcript->reloadNow();
        return transcript;
    }

    // Runs a turn of two shell calls ("List the files", then "Count the
    // lines") and a reply ("Three files.") in the chat: its transcript once
    // the reply shows, or none.
    TranscriptView *runTwoCalls(AssistantState &chat)
    {
        claude_testing::writeScenario(chat.conversationID, afterTheStart({
            R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls","description":"List the files"}}]}}})",
            R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"WWWW alpha.txt WWWW\nWWWW beta.txt WWWW\nWWWW gamma.txt WWWW"}]}}})",
            R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"tool_use","id":"t2","name":"Bash","input":{"command":"wc -l alpha.txt","description":"Count the lines"}}]}}})",
            R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t2","content":"MMMM 42 alpha.txt MMMM"}]}}})",
            R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Three files."}]}}})",
            R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"Three files."}})",
        }));
        chat.send("list", std::nullopt, std::vector<AssistantAttachment>());
        if (!claude_testing::waitUntil([&] { return !chat.isResponding(); }, std::chrono::seconds(20))) {
            ADD_FAILURE() << "the turn never ended";
            return nullptr;
        }
        return transcriptShowing(column, {"prose Three files."});
    }

    // Opens the window's find bar on the chat with Ctrl+F and types `query`
    // over whatever it opened on (the last query, a selection).
    FindBar *findInChat(const char *query)
    {
        // A menu just closed may leave no window active for a moment, and
        // the window's keys act only in the active one.
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) return nullptr;
        window->menuBarView()->validateAll();
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(window), Qt::Key_F, Qt::ControlModifier);
        const auto bar = [&] { return column->findOverlay()->bar(); };
        if (!runUntil([&] { return bar() && bar()->queryField()->hasFocus(); })) return nullptr;
        bar()->queryField()->selectAll();
        QTest::keyClicks(bar()->queryField(), query);
        return bar();
    }
    // The segments of the chat's find matches that lie in a row.
    static std::vector<std::string> matchedSegments(const AssistantState &chat, const std::string &rowKey)
    {
        std::vector<std::string> segments;
        for (const ProseMatch &match : chat.proseFindEngine->matches())
            if (match.rowKey == rowKey) segments.push_back(match.segment);
        return segments;
    }
};

std::string describeRow(const CanvasRow &row)
{
    const auto first = [](const QString &text) { return text.section(QLatin1Char('\n'), 0, 0).toStdString(); };
    if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind)) return block->view->describe();
    if (const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind)) return "prose " + first(prose->text);
    if (const auto *code = std::get_if<CanvasRow::Code>(&row.kind)) return (code->colours ? "code " : "plain code ") + first(code->text);
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&row.kind)) return "bubble " + first(bubble->text);
    if (const auto *header = std::get_if<CanvasRow::Header>(&row.kind)) return (header->expanded ? "open " : "closed ") + first(header->text);
    return "canvas";
}

double rowGap(const CanvasRow &row)
{
    return std::visit([](const auto &kind) -> double {
        if constexpr (requires { kind.gap; }) return kind.gap;
        else return 0;
    }, row.kind);
}

std::vector<std::string> describeFeed(const TranscriptCanvasView &canvas)
{
    std::vector<std::string> rows;
    for (const CanvasRow &row : canvas.feed()) rows.push_back(describeRow(row));
    return rows;
}

// The place of the row after the first one described as `row`; -1 when no
// row is, or it is the last.
int rowAfter(const std::vector<std::string> &rows, const std::string &row)
{
    const auto found = std::find(rows.begin(), rows.end(), row);
    return found == rows.end() || std::next(found) == rows.end() ? -1 : int(std::next(found) - rows.begin());
}

// The chat tab's transcript once it holds `atLeast` rows, the screen
// settled; none if it never does. (The window's first layout comes as a
// burst of resizes, which the screen lets settle before the transcript
// takes its width.)
TranscriptView *transcriptWithRows(EditorColumn *column, size_t atLeast)
{
    TranscriptView *transcript = nullptr;
    const bool shown = runUntil([&] {
        auto *foot = dynamic_cast<AssistantChatView *>(column->contentView());
        transcript = foot ? dynamic_cast<TranscriptView *>(foot->content()) : nullptr;
        return transcript && !foot->resizing() && transcript->canvas()->feed().size() >= atLeast;
    });
    return shown ? transcript : nullptr;
}

// The first row whose description holds `part`, or -1.
int rowContaining(const std::vector<std::string> &rows, const std::string &part)
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find(part) != std::string::npos) return int(i);
    return -1;
}

// The chat tab's transcript once its rows, rebuilt, hold a row with one of
// `parts`; none if they never do.
TranscriptView *transcriptShowing(EditorColumn *column, const std::vector<std::string> &parts)
{
    TranscriptView *transcript = nullptr;
    const bool shown = runUntil([&] {
        auto *foot = dynamic_cast<AssistantChatView *>(column->contentView());
        transcript = foot ? dynamic_cast<TranscriptView *>(foot->content()) : nullptr;
        if (!transcript || foot->resizing()) return false;
        transcript->reloadNow();
        const std::vector<std::string> rows = describeFeed(*transcript->canvas());
        return std::any_of(parts.begin(), parts.end(), [&](const std::string &part) { return rowContaining(rows, part) >= 0; });
    });
    if (!shown && transcript) ADD_FAILURE() << "no row " << ::testing::PrintToString(parts) << " in " << ::testing::PrintToString(describeFeed(*transcript->canvas()));
    return shown ? transcript : nullptr;
}

// The colours in a row's box of a grab of the canvas.
struct RowPixels {
    QImage image;
    QRect box;
    int count(const std::function<bool(QColor)> &test) const
    {
        int found = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (test(image.pixelColor(x, y))) ++found;
        return found;
    }
};

TEST_P(ChatBlockViewsTest, AStandInTurnShowsEachBlockAsItsView)
{
    const bool dark = GetParam();
    // The application's palette as a dark appearance sets it at launch.
    const ApplicationPaletteScope palette;
    if (dark) palette.setDark();
    auto chat = openChat();
    ASSERT_TRUE(chat);

    const std::string file = folder + "/project/greet.py";
    const auto json = [](const std::string &text) { return JSONValue(text).serialize(); };
    claude_testing::writeScenario(chat->conversationID, afterTheStart({
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"thinking","thinking":"The greeting needs a name."},{"type":"text","text":"Here is the function:\n\n```python\ndef greet(name):\n    return \"hi \" + name\n```\n\nAnd the change as a patch:\n\n```diff\n-a = 1\n+a = 2\n```\n\n| Name | Value |\n|---|---|\n| a | 2 |"},{"type":"tool_use","id":"t1","name":"TodoWrite","input":{"todos":[{"content":"Write greet","status":"completed","activeForm":"Writing greet"},{"content":"Test greet","status":"in_progress","activeForm":"Testing greet"},{"content":"Ship it","status":"pending","activeForm":"Shipping"}]}}]}}})",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"Todos updated"}]}}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"tool_use","id":"t2","name":"Bash","input":{"command":"python3 -m pytest","description":"Run the tests"}}]}}})",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t2","content":"1 passed"}]}}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Now the edit:\n\n- keep `b` as it is\n- change a"},{"type":"tool_use","id":"t3","name":"Edit","input":{"file_path":)" + json(file)
            + R"(,"old_string":"a = 1\nb = 0","new_string":"a = 2\nb = 0"}}]}}})",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t3","content":"The file has been updated."}]}}})",
        R"({"send":{"type":"result","subtype":"error_during_execution","is_error":true,"result":"The agent stopped: disk full"}})",
    }));
    chat->send("write greet", std::nullopt, std::vector<AssistantAttachment>());
    ASSERT_TRUE(claude_testing::waitUntil([&] { return !chat->isResponding(); }, std::chrono::seconds(20)));

    TranscriptView *transcript = transcriptWithRows(column, 6);
    ASSERT_TRUE(transcript);
    transcript->reloadNow();
    const std::vector<std::string> rows = describeFeed(*transcript->canvas());
    const auto find = [&](const std::string &prefix) -> int {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind(prefix, 0) == 0) return int(i);
        ADD_FAILURE() << "no row " << prefix << " in " << ::testing::PrintToString(rows);
        return -1;
    };
    const int bubble = find("bubble write greet");
    const int python = find("code def greet(name):");
    const int patch = find("code -a = 1");
    const int todos = find("text ");
    const int failure = find("failure Error");
    const int group = [&] {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind("closed ", 0) == 0) return int(i);
        return -1;
    }();
    ASSERT_GE(group, 0) << ::testing::PrintToString(rows);
    ASSERT_TRUE(bubble >= 0 && python >= 0 && patch >= 0 && todos >= 0 && failure >= 0);
    EXPECT_NE(rows[size_t(todos)].find("Write greet"), std::string::npos);
    // The plan's words and the failure's details take part in the canvas's selection.
    EXPECT_TRUE(transcript->canvas()->rowText(size_t(todos)).value_or(QString()).contains(QStringLiteral("Test greet")));
    EXPECT_TRUE(transcript->canvas()->rowText(size_t(failure)).value_or(QString()).contains(QStringLiteral("disk full")));
    // Rows drawn by a block view near the screen show in live cells laid
    // over the canvas at their rows.
    for (const int row : {todos, failure}) {
        const std::string &key = transcript->canvas()->feed()[size_t(row)].key;
        ASSERT_TRUE(transcript->islandCells().count(key)) << rows[size_t(row)];
        auto *cell = dynamic_cast<TranscriptCell *>(transcript->islandCells().at(key));
        ASSERT_TRUE(cell) << rows[size_t(row)];
        EXPECT_TRUE(cell->isVisible());
        EXPECT_EQ(cell->parentWidget(), transcript->canvas());
        EXPECT_EQ(cell->geometry().top(), int(std::round(transcript->canvas()->rowPosition(key)->first)));
        // Put in place unseen first, then shown whole.
        EXPECT_TRUE(runUntil([&] { return cell->alpha() == 1; })) << rows[size_t(row)];
    }
    EXPECT_TRUE(runUntil([&] { return transcript->canvas()->preparedIslands().empty(); }));
    // No cell is reported unseen, off its row or left for a row that is gone.
    const JSONValue report = transcript->diagnostics();
    ASSERT_TRUE(report.find("cards") && report.find("cards")->asArray());
    for (const JSONValue &card : *report.find("cards")->asArray()) EXPECT_FALSE(card.string("why")) << report.serialize();

    // The fences colour on a worker, and show their colours once they land.
    CodeColouring::shared().waitForIdle();
    QCoreApplication::processEvents();

    // Open the edit's card: its diff shows.
    std::vector<std::string> opened = describeFeed(*transcript->canvas());
    int edit = -1;
    for (size_t i = 0; i < opened.size(); ++i)
        if (opened[i].find("greet.py") != std::string::npos) edit = int(i);
    ASSERT_GE(edit, 0) << ::testing::PrintToString(opened);
    ASSERT_TRUE(transcript->canvas()->onHeaderClick(transcript->canvas()->feed()[size_t(edit)].key));
    transcript->reloadNow();
    opened = describeFeed(*transcript->canvas());
    int diff = -1;
    for (size_t i = 0; i < opened.size(); ++i)
        if (diff < 0 && int(i) > edit && opened[i].rfind("code ", 0) == 0) diff = int(i);
    ASSERT_GE(diff, 0) << ::testing::PrintToString(opened);
    CodeColouring::shared().waitForIdle();
    QCoreApplication::processEvents();

    // Pixels of each view, as the window draws them.
    TranscriptCanvasView *canvas = transcript->canvas();
    // A row asks for its colours when it is first painted; they land from the worker.
    canvas->grab();
    CodeColouring::shared().waitForIdle();
    QCoreApplication::processEvents();
    const QImage image = canvas->grab().toImage();
    const auto pixelsAt = [&](size_t i) {
        const CanvasRow &row = canvas->feed()[i];
        const auto position = canvas->rowPosition(row.key);
        const double gap = rowGap(row);
        const double left = canvas->textLeft();
        return RowPixels{image, QRect(int(left), int(position->first + gap), int(canvas->measure()), int(row.height - gap))};
    };
    const auto pixels = [&](const std::string &prefix) {
        const std::vector<std::string> now = describeFeed(*canvas);
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i].rfind(prefix, 0) == 0) {
                const CanvasRow &row = canvas->feed()[i];
                const auto position = canvas->rowPosition(row.key);
                const double gap = rowGap(row);
                const double left = canvas->textLeft();
                return RowPixels{image, QRect(int(left), int(position->first + gap), int(canvas->measure()), int(row.height - gap))};
            }
        ADD_FAILURE() << prefix;
        return RowPixels{image, QRect()};
    };
    const QColor background = image.pixelColor(1, 1);
    const auto near = [](QColor a, QColor b, int tolerance) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
    };
    // The code plate: its tint over the background, light or dark.
    {
        const RowPixels code = pixels("code def greet(name):");
        const QColor plate = code.image.pixelColor(code.box.left() + 3, code.box.center().y());
        EXPECT_FALSE(near(plate, background, 1)) << "the plate is tinted";
        EXPECT_TRUE(dark ? plate.lightness() > background.lightness() : plate.lightness() < background.lightness())
            << plate.name().toStdString() << " on " << background.name().toStdString();
        // The Python keyword is coloured: some ink is neither grey nor the plate.
        EXPECT_GT(code.count([](QColor c) { return c.hsvSaturation() > 80 && c.value() > 60; }), 10) << "coloured by the highlighter";
    }
    // The patch fence: an added line in green ink over its wash, a removed one in red.
    {
        const RowPixels patchRow = pixels("code -a = 1");
        EXPECT_GT(patchRow.count([](QColor c) { return c.green() > c.red() + 30 && c.green() > c.blue() + 20; }), 10);
        EXPECT_GT(patchRow.count([](QColor c) { return c.red() > c.green() + 40 && c.red() > c.blue() + 40; }), 10);
    }
    // The edit's diff: washes behind its lines.
    {
        const RowPixels diffRow = pixelsAt(size_t(diff));
        EXPECT_GT(diffRow.count([](QColor c) { return c.green() > c.red() + 8 && c.green() > c.blue(); }), 50) << "the added line's wash";
        EXPECT_GT(diffRow.count([](QColor c) { return c.red() > c.green() + 8 && c.red() > c.blue(); }), 50) << "the removed line's wash";
    }
    // The to-do plan: the in-progress ring in the accent colour, the completed check green.
    {
        const RowPixels plan = pixels("text ");
        EXPECT_GT(plan.count([](QColor c) { return c.hsvSaturation() > 60 && c.hueF() > 0.5 && c.hueF() < 0.75; }), 5) << "accent ring";
        EXPECT_GT(plan.count([](QColor c) { return c.hsvSaturation() > 60 && c.hueF() > 0.2 && c.hueF() < 0.45; }), 5) << "green check";
        // Its lines are set at the body size + 2 and keep 2 points above and below.
        const std::vector<TodoItem> items{{"Write greet", TodoItem::Status::Completed},
                                          {"Test greet", TodoItem::Status::InProgress},
                                          {"Ship it", TodoItem::Status::Pending}};
        const double bodySize = canvas->bodySize() - 2;
        const double lines = std::ceil(RichTextLayout(todoListText(items, bodySize, {}), canvas->measure(), dark).height());
        EXPECT_EQ(plan.box.height(), int(lines + 4));
    }
    // The failure: its mark and heading in red.
    {
        const RowPixels row = pixels("failure Error");
        EXPECT_GT(row.count([](QColor c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; }), 20);
    }
    // The list's bullets are inked in front of its items, where the line
    // that leads the list leaves the column's edge blank.
    {
        const RowPixels row = pixels("prose Now the edit:");
        // Three lines: the lead, then the two items.
        const int below = int(std::ceil(row.box.height() / 3.0));
        const RowPixels items{row.image, QRect(row.box.left() + 2, row.box.top() + below, 16, row.box.height() - below)};
        EXPECT_GT(items.count([&](QColor c) { return !near(c, background, 24); }), 6) << "bullets";
    }
    // The table: a grid whose header cell is filled, with its hairlines
    // round the cells.
    {
        const CanvasRow *tableRow = nullptr;
        for (const CanvasRow &candidate : canvas->feed())
            if (const auto *prose = std::get_if<CanvasRow::Prose>(&candidate.kind); prose && prose->text.contains(QStringLiteral("Value")))
                tableRow = &candidate;
        ASSERT_TRUE(tableRow);
        const auto &prose = std::get<CanvasRow::Prose>(tableRow->kind);
        ASSERT_TRUE(prose.rich);
        const RichTextLayout laid(*prose.rich, canvas->measure() - prose.indent, dark);
        ASSERT_EQ(laid.cells().size(), 4u) << "two columns, a header and one row";
        const QPointF origin(canvas->textLeft() + prose.indent,
                             canvas->rowPosition(tableRow->key)->first + prose.gap);
        const QRectF header = laid.cells()[0].frame.translated(origin);
        const QRectF body = laid.cells()[2].frame.translated(origin);
        const QPoint headerInside(int(header.right()) - 4, int(header.bottom()) - 3);
        const QPoint bodyInside(int(body.right()) - 4, int(body.bottom()) - 3);
        EXPECT_FALSE(near(image.pixelColor(headerInside), background, 2)) << "the header cell is filled";
        EXPECT_TRUE(near(image.pixelColor(bodyInside), background, 2)) << "a body cell is not";
        int hairline = 0;
        for (int x = int(body.left()) + 6; x < int(body.right()) - 6; ++x) {
            bool inked = false;
            for (int y = int(body.bottom()) - 3; y <= int(body.bottom()) + 1; ++y) inked = inked || !near(image.pixelColor(x, y), background, 2);
            hairline += inked;
        }
        EXPECT_GT(hairline, int(body.width()) / 2) << "the grid's bottom line";
    }
    // The user's bubble: its tint at the column's right, the background at its left.
    {
        const RowPixels row = pixels("bubble write greet");
        const QColor tint = row.image.pixelColor(row.box.right() - 3, row.box.center().y());
        EXPECT_FALSE(near(tint, background, 1));
        // White at 8 % over the dark background, black at 4.5 % over the light one.
        const QColor wash = assistantUserBubbleTint(dark);
        const auto over = [&](int channel, int base) { return int(std::lround(channel * wash.alphaF() + base * (1 - wash.alphaF()))); };
        EXPECT_TRUE(near(tint, QColor(over(wash.red(), background.red()), over(wash.green(), background.green()), over(wash.blue(), background.blue())), 2))
            << tint.name().toStdString() << " on " << background.name().toStdString();
        EXPECT_TRUE(near(row.image.pixelColor(row.box.left() + 2, row.box.center().y()), background, 1));
    }

    // The fence's block menu, and the same entries merged after a
    // selection's Copy, whose "Copy" then reads "Copy Block".
    {
        const std::vector<std::string> now = describeFeed(*canvas);
        const auto at = std::find_if(now.begin(), now.end(), [](const std::string &row) { return row.rfind("code def greet", 0) == 0; });
        ASSERT_NE(at, now.end());
        // Keys by value: a menu runs its own event loop, in which the rows may be built again.
        const std::string rowKey = canvas->feed()[size_t(at - now.begin())].key;
        const auto word = canvas->rangeRect(rowKey, 0, 3);
        ASSERT_TRUE(word);
        const QPoint inside = word->center().toPoint();
        canvas->setSelection(std::nullopt, std::nullopt);
        std::optional<std::string> openRow;
        const auto menuAt = [&](QPoint point) {
            std::vector<std::string> titles;
            QTimer::singleShot(50, [&] {
                openRow = canvas->menuRow();
                if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                    for (QAction *action : menu->actions()) titles.push_back(action->isSeparator() ? std::string("-") : action->text().toStdString());
                    menu->close();
                }
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, point, canvas->mapToGlobal(point));
            QApplication::sendEvent(canvas, &event);
            return titles;
        };
        // The click selects the word under it, so the selection's menu shows,
        // asking the assistant about the selection first.
        EXPECT_EQ(menuAt(inside), (std::vector<std::string>{"Ask Assistant", "Ask Assistant in New Tab", "-", "Copy", "Copy Block", "Open in Editor",
                                                            "Wrap Lines", "Copy Message"}));
        EXPECT_EQ(canvas->selectedText(), QStringLiteral("def"));
        EXPECT_EQ(openRow, rowKey) << "the plate shows its open tint while the menu shows";
        EXPECT_EQ(canvas->menuRow(), std::nullopt);
        canvas->setSelection(std::nullopt, std::nullopt);
        // The failure row is its own view: its block menu, with nothing selected.
        const auto failureAt = std::find_if(now.begin(), now.end(), [](const std::string &r) { return r.rfind("failure ", 0) == 0; });
        ASSERT_NE(failureAt, now.end());
        const std::string failureKey = canvas->feed()[size_t(failureAt - now.begin())].key;
        const double failureHeight = canvas->feed()[size_t(failureAt - now.begin())].height;
        const auto failurePosition = canvas->rowPosition(failureKey);
        ASSERT_TRUE(failurePosition);
        const QPoint onFailure(canvas->width() / 2, int(failurePosition->first + failureHeight - 4));
        EXPECT_EQ(menuAt(onFailure), (std::vector<std::string>{"Copy"}));

        // The rows are built again while the block's menu shows (here for the
        // other appearance, whose views are new): the block the menu belongs
        // to stays until the menu goes.
        const CanvasRow *failureRow = nullptr;
        for (const CanvasRow &row : canvas->feed())
            if (row.key == failureKey) failureRow = &row;
        ASSERT_TRUE(failureRow);
        const auto *failureBlock = std::get_if<CanvasRow::Block>(&failureRow->kind);
        ASSERT_TRUE(failureBlock);
        const std::weak_ptr<AssistantBlockView> menuView = failureBlock->view;
        bool replaced = false, held = false, shown = false;
        QTimer::singleShot(50, [&] {
            transcript->setDark(!dark);
            transcript->reloadNow();
            for (const CanvasRow &row : canvas->feed())
                if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind); block && row.key == failureKey)
                    replaced = block->view != menuView.lock();
            held = !menuView.expired();
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                shown = true;
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, onFailure, canvas->mapToGlobal(onFailure));
        QApplication::sendEvent(canvas, &event);
        EXPECT_TRUE(shown);
        EXPECT_TRUE(replaced) << "the rebuilt rows have views of their own";
        EXPECT_TRUE(held) << "the block whose menu shows is held while it shows";
        EXPECT_TRUE(menuView.expired()) << "and let go once the menu went";
        transcript->setDark(dark);
        transcript->reloadNow();
    }

    // The chat's find (Ctrl+F in the tab) searches the failure row as its
    // own pieces: its heading and its details.
    {
        const auto failed = std::find_if(canvas->feed().begin(), canvas->feed().end(),
                                         [](const CanvasRow &row) { return describeRow(row).rfind("failure ", 0) == 0; });
        ASSERT_NE(failed, canvas->feed().end());
        const std::string rowKey = failed->key;
        FindBar *bar = findInChat("disk full");
        ASSERT_TRUE(bar);
        EXPECT_TRUE(runUntil([&] { return !matchedSegments(*chat, rowKey).empty(); })) << chat->proseFindEngine->matches().size() << " matches";
        EXPECT_EQ(matchedSegments(*chat, rowKey), (std::vector<std::string>{"prose0"}));
        bar->queryField()->clear();
        QTest::keyClick(bar->queryField(), Qt::Key_Escape);
    }

    // The plan's to-dos are searched as the plan's row, which draws the
    // current match on its find chip.
    {
        const auto plan = std::find_if(canvas->feed().begin(), canvas->feed().end(),
                                       [](const CanvasRow &row) { return describeRow(row).rfind("text ", 0) == 0 && describeRow(row).find("Write greet") != std::string::npos; });
        ASSERT_NE(plan, canvas->feed().end());
        const std::string rowKey = plan->key;
        FindBar *bar = findInChat("Ship it");
        ASSERT_TRUE(bar);
        EXPECT_TRUE(runUntil([&] { return matchedSegments(*chat, rowKey).size() == 1; }))
            << chat->proseFindEngine->matches().size() << " matches, none in the plan";
        EXPECT_EQ(pane->find->matchCount(), 1);
        const auto chipPixels = [&] {
            const auto at = canvas->rowPosition(rowKey);
            if (!at) return 0;
            const QImage shown = canvas->grab().toImage();
            int count = 0;
            for (int y = std::max(0, int(at->first)); y < int(at->first + at->second) && y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) count += shown.pixelColor(x, y) == EditorPalette::findChipColor();
            return count;
        };
        EXPECT_TRUE(runUntil([&] { return chipPixels() > 20; })) << "the match's chip in the plan";
        bar->queryField()->clear();
        QTest::keyClick(bar->queryField(), Qt::Key_Escape);
    }

    // The reasoning, which the normal transcript leaves out, shows in the
    // verbose one as its card, open, with its text below.
    // The mode is the chat screen's, which hears the setting change.
    struct RestoreMode {
        AssistantState &chat;
        ~RestoreMode() { chat.hub().settings().setTranscriptMode(TranscriptMode::Normal); }
    } restoreMode{*chat};
    chat->hub().settings().setTranscriptMode(TranscriptMode::Verbose);
    ASSERT_TRUE(runUntil([&] { return transcript->mode() == TranscriptMode::Verbose; }));
    transcript->reloadNow();
    const std::vector<std::string> verbose = describeFeed(*transcript->canvas());
    const int thought = rowAfter(verbose, "open Thinking");
    ASSERT_GE(thought, 0) << ::testing::PrintToString(verbose);
    EXPECT_EQ(verbose[thought], "prose The greeting needs a name.");
    chat->hub().settings().setTranscriptMode(TranscriptMode::Normal);
    ASSERT_TRUE(runUntil([&] { return transcript->mode() == TranscriptMode::Normal; }));
    transcript->reloadNow();

    // The fence's "Open in Editor" opens its code in a document of the
    // window that is never saved. Last: the chat's tab goes to the back.
    {
        TranscriptCanvasView *shownCanvas = transcript->canvas();
        const std::vector<std::string> now = describeFeed(*shownCanvas);
        const auto at = std::find_if(now.begin(), now.end(), [](const std::string &row) { return row.rfind("code def greet", 0) == 0; });
        ASSERT_NE(at, now.end());
        const auto word = shownCanvas->rangeRect(shownCanvas->feed()[size_t(at - now.begin())].key, 0, 3);
        ASSERT_TRUE(word);
        const QPoint inside = word->center().toPoint();
        bool picked = false;
        // The chat's screen outlives the menu's event loop: it goes only once
        // the right-click that showed the menu is over.
        QPointer<TranscriptView> shownTranscript(transcript);
        bool screenOutlivedTheEntry = false;
        QTimer::singleShot(50, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
                for (QAction *action : menu->actions())
                    if (action->text() == QStringLiteral("Open in Editor")) {
                        menu->close();
                        action->trigger();
                        picked = true;
                        screenOutlivedTheEntry = bool(shownTranscript);
                        return;
                    }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, inside, shownCanvas->mapToGlobal(inside));
        QApplication::sendEvent(shownCanvas, &event);
        ASSERT_TRUE(picked) << "no Open in Editor in the fence's menu";
        EXPECT_TRUE(screenOutlivedTheEntry) << "the chat's widgets were freed inside their own menu";
        const std::shared_ptr<AppModel> &model = window->model();
        ASSERT_TRUE(runUntil([&] { return model->panesAndTabs().activeDocumentURL() && model->panesAndTabs().activeDocumentURL()->ends_with("/Snippet.py"); }))
            << model->panesAndTabs().activeDocumentURL().value_or("no document");
        EXPECT_EQ(model->activeDocumentPane()->text().rfind("def greet", 0), 0u) << model->activeDocumentPane()->text();
        EXPECT_TRUE(model->activeDocumentPane()->activeTab()->transient);
    }

    endChatSession(*chat);
}

TEST_P(ChatBlockViewsTest, AnsweredQuestionsShowAsTheirBlockWithTheReasoningAsProse)
{
    const bool dark = GetParam();
    auto chat = openChat();
    ASSERT_TRUE(chat);
    // An image beside the project's files, which the reply shows by its relative path.
    {
        QImage dot(200, 100, QImage::Format_RGB32);
        dot.fill(QColor(220, 20, 20));
        ASSERT_TRUE(dot.save(QString::fromStdString(folder + "/project/dot.png")));
        std::ofstream(folder + "/project/notes.md") << "one\ntwo\nthree\n";
    }
    claude_testing::writeScenario(chat->conversationID, afterTheStart({
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"thinking","thinking":"Ask first.\n\nThen **greet**."},{"type":"text","text":"Two questions first.\n\n![the dot](dot.png)\n\nSee [the notes](notes.md#L2)."},{"type":"tool_use","id":"q1","name":"AskUserQuestion","input":{"questions":[{"question":"Which greeting?","header":"Greeting","multiSelect":false,"options":[{"label":"hi"},{"label":"hello"}]},{"question":"Which languages?","header":"Languages","multiSelect":true,"options":[{"label":"Python"},{"label":"Go"}]},{"question":"Add tests?","header":"Tests","multiSelect":false,"options":[{"label":"Yes"},{"label":"No"}]}]}}]}}})",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"q1","content":"User has answered your questions: \"Which greeting?\"=\"hi\", \"Which languages?\"=\"Python, Go\". You can now continue."}]}}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Done."}]}}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"tool_use","id":"q2","name":"AskUserQuestion","input":{"questions":[]}}]}}})",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"q2","content":"Nothing was asked."}]}}})",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"Done."}})",
    }));
    chat->hub().settings().setTranscriptMode(TranscriptMode::Verbose);
    TranscriptView *transcript = sentAndShowing(*chat, "greet", 4);
    ASSERT_TRUE(transcript);
    const std::vector<std::string> rows = describeFeed(*transcript->canvas());
    const auto questions = std::find_if(rows.begin(), rows.end(), [](const std::string &row) { return row.rfind("questions", 0) == 0; });
    ASSERT_NE(questions, rows.end()) << ::testing::PrintToString(rows);
    EXPECT_EQ(*questions, "questions [Greeting|Which greeting?|hi] [Languages|Which languages?|Python, Go] [Tests|Add tests?|Skipped]");
    // A question call that came back asking nothing stays in sight as a plain tool card.
    EXPECT_NE(std::find_if(rows.begin(), rows.end(), [](const std::string &row) { return row.find("Asking") != std::string::npos; }), rows.end())
        << ::testing::PrintToString(rows);

    // The reasoning's paragraphs show as markdown: "**greet**" reads "greet".
    const int thought = rowAfter(rows, "open Thinking");
    ASSERT_GE(thought, 0) << ::testing::PrintToString(rows);
    const CanvasRow &body = transcript->canvas()->feed()[size_t(thought)];
    const auto *prose = std::get_if<CanvasRow::Prose>(&body.kind);
    ASSERT_TRUE(prose && prose->rich);
    EXPECT_EQ(prose->text, QStringLiteral("Ask first.\nThen greet."));

    // Pixels: the answers' chips carry the accent.
    TranscriptCanvasView *canvas = transcript->canvas();
    const QImage image = canvas->grab().toImage();
    const CanvasRow &row = canvas->feed()[size_t(questions - rows.begin())];
    const auto position = canvas->rowPosition(row.key);
    ASSERT_TRUE(position);
    const QColor accent = EditorPalette::resolvedAccentColor(dark);
    int tinted = 0;
    for (int y = int(position->first); y < int(position->first + row.height) && y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            tinted += c.hsvSaturation() > 40 && std::abs(c.hsvHue() - accent.hsvHue()) < 20;
        }
    EXPECT_GT(tinted, 30) << "accent chips";

    // Find reaches the block: the window's find bar searches the chat, the
    // question's heading and text match as the block's own pieces, and the
    // block draws them on find chips.
    {
        // The feed is rebuilt as the search goes: the row by its key.
        const std::string rowKey = row.key;
        const double rowTop = position->first, rowHeight = row.height;
        FindBar *found = findInChat("languages");
        ASSERT_TRUE(found);
        const auto inBlock = [&] { return matchedSegments(*chat, rowKey); };
        ASSERT_TRUE(runUntil([&] { return inBlock().size() == 2; })) << ::testing::PrintToString(inBlock()) << " for " << pane->find->query() << " in "
                                                                  << chat->proseFindEngine->matches().size() << " matches";
        EXPECT_EQ(inBlock(), (std::vector<std::string>{"q1.header", "q1.text"}));
        EXPECT_EQ(pane->find->matchCount(), int(chat->proseFindEngine->matches().size()));
        const auto chipPixels = [&] {
            const QImage shown = canvas->grab().toImage();
            int count = 0;
            for (int y = int(rowTop); y < int(rowTop + rowHeight) && y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) count += shown.pixelColor(x, y) == EditorPalette::findChipColor();
            return count;
        };
        EXPECT_TRUE(runUntil([&] { return chipPixels() > 20; })) << "the current match's chip in the block";
        found->queryField()->clear();
        EXPECT_TRUE(runUntil([&] { return chipPixels() == 0; })) << "an empty query draws plain text";
    }

    // The image in the prose row: framed under its caps, red pixels on the canvas.
    {
        const auto prose = std::find_if(rows.begin(), rows.end(), [](const std::string &r) { return r == "prose \uFFFC"; });
        ASSERT_NE(prose, rows.end()) << ::testing::PrintToString(rows);
        const CanvasRow &proseRow = canvas->feed()[size_t(prose - rows.begin())];
        const auto *text = std::get_if<CanvasRow::Prose>(&proseRow.kind);
        ASSERT_TRUE(text && text->rich);
        bool attached = false;
        text->rich->forEachRun([&](AttrString::Range, const TextAttributes &attributes) { attached |= bool(attributes.attachment); });
        EXPECT_TRUE(attached) << "the image is an attachment of the prose";
        const auto at = canvas->rowPosition(proseRow.key);
        ASSERT_TRUE(at);
        // The pixels decode off the main thread; the canvas paints again when they land.
        const auto red = [&] {
            const QImage shown = canvas->grab().toImage();
            int count = 0;
            for (int y = int(at->first); y < int(at->first + proseRow.height) && y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QColor c = shown.pixelColor(x, y);
                    count += c.red() > 200 && c.green() < 60 && c.blue() < 60;
                }
            return count;
        };
        EXPECT_TRUE(runUntil([&] { return red() > 150 * 60; })) << "the image drawn at its size";
    }

    // A file link leaves as its file with the linked line beside it; a
    // link outside the project names no file.
    {
        std::unique_ptr<QMimeData> data;
        ASSERT_NO_FATAL_FAILURE(tamb::testing::fileLinkDragData(canvas, QStringLiteral("notes.md#L2"), data));
        EXPECT_EQ(std::filesystem::path(data->urls()[0].toLocalFile().toStdString()), std::filesystem::canonical(folder + "/project/notes.md"));
        const QByteArray record = data->data(QString::fromUtf8(AssistantLinkDrag::pasteboardType.data(), qsizetype(AssistantLinkDrag::pasteboardType.size())));
        const auto link = AssistantLinkDrag::fromJSON(record.toStdString());
        ASSERT_TRUE(link) << record.toStdString();
        EXPECT_EQ(link->line, 2);
        EXPECT_FALSE(canvas->resolveLinkFile("/etc/passwd#L1"));
        EXPECT_FALSE(LinkTextView::linkDragPayload(QStringLiteral("/etc/passwd#L1"), canvas->resolveLinkFile, canvas->palette()));
        // Dragging the link in the prose row runs the drag (offscreen it ends at once).
        const auto notes = std::find(rows.begin(), rows.end(), "prose See the notes.");
        ASSERT_NE(notes, rows.end());
        const auto links = canvas->linkRects(size_t(notes - rows.begin()));
        ASSERT_FALSE(links.empty());
        const QPoint press = links.back().second.center().toPoint();
        std::vector<std::pair<QImage, QRectF>> started;
        AssistantImageDragSource::setStartObserver([&](const QMimeData &, const QPixmap &picture, const QRectF &frame, Qt::DropActions) {
            started.emplace_back(picture.toImage(), frame);
        });
        QTest::mousePress(canvas, Qt::LeftButton, {}, press);
        QMouseEvent move(QEvent::MouseMove, QPointF(press + QPoint(20, 0)), canvas->mapToGlobal(QPointF(press + QPoint(20, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, press + QPoint(20, 0));
        AssistantImageDragSource::setStartObserver(nullptr);
        EXPECT_EQ(AssistantImageDragSource::activeData(), nullptr) << "the drag ended and let its payload go";
        // It shows as a sidebar row of the file, centred on the pointer.
        ASSERT_EQ(started.size(), 1u);
        const std::string path = (std::filesystem::canonical(folder + "/project/notes.md")).string();
        const QPixmap row = SidebarStyle::dragImage(QStringLiteral("notes.md"), SidebarStyle::fileSymbolImage(path, false, std::nullopt, canvas->palette()),
                                                    canvas->palette());
        EXPECT_EQ(started[0].first.convertToFormat(QImage::Format_ARGB32), row.toImage().convertToFormat(QImage::Format_ARGB32));
        EXPECT_NEAR(started[0].second.center().x(), press.x() + 20, 1);
        EXPECT_NEAR(started[0].second.center().y(), press.y(), 1);
    }

    chat->hub().settings().setTranscriptMode(TranscriptMode::Normal);
    endChatSession(*chat);
}

TEST_P(ChatBlockViewsTest, ReportedFindingsShowAsAnOpenCardWhoseLocationsOpenTheirFiles)
{
    auto chat = openChat();
    ASSERT_TRUE(chat);
    std::ofstream(folder + "/project/notes.md") << "one\ntwo\nthree\n";
    claude_testing::writeScenario(chat->conversationID, afterTheStart({
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"tool_use","id":"f1","name":"ReportFindings","input":{"findings":[{"file":"notes.md","line":2,"summary":"The second line repeats","failure_scenario":"Reading it twice","category":"style","verdict":"CONFIRMED"},{"file":"greet.py","summary":"No greeting","failure_scenario":"An empty name","outcome":"fixed"}]}}]}}})",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"f1","content":"ok"}]}}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Reviewed."}]}}})",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"Reviewed."}})",
    }));
    TranscriptView *transcript = sentAndShowing(*chat, "review", 3);
    ASSERT_TRUE(transcript);
    // The card starts open in the normal mode, its rows below its header.
    const std::vector<std::string> rows = describeFeed(*transcript->canvas());
    const int findings = rowAfter(rows, "open Reported 2 findings");
    ASSERT_GE(findings, 0) << ::testing::PrintToString(rows);
    EXPECT_EQ(rows[findings], "findings 1 The second line repeats @notes.md:2 [style] [confirmed] | 2 No greeting @greet.py [fixed]");

    TranscriptCanvasView *canvas = transcript->canvas();
    const CanvasRow &row = canvas->feed()[size_t(findings)];
    const auto *block = std::get_if<CanvasRow::Block>(&row.kind);
    ASSERT_TRUE(block);
    // Pixels: the confirmed tag's red on the canvas, inside the row.
    const auto position = canvas->rowPosition(row.key);
    ASSERT_TRUE(position);
    const QImage image = canvas->grab().toImage();
    int red = 0;
    for (int y = int(position->first); y < int(position->first + row.height) && y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.hsvSaturation() > 60 && (c.hsvHue() < 12 || c.hsvHue() > 348);
        }
    EXPECT_GT(red, 20) << "the confirmed tag";

    // The header leads with the findings symbol, two spaces before its
    // words: after the chevron, a mark, a gap wider than a space, the text.
    {
        const CanvasRow &headerRow = canvas->feed()[size_t(findings - 1)];
        ASSERT_TRUE(std::holds_alternative<CanvasRow::Header>(headerRow.kind) || std::holds_alternative<CanvasRow::Block>(headerRow.kind));
        const auto at = canvas->rowPosition(headerRow.key);
        ASSERT_TRUE(at);
        const QImage shown = canvas->grab().toImage();
        const auto inkedColumn = [&](int x) {
            const QColor background = shown.pixelColor(0, int(at->first + at->second / 2));
            for (int y = int(at->first + rowGap(headerRow)); y < int(at->first + at->second) && y < shown.height(); ++y) {
                const QColor c = shown.pixelColor(x, y);
                if (std::abs(c.lightness() - background.lightness()) > 40) return true;
            }
            return false;
        };
        std::vector<std::pair<int, int>> runs; // inked columns, left to right
        for (int x = 0; x < shown.width() && runs.size() < 4; ++x) {
            if (!inkedColumn(x)) continue;
            if (!runs.empty() && runs.back().second == x - 1) runs.back().second = x;
            else runs.emplace_back(x, x);
        }
        ASSERT_GE(runs.size(), 3u);
        EXPECT_GE(runs[1].second - runs[1].first + 1, 8) << "the symbol after the chevron";
        EXPECT_GE(runs[2].first - runs[1].second - 1, 6) << "two spaces before the words";
    }

    // The summaries and scenarios are text: a drag from the first summary
    // into its scenario selects across them, and Ctrl+C copies it.
    EXPECT_EQ(block->view->selectableText(), "The second line repeats\nReading it twice\nNo greeting\nAn empty name");
    {
        const QString text = block->view->selectableText();
        const auto first = canvas->rangeRect(row.key, 0, 1);
        const auto last = canvas->rangeRect(row.key, int(text.indexOf("twice")) + 4, 1);
        ASSERT_TRUE(first && last);
        const QPoint from(int(first->left()) + 1, int(first->center().y()));
        const QPoint to(int(std::ceil(last->right())) + 1, int(last->center().y()));
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), canvas->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
        EXPECT_EQ(canvas->selectedText(), std::optional<QString>("The second line repeats\nReading it twice"));
        QApplication::clipboard()->clear();
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), "The second line repeats\nReading it twice");
        // The selection is washed over the drawn words.
        const QImage washed = canvas->grab().toImage();
        canvas->setSelection(std::nullopt, std::nullopt);
        const QImage plain = canvas->grab().toImage();
        EXPECT_NE(washed.copy(first->toAlignedRect()), plain.copy(first->toAlignedRect()));
    }

    // The first location opens its file in this pane.
    std::optional<QPointF> location;
    for (double y = 0; y < row.height && !location; y += 1)
        for (double x = 0; x < 600 && !location; x += 2)
            if (block->view->toolTip(QPointF(x, y)) == QStringLiteral("Open notes.md:2")) location = QPointF(x, y);
    ASSERT_TRUE(location);
    EXPECT_TRUE(block->view->click(*location));
    EXPECT_TRUE(runUntil([&] {
        auto tab = pane->activeTab();
        return tab && tab->kind == TabKind::Document && tab->url == AppModel::canonicalURL(folder + "/project/notes.md");
    })) << (pane->activeTab() && pane->activeTab()->url ? *pane->activeTab()->url : std::string("no url"));

    endChatSession(*chat);
}

// A settled call that failed reads red; a sub-agent's card leads with its
// symbol and shows its kind on a capsule; the step still running shimmers,
// its bright band moving with the shared clock.
TEST_P(ChatBlockViewsTest, FailedStepsSubAgentsAndARunningStepShowTheirHeaders)
{
    const bool dark = GetParam();
    MotionTicker::shared().setClock(&motion);
    auto chat = openChat();
    ASSERT_TRUE(chat);
    claude_testing::writeScenario(chat->conversationID, afterTheStart({
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Building first."},{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"make","description":"Build it"}}]}}})",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"make: *** No rule","is_error":true}]}}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Asking a reviewer."},{"type":"tool_use","id":"a1","name":"Task","input":{"description":"Review the diff","subagent_type":"code-reviewer","prompt":"Review it"}}]}}})",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"a1","content":"Looks fine."}]}}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Now the tests."},{"type":"tool_use","id":"t2","name":"Bash","input":{"command":"pytest -q","description":"Run the tests"}}]}}})",
        R"({"hang":true})",
    }));
    chat->send("build it", std::nullopt, std::vector<AssistantAttachment>());
    TranscriptView *transcript = transcriptShowing(column, {"Run the tests", "pytest"});
    ASSERT_TRUE(transcript);
    const auto rowsNow = [&] { return describeFeed(*transcript->canvas()); };
    const auto indexOf = rowContaining;
    transcript->setDark(dark);
    transcript->reloadNow();
    // A finished step's header eases to its resting ink (red, for the failed
    // one) 0.4 s after it ends, on the shared clock.
    motion.advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    const std::vector<std::string> rows = rowsNow();
    TranscriptCanvasView *canvas = transcript->canvas();
    const auto pixelsOf = [&](const QImage &image, int index) {
        const CanvasRow &row = canvas->feed()[size_t(index)];
        const auto position = canvas->rowPosition(row.key);
        const double gap = rowGap(row);
        const double left = canvas->textLeft();
        return RowPixels{image, QRect(int(left), int(position->first + gap), int(canvas->measure()), int(row.height - gap))};
    };
    const QImage image = canvas->grab().toImage();
    const QColor background = image.pixelColor(1, 1);

    // The failed build: its header in red once it has settled.
    const int failed = indexOf(rows, "Build it");
    ASSERT_GE(failed, 0) << ::testing::PrintToString(rows);
    EXPECT_GT(pixelsOf(image, failed).count([](QColor c) { return c.red() > 170 && c.red() > c.green() + 60 && c.red() > c.blue() + 60; }), 20)
        << rows[size_t(failed)];
    // The sub-agent: its kind on a capsule after its title.
    const int agent = indexOf(rows, "Review the diff");
    ASSERT_GE(agent, 0) << ::testing::PrintToString(rows);
    {
        const RowPixels row = pixelsOf(image, agent);
        const auto &kind = canvas->feed()[size_t(agent)].kind;
        if (const auto *header = std::get_if<CanvasRow::Header>(&kind)) {
            EXPECT_EQ(header->chip, std::optional<QString>(QStringLiteral("code reviewer")));
            EXPECT_EQ(header->symbol, "sparkles");
        } else {
            const auto *block = std::get_if<CanvasRow::Block>(&kind);
            ASSERT_TRUE(block) << rows[size_t(agent)];
            EXPECT_NE(block->view->plainText().indexOf(QStringLiteral("code reviewer")), -1);
        }
        // The capsule's faint plate: a run of one tint, wider than a letter, right of the title.
        int plate = 0;
        const int y = row.box.center().y();
        for (int x = row.box.left() + 120; x < row.box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            plate += c != background && std::abs(c.lightness() - background.lightness()) < 24;
        }
        EXPECT_GT(plate, 20) << "the kind's capsule";
    }
    // The running step shimmers: its ink changes as the band moves on,
    // and comes back a whole sweep later.
    const int running = std::max(indexOf(rows, "Run the tests"), indexOf(rows, "pytest"));
    ASSERT_GE(running, 0);
    const auto headerAt = [&](double seconds) {
        motion.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
        return pixelsOf(canvas->grab().toImage(), running).image.copy(pixelsOf(image, running).box);
    };
    const QImage now = headerAt(0), later = headerAt(1.4), sweep = headerAt(1.4);
    EXPECT_NE(now, later) << "the band moved";
    EXPECT_EQ(now, sweep) << "every 2.8 s the same";

    // Opened, the sub-agent's card shows what it reported.
    ASSERT_TRUE(canvas->onHeaderClick(canvas->feed()[size_t(agent)].key));
    transcript->reloadNow();
    const std::vector<std::string> opened = rowsNow();
    const int report = indexOf(opened, "Review the diff");
    ASSERT_GE(report, 0);
    ASSERT_LT(size_t(report) + 1, opened.size()) << ::testing::PrintToString(opened);
    EXPECT_EQ(opened[size_t(report) + 1], "report Looks fine.") << ::testing::PrintToString(opened);
}

// A running step asks for frames only while it is on screen: scrolled
// away, the transcript draws nothing at all though the step still runs,
// and scrolled back its header shimmers on.
TEST_P(ChatBlockViewsTest, ARunningStepScrolledAwayLeavesTheTranscriptStill)
{
    auto chat = openChat();
    ASSERT_TRUE(chat);
    std::string reply;
    for (int index = 0; index < 80; ++index) reply += "Paragraph " + std::to_string(index) + " of the plan.\\n\\n";
    claude_testing::writeScenario(chat->conversationID, afterTheStart({
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":")" + reply + R"("},{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"pytest -q","description":"Run the tests"}}]}}})",
        R"({"hang":true})",
    }));
    chat->send("plan it", std::nullopt, std::vector<AssistantAttachment>());
    TranscriptView *transcript = transcriptShowing(column, {"Run the tests", "pytest"});
    ASSERT_TRUE(transcript);
    transcript->setDark(GetParam());
    TranscriptCanvasView *canvas = transcript->canvas();
    // The frames that draw the transcript's view whole or most of it (a
    // caret blinking in the composer over its foot draws a sliver of it).
    struct PaintCounter : QObject {
        QWidget *canvas = nullptr;
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                const QRect drawn = static_cast<QPaintEvent *>(event)->rect();
                const QRect shown = canvas->visibleRegion().boundingRect();
                paints += drawn.intersected(shown).height() * 2 > shown.height();
            }
            return false;
        }
    } counter;
    counter.canvas = canvas;
    canvas->installEventFilter(&counter);
    const auto paintsOver = [&](int milliseconds) {
        QTest::qWait(200);
        counter.paints = 0;
        QTest::qWait(milliseconds);
        return counter.paints;
    };
    const auto runningRow = [&]() -> std::optional<QRectF> {
        const std::vector<std::string> rows = describeFeed(*canvas);
        const int index = std::max(rowContaining(rows, "Run the tests"), rowContaining(rows, "pytest"));
        if (index < 0) return std::nullopt;
        const auto position = canvas->rowPosition(canvas->feed()[size_t(index)].key);
        if (!position) return std::nullopt;
        return QRectF(0, position->first, canvas->width(), position->second);
    };
    // A wheel made by the test is not passed on to the parents as one from
    // the window system is: it goes where the canvas sends what it does
    // not take, the transcript's viewport.
    const auto wheel = [&](int notches) {
        QWidget *viewport = transcript->viewport();
        const QPointF at(viewport->rect().center());
        for (int step = 0; step < std::abs(notches); ++step) {
            const int delta = notches > 0 ? 120 : -120;
            QWheelEvent turn(at, viewport->mapToGlobal(at), QPoint(0, delta), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &turn);
            QCoreApplication::processEvents();
        }
    };
    const auto onScreen = [&] {
        const auto row = runningRow();
        return row && canvas->visibleRegion().boundingRect().intersects(row->toAlignedRect());
    };

    // At the end the step's header is on screen and shimmers: frames come.
    ASSERT_TRUE(runUntil([&] { return onScreen(); })) << "the running step shows at the end";
    EXPECT_GE(paintsOver(600), 10) << "the shimmer's frames";

    // Scrolled up to the plan's start, the step is off screen: no frame.
    wheel(40);
    ASSERT_TRUE(runUntil([&] { return !onScreen(); })) << "the wheel took the step out of view";
    ASSERT_TRUE(chat->isResponding()) << "the step still runs";
    EXPECT_LE(paintsOver(600), 2) << "nothing on screen moves";

    // Back at the end its header shimmers on.
    wheel(-60);
    ASSERT_TRUE(runUntil([&] { return onScreen(); })) << "the wheel brought the step back";
    EXPECT_GE(paintsOver(600), 10) << "the shimmer goes on";

    canvas->removeEventFilter(&counter);
}

// A sub-agent's report is markdown prose in its open card: its fence is a
// code block of its own on the code plate, coloured on a worker and found
// under its own segment, the words around it prose.
TEST_P(ChatBlockViewsTest, ASubAgentsReportShowsItsFenceAsACodeBlock)
{
    const bool dark = GetParam();
    auto chat = openChat();
    ASSERT_TRUE(chat);
    const std::string report = "Found the leak:\n\n```python\ndef leaky(path):\n    return open(path)\n```\n\nClose the file after reading.";
    claude_testing::writeScenario(chat->conversationID, afterTheStart({
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Asking a reviewer."},{"type":"tool_use","id":"a1","name":"Task","input":{"description":"Find the leak","subagent_type":"code-reviewer","prompt":"Find it"}}]}}})",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"a1","content":)" + JSONValue(report).serialize() + R"(}]}}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"The reviewer found it."}]}}})",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"The reviewer found it."}})",
    }));
    TranscriptView *transcript = sentAndShowing(*chat, "find the leak", {"prose The reviewer found it."}, true);
    ASSERT_TRUE(transcript);
    TranscriptCanvasView *canvas = transcript->canvas();
    const int card = rowContaining(describeFeed(*canvas), "Find the leak");
    ASSERT_GE(card, 0) << ::testing::PrintToString(describeFeed(*canvas));
    ASSERT_TRUE(canvas->onHeaderClick(canvas->feed()[size_t(card)].key));
    transcript->reloadNow();
    const std::vector<std::string> rows = describeFeed(*canvas);
    const int body = rowContaining(rows, "report Found the leak:");
    ASSERT_EQ(body, card + 1) << ::testing::PrintToString(rows);
    const CanvasRow &row = canvas->feed()[size_t(body)];
    const auto *block = std::get_if<CanvasRow::Block>(&row.kind);
    ASSERT_TRUE(block);
    std::vector<std::string> segments;
    for (const ProseSegment &segment : block->view->findSegments()) segments.push_back(segment.id);
    EXPECT_EQ(segments, (std::vector<std::string>{"prose0", "code1", "prose2"}));

    // The fence on its plate, coloured once the worker's colours land.
    canvas->grab();
    CodeColouring::shared().waitForIdle();
    QCoreApplication::processEvents();
    const QImage image = canvas->grab().toImage();
    const QColor background = image.pixelColor(1, 1);
    const auto position = canvas->rowPosition(row.key);
    ASSERT_TRUE(position);
    const QRectF box = block->box(QRectF(canvas->textLeft(), position->first, canvas->measure(), row.height));
    const auto fence = block->view->segmentRect("code1", box.width());
    ASSERT_TRUE(fence);
    const QRect plate = fence->translated(box.topLeft()).toAlignedRect();
    const RowPixels code{image, plate.adjusted(1, 1, -1, -1)};
    const QColor tint = image.pixelColor(plate.left() + 3, plate.center().y());
    EXPECT_NE(tint, background) << "the plate is tinted";
    EXPECT_TRUE(dark ? tint.lightness() > background.lightness() : tint.lightness() < background.lightness())
        << tint.name().toStdString() << " on " << background.name().toStdString();
    EXPECT_GT(code.count([](QColor c) { return c.hsvSaturation() > 80 && c.value() > 60; }), 10) << "coloured by the highlighter";
    // The words after it lie on no plate: the background shows past their end.
    const auto after = block->view->segmentRect("prose2", box.width());
    ASSERT_TRUE(after);
    EXPECT_EQ(image.pixelColor(int(box.left() + after->right()) - 3, int(box.top() + after->center().y())), background);

    // A right-click on the fence shows the fence's own menu, then the
    // message's: a sub-agent's card is no tool call, which alone drops it.
    std::vector<std::string> titles;
    QTimer::singleShot(50, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions()) titles.push_back(action->isSeparator() ? std::string("-") : action->text().toStdString());
            menu->close();
        }
    });
    canvas->setSelection(std::nullopt, std::nullopt);
    const QPoint onFence = plate.center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, onFence, canvas->mapToGlobal(onFence));
    QApplication::sendEvent(canvas, &event);
    EXPECT_EQ(titles, (std::vector<std::string>{"Copy", "Open in Editor", "Wrap Lines", "Copy Message"}));

    // Find marks the fence's words under its own segment.
    ASSERT_TRUE(findInChat("leaky"));
    ASSERT_TRUE(runUntil([&] { return !matchedSegments(*chat, row.key).empty(); }));
    EXPECT_EQ(matchedSegments(*chat, row.key), (std::vector<std::string>{"code1"}));
}

// A fence in a failure's details is a code block of its own, as in the
// reply: a right-click on it shows its menu ("Copy", "Open in Editor",
// "Wrap Lines"); unwrapped, a sideways swipe over it scrolls it; "Wrap
// Lines" wraps its long line and the row grows to hold it.
TEST_P(ChatBlockViewsTest, AFenceInAFailuresDetailsHasItsOwnMenuAndWraps)
{
    const bool dark = GetParam();
    auto chat = openChat();
    ASSERT_TRUE(chat);
    const std::string line = "ENOSPC: no space left on device, write " + std::string(30, 'x') + " while writing /var/cache/build/output/" + std::string(60, 'y');
    claude_testing::writeScenario(chat->conversationID, afterTheStart({
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Building."}]}}})",
        R"({"send":{"type":"result","subtype":"error_during_execution","is_error":true,"result":)" + JSONValue("The tool said:\n\n```\n" + line + "\n```").serialize() + "}}",
    }));
    TranscriptView *transcript = sentAndShowing(*chat, "build it", {"failure "}, true);
    ASSERT_TRUE(transcript);
    TranscriptCanvasView *canvas = transcript->canvas();
    const auto failureRow = [&]() -> const CanvasRow * {
        for (const CanvasRow &row : canvas->feed())
            if (describeRow(row).rfind("failure ", 0) == 0) return &row;
        return nullptr;
    };
    ASSERT_TRUE(failureRow());
    const std::string key = failureRow()->key;
    const auto fence = [&]() -> std::optional<QRectF> {
        const CanvasRow *row = failureRow();
        const auto position = canvas->rowPosition(key);
        if (!row || !position) return std::nullopt;
        const auto &block = std::get<CanvasRow::Block>(row->kind);
        const QRectF box = block.box(QRectF(canvas->textLeft(), position->first, canvas->measure(), row->height));
        const auto rect = block.view->segmentRect("code1", box.width());
        if (!rect) return std::nullopt;
        return rect->translated(box.topLeft());
    };
    const auto plate = fence();
    ASSERT_TRUE(plate) << describeRow(*failureRow());
    const double before = failureRow()->height;
    const QPoint onFence = plate->center().toPoint();

    // A sideways swipe over the fence scrolls its code.
    const QImage unscrolled = canvas->grab(plate->toAlignedRect()).toImage();
    QWheelEvent swipe(QPointF(onFence), canvas->mapToGlobal(QPointF(onFence)), QPoint(), QPoint(-120, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &swipe);
    QCoreApplication::processEvents();
    EXPECT_NE(canvas->grab(plate->toAlignedRect()).toImage(), unscrolled) << "the code moved sideways";
    // The place is kept for the row and its fence, so a view built again keeps it.
    const auto kept = [&]() -> double {
        const auto &places = transcript->blocks().motion().fenceSideways;
        const auto row = places.find(key);
        if (row == places.end()) return -1;
        const auto place = row->second.find(1);
        return place == row->second.end() ? -1 : *place->second;
    };
    EXPECT_GT(kept(), 0);
    transcript->setDark(!dark);
    transcript->reloadNow();
    transcript->setDark(dark);
    transcript->reloadNow();
    EXPECT_GT(kept(), 0) << "the rebuilt view keeps its fence's place";

    std::vector<std::string> titles;
    QTimer::singleShot(50, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions()) titles.push_back(action->isSeparator() ? std::string("-") : action->text().toStdString());
            for (QAction *action : menu->actions())
                if (action->text() == QStringLiteral("Wrap Lines")) action->trigger();
            menu->close();
        }
    });
    canvas->setSelection(std::nullopt, std::nullopt);
    QContextMenuEvent event(QContextMenuEvent::Mouse, onFence, canvas->mapToGlobal(onFence));
    QApplication::sendEvent(canvas, &event);
    EXPECT_EQ(titles, (std::vector<std::string>{"Copy", "Open in Editor", "Wrap Lines"}));
    ASSERT_TRUE(runUntil([&] { return failureRow() && failureRow()->height > before; })) << "the long line wraps and the row grows";

    // Once the row goes, so does what was kept of its fences: the chat
    // keeps only the user's message.
    ASSERT_FALSE(chat->messages().empty());
    chat->setMessages({chat->messages().front()});
    transcript = transcriptShowing(column, {"bubble build it"});
    ASSERT_TRUE(transcript);
    canvas = transcript->canvas();
    EXPECT_FALSE(failureRow());
    EXPECT_FALSE(transcript->blocks().motion().fenceSideways.count(key));
}

// An open tool card says what its body holds while the turn still runs:
// "Running…" for a call in flight, "(no output)" for one that returned
// nothing, and the output once it comes; a message sent to another agent
// is words, set in the proportional face, where program output is not.
TEST_P(ChatBlockViewsTest, OpenToolCardsShowRunningNoOutputAndProseMessagesWhileTheTurnRuns)
{
    const bool dark = GetParam();
    auto chat = openChat();
    ASSERT_TRUE(chat);
    chat->hub().settings().setTranscriptMode(TranscriptMode::Verbose);
    struct RestoreMode {
        AssistantState &chat;
        ~RestoreMode() { chat.hub().settings().setTranscriptMode(TranscriptMode::Normal); }
    } restoreMode{*chat};
    claude_testing::writeScenario(chat->conversationID, afterTheStart({
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"tool_use","id":"t1","name":"Grep","input":{"pattern":"needle"}}]}}})",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":""}]}}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"tool_use","id":"t2","name":"SendMessage","input":{"to":"reviewer","message":"Look at the diff"}}]}}})",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t2","content":"The reviewer has the message"}]}}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"tool_use","id":"t3","name":"Grep","input":{"pattern":"haystack"}}]}}})",
        R"({"hang":true})",
    }));
    chat->send("go", std::nullopt, std::vector<AssistantAttachment>());
    // The last call's card, running: every line before it has landed (the
    // first call's card runs too until its empty result comes).
    TranscriptView *transcript = transcriptShowing(column, {"haystack", "Running\u2026"});
    ASSERT_TRUE(transcript);
    const auto rowsNow = [&] { return describeFeed(*transcript->canvas()); };
    const auto indexOf = rowContaining;
    transcript->setDark(dark);
    transcript->reloadNow();
    ASSERT_TRUE(chat->isResponding()) << "the turn still runs";
    const std::vector<std::string> rows = rowsNow();
    const auto bodyAfter = [&](const std::string &header) -> int {
        const int at = indexOf(rows, header);
        EXPECT_GE(at, 0) << header << " in " << ::testing::PrintToString(rows);
        return at < 0 || size_t(at) + 1 >= rows.size() ? -1 : at + 1;
    };
    const int grep = bodyAfter("needle");
    ASSERT_GE(grep, 0);
    EXPECT_EQ(rows[size_t(grep)], "plain code (no output)");
    const int running = bodyAfter("haystack");
    ASSERT_GE(running, 0);
    EXPECT_EQ(rows[size_t(running)], "plain code Running\u2026");
    const int sent = bodyAfter("Messaged reviewer");
    ASSERT_GE(sent, 0);
    EXPECT_EQ(rows[size_t(sent)], "prose Look at the diff");

    // The message is drawn in the proportional face at the body size, the
    // output in the code face.
    const CanvasRow &message = transcript->canvas()->feed()[size_t(sent)];
    const auto *prose = std::get_if<CanvasRow::Prose>(&message.kind);
    ASSERT_TRUE(prose && prose->rich);
    const QFont face = *prose->rich->attributesAt(0).font;
    EXPECT_FALSE(QFontInfo(face).fixedPitch()) << face.family().toStdString();
    EXPECT_EQ(textSize(face), transcript->canvas()->bodySize() - 2);
}

// A call inside an open group of calls opens on its own: clicked, its
// header stays in the group's box and its output shows under it, inside
// the box, which still closes below the last member. The member keeps its
// key, its place in the box and its height through reloads; clicked
// again, it closes.
TEST_P(ChatBlockViewsTest, ACallOpenedInsideAnOpenGroupShowsItsOutputInTheGroupsBox)
{
    const bool dark = GetParam();
    TranscriptView *transcript = twoCallsShown();
    ASSERT_TRUE(transcript);
    TranscriptCanvasView *canvas = transcript->canvas();
    const auto rowsNow = [&] { return describeFeed(*canvas); };
    // A real click on a row's title, as the reader gives it.
    const auto clickTitle = [&](const std::string &key) {
        const auto position = canvas->rowPosition(key);
        ASSERT_TRUE(position) << key;
        QPointF at;
        if (const auto box = canvas->headerTitleBox(key)) at = box->center();
        else at = QPointF(canvas->textLeft() + 60, position->first + 12);
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at.toPoint());
        transcript->reloadNow();
        QCoreApplication::processEvents();
    };
    std::vector<std::string> rows = rowsNow();
    const int group = rowContaining(rows, "closed ");
    ASSERT_GE(group, 0) << ::testing::PrintToString(rows);
    const std::string groupKey = canvas->feed()[size_t(group)].key;
    clickTitle(groupKey);
    rows = rowsNow();
    const int first = rowContaining(rows, "List the files");
    const int last = rowContaining(rows, "Count the lines");
    ASSERT_TRUE(first > group && last == first + 1) << ::testing::PrintToString(rows);
    const std::string firstKey = canvas->feed()[size_t(first)].key, lastKey = canvas->feed()[size_t(last)].key;
    EXPECT_EQ(firstKey, groupKey + ".0");
    EXPECT_EQ(lastKey, groupKey + ".1");

    // Opening the first member: its output under its header.
    clickTitle(firstKey);
    const auto memberView = [&](const std::string &key) -> AssistantBlockView * {
        const auto &feed = canvas->feed();
        for (const CanvasRow &row : feed)
            if (row.key == key)
                if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind)) return block->view.get();
        return nullptr;
    };
    ASSERT_TRUE(memberView(firstKey)) << ::testing::PrintToString(rowsNow());
    EXPECT_NE(memberView(firstKey)->plainText().indexOf(QStringLiteral("WWWW gamma.txt WWWW")), -1)
        << memberView(firstKey)->plainText().toStdString();
    EXPECT_EQ(memberView(firstKey)->describe().rfind("open ", 0), 0u);
    // Its place in the box: first, the other member still last.
    const auto cellOf = [&](const std::string &key) { return dynamic_cast<TranscriptCell *>(transcript->islandCells().count(key) ? transcript->islandCells().at(key) : nullptr); };
    ASSERT_TRUE(cellOf(firstKey));
    EXPECT_EQ(cellOf(firstKey)->groupBox(), std::optional<GroupBoxPosition>(GroupBoxPosition::First));
    const double openHeight = canvas->rowPosition(firstKey)->second;
    const double lineHeight = std::ceil(QFontMetricsF(systemFont(canvas->bodySize())).height());
    EXPECT_GT(openHeight, 4 * lineHeight) << "three lines of output under the header";

    // Pixels: the output's ink lies under the header, inside the box's sides.
    const auto inkIn = [&](const QImage &image, const QRect &box) { return textInkIn(image, box, dark); };
    {
        const QImage image = canvas->grab().toImage();
        const auto position = canvas->rowPosition(firstKey);
        const int left = int(canvas->textLeft()), width = int(canvas->measure());
        const int headerBottom = int(position->first) + int(lineHeight) + 10;
        const QRect body(left + 16, headerBottom, width - 17, int(position->first + position->second) - headerBottom - 1);
        EXPECT_GT(inkIn(image, body), 60) << "the output's text inside the group's box";
        // Left of the box nothing is drawn.
        EXPECT_EQ(inkIn(image, QRect(0, body.top(), left + 10, body.height())), 0);
    }

    // The chat's find (Ctrl+F) finds the output, and marks it with a chip.
    {
        const QImage before = canvas->grab().toImage();
        FindBar *bar = findInChat("gamma.txt");
        ASSERT_TRUE(bar);
        EXPECT_TRUE(runUntil([&] { return !matchedSegments(*opened, firstKey).empty(); })) << opened->proseFindEngine->matches().size() << " matches";
        EXPECT_EQ(matchedSegments(*opened, firstKey), (std::vector<std::string>{"body"}));
        transcript->reloadNow();
        QCoreApplication::processEvents();
        const QImage after = canvas->grab().toImage();
        const auto position = canvas->rowPosition(firstKey);
        int changed = 0;
        for (int y = int(position->first); y < int(position->first + position->second); ++y)
            for (int x = int(canvas->textLeft()); x < int(canvas->textLeft() + canvas->measure()); ++x)
                changed += before.pixel(x, y) != after.pixel(x, y);
        EXPECT_GT(changed, 100) << "the match's chip";
        bar->queryField()->clear();
        QTest::keyClick(bar->queryField(), Qt::Key_Escape);
        transcript->reloadNow();
    }

    // Opening the last member: its output shows, and the box closes under it.
    clickTitle(lastKey);
    ASSERT_TRUE(memberView(lastKey)) << ::testing::PrintToString(rowsNow());
    EXPECT_NE(memberView(lastKey)->plainText().indexOf(QStringLiteral("MMMM 42 alpha.txt MMMM")), -1);
    ASSERT_TRUE(cellOf(lastKey));
    EXPECT_EQ(cellOf(lastKey)->groupBox(), std::optional<GroupBoxPosition>(GroupBoxPosition::Last));
    {
        const QImage image = canvas->grab().toImage();
        const QColor background = image.pixelColor(1, 1);
        const auto position = canvas->rowPosition(lastKey);
        const int bottom = int(std::round(position->first + position->second)) - 1;
        const int middle = int(canvas->textLeft() + canvas->measure() / 2);
        // The outline's foot runs under the body, across the box.
        bool outline = false;
        for (int y = bottom - 2; y <= bottom; ++y) outline = outline || image.pixelColor(middle, y) != background;
        EXPECT_TRUE(outline) << "the group's box closes under its last member";
        const int headerBottom = int(position->first) + int(lineHeight) + 10;
        const QRect body(int(canvas->textLeft()) + 16, headerBottom, int(canvas->measure()) - 17, bottom - headerBottom - 4);
        EXPECT_GT(inkIn(image, body), 30) << "the last member's output inside the box";
    }

    // Reloads keep the keys, the places and the heights.
    for (int reload = 0; reload < 2; ++reload) {
        transcript->setDark(!dark);
        transcript->reloadNow();
        transcript->setDark(dark);
        transcript->reloadNow();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(canvas->rowPosition(firstKey));
    EXPECT_EQ(canvas->rowPosition(firstKey)->second, openHeight);
    ASSERT_TRUE(memberView(firstKey));
    EXPECT_NE(memberView(firstKey)->plainText().indexOf(QStringLiteral("WWWW gamma.txt WWWW")), -1);
    ASSERT_TRUE(cellOf(firstKey));
    EXPECT_EQ(cellOf(firstKey)->groupBox(), std::optional<GroupBoxPosition>(GroupBoxPosition::First));

    // Clicked again, the first member closes to its one-line header.
    clickTitle(firstKey);
    rows = rowsNow();
    const int closed = rowContaining(rows, "List the files");
    ASSERT_GE(closed, 0);
    EXPECT_EQ(rows[size_t(closed)].rfind("closed ", 0), 0u) << rows[size_t(closed)];
    EXPECT_LT(canvas->rowPosition(firstKey)->second, openHeight);
}

// The box round an open group's members starts at the headers' chevron
// column, which grows with the text: the canvas's outline beside a closed
// member and the outline a member's cell draws lie on one column, at every
// text size, and the member's content keeps 10 points inside it.
TEST_P(ChatBlockViewsTest, AGroupsBoxStartsAtTheChevronColumnForEveryTextSize)
{
    TranscriptView *transcript = twoCallsShown();
    ASSERT_TRUE(transcript);
    TranscriptCanvasView *canvas = transcript->canvas();
    const auto clickTitle = [&](const std::string &key) {
        const auto box = canvas->headerTitleBox(key);
        ASSERT_TRUE(box) << key;
        QTest::mouseClick(canvas, Qt::LeftButton, {}, box->center().toPoint());
        transcript->reloadNow();
        QCoreApplication::processEvents();
    };
    std::vector<std::string> rows = describeFeed(*canvas);
    const int group = rowContaining(rows, "closed ");
    ASSERT_GE(group, 0) << ::testing::PrintToString(rows);
    const std::string groupKey = canvas->feed()[size_t(group)].key;
    clickTitle(groupKey);
    const std::string firstKey = groupKey + ".0", lastKey = groupKey + ".1";
    ASSERT_TRUE(canvas->rowPosition(firstKey) && canvas->rowPosition(lastKey)) << ::testing::PrintToString(describeFeed(*canvas));
    // The first member opens into a cell of its own; the last stays a drawn header.
    clickTitle(firstKey);
    const auto cellOf = [&]() { return dynamic_cast<TranscriptCell *>(transcript->islandCells().count(firstKey) ? transcript->islandCells().at(firstKey) : nullptr); };
    ASSERT_TRUE(cellOf());

    // The first column, from the measure's left, where a row's middle line leaves the background.
    const auto outlineAt = [&](const QImage &image, const std::string &key) {
        const auto position = canvas->rowPosition(key);
        const int y = int(position->first + position->second / 2);
        const QColor background = image.pixelColor(1, y);
        const int left = int(canvas->textLeft());
        for (int x = left; x < left + 60; ++x)
            if (image.pixelColor(x, y) != background) return x - left;
        return -1;
    };
    for (const double editorSize : {12.0, 18.0}) {
        SCOPED_TRACE(editorSize);
        appDefaults().setDouble("editorFontSize", editorSize);
        transcript->reloadNow();
        QCoreApplication::processEvents();
        const double reading = editorSize + 2;
        ASSERT_EQ(canvas->bodySize(), reading);
        const int chevronColumn = int(std::round(reading - 1)) + 1;
        TranscriptCell *cell = cellOf();
        ASSERT_TRUE(cell && cell->groupChrome());
        // The cell spans the column: its outline stands in the column's measure, 20 points in.
        EXPECT_EQ(cell->groupChrome()->leading(), 20 + chevronColumn);
        EXPECT_EQ(cell->groupChrome()->trailing(), 20);
        EXPECT_EQ(cell->rootIndent(), chevronColumn + 10) << "the member's content 10 inside the box";
        const QImage image = canvas->grab().toImage();
        EXPECT_EQ(outlineAt(image, lastKey), chevronColumn) << "the canvas's outline beside the closed member";
        EXPECT_EQ(outlineAt(image, firstKey), chevronColumn) << "the cell's outline beside the open member";
    }
    appDefaults().remove("editorFontSize");
}

// Inside an open group, an opened call whose title is too long for its
// line wraps it as an open card's header does, and its output, one line
// far wider than the box, scrolls sideways until its menu's "Wrap Lines"
// wraps it; the choice holds across reloads.
TEST_P(ChatBlockViewsTest, AnOpenMembersLongTitleWrapsAndItsWideOutputScrollsSideways)
{
    const bool dark = GetParam();
    auto chat = openChat();
    ASSERT_TRUE(chat);
    std::string description = "Count";
    for (int word = 0; word < 40; ++word) description += " MMMMlines" + std::to_string(word);
    std::string output;
    for (int word = 0; word < 50; ++word) output += "WWWW" + std::to_string(word) + " ";
    claude_testing::writeScenario(chat->conversationID, afterTheStart({
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"wc","description":")"
            + description + R"("}}]}}})",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":")" + output + R"("}]}}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"tool_use","id":"t2","name":"Bash","input":{"command":"ls","description":"Short one"}}]}}})",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t2","content":"a.txt"}]}}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Counted."}]}}})",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"Counted."}})",
    }));
    TranscriptView *transcript = sentAndShowing(*chat, "count", {"prose Counted."}, true);
    ASSERT_TRUE(transcript);
    TranscriptCanvasView *canvas = transcript->canvas();
    const auto clickTitle = [&](const std::string &key) {
        const auto box = canvas->headerTitleBox(key);
        const auto position = canvas->rowPosition(key);
        ASSERT_TRUE(position) << key;
        QTest::mouseClick(canvas, Qt::LeftButton, {}, (box ? box->center() : QPointF(canvas->textLeft() + 60, position->first + 12)).toPoint());
        transcript->reloadNow();
        QCoreApplication::processEvents();
    };
    const auto keyOf = [&](const std::string &part) {
        const std::vector<std::string> rows = describeFeed(*canvas);
        const int at = rowContaining(rows, part);
        EXPECT_GE(at, 0) << part << " in " << ::testing::PrintToString(rows);
        return at < 0 ? std::string() : canvas->feed()[size_t(at)].key;
    };
    clickTitle(keyOf("closed "));
    const std::string member = keyOf("MMMMlines0");
    ASSERT_FALSE(member.empty());
    clickTitle(member);
    const auto view = [&]() -> AssistantBlockView * {
        for (const CanvasRow &row : canvas->feed())
            if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind); block && row.key == member) return block->view.get();
        return nullptr;
    };
    ASSERT_TRUE(view()) << ::testing::PrintToString(describeFeed(*canvas));
    EXPECT_EQ(view()->describe().rfind("open ", 0), 0u);

    const auto inkIn = [&](const QImage &image, const QRect &box) { return textInkIn(image, box, dark); };
    const double line = std::ceil(QFontMetricsF(systemFont(canvas->bodySize())).lineSpacing());
    const int left = int(canvas->textLeft()), width = int(canvas->measure());
    // The title's second line has ink, inside the box.
    {
        const auto position = canvas->rowPosition(member);
        const auto title = view()->disclosureTitleBox(width);
        ASSERT_TRUE(title);
        EXPECT_GE(title->height(), 2 * line) << "the title takes two lines or more";
        const QImage image = canvas->grab().toImage();
        const int second = int(position->first) + 10 + int(line) + 3;
        // The title's ink is faint: anything well off the background counts.
        const int background = image.pixelColor(1, 1).lightness();
        int ink = 0;
        for (int y = second; y < second + int(line) - 6; ++y)
            for (int x = left + 40; x < left + width - 20; ++x) ink += std::abs(image.pixelColor(x, y).lightness() - background) > 60;
        EXPECT_GT(ink, 40) << "the title goes on on its second line";
    }

    // The output is one line that scrolls sideways under a sideways wheel.
    const double unwrapped = canvas->rowPosition(member)->second;
    {
        canvas->grab();
        CodeColouring::shared().waitForIdle();
        QCoreApplication::processEvents();
        const auto position = canvas->rowPosition(member);
        const QRect body(left + 16, int(position->first + position->second) - 30, width - 17, 22);
        const QImage before = canvas->grab().toImage();
        const QPointF at(left + 200, position->first + position->second - 18);
        QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(-80, 0), QPoint(-320, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &wheel);
        QCoreApplication::processEvents();
        const QImage after = canvas->grab().toImage();
        int moved = 0;
        for (int y = body.top(); y <= body.bottom(); ++y)
            for (int x = body.left(); x <= body.right(); ++x) moved += before.pixel(x, y) != after.pixel(x, y);
        EXPECT_GT(moved, 100) << "the output moved sideways";
        EXPECT_GT(inkIn(after, body), 30) << "and still shows inside the box";
    }

    // Its menu (a right-click on the output) offers "Wrap Lines", off; choosing it wraps the output.
    const auto menuTitles = [&](bool choose) {
        std::vector<std::string> titles;
        const auto position = canvas->rowPosition(member);
        const QPoint at(left + 120, int(position->first + position->second) - 18);
        QTimer::singleShot(50, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                QAction *wrap = nullptr;
                for (QAction *action : menu->actions()) {
                    titles.push_back(action->isSeparator() ? std::string("-") : action->text().toStdString() + (action->isChecked() ? " (on)" : ""));
                    if (action->text() == QStringLiteral("Wrap Lines")) wrap = action;
                }
                if (choose && wrap) wrap->trigger();
                menu->close();
            }
        });
        canvas->setSelection(std::nullopt, std::nullopt);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, canvas->mapToGlobal(at));
        QApplication::sendEvent(canvas, &event);
        QCoreApplication::processEvents();
        return titles;
    };
    const std::vector<std::string> before = menuTitles(true);
    EXPECT_NE(std::find(before.begin(), before.end(), "Wrap Lines"), before.end()) << ::testing::PrintToString(before);
    transcript->reloadNow();
    const double wrapped = canvas->rowPosition(member)->second;
    const double codeLine = std::ceil(QFontMetricsF(monospacedSystemFont(canvas->bodySize() - 2)).lineSpacing());
    EXPECT_GE(wrapped, unwrapped + 2 * codeLine) << "the output wraps over several lines";
    const std::vector<std::string> after = menuTitles(false);
    EXPECT_NE(std::find(after.begin(), after.end(), "Wrap Lines (on)"), after.end()) << ::testing::PrintToString(after);

    // Reloads, light and dark, keep the choice and the height.
    transcript->setDark(!dark);
    transcript->reloadNow();
    transcript->setDark(dark);
    transcript->reloadNow();
    EXPECT_EQ(canvas->rowPosition(member)->second, wrapped);
}

// A code fence still streaming is not coloured yet: its text reads in the
// syntax theme's own text colour for the appearance, on the code plate,
// not in the grey of the label.
TEST_P(ChatBlockViewsTest, CodeStillStreamingReadsInTheThemesTextColour)
{
    const bool dark = GetParam();
    auto chat = openChat();
    ASSERT_TRUE(chat);
    claude_testing::writeScenario(chat->conversationID, afterTheStart({
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Here it is:\n\n```python\nWWWWWWWW = MMMMMMMM\nHHHHHHHH = NNNNNNNN\n"}]}}})",
        R"({"hang":true})",
    }));
    TranscriptView *transcript = sentAndShowing(*chat, "code", {"plain code WWWWWWWW"}, false);
    ASSERT_TRUE(transcript);
    ASSERT_TRUE(chat->isResponding()) << "the reply still streams";
    TranscriptCanvasView *canvas = transcript->canvas();
    const std::vector<std::string> rows = describeFeed(*canvas);
    const int code = rowContaining(rows, "plain code WWWWWWWW");
    ASSERT_GE(code, 0) << ::testing::PrintToString(rows);
    const CanvasRow &row = canvas->feed()[size_t(code)];
    const auto position = canvas->rowPosition(row.key);
    const QImage image = canvas->grab().toImage();
    const QRect box(int(canvas->textLeft()) + 2, int(position->first + rowGap(row)) + 2, int(canvas->measure()) - 4,
                    int(row.height - rowGap(row)) - 4);
    const QColor plate = image.pixelColor(box.left() + 1, box.top() + 1);
    const QColor plain = QColor::fromRgb(QRgb(SyntaxTheme::current(dark).plain & 0xFFFFFF));
    // The text's pixels: well away from the plate towards the ink.
    double tint = 0;
    int inked = 0, brightest = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            brightest = std::max({brightest, c.red(), c.green(), c.blue()});
            if (std::abs(c.lightness() - plate.lightness()) < 60) continue;
            ++inked;
            tint += c.blue() - c.red();
        }
    ASSERT_GT(inked, 40) << "the code's text is drawn";
    // The theme's text is a little blue in both appearances; the label's grey is not.
    EXPECT_GT(plain.blue() - plain.red(), 5);
    EXPECT_GT(tint / inked, 3) << "the theme's text colour " << plain.name().toStdString();
    // In the dark the theme's text is no brighter than itself.
    if (dark) { EXPECT_LE(brightest, std::max({plain.red(), plain.green(), plain.blue()}) + 6); }
}

// Reply prose and the user's bubble set their first line flush at the top
// of their text: the leading a prose line height adds above it is taken off.
// The paragraph still arriving is reply prose as well, its markdown drawn
// as it is revealed, not its marks.
TEST_P(ChatBlockViewsTest, ReplyProseSitsFlushAtItsTopAndItsStreamingTailIsMarkdown)
{
    auto chat = openChat();
    ASSERT_TRUE(chat);
    claude_testing::writeScenario(chat->conversationID, afterTheStart({
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Settled words come first.\n\nThe tail is **still** arriving"}]}}})",
        R"({"hang":true})",
    }));
    TranscriptView *transcript = sentAndShowing(*chat, "Hello there", {"prose Settled words come first."}, false);
    ASSERT_TRUE(transcript);
    ASSERT_TRUE(chat->isResponding()) << "the reply still streams";
    TranscriptCanvasView *canvas = transcript->canvas();
    for (int tick = 0; tick < 200 && transcript->revealRunning(); ++tick) transcript->revealTick();
    transcript->reloadNow();
    const std::vector<std::string> rows = describeFeed(*canvas);
    const int tail = rowContaining(rows, "prose The tail is");
    ASSERT_GE(tail, 0) << ::testing::PrintToString(rows);
    EXPECT_EQ(rows[size_t(tail)], "prose The tail is still arriving") << "the marks are not shown";
    {
        const auto &prose = std::get<CanvasRow::Prose>(canvas->feed()[size_t(tail)].kind);
        ASSERT_TRUE(prose.rich) << "the tail is rich text";
        const qsizetype bold = prose.text.indexOf(QStringLiteral("still"));
        ASSERT_GE(bold, 0);
        const auto &font = prose.rich->attributesAt(bold).font;
        ASSERT_TRUE(font);
        EXPECT_GT(font->weight(), QFont::Normal) << "the strong word is bold";
    }

    const QImage image = canvas->grab().toImage();
    const QColor background = image.pixelColor(1, 1);
    // The first pixel row of a box that carries text's ink (far from the
    // background and from a bubble's faint plate), or -1.
    const auto firstInk = [&](const QRect &box) {
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (std::abs(image.pixelColor(x, y).lightness() - background.lightness()) > 90) return y;
        return -1;
    };
    // How far a capital's top lies under the top of its line box.
    const auto capRoom = [](const std::shared_ptr<const AttrString> &text) {
        const QFontMetricsF metrics(*text->attributesAt(0).font);
        return metrics.ascent() - metrics.capHeight();
    };
    const int left = int(canvas->textLeft()), right = int(canvas->textLeft() + canvas->measure()) - 1;
    {
        const int settled = rowContaining(rows, "prose Settled words come first.");
        ASSERT_GE(settled, 0);
        const CanvasRow &row = canvas->feed()[size_t(settled)];
        const auto &prose = std::get<CanvasRow::Prose>(row.kind);
        ASSERT_TRUE(prose.rich);
        EXPECT_GE(prose.topTrim, 1) << "prose lines add leading above their first";
        const int top = int(std::ceil(canvas->rowPosition(row.key)->first + prose.gap));
        const int ink = firstInk(QRect(left, top - 4, right - left, int(row.height)));
        ASSERT_GE(ink, 0);
        EXPECT_GE(ink, top) << "nothing is drawn above the text's top";
        EXPECT_LE(ink - top, capRoom(prose.rich) + 1.5) << "the first line's capitals stand at the row's top";
    }
    {
        const int bubble = rowContaining(rows, "bubble Hello there");
        ASSERT_GE(bubble, 0) << ::testing::PrintToString(rows);
        const CanvasRow &row = canvas->feed()[size_t(bubble)];
        const auto &shown = std::get<CanvasRow::Bubble>(row.kind);
        ASSERT_TRUE(shown.rich);
        // The text stands 8 points under the bubble's top.
        const int top = int(std::ceil(canvas->rowPosition(row.key)->first + shown.gap)) + 8;
        const int ink = firstInk(QRect(left, top - 8, right - left, int(row.height - shown.gap)));
        ASSERT_GE(ink, 0);
        EXPECT_GE(ink, top);
        EXPECT_LE(ink - top, capRoom(shown.rich) + 1.5) << "the bubble's first line stands at its padding";
    }
}

// A chat's state shows on its tab's sparkles (plain at rest) and, in a pane
// that shows only the chat, on the spark after the pane's title (invisible
// at rest): amber while the chat wants the user, the moving live ink while
// it works; the bar and the title paint on while their ink moves and stop
// once the chat rests again. A pane with a second tab shows no spark.
TEST_P(ChatBlockViewsTest, AChatsTabIconAndTitleSparkShowItsChatAtRestWaitingAndWorking)
{
    const bool dark = GetParam();
    MotionTicker::shared().setClock(&motion);
    installTabChatIcons();
    // The application's palette as a dark appearance sets it at launch.
    struct RestorePalette {
        QPalette palette = QApplication::palette();
        ~RestorePalette() { QApplication::setPalette(palette); }
    } restorePalette;
    if (dark) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
        palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
        QApplication::setPalette(palette);
    }
    auto chat = openChat();
    ASSERT_TRUE(chat);
    // A reply to mark unread: an anchor must name a message of the chat.
    ChatMessage::Init reply;
    reply.role = Role::Assistant;
    reply.content = {ContentBlock::text("Here it is.")};
    chat->appendMessage(std::make_shared<ChatMessage>(std::move(reply)));
    const auto shown = [&]<class View>(std::function<bool(View &)> wanted) -> View * {
        QApplication::processEvents();
        for (QWidget *widget : window->findChildren<QWidget *>())
            if (auto *found = dynamic_cast<View *>(widget); found && found->isVisible() && wanted(*found)) return found;
        return nullptr;
    };
    const auto titleOfPane = [&] { return shown.operator()<PaneTitleView>([&](PaneTitleView &title) { return title.pane() == pane; }); };
    const auto amber = [](QColor c) { return c.hsvSaturation() > 120 && c.hueF() > 0.08 && c.hueF() < 0.16 && c.value() > 120; };
    const auto live = [](QColor c) { return c.hsvSaturation() > 80 && c.hueF() > 0.45 && c.hueF() < 0.97 && c.value() > 80; };

    // The chat at rest, waiting and working, as `view` shows it in `area`
    // (all of it when empty); `moving` says whether the view paints on;
    // `hiddenAtRest`: nothing of it shows while the chat rests.
    const auto cycle = [&](const char *what, QWidget *view, QRectF area, bool hiddenAtRest, const std::function<bool()> &moving) {
        SCOPED_TRACE(what);
        const auto count = [&](const std::function<bool(QColor)> &test) {
            QApplication::processEvents();
            const QImage image = view->grab().toImage();
            const double ratio = image.devicePixelRatio();
            const QRect pixels =
                area.isEmpty() ? image.rect() : QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect().intersected(image.rect());
            int found = 0;
            for (int y = pixels.top(); y <= pixels.bottom(); ++y)
                for (int x = pixels.left(); x <= pixels.right(); ++x) found += test(image.pixelColor(x, y));
            return found;
        };
        // How much colour the area holds: the sum of its pixels' saturation,
        // each by its coverage (the title draws on no background of its own).
        const auto colourful = [&] {
            long sum = 0;
            count([&](QColor c) {
                sum += c.hsvSaturation() * c.alpha() / 255;
                return false;
            });
            return sum;
        };
        // A change of tint cross-fades over 0.35 s, eased in and out: as
        // it begins nothing has changed yet, midway the new style shows at
        // half strength, and it is whole once the time is up.
        const auto fade = [&](const std::function<bool(QColor)> &ink, const char *name) {
            SCOPED_TRACE(name);
            const long before = colourful();
            const int plain = count(ink);
            motion.advance(std::chrono::milliseconds(175));
            const long midway = colourful();
            EXPECT_TRUE(moving()) << "it paints on while it fades";
            motion.advance(std::chrono::milliseconds(200));
            const long after = colourful();
            EXPECT_NE(before, after);
            EXPECT_GT(std::abs(midway - before), std::abs(after - before) / 5) << before << " " << midway << " " << after;
            EXPECT_GT(std::abs(after - midway), std::abs(after - before) / 5) << before << " " << midway << " " << after;
            return plain;
        };
        EXPECT_EQ(count(amber), 0) << "at rest";
        const int resting = count(live);
        if (hiddenAtRest) { EXPECT_EQ(resting, 0) << "invisible at rest"; }

        // It wants the user: a reply came while the window was in the
        // background. The chat's screen tells its transcript whether the
        // window is key, as a window's deactivation would.
        const auto windowKey = [&](bool key) {
            chat->isWindowKey = key;
            auto *foot = dynamic_cast<AssistantChatView *>(column->contentView());
            if (auto *transcript = foot ? dynamic_cast<TranscriptView *>(foot->content()) : nullptr) transcript->setWindowKey(key);
        };
        windowKey(false);
        ASSERT_FALSE(chat->messages().empty());
        ASSERT_TRUE(chat->markUnread(chat->messages().back()->id()));
        EXPECT_EQ(fade(amber, "to the attention gradient"), 0) << "the change has only begun";
        EXPECT_GT(count(amber), 8) << "the attention gradient";
        windowKey(true);
        chat->isViewing = true;
        chat->setUnreadAnchorID(std::nullopt);
        EXPECT_GT(fade(amber, "back to rest"), 8) << "the change has only begun";
        EXPECT_EQ(count(amber), 0);

        // It works: the live ink, moving with the shared clock.
        claude_testing::writeScenario(chat->conversationID, {R"({"expect":{"type":"user"}})", R"({"hang":true})"});
        chat->send("work", std::nullopt, std::vector<AssistantAttachment>());
        ASSERT_TRUE(runUntil([&] { return chat->isResponding(); }));
        EXPECT_EQ(fade(live, "to the live ink"), resting) << "the change has only begun";
        EXPECT_GT(count(live), resting + 8) << "the live ink";
        EXPECT_TRUE(moving());
        // The ink clock's frames, which repaint only what the ink covers,
        // leave on screen what a whole fresh paint of the window draws there
        // (give or take the level or two by which a grab's blending of the
        // glass may differ from the window's). Each frame is two seconds
        // on, so a place the frames left out would show older ink, tens
        // of levels away.
        for (int frame = 0; frame < 3; ++frame) {
            motion.advance(std::chrono::seconds(2));
            LiveInkClock::shared().tickNow();
            QApplication::processEvents();
            QApplication::processEvents();
        }
        const QRect place(view->mapTo(window, QPoint(0, 0)), view->size());
        const QImage onScreen = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32).copy(
            QRectF(QPointF(place.topLeft()) * window->devicePixelRatioF(), QSizeF(place.size()) * window->devicePixelRatioF()).toAlignedRect());
        const QImage fresh = window->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(onScreen.size(), fresh.size());
        int stale = 0;
        for (int y = 0; y < fresh.height(); ++y)
            for (int x = 0; x < fresh.width(); ++x) {
                const QRgb a = onScreen.pixel(x, y), b = fresh.pixel(x, y);
                stale += std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8 || std::abs(qBlue(a) - qBlue(b)) > 8;
            }
        EXPECT_EQ(stale, 0) << "pixels the ink's frames left stale";
        const QImage now = view->grab().toImage();
        motion.advance(std::chrono::seconds(5));
        EXPECT_NE(view->grab().toImage(), now) << "the ink moved on";

        chat->stop();
        ASSERT_TRUE(runUntil([&] { return !chat->isResponding(); }));
        fade(live, "back to rest");
        EXPECT_EQ(count(live), resting) << "at rest again";
        EXPECT_FALSE(moving());
    };

    TabBarView *bar = shown.operator()<TabBarView>([](TabBarView &) { return true; });
    ASSERT_TRUE(bar);
    PaneTitleView *title = titleOfPane();
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->sparkRect().isEmpty()) << "the pane holds the file's tab too";
    cycle("the tab's icon", bar, {}, false, [&] { return bar->animatingIcons(); });
    EXPECT_TRUE(title->sparkRect().isEmpty());

    const std::shared_ptr<EditorTab> file = pane->tabs().front();
    ASSERT_NE(file->kind, TabKind::Assistant);
    window->model()->documents().closeTab(file);
    ASSERT_TRUE(runUntil([&] { return pane->tabs().size() == 1; }));
    title = titleOfPane();
    ASSERT_TRUE(title);
    title->refresh();
    const QRectF spark = title->sparkRect();
    ASSERT_FALSE(spark.isEmpty()) << "a single chat's title has its spark";
    EXPECT_GT(spark.left(), title->nameRect().left() + 8) << "after the name";
    cycle("the title's spark", title, spark.adjusted(-1, -2, 1, 1), true, [&] { return title->animatingSpark(); });
}

INSTANTIATE_TEST_SUITE_P(Appearances, ChatBlockViewsTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "dark" : "light"; });

} // namespace
} // namespace tamb::shell
