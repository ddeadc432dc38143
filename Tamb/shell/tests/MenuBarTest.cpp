/*
 * Drives the menu bar, the About, Acknowledgements and Settings windows, the frame readout and the
 * delegate's quit work through real widgets, and judges them by widget state, stored settings and
 * grabbed pixels. A menu entry becomes a QAction in MenuBarView; triggering it runs the command
 * registered in MenuCommands under the entry's action name, and validation carries enabled,
 * checked and icon state back to the item. The first tests use a bare window with a few hand-made
 * commands, while those on DelegateFixture run a whole delegate with workspace windows, clicks and
 * key presses. The shared About, Acknowledgements and Settings windows, About's arm delay and the
 * appearance outlive a single test, so tests that change the delay or the look put it back at
 * their end. Much of the work is done in later turns of the event loop, hence the polling with
 * runUntil before a result is read.
 */
#include "ApplicationKeysFilter.h"
#include "shell/AboutPanel.h"
#include "shell/AcknowledgementsPanel.h"
#include "shell/AppIcon.h"
#include "shell/FrameMeterView.h"
#include "shell/AppDelegate.h"
#include "shell/MenuBarView.h"
#include "shell/MenuCommands.h"
#include "shell/WorkspaceWindow.h"
#include "shell/tests/DelegateOnFolder.h"
#include "shell/tests/InkHeight.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/model/TabContent.h"
#include "foundation/DefaultsStore.h"
#include "foundation/SettingsDefaults.h"
#include "foundation/view/AppFont.h"
#include "foundation/testing/TestEnvironment.h"
#include "look/palette/EditorPalette.h"
#include "richtext/RichTextFonts.h"
#include "settings/appearance/Appearance.h"
#include "settings/view/SettingsWindowController.h"
#include "terminal/TerminalScrollbackStore.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"
#include "foundation/testing/EventLoop.h"

#include <QtNetwork/QTcpSocket>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <fstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// Registers just three commands, so the rest of the menu shows how an item without one behaves:
// reportIssue is disabled, while Copy stays enabled because the focused widget handles it. The
// steps build on each other: the bindings are checked first, then commands run, and last the two
// menus that change as they open.
TEST(MenuBarView, ItemsTakeTheirKeysRunTheirCommandsAndValidateAsTheyOpen)
{
    QMainWindow window;
    MenuCommands commands;
    std::vector<std::string> ran;
    bool wrapped = false;
    commands.add("newFile", [&](const MenuEntry &entry) { ran.push_back(entry.action); });
    // The second callable is the validator. It reads `wrapped` afresh each time it is asked, so
    // the item's check mark follows the setting and not the number of clicks.
    commands.add("toggleWrapLines", [&](const MenuEntry &) { wrapped = !wrapped; },
                 [&](const MenuEntry &) { return MenuItemState{true, wrapped, std::nullopt}; });
    // Dereferences representedObject without a check, so this command may only be run from an
    // entry that carries one, as the folder entries made below do.
    commands.add("openRecentFolder", [&](const MenuEntry &entry) { ran.push_back(*entry.representedObject); });
    // No folders yet, which is the empty case checked further down. The predicate accepts whatever
    // path it is given, so the invented folders used later are listed too.
    std::vector<MenuEntry> recent = openRecentEntries({}, [](const std::string &) { return true; });
    // The recent list is handed over as a callback that captures `recent` by reference: assigning
    // a new list later is enough for the next opening of the submenu to show it, with no
    // rebuilding of the menu bar.
    auto view = std::make_unique<MenuBarView>(buildMainMenu(syntaxColoringLanguages(), {}),
                                              MenuBarView::Services{&commands, [&] { return recent; }}, &window);
    window.setMenuBar(view->menuBar());
    EXPECT_EQ(view->menuBar()->actions().size(), 8);

    QAction *newFile = view->actionFor("newFile");
    ASSERT_TRUE(newFile);
    EXPECT_EQ(newFile->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_TRUE(newFile->isEnabled());
    EXPECT_FALSE(newFile->autoRepeat()) << "held keys repeat through the application object";
    struct Row {
        const char *action;
        QKeySequence sequence;
    };
    // A sample of the modifier combinations rather than the whole menu. The flags are or'ed
    // together, so the order they are written in has no effect on the comparison.
    const Row rows[] = {
        {"showTerminal", QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft)},
        {"saveAll", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)},
        {"moveLineUp", QKeySequence(Qt::ALT | Qt::Key_Up)},
        {"insertLineBelow", QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {"discardChanges", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace)},
        {"triggerCompletion", QKeySequence(Qt::CTRL | Qt::Key_Space)},
        {"toggleWrapLines", QKeySequence(Qt::ALT | Qt::SHIFT | Qt::CTRL | Qt::Key_L)},
        {"goToLine", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_G)},
        {"toggleSidebar", QKeySequence(Qt::META | Qt::CTRL | Qt::Key_S)},
    };
    for (const Row &row : rows) {
        QAction *action = view->actionFor(row.action);
        ASSERT_TRUE(action) << row.action;
        EXPECT_EQ(action->shortcut(), row.sequence) << row.action;
    }
    // What the menus show is what the palette and hints show.
    std::set<QString> bound;
    // findChildren goes down through the submenus as well, so nested items are compared too.
    // Actions with no menu entry behind them and entries without a key are passed over.
    for (QAction *action : view->menuBar()->findChildren<QAction *>()) {
        const MenuEntry *entry = menuEntryOf(action);
        if (!entry || entry->key.empty()) continue;
        const QString shown = keySequenceFor(*entry).toString(QKeySequence::NativeText);
        EXPECT_EQ(shown.toStdString(), shortcutDisplayString(*entry).value_or("")) << entry->title;
        // An entry can show a key and yet bind none, as Copy does, so only real shortcuts go into
        // `bound`. Its insert reports false for a sequence already there. Qt treats one shortcut
        // on two enabled actions as ambiguous and triggers neither, so a duplicate would silence
        // both.
        if (!action->shortcut().isEmpty()) {
            EXPECT_TRUE(bound.insert(action->shortcut().toString()).second) << "two actions bound to " << shown.toStdString();
        }
    }
    QAction *copy = view->actionFor("copy");
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->shortcut().isEmpty()) << "the focused widget keeps Ctrl+C";
    // Qt draws what follows a tab in an item's text in the shortcut column. That is how Ctrl+C can
    // be shown while the action leaves the key unbound.
    EXPECT_TRUE(copy->text().endsWith(QStringLiteral("\tCtrl+C")));
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_FALSE(view->actionFor("reportIssue")->isEnabled()) << "no command, no enabled item";

    newFile->trigger();
    EXPECT_EQ(ran, std::vector<std::string>{"newFile"});

    QMenu *editor = view->menuTitled("Editor");
    ASSERT_TRUE(editor);
    // Emitting the signal by hand runs the validation an opening menu would cause, with no popup
    // on screen.
    Q_EMIT editor->aboutToShow();
    QAction *wrap = view->actionFor("toggleWrapLines");
    EXPECT_TRUE(wrap->isCheckable());
    EXPECT_FALSE(wrap->isChecked());
    // Triggering a checkable action flips its own check mark, and the command flips `wrapped` from
    // false to true. The menu is then validated again, so the mark read next is the one the
    // validator gives and the two must agree.
    wrap->trigger();
    Q_EMIT editor->aboutToShow();
    EXPECT_TRUE(wrap->isChecked());

    QMenu *openRecent = view->menuTitled("Open Recent");
    ASSERT_TRUE(openRecent);
    Q_EMIT openRecent->aboutToShow();
    // An empty list still gives one row, a disabled placeholder, so the submenu does not open
    // blank.
    ASSERT_EQ(openRecent->actions().size(), 1);
    EXPECT_EQ(openRecent->actions()[0]->text(), QStringLiteral("No Recent Folders"));
    EXPECT_FALSE(openRecent->actions()[0]->isEnabled());
    // Two folders make four actions: the folders in the order given, so that index 1 is the second
    // one, and two more rows.
    recent = openRecentEntries({"/w/one", "/w/R&D"}, [](const std::string &) { return true; });
    Q_EMIT openRecent->aboutToShow();
    ASSERT_EQ(openRecent->actions().size(), 4);
    // A folder's "&" is shown, not taken for a mnemonic.
    EXPECT_EQ(openRecent->actions()[1]->text(), QStringLiteral("R&&D"));
    // With a single "&" the text "R&D" would make Alt+D a mnemonic and lose the sign on screen.
    // Doubled, it is drawn as one "&" and yields no mnemonic.
    EXPECT_TRUE(QKeySequence::mnemonic(openRecent->actions()[1]->text()).isEmpty());
    // Escaping touches the item's text alone: the path handed to the command still has its single
    // "&". A path taken from the text would name a folder that does not exist.
    openRecent->actions()[1]->trigger();
    EXPECT_EQ(ran.back(), "/w/R&D");
}

