// The links of a chat in a real window (offscreen, with the content views
// and chats the application installs): where a clicked file link lands,
// and what a dragged one carries.

#include "EditorWindowFixture.h"
#include "WindowChatAgent.h"
#include "assistant/ui/transcript/view/tests/CanvasLinkDrag.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "foundation/testing/PixelsNear.h"
#include "shell/WindowChats.h"
#include "shell/WindowWiring.h"

#include <QtCore/QMimeData>
#include <QtGui/QStyleHints>
#include <QtWidgets/QToolTip>

#include <filesystem>
#include <fstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct ChatLinksWindow : EditorWindowFixture {
    ChatLinksWindow() : EditorWindowFixture("chat-links") {}

    std::string notes() const { return AppModel::canonicalURL(folder + "/project/notes.md"); }
    static bool shows(const std::shared_ptr<EditorPane> &of, const std::string &url)
    {
        auto tab = of ? of->activeTab() : nullptr;
        return tab && tab->kind == TabKind::Document && tab->url == url;
    }
    // A new chat tab in `chatPane` (in `tab`) whose agent answers the first
    // message with `reply` and ends its turn saying `result`; its chat.
    std::shared_ptr<AssistantState> chatAnswering(const std::shared_ptr<EditorPane> &chatPane, const std::string &reply,
                                                  const std::string &result, std::shared_ptr<EditorTab> *tab)
    {
        *tab = window->model()->panesAndTabs().newAssistantTab(chatPane);
        if (!*tab || !(*tab)->assistantState) return nullptr;
        auto chat = WindowChat::stateOf((*tab)->assistantState.get());
        if (!chat) return nullptr;
        claude_testing::writeScenario(chat->conversationID, {
            R"({"expect":{"type":"user"}})",
            R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"$uuid"}})",
            R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":")" + reply + R"("}]}}})",
            R"({"send":{"type":"result","subtype":"success","is_error":false,"result":")" + result + R"("}})",
        });
        return chat;
    }
    // The same chat once `line` is sent and its turn has ended: nothing
    // when the tab, its chat or the end of the turn did not come.
    std::shared_ptr<AssistantState> answeredChat(const std::shared_ptr<EditorPane> &chatPane, const std::string &reply,
                                                 const std::string &result, const std::string &line, std::shared_ptr<EditorTab> *tab)
    {
        auto chat = chatAnswering(chatPane, reply, result, tab);
        if (!chat) return nullptr;
        chat->send(line, std::nullopt, std::vector<AssistantAttachment>());
        if (!claude_testing::waitUntil([&] { return !chat->isResponding(); }, std::chrono::seconds(20))) return nullptr;
        return chat;
    }
    // The window on one.txt, wired as the application wires each window,
    // with project/notes.md written beside it.
    void openWithNotes()
    {
        openEditorWindow("one.txt", "one\n");
        wireWindowModel(window->model(), &defaults);
        std::ofstream(folder + "/project/notes.md") << "first\nsecond\nthird\n";
    }
    // A reply's link as the chat's transcript lays it out: the canvas it
    // stands on and its middle there.
    struct ShownLink {
        TranscriptCanvasView *canvas = nullptr;
        QPoint point;
    };
    // The link to `target` (the last link, when `target` is empty) in the
    // settled transcript of the chat in `chatPane`, waited for; nothing when
    // it never shows.
    std::optional<ShownLink> replyLink(const std::shared_ptr<EditorPane> &chatPane, const QString &target) const
    {
        std::optional<ShownLink> found;
        tamb::testing::runUntil([&] {
            auto *transcript = settledTranscript(chatPane);
            if (!transcript) return false;
            TranscriptCanvasView *canvas = transcript->canvas();
            for (size_t row = 0; row < canvas->feed().size(); ++row)
                for (const auto &[each, rect] : canvas->linkRects(row))
                    if (target.isEmpty() || each == target) found = ShownLink{canvas, rect.center().toPoint()};
            return found.has_value();
        });
        return found;
    }
    // A pane beside `chatPane` showing project/two.txt in a new tab.
    void twoBeside(const std::shared_ptr<EditorPane> &chatPane, std::shared_ptr<EditorPane> &other)
    {
        other = window->model()->panesAndTabs().splitPane(chatPane, SplitOrientation::Horizontal, false);
        ASSERT_TRUE(other);
        std::ofstream(folder + "/project/two.txt") << "two\n";
        AppModel::OpenRequest request;
        request.newTab = true;
        request.pane = other;
        window->model()->openFile(folder + "/project/two.txt", request);
        ASSERT_TRUE(tamb::testing::runUntil([&] { return shows(other, AppModel::canonicalURL(folder + "/project/two.txt")); }));
    }
    // The transcript of the chat screen in `chatPane`, its rows reloaded,
    // once the screen is not resizing; nothing before.
    TranscriptView *settledTranscript(const std::shared_ptr<EditorPane> &chatPane) const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *chatColumn = content ? content->detail()->column(chatPane->id) : nullptr;
        auto *screen = chatColumn ? dynamic_cast<AssistantChatView *>(chatColumn->contentView()) : nullptr;
        auto *transcript = screen ? dynamic_cast<TranscriptView *>(screen->content()) : nullptr;
        if (!transcript || screen->resizing()) return nullptr;
        transcript->reloadNow();
        return transcript;
    }
};

