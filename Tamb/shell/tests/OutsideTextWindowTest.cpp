// Names and lines from outside (files, a file's text, the agent's tool
// calls and suggestions, stored chats' titles, git's branch names) in a
// real window made with the application's content factories, each brought
// up with the keys or the content that brings it in the running app: every
// surface draws a bidirectional override as a visible escape, so none can
// make "notes\u202Etxt.exe" read "notesexe.txt".

#include "shell/tests/EditorWindowFixture.h"
#include "shell/tests/WindowChatAgent.h"
#include "shell/tests/WindowTestGit.h"

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/model/AssistantTranscripts.h"
#include "assistant/ui/cards/CardBandView.h"
#include "assistant/ui/cards/PermissionCard.h"
#include "assistant/ui/cards/TaskSuggestionCard.h"
#include "assistant/ui/chatlist/view/AssistantPaneView.h"
#include "assistant/ui/chatlist/view/AssistantSessionsListView.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/chatview/ChatPillRow.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "editor/model/EditorTab.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/RecordingPaintDevice.h"
#include "repository/view/RepositoryPanel.h"
#include "repository/view/RepositoryWindowController.h"
#include "git/pane/GitPaneState.h"
#include "shell/MenuBarView.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "shell/WindowChats.h"
#include "sidebar/view/SidebarPane.h"
#include "window/view/root/SidebarView.h"
#include "workspace-tools/quick-open/view/QuickOpenList.h"
#include "workspace-tools/quick-open/view/QuickOpenView.h"
#include "workspace-tools/search/WorkspaceSearchState.h"
#include "workspace-tools/search/view/SearchResultsView.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <functional>


namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

constexpr const char *overriddenName = "notes\u202Etxt.exe";
constexpr const char *overriddenFolder = "dir\u202Eab";

struct OutsideTextWindowTest : WiredWindowFixture {
    OutsideTextWindowTest() : WiredWindowFixture("outside-text-window")
    {
        const std::string project = folder + "/project";
        std::filesystem::create_directories(project + "/" + overriddenFolder);
        std::ofstream(project + "/" + overriddenFolder + "/" + overriddenName) << "a needle \u202E reversed\n";
        commitEverythingFirst(project);
        runWindowTestGit(project, {"checkout", "-q", "-b", "topic\u202Eb"});
        // The application's key monitors (Ctrl+P and the others).
        qApp->installEventFilter(&delegate);
    }
    ~OutsideTextWindowTest() override
    {
        qApp->removeEventFilter(&delegate);
    }

    AppModel &model() const { return *window->model(); }
    AssistantHub &hub() const { return dynamic_cast<WindowChats &>(*window->model()->chats).hub(); }
    // A shortcut as the window system delivers it, to whatever holds the keyboard.
    void shortcut(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        window->menuBarView()->validateAll();
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(window), key, modifiers);
    }
    void typeInto(QWidget *field, const QString &text) { QTest::keyClicks(field, text); }
    // The view named `name` once it shows with the keyboard in its `field`,
    // `text` typed there; null when it does not come up so.
    template<typename View>
    View *shownAndTypedInto(const char *name, QLineEdit *(View::*field)() const, const QString &text)
    {
        View *view = nullptr;
        if (!runUntil([&] {
                view = dynamic_cast<View *>(window->findChild<QWidget *>(QString::fromLatin1(name)));
                return view && view->isVisible() && (view->*field)()->hasFocus();
            }))
            return nullptr;
        typeInto((view->*field)(), text);
        return view;
    }

    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = nullptr;
    // A chat tab of the window restored from a stored transcript in which
    // the agent edited the file.
    void openChatWithAnEdit()
    {
        if (screen) return;
        screen = openChatTab(&chat);
        ASSERT_TRUE(screen && chat);
        PersistedAssistantMessage asked;
        asked.role = Role::User;
        asked.content = {ContentBlock::text("rename it")};
        PersistedAssistantMessage edited;
        edited.role = Role::Assistant;
        JSONValue::Object input;
        input["file_path"] = JSONValue(folder + "/project/" + overriddenFolder + "/" + overriddenName);
        input["old_string"] = JSONValue(std::string("needle"));
        input["new_string"] = JSONValue(std::string("pin"));
        edited.content = {ContentBlock::text("Done."), ContentBlock::toolUse("edit-1", "Edit", JSONValue(std::move(input))),
                          ContentBlock::toolResult("edit-1", "The file has been updated.", false)};
        PersistedAssistantSession record;
        record.conversationID = chat->conversationID;
        record.messages = {asked, edited};
        chat->restore(record);
    }
};

