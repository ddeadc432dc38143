#include "settings/view/SettingsWindowController.h"

#include "look/palette/EditorPalette.h"
#include "foundation/DefaultsStore.h"
#include "foundation/SettingsDefaults.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/ObjectWithoutTypeInfo.h"
#include "foundation/testing/PixelsNear.h"
#include "foundation/testing/TabStopWalk.h"
#include "foundation/testing/TestEnvironment.h"
#include "look/palette/SyntaxTheme.h"
#include "settings/appearance/Appearance.h"
#include "settings/view/SettingsPickers.h"
#include "settings/view/SettingsRows.h"
#include "look/glyphs/SymbolImages.h"

#include <optional>

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QFontDatabase>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace tamb {
namespace {

using testing::colourDistance;
using testing::runUntil;

QWidget *settingsWindow() { return SettingsWindowController::shared().window(); }

template<class T> T *find(const char *name)
{
    T *found = settingsWindow()->findChild<T *>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

void clickRow(SettingsSection section)
{
    auto *sidebar = find<QListWidget>("sections");
    const QRect row = sidebar->visualItemRect(sidebar->item(int(section)));
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, row.center());
}

// A click on the box of a toggle, where a user aims.
void clickToggle(QCheckBox *toggle) { QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2)); }

QString paneTitle() { return find<QLabel>("paneTitle")->text(); }

void chooseFromPopUp(QComboBox *box, const QString &entry)
{
    box->setFocus();
    const int index = box->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    // Keys, as a user without a mouse picks an entry.
    while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index) QTest::keyClick(box, Qt::Key_Up);
    ASSERT_EQ(box->currentIndex(), index);
}

