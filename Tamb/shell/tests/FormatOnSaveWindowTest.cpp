// Format on save and Format Document in a real window, by keys: a folder
// that brings its own prettier asks for trust as it opens; once trusted,
// Ctrl+S writes the formatted text with the caret beside the same token,
// and Alt+Shift+F formats without writing.

#include "EditorWindowFixture.h"

#include "foundation/AtomicFile.h"
#include "language/view/WorkspaceTrustDialog.h"
#include "shell/Application.h"
#include "shell/WindowFormatting.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/selection/TextSelectionManager.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

#include <signal.h>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct FormatKeysFilter : QObject {
    ApplicationKeys keys;
    bool eventFilter(QObject *receiver, QEvent *event) override { return keys.handle(receiver, event); }
};

WorkspaceTrustDialog *shownTrustDialog()
{
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *dialog = dynamic_cast<WorkspaceTrustDialog *>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

struct FormatOnSaveWindow : EditorWindowFixture {
    FormatKeysFilter keyFilter;

    FormatOnSaveWindow() : EditorWindowFixture("format-on-save")
    {
        wireModel = true;
        delegate.installKeys(keyFilter.keys);
        qApp->installEventFilter(&keyFilter);
        const std::string project = folder + "/project";
        std::filesystem::create_directories(project);
        std::ofstream(project + "/.prettierrc") << "{}\n";
        std::filesystem::create_symlink(testing::sourceDir() + "/node_modules", project + "/node_modules");
    }
    ~FormatOnSaveWindow() override
    {
        qApp->removeEventFilter(&keyFilter);
        if (window) window->model()->stopMCPServer();
    }
    std::string fileText(const std::string &name) const
    {
        auto read = readFile(folder + "/project/" + name);
        return read ? *read : std::string("<unreadable>");
    }
    std::u16string editorText() const { return editor->textView()->textStorage()->string(); }
    int64_t caret() const { return int64_t(editor->textView()->selectionManager()->selectedRanges().front().location); }
    QWidget *keyboard() const { return QApplication::focusWidget(); }
    // A press and release of `key` for the widget with the keyboard, through
    // the event loop as the window system delivers them.
    void post(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {}) const
    {
        QWidget *target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
        QCoreApplication::processEvents();
    }
    void postText(const QString &text) const
    {
        for (const QChar c : text) post(Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c));
    }
};

TEST_F(FormatOnSaveWindow, TrustedPrettierFormatsOnSaveAndFormatDocumentFormatsUnsaved)
{
    openEditorWindow("a.js", "");
    // The folder's own prettier is project code: the window asks first.
    WorkspaceTrustDialog *dialog = nullptr;
    ASSERT_TRUE(runUntil([&] { return (dialog = shownTrustDialog()) != nullptr; })) << "no trust question";
    QTest::mouseClick(dialog->trustButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([] { return shownTrustDialog() == nullptr; }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    editor->textView()->setFocus();
    ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus() && QApplication::focusWidget() == editor->textView(); }));

    // The trusted workspace's warm-up and the servers' restart settle first.
    QTest::qWait(300);
    ASSERT_EQ(QApplication::focusWidget(), editor->textView());
    postText("const a={b:1}");
    ASSERT_TRUE(runUntil([&] { return editorText() == u"const a={b:1}" && caret() == 13; })) << utf8FromUtf16(editorText());
    for (int i = 0; i < 3; ++i) post(Qt::Key_Left);
    ASSERT_TRUE(runUntil([&] { return caret() == 10; })) << "after the b: " << caret();
    post(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return fileText("a.js") == "const a = { b: 1 };\n"; }, std::chrono::seconds(60))) << fileText("a.js");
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
    EXPECT_EQ(fileText("a.js"), "const a = { b: 1 };\n");
    EXPECT_NE(keyboard()->focusWidget(), nullptr);
    EXPECT_TRUE(keyboard()->hasFocus()) << "the keyboard stays in the editor";

    // Closing the window ends node.
    window->model()->stopMCPServer();
    window->close();
    window = nullptr;
    ASSERT_TRUE(runUntil([&] { return ::kill(node, 0) != 0; }, std::chrono::seconds(10))) << "node outlived its window";
}

} // namespace
} // namespace tamb::shell