// Each surface that draws names and lines from outside, brought up as the
// user brings it up; what it draws holds the override as "\u{202E}", and
// the character itself nowhere.
TEST_F(OutsideTextWindowTest, EverySurfaceDrawsABidirectionalOverrideAsAVisibleEscape)
{
    openEditorWindow("plain.txt", "plain\n");
    struct Surface {
        const char *name;
        // Brings the surface up; the widget that draws it once it shows.
        std::function<QWidget *()> show;
        std::vector<QString> drawn;
    };
    const QString escapedName = QStringLiteral("notes\\u{202E}txt.exe");
    const QString escapedFolder = QStringLiteral("dir\\u{202E}ab");
    const std::vector<Surface> surfaces{
        {"Quick Open",
         [&]() -> QWidget * {
             shortcut(Qt::Key_P, Qt::ControlModifier);
             QuickOpenView *view = shownAndTypedInto("quickOpen", &QuickOpenView::field, QStringLiteral("notes"));
             if (!view) return nullptr;
             if (!runUntil([&] { return !model().quickOpen().visibleResults().empty() && view->list()->height() > 0; })) return nullptr;
             return view->list();
         },
         {escapedName, escapedFolder}},
        {"Find in Files results",
         [&]() -> QWidget * {
             shortcut(Qt::Key_Escape, Qt::NoModifier);
             shortcut(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
             SearchResultsView *panel = shownAndTypedInto("searchResults", &SearchResultsView::queryField, QStringLiteral("needle"));
             if (!panel) return nullptr;
             auto &search = *std::dynamic_pointer_cast<WorkspaceSearchState>(model().features.workspaceSearch);
             if (!runUntil([&] { return search.results().size() == 1 && panel->list()->rows().size() == 2; })) return nullptr;
             return panel->list();
         },
         {escapedName, QStringLiteral("\\u{202E} reversed")}},
        {"the transcript's tool rows",
         [&]() -> QWidget * {
             openChatWithAnEdit();
             if (!screen) return nullptr;
             TranscriptCanvasView *canvas = nullptr;
             if (!runUntil([&] {
                     canvas = screen->transcript() ? screen->transcript()->canvas() : nullptr;
                     if (!canvas || !canvas->isVisible()) return false;
                     for (const CanvasRow &row : canvas->feed())
                         if (const auto *header = std::get_if<CanvasRow::Header>(&row.kind); header && header->text.startsWith("Edited"))
                             return true;
                     return false;
                 }))
                 return nullptr;
             return canvas;
         },
         {QStringLiteral("Edited ") + escapedName}},
        {"the task suggestion card",
         [&]() -> QWidget * {
             openChatWithAnEdit();
             if (!screen) return nullptr;
             AssistantTaskSuggestion task;
             task.id = "task-1";
             task.title = std::string("Run ") + overriddenName;
             task.prompt = "Run the tests";
             task.rationale = "It reads \u202Eesrever";
             chat->setTaskSuggestions({task});
             TaskSuggestionCard *card = nullptr;
             if (!runUntil([&] {
                     // Once it has grown in to its whole height.
                     card = screen->cardBand()->suggestionCard();
                     return card && card->isVisible() && card->height() > 0 && card->height() >= card->sizeHint().height();
                 }))
                 return nullptr;
             return card;
         },
         {escapedName, QStringLiteral("It reads \\u{202E}esrever")}},
        {"the chat list's Recent titles",
         [&]() -> QWidget * {
             AssistantSessionSummary entry;
             entry.conversationID = "stored-chat";
             entry.title = overriddenName;
             entry.updated = Date::fromUnix(double(QDateTime::currentSecsSinceEpoch()) - 3600);
             std::vector<AssistantSessionSummary> history = hub().history();
             history.push_back(entry);
             hub().setHistory(history);
             shortcut(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
             AssistantSessionsListView *list = nullptr;
             if (!runUntil([&] {
                     auto *frame = dynamic_cast<SidebarPane *>(dynamic_cast<ContentView *>(window->centralWidget())->sidebar()->modeView());
                     auto *pane = frame ? dynamic_cast<AssistantPaneView *>(frame->content()) : nullptr;
                     list = pane ? pane->list() : nullptr;
                     if (!list || !list->isVisible()) return false;
                     for (const AssistantSessionRow &row : list->visibleRows())
                         if (!row.isHeader() && row.title == entry.title) return true;
                     return false;
                 }))
                 return nullptr;
             return list;
         },
         {escapedName}},
        {"the repository window's title band",
         [&]() -> QWidget * {
             if (!runUntil([&] { return model().gitPane().currentBranch() == std::string("topic\u202Eb"); })) return nullptr;
             shortcut(Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
             auto *controller = dynamic_cast<RepositoryWindowController *>(model().git().repositoryWindow());
             if (!runUntil([&] {
                     controller = dynamic_cast<RepositoryWindowController *>(model().git().repositoryWindow());
                     return controller && controller->panel() && controller->panel()->isVisible() &&
                            controller->subtitleLabel()->text().contains(QStringLiteral("commit"));
                 }))
                 return nullptr;
             return controller->subtitleLabel();
         },
         {QStringLiteral("topic\\u{202E}b (1 commit)")}},
    };
    for (const Surface &surface : surfaces) {
        SCOPED_TRACE(surface.name);
        QWidget *shown = surface.show();
        ASSERT_TRUE(shown) << "it shows";
        testing::RecordingPaintDevice device(shown->size());
        shown->render(&device);
        const QString drawn = device.drawnText();
        for (const QString &text : surface.drawn)
            EXPECT_TRUE(drawn.contains(text)) << "drawn: " << drawn.toStdString() << "\nwanted: " << text.toStdString();
        EXPECT_FALSE(drawn.contains(QChar(0x202E))) << "the override itself is drawn: " << drawn.toStdString();
    }
}

// The characters `widget` draws, as it renders now.
QString drawnText(QWidget *widget)
{
    testing::RecordingPaintDevice device(widget->size());
    widget->render(&device);
    return device.drawnText();
}

// The text drawn for one tool call of the agent's, in a chat of its own in
// the window: the call's row, opened by a click on its title.
QString drawnToolRow(OutsideTextWindowTest &window, const std::string &tool, const JSONValue &input)
{
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *shown = window.openChatTab(&chat);
    if (!shown || !chat) return QStringLiteral("(no chat)");
    JSONValue::Object use;
    use["type"] = JSONValue(std::string("tool_use"));
    use["id"] = JSONValue(std::string("call-1"));
    use["name"] = JSONValue(tool);
    use["input"] = input;
    const std::string used = JSONValue(std::move(use)).serialize();
    claude_testing::writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[)" + used + "]}}}",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"call-1","content":"done"}]}}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Finished."}]}}})",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"Finished."}})",
    });
    chat->send("go", std::nullopt, std::vector<AssistantAttachment>());
    TranscriptCanvasView *canvas = nullptr;
    std::string key;
    const auto header = [&]() -> const CanvasRow::Header * {
        for (const CanvasRow &row : canvas->feed())
            if (const auto *found = std::get_if<CanvasRow::Header>(&row.kind); found && row.key == key) return found;
        return nullptr;
    };
    if (!runUntil([&] {
            canvas = shown->transcript() ? shown->transcript()->canvas() : nullptr;
            if (!canvas || !canvas->isVisible() || chat->isResponding()) return false;
            for (const CanvasRow &row : canvas->feed())
                if (std::holds_alternative<CanvasRow::Header>(row.kind)) key = row.key;
            return !key.empty() && canvas->headerTitleBox(key).has_value();
        })) {
        endChatSession(*chat);
        return QStringLiteral("(the call's row did not show)");
    }
    // A closed row that does not fit is cut; opened, its title wraps whole.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->headerTitleBox(key)->center().toPoint());
    const bool opened = runUntil([&] { return header() && header()->expanded; });
    const QString drawn = opened ? drawnText(canvas) : QStringLiteral("(a click did not open the row)");
    endChatSession(*chat);
    return drawn;
}