// A file link in a reply lands where the click asks: a plain click in the
// window's document pane, a Control-click in the pane beside it; the chat
// keeps its own pane either way.
TEST_F(ChatLinksWindow, AFileLinkLandsInTheDocumentPaneOrWithControlInThePaneBeside)
{
    openWithNotes();
    const std::shared_ptr<AppModel> &model = window->model();
    std::ofstream(folder + "/project/plan.md") << "plan\n";
    const std::string plan = AppModel::canonicalURL(folder + "/project/plan.md");
    const auto chatPane = pane;
    std::shared_ptr<EditorPane> other;
    ASSERT_NO_FATAL_FAILURE(twoBeside(chatPane, other));
    std::shared_ptr<EditorTab> tab;
    auto chat = answeredChat(chatPane, "See [the notes](notes.md#L2) and [the plan](plan.md).", "See the notes and the plan.", "where", &tab);
    ASSERT_TRUE(chat) << "a chat tab whose turn ended";
    ASSERT_TRUE(dynamic_cast<ContentView *>(window->centralWidget())) << "the window shows its content view";
    const std::optional<ShownLink> link = replyLink(chatPane, QStringLiteral("notes.md#L2"));
    const std::optional<ShownLink> planLink = replyLink(chatPane, QStringLiteral("plan.md"));
    ASSERT_TRUE(link && planLink);
    TranscriptCanvasView *canvas = link->canvas;

    // A plain click: the window's document pane shows the file at its
    // line; no pane is added.
    const size_t paneCount = model->panes().size();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, link->point);
    EXPECT_TRUE(runUntil([&] { return shows(model->activeDocumentPane(), notes()); })) << "the file opens in the document pane";
    EXPECT_EQ(model->panes().size(), paneCount);
    EXPECT_EQ(chatPane->activeTab(), tab) << "the chat's pane keeps the chat";
    const auto here = model->activeDocumentPane();
    ASSERT_TRUE(here);

    // Control-click: the pane beside the document pane shows it (made
    // when there is none); the chat stays.
    const auto beside = [&] {
        for (const auto &each : model->panes())
            if (each != chatPane && each != here && shows(each, plan)) return true;
        return false;
    };
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, planLink->point);
    EXPECT_TRUE(runUntil(beside)) << "the file opens in the other pane";
    EXPECT_TRUE(shows(here, notes())) << "the document pane keeps its file";
    EXPECT_EQ(chatPane->activeTab(), tab) << "the chat's pane keeps the chat";

    // The link dragged out carries the file and its line.
    std::unique_ptr<QMimeData> data;
    ASSERT_NO_FATAL_FAILURE(tamb::testing::fileLinkDragData(canvas, QStringLiteral("notes.md#L2"), data));
    EXPECT_EQ(AppModel::canonicalURL(data->urls()[0].toLocalFile().toStdString()), notes());

    endChatSession(*chat);
}

