// A chat tab of a real window, made with the application's content
// factories, shows the chat's transcript.

#include "EditorWindowFixture.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "foundation/find/FindState.h"
#include "editor/find/view/FindBar.h"
#include "editor/find/view/PaneFindOverlay.h"
#include "editor/model/EditorPane.h"
#include "shell/DiagnosticsText.h"
#include "shell/MenuBarView.h"
#include "git/tests/GitTestSupport.h"
#include "git/view/CommitHover.h"

#include "foundation/InfoDictionary.h"
#include "richtext/RichTextFonts.h"

#include <QClipboard>
#include <QUrlQuery>
#include <QScrollBar>
#include <QStyleHints>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include "editor/model/EditorTab.h"
#include "shell/WindowChats.h"
#include "shell/WindowWiring.h"
#include "foundation/view/CursorArbiter.h"

namespace tamb::shell {
namespace {

PersistedAssistantMessage stored(Role role, std::vector<ContentBlock> content)
{
    PersistedAssistantMessage message;
    message.role = role;
    message.content = std::move(content);
    return message;
}

struct ChatTranscriptTest : EditorWindowFixture {
    ChatTranscriptTest() : EditorWindowFixture("chat-transcript") {}

    // A new chat tab of the window, wired as the running application wires
    // the window's chats, restored with `messages`; none when it cannot be made.
    std::shared_ptr<AssistantState> openChatTab(const std::string &conversationID, std::vector<PersistedAssistantMessage> messages)
    {
        const std::shared_ptr<AppModel> &model = window->model();
        wireWindowModel(model, &defaults);
        auto tab = model->panesAndTabs().newAssistantTab(pane);
        if (!tab || !tab->assistantState) return nullptr;
        auto state = WindowChat::stateOf(tab->assistantState.get());
        if (!state) return nullptr;
        PersistedAssistantSession record;
        record.conversationID = conversationID;
        record.messages = std::move(messages);
        state->restore(record);
        return state;
    }

    // The notes window with a new chat tab restored with `messages`.
    std::shared_ptr<AssistantState> openNotesChat(const std::string &conversationID, std::vector<PersistedAssistantMessage> messages)
    {
        openEditorWindow("notes.txt", "notes");
        if (HasFatalFailure()) return nullptr;
        return openChatTab(conversationID, std::move(messages));
    }

    // The transcript the pane's chat screen shows; none until it shows one.
    TranscriptView *transcriptShown()
    {
        auto *screen = dynamic_cast<AssistantChatView *>(column->contentView());
        return screen ? dynamic_cast<TranscriptView *>(screen->content()) : nullptr;
    }

    // The shown transcript once its feed holds `rows` rows; none when it
    // does not come to that.
    TranscriptView *transcriptOfRows(size_t rows)
    {
        TranscriptView *transcript = nullptr;
        const bool shown = tamb::testing::runUntil([&] {
            transcript = transcriptShown();
            return transcript && transcript->canvas()->feed().size() == rows;
        });
        return shown ? transcript : nullptr;
    }
};

TEST_F(ChatTranscriptTest, AChatTabShowsItsTranscript)
{
    using tamb::testing::runUntil;
    auto state = openNotesChat("transcript-chat", {
        stored(Role::User, {ContentBlock::text("What changed?")}),
        stored(Role::Assistant, {ContentBlock::text("Two commits."),
                                 ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"git log","description":"List commits"})")),
                                 ContentBlock::toolResult("1", "abc fix\ndef feat", false),
                                 ContentBlock::toolUse("2", "Bash", JSONValue::parse(R"({"command":"git commit -m x","description":"Commit the fix"})")),
                                 ContentBlock::toolResult("2", "[main 123] x", false), ContentBlock::text("All done.")}),
    });
    ASSERT_TRUE(state);

