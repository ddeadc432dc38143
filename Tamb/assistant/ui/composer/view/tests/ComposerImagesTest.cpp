// Pictures and drops in the composer offscreen: images pasted, dropped and
// removed, the strip and its thumbnails, files read off the main thread,
// and the transcript's image rows opening the preview.

#include "assistant/ui/composer/view/tests/ComposerViewTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Walks the undo stack through one image and one word. Backspace on the empty field takes the last
// attachment away and leaves an undoable step, and the typing of "ab" lands on top of it. Undo
// therefore runs newest first: the draft empties while the attachments stay empty, the second
// Ctrl+Z brings the image back, and Ctrl+Shift+Z redoes its removal. Image steps and text steps
// have to share one order for this to hold.
TEST_F(ComposerFixture, BackspaceOnAnEmptyFieldRemovesTheLastImageAndUndoRestoresItInOrderWithTyping)
{
    chat->attachImage(pngBytes(Qt::red).toStdString());
    // attachImage() hands its work to the image queue, so the attachment is counted only after the
    // queue has run dry and drain() has let the result arrive. Reading the count earlier would
    // race with the worker.
    composer_images::imageQueue().waitUntilIdleBlocking();
    drain();
    ASSERT_EQ(chat->attachments().size(), 1u);
    key(Qt::Key_Backspace);
    EXPECT_TRUE(chat->attachments().empty());
    type("ab");
    // One Ctrl+Z takes back both letters, since typing in a row counts as a single step. If each
    // letter were its own step the draft would still read "a" here.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(chat->draft(), "") << "the typing goes first";
    EXPECT_TRUE(chat->attachments().empty());
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(chat->attachments().size(), 1u) << "then the image comes back";
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(chat->attachments().empty());
}

// A picture is enough to make a message. The send button is enabled while the draft is still
// empty, and a draft of one blank space still goes out on Return because of the image beside it.
// Sending empties the attachments, so the same picture cannot go out twice.
TEST_F(ComposerFixture, AnImageOnlyMessageIsSentAndItsFieldGoesWithItsTypingOnly)
{
    chat->attachImage(pngBytes(Qt::blue).toStdString());
    composer_images::imageQueue().waitUntilIdleBlocking();
    drain();
    ASSERT_EQ(chat->attachments().size(), 1u);
    QApplication::processEvents();
    EXPECT_TRUE(composer->sendButton()->isEnabled());
    type(" ");
    key(Qt::Key_Return);
    drain();
    ASSERT_EQ(chat->messages().size() >= 1, true);
    EXPECT_TRUE(chat->attachments().empty()) << "the images went with the message";
}

