// A chat tab of a real window, made with the application's content
// factories, runs a turn of the stand-in agent whose reply holds a code
// block wider than the column: under the pointer the block becomes a live
// cell showing its code, which selects, copies, scrolls sideways and offers
// the block's menu, and is drawn again where it was left once the pointer
// moves on.

#include "EditorWindowFixture.h"
#include "foundation/testing/PixelsNear.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Clock.h"
#include "richtext/RichTextFonts.h"
#include "shell/WindowChats.h"
#include "shell/WindowWiring.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QtWidgets/QApplication>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct ChatCodeRowTest : EditorWindowFixture {
    ChatCodeRowTest() : EditorWindowFixture("chat-code-row") {}

    // A chat tab whose reply holds a code block wider than the column
    // (`code`), with prose after it (`after`); the block starts after
    // `lead` (its lines indented by `indentation` in the reply).
    void openWideCode(const std::string &lead = "Here it is:", const std::string &indentation = "")
    {
        openEditorWindow("notes.txt", "notes");
        const std::shared_ptr<AppModel> &model = window->model();
        wireWindowModel(model, &defaults);
        auto tab = model->panesAndTabs().newAssistantTab(pane);
        ASSERT_TRUE(tab && tab->assistantState);
        chat = WindowChat::stateOf(tab->assistantState.get());
        ASSERT_TRUE(chat);
        wide = "total = add(" + std::string(240, '7') + ")";
        claude_testing::writeScenario(chat->conversationID, {
            R"({"expect":{"type":"user"}})",
            R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"$uuid"}})",
            R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":")" + lead + R"(\n\n)" + indentation
                + R"(```python\n)" + indentation + wide + R"(\n)" + indentation + R"(print(total)\n)" + indentation
                + R"(```\n\nThat is the sum."}]}}})",
            R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"done"}})",
        });
        chat->send("add them", std::nullopt, std::vector<AssistantAttachment>());
        ASSERT_TRUE(claude_testing::waitUntil([&] { return !chat->isResponding(); }, std::chrono::seconds(20)));

        ASSERT_TRUE(runUntil([&] {
            auto *foot = dynamic_cast<AssistantChatView *>(column->contentView());
            transcript = foot ? dynamic_cast<TranscriptView *>(foot->content()) : nullptr;
            if (!transcript || foot->resizing()) return false;
            transcript->reloadNow();
            code.clear();
            after.clear();
            for (const CanvasRow &row : transcript->canvas()->feed()) {
                if (std::holds_alternative<CanvasRow::Code>(row.kind)) code = row.key;
                if (const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind); prose && prose->text.startsWith(QStringLiteral("That"))) after = row.key;
            }
            return !code.empty() && !after.empty();
        }));
    }

    std::shared_ptr<AssistantState> chat;
    TranscriptView *transcript = nullptr;
    std::string wide, code, after;
};