    // The transcript sits over the chat's queue and composer.
    TranscriptView *transcript = transcriptOfRows(5); // and the status row
    ASSERT_TRUE(transcript);
    const auto &feed = transcript->canvas()->feed();
    EXPECT_TRUE(std::holds_alternative<CanvasRow::Bubble>(feed[0].kind));
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Header>(feed[2].kind));
    EXPECT_EQ(std::get<CanvasRow::Header>(feed[2].kind).text.toStdString(), "Ran 2 commands, committed the fix");
    EXPECT_TRUE(transcript->isVisible());

    // The group opens on a click, in the window.
    const auto header = transcript->canvas()->headerTitleBox(feed[2].key);
    ASSERT_TRUE(header);
    const QPoint inCanvas = header->center().toPoint();
    QTest::mouseClick(transcript->canvas(), Qt::LeftButton, {}, inCanvas);
    ASSERT_TRUE(runUntil([&] { return transcript->canvas()->feed().size() == 7; }));
    EXPECT_TRUE(std::get<CanvasRow::Header>(transcript->canvas()->feed()[2].kind).expanded);

    // The window's cursor: the I-beam over the transcript's text, nothing
    // claimed over a header, where the arrow shows.
    TranscriptCanvasView *canvas = transcript->canvas();
    QWidget *top = canvas->window();
    const auto claimAt = [&](QPointF inCanvasPoint) {
        return CursorArbiter::shared().resolveClaim(top, canvas->mapTo(top, inCanvasPoint.toPoint()));
    };
    const auto question = canvas->rangeRect(canvas->feed()[0].key, 0, 4);
    ASSERT_TRUE(question);
    const CursorArbiter::Claim onText = claimAt(question->center());
    EXPECT_EQ(onText.hit, canvas);
    EXPECT_EQ(onText.source, CursorArbiter::Source::Provider);
    EXPECT_EQ(onText.cursor, std::optional<Qt::CursorShape>(Qt::IBeamCursor));
    const auto openHeader = canvas->headerTitleBox(canvas->feed()[2].key);
    ASSERT_TRUE(openHeader);
    EXPECT_EQ(claimAt(openHeader->center()).cursor, std::nullopt);
}

// An edit's counts on its closed header, drawn by the canvas, are set in
// the small code face (two text points under the header's), as its open
// card sets them: the green "+1" stands as tall as that face's digits.
TEST_F(ChatTranscriptTest, AClosedEditsCountsStandInTheSmallCodeFace)
{
    using tamb::testing::runUntil;
    JSONValue edit = JSONValue::object();
    edit["file_path"] = JSONValue(folder + "/project/greet.py");
    edit["old_string"] = JSONValue("a = 1");
    edit["new_string"] = JSONValue("a = 2");
    auto state = openNotesChat("edit-counts-chat", {
        stored(Role::User, {ContentBlock::text("Change a")}),
        stored(Role::Assistant, {ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"ls","description":"List the files"})")),
                                 ContentBlock::toolResult("1", "greet.py", false), ContentBlock::toolUse("2", "Edit", edit),
                                 ContentBlock::toolResult("2", "The file has been updated.", false), ContentBlock::text("Changed it.")}),
    });
    ASSERT_TRUE(state);
    TranscriptView *transcript = nullptr;
    const auto headerRow = [&](const std::function<bool(const CanvasRow::Header &)> &wanted) -> const CanvasRow * {
        for (const CanvasRow &row : transcript->canvas()->feed())
            if (const auto *header = std::get_if<CanvasRow::Header>(&row.kind); header && wanted(*header)) return &row;
        return nullptr;
    };
    const auto closedGroup = [](const CanvasRow::Header &header) { return !header.expanded; };
    ASSERT_TRUE(runUntil([&] { return (transcript = transcriptShown()) && headerRow(closedGroup); }));

    // The group opened by a click on its title shows the edit's closed header.
    TranscriptCanvasView *canvas = transcript->canvas();
    const auto box = canvas->headerTitleBox(headerRow(closedGroup)->key);
    ASSERT_TRUE(box);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, box->center().toPoint());
    const auto editHeader = [](const CanvasRow::Header &header) { return header.text.contains(QStringLiteral("greet.py")) && header.countsAt >= 0; };
    ASSERT_TRUE(runUntil([&] { return headerRow(editHeader); }));
    const std::string key = headerRow(editHeader)->key;

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        transcript->setDark(dark);
        transcript->reloadNow();
        const auto position = canvas->rowPosition(key);
        ASSERT_TRUE(position);
        // The green ink's rows in the header.
        const QImage image = canvas->grab().toImage();
        int top = -1, bottom = -1;
        for (int y = std::max(0, int(position->first)); y < int(position->first + position->second) && y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.hsvSaturation() > 90 && c.hsvHue() > 80 && c.hsvHue() < 170 && c.value() > 60) {
                    if (top < 0) top = y;
                    bottom = y;
                    break;
                }
            }
        ASSERT_GE(top, 0) << "the added count drawn in green";
        const double digits = QFontMetricsF(monospacedSystemFont(canvas->bodySize() - 2)).tightBoundingRect(QStringLiteral("+1")).height();
        EXPECT_NEAR(bottom - top + 1, digits, 1.5) << "the counts' face: " << bottom - top + 1 << " pixels tall, its digits " << digits;
    }
    transcript->setDark(false);
}

