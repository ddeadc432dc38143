/*
 * Follows markdown images from a reference, either a file path or a data URL, to painted pixels.
 * `loadMarkdownImage` resolves the reference against an optional folder and gives an image whose
 * size is known at once, while its pixels are decoded separately. The image cache and the set of
 * missing paths are shared by the whole process, so the fixture empties both before each test.
 * Later tests pass the images through the inline renderer and the layout, and the last one turns
 * the event loop until the decoded pixels arrive.
 */
#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/InlineRenderer.h"
#include "assistant/ui/markdown/MarkdownImages.h"
#include "assistant/ui/markdown/tests/MarkdownImageTestSupport.h"
#include "foundation/XdgFolders.h"
#include "foundation/testing/TestEnvironment.h"
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::testing;

namespace {

class MarkdownImages : public ::testing::Test {
protected:
    // Without the two clears, an image or a missing path left by an earlier test could answer for
    // this one. The folder is made anew, so file names may repeat between tests.
    void SetUp() override
    {
        MarkdownImageCache::clear();
        clearMissingMarkdownImagePaths();
        folder = makeTemporaryFolder("images");
    }
    // Gives the full path that a relative reference resolves to with `folder`, which is also the
    // form in which missing paths are recorded.
    std::string file(const std::string &name) const { return folder + "/" + name; }
    std::string folder;
};

// Makes a one-page PDF of 200 by 100 points, which gives the aspect of 2 that its format case
// expects.
QByteArray pdfPage()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QSizeF(200, 100), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    // The fill is measured in the writer's device units, not in points, so it is taken from the
    // writer's own width and height.
    painter.fillRect(QRect(0, 0, writer.width(), writer.height()), QColor(0, 0, 255));
    // Ending the painter finishes the document; before that the buffer lacks the end of the file.
    painter.end();
    return bytes;
}

// `name` serves as the file name, the reference and the stem of the test's name. `bytes` is a
// function, so an image is encoded when its test runs and not when the table is built.
struct FormatCase {
    const char *name;
    std::function<QByteArray()> bytes;
    QSize size; // empty: any positive size with the aspect of `aspect`
    double aspect = 0;
};

// GoogleTest finds this overload by argument lookup and prints the name; it would otherwise dump
// the raw bytes of the struct.
void PrintTo(const FormatCase &row, std::ostream *out) { *out << row.name; }

// Takes the parameter interface alone, since `MarkdownImages` already derives from
// `::testing::Test` and `TestWithParam` would bring in a second copy of that base.
class ImageFormats : public MarkdownImages, public ::testing::WithParamInterface<FormatCase> {};

// Every format the readers must know, from a file the test writes: laid out
// by its header's size and decoded off the main thread. SVG and PDF need the
// Qt SVG and Qt PDF image plugins.
TEST_P(ImageFormats, LoadsFromAFileAndDecodes)
{
    const FormatCase &row = GetParam();
    writeBytes(file(row.name), row.bytes());
    const auto image = loadMarkdownImage(row.name, folder);
    ASSERT_TRUE(image) << row.name << ": no reader for this format";
    // A vector page has no pixel size of its own to compare, so only its proportions are checked,
    // with room for rounding to whole pixels.
    if (!row.size.isEmpty()) EXPECT_EQ(image->size(), row.size);
    else EXPECT_NEAR(double(image->size().width()) / image->size().height(), row.aspect, 0.02);
    const QImage pixels = image->decodeBlocking();
    ASSERT_FALSE(pixels.isNull());
}