TEST_F(ChatCodeRowTest, TheCodeUnderThePointerIsALiveCellThatSelectsCopiesScrollsAndComesBackDrawn)
{
    ASSERT_NO_FATAL_FAILURE(openWideCode());
    TranscriptCanvasView *canvas = transcript->canvas();
    ASSERT_GT(canvas->codeScrollRange(code), 100);
    const auto position = canvas->rowPosition(code);
    // The row across the column, where its live cell stands.
    const QRect rowRect(int(canvas->columnLeft()), int(position->first), int(canvas->columnWidth()), int(position->second));
    // Its colours landed (off the main thread) before it is drawn for the comparison.
    ASSERT_TRUE(runUntil([&] {
        CodeColouring::shared().waitForIdle();
        QApplication::processEvents();
        const auto *shown = std::get_if<CanvasRow::Code>(&canvas->feed()[*canvas->rowIndexOf(code)].kind);
        return shown && shown->colours && shown->colours->current();
    }));
    const QImage drawn = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
    const auto pointAt = [&](const std::string &key) {
        const auto place = canvas->rowPosition(key);
        const QPointF point(canvas->textLeft() + 60, place->first + place->second / 2);
        QMouseEvent event(QEvent::MouseMove, point, canvas->mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
    };

    // The pointer comes to rest on the code: its cell shows it, its row hosted.
    pointAt(code);
    ASSERT_EQ(transcript->activeCodeIslandKey(), code);
    ASSERT_TRUE(transcript->islandCells().count(code));
    auto *cell = dynamic_cast<CodeRowCell *>(transcript->islandCells().at(code));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isVisible());
    const auto *hosted = std::get_if<CanvasRow::Hosted>(&canvas->feed()[*canvas->rowIndexOf(code)].kind);
    ASSERT_TRUE(hosted && hosted->code);
    EXPECT_EQ(cell->geometry(), QRect(rowRect.left(), int(std::round(position->first)), rowRect.width(), int(std::round(position->second))));
    QApplication::processEvents();
    {
        // It looks as the drawn row did, but for its scroller.
        const QImage live = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
        const QRect bar = cell->scroller()->geometry().translated(cell->pos() - rowRect.topLeft()).adjusted(-1, -1, 1, 1);
        EXPECT_LE(tamb::testing::pixelsApart(drawn, live, bar), 20);
        // The scroller lies in the plate's bottom padding, under the last line.
        const double textBottom = cell->box()->geometry().top() + cell->code().endPadding + cell->textHeight();
        EXPECT_GE(cell->scroller()->geometry().top(), textBottom - 0.5);
    }

    // A drag over the first word selects it; Ctrl+C copies it.
    CodeTextView *text = cell->textView();
    const double line = QFontMetricsF(monospacedSystemFont(canvas->bodySize() - 2)).lineSpacing();
    const QFontMetricsF metrics(monospacedSystemFont(canvas->bodySize() - 2));
    const QPoint from(int(cell->textLeft()) + 1, int(line / 2));
    const QPointF to(cell->textLeft() + metrics.horizontalAdvance(QStringLiteral("total")) + 1, line / 2);
    // Under the first word's baseline, where no glyph inks: the plate, then the selection over it.
    const QPoint underWord(int(cell->textLeft() + metrics.horizontalAdvance(QStringLiteral("to"))), int(std::floor(metrics.ascent())) + 1);
    ASSERT_LT(underWord.y(), int(line));
    const QPoint underWordOnCanvas = text->mapTo(canvas, underWord);
    const QColor plate = canvas->grab().toImage().pixelColor(underWordOnCanvas);
    QTest::mousePress(text, Qt::LeftButton, {}, from);
    QMouseEvent drag(QEvent::MouseMove, to, text->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(text, &drag);
    QTest::mouseRelease(text, Qt::LeftButton, {}, to.toPoint());
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("total"));
    {
        // The live code marks its selection with the accent colour at 0.3.
        const QColor accent = EditorPalette::accentColor(canvas->dark());
        const QColor selected = canvas->grab().toImage().pixelColor(underWordOnCanvas);
        const auto over = [](double under, double top) { return 0.7 * under + 0.3 * top; };
        EXPECT_NEAR(selected.redF(), over(plate.redF(), accent.redF()), 0.02);
        EXPECT_NEAR(selected.greenF(), over(plate.greenF(), accent.greenF()), 0.02);
        EXPECT_NEAR(selected.blueF(), over(plate.blueF(), accent.blueF()), 0.02);
    }
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("total"));

    // Three clicks on the second line take that line.
    static ManualClock clicks;
    canvas->setClickClock(clicks);
    const QPoint onPrint(int(cell->textLeft() + metrics.horizontalAdvance(QStringLiteral("pri"))) + 1, int(line * 1.5));
    QTest::mouseClick(text, Qt::LeftButton, {}, onPrint);
    QTest::mouseDClick(text, Qt::LeftButton, {}, onPrint);
    QTest::mousePress(text, Qt::LeftButton, {}, onPrint);
    QTest::mouseRelease(text, Qt::LeftButton, {}, onPrint);
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("print(total)"));
    canvas->setClickClock(Clock::system());

    // The block's menu copies the code.
    {
        auto menu = cell->menu();
        ASSERT_TRUE(menu);
        QAction *copy = actionTitled(menu, QStringLiteral("Copy"));
        ASSERT_TRUE(copy);
        copy->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(wide + "\nprint(total)"));
    }

    // A sideways wheel scrolls the code.
    QWidget *scroll = cell->scrollView()->viewport();
    const QPointF at(scroll->width() / 2.0, 4);
    QWheelEvent wheel(at, scroll->mapToGlobal(at), QPoint(-90, 0), QPoint(-360, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll, &wheel);
    EXPECT_EQ(cell->offset(), 90);

    // The pointer moves on: drawn again where the cell left it.
    pointAt(after);
    EXPECT_FALSE(transcript->activeCodeIslandKey());
    EXPECT_FALSE(cell->isVisible());
    EXPECT_TRUE(std::holds_alternative<CanvasRow::Code>(canvas->feed()[*canvas->rowIndexOf(code)].kind));
    EXPECT_EQ(canvas->codeScrollOffset(code), 90);
    EXPECT_EQ(transcript->codeScrollOffsets().at(code).x, 90);
}