// A finished shell call whose result is 7 MB of text that is not ASCII,
// opened by a click on its row: the row shows the output's first lines and
// says how many more there are, and opening it reads about what it draws,
// not the whole result (which held the window for a fifth of a second).
TEST_F(ChatTranscriptTest, OpeningAShellCallWithAResultOfMegabytesReadsWhatItDraws)
{
    using tamb::testing::runUntil;
    std::string output;
    for (int line = 0; output.size() < 7 << 20; ++line)
        output += "build/obj/modul\xC3\xA9_" + std::to_string(line) + ".o: compiled in " + std::to_string(line % 97) + " ms\n";
    const size_t lines = size_t(std::count(output.begin(), output.end(), '\n'));
    auto state = openNotesChat("big-result-chat", {
        stored(Role::User, {ContentBlock::text("Build it")}),
        stored(Role::Assistant, {ContentBlock::toolUse("b", "Bash", JSONValue::parse(R"({"command":"make -j8","description":"Build everything"})")),
                                 ContentBlock::toolResult("b", output, false), ContentBlock::text("Built.")}),
    });
    ASSERT_TRUE(state);
    TranscriptView *transcript = nullptr;
    std::string key;
    ASSERT_TRUE(runUntil([&] {
        transcript = transcriptShown();
        if (!transcript) return false;
        for (const CanvasRow &row : transcript->canvas()->feed())
            if (std::holds_alternative<CanvasRow::Header>(row.kind)) key = row.key;
        return !key.empty() && transcript->canvas()->headerTitleBox(key).has_value();
    })) << "the call's row shows";
    TranscriptCanvasView *canvas = transcript->canvas();
    const size_t decodedBefore = toolOutputBytesDecoded().load();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->headerTitleBox(key)->center().toPoint());
    const CanvasRow::Code *body = nullptr;
    ASSERT_TRUE(runUntil([&] {
        for (const CanvasRow &row : canvas->feed())
            if (const auto *code = std::get_if<CanvasRow::Code>(&row.kind); code && code->text.contains(QStringLiteral("compiled in"))) body = code;
        return body != nullptr;
    })) << "the output shows under the row";
    const size_t decoded = toolOutputBytesDecoded().load() - decodedBefore;
    EXPECT_LT(decoded, size_t(1) << 20) << decoded << " bytes of the output decoded to open it";
    EXPECT_TRUE(body->text.startsWith(QStringLiteral("make -j8\n\nbuild/obj/modul\u00e9_0.o"))) << body->text.left(80).toStdString();
    EXPECT_TRUE(body->text.endsWith(QStringLiteral(" more lines \u2014 Copy for the full output"))) << body->text.right(80).toStdString();
    // The command and a blank line, then the output's lines: 200 drawn.
    EXPECT_TRUE(body->text.contains(QString::number(lines + 2 - 200) + QStringLiteral(" more lines"))) << body->text.right(80).toStdString();
}

