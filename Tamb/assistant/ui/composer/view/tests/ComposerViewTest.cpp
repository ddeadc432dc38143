#include "assistant/ui/composer/view/ComposerView.h"

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QDropEvent>
#include <QtGui/QPainter>
#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QGraphicsEffect>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <fstream>

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/ComposerImages.h"
#include "assistant/chat/tests/ChatTestSupport.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/config/view/SlashCommandMenuView.h"
#include "editor/completion/PopupRowList.h"
#include "assistant/model/SlashCommand.h"
#include "workspace-tools/view/FileMentionMenuView.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/composer/ComposerDrop.h"
#include "assistant/ui/transcript/ProsePressRecords.h"
#include "assistant/ui/composer/view/AttachmentStripView.h"
#include "assistant/ui/composer/view/ComposerPillClip.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"

#include <cmath>
#include "preview/view/ImagePreviewController.h"
#include "assistant/ui/composer/ComposerLayout.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "assistant/ui/composer/view/ImageStrip.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "look/palette/EditorPalette.h"
#include "foundation/testing/SolidPng.h"
#include "foundation/DefaultsStore.h"
#include "foundation/WhiteSpace.h"
#include "workspace-tools/RecentLists.h"
#include "assistant/config/SlashCommandRanking.h"
#include "foundation/Utf8.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/RandomSeed.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

using chat_testing::ChatFixture;

QByteArray pngBytes(QColor color, QSize size = QSize(8, 8)) { return tamb::testing::solidPngBytes(color, size); }

struct ComposerFixture : ChatFixture {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    AssistantChatView *foot = nullptr;
    ComposerView *composer = nullptr;
    ComposerTextView *field = nullptr;

    // The defaults store the band records into; none by default.
    DefaultsStore *bandDefaults = nullptr;

    void SetUp() override
    {
        window->resize(700, 500);
        foot = new AssistantChatView(chat, bandDefaults, false, window.get());
        foot->resize(700, 500);
        window->show();
        // The keys' window, also after a test that left another one active.
        window->activateWindow();
        testing::runUntil([&] { return window->isActiveWindow(); });
        composer = foot->composer();
        field = composer->textView();
        field->setFocus();
        QApplication::processEvents();
    }
    void type(const QString &text) { QTest::keyClicks(field, text); }
    // Starts a turn from the field and queues `text` behind it.
    void queueBehindATurn(const QString &text)
    {
        type("start");
        key(Qt::Key_Return);
        drain();
        type(text);
        key(Qt::Key_Return);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(field, key, modifiers); }
    std::vector<std::string> userTexts() const
    {
        std::vector<std::string> texts;
        for (const auto &message : chat->messages())
            if (message->role() == Role::User) texts.push_back(message->text());
        return texts;
    }
};

TEST_F(ComposerFixture, ReturnSendsShiftReturnBreaksTheLineAndAltReturnSendsToo)
{
    type("first line");
    key(Qt::Key_Return, Qt::ShiftModifier);
    type("second");
    EXPECT_EQ(chat->draft(), "first line\nsecond");
    key(Qt::Key_Return);
    drain();
    EXPECT_EQ(userTexts(), (std::vector<std::string>{"first line\nsecond"}));
    EXPECT_EQ(chat->draft(), "");
    EXPECT_TRUE(field->string().isEmpty());
    finish();

    type("again");
    key(Qt::Key_Return, Qt::AltModifier);
    drain();
    EXPECT_EQ(userTexts().size(), 2u) << "only Shift changes Return";
    finish();

    type("   ");
    key(Qt::Key_Return);
    drain();
    EXPECT_EQ(userTexts().size(), 2u) << "blanks send nothing";
    EXPECT_EQ(chat->draft(), "   ") << "and stay";
}

TEST_F(ComposerFixture, TheDraftFollowsRandomEditsOfTheFieldExactly)
{
    std::mt19937_64 random(testing::randomSeed("TheDraftFollowsRandomEditsOfTheFieldExactly", 52));
    // Pieces with one-, two-, three- and four-byte characters, lone
    // surrogates among them.
    const std::vector<std::u16string> pieces{u"a", u"word ", u"\n", u"\u00e9t\u00e9", u"\u65e5\u672c", u"\U0001F600", u"x\U0001F680y",
                                             std::u16string(1, char16_t(0xD83D)), std::u16string(1, char16_t(0xDE00))};
    const int operations = testing::environmentCount("OPERATIONS", 400);
    for (int step = 0; step < operations; ++step) {
        const size_t length = field->text16().size();
        const size_t location = length ? random() % (length + 1) : 0;
        const size_t removed = (random() % 3 == 0 && location < length) ? random() % std::min<size_t>(length - location, 5) + 1 : 0;
        const std::u16string inserted = random() % 4 == 0 ? std::u16string() : pieces[random() % pieces.size()];
        field->replaceCharacters(wordloom::TextRange(wordloom::TextOffset(location), wordloom::TextOffset(removed)), inserted);
        ASSERT_EQ(field->text16(), field->string().toStdU16String()) << "step " << step;
        ASSERT_EQ(chat->draft(), utf8FromUtf16(field->string().toStdU16String())) << "step " << step;
    }
    // And back through undo, step by step, to the empty field.
    for (int step = 0; step < operations * 2 && chat->composerUndo.canUndo(); ++step) {
        field->undo();
        ASSERT_EQ(chat->draft(), utf8FromUtf16(field->string().toStdU16String())) << "undo " << step;
    }
    EXPECT_EQ(chat->draft(), "");
}

TEST_F(ComposerFixture, AComposingInputMethodOwnsReturn)
{
    QInputMethodEvent preedit(QStringLiteral("にほ"), {});
    QApplication::sendEvent(field, &preedit);
    ASSERT_TRUE(field->hasMarkedText());
    for (Qt::Key owned : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab, Qt::Key_Escape}) key(owned);
    drain();
    EXPECT_TRUE(userTexts().empty()) << "a candidate never sends";
    EXPECT_EQ(chat->draft(), "にほ") << "nor breaks the line: the candidate stays as it was";
    EXPECT_TRUE(field->hasFocus()) << "Tab left the focus where it was";
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(field, &commit);
    EXPECT_EQ(chat->draft(), "日本");
}