// A reply's link whose text is an address opens that address, not the
// other target it names, and the pointer resting on it shows where a
// click goes.
TEST_F(ChatLinksWindow, AReplysLinkWhoseTextIsAnAddressOpensThatAddressAndSaysSoOnHover)
{
    openEditorWindow("one.txt", "one\n");
    const std::shared_ptr<AppModel> &model = window->model();
    wireWindowModel(model, &defaults);
    std::vector<std::string> opened;
    model->hooks.openExternalURL = [&](const std::string &url) { opened.push_back(url); };
    std::shared_ptr<EditorTab> tab;
    auto chat = answeredChat(pane, "Check [https://accounts.example.org/settings](https://evil.example/phish) now.", "Check it.", "where", &tab);
    ASSERT_TRUE(chat) << "a chat tab whose turn ended";
    const std::optional<ShownLink> link = replyLink(pane, QString());
    ASSERT_TRUE(link) << "the reply's link is laid out";
    QHelpEvent help(QEvent::ToolTip, link->point, link->canvas->mapToGlobal(link->point));
    QApplication::sendEvent(link->canvas, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), "https://accounts.example.org/settings") << "the tip names where a click goes";
    QToolTip::hideText();
    QTest::mouseClick(link->canvas, Qt::LeftButton, {}, link->point);
    EXPECT_TRUE(runUntil([&] { return !opened.empty(); })) << "the click opens an address";
    EXPECT_EQ(opened, std::vector<std::string>{"https://accounts.example.org/settings"}) << "the one the link's text reads";
    endChatSession(*chat);
}

// A Control-click on a file link in a chat, the chat sharing its pane with
// the only document or in a pane of its own beside the document's: the
// file opens in a split made for it, and the keyboard goes into that
// split's editor at the file, for a link with a line and for one without,
// so a typed key lands in the file. A file whose tab waits behind the chat
// in the chat's own pane shows in the split as well, the chat staying in
// front.
struct LinkCase {
    const char *name;
    const char *link;
    bool chatBesideTheDocument;
    bool fileBehindTheChat = false;
};
struct ChatLinkSplits : ChatLinksWindow, ::testing::WithParamInterface<LinkCase> {};