// In a chat tab, a new row that needs a cell of its own comes in behind
// the frame the reader saw: that frame holds until the cell is ready, then
// the row shows in its cell at its place. The first placement ends
// revealed, settled and drawn.
TEST_F(ChatTranscriptTest, ANewRowWithItsOwnCellShowsWithItBehindTheFrameBefore)
{
    using tamb::testing::runUntil;
    openEditorWindow("notes.txt", "notes");
    std::vector<PersistedAssistantMessage> messages;
    for (int i = 0; i < 6; ++i) {
        messages.push_back(stored(Role::User, {ContentBlock::text("Question " + std::to_string(i))}));
        messages.push_back(stored(Role::Assistant, {ContentBlock::text("Answer " + std::to_string(i) + ".")}));
    }
    auto state = openChatTab("held-frame-chat", messages);
    ASSERT_TRUE(state);
    // In summary mode a user's message is its own view, in a cell. The
    // mode is the application's: the next test finds it as it was.
    struct KeepMode {
        AssistantSettings &settings;
        TranscriptMode kept = settings.transcriptMode;
        ~KeepMode() { settings.setTranscriptMode(kept); }
    } keepMode{state->hub().settings()};
    state->hub().settings().setTranscriptMode(TranscriptMode::Summary);
    TranscriptView *transcript = nullptr;
    ASSERT_TRUE(runUntil([&] {
        transcript = transcriptShown();
        if (!transcript) return false;
        transcript->reloadNow();
        return transcript->mode() == TranscriptMode::Summary && transcript->mountSettled() && !transcript->canvasSwapPending()
            && !transcript->islandCells().empty();
    }));
    EXPECT_TRUE(transcript->hasRevealed());
    EXPECT_EQ(transcript->canvas()->alphaValue(), 1);

    const auto fullReloads = [&] { return transcript->diagnostics().integer("fullReloads").value_or(0); };
    const int64_t reloadsBefore = fullReloads();

    ChatMessage::Init init;
    init.role = Role::User;
    init.content = {ContentBlock::text("One more question")};
    auto asked = std::make_shared<ChatMessage>(std::move(init));
    auto now = state->messages();
    now.push_back(asked);
    state->setMessages(now);
    const QImage before = transcript->viewport()->grab().toImage();
    transcript->reloadNow();
    const std::string key = "b" + asked->id() + "#0";
    ASSERT_TRUE(transcript->canvas()->rowPosition(key));
    ASSERT_TRUE(transcript->islandCells().count(key));
    EXPECT_TRUE(transcript->canvasSwapPending());
    ASSERT_TRUE(transcript->heldFrame());
    EXPECT_TRUE(transcript->heldFrame()->isVisible());
    EXPECT_EQ(transcript->viewport()->grab().toImage(), before) << "the reader sees the frame before the reload";
    const int64_t reloadsHeld = fullReloads();
    ASSERT_TRUE(runUntil([&] { return !transcript->canvasSwapPending(); }));
    EXPECT_EQ(fullReloads(), reloadsHeld) << "the commit shows the cells without building the rows again";
    EXPECT_GT(reloadsHeld, reloadsBefore);
    EXPECT_NE(transcript->viewport()->grab().toImage(), before);
    EXPECT_FALSE(transcript->heldFrame());
    TranscriptRowCellBase *cell = transcript->islandCells().at(key);
    EXPECT_EQ(cell->alpha(), 1);
    EXPECT_TRUE(cell->isVisible());
    const auto position = transcript->canvas()->rowPosition(key);
    EXPECT_EQ(cell->geometry().top(), int(std::round(position->first)));
    QScrollBar *bar = transcript->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Edit › Find in a chat tab searches its transcript through the pane's
// find bar, and the mouse selects and copies the transcript's text.
TEST_F(ChatTranscriptTest, FindAndCopyInAChatTab)
{
    using tamb::testing::runUntil;
    auto state = openNotesChat("find-chat", {
        stored(Role::User, {ContentBlock::text("What changed?")}),
        stored(Role::Assistant, {ContentBlock::text("Two commits landed.\n\n```\ngit log --oneline\n```\n\nBoth commits are small.")}),
    });
    ASSERT_TRUE(state);
    TranscriptView *transcript = transcriptOfRows(5); // and the status row
    ASSERT_TRUE(transcript);

    // The menu's key opens the pane's bar, routed to the transcript.
    window->menuBarView()->validateAll();
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : static_cast<QWidget *>(window), Qt::Key_F, Qt::ControlModifier);
    const auto bar = [&] { return column->findOverlay()->bar(); };
    ASSERT_TRUE(runUntil([&] { return bar() && bar()->queryField()->hasFocus(); }));
    QTest::keyClicks(bar()->queryField(), "commits");
    ASSERT_TRUE(runUntil([&] { return pane->find->matchCount() == 2; }));
    // A new search opens on the last match, nearest the newest reply.
    EXPECT_EQ(pane->find->current(), 2);
    EXPECT_EQ(state->proseFindEngine->matches().size(), 2u);
    EXPECT_EQ(state->proseFindEngine->currentIndex(), 1);
    window->menuBarView()->validateAll();
    // Return steps on, wrapping to the first.
    QTest::keyClick(bar()->queryField(), Qt::Key_Return);
    EXPECT_EQ(pane->find->current(), 1);
    EXPECT_EQ(state->proseFindEngine->currentIndex(), 0);

    // A double click on a word and Ctrl+C put the word on the clipboard.
    TranscriptCanvasView *canvas = transcript->canvas();
    const auto &feed = canvas->feed();
    const auto word = canvas->rangeRect(feed[1].key, 5, 1);
    ASSERT_TRUE(word);
    const QPoint at(int(std::ceil(word->left())) + 1, int(word->center().y()));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, at);
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("commits"));
    window->menuBarView()->validateAll();
    QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("commits"));
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);

    // A drag across the code block copies the rows joined by blank lines.
    const auto from = canvas->rangeRect(feed[1].key, 0, 1);
    const auto to = canvas->rangeRect(feed[3].key, 4, 1);
    ASSERT_TRUE(from && to);
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(int(std::ceil(from->left())) + 1, int(from->center().y())));
    const QPoint end(int(std::ceil(to->left())) + 1, int(to->center().y()));
    QMouseEvent move(QEvent::MouseMove, QPointF(end), canvas->mapToGlobal(QPointF(end)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, end);
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("Two commits landed.\n\ngit log --oneline\n\nBoth"));
}

