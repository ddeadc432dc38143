#include "editor/host/PaneTextWriter.h"

#include "editor/commands/Indentation.h"
#include "editor/host/NativeEditorViewDetail.h"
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

// A storage reading `bytes` in place, decoded where they are not ASCII.
std::shared_ptr<wordloom::TextStorage> sharingStorage(std::shared_ptr<const std::string> bytes)
{
    return wordloom::TextStorage::sharingUtf8(std::move(bytes),
                                              [](std::string_view bytes, char16_t *units) { return decodeUtf8ToUtf16(bytes, units); });
}

// An editor's storage over a pane's text, adopted by the writer that keeps
// the pane's text from it; the pane catches up from it.
struct AdoptedEditor {
    explicit AdoptedEditor(EditorPane &pane) : storage(sharingStorage(pane.sharedText()))
    {
        storage->setDelegate(&delegates);
        writer.attach(&delegates);
        writer.adopt(pane, *storage);
        pane.catchUpEditorText = [this, &pane] { writer.catchUp(pane, *storage); };
    }
    std::shared_ptr<wordloom::TextStorage> storage;
    wordloom::MultiStorageDelegate delegates;
    PaneTextWriter writer;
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

// Keys noted rather than written leave the pane's bytes behind, yet every
// reader (the text, its shared bytes, the dirty check, a save of the saved
// text, another writer) sees the editor's text, and the pane hears of each
// edit that changed something. A key near the top of a large text does
// not move the bytes after it.
TEST(PaneTextWriter, HeldEditsReachEveryReaderOfThePane)
{
    const auto seed = static_cast<unsigned>(tamb::testing::randomSeed("PaneTextWriterHeld", 20261219));
    std::mt19937 random(seed);
    std::u16string start;
    for (int i = 0; i < 3000; ++i) start += i % 7 ? u"ab\u00E9" : u"\n\U0001F600";
    WriterWorld world(start);
    world.pane.setOpenedURL("/tmp/held.txt");
    world.writer.write(world.pane, world.storage);
    world.pane.setSavedTextFromText();
    world.pane.catchUpEditorText = [&] { world.writer.catchUp(world.pane, world.storage); };
    int held = 0;
    for (int round = 0; round < 300; ++round) {
        const int64_t length = int64_t(world.storage.length());
        // Typing near one place, sometimes far from it.
        const int64_t location = round % 25 == 24 ? int64_t(random() % uint64_t(length + 1)) : std::min<int64_t>(length, 40 + round % 9);
        // Every edit changes the length, so each is a change the pane must
        // announce.
        const int64_t removed = std::min<int64_t>(length - location, int64_t(random() % 2));
        const std::u16string inserted = random() % 3 ? u"xy" : u"\n\n";
        world.replace(location, removed, inserted);
        const int changes = world.changes;
        const uint64_t before = world.pane.textVersion();
        world.writer.note(world.pane, world.storage);
        EXPECT_NE(world.pane.textVersion(), before);
        EXPECT_EQ(world.changes, changes + 1) << "round " << round << " seed " << seed;
        EXPECT_EQ(world.writer.versionOf(world.storage), world.pane.textVersion());
        if (world.pane.isTextBehind()) {
            ++held;
            // Not even a copy a reader asked for before the key.
            EXPECT_EQ(world.pane.heldTextBytes(), 0u) << "a held key leaves the pane no bytes of the text";
            EXPECT_EQ(world.pane.writtenText().data(), world.pane.savedText().data());
        }
        const std::string live = utf8Text(world.storage);
        EXPECT_EQ(world.pane.isDirty(), live != world.pane.savedText()) << "round " << round;
        switch (random() % 4) {
        case 0: ASSERT_EQ(world.pane.text(), live) << "round " << round << " seed " << seed; break;
        case 1: ASSERT_EQ(*world.pane.sharedText(), live) << "round " << round << " seed " << seed; break;
        default: break; // left behind for the next keys
        }
    }
    EXPECT_GT(held, 200) << "keys near one place are held";
    EXPECT_EQ(world.pane.text(), utf8Text(world.storage));

    // A save takes the live text; another writer's text replaces the held one.
    world.replace(3, 0, u"saved");
    world.writer.note(world.pane, world.storage);
    ASSERT_TRUE(world.pane.isTextBehind());
    world.pane.setSavedTextFromText();
    EXPECT_EQ(world.pane.savedText(), utf8Text(world.storage));
    EXPECT_FALSE(world.pane.isDirty());
    world.replace(0, 0, u"y");
    world.writer.note(world.pane, world.storage);
    ASSERT_TRUE(world.pane.isTextBehind());
    world.pane.replaceText(0, 1, "z");
    EXPECT_EQ(world.pane.text(), "z" + utf8Text(world.storage).substr(1)) << "the other writer's offsets are in the live text";
}

// An edit the pane was not yet told of, read in the same turn, is in the
// bytes at once, and the next note tells the pane of it.
TEST(PaneTextWriter, AnEditReadBeforeItsNoteIsToldOfLater)
{
    WriterWorld world(u"one\ntwo\n");
    world.writer.write(world.pane, world.storage);
    world.pane.catchUpEditorText = [&] { world.writer.catchUp(world.pane, world.storage); };
    world.replace(0, 0, u"A");
    world.writer.note(world.pane, world.storage);
    world.replace(1, 0, u"B");
    EXPECT_EQ(world.pane.text(), "ABone\ntwo\n");
    EXPECT_FALSE(world.writer.versionOf(world.storage)) << "the pane's version does not hold the B yet";
    const int changes = world.changes;
    world.writer.note(world.pane, world.storage);
    EXPECT_EQ(world.changes, changes + 1);
    EXPECT_EQ(world.writer.versionOf(world.storage), world.pane.textVersion());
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

// A file's pane, once its editor holds the text, keeps no bytes of it: the
// editor's storage (reading the file's ASCII in place from the saved bytes)
// is the one copy. The dirty check answers from the lengths, and for a text
// of the saved length (a key and its undo, a letter typed over) from the
// storage against the saved bytes, without writing the text out. A reader
// gets the whole text, which the next key drops again.
TEST(PaneTextWriter, AFilesPaneKeepsNoBytesOfTheEditorsText)
{
    std::string file;
    for (int i = 0; i < 4000; ++i) file += i % 50 ? "line of ascii text\n" : "caf\xC3\xA9 \xF0\x9F\x98\x80\n";
    EditorPane pane;
    pane.setOpenedURL("/tmp/large.txt");
    pane.setText(file);
    pane.setSavedTextFromText();
    AdoptedEditor editor(pane);
    auto &storage = editor.storage;
    PaneTextWriter &writer = editor.writer;
    int compares = 0;
    pane.editorTextEquals = [&](std::string_view bytes) -> std::optional<bool> {
        ++compares;
        return utf8TextEquals(*storage, bytes);
    };
    const auto key = [&](int64_t location, int64_t length, std::u16string_view text) {
        storage->replaceCharacters(wordloom::TextRange(wordloom::TextOffset(location), wordloom::TextOffset(length)), text);
        writer.note(pane, *storage);
    };
    const std::size_t middle = file.size() / 2;

    key(int64_t(middle), 0, u"x");
    EXPECT_TRUE(pane.isTextUnwritten());
    EXPECT_EQ(pane.heldTextBytes(), 0u);
    EXPECT_EQ(pane.writtenText().data(), pane.savedText().data()) << "no copy of the file for the first key";
    EXPECT_TRUE(pane.isDirty());
    EXPECT_EQ(compares, 0) << "another length answers at once";
    EXPECT_EQ(pane.savedUnitCounts(), 0u) << "the saved length is the editor's before the key, not counted again";

    // The key undone: the same length, the same characters.
    key(int64_t(middle), 1, u"");
    EXPECT_FALSE(pane.isDirty());
    EXPECT_FALSE(pane.isDirty());
    EXPECT_EQ(compares, 1) << "compared once for the version";
    EXPECT_TRUE(pane.isTextUnwritten()) << "the dirty check wrote no text";
    EXPECT_EQ(writer.versionOf(*storage), pane.textVersion());

    // Typed over, non-ASCII for ASCII of the same UTF-16 length, and back.
    // (The second line starts at unit 8, after "caf\u00E9 " and a pair.)
    key(9, 1, u"\u00E9");
    EXPECT_TRUE(pane.isDirty()) << "the same length, other characters";
    key(9, 1, u"i");
    EXPECT_FALSE(pane.isDirty());
    key(int64_t(storage->length()) - 3, 1, u"\u4E2D");
    EXPECT_TRUE(pane.isDirty());

    // A reader gets the text; the next key drops it.
    std::string live = file;
    live.replace(file.size() - 3, 1, "\xE4\xB8\xAD");
    EXPECT_TRUE(pane.text() == live);
    EXPECT_FALSE(pane.isTextBehind());
    EXPECT_GT(pane.heldTextBytes(), 0u);
    // The editor takes the bytes back once its readers are done.
    const uint64_t version = pane.textVersion();
    writer.release(pane, *storage);
    EXPECT_EQ(pane.heldTextBytes(), 0u);
    EXPECT_EQ(pane.textVersion(), version);
    EXPECT_TRUE(pane.isDirty());
    EXPECT_EQ(pane.savedUnitCounts(), 0u);
    EXPECT_TRUE(pane.text() == live) << "read again from the editor";
    const std::string &reference = pane.text();
    key(0, 0, u"#");
    EXPECT_EQ(pane.heldTextBytes(), 0u);
    EXPECT_TRUE(reference.empty()) << "a reference taken before the key holds no stale text, and no freed one";
    live.insert(0, "#");
    EXPECT_TRUE(*pane.sharedText() == live);

    // A save takes the text as the saved one: the pane holds it once, as
    // the saved text, and a key after it leaves that alone.
    std::shared_ptr<const std::string> kept = pane.sharedText();
    key(0, 1, u"");
    live.erase(0, 1);
    pane.setSavedTextFromText();
    EXPECT_TRUE(pane.savedText() == live);
    EXPECT_FALSE(pane.isDirty());
    EXPECT_EQ(pane.heldTextBytes(), 0u);
    EXPECT_TRUE(*kept == "#" + live) << "bytes a reader keeps are never written over";
    key(5, 0, u"y");
    EXPECT_TRUE(pane.isDirty());
    EXPECT_EQ(pane.heldTextBytes(), 0u);
    EXPECT_TRUE(pane.savedText() == live);
    key(5, 1, u"");
    EXPECT_FALSE(pane.isDirty()) << "undone back to the text just saved";
}

// The comparison of a storage with bytes, against the whole text written
// out, for texts that differ anywhere (in ASCII read in place, in decoded
// text, in a surrogate pair, in length).
TEST(PaneTextWriter, TheStorageComparedWithBytesIsTheWholeTextCompared)
{
    const auto shared = std::make_shared<const std::string>(std::string(70000, 'a') + "\xC3\xA9\xF0\x9F\x98\x80" + std::string(70000, 'b'));
    auto storage = sharingStorage(shared);
    // A held snapshot of the storage compares the same way, on any thread.
    const HeldStorageText held(storage->snapshot());
    EXPECT_TRUE(utf8TextEquals(*storage, *shared));
    EXPECT_TRUE(held.equalsUtf8(*shared));
    const struct {
        std::size_t at;
        const char *with;
    } rows[] = {{0, "b"}, {35000, "c"}, {70000, "e"}, {70003, "\xF0\x9F\x98\x81"}, {140005, "c"}};
    for (const auto &row : rows) {
        std::string other = *shared;
        other.replace(row.at, std::string_view(row.with).size(), row.with);
        EXPECT_FALSE(utf8TextEquals(*storage, other)) << row.at;
        EXPECT_FALSE(held.equalsUtf8(other)) << row.at;
    }
    for (const std::string &other : {shared->substr(0, shared->size() - 1), *shared + "b"}) {
        EXPECT_FALSE(utf8TextEquals(*storage, other));
        EXPECT_FALSE(held.equalsUtf8(other));
    }
    storage->replaceCharacters(wordloom::TextRange(70001, 1), std::u16string(1, char16_t(0xD83D)));
    EXPECT_EQ(utf8TextEquals(*storage, *shared), utf8Text(*storage) == *shared);
    EXPECT_TRUE(utf8TextEquals(*storage, utf8Text(*storage))) << "a lone surrogate compares as the U+FFFD it is written as";
    const HeldStorageText lone(storage->snapshot());
    EXPECT_TRUE(lone.equalsUtf8(utf8Text(*storage)));
    EXPECT_EQ(lone.equalsUtf8(*shared), utf8Text(*storage) == *shared);
    EXPECT_TRUE(held.equalsUtf8(*shared)) << "the snapshot changed with the storage";
}

// Accented Latin text is held a byte a unit; it is written out, compared
// and led as the UTF-8 it came from, before and after an edit, never as
// its Latin-1 bytes.
TEST(PaneTextWriter, AccentedTextHeldAByteAUnitIsWrittenAsItsUtf8)
{
    const std::string line = "def caf\xC3\xA9(x):  # Gr\xC3\xBC\xC3\x9F" "e na\xC3\xAFve \xC3\x86sir\n";
    const std::string texts[] = {line, std::string(5000, 'a') + line + std::string(5000, 'b'), [&] {
                                     std::string many;
                                     for (int i = 0; i < 400; ++i) many += line;
                                     return many;
                                 }()};
    for (const std::string &text : texts) {
        const auto shared = std::make_shared<const std::string>(text);
        auto storage = sharingStorage(shared);
        const std::u16string units = utf16FromUtf8(text);
        ASSERT_EQ(storage->length(), wordloom::TextOffset(units.size()));
        EXPECT_EQ(utf8Text(*storage), text);
        EXPECT_TRUE(utf8TextEquals(*storage, text));
        const HeldStorageText held(storage->snapshot());
        EXPECT_EQ(held.utf8(), text);
        EXPECT_TRUE(held.equalsUtf8(text));
        EXPECT_EQ(held.lead(40), units.substr(0, 40));
        std::string other = text;
        other[other.find("\xC3\xA9") + 1] = '\xA8'; // è for é
        EXPECT_FALSE(utf8TextEquals(*storage, other));
        EXPECT_FALSE(held.equalsUtf8(other));
        // An edit beside an accent.
        const std::size_t at = units.find(u'\u00e9');
        storage->replaceCharacters(wordloom::TextRange(wordloom::TextOffset(at), 1), u"\u00e8!");
        std::string edited = text;
        edited.replace(text.find("\xC3\xA9"), 2, "\xC3\xA8!");
        EXPECT_EQ(utf8Text(*storage), edited);
        EXPECT_TRUE(utf8TextEquals(*storage, edited));
        EXPECT_EQ(held.utf8(), text) << "the snapshot keeps the text it was taken of";
    }
}

// The language of a file without an extension comes from its first lines:
// while the editor holds the text, from its storage, with nothing written
// out.
TEST(PaneTextWriter, AFileWithoutAnExtensionIsRecognisedFromTheEditorsLead)
{
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->url = "/tmp/run-me";
    tab->setText("#!/bin/sh\n" + std::string(50000, '#') + "\n");
    tab->savedText = tab->text;
    EditorPane pane;
    pane.setTabs({tab});
    pane.setActiveTabID(tab->id);
    pane.loadDocument(*tab);
    const std::optional<std::string> language = pane.languageForTab(*tab);
    ASSERT_TRUE(language);
    AdoptedEditor editor(pane);
    auto &storage = editor.storage;
    PaneTextWriter &writer = editor.writer;
    pane.editorTextLead = [&](std::size_t units) -> std::optional<std::u16string> {
        return storage->substring(wordloom::TextRange(0, wordloom::TextOffset(units)));
    };
    storage->replaceCharacters(wordloom::TextRange(20, 0), u"x");
    writer.note(pane, *storage);
    const std::size_t writeOuts = pane.textWriteOuts();
    EXPECT_EQ(pane.languageForTab(*tab), language);
    EXPECT_EQ(pane.textWriteOuts(), writeOuts);
    EXPECT_TRUE(pane.isTextUnwritten());
    // A script of another kind, typed over the first line.
    storage->replaceCharacters(wordloom::TextRange(2, 7), u"/usr/bin/env python3");
    writer.note(pane, *storage);
    EXPECT_NE(pane.languageForTab(*tab), language);
    EXPECT_EQ(pane.textWriteOuts(), writeOuts);
}

namespace {

// A tab that holds an edited text as a snapshot, loaded into a pane whose
// editor has not taken it back yet: a worker's reader, the lead and the
// main thread's reader all get the text from the snapshot, the storage's
// later edits never reach it, and only the main thread's reader writes the
// pane's bytes.
TEST(HeldStorageText, APaneLoadedFromAHeldTextAnswersItsReadersFromTheSnapshot)
{
    const std::u16string units = u"caf\u00E9 line\nsecond \U0001F600 line\n";
    wordloom::TextStorage storage(units);
    const std::string bytes = utf8FromUtf16(units);
    auto held = std::make_shared<const HeldStorageText>(storage.snapshot());
    storage.replaceCharacters({0, 4}, u"tea");
    EXPECT_EQ(held->utf8(), bytes);
    EXPECT_EQ(held->units(), units.size());
    EXPECT_EQ(held->lead(6), units.substr(0, 6));
    EXPECT_EQ(held->lead(1000), units);

    EditorPane pane;
    EditorTab tab(TabKind::Document);
    tab.url = "/w/a.txt";
    tab.savedText = "saved\n";
    tab.text = TabText::holding(held);
    ASSERT_TRUE(tab.isDirty());
    pane.loadDocument(tab);
    EXPECT_TRUE(pane.isDirty());
    EXPECT_EQ(pane.heldText(), held);
    EXPECT_EQ(*pane.textForWorker()(), bytes);
    EXPECT_EQ(pane.textWriteOuts(), 0u) << "the worker's text was written out on the main thread";
    EXPECT_EQ(pane.text(), bytes);
    EXPECT_EQ(pane.textWriteOuts(), 1u);
    EXPECT_FALSE(pane.heldText()) << "the bytes are the pane's once written";
    EXPECT_TRUE(tab.text.isHeld()) << "the pane's reader wrote into the tab";
}


// The sample a document's indentation is inferred from holds the units the
// inference reads and no more: a long file in front is not written out
// whole as UTF-16 before its first screen. The inference sees what it saw
// in the whole text.
TEST(IndentationSample, HoldsTheUnitsTheInferenceReadsAndNoMore)
{
    const std::size_t reads = editor::Indentation::maxInferredUnits;
    std::string tabbed;
    while (tabbed.size() < 1'000'000) tabbed += "def f():\n\treturn 1\n";
    std::string accented;
    while (accented.size() < 1'000'000) accented += "caf\u00E9():\n  return \"\u00E9t\u00E9\"\n";
    // A character of two units across the inference's last unit.
    const std::string straddling = std::string(reads - 1, ' ') + "\U0001F600" + std::string(4096, 'x');
    struct Case {
        const char *name;
        std::string text;
        std::size_t units; // the sample's length
    };
    const Case cases[] = {
        {"a short file, whole", "if x:\n    y\n", 12},
        {"a long file of one-byte characters", tabbed, reads},
        {"a long file of two-byte characters", accented, reads},
        {"a pair across the last unit read", straddling, reads + 1},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const std::u16string whole = utf16FromUtf8(row.text);
        const std::u16string sample = detail::indentationSample(row.text);
        EXPECT_EQ(sample.size(), row.units);
        EXPECT_EQ(sample, whole.substr(0, sample.size()));
        EXPECT_EQ(editor::Indentation::infer(sample, {false, 4}), editor::Indentation::infer(whole, {false, 4}));
    }
}

} // namespace