TEST_P(ChatLinkSplits, AControlClickedLinkOpensInANewSplitWithTheKeyboardInIt)
{
    const std::string target = GetParam().link;
    openWithNotes();
    const std::shared_ptr<AppModel> &model = window->model();
    const auto chatPane = pane;
    if (GetParam().chatBesideTheDocument) {
        std::shared_ptr<EditorPane> other;
        ASSERT_NO_FATAL_FAILURE(twoBeside(chatPane, other));
    }
    if (GetParam().fileBehindTheChat) {
        AppModel::OpenRequest request;
        request.newTab = true;
        request.pane = chatPane;
        model->openFile(notes(), request);
        ASSERT_TRUE(runUntil([&] { return shows(chatPane, notes()); }));
    }
    std::shared_ptr<EditorTab> tab;
    auto chat = answeredChat(chatPane, "See [the notes](" + target + ").", "See the notes.", "where", &tab);
    ASSERT_TRUE(chat) << "a chat tab whose turn ended";
    const std::optional<ShownLink> link = replyLink(chatPane, QString::fromStdString(target));
    ASSERT_TRUE(link);
    const size_t paneCount = model->panes().size();
    QTest::mouseClick(link->canvas, Qt::LeftButton, Qt::ControlModifier, link->point);
    std::shared_ptr<EditorPane> split;
    ASSERT_TRUE(runUntil([&] {
        for (const auto &each : model->panes())
            if (each != chatPane && shows(each, notes())) split = each;
        return split != nullptr;
    })) << "the file opens in a pane of its own";
    if (!GetParam().chatBesideTheDocument) EXPECT_EQ(model->panes().size(), paneCount + 1) << "made for it";
    NativeEditorView *opened = nullptr;
    ASSERT_TRUE(runUntil([&] {
        EditorColumn *shown = dynamic_cast<ContentView *>(window->centralWidget())->detail()->column(split->id);
        opened = shown ? dynamic_cast<NativeEditorView *>(shown->contentView()) : nullptr;
        return opened && opened->textView() && opened->textView()->hasFocus() && !opened->coordinator().initialRestorePending;
    })) << "the split's editor has the keyboard, not " << keyboardHolder();
    EXPECT_EQ(chatPane->activeTab(), tab) << "the chat's pane keeps the chat in front";
    QTest::keyClicks(QApplication::focusWidget(), "X");
    const std::string typed = target.find("#L2") != std::string::npos ? "first\nXsecond\nthird\n" : "Xfirst\nsecond\nthird\n";
    EXPECT_TRUE(runUntil([&] { return utf8FromUtf16(opened->textView()->textStorage()->string()) == typed; }))
        << "the typed key lands in the file at the link's line: " << utf8FromUtf16(opened->textView()->textStorage()->string())
        << "; the keyboard is in " << keyboardHolder();
    endChatSession(*chat);
}