// The text drawn by the card asking to allow one tool call, in a chat of
// its own in the window.
QString drawnPermissionCard(OutsideTextWindowTest &window, const std::string &tool, const JSONValue &input)
{
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *shown = window.openChatTab(&chat);
    if (!shown || !chat) return QStringLiteral("(no chat)");
    const std::string asked = input.serialize();
    claude_testing::writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":")" + tool + R"(","input":)" + asked + "}}}",
        R"({"expect":{"type":"control_response","request_id":"perm-1"}})",
        R"({"defaultTurn":true})",
    });
    chat->send("do it", std::nullopt, std::vector<AssistantAttachment>());
    PermissionCard *card = nullptr;
    const bool showing = runUntil([&] {
        card = shown->cardBand()->permissionCard();
        return card && card->isVisible() && card->height() > 0 && card->height() >= card->sizeHint().height();
    });
    const QString drawn = showing ? drawnText(card) : QStringLiteral("(the card did not show)");
    endChatSession(*chat);
    return drawn;
}

// The agent's calls on files, in a chat of the window: a file outside the
// workspace (an absolute path, a relative one climbing out, a link of the
// workspace leading out) is named by where it really lies, whole, and
// marked as outside, in the call's row and in the card asking to allow
// it; a file in the workspace keeps its name alone.
TEST_F(OutsideTextWindowTest, AFileOutsideTheWorkspaceIsNamedWholeAndMarkedInRowsAndCards)
{
    claude_testing::installStandin();
    const std::string project = folder + "/project";
    const std::string outside = std::filesystem::canonical(folder).string() + "/outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, project + "/link");
    std::ofstream(project + "/kept.md") << "old\n";
    openEditorWindow("plain.txt", "plain\n");
    // From the root up to "/": a path of the agent's that climbs to /etc.
    std::string up;
    for (const auto &part : std::filesystem::canonical(project).relative_path()) {
        (void)part;
        up += "../";
    }
    const auto object = [](std::vector<std::pair<std::string, std::string>> members) {
        JSONValue::Object made;
        for (auto &[key, value] : members) made[key] = JSONValue(std::move(value));
        return JSONValue(std::move(made));
    };
    struct Call {
        const char *name;
        std::string tool;
        JSONValue input;
        std::string drawn;
    };
    const std::string mark = "outside the workspace: ";
    const std::vector<Call> calls{
        {"an absolute path outside", "Write", object({{"file_path", "/etc/cron.d/evil"}, {"content", "* * * * * root x\n"}}),
         "Created " + mark + "/etc/cron.d/evil"},
        {"a relative path climbing out", "Edit", object({{"file_path", "../outside/target.txt"}, {"old_string", "a"}, {"new_string", "b"}}),
         "Edited " + mark + outside + "/target.txt"},
        {"a link of the workspace leading out", "Write", object({{"file_path", "link/escape.txt"}, {"content", "x\n"}}),
         "Created " + mark + outside + "/escape.txt"},
        {"a read outside", "Read", object({{"file_path", "/etc/shadow"}}), "Read " + mark + "/etc/shadow"},
        {"a link's parent, which is the link's target's", "Write", object({{"file_path", "link/../made.txt"}, {"content", "x\n"}}),
         "Created " + mark + std::filesystem::canonical(folder).string() + "/made.txt"},
        {"a file in the workspace", "Edit", object({{"file_path", project + "/kept.md"}, {"old_string", "old"}, {"new_string", "new"}}),
         "Edited kept.md"},
        {"a relative path that stays in", "Write", object({{"file_path", "sub/../made.txt"}, {"content", "x\n"}}), "Created made.txt"},
    };
    for (const Call &call : calls) {
        SCOPED_TRACE(call.name);
        const QString drawn = drawnToolRow(*this, call.tool, call.input);
        EXPECT_TRUE(drawn.contains(QString::fromStdString(call.drawn))) << "drawn: " << drawn.toStdString() << "\nwanted: " << call.drawn;
    }

    // The card asking to allow a read of "../../etc/passwd" names the file.
    const QString drawn = drawnPermissionCard(*this, "Read", object({{"file_path", up + "etc/passwd"}}));
    EXPECT_TRUE(drawn.contains(QStringLiteral("outside the workspace: /etc/passwd"))) << drawn.toStdString();
    EXPECT_FALSE(drawn.contains(QStringLiteral("../"))) << drawn.toStdString();
}

