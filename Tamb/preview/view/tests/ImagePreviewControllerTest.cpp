/*
 * Drives the image window with key presses and mouse clicks sent to its widgets, then checks the
 * index, title, zoom, bar and drawn pixels that result. The window tests share one
 * ImagePreviewController, so each ends with the window closed and the next starts from an empty
 * list. showAndSettle and closePreview bracket most of that work, and the keys arrive because the
 * zoom view holds the focus. The last two tests show no window: they check ImageMenu and
 * ImageBytes, which settle what is copied, saved or opened outside, and under which file name.
 */
#include "preview/view/ImagePreviewController.h"

#include <gtest/gtest.h>

#include "foundation/AtomicFile.h"
#include "preview/ImageZoom.h"
#include "preview/view/ZoomControlBar.h"
#include "preview/view/ZoomableImageView.h"

#include <QtCore/QBuffer>

#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

namespace tamb {
namespace {

// The 40 by 30 size matters to callers: the fit computed in the zoom test divides by these same
// numbers, as item() has the same default.
QImage filled(QColor colour)
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The third field, the image's own bytes, stays empty, so these items carry a picture alone.
// Without a title the window falls back to naming the image by its pixel size.
ImagePreviewController::Item item(QColor colour, std::optional<QString> title = std::nullopt, QSize size = QSize(40, 30))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return {image, std::move(title), {}};
}

// The window shown and its first zoom applied (it waits for the window's size).
void showAndSettle(ImagePreviewController &preview, std::vector<ImagePreviewController::Item> items, int index)
{
    preview.show(std::move(items), index);
    // Two passes, because work queued while the first one runs may be delivered only by the
    // second.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The window may not exist yet, so a call before the first show does nothing.
void closePreview(ImagePreviewController &preview)
{
    if (preview.window()) preview.window()->close();
}

TEST(ImagePreview, ShowsTheClampedItemAndStepsRoundTheListByKeys)
{
    ImagePreviewController &preview = ImagePreviewController::shared();
    // The controller is shared, so a window may or may not exist at this point; the check below
    // accepts both no window and a hidden one.
    preview.show({}, 0);
    EXPECT_FALSE(preview.window() && preview.window()->isVisible()) << "an empty list shows nothing";

    // Index 7 in a list of three becomes 2, the blue item, which has no title. The title check and
    // the pixel check below both rest on that choice.
    showAndSettle(preview, {item(Qt::red, QStringLiteral("first")), item(Qt::green), item(Qt::blue)}, 7);
    ASSERT_TRUE(preview.window());
    EXPECT_TRUE(preview.window()->isVisible());
    EXPECT_EQ(preview.index(), 2) << "the index is clamped into the list";
    EXPECT_EQ(preview.window()->windowTitle(), QString::fromUtf8("Image \u2014 40 \u00D7 30")) << "an untitled image is named by its pixels";
    EXPECT_EQ(preview.zoomState().imageCount(), 3);
    EXPECT_EQ(QApplication::focusWidget(), preview.zoomView()) << "the keys go to the image";
    // The middle is taken from the grabbed image's own size, which counts device pixels, so the
    // sample stays central on a scaled screen too.
    const QImage shown = preview.window()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::blue)) << "the image is drawn in the middle";

