/*
 * Puts a ComposerView on screen inside a whole AssistantChatView and drives it with real key
 * events. SetUp builds the chat view over the base fixture's `chat`, then takes the composer and
 * its text field from it, so the helpers work only after SetUp has run. Input goes in through
 * `field`, and results are read back from `chat`, so a test covers the path between them.
 * `bandDefaults` is handed over while the view is constructed, so a test that wants a store must
 * set it before SetUp.
 */
#pragma once

// What the composer's tests share: the composer shown offscreen over a real
// chat state, its field on its own, and pictures made for them.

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

using chat_testing::ChatFixture;

// Encoded bytes of a one-colour picture; pictures that must differ need another colour or size.
inline QByteArray pngBytes(QColor color, QSize size = QSize(8, 8)) { return tamb::testing::solidPngBytes(color, size); }

struct ComposerFixture : ChatFixture {
    // Owns the whole widget tree: the three raw pointers below are borrowed from it and dangle
    // once it is reset. As a member of the derived struct it is destroyed before the ChatFixture
    // base, so the views go before whatever that base holds.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    AssistantChatView *foot = nullptr;
    ComposerView *composer = nullptr;
    ComposerTextView *field = nullptr;

    // The defaults store the band records into; none by default.
    DefaultsStore *bandDefaults = nullptr;

    // The order matters: the window is shown and active before the field asks for focus, since a
    // widget gets keyboard focus only in an active window.
    void SetUp() override
    {
        window->resize(700, 500);
        foot = new AssistantChatView(chat, AssistantChatView::Host{}, bandDefaults, false, window.get());
        foot->resize(700, 500);
        window->show();
        // The keys' window, also after a test that left another one active.
        window->activateWindow();
        // Activation arrives through the event loop, so it has to be waited for rather than read
        // straight after the request.
        testing::runUntil([&] { return window->isActiveWindow(); });
        composer = foot->composer();
        field = composer->textView();
        field->setFocus();
        // Delivers the events that showing and focusing left pending, so a test's first key meets
        // a settled field.
        QApplication::processEvents();
    }
    // Sends a press and a release for each character, so the text passes through the field's key
    // handling instead of being set on it.
    void type(const QString &text) { QTest::keyClicks(field, text); }
    // Starts a turn from the field and queues `text` behind it.
    void queueBehindATurn(const QString &text)
    {
        type("start");
        key(Qt::Key_Return);
        // Lets the first message go out before more is typed. Without this the second Return could
        // come before the turn has begun, and the text would not be queued behind it.
        drain();
        type(text);
        // Nothing is drained after this Return, so the caller looks at the queue before further
        // events are run.
        key(Qt::Key_Return);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(field, key, modifiers); }
    // Keeps the order of `chat->messages()` and skips other roles: user "a", a reply, user "b"
    // gives {"a", "b"}.
    std::vector<std::string> userTexts() const
    {
        std::vector<std::string> texts;
        for (const auto &message : chat->messages())
            if (message->role() == Role::User) texts.push_back(message->text());
        return texts;
    }
};

} // namespace tamb