// Every key with Ctrl or Alt validates the menus before the shortcut is
// looked up: the icons stay as drawn while the look stays, and a new look
// draws them again in its colours.
TEST(MenuBarView, ValidatingKeepsTheIconsDrawnInTheLookThatStaysAndDrawsThemAgainInANewOne)
{
    QMainWindow window;
    MenuCommands commands;
    // No command is registered and the recent list is empty: the icons have to be drawn whether or
    // not their items can run.
    auto view = std::make_unique<MenuBarView>(buildMainMenu(syntaxColoringLanguages(), {}),
                                              MenuBarView::Services{&commands, [] { return std::vector<MenuEntry>{}; }}, &window);
    window.setMenuBar(view->menuBar());
    QAction *assistant = view->actionFor("newAssistantTab");
    ASSERT_TRUE(assistant);
    // The action's parent is the menu that holds it. The menu is kept because the last part of the
    // test gives it a palette of its own.
    auto *file = qobject_cast<QMenu *>(assistant->parent());
    ASSERT_TRUE(file);
    // The ink of an icon as its menu shows it: the colour of its most opaque pixel.
    const auto ink = [](const QIcon &icon) {
        // Asked for at 18 by 18 with a ratio of 2, the icon comes as up to 36 by 36 real pixels,
        // which leaves more solid pixels inside thin strokes than a ratio of 1 would.
        const QImage image = icon.pixmap(QSize(18, 18), 2.0, QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
        // Starts at alpha 0 and is replaced only by a strictly more opaque pixel, so an empty icon
        // returns transparent and the first of several equally opaque pixels wins. Antialiased
        // edges lose to the solid middle of a stroke, whose colour is the one wanted.
        QColor best(Qt::transparent);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor colour = image.pixelColor(x, y); colour.alpha() > best.alpha()) best = colour;
        return best;
    };

    view->validateAll();
    // A QIcon's cache key stays the same while the icon is merely copied, and a newly built icon
    // gets another. Comparing keys thus shows a needless redraw that would look the same in
    // pixels.
    const qint64 drawn = assistant->icon().cacheKey();
    ASSERT_FALSE(assistant->icon().isNull());
    for (int key = 0; key < 3; ++key) view->validateAll();
    EXPECT_EQ(assistant->icon().cacheKey(), drawn) << "the same look keeps the icon it drew";

    // The dark look, as Settings applies it, and back.
    const QColor light = ink(assistant->icon());
    // (The widgets take a new application palette through posted events.)
    const auto switchTo = [](AppearancePreference look) {
        // Applies to the whole application, not to this window alone. The events are run at once
        // so that the validation after a switch already sees the widgets' new palette.
        applyAppearancePreference(look);
        QCoreApplication::processEvents();
    };
    switchTo(AppearancePreference::dark);
    view->validateAll();
    const QColor dark = ink(assistant->icon());
    switchTo(AppearancePreference::light);
    view->validateAll();
    const QColor lightAgain = ink(assistant->icon());
    // The preference is put back to the system's before anything is compared, so neither the
    // palette check below nor a later test runs under a look forced here.
    switchTo(AppearancePreference::system);
    // Lightness runs from 0 to 255. With light-look ink at 30, for example, the dark look's ink
    // has to be above 130, which a small shift in shade cannot reach.
    EXPECT_GT(dark.lightness(), light.lightness() + 100) << "drawn again in the dark look's text colour";
    EXPECT_EQ(lightAgain, light);

    // A palette set on the menu alone is a new look for its items too.
    QPalette red = file->palette();
    // Set for the active and the inactive group alike, because the window is not shown here and
    // the result must not depend on which of the two the drawing reads.
    red.setColor(QPalette::Active, QPalette::Text, QColor(220, 0, 0));
    red.setColor(QPalette::Inactive, QPalette::Text, QColor(220, 0, 0));
    file->setPalette(red);
    view->validateAll();
    // Compared with the key from the very first drawing. The ink checks that follow are needed as
    // well, since a new key only tells that the icon is another one, not that it took the red.
    EXPECT_NE(assistant->icon().cacheKey(), drawn);
    const QColor shown = ink(assistant->icon());
    EXPECT_GT(shown.alpha(), 200);
    EXPECT_GT(shown.red(), 180) << "drawn again in the new look's text colour";
    EXPECT_LT(shown.green(), 40);
    EXPECT_LT(shown.blue(), 40);
}

