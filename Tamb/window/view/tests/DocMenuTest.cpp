/*
 * Builds one menu from a list holding each kind of entry and checks the resulting actions by
 * position, running two of them to see that their callbacks are connected.
 */
#include "window/view/menus/DocMenu.h"

#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <memory>

namespace tamb {
namespace {

TEST(DocMenu, EntriesBecomeActionsSubmenusAndSeparators)
{
    // The two callbacks add 1 and 10, so the total tells which have run: 1 after the first, 11
    // after both.
    int ran = 0;
    std::vector<DocMenuEntry> entries = {
        DocMenuEntry::item("Close Tab", "xmark", true, [&] { ++ran; }),
        DocMenuEntry::submenu("Close Multiple", std::nullopt,
                              {DocMenuEntry::item("Close Other Tabs", std::nullopt, false, [] {}),
                               DocMenuEntry::item("Close Saved Tabs", std::nullopt, false, [] {})}),
        DocMenuEntry::separator(),
        DocMenuEntry::item("Hide Whitespace", std::nullopt, true, [] {}, false, true),
        DocMenuEntry::item("Reset", std::nullopt, true, [&] { ran += 10; }, true),
    };
    std::unique_ptr<QMenu> menu(makeDocMenu(entries));
    const QList<QAction *> actions = menu->actions();
    // Fatal on a mismatch, because the checks below index into the list.
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), "Close Tab");
    actions[0]->trigger();
    EXPECT_EQ(ran, 1);
    ASSERT_TRUE(actions[1]->menu());
    // The entry itself is given no enabled flag; the state follows from its two disabled children.
    EXPECT_FALSE(actions[1]->isEnabled()) << "a submenu with nothing enabled inside";
    EXPECT_EQ(actions[1]->menu()->actions().size(), 2);
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_TRUE(actions[3]->isChecked());
    actions[4]->trigger();
    EXPECT_EQ(ran, 11) << "an alternate shows as an item of its own";
}

} // namespace
} // namespace tamb