// Takes the composer through each kind of drop, then through the same drop while a queued message
// is being edited. Colours are judged from grabbed pixels, so the palette is fixed first and an
// edge pixel without an outline is kept for comparison.
TEST_F(ComposerFixture, ADropShowsItsHintInItsColourAndOutlinesOnlyWhatTheComposerWouldTake)
{
    QPalette colours = QApplication::palette();
    // The thresholds used below depend on these three colours: a grey ground with equal channels,
    // black text, and an accent whose blue lies far above its red. A palette taken from the
    // desktop could fall on the wrong side of them.
    colours.setColor(QPalette::Window, QColor(246, 246, 246));
    colours.setColor(QPalette::WindowText, Qt::black);
    colours.setColor(QPalette::Highlight, QColor(0, 122, 255));
    composer->setPalette(colours);
    // The drop is cleared and the events are run before the edge is sampled, so that plainEdge
    // really is the colour without an outline.
    chat->setComposerDrop(std::nullopt);
    QApplication::processEvents();
    // Half way across the composer and 7 points down, in the widget's own points. The grabbed
    // image counts device pixels, hence the multiplication below: at a ratio of 2 and a width of
    // 400, the point (200, 7) is read at (400, 14).
    const QPoint edge(composer->width() / 2, 7);
    const auto atEdge = [&] {
        const QImage image = composer->grab().toImage();
        return image.pixelColor(edge * image.devicePixelRatio());
    };
    const QColor plainEdge = atEdge();
    // Whether some pixel of the widget is drawn in the accent, and whether
    // some is drawn at all (darker than the pill).
    const auto inks = [&](QWidget *widget) {
        // As it shows, over the band.
        const QImage image = composer->grab(QRect(widget->mapTo(composer, QPoint(0, 0)), widget->size())).toImage();
        bool accent = false, ink = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The accent (0, 122, 255) gives 255 - 0 = 255 and passes; grey and black give 0.
                // The accent's lightness is (255 + 0) / 2, about 127, so text in the accent counts
                // as ink as well, while the ground at 246 counts as neither.
                if (c.blue() - c.red() > 80) accent = true;
                if (c.lightness() < 200) ink = true;
            }
        return std::pair{accent, ink};
    };
    struct Case {
        ComposerDrop drop;
        QString banner;
        bool accent;
        bool outline;
    };
    // The count chooses the wording: 1 gives "the path", 3 gives "3 paths". An offer is only a
    // hint, so it has no accent and no outline. Inserting paths has both, and attaching images
    // shows the outline with no banner, which the empty string stands for.
    const std::vector<Case> cases{
        {{ComposerDrop::Kind::OfferPaths, 1}, QStringLiteral("Hold Alt to insert the path"), false, false},
        {{ComposerDrop::Kind::OfferPaths, 3}, QStringLiteral("Hold Alt to insert 3 paths"), false, false},
        {{ComposerDrop::Kind::InsertPaths, 1}, QStringLiteral("Insert the path"), true, true},
        {{ComposerDrop::Kind::AttachImages, 2}, QString(), false, true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.banner.toStdString());
        chat->setComposerDrop(row.drop);
        QApplication::processEvents();
        EXPECT_EQ(composer->bannerShown(), !row.banner.isEmpty());
        EXPECT_EQ(composer->bannerText(), row.banner);
        EXPECT_EQ(atEdge() != plainEdge, row.outline) << "the outline";
        // A row without a banner has no label or symbol to measure, so it ends after the outline
        // check.
        if (row.banner.isEmpty()) continue;
        QLabel *label = nullptr;
        for (QLabel *candidate : composer->findChildren<QLabel *>())
            if (candidate->text() == row.banner) label = candidate;
        ASSERT_TRUE(label && label->isVisible());
        const auto [accentText, textInk] = inks(label);
        EXPECT_TRUE(textInk) << "the hint is drawn";
        EXPECT_EQ(accentText, row.accent) << "the accent only for an insert";
        auto *symbol = composer->findChild<QWidget *>(QStringLiteral("composerDropSymbol"));
        ASSERT_TRUE(symbol && symbol->isVisible());
        // Both positions are mapped into the composer, because the two widgets need not share a
        // parent. The symbol must end at least 5 points before the label starts: if its right edge
        // is at 30, the label begins at 35 or later.
        EXPECT_LE(symbol->mapTo(composer, QPoint(symbol->width(), 0)).x() + 5, label->mapTo(composer, QPoint(0, 0)).x())
            << "the symbol leads the hint";
        EXPECT_EQ(inks(symbol), std::pair(row.accent, true)) << "in the hint's colour";
    }
    chat->setComposerDrop(std::nullopt);
    QApplication::processEvents();
    EXPECT_FALSE(composer->bannerShown());
    EXPECT_EQ(atEdge(), plainEdge) << "a drag that left leaves no outline";

    // While a queued message is edited its line keeps the banner, with
    // "Cancel" in the accent; a drop still outlines the pill.
    queueBehindATurn("queued");
    ASSERT_EQ(chat->queued().size(), 1u);
    // Editing needs the message to be in the queue already, which is why a turn is kept busy in
    // front of it and the queue is checked first.
    ASSERT_TRUE(chat->beginQueuedEdit(chat->queued()[0].id));
    QApplication::processEvents();
    QAbstractButton *cancel = nullptr;
    for (QAbstractButton *button : composer->findChildren<QAbstractButton *>())
        if (button->text() == QStringLiteral("Cancel")) cancel = button;
    ASSERT_TRUE(cancel && cancel->isVisible());
    EXPECT_TRUE(inks(cancel).first) << "Cancel in the accent";
    QLabel *editing = nullptr;
    for (QLabel *label : composer->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Editing queued message")) editing = label;
    ASSERT_TRUE(editing);
    // The pair reads "no accent pixel, some dark pixel". Only the Cancel button may carry the
    // accent, so the two widgets are grabbed separately.
    EXPECT_EQ(inks(editing), std::pair(false, true)) << "the line itself in the secondary colour";
    // The same kind of drop that showed "Insert the path" above now has to leave the banner's text
    // alone. The banner and the outline are thus decided apart: editing holds the first, the drop
    // still drives the second.
    chat->setComposerDrop(ComposerDrop{ComposerDrop::Kind::InsertPaths, 2});
    QApplication::processEvents();
    EXPECT_EQ(composer->bannerText(), "Editing queued message");
    EXPECT_FALSE(composer->findChild<QWidget *>(QStringLiteral("composerDropSymbol"))->isVisible()) << "no drop hint";
    EXPECT_NE(atEdge(), plainEdge) << "the outline still shows";
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(chat->editingQueuedID());
}

