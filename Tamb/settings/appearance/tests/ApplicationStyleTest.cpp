#include "settings/appearance/ApplicationStyle.h"
#include "settings/appearance/Appearance.h"

#include "foundation/testing/EventLoop.h"

#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <link.h>

#include <functional>
#include <memory>
#include <string>

namespace tamb {
namespace {

// The image-format plugins the process has loaded.
int imagePluginsLoaded()
{
    int count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            if (info->dlpi_name && std::string(info->dlpi_name).find("/imageformats/") != std::string::npos) ++*static_cast<int *>(data);
            return 0;
        },
        &count);
    return count;
}

// The application's style for the test, put back as it was after.
class StyleInForce {
public:
    StyleInForce() : m_name(styleName(QApplication::style())) {}
    ~StyleInForce()
    {
        QApplication::setLayoutDirection(Qt::LeftToRight);
        if (QStyle *style = makeApplicationStyle(m_name)) QApplication::setStyle(style);
    }
    const QString &name() const { return m_name; }

private:
    QString m_name;
};

// A window with a toolbar and a menu bar too narrow for what they hold:
// each shows its overflow button.
std::unique_ptr<QMainWindow> crowdedWindow(Qt::ToolBarArea area)
{
    auto window = std::make_unique<QMainWindow>();
    QMenuBar *menus = window->menuBar();
    for (int index = 0; index < 12; ++index) menus->addMenu(QStringLiteral("Menu %1").arg(index))->addAction(QStringLiteral("Item"));
    auto *bar = new QToolBar(QStringLiteral("Tools"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (int index = 0; index < 12; ++index) bar->addAction(QStringLiteral("Action %1").arg(index));
    window->addToolBar(area, bar);
    window->setCentralWidget(new QWidget);
    window->resize(220, 160);
    return window;
}

bool overflowShown(const QMainWindow &window, const char *button)
{
    const auto *shown = window.findChild<QToolButton *>(QString::fromLatin1(button));
    return shown && shown->isVisible();
}

// A window whose bars hold all they have draws no overflow button, and
// under the style the appearance puts in force reads no image for one (as
// the launch's windows do not); a window whose bars overflow reads it as it
// draws it. Qt's own style reads it as each bar is made, which loads the
// image plugins: so this runs before anything of this process reads an
// image.
TEST(ApplicationStyle, ABarsOverflowIconIsReadOnlyOnceDrawn)
{
    StyleInForce kept;
    ASSERT_EQ(imagePluginsLoaded(), 0) << "an earlier test of this process read an image; this check needs a process that has not";
    DesktopAppearance::shared().setApplicationAppearance(AppearancePreference::system);
    ASSERT_TRUE(isApplicationStyle(QApplication::style(), kept.name())) << "the appearance left the style " << styleName(QApplication::style()).toStdString();
    {
        std::unique_ptr<QMainWindow> window = crowdedWindow(Qt::TopToolBarArea);
        window->resize(1600, 300);
        window->show();
        ASSERT_FALSE(window->grab().isNull());
        EXPECT_FALSE(overflowShown(*window, "qt_toolbar_ext_button") || overflowShown(*window, "qt_menubar_ext_button"));
        EXPECT_EQ(imagePluginsLoaded(), 0) << "making, laying out and drawing bars that fit read the overflow icon";
        // A dark preference swaps the style, and the bars take it up.
        DesktopAppearance::shared().setApplicationAppearance(AppearancePreference::dark);
        EXPECT_TRUE(isApplicationStyle(QApplication::style(), QStringLiteral("Fusion")));
        QCoreApplication::processEvents();
        ASSERT_FALSE(window->grab().isNull());
        EXPECT_EQ(imagePluginsLoaded(), 0) << "the style change read the overflow icon";
        DesktopAppearance::shared().setApplicationAppearance(AppearancePreference::system);
    }
    std::unique_ptr<QMainWindow> crowded = crowdedWindow(Qt::TopToolBarArea);
    crowded->show();
    ASSERT_TRUE(testing::runUntil([&] { return overflowShown(*crowded, "qt_toolbar_ext_button"); }));
    ASSERT_FALSE(crowded->grab().isNull());
    EXPECT_GT(imagePluginsLoaded(), 0) << "the overflow button was drawn, and this check saw no image read";
}

struct CrowdedBar {
    const char *name;
    Qt::ToolBarArea area;
    Qt::LayoutDirection direction;
    // The overflow button drawn.
    const char *button;
};

// What the window draws, its overflow buttons shown, under `style`.
QImage drawnUnder(QStyle *style, const CrowdedBar &row)
{
    QApplication::setStyle(style);
    QApplication::setLayoutDirection(row.direction);
    std::unique_ptr<QMainWindow> window = crowdedWindow(row.area);
    window->show();
    EXPECT_TRUE(testing::runUntil([&] { return overflowShown(*window, row.button); })) << row.name << ": no overflow button shown";
    return window->grab().toImage();
}

TEST(ApplicationStyle, DrawsTheOverflowButtonsAsItsBaseStyle)
{
    StyleInForce kept;
    const CrowdedBar rows[] = {
        {"a toolbar", Qt::TopToolBarArea, Qt::LeftToRight, "qt_toolbar_ext_button"},
        {"a toolbar right to left", Qt::TopToolBarArea, Qt::RightToLeft, "qt_toolbar_ext_button"},
        {"an upright toolbar", Qt::LeftToolBarArea, Qt::LeftToRight, "qt_toolbar_ext_button"},
        {"a menu bar", Qt::TopToolBarArea, Qt::LeftToRight, "qt_menubar_ext_button"},
        {"a menu bar right to left", Qt::TopToolBarArea, Qt::RightToLeft, "qt_menubar_ext_button"},
    };
    for (const CrowdedBar &row : rows) {
        const QImage plain = drawnUnder(QStyleFactory::create(kept.name()), row);
        const QImage application = drawnUnder(makeApplicationStyle(kept.name()), row);
        ASSERT_FALSE(plain.isNull());
        EXPECT_EQ(application, plain) << row.name << ": the overflow button is drawn otherwise than its style draws it";
    }
}

// A bar that keeps the icon it was given when the style is swapped (the
// menu bar's overflow button) draws it after the swap, though the style
// that gave it is gone.
TEST(ApplicationStyle, AnOverflowIconGivenBeforeAStyleSwapIsDrawnAfterIt)
{
    StyleInForce kept;
    const CrowdedBar row{"a menu bar", Qt::TopToolBarArea, Qt::LeftToRight, "qt_menubar_ext_button"};
    const QImage plain = drawnUnder(QStyleFactory::create(kept.name()), row);
    QApplication::setStyle(makeApplicationStyle(kept.name()));
    std::unique_ptr<QMainWindow> window = crowdedWindow(row.area);
    QApplication::setStyle(makeApplicationStyle(kept.name()));
    window->show();
    ASSERT_TRUE(testing::runUntil([&] { return overflowShown(*window, row.button); }));
    EXPECT_EQ(window->grab().toImage(), plain) << "the overflow button lost its icon with the style that gave it";
}

TEST(ApplicationStyle, NamesTheStyleItWrapsAndNoneForAStyleThatIsNot)
{
    std::unique_ptr<QStyle> style(makeApplicationStyle(QStringLiteral("Fusion")));
    ASSERT_TRUE(style);
    EXPECT_EQ(styleName(style.get()).toLower(), QStringLiteral("fusion"));
    EXPECT_TRUE(isApplicationStyle(style.get(), QStringLiteral("fusion")));
    EXPECT_FALSE(isApplicationStyle(style.get(), QStringLiteral("Windows")));
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_FALSE(isApplicationStyle(plain.get(), QStringLiteral("Fusion")));
    EXPECT_EQ(makeApplicationStyle(QStringLiteral("no such style")), nullptr);
}

} // namespace
} // namespace tamb