// One process-wide window, driven through a session of clicks and keys in
// order, as a user would meet it.
TEST(SettingsWindow, FirstShowNavigationEscapeAndEveryControlWritesItsKey)
{
    DefaultsStore &defaults = appDefaults();
    SettingsWindowController &controller = SettingsWindowController::shared();
    // The installer the application gives (for this user; it answers what
    // happened).
    static int installs = 0;
    controller.installShellCommand = [] {
        ++installs;
        return std::string("Installed \u2018tamb\u2019 in ~/.local/bin.");
    };
    controller.show(std::nullopt);
    QWidget *window = settingsWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), QSize(900, 560));
    EXPECT_EQ(SettingsModel::shared().section(), SettingsSection::appearance);
    EXPECT_EQ(paneTitle(), "Appearance");
    EXPECT_EQ(window->windowTitle(), "Appearance");
    EXPECT_FALSE(find<QToolButton>("back")->isEnabled());
    EXPECT_FALSE(find<QToolButton>("forward")->isEnabled());
    EXPECT_TRUE(window->findChild<QWidget *>(QStringLiteral("appearanceSettings")));
    // Every section's row shows its symbol, drawn apart for the selected
    // row (else the accent symbol vanishes into the accent background).
    auto *sections = find<QListWidget>("sections");
    for (int row = 0; row < sections->count(); ++row) {
        const QIcon icon = sections->item(row)->icon();
        ASSERT_FALSE(icon.isNull()) << sections->item(row)->text().toStdString();
        EXPECT_NE(icon.pixmap(12, QIcon::Normal).toImage(), icon.pixmap(12, QIcon::Selected).toImage())
            << sections->item(row)->text().toStdString();
    }

    // Appearance: nothing stored shows the defaults.
    auto *light = find<QComboBox>("lightSyntaxTheme");
    auto *dark = find<QComboBox>("darkSyntaxTheme");
    EXPECT_EQ(light->currentText(), "Catppuccin");
    EXPECT_EQ(dark->currentText(), "Bluloco");
    EXPECT_EQ(light->count(), 6);
    EXPECT_EQ(dark->itemText(5), "Accent");
    EXPECT_EQ(find<QComboBox>("editorFontName")->currentIndex(), 0) << "the system font";
    EXPECT_FALSE(find<QCheckBox>("showFrameMeter")->isChecked());

    // Tokyo Night, by keys: stored at once; the dark preview repaints in it.
    chooseFromPopUp(dark, QStringLiteral("Tokyo Night"));
    EXPECT_EQ(defaults.string("darkSyntaxTheme"), "tokyo-night");
    EXPECT_EQ(SyntaxTheme::current(true).id, "tokyo-night");
    QWidget *darkPreview = find<QWidget>("darkThemePreview");
    QApplication::processEvents();
    const QImage darkShot = darkPreview->grab().toImage();
    EXPECT_EQ(darkShot.pixelColor(darkShot.width() / 2, 4).rgb(), EditorPalette::background(true).rgb());
    bool keywordInk = false;
    for (int y = 0; y < darkShot.height() && !keywordInk; ++y)
        for (int x = 0; x < darkShot.width() && !keywordInk; ++x)
            keywordInk = darkShot.pixelColor(x, y) == QColor(0xBB, 0x9A, 0xF7);
    EXPECT_TRUE(keywordInk) << "Tokyo Night's keyword colour is drawn in the preview";

    chooseFromPopUp(light, QStringLiteral("Accent"));
    EXPECT_EQ(defaults.string("lightSyntaxTheme"), "system-accent");
    // The light preview: the light canvas, the accent theme's keywords.
    QApplication::processEvents();
    const QImage lightShot = find<QWidget>("lightThemePreview")->grab().toImage();
    EXPECT_EQ(lightShot.pixelColor(lightShot.width() / 2, 4).rgb(), EditorPalette::background(false).rgb());
    const uint32_t accentKeyword = SyntaxTheme::current(false).keyword;
    const QColor accentInk((accentKeyword >> 16) & 0xFF, (accentKeyword >> 8) & 0xFF, accentKeyword & 0xFF);
    bool accentInkFound = false;
    for (int y = 0; y < lightShot.height() && !accentInkFound; ++y)
        for (int x = 0; x < lightShot.width() && !accentInkFound; ++x) accentInkFound = lightShot.pixelColor(x, y) == accentInk;
    EXPECT_TRUE(accentInkFound) << "the accent theme's keyword colour is drawn in the light preview";

    clickToggle(find<QCheckBox>("showFrameMeter"));
    EXPECT_EQ(defaults.value("showFrameMeter"), JSONValue(true));

    // The appearance picker: Dark at once, on every window; Light again.
    auto *picker = find<AppearancePicker>("appearancePicker");
    QTest::mouseClick(picker->button(AppearancePreference::dark), Qt::LeftButton);
    EXPECT_EQ(defaults.string("appAppearance"), "dark");
    EXPECT_TRUE(applicationIsDark());
    QApplication::processEvents();
    EXPECT_LT(window->palette().color(QPalette::Window).lightnessF(), 0.5);
    QTest::mouseClick(picker->button(AppearancePreference::light), Qt::LeftButton);
    EXPECT_EQ(defaults.string("appAppearance"), "light");
    EXPECT_FALSE(applicationIsDark());
    defaults.remove("appAppearance");
    QTest::mouseClick(picker->button(AppearancePreference::light), Qt::LeftButton);
    EXPECT_EQ(defaults.string("appAppearance"), "light") << "the preference in force is stored again";
    QTest::mouseClick(picker->button(AppearancePreference::system), Qt::LeftButton);
    EXPECT_EQ(defaults.string("appAppearance"), "system");

    // Editor, then Terminal: Back is enabled after the queued update.
    clickRow(SettingsSection::editor);
    EXPECT_TRUE(window->findChild<QWidget *>(QStringLiteral("editorSettings")));
    clickRow(SettingsSection::terminal);
    EXPECT_EQ(SettingsModel::shared().back(), (std::vector<SettingsSection>{SettingsSection::appearance, SettingsSection::editor}));
    ASSERT_TRUE(runUntil([] { return find<QToolButton>("back")->isEnabled(); }));
    EXPECT_EQ(paneTitle(), "Terminal");
    clickRow(SettingsSection::terminal);
    EXPECT_EQ(SettingsModel::shared().back().size(), 2u) << "the row already shown changes nothing";

    // Terminal's controls.
    for (const auto &[name, before] : {std::pair{"terminalAudibleBell", true}, {"terminalNotifications", true}, {"terminalOptionAsMeta", false}}) {
        auto *toggle = find<QCheckBox>(name);
        EXPECT_EQ(toggle->isChecked(), before) << name;
        clickToggle(toggle);
        EXPECT_EQ(defaults.value(name), JSONValue(!before)) << name;
    }
    // The tests' fonts hold one monospaced family, the desktop's: a second
    // to pick, once the thorough scan has answered.
    MonospacedFamilies &families = MonospacedFamilies::shared();
    families.rescan();
    const std::set<std::string> scanned = MonospacedFamilies::thoroughScan();
    ASSERT_TRUE(runUntil([&] { return families.families() == scanned; }));
    families.setFamilies({"DejaVu Sans Mono", "DejaVu Sans"});
    auto *terminalFont = find<QComboBox>("terminalFontName");
    ASSERT_TRUE(runUntil([&] { return terminalFont->count() > 2; })) << "a family beside the desktop's";
    terminalFont->setFocus();
    QTest::keyClick(terminalFont, Qt::Key_Down);
    EXPECT_EQ(defaults.string("terminalFontName"), terminalFont->currentText().toStdString()) << "a family name, never a short id";
    QTest::keyClick(terminalFont, Qt::Key_Up);
    EXPECT_EQ(defaults.string("terminalFontName"), "system");
    families.setFamilies(scanned);

    // Back to Editor by the Back button, and its controls.
    QTest::mouseClick(find<QToolButton>("back"), Qt::LeftButton);
    EXPECT_EQ(SettingsModel::shared().section(), SettingsSection::editor);
    ASSERT_TRUE(runUntil([] { return find<QToolButton>("forward")->isEnabled(); }));
    for (const auto &[name, before] : {std::pair{"autoCloseBrackets", true}, {"bracketMatchingEnabled", true}, {"preserveCaseEnabled", false},
                                       {"formatOnSave", true}, {"compactFolders", true}, {"showAvatars", true}}) {
        auto *toggle = find<QCheckBox>(name);
        EXPECT_EQ(toggle->isChecked(), before) << name;
        clickToggle(toggle);
        EXPECT_EQ(defaults.value(name), JSONValue(!before)) << name;
    }
    defaults.setInteger("textCaretSpeed", 2);
    auto *fast = find<QCheckBox>("textCaretSpeed");
    ASSERT_TRUE(runUntil([&] { return true; }));
    EXPECT_FALSE(fast->isChecked()) << "2 is not fast";
    clickToggle(fast);
    EXPECT_EQ(defaults.integer("textCaretSpeed"), 1);
    clickToggle(fast);
    EXPECT_EQ(defaults.integer("textCaretSpeed"), 0);
    auto *opens = find<QComboBox>("markdownOpensInPreview");
    EXPECT_EQ(opens->currentText(), "Editor");
    chooseFromPopUp(opens, QStringLiteral("Preview"));
    EXPECT_EQ(defaults.value("markdownOpensInPreview"), JSONValue(true));
    // A change made elsewhere shows at once.
    defaults.setBool("compactFolders", true);
    ASSERT_TRUE(runUntil([] { return find<QCheckBox>("compactFolders")->isChecked(); }));
    // Editor › Command Line: the button installs, and an alert over the
    // settings tells the outcome; its OK gives the keyboard back.
    auto *install = find<QPushButton>("installShellCommand");
    ASSERT_TRUE(install && install->isEnabled());
    QTest::mouseClick(install, Qt::LeftButton);
    EXPECT_EQ(installs, 1);
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(runUntil([&] { return (alert = window->findChild<QMessageBox *>(QStringLiteral("installShellCommandOutcome"))) && alert->isVisible(); }));
    EXPECT_EQ(alert->text(), QStringLiteral("Installed \u2018tamb\u2019 in ~/.local/bin."));
    EXPECT_TRUE(alert->isModal()) << "the settings wait behind it";
    QPointer<QMessageBox> shown(alert);
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == alert; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return shown.isNull() || !shown->isVisible(); }));
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == install; })) << "the keyboard is back on the button";
    EXPECT_TRUE(controller.isOpen()) << "Return in the alert leaves the settings open";

    // Escape closes; show brings back the same window at the last section.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(controller.isOpen());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(defaults.string("SettingsWindow")) << "the frame is kept";
    controller.show(std::nullopt);
    EXPECT_EQ(settingsWindow(), window);
    EXPECT_TRUE(controller.isOpen());
    EXPECT_EQ(SettingsModel::shared().section(), SettingsSection::editor);
    controller.show(SettingsSection::assistant);
    EXPECT_TRUE(window->findChild<QWidget *>(QStringLiteral("assistantSettings")));
    clickToggle(find<QCheckBox>("assistantFullWidthTranscript"));
    EXPECT_EQ(defaults.value("assistantFullWidthTranscript"), JSONValue(true));
    controller.close();
}