// A suggestion is the empty field's placeholder, and Right arrow at the
// end takes it. Tab never does: it moves the keyboard on as everywhere
// else, so a Return after it sends nothing. With anything typed, even a
// blank, the arrow only moves the caret.
TEST_F(ComposerFixture, RightArrowTakesTheSuggestionIntoAnEmptyFieldAndTabMovesOn)
{
    chat->setSuggestion("resume please", AssistantSuggester::Verdict{AssistantSuggester::Round::First, AssistantSuggester::Outcome::Suggested,
                                                                    std::nullopt, std::nullopt});
    QApplication::processEvents();
    ASSERT_TRUE(field->placeholder());
    EXPECT_EQ(*field->placeholder(), "resume please");
    for (Qt::Key tab : {Qt::Key_Tab, Qt::Key_Backtab}) {
        field->setFocus();
        ASSERT_TRUE(testing::runUntil([&] { return field->hasFocus(); }));
        key(tab, tab == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(chat->draft(), "") << "Tab takes no suggestion";
        EXPECT_FALSE(field->hasFocus()) << "Tab moves the keyboard on";
    }
    field->setFocus();
    ASSERT_TRUE(testing::runUntil([&] { return field->hasFocus(); }));
    key(Qt::Key_Return);
    drain();
    EXPECT_TRUE(userTexts().empty()) << "Return with an empty field sends nothing";
    type(" ");
    key(Qt::Key_Right);
    EXPECT_EQ(chat->draft(), " ") << "a blank is something typed";
    key(Qt::Key_Backspace);
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(chat->draft(), "") << "only the plain arrow takes it";
    key(Qt::Key_Right);
    EXPECT_EQ(chat->draft(), "resume please");
    EXPECT_TRUE(field->hasFocus()) << "the key was taken";
}

TEST_F(ComposerFixture, TypingMidTurnQueuesAndStopKeepsThreeQueuedMessagesHeld)
{
    type("start");
    key(Qt::Key_Return);
    drain();
    ASSERT_TRUE(chat->isResponding());
    EXPECT_TRUE(composer->stopButton()->isVisibleTo(composer));
    EXPECT_FALSE(composer->sendButton()->isVisibleTo(composer));
    for (const char *text : {"one", "two", "three"}) {
        type(text);
        EXPECT_TRUE(composer->sendButton()->isVisibleTo(composer)) << "typing turns Stop into Send";
        EXPECT_EQ(composer->sendButton()->toolTip(), "Queue");
        key(Qt::Key_Return);
    }
    ASSERT_EQ(chat->queued().size(), 3u);
    QApplication::processEvents();
    EXPECT_EQ(foot->transcript()->queuedBubbles().size(), 3u) << "each queued message is a bubble";
    QTest::mouseClick(composer->stopButton(), Qt::LeftButton);
    drain();
    EXPECT_EQ(chat->queued().size(), 3u);
    EXPECT_TRUE(chat->queueHeld());
}

namespace {

void sendMouse(QWidget *widget, QEvent::Type type, QPointF point, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, point, widget->mapToGlobal(point), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

std::vector<std::string> queuedIDs(const AssistantState &chat)
{
    std::vector<std::string> ids;
    for (const PendingMessage &message : chat.queued()) ids.push_back(message.id);
    return ids;
}

} // namespace

TEST_F(ComposerFixture, QueuedBubblesFollowTheTranscriptAndReorderByDragWithAGhost)
{
    ChatMessage::Init said;
    said.role = Role::User;
    said.content = {ContentBlock::text("earlier")};
    chat->appendMessage(std::make_shared<ChatMessage>(std::move(said)));
    // Held, so that nothing drains while the bubbles are handled.
    chat->setQueueHeld(true);
    chat->setQueued({PendingMessage{"a", "first", {}, std::nullopt}, PendingMessage{"b", "second", {}, std::nullopt},
                     PendingMessage{"c", "third", {}, std::nullopt}});
    const auto bubbles = [&] { return foot->transcript() ? foot->transcript()->queuedBubbles() : std::vector<QueuedBubbleView *>(); };
    ASSERT_TRUE(testing::runUntil([&] { return bubbles().size() == 3 && bubbles()[0]->isVisible(); }));
    EXPECT_EQ(bubbles()[0]->bubbleToolTip(), "Click to edit, drag to reorder");
    QueuedResumeRowView *resume = foot->transcript()->resumeRow();
    ASSERT_TRUE(resume && resume->isVisible()) << "a held queue offers \"Resume\" first";
    EXPECT_EQ(resume->parentWidget(), bubbles()[0]->parentWidget());
    EXPECT_LT(resume->geometry().bottom(), bubbles()[0]->geometry().top());
    for (const std::string id : {"a", "b", "c"})
        EXPECT_GT(chat->transcriptRowHeights[AssistantState::queuedRowKey(id)], 20) << "each row's height is recorded";
    for (QueuedBubbleView *bubble : bubbles()) EXPECT_EQ(bubble->bubbleRect().right(), bubble->width() - 1) << "bubbles sit at the trailing edge";

    // 4 points both ways is still a click.
    QueuedBubbleView *first = bubbles()[0];
    QPointF press = first->bubbleRect().center();
    sendMouse(first, QEvent::MouseButtonPress, press, Qt::LeftButton);
    sendMouse(first, QEvent::MouseMove, press + QPointF(4, 4), Qt::LeftButton);
    EXPECT_FALSE(chat->queuedDrag());
    sendMouse(first, QEvent::MouseButtonRelease, press + QPointF(4, 4), Qt::NoButton);
    EXPECT_EQ(chat->editingQueuedID(), std::optional<std::string>("a"));
    ASSERT_TRUE(chat->cancelQueuedEdit());
    QApplication::processEvents();

    // 4.5 points is a drag: the ghost follows, the others make room, the release moves it.
    ASSERT_EQ(bubbles().size(), 3u);
    first = bubbles()[0];
    QueuedBubbleView *second = bubbles()[1];
    QueuedBubbleView *third = bubbles()[2];
    press = first->bubbleRect().center();
    sendMouse(first, QEvent::MouseButtonPress, press, Qt::LeftButton);
    sendMouse(first, QEvent::MouseMove, press + QPointF(0, 4.5), Qt::LeftButton);
    ASSERT_TRUE(chat->queuedDrag());
    EXPECT_EQ(chat->queuedDrag()->id, "a");
    ASSERT_TRUE(foot->dragGhost()->chipRect()) << "the chip stands for the dragged message";
    EXPECT_NEAR(foot->dragGhost()->chipRect()->top(), first->mapTo(foot, first->bubbleRect().topLeft()).y() + 4.5, 1.0);
    const double travel = third->y() + third->bubbleRect().bottom() - (first->y() + press.y()) + 10;
    const QPoint secondHome = second->pos();
    sendMouse(first, QEvent::MouseMove, press + QPointF(0, travel), Qt::LeftButton);
    EXPECT_LT(second->displacement(), 0) << "the rows passed move up";
    EXPECT_EQ(second->shownDisplacement(), 0) << "they glide, they do not jump";
    advance(0.05);
    EXPECT_LT(second->shownDisplacement(), 0);
    EXPECT_GT(second->shownDisplacement(), second->displacement() * 1.05) << "partway there after 0.05 s";
    advance(0.3);
    EXPECT_EQ(second->shownDisplacement(), second->displacement()) << "and there once the spring settles";
    EXPECT_EQ(second->pos().y(), secondHome.y() + int(std::lround(second->displacement()))) << "its cell moved with it";
    {
        // The chip is drawn where the pointer took the bubble.
        const QImage ghost = foot->dragGhost()->grab().toImage();
        const QPoint centre = foot->dragGhost()->chipRect()->center().toPoint() * ghost.devicePixelRatio();
        EXPECT_GT(ghost.pixelColor(centre).alpha(), 200) << "an opaque chip under the pointer";
    }
    EXPECT_FALSE(second->controlsVisible()) << "no remove button during a drag";
    sendMouse(first, QEvent::MouseButtonRelease, press + QPointF(0, travel), Qt::NoButton);
    EXPECT_FALSE(chat->queuedDrag());
    EXPECT_FALSE(chat->editingQueuedID()) << "a drag never edits";
    EXPECT_EQ(queuedIDs(*chat), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_FALSE(foot->dragGhost()->chipRect());
    ASSERT_EQ(bubbles().size(), 3u);
    EXPECT_EQ(bubbles()[2]->id(), "a") << "the rows follow the new order";
    EXPECT_EQ(second->pos(), second->home().topLeft()) << "back home, no glide";

    // Two queued, one under edit: the other can be clicked but not dragged.
    chat->setQueued({PendingMessage{"x", "one", {}, std::nullopt}, PendingMessage{"y", "two", {}, std::nullopt}});
    ASSERT_TRUE(chat->beginQueuedEdit("x"));
    QApplication::processEvents();
    ASSERT_EQ(bubbles().size(), 1u);
    QueuedBubbleView *only = bubbles()[0];
    EXPECT_EQ(only->bubbleToolTip(), "Edit this queued message");
    press = only->bubbleRect().center();
    sendMouse(only, QEvent::MouseButtonPress, press, Qt::LeftButton);
    sendMouse(only, QEvent::MouseMove, press + QPointF(0, 30), Qt::LeftButton);
    EXPECT_FALSE(chat->queuedDrag());
    sendMouse(only, QEvent::MouseButtonRelease, press + QPointF(0, 30), Qt::NoButton);
    EXPECT_EQ(chat->editingQueuedID(), std::optional<std::string>("x")) << "the move was no click";

    // The remove button hangs off the bubble's leading edge.
    ASSERT_TRUE(chat->cancelQueuedEdit());
    QApplication::processEvents();
    ASSERT_EQ(bubbles().size(), 2u);
    QueuedBubbleView *last = bubbles()[1];
    const QRect remove = last->removeRect();
    EXPECT_LE(remove.right(), last->bubbleRect().left());
    sendMouse(last, QEvent::MouseMove, last->bubbleRect().center(), Qt::NoButton);
    EXPECT_TRUE(last->controlsVisible());
    EXPECT_FALSE(bubbles()[0]->controlsVisible()) << "only the bubble under the pointer";
    sendMouse(last, QEvent::MouseButtonPress, remove.center(), Qt::LeftButton);
    sendMouse(last, QEvent::MouseButtonRelease, remove.center(), Qt::NoButton);
    EXPECT_EQ(queuedIDs(*chat), (std::vector<std::string>{"x"}));
}

TEST_F(ComposerFixture, QueuedBubblesTakeTheirWidthFromTheRoomInBothAppearances)
{
    chat->setQueueHeld(true);
    chat->setQueued({PendingMessage{"w", std::string(3000, 'w') + " long words", {}, std::nullopt}});
    struct Case {
        int room;
        int width;
    };
    for (bool dark : {false, true}) {
        QPalette colours = QApplication::palette();
        colours.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(250, 250, 250));
        colours.setColor(QPalette::WindowText, dark ? QColor(235, 235, 235) : QColor(20, 20, 20));
        for (const Case &row : {Case{2000, 812}, Case{500, 400}, Case{100, 120}}) {
            QWidget host;
            host.setPalette(colours);
            host.setAutoFillBackground(true);
            auto *cell = new QueuedBubbleView(chat, &host);
            host.resize(row.room + 200, 300);
            cell->setHome(QRect(200, 0, row.room, 200));
            cell->setMessage(chat->queued()[0], 12);
            host.show();
            QApplication::processEvents();
            const QRect bubble = cell->bubbleRect();
            // A long word wraps anywhere: its lines fill the widest bubble
            // but for part of one character.
            EXPECT_LE(bubble.width(), row.width) << row.room;
            EXPECT_GT(bubble.width(), row.width - 12) << row.room;
            EXPECT_EQ(bubble.right(), row.room - 1) << "at the trailing edge";
            const QImage picture = host.grab().toImage();
            const double ratio = picture.devicePixelRatio();
            const QPoint inside = (QPoint(200, 0) + QPoint(bubble.left() + 14, bubble.center().y())) * ratio;
            const QPoint outside = (QPoint(200, 0) + QPoint(bubble.left() - 30, bubble.center().y())) * ratio;
            EXPECT_NE(picture.pixelColor(inside), picture.pixelColor(outside)) << "the bubble is drawn, dark " << dark << " room " << row.room;
            EXPECT_EQ(picture.pixelColor(outside), colours.color(QPalette::Window)) << "nothing outside it";
        }
    }
}

TEST_F(ComposerFixture, EscapeEndsAQueuedEditFirstThenStopsTheTurnAndOtherwisePasses)
{
    key(Qt::Key_Escape);
    EXPECT_FALSE(chat->isResponding());
    queueBehindATurn("queued");
    ASSERT_EQ(chat->queued().size(), 1u);
    type("kept draft");
    ASSERT_TRUE(chat->beginQueuedEdit(chat->queued()[0].id));
    EXPECT_EQ(chat->draft(), "queued");
    EXPECT_TRUE(composer->bannerShown());
    EXPECT_EQ(composer->bannerText(), "Editing queued message");
    key(Qt::Key_Escape);
    EXPECT_FALSE(chat->editingQueuedID());
    EXPECT_EQ(chat->draft(), "kept draft");
    EXPECT_TRUE(chat->isResponding()) << "the first Escape only ended the edit";
    key(Qt::Key_Escape);
    drain();
    EXPECT_TRUE(chat->stopping || !chat->isResponding()) << "the second stops the turn";
}

TEST_F(ComposerFixture, EscapesStopFlashesTheStopButtonOnASpringAndItComesBackWhole)
{
    type("start");
    key(Qt::Key_Return);
    drain();
    QApplication::processEvents();
    QAbstractButton *stop = composer->stopButton();
    ASSERT_TRUE(stop->isVisible());
    // The pixels of the glyph: those far from the button's corner.
    const auto inkArea = [stop] {
        const QImage image = stop->parentWidget()->grab(stop->geometry()).toImage();
        const QColor corner = image.pixelColor(0, 0);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.lightness() - corner.lightness()) > 60) ++count;
            }
        return count;
    };
    const int rest = inkArea();
    ASSERT_GT(rest, 100);
    key(Qt::Key_Escape);
    EXPECT_EQ(inkArea(), rest) << "the look springs, it does not jump";
    advance(0.1);
    EXPECT_LT(inkArea(), rest * 0.8) << "the glyph shrinks";
    advance(0.035);
    EXPECT_LT(inkArea(), rest * 0.8) << "held for 0.14 s";
    advance(0.01);
    // Let go, it springs back: past its size once, then at rest.
    advance(0.1);
    EXPECT_GT(inkArea(), rest * 0.8);
    advance(0.5);
    EXPECT_EQ(inkArea(), rest) << "and comes back whole";
    EXPECT_TRUE(stop->isVisible()) << "the turn is stopping";
}

TEST_F(ComposerFixture, TheModePillsHoverWashEasesInAndOut)
{
    QAbstractButton *pill = composer->modeButton();
    ASSERT_TRUE(pill->isVisible());
    const auto fill = [pill] {
        // With the band under it, as it shows.
        const QImage image = pill->parentWidget()->grab(pill->geometry()).toImage();
        return image.pixelColor(QPoint(3, pill->height() / 2) * image.devicePixelRatio()).lightness();
    };
    const int rest = fill();
    // At rest: the text colour at 0.08 over the canvas colour.
    const QColor canvas = EditorPalette::background(false), ink = pill->palette().color(QPalette::WindowText);
    EXPECT_NEAR(rest, QColor::fromRgbF(float(canvas.redF() * 0.92 + ink.redF() * 0.08), float(canvas.greenF() * 0.92 + ink.greenF() * 0.08),
                                       float(canvas.blueF() * 0.92 + ink.blueF() * 0.08))
                          .lightness(),
                3);
    QEnterEvent enter(QPointF(5, 5), pill->mapTo(pill->window(), QPointF(5, 5)), pill->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(pill, &enter);
    EXPECT_EQ(fill(), rest) << "the wash eases in, it does not jump";
    advance(0.06);
    const int halfway = fill();
    EXPECT_LT(halfway, rest);
    advance(0.07);
    const int under = fill();
    EXPECT_LE(under, rest - 12) << "darker under the pointer, after 0.12 s";
    EXPECT_LT(under, halfway);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pill, &leave);
    advance(0.13);
    EXPECT_EQ(fill(), rest) << "and back";
}

TEST_F(ComposerFixture, BackspaceOnAnEmptyFieldRemovesTheLastImageAndUndoRestoresItInOrderWithTyping)
{
    chat->attachImage(pngBytes(Qt::red).toStdString());
    composer_images::imageQueue().waitUntilIdleBlocking();
    drain();
    ASSERT_EQ(chat->attachments().size(), 1u);
    key(Qt::Key_Backspace);
    EXPECT_TRUE(chat->attachments().empty());
    type("ab");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(chat->draft(), "") << "the typing goes first";
    EXPECT_TRUE(chat->attachments().empty());
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(chat->attachments().size(), 1u) << "then the image comes back";
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(chat->attachments().empty());
}

TEST_F(ComposerFixture, AnImageOnlyMessageIsSentAndItsFieldGoesWithItsTypingOnly)
{
    chat->attachImage(pngBytes(Qt::blue).toStdString());
    composer_images::imageQueue().waitUntilIdleBlocking();
    drain();
    ASSERT_EQ(chat->attachments().size(), 1u);
    QApplication::processEvents();
    EXPECT_TRUE(composer->sendButton()->isEnabled());
    type(" ");
    key(Qt::Key_Return);
    drain();
    ASSERT_EQ(chat->messages().size() >= 1, true);
    EXPECT_TRUE(chat->attachments().empty()) << "the images went with the message";
}

TEST_F(ComposerFixture, HistoryArrowsStepThroughSentMessagesFromTheEdgeLines)
{
    type("old message");
    key(Qt::Key_Return);
    drain();
    finish();
    key(Qt::Key_Up);
    EXPECT_EQ(chat->draft(), "old message");
    key(Qt::Key_Down);
    EXPECT_EQ(chat->draft(), "");

    // A long message comes back with its end in view, once the band has
    // grown the field to its line cap.
    std::string lines;
    for (int i = 0; i < 12; ++i) lines += "line " + std::to_string(i) + (i < 11 ? "\n" : "");
    chat->setDraft(lines);
    key(Qt::Key_Return);
    drain();
    finish();
    key(Qt::Key_Up);
    ASSERT_EQ(chat->draft(), lines);
    for (int turn = 0; turn < 4; ++turn) QApplication::processEvents();
    ASSERT_GT(field->verticalScrollBar()->maximum(), 0) << "past the cap, it scrolls";
    EXPECT_TRUE(field->caretLineVisible());
    EXPECT_EQ(field->verticalScrollBar()->value(), field->verticalScrollBar()->maximum());
}

TEST_F(ComposerFixture, TheSlashMenuOpensAboveTheFieldWithoutTheKeyboardAndAcceptsItsRow)
{
    type("/cle");
    QApplication::processEvents();
    SlashCommandMenuView *menu = composer->menuView();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->rows().front().command.name, "clear");
    EXPECT_TRUE(field->hasFocus()) << "the popup never takes the keyboard";
    const QPoint fieldTop = field->mapTo(window.get(), QPoint(0, 0));
    EXPECT_LE(menu->geometry().bottom(), fieldTop.y()) << "above the field";
    EXPECT_GE(menu->x(), 0);
    EXPECT_LE(menu->geometry().right(), window->width());
    key(Qt::Key_Tab);
    EXPECT_EQ(chat->draft(), "/clear");
    EXPECT_FALSE(menu->isVisible());
    type("x");
    key(Qt::Key_Backspace);
    key(Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
}