// Two functions split the clipboard between them: pastedImages() answers picture data that is
// already in memory, and pastedImageFiles() only names files that look like pictures. Keeping them
// apart lets a paste leave the reading of files to the image queue.
TEST(ComposerPaste, ImagesAndImageFilesFromTheClipboardAndNothingElse)
{
    QMimeData image;
    image.setImageData(QImage(4, 4, QImage::Format_ARGB32));
    EXPECT_EQ(ComposerTextView::pastedImages(image).size(), 1u);

    QMimeData rich;
    rich.setText("words");
    rich.setImageData(QImage(4, 4, QImage::Format_ARGB32));
    EXPECT_TRUE(ComposerTextView::pastedImages(rich).empty()) << "text with a picture pastes as text";

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The pipe is named x.png on purpose. Its name passes for a picture, so only a look at what
    // kind of file it is can leave it out.
    const QString a = folder.filePath("a.png"), b = folder.filePath("b.jpg"), sub = folder.filePath("sub"),
                  fifo = folder.filePath("x.png"), notes = folder.filePath("notes.txt");
    for (const QString &path : {a, b}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(Qt::green));
    }
    ASSERT_TRUE(QDir().mkpath(sub));
    std::ofstream(notes.toStdString()) << "text";
    QMimeData files;
    // Six entries come down to two: a.png and b.jpg stay, while the folder, the text file, the
    // second a.png and the web address go. The repeat checks that a file listed twice would be
    // attached once.
    files.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(sub), QUrl::fromLocalFile(notes),
                   QUrl::fromLocalFile(a), QUrl("https://example.com/c.png")});
    EXPECT_TRUE(ComposerTextView::pastedImages(files).empty()) << "files are not read on the main thread";
    EXPECT_EQ(ComposerTextView::pastedImageFiles(files).size(), 2u) << "two images; the folder, the text file and repeats go";
    EXPECT_TRUE(ComposerTextView::pastedImageFiles(image).empty());

    QMimeData gnome;
    // The file manager's own format: a first line naming the action, then one address per line. No
    // ordinary address list is set here, so this format has to be understood on its own.
    gnome.setData("x-special/gnome-copied-files", "copy\n" + QUrl::fromLocalFile(b).toEncoded());
    EXPECT_EQ(ComposerTextView::pastedImageFiles(gnome).size(), 1u);

    // Opening a pipe for reading blocks until something opens it for writing, and nothing here
    // does. The file's kind has to be found out without opening it, or the paste would hang the
    // main thread.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QMimeData pipe;
    pipe.setUrls({QUrl::fromLocalFile(fifo)});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(ComposerTextView::pastedImageFiles(pipe).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "a pipe is never opened";
}

// Refused drags are left for other handlers, and accepted ones become draft text. Each refused row
// carries plain text too, so having text is not enough to be taken: files and the two private
// formats must be ruled out first. A web address is no local file and goes in as text.
TEST_F(ComposerFixture, TheFieldRefusesDraggedFilesTabsAndChatsAndTakesDraggedText)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString notes = folder.filePath("notes.txt");
    std::ofstream(notes.toStdString()) << "text";
    struct Case {
        const char *name;
        // A function rather than a ready value, because QMimeData is a QObject and cannot be
        // copied into the table. Each row fills a fresh object that outlives the events pointing
        // at it.
        std::function<void(QMimeData &)> fill;
        bool taken;
    };
    const std::vector<Case> cases{
        {"a file, with its path as text", [&](QMimeData &data) {
             data.setUrls({QUrl::fromLocalFile(notes)});
             data.setText(notes);
         }, false},
        {"a tab", [](QMimeData &data) {
             data.setData("application/x-org.tamb.editor-tab", "{}");
             data.setText("tab");
         }, false},
        {"a sidebar chat", [](QMimeData &data) {
             data.setData("org.tamb.assistant-session", "{}");
             data.setText("chat");
         }, false},
        {"plain text", [](QMimeData &data) { data.setText("dropped"); }, true},
        {"a web link", [](QMimeData &data) {
             data.setUrls({QUrl("https://example.com/page")});
             data.setText("https://example.com/page");
         }, true},
    };
    const QPoint at(20, field->viewport()->height() / 2);
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        chat->setDraft(std::string());
        QMimeData data;
        row.fill(data);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field->viewport(), &enter);
        EXPECT_EQ(enter.isAccepted(), row.taken);
        // The move is checked as well as the enter, since a field that refused the enter but
        // accepted a later move would still end up with the drop.
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field->viewport(), &move);
        EXPECT_EQ(move.isAccepted(), row.taken);
        // Events follow what a real drag would send: a drop comes only where the drag was
        // accepted, otherwise the pointer just leaves. The leave also closes the drag before the
        // next row begins.
        if (row.taken) {
            QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(field->viewport(), &drop);
            EXPECT_EQ(chat->draft(), data.text().toStdString()) << "dragged text goes into the draft";
        } else {
            QDragLeaveEvent leave;
            QApplication::sendEvent(field->viewport(), &leave);
            EXPECT_EQ(chat->draft(), "") << "nothing was inserted";
        }
    }
}

