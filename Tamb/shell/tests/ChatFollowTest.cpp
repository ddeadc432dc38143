// A chat tab of a real window, made with the application's content
// factories, its agent the stand-in on the real Claude back-end: how the
// transcript keeps to its end while a reply streams and the reader acts.

#include "EditorWindowFixture.h"
#include "assistant/ui/chatview/tests/GlyphAtTheFoot.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/chatview/StatusStripViews.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "foundation/ChildSearch.h"
#include "foundation/JSONValue.h"
#include "shell/WindowChats.h"
#include "shell/WindowWiring.h"

#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QtWidgets/QApplication>

#include <cmath>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct ChatFollowTest : EditorWindowFixture {
    ChatFollowTest() : EditorWindowFixture("chat-follow") {}

    // A chat tab of the window, wired as the application wires it.
    std::shared_ptr<AssistantState> openChat()
    {
        const std::shared_ptr<AppModel> &model = window->model();
        wireWindowModel(model, &defaults);
        auto tab = model->panesAndTabs().newAssistantTab(pane);
        return tab && tab->assistantState ? WindowChat::stateOf(tab->assistantState.get()) : nullptr;
    }
    AssistantChatView *screen() const { return dynamic_cast<AssistantChatView *>(column->contentView()); }
    TranscriptView *transcript() const
    {
        AssistantChatView *shown = screen();
        return shown ? dynamic_cast<TranscriptView *>(shown->content()) : nullptr;
    }
};

// A stand-in reply with a code block wider than the column, its turn done.
const std::string wideCode = "total = add(" + std::string(240, '7') + ")";

std::vector<std::string> codeReply()
{
    std::string prose;
    for (int i = 0; i < 12; ++i) prose += "Line " + std::to_string(i) + " of the explanation, long enough to fill the row.\\n\\n";
    return {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"$uuid"}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":")" + prose
            + R"(Here it is:\n\n```python\n)" + wideCode + R"(\nprint(total)\n```\n\nThat is the sum."}]}}})",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"done"}})",
    };
}

bool followHeld(TranscriptView &view)
{
    const JSONValue report = view.diagnostics();
    const JSONValue *held = report.find("followHeld");
    return held && held->asBool().value_or(false);
}