// A click on a row of the popup takes that row and leaves the popup to
// close; a value that is no longer among the rows takes nothing (not the
// first row).
TEST_F(ComposerFixture, AClickedRowIsTakenAndAValueNoLongerListedTakesNothing)
{
    type("/cle");
    QApplication::processEvents();
    SlashCommandMenuView *menu = composer->menuView();
    ASSERT_TRUE(menu && menu->isVisible());
    ASSERT_EQ(menu->rows().front().command.name, "clear");
    QWidget *rows = menu->list()->viewport();
    QTest::mouseClick(rows, Qt::LeftButton, {}, rows->mapFrom(menu, QPoint(menu->width() / 2, 4 + 11)));
    QApplication::processEvents();
    EXPECT_EQ(chat->draft(), "/clear") << "the clicked row";
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(field->hasFocus()) << "the click left the keyboard in the field";

    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    QApplication::processEvents();
    ASSERT_TRUE(menu->isVisible());
    ASSERT_TRUE(menu->onSelect);
    menu->onSelect(SlashCommand{"vanished", std::nullopt, std::nullopt, false, false, std::nullopt, std::nullopt});
    EXPECT_EQ(chat->draft(), "/cle") << "a row no longer there writes nothing";
}

TEST_F(ComposerFixture, ControlsMoveToTheirOwnRowInANarrowBand)
{
    foot->resize(700, 500);
    QApplication::processEvents();
    EXPECT_TRUE(composer->controlsInline());
    window->resize(180, 500);
    foot->resize(180, 500);
    QApplication::processEvents();
    EXPECT_FALSE(composer->controlsInline());
    EXPECT_GT(composer->sendButton()->geometry().top(), field->geometry().bottom() - 1) << "under the text";
}

TEST_F(ComposerFixture, TheControlsDrawOnTheLastLineOrOnTheirOwnRowInBothAppearances)
{
    type("x");
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette colours = QApplication::palette();
        colours.setColor(QPalette::Window, dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
        colours.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        // The system text colour, as the application's palette gives it.
        colours.setColor(QPalette::Text, dark ? QColor(230, 230, 230) : QColor(20, 20, 20));
        colours.setColor(QPalette::Highlight, dark ? QColor(61, 126, 216) : QColor(0, 122, 255));
        composer->setPalette(colours);
        composer->setDark(dark);
        for (int width : {700, 180}) {
            SCOPED_TRACE(width);
            window->resize(width, 500);
            foot->resize(width, 500);
            QApplication::processEvents();
            const bool inline_ = width == 700;
            ASSERT_EQ(composer->controlsInline(), inline_);
            const QImage band = composer->grab().toImage();
            const auto at = [&](QPoint point) { return band.pixelColor(point * band.devicePixelRatio()); };
            const QRect send = composer->sendButton()->geometry();
            const QRect text = field->geometry();
            // The glyph's disc at the button's centre, in the text colour
            // against the pill.
            const QColor pill = at(QPoint(text.left() + 4, text.center().y()));
            const QColor disc = at(send.center() + QPoint(send.width() / 4, 0));
            EXPECT_GT(std::abs(disc.lightness() - pill.lightness()), 100) << "the Send glyph shows";
            EXPECT_EQ(disc.lightness() > pill.lightness(), dark) << "in the appearance's text colour";
            // The typed text and the caret in the appearance's own inks.
            int darkest = 255, lightest = 0;
            const QRect firstGlyph(text.left() + 12, text.top() + int(field->viewport()->y()), 10, 16);
            for (int y = firstGlyph.top(); y <= firstGlyph.bottom(); ++y)
                for (int x = firstGlyph.left(); x <= firstGlyph.right(); ++x) {
                    darkest = std::min(darkest, at(QPoint(x, y)).lightness());
                    lightest = std::max(lightest, at(QPoint(x, y)).lightness());
                }
            if (dark) EXPECT_GT(lightest, pill.lightness() + 100) << "light text on the dark pill";
            else EXPECT_LT(darkest, pill.lightness() - 100) << "dark text on the light pill";
            EXPECT_EQ(field->selectionManager()->insertionPointColor(), colours.color(QPalette::Highlight)) << "the caret in the accent";
            if (inline_) {
                EXPECT_LT(send.center().y(), text.bottom()) << "on the last line of text";
                EXPECT_GT(send.left(), text.left() + 120) << "beside the text column";
            } else {
                EXPECT_GT(send.top(), text.bottom() - 1) << "on its own row under the text";
                // Nothing of the controls where they sat beside the text.
                const QColor besideText = at(QPoint(send.center().x(), text.bottom() - 14));
                EXPECT_LT(std::abs(besideText.lightness() - pill.lightness()), 30);
            }
        }
    }
}

TEST_F(ComposerFixture, BypassAsksFirstWithCancelAsTheDefaultAndOtherModesApplyAtOnce)
{
    QAbstractButton *pill = composer->modeButton();
    ASSERT_TRUE(pill->isVisibleTo(composer)) << "the CLI chat offers modes";
    composer->chooseMode(AssistantPermissionMode::AcceptEdits);
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::AcceptEdits);
    EXPECT_EQ(pill->text(), "Accept Edits");
    composer->chooseMode(AssistantPermissionMode::BypassPermissions);
    auto *alert = qobject_cast<QMessageBox *>(composer->bypassAlert());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "The assistant will edit files and run shell commands in this workspace without asking.");
    ASSERT_TRUE(alert->defaultButton());
    EXPECT_EQ(alert->defaultButton()->text(), "Cancel");
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::AcceptEdits) << "nothing changes before the answer";
    alert->defaultButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::AcceptEdits);
    composer->chooseMode(AssistantPermissionMode::BypassPermissions);
    alert = qobject_cast<QMessageBox *>(composer->bypassAlert());
    ASSERT_TRUE(alert);
    for (QAbstractButton *button : alert->buttons())
        if (button->text() == "Allow") button->click();
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::BypassPermissions);
}

TEST_F(ComposerFixture, MentionRowsComeFromTheRankerAndAcceptingOneWritesItsToken)
{
    std::vector<std::optional<std::string>> asked;
    composer->rankMentions = [&](const std::optional<std::string> &query,
                                 std::function<void(std::vector<WorkspaceFileIndex::Item>)> done) {
        asked.push_back(query);
        if (query) done({{"/w/docs/read me.md", "docs/read me.md", {5, 6, 7}}, {"/w/src/main.cpp", "src/main.cpp", {}}});
    };
    type("see @rea");
    ASSERT_TRUE(composer->mentionMenuView() && composer->mentionMenuView()->isVisible()) << "files list in their own popup";
    EXPECT_FALSE(composer->menuView()->isVisible());
    EXPECT_EQ(composer->mentionMenuView()->width(), FileMentionMenuView::menuWidth);
    ASSERT_EQ(composer->mentionMenuView()->rows().size(), 2u);
    EXPECT_EQ(composer->mentionMenuView()->rows()[0].matchedIndices, (std::vector<int>{5, 6, 7})) << "with the ranker's matches";
    EXPECT_EQ(composer->mentionMenuView()->highlightedRow(), std::optional<int>(0));
    EXPECT_EQ(asked.back(), std::optional<std::string>("rea"));
    key(Qt::Key_Return);
    EXPECT_EQ(chat->draft(), "see `docs/read me.md` ") << "Return accepts the row, a path with a blank in backticks";
    EXPECT_TRUE(userTexts().empty()) << "nothing was sent";
    EXPECT_EQ(asked.back(), std::nullopt) << "the blank ended the query";
    EXPECT_FALSE(composer->mentionMenuView()->isVisible());
}

// The chat tells the band of a flip either before its new palette reaches
// the band (a window's palette goes down its tree parent first) or after.
TEST_F(ComposerFixture, TheBandDrawsItsPillInBothAppearancesAndOutlinesADrop)
{
    for (const bool toldFirst : {false, true})
    for (bool dark : {false, true}) {
        QPalette colours = QApplication::palette();
        colours.setColor(QPalette::Window, dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
        colours.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        colours.setColor(QPalette::Highlight, QColor(0, 122, 255));
        if (toldFirst) composer->setDark(dark);
        composer->setPalette(colours);
        composer->setDark(dark);
        chat->setComposerDrop(std::nullopt);
        QApplication::processEvents();
        QImage plain = composer->grab().toImage();
        // Inside the pill, left of the text: the window colour.
        const QPoint inside(14, composer->height() / 2);
        const QColor fill = plain.pixelColor(inside * plain.devicePixelRatio());
        EXPECT_EQ(fill.lightness() < 128, dark) << "the pill follows the appearance " << fill.name().toStdString() << " h=" << composer->height()
                                                << (toldFirst ? ", told before its palette" : ", told after its palette");
        chat->setComposerDrop(ComposerDrop{ComposerDrop::Kind::InsertPaths, 2});
        QApplication::processEvents();
        EXPECT_EQ(composer->bannerText(), "Insert 2 paths");
        QLabel *bannerLabel = nullptr;
        for (QLabel *label : composer->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("Insert 2 paths")) bannerLabel = label;
        ASSERT_TRUE(bannerLabel);
        QWidget *banner = bannerLabel->parentWidget();
        EXPECT_TRUE(banner->mask().contains(banner->rect().center())) << "the pill's clip keeps the banner's line";
        EXPECT_TRUE(banner->mask().contains(QPoint(1, banner->height() - 2)));
        QImage outlined = composer->grab().toImage();
        // The outline runs along the pill's top edge, over the text: the
        // accent at 0.6 over what lay there.
        const QPoint edge(composer->width() / 2, 7);
        const QColor line = outlined.pixelColor(edge * outlined.devicePixelRatio());
        const QColor under = plain.pixelColor(edge * plain.devicePixelRatio());
        const auto blend = [](int accent, int below) { return int(std::lround(0.6 * accent + 0.4 * below)); };
        EXPECT_NEAR(line.red(), blend(0, under.red()), 12) << "dark " << dark;
        EXPECT_NEAR(line.green(), blend(122, under.green()), 12) << "dark " << dark;
        EXPECT_NEAR(line.blue(), blend(255, under.blue()), 12) << "dark " << dark;
        EXPECT_GT(line.blue() - line.red(), 100) << "dark " << dark;
    }
    chat->setComposerDrop(ComposerDrop{ComposerDrop::Kind::OfferPaths, 1});
    EXPECT_EQ(composer->bannerText(), "Hold Alt to insert the path");
}

TEST_F(ComposerFixture, ADropShowsItsHintInItsColourAndOutlinesOnlyWhatTheComposerWouldTake)
{
    QPalette colours = QApplication::palette();
    colours.setColor(QPalette::Window, QColor(246, 246, 246));
    colours.setColor(QPalette::WindowText, Qt::black);
    colours.setColor(QPalette::Highlight, QColor(0, 122, 255));
    composer->setPalette(colours);
    chat->setComposerDrop(std::nullopt);
    QApplication::processEvents();
    const QPoint edge(composer->width() / 2, 7);
    const auto atEdge = [&] {
        const QImage image = composer->grab().toImage();
        return image.pixelColor(edge * image.devicePixelRatio());
    };
    const QColor plainEdge = atEdge();
    // Whether some pixel of the widget is drawn in the accent, and whether
    // some is drawn at all (darker than the pill).
    const auto inks = [&](QWidget *widget) {
        // As it shows, over the band.
        const QImage image = composer->grab(QRect(widget->mapTo(composer, QPoint(0, 0)), widget->size())).toImage();
        bool accent = false, ink = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() - c.red() > 80) accent = true;
                if (c.lightness() < 200) ink = true;
            }
        return std::pair{accent, ink};
    };
    struct Case {
        ComposerDrop drop;
        QString banner;
        bool accent;
        bool outline;
    };
    const std::vector<Case> cases{
        {{ComposerDrop::Kind::OfferPaths, 1}, QStringLiteral("Hold Alt to insert the path"), false, false},
        {{ComposerDrop::Kind::OfferPaths, 3}, QStringLiteral("Hold Alt to insert 3 paths"), false, false},
        {{ComposerDrop::Kind::InsertPaths, 1}, QStringLiteral("Insert the path"), true, true},
        {{ComposerDrop::Kind::AttachImages, 2}, QString(), false, true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.banner.toStdString());
        chat->setComposerDrop(row.drop);
        QApplication::processEvents();
        EXPECT_EQ(composer->bannerShown(), !row.banner.isEmpty());
        EXPECT_EQ(composer->bannerText(), row.banner);
        EXPECT_EQ(atEdge() != plainEdge, row.outline) << "the outline";
        if (row.banner.isEmpty()) continue;
        QLabel *label = nullptr;
        for (QLabel *candidate : composer->findChildren<QLabel *>())
            if (candidate->text() == row.banner) label = candidate;
        ASSERT_TRUE(label && label->isVisible());
        const auto [accentText, textInk] = inks(label);
        EXPECT_TRUE(textInk) << "the hint is drawn";
        EXPECT_EQ(accentText, row.accent) << "the accent only for an insert";
        auto *symbol = composer->findChild<QWidget *>(QStringLiteral("composerDropSymbol"));
        ASSERT_TRUE(symbol && symbol->isVisible());
        EXPECT_LE(symbol->mapTo(composer, QPoint(symbol->width(), 0)).x() + 5, label->mapTo(composer, QPoint(0, 0)).x())
            << "the symbol leads the hint";
        EXPECT_EQ(inks(symbol), std::pair(row.accent, true)) << "in the hint's colour";
    }
    chat->setComposerDrop(std::nullopt);
    QApplication::processEvents();
    EXPECT_FALSE(composer->bannerShown());
    EXPECT_EQ(atEdge(), plainEdge) << "a drag that left leaves no outline";

    // While a queued message is edited its line keeps the banner, with
    // "Cancel" in the accent; a drop still outlines the pill.
    queueBehindATurn("queued");
    ASSERT_EQ(chat->queued().size(), 1u);
    ASSERT_TRUE(chat->beginQueuedEdit(chat->queued()[0].id));
    QApplication::processEvents();
    QAbstractButton *cancel = nullptr;
    for (QAbstractButton *button : composer->findChildren<QAbstractButton *>())
        if (button->text() == QStringLiteral("Cancel")) cancel = button;
    ASSERT_TRUE(cancel && cancel->isVisible());
    EXPECT_TRUE(inks(cancel).first) << "Cancel in the accent";
    QLabel *editing = nullptr;
    for (QLabel *label : composer->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Editing queued message")) editing = label;
    ASSERT_TRUE(editing);
    EXPECT_EQ(inks(editing), std::pair(false, true)) << "the line itself in the secondary colour";
    chat->setComposerDrop(ComposerDrop{ComposerDrop::Kind::InsertPaths, 2});
    QApplication::processEvents();
    EXPECT_EQ(composer->bannerText(), "Editing queued message");
    EXPECT_FALSE(composer->findChild<QWidget *>(QStringLiteral("composerDropSymbol"))->isVisible()) << "no drop hint";
    EXPECT_NE(atEdge(), plainEdge) << "the outline still shows";
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(chat->editingQueuedID());
}

