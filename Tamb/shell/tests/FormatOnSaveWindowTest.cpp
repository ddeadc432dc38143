// Format on save and Format Document in a real window, by keys: a folder
// that brings its own prettier asks for trust as it opens; once trusted,
// Ctrl+S writes the formatted text with the caret beside the same token,
// and Alt+Shift+F formats without writing. Answered "Don't Trust", a folder
// whose configurations and packages are code runs none of it on save,
// Format Document or lint, and the pill says why; answered "Trust", it runs.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"

#include <QtGui/QWindow>

#include "editor/host/EditorWarningPill.h"
#include "editor/host/PaneCornerPills.h"
#include "foundation/AtomicFile.h"
#include "language/diagnostics/DiagnosticsState.h"
#include "language/view/ProblemsListView.h"
#include "language/view/ProblemsPillView.h"
#include "language/view/WorkspaceTrustDialog.h"
#include "shell/Application.h"
#include "shell/WindowFormatting.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/selection/TextSelectionManager.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <signal.h>

#include <algorithm>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

WorkspaceTrustDialog *shownTrustDialog()
{
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *dialog = dynamic_cast<WorkspaceTrustDialog *>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// A window whose keys go through the application's shortcuts.
struct FormatKeysWindow : WiredWindowFixture {
    ApplicationKeysFilter keyFilter{delegate};

    explicit FormatKeysWindow(const std::string &label) : WiredWindowFixture(label) {}
    std::u16string editorText() const { return editor->textView()->textStorage()->string(); }
    int64_t caret() const { return int64_t(editor->textView()->selectionManager()->selectedRanges().front().location); }
    QWidget *keyboard() const { return QApplication::focusWidget(); }
    // A press and release of `key` for the widget with the keyboard, through
    // the event loop as the window system delivers them.
    void post(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {}) const
    {
        postKey(key, modifiers, text);
        QCoreApplication::processEvents();
    }
    void postText(const QString &text) const
    {
        for (const QChar c : text) post(Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c));
    }
};

struct FormatOnSaveWindow : FormatKeysWindow {
    FormatOnSaveWindow() : FormatKeysWindow("format-on-save")
    {
        const std::string project = folder + "/project";
        std::filesystem::create_directories(project);
        std::ofstream(project + "/.prettierrc") << "{}\n";
        std::filesystem::create_symlink(testing::sourceDir() + "/node_modules", project + "/node_modules");
    }
    // A window on a.js whose trust question is answered "Trust" by a
    // click, with the keyboard back in the editor once the answer's
    // hand-back and the servers' restart settled.
    void openTrustedEditor()
    {
        openEditorWindow("a.js", "");
        // The folder's own prettier is project code: the window asks first.
        WorkspaceTrustDialog *dialog = nullptr;
        ASSERT_TRUE(runUntil([&] { return (dialog = shownTrustDialog()) != nullptr; })) << "no trust question";
        // The question holds the keyboard; answered, it gives it back to the
        // window.
        ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == dialog->windowHandle(); }));
        QTest::mouseClick(dialog->trustButton(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([] { return shownTrustDialog() == nullptr; }));
        ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); })) << "the answer gives the keyboard back";
        editor->textView()->setFocus();
        ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus() && QApplication::focusWidget() == editor->textView(); }));
        // The trusted workspace's warm-up and the servers' restart settle first.
        QTest::qWait(300);
        ASSERT_EQ(QApplication::focusWidget(), editor->textView());
    }
};