// Follows one pasted picture from the clipboard through the image queue to the strip, its remove
// badge and the preview. The fades run on the test's own clock, moved on by advance(), so the
// opacities do not depend on how fast the machine is.
TEST_F(ComposerFixture, PastingAnImageAttachesItAndItsStripShows)
{
    auto *data = new QMimeData;
    QImage pasted(300, 200, QImage::Format_ARGB32);
    pasted.fill(Qt::darkCyan);
    data->setImageData(pasted);
    // The clipboard takes ownership of the mime data, which is why it is made with new and not
    // deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    key(Qt::Key_V, Qt::ControlModifier);
    composer_images::imageQueue().waitUntilIdleBlocking();
    drain();
    ASSERT_EQ(chat->attachments().size(), 1u);
    EXPECT_TRUE(field->string().isEmpty()) << "nothing pasted as text";
    QApplication::processEvents();
    // The strip has no meta-object of its own: it is found by its name.
    auto *strip = dynamic_cast<AttachmentStripView *>(composer->findChild<QWidget *>(QStringLiteral("attachmentStrip")));
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->isVisibleTo(composer));

    // The remove badge fades in over the thumbnail under the pointer, and out again.
    EXPECT_EQ(strip->badgeOpacity(0), 0) << "no badge until the pointer comes";
    const QPointF over = strip->thumbnailRect(0).center();
    QMouseEvent move(QEvent::MouseMove, over, strip->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
    EXPECT_EQ(strip->hoveredThumbnail(), std::optional<int>(0));
    advance(0.075);
    // At 0.075 s of a 0.15 s fade the opacity is only bounded between 0.2 and 0.8, which leaves
    // room for an eased curve. The next step reaches 0.155 s, just past the end, where the value
    // must be exactly 1.
    EXPECT_GT(strip->badgeOpacity(0), 0.2) << "halfway in, it is fading in";
    EXPECT_LT(strip->badgeOpacity(0), 0.8);
    advance(0.08);
    EXPECT_EQ(strip->badgeOpacity(0), 1.0) << "in, after 0.15 s";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(strip, &leave);
    advance(0.16);
    EXPECT_EQ(strip->badgeOpacity(0), 0.0) << "and out again";
    // A click on the picture opens the preview on the strip.
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->thumbnailRect(0).center().toPoint() + QPoint(-8, 10));
    // The click lay 8 points left of the picture's centre and 10 below it, away from the badge at
    // the top trailing corner. A click on the badge would ask for removal instead of a preview.
    ASSERT_TRUE(ImagePreviewController::shared().window() && ImagePreviewController::shared().window()->isVisible());
    ASSERT_EQ(ImagePreviewController::shared().items().size(), 1u);
    EXPECT_EQ(ImagePreviewController::shared().items()[0].image.size(), QSize(300, 200)) << "the picture itself, not its thumbnail";
    // The preview controller is shared by the whole process, so a window left open would still be
    // there for the next test that looks at it.
    ImagePreviewController::shared().window()->close();
}

// Paints a thumbnail straight onto an image and reads single pixels back. The cell's origin is (5,
// 5), so positions below are written as 5 plus the place within the cell. The badge adds 7 points
// to each side of the 40-point picture, giving 47.
TEST(ComposerThumbnails, APictureIsFramedInTheHairlineAndItsBadgeSitsOnItsTrailingCorner)
{
    QImage red(40, 40, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QPixmap picture = QPixmap::fromImage(red);
    EXPECT_EQ(AttachmentThumb::size(false), QSizeF(40, 40));
    EXPECT_EQ(AttachmentThumb::size(true), QSizeF(47, 47));
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QColor ground = dark ? QColor(30, 30, 32) : QColor(255, 255, 255);
        QImage canvas(60, 60, QImage::Format_ARGB32);
        canvas.fill(ground);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&canvas);
            AttachmentThumb::paint(painter, QPointF(5, 5), picture, true, 1.0, dark);
        }
        // The picture lies 7 points down, under the badge's row.
        EXPECT_EQ(canvas.pixelColor(5 + 20, 5 + 3), ground) << "nothing above the picture but the badge";
        EXPECT_EQ(canvas.pixelColor(5 + 20, 5 + 7 + 20), QColor(Qt::red));
        // The frame: the hairline over the picture's edge (white at 8 % in
        // dark, black at 4.5 % in light).
        const QColor edge = canvas.pixelColor(5, 5 + 7 + 20);
        const double alpha = dark ? 0.08 : 0.045;
        // The picture is pure red. In dark, white at 8 % leaves red at 255 and lifts green to 20;
        // in light, black at 4.5 % takes red down to 244 and leaves green at 0. The tolerance of 2
        // covers rounding in the blend.
        const int expected = dark ? int(std::lround(255 * alpha + 255 * (1 - alpha))) : int(std::lround(255 * (1 - alpha)));
        EXPECT_NEAR(edge.red(), expected, 2);
        EXPECT_NEAR(edge.green(), dark ? int(std::lround(255 * alpha)) : 0, 2);
        // The badge: a dark disc with a white cross, at the top trailing corner.
        const QRectF badge = AttachmentThumb::badgeRect(QPointF(5, 5));
        EXPECT_EQ(badge, QRectF(5 + 47 - 16, 5, 16, 16));
        EXPECT_GT(canvas.pixelColor(badge.center().toPoint()).lightness(), 200) << "the cross";
        // The badge's centre is (44, 13), where the arms of the cross meet. 5.5 points lower, the
        // sample is still within the disc's radius of 8 but clear of the cross.
        const QColor disc = canvas.pixelColor((badge.center() + QPointF(0, 5.5)).toPoint());
        EXPECT_LT(disc.lightness(), 60) << "the disc";
    }
    // Without a badge the picture fills the thumbnail from its top.
    QImage plain(40, 40, QImage::Format_ARGB32);
    plain.fill(Qt::white);
    {
        QPainter painter(&plain);
        AttachmentThumb::paint(painter, QPointF(0, 0), picture, false, 1.0, false);
    }
    // Two rows down is already picture. With a badge this row would still be ground, since the
    // picture would start 7 points lower.
    EXPECT_EQ(plain.pixelColor(20, 2), QColor(Qt::red));
}

