// Pictures in the transcript offscreen: their pixels, decoding off the main
// thread, the strip above a bubble, drags out as files and the placeholder tile.

#include "assistant/ui/transcript/view/tests/TranscriptViewTestSupport.h"
#include "preview/view/tests/FarPictureClick.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// The bytes of a PNG filled with one colour, and their base64 text.
QByteArray pngBytes(QColor colour, QSize size = QSize(80, 80)) { return tamb::testing::solidPngBytes(colour, size, QImage::Format_RGB32); }

std::string pngOf(QColor colour, QSize size = QSize(80, 80)) { return pngBytes(colour, size).toBase64().toStdString(); }

TEST_F(TranscriptViewTest, ImagesShowTheirPixelsAndDragOutAsFiles)
{
    const auto png = [](QColor colour, QSize size) { return pngBytes(colour, size); };
    const std::string folder = testing::makeTemporaryFolder("transcript-images");
    const std::string inlinePath = folder + "/inline.png";
    {
        QFile file(QString::fromStdString(inlinePath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(QColor(20, 200, 20), QSize(120, 60)));
    }
    chat->setMessages({
        chatMessage(Role::User, {ContentBlock::text("Look at this"), ContentBlock::image("image/png", png(QColor(220, 20, 20), QSize(80, 80)).toBase64().toStdString())}),
        chatMessage(Role::Assistant, {ContentBlock::text("Here it is:\n\n![inline](" + inlinePath + ")\n\nDone.")}),
    });
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    const auto countPixels = [&](const std::function<bool(QColor)> &test) {
        const QImage image = canvas->grab().toImage();
        int found = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) found += test(image.pixelColor(x, y));
        return found;
    };
    const auto red = [](QColor c) { return c.red() > 180 && c.green() < 60 && c.blue() < 60; };
    const auto green = [](QColor c) { return c.green() > 160 && c.red() < 60 && c.blue() < 60; };
    // Decoding runs off the main thread; the canvas paints again once it lands.
    canvas->grab();
    EXPECT_TRUE(testing::runUntil([&] { return countPixels(red) > 40 * 40 && countPixels(green) > 100 * 50; }, std::chrono::seconds(10)))
        << "the bubble's image tile and the reply's inline image, drawn";
    // A press on the inline image finds it; moving drags it out (offscreen
    // the drag ends at once) as a file in the private runtime folder.
    const QImage image = canvas->grab().toImage();
    // 10 points inside the first pixel of a colour, in reading order.
    const auto insideFirst = [&](const std::function<bool(QColor)> &test) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (test(image.pixelColor(x, y))) return QPoint(x + 10, y + 10);
        return QPoint();
    };
    const QPoint onGreen = insideFirst(green);
    ASSERT_FALSE(onGreen.isNull());
    const auto found = canvas->imageAtPoint(onGreen);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), QSize(120, 60));
    std::vector<std::pair<QSizeF, QRectF>> started;
    AssistantImageDragSource::setStartObserver(
        [&](const QMimeData &, const QPixmap &picture, const QRectF &frame, Qt::DropActions operation) {
            EXPECT_EQ(operation, Qt::DropActions(Qt::CopyAction)) << "a picture leaves as a copy";
            started.emplace_back(picture.deviceIndependentSize(), frame);
        });
    struct Reset {
        ~Reset() { AssistantImageDragSource::setStartObserver(nullptr); }
    } reset;
    QTest::mousePress(canvas, Qt::LeftButton, {}, onGreen);
    EXPECT_TRUE(canvas->selectionDragging()) << "the press leaves a caret, as on text";
    QMouseEvent move(QEvent::MouseMove, QPointF(onGreen + QPoint(30, 0)), canvas->mapToGlobal(QPointF(onGreen + QPoint(30, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    EXPECT_FALSE(canvas->selectionDragging()) << "the picture's drag takes the release: the caret's drag ends as it starts";
    // The drag's picture is the image over the rectangle it is shown in.
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].second.contains(QPointF(onGreen)));
    EXPECT_NEAR(started[0].second.width(), 120, 1);
    EXPECT_NEAR(started[0].second.height(), 60, 1);
    EXPECT_NEAR(started[0].first.width(), started[0].second.width(), 1);
    EXPECT_NEAR(started[0].first.height(), started[0].second.height(), 1);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, onGreen + QPoint(30, 0));
    const auto file = assistantImageDragFile(found->bytes());
    ASSERT_TRUE(file);
    struct stat info {};
    ASSERT_EQ(::stat(file->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(canvas->hasSelectedRange()) << "a press on an image selects nothing";

    // A click that does not move opens the image preview: on the inline
    // image, the reply's images at that one; on the bubble's picture, the
    // bubble's pictures at that one.
    ImagePreviewController &preview = ImagePreviewController::shared();
    preview.show({}, 0);
    // The window opens once the pictures are decoded, off the main thread.
    const auto previewOf = [&](QPoint point, bool opens = true) {
        if (preview.window()) preview.window()->hide();
        QTest::mouseClick(canvas, Qt::LeftButton, {}, point);
        QApplication::processEvents();
        if (opens) testing::runUntil([&] { return preview.window() && preview.window()->isVisible(); });
        return preview.window() && preview.window()->isVisible() ? preview.items() : std::vector<ImagePreviewController::Item>();
    };
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    auto shown = previewOf(onGreen);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().image.size(), QSize(120, 60));
    EXPECT_EQ(shown.front().image.pixelColor(60, 30), QColor(20, 200, 20));
    const QPoint onRed = insideFirst(red);
    ASSERT_FALSE(onRed.isNull());
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    // A press on a tile drops the selection.
    canvas->selectAll();
    ASSERT_TRUE(canvas->hasSelectedRange());
    shown = previewOf(onRed);
    EXPECT_FALSE(canvas->hasSelectedRange());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().image.size(), QSize(80, 80));
    EXPECT_EQ(preview.index(), 0);
    // A click on text opens nothing.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    const auto done = canvas->rowPosition(canvas->feed()[canvas->feed().size() - 2].key);
    ASSERT_TRUE(done);
    EXPECT_TRUE(previewOf(QPoint(int(canvas->textLeft()) + 8, int(done->first + done->second) - 8), false).empty());
    if (preview.window()) preview.window()->hide();

    // When the tile's file cannot be written (a plain file stands where the
    // drag folder goes), nothing could be carried: the press moved past 4
    // points starts no drag, and its release opens nothing.
    {
        const std::string root = *appRuntimeDirectory() + "/AssistantImageDrags";
        const std::string kept = root + ".kept";
        std::error_code ignored;
        std::filesystem::remove_all(kept, ignored);
        std::filesystem::rename(root, kept, ignored);
        std::ofstream(root) << "not a folder";
        struct Restore {
            std::string root, kept;
            ~Restore()
            {
                std::error_code ignored;
                std::filesystem::remove(root, ignored);
                std::filesystem::rename(kept, root, ignored);
            }
        } restore{root, kept};
        if (preview.window()) preview.window()->hide();
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        started.clear();
        QTest::mousePress(canvas, Qt::LeftButton, {}, onRed);
        QMouseEvent away(QEvent::MouseMove, QPointF(onRed + QPoint(30, 0)), canvas->mapToGlobal(QPointF(onRed + QPoint(30, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &away);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, onRed + QPoint(30, 0));
        QApplication::processEvents();
        EXPECT_TRUE(started.empty()) << "no drag without a file to carry";
        EXPECT_FALSE(preview.window() && preview.window()->isVisible()) << "the moved press opens no preview either";
        EXPECT_TRUE(std::filesystem::is_regular_file(root)) << "what stood there is left alone";
    }

    // A secondary click on the bubble's picture: the picture's entries,
    // then its row's after a separator; on the reply's inline picture, its
    // row's entries alone, and nothing is selected.
    const auto menuAt = [&](QPoint point) {
        QStringList titles;
        QTimer::singleShot(50, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *action : menu->actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, canvas->mapToGlobal(point));
        QApplication::sendEvent(canvas, &event);
        return titles;
    };
    EXPECT_EQ(menuAt(onRed), (QStringList{"Open Image", "Copy Image", "Save Image\u2026", "-", "Open in Default Viewer", "-", "Copy Message"}));
    EXPECT_EQ(menuAt(onGreen), (QStringList{"Copy Message"}));
    EXPECT_FALSE(canvas->hasSelectedRange());
}

TEST_F(TranscriptViewTest, AClickOnAnInlinePictureDecodesThePicturesNotYetDecodedOffTheMainThread)
{
    // One paragraph of a reply: a picture at the top, drawn, and another far
    // below, never drawn, so not decoded when the first is clicked.
    const std::string folder = testing::makeTemporaryFolder("transcript-far-images");
    const auto write = [&](const std::string &name, QColor colour, QSize size) {
        QFile file(QString::fromStdString(folder + "/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(colour, size));
    };
    write("near.png", QColor(20, 200, 20), QSize(120, 80));
    write("far.png", QColor(20, 20, 200), QSize(300, 200));
    std::string reply = "![near](" + folder + "/near.png)\\\n";
    for (int line = 0; line < 200; ++line) reply += "Line " + std::to_string(line) + ".\\\n";
    reply += "![far](" + folder + "/far.png)\n";
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}), chatMessage(Role::Assistant, {ContentBlock::text(reply)})});
    auto view = show();
    TranscriptCanvasView *canvas = view->canvas();
    // The transcript opens at its foot: back to the top, where the first
    // picture is. The window's own pixels are read, not a fresh rendering
    // of the whole canvas (which would draw, and so decode, the far one).
    view->verticalScrollBar()->setValue(0);
    const auto green = [](QColor c) { return c.green() > 160 && c.red() < 60 && c.blue() < 60; };
    QPoint onGreen;
    ASSERT_TRUE(testing::runUntil([&] {
        const QImage shown = view->window()->screen()->grabWindow(view->window()->winId()).toImage();
        const double scale = shown.devicePixelRatio();
        for (int y = 0; y < shown.height(); y += 2)
            for (int x = 0; x < shown.width(); x += 2)
                if (green(shown.pixelColor(x, y))) {
                    onGreen = canvas->mapFrom(view->window(), QPoint(int(x / scale), int(y / scale)) + QPoint(10, 10));
                    return true;
                }
        return false;
    }, std::chrono::seconds(10))) << "the first picture is drawn";
    ASSERT_TRUE(canvas->imageAtPoint(onGreen));
    ImagePreviewController &preview = ImagePreviewController::shared();
    if (preview.window()) preview.window()->close();

    ASSERT_NO_FATAL_FAILURE(testing::clickAPictureBesideAFarOne(canvas, onGreen, preview));
    ASSERT_EQ(preview.items().size(), 2u) << "both pictures of the reply, in order";
    EXPECT_EQ(preview.items()[0].image.size(), QSize(120, 80));
    EXPECT_EQ(preview.items()[1].image.size(), QSize(300, 200));
    EXPECT_EQ(preview.items()[1].image.pixelColor(150, 100), QColor(20, 20, 200));
    EXPECT_EQ(preview.index(), 0) << "the clicked picture shows";
    preview.window()->close();
}