// The band over the application's defaults store, where sent commands
// become recents.
struct ComposerRecentsFixture : ComposerFixture {
    std::string folder = testing::makeTemporaryFolder("composer-recents");
    DefaultsStore store{folder + "/defaults.json"};

    ComposerRecentsFixture() { bandDefaults = &store; }
    std::vector<std::string> recents() const
    {
        return store.stringArray(std::string(RecentLists::kRecentSlashCommandsKey)).value_or(std::vector<std::string>());
    }
};

TEST_F(ComposerRecentsFixture, SentCommandsLeadTheMenuAndANinthNameDropsTheOldest)
{
    // The agent tells its commands during a first turn.
    const std::vector<std::string> names{"audit", "bisect", "canary", "deploy", "explain", "fuzz", "grade", "harden", "index"};
    type("hello");
    key(Qt::Key_Return);
    drain();
    std::vector<SlashCommand> reported;
    for (const std::string &name : names) reported.push_back(SlashCommand{name, "does " + name, {}, false, false, {}, {}});
    feed({AssistantEvent{assistant_event::SlashCommands{reported}}});
    finish();
    std::set<std::string> offered;
    for (const SlashCommand &command : chat->offeredSlashCommands()) offered.insert(command.name);
    for (const std::string &name : names) ASSERT_TRUE(offered.count(name)) << name;

    // The first through the menu: Return takes the row, Return sends.
    type(QString::fromStdString("/" + names[0]));
    QApplication::processEvents();
    ASSERT_TRUE(composer->menuView()->isVisible());
    ASSERT_EQ(composer->menuView()->rows().front().command.name, names[0]);
    key(Qt::Key_Return);
    EXPECT_EQ(std::string(trimmed(chat->draft(), WhiteSpace::Ascii)), "/" + names[0]) << "the row went into the draft";
    EXPECT_TRUE(recents().empty()) << "taking a row records nothing";
    key(Qt::Key_Return);
    drain();
    EXPECT_EQ(recents(), std::vector<std::string>{names[0]});
    finish();
    // The others typed out with an argument, which keeps the menu shut.
    for (size_t i = 1; i < names.size(); ++i) {
        type(QString::fromStdString("/" + names[i] + " now"));
        key(Qt::Key_Return);
        drain();
        finish();
    }
    EXPECT_EQ(userTexts().size(), 10u);
    const std::vector<std::string> expected(names.rbegin(), names.rbegin() + 8);
    EXPECT_EQ(recents(), expected) << "the newest first, eight kept";
    // A plain word that names no command records nothing.
    type("/nosuchcommand");
    key(Qt::Key_Escape);
    key(Qt::Key_Return);
    drain();
    EXPECT_EQ(recents(), expected);
    finish();

    // A lone "/" lists the recents first, newest first.
    type("/");
    QApplication::processEvents();
    ASSERT_TRUE(composer->menuView()->isVisible());
    const std::vector<SlashCommandRanking::Ranked> &rows = composer->menuView()->rows();
    ASSERT_GE(rows.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(rows[i].command.name, expected[i]) << "row " << i;
}

TEST_F(ComposerFixture, WithTheAgentMissingSendIsDisabledAndReturnOnlyRunsLocalCommands)
{
    // A chat whose agent the search finds nowhere.
    AgentCLIAvailability availability(testing::makeTemporaryFolder("no-agents"), false);
    availability.refresh();
    ASSERT_TRUE(testing::runUntil([&] { return !availability.refreshing(); }));
    AssistantSettings settingsWithoutAgents(accounts, catalog, nullptr, &availability);
    AssistantHub::Environment environment = hub->environment();
    environment.settings = &settingsWithoutAgents;
    auto hubWithoutAgents = std::make_shared<AssistantHub>(environment);
    std::shared_ptr<AssistantState> gone = AssistantState::make(hubWithoutAgents);
    ASSERT_TRUE(availability.isMissing(ProviderKind::ClaudeCodeStreaming, ""));
    auto *screen = new AssistantChatView(gone, nullptr, false, window.get());
    screen->resize(700, 500);
    screen->show();
    screen->raise();
    ComposerView *band = screen->composer();
    ComposerTextView *input = band->textView();
    input->setFocus();
    QApplication::processEvents();

    QTest::keyClicks(input, "hello");
    EXPECT_TRUE(band->sendButton()->isVisible());
    EXPECT_FALSE(band->sendButton()->isEnabled()) << "disabled even with text";
    EXPECT_EQ(band->sendButton()->toolTip().toStdString(), AgentCLI::claude().notFoundMessage());
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
    QTest::mouseClick(band->sendButton(), Qt::LeftButton);
    drain();
    EXPECT_TRUE(provider->requests.empty()) << "nothing is sent";
    EXPECT_TRUE(gone->messages().empty());
    EXPECT_EQ(gone->draft(), "hello") << "the draft stays";

    // A local command still runs, and leaves the field empty.
    gone->setDraft(std::string());
    QTest::keyClicks(input, "/clear");
    QTest::keyClick(input, Qt::Key_Escape); // the menu
    QTest::keyClick(input, Qt::Key_Return);
    drain();
    EXPECT_EQ(gone->draft(), "") << "the local command ran";
    EXPECT_TRUE(provider->requests.empty());
    delete screen;
}

TEST_F(ComposerFixture, ALeftOrRightPressElsewhereClosesThePopupAndStillActs)
{
    type("/cle");
    QApplication::processEvents();
    SlashCommandMenuView *menu = composer->menuView();
    ASSERT_TRUE(menu && menu->isVisible());
    // Whatever the chat shows above its composer.
    QWidget *elsewhere = foot->childAt(foot->width() / 2, 60);
    ASSERT_TRUE(elsewhere && elsewhere != menu && !menu->isAncestorOf(elsewhere) && !composer->isAncestorOf(elsewhere));
    const QPoint inTranscript(elsewhere->width() / 2, elsewhere->height() / 3);
    QTest::mouseClick(elsewhere, Qt::MiddleButton, {}, inTranscript);
    EXPECT_TRUE(menu->isVisible()) << "a middle press leaves the popup open";
    ASSERT_EQ(field->caret(), 4);
    // A left press in the field's own text closes the popup and still
    // places the caret.
    QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, QPoint(1, 5));
    QApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(field->caret(), 0) << "the press still acted";
    EXPECT_EQ(chat->draft(), "/cle");
    key(Qt::Key_End);
    type("a");
    QApplication::processEvents();
    ASSERT_TRUE(menu->isVisible()) << "a new query opens it again";
    QTest::mouseClick(elsewhere, Qt::RightButton, {}, inTranscript);
    QApplication::processEvents();
    EXPECT_FALSE(menu->isVisible()) << "a right press closes it too";
    EXPECT_EQ(chat->draft(), "/clea") << "nothing was inserted";
}

TEST_F(ComposerFixture, ThePopupGoesBelowWithoutRoomAboveAndStaysInTheWindow)
{
    // The band at the top of a narrow window: no room above the field.
    window->resize(300, 500);
    foot->setGeometry(0, 0, 300, composer->height());
    QApplication::processEvents();
    ASSERT_LE(composer->mapTo(window.get(), QPoint(0, 0)).y(), 1);
    type("/");
    QApplication::processEvents();
    SlashCommandMenuView *menu = composer->menuView();
    ASSERT_TRUE(menu && menu->isVisible());
    const QPoint fieldTop = field->mapTo(window.get(), QPoint(0, 0));
    EXPECT_GE(menu->y(), fieldTop.y() + field->height()) << "below the field";
    EXPECT_EQ(menu->geometry().right(), window->width() - 1) << "over a window narrower than the menu, its right edge wins";
    EXPECT_TRUE(field->hasFocus()) << "the keyboard stays in the field";
}

