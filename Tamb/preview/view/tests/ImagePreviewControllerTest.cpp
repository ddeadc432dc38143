#include "preview/view/ImagePreviewController.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <fstream>

namespace tamb {
namespace {

QImage filled(QColor colour)
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(ImagePreview, ShowsTheClampedItemAndStepsThroughTheList)
{
    ImagePreviewController &preview = ImagePreviewController::shared();
    preview.show({}, 0);
    EXPECT_FALSE(preview.window() && preview.window()->isVisible()) << "an empty list shows nothing";

    preview.show({{filled(Qt::red), QStringLiteral("first"), {}}, {filled(Qt::blue), std::nullopt, {}}}, 7);
    ASSERT_TRUE(preview.window());
    EXPECT_TRUE(preview.window()->isVisible());
    EXPECT_EQ(preview.index(), 1) << "the index is clamped into the list";
    EXPECT_EQ(preview.window()->windowTitle(), QStringLiteral("Image (2 of 2)"));
    const QImage shown = preview.window()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::blue)) << "the image is drawn";
    QTest::keyClick(preview.window(), Qt::Key_Left);
    EXPECT_EQ(preview.index(), 0);
    EXPECT_EQ(preview.window()->windowTitle(), QStringLiteral("first (1 of 2)"));
    QTest::keyClick(preview.window(), Qt::Key_Left);
    EXPECT_EQ(preview.index(), 0) << "no step before the first";
    preview.window()->close();
}

TEST(ImagePreview, TheImageMenuOffersItsEntriesAndCopiesTheImage)
{
    QTemporaryDir folder;
    const std::string path = folder.filePath("a.png").toStdString();
    std::ofstream(path) << "bytes";
    EXPECT_EQ(ImageBytes{ImageBytes::File{path}}.read(), std::optional<QByteArray>("bytes"));
    EXPECT_EQ(ImageBytes{ImageBytes::File{path + ".missing"}}.read(), std::nullopt);
    EXPECT_EQ(ImageBytes{}.read(), std::nullopt);

    bool opened = false;
    QMenu menu;
    ImageMenu{filled(Qt::green), ImageBytes{ImageBytes::Payload{"x"}}, [&] { opened = true; }}.addEntries(menu, nullptr);
    QStringList titles;
    for (QAction *action : menu.actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Open Image", "Copy Image", "Save Image\u2026", "Open in Default Viewer"}));
    menu.actions()[0]->trigger();
    EXPECT_TRUE(opened);
    menu.actions()[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->image().pixelColor(1, 1), QColor(Qt::green));

    QMenu plain;
    ImageMenu{filled(Qt::green), {}, nullptr}.addEntries(plain, nullptr);
    EXPECT_EQ(plain.actions().size(), 3) << "no Open Image without an open action";
}

} // namespace
} // namespace tamb