// A picture that cannot be shown is one quiet tile wherever the transcript
// shows pictures, an agent's image row as the user's bubble: a fill of the
// label colour at 6 % of its own alpha, and "Image" in the secondary label
// colour.
TEST(TranscriptCanvas, APictureThatCannotBeShownIsTheSameQuietTileInEveryRow)
{
    const QSizeF tile = ImageStrip::placeholderSize();
    const CanvasRow::ImageTile broken{"broken*", std::nullopt, tile};
    for (const bool dark : {false, true}) {
        for (const bool bubble : {false, true}) {
            const std::string name = std::string(bubble ? "bubble" : "image row") + (dark ? ", dark" : ", light");
            TranscriptCanvasView canvas;
            canvas.setDark(dark);
            canvas.resize(600, 200);
            CanvasRow row{"row", 0, 160, CanvasRow::Images{{broken}, 0}};
            if (bubble) row.kind = CanvasRow::Bubble{QStringLiteral("Look"), 200, 0, 0, {broken}, {}};
            canvas.setFeed({row}, 160, 500, 200);
            const QColor ground = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
            QImage shot(canvas.size(), QImage::Format_ARGB32_Premultiplied);
            shot.fill(ground);
            canvas.render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
            // In the column's measure: from its left edge, or a bubble's strip to its right edge.
            const double left = canvas.textLeft() + (bubble ? canvas.measure() - tile.width() : 0);
            const QRectF box(QPointF(left, canvas.rowPosition("row")->first), tile);
            // Ink over ground, as the tile lays it on.
            const auto over = [](double base, const QColor &ink) { return base * (1 - ink.alphaF()) + ink.red() * ink.alphaF(); };
            QColor fill = labelTint(dark, 0.06);
            fill.setAlpha(fill.alpha());
            EXPECT_NEAR(shot.pixelColor(int(box.left()) + 4, int(box.center().y())).red(), over(ground.red(), fill), 1) << name;
            // The label's strongest ink is the secondary label colour over the fill.
            const QColor label = EditorPalette::secondaryLabelColor(dark);
            double strongest = over(ground.red(), fill);
            for (int x = int(box.center().x()); x < int(box.right()) - 4; ++x)
                for (int y = int(box.top()) + 4; y < int(box.bottom()) - 4; ++y) {
                    const double value = shot.pixelColor(x, y).red();
                    strongest = dark ? std::max(strongest, value) : std::min(strongest, value);
                }
            EXPECT_NEAR(strongest, over(over(ground.red(), fill), label), 4) << name;
        }
    }
}