TEST_F(FormatOnSaveWindow, TrustedPrettierFormatsOnSaveAndFormatDocumentFormatsUnsaved)
{
    ASSERT_NO_FATAL_FAILURE(openTrustedEditor());
    postText("const a={b:1}");
    ASSERT_TRUE(runUntil([&] { return editorText() == u"const a={b:1}" && caret() == 13; })) << utf8FromUtf16(editorText());
    for (int i = 0; i < 3; ++i) post(Qt::Key_Left);
    ASSERT_TRUE(runUntil([&] { return caret() == 10; })) << "after the b: " << caret();
    post(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return projectFileText("a.js") == "const a = { b: 1 };\n"; }, std::chrono::seconds(60))) << projectFileText("a.js");
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(editorText(), u"const a = { b: 1 };\n");
    EXPECT_EQ(caret(), 13) << "still after the b";
    EXPECT_FALSE(pane->isDirty());
    FormatState *formatting = windowFormatting(*window->model());
    ASSERT_TRUE(formatting && formatting->worker());
    const pid_t node = formatting->worker()->processIdentifier();
    EXPECT_GT(node, 0) << "formatted in the warm node worker";

    // Alt+Shift+F: the document is formatted, the file left as saved.
    post(Qt::Key_End, Qt::ControlModifier);
    postText("let  c=[1,2]");
    ASSERT_TRUE(runUntil([&] { return editorText() == u"const a = { b: 1 };\nlet  c=[1,2]"; })) << utf8FromUtf16(editorText());
    post(Qt::Key_F, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return editorText() == u"const a = { b: 1 };\nlet c = [1, 2];\n"; }, std::chrono::seconds(60)))
        << utf8FromUtf16(editorText());
    EXPECT_TRUE(pane->isDirty());
    EXPECT_EQ(projectFileText("a.js"), "const a = { b: 1 };\n");
    EXPECT_NE(keyboard()->focusWidget(), nullptr);
    EXPECT_TRUE(keyboard()->hasFocus()) << "the keyboard stays in the editor";

    // Closing the window ends node.
    window->model()->tools().stopMCPServer();
    window->close();
    window = nullptr;
    ASSERT_TRUE(runUntil([&] { return ::kill(node, 0) != 0; }, std::chrono::seconds(10))) << "node outlived its window";
}

// A save that prettier cannot format (a syntax error) writes the text as
// typed and raises "Formatting failed"; its detail shows prettier's code
// frame in the monospaced font, so the caret line points at the column.
TEST_F(FormatOnSaveWindow, AFailedFormatsDetailShowsTheFormattersCodeFrameInTheMonospacedFont)
{
    ASSERT_NO_FATAL_FAILURE(openTrustedEditor());
    postText("const = 1");
    ASSERT_TRUE(runUntil([&] { return editorText() == u"const = 1"; })) << utf8FromUtf16(editorText());
    post(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return projectFileText("a.js") == "const = 1"; }, std::chrono::seconds(60))) << projectFileText("a.js");
    auto *pills = dynamic_cast<PaneCornerPills *>(column->cornerPills());
    EditorWarningPill *pill = nullptr;
    ASSERT_TRUE(runUntil([&] { return (pill = pills ? pills->warningPill() : nullptr) && pill->shown() && pill->isVisible(); },
                         std::chrono::seconds(60)));
    EXPECT_EQ(pill->labelForTesting()->text().toStdString(), "Formatting failed");
    QTest::mouseClick(pill, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return pill->isDetailShown(); }));
    QLabel *frame = nullptr;
    for (QLabel *label : pill->detailForTesting()->findChildren<QLabel *>())
        if (label->isVisible() && label->text().contains(QLatin1Char('\n')) && label->text().contains(QLatin1Char('^'))) frame = label;
    ASSERT_TRUE(frame) << "the detail holds prettier's code frame";
    const QFontMetrics drawn(frame->font());
    EXPECT_EQ(drawn.horizontalAdvance(QStringLiteral("iiii")), drawn.horizontalAdvance(QStringLiteral("mmmm")))
        << "every column as wide as the next, in " << QFontInfo(frame->font()).family().toStdString();
}

// Another program adds a formatter's configuration while the folder is open
// (a biome.json beside the prettier one): the next Format Document uses the
// tools the folder has now, not those it had when the file was first
// formatted. Biome indents with tabs, prettier with two spaces.
TEST_F(FormatOnSaveWindow, AFormatterConfiguredWhileTheFolderIsOpenFormatsTheNextRun)
{
    ASSERT_NO_FATAL_FAILURE(openTrustedEditor());
    postText("function f(){return 1}");
    post(Qt::Key_F, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return editorText() == u"function f() {\n  return 1;\n}\n"; }, std::chrono::seconds(60)))
        << "prettier first: " << utf8FromUtf16(editorText());

    std::ofstream(folder + "/project/biome.json") << "{}\n";
    ASSERT_TRUE(runUntil([&] { return window->model()->root() && window->model()->root()->child("biome.json"); },
                         std::chrono::seconds(30)))
        << "the window saw the new file";
    post(Qt::Key_End, Qt::ControlModifier);
    postText("function g(){return 2}");
    ASSERT_TRUE(runUntil([&] { return editorText() == u"function f() {\n  return 1;\n}\nfunction g(){return 2}"; }))
        << utf8FromUtf16(editorText());
    post(Qt::Key_F, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return editorText() == u"function f() {\n\treturn 1;\n}\nfunction g() {\n\treturn 2;\n}\n"; },
                         std::chrono::seconds(60)))
        << "biome now: " << utf8FromUtf16(editorText());
}