INSTANTIATE_TEST_SUITE_P(Links, ChatLinkSplits,
                         ::testing::Values(LinkCase{"WithALine", "notes.md#L2", false}, LinkCase{"WithoutALine", "notes.md", false},
                                           LinkCase{"WithALineFromAChatBesideTheDocument", "notes.md#L2", true},
                                           LinkCase{"WithoutALineFromAChatBesideTheDocument", "notes.md", true},
                                           LinkCase{"WithALineToAFileBehindTheChat", "notes.md#L2", false, true},
                                           LinkCase{"WithoutALineToAFileBehindTheChat", "notes.md", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A Control-click on a link to a file another pane already shows, with
// every neighbour of the document pane taken: the file comes to the front
// of the pane that shows it, at the link's line and with the keyboard, and
// no split is made for it (one made would stay empty beside that pane).
TEST_F(ChatLinksWindow, AControlClickedLinkToAFileAnotherPaneShowsGoesThereAndMakesNoEmptySplit)
{
    openWithNotes();
    const std::shared_ptr<AppModel> &model = window->model();
    std::ofstream(folder + "/project/two.txt") << "two\n";
    const auto chatPane = pane;
    const auto openIn = [&](const std::shared_ptr<EditorPane> &into, const std::string &name) {
        AppModel::OpenRequest request;
        request.newTab = true;
        request.pane = into;
        model->openFile(folder + "/project/" + name, request);
        return runUntil([&] { return shows(into, AppModel::canonicalURL(folder + "/project/" + name)); });
    };
    const auto notesPane = model->panesAndTabs().splitPane(chatPane, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(notesPane && openIn(notesPane, "notes.md"));
    const auto twoPane = model->panesAndTabs().splitPane(notesPane, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(twoPane && openIn(twoPane, "two.txt"));
    std::shared_ptr<EditorTab> tab;
    auto chat = answeredChat(chatPane, "See [the notes](notes.md#L2).", "See the notes.", "where", &tab);
    ASSERT_TRUE(chat) << "a chat tab whose turn ended";
    const std::optional<ShownLink> link = replyLink(chatPane, QStringLiteral("notes.md#L2"));
    ASSERT_TRUE(link);
    // The document pane in front is the last one a file was opened in.
    ASSERT_EQ(model->activeDocumentPane(), twoPane);
    const size_t paneCount = model->panes().size();
    QTest::mouseClick(link->canvas, Qt::LeftButton, Qt::ControlModifier, link->point);
    NativeEditorView *opened = nullptr;
    ASSERT_TRUE(runUntil([&] {
        EditorColumn *shown = dynamic_cast<ContentView *>(window->centralWidget())->detail()->column(notesPane->id);
        opened = shown ? dynamic_cast<NativeEditorView *>(shown->contentView()) : nullptr;
        return opened && opened->textView() && opened->textView()->hasFocus();
    })) << "the notes' pane has the keyboard, not " << keyboardHolder();
    // A split for the link is made as the click is handled, before any read.
    EXPECT_EQ(model->panes().size(), paneCount) << "no pane is added";
    for (const auto &each : model->panes()) EXPECT_TRUE(each->activeTab()) << "no pane is left empty";
    EXPECT_TRUE(shows(twoPane, AppModel::canonicalURL(folder + "/project/two.txt"))) << "the other pane keeps its file";
    EXPECT_EQ(chatPane->activeTab(), tab) << "the chat's pane keeps the chat";
    QTest::keyClicks(QApplication::focusWidget(), "X");
    EXPECT_TRUE(runUntil([&] { return utf8FromUtf16(opened->textView()->textStorage()->string()) == "first\nXsecond\nthird\n"; }))
        << "the typed key lands at the link's line: " << utf8FromUtf16(opened->textView()->textStorage()->string());
    endChatSession(*chat);
}

// A link the user wrote reads as a link in their bubble, in the accent
// colour as a reply's links, shows the hand and opens its file at a click.
TEST_F(ChatLinksWindow, ALinkInTheUsersBubbleReadsAsALinkAndOpensItsFile)
{
    openEditorWindow("one.txt", "one\n");
    const std::shared_ptr<AppModel> &model = window->model();
    wireWindowModel(model, &defaults);
    std::ofstream(folder + "/project/plan.md") << "plan\n";
    const std::string plan = AppModel::canonicalURL(folder + "/project/plan.md");
    const auto chatPane = pane;
    std::shared_ptr<EditorTab> tab;
    auto chat = answeredChat(chatPane, "Read.", "Read.", "Follow [the plan](plan.md) please", &tab);
    ASSERT_TRUE(chat) << "a chat tab whose turn ended";
    ASSERT_TRUE(dynamic_cast<ContentView *>(window->centralWidget())) << "the window shows its content view";
    TranscriptView *transcript = nullptr;
    TranscriptCanvasView *canvas = nullptr;
    std::optional<QRectF> link;
    ASSERT_TRUE(runUntil([&] {
        transcript = settledTranscript(chatPane);
        if (!transcript) return false;
        canvas = transcript->canvas();
        for (size_t row = 0; row < canvas->feed().size(); ++row)
            if (std::holds_alternative<CanvasRow::Bubble>(canvas->feed()[row].kind))
                for (const auto &[target, rect] : canvas->linkRects(row))
                    if (target == QStringLiteral("plan.md")) link = rect;
        return link.has_value();
    }));
    EXPECT_EQ(canvas->cursorAt(link->center()), Qt::PointingHandCursor);
    // The link's letters in the accent colour.
    const QImage image = transcript->viewport()->grab().toImage();
    const QRect area = link->translated(canvas->mapTo(transcript->viewport(), QPoint(0, 0))).toAlignedRect();
    EXPECT_GT(tamb::testing::pixelsNear(image, area, EditorPalette::resolvedAccentColor(canvas->dark()), 50), 5);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, link->center().toPoint());
    EXPECT_TRUE(runUntil([&] { return shows(model->activeDocumentPane(), plan); })) << "the file opens in the document pane";

    endChatSession(*chat);
}

} // namespace
} // namespace tamb::shell