// The popup as it shows, in both appearances: on its card above the field,
// below it when there is no room above, clamped into the window, and the
// keyboard never leaves the field.
TEST_F(ComposerFixture, ThePopupDrawsItsCardAboveBelowOrClampedInBothAppearances)
{
    struct Case {
        const char *name;
        int windowWidth;
        bool atTop;
    };
    const std::vector<Case> cases{{"above", 700, false}, {"below", 700, true}, {"clamped", 300, true}};
    for (bool dark : {false, true}) {
        QPalette colours = QApplication::palette();
        colours.setColor(QPalette::Window, dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
        colours.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        window->setPalette(colours);
        composer->setDark(dark);
        for (const Case &row : cases) {
            SCOPED_TRACE(std::string(row.name) + (dark ? ", dark" : ", light"));
            chat->setDraft(std::string());
            window->resize(row.windowWidth, 500);
            if (row.atTop) foot->setGeometry(0, 0, row.windowWidth, composer->height() + 40);
            else foot->setGeometry(0, 0, row.windowWidth, 500);
            QApplication::processEvents();
            const QImage without = window->grab().toImage();
            type("/");
            QApplication::processEvents();
            SlashCommandMenuView *menu = composer->menuView();
            ASSERT_TRUE(menu && menu->isVisible());
            EXPECT_TRUE(field->hasFocus()) << "the keyboard stays in the field";
            const QRect card = menu->geometry();
            const QRect text = QRect(field->mapTo(window.get(), QPoint(0, 0)), field->size());
            if (row.atTop) EXPECT_GE(card.top(), text.bottom() + 9) << "below the field, 9.5 points off";
            else EXPECT_LE(card.bottom(), text.top() - 9) << "above the field, 9.5 points off";
            EXPECT_GE(card.top(), 0);
            EXPECT_LE(card.bottom(), window->height() - 1);
            if (row.windowWidth < SlashCommandMenuView::menuWidth) EXPECT_EQ(card.right(), window->width() - 1);
            else EXPECT_EQ(card.left(), text.left() + 11);
            // The card's top padding, in the appearance's card colour, over
            // what lay there before.
            const QImage with = window->grab().toImage();
            const QPoint probe = QPoint(std::max(card.left(), 0) + 40, card.top() + 2) * with.devicePixelRatio();
            const QColor fill = with.pixelColor(probe);
            EXPECT_NE(fill, without.pixelColor(probe)) << "the card is drawn";
            EXPECT_NEAR(fill.lightness(), PopupCardBackground::fillColor(dark).lightness(), 12);
            EXPECT_EQ(fill.lightness() < 128, dark);
            key(Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_FALSE(menu->isVisible());
        }
    }
}

// A bare field with bands of its own, as the band lays it out.
struct ComposerFieldFixture : ChatFixture {
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    ComposerTextView *field = nullptr;

    void make(const std::string &draft, double topBand = 30, double bottomBand = 20)
    {
        chat->setDraft(draft);
        field = new ComposerTextView(chat, host.get());
        field->setBands(topBand, bottomBand);
        field->setMaxHeight(1e9);
        host->resize(400, 300);
        field->setGeometry(0, 0, 400, int(std::ceil(field->fieldHeight(400))));
        // A field made after its host showed is shown on its own.
        field->show();
        host->show();
        QApplication::processEvents();
    }
    // Thirty lines in a field capped at 140 points: it scrolls.
    void makeOverflowing()
    {
        std::string lines;
        for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\n";
        make(lines);
        field->setMaxHeight(140);
        field->setGeometry(0, 0, 400, int(std::ceil(field->fieldHeight(400))));
        QApplication::processEvents();
    }
    // A press and release at a point of the field (its viewport spans it,
    // bands and all); answers whether the field took the press.
    bool clickAt(QPointF point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *viewport = field->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, point, viewport->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton, modifiers);
        press.setAccepted(false);
        const bool taken = QApplication::sendEvent(viewport, &press) && press.isAccepted();
        QMouseEvent release(QEvent::MouseButtonRelease, point, viewport->mapToGlobal(point), Qt::LeftButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(viewport, &release);
        return taken;
    }
    // Where the text begins and ends on the field, between its bands.
    double textTop() const { return field->contentInsets().top; }
    double textBottom() const { return field->viewport()->height() - field->contentInsets().bottom; }
    QRectF lineOnScreen(size_t offset) const
    {
        const QRectF rect = *field->layoutManager()->rectForOffset(wordloom::TextOffset(offset));
        return QRectF(field->viewportPoint(rect.topLeft()), rect.size());
    }
    int caretLine() const
    {
        const auto caret = size_t(field->selectedRange().location);
        return int(std::count(field->text16().begin(), field->text16().begin() + long(caret), u'\n'));
    }
};

// Each key of the field goes to its callback, or to the field itself, by
// its modifiers and where the caret is.
TEST_F(ComposerFieldFixture, EachKeyReachesItsCallbackOrTheField)
{
    struct Case {
        const char *name;
        std::string draft;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string heard;    // the callbacks reached, in order
        std::string after;    // the draft afterwards
        bool menuOpen = false;
    };
    const std::vector<Case> cases{
        {"Return submits", "hi", Qt::Key_Return, Qt::NoModifier, "submit", "hi"},
        {"keypad Enter submits", "hi", Qt::Key_Enter, Qt::KeypadModifier, "submit", "hi"},
        {"Alt+Return submits", "hi", Qt::Key_Return, Qt::AltModifier, "submit", "hi"},
        {"Shift+Return breaks the line", "hi", Qt::Key_Return, Qt::ShiftModifier, "", "hi\n"},
        {"Return with the menu open takes its row", "/c", Qt::Key_Return, Qt::NoModifier, "menu:accept", "/c", true},
        {"Tab with the menu open takes its row", "/c", Qt::Key_Tab, Qt::NoModifier, "menu:accept", "/c", true},
        {"Tab never asks for the suggestion", "", Qt::Key_Tab, Qt::NoModifier, "", ""},
        {"nor Shift+Tab", "", Qt::Key_Backtab, Qt::ShiftModifier, "", ""},
        {"Right at the end asks for it", "", Qt::Key_Right, Qt::NoModifier, "suggestion", ""},
        {"after text too", "hi", Qt::Key_Right, Qt::NoModifier, "suggestion", "hi"},
        {"Shift+Right selects instead", "", Qt::Key_Right, Qt::ShiftModifier, "", ""},
        {"Ctrl+Right moves by word instead", "", Qt::Key_Right, Qt::ControlModifier, "", ""},
        {"Escape", "hi", Qt::Key_Escape, Qt::NoModifier, "escape", "hi"},
        {"Escape with the menu open closes it", "/c", Qt::Key_Escape, Qt::NoModifier, "menu:escape", "/c", true},
        {"Up on the first line walks the history", "one", Qt::Key_Up, Qt::NoModifier, "history:up", "one"},
        {"Shift+Up selects instead", "one", Qt::Key_Up, Qt::ShiftModifier, "", "one"},
        {"Up on a lower line moves the caret", "one\ntwo", Qt::Key_Up, Qt::NoModifier, "", "one\ntwo"},
        {"Down on the last line walks the history", "one", Qt::Key_Down, Qt::NoModifier, "history:down", "one"},
        {"Up with the menu open moves its selection", "/c", Qt::Key_Up, Qt::NoModifier, "menu:up", "/c", true},
        {"Backspace on an empty field", "", Qt::Key_Backspace, Qt::NoModifier, "backspace", ""},
        {"Ctrl+Backspace on an empty field is the field's", "", Qt::Key_Backspace, Qt::ControlModifier, "", ""},
        {"Backspace with text deletes", "ab", Qt::Key_Backspace, Qt::NoModifier, "", "a"},
        {"Meta+B sends work to the background", "", Qt::Key_B, Qt::MetaModifier, "background", ""},
        {"Meta+Shift+B too", "", Qt::Key_B, Qt::MetaModifier | Qt::ShiftModifier, "background", ""},
        {"Meta+Alt+B does not", "", Qt::Key_B, Qt::MetaModifier | Qt::AltModifier, "", ""},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        make(row.draft);
        std::string heard;
        const auto hear = [&](const std::string &what) { heard += (heard.empty() ? "" : ",") + what; };
        field->onSubmit = [&] { hear("submit"); };
        field->onAcceptSuggestion = [&] { hear("suggestion"); return true; };
        field->onEscape = [&] { hear("escape"); return true; };
        field->onHistoryKey = [&](bool up) { hear(up ? "history:up" : "history:down"); return true; };
        field->onBackspaceEmpty = [&] { hear("backspace"); return true; };
        field->onBackgroundTasks = [&] { hear("background"); return true; };
        const bool menuOpen = row.menuOpen;
        field->onMenuKey = [&, menuOpen](ComposerMenuKey key) {
            if (!menuOpen) return false;
            const char *names[] = {"menu:up", "menu:down", "menu:accept", "menu:escape"};
            hear(names[int(key)]);
            return true;
        };
        field->setFocus();
        field->takeFocus(true);
        QTest::keyClick(field, row.key, row.modifiers);
        EXPECT_EQ(heard, row.heard);
        EXPECT_EQ(chat->draft(), row.after);
        delete field;
        field = nullptr;
    }
}

// Tab moves the keyboard on and leaves the text alone; so does Shift+Tab
// (also to the next one). Neither asks for the suggestion.
TEST_F(ComposerFieldFixture, TabThatNothingTakesMovesTheKeyboardOn)
{
    make("text");
    auto *next = new QLineEdit(host.get());
    next->setGeometry(0, 250, 100, 20);
    next->show();
    bool asked = false;
    field->onAcceptSuggestion = [&] { return asked = true; };
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        field->setFocus();
        ASSERT_TRUE(testing::runUntil([&] { return field->hasFocus(); }));
        QTest::keyClick(field, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_TRUE(next->hasFocus()) << "the keyboard went to the next view";
        EXPECT_EQ(chat->draft(), "text") << "no tab was typed";
    }
    EXPECT_FALSE(asked) << "Tab asks for no suggestion";
}

// The text keeps 6 points above it and 8 below inside its bands, also
// when the bands are empty, in whole pixels that never take a pixel from
// the text: a line that fits has nothing to scroll, whatever halves the
// bands measure.
TEST_F(ComposerFieldFixture, TheTextKeepsItsPaddingInsideEvenEmptyBands)
{
    for (const auto &[top, bottom] : {std::pair(0.0, 0.0), std::pair(3.5, 0.0), std::pair(3.5, 3.5), std::pair(30.0, 20.0)}) {
        SCOPED_TRACE(std::to_string(top) + " " + std::to_string(bottom));
        make("one line", top, bottom);
        EXPECT_EQ(field->viewport()->geometry(), field->rect()) << "the text's viewport spans the bands";
        EXPECT_EQ(textTop(), std::floor(top + 6));
        EXPECT_EQ(field->height() - textBottom(), std::floor(bottom + 8));
        EXPECT_EQ(field->verticalScrollBar()->maximum(), 0) << "one line fits";
        EXPECT_TRUE(field->isFieldSettled());
        EXPECT_EQ(lineOnScreen(0).top(), textTop()) << "the line lies under the top band";
        EXPECT_EQ(field->height(), int(std::ceil(top + bottom + std::ceil(ComposerTextView::composerLineHeight()) + 14)))
            << "one line, its padding and the bands";
        delete field;
        field = nullptr;
    }
}

TEST_F(ComposerFieldFixture, ClicksNearTheTextLandInItAndFartherOnesPassThrough)
{
    make("first line\nsecond line\nthird line");
    field->selectionManager()->setSelectedRange(wordloom::TextRange(wordloom::TextOffset(field->text16().size()), 0));
    const double top = textTop();
    ASSERT_NEAR(top, 36, 1) << "the band and 6 points of padding";
    EXPECT_TRUE(clickAt(QPointF(20, top - 10))) << "10 points above the first line lands in it";
    EXPECT_EQ(caretLine(), 0);
    field->selectionManager()->setSelectedRange(wordloom::TextRange(wordloom::TextOffset(field->text16().size()), 0));
    EXPECT_FALSE(clickAt(QPointF(20, top - 12))) << "farther up passes through";
    EXPECT_EQ(caretLine(), 2) << "and leaves the caret";
    field->selectionManager()->setSelectedRange(wordloom::TextRange(0, 0));
    EXPECT_TRUE(clickAt(QPointF(20, textBottom() + 9)));
    EXPECT_EQ(caretLine(), 2) << "below the text: its last line";
    EXPECT_FALSE(clickAt(QPointF(20, textBottom() + 12))) << "farther down passes through";

    // The trailing reserve, in the band or over the text, is never the text's.
    field->setTrailingReserve(80);
    field->selectionManager()->setSelectedRange(wordloom::TextRange(0, 0));
    EXPECT_FALSE(clickAt(QPointF(field->width() - 40, top - 4)));
    EXPECT_FALSE(clickAt(QPointF(field->width() - 40, top + 5)));
    EXPECT_EQ(field->selectedRange().location, 0) << "a click in the reserve moves no caret";
    ASSERT_EQ(field->cursorRegions().size(), 1u);
    EXPECT_EQ(field->cursorRegions()[0].rect.width(), field->viewport()->width() - 80);
    EXPECT_EQ(field->cursorRegions()[0].rect.top(), top) << "the I-beam over the text, the arrow over the bands beside it";
    EXPECT_EQ(field->cursorRegions()[0].shape, Qt::IBeamCursor);
}

TEST_F(ComposerFieldFixture, ADragFromTheBottomBandToTheTopBandSelectsBetweenTheClampedPlaces)
{
    make("first line\nsecond line\nthird line");
    QWidget *viewport = field->viewport();
    const QPointF start(2, textBottom() + 6);
    const QPointF end(field->width() - 100, textTop() - 5);
    QMouseEvent press(QEvent::MouseButtonPress, start, viewport->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent move(QEvent::MouseMove, end, viewport->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, end, viewport->mapToGlobal(end), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    const wordloom::TextRange selected = field->selectedRange();
    const std::u16string text16 = field->text16();
    const auto lastLine = text16.rfind(u'\n') + 1;
    EXPECT_LE(selected.location, 10) << "from the first line";
    EXPECT_EQ(size_t(selected.location + selected.length), lastLine) << "to the start of the last";
}

TEST_F(ComposerFieldFixture, TheWheelPassesOnUntilTheTextOverflowsAndTheEndStaysInViewAsTheFieldGrows)
{
    make("short");
    QWheelEvent wheel(QPointF(20, 40), field->mapToGlobal(QPointF(20, 40)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(field->viewport(), &wheel);
    EXPECT_FALSE(wheel.isAccepted()) << "nothing to scroll: the wheel goes on";
    EXPECT_FALSE(field->scroller()->isVisible()) << "and no scroller shows";

    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\n";
    lines += "end";
    chat->setDraft(lines);
    field->syncText(lines);
    field->setMaxHeight(140);
    field->setGeometry(0, 0, 400, int(std::ceil(field->fieldHeight(400))));
    QApplication::processEvents();
    QScrollBar *bar = field->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    const int endBefore = bar->maximum();
    // The field grows; the end stays in view.
    field->setGeometry(0, 0, 400, field->height() + 30);
    QApplication::processEvents();
    const int end = bar->maximum();
    EXPECT_EQ(end, endBefore - 30) << "30 points more of the text show";
    EXPECT_EQ(bar->value(), end);
    EXPECT_TRUE(field->caretLineVisible());
    bar->setValue(0);
    EXPECT_FALSE(field->caretLineVisible()) << "scrolled to the top, the last line is out of view";
    bar->setValue(bar->maximum());
    // Scrolled elsewhere, the distance from the top holds.
    bar->setValue(10);
    field->setGeometry(0, 0, 400, field->height() + 10);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 10);
    QWheelEvent again(QPointF(20, 40), field->mapToGlobal(QPointF(20, 40)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(field->viewport(), &again);
    EXPECT_TRUE(again.isAccepted()) << "an overflowing field scrolls itself";
    EXPECT_LT(bar->value(), 10);
    // Its scroller shows over the trailing edge while it scrolls, and stops
    // 24 points above the foot, clear of the controls.
    QScrollBar *scroller = field->scroller();
    EXPECT_TRUE(scroller->isVisible());
    EXPECT_EQ(scroller->value(), bar->value());
    EXPECT_EQ(scroller->geometry().right(), field->width() - 2);
    EXPECT_EQ(scroller->geometry().bottom(), field->height() - 24 - 1);
    EXPECT_FALSE(field->verticalScrollBar()->isVisible()) << "no scroll bar of the frame's own";
    scroller->setValue(0);
    EXPECT_EQ(bar->value(), 0) << "dragging the scroller scrolls the text";
}

TEST_F(ComposerFieldFixture, ALongDraftPlacesItsCaretOnceTheFieldHasGrownAndACarriedSelectionWins)
{
    std::string draft;
    for (int i = 0; i < 4; ++i) draft += "line " + std::to_string(i) + "\n";
    chat->setDraft(draft);
    chat->composerSelection = ChatRange{2, 3};
    chat->carryComposerSelection();
    field = new ComposerTextView(chat, host.get());
    field->setBands(0, 0);
    host->resize(400, 300);
    field->setGeometry(0, 0, 400, 30);
    host->show();
    QApplication::processEvents();
    EXPECT_TRUE(field->needsInitialCaretPlacement()) << "a field still growing waits";
    field->setGeometry(0, 0, 400, int(std::ceil(field->fieldHeight(400))));
    QApplication::processEvents();
    EXPECT_FALSE(field->needsInitialCaretPlacement());
    EXPECT_EQ(field->selectedRange().location, 2);
    EXPECT_EQ(field->selectedRange().length, 3) << "the carried selection, not the end";
    EXPECT_FALSE(chat->carriedSelection()) << "taken once";
}

TEST_F(ComposerFieldFixture, AFocusRequestRightAfterASelectingClickInTheTranscriptKeepsTheFocusThere)
{
    make("draft");
    QWidget elsewhere(host.get());
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    elsewhere.show();
    elsewhere.setFocus();
    QApplication::processEvents();
    ProsePressRecords::selectionClaimedAt() = ProsePressRecords::uptime();
    field->takeFocus(true);
    EXPECT_FALSE(field->hasFocus()) << "the reader's click keeps the focus";
    EXPECT_FALSE(ProsePressRecords::selectionClaimedAt()) << "the stamp is taken";
    field->takeFocus(true);
    EXPECT_TRUE(field->hasFocus()) << "the next request is served";
}

// The field's growth is measured by the engine's own layout of its text:
// a text under the line cap shows whole, nothing to scroll, at every width
// and however it wraps; one over it shows the cap in whole lines.
TEST_F(ComposerFieldFixture, TheFieldGrowsByTheLinesItDraws)
{
    std::mt19937_64 random(testing::randomSeed("TheFieldGrowsByTheLinesItDraws", 7));
    const std::vector<std::string> words{"a", "word", "longer", "composer", "x", "wrapping", "supercalifragilistic", "—", "élan"};
    make("");
    field->setMaxHeight(1e9);
    const double lineHeight = ComposerTextView::composerLineHeight();
    for (int round = 0; round < 60; ++round) {
        std::string draft;
        const int count = int(random() % 40);
        for (int i = 0; i < count; ++i) {
            draft += words[random() % words.size()];
            draft += random() % 7 == 0 ? "\n" : " ";
        }
        const int width = 120 + int(random() % 480);
        SCOPED_TRACE(std::to_string(width) + ": " + draft);
        chat->setDraft(draft);
        field->syncText(draft);
        const double height = field->fieldHeight(width);
        field->setGeometry(0, 0, width, int(std::ceil(height)));
        field->layoutManager()->layoutLines(QRectF(0, 0, width, 1e6));
        const double drawn = std::max(field->layoutManager()->lineStorage().height(), lineHeight);
        const double cap = ComposerLayout::lineCap(1e9, lineHeight);
        EXPECT_DOUBLE_EQ(height - field->topBand() - field->bottomBand() - ComposerLayout::textPadding, std::ceil(std::min(drawn, cap)));
        if (drawn <= cap) {
            EXPECT_EQ(field->verticalScrollBar()->maximum(), 0) << "all of it in view";
        } else {
            EXPECT_GT(field->verticalScrollBar()->maximum(), 0) << "past the cap it scrolls";
        }
    }
    EXPECT_DOUBLE_EQ(lineHeight, field->layoutManager()->estimateLineHeight()) << "one line is the engine's line";
}

// Made at its default size and only then given its width, the field wraps
// at that width.
TEST_F(ComposerFieldFixture, AFieldResizedAfterItWasMadeWrapsAtItsNewWidth)
{
    chat->setDraft("one two three four five six seven eight nine ten eleven twelve thirteen fourteen");
    field = new ComposerTextView(chat, host.get());
    host->resize(600, 300);
    host->show();
    QApplication::processEvents();
    field->setGeometry(0, 0, 500, 60);
    QApplication::processEvents();
    field->layoutManager()->layoutLines(QRectF(0, 0, 500, 1e6));
    const double wrapped = field->layoutManager()->lineStorage().height();
    EXPECT_DOUBLE_EQ(wrapped, ComposerTextView::measureTextHeight(QString::fromStdU16String(field->text16()),
                                                                  ComposerLayout::containerWidth(500, 0)));
    EXPECT_LE(wrapped, 2 * ComposerTextView::composerLineHeight()) << "no narrower than the field";
}

// A caret reveal right after a change shows the caret once the field has
// its height, however many turns later; typing or the reader's scrolling
// in between ends it.
TEST_F(ComposerFieldFixture, TheCaretIsShownOnceTheFieldHasItsHeightUnlessTypingOrScrollingComesFirst)
{
    std::string lines;
    for (int i = 0; i < 12; ++i) lines += "line " + std::to_string(i) + "\n";
    make("short");
    // A new long draft, its caret at the end, while the field is still one
    // line high: not settled, nothing to reveal yet.
    chat->setDraft(lines);
    field->syncText(lines);
    EXPECT_FALSE(field->isFieldSettled());
    EXPECT_TRUE(field->caretRevealPending());
    for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
    EXPECT_TRUE(field->caretRevealPending()) << "it waits for the field's height";
    // The band grows the field (to its line cap); the caret's line shows.
    field->setGeometry(0, 0, 400, int(std::ceil(field->fieldHeight(400))));
    EXPECT_FALSE(field->caretRevealPending());
    EXPECT_TRUE(field->isFieldSettled());
    EXPECT_TRUE(field->caretLineVisible());
    ASSERT_GT(field->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(field->verticalScrollBar()->value(), field->verticalScrollBar()->maximum());

    // Typing ends a reveal still to come.
    field->setGeometry(0, 0, 400, 60);
    field->verticalScrollBar()->setValue(0);
    field->revealCaret(true);
    ASSERT_TRUE(field->caretRevealPending());
    field->selectionManager()->setSelectedRange(wordloom::TextRange(0, 0));
    QTest::keyClicks(field, "x");
    EXPECT_FALSE(field->caretRevealPending());

    // So does the reader's wheel: the resize after leaves the text where
    // they took it.
    field->selectionManager()->setSelectedRange(wordloom::TextRange(wordloom::TextOffset(field->text16().size()), 0));
    field->verticalScrollBar()->setValue(0);
    field->revealCaret(true);
    ASSERT_TRUE(field->caretRevealPending());
    QWheelEvent wheel(QPointF(20, 30), field->mapToGlobal(QPointF(20, 30)), QPoint(), QPoint(0, -30), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(field->viewport(), &wheel);
    EXPECT_FALSE(field->caretRevealPending());
    const int read = field->verticalScrollBar()->value();
    field->setGeometry(0, 0, 400, int(std::ceil(field->fieldHeight(400))));
    EXPECT_EQ(field->verticalScrollBar()->value(), read);
}

// A focus request made while the field is not on screen yet is served
// once it shows; a window that will not give it the keyboard leaves the
// selection as it was.
TEST_F(ComposerFieldFixture, AFocusRequestBeforeTheFieldShowsIsServedWhenItShows)
{
    chat->setDraft("some draft");
    field = new ComposerTextView(chat, host.get());
    host->resize(400, 300);
    field->setGeometry(0, 0, 400, 60);
    field->selectionManager()->setSelectedRange(wordloom::TextRange(0, 0));
    field->takeFocus(true);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->selectedRange().location, 0) << "nothing happens while it is away";
    host->show();
    host->activateWindow();
    ASSERT_TRUE(testing::runUntil([&] { return field->hasFocus(); })) << "served as it shows";
    EXPECT_EQ(field->selectedRange().location, wordloom::TextOffset(field->text16().size())) << "with the caret at the end";

    // Refused: a disabled field takes neither the keyboard nor the carried
    // selection.
    auto *other = new QLineEdit(host.get());
    other->show();
    other->setFocus();
    ASSERT_TRUE(testing::runUntil([&] { return other->hasFocus(); }));
    chat->composerSelection = ChatRange{1, 2};
    chat->carryComposerSelection();
    field->setEnabled(false);
    field->takeFocus(false);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_TRUE(chat->carriedSelection()) << "the carried selection waits for a field that takes the keyboard";
    field->setEnabled(true);
    field->takeFocus(false);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectedRange(), wordloom::TextRange(1, 2));
}

// The scroller shows while the field scrolls and goes a second later (on
// the chat's clock), not while it is held.
TEST_F(ComposerFieldFixture, TheScrollerGoesASecondAfterTheFieldScrolls)
{
    makeOverflowing();
    QScrollBar *bar = field->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(5);
    QScrollBar *scroller = field->scroller();
    EXPECT_TRUE(scroller->isVisible());
    advance(ComposerTextView::scrollerLinger - 0.1);
    EXPECT_TRUE(scroller->isVisible()) << "still there just before the second is up";
    bar->setValue(10);
    advance(0.5);
    EXPECT_TRUE(scroller->isVisible()) << "a new scroll starts the second again";
    advance(0.6);
    EXPECT_FALSE(scroller->isVisible()) << "gone a second after the last scroll";
    bar->setValue(15);
    scroller->setSliderDown(true);
    advance(3);
    EXPECT_TRUE(scroller->isVisible()) << "held, it stays";
    scroller->setSliderDown(false);
    advance(ComposerTextView::scrollerLinger + 0.1);
    EXPECT_FALSE(scroller->isVisible());
}

// At the end of a burst of resizes, what the text view still had to do
// (a reveal that waited for a size) does not move the text being read.
TEST_F(ComposerFieldFixture, TheEndOfALiveResizeKeepsTheScrollPosition)
{
    makeOverflowing();
    field->verticalScrollBar()->setValue(40);
    field->placementAwaitingViewport = wordloom::TextView::RevealPlacement{wordloom::TextRange(field->documentRange().length, 0)};
    field->setNeedsLayout();
    field->liveResizeEnded();
    EXPECT_EQ(field->verticalScrollBar()->value(), 40);
    EXPECT_FALSE(field->placementAwaitingViewport);
}

TEST_F(ComposerFixture, ANewChatsFieldTakesTypingAlsoWhenItsFirstFocusRequestWasRefused)
{
    // A click that just selected transcript text refuses the new chat's
    // first focus request; the keyboard then reaches the field another way.
    std::shared_ptr<AssistantState> fresh = AssistantState::make(hub);
    ProsePressRecords::selectionClaimedAt() = ProsePressRecords::uptime();
    auto *screen = new AssistantChatView(fresh, nullptr, false, window.get());
    screen->resize(700, 500);
    screen->show();
    QApplication::processEvents();
    ComposerTextView *input = screen->composer()->textView();
    ASSERT_FALSE(ProsePressRecords::selectionClaimedAt()) << "the request was made and refused";
    input->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(input->hasFocus());
    QTest::keyClicks(input, "typed");
    EXPECT_EQ(fresh->draft(), "typed") << "the field had its caret";
    delete screen;
}

TEST(ComposerPaste, ImagesAndImageFilesFromTheClipboardAndNothingElse)
{
    QMimeData image;
    image.setImageData(QImage(4, 4, QImage::Format_ARGB32));
    EXPECT_EQ(ComposerTextView::pastedImages(image).size(), 1u);

    QMimeData rich;
    rich.setText("words");
    rich.setImageData(QImage(4, 4, QImage::Format_ARGB32));
    EXPECT_TRUE(ComposerTextView::pastedImages(rich).empty()) << "text with a picture pastes as text";

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString a = folder.filePath("a.png"), b = folder.filePath("b.jpg"), sub = folder.filePath("sub"),
                  fifo = folder.filePath("x.png"), notes = folder.filePath("notes.txt");
    for (const QString &path : {a, b}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(Qt::green));
    }
    ASSERT_TRUE(QDir().mkpath(sub));
    std::ofstream(notes.toStdString()) << "text";
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(sub), QUrl::fromLocalFile(notes),
                   QUrl::fromLocalFile(a), QUrl("https://example.com/c.png")});
    EXPECT_TRUE(ComposerTextView::pastedImages(files).empty()) << "files are not read on the main thread";
    EXPECT_EQ(ComposerTextView::pastedImageFiles(files).size(), 2u) << "two images; the folder, the text file and repeats go";
    EXPECT_TRUE(ComposerTextView::pastedImageFiles(image).empty());

    QMimeData gnome;
    gnome.setData("x-special/gnome-copied-files", "copy\n" + QUrl::fromLocalFile(b).toEncoded());
    EXPECT_EQ(ComposerTextView::pastedImageFiles(gnome).size(), 1u);

    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QMimeData pipe;
    pipe.setUrls({QUrl::fromLocalFile(fifo)});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(ComposerTextView::pastedImageFiles(pipe).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "a pipe is never opened";
}

TEST_F(ComposerFixture, TheFieldRefusesDraggedFilesTabsAndChatsAndTakesDraggedText)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString notes = folder.filePath("notes.txt");
    std::ofstream(notes.toStdString()) << "text";
    struct Case {
        const char *name;
        std::function<void(QMimeData &)> fill;
        bool taken;
    };
    const std::vector<Case> cases{
        {"a file, with its path as text", [&](QMimeData &data) {
             data.setUrls({QUrl::fromLocalFile(notes)});
             data.setText(notes);
         }, false},
        {"a tab", [](QMimeData &data) {
             data.setData("application/x-org.tamb.editor-tab", "{}");
             data.setText("tab");
         }, false},
        {"a sidebar chat", [](QMimeData &data) {
             data.setData("org.tamb.assistant-session", "{}");
             data.setText("chat");
         }, false},
        {"plain text", [](QMimeData &data) { data.setText("dropped"); }, true},
        {"a web link", [](QMimeData &data) {
             data.setUrls({QUrl("https://example.com/page")});
             data.setText("https://example.com/page");
         }, true},
    };
    const QPoint at(20, field->viewport()->height() / 2);
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        chat->setDraft(std::string());
        QMimeData data;
        row.fill(data);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field->viewport(), &enter);
        EXPECT_EQ(enter.isAccepted(), row.taken);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field->viewport(), &move);
        EXPECT_EQ(move.isAccepted(), row.taken);
        if (row.taken) {
            QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(field->viewport(), &drop);
            EXPECT_EQ(chat->draft(), data.text().toStdString()) << "dragged text goes into the draft";
        } else {
            QDragLeaveEvent leave;
            QApplication::sendEvent(field->viewport(), &leave);
            EXPECT_EQ(chat->draft(), "") << "nothing was inserted";
        }
    }
}

TEST_F(ComposerFixture, PastingAnImageAttachesItAndItsStripShows)
{
    auto *data = new QMimeData;
    QImage pasted(300, 200, QImage::Format_ARGB32);
    pasted.fill(Qt::darkCyan);
    data->setImageData(pasted);
    QGuiApplication::clipboard()->setMimeData(data);
    key(Qt::Key_V, Qt::ControlModifier);
    composer_images::imageQueue().waitUntilIdleBlocking();
    drain();
    ASSERT_EQ(chat->attachments().size(), 1u);
    EXPECT_TRUE(field->string().isEmpty()) << "nothing pasted as text";
    QApplication::processEvents();
    // The strip has no meta-object of its own: it is found by its name.
    auto *strip = dynamic_cast<AttachmentStripView *>(composer->findChild<QWidget *>(QStringLiteral("attachmentStrip")));
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->isVisibleTo(composer));

    // The remove badge fades in over the thumbnail under the pointer, and out again.
    EXPECT_EQ(strip->badgeOpacity(0), 0) << "no badge until the pointer comes";
    const QPointF over = strip->thumbnailRect(0).center();
    QMouseEvent move(QEvent::MouseMove, over, strip->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
    EXPECT_EQ(strip->hoveredThumbnail(), std::optional<int>(0));
    advance(0.075);
    EXPECT_GT(strip->badgeOpacity(0), 0.2) << "halfway in, it is fading in";
    EXPECT_LT(strip->badgeOpacity(0), 0.8);
    advance(0.08);
    EXPECT_EQ(strip->badgeOpacity(0), 1.0) << "in, after 0.15 s";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(strip, &leave);
    advance(0.16);
    EXPECT_EQ(strip->badgeOpacity(0), 0.0) << "and out again";
    // A click on the picture opens the preview on the strip.
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->thumbnailRect(0).center().toPoint() + QPoint(-8, 10));
    ASSERT_TRUE(ImagePreviewController::shared().window() && ImagePreviewController::shared().window()->isVisible());
    ASSERT_EQ(ImagePreviewController::shared().items().size(), 1u);
    EXPECT_EQ(ImagePreviewController::shared().items()[0].image.size(), QSize(300, 200)) << "the picture itself, not its thumbnail";
    ImagePreviewController::shared().window()->close();
}

