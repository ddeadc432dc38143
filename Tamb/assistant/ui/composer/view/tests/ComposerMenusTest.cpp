// The composer's menus offscreen: the slash and mention menus, their rows
// and recents, and the popup's place and card in both appearances.

#include "assistant/ui/composer/view/tests/ComposerViewTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Typing "/cle" opens the menu with "clear" as its first row, and Tab writes that row into the
// draft as "/clear". Key presses reach both the text and the menu while the focus stays in the
// field, so each step checks the draft and the menu's visibility rather than a focus change.
TEST_F(ComposerFixture, TheSlashMenuOpensAboveTheFieldWithoutTheKeyboardAndAcceptsItsRow)
{
    type("/cle");
    QApplication::processEvents();
    SlashCommandMenuView *menu = composer->menuView();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->rows().front().command.name, "clear");
    EXPECT_TRUE(field->hasFocus()) << "the popup never takes the keyboard";
    // The menu's geometry is compared in the window's coordinates, so the field's corner has to be
    // mapped to the window first.
    const QPoint fieldTop = field->mapTo(window.get(), QPoint(0, 0));
    EXPECT_LE(menu->geometry().bottom(), fieldTop.y()) << "above the field";
    EXPECT_GE(menu->x(), 0);
    EXPECT_LE(menu->geometry().right(), window->width());
    key(Qt::Key_Tab);
    EXPECT_EQ(chat->draft(), "/clear");
    EXPECT_FALSE(menu->isVisible());
    // Adding a letter and deleting it brings the draft back to "/clear" by way of two edits.
    // Whatever those edits do to the menu, it must be closed after Escape.
    type("x");
    key(Qt::Key_Backspace);
    key(Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
}

// A click on a row of the popup takes that row and leaves the popup to
// close; a value that is no longer among the rows takes nothing (not the
// first row).
TEST_F(ComposerFixture, AClickedRowIsTakenAndAValueNoLongerListedTakesNothing)
{
    type("/cle");
    QApplication::processEvents();
    SlashCommandMenuView *menu = composer->menuView();
    ASSERT_TRUE(menu && menu->isVisible());
    ASSERT_EQ(menu->rows().front().command.name, "clear");
    // A list takes its mouse events on the viewport, so the click is sent there and not to the
    // list or the menu.
    QWidget *rows = menu->list()->viewport();
    // The point is half the menu's width across and 4 + 11 = 15 pixels below its top edge, then
    // converted to the viewport's coordinates. It has to land on the first row, so a change to the
    // row height or the top padding can break this click.
    QTest::mouseClick(rows, Qt::LeftButton, {}, rows->mapFrom(menu, QPoint(menu->width() / 2, 4 + 11)));
    QApplication::processEvents();
    EXPECT_EQ(chat->draft(), "/clear") << "the clicked row";
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(field->hasFocus()) << "the click left the keyboard in the field";

    // Two deletions shorten "/clear" to "/cle", which is a query again and reopens the menu.
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    QApplication::processEvents();
    ASSERT_TRUE(menu->isVisible());
    ASSERT_TRUE(menu->onSelect);
    // No row carries this name, so no click could deliver it. The callback is called directly, as
    // if the list had changed between the press and the selection.
    menu->onSelect(SlashCommand{"vanished", std::nullopt, std::nullopt, false, false, std::nullopt, std::nullopt});
    EXPECT_EQ(chat->draft(), "/cle") << "a row no longer there writes nothing";
}