// Escape hands the keyboard back to the window the settings came up over,
// with or without a window manager to pass the activation on.
TEST(SettingsWindow, ClosingActivatesTheWindowItCameUpOver)
{
    QWidget workspace;
    workspace.resize(400, 300);
    workspace.show();
    workspace.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&workspace));
    SettingsWindowController &controller = SettingsWindowController::shared();
    controller.show(std::nullopt);
    QWidget *window = settingsWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == window; }));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(controller.isOpen());
    EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == &workspace; }));
}

// The panes read, write and follow the store the controller names when
// they show: a pane kept from a visit under another store is built again
// for this one, whether the window comes back to it by way of another
// section or opens again on it, and when the store it was built with is
// gone, another perhaps made at its very address since.
TEST(SettingsWindow, APaneKeptFromAVisitUnderAnotherStoreWritesTheStoreNamedNow)
{
    enum class Again { byAnotherSection, onTheSameSection, afterItsStoreWent, afterAStoreTookItsPlace };
    for (const Again again : {Again::byAnotherSection, Again::onTheSameSection, Again::afterItsStoreWent, Again::afterAStoreTookItsPlace}) {
        SCOPED_TRACE(again == Again::byAnotherSection    ? "by way of another section"
                     : again == Again::onTheSameSection  ? "opened again on the same section"
                     : again == Again::afterItsStoreWent ? "opened again after the store it was built with went"
                                                         : "opened again on a store made where that one was");
        SettingsWindowController &controller = SettingsWindowController::shared();
        struct Restore {
            SettingsWindowController &controller;
            ~Restore()
            {
                controller.close();
                controller.defaults = nullptr;
            }
        } restore{controller};
        // The terminal's pane, built for the store named first.
        std::optional<DefaultsStore> first;
        const bool firstGoes = again == Again::afterItsStoreWent || again == Again::afterAStoreTookItsPlace;
        if (firstGoes) {
            first.emplace(testing::makeTemporaryFolder("first-store") + "/defaults.json");
            controller.defaults = &*first;
        }
        controller.show(SettingsSection::appearance);
        controller.show(SettingsSection::terminal);
        ASSERT_TRUE(find<QCheckBox>("terminalOptionAsMeta"));
        if (again != Again::byAnotherSection) controller.close();
        DefaultsStore other(testing::makeTemporaryFolder("other-store") + "/defaults.json");
        first.reset();
        if (again == Again::afterAStoreTookItsPlace) first.emplace(testing::makeTemporaryFolder("next-store") + "/defaults.json");
        DefaultsStore &named = again == Again::afterItsStoreWent ? appDefaults() : again == Again::afterAStoreTookItsPlace ? *first : other;
        controller.defaults = again == Again::afterItsStoreWent ? nullptr : &named;
        if (again == Again::byAnotherSection) controller.show(SettingsSection::appearance);
        controller.show(SettingsSection::terminal);
        const bool before = boolDefault(named, "terminalOptionAsMeta", false);
        const std::optional<JSONValue> elsewhere = appDefaults().value("terminalOptionAsMeta");
        auto *meta = find<QCheckBox>("terminalOptionAsMeta");
        ASSERT_TRUE(meta);
        clickToggle(meta);
        EXPECT_EQ(boolDefault(named, "terminalOptionAsMeta", false), !before) << "the toggle wrote the store named now";
        if (&named != &appDefaults()) EXPECT_EQ(appDefaults().value("terminalOptionAsMeta"), elsewhere) << "and left the other alone";
        // A change made elsewhere (another window's Settings) shows on it.
        named.setBool("terminalOptionAsMeta", before);
        EXPECT_TRUE(runUntil([&] { return meta->isChecked() == before; })) << "the toggle follows the store named now";
        named.remove("terminalOptionAsMeta");
        if (elsewhere) appDefaults().setValue("terminalOptionAsMeta", *elsewhere);
        else appDefaults().remove("terminalOptionAsMeta");
    }
}