// Follows the windows through show, close and show again. About must come back as the same widget,
// its emitter must go from waiting to emitting and to none on close, and Settings must remember
// its section. About's delay is shortened for the middle part only.
TEST(AboutAndSettings, OneWindowEachShownAgainOnEveryCall)
{
    AboutPanel::show();
    QWidget *about = AboutPanel::window();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->height(), AboutPanel::height);
    EXPECT_GE(about->width(), AboutPanel::minWidth);
    auto *version = about->findChild<QLabel *>(QStringLiteral("version"));
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->text().startsWith(QStringLiteral("Version ")));
    // QTest sends the key straight to the widget, so this part does not need About to have the
    // keyboard from the display.
    QTest::keyClick(about, Qt::Key_Escape);
    EXPECT_FALSE(about->isVisible()) << "Escape closes it";
    AboutPanel::show();
    EXPECT_EQ(AboutPanel::window(), about) << "kept and shown again";
    about->close();

    // The arcs wait after each show; a close voids the pending start.
    AboutPanel::setArmDelayForTesting(20);
    AboutPanel::show();
    // Read before the event loop runs again, so the 20 ms start cannot have happened yet and the
    // state has to be waiting.
    EXPECT_EQ(AboutPanel::emitterState(), AboutPanel::EmitterState::waiting);
    EXPECT_TRUE(runUntil([] { return AboutPanel::emitterState() == AboutPanel::EmitterState::emitting; }));
    QTest::qWait(100);
    // Called while the window is still open and emitting: show() goes back to waiting even when
    // nothing had been closed before it.
    AboutPanel::show();
    EXPECT_EQ(AboutPanel::emitterState(), AboutPanel::EmitterState::waiting) << "a new field replaces the old";
    about->close();
    EXPECT_EQ(AboutPanel::emitterState(), AboutPanel::EmitterState::none);
    // Three times the 20 ms delay, long enough for a start left over from the closed window to
    // fire. Checking only right after close() would miss one that comes late.
    QTest::qWait(60);
    EXPECT_EQ(AboutPanel::emitterState(), AboutPanel::EmitterState::none) << "the pending start did nothing";
    // The delay is shared by later tests in the same process, so the normal one is put back.
    AboutPanel::setArmDelayForTesting(AboutPanel::armDelayMs);

    SettingsWindowController &settings = SettingsWindowController::shared();
    settings.show(SettingsSection::assistant);
    ASSERT_TRUE(settings.window());
    EXPECT_TRUE(settings.isOpen());
    EXPECT_EQ(settings.section(), SettingsSection::assistant);
    settings.close();
    // With no section named, Settings opens at the one it showed last. The assistant section was
    // chosen above so that there is something to remember.
    settings.show(std::nullopt);
    EXPECT_EQ(settings.section(), SettingsSection::assistant) << "the last section again";
    settings.close();
}

// The About window's picture, texts and pill, in grabbed pixels; the pill
// opens the one Acknowledgements window.
TEST(AboutAndSettings, AboutShowsTheIconTheTextsAndThePillThatOpensTheNotices)
{
    AboutPanel::show();
    QWidget *about = AboutPanel::window();
    ASSERT_TRUE(about);
    EXPECT_EQ(about->height(), AboutPanel::height);
    EXPECT_GE(about->width(), AboutPanel::minWidth) << "400 at least; the version with its commit may widen it";
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Tamb"));
    auto *icon = about->findChild<QLabel *>(QStringLiteral("icon"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), QSize(96, 96));
    ASSERT_FALSE(icon->pixmap().isNull()) << "the build carries the application's icon";
    const QImage shown = about->grab().toImage();
    // grab() returns device pixels while widget geometry is in logical ones, so positions have to
    // be multiplied by this ratio before a pixel is read. At a ratio of 2, the point (48, 30) is
    // read at (96, 60).
    const double ratio = shown.devicePixelRatio();
    // Halfway across the 96 pixel icon but above its middle, mapped into About's coordinates
    // because the picture was grabbed from the whole window.
    const QPoint iconMiddle = icon->mapTo(about, QPoint(48, 30));
    const QColor ink = shown.pixelColor(iconMiddle * ratio);
    EXPECT_GT(ink.saturation(), 60) << "the icon's teal ground shows";
    // The inset the application reports must equal the one measured on the image itself, so a
    // changed icon cannot leave the reported number behind.
    EXPECT_EQ(appIconLeftInset(96), leftInset(appIconImage(96)));
    EXPECT_GT(appIconLeftInset(96), 0) << "the icon's rounded square sits inside its frame";
    auto *pill = about->findChild<QPushButton *>(QStringLiteral("acknowledgementsPill"));
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->text(), QStringLiteral("Acknowledgements"));
    EXPECT_TRUE(pill->focusPolicy() & Qt::TabFocus) << "a Tab stop: the notices open by keyboard too";
    EXPECT_NEAR(pill->geometry().center().x(), about->width() / 2.0, 1.0) << "centred";
    // QRect::bottom() is the last row inside the rectangle, hence the added 1. For a window 225
    // high the pill's last row is 208, and 209 + 16 makes 225.
    EXPECT_EQ(pill->geometry().bottom() + 1, AboutPanel::height - 16) << "16 points above the bottom edge";
    // Five pixels in from the left edge at mid height: past the rounded end's outline and still
    // left of the centred text, so the sample is plain fill.
    const QColor fill = shown.pixelColor(QPoint(pill->geometry().left() + 5, pill->geometry().center().y()) * ratio);
    const bool dark = about->palette().color(QPalette::Window).lightnessF() < 0.5;
    // In 8-bit channels these are about (44, 51, 52) for a dark window and (225, 238, 239) for a
    // light one. The window's own palette picks the pair, so the test holds in either look.
    const QColor expected = dark ? QColor::fromRgbF(0.173f, 0.2f, 0.204f) : QColor::fromRgbF(0.882f, 0.933f, 0.937f);
    // The three channel differences are added up and may reach 9, for instance 3 in each, which
    // allows for rounding but not for another shade.
    EXPECT_LE(std::abs(fill.red() - expected.red()) + std::abs(fill.green() - expected.green()) + std::abs(fill.blue() - expected.blue()), 9)
        << "the pill's fill";
    QTest::mouseClick(pill, Qt::LeftButton);
    QWidget *notices = AcknowledgementsPanel::window();
    ASSERT_TRUE(notices);
    EXPECT_TRUE(notices->isVisible());
    EXPECT_EQ(notices->windowTitle(), QStringLiteral("Acknowledgements"));
    QTest::mouseClick(pill, Qt::LeftButton);
    EXPECT_EQ(AcknowledgementsPanel::window(), notices) << "the same window again";
    notices->close();
    about->close();
}