TEST_F(ChatTranscriptTest, ACommitHashInAChatTabShowsItsCardAndOpensTheCommit)
{
    using tamb::testing::runUntil;
    openEditorWindow("notes.txt", "notes");
    const std::string project = folder + "/project";
    gittest::git(project, {"init", "-q"});
    gittest::git(project, {"add", "notes.txt"});
    gittest::git(project, {"commit", "-q", "-m", "Write the notes down"});
    std::string sha = gittest::git(project, {"rev-parse", "HEAD"});
    while (!sha.empty() && (sha.back() == '\n' || sha.back() == '\r')) sha.pop_back();
    ASSERT_EQ(sha.size(), 40u);

    ASSERT_TRUE(openChatTab("commit-chat", {stored(Role::User, {ContentBlock::text("Where did the notes go?")}),
                                            stored(Role::Assistant, {ContentBlock::text("They went in with commit " + sha + ".")})}));
    const std::shared_ptr<AppModel> &model = window->model();
    TranscriptView *transcript = nullptr;
    std::optional<size_t> row;
    ASSERT_TRUE(runUntil([&] {
        transcript = transcriptShown();
        if (!transcript) return false;
        for (size_t index = 0; index < transcript->canvas()->feed().size(); ++index)
            if (!transcript->canvas()->commitRects(index).empty()) row = index;
        return row.has_value();
    }));
    TranscriptCanvasView *canvas = transcript->canvas();
    const auto rects = canvas->commitRects(*row);
    EXPECT_EQ(rects.front().first, sha);

    // The pointer rests on the hash: the card of the window's commit shows,
    // and its Open Diff opens the commit in the window.
    CommitHover &hover = CommitHover::shared();
    hover.dismiss();
    // The move goes straight to the canvas, whatever the pointer's place
    // after the tests before.
    const QPoint onHash = rects.front().second.center().toPoint();
    QMouseEvent move(QEvent::MouseMove, QPointF(onHash), QPointF(canvas->mapToGlobal(onHash)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    ASSERT_TRUE(runUntil([&] { return hover.shownCommit().has_value() && hover.popover(); }, std::chrono::seconds(10)));
    EXPECT_EQ(hover.shownCommit()->summary, "Write the notes down");
    QPushButton *openDiff = nullptr;
    for (QPushButton *button : hover.popover()->findChildren<QPushButton *>())
        if (button->text() == QLatin1String("Open Diff")) openDiff = button;
    ASSERT_TRUE(openDiff);
    openDiff->click();
    const auto commitTab = [&]() -> std::shared_ptr<EditorTab> {
        for (const auto &shownPane : model->panes())
            for (const auto &shown : shownPane->tabs())
                if (shown->url && shown->url->find(sha.substr(0, 8) + " Write the notes down") != std::string::npos) return shown;
        return nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return commitTab() != nullptr; }, std::chrono::seconds(10)));
    EXPECT_TRUE(commitTab()->transient);
}