// A folder of the workspace swapped for a link leading out between two of
// the agent's writes to the same path: the second row names where the
// path leads now, not what the first found.
TEST_F(OutsideTextWindowTest, AFolderSwappedForALinkBetweenTwoWritesNamesWhereThePathLeadsNow)
{
    claude_testing::installStandin();
    const std::string project = folder + "/project";
    const std::string outside = std::filesystem::canonical(folder).string() + "/elsewhere";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(project + "/sub");
    openEditorWindow("plain.txt", "plain\n");
    JSONValue::Object input;
    input["file_path"] = JSONValue(std::string("sub/x.txt"));
    input["content"] = JSONValue(std::string("x\n"));
    const JSONValue write(std::move(input));
    QString drawn = drawnToolRow(*this, "Write", write);
    EXPECT_TRUE(drawn.contains(QStringLiteral("Created x.txt"))) << "a folder of the workspace: " << drawn.toStdString();
    EXPECT_FALSE(drawn.contains(QStringLiteral("outside the workspace"))) << drawn.toStdString();

    std::filesystem::remove_all(project + "/sub");
    std::filesystem::create_directory_symlink(outside, project + "/sub");
    drawn = drawnToolRow(*this, "Write", write);
    const std::string wanted = "Created outside the workspace: " + outside + "/x.txt";
    EXPECT_TRUE(drawn.contains(QString::fromStdString(wanted))) << "drawn: " << drawn.toStdString() << "\nwanted: " << wanted;
}