// The test name is the file name up to its dot, as GoogleTest allows only letters, digits and
// underscores there. Two rows with the same stem, such as `a.png` and `a.jpg`, would therefore
// clash.
INSTANTIATE_TEST_SUITE_P(
    Readers, ImageFormats,
    ::testing::Values(FormatCase{"shot.png", [] { return encodedImage(QSize(30, 20), Qt::red); }, QSize(30, 20)},
                      FormatCase{"photo.jpg", [] { return encodedImage(QSize(40, 30), Qt::green, "JPG"); }, QSize(40, 30)},
                      FormatCase{"dot.gif", [] { return tinyGIF(); }, QSize(1, 1)},
                      FormatCase{"shape.svg",
                                 [] {
                                     return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
                                                       "<rect width=\"40\" height=\"20\" fill=\"#00ff00\"/></svg>");
                                 },
                                 QSize(40, 20)},
                      FormatCase{"page.pdf", [] { return pdfPage(); }, QSize(), 2.0}),
    [](const auto &info) { return std::string(info.param.name).substr(0, std::string(info.param.name).find('.')); });

TEST_F(MarkdownImages, DataURLsDecodeBase64WithLineBreaksAndRefuseOtherMediaTypes)
{
    const QByteArray base64 = encodedImage(QSize(12, 8), Qt::blue).toBase64();
    QByteArray wrapped;
    // Puts a line feed and a space after each 20 characters, so the decoder has to skip whitespace
    // in the middle of the payload.
    for (qsizetype i = 0; i < base64.size(); i += 20) wrapped += base64.mid(i, 20) + "\n ";
    const std::string url = "data:image/png;base64," + wrapped.toStdString();
    const auto image = loadDataURLImage(url);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(12, 8));
    // Compares pointers: the general loader must hand back the very image that the data URL loader
    // made.
    EXPECT_EQ(loadMarkdownImage(url, std::nullopt), image); // cached
    // The payload is still a good PNG, so it is the media type that gets it refused. The next two
    // fail on the missing comma and on the scheme in capitals.
    EXPECT_EQ(loadDataURLImage("data:text/plain;base64," + wrapped.toStdString()), nullptr);
    EXPECT_EQ(loadDataURLImage("data:image/png;base64"), nullptr);
    EXPECT_EQ(loadDataURLImage("DATA:image/png;base64," + base64.toStdString()), nullptr);
    // Percent-encoded text serves inline SVG; garbage is no image.
    EXPECT_EQ(loadDataURLImage("data:image/png,%00%01"), nullptr);
    // A data URL has no useful file name, so the label is a plain word instead of the payload.
    // Below, an alt text made only of image placeholder characters counts as empty, and the last
    // part of the path is used.
    EXPECT_EQ(markdownImageLabel("", "data:text/plain;base64,AAAA"), "image");
    EXPECT_EQ(markdownImageLabel("\xEF\xBF\xBC\xEF\xBF\xBC", "file:///tmp/shots/pic.png"), "pic.png");
}

// A PNG followed by padding up to `total` bytes: still a PNG to its reader.
QByteArray paddedPNG(qsizetype total)
{
    QByteArray bytes = encodedImage(QSize(4, 4), Qt::red);
    // `total` must be no less than the encoded size, or the count of padding bytes turns negative.
    bytes.append(QByteArray(total - bytes.size(), '\0'));
    return bytes;
}

