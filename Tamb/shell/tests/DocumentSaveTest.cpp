// Saving and closing documents in a real window, driven by keys: a key and
// the shortcut that follows it arrive in one event batch, as they do from a
// fast typist, before the editor has handed its edit to the document.

#include "EditorWindowFixture.h"

#include "editor/host/EditorHighlightView.h"
#include "editor/host/EditorHighlighting.h"
#include "syntax/TreeSitterHighlighter.h"
#include "editor/host/PaneTextWriter.h"
#include "foundation/AtomicFile.h"
#include "foundation/Dispatch.h"
#include "ApplicationKeysFilter.h"
#include "shell/Application.h"
#include "shell/FilePanels.h"
#include "shell/MenuBarView.h"
#include "shell/WindowLanguageServers.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "language/LSPState.h"
#include "language/diagnostics/DiagnosticsState.h"
#include "workspace-tools/FileNode.h"
#include "workspace/AppModel.h"
#include "workspace/DocumentFiles.h"

#include "WordloomTextView/selection/TextSelectionManager.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtCore/QPointer>

#include <cmath>
#include <future>
#include <thread>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// A large file of 20,000 numbered lines, each ending in `ending`; every
// `accentEvery`th line (none when 0) ends in an accented word too.
std::string largeFile(const std::string &ending, int accentEvery)
{
    std::string file;
    for (int i = 0; i < 20000; ++i)
        file += "line " + std::to_string(i) + (accentEvery > 0 && i % accentEvery == 0 ? " \xC3\xA9" : "") + ending;
    return file;
}

struct DocumentSaveFixture : EditorWindowFixture {
    ApplicationKeysFilter keyFilter{delegate};

    DocumentSaveFixture() : EditorWindowFixture("documentSave") {}

    std::u16string editorText() const { return editor->textView()->textStorage()->string(); }
    // Writes `text` to `path` as another program would, each time with a
    // later modification time, so the next check of the disk reads it.
    void writeByAnotherProgram(const std::string &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        const auto when = std::filesystem::last_write_time(path) + std::chrono::seconds(10 * ++m_diskStamp);
        std::filesystem::last_write_time(path, when);
    }
    int m_diskStamp = 0;
    // Window › Open in Other Pane: the copy of the active pane's document,
    // shown in `other`; none unless `other` is a pane of its own.
    std::shared_ptr<EditorTab> mirrorInOtherPane(std::shared_ptr<EditorPane> &other) const
    {
        const std::shared_ptr<EditorTab> mirror = window->model()->documents().mirrorDocument();
        if (mirror) other = window->model()->panesAndTabs().paneContaining(*mirror);
        return other && other != pane ? mirror : nullptr;
    }
    void caretToEnd() const
    {
        const auto end = wordloom::TextOffset(editor->textView()->textStorage()->length());
        editor->textView()->selectionManager()->setSelectedRange({end, 0});
    }

    void postText(const QString &text) const
    {
        for (const QChar c : text) postKey(Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c));
    }
};

// Holds the queue the saves write on until released (or the end of the
// test): a save started meanwhile waits behind it, off the main thread.
struct HeldSaveQueue {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> holder;
    std::thread::id holdingThread;
    bool open = false;
    HeldSaveQueue()
    {
        documentSaveQueue().async([this, released = released] {
            holder.set_value(std::this_thread::get_id());
            released.wait();
        });
        holdingThread = holder.get_future().get();
    }
    ~HeldSaveQueue() { letGo(); }
    void letGo()
    {
        if (!std::exchange(open, true)) release.set_value();
    }
};

// Ctrl+S writes on the save queue: while it waits there the window goes
// on taking keys, a check of the disk after the write landed (before its
// completion came back) sees no change by another program, and the keys
// typed meanwhile stay unsaved edits; the file holds the text of the save.
TEST_F(DocumentSaveFixture, ASaveWritesOffTheMainThreadAndKeysTypedMeanwhileStayUnsaved)
{
    openEditorWindow("a.txt", "one\n");
    const std::shared_ptr<AppModel> &model = window->model();
    caretToEnd();
    HeldSaveQueue held;
    EXPECT_NE(held.holdingThread, std::this_thread::get_id()) << "the save queue runs on the main thread";
    postText("x");
    postKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return model->documents().hasSavesInFlight(); })) << "Ctrl+S started no save";
    postText("y");
    ASSERT_TRUE(runUntil([&] { return editorText() == u"one\nxy"; })) << "the window stopped taking keys during the save";
    EXPECT_EQ(projectFileText("a.txt"), "one\n") << "the write ran on the main thread";
    const uint64_t loads = pane->loadToken();

    // The write lands; its completion has not come back to the main thread
    // yet when the window is activated and the watcher reports the file.
    held.letGo();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (projectFileText("a.txt") != "one\nx" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(projectFileText("a.txt"), "one\nx");
    ASSERT_TRUE(model->documents().hasSavesInFlight());
    model->documents().checkDocumentsOnDisk();
    model->documents().checkActiveDocumentOnDisk(pane);
    ASSERT_TRUE(savesLanded());
    model->documents().checkDocumentsOnDisk();
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();

    EXPECT_EQ(projectFileText("a.txt"), "one\nx") << "the file holds the text at Save time";
    EXPECT_EQ(pane->savedText(), "one\nx");
    EXPECT_TRUE(pane->isDirty()) << "the key typed during the save was taken for saved";
    EXPECT_EQ(editorText(), u"one\nxy");
    EXPECT_EQ(pane->loadToken(), loads) << "the document was reloaded over the user's text";
    EXPECT_FALSE(pane->externalConflict());
    EXPECT_FALSE(model->prompts().saveConflict);
    EXPECT_EQ(pane->lastModDate(), fileModificationDate(project() + "/a.txt"));

    // The next save writes the rest.
    postKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return !pane->isDirty() && projectFileText("a.txt") == "one\nxy"; })) << projectFileText("a.txt");
    EXPECT_FALSE(model->prompts().saveConflict);
}

// Ctrl+S in a large file whose editor holds the text: the main thread never
// has the text written out for the save (no tool formats the file, so
// nothing reads it there); the save queue writes it from a snapshot of the
// editor's storage, byte for byte.
TEST_F(DocumentSaveFixture, SavingALargeFileLeavesItsTextToTheSaveQueue)
{
    const std::string file = largeFile("\n", 1);
    openEditorWindow("large.txt", file);
    editor->textView()->selectionManager()->setSelectedRange({6, 0});
    postText("k");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(pane->isTextUnwritten());
    const std::size_t writeOuts = pane->textWriteOuts();
    postKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return window->model()->documents().hasSavesInFlight(); }));
    ASSERT_TRUE(savesLanded());
    EXPECT_FALSE(pane->isDirty());
    EXPECT_EQ(pane->textWriteOuts(), writeOuts) << "the main thread had the text written out for the save";
    std::string edited = file;
    edited.insert(6, "k");
    EXPECT_TRUE(projectFileText("large.txt") == edited);
}

// Quitting with a save waiting on its queue: the quit path writes it (or
// waits for it) before it returns, and the window records it as saved.
TEST_F(DocumentSaveFixture, QuitWithASaveInFlightLeavesTheSavedTextInTheFile)
{
    openEditorWindow("a.txt", "one\n");
    caretToEnd();
    HeldSaveQueue held;
    postText("x");
    postKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return window->model()->documents().hasSavesInFlight(); }));
    ASSERT_EQ(projectFileText("a.txt"), "one\n");
    delegate.terminationWork(AppDelegate::normalHoldSeconds);
    EXPECT_EQ(projectFileText("a.txt"), "one\nx") << "the quit left before the save was written";
    EXPECT_FALSE(window->model()->documents().hasSavesInFlight());
    EXPECT_FALSE(pane->isDirty());
}

// The close prompt's Save closes the tab once its write succeeded, never
// before; a write that fails (the file's folder is gone) keeps the tab, its
// text and its edits, with the warning, and ends the close: the next save
// that succeeds does not close the tab unasked.
TEST_F(DocumentSaveFixture, TheClosePromptsSaveClosesTheTabOnlyOnceItsWriteSucceeded)
{
    openEditorWindow("a.txt", "one\n");
    const std::shared_ptr<AppModel> &model = window->model();
    for (const bool folderGone : {false, true}) {
        SCOPED_TRACE(folderGone ? "folder gone" : "writable");
        const std::string name = folderGone ? "gone.txt" : "kept.txt";
        std::filesystem::create_directories(project() + "/sub");
        std::ofstream(project() + "/sub/" + name) << "two\n";
        AppModel::OpenRequest request;
        request.newTab = true;
        request.focusEditor = true;
        model->openFile(project() + "/sub/" + name, request);
        // Closing the last tab's neighbour may have put a new editor up.
        ASSERT_TRUE(runUntil([&] {
            editor = dynamic_cast<NativeEditorView *>(column->contentView());
            return editor && editor->textView() && editorText() == u"two\n";
        }));
        window->activateWindow();
        editor->textView()->setFocus();
        ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus(); }));
        const std::shared_ptr<EditorTab> tab = pane->activeTab();
        caretToEnd();
        postText("x");
        postKey(Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return shownAlert() != nullptr; })) << "no close prompt";
        QAbstractButton *save = alertButton(QStringLiteral("Save"));
        ASSERT_TRUE(save);
        if (folderGone) std::filesystem::remove_all(project() + "/sub");
        {
            HeldSaveQueue held;
            save->click();
            ASSERT_TRUE(runUntil([&] { return model->documents().hasSavesInFlight(); })) << "Save started no write";
            for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
            EXPECT_TRUE(model->panesAndTabs().paneContaining(*tab)) << "the tab closed before its write was done";
            EXPECT_FALSE(model->warning()) << "the write ran on the main thread";
        }
        ASSERT_TRUE(savesLanded());
        if (folderGone) {
            ASSERT_TRUE(runUntil([&] { return model->warning().has_value(); }));
            EXPECT_EQ(model->warning()->label, "Couldn\u2019t save " + name);
            for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
            EXPECT_TRUE(model->panesAndTabs().paneContaining(*tab)) << "a failed write closed the tab";
            EXPECT_EQ(pane->activeTab(), tab);
            EXPECT_TRUE(pane->isDirty());
            EXPECT_EQ(editorText(), u"two\nx");
            // The close gave up with its write: a later save that succeeds
            // (the folder is back) leaves the tab where it is.
            std::filesystem::create_directories(project() + "/sub");
            postKey(Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(runUntil([&] { return projectFileText("sub/" + name) == "two\nx"; })) << "the save after the folder came back wrote nothing";
            ASSERT_TRUE(savesLanded());
            for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
            EXPECT_TRUE(model->panesAndTabs().paneContaining(*tab)) << "a later save closed the tab whose close had failed";
            EXPECT_EQ(pane->activeTab(), tab);
        } else {
            EXPECT_TRUE(runUntil([&] { return !model->panesAndTabs().paneContaining(*tab); })) << "the saved tab stays open";
            EXPECT_EQ(projectFileText("sub/" + name), "two\nx");
            EXPECT_FALSE(model->warning());
        }
    }
}