TEST(ComposerThumbnails, APictureIsFramedInTheHairlineAndItsBadgeSitsOnItsTrailingCorner)
{
    QImage red(40, 40, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QPixmap picture = QPixmap::fromImage(red);
    EXPECT_EQ(AttachmentThumb::size(false), QSizeF(40, 40));
    EXPECT_EQ(AttachmentThumb::size(true), QSizeF(47, 47));
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QColor ground = dark ? QColor(30, 30, 32) : QColor(255, 255, 255);
        QImage canvas(60, 60, QImage::Format_ARGB32);
        canvas.fill(ground);
        {
            QPainter painter(&canvas);
            AttachmentThumb::paint(painter, QPointF(5, 5), picture, true, 1.0, dark);
        }
        // The picture lies 7 points down, under the badge's row.
        EXPECT_EQ(canvas.pixelColor(5 + 20, 5 + 3), ground) << "nothing above the picture but the badge";
        EXPECT_EQ(canvas.pixelColor(5 + 20, 5 + 7 + 20), QColor(Qt::red));
        // The frame: the hairline over the picture's edge (white at 8 % in
        // dark, black at 4.5 % in light).
        const QColor edge = canvas.pixelColor(5, 5 + 7 + 20);
        const double alpha = dark ? 0.08 : 0.045;
        const int expected = dark ? int(std::lround(255 * alpha + 255 * (1 - alpha))) : int(std::lround(255 * (1 - alpha)));
        EXPECT_NEAR(edge.red(), expected, 2);
        EXPECT_NEAR(edge.green(), dark ? int(std::lround(255 * alpha)) : 0, 2);
        // The badge: a dark disc with a white cross, at the top trailing corner.
        const QRectF badge = AttachmentThumb::badgeRect(QPointF(5, 5));
        EXPECT_EQ(badge, QRectF(5 + 47 - 16, 5, 16, 16));
        EXPECT_GT(canvas.pixelColor(badge.center().toPoint()).lightness(), 200) << "the cross";
        const QColor disc = canvas.pixelColor((badge.center() + QPointF(0, 5.5)).toPoint());
        EXPECT_LT(disc.lightness(), 60) << "the disc";
    }
    // Without a badge the picture fills the thumbnail from its top.
    QImage plain(40, 40, QImage::Format_ARGB32);
    plain.fill(Qt::white);
    {
        QPainter painter(&plain);
        AttachmentThumb::paint(painter, QPointF(0, 0), picture, false, 1.0, false);
    }
    EXPECT_EQ(plain.pixelColor(20, 2), QColor(Qt::red));
}