// From the sidebar, Tab goes straight to the pane's first control and
// Shift+Tab comes back: the pane's scrolling frame is no stop of its own.
TEST(SettingsWindow, TabFromTheSidebarReachesThePanesFirstControl)
{
    SettingsWindowController &controller = SettingsWindowController::shared();
    controller.show(SettingsSection::appearance);
    QWidget *window = settingsWindow();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == window; }));
    auto *sidebar = find<QListWidget>("sections");
    const std::vector<std::pair<SettingsSection, const char *>> panes{
        {SettingsSection::appearance, "appearanceSettings"}, {SettingsSection::editor, "editorSettings"},
        {SettingsSection::terminal, "terminalSettings"}};
    for (const auto &[section, formName] : panes) {
        SCOPED_TRACE(formName);
        controller.show(section);
        QApplication::processEvents();
        sidebar->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(runUntil([&] { return sidebar->hasFocus(); }));
        QTest::keyClick(sidebar, Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        auto *form = find<QScrollArea>(formName);
        ASSERT_TRUE(form);
        EXPECT_NE(focused, form) << "the frame took the keyboard";
        EXPECT_TRUE(form->widget()->isAncestorOf(focused)) << focused->metaObject()->className();
        QTest::keyClick(focused, Qt::Key_Backtab);
        EXPECT_TRUE(sidebar->hasFocus());
    }
    controller.close();
}

// Every stop Tab reaches in each section shows that it holds the
// keyboard: drawn differently while it holds it than once Tab moved on.
struct SettingsStops : ::testing::TestWithParam<SettingsSection> {};

TEST_P(SettingsStops, EveryStopTabReachesShowsThatItHoldsTheKeyboard)
{
    const testing::SteadyCarets steady;
    SettingsWindowController &controller = SettingsWindowController::shared();
    controller.show(GetParam());
    QWidget *window = settingsWindow();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == window && QApplication::focusWidget(); }));
    testing::TabStopWalk walk = testing::walkTabStops(window, 60);
    // One Tab past the round: the form's first stop again, in sight.
    if (QWidget *again = QApplication::focusWidget()) {
        QTest::keyClick(again, Qt::Key_Tab);
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
        if (QApplication::focusWidget() && !testing::inSight(QApplication::focusWidget()))
            walk.unseen.push_back(testing::stopName(QApplication::focusWidget()) + " after a round");
    }
    EXPECT_EQ(walk.unmarked, std::vector<std::string>{}) << "drawn the same holding the keyboard and not, of "
                                                         << ::testing::PrintToString(walk.walked);
    EXPECT_EQ(walk.unseen, std::vector<std::string>{}) << "holding the keyboard out of sight, of " << ::testing::PrintToString(walk.walked);
    controller.close();
}