// Save All over edited tabs, one of them put away in the background with
// its text held as the editor had it: every file is written on the save
// queue, and every tab is clean afterwards.
TEST_F(DocumentSaveFixture, SaveAllWritesEveryEditedTabOnTheSaveQueue)
{
    openEditorWindow("a.txt", "one\n");
    const std::shared_ptr<AppModel> &model = window->model();
    std::ofstream(project() + "/b.txt") << "bee\n";
    std::ofstream(project() + "/c.txt") << "sea\n";
    const std::shared_ptr<EditorTab> a = pane->activeTab();
    caretToEnd();
    postText("1");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
    const auto openInNewTab = [&](const std::string &name, const std::u16string &shown) {
        AppModel::OpenRequest request;
        request.newTab = true;
        request.focusEditor = true;
        model->openFile(project() + "/" + name, request);
        ASSERT_TRUE(runUntil([&] { return editorText() == shown && editor->textView()->hasFocus(); }));
    };
    openInNewTab("b.txt", u"bee\n");
    const std::shared_ptr<EditorTab> b = pane->activeTab();
    caretToEnd();
    postText("2");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
    openInNewTab("c.txt", u"sea\n");
    caretToEnd();
    postText("3");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
    ASSERT_TRUE(a->text.isHeld()) << "the background tab's text is not held as the editor had it";
    {
        HeldSaveQueue held;
        postKey(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(runUntil([&] { return model->documents().hasSavesInFlight(); }));
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
        EXPECT_EQ(projectFileText("a.txt"), "one\n") << "written on the main thread";
        EXPECT_EQ(projectFileText("b.txt"), "bee\n") << "written on the main thread";
        EXPECT_EQ(projectFileText("c.txt"), "sea\n") << "written on the main thread";
    }
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(projectFileText("a.txt"), "one\n1");
    EXPECT_EQ(projectFileText("b.txt"), "bee\n2");
    EXPECT_EQ(projectFileText("c.txt"), "sea\n3");
    EXPECT_FALSE(a->isDirty());
    EXPECT_FALSE(b->isDirty());
    EXPECT_FALSE(pane->isDirty());
    EXPECT_FALSE(model->prompts().saveConflict);
}

// A file whose text holds bidirectional controls (an override that would
// make "rlo\u202Etxt.exe" read "rloexe.txt", an isolate, an embedding):
// the editor draws each as a dotted square and the rest of the line as it
// stands, exactly as the same line with the squares typed in; edited and
// saved, the file keeps the controls' bytes.
TEST_F(DocumentSaveFixture, BidirectionalControlsShowAsPicturesAndStayInTheFile)
{
    const std::string controls = "rlo\u202Etxt.exe, \u2067isolated \u05D0\u2069 and \u202Bembedded\u202C x\n";
    const std::string pictures = "rlo\u2B1Atxt.exe, \u2B1Aisolated \u05D0\u2B1A and \u2B1Aembedded\u2B1A x\n";
    openEditorWindow("names.txt", controls + "end\n");
    // The first line as drawn once the drawing has settled (an opened
    // document fades in, and a loaded machine draws its frames late), with
    // the caret at the end, two lines below.
    const auto firstLine = [&] {
        wordloom::TextView *view = editor->textView();
        caretToEnd();
        const auto grab = [&] {
            const QRectF caret = view->firstRect(wordloom::TextRange(0, 0), nullptr);
            const QPoint top = view->viewport()->mapFromGlobal(caret.topLeft().toPoint());
            return view->viewport()->grab(QRect(0, top.y(), view->viewport()->width(), int(std::ceil(caret.height())))).toImage();
        };
        QImage drawn = grab();
        runUntil([&] {
            QTest::qWait(100);
            QImage again = grab();
            const bool settled = again == drawn;
            drawn = std::move(again);
            return settled;
        });
        return drawn;
    };
    const QImage shown = firstLine();
    postText("x");
    postKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return projectFileText("names.txt") == controls + "end\nx"; })) << projectFileText("names.txt");
    ASSERT_TRUE(savesLanded());

    std::ofstream(project() + "/pictures.txt") << pictures + "end\n";
    window->model()->openFile(project() + "/pictures.txt");
    ASSERT_TRUE(runUntil([&] {
        editor = dynamic_cast<NativeEditorView *>(column->contentView());
        return editor && editor->textView() && editor->textView()->textStorage()->string() == utf16FromUtf8(pictures + "end\n");
    }));
    const QImage expected = firstLine();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), expected.size());
    EXPECT_TRUE(shown == expected) << "the line with controls draws as the line with their pictures";
}

TEST_F(DocumentSaveFixture, ControlSRightAfterAKeySavesTheKey)
{
    openEditorWindow("a.txt", "one\n");
    caretToEnd();
    postText("x");
    postKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return projectFileText("a.txt") == "one\nx"; })) << projectFileText("a.txt");
    ASSERT_TRUE(savesLanded());
    EXPECT_FALSE(pane->isDirty());
    EXPECT_EQ(editorText(), u"one\nx");
}

TEST_F(DocumentSaveFixture, ControlWRightAfterAKeyAsksBeforeClosing)
{
    openEditorWindow("a.txt", "one\n");
    caretToEnd();
    postText("x");
    postKey(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return window->model()->prompts().close != nullptr; }));
    EXPECT_EQ(pane->tabs().size(), 1u) << "the edited tab stays open until the user answers";
    EXPECT_EQ(pane->text(), "one\nx");
    EXPECT_EQ(projectFileText("a.txt"), "one\n");
    window->model()->documents().cancelClosePrompt();
}

// Ctrl+S then Ctrl+W before the write came back: the close waits for the
// save instead of asking about the edits being written, and closes the tab
// once it landed; a key typed between the two still gets the question, and
// its tab stays with the key until the user answers.
TEST_F(DocumentSaveFixture, ControlWWhileTheSaveIsOnItsWayClosesOnceItLandsAndAsksOnlyForKeysTypedSince)
{
    openEditorWindow("a.txt", "one\n");
    const std::shared_ptr<AppModel> &model = window->model();
    for (const bool typedSince : {false, true}) {
        SCOPED_TRACE(typedSince ? "a key typed after Ctrl+S" : "nothing typed after Ctrl+S");
        const std::string name = typedSince ? "typed.txt" : "saved.txt";
        std::ofstream(project() + "/" + name) << "two\n";
        AppModel::OpenRequest request;
        request.newTab = true;
        request.focusEditor = true;
        model->openFile(project() + "/" + name, request);
        ASSERT_TRUE(runUntil([&] {
            editor = dynamic_cast<NativeEditorView *>(column->contentView());
            return editor && editor->textView() && editorText() == u"two\n" && editor->textView()->hasFocus();
        }));
        const std::shared_ptr<EditorTab> tab = pane->activeTab();
        caretToEnd();
        {
            HeldSaveQueue held;
            postText("x");
            postKey(Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(runUntil([&] { return model->documents().hasSavesInFlight(); })) << "Ctrl+S started no save";
            if (typedSince) postText("y");
            postKey(Qt::Key_W, Qt::ControlModifier);
            for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
            EXPECT_FALSE(model->prompts().close) << "the close asked about edits on their way to the disk";
            EXPECT_FALSE(shownAlert()) << "an alert showed while the save was on its way";
            EXPECT_TRUE(model->panesAndTabs().paneContaining(*tab)) << "the tab closed before its write was done";
        }
        ASSERT_TRUE(savesLanded());
        EXPECT_EQ(projectFileText(name), "two\nx");
        if (typedSince) {
            ASSERT_TRUE(runUntil([&] { return shownAlert() != nullptr; })) << "no question about the key typed after the save";
            EXPECT_TRUE(model->panesAndTabs().paneContaining(*tab));
            EXPECT_EQ(pane->activeTab(), tab);
            EXPECT_EQ(editorText(), u"two\nxy");
            EXPECT_TRUE(pane->isDirty());
            QAbstractButton *cancel = alertButton(QStringLiteral("Cancel"));
            ASSERT_TRUE(cancel);
            cancel->click();
            ASSERT_TRUE(runUntil([&] { return !shownAlert(); }));
            for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
            EXPECT_TRUE(model->panesAndTabs().paneContaining(*tab)) << "Cancel closed the tab";
            // The close ended with the answer: the next save leaves the tab.
            postKey(Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(runUntil([&] { return projectFileText(name) == "two\nxy"; }));
            ASSERT_TRUE(savesLanded());
            for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
            EXPECT_TRUE(model->panesAndTabs().paneContaining(*tab)) << "a save after Cancel closed the tab";
        } else {
            EXPECT_TRUE(runUntil([&] { return !model->panesAndTabs().paneContaining(*tab); })) << "the saved tab stays open";
            for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
            EXPECT_FALSE(shownAlert()) << "a question came after the save closed the tab";
        }
    }
}

// Ctrl+W on a tab whose editor holds the keyboard: the tab shown next
// takes it, whether the tab closed at once or once the close prompt was
// answered, and the next key typed lands in it; after the last tab the
// file tree takes it.
TEST_F(DocumentSaveFixture, TheTabShownAfterAClosedOneTakesTheKeyboard)
{
    openEditorWindow("a.txt", "one\n");
    const std::shared_ptr<AppModel> &model = window->model();
    std::u16string shown = u"one\n";
    for (const char *answer : {"", "Save", "Don\u2019t Save"}) {
        const std::string closing = std::string(*answer ? "edited" : "clean") + std::to_string(std::strlen(answer)) + ".txt";
        SCOPED_TRACE(closing + " " + answer);
        const std::shared_ptr<EditorTab> next = pane->activeTab();
        const std::shared_ptr<EditorTab> tab = openInNewTab(closing, pane, std::string("two\n"));
        ASSERT_TRUE(tab);
        model->selectTab(pane, tab);
        ASSERT_TRUE(runUntil([&] {
            editor = dynamic_cast<NativeEditorView *>(column->contentView());
            return editor && editor->textView() && editorText() == u"two\n";
        }));
        editor->textView()->setFocus();
        ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus(); }));
        if (*answer) {
            caretToEnd();
            postText("x");
        }
        postKey(Qt::Key_W, Qt::ControlModifier);
        if (*answer) {
            ASSERT_TRUE(runUntil([&] { return alertButton(QString::fromUtf8(answer)) != nullptr; })) << "no close prompt";
            alertButton(QString::fromUtf8(answer))->click();
        }
        ASSERT_TRUE(runUntil([&] { return !model->panesAndTabs().paneContaining(*tab) && pane->activeTab() == next; })) << "the tab stays open";
        ASSERT_TRUE(savesLanded());
        EXPECT_EQ(projectFileText(closing), std::string(answer) == "Save" ? "two\nx" : "two\n");
        ASSERT_TRUE(runUntil([&] {
            editor = dynamic_cast<NativeEditorView *>(column->contentView());
            return editor && editor->textView() && editorText() == shown;
        }));
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() != nullptr; })) << "nothing holds the keyboard";
        EXPECT_EQ(QApplication::focusWidget(), editor->textView());
        caretToEnd();
        postText("k");
        shown += u"k";
        EXPECT_TRUE(runUntil([&] { return editorText() == shown; })) << "the key reached no editor";
    }
    // The last tab closed: the keyboard goes to the sidebar's list.
    postKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return !pane->isDirty(); }));
    ASSERT_TRUE(savesLanded());
    postKey(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return !pane->activeTab(); })) << "the last tab stays open";
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "fileOutline"; }))
        << "the file tree has no keyboard";
}