// The smallest rectangle holding every pixel that passes `test`.
QRect boundsOf(const QImage &image, const std::function<bool(QColor)> &test)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixelColor(x, y))) bounds = bounds.united(QRect(x, y, 1, 1));
    return bounds;
}

// The user's bubble row of a canvas, with its top and height on the canvas.
struct ShownBubble {
    const CanvasRow *row = nullptr;
    double top = 0;
    double height = 0;
    double gap = 0;
};

ShownBubble shownBubble(const TranscriptCanvasView &canvas)
{
    for (const CanvasRow &row : canvas.feed())
        if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&row.kind))
            if (const auto position = canvas.rowPosition(row.key)) return {&row, position->first, position->second, bubble->gap};
    return {};
}

// A user's pictures stand in a strip above the bubble's plate: 56-point
// thumbnails wrapped in the column less its margins, every line ending at
// the plate's trailing edge, each framed in the hairline. The plate starts
// 6 points below the strip and ends at the row's foot, and the row is as
// tall as that: the audits find nothing. A tile takes the pointer where
// it is drawn.
TEST_F(TranscriptViewTest, AUsersPicturesStandInAWrappingStripAboveTheBubblesPlate)
{
    const std::vector<QColor> colours = {QColor(220, 20, 20), QColor(20, 200, 20), QColor(20, 20, 220)};
    const auto near = [](QColor want) {
        return [want](QColor c) { return std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 && std::abs(c.blue() - want.blue()) < 40; };
    };
    struct Case {
        const char *name;
        int viewWidth;
        size_t pictures;
        size_t perLine;
    };
    for (const Case &c : {Case{"one picture, a wide column", 800, 1, 11}, Case{"three pictures, a narrow column", 200, 3, 2}}) {
        SCOPED_TRACE(c.name);
        MessageRow::resetMemos();
        std::vector<ContentBlock> blocks = {ContentBlock::text("Look at these")};
        for (size_t i = 0; i < c.pictures; ++i) blocks.push_back(ContentBlock::image("image/png", pngOf(colours[i])));
        chat->setMessages({chatMessage(Role::User, blocks), chatMessage(Role::Assistant, {ContentBlock::text("Seen.")})});
        auto view = show();
        view->resize(c.viewWidth, 600);
        QApplication::processEvents();
        view->reloadNow();
        TranscriptCanvasView *canvas = findChildOfType<TranscriptCanvasView>(view.get());
        ASSERT_TRUE(canvas);
        const double limit = canvas->measure();
        ASSERT_EQ(std::min<size_t>(c.perLine, c.pictures), std::min<size_t>(size_t((limit + 6) / 62), c.pictures)) << "column " << canvas->measure();
        const ShownBubble bubble = shownBubble(*canvas);
        ASSERT_TRUE(bubble.row);
        const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const double right = canvas->textLeft() + canvas->measure();
        const double stripTop = bubble.top + bubble.gap;
        const size_t lines = (c.pictures + c.perLine - 1) / c.perLine;
        for (size_t i = 0; i < c.pictures; ++i) {
            SCOPED_TRACE(i);
            const size_t line = i / c.perLine;
            const size_t onLine = std::min(c.perLine, c.pictures - line * c.perLine);
            const size_t after = onLine - 1 - i % c.perLine;
            const QRect tile = boundsOf(image, near(colours[i]));
            ASSERT_FALSE(tile.isEmpty());
            EXPECT_NEAR(tile.left() + tile.width(), right - double(after) * 62, 1) << "lines end at the plate's trailing edge";
            EXPECT_NEAR(tile.top(), stripTop + double(line) * 62, 1);
            EXPECT_NEAR(tile.width(), 56, 1);
            EXPECT_NEAR(tile.height(), 56, 1);
            // The hairline along the tile's foot, half over the 6 points below it.
            const QColor edge = image.pixelColor(tile.center().x(), tile.bottom() + 1);
            const QColor clear = image.pixelColor(tile.center().x(), tile.bottom() + 4);
            EXPECT_LT(edge.red(), clear.red() - 2) << "framed in the hairline";
            EXPECT_EQ(canvas->cursorAt(QPointF(tile.center())), Qt::PointingHandCursor) << "the tile takes the pointer where it is drawn";
        }
        // The plate: from 6 points below the strip down to the row's foot,
        // the quiet ground everywhere between.
        const double strip = double(lines) * 62 - 6;
        const int x = int(right) - 20;
        const QColor ground = image.pixelColor(int(canvas->textLeft()) + 2, int(stripTop + strip + 3));
        EXPECT_EQ(image.pixelColor(x, int(stripTop + strip + 3)), ground) << "the gap between strip and plate";
        int plateTop = -1;
        for (int y = int(stripTop + strip) + 2; y < image.height() && plateTop < 0; ++y)
            if (image.pixelColor(x, y) != ground) plateTop = y;
        int plateBottom = plateTop;
        while (plateBottom + 1 < image.height() && image.pixelColor(x, plateBottom + 1) != ground) ++plateBottom;
        EXPECT_NEAR(plateTop, stripTop + strip + 6, 1);
        EXPECT_NEAR(plateBottom + 1, bubble.top + bubble.height, 1) << "the row ends with its plate";
        const LayoutFaults faults = layoutFaults(*view);
        EXPECT_EQ(faults.mismatches, 0) << faults.detail;
        EXPECT_EQ(faults.ink, 0u) << faults.detail;
    }
}

