/*
 * Builds a menu from a list of DocMenuEntry values, triggers its actions, and then opens it to see
 * how Alt swaps an entry for its alternate. Each entry becomes one QAction at the same index,
 * alternates included, so the checks go by index. The counter `ran` records which handlers were
 * called, and the key events come last because they need the open menu.
 */
#include "editor/view/DocMenu.h"

#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

#include <memory>

namespace tamb {
namespace {

TEST(DocMenu, EntriesBecomeActionsSubmenusAndSeparators)
{
    int ran = 0;
    std::vector<DocMenuEntry> entries = {
        DocMenuEntry::item("Close Tab", "xmark", true, [&] { ++ran; }),
        DocMenuEntry::submenu("Close Multiple", std::nullopt,
                              {DocMenuEntry::item("Close Other Tabs", std::nullopt, false, [] {}),
                               DocMenuEntry::item("Close Saved Tabs", std::nullopt, false, [] {})}),
        DocMenuEntry::separator(),
        DocMenuEntry::item("Hide Whitespace", std::nullopt, true, [] {}, false, true),
        DocMenuEntry::item("Clear", std::nullopt, true, [&] { ran += 100; }),
        DocMenuEntry::item("Reset", std::nullopt, true, [&] { ran += 10; }, true),
    };
    // The caller owns the menu. The handlers capture `ran` by reference, so it has to outlive the
    // menu.
    std::unique_ptr<QMenu> menu(makeDocMenu(entries));
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), "Close Tab");
    EXPECT_FALSE(actions[0]->icon().isNull()) << "an entry's symbol shows";
    EXPECT_TRUE(actions[4]->icon().isNull()) << "an entry without one shows none";
    actions[0]->trigger();
    EXPECT_EQ(ran, 1);
    ASSERT_TRUE(actions[1]->menu());
    // The submenu entry takes no enabled flag; its state follows from its two disabled children.
    EXPECT_FALSE(actions[1]->isEnabled()) << "a submenu with nothing enabled inside";
    EXPECT_EQ(actions[1]->menu()->actions().size(), 2);
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_TRUE(actions[3]->isChecked());
    actions[5]->trigger();
    // 1 from Close Tab plus 10 from Reset. Clear would have added 100, so its handler has not run.
    EXPECT_EQ(ran, 11);

    // The open menu shows Clear, not its alternate; Alt pressed in it shows
    // Reset in Clear's place, and released, Clear again.
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    EXPECT_TRUE(actions[4]->isVisible());
    EXPECT_FALSE(actions[5]->isVisible()) << "an alternate is not an item of its own";
    QTest::keyPress(menu.get(), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_FALSE(actions[4]->isVisible());
    EXPECT_TRUE(actions[5]->isVisible());
    EXPECT_TRUE(menu->isVisible()) << "Alt alone leaves the menu open";
    QTest::keyRelease(menu.get(), Qt::Key_Alt);
    EXPECT_TRUE(actions[4]->isVisible());
    EXPECT_FALSE(actions[5]->isVisible());
    menu->close();
}

} // namespace
} // namespace tamb