TEST_F(DocumentSaveFixture, SavingUnderEditorConfigKeepsTheLastKey)
{
    // The save rules rewrite the text before it is written: they must work
    // on what the editor shows, not on the text of a turn ago. Each key
    // comes in the same event batch as its Ctrl+S, to a document with
    // nothing unsaved: only the editor's hand-over at the save makes it an
    // edit to save at all.
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/.editorconfig") << "root = true\n[*]\ntrim_trailing_whitespace = true\n";
    openEditorWindow("a.txt", "one  \n");
    for (const char *key : {"a", "b"}) {
        SCOPED_TRACE(key);
        ASSERT_FALSE(pane->isDirty());
        caretToEnd();
        postText(key);
        postKey(Qt::Key_S, Qt::ControlModifier);
        const std::string expected = std::string("one\n") + (std::string(key) == "a" ? "a" : "ab");
        EXPECT_TRUE(runUntil([&] { return projectFileText("a.txt") == expected; })) << projectFileText("a.txt");
        ASSERT_TRUE(savesLanded());
        EXPECT_EQ(editorText(), QString::fromStdString(expected).toStdU16String());
        EXPECT_FALSE(pane->isDirty());
    }
}

TEST_F(DocumentSaveFixture, RulesThatRewriteTheTextComeBackWithoutTheEditorsTextWrittenOut)
{
    // The rules rewrite the text on the save queue, and there too is worked
    // out how the rewrite moved it: the pane takes the written bytes and
    // the carets follow, without the text the editor holds being written
    // out here for it.
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/.editorconfig") << "root = true\n[*]\ntrim_trailing_whitespace = true\ninsert_final_newline = true\n";
    openEditorWindow("a.txt", "one  \ntwo\n");
    caretToEnd();
    postText("x  ");
    ASSERT_TRUE(runUntil([&] { return editorText() == u"one  \ntwo\nx  "; }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(pane->isTextUnwritten());
    const std::size_t writeOuts = pane->textWriteOuts();
    postKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return projectFileText("a.txt") == "one\ntwo\nx\n"; })) << projectFileText("a.txt");
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(editorText(), u"one\ntwo\nx\n");
    EXPECT_EQ(editor->textView()->selectionManager()->selectedRanges().front(), wordloom::TextRange(10, 0));
    EXPECT_EQ(pane->textWriteOuts(), writeOuts);
    EXPECT_FALSE(pane->isDirty());
    EXPECT_EQ(pane->text(), "one\ntwo\nx\n");
}

TEST_F(DocumentSaveFixture, SaveAllRightAfterAKeySavesTheKey)
{
    openEditorWindow("a.txt", "one\n");
    caretToEnd();
    postText("z");
    postKey(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(runUntil([&] { return projectFileText("a.txt") == "one\nz"; })) << projectFileText("a.txt");
}

TEST_F(DocumentSaveFixture, AByteOrderMarkStaysThroughEditsUndoAndSave)
{
    const std::string marked = "\xEF\xBB\xBFone\n";
    openEditorWindow("bom.txt", marked);
    EXPECT_EQ(editorText(), u"\uFEFFone\n") << "the editor holds the file's characters, the mark among them";
    caretToEnd();
    postText("x");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
    postKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return !pane->isDirty(); })) << "undone back to the file's own bytes";
    postText("y");
    postKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return projectFileText("bom.txt") == marked + "y"; })) << projectFileText("bom.txt");
    ASSERT_TRUE(savesLanded());

    // At the very start the caret stands after the mark: what is typed
    // there goes after it, and a delete key there leaves it.
    editor->textView()->selectionManager()->setSelectedRange({0, 0});
    EXPECT_EQ(editor->textView()->selectionManager()->selectedRanges().front(), wordloom::TextRange(1, 0));
    postText("a");
    postKey(Qt::Key_Backspace);
    postKey(Qt::Key_Backspace);
    postText("b");
    postKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return projectFileText("bom.txt") == "\xEF\xBB\xBF" "bone\ny"; })) << projectFileText("bom.txt");
    editor->textView()->selectionManager()->setSelectedRange({0, 3});
    EXPECT_EQ(editor->textView()->selectionManager()->selectedRanges().front(), wordloom::TextRange(1, 2));
}

// Keys near the top of a large file, in the window: no reader in the
// window (tab bar, titles, the edit pass's services) needs the pane's bytes
// after a key, so the pane holds the keys without moving the text after
// them; the save then writes exactly the file's bytes with the keys, its
// CRLF line endings kept.
TEST_F(DocumentSaveFixture, KeysNearTheTopOfALargeFileAreHeldThenSavedByteExact)
{
    const std::string file = largeFile("\r\n", 1);
    openEditorWindow("large.txt", file);
    editor->textView()->selectionManager()->setSelectedRange({6, 0});
    const std::size_t writeOuts = pane->textWriteOuts();
    for (int key = 0; key < 5; ++key) {
        postText("k");
        ASSERT_TRUE(runUntil([&] { return editorText().substr(6, std::size_t(key) + 1) == std::u16string(std::size_t(key) + 1, u'k'); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(pane->isDirty());
        EXPECT_TRUE(pane->isTextBehind()) << "key " << key << ": something read the whole text after the key";
        EXPECT_EQ(pane->textWriteOuts(), writeOuts) << "key " << key << ": something had the text written out after the key";
        EXPECT_EQ(pane->heldTextBytes(), 0u) << "key " << key << ": the editor's storage is the one copy of the text";
    }
    postKey(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return editorText().find(u"kkkkk\r\n") == 6; })) << "Return in a CRLF file ends the line with CRLF";
    postKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return !pane->isDirty(); }));
    const std::string saved = projectFileText("large.txt");
    EXPECT_EQ(saved, utf8FromUtf16(editorText())) << "the editor's text, byte for byte";
    const std::string rest = file.substr(file.find("\r\n") + 2);
    ASSERT_GT(saved.size(), rest.size());
    EXPECT_EQ(saved.substr(0, 13), "line 0kkkkk\r\n");
    EXPECT_EQ(saved.substr(saved.size() - rest.size()), rest) << "the lines below the keys as they were";
    EXPECT_EQ(pane->text(), saved);
}

// Split Editor on a large edited file: the new pane's editor is made before
// the document reaches it and takes the document as new, not as its file
// read again, so nothing lints it or has its text written out for that.
TEST_F(DocumentSaveFixture, ALargeEditedFileSplitBesideItIsNeitherLintedNorWrittenOut)
{
    ApplicationKeysFilter keys{delegate};
    const std::string file = largeFile("\n", 1);
    openEditorWindow("large.txt", file);
    const std::shared_ptr<AppModel> &model = window->model();
    editor->textView()->setFocus();
    ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus(); }));
    editor->textView()->selectionManager()->setSelectedRange({6, 0});
    postText("k");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(pane->isTextUnwritten()) << "the key left the text to the editor";
    const std::size_t writeOuts = pane->textWriteOuts();
    ASSERT_TRUE(model->diagnostics());
    const int64_t lints = model->diagnostics()->generation();
    const QKeySequence split = window->menuBarView()->actionFor("toggleSplitEditor")->shortcut();
    ASSERT_FALSE(split.isEmpty());
    QTest::keyClick(QApplication::focusWidget(), split[0].key(), split[0].keyboardModifiers());
    ASSERT_TRUE(runUntil([&] { return model->panes().size() == 2; })) << "the key splits the editor";
    const std::shared_ptr<EditorPane> beside = model->panes()[1] == pane ? model->panes()[0] : model->panes()[1];
    const auto besideEditor = [&]() -> NativeEditorView * {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *col = content ? content->detail()->column(beside->id) : nullptr;
        auto *shown = col ? dynamic_cast<NativeEditorView *>(col->contentView()) : nullptr;
        return shown && shown->textView() ? shown : nullptr;
    };
    std::u16string edited = utf16FromUtf8(file);
    edited.insert(6, u"k");
    ASSERT_TRUE(runUntil([&] { return besideEditor() && besideEditor()->textView()->textStorage()->string() == edited; }))
        << "the pane beside shows the edited text";
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(pane->textWriteOuts(), writeOuts) << "the split had the first pane's text written out";
    EXPECT_EQ(model->diagnostics()->generation(), lints) << "the split linted the document as a file read again";
    EXPECT_EQ(beside->textWriteOuts(), 0u) << "the pane beside had its text written out as a file read again";
}

// A key and its undo in a large file, in the window: the document is clean
// again, found without writing the text out of the editor, and the pane
// keeps no bytes of the text meanwhile.
TEST_F(DocumentSaveFixture, AKeyAndItsUndoInALargeFileAreCleanWithoutACopyOfTheText)
{
    const std::string file = largeFile("\n", 1);
    openEditorWindow("large.txt", file);
    editor->textView()->selectionManager()->setSelectedRange({200000, 0});
    const std::size_t writeOuts = pane->textWriteOuts();
    postText("q");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
    EXPECT_EQ(pane->heldTextBytes(), 0u);
    postKey(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return !pane->isDirty(); })) << "undone back to the file's bytes";
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->isTextUnwritten());
    EXPECT_EQ(pane->textWriteOuts(), writeOuts) << "the key, its undo, the tab bar or the dirty check had the text written out";
    pane->saveActiveTabState(true);
    EXPECT_EQ(pane->textWriteOuts(), writeOuts) << "persisting the clean file wrote its text out";
    EXPECT_EQ(pane->heldTextBytes(), 0u);
    EXPECT_EQ(pane->text().size(), file.size());
    EXPECT_TRUE(pane->text() == file);
    EXPECT_EQ(pane->heldTextBytes(), 0u) << "undone back to the saved bytes, the text is them";

    // A reader's text is the pane's only until the turn is over.
    postText("r");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
    std::string edited = file;
    edited.insert(utf8OffsetOfUtf16(file, 200000).value(), "r");
    EXPECT_TRUE(pane->text() == edited);
    EXPECT_GT(pane->heldTextBytes(), 0u);
    EXPECT_TRUE(runUntil([&] { return pane->heldTextBytes() == 0; })) << "the text written out for a reader stays after the turn";
    EXPECT_TRUE(pane->isDirty());
    EXPECT_TRUE(pane->text() == edited);
}

