// Text from outside planted in every source a window shows (a folder's and
// a file's names, a commit's subject, body and author, branch names, a
// file the repository does not track, a language server's message, an
// agent's reply and the path of its tool call, a shell's terminal title),
// each surface brought up as the user brings it up: a walk over every
// window the application shows then, every widget in it, finds none of
// the planted controls drawn as themselves, in a tip or a window's title.

#include "shell/tests/EditorWindowFixture.h"
#include "shell/tests/WindowChatAgent.h"
#include "shell/tests/WindowTestGit.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "editor/model/EditorTab.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/RecordingPaintDevice.h"
#include "git/pane/GitPaneState.h"
#include "git/pane/view/GitChangesListView.h"
#include "git/pane/view/GitHistoryListView.h"
#include "git/pane/view/GitPaneView.h"
#include "language/DocumentDiagnostics.h"
#include "language/view/ProblemsListView.h"
#include "language/view/ProblemsPillView.h"
#include "repository/view/RepositoryPanel.h"
#include "repository/view/RepositoryView.h"
#include "repository/view/RepositoryWindowController.h"
#include "shell/MenuBarView.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

#include <QtCore/QPointer>

#include <set>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// Each planted text holds a bidirectional control; the names hold a zero
// width space too, which would make two of them read alike.
const std::string kFolder = "d\u2066ir\u200B";
const std::string kFile = "n\u202Eote\u200B.txt";
const std::string kUntracked = "un\u202Etracked\u200B.md";
const std::string kSubject = "Fix\u202E tpircs\u200B";
const std::string kBody = "bo\u2067dy\u2060line";
const std::string kAuthor = "Al\u202Dice\u200B";
const std::string kBranch = "topic\u202Eb\u200Bx";
const std::string kOtherBranch = "other\u2066side\u2060";
const std::string kProblem = "unused \u202Evariable\u200B";
const std::string kReply = "re\u202Eply";
const std::string kToolFile = "to\u202Eol\u200B.txt";
const std::string kTitle = "ti\u202Etle\u200Bx";

// Where a widget lies in its window, for the report: its class and name,
// and those of the widgets above it.
std::string placeOf(const QWidget *widget)
{
    std::string place;
    for (const QWidget *at = widget; at; at = at->isWindow() ? nullptr : at->parentWidget()) {
        std::string step = at->metaObject()->className();
        if (!at->objectName().isEmpty()) step += "#" + at->objectName().toStdString();
        place = place.empty() ? step : step + " > " + place;
    }
    return place;
}

// The characters planted: the bidirectional embeddings, overrides and
// isolates, and the invisible ones that make two names read alike.
bool isPlantedControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200B || c == 0x200E || c == 0x200F || c == 0x061C ||
           (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

bool holdsControl(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return isPlantedControl(c.unicode()); });
}

// `text` as it is to be shown: each planted control as "\u{202E}".
QString shownForm(const std::string &text)
{
    QString shown;
    for (const QChar c : QString::fromStdString(text))
        shown += isPlantedControl(c.unicode()) ? QStringLiteral("\\u{") + QString::number(c.unicode(), 16).toUpper() + QLatin1Char('}')
                                               : QString(c);
    return shown;
}

// Every text each shown widget of `top` draws, its tip, and the window's
// title, that holds one of the controls: where, and the text with its
// controls escaped.
// Every text seen, one after the other, in `seen`.
void walk(QWidget *top, std::set<std::string> &found, QString &seen)
{
    const auto note = [&](const QWidget *widget, const char *what, const QString &text) {
        seen += text;
        if (holdsControl(text)) found.insert(placeOf(widget) + " " + what + ": " + shownForm(text.toStdString()).toStdString());
    };
    note(top, "window title", top->windowTitle());
    std::vector<QPointer<QWidget>> widgets{top};
    for (QWidget *child : top->findChildren<QWidget *>()) widgets.emplace_back(child);
    for (const QPointer<QWidget> &widget : widgets) {
        if (!widget || !widget->isVisible() || widget->width() <= 0 || widget->height() <= 0) continue;
        // The widget alone, so that a finding names the one that drew it.
        testing::RecordingPaintDevice device(widget->size());
        widget->render(&device, QPoint(), QRegion(), {});
        for (const testing::RecordingPaintDevice::Drawing &drawing : device.drawn()) note(widget, "draws", drawing.text);
        note(widget, "tip", widget->toolTip());
        // The tips a view gives for the place the pointer rests on: asked
        // over the widget's own area (its children are asked themselves).
        int asked = 0;
        for (int y = 4; y < widget->height() && asked < 300; y += 12)
            for (int x = 4; x < widget->width() && asked < 300; x += 24) {
                const QPoint at(x, y);
                if (QWidget *child = widget->childAt(at); child && child->isVisible()) continue;
                ++asked;
                QToolTip::showText(QPoint(), QString());
                QHelpEvent rest(QEvent::ToolTip, at, widget->mapToGlobal(at));
                QApplication::sendEvent(widget, &rest);
                if (QToolTip::isVisible()) note(widget, "hover tip", QToolTip::text());
            }
        QToolTip::showText(QPoint(), QString());
        if (auto *label = qobject_cast<QLabel *>(widget)) note(widget, "label", label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) note(widget, "button", button->text());
        // A list's tips show as the pointer rests on a row.
        if (auto *list = qobject_cast<QAbstractItemView *>(widget); list && list->model())
            for (int row = 0; row < std::min(list->model()->rowCount(), 200); ++row)
                for (int columnAt = 0; columnAt < list->model()->columnCount(); ++columnAt) {
                    const QModelIndex index = list->model()->index(row, columnAt);
                    note(widget, "row tip", list->model()->data(index, Qt::ToolTipRole).toString());
                    note(widget, "row", list->model()->data(index, Qt::DisplayRole).toString());
                }
    }
}

