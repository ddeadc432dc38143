// The composer's content: insertions with their undo steps, attached
// pictures prepared from real images, the placeholder and the focus hook;
// and the image store the pictures go to.

#include "ChatTestSupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assistant/chat/ComposerImages.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "foundation/AtomicFile.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::chat_testing {
namespace {

// Makes a one-colour picture in memory. The tests tell pictures apart by their size, so the size
// is all that varies.
std::string encoded(int width, int height, const char *format = "png")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// Decodes strictly as PNG: bytes in another format leave the image null with size 0 x 0, so a size
// comparison also proves the format.
QSize pngSize(const std::string &bytes)
{
    QImage image;
    image.loadFromData(QByteArray::fromStdString(bytes), "png");
    return image.size();
}

// A PNG whose header declares width x height; no pixel data follows.
std::string pngDeclaring(uint32_t width, uint32_t height)
{
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    // PNG stores its numbers with the highest byte first: 30000 is 0x7530 and becomes 00 00 75 30.
    const auto big = [](uint32_t value) {
        return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    };
    std::string header = "IHDR" + big(width) + big(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // The chunk length 13 covers 4 bytes of width, 4 of height and the 5 after them, but not the
    // name IHDR. The whole file comes to 33 bytes.
    bytes += big(13) + header + big(0); // the checksum is not checked before the size is read
    return bytes;
}

class ComposerTest : public ChatFixture {
protected:
    // Attached pictures are prepared in the background, so a test settles before it reads the
    // attachments. A failed assertion in here leaves only this helper, not the test that called
    // it.
    void settle() { ASSERT_TRUE(attachmentsSettled()); }
};

TEST_F(ComposerTest, QuotesAndPathsChooseTheirSeparators)
{
    struct Row {
        std::string draft;
        std::string expected;
    };
    // The separator only fills up what is lacking for one blank line: "text" gets two newlines,
    // "text\n" one, "text\n\n" none, and an empty draft gets no separator.
    const std::vector<Row> quotes = {
        {"", "q"}, {"text", "text\n\nq"}, {"text\n", "text\n\nq"}, {"text\n\n", "text\n\nq"},
    };
    for (const Row &row : quotes) {
        chat->setDraft(row.draft);
        chat->insertQuote("q");
        EXPECT_EQ(chat->draft(), row.expected) << row.draft;
        EXPECT_EQ(chat->composerUndo.undoActionName(), "Insert Quote");
        ASSERT_TRUE(chat->composerUndo.undo(*chat));
        EXPECT_EQ(chat->draft(), row.draft);
        EXPECT_FALSE(chat->composerUndo.canRedo()); // an insertion's undo has no redo
    }
    chat->setDraft("kept");
    chat->insertQuote("");
    EXPECT_EQ(chat->draft(), "kept");

    // A path with a space is wrapped in backticks, one without gets an @. A space goes in front
    // unless the draft is empty or already ends in a space or newline.
    const std::vector<Row> paths = {{"see", "see `/a b/c` @/d"}, {"", "`/a b/c` @/d"}, {"see ", "see `/a b/c` @/d"},
                                    {"see\n", "see\n`/a b/c` @/d"}};
    for (const Row &row : paths) {
        chat->setDraft(row.draft);
        chat->insertPaths({"/a b/c", "/d"});
        EXPECT_EQ(chat->draft(), row.expected);
        EXPECT_EQ(chat->composerUndo.undoActionName(), "Insert Paths");
    }
    chat->setDraft("");
    chat->insertPaths({"/one"});
    EXPECT_EQ(chat->draft(), "@/one");
    EXPECT_EQ(chat->composerUndo.undoActionName(), "Insert Path");
    // An empty list changes nothing, just as the empty quote does above.
    chat->insertPaths({});
    EXPECT_EQ(chat->draft(), "@/one");
}

TEST_F(ComposerTest, PicturesAreScaledToTheLargestSideAndStored)
{
    struct Row {
        int width, height;
        QSize expected;
    };
    // The longer side is brought down to 1568 and the other follows in proportion, rounded down:
    // 1000 * 1568 / 3000 = 522.67 gives 522. Pictures at or below the limit keep their size.
    const std::vector<Row> rows = {{3000, 1000, {1568, 522}}, {1000, 800, {1000, 800}}, {1000, 3000, {522, 1568}}, {1568, 1568, {1568, 1568}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        // The input is a JPEG on purpose: the outcome is a PNG whatever came in.
        const auto attachment = composer_images::attachmentFromImage(encoded(row.width, row.height, "jpg"), 1568);
        ASSERT_TRUE(attachment);
        EXPECT_EQ(attachment->mediaType, "image/png");
        EXPECT_EQ(pngSize(attachment->data), row.expected);
    }
    EXPECT_FALSE(composer_images::attachmentFromImage("not a picture", 1568));
    EXPECT_FALSE(composer_images::attachmentFromImage("", 1568));

    chat->attachImage(encoded(3000, 1000));
    settle();
    ASSERT_EQ(chat->attachments().size(), 1u);
    const AssistantAttachment attached = chat->attachments()[0];
    EXPECT_EQ(pngSize(attached.data), QSize(1568, 522));
    // Stored before it shows: its key comes with it.
    ASSERT_TRUE(chat->saving().attachmentKeys.count(attached.id));
    const std::string key = chat->saving().attachmentKeys.at(attached.id);
    // The key is derived from the scaled PNG bytes that were stored, not from the picture handed
    // in.
    EXPECT_EQ(key, AssistantImageStore::keyFor(attached.data));
    EXPECT_EQ(images->read(key), attached.data);
}

TEST_F(ComposerTest, UndoAndRedoOfAnAttachmentKeepItsPlace)
{
    for (int i = 0; i < 3; ++i) chat->addAttachment(AssistantAttachment{"id" + std::to_string(i), "x", "image/png", "x"}, i, "Attach Image");
    // Drops the three attach steps, so the removal is the only step that undo can reach.
    chat->composerUndo.removeAllActions();
    chat->removeAttachmentWithID("id1");
    EXPECT_EQ(chat->composerUndo.undoActionName(), "Remove Image");
    ASSERT_TRUE(chat->composerUndo.undo(*chat));
    ASSERT_EQ(chat->attachments().size(), 3u);
    // The picture comes back at index 1 rather than at the end: the undo step remembers its place.
    EXPECT_EQ(chat->attachments()[1].id, "id1");
    ASSERT_TRUE(chat->composerUndo.redo(*chat));
    EXPECT_EQ(chat->attachments().size(), 2u);
    ASSERT_TRUE(chat->composerUndo.undo(*chat));
    EXPECT_EQ(chat->attachments()[1].id, "id1");

    chat->composerUndo.removeAllActions();
    chat->attachImage(encoded(40, 30));
    settle();
    ASSERT_EQ(chat->attachments().size(), 4u);
    EXPECT_EQ(chat->composerUndo.undoActionName(), "Attach Image");
    ASSERT_TRUE(chat->composerUndo.undo(*chat));
    EXPECT_EQ(chat->attachments().size(), 3u);
    ASSERT_TRUE(chat->composerUndo.redo(*chat));
    ASSERT_EQ(chat->attachments().size(), 4u);
    // Redo brings back the prepared picture itself, at the end where it was attached.
    EXPECT_EQ(pngSize(chat->attachments()[3].data), QSize(40, 30));

    EXPECT_TRUE(chat->removeLastAttachment());
    // An unknown ID and an index past the end are ignored: of the four attachments only the one
    // removed just above is gone.
    chat->removeAttachmentWithID("unknown");
    chat->removeAttachment(7, "Remove Image");
    EXPECT_EQ(chat->attachments().size(), 3u);
    chat->setAttachments({});
    EXPECT_FALSE(chat->removeLastAttachment());
    // A load of the composer forgets every step.
    chat->loadComposer("text", {});
    EXPECT_FALSE(chat->composerUndo.canUndo());
}

TEST_F(ComposerTest, PicturesKeepTheirOrderAndStopAtEight)
{
    // The widths 10, 20, 30 and so on serve as labels: they show below that the order of attaching
    // is kept, even though preparing runs in the background, and that the pictures beyond the
    // limit are the ones left out.
    for (int i = 1; i <= 10; ++i) chat->attachImage(encoded(10 * i, 10));
    settle();
    ASSERT_EQ(chat->attachments().size(), size_t(AssistantState::maxAttachments));
    for (int i = 0; i < AssistantState::maxAttachments; ++i) EXPECT_EQ(pngSize(chat->attachments()[size_t(i)].data).width(), 10 * (i + 1));
    chat->attachImage(encoded(10, 10));
    // At the limit a picture is turned away before any preparation starts, so nothing is pending.
    EXPECT_EQ(chat->pendingAttachments(), 0);
}

TEST_F(ComposerTest, APictureDeclaringHugeSizeIsRefusedInBoundedMemory)
{
    // 30,000 x 30,000 RGBA would need 3.6 GB. With the address space capped
    // 1 GiB above what the process uses now, a decoder that believed the
    // header would fail to allocate (or crash) rather than refuse.
    const std::string bomb = pngDeclaring(30000, 30000);
    ASSERT_LT(bomb.size(), 100u);
    QImageReader::setAllocationLimit(0); // only our own check stands between the header and the allocation
    rlimit old{};
    ::getrlimit(RLIMIT_AS, &old);
    // Only the soft limit is lowered. The hard limit stays as it was, which is what allows the
    // process to raise the soft one again afterwards.
    rlimit capped = old;
    long pages = 0;
    // The first number in statm is the size of the process's address space in pages, the same
    // measure that RLIMIT_AS limits.
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    // With no page count the cap would be a flat 1 GiB, possibly less than the process already
    // uses, and unrelated allocations would fail.
    ASSERT_GT(pages, 0);
    // The minimum keeps a limit that is already tighter. An unlimited value is the largest rlim_t,
    // so then the computed cap is taken.
    capped.rlim_cur = std::min<rlim_t>(old.rlim_cur, rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30));
    ::setrlimit(RLIMIT_AS, &capped);
    // Just this call runs under the cap. The old limit is put back before anything is checked, so
    // a failed expectation cannot leave the process short of memory.
    const auto made = composer_images::attachmentFromImage(bomb, 1568);
    ::setrlimit(RLIMIT_AS, &old);
    // The limit is in megabytes and holds for the whole process, so it has to be set again for the
    // decoding that follows.
    QImageReader::setAllocationLimit(256);
    EXPECT_FALSE(made);
    chat->attachImage(bomb);
    settle();
    EXPECT_TRUE(chat->attachments().empty());
    // Just inside the cap a real picture still works.
    EXPECT_TRUE(composer_images::attachmentFromImage(encoded(4000, 3000, "jpg"), 1568));
}

TEST_F(ComposerTest, PlaceholderAndFocus)
{
    EXPECT_EQ(chat->composerPlaceholder(), "Where do you want to go today?");
    // The placeholder goes through its states in turn: an unused chat, a running turn, an idle
    // chat that has messages and so shows none, and an offered suggestion.
    sendAndOpen("hello");
    EXPECT_EQ(chat->composerPlaceholder(), "Queue a message\xE2\x80\xA6");
    finish();
    EXPECT_EQ(chat->composerPlaceholder(), std::nullopt);
    chat->offerSuggestion("resume please", "turn interrupted");
    EXPECT_EQ(chat->composerPlaceholder(), "resume please");

    chat->focusComposer();
    EXPECT_TRUE(chat->composerFocus().pending);
    std::vector<bool> asked;
    chat->composerFocus().owner = "composer-1";
    chat->composerFocus().handler = [&](bool take) { asked.push_back(take); };
    chat->composerFocus().tabSwitchTiming = AssistantState::FocusTiming{};
    chat->focusComposer();
    chat->composerFocus().hasFocus = true;
    chat->focusComposer();
    // The first request found no handler and only became pending. The handler then hears true
    // while the composer lacks the keyboard and false once it has it.
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    EXPECT_TRUE(chat->composerFocus().tabSwitchTiming->focusedAt);
    chat->releaseComposerFocus("composer-2");
    EXPECT_TRUE(chat->composerFocus().handler);
    chat->releaseComposerFocus("composer-1");
    EXPECT_FALSE(chat->composerFocus().handler);
    EXPECT_FALSE(chat->composerFocus().owner);

    // The same chat in two panes: the composer mounted last goes, and the
    // one still on screen takes the next request; one that went before
    // it is not brought back.
    std::vector<std::string> heard;
    chat->composerFocus().mount("left", [&](bool) { heard.push_back("left"); });
    chat->composerFocus().mount("gone", [&](bool) { heard.push_back("gone"); });
    chat->composerFocus().mount("right", [&](bool) { heard.push_back("right"); });
    chat->releaseComposerFocus("gone");
    chat->releaseComposerFocus("right");
    chat->focusComposer();
    EXPECT_EQ(heard, (std::vector<std::string>{"left"}));
    chat->releaseComposerFocus("left");
    EXPECT_FALSE(chat->composerFocus().handler);

    chat->presentation().composerSelection() = ChatRange{3, 4};
    chat->carryComposerSelection();
    EXPECT_EQ(chat->carriedSelection(), (ChatRange{3, 4}));
    // The carried selection expires by the clock: it is still there after 0.9 s and gone after 1.1
    // s in total.
    advance(0.9);
    EXPECT_TRUE(chat->carriedSelection());
    advance(0.2);
    EXPECT_FALSE(chat->carriedSelection());
}

TEST(AssistantImageStoreCapTest, SameBytesTwiceAndTheCap)
{
    const std::string root = testing::makeTemporaryFolder("image-cap");
    AssistantImageStore store(root + "/AssistantImages");
    store.referencedKeys = [] { return std::set<std::string>(); };
    const std::string bytes = "picture";
    const auto key = store.store(bytes);
    ASSERT_TRUE(key);
    const std::string file = *store.fileForKey(*key);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const ino_t firstInode = info.st_ino;
    // Dates the file far back, so the second store shows what it does: the inode stays the same,
    // so nothing was rewritten, while the modification time moves to now. Pruning goes by age, so
    // a picture used again counts as new.
    timespec old[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), old, 0);
    EXPECT_EQ(store.store(bytes), key);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, firstInode) << "written again";
    EXPECT_GT(info.st_mtim.tv_sec, 1000);