// A save in the window leaves the file held once: the editor's storage
// reads its ASCII from the bytes just written, which are the saved text,
// and the bytes the file was opened from are let go. The file on disk is
// the editor's text byte for byte (mark, CRLF, non-ASCII), and the next key
// and save work from the adopted bytes.
TEST_F(DocumentSaveFixture, AfterASaveTheEditorReadsTheSavedBytesAndTheOpenedOnesGo)
{
    const std::string file = "\xEF\xBB\xBF" + largeFile("\r\n", 1000);
    openEditorWindow("large.txt", file);
    const std::weak_ptr<const std::string> opened = pane->sharedText();
    ASSERT_FALSE(opened.expired());
    const wordloom::TextStorage &storage = *editor->textView()->textStorage();
    // Whether every chunk of pure ASCII reads `bytes` in place.
    const auto asciiReads = [&](const std::string &bytes) {
        std::size_t inPlace = 0;
        for (wordloom::TextOffset at = 0; at < storage.length();) {
            const wordloom::UnitRun run = storage.contiguousChunk(at);
            const std::u16string units = run.toU16();
            if (std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit < 0x80; })) {
                if (run.narrow.empty() || run.narrow.data() < bytes.data() || run.narrow.data() + run.narrow.size() > bytes.data() + bytes.size())
                    return false;
                inPlace += run.size();
            }
            at += wordloom::TextOffset(run.size());
        }
        return inPlace > bytes.size() / 2;
    };
    EXPECT_TRUE(asciiReads(*opened.lock())) << "an opened file is read in place";

    editor->textView()->selectionManager()->setSelectedRange({200000, 0});
    postText("k");
    postKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return !pane->isDirty() && projectFileText("large.txt") != file; }));
    std::string edited = file;
    edited.insert(utf8OffsetOfUtf16(file, 200000).value(), "k");
    EXPECT_TRUE(projectFileText("large.txt") == edited) << "the editor's text, byte for byte";
    EXPECT_TRUE(opened.expired()) << "the bytes the file was opened from are still held after the save";
    EXPECT_TRUE(asciiReads(pane->savedText())) << "the editor does not read its ASCII from the saved bytes";
    EXPECT_TRUE(runUntil([&] { return pane->heldTextBytes() == 0; }));
    EXPECT_TRUE(pane->text() == edited);

    // The adopted bytes are only read: the next key parts the live text from
    // them, and the save writes both keys.
    const std::weak_ptr<const std::string> firstSave = pane->sharedText();
    editor->textView()->selectionManager()->setSelectedRange({10, 0});
    postText("m");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
    EXPECT_TRUE(pane->savedText() == edited) << "a key changed the saved bytes the editor reads";
    // A reader comparing the live text with bytes (the agent's problems
    // summary) has it compared in the editor, not written out.
    std::string typed = edited;
    typed.insert(utf8OffsetOfUtf16(edited, 10).value(), "m");
    QCoreApplication::processEvents();
    const std::size_t writeOuts = pane->textWriteOuts();
    EXPECT_TRUE(pane->textEquals(typed));
    EXPECT_FALSE(pane->textEquals(edited));
    EXPECT_FALSE(pane->textEquals(typed.substr(1)));
    EXPECT_EQ(pane->textWriteOuts(), writeOuts) << "comparing the text wrote it out";
    postKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return !pane->isDirty(); }));
    edited = typed;
    EXPECT_TRUE(projectFileText("large.txt") == edited);
    EXPECT_EQ(editorText(), utf16FromUtf8(edited));
    EXPECT_TRUE(firstSave.expired()) << "the first save's bytes are still held after the second";
}

// Keys typed in the window reach the workspace's store by themselves once
// typing pauses, with no save, quit or tab change: a kill after that pause
// loses nothing.
TEST_F(DocumentSaveFixture, TypedTextIsStoredAsUnsavedOnceTypingPauses)
{
    openEditorWindow("a.txt", "one\n");
    caretToEnd();
    postText("xy");
    ASSERT_TRUE(runUntil([&] { return editorText() == u"one\nxy"; }));
    const auto storedUnsaved = [&]() -> std::optional<std::string> {
        const WorkspaceState stored = store.state(project(), defaults);
        for (const auto &group : stored.panes)
            for (const auto &tab : group.openTabs)
                if (tab.path && tab.path->ends_with("/a.txt")) {
                    if (tab.unsaved) return tab.unsaved;
                    if (tab.unsavedFile) return buffers.readText(*tab.unsavedFile);
                }
        return std::nullopt;
    };
    EXPECT_FALSE(storedUnsaved()) << "stored at once: the store is written on every key";
    EXPECT_TRUE(runUntil([&] { return storedUnsaved() == std::optional<std::string>("one\nxy"); }, std::chrono::seconds(12)))
        << "the typed text never reached the store";
    EXPECT_TRUE(pane->isDirty());
    EXPECT_EQ(projectFileText("a.txt"), "one\n") << "the file itself is saved only by the user";
}

// An edited large file stored as unsaved: the store has its text, and the
// shown tab keeps no copies of the live or saved text afterwards (the
// editor and the saved bytes hold them). A tab switch away and back still
// brings the edited text back, and the file stays unsaved.
TEST_F(DocumentSaveFixture, StoringALargeEditedFileLeavesNoCopiesInItsShownTab)
{
    const std::string file = largeFile("\n", 0);
    openEditorWindow("large.txt", file);
    std::ofstream(project() + "/b.txt") << "bee\n";
    editor->textView()->selectionManager()->setSelectedRange({5, 0});
    postText("k");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
    std::string edited = file;
    edited.insert(5, "k");
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    window->model()->persistence().persistTabs();
    EXPECT_TRUE(tab->text.empty()) << "the shown tab keeps a copy of the edited text";
    EXPECT_TRUE(tab->savedText.empty()) << "the shown tab keeps a copy of the saved text";
    EXPECT_TRUE(runUntil([&] { return pane->heldTextBytes() == 0; }));
    const WorkspaceState stored = store.state(project(), defaults);
    std::optional<std::string> unsaved;
    for (const auto &group : stored.panes)
        for (const auto &persisted : group.openTabs)
            if (persisted.path && persisted.path->ends_with("/large.txt"))
                unsaved = persisted.unsaved ? persisted.unsaved : persisted.unsavedFile ? buffers.readText(*persisted.unsavedFile) : std::nullopt;
    EXPECT_TRUE(unsaved == edited) << "the store lacks the edited text";

    // Away to another file and back: the tab took the text when it went.
    window->model()->openFile(project() + "/b.txt");
    ASSERT_TRUE(runUntil([&] { return pane->activeTab() != tab && editorText() == u"bee\n"; }));
    EXPECT_TRUE(tab->text == edited);
    window->model()->selectTab(pane, tab);
    ASSERT_TRUE(runUntil([&] { return pane->activeTab() == tab && editor->coordinator().showsPaneDocument() && editorText().size() == edited.size(); }));
    EXPECT_EQ(editorText(), utf16FromUtf8(edited));
    EXPECT_TRUE(pane->isDirty());
    EXPECT_TRUE(pane->text() == edited);
}

// A long file's tree covers a window of it. Away to another tab and back
// with the keys, its lines come back coloured at once, with no parse of the
// whole text: from the window the tab kept when it holds the place shown,
// or, when the tree had been let go, from a window parsed around that place
// from the starts of the text's constructs the tab kept.
TEST_F(DocumentSaveFixture, ALongFileComesBackFromATabSwitchColouredWithoutAParseOfTheWhole)
{
    std::string file;
    for (int i = 0; i < 25000; ++i)
        file += "def function_" + std::to_string(i) + "(value):\n    return value + " + std::to_string(i) + "  # note\n\n";
    file += "def last_function(value):\n    return value\n";
    openEditorWindow("long.py", file);
    syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
    wordloom::TextView &view = *editor->textView();
    const auto length = int64_t(view.textStorage()->length());
    const auto lastDef = wordloom::TextOffset(file.rfind("def "));
    highlighter.idleTreeRelease = std::chrono::hours(1);

    // To the end: a window around it comes, and colours the last function.
    postKey(Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] {
        const auto span = highlighter.treeSpan();
        return span && span->location > 0 && span->end() == length && !highlighter.restoringReleasedTree() &&
               view.textStorage()->attributes(lastDef).foreground.has_value();
    }, std::chrono::seconds(60))) << "a window around the end";
    const std::optional<wordloom::Rgba> keyword = view.textStorage()->attributes(lastDef).foreground;
    ASSERT_NE(keyword, view.textStorage()->attributes(lastDef + 4).foreground) << "def is coloured apart from the name";
    const std::shared_ptr<EditorTab> longTab = pane->activeTab();
    // A tab is in front once the editor shows its text: the pane's active
    // tab changes first, and the editor swaps on a later turn, parsing what
    // comes in.
    const std::string shortText = "x = 1\n";
    const auto shown = [&](bool longInFront) {
        return (pane->activeTab() == longTab) == longInFront && editor->coordinator().showsPaneDocument() &&
               int64_t(view.textStorage()->length()) == (longInFront ? length : int64_t(shortText.size()));
    };
    ASSERT_TRUE(openInNewTab("short.py", pane, shortText));
    ASSERT_TRUE(runUntil([&] { return shown(false); })) << "the short file shown";

    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "its tree let go before the switch" : "its window held at the switch");
        if (released) {
            // Back to the long file, and its tree let go before the switch.
            highlighter.idleTreeRelease = std::chrono::milliseconds(200);
            postKey(Qt::Key_BracketLeft, Qt::ControlModifier | Qt::ShiftModifier);
            ASSERT_TRUE(runUntil([&] { return shown(true); })) << "the long file shown";
            ASSERT_TRUE(runUntil([&] { return highlighter.treeReleased(); }, std::chrono::seconds(30))) << "the tree is let go";
            highlighter.idleTreeRelease = std::chrono::hours(1);
            postKey(Qt::Key_BracketRight, Qt::ControlModifier | Qt::ShiftModifier);
            ASSERT_TRUE(runUntil([&] { return shown(false); })) << "the short file shown";
        }
        const uint64_t wholeParses = highlighter.wholeParses();
        postKey(Qt::Key_BracketLeft, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return shown(true); })) << "the long file shown";
        ASSERT_EQ(int64_t(view.textStorage()->length()), length);
        EXPECT_EQ(view.textStorage()->attributes(lastDef).foreground, keyword) << "the last function's def is coloured as it shows";
        EXPECT_FALSE(highlighter.pendingPrepareGen()) << "no parse is awaited";
        ASSERT_TRUE(highlighter.treeSpan()) << "a window's tree";
        EXPECT_LE(highlighter.treeSpan()->location, lastDef);
        EXPECT_EQ(highlighter.wholeParses(), wholeParses) << "the whole text was parsed for the switch";
        // The window then grows to its usual reach around what is shown,
        // still without a parse of the whole.
        EXPECT_TRUE(runUntil([&] {
            return highlighter.treeSpan() && highlighter.treeSpan()->length > syntax::TreeSitterHighlighter::windowMargin &&
                   !highlighter.restoringReleasedTree();
        }));
        EXPECT_EQ(highlighter.wholeParses(), wholeParses);
        EXPECT_EQ(view.textStorage()->attributes(lastDef).foreground, keyword);
        // Away again, for the next round.
        postKey(Qt::Key_BracketRight, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return shown(false); })) << "the short file shown";
    }
}

