#include "editor/host/PaneTextWriter.h"

#include "editor/model/EditorPane.h"
#include "foundation/Utf8.h"
#include "foundation/testing/RandomSeed.h"

#include "WordloomTextView/storage/MultiStorageDelegate.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace tamb;

namespace {

struct WriterWorld {
    wordloom::TextStorage storage;
    wordloom::MultiStorageDelegate delegates;
    EditorPane pane;
    PaneTextWriter writer;
    int changes = 0;
    Connection subscription;

    explicit WriterWorld(std::u16string_view text) : storage(text)
    {
        storage.setDelegate(&delegates);
        writer.attach(&delegates);
        subscription = pane.documentChanged.connect([this] { ++changes; });
    }

    void replace(int64_t location, int64_t length, std::u16string_view text)
    {
        storage.replaceCharacters(wordloom::TextRange(wordloom::TextOffset(location), wordloom::TextOffset(length)), text);
    }
};

} // namespace

// Random edits (some several to a transaction, some splitting or joining
// surrogate pairs) written edit by edit give the text a whole write gives.
TEST(PaneTextWriter, EditsWrittenInPlaceMatchTheWholeText)
{
    const auto seed = static_cast<unsigned>(tamb::testing::randomSeed("PaneTextWriter", 20261217));
    std::mt19937 random(seed);
    const std::u16string pieces[] = {u"a", u"xyz", u"\n", u"\u00E9", u"\u4E2D", u"\U0001F600", std::u16string(1, char16_t(0xD83D)),
                                     std::u16string(1, char16_t(0xDE00)), u"line\n"};
    std::u16string start;
    for (int i = 0; i < 2000; ++i) start += pieces[random() % std::size(pieces)];
    WriterWorld world(start);
    world.writer.write(world.pane, world.storage);
    EXPECT_TRUE(world.writer.lastWriteWasWhole());
    int inPlace = 0;
    for (int round = 0; round < 400; ++round) {
        const int edits = 1 + int(random() % 3);
        const bool grouped = random() % 2;
        if (grouped) world.storage.beginEditing();
        for (int e = 0; e < edits; ++e) {
            const int64_t length = int64_t(world.storage.length());
            // Mostly near the last edit, as typing is; sometimes anywhere.
            const int64_t location = int64_t(random() % uint64_t(length + 1));
            const int64_t removed = std::min<int64_t>(length - location, int64_t(random() % 4));
            std::u16string inserted;
            for (int k = int(random() % 3); k > 0; --k) inserted += pieces[random() % std::size(pieces)];
            world.replace(location, removed, inserted);
        }
        if (grouped) world.storage.endEditing();
        const uint64_t before = world.pane.textVersion();
        world.writer.write(world.pane, world.storage);
        ASSERT_EQ(world.pane.text(), utf8Text(world.storage)) << "round " << round << " seed " << seed;
        EXPECT_NE(world.pane.textVersion(), before);
        inPlace += !world.writer.lastWriteWasWhole();
    }
    EXPECT_EQ(inPlace, 400);
}

// A turn without edits still stamps a version but tells no one of a
// change; another writer of the pane's text makes the next write whole.
TEST(PaneTextWriter, VersionsAndOtherWriters)
{
    WriterWorld world(u"one\ntwo\n");
    world.writer.write(world.pane, world.storage);
    const int changes = world.changes;
    const uint64_t version = world.pane.textVersion();
    world.writer.write(world.pane, world.storage);
    EXPECT_NE(world.pane.textVersion(), version);
    EXPECT_EQ(world.changes, changes);
    EXPECT_FALSE(world.writer.lastWriteWasWhole());

    // An edit that puts back what it took changes nothing either.
    world.replace(1, 1, u"n");
    world.writer.write(world.pane, world.storage);
    EXPECT_EQ(world.changes, changes);

    world.pane.setText("something else");
    world.replace(0, 0, u"X");
    world.writer.write(world.pane, world.storage);
    EXPECT_TRUE(world.writer.lastWriteWasWhole());
    EXPECT_EQ(world.pane.text(), "Xone\ntwo\n");

    // Edits of a storage the writer no longer listens to.
    world.writer.attach(nullptr);
    world.replace(0, 1, u"");
    world.writer.write(world.pane, world.storage);
    EXPECT_TRUE(world.writer.lastWriteWasWhole());
    EXPECT_EQ(world.pane.text(), "one\ntwo\n");
}