// Help › Copy Diagnostics with a chat tab in front: the build lines, then
// the transcript's place and its audits, which find nothing in a chat
// laid out as it is drawn.
TEST_F(ChatTranscriptTest, CopyDiagnosticsReportsTheChatTabsTranscript)
{
    ASSERT_TRUE(openNotesChat("diagnostics-chat", {stored(Role::User, {ContentBlock::text("What changed?")}),
                                                   stored(Role::Assistant, {ContentBlock::text("Two commits.\n\n```\ngit log\n```\n\nBoth small.")})}));
    TranscriptView *transcript = transcriptOfRows(5);
    ASSERT_TRUE(transcript);
    QGuiApplication::clipboard()->clear();
    window->menuBarView()->validateAll();
    QAction *copy = window->menuBarView()->actionFor("copyDiagnostics");
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Tamb "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nCommit: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nArchitecture: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n\nTranscript: canvas, 5 rows, extent "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" (at bottom)\n  insets 0/"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n  height mismatches 0, card misfits 0"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("MEASURED AT"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ink doesn't fill"))) << text.toStdString();
}

// Help › Copy Diagnostics from the editor, with the chat moved into the
// pane beside it: the transcript reported is that chat's, the one the
// window's reports act on when no chat tab is in front.
TEST_F(ChatTranscriptTest, CopyDiagnosticsFromTheEditorReportsTheChatBesideIt)
{
    using tamb::testing::runUntil;
    auto state = openNotesChat("beside-chat", {stored(Role::User, {ContentBlock::text("What changed?")}),
                                               stored(Role::Assistant, {ContentBlock::text("Two commits.\n\n```\ngit log\n```\n\nBoth small.")})});
    ASSERT_TRUE(state);
    ASSERT_TRUE(transcriptOfRows(5));
    const std::shared_ptr<AppModel> &model = window->model();
    MenuBarView *menu = window->menuBarView();
    const auto trigger = [&](const char *action) {
        menu->validateAll();
        QAction *item = menu->actionFor(action);
        ASSERT_TRUE(item) << action;
        ASSERT_TRUE(item->isEnabled()) << action;
        item->trigger();
    };
    // The chat goes to a pane of its own; the keys then go back to notes.txt.
    trigger("moveTabToOtherPane");
    ASSERT_TRUE(runUntil([&] { return model->panes().size() == 2; }));
    trigger("focusNextPane");
    ASSERT_TRUE(runUntil([&] {
        auto front = model->panesAndTabs().activeTab();
        return front && front->kind == TabKind::Document;
    }));
    ASSERT_TRUE(runUntil([&] {
        for (TranscriptView *shown : window->findChildren<TranscriptView *>())
            if (shown->isVisible() && shown->canvas()->feed().size() == 5) return true;
        return false;
    }));
    QGuiApplication::clipboard()->clear();
    trigger("copyDiagnostics");
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Tamb "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n\nTranscript: canvas, 5 rows, extent "))) << text.toStdString();
}