// The readout's colours by level, in grabbed pixels.
TEST(FrameMeterView, ColoursFollowTheLevel)
{
    FrameMeterView view;
    view.resize(FrameMeterView::preferredWidth(), 28);
    // Before a first reading the view shows a dash instead of a zero that could be taken for a
    // measurement.
    EXPECT_EQ(view.text(), QStringLiteral("\u2014"));
    struct Row {
        int dropped;
        QColor colour;
    };
    for (const Row &row : {Row{11, QColor(255, 59, 48)}, Row{6, QColor(255, 149, 0)}}) {
        FrameMeterReading reading;
        // The two rows differ in share as well as in count: 11 dropped of 40 frames is 27.5 per
        // cent and expects red, 6 of 150 is 4 per cent and expects orange.
        reading.frames = row.dropped == 11 ? 40 : 150;
        reading.dropped = row.dropped;
        reading.activePct = 50;
        reading.activeP50OverBudget = 1;
        reading.fps = 60;
        view.render(reading);
        const QImage image = view.grab().toImage();
        int matching = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Within 40 in each channel, which leaves out the paler edges of the letters. The
                // two colours cannot be mistaken for each other: red accepts a green channel from
                // 20 to 98, orange one from 110 to 188.
                matching += std::abs(pixel.red() - row.colour.red()) < 40 && std::abs(pixel.green() - row.colour.green()) < 40
                            && std::abs(pixel.blue() - row.colour.blue()) < 40;
            }
        EXPECT_GT(matching, 20) << row.dropped << " dropped: the text in " << row.colour.name().toStdString();
    }
}

// The notices: the thanks line, a card per component the build ships, each
// growing taller as the window narrows to its least width.
TEST(AboutAndSettings, AcknowledgementsListTheShippedComponentsOnCardsThatReflow)
{
    AcknowledgementsPanel::show();
    QWidget *window = AcknowledgementsPanel::window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), QSize(AcknowledgementsPanel::width, AcknowledgementsPanel::height));
    EXPECT_EQ(window->minimumSize(), QSize(AcknowledgementsPanel::minWidth, AcknowledgementsPanel::minHeight));
    auto *thanks = window->findChild<QLabel *>(QStringLiteral("thanks"));
    ASSERT_TRUE(thanks);
    EXPECT_EQ(thanks->text(), QStringLiteral("Thank you to these open-source projects:"));
    const auto &components = Acknowledgements::components();
    ASSERT_GE(components.size(), 10u);
    for (const char *name : {"Qt", "libvterm", "tree-sitter", "tree-sitter grammars", "JSON for Modern C++"}) {
        // A card is found by its object name, "card:" followed by the component's name as it
        // stands, spaces and signs included. Renaming a component therefore changes the name
        // looked up here.
        auto *card = window->findChild<QWidget *>(QStringLiteral("card:") + QLatin1String(name));
        ASSERT_TRUE(card) << name;
        auto *notice = card->findChild<QTextEdit *>(QStringLiteral("notice"));
        ASSERT_TRUE(notice) << name;
        EXPECT_TRUE(notice->textInteractionFlags() & Qt::TextSelectableByMouse) << "a notice can be selected";
        EXPECT_TRUE(notice->isReadOnly()) << "but not edited";
        EXPECT_TRUE(notice->toPlainText().startsWith(QLatin1String(name))) << "its name first";
    }
    for (const auto &component : components) EXPECT_NE(component.notice.find("opyright"), std::string::npos) << component.name;
    // The card measured below is libvterm's, whatever the variable is called.
    QWidget *qt = window->findChild<QWidget *>(QStringLiteral("card:libvterm"));
    // The notices are filled in over several turns of the event loop. The height must be taken
    // after the last of them, or text still arriving would look like the growth that narrowing
    // should cause.
    ASSERT_TRUE(testing::runUntil([&] {
        const QList<QTextEdit *> notices = window->findChildren<QTextEdit *>(QStringLiteral("notice"));
        return std::all_of(notices.begin(), notices.end(), [](QTextEdit *notice) { return notice->toPlainText().contains(QLatin1String("opyright")); });
    })) << "every notice is filled in";
    // Lets the layout requests posted by the filling run, so that `wide` is a settled height. The
    // same is done after each resize below for the same reason.
    QApplication::processEvents();
    const int wide = qt->height();
    // Only the width changes, so a taller card can come from nothing but rewrapped text.
    window->resize(AcknowledgementsPanel::minWidth, AcknowledgementsPanel::height);
    QApplication::processEvents();
    EXPECT_GT(qt->height(), wide) << "narrower, taller: all of the text stays visible";
    EXPECT_LE(qt->width(), AcknowledgementsPanel::minWidth - 40);
    const QImage cards = window->grab().toImage();
    EXPECT_FALSE(cards.isNull());
    window->resize(AcknowledgementsPanel::width, AcknowledgementsPanel::height);
    QApplication::processEvents();
    // Exact equality: the height must depend on the width alone and keep nothing of the narrow
    // layout.
    EXPECT_EQ(qt->height(), wide) << "and shorter again";
    window->close();
}