// Cards asking to change a file in the workspace name it by where it
// really lies, and mark the places whose content runs: git's hooks and
// config, the agents' project settings.
TEST_F(OutsideTextWindowTest, ACardNamesAFileOfTheWorkspaceResolvedAndMarksWhereItsContentRuns)
{
    claude_testing::installStandin();
    const std::string project = folder + "/project";
    std::filesystem::create_directories(project + "/.git/hooks");
    std::filesystem::create_directories(project + "/.vscode");
    std::filesystem::create_directories(project + "/components");
    openEditorWindow("plain.txt", "plain\n");
    std::string deep;
    for (int i = 0; i < 20; ++i) deep += "components/";
    for (int i = 0; i < 21; ++i) deep += "../";
    struct Row {
        const char *name;
        std::string path;
        std::string drawn;
    };
    const std::vector<Row> rows{
        {"a hook through a folder's parent", ".vscode/../.git/hooks/post-checkout", "git runs what is written here: .git/hooks/post-checkout"},
        {"git's config", ".git/config", "git runs what is written here: .git/config"},
        {"the agent's project settings", ".claude/settings.json", "programs run as this says: .claude/settings.json"},
        {"a long way up and back", deep + "project/src/main.c", "src/main.c"},
        {"an ordinary file", "notes/todo.md", "notes/todo.md"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        JSONValue::Object input;
        input["file_path"] = JSONValue(row.path);
        input["content"] = JSONValue(std::string("x\n"));
        const QString drawn = drawnPermissionCard(*this, "Write", JSONValue(std::move(input)));
        EXPECT_TRUE(drawn.contains(QString::fromStdString(row.drawn))) << "drawn: " << drawn.toStdString() << "\nwanted: " << row.drawn;
        EXPECT_FALSE(drawn.contains(QStringLiteral("../"))) << drawn.toStdString();
    }
}

// The model the agent reports names the chat's model chip: a bidirectional
// override in it shows as its escape instead of reversing the chip.
TEST_F(OutsideTextWindowTest, TheModelChipShowsAnOverrideInTheAgentsModelName)
{
    claude_testing::installStandin();
    openEditorWindow("plain.txt", "plain\n");
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *shown = openChatTab(&chat);
    ASSERT_TRUE(shown && chat);
    claude_testing::writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        "{\"send\":{\"type\":\"assistant\",\"message\":{\"model\":\"claude-" + std::string(overriddenName) + "\",\"content\":[{\"type\":\"text\",\"text\":\"Hi.\"}]}}}",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"Hi."}})",
    });
    chat->send("hi", std::nullopt, std::vector<AssistantAttachment>());
    ChatPillRow *pills = nullptr;
    QString drawn;
    EXPECT_TRUE(runUntil([&] {
        pills = shown->pills();
        if (!pills || !pills->modelPill() || !pills->modelPill()->isVisible()) return false;
        drawn = drawnText(pills->modelPill());
        return drawn.contains(QStringLiteral("txt.exe"));
    })) << "the chip names the reported model: " << drawn.toStdString();
    EXPECT_TRUE(drawn.contains(QStringLiteral("\\u{202E}"))) << drawn.toStdString();
    EXPECT_FALSE(drawn.contains(QChar(0x202E))) << "no override drawn live";
    endChatSession(*chat);
}

} // namespace
} // namespace tamb::shell