INSTANTIATE_TEST_SUITE_P(Sections, SettingsStops, ::testing::ValuesIn(allSettingsSections),
                         [](const auto &info) { return std::string(settingsSectionRawValue(info.param)); });

// Tab goes down the form in its order and out of it at the end, also past
// a row a section makes afresh while the pane is shown.
TEST(SettingsWindow, TabWalksTheFormTopToBottomAlsoPastARowMadeAfresh)
{
    SettingsWindowController &controller = SettingsWindowController::shared();
    controller.show(SettingsSection::editor);
    QWidget *window = settingsWindow();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == window; }));
    auto *form = find<QScrollArea>("editorSettings");
    auto *column = qobject_cast<QVBoxLayout *>(form->widget()->layout());
    ASSERT_TRUE(column);
    // A row made after the pane: Qt would put it last in the window's chain.
    auto *fresh = new QPushButton(QStringLiteral("Fresh"), form->widget());
    column->insertWidget(1, fresh);
    QApplication::processEvents();
    auto *autoClose = find<QCheckBox>("autoCloseBrackets");
    autoClose->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(runUntil([&] { return autoClose->hasFocus(); }));
    QTest::keyClick(autoClose, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), fresh) << "the row above";
    QTest::keyClick(fresh, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), autoClose);
    QTest::keyClick(autoClose, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), fresh);
    // From there to the last control and out of the form.
    QWidget *last = nullptr;
    for (int i = 0; i < 20 && QApplication::focusWidget() && form->widget()->isAncestorOf(QApplication::focusWidget()); ++i) {
        last = QApplication::focusWidget();
        QTest::keyClick(last, Qt::Key_Tab);
    }
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_FALSE(form->widget()->isAncestorOf(QApplication::focusWidget())) << "the walk left the form";
    EXPECT_EQ(last, find<QComboBox>("markdownOpensInPreview")) << (last ? last->objectName().toStdString() : "none");
    delete fresh;
    controller.close();
}

// The frame is kept while the window is open, a moment after it moves or
// is resized, so a quit with the window open keeps it too.
TEST(SettingsWindow, TheFrameIsKeptAsTheWindowMoves)
{
    SettingsWindowController &controller = SettingsWindowController::shared();
    controller.show(std::nullopt);
    QWidget *window = settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    appDefaults().remove("SettingsWindow");
    window->move(window->pos() + QPoint(37, 21));
    window->resize(window->width() + 40, window->height() + 30);
    ASSERT_TRUE(runUntil([] { return appDefaults().string("SettingsWindow").has_value(); })) << "kept while open";
    EXPECT_TRUE(controller.isOpen());
    QWidget restored;
    ASSERT_TRUE(restored.restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*appDefaults().string("SettingsWindow")))));
    EXPECT_EQ(restored.size(), window->size());
    window->resize(900, 560);
    controller.close();
}

// The window's bounds: no smaller than 660 × 380 and no wider than 1024;
// the sidebar drags between 190 and 240 and never collapses; the detail
// column keeps 440.
TEST(SettingsWindow, TheWindowAndItsSidebarKeepTheirBounds)
{
    SettingsWindowController &controller = SettingsWindowController::shared();
    controller.show(std::nullopt);
    QWidget *window = settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *split = find<QSplitter>("settingsSplit");
    auto *sidebar = find<QListWidget>("sections");
    QWidget *detail = find<QWidget>("settingsDetail");
    QSplitterHandle *handle = split->handle(1);
    ASSERT_TRUE(handle);
    // Drags of the divider, as a user makes them, far past either end.
    const auto drag = [&](int by) {
        const QPoint from = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(by, 0)), handle->mapToGlobal(QPointF(from + QPoint(by, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(by, 0));
        QApplication::processEvents();
    };
    drag(-400);
    EXPECT_EQ(sidebar->width(), 190) << "never narrower, never collapsed";
    drag(400);
    EXPECT_EQ(sidebar->width(), 240);
    window->resize(200, 100);
    QApplication::processEvents();
    EXPECT_GE(window->width(), 660);
    EXPECT_GE(window->height(), 380);
    EXPECT_GE(detail->width(), 440);
    EXPECT_GE(sidebar->width(), 190);
    // In the narrowest window the captions wrap onto more lines, whole.
    for (const SettingsSection section : {SettingsSection::editor, SettingsSection::terminal}) {
        clickRow(section);
        const auto captions = [&] {
            std::vector<QLabel *> shown;
            for (QLabel *caption : detail->findChildren<QLabel *>(QStringLiteral("settingsCaption")))
                if (caption->isVisibleTo(window)) shown.push_back(caption);
            return shown;
        };
        EXPECT_TRUE(runUntil([&] {
            for (QLabel *caption : captions())
                if (caption->height() > caption->fontMetrics().height() * 3 / 2) return true;
            return false;
        })) << "a long caption takes more than one line";
        for (QLabel *caption : captions()) {
            EXPECT_GE(caption->height(), caption->heightForWidth(caption->width())) << caption->accessibleName().toStdString();
            EXPECT_LE(caption->width(), detail->width());
        }
    }
    clickRow(SettingsSection::appearance);
    window->resize(1600, 700);
    QApplication::processEvents();
    EXPECT_EQ(window->width(), 1024);
    window->resize(900, 560);
    controller.close();
}

// The mean lightness of a picture's opaque ink.
double inkLightness(const QImage &image)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > 200) {
                sum += pixel.lightnessF();
                ++count;
            }
    return count ? sum / count : -1;
}