// Help › Report an Issue… with a chat tab in front: one mail draft to the
// issue mailbox with the build and the transcript's figures, and nothing
// of the chat, its folder or its secrets.
TEST_F(ChatTranscriptTest, ReportAnIssueOpensOneMailDraftWithOnlyBuildLinesAndFigures)
{
    using tamb::testing::runUntil;
    const std::string token = "sk-ant-PLANTED0123456789";
    openEditorWindow("notes.txt", "notes " + token);
    auto state = openChatTab("report-chat", {
                                                stored(Role::User, {ContentBlock::text("My key is " + token + " + more")}),
                                                stored(Role::Assistant, {ContentBlock::text("Noted " + token)}),
                                            });
    ASSERT_TRUE(state);
    ASSERT_TRUE(runUntil([&] {
        auto *transcript = transcriptShown();
        return transcript && transcript->canvas()->feed().size() >= 2;
    }));
    window->menuBarView()->validateAll();
    QAction *report = window->menuBarView()->actionFor("reportIssue");
    ASSERT_TRUE(report);
    ASSERT_TRUE(report->isEnabled());
    // A recording handler for mail links, in place of the desktop's.
    std::vector<QUrl> drafts;
    const auto kept = mailDraftOpener();
    mailDraftOpener() = [&drafts](const QUrl &url) {
        drafts.push_back(url);
        return true;
    };
    report->trigger();
    mailDraftOpener() = kept;
    ASSERT_EQ(drafts.size(), 1u) << "one draft";
    const QUrl draft = drafts.front();
    EXPECT_EQ(draft.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(draft.path(), QString::fromLatin1(issueMailbox));
    const QUrlQuery query(draft);
    const QString subject = query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded);
    const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    EXPECT_EQ(subject.toStdString(), "Tamb " + buildSummary() + " — ");
    EXPECT_TRUE(body.startsWith(QStringLiteral("What happened:\n\n\nWhat you expected:\n\n\nSteps to reproduce:\n1.\n\n---\nTamb "))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("\n\nTranscript: canvas, "))) << "the layout figures";
    const QString whole = draft.toString(QUrl::FullyEncoded) + QLatin1Char('\n') + subject + QLatin1Char('\n') + body;
    EXPECT_FALSE(whole.contains(QString::fromStdString(token))) << "the planted token appears nowhere";
    EXPECT_FALSE(whole.contains(QStringLiteral("My key is"))) << "no chat text";
    EXPECT_FALSE(whole.contains(QStringLiteral("notes.txt"))) << "no paths";
    EXPECT_FALSE(whole.contains(QString::fromStdString(folder))) << "no folder";
}