// Every text `widget` and the widgets in it draw, one after the other.
QString drawnBy(QWidget *widget)
{
    testing::RecordingPaintDevice device(widget->size());
    widget->render(&device);
    return device.drawnText();
}

struct OutsideTextWalk : EditorWindowFixture {
    OutsideTextWalk() : EditorWindowFixture("outside-text-walk")
    {
        wireModel = true;
        // The application's key monitors.
        qApp->installEventFilter(&delegate);
    }
    ~OutsideTextWalk() override
    {
        qApp->removeEventFilter(&delegate);
        if (session) session->terminate();
        TerminalSession::setIntegrationProvider({});
        if (window) window->model()->tools().stopMCPServer();
    }
    std::string project() const { return folder + "/project"; }
    AppModel &model() const { return *window->model(); }
    bool perform(const char *action)
    {
        window->menuBarView()->validateAll();
        const auto found = entriesWithAction(delegate.mainMenu(), action);
        return !found.empty() && delegate.commands().perform(*found.front());
    }
    std::shared_ptr<TerminalSession> session;

    // A repository whose names, commit and branches hold the planted texts,
    // with a change to the planted file and a file git does not track.
    void makeRepository()
    {
        std::filesystem::create_directories(project() + "/" + kFolder);
        std::ofstream(project() + "/plain.txt") << "plain\n";
        std::ofstream(project() + "/" + kFolder + "/" + kFile) << "one\n";
        commitEverythingFirst(project());
        runWindowTestGit(project(), {"checkout", "-q", "-b", kBranch});
        std::ofstream(project() + "/" + kFolder + "/" + kFile) << "two\n";
        runWindowTestGit(project(), {"add", "-A"});
        runWindowTestGit(project(), {"-c", "user.name=" + kAuthor, "-c", "user.email=al@example.com", "commit", "-q", "-m",
                                     kSubject + "\n\n" + kBody},
                         {{"GIT_COMMITTER_NAME", kAuthor}});
        runWindowTestGit(project(), {"branch", kOtherBranch});
        std::ofstream(project() + "/" + kFolder + "/" + kFile) << "three\n";
        std::ofstream(project() + "/" + kUntracked) << "new\n";
    }
};