// Another program rewrites the folder's prettier configuration after the
// node worker has formatted by it: the next Format Document formats by the
// new one (no semicolons, single quotes), as after a save in the editor.
TEST_F(FormatOnSaveWindow, AConfigurationRewrittenByAnotherProgramFormatsTheNextRun)
{
    ASSERT_NO_FATAL_FAILURE(openTrustedEditor());
    postText("let a='x'");
    post(Qt::Key_F, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return editorText() == u"let a = \"x\";\n"; }, std::chrono::seconds(60)))
        << "prettier's defaults first: " << utf8FromUtf16(editorText());
    FormatState *formatting = windowFormatting(*window->model());
    ASSERT_TRUE(formatting && formatting->worker());
    const pid_t node = formatting->worker()->processIdentifier();
    ASSERT_GT(node, 0) << "formatted in the warm node worker";

    ASSERT_TRUE(writeFileAtomically(folder + "/project/.prettierrc", "{ \"semi\": false, \"singleQuote\": true }\n"));
    // The window learns of the write with the watcher's next batch.
    ASSERT_TRUE(runUntil([&] { return ::kill(node, 0) != 0; }, std::chrono::seconds(30))) << "node still runs with the old configuration";
    post(Qt::Key_End, Qt::ControlModifier);
    postText("let b=\"y\"");
    ASSERT_TRUE(runUntil([&] { return editorText() == u"let a = \"x\";\nlet b=\"y\""; })) << utf8FromUtf16(editorText());
    post(Qt::Key_F, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return editorText() == u"let a = 'x'\nlet b = 'y'\n"; }, std::chrono::seconds(60)))
        << "the new configuration: " << utf8FromUtf16(editorText());
}

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;
namespace fs = std::filesystem;

// A folder with code of its own that writes a marker file when it runs:
// prettier and eslint configurations that are modules, the project's own
// prettier, eslint and stylelint packages (loaded by the node worker), and
// its own prettier program; a stylelint configuration that is data. The
// login path holds the real prettier, eslint and stylelint. The parameter:
// the answer to the trust question is "Trust".
struct OwnCodeWindow : FormatKeysWindow, ::testing::WithParamInterface<bool> {
    std::string project, markers, loginPath;