TEST_F(ComposerFixture, MentionRowsComeFromTheRankerAndAcceptingOneWritesItsToken)
{
    std::vector<std::optional<std::string>> asked;
    composer->rankMentions = [&](const std::optional<std::string> &query,
                                 std::function<void(std::vector<WorkspaceFileIndex::Item>)> done) {
        asked.push_back(query);
        // The matched indices count from the start of the relative path: in "docs/read me.md"
        // positions 5, 6 and 7 are "rea". A call without a query is recorded but gets no answer.
        if (query) done({{"/w/docs/read me.md", "docs/read me.md", {5, 6, 7}}, {"/w/src/main.cpp", "src/main.cpp", {}}});
    };
    type("see @rea");
    ASSERT_TRUE(composer->mentionMenuView() && composer->mentionMenuView()->isVisible()) << "files list in their own popup";
    EXPECT_FALSE(composer->menuView()->isVisible());
    EXPECT_EQ(composer->mentionMenuView()->width(), FileMentionMenuView::menuWidth);
    ASSERT_EQ(composer->mentionMenuView()->rows().size(), 2u);
    EXPECT_EQ(composer->mentionMenuView()->rows()[0].matchedIndices, (std::vector<int>{5, 6, 7})) << "with the ranker's matches";
    EXPECT_EQ(composer->mentionMenuView()->highlightedRow(), std::optional<int>(0));
    // The ranker gets the text after the "@", without the sign itself.
    EXPECT_EQ(asked.back(), std::optional<std::string>("rea"));
    key(Qt::Key_Return);
    EXPECT_EQ(chat->draft(), "see `docs/read me.md` ") << "Return accepts the row, a path with a blank in backticks";
    EXPECT_TRUE(userTexts().empty()) << "nothing was sent";
    EXPECT_EQ(asked.back(), std::nullopt) << "the blank ended the query";
    EXPECT_FALSE(composer->mentionMenuView()->isVisible());
}

// The band over the application's defaults store, where sent commands
// become recents.
struct ComposerRecentsFixture : ComposerFixture {
    // The folder must stay declared before the store, because members are built in declaration
    // order and the store's path is made from it.
    std::string folder = testing::makeTemporaryFolder("composer-recents");
    DefaultsStore store{folder + "/defaults.json"};

    // The pointer is set in the constructor, so it is in place before the test body runs.
    ComposerRecentsFixture() { bandDefaults = &store; }
    // A key that was never written reads as an empty list, so the tests can compare before the
    // first command is sent.
    std::vector<std::string> recents() const
    {
        return store.stringArray(std::string(RecentLists::kRecentSlashCommandsKey)).value_or(std::vector<std::string>());
    }
};