    // A file of the right name and another size is written afresh; a link
    // planted under the name is replaced, never followed.
    ASSERT_TRUE(writeFileAtomically(file, "other size"));
    // "other size" has 10 bytes and "picture" 7, so the existing file cannot be taken for the
    // stored picture.
    EXPECT_EQ(store.store(bytes), key);
    EXPECT_EQ(store.read(*key), bytes);
    const std::string target = root + "/target";
    ASSERT_TRUE(writeFileAtomically(target, "secret"));
    // The key matches the target's content, so following the link would yield the right bytes. The
    // read has to fail because of the link itself.
    const std::string linkKey = AssistantImageStore::keyFor("secret");
    ASSERT_EQ(::symlink(target.c_str(), store.fileForKey(linkKey)->c_str()), 0);
    EXPECT_FALSE(store.read(linkKey));
    EXPECT_EQ(store.store("secret"), linkKey);
    EXPECT_EQ(readFile(target).value(), "secret");
    struct stat linkInfo {};
    // lstat looks at the name itself; stat would follow a link and report a regular file either
    // way.
    ASSERT_EQ(::lstat(store.fileForKey(linkKey)->c_str(), &linkInfo), 0);
    EXPECT_TRUE(S_ISREG(linkInfo.st_mode));

    // Only lower-case keys name files.
    std::string upper = *key;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // Upper-casing also turned the suffix into .PNG. Putting .png back after the 64 digits leaves
    // the digits as the only difference.
    upper.replace(64, 4, ".png");
    EXPECT_FALSE(store.fileForKey(upper));
    // Three characters replace three, so the length is still right and a check of the length alone
    // would let the path through.
    EXPECT_FALSE(store.fileForKey("../" + key->substr(3)));
}

