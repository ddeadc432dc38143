// Quick open in a real window: Ctrl+P shows the panel over the window,
// typing ranks the folder's files and Return opens the chosen one; Go to
// Line moves the caret; the palette runs a command by name; Escape and a
// click into the window close the panel.

#include "EditorWindowFixture.h"
#include "shell/tests/AppearancePicks.h"
#include "foundation/SettingsDefaults.h"

#include "editor/model/EditorTextSnapshot.h"
#include "git/tests/GitTestSupport.h"
#include "shell/MenuBarView.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "workspace-tools/quick-open/view/QuickOpenList.h"
#include "shell/tests/QuickOpenOf.h"
#include "workspace-tools/quick-open/view/QuickOpenView.h"
#include "look/glyphs/FileGlyphs.h"
#include "settings/AppearancePreference.h"
#include "settings/SettingsModel.h"
#include "settings/appearance/Appearance.h"
#include "settings/view/SettingsPickers.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct QuickOpenWindow : EditorWindowFixture {
    QuickOpenWindow() : EditorWindowFixture("quickopen")
    {
        const std::string project = folder + "/project";
        std::filesystem::create_directories(project + "/src/deep");
        std::ofstream(project + "/src/alpha.c") << "int alpha;\n";
        std::ofstream(project + "/src/deep/beta.c") << "int beta;\n";
        // The application's key monitors (Ctrl+P and the others).
        qApp->installEventFilter(&delegate);
    }
    ~QuickOpenWindow() override { qApp->removeEventFilter(&delegate); }

    AppModel &model() const { return *window->model(); }
    QuickOpenState &state() const { return model().quickOpen(); }
    QuickOpenView *view() const
    {
        return quickOpenOf(window);
    }
    bool panelShown() const { return view() && view()->isVisible(); }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        if (modifiers != Qt::NoModifier) window->menuBarView()->validateAll();
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(window), Qt::Key(key), modifiers);
    }
    std::optional<std::string> activeFile() const
    {
        auto documentPane = model().activeDocumentPane();
        return documentPane ? documentPane->openedURL() : std::nullopt;
    }
};

TEST_F(QuickOpenWindow, CtrlPTypeAndReturnOpensTheFile)
{
    openEditorWindow("notes.txt", "one\ntwo\n");
    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return panelShown() && view()->field()->hasFocus(); }));
    EXPECT_TRUE(state().isPresented());
    const QRect card = view()->geometry();
    EXPECT_EQ(card.width(), view()->sizeHint().width());
    EXPECT_NEAR(card.center().x(), window->width() / 2, 1) << "centred over the window";
    EXPECT_EQ(card.top(), int(std::round(window->height() * 0.08)));

    QTest::keyClicks(view()->field(), "beta");
    EXPECT_EQ(state().query(), "beta");
    ASSERT_TRUE(runUntil([&] {
        const auto rows = state().visibleResults();
        return !rows.empty() && rows.front().relativePath == "src/deep/beta.c";
    }));
    EXPECT_GT(view()->list()->height(), 0) << "the list shows its rows";
    key(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return activeFile() == folder + "/project/src/deep/beta.c"; }));
    EXPECT_FALSE(panelShown());
    ASSERT_TRUE(runUntil([&] {
        auto *focus = QApplication::focusWidget();
        return dynamic_cast<EditorTextView *>(focus) != nullptr;
    })) << "the editor has the keyboard for the opened file";
    EXPECT_FALSE(state().isPresented());
    ASSERT_TRUE(runUntil([&] { return model().activePane()->hasDocument(); }));

    // Ctrl+P twice: shown, then closed with the focus back in the editor.
    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return panelShown(); }));
    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return !panelShown(); }));
}