namespace tamb {
namespace {

// A file that starts with a byte order mark keeps it: the editor reads the
// pane's text with the one decoder (the mark is U+FEFF), an edit written
// back leaves the mark's bytes in place, and undoing the edit gives the
// saved bytes again, so the document is clean.
TEST(PaneTextWriter, AByteOrderMarkSurvivesEditsAndUndo)
{
    const std::string file = "\xEF\xBB\xBFone\ntwo\n";
    WriterWorld world(utf16FromUtf8(file));
    ASSERT_EQ(world.storage.string(), u"\uFEFFone\ntwo\n");
    world.pane.setText(file);
    world.pane.setSavedText(file);
    world.writer.write(world.pane, world.storage);
    world.replace(1, 0, u"X");
    world.writer.write(world.pane, world.storage);
    EXPECT_EQ(world.pane.text(), "\xEF\xBB\xBFXone\ntwo\n");
    world.replace(0, 1, u"");
    world.writer.write(world.pane, world.storage);
    EXPECT_EQ(world.pane.text(), "Xone\ntwo\n") << "deleting the mark is an edit like any other";
    world.replace(0, 0, u"\uFEFF");
    world.replace(1, 1, u"");
    world.writer.write(world.pane, world.storage);
    EXPECT_EQ(world.pane.text(), file);
    EXPECT_FALSE(world.pane.isDirty());
}

} // namespace
} // namespace tamb

// A storage just filled from the pane's text is taken as written: the
// writer vouches for its version until the characters change, and the
// first key after the load writes only its edit.
TEST(PaneTextWriter, ALoadedStorageIsVouchedForByTheTextVersion)
{
    WriterWorld world(u"alpha\nbeta\n");
    world.pane.setText("alpha\nbeta\n");
    EXPECT_FALSE(world.writer.versionOf(world.storage)) << "nothing written or adopted yet";
    world.writer.adopt(world.pane, world.storage);
    EXPECT_EQ(world.writer.versionOf(world.storage), world.pane.textVersion());

    // Colours alone leave the text as it was.
    world.storage.setForegroundColor(wordloom::TextRange(0, 5), wordloom::Rgba(0xff102030u));
    EXPECT_EQ(world.writer.versionOf(world.storage), world.pane.textVersion());

    world.replace(6, 0, u"new ");
    EXPECT_FALSE(world.writer.versionOf(world.storage)) << "an edit not yet written";
    world.writer.write(world.pane, world.storage);
    EXPECT_FALSE(world.writer.lastWriteWasWhole());
    EXPECT_EQ(world.pane.text(), "alpha\nnew beta\n");
    EXPECT_EQ(world.writer.versionOf(world.storage), world.pane.textVersion());

    wordloom::TextStorage other(u"alpha\nnew beta\n");
    EXPECT_FALSE(world.writer.versionOf(other)) << "another storage";
    // The storage still holds the version it was vouched for, whatever the
    // pane holds now: equal stamps are the same text.
    const uint64_t written = world.pane.textVersion();
    world.pane.setText("changed elsewhere");
    EXPECT_EQ(world.writer.versionOf(world.storage), written);
    world.writer.reset();
    EXPECT_FALSE(world.writer.versionOf(world.storage));
}

// The saved text shares the live text's bytes while they are equal (an
// open, a load, a save), so an opened file is held once; the first edit
// parts them and the saved text keeps what was on disk.
TEST(EditorPaneText, TheSavedTextSharesTheLiveBytesUntilAnEdit)
{
    EditorPane pane;
    pane.setOpenedURL("/tmp/file.txt");
    pane.setText(std::string(100000, 'x') + "\n");
    pane.setSavedTextFromText();
    EXPECT_EQ(pane.savedText().data(), pane.text().data()) << "one copy of the bytes";
    EXPECT_FALSE(pane.isDirty());

    pane.replaceText(0, 1, "y");
    EXPECT_NE(pane.savedText().data(), pane.text().data());
    EXPECT_EQ(pane.savedText(), std::string(100000, 'x') + "\n") << "the saved text keeps the file's bytes";
    EXPECT_EQ(pane.text(), "y" + std::string(99999, 'x') + "\n");
    EXPECT_TRUE(pane.isDirty());

    // A save makes the texts equal again: shared once more.
    pane.setSavedText(pane.text());
    EXPECT_EQ(pane.savedText().data(), pane.text().data());
    EXPECT_FALSE(pane.isDirty());
    pane.replaceText(0, 1, "x");
    EXPECT_TRUE(pane.isDirty()) << "the same length, different bytes";

    // A document loaded from a tab whose texts are equal is held once too,
    // and a tab that takes the state back gets both texts.
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->url = "/tmp/other.txt";
    tab->text = "tab text\n";
    tab->savedText = "tab text\n";
    pane.setTabs({tab});
    pane.setActiveTabID(tab->id);
    pane.loadDocument(*tab);
    EXPECT_EQ(pane.savedText().data(), pane.text().data());
    pane.replaceText(0, 3, "TAB");
    pane.saveActiveTabState();
    EXPECT_EQ(tab->text, "TAB text\n");
    EXPECT_EQ(tab->savedText, "tab text\n");
    EXPECT_EQ(tab->textVersion, pane.textVersion());
}