TEST_F(MarkdownImages, PayloadsAndFilesAboveTheCapAreRefused)
{
    const qsizetype cap = qsizetype(kMarkdownImageByteCap);
    // The cap applies to the decoded bytes: base64 is a third longer than its payload, yet a
    // payload of exactly the cap passes.
    EXPECT_TRUE(loadDataURLImage("data:image/png;base64," + paddedPNG(cap).toBase64().toStdString()));
    EXPECT_FALSE(loadDataURLImage("data:image/png;base64," + paddedPNG(cap + 1).toBase64().toStdString()));
    writeBytes(file("exact.png"), paddedPNG(cap));
    writeBytes(file("over.png"), paddedPNG(cap + 1));
    EXPECT_TRUE(loadMarkdownImage("exact.png", folder));
    EXPECT_FALSE(loadMarkdownImage("over.png", folder));
    // A file that is too large exists all the same, so it must not be listed as missing.
    EXPECT_TRUE(missingMarkdownImagePaths().empty());
    // A header that declares 30,000 × 30,000 pixels is refused before
    // decoding; the renderer shows the label.
    QImage huge(1, 1, QImage::Format_RGB32);
    huge.fill(Qt::red);
    QByteArray header = encodedImage(QSize(1, 1), Qt::red);
    // Width and height sit at bytes 16 to 23 of the IHDR chunk; its CRC is
    // rewritten below.
    const auto put = [&](int at, quint32 value) {
        // Writes the value with its highest byte first, as PNG stores numbers: 30,000 is 0x7530
        // and becomes 00 00 75 30.
        for (int k = 0; k < 4; ++k) header[at + k] = char((value >> (24 - 8 * k)) & 0xFF);
    };
    put(16, 30000);
    put(20, 30000);
    // The checksum covers the chunk's type and its 13 data bytes, 12 to 28, so it is computed
    // after both numbers are in place and stored right behind them at 29. With a stale checksum
    // the reader could reject the header as damaged, and the size limit would go untested.
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(header[i]);
        // One step of the bitwise CRC-32: `0u - (crc & 1u)` is all ones when the low bit is set
        // and zero otherwise, so the polynomial is mixed in only for a set bit.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put(29, ~crc);
    writeBytes(file("huge.png"), header);
    EXPECT_FALSE(loadMarkdownImage("huge.png", folder));
    EXPECT_EQ(renderInlineMarkdown("![big](huge.png)", systemFont(14), QColor(Qt::black), {}, folder).text(), "big");
}

TEST_F(MarkdownImages, ReferencesResolveToLocalFilesOnly)
{
    // The extension is matched without regard to case.
    writeBytes(file("UPPER.PNG"), encodedImage(QSize(3, 3), Qt::red));
    EXPECT_TRUE(loadMarkdownImage("UPPER.PNG", folder));
    // The content is a real PNG, so only the name can be the reason for refusing it.
    writeBytes(file("notes.txt"), encodedImage(QSize(3, 3), Qt::red));
    EXPECT_FALSE(loadMarkdownImage("notes.txt", folder));
    EXPECT_FALSE(loadMarkdownImage("https://example.org/a.png", folder));
    // A relative reference has nothing to resolve against without a folder.
    EXPECT_FALSE(loadMarkdownImage("a.png", std::nullopt));
    // The dots are resolved on the path text alone: neither `sub` nor `up` exists in the folder,
    // and the result is still given.
    EXPECT_EQ(resolveMarkdownImageFile("../up/./a.png", folder + "/sub"), folder + "/up/a.png");
    EXPECT_EQ(resolveMarkdownImageFile("~/pics/a.png", std::nullopt), xdg::homeFolder() + "/pics/a.png");
    EXPECT_EQ(resolveMarkdownImageFile("file:///tmp/my%20pic.png", std::nullopt), "/tmp/my pic.png");
    // Percent escapes are decoded in plain relative paths as well as in file URLs. A scheme other
    // than `file`, as in the next check, gives no path, even when the text ends in `.png`.
    EXPECT_EQ(resolveMarkdownImageFile("my%20pic.png", folder), folder + "/my pic.png");
    EXPECT_EQ(resolveMarkdownImageFile("mailto:a@b.png", folder), std::nullopt);
    EXPECT_TRUE(missingMarkdownImagePaths().empty()); // the .txt was not recorded
    // `writeBytes` does not create folders, so this one has to exist first.
    std::filesystem::create_directories(xdg::homeFolder() + "/pics");
    writeBytes(xdg::homeFolder() + "/pics/home.png", encodedImage(QSize(5, 5), Qt::red));
    EXPECT_TRUE(loadMarkdownImage("~/pics/home.png", std::nullopt));
}