// The build lines, the summary and the mail link, from the build's facts.
TEST(DiagnosticsText, BuildLinesSummaryAndMailLinkFromTheBuildsFacts)
{
    struct Case {
        const char *name;
        std::map<std::string, std::string> facts;
        std::string firstLines;
        std::string summary;
    };
    const std::vector<Case> cases{
        {"all known", {{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "212"}, {"GitCommitSHA", "0123abcd"}},
         "Tamb 1.4 (build 212)\nCommit: 0123abcd\nLinux: ", "1.4 (212, 0123abcd)"},
        {"no commit", {{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "212"}}, "Tamb 1.4 (build 212)\nCommit: unknown\nLinux: ",
         "1.4 (212)"},
        {"nothing", {}, "Tamb ? (build ?)\nCommit: unknown\nLinux: ", "? (?)"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        overrideInfoDictionaryForTesting(row.facts);
        const std::string lines = buildInfoLines();
        EXPECT_EQ(lines.substr(0, row.firstLines.size()), row.firstLines);
        EXPECT_NE(lines.find("\nArchitecture: "), std::string::npos);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << "four lines, no newline at the end";
        EXPECT_EQ(buildSummary(), row.summary);
    }
    overrideInfoDictionaryForTesting(std::map<std::string, std::string>{{"CFBundleShortVersionString", "1.4+beta"}, {"CFBundleVersion", "7"}});
    const QUrl url = issueReportURL("a + b");
    overrideInfoDictionaryForTesting(std::nullopt);
    const QString encoded = url.toString(QUrl::FullyEncoded);
    EXPECT_TRUE(encoded.startsWith(QStringLiteral("mailto:issues@tamb.dev?subject="))) << encoded.toStdString();
    EXPECT_FALSE(encoded.contains(QLatin1Char('+'))) << "every + goes as %2B: " << encoded.toStdString();
    EXPECT_TRUE(encoded.contains(QStringLiteral("1.4%2Bbeta"))) << encoded.toStdString();
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Tamb 1.4+beta (7) — "));
    EXPECT_TRUE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).endsWith(QStringLiteral("\n---\na + b")));
}

// The transcript section, from reports of each shape.
TEST(DiagnosticsText, TheTranscriptSectionSaysWhatTheReportHolds)
{
    EXPECT_EQ(transcriptDiagnosticsSection(JSONValue::object()), "");
    EXPECT_EQ(transcriptDiagnosticsSection(JSONValue::parse(R"({"rows":0,"mount":"canvas"})")), "");
    // The least report: every missing value reads "?".
    EXPECT_EQ(transcriptDiagnosticsSection(JSONValue::parse(R"({"rows":3})")),
              "\n\nTranscript: ?, 3 rows, extent ?, clip ?/?\n  insets ?/?, content ends ?, unreachable ?pt\n  height mismatches ?, card misfits 0");
    // Widths that differ, ink findings (six of them shown), a mismatch and a card.
    JSONValue report = JSONValue::parse(R"({"rows":40,"mount":"canvas","extent":900,"clipY":300,"bottomOrigin":300,"atBottom":true,
        "insetTop":0,"insetBottom":60,"contentBottom":960,"hiddenBelow":0,"measureWidth":600,"drawWidth":580,"inkSkipped":1,
        "heights":{"mismatched":1,"shortBy":4,"rows":[{"row":7,"key":"bX#1","stored":30,"fresh":34}]},
        "cards":[{"row":9,"key":"bY#0","rowHeight":40,"viewWants":52}]})");
    JSONValue::Array ink;
    for (int row = 0; row < 7; ++row)
        ink.push_back(JSONValue::parse(R"({"row":)" + std::to_string(row) + R"(,"key":"k","reserved":20,"ink":10,"slack":10})"));
    ink[0]["why"] = JSONValue("header title has no width (1pt)");
    report["ink"] = JSONValue(std::move(ink));
    const std::string text = transcriptDiagnosticsSection(report);
    EXPECT_EQ(text.substr(0, text.find("\n    row 1 ")),
              "\n\nTranscript: canvas, 40 rows, extent 900, clip 300/300 (at bottom)\n  insets 0/60, content ends 960, unreachable 0pt"
              "\n  MEASURED AT 600pt, DRAWN AT 580pt"
              "\n  rows whose ink doesn't fill the height they reserved: 7 (1 not measurable — TextKit fallback)"
              "\n    row 0 k reserved 20 ink 10 slack 10 — header title has no width (1pt)");
    EXPECT_NE(text.find("\n    row 5 k "), std::string::npos);
    EXPECT_EQ(text.find("\n    row 6 k "), std::string::npos) << "six findings at most";
    EXPECT_NE(text.find("\n  height mismatches 1 (short by 4pt), card misfits 1\n    row 7 bX#1 stored 30 fresh 34\n    card 9 bY#0 row 40 wants 52"),
              std::string::npos)
        << text;
}

} // namespace
} // namespace tamb::shell