    OwnCodeWindow() : FormatKeysWindow("own-code")
    {
        project = folder + "/project";
        markers = folder + "/markers";
        loginPath = folder + "/login-path";
        fs::create_directories(markers);
        fs::create_directories(loginPath);
        const fs::path modules = fs::path(testing::sourceDir()) / "node_modules";
        for (const char *tool : {"prettier", "eslint", "stylelint"}) {
            fs::create_symlink(modules / ".bin" / tool, loginPath + "/" + tool);
            write("node_modules/" + std::string(tool) + "/package.json",
                  "{\"name\": \"" + std::string(tool) + "\", \"main\": \"index.js\"}\n");
            write("node_modules/" + std::string(tool) + "/index.js",
                  marking(std::string(tool) + "-package") + "module.exports = require('" + (modules / tool).string() + "');\n");
        }
        write("node_modules/.bin/prettier", "#!/bin/sh\necho ran > '" + markers + "/prettier-program'\nexec '" +
                                                (modules / ".bin" / "prettier").string() + "' \"$@\"\n");
        fs::permissions(project + "/node_modules/.bin/prettier", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        write("prettier.config.cjs", marking("prettier-config") + "module.exports = { semi: false };\n");
        write("eslint.config.cjs", marking("eslint-config") + "module.exports = [{ rules: { 'no-debugger': 'error' } }];\n");
        write(".stylelintrc.json", "{\"rules\": {\"color-no-invalid-hex\": true}}\n");
    }
    void write(const std::string &name, const std::string &text) const
    {
        const fs::path path = fs::path(project) / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    std::string marking(const std::string &name) const
    {
        return "require('fs').writeFileSync('" + markers + "/" + name + "', 'ran');\n";
    }
    std::vector<std::string> ranCode() const
    {
        std::vector<std::string> ran;
        for (const auto &entry : fs::directory_iterator(markers)) ran.push_back(entry.path().filename().string());
        std::sort(ran.begin(), ran.end());
        return ran;
    }
    EditorWarningPill *warningPill() const
    {
        auto *pills = dynamic_cast<PaneCornerPills *>(column->cornerPills());
        return pills ? pills->warningPill() : nullptr;
    }
    ProblemsPillView *problemsPill() const
    {
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
            if (auto *pill = dynamic_cast<ProblemsPillView *>(button); pill && pill->isVisible()) return pill;
        return nullptr;
    }
    ProblemsListView *problemsList() const { return problemsPill() ? problemsPill()->list() : nullptr; }
    std::optional<DocumentDiagnostics> lint() const
    {
        const auto tab = pane->activeTab();
        return tab ? tab->diagnostics() : std::nullopt;
    }
};

TEST_P(OwnCodeWindow, SavesFormatsAndLintsRunTheFoldersCodeOnlyWhenTrusted)
{
    const bool trusted = GetParam();
    openEditorWindow("a.js", "");
    WorkspaceTrustDialog *dialog = nullptr;
    ASSERT_TRUE(runUntil([&] { return (dialog = shownTrustDialog()) != nullptr; })) << "no trust question";
    // The tools "installed for the user" are the login path's.
    windowFormatting(*window->model())->setToolPath(loginPath + ":/usr/bin:/bin");
    ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == dialog->windowHandle(); })) << "the question holds the keyboard";
    QTest::mouseClick(trusted ? dialog->trustButton() : dialog->declineButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([] { return shownTrustDialog() == nullptr; }));
    ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); })) << "the answer gives the keyboard back";
    editor->textView()->setFocus();
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor->textView(); }));
    // The answer's hand-back of the keyboard and the servers' restart
    // settle first.
    QTest::qWait(300);
    ASSERT_EQ(QApplication::focusWidget(), editor->textView());

    postText("const a={b:1}");
    ASSERT_TRUE(runUntil([&] { return editorText() == u"const a={b:1}"; })) << utf8FromUtf16(editorText());
    post(Qt::Key_S, Qt::ControlModifier);
    if (trusted) {
        ASSERT_TRUE(runUntil([&] { return projectFileText("a.js") == "const a = { b: 1 }\n"; }, std::chrono::seconds(60)))
            << projectFileText("a.js");
        ASSERT_TRUE(runUntil([&] { return ranCode().size() >= 2; }, std::chrono::seconds(60)));
        const auto ran = ranCode();
        EXPECT_NE(std::find(ran.begin(), ran.end(), "prettier-config"), ran.end()) << "trusted, its configuration runs";
        EXPECT_NE(std::find(ran.begin(), ran.end(), "eslint-config"), ran.end());
        return;
    }

    // Saved as typed; the pill says why nothing formatted it.
    ASSERT_TRUE(runUntil([&] { return projectFileText("a.js") == "const a={b:1}"; }, std::chrono::seconds(60))) << projectFileText("a.js");
    ASSERT_TRUE(savesLanded());
    const std::string why = "eslint would run eslint.config.cjs; prettier would run prettier.config.cjs, and this workspace is "
                            "not trusted to run its own code (workspace trust: \u201CDon't Trust\u201D)";
    ASSERT_TRUE(runUntil([&] { return warningPill() && warningPill()->shown() && warningPill()->isVisible(); }));
    EXPECT_EQ(warningPill()->labelForTesting()->text().toStdString(), "Not formatted");
    EXPECT_EQ(warningPill()->toolTip().toStdString(), "Not formatted: " + why);
    QTest::mouseClick(warningPill(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return warningPill()->isDetailShown(); }));
    const auto labels = warningPill()->detailForTesting()->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel *label) { return label->text().toStdString() == why; }))
        << "the detail explains it";
    warningPill()->toggleDetail();
    ASSERT_TRUE(runUntil([&] { return !warningPill()->isDetailShown(); }));

    // The lint after the save: eslint did not run, and the Problems panel
    // says why.
    ASSERT_TRUE(runUntil([&] { return lint() && lint()->outcome == DocumentDiagnostics::Outcome::Failed; }, std::chrono::seconds(60)));
    window->activateWindow();
    editor->textView()->setFocus();
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor->textView(); }));
    post(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return problemsList() && problemsList()->isVisible(); })) << "the panel opens";
    EXPECT_EQ(problemsList()->messageLabel()->text().toStdString(),
              "eslint would run eslint.config.cjs, and this workspace is not trusted to run its own code (workspace trust: "
              "\u201CDon't Trust\u201D)");
    const QLabel *message = problemsList()->messageLabel();
    EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "all its lines show, the trust's too";
    QTest::mouseClick(problemsPill(), Qt::LeftButton, {}, problemsPill()->rect().center());
    ASSERT_TRUE(runUntil([&] { return !window->model()->diagnostics()->panelOpen() && !problemsList(); })) << "the pill closes it";
    ASSERT_TRUE(runUntil([&] {
        return QGuiApplication::focusWindow() == window->windowHandle() && QApplication::focusWidget() == editor->textView();
    })) << "the closed list gives the keyboard back to the editor";

    // Format Document: nothing runs, nothing changes.
    post(Qt::Key_F, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return !windowFormatting(*window->model())->isRunning(); }));
    EXPECT_EQ(editorText(), u"const a={b:1}");

    // A stylelint configuration that is data applies: the login path's
    // stylelint reports with it, neither the project's package nor its
    // worker running.
    openInNewTab("b.css", pane, "a { color: #ggg; }\n");
    ASSERT_TRUE(runUntil([&] {
        editor = dynamic_cast<NativeEditorView *>(column->contentView());
        return editor && editor->textView() && editor->textView()->textStorage()->string() == u"a { color: #ggg; }\n";
    }));
    editor->textView()->setFocus();
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor->textView(); }));
    post(Qt::Key_End, Qt::ControlModifier);
    postText(" ");
    post(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return projectFileText("b.css") == "a { color: #ggg; }\n "; }, std::chrono::seconds(60))) << projectFileText("b.css");
    ASSERT_TRUE(runUntil([&] { return lint() && !lint()->results.empty(); }, std::chrono::seconds(60)))
        << (lint() ? lint()->failureMessage : "no lint");
    EXPECT_EQ(lint()->results.front().ruleId, "color-no-invalid-hex");

    EXPECT_EQ(ranCode(), std::vector<std::string>{}) << "none of the folder's code ran";
}