// Back and Forward show the set's chevrons; they and the sidebar's symbols
// are drawn again in the new colours when the look turns dark.
TEST(SettingsWindow, TheWindowsSymbolsFollowTheLook)
{
    SettingsWindowController &controller = SettingsWindowController::shared();
    controller.show(SettingsSection::appearance);
    QWidget *window = settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *back = find<QToolButton>("back");
    auto *forward = find<QToolButton>("forward");
    // The symbol's own picture: 19 points square at two pixels a point.
    const auto picture = [](QToolButton *button, QIcon::Mode mode = QIcon::Normal) {
        return button->icon().pixmap(QSize(19, 19), 2.0, mode).toImage();
    };
    const auto expected = [&](const char *symbol, QPalette::ColorGroup group) {
        return symbolImage(symbol, 13, FileIcon::Weight::Regular, window->palette().color(group, QPalette::ButtonText)).toImage();
    };
    for (QToolButton *button : {back, forward}) {
        ASSERT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
        EXPECT_EQ(button->arrowType(), Qt::NoArrow);
    }
    const QImage backInLight = picture(back);
    EXPECT_EQ(backInLight, expected("chevron.backward", QPalette::Active));
    EXPECT_EQ(picture(forward), expected("chevron.forward", QPalette::Active));
    EXPECT_EQ(picture(back, QIcon::Disabled), expected("chevron.backward", QPalette::Disabled));
    EXPECT_EQ(picture(back, QIcon::Active), backInLight) << "under the pointer too, not in the selected rows' white";
    EXPECT_LT(inkLightness(backInLight), 0.5) << "dark ink on the light window";
    auto *picker = find<AppearancePicker>("appearancePicker");
    QTest::mouseClick(picker->button(AppearancePreference::dark), Qt::LeftButton);
    ASSERT_TRUE(applicationIsDark());
    QApplication::processEvents();
    EXPECT_GT(inkLightness(picture(back)), 0.5) << "light ink on the dark window";
    EXPECT_EQ(picture(back), expected("chevron.backward", QPalette::Active));
    QTest::mouseClick(picker->button(AppearancePreference::system), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_LT(inkLightness(picture(back)), 0.5);

    // A new accent from the desktop: the sidebar's symbols take it.
    auto *sections = find<QListWidget>("sections");
    const auto inkNear = [](const QImage &image, const QColor &colour) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > 200 && colourDistance(pixel, colour) <= 12) return true;
        return false;
    };
    const QColor orange(255, 128, 0);
    EXPECT_FALSE(inkNear(sections->item(1)->icon().pixmap(QSize(17, 17), 2.0).toImage(), orange));
    DesktopAppearance::shared().setPortalAccent(RGBColor{1, 128 / 255.0, 0, 1});
    QApplication::processEvents();
    EXPECT_TRUE(inkNear(sections->item(1)->icon().pixmap(QSize(17, 17), 2.0).toImage(), orange)) << "the Editor row's braces in the accent";
    DesktopAppearance::shared().setPortalAccent(std::nullopt);
    QApplication::processEvents();
    controller.close();
}