// Needs a window made afresh, since the shared one may already have been filled by an earlier
// test. No event may be run between show() and the first checks: the test tells apart what is
// there at once from what later turns add.
TEST(AboutAndSettings, AcknowledgementsShowTheFirstNoticeAtOnceAndTheOthersATurnEachAtTheirOwnHeights)
{
    // make() hands over a window of its own, which the test must delete, hence the unique_ptr.
    std::unique_ptr<QWidget> window(AcknowledgementsPanel::make());
    window->show();
    // Nothing of the event loop has run yet: what the first frame draws.
    const QList<QTextEdit *> notices = window->findChildren<QTextEdit *>(QStringLiteral("notice"));
    ASSERT_GE(notices.size(), 10);
    // The headings are there from the start, so a component's name says nothing about its notice.
    // This word comes from the notice text and marks a card as filled.
    const auto whole = [](QTextEdit *notice) { return notice->toPlainText().contains(QLatin1String("opyright")); };
    EXPECT_TRUE(whole(notices.front())) << "the first card's notice is there at once";
    EXPECT_EQ(std::count_if(notices.begin(), notices.end(), whole), 1) << "the others are laid out after the first frame";
    for (QTextEdit *notice : notices) {
        // Takes what follows the first colon: for "card:Qt" the colon is at index 4, and mid(5)
        // gives "Qt".
        const QString card = notice->parentWidget()->objectName();
        EXPECT_TRUE(notice->toPlainText().startsWith(card.mid(card.indexOf(QLatin1Char(':')) + 1))) << "every heading shows: " << card.toStdString();
    }
    ASSERT_TRUE(testing::runUntil([&] { return std::all_of(notices.begin(), notices.end(), whole); })) << "the others fill in";
    // Filled in, each notice is as tall as its text at its width: nothing
    // is cut off and nothing is left blank under it.
    ASSERT_TRUE(testing::runUntil([&] {
        // Both conditions have to hold together. The document must have been laid out at the
        // widget's present width, give or take less than a pixel, and the widget must have that
        // layout's height rounded up, so a document 100.2 high needs 101. A matching height at an
        // old width would prove nothing.
        return std::all_of(notices.begin(), notices.end(), [](QTextEdit *notice) {
            return std::abs(notice->document()->textWidth() - notice->width()) < 1
                && notice->height() == int(std::ceil(notice->document()->size().height()));
        });
    })) << "every card settles at its notice's height";
    auto *scroller = qobject_cast<QScrollArea *>(window.get());
    ASSERT_TRUE(scroller && scroller->widget());
    const QWidget *column = scroller->widget();
    // Filling makes the cards grow after the column was first sized. A column left at its old
    // height would keep the last cards out of the scroll area's reach.
    EXPECT_GE(column->height(), notices.back()->parentWidget()->geometry().bottom()) << "the column reaches the last card";
}

// The first line becomes the label and the remainder the notice, in which blank lines still part
// the paragraphs while single line breaks and their indents become one space. The card's name does
// not come from the text.
TEST(Acknowledgements, TheOwnLicenceFileBecomesACardWithItsFirstLineAsTheLabel)
{
    struct Row {
        const char *text;
        const char *license;
        const char *notice;
    };
    // Without a line feed there is no label and the trimmed text is all notice. "MIT License" with
    // just a final line feed is all label, so that feed counts as the end of a first line. In the
    // last row "hereby", "  granted, free" and "of charge." are joined into one line, and the
    // blank line before "Permission" stays.
    const Row rows[] = {
        {"  All of it, no line feed  ", "", "All of it, no line feed"},
        {"MIT License\n", "MIT License", ""},
        {"MIT License\n\nCopyright (c) 2026 Someone\n\nPermission is hereby\n  granted, free\nof charge.\n", "MIT License",
         "Copyright (c) 2026 Someone\n\nPermission is hereby granted, free of charge."},
    };
    for (const Row &row : rows) {
        const Acknowledgements::Component own = Acknowledgements::licenseComponent(row.text);
        EXPECT_EQ(own.name, "Tamb");
        EXPECT_EQ(own.license, row.license) << row.text;
        EXPECT_EQ(own.notice, row.notice) << row.text;
    }
}

// Puts a whole delegate behind the tests. The router's request for a new window is answered by the
// delegate itself, as a test may ask for one by command, and a call of `quit` is only counted.
// Tests reach commands through entry() and open the first menu by mouse through the two helpers.
struct DelegateFixture : ::testing::Test, DelegateOnFolder {
    int quits = 0;

    DelegateFixture() : DelegateOnFolder("menus")
    {
        delegate.router().openNewWindow = [this] { delegate.makeMainWindow(); };
        delegate.quit = [this] { ++quits; };
    }

    // Takes the first entry carrying the action. The name has to be in the main menu, because
    // front() on an empty list is undefined and there is no check here.
    const MenuEntry &entry(const std::string &action)
    {
        return *entriesWithAction(delegate.mainMenu(), action).front();
    }

    // A workspace window of the delegate's, active, with its Tamb menu
    // opened by a click on the menu's title; the menu, or none when it did
    // not open.
    QMenu *tambMenuOfAnActiveWindow(WorkspaceWindow *&window)
    {
        // The window is handed back through the reference even when the menu does not open. The
        // model is waited for first, since it joins the router's list after the window is made and
        // the commands need it.
        window = delegate.makeMainWindow();
        if (!runUntil([&] { return !delegate.router().models().empty(); })) return nullptr;
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) return nullptr;
        return openTambMenu(window);
    }
    // Clicks the title in the bar's own coordinates, as a user would, so the menu is validated by
    // really opening. A wrong title is only recorded as a failure. Null comes back when the menu
    // has not become visible in time, so callers must check before using it.
    static QMenu *openTambMenu(WorkspaceWindow *window)
    {
        QMenuBar *bar = window->menuBar();
        QAction *tambMenu = bar->actions().front();
        EXPECT_EQ(tambMenu->text(), QStringLiteral("Tamb"));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(tambMenu).center());
        QMenu *menu = tambMenu->menu();
        return runUntil([&] { return menu->isVisible(); }) ? menu : nullptr;
    }
};