// Return pressed right after the last letter, before the typing pause
// ranks it: the file opened is the best match of the query as typed, not
// the first row of the query shown before.
TEST_F(QuickOpenWindow, ReturnRightAfterTheLastLetterOpensTheBestMatchOfWhatWasTyped)
{
    openEditorWindow("notes.txt", "one\ntwo\n");
    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return panelShown() && view()->field()->hasFocus(); }));
    QTest::keyClicks(view()->field(), "beta");
    ASSERT_TRUE(runUntil([&] {
        const auto rows = state().visibleResults();
        return !rows.empty() && rows.front().relativePath == "src/deep/beta.c";
    })) << "the first query's rows are shown";
    // The field emptied and the new name typed, and Return, with no turn of
    // the event loop between the keys.
    for (int i = 0; i < 4; ++i) QTest::keyClick(view()->field(), Qt::Key_Backspace);
    QTest::keyClicks(view()->field(), "alpha");
    QTest::keyClick(view()->field(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return activeFile().has_value() && *activeFile() != folder + "/project/notes.txt"; }))
        << "Return opened nothing";
    EXPECT_EQ(activeFile(), folder + "/project/src/alpha.c");
    EXPECT_FALSE(panelShown());
    ASSERT_TRUE(runUntil([&] { return dynamic_cast<EditorTextView *>(QApplication::focusWidget()) != nullptr; }))
        << "typing goes into the opened file";
}

// A file picked in quick open into a window that shows no tab, by its name
// alone or with a line to go to: the keyboard, which was in the tree, goes
// into the file's editor, and a typed letter lands where the caret was put.
struct OpenIntoAnEmptyWindow {
    const char *name;
    const char *query;
    const char *typedText; // the file's text once "X" is typed
    friend void PrintTo(const OpenIntoAnEmptyWindow &row, std::ostream *out) { *out << row.query; }
};

struct QuickOpenIntoAnEmptyWindow : QuickOpenWindow, ::testing::WithParamInterface<OpenIntoAnEmptyWindow> {};

TEST_P(QuickOpenIntoAnEmptyWindow, TheFileTakesTheKeyboardAndATypedLetterLandsAtItsCaret)
{
    const std::string project = folder + "/project";
    std::ofstream(project + "/src/gamma.c") << "one\ntwo\nthree\n";
    ASSERT_NO_FATAL_FAILURE(openProjectWindow());
    ASSERT_TRUE(runUntil([&] { return window->model()->root() != nullptr; }));
    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return panelShown() && view()->field()->hasFocus(); }));
    QTest::keyClicks(view()->field(), GetParam().query);
    ASSERT_TRUE(runUntil([&] {
        const auto rows = state().visibleResults();
        return !rows.empty() && rows.front().relativePath == "src/gamma.c";
    }));
    key(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return activeFile() == project + "/src/gamma.c"; }));
    ASSERT_TRUE(runUntil([&] { return dynamic_cast<EditorTextView *>(QApplication::focusWidget()) != nullptr; }))
        << "the keyboard is in " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    QTest::keyClicks(QApplication::focusWidget(), "X");
    EXPECT_TRUE(runUntil([&] { return model().activeDocumentPane()->text() == GetParam().typedText; }))
        << model().activeDocumentPane()->text();
}

INSTANTIATE_TEST_SUITE_P(Queries, QuickOpenIntoAnEmptyWindow,
                         ::testing::Values(OpenIntoAnEmptyWindow{"ByName", "gamma", "Xone\ntwo\nthree\n"},
                                           OpenIntoAnEmptyWindow{"AtALineAndColumn", "gamma.c:3:2", "one\ntwo\ntXhree\n"},
                                           OpenIntoAnEmptyWindow{"AtALine", "gamma.c:2", "one\nXtwo\nthree\n"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(QuickOpenWindow, GoToLineMovesTheCaret)
{
    openEditorWindow("notes.txt", "one\ntwo\nthree\nfour\n");
    const std::optional<Shortcut> chord = applicationShortcut("goToLine");
    ASSERT_TRUE(chord);
    EXPECT_EQ(shortcutText(*chord), "Ctrl+Alt+G");
    key(Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return panelShown() && view()->field()->hasFocus(); }));
    EXPECT_EQ(state().query(), ":");
    ASSERT_EQ(state().visibleResults().size(), 1u) << "the open file";
    QTest::keyClicks(view()->field(), "3");
    EXPECT_EQ(state().gotoDescription(), "line 3");
    key(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return caretLine() == 3; }));
    EXPECT_FALSE(panelShown());
}