// A picture that does not decode stands in the strip as the placeholder
// tile: the "photo" glyph, 5 points and "Image", centred on a quiet fill.
TEST_F(TranscriptViewTest, APictureThatDoesNotDecodeShowsThePlaceholderTileWithItsGlyph)
{
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("x"), ContentBlock::image("image/png", "not*base64")})});
    auto view = show();
    TranscriptCanvasView *canvas = findChildOfType<TranscriptCanvasView>(view.get());
    ASSERT_TRUE(canvas);
    const ShownBubble bubble = shownBubble(*canvas);
    ASSERT_TRUE(bubble.row);
    const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QSizeF size = ImageStrip::placeholderSize();
    const QRectF tile(canvas->textLeft() + canvas->measure() - size.width(), bubble.top + bubble.gap, size.width(), size.height());
    const int middle = int(tile.center().y());
    const QColor ground = image.pixelColor(int(canvas->textLeft()) + 2, middle);
    // The fill: the label colour's alpha at 0.06.
    const QColor fill = image.pixelColor(int(tile.left()) + 3, middle);
    EXPECT_NEAR(fill.red(), ground.red() * (1 - 0.06 * labelColorAlpha(false)), 2);
    QFont font = QApplication::font();
    font.setPixelSize(12);
    const double label = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Image"));
    const double groupLeft = tile.center().x() - (12 + 5 + label) / 2;
    const auto inked = [&](double from, double to) {
        int count = 0;
        for (int y = middle - 6; y <= middle + 6; ++y)
            for (int x = int(from); x < int(std::ceil(to)); ++x) count += image.pixelColor(x, y).red() < fill.red() - 60;
        return count;
    };
    EXPECT_GE(inked(groupLeft, groupLeft + 12), 6) << "the glyph";
    EXPECT_GE(inked(groupLeft + 17, groupLeft + 17 + label), 10) << "the label";
    // The tile stands above the plate, and the row holds both.
    const int x = int(tile.right()) - 20;
    EXPECT_EQ(image.pixelColor(x, int(tile.bottom()) + 3), image.pixelColor(int(canvas->textLeft()) + 2, int(tile.bottom()) + 3))
        << "the gap between the tile and the plate";
    EXPECT_NE(image.pixelColor(x, int(tile.bottom()) + 8), image.pixelColor(int(canvas->textLeft()) + 2, int(tile.bottom()) + 8)) << "the plate";
    const LayoutFaults faults = layoutFaults(*view);
    EXPECT_EQ(faults.ink, 0u) << faults.detail;
}

} // namespace
} // namespace tamb