TEST_F(ComposerFixture, PastedImageFilesAreReadAwayFromTheMainThreadAndOnlyPictures)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString picture = folder.filePath("a.png"), huge = folder.filePath("huge.png"), fifo = folder.filePath("pipe.png");
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(Qt::green));
    }
    {
        // A PNG header declaring 30,000 × 30,000 pixels.
        QByteArray bytes = pngBytes(Qt::red);
        const uchar side[4] = {0x00, 0x00, 0x75, 0x30};
        bytes.replace(16, 4, reinterpret_cast<const char *>(side), 4);
        bytes.replace(20, 4, reinterpret_cast<const char *>(side), 4);
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

    // A pipe that turns into a regular-looking name after the paste's own
    // check still reaches the reader: the reader refuses it without
    // blocking, and so does a picture too big to decode.
    chat->attachImageFile(fifo.toStdString());
    chat->attachImageFile(huge.toStdString());
    const auto started = std::chrono::steady_clock::now();
    composer_images::imageQueue().waitUntilIdleBlocking();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "a pipe is never read";
    drain();
    EXPECT_TRUE(chat->attachments().empty());
    EXPECT_EQ(chat->pendingAttachments(), 0);

    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(picture), QUrl::fromLocalFile(fifo)});
    QGuiApplication::clipboard()->setMimeData(data);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(chat->pendingAttachments(), 1) << "the picture is being read; the pipe was left out";
    EXPECT_TRUE(chat->attachments().empty()) << "nothing is read on the main thread";
    composer_images::imageQueue().waitUntilIdleBlocking();
    drain();
    ASSERT_EQ(chat->attachments().size(), 1u);
    EXPECT_TRUE(field->string().isEmpty()) << "nothing pasted as text";

    // Two pictures and a folder copied in the file manager: two attachments.
    const QString second = folder.filePath("b.jpg"), sub = folder.filePath("sub");
    {
        QFile file(second);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(Qt::blue));
    }
    ASSERT_TRUE(QDir().mkpath(sub));
    auto *copied = new QMimeData;
    copied->setData("x-special/gnome-copied-files",
                    "copy\n" + QUrl::fromLocalFile(picture).toEncoded() + "\n" + QUrl::fromLocalFile(sub).toEncoded() + "\n" +
                        QUrl::fromLocalFile(second).toEncoded());
    copied->setUrls({QUrl::fromLocalFile(picture), QUrl::fromLocalFile(sub), QUrl::fromLocalFile(second)});
    copied->setText(picture + "\n" + sub + "\n" + second);
    QGuiApplication::clipboard()->setMimeData(copied);
    key(Qt::Key_V, Qt::ControlModifier);
    composer_images::imageQueue().waitUntilIdleBlocking();
    drain();
    EXPECT_EQ(chat->attachments().size(), 3u) << "two more pictures, the folder left out";
    EXPECT_TRUE(field->string().isEmpty()) << "and the names not pasted as text";
}

TEST(ComposerPillClipTest, OnlyTheTopCornersRoundAndNothingAboveTheTopShows)
{
    const QRectF strip(0, 0, 100, 48);
    EXPECT_EQ((ComposerPillClip{std::nullopt, 19}.path(strip).boundingRect()), strip);
    const QPainterPath clip = ComposerPillClip{-3.5, 19}.path(strip);
    EXPECT_EQ(clip.boundingRect(), QRectF(0, -3.5, 100, 48 + 3.5 + 19)) << "the bottom corners lie below the strip";
    EXPECT_TRUE(clip.contains(QPointF(50, -3))) << "the rounded edge is 3.5 points above the strip";
    EXPECT_FALSE(clip.contains(QPointF(1, 0))) << "the top corners cut";
    EXPECT_FALSE(clip.contains(QPointF(99, 0)));
    EXPECT_TRUE(clip.contains(QPointF(1, 47))) << "the bottom is square";
    const QPainterPath low = ComposerPillClip{10, 19}.path(strip);
    EXPECT_FALSE(low.contains(QPointF(50, 9))) << "everything above the top is cut away";
    EXPECT_TRUE(low.contains(QPointF(50, 11)));
}