TEST_F(ChatFollowTest, WrappingACodeBlockFromItsMenuHoldsFollowingAMomentAndMeasuresItsRowAgain)
{
    openEditorWindow("notes.txt", "notes");
    auto chat = openChat();
    ASSERT_TRUE(chat);
    claude_testing::writeScenario(chat->conversationID, codeReply());
    chat->send("add them", std::nullopt, std::vector<AssistantAttachment>());
    ASSERT_TRUE(claude_testing::waitUntil([&] { return !chat->isResponding(); }, std::chrono::seconds(20)));
    TranscriptView *view = nullptr;
    std::string code;
    ASSERT_TRUE(runUntil([&] {
        view = transcript();
        if (!view || screen()->resizing()) return false;
        view->reloadNow();
        code.clear();
        for (const CanvasRow &row : view->canvas()->feed())
            if (std::holds_alternative<CanvasRow::Code>(row.kind)) code = row.key;
        return !code.empty() && !view->backfillPending();
    }));
    TranscriptCanvasView *canvas = view->canvas();
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the reply is taller than the view";
    ASSERT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(view->following());
    const double before = canvas->rowPosition(code)->second;

    // The pointer rests on the code: its live cell offers the block's menu.
    const auto place = canvas->rowPosition(code);
    const QPointF point(canvas->textLeft() + 60, place->first + place->second / 2);
    QMouseEvent move(QEvent::MouseMove, point, canvas->mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    ASSERT_TRUE(view->islandCells().count(code));
    auto *cell = dynamic_cast<CodeRowCell *>(view->islandCells().at(code));
    ASSERT_TRUE(cell);
    auto menu = cell->menu();
    ASSERT_TRUE(menu);
    QAction *wrap = actionTitled(menu, QStringLiteral("Wrap Lines"));
    ASSERT_TRUE(wrap);
    EXPECT_FALSE(wrap->isChecked());
    const int64_t bump = view->toggleBump();
    EXPECT_FALSE(followHeld(*view));
    wrap->trigger();

    // The row wraps and is measured again; its opening holds following for
    // a moment, and lets every live row report a smaller height once.
    const auto index = canvas->rowIndexOf(code);
    ASSERT_TRUE(index);
    const auto *wrapped = std::get_if<CanvasRow::Code>(&canvas->feed()[*index].kind);
    ASSERT_TRUE(wrapped);
    EXPECT_FALSE(wrapped->scrolls);
    EXPECT_GT(canvas->rowPosition(code)->second, before + 10) << "the wrapped code takes more lines";
    EXPECT_EQ(view->toggleBump(), bump + 1);
    EXPECT_TRUE(followHeld(*view)) << "wrapping holds following";
    // The hold ends by itself; the reader, still at the end, follows again.
    ASSERT_TRUE(runUntil([&] { return !followHeld(*view); }, std::chrono::seconds(5)));
    EXPECT_TRUE(view->following());
    EXPECT_EQ(bar->value(), bar->maximum());

    // Unwrapping, from the drawn row's menu, measures the row again but
    // holds nothing: only an opening does.
    const QPoint inRow(int(canvas->textLeft()) + 60, int(canvas->rowPosition(code)->first + 20));
    bool unwrapped = false;
    QTimer::singleShot(50, [&] {
        if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : popup->actions())
                if (action->text() == QStringLiteral("Wrap Lines") && action->isChecked()) {
                    action->trigger();
                    unwrapped = true;
                }
            popup->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, inRow, canvas->mapToGlobal(inRow));
    QApplication::sendEvent(canvas, &event);
    ASSERT_TRUE(unwrapped);
    // The row scrolls sideways again (drawn, or live under the pointer).
    const auto unwrappedIndex = canvas->rowIndexOf(code);
    ASSERT_TRUE(unwrappedIndex);
    const CanvasRow::Kind &unwrappedKind = canvas->feed()[*unwrappedIndex].kind;
    const auto *drawn = std::get_if<CanvasRow::Code>(&unwrappedKind);
    const auto *live = std::get_if<CanvasRow::Hosted>(&unwrappedKind);
    EXPECT_TRUE((drawn && drawn->scrolls) || (live && live->code));
    EXPECT_EQ(view->toggleBump(), bump + 2);
    EXPECT_FALSE(followHeld(*view));
    EXPECT_TRUE(view->following());
}

// How much a stretch of a picture is inked: the sum over its pixels of how
// far each lies from `background`, 0 to 1 a pixel, within the ring
// between `inner` and `outer` round `centre`.
double ringInk(const QImage &image, QPointF centre, double inner, double outer, const QColor &background)
{
    double ink = 0;
    for (int y = int(centre.y() - outer); y <= int(centre.y() + outer); ++y)
        for (int x = int(centre.x() - outer); x <= int(centre.x() + outer); ++x) {
            const double distance = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
            if (distance < inner || distance > outer || !image.rect().contains(x, y)) continue;
            const QColor colour = image.pixelColor(x, y);
            ink += (std::abs(colour.red() - background.red()) + std::abs(colour.green() - background.green())
                    + std::abs(colour.blue() - background.blue()))
                / 765.0;
        }
    return ink;
}

TEST_F(ChatFollowTest, TheTurnStatusStandsOverItsRowWhileTheReplyStreamsAndKeepsItsGlyphOnItsWashAtTheFootOnceTheReaderScrollsUp)
{
    openEditorWindow("notes.txt", "notes");
    auto chat = openChat();
    ASSERT_TRUE(chat);
    // A reply streamed a paragraph at a time, the turn kept running after.
    std::vector<std::string> lines{R"({"expect":{"type":"user"}})",
                                   R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"$uuid"}})",
                                   R"({"send":{"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}}}})"};
    for (int i = 0; i < 60; ++i) {
        lines.push_back(R"({"send":{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Paragraph )"
                        + std::to_string(i) + R"( holds words enough to run on across the column and fill its line.\n\n"}}}})");
        lines.push_back(R"({"sleep":120})");
    }
    lines.push_back(R"({"sleep":30000})");
    claude_testing::writeScenario(chat->conversationID, lines);
    chat->send("go", std::nullopt, std::vector<AssistantAttachment>());

    AssistantChatView *shown = nullptr;
    TranscriptView *view = nullptr;
    StatusGlyphLayerView *layer = nullptr;
    QWidget *stripHost = nullptr;
    QWidget *glyphHost = nullptr;
    ASSERT_TRUE(runUntil([&] {
        shown = screen();
        view = transcript();
        if (!view) return false;
        layer = shown->statusLayer();
        stripHost = layer->host(StatusGlyphLayerView::Slot::Strip);
        glyphHost = layer->host(StatusGlyphLayerView::Slot::Glyph);
        return view->verticalScrollBar()->maximum() > 0 && stripHost->isVisible();
    }, std::chrono::seconds(20))) << "the reply grew past the view while its status shows";
    TranscriptCanvasView *canvas = view->canvas();
    QScrollBar *bar = view->verticalScrollBar();
    const auto statusTop = [&] {
        const auto position = canvas->rowPosition(canvas->feed().back().key);
        return position ? canvas->mapTo(shown, QPointF(0, position->first)).y() : 1e9;
    };

    // The reader follows: every delta pushes the status row down, and the
    // strip stays exactly over it, the canvas leaving the row's glyph to it.
    const size_t start = chat->messages().back()->text().size();
    int steps = 0;
    ASSERT_TRUE(runUntil([&] {
        // While the turn runs the status row is the strip's place.
        if (view->rows().empty() || view->rows().back().kind != TranscriptView::Row::Kind::Status || !stripHost->isVisible()) return false;
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_NEAR(stripHost->y(), statusTop(), 1);
        EXPECT_FALSE(view->statusHeld());
        ++steps;
        return chat->messages().back()->text().size() > start + 300 && bar->maximum() > 200;
    }, std::chrono::seconds(20)));
    EXPECT_TRUE(chat->statusStatsLifted());
    EXPECT_TRUE(canvas->statusGlyphHidden());
    EXPECT_FALSE(glyphHost->isVisible());
    {
        // The strip's glyph and stats are the layer's ink: the canvas draws
        // nothing in the row under it.
        const QRect strip = stripHost->geometry();
        const QImage screenPixels = shown->grab(strip).toImage();
        const QImage canvasPixels = canvas->grab(QRect(canvas->mapFrom(shown, strip.topLeft()), strip.size())).toImage();
        const QColor background = canvasPixels.pixelColor(canvasPixels.width() - 1, 1);
        const QPointF middle(strip.width() / 2.0, strip.height() / 2.0);
        const double reach = std::max(strip.width(), strip.height());
        EXPECT_GT(ringInk(screenPixels, middle, 0, reach, background), 20);
        EXPECT_LT(ringInk(canvasPixels, middle, 0, reach, background), 2);
    }

    // The window is made shorter while the reader follows: the reader stays
    // at the end, the strip over its row, at every turn of the event loop
    // (the glyph never shows at the foot in its place, not even once).
    {
        const int clip = view->viewport()->height();
        window->resize(window->width(), window->height() - 80);
        int turns = 0;
        ASSERT_TRUE(runUntil([&] {
            if (view->viewport()->height() >= clip) return false;
            EXPECT_EQ(bar->value(), bar->maximum()) << turns;
            EXPECT_FALSE(glyphHost->isVisible()) << turns;
            EXPECT_TRUE(stripHost->isVisible()) << turns;
            return ++turns > 20;
        }, std::chrono::seconds(5)));
        EXPECT_TRUE(view->following());
        EXPECT_NEAR(stripHost->y(), statusTop(), 1);
    }

    // The reader turns the wheel up while the turn runs: following stops,
    // the stats go, and only the glyph stays, at the visible foot.
    const QPointF over(canvas->width() / 2.0, view->viewport()->height() / 2.0);
    for (int notch = 0; notch < 3; ++notch) {
        QWheelEvent wheel(over, view->viewport()->mapToGlobal(over), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
    }
    ASSERT_TRUE(runUntil([&] { return !view->following() && glyphHost->isVisible(); }));
    EXPECT_LT(bar->value(), bar->maximum() - 100);
    tamb::testing::expectTheGlyphAloneAtTheFoot(*view, *chat, *stripHost, *glyphHost, *shown);

    // The wash under the glyph is the editor's ground over the text below:
    // round the glyph the screen shows less of the text than the canvas
    // draws there, by as much as the wash is opaque.
    auto *sticky = findChildOfType<StickyStatusView>(glyphHost);
    ASSERT_TRUE(sticky);
    EXPECT_EQ(sticky->toolTip(), "Scroll to bottom");
    // A few more paragraphs may have landed; let the screen settle on one.
    QApplication::processEvents();
    const double side = sticky->glyphSide();
    const QPointF centre = QPointF(sticky->glyph()->mapTo(shown, QPoint(0, 0))) + QPointF(side / 2, side / 2);
    const double washRadius = side * StickyStatusView::washScale / 2;
    const QRect around(int(centre.x() - washRadius) - 2, int(centre.y() - washRadius) - 2, int(2 * washRadius) + 4, int(2 * washRadius) + 4);
    const QImage screenPixels = shown->grab(around).toImage();
    const QImage canvasPixels = canvas->grab(QRect(canvas->mapFrom(shown, around.topLeft()), around.size())).toImage();
    const QColor background = EditorPalette::background(false);
    const QPointF local = centre - QPointF(around.topLeft());
    // The ring between the glyph and the wash's soft rim, where the wash
    // is a fifth to a third opaque at its full opacity.
    const double underText = ringInk(canvasPixels, local, side / 2 + 0.5, washRadius - 0.5, background);
    const double seen = ringInk(screenPixels, local, side / 2 + 0.5, washRadius - 0.5, background);
    const double opacity = layer->washOpacity();
    ASSERT_GT(underText, 5) << "text lies under the glyph";
    EXPECT_LT(opacity, 1) << "over text the wash gives way a little";
    EXPECT_GT(opacity, 0.3);
    EXPECT_NEAR(opacity, 1 - canvas->inkFraction(QRectF(canvas->mapFrom(shown, centre.toPoint()) - QPointF(washRadius, washRadius),
                                                        QSizeF(2 * washRadius, 2 * washRadius))),
                0.1);
    EXPECT_LT(seen, underText * (1 - 0.08 * opacity)) << seen << " of " << underText;
    EXPECT_GT(seen, underText * 0.5) << "the text still shows through";

    // A click on the glyph takes the reader back to the end, where the
    // strip stands over its row again.
    QTest::mouseClick(sticky, Qt::LeftButton, {}, sticky->glyph()->geometry().center());
    EXPECT_TRUE(view->following());
    ASSERT_TRUE(runUntil([&] { return !view->gliding() && stripHost->isVisible(); }, std::chrono::seconds(5)));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(glyphHost->isVisible());
    EXPECT_NEAR(stripHost->y(), statusTop(), 1);

    if (auto provider = chat->provider()) provider->endSession(chat->conversationID);
}

} // namespace
} // namespace tamb::shell