// One window is used throughout and the steps build on each other: `tabs` is the starting count,
// New File makes it one more, and Ctrl+N later makes it two more. Settings are read back from the
// store, as the views get their values from there and not from the command.
TEST_F(DelegateFixture, EveryWindowHasTheMainMenuAndItsCommandsActOnTheCurrentWindow)
{
    WorkspaceWindow *window = delegate.makeMainWindow();
    ASSERT_TRUE(runUntil([&] { return !delegate.router().models().empty(); }));
    ASSERT_TRUE(window->menuBarView());
    EXPECT_EQ(window->menuBar(), window->menuBarView()->menuBar());
    EXPECT_EQ(window->menuBar()->actions().size(), 8);

    // Workspace commands act on the active workspace window.
    window->activateWindow();
    // Commands act on the active window, so the activation must have arrived before the first of
    // them is run.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto &model = window->model();
    const size_t tabs = model->activePane()->tabs().size();
    EXPECT_TRUE(delegate.commands().perform(entry("newFile")));
    EXPECT_EQ(model->activePane()->tabs().size(), tabs + 1) << "New File adds an untitled tab";

    // Font sizes and view toggles write the settings the views follow.
    EXPECT_TRUE(delegate.commands().perform(entry("increaseFontSize")));
    // The fallback of 0 stands for nothing stored, so 13 shows that the command wrote a value.
    EXPECT_EQ(defaults.number("editorFontSize", 0), 13);
    // At 28 another increase must leave the size where it is: this is the upper limit.
    defaults.setDouble("editorFontSize", 28);
    delegate.commands().perform(entry("increaseFontSize"));
    EXPECT_EQ(defaults.number("editorFontSize", 0), 28);
    delegate.commands().perform(entry("resetFontSize"));
    // Reset removes the stored value instead of writing the default over it, so the size follows
    // the default again.
    EXPECT_FALSE(defaults.hasStoredValue("editorFontSize"));
    delegate.commands().perform(entry("toggleLineNumbers"));
    EXPECT_FALSE(boolDefault(defaults, "showLineNumbers", true)) << "the default is on, so the first toggle turns it off";
    delegate.commands().perform(entry("toggleLineHighlight"));
    EXPECT_TRUE(boolDefault(defaults, "lineHighlightEnabled", false));
    EXPECT_EQ(delegate.commands().validate(entry("toggleLineHighlight")).checked, true);

    // View › Show Frame Rate: the readout joins the window's title band at
    // its right end, once, and goes again.
    QWidget *band = window->findChild<QToolBar *>();
    ASSERT_TRUE(band);
    // Looked up anew on each call, because the readout is created and removed as the setting
    // changes and a kept pointer could outlive it. Only direct children count: it has to sit in
    // the band itself.
    const auto readout = [&] { return band->findChild<FrameMeterView *>(QString(), Qt::FindDirectChildrenOnly); };
    EXPECT_FALSE(readout()) << "off by default";
    // The View menu says what it offers as it opens (a key press does the
    // same): the window was made while another test's closed window still
    // counted as the one in front (the offscreen platform never takes the
    // activation from a window it hides), and its items were last
    // validated then.
    window->menuBarView()->validateAll();
    QAction *frameRate = window->menuBarView()->actionFor("toggleFrameMeter");
    ASSERT_TRUE(frameRate);
    ASSERT_TRUE(frameRate->isEnabled()) << "the View menu offers Show Frame Rate";
    // An item's text holds its title and, after a tab, the key. section() keeps the part before
    // the tab.
    EXPECT_EQ(frameRate->text().section(QLatin1Char('\t'), 0, 0), QStringLiteral("Show Frame Rate"));
    frameRate->trigger();
    EXPECT_TRUE(defaults.boolean("showFrameMeter", false));
    ASSERT_TRUE(runUntil([&] { return readout() != nullptr; }));
    FrameMeterView *meter = readout();
    EXPECT_TRUE(meter->isVisible());
    // right() is the last column inside the rectangle, so 1 is added. 49 pixels stay free at the
    // band's end: in a band 1000 wide the readout's last column is 950.
    EXPECT_EQ(meter->geometry().right() + 1, band->width() - 49);
    EXPECT_EQ(meter->width(), FrameMeterView::preferredWidth());
    // Clicks go through the readout to the band beneath it, so it takes no part of the band away
    // from the mouse.
    EXPECT_TRUE(meter->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(meter->meter().running()) << "frames are measured while the window shows";
    EXPECT_TRUE(runUntil([&] { return meter->text() != QStringLiteral("\u2014"); })) << "a reading after two frames: " << meter->text().toStdString();
    {
        // Its letters stand at 11 pixels, under the window's title beside it.
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPixelSize(11);
        fixed.setWeight(QFont::Medium);
        EXPECT_TRUE(standsAtItsSize(window, meter, meter->text(), fixed)) << "the reading";
    }
    window->showMinimized();
    EXPECT_TRUE(runUntil([&] { return meter->text() == QStringLiteral("\u2014"); })) << "a minimised window pauses it";
    window->showNormal();
    EXPECT_EQ(delegate.commands().validate(entry("toggleFrameMeter")).checked, true);
    // Off and on again with no turn of the event loop between, so a removal and an addition that
    // are put off meet. What remains must be a single readout.
    frameRate->trigger();
    frameRate->trigger();
    ASSERT_TRUE(runUntil([&] { return readout() != nullptr; }));
    EXPECT_EQ(band->findChildren<FrameMeterView *>().size(), 1) << "never a second readout";
    frameRate->trigger();
    EXPECT_TRUE(runUntil([&] { return readout() == nullptr; })) << "turned off, it goes";

    // Parts of the editor this build does not carry stay disabled.
    EXPECT_FALSE(delegate.commands().validate(entry("openOnRemote")).enabled);
    // The same item is disabled in the bare menu test above, where no command was registered for
    // it. Here the delegate supplies one.
    EXPECT_TRUE(delegate.commands().validate(entry("reportIssue")).enabled);

    // The real key path: Ctrl+N through the window's menu bar.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return model->activePane()->tabs().size() == tabs + 2; }));

    // New Window queues an empty buffer for a window of its own.
    const size_t windows = delegate.windowsFrontFirst().size();
    delegate.commands().perform(entry("newWindow"));
    // Counted without waiting: the new window is in the list by the time the command returns.
    EXPECT_EQ(delegate.windowsFrontFirst().size(), windows + 1);
}

// With no update feed the item stays disabled, and resting the pointer on
// it says why; a feed named in the settings makes the tooltip go.
TEST_F(DelegateFixture, CheckForUpdatesWithoutAFeedIsDisabledAndSaysWhy)
{
    WorkspaceWindow *window = nullptr;
    QMenu *menu = tambMenuOfAnActiveWindow(window);
    ASSERT_TRUE(menu) << "the Tamb menu opened";
    QAction *check = window->menuBarView()->actionFor("checkForUpdates");
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->isEnabled());
    const QPoint onItem = menu->actionGeometry(check).center();
    QTest::mouseMove(menu, onItem);
    // The event is sent by hand in place of waiting for the pointer to rest. It carries the
    // position twice, in the menu's coordinates to find the item and in the screen's to place the
    // tooltip.
    QHelpEvent rest(QEvent::ToolTip, onItem, menu->mapToGlobal(onItem));
    QCoreApplication::sendEvent(menu, &rest);
    ASSERT_TRUE(runUntil([&] { return QToolTip::isVisible(); })) << "a tooltip shows on the disabled item";
    EXPECT_EQ(QToolTip::text().toStdString(), "This build of Tamb has no update feed, so it cannot check for updates.");
    QToolTip::hideText();
    menu->close();

    defaults.setString("updateFeedURL", "http://example.com/appcast.xml");
    // The item takes its state as the menu opens, so the changed setting shows only after opening
    // it again; the menu itself is the same object. A feed that is not https gets a reason of its
    // own, other than the one for no feed at all.
    ASSERT_EQ(openTambMenu(window), menu);
    EXPECT_EQ(check->toolTip().toStdString(), "The update feed is not an https address, so Tamb does not check it.");
    menu->close();
}