// A tab switch puts a large file away as the editor holds it: a clean one
// shares its saved bytes, an edited one keeps a snapshot of the editor's
// storage whose ASCII still reads the file's bytes; neither is written out
// or copied. Switching back brings back the text, caret, scroll and undo
// history, and a reader of the background tab still gets its exact bytes.
TEST_F(DocumentSaveFixture, ATabSwitchPutsALargeFileAwayWithoutWritingItOutAndBringsItBack)
{
    const std::string file = largeFile("\n", 1000);
    // The store of unsaved texts can write: the edited text goes there.
    std::filesystem::create_directories(folder + "/buffers");
    openEditorWindow("large.txt", file);
    std::ofstream(project() + "/b.txt") << "bee\n";
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    wordloom::TextView &view = *editor->textView();
    const auto away = [&] {
        AppModel::OpenRequest request;
        request.newTab = true;
        window->model()->openFile(project() + "/b.txt", request);
        ASSERT_TRUE(runUntil([&] { return pane->activeTab() != tab && editorText() == u"bee\n"; }));
        ASSERT_EQ(pane->tabs().size(), 2u);
    };
    const auto back = [&] {
        window->model()->selectTab(pane, tab);
        ASSERT_TRUE(runUntil([&] {
            return pane->activeTab() == tab && editor->coordinator().showsPaneDocument() && !editor->coordinator().swapInFlight;
        }));
        QCoreApplication::processEvents();
    };
    // Whether every run of `text` that is ASCII reads `bytes` in place.
    const auto readsInPlace = [](const wordloom::TextSnapshot &text, const std::string &bytes) {
        std::size_t inPlace = 0;
        for (const wordloom::UnitRun &run : text.runs())
            // ASCII, and accented text, read in place.
            if (!run.narrow.empty()) {
                if (run.narrow.data() < bytes.data() || run.narrow.data() + run.narrow.size() > bytes.data() + bytes.size())
                    return false;
                inPlace += run.size();
            }
        return inPlace > bytes.size() / 2;
    };

    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "edited" : "clean");
        std::string expected = pane->text();
        const wordloom::TextOffset caret = edit ? 120007 : 90000;
        view.selectionManager()->setSelectedRange({edit ? 120006 : caret, 0});
        if (edit) {
            view.setFocus();
            ASSERT_TRUE(runUntil([&] { return view.hasFocus(); }));
            postText("k");
            ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
            expected.insert(utf8OffsetOfUtf16(expected, 120006).value(), "k");
        }
        view.scrollToPoint(QPointF(0, 3000));
        view.updatedViewport();
        QCoreApplication::processEvents();
        // Where the text shows from below the pane's top band (which grows
        // as the pane takes a second tab).
        const double scrolled = view.scrollOrigin().y() + view.contentInsets().top;
        ASSERT_GT(scrolled, 0);
        const std::size_t writeOuts = pane->textWriteOuts();
        away();
        EXPECT_EQ(pane->textWriteOuts(), writeOuts) << "the switch wrote the outgoing text out";
        if (edit) {
            ASSERT_TRUE(tab->text.isHeld()) << "the edited text was written out for the tab";
            const auto *held = dynamic_cast<const HeldStorageText *>(tab->text.held().get());
            ASSERT_TRUE(held);
            EXPECT_TRUE(readsInPlace(held->snapshot(), tab->savedText)) << "the held text copies the file's ASCII";
            EXPECT_TRUE(tab->isDirty());
            // Stored as unsaved from where it is held, and still held.
            window->model()->persistence().persistTabs();
            std::optional<std::string> unsaved;
            for (const auto &group : store.state(project(), defaults).panes)
                for (const auto &persisted : group.openTabs)
                    if (persisted.path && persisted.path->ends_with("/large.txt") && persisted.unsavedFile)
                        unsaved = buffers.readText(*persisted.unsavedFile);
            EXPECT_TRUE(unsaved == expected) << "the store lacks the edited text";
            EXPECT_TRUE(tab->text.isHeld()) << "storing the text wrote it into the tab";
        } else {
            EXPECT_TRUE(tab->text.sharesBytesWith(tab->savedText)) << "a clean file's tab copies its text beside its saved bytes";
            EXPECT_FALSE(tab->isDirty());
        }
        back();
        EXPECT_EQ(pane->textWriteOuts(), writeOuts) << "switching back wrote the text out";
        EXPECT_FALSE(tab->text.isHeld()) << "the shown tab kept its old snapshot beside the rebuilt storage";
        EXPECT_EQ(editorText(), utf16FromUtf8(expected));
        EXPECT_EQ(view.selectionManager()->selectedRanges().front().location, caret);
        EXPECT_DOUBLE_EQ(view.scrollOrigin().y() + view.contentInsets().top, scrolled);
        EXPECT_EQ(pane->isDirty(), edit);
        if (edit) {
            // The undo history came back with the text: the key is undone.
            view.setFocus();
            ASSERT_TRUE(runUntil([&] { return view.hasFocus(); }));
            postKey(Qt::Key_Z, Qt::ControlModifier);
            ASSERT_TRUE(runUntil([&] { return !pane->isDirty(); }));
            EXPECT_EQ(editorText(), utf16FromUtf8(file));
            postKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
            EXPECT_TRUE(pane->text() == expected);
            // A reader of the background tab gets the held text's bytes.
            away();
            ASSERT_TRUE(tab->text.isHeld());
            // Readers that need the text once (the search of unsaved
            // buffers, the documents a restarted language server reopens, a
            // worker's read) take it from the snapshot: the tab keeps
            // holding it, with no written-out copy beside it.
            const std::string url = *tab->url;
            EXPECT_TRUE(window->model()->unsavedBufferText(url) == expected);
            const auto documents = window->model()->openDocuments();
            const auto document = std::find_if(documents.begin(), documents.end(), [&](const auto &d) { return d.first == url; });
            ASSERT_NE(document, documents.end());
            EXPECT_TRUE(document->second == expected);
            if (const auto servers = windowLanguageServers(*window->model()); servers && servers->openDocuments) {
                const auto reopened = servers->openDocuments();
                EXPECT_TRUE(std::any_of(reopened.begin(), reopened.end(), [&](const auto &d) { return d.first == url && d.second == expected; }));
            }
            std::shared_ptr<const std::string> fromWorker;
            std::thread([&, read = pane->textForWorkerOfTab(*tab)] { fromWorker = read(); }).join();
            EXPECT_TRUE(fromWorker && *fromWorker == expected);
            EXPECT_TRUE(tab->text.isHeld()) << "a reader wrote the held text out into the tab";
            EXPECT_TRUE(tab->text == expected);
            EXPECT_TRUE(tab->unsavedText() == expected);
            back();
            EXPECT_EQ(editorText(), utf16FromUtf8(expected));
        }
    }
}

// An edited file put away is stored as unsaved from its snapshot on the
// store's queue: persisting returns before anything is written, the tab
// keeps holding the text, and the write that follows (or the flush at quit)
// stores the latest text.
TEST_F(DocumentSaveFixture, AnEditedBackgroundTabIsStoredFromItsSnapshotOffTheMainThread)
{
    const std::string file = largeFile("\n", 0);
    std::filesystem::create_directories(folder + "/buffers");
    openEditorWindow("large.txt", file);
    std::ofstream(project() + "/b.txt") << "bee\n";
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    wordloom::TextView &view = *editor->textView();
    std::string expected = file;
    const auto typeAndPutAway = [&](const QString &key, std::size_t at) {
        if (pane->activeTab() != tab) {
            model->selectTab(pane, tab);
            ASSERT_TRUE(runUntil([&] {
                return pane->activeTab() == tab && editor->coordinator().showsPaneDocument() && !editor->coordinator().swapInFlight;
            }));
        }
        view.setFocus();
        ASSERT_TRUE(runUntil([&] { return view.hasFocus(); }));
        view.selectionManager()->setSelectedRange({wordloom::TextOffset(at), 0});
        const std::string before = pane->text();
        postText(key);
        ASSERT_TRUE(runUntil([&] { return pane->textVersion() != tab->textVersion && pane->isDirty() && pane->text() != before; }));
        expected.insert(at, key.toStdString());
        AppModel::OpenRequest request;
        request.newTab = true;
        model->openFile(project() + "/b.txt", request);
        ASSERT_TRUE(runUntil([&] { return pane->activeTab() != tab && editorText() == u"bee\n"; }));
        ASSERT_TRUE(tab->text.isHeld());
    };
    const auto backupText = [&]() -> std::optional<std::string> {
        if (!tab->unsavedRef) return std::nullopt;
        auto read = readFile(folder + "/buffers/" + *tab->unsavedRef + ".txt");
        return read ? std::optional<std::string>(*read) : std::nullopt;
    };

    typeAndPutAway("k", 10);
    model->persistence().persistTabs(); // the folder's first write: on this thread, so a failure is known
    ASSERT_TRUE(tab->unsavedRef);
    ASSERT_TRUE(backupText() == expected);

    {
        // The store's queue is held: persisting (the tab switch's and this
        // one) must not wait for it.
        std::promise<void> open;
        buffers.queue().async([opened = open.get_future().share()] { opened.wait(); });
        typeAndPutAway("m", 20);
        model->persistence().persistTabs();
        EXPECT_TRUE(tab->text.isHeld()) << "persisting wrote the held text into the tab";
        EXPECT_TRUE(backupText() != expected) << "the text was written on the main thread";
        EXPECT_TRUE(buffers.pendsAsSource(*tab->unsavedRef)) << "the main thread wrote the snapshot out for the store";
        EXPECT_TRUE(buffers.pendingText(*tab->unsavedRef) == expected);
        open.set_value();
    }
    buffers.queue().waitUntilIdleBlocking();
    EXPECT_TRUE(backupText() == expected);

    // Quitting right after a key: the flush writes the latest text.
    typeAndPutAway("q", 30);
    model->persistence().flushSession();
    buffers.drainBlocking();
    EXPECT_TRUE(backupText() == expected) << "the flush at quit lost the last key";
    EXPECT_TRUE(tab->text.isHeld());
}

// An edited tab not shown whose file changes on disk to exactly its text
// is clean from then on, compared without writing its held text out; one
// changed to another text stays edited and held.
TEST_F(DocumentSaveFixture, ABackgroundEditedTabWhoseFileNowHoldsItsTextIsClean)
{
    const std::string file = largeFile("\n", 1000);
    openEditorWindow("large.txt", file);
    std::ofstream(project() + "/b.txt") << "bee\n";
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    wordloom::TextView &view = *editor->textView();
    view.setFocus();
    ASSERT_TRUE(runUntil([&] { return view.hasFocus(); }));
    view.selectionManager()->setSelectedRange({20, 0});
    postText("k");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
    std::string edited = file;
    edited.insert(utf8OffsetOfUtf16(file, 20).value(), "k");
    AppModel::OpenRequest request;
    request.newTab = true;
    model->openFile(project() + "/b.txt", request);
    ASSERT_TRUE(runUntil([&] { return pane->activeTab() != tab && editorText() == u"bee\n"; }));
    ASSERT_TRUE(tab->text.isHeld());
    ASSERT_TRUE(tab->isDirty());
    const std::string path = *tab->url;
    const auto writeOnDisk = [&](const std::string &text) { writeByAnotherProgram(path, text); };

    writeOnDisk(edited + "x");
    model->documents().checkDocumentsOnDisk();
    computeQueue().waitUntilIdleBlocking();
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab->isDirty());
    EXPECT_TRUE(tab->text.isHeld()) << "the comparison wrote the held text out";

    writeOnDisk(edited);
    model->documents().checkDocumentsOnDisk();
    ASSERT_TRUE(runUntil([&] { return !tab->isDirty(); })) << "the tab still shows edits the file now holds";
    EXPECT_TRUE(tab->text.sharesBytesWith(tab->savedText));
    EXPECT_TRUE(tab->savedText == edited);

    model->selectTab(pane, tab);
    ASSERT_TRUE(runUntil([&] { return pane->activeTab() == tab && editor->coordinator().showsPaneDocument(); }));
    EXPECT_FALSE(pane->isDirty());
    EXPECT_EQ(editorText(), utf16FromUtf8(edited));
}