TEST_F(OutsideTextWalk, NoWindowDrawsAControlThatCameFromOutside)
{
    ASSERT_TRUE(std::filesystem::exists("/bin/bash")) << "the terminal's shell";
    claude_testing::installStandin();
    makeRepository();
    openEditorWindow("plain.txt", "plain\n");
    ASSERT_TRUE(runUntil([&] { return model().gitPane().currentBranch() == kBranch; })) << "git's branch";
    std::set<std::string> found;
    QString seen;
    // The windows up now (a tip the walk raises comes and goes meanwhile).
    const auto walkEveryWindow = [&] {
        QToolTip::showText(QPoint(), QString());
        std::vector<QPointer<QWidget>> tops;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible()) tops.emplace_back(top);
        for (const QPointer<QWidget> &top : tops)
            if (top && top->isVisible()) walk(top, found, seen);
    };

    // A chat whose agent writes a file and replies with the planted texts.
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = openChatTab(&chat);
    ASSERT_TRUE(screen && chat);
    JSONValue::Object input;
    input["file_path"] = JSONValue(kFolder + "/" + kToolFile);
    input["content"] = JSONValue(std::string("x\n"));
    JSONValue::Object use;
    use["type"] = JSONValue(std::string("tool_use"));
    use["id"] = JSONValue(std::string("call-1"));
    use["name"] = JSONValue(std::string("Write"));
    use["input"] = JSONValue(std::move(input));
    JSONValue::Object said;
    said["type"] = JSONValue(std::string("text"));
    said["text"] = JSONValue(kReply);
    const std::string used = JSONValue(std::move(use)).serialize();
    const std::string reply = JSONValue(std::move(said)).serialize();
    claude_testing::writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[)" + used + "]}}}",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"call-1","content":"done"}]}}})",
        R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[)" + reply + "]}}}",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"done"}})",
    });
    chat->send("go", std::nullopt, std::vector<AssistantAttachment>());
    ASSERT_TRUE(runUntil([&] { return !chat->isResponding() && drawnBy(window).contains(QStringLiteral("ply")); })) << "the agent's turn shows";
    walkEveryWindow();

    // A terminal tab whose shell titles it.
    ::setenv("SHELL", "/bin/bash", 1);
    std::shared_ptr<EditorTab> terminalTab;
    session = startTerminal(window->model(), &terminalTab);
    ASSERT_TRUE(session && session->started());
    session->type("printf '\\033]0;ti\\342\\200\\256tle\\342\\200\\213x\\007'\r");
    ASSERT_TRUE(runUntil([&] { return session->title() == kTitle; }, std::chrono::seconds(20))) << session->title();
    ASSERT_TRUE(runUntil([&] { return drawnBy(window).contains(QStringLiteral("tle")); })) << "the tab shows the title";
    walkEveryWindow();

    // The planted file in a tab of its own, with a server's problem, the
    // Problems list opened from its pill.
    std::shared_ptr<EditorTab> fileTab = openInNewTab(kFolder + "/" + kFile, pane, std::string("three\n"));
    ASSERT_TRUE(fileTab);
    ASSERT_TRUE(runUntil([&] { return pane->activeTabID() == fileTab->id; }));
    DocumentDiagnostics diagnostics;
    diagnostics.setText("three\n");
    Diagnostic problem;
    problem.message = kProblem;
    problem.source = "lint";
    diagnostics.results = {problem};
    fileTab->setDiagnostics(diagnostics);
    ProblemsPillView *pill = nullptr;
    ASSERT_TRUE(runUntil([&] {
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
            if (auto *shown = dynamic_cast<ProblemsPillView *>(button); shown && shown->isVisible()) pill = shown;
        return pill != nullptr;
    })) << "the problems pill";
    QTest::mouseClick(pill, Qt::LeftButton, {}, pill->rect().center());
    ASSERT_TRUE(runUntil([&] { return pill->list() && pill->list()->isVisible(); })) << "the Problems list";
    // The window's own look at the file (it has no linter) may end after
    // the report; the server's report comes again.
    fileTab->setDiagnostics(diagnostics);
    ASSERT_TRUE(runUntil([&] { return pill->list() && drawnBy(pill->list()).contains(QStringLiteral("variable")); }))
        << "the Problems list: " << (pill->list() ? pill->list()->isVisible() : -1) << " "
        << (pill->list() ? drawnBy(pill->list()).toStdString() : std::string());
    walkEveryWindow();
    QTest::mouseClick(pill, Qt::LeftButton, {}, pill->rect().center());
    ASSERT_TRUE(runUntil([&] { return !pill->list(); }));

    // The sidebar's files, the planted file revealed; then Source Control.
    ASSERT_TRUE(perform("showFilesPane"));
    model().sidebar().expandTreeTo(project() + "/" + kFolder + "/" + kFile);
    ASSERT_TRUE(runUntil([&] { return drawnBy(window).contains(QStringLiteral("ote")); })) << "the file's row";
    walkEveryWindow();
    ASSERT_TRUE(perform("showSourceControl"));
    ASSERT_TRUE(runUntil([&] {
        for (QWidget *each : window->findChildren<QWidget *>())
            if (auto *shown = dynamic_cast<GitPaneView *>(each); shown && shown->isVisible())
                return shown->list()->rowOfChange(kUntracked) >= 0 && shown->list()->rowOfChange(kFolder + "/" + kFile) >= 0;
        return false;
    })) << "the changes";
    walkEveryWindow();

    // The repository window, the planted commit picked and its details open.
    ASSERT_TRUE(perform("showRepository"));
    auto *controller = dynamic_cast<RepositoryWindowController *>(model().git().repositoryWindow());
    ASSERT_TRUE(controller && controller->panel());
    RepositoryPanel *panel = controller->panel();
    ASSERT_TRUE(runUntil([&] { return panel->isVisible(); }));
    panel->resize(1300, 800);
    RepositoryView *view = controller->view();
    GitHistoryListView *list = view->list();
    ASSERT_TRUE(runUntil([&] { return list->commits().size() == 2; }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_TRUE(runUntil([&] { return view->summaryLabel()->isVisible() && view->summaryLabel()->text().contains(QStringLiteral("Fix")); }));
    if (!view->detailsToggle()->isChecked()) QTest::mouseClick(view->detailsToggle(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return view->detailsToggle()->isChecked() && !view->metadataRows().empty(); }));
    walkEveryWindow();

    // Each source was shown, its controls as escapes (the transcript draws
    // each as a picture of itself in its place).
    for (const std::string &text : {kFolder, kFile, kUntracked, kSubject, kBody, kAuthor, kBranch, kOtherBranch, kProblem, kToolFile, kTitle})
        EXPECT_TRUE(seen.contains(shownForm(text))) << shownForm(text).toStdString() << " is shown nowhere";
    EXPECT_TRUE(seen.contains(QStringLiteral("re\u2B1Aply"))) << "the reply";
    std::string report;
    for (const std::string &each : found) report += "\n  " + each;
    EXPECT_TRUE(found.empty()) << "drawn as themselves:" << report;
    endChatSession(*chat);
}

} // namespace
} // namespace tamb::shell