TEST(AssistantImageStoreCapTest, PrunesOldestFirstDownToTheCapKeepingNamedImages)
{
    struct Row {
        const char *name;
        std::vector<long long> sizes; // oldest first; the last is stored now
        std::set<int> named;
        std::set<int> kept;
    };
    const long long mib = 1024 * 1024;
    // The cap is 64 MiB. In the first row 70 MiB loses 3 and is still over at 67, so a second
    // image goes. In the second row image 0 is named, so images 1 and 2 go instead. The third adds
    // up to exactly 64.
    const std::vector<Row> rows = {
        {"70 MiB: the two oldest go", {3 * mib, 3 * mib, 3 * mib, 61 * mib}, {}, {2, 3}},
        {"a named old image stays", {3 * mib, 3 * mib, 3 * mib, 61 * mib}, {0}, {0, 3}},
        {"exactly the cap: nothing goes", {3 * mib, 3 * mib, 58 * mib}, {}, {0, 1, 2}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string root = testing::makeTemporaryFolder("image-prune");
        AssistantImageStore store(root + "/AssistantImages");
        std::vector<std::string> keys;
        std::set<std::string> named;
        // All but the newest image are written directly, bypassing the store, so no pruning starts
        // before the whole row is in place.
        for (size_t i = 0; i + 1 < row.sizes.size(); ++i) {
            std::string bytes(size_t(row.sizes[i]), 'a');
            // The first byte sets the images apart. With equal bytes they would share one key, and
            // so one file.
            bytes[0] = char('0' + i);
            const std::string key = AssistantImageStore::keyFor(bytes);
            ASSERT_TRUE(writeFileAtomically(*store.fileForKey(key), bytes));
            // Ages one second apart, 1000, 1001 and 1002, fix the order in which images may go.
            timespec when[2] = {{time_t(1000 + i), 0}, {time_t(1000 + i), 0}};
            ::utimensat(AT_FDCWD, store.fileForKey(key)->c_str(), when, 0);
            keys.push_back(key);
            if (row.named.count(int(i))) named.insert(key);
        }
        store.referencedKeys = [named] { return named; };
        std::string newest(size_t(row.sizes.back()), 'n');
        keys.push_back(*store.store(newest));
        // Pruning continues after store() has returned, so the folder is looked at only once the
        // store is idle.
        store.waitUntilIdle();
        long long total = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
            struct stat info {};
            const bool present = ::stat(store.fileForKey(keys[i])->c_str(), &info) == 0;
            EXPECT_EQ(present, row.kept.count(int(i)) == 1) << "image " << i;
            if (present) total += info.st_size;
        }
        // Named images may stay even above the cap, so the bound allows for the one named image of
        // 3 MiB.
        EXPECT_LE(total, AssistantImageStore::maxBytes + (row.named.empty() ? 0 : 3 * mib));
    }
}

} // namespace
} // namespace tamb::chat_testing