// A write by another program to the shown file: a text the editor holds
// (the pane keeps no bytes of it) is compared with the file's new bytes
// from a snapshot of the storage, off the main thread, and never written
// out. Edits the file now holds leave the tab clean on the file's bytes,
// which the editor then reads its ASCII from; a clean file whose bytes
// changed loads them, shared rather than copied; an edited one that
// differs is a conflict and keeps the edits.
TEST_F(DocumentSaveFixture, AReadFromDiskComparesTheShownTextWithoutWritingItOut)
{
    const std::string file = largeFile("\n", 1000);
    openEditorWindow("large.txt", file);
    const std::shared_ptr<AppModel> &model = window->model();
    wordloom::TextView &view = *editor->textView();
    view.setFocus();
    ASSERT_TRUE(runUntil([&] { return view.hasFocus(); }));
    const std::string path = *pane->openedURL();
    const auto writeOnDisk = [&](const std::string &text) { writeByAnotherProgram(path, text); };
    const auto read = [&] {
        const std::optional<double> before = pane->lastModDate();
        model->documents().checkDocumentsOnDisk();
        return runUntil([&] { return pane->lastModDate() != before || pane->externalConflict(); });
    };

    view.selectionManager()->setSelectedRange({20, 0});
    postText("k");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty() && pane->isTextUnwritten(); }));
    std::string edited = file;
    edited.insert(utf8OffsetOfUtf16(file, 20).value(), "k");
    const std::size_t writeOuts = pane->textWriteOuts();
    const uint64_t version = pane->textVersion();

    writeOnDisk(edited);
    ASSERT_TRUE(read());
    EXPECT_FALSE(pane->isDirty()) << "the edits the file now holds still show as unsaved";
    EXPECT_FALSE(pane->externalConflict());
    EXPECT_EQ(pane->textWriteOuts(), writeOuts) << "the comparison wrote the editor's text out";
    EXPECT_EQ(pane->textVersion(), version) << "the same text took a new stamp";
    EXPECT_EQ(pane->heldTextBytes(), 0u);
    EXPECT_TRUE(pane->savedText() == edited);
    EXPECT_EQ(editorText(), utf16FromUtf8(edited));

    // Clean, and the file now holds another text: it is loaded from the
    // bytes read, which the pane shares as its text and its saved text.
    std::string theirs = edited;
    theirs.insert(utf8OffsetOfUtf16(edited, 40).value(), "zz");
    writeOnDisk(theirs);
    ASSERT_TRUE(read());
    ASSERT_TRUE(runUntil([&] { return editorText() == utf16FromUtf8(theirs); }));
    EXPECT_FALSE(pane->isDirty());
    EXPECT_TRUE(pane->sharedText() == pane->sharedSavedText()) << "the file's bytes are held twice";
    EXPECT_TRUE(pane->savedText() == theirs);

    // Edited, and the file changes to another text: a conflict, the edits
    // kept and not written out.
    view.setFocus();
    ASSERT_TRUE(runUntil([&] { return view.hasFocus(); }));
    view.selectionManager()->setSelectedRange({60, 0});
    postText("m");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty() && pane->isTextUnwritten(); }));
    const std::size_t editedWriteOuts = pane->textWriteOuts();
    writeOnDisk(theirs + "x");
    ASSERT_TRUE(read());
    EXPECT_TRUE(pane->externalConflict());
    EXPECT_TRUE(pane->isDirty());
    EXPECT_EQ(pane->textWriteOuts(), editedWriteOuts) << "the comparison wrote the editor's text out";
    std::string mine = theirs;
    mine.insert(utf8OffsetOfUtf16(theirs, 60).value(), "m");
    EXPECT_EQ(editorText(), utf16FromUtf8(mine));
}

// A file opened into the editor is parsed from the storage the editor then
// shows, read on the parser's thread: the main thread reads only the ends
// of the text (its language) and the prefix the first screen is coloured
// from, never a copy of the whole text.
TEST_F(DocumentSaveFixture, AFileShownInTheEditorIsParsedOffTheMainThreadFromItsStorage)
{
    openEditorWindow("a.txt", "one\n");
    std::string big;
    for (int i = 0; i < 30000; ++i)
        big += "def f" + std::to_string(i) + "(x):\n    return x + " + std::to_string(i) + (i % 1000 == 0 ? "  # \xC3\xA9\n" : "\n");
    std::ofstream(project() + "/big.py") << big;
    const std::size_t units = utf16FromUtf8(big).size();
    ASSERT_GT(units, 1000000u);
    const std::size_t onMain = editor::SnapshotTextSource::unitsReadOnMainThread();
    const std::size_t offMain = editor::SnapshotTextSource::unitsReadOffMainThread();
    const std::shared_ptr<AppModel> &model = window->model();
    AppModel::OpenRequest request;
    request.newTab = true;
    model->openFile(project() + "/big.py", request);
    ASSERT_TRUE(runUntil([&] {
        const auto &highlighting = editor->coordinator().highlighting;
        return pane->openedURL() == project() + "/big.py" && std::size_t(editor->textView()->textStorage()->length()) == units &&
               highlighting && highlighting->highlighter().tree() && !highlighting->highlighter().pendingPrepareGen();
    }, std::chrono::seconds(30)));
    EXPECT_GE(editor::SnapshotTextSource::unitsReadOffMainThread() - offMain, units) << "the parse did not read the text on its own thread";
    EXPECT_LT(editor::SnapshotTextSource::unitsReadOnMainThread() - onMain, units / 4) << "the main thread read the text for the parse";
    EXPECT_EQ(editorText(), utf16FromUtf8(big));
    EXPECT_EQ(pane->heldTextBytes(), 0u);
}

