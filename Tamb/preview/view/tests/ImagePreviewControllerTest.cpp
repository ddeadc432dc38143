#include "preview/view/ImagePreviewController.h"

#include <gtest/gtest.h>

#include "foundation/AtomicFile.h"

#include <QtCore/QBuffer>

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
    for (QAction *action : menu.actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Open Image", "Copy Image", "Save Image\u2026", "-", "Open in Default Viewer"}));
    menu.actions()[0]->trigger();
    EXPECT_TRUE(opened);
    menu.actions()[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->image().pixelColor(1, 1), QColor(Qt::green));

    QMenu plain;
    ImageMenu{filled(Qt::green), {}, nullptr}.addEntries(plain, nullptr);
    EXPECT_EQ(plain.actions().size(), 4) << "no Open Image without an open action";
}

TEST(ImagePreview, SavingAndViewingUseTheNameOfWhatTheBytesAre)
{
    const auto encoded = [](const char *format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        filled(Qt::red).save(&buffer, format);
        return bytes;
    };
    struct Case {
        const char *name;
        QByteArray data;
        std::string proposed;
        const char *viewerEnd;
    };
    const Case cases[] = {
        {"a JPEG", encoded("JPG"), "image.jpg", "/Assistant Image.jpg"},
        {"a GIF", QByteArray("GIF89a....", 10), "image.gif", "/Assistant Image.gif"},
        {"a PNG", encoded("PNG"), "image.png", "/Assistant Image.png"},
        {"two bytes", QByteArray("\xFF\xD8", 2), "image.png", "/Assistant Image.png"},
    };
    for (const Case &row : cases) {
        const ImageBytes bytes{ImageBytes::Payload{row.data}};
        EXPECT_EQ(ImageMenu::saveData(QImage(), bytes), row.data) << row.name;
        EXPECT_EQ(ImageMenu::proposedSaveName(row.data, bytes), row.proposed) << row.name;
        const std::optional<std::string> viewed = ImageMenu::viewerFile(QImage(), bytes);
        ASSERT_TRUE(viewed) << row.name;
        EXPECT_TRUE(viewed->ends_with(row.viewerEnd)) << row.name << ": " << *viewed;
        EXPECT_EQ(readFile(*viewed).valueOr(""), row.data.toStdString()) << row.name;
        EXPECT_EQ(ImageMenu::viewerFile(QImage(), bytes), viewed) << row.name << ": equal bytes open one file";
    }
    // Empty bytes open nothing; a picture alone saves and opens as PNG; a
    // file opens as itself and proposes its own name.
    EXPECT_FALSE(ImageMenu::viewerFile(QImage(), ImageBytes{ImageBytes::Payload{QByteArray()}}));
    EXPECT_EQ(ImageMenu::proposedSaveName(QByteArray(), ImageBytes{ImageBytes::Payload{QByteArray()}}), "image.png");
    EXPECT_FALSE(ImageMenu::saveData(QImage(), ImageBytes{})) << "no picture, nothing to save";
    const std::optional<QByteArray> png = ImageMenu::saveData(filled(Qt::blue), ImageBytes{});
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    EXPECT_EQ(ImageMenu::proposedSaveName(*png, ImageBytes{}), "image.png");
    const std::optional<std::string> drawn = ImageMenu::viewerFile(filled(Qt::blue), ImageBytes{});
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(drawn->ends_with("/Assistant Image.png"));
    QTemporaryDir folder;
    const std::string path = folder.filePath("shot.jpeg").toStdString();
    std::ofstream(path) << "bytes";
    const ImageBytes file{ImageBytes::File{path}};
    EXPECT_EQ(ImageMenu::viewerFile(QImage(), file), path);
    EXPECT_EQ(ImageMenu::proposedSaveName(*ImageMenu::saveData(QImage(), file), file), "shot.jpeg");
    EXPECT_FALSE(ImageMenu::saveData(QImage(), ImageBytes{ImageBytes::File{path + ".gone"}})) << "an unreadable file asks nothing";
}

} // namespace
} // namespace tamb