// The desktop's monospaced family is the first entry, and only there.
TEST(SettingsWindow, TheDesktopsMonospacedFamilyIsListedOnce)
{
    SettingsWindowController &controller = SettingsWindowController::shared();
    controller.show(SettingsSection::appearance);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow()));
    // The thorough scan has answered, so nothing replaces the list below.
    MonospacedFamilies &families = MonospacedFamilies::shared();
    families.rescan();
    const std::set<std::string> scanned = MonospacedFamilies::thoroughScan();
    ASSERT_TRUE(runUntil([&] { return families.families() == scanned; }));
    const QString system = MonospacedFamilyPicker::systemTitle();
    EXPECT_TRUE(QFontDatabase::families().contains(system)) << "an installed family, not an alias: " << system.toStdString();
    families.setFamilies({system.toStdString(), "Fira Code", "fira 2", "Fira 10"});
    auto *font = find<QComboBox>("editorFontName");
    ASSERT_TRUE(runUntil([&] { return font->findText(QStringLiteral("Fira Code")) >= 0; }));
    QStringList titles;
    for (int index = 0; index < font->count(); ++index) titles << font->itemText(index);
    EXPECT_EQ(titles, (QStringList{system, QString(), QStringLiteral("fira 2"), QStringLiteral("Fira 10"), QStringLiteral("Fira Code")}))
        << titles.join(QLatin1Char('|')).toStdString();
    // A family stored elsewhere shows at once; the desktop's family stored
    // by its name shows as the first entry.
    appDefaults().setString("editorFontName", "Fira Code");
    EXPECT_TRUE(runUntil([&] { return font->currentText() == QStringLiteral("Fira Code"); }));
    appDefaults().setString("editorFontName", system.toStdString());
    EXPECT_TRUE(runUntil([&] { return font->currentIndex() == 0; }));
    appDefaults().remove("editorFontName");
    families.setFamilies(scanned);
    controller.close();
}

// Each picture is one button named after its preference, the chosen one
// selected; the ring lies 2.5 points around the chosen picture; a change
// of the stored preference made elsewhere moves it.
TEST(SettingsWindow, TheAppearancePicturesAreButtonsAndTheRingFollowsTheChoice)
{
    SettingsWindowController &controller = SettingsWindowController::shared();
    controller.show(SettingsSection::appearance);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow()));
    auto *picker = find<AppearancePicker>("appearancePicker");
    QTest::mouseClick(picker->button(AppearancePreference::light), Qt::LeftButton);
    for (const AppearancePreference preference : allAppearancePreferences) {
        QAccessibleInterface *item = QAccessible::queryAccessibleInterface(picker->button(preference));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->role(), QAccessible::Button);
        EXPECT_EQ(item->text(QAccessible::Name), AppearancePicker::label(preference));
        EXPECT_TRUE(item->state().selectable);
        EXPECT_EQ(bool(item->state().selected), preference == AppearancePreference::light) << item->text(QAccessible::Name).toStdString();
    }
    // The picture's frame starts 3 points in: the ring covers the 2 points
    // before it wholly and the third only half.
    const QColor accent = picker->palette().color(QPalette::Highlight);
    const auto ringAt = [&](AppearancePreference preference, int x) {
        const QImage image = picker->button(preference)->grab().toImage();
        return image.pixelColor(x, image.height() / 2);
    };
    EXPECT_EQ(ringAt(AppearancePreference::light, 1).rgb(), accent.rgb());
    EXPECT_EQ(ringAt(AppearancePreference::light, 2).rgb(), accent.rgb());
    EXPECT_NE(ringAt(AppearancePreference::light, 0).rgb(), accent.rgb()) << "the ring ends 2.5 points out";
    EXPECT_NE(ringAt(AppearancePreference::dark, 1).rgb(), accent.rgb());

    const auto selected = [&](AppearancePreference preference) {
        return bool(QAccessible::queryAccessibleInterface(picker->button(preference))->state().selected);
    };
    // Elsewhere: the model takes Dark; the ring and the selection move.
    SettingsModel::shared().setAppearance(AppearancePreference::dark);
    ASSERT_TRUE(runUntil([&] { return selected(AppearancePreference::dark); }));
    EXPECT_FALSE(selected(AppearancePreference::light));
    EXPECT_EQ(ringAt(AppearancePreference::dark, 1).rgb(), picker->palette().color(QPalette::Highlight).rgb());
    // By the keyboard: the focused picture takes Space.
    picker->button(AppearancePreference::system)->setFocus();
    QTest::keyClick(picker->button(AppearancePreference::system), Qt::Key_Space);
    EXPECT_EQ(appDefaults().string("appAppearance"), "system");
    EXPECT_TRUE(selected(AppearancePreference::system));
    // The press action of assistive technology chooses too.
    QAccessible::queryAccessibleInterface(picker->button(AppearancePreference::light))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(appDefaults().string("appAppearance"), "light");
    EXPECT_TRUE(selected(AppearancePreference::light));
    QTest::mouseClick(picker->button(AppearancePreference::system), Qt::LeftButton);
    controller.close();
}