// The live code lies on its drawn row: its plate is the row's, from the
// block's indent (a list's code stands in by the list's columns) across
// the column and from its gap down; its text scrolls in a frame 6 below
// the plate's top and 6 above its foot, starting 7 points and the line's
// 1 in. The canvas under the cell and the cell show the same pixels.
TEST_F(ChatCodeRowTest, TheLiveCodeLiesOnItsDrawnRowInAListOrNot)
{
    struct Case {
        const char *name;
        std::string lead, indentation;
        bool indented;
    };
    for (const Case &row : {Case{"a fence", "Here it is:", "", false}, Case{"a list's fence", "1. Add them:", "   ", true}}) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(openWideCode(row.lead, row.indentation));
        TranscriptCanvasView *canvas = transcript->canvas();
        ASSERT_TRUE(runUntil([&] {
            CodeColouring::shared().waitForIdle();
            QApplication::processEvents();
            const auto *shown = std::get_if<CanvasRow::Code>(&canvas->feed()[*canvas->rowIndexOf(code)].kind);
            return shown && shown->colours && shown->colours->current();
        }));
        const CanvasRow::Code drawnCode = std::get<CanvasRow::Code>(canvas->feed()[*canvas->rowIndexOf(code)].kind);
        EXPECT_EQ(drawnCode.indent > 0, row.indented) << drawnCode.indent;
        const auto position = canvas->rowPosition(code);
        // The row across the column, where its live cell stands.
        const QRect rowRect(int(canvas->columnLeft()), int(std::round(position->first)), int(canvas->columnWidth()), int(std::round(position->second)));
        const QImage drawn = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);

        const QPointF point(canvas->textLeft() + drawnCode.indent + 60, position->first + position->second / 2);
        QMouseEvent move(QEvent::MouseMove, point, canvas->mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        ASSERT_EQ(transcript->activeCodeIslandKey(), code);
        auto *cell = dynamic_cast<CodeRowCell *>(transcript->islandCells().at(code));
        ASSERT_TRUE(cell && cell->isVisible());
        EXPECT_EQ(cell->geometry(), rowRect);
        // The plate where the canvas drew it, in the column's measure.
        const int indent = int(std::round(drawnCode.indent)), gap = int(std::round(drawnCode.gap));
        EXPECT_EQ(cell->box()->geometry(), QRect(20 + indent, gap, rowRect.width() - 40 - indent, rowRect.height() - gap));
        EXPECT_EQ(cell->scrollView()->geometry(), QRect(0, 6, cell->box()->width(), cell->box()->height() - 12));
        EXPECT_EQ(cell->textLeft(), 7 + 1);
        QApplication::processEvents();
        const QImage live = canvas->grab(rowRect).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_LE(tamb::testing::pixelsApart(drawn, live, cell->scroller()->geometry().adjusted(-1, -1, 1, 1)), 20);
        if (auto provider = chat->provider()) provider->endSession(chat->conversationID);
    }
}