TEST_F(ComposerRecentsFixture, SentCommandsLeadTheMenuAndANinthNameDropsTheOldest)
{
    // The agent tells its commands during a first turn.
    const std::vector<std::string> names{"audit", "bisect", "canary", "deploy", "explain", "fuzz", "grade", "harden", "index"};
    type("hello");
    key(Qt::Key_Return);
    drain();
    std::vector<SlashCommand> reported;
    for (const std::string &name : names) reported.push_back(SlashCommand{name, "does " + name, {}, false, false, {}, {}});
    feed({AssistantEvent{assistant_event::SlashCommands{reported}}});
    finish();
    // Only membership matters here, so the names go into a set. The later steps rely on all nine
    // being offered, hence the assertion that stops the test.
    std::set<std::string> offered;
    for (const SlashCommand &command : chat->offeredSlashCommands()) offered.insert(command.name);
    for (const std::string &name : names) ASSERT_TRUE(offered.count(name)) << name;

    // The first through the menu: Return takes the row, Return sends.
    type(QString::fromStdString("/" + names[0]));
    QApplication::processEvents();
    ASSERT_TRUE(composer->menuView()->isVisible());
    ASSERT_EQ(composer->menuView()->rows().front().command.name, names[0]);
    key(Qt::Key_Return);
    EXPECT_EQ(std::string(trimmed(chat->draft(), WhiteSpace::Ascii)), "/" + names[0]) << "the row went into the draft";
    EXPECT_TRUE(recents().empty()) << "taking a row records nothing";
    key(Qt::Key_Return);
    drain();
    // This is checked before finish(), so it shows that the name is recorded on sending and not at
    // the end of the turn.
    EXPECT_EQ(recents(), std::vector<std::string>{names[0]});
    finish();
    // The others typed out with an argument, which keeps the menu shut.
    for (size_t i = 1; i < names.size(); ++i) {
        type(QString::fromStdString("/" + names[i] + " now"));
        key(Qt::Key_Return);
        drain();
        finish();
    }
    // One "hello", "/audit" through the menu and eight commands typed out make ten messages.
    EXPECT_EQ(userTexts().size(), 10u);
    // Read from the back, nine names give "index" down to "bisect"; "audit", the first one sent,
    // is the ninth and drops out.
    const std::vector<std::string> expected(names.rbegin(), names.rbegin() + 8);
    EXPECT_EQ(recents(), expected) << "the newest first, eight kept";
    // A plain word that names no command records nothing.
    type("/nosuchcommand");
    // Escape makes sure no menu is open, so that Return sends the text instead of taking a row.
    key(Qt::Key_Escape);
    key(Qt::Key_Return);
    drain();
    EXPECT_EQ(recents(), expected);
    finish();

    // A lone "/" lists the recents first, newest first.
    type("/");
    QApplication::processEvents();
    ASSERT_TRUE(composer->menuView()->isVisible());
    const std::vector<SlashCommandRanking::Ranked> &rows = composer->menuView()->rows();
    // The loop below reads rows 0 to 7, so a shorter list must stop the test here.
    ASSERT_GE(rows.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(rows[i].command.name, expected[i]) << "row " << i;
}

TEST_F(ComposerFixture, ALeftOrRightPressElsewhereClosesThePopupAndStillActs)
{
    type("/cle");
    QApplication::processEvents();
    SlashCommandMenuView *menu = composer->menuView();
    ASSERT_TRUE(menu && menu->isVisible());
    // Whatever the chat shows above its composer.
    QWidget *elsewhere = foot->childAt(foot->width() / 2, 60);
    // The target must exist and lie outside both the popup and the composer's children, otherwise
    // the presses below would not count as elsewhere.
    ASSERT_TRUE(elsewhere && elsewhere != menu && !menu->isAncestorOf(elsewhere) && !composer->isAncestorOf(elsewhere));
    const QPoint inTranscript(elsewhere->width() / 2, elsewhere->height() / 3);
    QTest::mouseClick(elsewhere, Qt::MiddleButton, {}, inTranscript);
    EXPECT_TRUE(menu->isVisible()) << "a middle press leaves the popup open";
    // The caret stands after the four characters of "/cle", so finding it at 0 later proves that
    // the press moved it.
    ASSERT_EQ(field->caret(), 4);
    // A left press in the field's own text closes the popup and still
    // places the caret.
    QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, QPoint(1, 5));
    QApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(field->caret(), 0) << "the press still acted";
    EXPECT_EQ(chat->draft(), "/cle");
    // The press left the caret at 0; without End the letter would give "a/cle" instead of "/clea".
    key(Qt::Key_End);
    type("a");
    QApplication::processEvents();
    ASSERT_TRUE(menu->isVisible()) << "a new query opens it again";
    QTest::mouseClick(elsewhere, Qt::RightButton, {}, inTranscript);
    QApplication::processEvents();
    EXPECT_FALSE(menu->isVisible()) << "a right press closes it too";
    EXPECT_EQ(chat->draft(), "/clea") << "nothing was inserted";
}

TEST_F(ComposerFixture, ThePopupGoesBelowWithoutRoomAboveAndStaysInTheWindow)
{
    // The band at the top of a narrow window: no room above the field.
    window->resize(300, 500);
    // The band is only as tall as the composer and starts at the window's top, which leaves the
    // popup no space above the field.
    foot->setGeometry(0, 0, 300, composer->height());
    QApplication::processEvents();
    ASSERT_LE(composer->mapTo(window.get(), QPoint(0, 0)).y(), 1);
    type("/");
    QApplication::processEvents();
    SlashCommandMenuView *menu = composer->menuView();
    ASSERT_TRUE(menu && menu->isVisible());
    const QPoint fieldTop = field->mapTo(window.get(), QPoint(0, 0));
    EXPECT_GE(menu->y(), fieldTop.y() + field->height()) << "below the field";
    // QRect::right() is the last column inside, so a 300 wide window expects 299. The wider menu
    // then runs out past the left edge.
    EXPECT_EQ(menu->geometry().right(), window->width() - 1) << "over a window narrower than the menu, its right edge wins";
    EXPECT_TRUE(field->hasFocus()) << "the keyboard stays in the field";
}

