/*
 * Tests dragging images and file links out of the assistant's transcript. Image bytes become a
 * file in a folder of their own under the runtime directory, a payload offers that file together
 * with the bytes, and a drag source holds the payload while the drag runs. Link records travel as
 * JSON beside a file URL and are read back on the drop. The drag folder on disk and the drag
 * source's static state are shared, so each test that writes files uses image sizes of its own,
 * and the test that installs a start observer removes it again.
 */
#include "assistant/ui/markdown/AssistantDrags.h"
#include "assistant/ui/markdown/tests/MarkdownImageTestSupport.h"
#include "foundation/AtomicFile.h"
#include "foundation/StorageDirectories.h"
#include "foundation/testing/TestEnvironment.h"

#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::testing;

namespace {

// The optional is dereferenced as it is, so these tests need a runtime directory to exist.
std::string dragRoot() { return *appRuntimeDirectory() + "/AssistantImageDrags"; }

TEST(AssistantDrags, ExtensionsComeFromTheFirstBytes)
{
    EXPECT_EQ(assistantImageFileExtension(encodedImage(QSize(2, 2), Qt::red)), "png");
    EXPECT_EQ(assistantImageFileExtension(QByteArray("\xFF\xD8\xFF\xE0", 4)), "jpg");
    // Two bytes of a JPEG's start are not enough to name it one. "png" is also the answer for
    // bytes that are not recognised, as with the "BM" below.
    EXPECT_EQ(assistantImageFileExtension(QByteArray("\xFF\xD8", 2)), "png");
    EXPECT_EQ(assistantImageFileExtension(tinyGIF()), "gif");
    EXPECT_EQ(assistantImageFileExtension(QByteArray("BM")), "png");
    EXPECT_FALSE(assistantImagePNGData(QImage()));
    // The pixels are never set: only the first bytes of the encoding decide the extension.
    EXPECT_EQ(assistantImageFileExtension(*assistantImagePNGData(QImage(3, 3, QImage::Format_RGB32))), "png");
}

TEST(AssistantDrags, EqualBytesMapToOnePrivateFileWrittenOnce)
{
    const QByteArray bytes = encodedImage(QSize(6, 6), Qt::blue);
    const std::optional<std::string> first = assistantImageDragFile(bytes);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->starts_with(dragRoot() + "/"));
    EXPECT_TRUE(first->ends_with("/Assistant Image.png"));
    const std::string folder = std::filesystem::path(*first).parent_path().filename().string();
    // The folder is named by 16 lower-case hex digits. Equal bytes must give the same name, or the
    // second drag below would land on another path.
    EXPECT_EQ(folder.size(), 16u);
    EXPECT_EQ(folder.find_first_not_of("0123456789abcdef"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(first->c_str(), &status), 0);
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // anyone else.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The second drag reuses the file as it is: not written again.
    const timespec written = status.st_mtim;
    const std::optional<std::string> second = assistantImageDragFile(bytes);
    ASSERT_EQ(second, first);
    ASSERT_EQ(::stat(second->c_str(), &status), 0);
    // Seconds and nanoseconds are both compared, as a rewrite within the same second would not
    // show in the seconds alone.
    EXPECT_EQ(status.st_mtim.tv_sec, written.tv_sec);
    EXPECT_EQ(status.st_mtim.tv_nsec, written.tv_nsec);
    EXPECT_EQ(*readFile(*first), bytes.toStdString());
    EXPECT_FALSE(assistantImageDragFile(QByteArray()));
    // A JPEG gets its own name.
    const QByteArray jpeg = encodedImage(QSize(6, 6), Qt::blue, "JPG");
    EXPECT_TRUE(assistantImageDragFile(jpeg)->ends_with("/Assistant Image.jpg"));
}

TEST(AssistantDrags, PlantedLinksAreNeverWrittenThrough)
{
    const std::string victims = makeTemporaryFolder("victims");
    const std::string victim = victims + "/victim";
    std::ofstream(victim) << "keep me";

    // A link where the file would be: replaced by the real file.
    const QByteArray bytes = encodedImage(QSize(7, 7), Qt::green);
    // The first call is what tells the test the path. The file is then swapped for a link at that
    // very place, and the next call must come back with the same path.
    const std::string file = *assistantImageDragFile(bytes);
    std::filesystem::remove(file);
    std::filesystem::create_symlink(victim, file);
    EXPECT_EQ(assistantImageDragFile(bytes), file);
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(*readFile(file), bytes.toStdString());
    // Had the write followed the link, the image's bytes would be here and the link would still
    // stand.
    EXPECT_EQ(*readFile(victim), "keep me");
    // A different size where the file would be: written afresh.
    std::ofstream(file, std::ios::trunc) << "short";
    EXPECT_EQ(*readFile(*assistantImageDragFile(bytes)), bytes.toStdString());

    // A link in place of the image's folder: refused.
    const QByteArray other = encodedImage(QSize(8, 8), Qt::green);
    const std::string folder = std::filesystem::path(*assistantImageDragFile(other)).parent_path().string();
    std::filesystem::remove_all(folder);
    // The link leads to a real folder that can be written to, so a write through it would succeed
    // and leave an image among the victims. That is why the test looks there as well as at the
    // empty result.
    std::filesystem::create_directory_symlink(victims, folder);
    EXPECT_FALSE(assistantImageDragFile(other));
    EXPECT_FALSE(std::filesystem::exists(victims + "/Assistant Image.png"));
    // Removes the link itself, not the folder it leads to, so that a later run finds the place
    // free.
    std::filesystem::remove(folder);
}

TEST(AssistantDrags, DayOldFoldersAreSwept)
{
    const std::string fresh = *assistantImageDragFile(encodedImage(QSize(9, 9), Qt::red));
    const std::string old = *assistantImageDragFile(encodedImage(QSize(10, 10), Qt::red));
    const std::string oldFolder = std::filesystem::path(old).parent_path().string();
    // 90,000 seconds are 25 hours, one hour past the limit of 86,400 given to the sweep. The time
    // is set on the image's folder, not on the file inside it.
    const utimbuf dayAgo{std::time(nullptr) - 90000, std::time(nullptr) - 90000};
    ASSERT_EQ(::utime(oldFolder.c_str(), &dayAgo), 0);
    // At least one, as the sweep may also count old folders that this test did not make.
    EXPECT_GE(sweepAssistantImageDragFiles(86400), 1u);
    EXPECT_FALSE(std::filesystem::exists(oldFolder));
    EXPECT_TRUE(std::filesystem::exists(fresh));
}

TEST(AssistantDrags, ImageStripPayloadCarriesTheFileAndTheBytes)
{
    const QByteArray bytes = encodedImage(QSize(5, 5), Qt::red, "JPG");
    const std::unique_ptr<QMimeData> data = assistantImageItemProvider(bytes);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_TRUE(data->urls()[0].toLocalFile().endsWith("Assistant Image.jpg"));
    // The MIME type follows the format of the bytes, which are passed on as they came and not
    // encoded again.
    EXPECT_EQ(data->data("image/jpeg"), bytes);
    EXPECT_FALSE(assistantImageItemProvider(QByteArray()));
}

TEST(AssistantDrags, TheSourceHoldsADragUntilItEnds)
{
    QObject view;
    const AssistantLinkDrag record = *AssistantLinkDrag::make("/a/b.c", AssistantLinkDrag::Location{1, std::nullopt, std::nullopt});
    // Offscreen, a drag ends as soon as it starts, dropped nowhere.
    EXPECT_EQ(AssistantImageDragSource::beginDrag(record.pasteboardItem(), QPixmap(), QRectF(0, 0, 10, 10), &view, QPointF(5, 5), Qt::CopyAction),
              Qt::IgnoreAction);
    EXPECT_EQ(AssistantImageDragSource::activeData(), nullptr);
    // Neither a view nor a frame is needed: the drag still runs and ends in the same way.
    EXPECT_EQ(AssistantImageDragSource::beginDrag(record.pasteboardItem(), QPixmap(), QRectF(), nullptr, QPointF(), Qt::CopyAction),
              Qt::IgnoreAction);

    // While a drag runs its payload is held; a drag begun before it ended
    // takes the hold, and the first one's end leaves nothing held.
    std::vector<const QMimeData *> held;
    std::vector<Qt::DropActions> offered;
    std::vector<const QMimeData *> afterwards;
    bool nested = false;
    // The observer is called inside beginDrag, when the payload is already held. The outer Copy
    // drag records itself and begins a Move drag from within this call; that one records itself,
    // ends and lets go, and only then does the outer drag go on to its own end.
    AssistantImageDragSource::setStartObserver([&](const QMimeData &data, const QPixmap &, const QRectF &, Qt::DropActions operation) {
        EXPECT_EQ(AssistantImageDragSource::activeData(), &data);
        held.push_back(&data);
        offered.push_back(operation);
        // Without this flag the nested drag's own observer call would begin another drag, without
        // end.
        if (!nested) {
            nested = true;
            AssistantImageDragSource::afterDrag(&view, [&] { afterwards.push_back(AssistantImageDragSource::activeData()); });
            AssistantImageDragSource::beginDrag(record.pasteboardItem(), QPixmap(), QRectF(), &view, QPointF(), Qt::MoveAction);
            EXPECT_EQ(AssistantImageDragSource::activeData(), nullptr) << "the second drag's end let go of the hold it took";
        }
    });
    // The observer is static and refers to this test's locals. The destructor removes it even when
    // an ASSERT returns early, and before the vectors declared above are destroyed.
    struct Reset {
        ~Reset() { AssistantImageDragSource::setStartObserver(nullptr); }
    } reset;
    AssistantImageDragSource::beginDrag(record.pasteboardItem(), QPixmap(), QRectF(), &view, QPointF(), Qt::CopyAction);
    ASSERT_EQ(held.size(), 2u);
    // The second drag starts while the first payload is still in use, so the two cannot share an
    // address. The pointers are only compared here, never followed.
    EXPECT_NE(held[0], held[1]);
    EXPECT_EQ(offered, (std::vector<Qt::DropActions>{Qt::CopyAction, Qt::MoveAction})) << "each drag offers only its own operation";
    EXPECT_EQ(AssistantImageDragSource::activeData(), nullptr);
    // What waits for the drags runs once they are over, on the next turn.
    EXPECT_TRUE(afterwards.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(afterwards, (std::vector<const QMimeData *>{nullptr}));
    // Without a drag it runs on the next turn; without its context, never.
    AssistantImageDragSource::afterDrag(&view, [&] { afterwards.push_back(nullptr); });
    {
        // The context is destroyed before events are processed, so the waiting call must be
        // dropped with it.
        QObject gone;
        AssistantImageDragSource::afterDrag(&gone, [&] { ADD_FAILURE() << "its context went"; });
    }
    EXPECT_EQ(afterwards.size(), 1u);
    QCoreApplication::processEvents();
    EXPECT_EQ(afterwards.size(), 2u);
}

// One location as a caller gives it, in the order line, end line, column, and the exact JSON it
// must become.
struct LinkCase {
    const char *name;
    AssistantLinkDrag::Location location;
    std::string json;
};

TEST(AssistantLinkDrag, RecordsAndTheirJSON)
{
    // Columns count from 1 in a location and from 0 in the record: 7 becomes 6, and both 1 and
    // none become 0. An end line is kept only when it lies past the line, so 12 to 20 keeps it
    // while 12 to 12 and 12 to 5 drop it.
    const std::vector<LinkCase> rows{
        {"lineOnly", {12, std::nullopt, std::nullopt}, R"({"path":"\/src\/a b.c","line":12,"column":0})"},
        {"range", {12, 20, std::nullopt}, R"({"path":"\/src\/a b.c","line":12,"endLine":20,"column":0})"},
        {"sameEnd", {12, 12, std::nullopt}, R"({"path":"\/src\/a b.c","line":12,"column":0})"},
        {"earlierEnd", {12, 5, std::nullopt}, R"({"path":"\/src\/a b.c","line":12,"column":0})"},
        {"firstColumn", {3, std::nullopt, 1}, R"({"path":"\/src\/a b.c","line":3,"column":0})"},
        {"column", {3, std::nullopt, 7}, R"({"path":"\/src\/a b.c","line":3,"column":6})"},
    };
    for (const LinkCase &row : rows) {
        const auto record = AssistantLinkDrag::make("/src/a b.c", row.location);
        ASSERT_TRUE(record) << row.name;
        EXPECT_EQ(record->json(), row.json) << row.name;
        EXPECT_EQ(AssistantLinkDrag::fromJSON(row.json), record) << row.name;
    }
    EXPECT_FALSE(AssistantLinkDrag::make("/src/a.c", std::nullopt));
    EXPECT_FALSE(AssistantLinkDrag::make("src/a.c", AssistantLinkDrag::Location{1, std::nullopt, std::nullopt}));
    EXPECT_FALSE(AssistantLinkDrag::make("/src/a.c", AssistantLinkDrag::Location{-1, std::nullopt, std::nullopt}));
    // Readers take any order, a null end line, and keys they do not know.
    EXPECT_EQ(AssistantLinkDrag::fromJSON(R"({"column":2,"extra":true,"endLine":null,"line":4,"path":"/x/y"})"),
              (AssistantLinkDrag{"/x/y", 4, std::nullopt, 2}));
    // The column is required, unlike the end line. The rows below refuse a relative path, negative
    // line numbers, and text that is not a JSON object.
    EXPECT_FALSE(AssistantLinkDrag::fromJSON(R"({"path":"/x/y","line":4})"));
    EXPECT_FALSE(AssistantLinkDrag::fromJSON(R"({"path":"x/y","line":4,"column":0})"));
    EXPECT_FALSE(AssistantLinkDrag::fromJSON(R"({"path":"/x/y","line":-4,"column":0})"));
    EXPECT_FALSE(AssistantLinkDrag::fromJSON(R"({"path":"/x/y","line":4,"column":0,"endLine":-2})"));
    EXPECT_FALSE(AssistantLinkDrag::fromJSON("not json"));
    EXPECT_FALSE(AssistantLinkDrag::fromJSON("[1,2]"));
}

TEST(AssistantLinkDrag, ADropCarriesTheRecordOnlyWhenThisProcessBeganTheDrag)
{
    const AssistantLinkDrag record = *AssistantLinkDrag::make("/work/src/main.cpp", AssistantLinkDrag::Location{40, 44, 3});
    std::unique_ptr<QMimeData> data = record.pasteboardItem();
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0], QUrl::fromLocalFile("/work/src/main.cpp"));
    EXPECT_EQ(AssistantLinkDrag::fromDraggingInfo(data.get()), record);
    // The same bytes from elsewhere: only the file is dropped.
    QMimeData foreign;
    // The foreign payload has the same URLs and record bytes as ours, so its contents cannot be
    // what tells the two apart.
    foreign.setUrls(data->urls());
    foreign.setData("org.tamb.assistant-link", data->data("org.tamb.assistant-link"));
    EXPECT_FALSE(AssistantLinkDrag::fromDraggingInfo(&foreign));
    EXPECT_FALSE(AssistantLinkDrag::fromDraggingInfo(nullptr));
    // A payload of ours without the record.
    data->removeFormat("org.tamb.assistant-link");
    EXPECT_FALSE(AssistantLinkDrag::fromDraggingInfo(data.get()));
}

} // namespace
