// The pictures of live chats: the image store's cap never deletes one a
// live chat still needs, the cap is kept off the caller's thread, a draft
// save names attached photos by their keys, and a restore leaves reading
// and decoding them to the image queue (bench/chat times both).

#include "ChatTestSupport.h"

#include "assistant/chat/AssistantImageStore.h"
#include "assistant/chat/ComposerImages.h"
#include "foundation/testing/RandomSeed.h"
#include "foundation/testing/TestEnvironment.h"
#include "foundation/Uuid.h"

#include <QBuffer>
#include <QImage>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tamb::chat_testing {
namespace {

using namespace std::chrono_literals;

std::string png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes.toStdString();
}

// A photo-sized picture of noise: it does not compress, so its PNG is
// about 10 MB.
std::string noisePhoto(std::mt19937_64 &random)
{
    QImage image(1568, 1568, QImage::Format_RGBA8888);
    for (int row = 0; row < image.height(); ++row) {
        auto *line = reinterpret_cast<uint64_t *>(image.scanLine(row));
        for (qsizetype word = 0; word < image.bytesPerLine() / 8; ++word) line[word] = random();
    }
    return png(image);
}

void setAge(const std::string &file, time_t when)
{
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A file of `bytes` under a made-up key that holds no data on disk.
std::string fillerImage(const AssistantImageStore &store, off_t bytes, time_t when)
{
    std::string hex = Uuid::random().toString() + Uuid::random().toString();
    std::erase(hex, '-');
    for (char &c : hex) c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string file = *store.fileForKey(hex.substr(0, 64) + ".png");
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(descriptor, 0);
    EXPECT_EQ(::ftruncate(descriptor, bytes), 0);
    ::close(descriptor);
    setAge(file, when);
    return file;
}

bool exists(const std::string &file) { return ::access(file.c_str(), F_OK) == 0; }

class ChatImagesTest : public ChatFixture {
protected:
    void settle() { ASSERT_TRUE(attachmentsSettled()); }
};

TEST_F(ChatImagesTest, TheCapNeverDeletesAPictureALiveChatHolds)
{
    // One picture goes with a message queued behind a running turn.
    sendAndOpen("busy");
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::blue);
    chat->attachImage(png(small));
    settle();
    chat->send("and this");
    ASSERT_EQ(chat->queued().size(), 1u);
    ASSERT_EQ(chat->queued()[0].images.size(), 1u);
    const std::string queuedImage = *images->fileForKey(chat->saving().attachmentKeys.at(chat->queued()[0].images[0].id));

    // Another waits in the composer.
    small.fill(Qt::red);
    chat->attachImage(png(small));
    settle();
    ASSERT_EQ(chat->attachments().size(), 1u);
    const std::string composerImage = *images->fileForKey(chat->saving().attachmentKeys.at(chat->attachments()[0].id));

    // Neither is named in a saved chat, and both are older than the rest.
    setAge(composerImage, 1000);
    setAge(queuedImage, 1001);
    std::vector<std::string> fillers;
    for (int index = 0; index < 5; ++index) fillers.push_back(fillerImage(*images, 14 << 20, 2000 + index));
    ASSERT_TRUE(images->store("the write that goes over the cap"));
    images->waitUntilIdle();
    EXPECT_TRUE(exists(composerImage));
    EXPECT_TRUE(exists(queuedImage));
    EXPECT_FALSE(exists(fillers[0])) << "the oldest picture nobody holds went";
}

TEST(AssistantImageStoreTest, TheCapIsKeptOffTheCallersThread)
{
    const std::string root = testing::makeTemporaryFolder("images");
    AssistantImageStore store(root + "/AssistantImages");
    std::thread::id asked;
    store.referencedKeys = [&] {
        asked = std::this_thread::get_id();
        return std::set<std::string>();
    };
    for (int index = 0; index < 5; ++index) fillerImage(store, 14 << 20, 2000 + index);
    ASSERT_TRUE(store.store("over the cap"));
    store.waitUntilIdle();
    EXPECT_NE(asked, std::thread::id()) << "the prune ran";
    EXPECT_NE(asked, std::this_thread::get_id());
}

TEST_F(ChatImagesTest, ADraftSaveStoresNoPhotoAgainAndARestoreLeavesTheBytesToTheImageQueue)
{
    std::mt19937_64 random(testing::randomSeed("ChatImagesTest.FivePhotos", 43));
    for (int index = 0; index < 5; ++index) chat->attachImage(noisePhoto(random));
    settle();
    ASSERT_EQ(chat->attachments().size(), 5u);
    for (const AssistantAttachment &image : chat->attachments()) ASSERT_GT(image.data.size(), 9u << 20);

    // Each keystroke's save names the photos by the keys they were stored
    // under when attached.
    const std::map<std::string, std::string> keys = chat->saving().attachmentKeys;
    ASSERT_EQ(keys.size(), 5u);
    chat->setDraft("typed");
    const std::optional<PersistedAssistantSession> record = chat->persistIfChanged();
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->attachments);
    ASSERT_EQ(record->attachments->size(), 5u);
    for (size_t index = 0; index < 5; ++index)
        EXPECT_EQ((*record->attachments)[index].key, keys.at(chat->attachments()[index].id));

    // The restore returns while the image queue is busy: it neither reads
    // nor decodes a photo itself.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    composer_images::imageQueue().async([gate] { gate.wait(); });
    auto copy = AssistantState::make(hub);
    copy->restore(*record);
    ASSERT_EQ(copy->attachments().size(), 5u);
    for (const AssistantAttachment &image : copy->attachments()) EXPECT_TRUE(image.data.empty());
    release.set_value();
    composer_images::imageQueue().waitUntilIdleBlocking();
    drain();
    ASSERT_EQ(copy->attachments().size(), 5u) << "each decodes, off the main thread";
    for (size_t index = 0; index < 5; ++index) EXPECT_EQ(copy->attachments()[index].data, chat->attachments()[index].data);
}

} // namespace
} // namespace tamb::chat_testing