TEST_F(QuickOpenWindow, ThePaletteRunsACommandByName)
{
    openEditorWindow("notes.txt", "one\n");
    const bool wrapped = boolDefault(defaults, "wrapLinesEnabled", false);
    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return panelShown() && view()->field()->hasFocus(); }));
    EXPECT_TRUE(state().isCommandMode());
    EXPECT_TRUE(view()->field()->text().isEmpty()) << "the field shows what follows the >";
    ASSERT_FALSE(state().commandResults().empty());
    QTest::keyClicks(view()->field(), "wrap lines");
    EXPECT_EQ(state().query(), ">wrap lines");
    ASSERT_FALSE(state().commandResults().empty());
    EXPECT_EQ(state().commandResults().front().id, "editor.toggleWrapLines");
    EXPECT_EQ(state().commandResults().front().shortcut, "Ctrl+Alt+Shift+L") << "the menu's chord";
    // The chosen row starts with its command's own symbol, white on the
    // selection, as the one symbol set draws it at 13 points.
    {
        QuickOpenList *list = view()->list();
        ASSERT_TRUE(runUntil([&] { return list->isVisible() && state().selectedIndex() == 0; }));
        const std::string symbol = state().commandResults().front().symbol;
        EXPECT_EQ(symbol, "text.alignleft");
        const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(shot.devicePixelRatio(), 1.0);
        const QRect row = list->rowRect(0);
        const QRectF icon(row.left() + 13, row.top(), 18, row.height());
        const QColor plate = shot.pixelColor(int(icon.left()) + 1, row.top() + 3);
        QImage expected(shot.size(), QImage::Format_ARGB32);
        expected.fill(plate);
        {
            QPainter painter(&expected);
            FileGlyphs::paintSymbol(painter, symbol, icon.center(), 13, FileIcon::Weight::Regular, Qt::white);
        }
        int inked = 0, differ = 0;
        for (int y = int(icon.top()) + 2; y < int(icon.bottom()) - 2; ++y)
            for (int x = int(icon.left()); x < int(icon.right()); ++x) {
                const QColor want = expected.pixelColor(x, y), got = shot.pixelColor(x, y);
                inked += want != plate;
                differ += std::abs(want.red() - got.red()) + std::abs(want.green() - got.green()) + std::abs(want.blue() - got.blue()) > 36;
            }
        EXPECT_GT(inked, 10);
        EXPECT_LE(differ, 2) << "the row's symbol is the command's";
    }
    key(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return boolDefault(defaults, "wrapLinesEnabled", false) != wrapped; }));
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(defaults.stringArray("quickAction.recentCommands"), (std::vector<std::string>{"editor.toggleWrapLines"}));

    // Backspace in an empty command query goes back to the files.
    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return panelShown() && view()->field()->hasFocus(); }));
    EXPECT_EQ(state().commandResults().front().id, "editor.toggleWrapLines") << "the recent command first";
    key(Qt::Key_Backspace);
    EXPECT_EQ(state().query(), "");
    EXPECT_FALSE(state().isCommandMode());
}

TEST_F(QuickOpenWindow, ThePalettesDiscardChangesAsksAboutTheFrontDocument)
{
    // A committed file changed since: the palette, which holds the keyboard
    // itself, offers to discard the front document's change.
    const std::string project = folder + "/project";
    std::filesystem::create_directories(project);
    std::ofstream(project + "/notes.txt") << "one\n";
    gittest::git(project, {"init", "-q"});
    gittest::git(project, {"add", "notes.txt"});
    gittest::git(project, {"commit", "-q", "-m", "Notes"});
    openEditorWindow("notes.txt", "two\n");
    ASSERT_TRUE(runUntil([&] { return model().git().gitChangeForActiveDocument().has_value(); }, std::chrono::seconds(30))) << "git saw the change";
    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return panelShown() && view()->field()->hasFocus(); }));
    QTest::keyClicks(view()->field(), "discard");
    ASSERT_FALSE(state().commandResults().empty()) << "offered while the palette has the keyboard";
    EXPECT_EQ(state().commandResults().front().id, "file.discardChanges");
    key(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return shownAlert() != nullptr; })) << "the discard question";
    EXPECT_EQ(shownAlert()->text().toStdString(), model().git().discardPromptMessage());
    EXPECT_NE(model().git().discardPromptMessage().find("notes.txt"), std::string::npos);
    // Cancel keeps the change.
    shownAlert()->reject();
    ASSERT_TRUE(runUntil([&] { return shownAlert() == nullptr; }));
    std::ifstream kept(project + "/notes.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "two\n");
}