// Once the pictures are made, their accessibility is asked about every
// object Qt asks about, the web engine's render items among them (a live
// page taking the keyboard asks about one), whose library has no C++ type
// information: such an object is not taken for a picture, and not touched.
TEST(SettingsWindow, ThePicturesAccessibilityPassesOverObjectsWithoutTypeInformation)
{
    AppearanceThumbnail light(AppearancePreference::light);
    // Deleted by its parent, in Qt's code: a delete here would be a member
    // call on it.
    QObject holder;
    QObject *item = tamb::testing::makeObjectWithoutTypeInfo(&holder);
    QAccessibleInterface *asked = QAccessible::queryAccessibleInterface(item);
    EXPECT_TRUE(!asked || asked->role() != QAccessible::Button);
    QAccessibleInterface *picture = QAccessible::queryAccessibleInterface(&light);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->role(), QAccessible::Button);
    EXPECT_EQ(picture->text(QAccessible::Name), AppearancePicker::label(AppearancePreference::light));
}

TEST(SettingsWindow, ThumbnailsPicturesOfTheirScenes)
{
    AppearanceThumbnail system(AppearancePreference::system), light(AppearancePreference::light), dark(AppearancePreference::dark);
    const QImage s = system.grab().toImage(), l = light.grab().toImage(), d = dark.grab().toImage();
    // Inside the frame (3 px margin), left of the middle: the light scene;
    // right of it: the dark scene's own left half.
    const int y = 3 + 10;
    EXPECT_EQ(s.pixelColor(3 + 5, y), l.pixelColor(3 + 5, y)) << "the left half is the light scene";
    EXPECT_EQ(s.pixelColor(3 + 39 + 5, y), d.pixelColor(3 + 5, y)) << "the right half is the dark scene's left half";
    EXPECT_NE(l.pixelColor(3 + 5, y), d.pixelColor(3 + 5, y));
    EXPECT_GT(l.pixelColor(3 + 5, y).lightnessF(), 0.5);
    EXPECT_LT(d.pixelColor(3 + 5, y).lightnessF(), 0.5);
}

TEST(SettingsWindow, FontBindingReadsShortIdsAndUninstalledFamiliesAsTheSystemFont)
{
    DefaultsStore &defaults = appDefaults();
    MonospacedFamilies::shared().setFamilies({"Fira Code", "DejaVu Sans Mono"});
    FontPreferenceBinding binding = fontPreferenceBinding(defaults, "editorFontName");
    struct Row {
        std::optional<std::string> stored;
        std::optional<std::string> family;
    };
    for (const Row &row : {Row{std::nullopt, std::nullopt}, Row{"system", std::nullopt}, Row{"", std::nullopt}, Row{"firaCode", "Fira Code"},
                           Row{"Fira Code", "Fira Code"}, Row{"Gone Mono", std::nullopt}, Row{"menlo", std::nullopt}}) {
        if (row.stored) defaults.setString("editorFontName", *row.stored);
        else defaults.remove("editorFontName");
        EXPECT_EQ(binding.get().family, row.family) << row.stored.value_or("(absent)");
    }
    EXPECT_EQ(defaults.string("editorFontName"), "menlo") << "reading writes nothing";
    binding.set(EditorFontPreference{"Fira Code"});
    EXPECT_EQ(defaults.string("editorFontName"), "Fira Code");
    binding.set(EditorFontPreference{});
    EXPECT_EQ(defaults.string("editorFontName"), "system");
    MonospacedFamilies::shared().setFamilies(MonospacedFamilies::quickScan());
}

// The Settings window keeps its panes when it closes; a font picker there
// may outlive the store it was built with. The families found later reach
// it all the same: it shows the desktop's family, reading nothing of a
// store that is gone.
TEST(SettingsWindow, AFontPickerWhoseStoreWentReadsNothingOfIt)
{
    MonospacedFamilies::shared().setFamilies({"Fira Code", "DejaVu Sans Mono"});
    auto store = std::make_unique<DefaultsStore>(testing::makeTemporaryFolder("picker-store") + "/defaults.json");
    store->setString("editorFontName", "Fira Code");
    MonospacedFamilyPicker picker(fontPreferenceBinding(*store, "editorFontName"));
    EXPECT_EQ(picker.currentText().toStdString(), "Fira Code");
    store.reset();
    MonospacedFamilies::shared().setFamilies({"Fira Code", "DejaVu Sans Mono", "Noto Sans Mono"});
    EXPECT_EQ(picker.currentIndex(), 0) << "shows " << picker.currentText().toStdString();
    MonospacedFamilies::shared().setFamilies(MonospacedFamilies::quickScan());
}

TEST(SettingsWindow, CaptionsParseOncePerTextAndKeepStyledMarkdown)
{
    const int before = SettingsCaption::parseCount();
    const QString code = SettingsCaption::rendered(QStringLiteral("Run `tamb -w` *now*"));
    EXPECT_TRUE(code.contains(QStringLiteral("<span"))) << code.toStdString();
    EXPECT_FALSE(code.contains(QLatin1Char('`')));
    SettingsCaption::rendered(QStringLiteral("Run `tamb -w` *now*"));
    EXPECT_EQ(SettingsCaption::parseCount(), before + 1) << "one entry for one text";
}

} // namespace
} // namespace tamb
