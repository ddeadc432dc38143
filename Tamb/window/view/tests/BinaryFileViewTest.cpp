/*
 * Checks that image facts are read from a file's contents, then drives a BinaryFileView through
 * its layouts, texts, insets, clicks and keys. The tests write their own small files into
 * temporary folders, so nothing depends on stored fixtures. Decoding finishes only as the event
 * loop runs, so a test that needs the real picture first waits for imageDecoded(). Opening a
 * picture goes through the shared ImagePreviewController, whose window the last test closes again
 * after each opening.
 */
#include "window/view/root/BinaryFileView.h"

#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtTest/QTest>
#include "preview/view/ImagePreviewController.h"
#include "preview/view/ZoomableImageView.h"
#include <QtWidgets/QApplication>

#include <fstream>

namespace tamb {
namespace {

// The encoding follows `format` and not the extension in `name`, which lets a caller write JPEG
// data to "photo.bin". A failed save marks the test as failed but still returns the path.
std::string writeImage(const std::string &folder, const std::string &name, int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(image.save(QString::fromStdString(path), format));
    return path;
}

// `view`, 800 by 700, on a PNG image `name` of `width` by `height` pixels in a
// fresh folder made for `folderName`; the image's path.
std::string showImage(BinaryFileView &view, const char *folderName, const char *name, int width, int height)
{
    const std::string path = writeImage(testing::makeTemporaryFolder(folderName), name, width, height, "PNG");
    view.resize(800, 700);
    // The decode may still be pending on return; callers that need the picture wait for it
    // themselves.
    view.setFile(path);
    return path;
}

TEST(ImageInfo, OnlyReadableImagesHaveFacts)
{
    const std::string folder = testing::makeTemporaryFolder("imageinfo");
    const auto png = probeImageInfo(writeImage(folder, "a.png", 2, 3, "PNG"));
    // Stops the test here when there are no facts, since the lines below dereference the optional.
    ASSERT_TRUE(png);
    EXPECT_EQ(png->pixelWidth, 2);
    EXPECT_EQ(png->pixelHeight, 3);
    EXPECT_FALSE(png->typeDescription.empty());
    // Named by what it holds, not by its name.
    const auto jpeg = probeImageInfo(writeImage(folder, "photo.bin", 40, 30, "JPEG"));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->pixelWidth, 40);
    // The unnamed stream creates a file of zero bytes and closes it at the end of the statement,
    // so each of these files is complete on disk before it is probed.
    std::ofstream(folder + "/empty.png");
    std::ofstream(folder + "/notes.txt") << "plain text\n";
    // A recognisable document header is still not an image, so this must give no facts either.
    std::ofstream(folder + "/paper.pdf") << "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    EXPECT_FALSE(probeImageInfo(folder + "/empty.png"));
    EXPECT_FALSE(probeImageInfo(folder + "/notes.txt"));
    EXPECT_FALSE(probeImageInfo(folder + "/paper.pdf"));
    EXPECT_FALSE(probeImageInfo(folder + "/missing.png"));
}

TEST(BinaryFileView, AWideImageFitsItsSquareOnceDecoded)
{
    BinaryFileView view;
    showImage(view, "binaryview", "wide.png", 4000, 1000);
    // Candidates count up as room runs out: 0 at this size, 4 in the pane 40 high further down.
    EXPECT_EQ(view.candidate(), 0u);
    // Read before the event loop has run, while the decoded size cannot yet be in use.
    EXPECT_EQ(view.pictureRect().size(), QSizeF(120, 120)) << "the placeholder until the decode";
    ASSERT_TRUE(testing::runUntil([&] { return view.imageDecoded(); }));
    // The longer side is fitted to 360, a scale of 360 / 4000 = 0.09, so the height becomes 1000 ×
    // 0.09 = 90.
    EXPECT_EQ(view.pictureRect().size(), QSizeF(360, 90));
    EXPECT_TRUE(view.detailLine().contains(QStringLiteral("4000 × 1000")));
}

TEST(BinaryFileView, ABinaryFileStepsDownAsThePaneShrinks)
{
    const std::string folder = testing::makeTemporaryFolder("binaryview");
    const std::string path = folder + "/archive.zip";
    std::ofstream(path) << std::string(3000, '\x01');
    BinaryFileView view;
    view.setFile(path);
    EXPECT_EQ(view.nameLine(), "archive.zip");
    // The expected size comes from fileSizeText, so this checks how the line is put together and
    // leaves the number's format to that function.
    EXPECT_EQ(view.detailLine().toStdString(), "Binary file · " + fileSizeText(3000));
    view.resize(600, 600);
    EXPECT_EQ(view.candidate(), 0u);
    const QImage tall = view.grab().toImage();
    view.resize(600, 40);
    EXPECT_EQ(view.candidate(), 4u);
    EXPECT_EQ(view.pictureRect().size(), QSizeF(28, 28));
    const QImage low = view.grab().toImage();
    // Cropped to the same 600 by 40 as the low grab, because images of different sizes would
    // compare unequal whatever they showed.
    EXPECT_NE(tall.copy(0, 0, 600, 40), low) << "a low pane draws the small row";
    BinaryFileView nameless;
    // Without a path there is neither a name nor a size to show, so both lines fall back to the
    // same words.
    nameless.setFile(std::nullopt);
    EXPECT_EQ(nameless.nameLine(), "Binary file");
    EXPECT_EQ(nameless.detailLine(), "Binary file");
}

TEST(BinaryFileView, AViewPlacedBelowTheColumnsChromeCentresInAllOfItself)
{
    // The column gives its chrome's height from its own top; a view it
    // already placed below the chrome must not keep that room a second time.
    const std::string folder = testing::makeTemporaryFolder("binaryview");
    const std::string path = folder + "/archive.zip";
    std::ofstream(path) << std::string(3000, '\x01');
    QWidget column;
    column.resize(600, 640);
    BinaryFileView alone;
    alone.resize(600, 600);
    alone.setFile(path);
    auto *placed = new BinaryFileView(&column);
    placed->setGeometry(0, 40, 600, 600);
    // The inset is measured from the column's top. The view starts at y 40, so 40 - 40 = 0 of it
    // is left to keep clear, and the picture sits as in `alone`.
    placed->setInsets(40, 0);
    placed->setFile(path);
    EXPECT_EQ(placed->pictureRect(), alone.pictureRect());
    // Now the view starts at the column's top and the full 40 applies: the free area runs from 40
    // to 640 with its middle at 340, against 300 in `alone`.
    placed->setGeometry(0, 0, 600, 640);
    EXPECT_EQ(placed->pictureRect().center().y(), alone.pictureRect().center().y() + 40) << "the chrome lies over it";
}

TEST(BinaryFileView, AClickAnywhereActivatesThePane)
{
    BinaryFileView view;
    view.resize(300, 300);
    int activations = 0;
    view.onActivate = [&] { ++activations; };
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Delivered synchronously, so the count can be read on the next line; the press alone
    // activates, with no release sent.
    QApplication::sendEvent(&view, &press);
    EXPECT_EQ(activations, 1);
}

TEST(BinaryFileView, AClickOnTheImageOpensItInTheImageWindowWhereCtrlEqualsZooms)
{
    BinaryFileView view;
    const std::string path = showImage(view, "binaryopen", "shot.png", 64, 48);
    view.show();
    ASSERT_TRUE(testing::runUntil([&] { return view.imageDecoded(); }));
    ImagePreviewController &preview = ImagePreviewController::shared();
    // Taken after the decode, as the placeholder's rectangle differs from the picture's.
    const QPoint picture = view.pictureRect().center().toPoint();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, picture);
    ASSERT_TRUE(preview.window() && preview.window()->isVisible());
    ASSERT_EQ(preview.items().size(), 1u);
    EXPECT_EQ(preview.items()[0].image.size(), QSize(64, 48)) << "the whole picture, not the view's scaled one";
    EXPECT_EQ(preview.window()->windowTitle(), QStringLiteral("shot.png"));
    // The opening zoom must have settled at 1 first, since the 1.5 expected below is a step up
    // from it.
    ASSERT_TRUE(testing::runUntil([&] { return preview.zoomView()->isAutoZoomed && preview.zoomView()->magnification() == 1; }));
    ASSERT_TRUE(testing::runUntil([&] { return QApplication::focusWidget() == preview.zoomView(); })) << "the image window has the keys";
    // Sent to whichever widget has the focus, as a real key press would be, so it also proves
    // where the keys go.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(preview.zoomView()->magnification(), 1.5) << "Ctrl+= zooms the image window";
    preview.window()->close();

    // Return opens it too; a click beside the picture does not.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(preview.window()->isVisible());
    preview.window()->close();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    // The window object has to outlive its closing, because it is still read through the
    // controller here.
    EXPECT_FALSE(preview.window()->isVisible());
}

} // namespace
} // namespace tamb