// Covers both guards on picture files: the paste's check, which drops what is no regular picture
// file, and the reader on the image queue, which has to refuse bad files by itself. The first half
// calls attachImageFile() directly so that the paste's check is not in the way.
TEST_F(ComposerFixture, PastedImageFilesAreReadAwayFromTheMainThreadAndOnlyPictures)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString picture = folder.filePath("a.png"), huge = folder.filePath("huge.png"), fifo = folder.filePath("pipe.png");
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(Qt::green));
    }
    {
        // A PNG header declaring 30,000 × 30,000 pixels.
        QByteArray bytes = pngBytes(Qt::red);
        const uchar side[4] = {0x00, 0x00, 0x75, 0x30};
        // In a PNG the width is the four bytes at offset 16 and the height the four at offset 20,
        // highest byte first; 0x7530 is 30,000. Decoded, that would be 900 million pixels from a
        // file of a few bytes, so the declared size has to be checked before decoding.
        bytes.replace(16, 4, reinterpret_cast<const char *>(side), 4);
        bytes.replace(20, 4, reinterpret_cast<const char *>(side), 4);
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

    // A pipe that turns into a regular-looking name after the paste's own
    // check still reaches the reader: the reader refuses it without
    // blocking, and so does a picture too big to decode.
    chat->attachImageFile(fifo.toStdString());
    chat->attachImageFile(huge.toStdString());
    const auto started = std::chrono::steady_clock::now();
    composer_images::imageQueue().waitUntilIdleBlocking();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "a pipe is never read";
    drain();
    EXPECT_TRUE(chat->attachments().empty());
    // A refused file must also give back its place in the pending count. Otherwise the chat would
    // go on waiting for a picture that is not coming.
    EXPECT_EQ(chat->pendingAttachments(), 0);

    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(picture), QUrl::fromLocalFile(fifo)});
    QGuiApplication::clipboard()->setMimeData(data);
    key(Qt::Key_V, Qt::ControlModifier);
    // Checked before the queue is waited for: the paste has only registered the work, and the
    // result has not been delivered. The count of 1 shows that the pipe was dropped by the paste
    // itself rather than later by the reader.
    EXPECT_EQ(chat->pendingAttachments(), 1) << "the picture is being read; the pipe was left out";
    EXPECT_TRUE(chat->attachments().empty()) << "nothing is read on the main thread";
    composer_images::imageQueue().waitUntilIdleBlocking();
    drain();
    ASSERT_EQ(chat->attachments().size(), 1u);
    EXPECT_TRUE(field->string().isEmpty()) << "nothing pasted as text";

    // Two pictures and a folder copied in the file manager: two attachments.
    const QString second = folder.filePath("b.jpg"), sub = folder.filePath("sub");
    {
        QFile file(second);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(Qt::blue));
    }
    ASSERT_TRUE(QDir().mkpath(sub));
    auto *copied = new QMimeData;
    // The same three files are offered in three forms: the file manager's format, an address list
    // and plain names. Only one form may be used, or a picture would be attached twice or its name
    // typed into the draft.
    copied->setData("x-special/gnome-copied-files",
                    "copy\n" + QUrl::fromLocalFile(picture).toEncoded() + "\n" + QUrl::fromLocalFile(sub).toEncoded() + "\n" +
                        QUrl::fromLocalFile(second).toEncoded());
    copied->setUrls({QUrl::fromLocalFile(picture), QUrl::fromLocalFile(sub), QUrl::fromLocalFile(second)});
    copied->setText(picture + "\n" + sub + "\n" + second);
    QGuiApplication::clipboard()->setMimeData(copied);
    key(Qt::Key_V, Qt::ControlModifier);
    composer_images::imageQueue().waitUntilIdleBlocking();
    drain();
    // 1 from the first paste plus 2 from this one. The first picture is attached again although it
    // is there already: repeats are dropped within one paste, not across pastes.
    EXPECT_EQ(chat->attachments().size(), 3u) << "two more pictures, the folder left out";
    EXPECT_TRUE(field->string().isEmpty()) << "and the names not pasted as text";
}

// The clip is a top edge and a corner radius, applied to the strip's rectangle. Without a top edge
// the whole strip shows. With one, the shape is a rounded rectangle carried one radius past the
// strip's foot, so its lower curves fall outside: 48 + 19 = 67 is the foot, and the sides stay
// straight down to 48.
TEST(ComposerPillClipTest, OnlyTheTopCornersRoundAndNothingAboveTheTopShows)
{
    const QRectF strip(0, 0, 100, 48);
    EXPECT_EQ((ComposerPillClip{std::nullopt, 19}.path(strip).boundingRect()), strip);
    const QPainterPath clip = ComposerPillClip{-3.5, 19}.path(strip);
    EXPECT_EQ(clip.boundingRect(), QRectF(0, -3.5, 100, 48 + 3.5 + 19)) << "the bottom corners lie below the strip";
    EXPECT_TRUE(clip.contains(QPointF(50, -3))) << "the rounded edge is 3.5 points above the strip";
    // The corner's circle has its centre at (19, 15.5). The point (1, 0) is about 23.8 away from
    // it, more than the radius of 19, and so is cut.
    EXPECT_FALSE(clip.contains(QPointF(1, 0))) << "the top corners cut";
    EXPECT_FALSE(clip.contains(QPointF(99, 0)));
    EXPECT_TRUE(clip.contains(QPointF(1, 47))) << "the bottom is square";
    const QPainterPath low = ComposerPillClip{10, 19}.path(strip);
    EXPECT_FALSE(low.contains(QPointF(50, 9))) << "everything above the top is cut away";
    EXPECT_TRUE(low.contains(QPointF(50, 11)));
}