TEST_F(QuickOpenWindow, EscapeAndAClickIntoTheWindowClose)
{
    openEditorWindow("notes.txt", "one\n");
    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return panelShown() && view()->field()->hasFocus(); }));
    key(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !panelShown(); }));
    EXPECT_FALSE(state().isPresented());
    ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus(); })) << "the editor has the keyboard again";

    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return panelShown(); }));
    QTest::mouseClick(editor->textView(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    ASSERT_TRUE(runUntil([&] { return !panelShown(); }));
    EXPECT_FALSE(state().isPresented());
    // Close does nothing while the panel is up, and the open panel takes
    // no tab shortcuts from the model.
    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return panelShown(); }));
    EXPECT_EQ(delegate.shortcutModel(), nullptr);
}

// A picture of the field as its window draws it: the lightness of the
// ground at its trailing end, and how many pixels of its leading half (the
// query and the caret) are lighter and how many darker than that ground.
struct FieldInk {
    int ground = 0, lighter = 0, darker = 0;
};
FieldInk fieldInk(QLineEdit *field)
{
    const QImage image = field->window()->grab(QRect(field->mapTo(field->window(), QPoint(0, 0)), field->size())).toImage();
    FieldInk ink;
    ink.ground = image.pixelColor(image.width() - 3, image.height() / 2).lightness();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 2; ++x) {
            const int lightness = image.pixelColor(x, y).lightness();
            ink.lighter += lightness > ink.ground + 60;
            ink.darker += lightness < ink.ground - 20;
        }
    return ink;
}

// Light and Dark flipped live in Settings: the palette opened afterwards
// draws its query in the new look's text colour, light on the dark card
// and dark on the light one, as a window opened in that look does.
TEST_F(QuickOpenWindow, TheQueryFollowsALiveSwitchBetweenLightAndDark)
{
    ASSERT_FALSE(applicationIsDark()) << "the tests' desktop is light";
    openEditorWindow("notes.txt", "one\n");
    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return panelShown() && view()->field()->hasFocus(); }));
    QTest::keyClicks(view()->field(), "alpha");
    key(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !panelShown(); }));

    SettingsWindowController &settings = SettingsWindowController::shared();
    struct Restore {
        SettingsWindowController &settings;
        ~Restore()
        {
            settings.close();
            SettingsModel::shared().setAppearance(AppearancePreference::system);
        }
    } restore{settings};
    for (const AppearancePreference look : {AppearancePreference::dark, AppearancePreference::light}) {
        const bool dark = look == AppearancePreference::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        AppearancePicker *picker = nullptr;
        ASSERT_NO_FATAL_FAILURE(openAppearancePicker(settings, picker));
        ASSERT_NO_FATAL_FAILURE(clickLook(picker, look));
        // Settings closed by Escape gives the window back its keyboard;
        // the palette again.
        QTest::keyClick(settings.window(), Qt::Key_Escape);
        ASSERT_TRUE(runUntil([&] { return window->isActiveWindow() && QApplication::focusWidget(); }));
        key(Qt::Key_P, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return panelShown() && view()->field()->hasFocus(); }));
        QTest::keyClicks(view()->field(), "alpha");
        QApplication::processEvents();
        const FieldInk ink = fieldInk(view()->field());
        const std::string counts = std::to_string(ink.lighter) + " lighter, " + std::to_string(ink.darker) + " darker pixels on a ground of " +
                                   std::to_string(ink.ground);
        EXPECT_EQ(ink.ground < 128, dark) << counts;
        if (dark) {
            EXPECT_GT(ink.lighter, 40) << "the query is light on the dark card: " << counts;
            EXPECT_LT(ink.darker, 5) << "no dark letters on it: " << counts;
        } else {
            EXPECT_GT(ink.darker, 40) << "the query is dark on the light card: " << counts;
            EXPECT_LT(ink.lighter, 5) << "no light letters on it: " << counts;
        }
        QTest::keyClick(view()->field(), Qt::Key_Escape);
        ASSERT_TRUE(runUntil([&] { return !panelShown(); }));
    }
}

} // namespace
} // namespace tamb::shell