// The popup as it shows, in both appearances: on its card above the field,
// below it when there is no room above, clamped into the window, and the
// keyboard never leaves the field.
TEST_F(ComposerFixture, ThePopupDrawsItsCardAboveBelowOrClampedInBothAppearances)
{
    struct Case {
        const char *name;
        int windowWidth;
        bool atTop;
    };
    const std::vector<Case> cases{{"above", 700, false}, {"below", 700, true}, {"clamped", 300, true}};
    for (bool dark : {false, true}) {
        QPalette colours = QApplication::palette();
        colours.setColor(QPalette::Window, dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
        colours.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        // The palette colours the window, while the composer is told its appearance separately, so
        // both are switched together.
        window->setPalette(colours);
        composer->setDark(dark);
        for (const Case &row : cases) {
            SCOPED_TRACE(std::string(row.name) + (dark ? ", dark" : ", light"));
            // Escape closes the menu but leaves the "/" of the previous round, so the draft is
            // emptied before each case.
            chat->setDraft(std::string());
            window->resize(row.windowWidth, 500);
            if (row.atTop) foot->setGeometry(0, 0, row.windowWidth, composer->height() + 40);
            else foot->setGeometry(0, 0, row.windowWidth, 500);
            QApplication::processEvents();
            // The picture without the popup has to be taken after the layout has settled and
            // before "/" is typed, as it is the baseline for the pixel comparison.
            const QImage without = window->grab().toImage();
            type("/");
            QApplication::processEvents();
            SlashCommandMenuView *menu = composer->menuView();
            ASSERT_TRUE(menu && menu->isVisible());
            EXPECT_TRUE(field->hasFocus()) << "the keyboard stays in the field";
            const QRect card = menu->geometry();
            const QRect text = QRect(field->mapTo(window.get(), QPoint(0, 0)), field->size());
            // Widget geometry is in whole pixels and cannot hold 9.5, so both directions ask for
            // at least 9.
            if (row.atTop) EXPECT_GE(card.top(), text.bottom() + 9) << "below the field, 9.5 points off";
            else EXPECT_LE(card.bottom(), text.top() - 9) << "above the field, 9.5 points off";
            EXPECT_GE(card.top(), 0);
            EXPECT_LE(card.bottom(), window->height() - 1);
            if (row.windowWidth < SlashCommandMenuView::menuWidth) EXPECT_EQ(card.right(), window->width() - 1);
            else EXPECT_EQ(card.left(), text.left() + 11);
            // The card's top padding, in the appearance's card colour, over
            // what lay there before.
            const QImage with = window->grab().toImage();
            // The grabbed image is in device pixels, so the point is scaled: at a ratio of 2, (50,
            // 12) becomes (100, 24). The clamped card can start left of the window, so its left
            // edge counts as at least 0 to keep the probe inside the image.
            const QPoint probe = QPoint(std::max(card.left(), 0) + 40, card.top() + 2) * with.devicePixelRatio();
            const QColor fill = with.pixelColor(probe);
            EXPECT_NE(fill, without.pixelColor(probe)) << "the card is drawn";
            // Lightness runs from 0 to 255; a difference of up to 12 is accepted instead of an
            // exact colour.
            EXPECT_NEAR(fill.lightness(), PopupCardBackground::fillColor(dark).lightness(), 12);
            EXPECT_EQ(fill.lightness() < 128, dark);
            // The popup must be gone before the next round, or it would show up in that round's
            // baseline picture.
            key(Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_FALSE(menu->isVisible());
        }
    }
}

} // namespace
} // namespace tamb