// Keys in a large file, then the file shown in a second pane as well
// (Open in Other Editor Pane): neither pane has the text written out for
// it, not by the look for a blank tab to reuse nor by storing the tabs, so
// no copy of the text is made only to be freed again.
TEST_F(DocumentSaveFixture, ASecondPaneOnAnEditedLargeFileWritesNothingOut)
{
    const std::string file = largeFile("\n", 1000);
    openEditorWindow("large.txt", file);
    wordloom::TextView &view = *editor->textView();
    view.selectionManager()->setSelectedRange({20, 0});
    postText("k");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty() && pane->isTextUnwritten(); }));
    const std::shared_ptr<EditorPane> a = pane;
    const std::size_t writeOuts = a->textWriteOuts();
    std::shared_ptr<EditorPane> b;
    const std::shared_ptr<EditorTab> mirror = mirrorInOtherPane(b);
    ASSERT_TRUE(mirror) << "the copy is shown in a pane of its own";
    std::string edited = file;
    edited.insert(utf8OffsetOfUtf16(file, 20).value(), "k");
    ASSERT_TRUE(runUntil([&] { return b->isActive(*mirror) && b->hasDocument() && !b->heldText() && b->isTextUnwritten(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(a->textWriteOuts(), writeOuts) << "the first pane's text was written out for the second";
    EXPECT_EQ(b->textWriteOuts(), 0u) << "the second pane's text was written out";
    EXPECT_TRUE(b->isDirty());
    EXPECT_TRUE(b->textEquals(edited));
}

// A key in a file shown twice reaches the other pane's background copy as
// a snapshot of the editing editor's storage: the text is neither written
// out nor copied for it, and that pane shows the edited text from it.
TEST_F(DocumentSaveFixture, AKeyReachesABackgroundMirrorAsTheEditorsSnapshot)
{
    const std::string file = largeFile("\n", 0);
    openEditorWindow("large.txt", file);
    std::ofstream(project() + "/b.txt") << "bee\n";
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorPane> a = pane;
    std::shared_ptr<EditorPane> b;
    const std::shared_ptr<EditorTab> mirror = mirrorInOtherPane(b);
    ASSERT_TRUE(mirror) << "the copy is shown in a pane of its own";
    AppModel::OpenRequest request;
    request.newTab = true;
    request.pane = b;
    model->openFile(project() + "/b.txt", request);
    ASSERT_TRUE(runUntil([&] { return !b->isActive(*mirror) && b->openedURL() == project() + "/b.txt"; }));
    model->activatePane(a);
    wordloom::TextView &view = *editor->textView();
    view.setFocus();
    ASSERT_TRUE(runUntil([&] { return view.hasFocus(); }));
    view.selectionManager()->setSelectedRange({5, 0});
    const std::size_t writeOuts = a->textWriteOuts();
    postText("k");
    std::string edited = file;
    edited.insert(5, "k");
    ASSERT_TRUE(runUntil([&] { return mirror->text.isHeld(); })) << "the background copy took written-out bytes";
    EXPECT_EQ(a->textWriteOuts(), writeOuts) << "the key wrote the text out for the copy";
    EXPECT_TRUE(mirror->isDirty());
    // Shown in its pane, the copy is the edited text.
    model->selectTab(b, mirror);
    ASSERT_TRUE(runUntil([&] { return b->isActive(*mirror) && b->hasDocument() && b->openedURL() == a->openedURL(); }));
    EXPECT_TRUE(runUntil([&] { return b->text() == edited; }));
}

// The same file in two panes is one text. The second pane's editor is made
// from the first one's storage and shares its chunks (the decoded ones
// too); a key in either pane reaches the other as the same text under the
// same stamp, with nothing written out for it; undo and redo keep both
// exact; after a save both keep the one set of saved bytes; and either
// pane closed leaves the other editing the text.
TEST_F(DocumentSaveFixture, TwoPanesOfOneFileShareOneText)
{
    const std::string file = largeFile("\n", 1000);
    openEditorWindow("large.txt", file);
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorPane> a = pane;
    // Window > Open in Other Pane.
    std::shared_ptr<EditorPane> b;
    const std::shared_ptr<EditorTab> mirror = mirrorInOtherPane(b);
    ASSERT_TRUE(mirror) << "the copy is shown in a pane of its own";
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    ASSERT_TRUE(content);
    NativeEditorView *other = nullptr;
    ASSERT_TRUE(runUntil([&] {
        EditorColumn *shown = content->detail()->column(b->id);
        other = shown ? dynamic_cast<NativeEditorView *>(shown->contentView()) : nullptr;
        return other && other != editor && other->textView() && other->coordinator().showsPaneDocument() &&
               !other->coordinator().initialRestorePending;
    }));
    wordloom::TextView &viewA = *editor->textView();
    wordloom::TextView &viewB = *other->textView();
    const auto textOf = [](wordloom::TextView &view) { return view.textStorage()->string(); };
    // The units of the second editor's text that lie outside the first
    // one's: what the second pane holds of its own.
    const auto ownUnits = [&](std::size_t *wide) {
        const wordloom::TextSnapshot first = viewA.textStorage()->snapshot();
        const wordloom::TextSnapshot second = viewB.textStorage()->snapshot();
        std::size_t own = 0;
        for (const wordloom::UnitRun &run : second.runs()) {
            // Units that are not ASCII: decoded to UTF-16, or accented text
            // read in place.
            if (wide) *wide += run.utf8 ? run.size() : run.wide.size();
            const bool inFirst = std::any_of(first.runs().begin(), first.runs().end(), [&](const wordloom::UnitRun &held) {
                return run.narrow.empty()
                           ? !held.wide.empty() && run.wide.data() >= held.wide.data() &&
                                 run.wide.data() + run.wide.size() <= held.wide.data() + held.wide.size()
                           : !held.narrow.empty() && run.narrow.data() >= held.narrow.data() &&
                                 run.narrow.data() + run.narrow.size() <= held.narrow.data() + held.narrow.size();
            });
            if (!inFirst) own += run.size();
        }
        return own;
    };
    std::size_t wide = 0;
    EXPECT_EQ(ownUnits(&wide), 0u) << "the second pane's editor holds a text of its own";
    EXPECT_GT(wide, 0u) << "the file has no units beyond ASCII to share";
    EXPECT_EQ(b->textVersion(), a->textVersion());
    const std::size_t writeOutsA = a->textWriteOuts();
    const std::size_t writeOutsB = b->textWriteOuts();

    const auto typeIn = [&](wordloom::TextView &view, wordloom::TextOffset at, const QString &text) {
        model->activatePane(&view == &viewA ? a : b);
        view.setFocus();
        ASSERT_TRUE(runUntil([&] { return view.hasFocus(); }));
        view.selectionManager()->setSelectedRange({at, 0});
        postText(text);
    };
    const auto inStep = [&](const std::u16string &expected) {
        return runUntil([&] {
            return textOf(viewA) == expected && textOf(viewB) == expected && a->textVersion() == b->textVersion() &&
                   !editor->coordinator().isEditPending() && !other->coordinator().isEditPending();
        });
    };
    std::u16string expected = utf16FromUtf8(file);
    typeIn(viewA, 5, "k");
    expected.insert(5, u"k");
    EXPECT_TRUE(inStep(expected)) << "a key in the first pane did not reach the second as the same text";
    typeIn(viewB, 120006, "m");
    expected.insert(120006, u"m");
    EXPECT_TRUE(inStep(expected)) << "a key in the second pane did not reach the first as the same text";
    EXPECT_TRUE(a->isDirty() && b->isDirty());
    std::size_t edited = ownUnits(nullptr);
    EXPECT_LE(edited, 2u * 16384) << "the panes hold more than the chunks their keys edited apart";

    // Undo and redo in either pane keep both exact.
    postKey(Qt::Key_Z, Qt::ControlModifier);
    expected.erase(120006, 1);
    EXPECT_TRUE(inStep(expected)) << "undo";
    typeIn(viewA, 0, "");
    postKey(Qt::Key_Z, Qt::ControlModifier);
    expected.erase(5, 1);
    EXPECT_TRUE(inStep(expected)) << "the second undo";
    EXPECT_TRUE(runUntil([&] { return !a->isDirty() && !b->isDirty(); }));
    postKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    expected.insert(5, u"k");
    EXPECT_TRUE(inStep(expected)) << "redo";
    EXPECT_EQ(a->textWriteOuts(), writeOutsA) << "the keys wrote the first pane's text out";
    EXPECT_EQ(b->textWriteOuts(), writeOutsB) << "the keys wrote the second pane's text out";

    // Saved in the first pane: both keep the one set of saved bytes.
    postKey(Qt::Key_S, Qt::ControlModifier);
    std::string saved = file;
    saved.insert(5, "k");
    ASSERT_TRUE(runUntil([&] { return projectFileText("large.txt") == saved; }));
    EXPECT_TRUE(runUntil([&] { return !a->isDirty() && !b->isDirty(); }));
    EXPECT_TRUE(b->sharedSavedText() == a->sharedSavedText()) << "the second pane keeps saved bytes of its own";
    EXPECT_EQ(b->heldTextBytes(), 0u);
    EXPECT_EQ(b->textWriteOuts(), writeOutsB) << "the second pane's text was written out";
    EXPECT_EQ(textOf(viewB), expected);

    // Changed on disk and read again: both show the file's new text, from
    // one set of bytes under one stamp.
    std::string disk = "changed \xC3\xA9\n" + file;
    std::ofstream(project() + "/large.txt", std::ios::trunc) << disk;
    model->documents().reloadFromDisk(a, true);
    expected = utf16FromUtf8(disk);
    EXPECT_TRUE(runUntil([&] {
        return textOf(viewA) == expected && textOf(viewB) == expected && other->coordinator().showsPaneDocument() &&
               b->sharedSavedText() == a->sharedSavedText() && b->textVersion() == a->textVersion();
    })) << "the second pane did not take the text read in the first";
    EXPECT_FALSE(a->isDirty() || b->isDirty());

    // The first pane closed, the second edits the text on its own.
    model->documents().closeTab(a->activeTab());
    typeIn(viewB, 0, "z");
    expected.insert(0, u"z");
    EXPECT_TRUE(runUntil([&] { return textOf(viewB) == expected && b->isDirty(); }));
    EXPECT_TRUE(b->text() == utf8FromUtf16(expected));
}

// The editor shown in `of`'s column once it shows that pane's document;
// none if it never does.
NativeEditorView *editorOfPane(WorkspaceWindow &window, const std::shared_ptr<EditorPane> &of)
{
    auto *content = dynamic_cast<ContentView *>(window.centralWidget());
    NativeEditorView *shown = nullptr;
    runUntil([&] {
        EditorColumn *column = content ? content->detail()->column(of->id) : nullptr;
        shown = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
        return shown && shown->textView() && shown->coordinator().showsPaneDocument() &&
               !shown->coordinator().initialRestorePending;
    });
    return shown;
}

// How a split file is saved after a line typed into its second pane: the
// keys pressed after the line, each followed by a check.
enum class SplitSave { SaveAllThenSave, SaveThenSaveAll, SaveAllTwice, SaveAllWithANewFileInFront };

struct SplitSaveCase {
    std::string name;
    std::string file;
    SplitSave saves;
};

void PrintTo(const SplitSaveCase &row, std::ostream *out) { *out << row.name; }

struct SplitFileSave : DocumentSaveFixture, ::testing::WithParamInterface<SplitSaveCase> {};

// A file split into a second pane by Ctrl+\, a line typed there, then
// saves by the keys (with the split file in front, or a new file opened in
// a third pane of it): after each the file holds the text, both panes show
// it, and neither says it is edited.
TEST_P(SplitFileSave, BothPanesShowTheSavedTextAndSaySo)
{
    const SplitSaveCase &row = GetParam();
    const std::string original = "first line\n";
    openEditorWindow(row.file, original);
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorPane> left = pane;
    postKey(Qt::Key_Backslash, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return model->panes().size() == 2; })) << "Ctrl+\\ made no second pane";
    const std::shared_ptr<EditorPane> right = model->panes()[0] == left ? model->panes()[1] : model->panes()[0];
    NativeEditorView *rightEditor = editorOfPane(*window, right);
    ASSERT_TRUE(rightEditor) << "the second pane shows no editor of the file";
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == rightEditor->textView(); }))
        << "the split left the keyboard out of the new pane";
    postKey(Qt::Key_End, Qt::ControlModifier);
    postText("typed");
    postKey(Qt::Key_Return);
    const std::string typed = original + "typed\n";
    const auto shows = [&](NativeEditorView *view) { return view->textView()->textStorage()->string() == utf16FromUtf8(typed); };
    ASSERT_TRUE(runUntil([&] { return shows(editor) && shows(rightEditor) && subtitleOf(left) == "Edited" && subtitleOf(right) == "Edited"; }))
        << "the line did not reach both panes: " << utf8FromUtf16(editor->textView()->textStorage()->string());
    if (row.saves == SplitSave::SaveAllWithANewFileInFront) {
        // A third pane of the file, then File › New File in it.
        postKey(Qt::Key_Backslash, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return model->panes().size() == 3; })) << "Ctrl+\\ made no third pane";
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() != rightEditor->textView(); }));
        postKey(Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return model->activeDocumentPane() && model->activeDocumentPane()->isUntitled(); }))
            << "Ctrl+N opened no new file in front";
    }
    const std::pair<const char *, Qt::KeyboardModifiers> saveAll{"Save All", Qt::ControlModifier | Qt::AltModifier};
    const std::pair<const char *, Qt::KeyboardModifiers> save{"Save", Qt::ControlModifier};
    const std::vector<std::pair<const char *, Qt::KeyboardModifiers>> steps =
        row.saves == SplitSave::SaveAllThenSave   ? std::vector{saveAll, save}
        : row.saves == SplitSave::SaveThenSaveAll ? std::vector{save, saveAll}
        : row.saves == SplitSave::SaveAllTwice    ? std::vector{saveAll, saveAll}
                                                  : std::vector{saveAll};
    for (const auto &[name, modifiers] : steps) {
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == window; })) << name;
        postKey(Qt::Key_S, modifiers);
        EXPECT_TRUE(runUntil([&] { return subtitleOf(left).isEmpty() && subtitleOf(right).isEmpty(); }))
            << "after " << name << " the panes say \"" << subtitleOf(left).toStdString() << "\" and \""
            << subtitleOf(right).toStdString() << "\"";
        ASSERT_TRUE(savesLanded());
        EXPECT_EQ(projectFileText(row.file), typed) << "after " << name;
        EXPECT_TRUE(shows(editor)) << "after " << name << " the first pane shows "
                                   << utf8FromUtf16(editor->textView()->textStorage()->string());
        EXPECT_TRUE(shows(rightEditor)) << "after " << name << " the second pane shows "
                                        << utf8FromUtf16(rightEditor->textView()->textStorage()->string());
        EXPECT_FALSE(model->tabIsDirty(*left->activeTab()) || model->tabIsDirty(*right->activeTab())) << "after " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, SplitFileSave,
                         ::testing::Values(SplitSaveCase{"SaveAllThenSaveOfJavaScript", "app.js", SplitSave::SaveAllThenSave},
                                           SplitSaveCase{"SaveAllThenSaveOfMarkdown", "notes.md", SplitSave::SaveAllThenSave},
                                           SplitSaveCase{"SaveAllThenSaveOfC", "main.c", SplitSave::SaveAllThenSave},
                                           SplitSaveCase{"SaveThenSaveAll", "app.js", SplitSave::SaveThenSaveAll},
                                           SplitSaveCase{"SaveAllTwice", "app.js", SplitSave::SaveAllTwice},
                                           SplitSaveCase{"SaveAllWithANewFileInFront", "app.js", SplitSave::SaveAllWithANewFileInFront}),
                         [](const ::testing::TestParamInfo<SplitSaveCase> &info) { return info.param.name; });