TEST_F(MarkdownImages, MissingFilesAreRecordedUpToTheLimitAndForgottenOnceTheyExist)
{
    EXPECT_FALSE(loadMarkdownImage("later.png", folder));
    EXPECT_EQ(missingMarkdownImagePaths().count(file("later.png")), 1u);
    // A folder with an image's name cannot be loaded, but something does exist at that path, so it
    // is not recorded as missing.
    std::filesystem::create_directory(file("folder.png"));
    EXPECT_FALSE(loadMarkdownImage("folder.png", folder));
    EXPECT_EQ(missingMarkdownImagePaths().count(file("folder.png")), 0u);
    // The result tells whether a recorded path has turned up. `later.png` is still absent here;
    // once written, it gives true and leaves the set.
    EXPECT_FALSE(forgetFoundMarkdownImagePaths());
    writeBytes(file("later.png"), encodedImage(QSize(3, 3), Qt::red));
    EXPECT_TRUE(forgetFoundMarkdownImagePaths());
    EXPECT_TRUE(missingMarkdownImagePaths().empty());

    for (int i = 0; i < 128; ++i) loadMarkdownImage("gone" + std::to_string(i) + ".png", folder);
    EXPECT_EQ(missingMarkdownImagePaths().size(), 128u);
    // The set is full at 128: a further path is left out and does not push out an earlier one.
    loadMarkdownImage("gone128.png", folder);
    EXPECT_EQ(missingMarkdownImagePaths().size(), 128u);
    EXPECT_EQ(missingMarkdownImagePaths().count(file("gone128.png")), 0u);
    // While full, every change may have found one.
    EXPECT_TRUE(forgetFoundMarkdownImagePaths());
}

TEST_F(MarkdownImages, ARewrittenFileLoadsAgain)
{
    writeBytes(file("pic.png"), encodedImage(QSize(10, 10), Qt::red));
    const auto first = loadMarkdownImage("pic.png", folder);
    ASSERT_TRUE(first);
    // While the file is unchanged, the same image object comes back.
    EXPECT_EQ(loadMarkdownImage("pic.png", folder), first);
    writeBytes(file("pic.png"), encodedImage(QSize(20, 10), Qt::blue));
    const auto second = loadMarkdownImage("pic.png", folder);
    ASSERT_TRUE(second);
    // `first` is still held here, so the new image cannot have been given its address, and
    // different pointers do mean a new load.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->size(), QSize(20, 10));
}