    // The index goes from 2 round to 0 here, and the Left key below takes it from 0 back to 2.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(preview.index(), 0) << "past the last is the first";
    EXPECT_EQ(preview.window()->windowTitle(), QStringLiteral("first"));
    EXPECT_EQ(preview.zoomState().imageIndex(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(preview.index(), 2) << "before the first is the last";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(preview.window()->isVisible());
    EXPECT_TRUE(preview.items().empty()) << "closing empties the window";
    EXPECT_TRUE(preview.zoomView()->image().isNull()) << "no image stays behind";
    EXPECT_EQ(preview.zoomState().imageCount(), 0);
    EXPECT_EQ(preview.zoomState().imageIndex(), 0);

    // The other end of the clamp: -3 becomes 0. Showing again after Escape also proves that a
    // closed window can be reused.
    preview.show({item(Qt::red), item(Qt::green), item(Qt::blue), item(Qt::black)}, -3);
    EXPECT_EQ(preview.index(), 0);
    closePreview(preview);
}

// Follows one magnification through the keys, the fit, a resize and the double click. The steps
// build on each other, so a step added in the middle changes the values expected after it.
TEST(ImagePreview, ZoomKeysStepThroughTheStopsAndTheBarFollows)
{
    ImagePreviewController &preview = ImagePreviewController::shared();
    showAndSettle(preview, {item(Qt::red)}, 0);
    ZoomableImageView *zoom = preview.zoomView();
    EXPECT_DOUBLE_EQ(zoom->magnification(), 1) << "a small image starts at 100 %";
    EXPECT_TRUE(zoom->isAutoZoomed);
    EXPECT_EQ(preview.zoomBar()->percentText(), QStringLiteral("100%"));
    EXPECT_EQ(preview.zoomBar()->itemRects().size(), 3u) << "one image: no previous, counter or next";
    EXPECT_FALSE(preview.zoomBar()->showsSeam());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(preview.index(), 0) << "one image does not step";

    // Zooming in is accepted both as Ctrl with the equals key and, below, as Ctrl+Shift with plus,
    // since on many keyboards plus is the shifted equals key.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(zoom->magnification(), 1.5);
    EXPECT_FALSE(zoom->isAutoZoomed);
    EXPECT_EQ(preview.zoomBar()->percentText(), QStringLiteral("150%"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(zoom->magnification(), 2);
    // Three steps down from 2 pass 1.5 and 1 and end at 0.75.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(zoom->magnification(), 0.75);
    // Eight more presses are enough to reach the lowest stop from 0.75; a press made there must
    // leave the magnification at 0.1.
    for (int i = 0; i < 8; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(zoom->magnification(), 0.1) << "zooming out stops at 10 %";
    EXPECT_EQ(preview.zoomBar()->percentText(), QStringLiteral("10%"));

    // Ctrl+0 fits, enlarging: the view less 32 points a side, at most 500 %.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_0, Qt::ControlModifier);
    // The 64 is the 32 points of both sides together. For a view of 200 by 200 the fit is the
    // smaller of 136 / 40 = 3.4 and 136 / 30 = 4.53, so 3.4. From 264 by 214 upwards the limit of
    // 5 decides.
    const QSize room = zoom->size();
    const double fit = std::min(5.0, std::min((room.width() - 64) / 40.0, (room.height() - 64) / 30.0));
    EXPECT_DOUBLE_EQ(zoom->magnification(), fit);
    EXPECT_TRUE(zoom->isAutoZoomed && zoom->fitUpscales);
    // Fitted, a resize keeps the fit; after a step by hand it does not.
    preview.window()->resize(600, 400);
    // The resize has to reach the zoom view before its size is read; the expected fit is then
    // worked out from the new size, not from the one saved above.
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(zoom->magnification(), std::min(5.0, std::min((zoom->width() - 64) / 40.0, (zoom->height() - 64) / 30.0)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus, Qt::ControlModifier);
    // The step by hand ends the automatic fit, so this value has to survive the next resize
    // unchanged.
    const double byHand = zoom->magnification();
    preview.window()->resize(700, 450);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(zoom->magnification(), byHand);

    // A double click at 100 % fits; another returns to 100 %.
    zoom->setZoom(1);
    // The events go to the viewport, because a scroll area receives its mouse input there and not
    // on its outer widget. The first double click starts at exactly 1 and so fits, which for this
    // small image means enlarging; the second starts above 1 and goes back.
    QTest::mouseDClick(zoom->viewport(), Qt::LeftButton, Qt::NoModifier, zoom->viewport()->rect().center());
    EXPECT_GT(zoom->magnification(), 1.01);
    QTest::mouseDClick(zoom->viewport(), Qt::LeftButton, Qt::NoModifier, zoom->viewport()->rect().center());
    EXPECT_DOUBLE_EQ(zoom->magnification(), 1);
    // An image smaller than the view sits in its middle.
    EXPECT_NEAR(zoom->imageRect().center().x(), zoom->viewport()->width() / 2.0, 0.5);
    // Half a point of tolerance leaves room for a position rounded to whole pixels when the space
    // left over is odd.
    EXPECT_NEAR(zoom->imageRect().center().y(), zoom->viewport()->height() / 2.0, 0.5);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(preview.window()->isVisible()) << "Ctrl+W closes";
}

// Checks the bar by the positions in itemRects(): 0 previous, 1 counter, 2 next, 3 zoom out, 4
// readout, 5 zoom in. With a single image the first three are absent, so these positions hold for
// two or more images.
TEST(ImagePreview, TheBarHighlightsAPressAndActsOnlyOnAReleaseInside)
{
    ImagePreviewController &preview = ImagePreviewController::shared();
    showAndSettle(preview, {item(Qt::red), item(Qt::green)}, 0);
    ZoomControlBar *bar = preview.zoomBar();
    ZoomableImageView *zoom = preview.zoomView();
    const std::vector<QRectF> rects = bar->itemRects();
    ASSERT_EQ(rects.size(), 6u) << "two images: previous, counter, next, zoom out, readout, zoom in";
    EXPECT_EQ(bar->counterText(), QStringLiteral("1 of 2"));
    EXPECT_TRUE(bar->showsSeam());
    // The seam lies between the stepping group, which ends at 2, and the zoom group, which starts
    // at 3.
    EXPECT_NEAR(rects[3].left() - rects[2].right(), ZoomControlBar::seamGap, 1e-9) << "the seam's gap";
    // QRect::bottom() is top + height - 1. In a window 400 high, a bar that ends 16 points above
    // the edge has a bottom of 383, and the limit here is 382.
    EXPECT_GE(bar->geometry().bottom(), preview.window()->height() - 16 - 2);

    // Pressed, the zoom-in button's capsule lights at its edge (away from the glyph).
    const QPoint edge = QPoint(int(rects[5].left() + 4), int(rects[5].center().y()));
    // Taken before the press, as the reference for both the lit colour and the return to normal
    // after the release.
    const QColor before = bar->grab().toImage().pixelColor(edge);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, rects[5].center().toPoint());
    EXPECT_EQ(bar->pressed(), 5);
    const QColor lit = bar->grab().toImage().pixelColor(edge);
    EXPECT_NE(lit, before) << "the press highlight is drawn";
    const double start = zoom->magnification();
    // The release is sent to the bar itself at a point 20 below its lower edge, as Qt delivers it
    // when the pointer leaves a widget while the button is held.
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(int(rects[5].center().x()), bar->height() + 20));
    EXPECT_DOUBLE_EQ(zoom->magnification(), start) << "released outside: nothing";
    EXPECT_FALSE(bar->pressed());
    EXPECT_EQ(bar->grab().toImage().pixelColor(edge), before) << "the highlight went with the press";
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, rects[5].center().toPoint());
    // One stop above the start: the abandoned press added nothing, and the full click counted
    // once.
    EXPECT_DOUBLE_EQ(zoom->magnification(), ImageZoom::zoomInStop(start));

    // Hovering the counter lights nothing; clicking it does nothing; next steps.
    QTest::mouseMove(bar, rects[1].center().toPoint());
    EXPECT_FALSE(bar->hovered());
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, rects[1].center().toPoint());
    EXPECT_EQ(preview.index(), 0);
    QTest::mouseMove(bar, rects[2].center().toPoint());
    EXPECT_EQ(bar->hovered(), 2);
    EXPECT_FALSE(bar->showsSeam()) << "the seam hides beside a lit next button";
    // The click moves the index from 0 to 1, while the counter, which counts from one, reads 2 of
    // 2.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, rects[2].center().toPoint());
    EXPECT_EQ(preview.index(), 1);
    EXPECT_EQ(bar->counterText(), QStringLiteral("2 of 2"));
    // The menu offers no "Open Image".
    std::unique_ptr<QMenu> menu(preview.contextMenu());
    // The unique_ptr deletes the menu when the test ends, so the menu must not be deleted by
    // anyone else first.
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Copy Image"));
    closePreview(preview);
    EXPECT_FALSE(preview.contextMenu()) << "nothing on show, no menu";
}

// Contrasts two ways of showing a second image: in a window still open, which keeps its frame and
// refits the image, and after a close, where the window takes its size from the new image.
TEST(ImagePreview, AShownWindowKeepsItsFrameAndRefitsWithoutEnlarging)
{
    ImagePreviewController &preview = ImagePreviewController::shared();
    showAndSettle(preview, {item(Qt::red, std::nullopt, QSize(4000, 3000))}, 0);
    ZoomableImageView *zoom = preview.zoomView();
    const QRect frame = preview.window()->geometry();
    EXPECT_LT(zoom->magnification(), 1) << "a large image starts at a stop that fits";
    // An exact comparison of doubles works here because the starting magnification must be one of
    // the table's values, not a ratio worked out from the sizes.
    EXPECT_TRUE(std::find(std::begin(ImageZoom::stops), std::end(ImageZoom::stops), zoom->magnification()) != std::end(ImageZoom::stops));
    // 20 by 20 has ample room to grow, so a fit that enlarged would give more than 1.
    showAndSettle(preview, {item(Qt::green, std::nullopt, QSize(20, 20))}, 0);
    EXPECT_EQ(preview.window()->geometry(), frame) << "a shown window keeps its frame";
    EXPECT_DOUBLE_EQ(zoom->magnification(), 1) << "refitted, not enlarged";
    closePreview(preview);
    // The close comes first on purpose: without it the window would keep the frame of the large
    // image and the expected layout would not apply.
    showAndSettle(preview, {item(Qt::green, std::nullopt, QSize(100, 100))}, 0);
    const QRect screen = preview.window()->screen()->availableGeometry();
    const ImageZoom::InitialLayout expected = ImageZoom::initialLayout(100, 100, screen.width(), screen.height());
    // The layout is computed in doubles and a window has whole sizes, so each side is rounded to
    // the nearest integer.
    EXPECT_EQ(preview.window()->size(), QSize(int(std::lround(expected.width)), int(std::lround(expected.height)))) << "sized afresh after a close";
    closePreview(preview);
}

TEST(ImagePreview, TheImageMenuOffersItsEntriesAndCopiesTheImage)
{
    QTemporaryDir folder;
    const std::string path = folder.filePath("a.png").toStdString();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before it is read.
    std::ofstream(path) << "bytes";
    EXPECT_EQ(ImageBytes{ImageBytes::File{path}}.read(), std::optional<QByteArray>("bytes"));
    // A file that cannot be read gives no value, which callers can tell apart from a file that is
    // there but empty.
    EXPECT_EQ(ImageBytes{ImageBytes::File{path + ".missing"}}.read(), std::nullopt);
    EXPECT_EQ(ImageBytes{}.read(), std::nullopt);

    bool opened = false;
    QMenu menu;
    // The ImageMenu is a temporary, gone once the entries are added. The actions triggered further
    // down must therefore hold what they need themselves.
    ImageMenu{filled(Qt::green), ImageBytes{ImageBytes::Payload{"x"}}, [&] { opened = true; }}.addEntries(menu, nullptr);
    QStringList titles;
    for (QAction *action : menu.actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Open Image", "Copy Image", "Save Image\u2026", "-", "Open in Default Viewer"}));
    // Each entry shows its symbol, drawn: some of its pixels are inked.
    for (QAction *action : menu.actions()) {
        if (action->isSeparator()) continue;
        const QImage symbol = action->icon().pixmap(16, 16).toImage();
        int inked = 0;
        // A pixel counts as inked above an alpha of 100 out of 255, so faint smoothing at the
        // edges does not pass for a symbol.
        for (int y = 0; y < symbol.height(); ++y)
            for (int x = 0; x < symbol.width(); ++x) inked += symbol.pixelColor(x, y).alpha() > 100;
        EXPECT_GT(inked, 4) << action->text().toStdString();
    }
    menu.actions()[0]->trigger();
    EXPECT_TRUE(opened);
    // Position 1 is Copy Image here because an open action was given; without one it moves to
    // position 0.
    menu.actions()[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->image().pixelColor(1, 1), QColor(Qt::green));

    QMenu plain;
    ImageMenu{filled(Qt::green), {}, nullptr}.addEntries(plain, nullptr);
    // The separator counts as an action: copy, save, separator and default viewer make four.
    EXPECT_EQ(plain.actions().size(), 4) << "no Open Image without an open action";
}

// Each row gives bytes with no decoded picture, so the name has to come from the bytes themselves.
// The checks after the table cover the other sources: nothing, a picture alone, and a file.
TEST(ImagePreview, SavingAndViewingUseTheNameOfWhatTheBytesAre)
{
    // Encodes the red test image in memory, which gives real JPEG and PNG data without a sample
    // file on disk.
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
    // The GIF row is only a header and filler, so the type must be told from the first bytes
    // without decoding. The two-byte row begins as a JPEG does but is too short to be recognised,
    // and takes the PNG name.
    const Case cases[] = {
        {"a JPEG", encoded("JPG"), "image.jpg", "/Assistant Image.jpg"},
        {"a GIF", QByteArray("GIF89a....", 10), "image.gif", "/Assistant Image.gif"},
        {"a PNG", encoded("PNG"), "image.png", "/Assistant Image.png"},
        {"two bytes", QByteArray("\xFF\xD8", 2), "image.png", "/Assistant Image.png"},
    };
    for (const Case &row : cases) {
        const ImageBytes bytes{ImageBytes::Payload{row.data}};
        // The data comes back byte for byte; encoding it again would lose quality in a JPEG and
        // the frames of an animated GIF.
        EXPECT_EQ(ImageMenu::saveData(QImage(), bytes), row.data) << row.name;
        EXPECT_EQ(ImageMenu::proposedSaveName(row.data, bytes), row.proposed) << row.name;
        const std::optional<std::string> viewed = ImageMenu::viewerFile(QImage(), bytes);
        ASSERT_TRUE(viewed) << row.name;
        // Only the end of the path is compared, since the folder that holds the copy is not part
        // of what is checked.
        EXPECT_TRUE(viewed->ends_with(row.viewerEnd)) << row.name << ": " << *viewed;
        EXPECT_EQ(readFile(*viewed).valueOr(""), row.data.toStdString()) << row.name;
        EXPECT_EQ(ImageMenu::viewerFile(QImage(), bytes), viewed) << row.name << ": equal bytes open one file";
    }
    // Empty bytes open nothing; a picture alone saves and opens as PNG; a
    // file opens as itself and proposes its own name.
    EXPECT_FALSE(ImageMenu::viewerFile(QImage(), ImageBytes{ImageBytes::Payload{QByteArray()}}));
    // With nothing to recognise, the proposed name is still usable: the PNG one.
    EXPECT_EQ(ImageMenu::proposedSaveName(QByteArray(), ImageBytes{ImageBytes::Payload{QByteArray()}}), "image.png");
    EXPECT_FALSE(ImageMenu::saveData(QImage(), ImageBytes{})) << "no picture, nothing to save";
    const std::optional<QByteArray> png = ImageMenu::saveData(filled(Qt::blue), ImageBytes{});
    ASSERT_TRUE(png);
    // The hex escape ends at the P, which is not a hex digit, so the text is the byte 89 followed
    // by PNG, the start of the PNG signature.
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    EXPECT_EQ(ImageMenu::proposedSaveName(*png, ImageBytes{}), "image.png");
    const std::optional<std::string> drawn = ImageMenu::viewerFile(filled(Qt::blue), ImageBytes{});
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(drawn->ends_with("/Assistant Image.png"));
    QTemporaryDir folder;
    const std::string path = folder.filePath("shot.jpeg").toStdString();
    std::ofstream(path) << "bytes";
    const ImageBytes file{ImageBytes::File{path}};
    // The path itself comes back, so the viewer gets the user's file and not a copy.
    EXPECT_EQ(ImageMenu::viewerFile(QImage(), file), path);
    // The file's own name wins over its content: these bytes are no JPEG, and the ending stays
    // .jpeg.
    EXPECT_EQ(ImageMenu::proposedSaveName(*ImageMenu::saveData(QImage(), file), file), "shot.jpeg");
    EXPECT_FALSE(ImageMenu::saveData(QImage(), ImageBytes{ImageBytes::File{path + ".gone"}})) << "an unreadable file asks nothing";
    // A file whose name does not say image goes to the desktop as a PNG copy.
    const ImageBytes named{ImageBytes::File{folder.filePath("run.sh").toStdString()}};
    // run.sh is never written, so what is opened can only come from the picture passed in, encoded
    // as PNG.
    const std::optional<std::string> copy = ImageMenu::viewerFile(filled(Qt::blue), named);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->ends_with("/Assistant Image.png")) << *copy;
    EXPECT_FALSE(ImageMenu::viewerFile(QImage(), named)) << "nothing to copy, nothing opens";
}

} // namespace
} // namespace tamb