// The application's own windows close by key as its workspace windows do:
// Settings by Ctrl+W, Acknowledgements (opened by Return, Space or a click
// on About's pill, its one Tab stop) by Escape, Close (Ctrl+W) and Close
// Window (Ctrl+Shift+W), About by Ctrl+W; each time the
// keyboard goes back to the window it came from. Every key goes to the
// window that has the keyboard, as the display gives it.
TEST_F(DelegateFixture, TheApplicationsOwnWindowsCloseByKeyAndGiveTheKeyboardBack)
{
    ApplicationKeysFilter keys{delegate};
    WorkspaceWindow *window = delegate.makeMainWindow();
    ASSERT_TRUE(runUntil([&] { return !delegate.router().models().empty(); }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Keys go to the window that has the focus and not to a chosen widget, so a key reaching the
    // wrong window shows up as a failure. The ASSERT leaves only this lambda: the test goes on
    // with the failure noted.
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWindow *keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard) << "no window has the keyboard";
        QTest::keyClick(keyboard, key, modifiers);
    };
    const auto hasTheKeyboard = [](QWidget *shown) {
        // The handle is null until the widget has a native window, so it is tested first. Without
        // that, a widget never shown would match when no window has the focus.
        return runUntil([shown] { return shown->windowHandle() && QGuiApplication::focusWindow() == shown->windowHandle(); });
    };

    // Ctrl+W also closes a tab in a workspace window. An unchanged count at the end shows that the
    // key closed the front window and did not reach the one behind.
    const size_t tabs = window->model()->activePane()->tabs().size();
    press(Qt::Key_Comma, Qt::ControlModifier);
    SettingsWindowController &settings = SettingsWindowController::shared();
    ASSERT_TRUE(runUntil([&] { return settings.isOpen(); })) << "Ctrl+, opens Settings";
    ASSERT_TRUE(hasTheKeyboard(settings.window()));
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return !settings.window()->isVisible(); })) << "Ctrl+W closes Settings";
    EXPECT_TRUE(hasTheKeyboard(window));
    EXPECT_EQ(window->model()->activePane()->tabs().size(), tabs) << "and no tab of the window behind";

    // Tamb › About Tamb.
    QAction *aboutItem = window->menuBarView()->actionFor("showAbout");
    ASSERT_TRUE(aboutItem);
    aboutItem->trigger();
    QWidget *about = AboutPanel::window();
    ASSERT_TRUE(about && about->isVisible());
    ASSERT_TRUE(hasTheKeyboard(about));
    auto *pill = about->findChild<QPushButton *>(QStringLiteral("acknowledgementsPill"));
    ASSERT_TRUE(pill);
    // The pill holds the keyboard in About, ringed in the accent; Return,
    // Space or a click opens the notices.
    ASSERT_TRUE(runUntil([&] { return pill->hasFocus(); })) << "the pill is About's Tab stop";
    // With a single stop, Tab goes round and comes back to the pill. Another focusable widget in
    // About would take the focus here.
    press(Qt::Key_Tab);
    EXPECT_TRUE(pill->hasFocus()) << "and its only one";
    const auto ringPixels = [&] {
        const QImage picture = pill->grab().toImage();
        // The accent differs between the dark and the light look, so the variant is picked by the
        // lightness of About's own window colour.
        const QColor accent = EditorPalette::accentColor(about->palette().color(QPalette::Window).lightness() < 128);
        int ring = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                // The channel differences are summed and must stay under 60, which takes in the
                // ring's slightly blended pixels.
                ring += std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green()) + std::abs(pixel.blue() - accent.blue()) < 60;
            }
        return ring;
    };
    EXPECT_GT(ringPixels(), 40) << "the ring shows round the pill";
    struct Close {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *what;
        Qt::Key opener; // Qt::Key_unknown: a click
    };
    // Each way of closing is paired with a different way of opening, so three rounds cover all six
    // without trying all nine pairs.
    for (const Close &close : {Close{Qt::Key_Escape, Qt::NoModifier, "Escape", Qt::Key_Return},
                               Close{Qt::Key_W, Qt::ControlModifier, "Ctrl+W", Qt::Key_Space},
                               Close{Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+W", Qt::Key_unknown}}) {
        if (close.opener == Qt::Key_unknown) QTest::mouseClick(about->windowHandle(), Qt::LeftButton, {}, pill->geometry().center());
        else press(close.opener);
        // Fetched after the opening, as the window may not exist before the first round.
        QWidget *notices = AcknowledgementsPanel::window();
        ASSERT_TRUE(notices && notices->isVisible()) << close.what;
        ASSERT_TRUE(hasTheKeyboard(notices)) << close.what;
        press(close.key, close.modifiers);
        EXPECT_TRUE(runUntil([&] { return !notices->isVisible(); })) << close.what << " closes the notices";
        EXPECT_TRUE(hasTheKeyboard(about)) << close.what << ": the keyboard is back in About";
        // The next round depends on this: its key is sent to whatever holds the focus in About, so
        // the pill must have it back before Space can open the notices again.
        EXPECT_TRUE(runUntil([&] { return pill->hasFocus(); })) << close.what << ": on its pill";
    }
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return !about->isVisible(); })) << "Ctrl+W closes About";
    EXPECT_TRUE(hasTheKeyboard(window)) << "the keyboard is back in the workspace window";
    EXPECT_EQ(window->model()->activePane()->tabs().size(), tabs);
}