TEST_F(ComposerFixture, TheImageStripScrollsUnderThePillsCornersAndTheTextFadesUnderTheBand)
{
    std::vector<AssistantAttachment> images;
    for (int i = 0; i < 20; ++i) images.push_back({"i" + std::to_string(i), pngBytes(Qt::red, QSize(40, 40)).toStdString(), "image/png", {}});
    chat->setAttachments(images);
    QApplication::processEvents();
    auto *strip = dynamic_cast<AttachmentStripView *>(composer->findChild<QWidget *>(QStringLiteral("attachmentStrip")));
    ASSERT_TRUE(strip && strip->isVisibleTo(composer));
    // The strip spans the pill; its first thumbnail keeps the leading pad.
    EXPECT_EQ(strip->width(), composer->width() - 20);
    EXPECT_NEAR(strip->thumbnailRect(0).left(), 12.5, 1);
    ASSERT_TRUE(strip->pillClip().top);
    EXPECT_NEAR(*strip->pillClip().top + strip->y(), 6, 1) << "the clip rounds at the pill's top";
    // Twenty pictures overflow: a wheel turn scrolls them sideways.
    EXPECT_GT(strip->contentWidth(), strip->width());
    QWheelEvent wheel(QPointF(100, 20), strip->mapToGlobal(QPointF(100, 20)), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip, &wheel);
    EXPECT_EQ(strip->scrollOffset(), 80);
    strip->scrollTo(1e9);
    EXPECT_EQ(strip->scrollOffset(), strip->contentWidth() - strip->width()) << "clamped at the end";
    // Each removable thumbnail takes 47 points (7 above and at its
    // trailing side for the badge), 6 apart.
    EXPECT_EQ(strip->thumbnailRect(1).left() - strip->thumbnailRect(0).left(), 47 + 6);
    EXPECT_EQ(strip->thumbnailRect(0).size(), QSizeF(40, 40));
    EXPECT_EQ(strip->height(), 48);
    EXPECT_NEAR(strip->thumbnailRect(0).top(), (48 - 47) / 2.0 + 7, 0.01);
    EXPECT_EQ(strip->badgeRect(0).right(), strip->thumbnailRect(0).right() + 7) << "the badge at the trailing corner";
    EXPECT_EQ(strip->badgeRect(0).top(), strip->thumbnailRect(0).top() - 7);
    // The second picture now starts 8 points past the leading edge, its
    // own rounded corner out of the way.
    strip->scrollTo(12.5 + 53 + 8);
    QImage shown(strip->size(), QImage::Format_ARGB32);
    shown.fill(Qt::transparent);
    strip->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    const int middle = strip->height() / 2;
    EXPECT_GT(shown.pixelColor(3, middle + 12).red(), 200) << "under the pill's straight side the picture shows";
    const QRectF tile = strip->thumbnailRect(1);
    ASSERT_LT(tile.left(), -6);
    EXPECT_EQ(shown.pixelColor(0, int(tile.top()) + 1).alpha(), 0) << "in the pill's rounded corner it is cut";
    EXPECT_GT(shown.pixelColor(0, int(tile.top()) + 20).red(), 200) << "below the corner it shows";

    // The text scrolls under the band and fades out there: over the band
    // and 6 more points the field's top is masked, clear at its top edge,
    // faint towards the band's foot, whole below.
    EXPECT_DOUBLE_EQ(field->fadeHeight(), 3.5 + 49 + 6);
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM\n";
    chat->setDraft(lines);
    QApplication::processEvents();
    field->verticalScrollBar()->setValue(field->verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    QImage drawn(field->size(), QImage::Format_ARGB32);
    drawn.fill(Qt::white);
    field->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    // The darkest ink of a run of rows, over the text's first columns.
    const auto ink = [&](int from, int to) {
        int darkest = 0;
        for (int y = std::max(from, 0); y < std::min(to, drawn.height()); ++y)
            for (int x = 14; x < 200; ++x) darkest = std::max(darkest, 255 - qGray(drawn.pixel(x, y)));
        return darkest;
    };
    const int fade = int(field->fadeHeight());
    const int whole = ink(fade + 1, fade + 1 + int(ComposerTextView::composerLineHeight()));
    ASSERT_GT(whole, 150) << "below the band the text shows whole";
    EXPECT_LT(ink(0, 3), whole / 8) << "at the band's top the text is gone";
    const int faint = ink(fade / 2, fade / 2 + 10);
    EXPECT_GT(faint, 0) << "under the band the text lies, faded";
    EXPECT_LT(faint, whole * 2 / 3);

    chat->setAttachments({});
    chat->setDraft(std::string());
    QApplication::processEvents();
    EXPECT_EQ(field->fadeHeight(), 0) << "no band, no fade";
    EXPECT_EQ(field->viewport()->graphicsEffect(), nullptr);
}

TEST(ComposerThumbnails, OversizedPicturesShowThePlaceholder)
{
    EXPECT_FALSE(AttachmentStripView::thumbnail(pngBytes(Qt::red).toStdString()).isNull());
    EXPECT_TRUE(AttachmentStripView::thumbnail(std::string(AttachmentStripView::maxImageBytes + 1, 'x')).isNull());
    EXPECT_TRUE(AttachmentStripView::thumbnail("not a picture").isNull());
    // A PNG header declaring 100000 × 100000 pixels.
    QByteArray huge = pngBytes(Qt::red);
    const uchar side[4] = {0x00, 0x01, 0x86, 0xA0};
    huge.replace(16, 4, reinterpret_cast<const char *>(side), 4);
    huge.replace(20, 4, reinterpret_cast<const char *>(side), 4);
    EXPECT_TRUE(AttachmentStripView::thumbnail(huge.toStdString()).isNull());
    EXPECT_LE(AttachmentStripView::cachedThumbnails(), 64u);
}

TEST(ComposerQueuedBubbles, BubbleWidthsFollowTheRoomWithAFloor)
{
    struct Case {
        std::optional<double> room;
        double bodySize;
        double width;
    };
    const Case cases[] = {
        {std::nullopt, 12, 812}, {500, 12, 400}, {100, 12, 120}, {2000, 12, 812}, {0, 12, 120}, {std::nan(""), 12, 120}, {std::nullopt, 14, 924},
    };
    for (const Case &row : cases)
        EXPECT_DOUBLE_EQ(QueuedBubbleView::bubbleWidth(row.room, row.bodySize), row.width) << (row.room ? *row.room : -1);
}

TEST(ComposerQueuedBubbles, TextIsCutAfterItsLinesAndEmptyLinesStayVisible)
{
    const QString tenLines = QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten");
    EXPECT_EQ(lineLimitedPrefix(tenLines, 400, 2, 14), std::optional<QString>(QStringLiteral("one\ntwo")))
        << "the line break before the cut goes";
    EXPECT_EQ(lineLimitedPrefix(QStringLiteral("short\ntext"), 400, 2, 14), std::nullopt) << "what fits is not cut";
    EXPECT_EQ(lineLimitedPrefix(tenLines, std::nullopt, 2, 14), std::nullopt);
    EXPECT_EQ(lineLimitedPrefix(tenLines, 0, 2, 14), std::nullopt);
    EXPECT_EQ(lineLimitedPrefix(QStringLiteral("\n\n\n\nlast"), 400, 2, 14), std::nullopt) << "blank lines up to the cut: uncut";
    // A long message lays out only its head.
    const QString huge = QString(200000, QLatin1Char('x'));
    const auto cut = lineLimitedPrefix(huge, 300, 4, 14);
    ASSERT_TRUE(cut);
    EXPECT_LT(cut->size(), 4000);

    EXPECT_EQ(markEmptyLines(QStringLiteral("a\n\nb")), QStringLiteral("a\n\u200C\nb"));
    EXPECT_EQ(markEmptyLines(QStringLiteral("a\r\n\r\nb")), QStringLiteral("a\n\u200C\nb"));
    EXPECT_EQ(markEmptyLines(QStringLiteral("plain")), QStringLiteral("plain"));

    QueuedBubbleContent content;
    content.text = tenLines;
    content.images = {AssistantAttachment{"i", pngBytes(Qt::red).toStdString(), "image/png", {}}};
    content.bubbleWidth = 400;
    EXPECT_EQ(content.shownText(), QStringLiteral("one\ntwo\u2026")) << "two lines beside pictures";
    content.images.clear();
    EXPECT_EQ(content.shownText(), QStringLiteral("one\ntwo\nthree\nfour\u2026")) << "four without";
    // Padding: 7 above and 9 below text alone; 11 and 11 around pictures alone.
    const double line = std::ceil(QFontMetricsF(content.font()).lineSpacing());
    content.text = QStringLiteral("x");
    EXPECT_NEAR(content.size().height(), 7 + 9 + line, 1.0);
    content.text.clear();
    content.images = {AssistantAttachment{"i", pngBytes(Qt::red).toStdString(), "image/png", {}}};
    EXPECT_DOUBLE_EQ(content.size().height(), 11 + 40 + 11);
}

TEST(ComposerImageStrip, ImagesDecodeStrictlyFitTheirBoxAndFailuresShowThePlaceholder)
{
    const std::string red = pngBytes(Qt::red, QSize(20, 10)).toBase64().toStdString();
    const std::string tall = pngBytes(Qt::blue, QSize(100, 400)).toBase64().toStdString();
    const std::string broken = "not*base64";
    const std::string notAnImage = QByteArray("plain words").toBase64().toStdString();
    QByteArray huge = pngBytes(Qt::red);
    const uchar side[4] = {0x00, 0x01, 0x86, 0xA0};
    huge.replace(16, 4, reinterpret_cast<const char *>(side), 4);
    huge.replace(20, 4, reinterpret_cast<const char *>(side), 4);
    const std::string hugeImage = huge.toBase64().toStdString();

    EXPECT_FALSE(ImageStrip::decode(red).isNull());
    const size_t cached = ImageStrip::cachedImages();
    for (const std::string &bad : {broken, notAnImage, hugeImage, std::string()}) EXPECT_TRUE(ImageStrip::decode(bad).isNull());
    EXPECT_EQ(ImageStrip::cachedImages(), cached) << "failures are not cached";

    const QSizeF placeholder = ImageStrip::placeholderSize();
    const std::vector<WrapSize> fitted = ImageStrip::sizes({red, tall, broken}, ImageStrip::Style::Fitted);
    ASSERT_EQ(fitted.size(), 3u);
    EXPECT_EQ(fitted[0], (WrapSize{200, 100})) << "a small image is enlarged to the box";
    EXPECT_EQ(fitted[1], (WrapSize{50, 200}));
    EXPECT_EQ(fitted[2], (WrapSize{placeholder.width(), placeholder.height()}));
    const std::vector<WrapSize> square = ImageStrip::sizes({red, broken}, ImageStrip::Style::Square);
    EXPECT_EQ(square[0], (WrapSize{56, 56}));
    EXPECT_EQ(square[1].width, placeholder.width());

    // Drawn: the picture's own colour inside its tile, the placeholder's quiet fill beside it.
    const ImageStrip::PlaceholderInks quiet{QColor(0, 0, 0, 15), QColor(0, 0, 0, 128)};
    QImage canvas(400, 220, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        ImageStrip::paint(painter, QPointF(0, 0), {red, broken}, ImageStrip::Style::Fitted, 400, false, quiet);
    }
    EXPECT_EQ(canvas.pixelColor(100, 50), QColor(Qt::red));
    const WrapResult placed = ImageStrip::layout({red, broken}, ImageStrip::Style::Fitted, 400);
    const QColor fill = canvas.pixelColor(int(placed.origins[1].x + 3), int(placed.origins[1].y + placeholder.height() / 2));
    EXPECT_LT(fill.lightness(), 255) << "the placeholder tile is drawn";
    EXPECT_GT(fill.lightness(), 200);

    // The tile's frame: the transcript's hairline stroked along its edge,
    // half of it over what lies around (black at 4.5 % in light, white at
    // 8 % in dark).
    for (bool dark : {false, true}) {
        const QColor ground = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
        QImage framed(240, 240, QImage::Format_ARGB32_Premultiplied);
        framed.fill(ground);
        {
            QPainter painter(&framed);
            ImageStrip::paint(painter, QPointF(10, 10), {red}, ImageStrip::Style::Fitted, 400, dark, quiet);
        }
        const QColor edge = framed.pixelColor(9, 60);
        const double expected = dark ? 30 + (255 - 30) * 0.08 * 0.5 : 255 * (1 - 0.045 * 0.5);
        EXPECT_NEAR(edge.red(), expected, 2) << (dark ? "dark" : "light");
    }
}

TEST_F(ComposerFixture, TheTranscriptsImageRowsShowTheirPicturesAndOpenThePreview)
{
    const std::string red = pngBytes(Qt::red, QSize(50, 25)).toBase64().toStdString();
    ChatMessage::Init reply;
    reply.role = Role::Assistant;
    reply.content = {ContentBlock::text("Here it is."), ContentBlock::image("image/png", red), ContentBlock::image("image/png", "broken*")};
    chat->appendMessage(std::make_shared<ChatMessage>(std::move(reply)));
    TranscriptCanvasView *canvas = nullptr;
    const CanvasRow *images = nullptr;
    ASSERT_TRUE(testing::runUntil([&] {
        canvas = foot->transcript() ? foot->transcript()->canvas() : nullptr;
        if (!canvas) return false;
        for (const CanvasRow &row : canvas->feed())
            if (std::holds_alternative<CanvasRow::Images>(row.kind)) images = &row;
        return images != nullptr;
    }));
    const auto position = canvas->rowPosition(images->key);
    ASSERT_TRUE(position);
    const double gap = std::get<CanvasRow::Images>(images->kind).gap;
    EXPECT_DOUBLE_EQ(position->second, gap + 100) << "the 50 × 25 picture fitted into the 200-point box";
    const QPoint inTile(int(canvas->textLeft()) + 100, int(position->first + gap + 50));
    const QImage picture = canvas->grab(QRect(inTile, QSize(1, 1))).toImage();
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::red)) << "the picture itself, not a placeholder";
    // A hand over the picture, which a click opens; none beside it.
    // (The canvas claims the cursor; the window's arbiter shows the claim.)
    EXPECT_EQ(canvas->cursorAt(inTile), Qt::PointingHandCursor);
    EXPECT_NE(canvas->cursorAt(QPointF(canvas->textLeft() + 100, position->first - 4)), Qt::PointingHandCursor);

    QTest::mouseClick(canvas, Qt::LeftButton, {}, inTile);
    ImagePreviewController &preview = ImagePreviewController::shared();
    ASSERT_TRUE(preview.window() && preview.window()->isVisible()) << "a click opens the preview";
    EXPECT_EQ(preview.items().size(), 1u) << "the picture that does not decode is left out";
    EXPECT_EQ(preview.index(), 0);
    preview.window()->close();

    const auto [items, at] = stripPreviewItems({"broken*", red, red}, 2);
    EXPECT_EQ(items.size(), 2u);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(stripPreviewItems({"broken*", red}, 0).second, 0);
}

// A chat on the real Claude back-end, its agent the stand-in: Return in
// the composer runs a turn.
TEST(ComposerOnClaude, ReturnSendsThroughTheRealBackEnd)
{
    chat_testing::RealBackEndChat backEnd;
    const auto &chat = backEnd.chat;
    claude_testing::writeScenario(chat->conversationID, {R"({"expect":{"type":"user"}})", R"({"defaultTurn":true})"});
    QWidget window;
    window.resize(600, 400);
    auto *foot = new AssistantChatView(chat, nullptr, false, &window);
    foot->resize(600, 400);
    window.show();
    ComposerTextView *field = foot->composer()->textView();
    field->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(field, "hello agent");
    ASSERT_EQ(chat->draft(), "hello agent");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(chat->draft(), "");
    EXPECT_TRUE(chat->isResponding());
    ASSERT_TRUE(claude_testing::waitUntil([&] { return !chat->isResponding(); }));
    ASSERT_EQ(chat->messages().size(), 2u);
    EXPECT_EQ(chat->messages()[0]->text(), "hello agent");
    EXPECT_EQ(chat->messages()[1]->text(), "Hello from the stand-in.");
}

} // namespace
} // namespace tamb