// A key in the active pane tells the language servers the document
// changed, and what they read then is the text with the key.
TEST_F(DocumentSaveFixture, AKeyTellsTheLanguageServersTheDocumentChanged)
{
    openEditorWindow("a.txt", "one\n");
    std::vector<std::pair<std::string, std::optional<std::string>>> changes;
    std::optional<std::size_t> writeOuts;
    window->model()->hooks.languageDocumentChanged = [&](const std::string &url,
                                                         std::function<std::optional<AppModel::Hooks::TextReader>()> reader) {
        // The reader is made on the main thread and called on a worker: the
        // pane writes nothing out for it.
        const std::size_t before = pane->textWriteOuts();
        const std::optional<AppModel::Hooks::TextReader> read = reader();
        std::optional<std::string> text;
        if (read) {
            std::thread worker([&] {
                if (auto bytes = (*read)()) text = *bytes;
            });
            worker.join();
        }
        writeOuts = pane->textWriteOuts() - before;
        changes.emplace_back(url, text);
    };
    caretToEnd();
    postText("z");
    ASSERT_TRUE(runUntil([&] { return !changes.empty(); })) << "no change reached the language servers";
    EXPECT_TRUE(changes.back().first.ends_with("/a.txt")) << changes.back().first;
    EXPECT_EQ(changes.back().second, std::optional<std::string>("one\nz"));
    EXPECT_EQ(writeOuts, std::optional<std::size_t>(0)) << "the main thread wrote the text out for the servers";

    // A save tells them with the very bytes written, which the saved text
    // keeps: nothing is copied for them.
    std::shared_ptr<const std::string> saved;
    window->model()->hooks.languageDocumentSaved = [&](const std::string &, std::shared_ptr<const std::string> text) {
        saved = std::move(text);
    };
    postKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return saved != nullptr; }));
    EXPECT_EQ(saved, pane->sharedSavedText());
    EXPECT_EQ(*saved, "one\nz");
}

// A file over the open cap, opened in the window, is refused with an
// alert on the window that names it and both sizes; the editor keeps its
// document.
TEST_F(DocumentSaveFixture, AFileOverTheCapIsRefusedWithAnAlertOnTheWindow)
{
    openEditorWindow("a.txt", "one\n");
    const std::string huge = project() + "/huge.log";
    std::ofstream(huge).put('x');
    std::filesystem::resize_file(huge, kOpenFileSizeCap + 1024); // sparse: no disk used
    window->model()->openFile(huge);
    QPointer<QMessageBox> alert;
    ASSERT_TRUE(runUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible()) alert = box;
        return alert != nullptr;
    })) << "no alert";
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->text(), QString::fromUtf8("\u201Chuge.log\u201D is too large to open"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("The file is 512 MB. The editor opens files up to 512 MB."));
    EXPECT_EQ(alert->parentWidget() ? alert->parentWidget()->window() : nullptr, window);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    alert->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(runUntil([&] { return !alert; }));
    EXPECT_EQ(pane->openedURL(), std::optional<std::string>(project() + "/a.txt"));
    EXPECT_FALSE(window->model()->warning()) << "an alert, not a warning pill";
}

// ---- Save As and the Open panel ----

struct FilePanelFixture : DocumentSaveFixture {
    QFileDialog *panel() const
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(top); dialog && dialog->isVisible()) return dialog;
        QFileDialog *child = window->findChild<QFileDialog *>();
        return child && child->isVisible() ? child : nullptr;
    }
    // Types `name` over the panel's name field and confirms with Return.
    void answerPanel(const QString &name) const
    {
        QFileDialog *dialog = panel();
        ASSERT_TRUE(dialog);
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(field);
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        field->setFocus();
        ASSERT_TRUE(runUntil([&] { return field->hasFocus(); }));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, name);
        QTest::keyClick(field, Qt::Key_Return);
    }
    std::shared_ptr<EditorPane> documentPane() const { return window->model()->activeDocumentPane(); }
    void focusNewEditor()
    {
        ASSERT_TRUE(runUntil([&] {
            auto *content = dynamic_cast<ContentView *>(window->centralWidget());
            auto *shown = content ? content->detail()->column(window->model()->activePaneID()) : nullptr;
            editor = shown ? dynamic_cast<NativeEditorView *>(shown->contentView()) : nullptr;
            return editor && editor->textView() && documentPane() && documentPane()->isUntitled() &&
                   editor->coordinator().showsPaneDocument();
        }));
        editor->textView()->setFocus();
        ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus(); }));
    }
    // The window on a.txt with a new untitled buffer in front (File › New
    // by its key), `text` typed into it.
    void typeInNewBuffer(const QString &text)
    {
        openEditorWindow("a.txt", "one\n");
        if (HasFatalFailure()) return;
        postKey(Qt::Key_N, Qt::ControlModifier);
        focusNewEditor();
        if (HasFatalFailure()) return;
        postText(text);
    }
};

TEST_F(FilePanelFixture, SaveAsWritesANewFileThroughThePanel)
{
    ASSERT_NO_FATAL_FAILURE(typeInNewBuffer("hello"));
    postKey(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return panel() != nullptr; })) << "Save As shows the Save panel";
    QFileDialog *dialog = panel();
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Save");
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), project()) << "the window's folder is proposed";
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), "Untitled.txt");
    answerPanel("greeting.txt");
    ASSERT_TRUE(runUntil([&] { return projectFileText("greeting.txt") == "hello"; })) << projectFileText("greeting.txt");
    ASSERT_TRUE(savesLanded());
    auto saved = documentPane();
    EXPECT_FALSE(saved->isUntitled());
    EXPECT_EQ(saved->openedURL(), project() + "/greeting.txt");
    EXPECT_FALSE(saved->isDirty());
    EXPECT_TRUE(runUntil([&] { return window->model()->selectedURL() == project() + "/greeting.txt"; }));
    EXPECT_TRUE(window->model()->root()->child("greeting.txt")) << "the tree shows the new file";
}

TEST_F(FilePanelFixture, FileSaveAsClickedInTheMenuBarSavesTheOpenFileUnderANewName)
{
    openEditorWindow("a.txt", "one\n");
    caretToEnd();
    postText("x");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
    MenuBarView *menus = window->menuBarView();
    ASSERT_TRUE(menus);
    QMenu *file = menus->menuTitled("File");
    QAction *saveAs = menus->actionFor("saveDocumentAs");
    ASSERT_TRUE(file && saveAs);
    EXPECT_EQ(saveAs->text().section(QLatin1Char('\t'), 0, 0), QStringLiteral("Save As…"));
    QMenuBar *bar = menus->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
    ASSERT_TRUE(runUntil([&] { return file->isVisible(); })) << "a click on File opens its menu";
    ASSERT_TRUE(saveAs->isEnabled()) << "Save As… is there for the open file";
    QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(saveAs).center());
    ASSERT_TRUE(runUntil([&] { return panel() != nullptr; })) << "File › Save As… shows the Save panel";
    EXPECT_EQ(panel()->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), "a.txt");
    answerPanel("b.txt");
    ASSERT_TRUE(runUntil([&] { return projectFileText("b.txt") == "one\nx"; })) << projectFileText("b.txt");
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(projectFileText("a.txt"), "one\n") << "the old file is left as it was";
    EXPECT_EQ(documentPane()->openedURL(), project() + "/b.txt");
    EXPECT_FALSE(documentPane()->isDirty());
}

TEST_F(FilePanelFixture, SaveOfAnUntitledBufferAsksWhereAndCancelKeepsIt)
{
    ASSERT_NO_FATAL_FAILURE(typeInNewBuffer("draft"));
    postKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return panel() != nullptr; })) << "Save of an untitled buffer shows the Save panel";
    panel()->reject();
    ASSERT_TRUE(runUntil([&] { return panel() == nullptr; }));
    EXPECT_TRUE(documentPane()->isUntitled());
    EXPECT_EQ(documentPane()->text(), "draft");
}

// An untitled buffer is held by its editor alone, as a file is: keys keep
// no bytes in the pane and write nothing out, its title follows its first
// line (read from the editor's lead), and Save As writes the whole text.
TEST_F(FilePanelFixture, AnUntitledBuffersKeysKeepNoBytesAndItsTitleFollowsTheFirstLine)
{
    ASSERT_NO_FATAL_FAILURE(typeInNewBuffer("first"));
    ASSERT_TRUE(runUntil([&] { return editorText() == u"first"; }));
    postKey(Qt::Key_Return);
    postText("second");
    ASSERT_TRUE(runUntil([&] { return editorText() == u"first\nsecond"; }));
    QCoreApplication::processEvents();
    const std::shared_ptr<EditorPane> buffer = documentPane();
    const std::size_t writeOuts = buffer->textWriteOuts();
    postText("x");
    ASSERT_TRUE(runUntil([&] { return editorText() == u"first\nsecondx"; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(buffer->isDirty());
    EXPECT_TRUE(buffer->isTextUnwritten()) << "the untitled buffer's pane took bytes of the text after a key";
    EXPECT_EQ(buffer->heldTextBytes(), 0u);
    EXPECT_EQ(buffer->textWriteOuts(), writeOuts) << "a key had the untitled buffer's text written out";
    EXPECT_TRUE(runUntil([&] { return buffer->activeTabTitle() == std::optional<std::string>("first"); }))
        << buffer->activeTabTitle().value_or("-");
    EXPECT_EQ(buffer->textWriteOuts(), writeOuts) << "the title had the text written out";
    EXPECT_EQ(buffer->text(), "first\nsecondx");
}

TEST_F(FilePanelFixture, TheClosePromptsSaveOfAnUntitledTabSavesThenCloses)
{
    ASSERT_NO_FATAL_FAILURE(typeInNewBuffer("keep"));
    postKey(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return window->model()->prompts().close != nullptr; }));
    const auto untitled = window->model()->prompts().close;
    window->model()->documents().saveFromClosePrompt();
    ASSERT_TRUE(runUntil([&] { return panel() != nullptr; }));
    answerPanel("kept.txt");
    ASSERT_TRUE(runUntil([&] { return projectFileText("kept.txt") == "keep"; })) << projectFileText("kept.txt");
    EXPECT_TRUE(runUntil([&] { return !window->model()->panesAndTabs().paneContaining(*untitled); })) << "the saved tab closes";
}

TEST_F(FilePanelFixture, OpenTakesAFileAsWellAsAFolder)
{
    openEditorWindow("a.txt", "one\n");
    std::ofstream(project() + "/b.txt") << "bee\n";
    postKey(Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return panel() != nullptr; })) << "Open… shows the Open panel";
    QFileDialog *dialog = panel();
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    answerPanel(QString::fromStdString(project() + "/b.txt"));
    EXPECT_TRUE(runUntil([&] { return documentPane()->openedURL() == project() + "/b.txt"; }))
        << "a chosen file opens in the window that shows its folder";
    EXPECT_EQ(documentPane()->text(), "bee\n");
}

TEST_F(FilePanelFixture, TheOpenPanelTakesAConfirmedFolderInsteadOfEnteringIt)
{
    openEditorWindow("a.txt", "one\n");
    std::filesystem::create_directories(project() + "/sub/inner");
    std::vector<std::vector<std::string>> chosen;
    QFileDialog *dialog = showOpenPanel(window, [&](const std::vector<std::string> &paths) { chosen.push_back(paths); });
    dialog->setDirectory(QString::fromStdString(project()));
    answerPanel(QString::fromStdString(project() + "/sub"));
    ASSERT_TRUE(runUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen.front(), std::vector<std::string>{project() + "/sub"});
}

} // namespace
} // namespace tamb::shell