// The live code goes when the pointer leaves the transcript; a press in its
// text that moves no further than the slop is a click on the chat (the
// composer takes the keyboard) and selects nothing; around the text, the
// menu is the block's alone.
TEST_F(ChatCodeRowTest, ThePointerLeavingDrawsItAgainAStillPressIsAClickAndTheBoxGivesTheBlocksMenu)
{
    ASSERT_NO_FATAL_FAILURE(openWideCode());
    TranscriptCanvasView *canvas = transcript->canvas();
    const auto rest = [&]() -> CodeRowCell * {
        const auto place = canvas->rowPosition(code);
        const QPointF point(canvas->textLeft() + 60, place->first + place->second / 2);
        QMouseEvent event(QEvent::MouseMove, point, canvas->mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
        const auto found = transcript->islandCells().find(code);
        return found == transcript->islandCells().end() ? nullptr : dynamic_cast<CodeRowCell *>(found->second);
    };
    CodeRowCell *cell = rest();
    ASSERT_TRUE(cell);
    ASSERT_EQ(transcript->activeCodeIslandKey(), code);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas, &leave);
    EXPECT_FALSE(transcript->activeCodeIslandKey());
    EXPECT_FALSE(cell->isVisible());
    EXPECT_TRUE(std::holds_alternative<CanvasRow::Code>(canvas->feed()[*canvas->rowIndexOf(code)].kind)) << "drawn by the canvas again";

    cell = rest();
    ASSERT_TRUE(cell && cell->isVisible());
    int focused = 0;
    const auto focus = chat->composerFocus().handler;
    chat->composerFocus().handler = [&focused, focus](bool grab) {
        ++focused;
        if (focus) focus(grab);
    };
    CodeTextView *text = cell->textView();
    const QFontMetricsF metrics(monospacedSystemFont(canvas->bodySize() - 2));
    // Just before the middle of the second character: three points on,
    // the nearest caret is the next one.
    const QPointF press(cell->textLeft() + metrics.horizontalAdvance(QLatin1Char('t')) * 1.5 - 1, metrics.lineSpacing() / 2);
    const QPointF moved = press + QPointF(3, 0);
    const QPointF inText(cell->textLeft(), 0);
    ASSERT_NE(canvas->codeTextOffsetAt(code, cell->code(), press - inText), canvas->codeTextOffsetAt(code, cell->code(), moved - inText));
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, text->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(text, &event);
    };
    send(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, moved, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, moved, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(canvas->hasSelectedRange()) << canvas->selectedText().value_or(QString()).toStdString();
    EXPECT_EQ(focused, 1) << "released within the slop, the press was a click";

    // Around the text (the box's padding above it) the menu is the block's,
    // even with code selected.
    const size_t index = *canvas->rowIndexOf(code);
    canvas->setSelection(TranscriptCanvasView::TextPosition{index, 0}, TranscriptCanvasView::TextPosition{index, 5});
    ASSERT_EQ(canvas->selectedText(), QStringLiteral("total"));
    QStringList block;
    {
        auto menu = cell->menu();
        ASSERT_TRUE(menu);
        for (QAction *action : menu->actions()) block << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    QStringList shown;
    bool selectionCopy = false;
    QTimer::singleShot(0, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions()) {
                shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
                selectionCopy = selectionCopy || action->objectName() == QLatin1String("edit-copy");
            }
            menu->close();
        }
    });
    const QPoint padding(cell->box()->x() + 30, cell->box()->y() + 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, padding, cell->mapToGlobal(padding));
    QApplication::sendEvent(cell, &event);
    EXPECT_EQ(shown, block) << shown.join(',').toStdString();
    EXPECT_FALSE(selectionCopy);
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("total")) << "the selection stays";
}

} // namespace
} // namespace tamb::shell