// About and its notices, opened from the menu and the pill as a user does,
// set their texts at the sizes they name in the application's pixels, as
// every other window of it does (its icon's 96 and its 225 are pixels): in
// points they stood a third taller. Each text's letters are as tall as its
// size's, and the commit and the notices' rich text take pixels too.
TEST_F(DelegateFixture, AboutAndItsNoticesSetTheirTextsInTheApplicationsPixels)
{
    // No arcs fall over the texts while they are measured.
    AboutPanel::setArmDelayForTesting(600000);
    WorkspaceWindow *window = nullptr;
    QMenu *menu = tambMenuOfAnActiveWindow(window);
    ASSERT_TRUE(menu) << "the Tamb menu opened";
    QAction *aboutItem = window->menuBarView()->actionFor("showAbout");
    ASSERT_TRUE(aboutItem);
    // Clicked at the item's place in the open menu, so About comes up by the path a user takes.
    // The window is then waited for, since the click need not show it at once.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(aboutItem).center());
    ASSERT_TRUE(runUntil([&] { return AboutPanel::window() && AboutPanel::window()->isVisible(); })) << "About Tamb opens About";
    QWidget *about = AboutPanel::window();

    // `named` is the font the text should be in, built from its size in pixels and not read from
    // the widget. A text set in points would thus differ from it.
    const auto expectInk = [](QWidget *shown, QWidget *part, const QString &text, const QFont &named, const char *what) {
        EXPECT_TRUE(standsAtItsSize(shown, part, text, named)) << what;
    };
    auto *name = about->findChild<QLabel *>(QStringLiteral("name"));
    auto *version = about->findChild<QLabel *>(QStringLiteral("version"));
    auto *author = about->findChild<QLabel *>(QStringLiteral("author"));
    auto *pill = about->findChild<QPushButton *>(QStringLiteral("acknowledgementsPill"));
    ASSERT_TRUE(name && version && author && pill);
    expectInk(about, name, name->text(), appFontInPixels(29, QFont::Light), "the name, 29");
    expectInk(about, author, author->text(), appFontInPixels(13, QFont::Light), "the author, 13");
    expectInk(about, pill, pill->text(), appFontInPixels(11), "the pill, 11");
    // The version label holds rich text. Loading it into a document with the label's font gives
    // the plain characters to measure and, below, the font of each differently styled piece.
    QTextDocument line;
    line.setDefaultFont(version->font());
    line.setHtml(version->text());
    expectInk(about, version, line.toPlainText(), appFontInPixels(14, QFont::Light), "the version, 14");
    // The commit, one pixel under the version beside it.
    for (QTextBlock::iterator piece = line.begin().begin(); !piece.atEnd(); ++piece) {
        // For a line such as "Version 1.0 (abc)" the pieces are "Version 1.0 (", expected at 14,
        // "abc", expected at 13, and ")", which is passed over. Resolving against the default font
        // fills in what a piece does not set itself, so a size that is merely inherited is read
        // too.
        const QTextFragment fragment = piece.fragment();
        const double size = textSize(fragment.charFormat().font().resolve(line.defaultFont()));
        if (fragment.text().contains(QLatin1Char('('))) {
            EXPECT_DOUBLE_EQ(size, 14) << "the version line";
        } else if (!fragment.text().startsWith(QLatin1Char(')'))) {
            EXPECT_DOUBLE_EQ(size, 13) << "the commit " << fragment.text().toStdString();
        }
    }

    QTest::mouseClick(pill, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return AcknowledgementsPanel::window() && AcknowledgementsPanel::window()->isVisible(); })) << "the pill opens the notices";
    QWidget *notices = AcknowledgementsPanel::window();
    auto *thanks = notices->findChild<QLabel *>(QStringLiteral("thanks"));
    ASSERT_TRUE(thanks);
    expectInk(notices, thanks, thanks->text(), appFontInPixels(13), "the thanks, 13");
    auto *card = notices->findChild<QWidget *>(QStringLiteral("card:tree-sitter"));
    ASSERT_TRUE(card);
    auto *notice = card->findChild<QTextEdit *>(QStringLiteral("notice"));
    ASSERT_TRUE(notice);
    // Only the first card is filled at once. The fonts below are looked up in the notice's text,
    // so that text has to have arrived.
    ASSERT_TRUE(runUntil([&] { return notice->toPlainText().contains(QLatin1String("opyright")); })) << "the notice is filled in";
    // The card's first line: its name at 13 semibold, its licence at 11.
    const std::vector<std::pair<int, int>> bands = inkBands(notice->viewport()->grab().toImage());
    ASSERT_FALSE(bands.empty());
    const double heading = QFontMetricsF(appFontInPixels(13, QFont::DemiBold)).tightBoundingRect(QStringLiteral("tree-sitter")).height();
    // A band gives its first and last row, both counted: rows 8 to 17 are 10 high. One pixel is
    // allowed for antialiasing, much less than the third that sizes in points would add.
    EXPECT_LE(bands.front().second - bands.front().first + 1, heading + 1) << "the card's name stands as tall as 13 pixels' letters";
    struct Run {
        const char *what;
        QString text;
        double size;
    };
    for (const Run &run : {Run{"the name", QStringLiteral("tree-sitter"), 13}, Run{"the licence", QStringLiteral("MIT"), 11},
                           Run{"the notice", QStringLiteral("opyright"), 10.5}}) {
        // Set at the first fragment that contains the text, which ends both loops. Only that first
        // place is measured, and a text found nowhere fails below instead of passing unnoticed.
        bool found = false;
        for (QTextBlock block = notice->document()->begin(); block.isValid() && !found; block = block.next())
            for (QTextBlock::iterator piece = block.begin(); !piece.atEnd() && !found; ++piece)
                if (piece.fragment().text().contains(run.text)) {
                    found = true;
                    // The notice is set at 10.5, between two whole sizes. The tolerance of 0.01
                    // tells it from a size rounded to 10 or 11.
                    EXPECT_NEAR(textSize(piece.fragment().charFormat().font().resolve(notice->document()->defaultFont())), run.size, 0.01) << run.what;
                }
        EXPECT_TRUE(found) << run.what;
    }
    notices->close();
    about->close();
    // Undoes the ten-minute delay set at the start, so that later tests in this process see the
    // normal one.
    AboutPanel::setArmDelayForTesting(AboutPanel::armDelayMs);
}

// Runs the quit work directly on a live window with a shell and a tool server, so the process
// stays alive to look at what is left: the saved screen must be there and the server's port
// closed.
TEST_F(DelegateFixture, QuittingKeepsTheShellsScreenAndStopsEveryToolServer)
{
    WorkspaceWindow *window = delegate.makeMainWindow();
    ASSERT_TRUE(runUntil([&] { return !delegate.router().models().empty(); }));
    const auto &model = window->model();
    model->tools().startMCPServer();
    const uint16_t port = model->tools().mcpPort();
    ASSERT_GT(port, 0);
    const auto connects = [port] {
        // A new socket for each try, waited on for at most two seconds. The system completes the
        // handshake for a listening port, so this blocking wait needs no turn of the event loop.
        // The first call proves that the port answers, without which the later refusal would mean
        // nothing.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket.waitForConnected(2000);
    };
    EXPECT_TRUE(connects());

    std::shared_ptr<EditorTab> tab;
    const std::shared_ptr<TerminalSession> session = startTerminal(model, &tab);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->started());
    const std::string dump = TerminalScrollbackStore::path(tab->terminalSession->id());
    ASSERT_FALSE(dump.empty());
    // Clears a dump that may be there already, so that finding one afterwards proves the quit work
    // wrote it. Removing a file that does not exist is no error.
    std::filesystem::remove(dump);

    delegate.terminationWork(AppDelegate::normalHoldSeconds);
    EXPECT_TRUE(std::filesystem::exists(dump)) << "the shell's screen waits for the next launch";
    EXPECT_FALSE(connects()) << "no window's tool server outlives the application";
    tab->terminalSession->terminate();
}

} // namespace
} // namespace tamb::shell