TEST_F(MarkdownImages, AFIFOIsNeverReadAndNeverBlocks)
{
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does here. A loader that opened it that way would hang the test, so it has to find out the
    // kind of file without waiting.
    ASSERT_EQ(::mkfifo(file("pipe.png").c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loadMarkdownImage("pipe.png", folder));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The pipe exists, so it is not a missing file either.
    EXPECT_TRUE(missingMarkdownImagePaths().empty());
}

// `image` is the natural size, `shown` the expected size after scaling, and `radius` the corner
// radius that belongs to the shown size.
struct SizeCase {
    QSize image;
    double maxWidth;
    double maxHeight;
    QSizeF shown;
    double radius;
};

TEST_F(MarkdownImages, InlineImagesShrinkToTheirCapsWithRoundedCornersWhenLargeEnough)
{
    const double unbounded = std::numeric_limits<double>::infinity();
    const QFont font = systemFont(14);
    // Even without limits from the caller, an image is held to 420 wide and 340 high with its
    // proportions kept: 1000 × 500 scales by 0.42 to 420 × 210, and 100 × 1000 by 0.34 to 34 ×
    // 340. A smaller limit from the caller wins: 50 turns 200 × 100 into 50 × 25. Small images are
    // not enlarged. The radius goes by the shorter side: 300 × 23 stays square, 50 × 25 is
    // rounded.
    for (const SizeCase &row : std::vector<SizeCase>{{{1000, 500}, unbounded, unbounded, {420, 210}, 6},
                                                     {{16, 16}, unbounded, unbounded, {16, 16}, 0},
                                                     {{300, 23}, unbounded, unbounded, {300, 23}, 0},
                                                     {{100, 1000}, unbounded, unbounded, {34, 340}, 6},
                                                     {{200, 100}, 50, unbounded, {50, 25}, 6}}) {
        const auto image = RichImage::fromBytes(encodedImage(row.image, Qt::red));
        ASSERT_TRUE(image);
        const auto attachment = inlineImageAttachment(image, font, row.maxWidth, row.maxHeight);
        EXPECT_EQ(attachment->bounds.size(), row.shown) << row.image.width() << "x" << row.image.height();
        EXPECT_EQ(inlineImageCornerRadius(attachment->bounds.size()), row.radius);
        const QFontMetricsF metrics(font);
        // The image is centred on half the x-height but may not sink below the font's descent.
        // With an x-height of 8 and a descent of 3, a height of 16 gives max(-3, 4 - 8) = -3.
        EXPECT_NEAR(attachment->bounds.y(), std::max(-metrics.descent(), metrics.xHeight() / 2 - row.shown.height() / 2), 1e-9);
    }
}

TEST_F(MarkdownImages, TheRendererShowsImagesAndMarksTheirSource)
{
    writeBytes(file("pic.png"), encodedImage(QSize(30, 20), Qt::red));
    const QByteArray base64 = encodedImage(QSize(8, 8), Qt::blue).toBase64();
    const AttrString text = renderInlineMarkdown("see ![a](pic.png) and ![](data:image/png;base64," + base64.toStdString() + ")",
                                                 systemFont(14), QColor(Qt::black), {}, folder);
    // Each image takes up one placeholder character. `see ` fills 0 to 3, so the first image is at
    // 4; ` and ` fills 5 to 9, so the second is at 10. The lookups below rely on these positions.
    ASSERT_EQ(text.text(), QStringLiteral("see \uFFFC and \uFFFC"));
    const TextAttributes &fromFile = text.attributesAt(4);
    ASSERT_TRUE(fromFile.attachment && fromFile.assistantImage);
    EXPECT_EQ(fromFile.assistantImage->size(), QSize(30, 20));
    // The source is the resolved absolute path as a file URL, not the reference as written. An
    // image from a data URL carries none.
    EXPECT_EQ(fromFile.assistantImageSource, "file://" + file("pic.png"));
    const TextAttributes &fromData = text.attributesAt(10);
    ASSERT_TRUE(fromData.assistantImage);
    EXPECT_FALSE(fromData.assistantImageSource);
    // A web image shows its alt text, linked; an HTML image that cannot be
    // shown reads as its label, never as its markup.
    EXPECT_EQ(renderInlineMarkdown("![alt](https://e.org/a.png)", systemFont(14), QColor(Qt::black)).text(), "alt");
    // Covers the three outcomes for a tag: a found image becomes a placeholder, a missing one
    // without alt text reads as its file name, and a missing one with alt text reads as that text.
    const AttrString tags = renderInlineMarkdown("x <img src=\"pic.png\" width=\"15\"> y <img src=\"nope.png\"> z <img alt=\"Chart\" src=\"gone.png\">",
                                                 systemFont(14), QColor(Qt::black), {}, folder);
    EXPECT_EQ(tags.text(), QStringLiteral("x \uFFFC y nope.png z Chart"));
    // Only the width is given, so the height follows from the proportions: 30 × 20 at a width of
    // 15 is 10 high.
    EXPECT_EQ(tags.attributesAt(2).attachment->bounds.size(), QSizeF(15, 10));
    // A data URL in a tag, its base64 wrapped over lines as agents write it.
    QByteArray wrapped;
    for (qsizetype i = 0; i < base64.size(); i += 20) wrapped += base64.mid(i, 20) + "\n";
    const AttrString wrappedTag = renderInlineMarkdown("<img src=\"data:image/png;base64," + wrapped.toStdString() + "\" width=\"8\">",
                                                       systemFont(14), QColor(Qt::black), {}, folder);
    ASSERT_EQ(wrappedTag.text(), QStringLiteral("\uFFFC"));
    ASSERT_TRUE(wrappedTag.attributesAt(0).assistantImage);
    EXPECT_EQ(wrappedTag.attributesAt(0).assistantImage->size(), QSize(8, 8));
}

// Paints one rendered image, light or dark, once its pixels are decoded.
QImage paintedImage(const AttrString &text, bool dark, QSize size)
{
    // Each call builds a layout of its own, yet the images belong to `text`, so a second call with
    // the same text shows pixels that were decoded in between.
    RichTextLayout layout(text, size.width(), dark);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(dark ? Qt::black : Qt::white);
    QPainter painter(&image);
    layout.draw(painter, QPointF(0, 0));
    painter.end();
    return image;
}

TEST_F(MarkdownImages, FramedImagesPaintOnceDecodedLightAndDark)
{
    writeBytes(file("wide.png"), encodedImage(QSize(1000, 500), QColor(200, 0, 0)));
    writeBytes(file("icon.png"), encodedImage(QSize(16, 16), QColor(0, 0, 200)));
    for (const bool dark : {false, true}) {
        // Without this the dark round would get the images already decoded in the light round, and
        // the state before decoding would not be seen again.
        MarkdownImageCache::clear();
        const QRgb background = dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        const AttrString text = renderInlineMarkdown("![w](wide.png)\n![i](icon.png)", systemFont(14), QColor(Qt::black), {}, folder);
        RichTextLayout layout(text, 500, dark);
        ASSERT_EQ(layout.attachments().size(), 2u);
        const QRectF wide = layout.attachments()[0].rect;
        const QRectF icon = layout.attachments()[1].rect;
        EXPECT_EQ(wide.size(), QSizeF(420, 210));
        EXPECT_EQ(icon.size(), QSizeF(16, 16));
        // Two more rows make up for the height being cut to a whole number and leave room below
        // the last line.
        const QSize canvas(500, int(layout.height()) + 2);

        // Before decoding only the hairline frame shows; the view is told
        // to paint again once the pixels come.
        int decoded = 0;
        // Connected before the first paint, so that a decode which that paint sets off is counted.
        const Connection connection = richImageDecoded().connect([&] { ++decoded; });
        const auto &wideImage = text.attributesAt(0).assistantImage;
        // The text is an image, a line feed and an image, so the second image is at 2.
        const auto &iconImage = text.attributesAt(2).assistantImage;
        ASSERT_TRUE(wideImage && iconImage);
        QImage first = paintedImage(text, dark, canvas);
        // The decode runs on its own thread and may beat the paint; a paint
        // that certainly came first shows no pixels.
        if (wideImage->pixels().isNull()) {
            EXPECT_EQ(first.pixel(int(wide.center().x()), int(wide.center().y())), background);
        }
        // Waits for both signals and for both sets of pixels, since the second paint is compared
        // with exact colours.
        ASSERT_TRUE(waitUntil([&] { return decoded >= 2 && !wideImage->pixels().isNull() && !iconImage->pixels().isNull(); }));
        const QImage image = paintedImage(text, dark, canvas);
        const auto at = [&](double x, double y) { return QColor(image.pixel(int(x), int(y))); };
        EXPECT_EQ(at(wide.center().x(), wide.center().y()), QColor(200, 0, 0));
        // Radius 6: the very corner is background, a few points in is image.
        EXPECT_EQ(image.pixel(int(wide.left()), int(wide.top())), background);
        // Six in from both sides is the centre of the corner's circle, well inside the rounded
        // shape.
        EXPECT_EQ(at(wide.left() + 6, wide.top() + 6), QColor(200, 0, 0));
        // The hairline over the image's edge, darker in light and lighter in dark.
        const QColor edge = at(wide.center().x(), wide.top());
        // The image has no green at all, so green at the edge can only come from a lighter line
        // drawn over it; in light mode the line must take the red below its 200.
        if (dark) EXPECT_GT(edge.green(), 0);
        else EXPECT_LT(edge.red(), 200);
        // Radius 0: the icon's corner pixel is image under the hairline.
        const QColor corner = at(icon.left(), icon.top());
        // The hairline changes the corner's colour a little, so the check asks for clearly blue,
        // not for the exact 200 found at the centre.
        EXPECT_GT(corner.blue(), 150);
        EXPECT_EQ(at(icon.center().x(), icon.center().y()), QColor(0, 0, 200));
    }
}

} // namespace