// Twenty pictures make the strip overflow. The test then checks the strip's scrolling and
// measures, how the pill's corner cuts a scrolled picture, and how the field's text fades beneath
// the band that holds the strip.
TEST_F(ComposerFixture, TheImageStripScrollsUnderThePillsCornersAndTheTextFadesUnderTheBand)
{
    std::vector<AssistantAttachment> images;
    for (int i = 0; i < 20; ++i) images.push_back({"i" + std::to_string(i), pngBytes(Qt::red, QSize(40, 40)).toStdString(), "image/png", {}});
    chat->setAttachments(images);
    QApplication::processEvents();
    auto *strip = dynamic_cast<AttachmentStripView *>(composer->findChild<QWidget *>(QStringLiteral("attachmentStrip")));
    ASSERT_TRUE(strip && strip->isVisibleTo(composer));
    // The strip spans the pill; its first thumbnail keeps the leading pad.
    EXPECT_EQ(strip->width(), composer->width() - 20);
    EXPECT_NEAR(strip->thumbnailRect(0).left(), 12.5, 1);
    ASSERT_TRUE(strip->pillClip().top);
    // The clip's top is in the strip's own coordinates; adding the strip's y gives its place on
    // the composer.
    EXPECT_NEAR(*strip->pillClip().top + strip->y(), 6, 1) << "the clip rounds at the pill's top";
    // Twenty pictures overflow: a wheel turn scrolls them sideways.
    EXPECT_GT(strip->contentWidth(), strip->width());
    QWheelEvent wheel(QPointF(100, 20), strip->mapToGlobal(QPointF(100, 20)), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip, &wheel);
    // A turn of -240 is two notches of 120, at 40 points each. The vertical delta is used because
    // the strip only runs sideways.
    EXPECT_EQ(strip->scrollOffset(), 80);
    strip->scrollTo(1e9);
    EXPECT_EQ(strip->scrollOffset(), strip->contentWidth() - strip->width()) << "clamped at the end";
    // Each removable thumbnail takes 47 points (7 above and at its
    // trailing side for the badge), 6 apart.
    EXPECT_EQ(strip->thumbnailRect(1).left() - strip->thumbnailRect(0).left(), 47 + 6);
    EXPECT_EQ(strip->thumbnailRect(0).size(), QSizeF(40, 40));
    EXPECT_EQ(strip->height(), 48);
    EXPECT_NEAR(strip->thumbnailRect(0).top(), (48 - 47) / 2.0 + 7, 0.01);
    EXPECT_EQ(strip->badgeRect(0).right(), strip->thumbnailRect(0).right() + 7) << "the badge at the trailing corner";
    EXPECT_EQ(strip->badgeRect(0).top(), strip->thumbnailRect(0).top() - 7);
    // The second picture now starts 8 points past the leading edge, its
    // own rounded corner out of the way.
    strip->scrollTo(12.5 + 53 + 8);
    QImage shown(strip->size(), QImage::Format_ARGB32);
    shown.fill(Qt::transparent);
    // Only the contents are drawn, without the widget's background, so a pixel that stays
    // transparent has been cut by the clip.
    strip->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    const int middle = strip->height() / 2;
    EXPECT_GT(shown.pixelColor(3, middle + 12).red(), 200) << "under the pill's straight side the picture shows";
    const QRectF tile = strip->thumbnailRect(1);
    ASSERT_LT(tile.left(), -6);
    EXPECT_EQ(shown.pixelColor(0, int(tile.top()) + 1).alpha(), 0) << "in the pill's rounded corner it is cut";
    EXPECT_GT(shown.pixelColor(0, int(tile.top()) + 20).red(), 200) << "below the corner it shows";

    // The text scrolls under the band and fades out there: over the band
    // and 6 more points the field's top is masked, clear at its top edge,
    // faint towards the band's foot, whole below.
    EXPECT_DOUBLE_EQ(field->fadeHeight(), 3.5 + 49 + 6);
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM\n";
    chat->setDraft(lines);
    QApplication::processEvents();
    // Half way down, there is text both under the band and below it, which the comparison needs.
    // At either end of the scroll one of them could be padding.
    field->verticalScrollBar()->setValue(field->verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    QImage drawn(field->size(), QImage::Format_ARGB32);
    drawn.fill(Qt::white);
    field->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    // The darkest ink of a run of rows, over the text's first columns.
    const auto ink = [&](int from, int to) {
        int darkest = 0;
        // The rows are kept within the image, so a range reaching past it is shortened. Ink is 255
        // less the grey value: 0 for white paper, 255 for black.
        for (int y = std::max(from, 0); y < std::min(to, drawn.height()); ++y)
            for (int x = 14; x < 200; ++x) darkest = std::max(darkest, 255 - qGray(drawn.pixel(x, y)));
        return darkest;
    };
    const int fade = int(field->fadeHeight());
    // The fade is 58.5 points, cut to 58, so this range starts at row 59. It is one line high so
    // that it meets letters wherever the scrolling stopped. Everything else is measured against
    // it: if the ink here is 210, the top rows must stay under 26 and the middle ones under 140.
    const int whole = ink(fade + 1, fade + 1 + int(ComposerTextView::composerLineHeight()));
    ASSERT_GT(whole, 150) << "below the band the text shows whole";
    EXPECT_LT(ink(0, 3), whole / 8) << "at the band's top the text is gone";
    const int faint = ink(fade / 2, fade / 2 + 10);
    EXPECT_GT(faint, 0) << "under the band the text lies, faded";
    EXPECT_LT(faint, whole * 2 / 3);

    chat->setAttachments({});
    chat->setDraft(std::string());
    QApplication::processEvents();
    EXPECT_EQ(field->fadeHeight(), 0) << "no band, no fade";
    // The effect is taken off the viewport, not just left with nothing to fade.
    EXPECT_EQ(field->viewport()->graphicsEffect(), nullptr);
}

TEST(ComposerThumbnails, OversizedPicturesShowThePlaceholder)
{
    EXPECT_FALSE(AttachmentStripView::thumbnail(pngBytes(Qt::red).toStdString()).isNull());
    EXPECT_TRUE(AttachmentStripView::thumbnail(std::string(AttachmentStripView::maxImageBytes + 1, 'x')).isNull());
    EXPECT_TRUE(AttachmentStripView::thumbnail("not a picture").isNull());
    // A PNG header declaring 100000 × 100000 pixels.
    QByteArray huge = pngBytes(Qt::red);
    const uchar side[4] = {0x00, 0x01, 0x86, 0xA0};
    // The same two header fields as in the paste test, here 0x186A0, which is 100,000 on each
    // side.
    huge.replace(16, 4, reinterpret_cast<const char *>(side), 4);
    huge.replace(20, 4, reinterpret_cast<const char *>(side), 4);
    EXPECT_TRUE(AttachmentStripView::thumbnail(huge.toStdString()).isNull());
    // The cache is bounded, so a long chat with many pictures does not keep every thumbnail in
    // memory.
    EXPECT_LE(AttachmentStripView::cachedThumbnails(), 64u);
}

TEST(ComposerImageStrip, ImagesDecodeStrictlyFitTheirBoxAndFailuresShowThePlaceholder)
{
    const std::string red = pngBytes(Qt::red, QSize(20, 10)).toBase64().toStdString();
    const std::string tall = pngBytes(Qt::blue, QSize(100, 400)).toBase64().toStdString();
    // The asterisk is outside the base64 alphabet. A lenient decoder would skip it and go on with
    // the rest, so this text tells strict decoding from lenient.
    const std::string broken = "not*base64";
    const std::string notAnImage = QByteArray("plain words").toBase64().toStdString();
    QByteArray huge = pngBytes(Qt::red);
    const uchar side[4] = {0x00, 0x01, 0x86, 0xA0};
    huge.replace(16, 4, reinterpret_cast<const char *>(side), 4);
    huge.replace(20, 4, reinterpret_cast<const char *>(side), 4);
    const std::string hugeImage = huge.toBase64().toStdString();

    EXPECT_FALSE(ImageStrip::decode(red).isNull());
    // Counted after the good picture has been decoded, so that any growth afterwards could only
    // come from the failures.
    const size_t cached = ImageStrip::cachedImages();
    for (const std::string &bad : {broken, notAnImage, hugeImage, std::string()}) EXPECT_TRUE(ImageStrip::decode(bad).isNull());
    EXPECT_EQ(ImageStrip::cachedImages(), cached) << "failures are not cached";

    const QSizeF placeholder = ImageStrip::placeholderSize();
    const std::vector<WrapSize> fitted = ImageStrip::sizes({red, tall, broken}, ImageStrip::Style::Fitted);
    ASSERT_EQ(fitted.size(), 3u);
    // The box is 200 by 200 and the smaller ratio wins: 20 × 10 can grow tenfold, to 200 × 100.
    // The tall one, 100 × 400, is halved to 50 × 200 by its height.
    EXPECT_EQ(fitted[0], (WrapSize{200, 100})) << "a small image is enlarged to the box";
    EXPECT_EQ(fitted[1], (WrapSize{50, 200}));
    EXPECT_EQ(fitted[2], (WrapSize{placeholder.width(), placeholder.height()}));
    const std::vector<WrapSize> square = ImageStrip::sizes({red, broken}, ImageStrip::Style::Square);
    EXPECT_EQ(square[0], (WrapSize{56, 56}));
    EXPECT_EQ(square[1].width, placeholder.width());

    // Drawn: the picture's own colour inside its tile, the placeholder's quiet fill beside it.
    const ImageStrip::PlaceholderInks quiet{QColor(0, 0, 0, 15), QColor(0, 0, 0, 128)};
    QImage canvas(400, 220, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        ImageStrip::paint(painter, QPointF(0, 0), {red, broken}, ImageStrip::Style::Fitted, 400, false, quiet);
    }
    EXPECT_EQ(canvas.pixelColor(100, 50), QColor(Qt::red));
    // layout() gets the same pictures, style and width as paint(), so its origins tell where the
    // placeholder was drawn. The sample lies 3 points inside its leading edge.
    const WrapResult placed = ImageStrip::layout({red, broken}, ImageStrip::Style::Fitted, 400);
    const QColor fill = canvas.pixelColor(int(placed.origins[1].x + 3), int(placed.origins[1].y + placeholder.height() / 2));
    EXPECT_LT(fill.lightness(), 255) << "the placeholder tile is drawn";
    // Black at 15 of 255 over white gives about 240, which falls between the two bounds; a solid
    // tile or a missing one would not.
    EXPECT_GT(fill.lightness(), 200);

    // The tile's frame: the transcript's hairline stroked along its edge,
    // half of it over what lies around (black at 4.5 % in light, white at
    // 8 % in dark).
    for (bool dark : {false, true}) {
        const QColor ground = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
        QImage framed(240, 240, QImage::Format_ARGB32_Premultiplied);
        framed.fill(ground);
        {
            QPainter painter(&framed);
            ImageStrip::paint(painter, QPointF(10, 10), {red}, ImageStrip::Style::Fitted, 400, dark, quiet);
        }
        const QColor edge = framed.pixelColor(9, 60);
        // The tile's edge is at 10, so the pixel at 9 is the ground outside it, covered by half of
        // the one-point line. Half the line's strength gives about 39 in dark and 249 in light.
        const double expected = dark ? 30 + (255 - 30) * 0.08 * 0.5 : 255 * (1 - 0.045 * 0.5);
        EXPECT_NEAR(edge.red(), expected, 2) << (dark ? "dark" : "light");
    }
}

TEST_F(ComposerFixture, TheTranscriptsImageRowsShowTheirPicturesAndOpenThePreview)
{
    const std::string red = pngBytes(Qt::red, QSize(50, 25)).toBase64().toStdString();
    ChatMessage::Init reply;
    reply.role = Role::Assistant;
    reply.content = {ContentBlock::text("Here it is."), ContentBlock::image("image/png", red), ContentBlock::image("image/png", "broken*")};
    chat->appendMessage(std::make_shared<ChatMessage>(std::move(reply)));
    TranscriptCanvasView *canvas = nullptr;
    const CanvasRow *images = nullptr;
    ASSERT_TRUE(testing::runUntil([&] {
        // The transcript and its canvas may not exist yet, so the condition answers false until
        // they do and the images row has been laid out.
        canvas = foot->transcript() ? foot->transcript()->canvas() : nullptr;
        if (!canvas) return false;
        for (const CanvasRow &row : canvas->feed())
            if (std::holds_alternative<CanvasRow::Images>(row.kind)) images = &row;
        return images != nullptr;
    }));
    const auto position = canvas->rowPosition(images->key);
    ASSERT_TRUE(position);
    const double gap = std::get<CanvasRow::Images>(images->kind).gap;
    // The position is a pair: first is the row's top, second its height. The broken picture beside
    // the good one adds nothing to that height.
    EXPECT_DOUBLE_EQ(position->second, gap + 100) << "the 50 × 25 picture fitted into the 200-point box";
    // The middle of the 200 × 100 tile, 100 along and 50 down from where the gap ends, far from
    // its frame and corners.
    const QPoint inTile(int(canvas->textLeft()) + 100, int(position->first + gap + 50));
    const QImage picture = canvas->grab(QRect(inTile, QSize(1, 1))).toImage();
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::red)) << "the picture itself, not a placeholder";
    // A hand over the picture, which a click opens; none beside it.
    // (The canvas claims the cursor; the window's arbiter shows the claim.)
    EXPECT_EQ(canvas->cursorAt(inTile), Qt::PointingHandCursor);
    EXPECT_NE(canvas->cursorAt(QPointF(canvas->textLeft() + 100, position->first - 4)), Qt::PointingHandCursor);

    QTest::mouseClick(canvas, Qt::LeftButton, {}, inTile);
    ImagePreviewController &preview = ImagePreviewController::shared();
    ASSERT_TRUE(preview.window() && preview.window()->isVisible()) << "a click opens the preview";
    EXPECT_EQ(preview.items().size(), 1u) << "the picture that does not decode is left out";
    EXPECT_EQ(preview.index(), 0);
    preview.window()->close();

    const auto [items, at] = stripPreviewItems({"broken*", red, red}, 2);
    EXPECT_EQ(items.size(), 2u);
    // Dropping the broken picture moves the ones after it forward, so the clicked place 2 becomes
    // 1. If the clicked picture is itself the broken one, as in the next call, the preview starts
    // at 0.
    EXPECT_EQ(at, 1);
    EXPECT_EQ(stripPreviewItems({"broken*", red}, 0).second, 0);
}

} // namespace
} // namespace tamb