INSTANTIATE_TEST_SUITE_P(Answers, OwnCodeWindow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Trusted" : "NotTrusted"; });

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

// A formatter the project sets up (its table in pyproject.toml) but the
// machine lacks: Format Document says which tool is missing, in
// the pane's format pill, instead of doing nothing without a word.
struct MissingFormatterWindow : FormatKeysWindow {
    MissingFormatterWindow() : FormatKeysWindow("missing-formatter")
    {
        const std::string project = folder + "/project";
        std::filesystem::create_directories(project);
        std::ofstream(project + "/pyproject.toml") << "[tool.ruff]\nline-length = 100\n";
    }
    EditorWarningPill *warningPill() const
    {
        auto *pills = dynamic_cast<PaneCornerPills *>(column->cornerPills());
        return pills ? pills->warningPill() : nullptr;
    }
};

TEST_F(MissingFormatterWindow, FormatDocumentNamesTheMissingTool)
{
    openEditorWindow("a.py", "x = \"a\"\n");
    // No tool is installed where the search looks.
    const std::string empty = folder + "/no-tools";
    std::filesystem::create_directories(empty);
    windowFormatting(*window->model())->setToolPath(empty);
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor->textView(); })) << "the editor has the keyboard";
    post(Qt::Key_F, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return warningPill() && warningPill()->shown() && warningPill()->isVisible(); }))
        << "Format Document says why it did nothing";
    EXPECT_EQ(warningPill()->labelForTesting()->text().toStdString(), "Not formatted");
    EXPECT_EQ(warningPill()->toolTip().toStdString(), "Not formatted: ruff is set up for this project but is not installed");
    EXPECT_EQ(editorText(), u"x = \"a\"\n") << "the text is left as it was";
}

} // namespace
} // namespace tamb::shell
