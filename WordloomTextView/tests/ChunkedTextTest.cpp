#include "WordloomTextView/storage/ChunkedText.h"
#include "WordloomTextView/testsupport/LineStorageInvariants.h"
#include "WordloomTextView/testsupport/RandomTesting.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <QString>

#include <gtest/gtest.h>

namespace wordloom::detail {
namespace {

std::u16string contents(const ChunkedText &text)
{
    std::u16string result(std::size_t(text.size()), u'\0');
    text.copy({0, text.size()}, result.data());
    return result;
}

// The owner's decoder of shared bytes, as a sharing text asks for one.
std::size_t decode(std::string_view bytes, char16_t *out)
{
    const std::u16string units = QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdU16String();
    std::copy(units.begin(), units.end(), out);
    return units.size();
}

// One random replacement of up to `maxRemoved` units by `inserted`, made in
// the plain string and in the text alike.
void replaceAtRandom(wordloom::testing::Random &random, std::u16string &model, ChunkedText &text, TextOffset maxRemoved,
                     const std::u16string &inserted)
{
    const auto length = TextOffset(model.size());
    const TextOffset location = random.between(0, length);
    const TextOffset removed = random.between(0, std::min<TextOffset>(length - location, maxRemoved));
    model.replace(std::size_t(location), std::size_t(removed), inserted);
    text.replace({location, removed}, inserted);
}

// Random replacements against a plain string, with chunks of a few units so
// that splits, merges and multi-chunk removals happen all the time.
TEST(ChunkedTextTest, RandomReplacementsMatchAString)
{
    const auto settings = wordloom::testing::randomRunSettings("ChunkedText", 50, 200);
    for (int iteration = 0; iteration < settings.iterations; ++iteration) {
        const std::uint64_t seed = settings.seed + std::uint64_t(iteration);
        wordloom::testing::Random random(seed);
        std::u16string model = wordloom::testing::randomText(random, 40);
        ChunkedText text(model, ChunkSizes{4, 8, 2});
        for (int step = 0; step < settings.operations; ++step) {
            replaceAtRandom(random, model, text, 12, wordloom::testing::randomText(random, random.chance(0.1) ? 30 : 5));
            ASSERT_EQ(contents(text), model) << "seed " << seed << " step " << step;
            if (!model.empty()) {
                const TextOffset probe = random.between(0, TextOffset(model.size()) - 1);
                ASSERT_EQ(text.at(probe), model[std::size_t(probe)]) << "seed " << seed;
                const UnitRun chunk = text.chunk(probe);
                ASSERT_FALSE(chunk.empty());
                ASSERT_EQ(chunk.toU16(), std::u16string_view(model).substr(std::size_t(probe), chunk.size())) << "seed " << seed;
            }
        }
    }
}

TEST(ChunkedTextTest, LargeTextsAreCutIntoChunks)
{
    const std::u16string big(100000, u'x');
    ChunkedText text(big);
    EXPECT_EQ(text.chunkCount(), 25u);
    text.replace({50000, 0}, std::u16string(20000, u'y'));
    EXPECT_EQ(text.size(), 120000);
    EXPECT_EQ(text.at(50000), u'y');
    EXPECT_EQ(text.at(70000), u'x');
}

} // namespace
} // namespace wordloom::detail

namespace wordloom::detail {
namespace {

// A filled text holds exactly the units its filler wrote, whatever room
// it was given, cut into chunks of the target size; nothing written, or no
// room, is an empty text.
TEST(ChunkedTextTest, AFilledTextHoldsWhatItsFillerWrote)
{
    const auto settings = wordloom::testing::randomRunSettings("ChunkedTextFilled", 20, 3000);
    for (int iteration = 0; iteration < settings.iterations; ++iteration) {
        const std::uint64_t seed = settings.seed + std::uint64_t(iteration);
        wordloom::testing::Random random(seed);
        const std::u16string units = wordloom::testing::randomText(random, settings.operations);
        const std::size_t room = units.size() + std::size_t(random.between(0, 40));
        const ChunkSizes sizes = random.chance(0.5) ? ChunkSizes{} : ChunkSizes{7, 14, 3};
        const ChunkedText text = ChunkedText::filled(room, [&](char16_t *out) {
            std::copy(units.begin(), units.end(), out);
            return units.size();
        }, sizes);
        ASSERT_EQ(contents(text), units) << "seed " << seed;
        if (text.size() > 0) {
            ASSERT_EQ(text.chunk(0).size(), std::min<std::size_t>(std::size_t(sizes.target), std::size_t(text.size()))) << "seed " << seed;
        }
    }
    EXPECT_EQ(ChunkedText::filled(0, [](char16_t *) { return std::size_t(0); }).size(), 0);
    EXPECT_EQ(ChunkedText::filled(16, [](char16_t *) { return std::size_t(0); }).size(), 0);
}

// A decoded text's chunks are slices of one block until an edit makes one
// grow: random replacements of such a text match a plain string, with
// chunks small enough that slices are split, merged, grown and removed.
TEST(ChunkedTextTest, EditsOfADecodedTextMatchAString)
{
    const auto settings = wordloom::testing::randomRunSettings("ChunkedTextDecodedEdits", 40, 200);
    for (int iteration = 0; iteration < settings.iterations; ++iteration) {
        const std::uint64_t seed = settings.seed + std::uint64_t(iteration);
        wordloom::testing::Random random(seed);
        std::u16string model = wordloom::testing::randomText(random, 120);
        ChunkedText text = ChunkedText::filled(model.size() * 2, [&](char16_t *out) {
            std::copy(model.begin(), model.end(), out);
            return model.size();
        }, ChunkSizes{6, 12, 3});
        ASSERT_EQ(contents(text), model) << "seed " << seed;
        for (int step = 0; step < settings.operations; ++step) {
            replaceAtRandom(random, model, text, 9, wordloom::testing::randomText(random, random.chance(0.1) ? 30 : 4));
            ASSERT_EQ(contents(text), model) << "seed " << seed << " step " << step;
        }
        // The text, block and all, moves to a new owner intact.
        ChunkedText moved = std::move(text);
        ASSERT_EQ(contents(moved), model) << "seed " << seed;
        text = std::move(moved);
        ASSERT_EQ(contents(text), model) << "seed " << seed;
    }
}

// Shared UTF-8 bytes are read in place where a piece is ASCII and decoded
// elsewhere: the text reads as the whole decoding, its chunks say which
// units they are, random edits match a plain string, and the owner's bytes
// are let go once no chunk reads them.
// Accented text read in place: every unit, every tail and every stretch of
// units reads as the text's decoding, whatever the mix of one- and
// two-byte characters (runs of them longer than the eight bytes walked at a
// time, and ones cut by those eight bytes' end).
TEST(ChunkedTextTest, AccentedTextReadInPlaceReadsAsItsDecoding)
{
    const std::string rows[] = {
        "caf\u00e9",
        "\u00e9",
        "\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00e4\u00f4\u00f6\u00fb\u00fc\u00e7\u00ff",
        "abcdefg\u00e9hijklmnop\u00fcqrstuvw\u00df",
        "x\u00e9x\u00e9x\u00e9x\u00e9x\u00e9x\u00e9x\u00e9x\u00e9x\u00e9\n\r\n\u0085\u00a0",
        "Gr\u00fc\u00dfe, na\u00efve \u00c6sir \u00ab\u00bb \u00b0 \u00b5 \u00a9 1234567890 abcdefghij",
    };
    for (const std::string &row : rows) {
        SCOPED_TRACE(row);
        const std::u16string units = QString::fromStdString(row).toStdU16String();
        const UnitRun run{{}, row, true, units.size()};
        ASSERT_EQ(run.size(), units.size());
        EXPECT_EQ(run.toU16(), units);
        EXPECT_EQ(run.byteOf(units.size()), row.size());
        for (std::size_t at = 0; at <= units.size(); ++at) {
            if (at < units.size())
                ASSERT_EQ(run[at], units[at]) << at;
            const UnitRun tail = run.from(at);
            ASSERT_EQ(tail.size(), units.size() - at) << at;
            ASSERT_EQ(tail.toU16(), units.substr(at)) << at;
            ASSERT_EQ(QString::fromUtf8(tail.narrow.data(), qsizetype(tail.narrow.size())).toStdU16String(), units.substr(at)) << at;
            for (std::size_t count = 0; at + count <= units.size(); count += 3) {
                std::u16string out(count, u'\0');
                run.copyUnits(at, count, out.data());
                ASSERT_EQ(out, units.substr(at, count)) << at << " " << count;
            }
        }
    }
}

TEST(ChunkedTextTest, ATextSharingUtf8BytesReadsAndEditsAsItsDecoding)
{
    const auto settings = wordloom::testing::randomRunSettings("ChunkedTextSharedBytes", 40, 200);
    for (int iteration = 0; iteration < settings.iterations; ++iteration) {
        const std::uint64_t seed = settings.seed + std::uint64_t(iteration);
        wordloom::testing::Random random(seed);
        // Long ASCII stretches with non-ASCII scattered between them.
        std::string utf8;
        for (int piece = random.between(0, 12); piece > 0; --piece) {
            utf8 += std::string(std::size_t(random.between(1, 20)), char('a' + random.between(0, 25)));
            if (random.chance(0.5)) utf8 += random.chance(0.5) ? "\u00e9" : "\U0001F600";
            if (random.chance(0.3)) utf8 += random.chance(0.5) ? "\r\n" : "\n";
        }
        auto bytes = std::make_shared<const std::string>(utf8);
        std::u16string model = QString::fromStdString(utf8).toStdU16String();
        ChunkedText text = ChunkedText::sharing(bytes, decode, ChunkSizes{6, 12, 3});
        ASSERT_EQ(contents(text), model) << "seed " << seed;
        bool readsInPlace = false;
        for (TextOffset offset = 0; offset < text.size();) {
            const UnitRun run = text.chunk(offset);
            ASSERT_FALSE(run.empty()) << "seed " << seed;
            ASSERT_EQ(run.toU16(), std::u16string_view(model).substr(std::size_t(offset), run.size())) << "seed " << seed;
            // A narrow run is ASCII or accented text read in place: the
            // owner's very bytes, which are its UTF-8.
            if (!run.utf8) {
                for (const char byte : run.narrow) ASSERT_LT(static_cast<unsigned char>(byte), 0x80) << "seed " << seed;
            }
            if (!run.narrow.empty()) {
                ASSERT_GE(run.narrow.data(), bytes->data()) << "seed " << seed;
                ASSERT_LE(run.narrow.data() + run.narrow.size(), bytes->data() + bytes->size()) << "seed " << seed;
                ASSERT_EQ(QString::fromUtf8(run.narrow.data(), qsizetype(run.narrow.size())).toStdU16String(), run.toU16())
                    << "seed " << seed;
            }
            readsInPlace = readsInPlace || !run.narrow.empty();
            offset += TextOffset(run.size());
        }
        EXPECT_EQ(bytes.use_count() > 1, readsInPlace) << "seed " << seed;
        for (int step = 0; step < settings.operations; ++step) {
            replaceAtRandom(random, model, text, 9, wordloom::testing::randomText(random, random.chance(0.1) ? 30 : 4));
            ASSERT_EQ(contents(text), model) << "seed " << seed << " step " << step;
            if (!model.empty()) {
                const TextOffset probe = random.between(0, TextOffset(model.size()) - 1);
                ASSERT_EQ(text.at(probe), model[std::size_t(probe)]) << "seed " << seed;
            }
        }
        text.replace({0, text.size()}, u"");
        EXPECT_EQ(bytes.use_count(), 1) << "seed " << seed;
        EXPECT_EQ(*bytes, utf8) << "the owner's bytes are only read";
    }
    // Accented Latin text (every character below U+0100) is read from the
    // bytes in place, so the text is held once; anything else above ASCII
    // is decoded, in two bytes a unit.
    const std::string accented = "caf\u00e9 Gr\u00fc\u00dfe na\u00efve\n";
    auto latin = std::make_shared<const std::string>(accented + accented);
    const ChunkedText latinText = ChunkedText::sharing(latin, decode, ChunkSizes{64, 128, 16});
    EXPECT_EQ(contents(latinText), QString::fromStdString(accented + accented).toStdU16String());
    EXPECT_EQ(latin.use_count(), 1 + long(latinText.chunkCount())) << "every chunk reads the bytes";
    for (TextOffset offset = 0; offset < latinText.size(); offset += TextOffset(latinText.chunk(offset).size())) {
        EXPECT_TRUE(latinText.chunk(offset).utf8) << offset;
        EXPECT_TRUE(latinText.chunk(offset).wide.empty()) << offset;
    }
    // A long stretch without ASCII is cut into chunks of at most the
    // target size, each of whole characters, read in place too.
    std::string stretch;
    for (int i = 0; i < 300; ++i)
        stretch += i % 2 ? "\u00e9" : "\u00fc";
    auto longLatin = std::make_shared<const std::string>("x" + stretch + "\n");
    const ChunkedText longText = ChunkedText::sharing(longLatin, decode, ChunkSizes{64, 128, 16});
    EXPECT_EQ(contents(longText), QString::fromStdString("x" + stretch + "\n").toStdU16String());
    EXPECT_GT(longText.chunkCount(), 4u);
    for (TextOffset offset = 0; offset < longText.size(); offset += TextOffset(longText.chunk(offset).size())) {
        EXPECT_LE(longText.chunk(offset).size(), 64u) << offset;
        EXPECT_TRUE(longText.chunk(offset).wide.empty()) << offset;
    }
    EXPECT_EQ(longLatin.use_count(), 1 + long(longText.chunkCount()));
    auto greek = std::make_shared<const std::string>("\u03b1\u03b2 caf\u00e9\n");
    const ChunkedText greekText = ChunkedText::sharing(greek, decode, ChunkSizes{64, 128, 16});
    EXPECT_EQ(contents(greekText), u"\u03b1\u03b2 caf\u00e9\n");
    EXPECT_FALSE(greekText.chunk(0).wide.empty());
    // A character outside Latin text in a long ASCII stretch is decoded
    // with a short part around it only: the rest is read in place.
    std::string stray = std::string(3000, 'a') + "\u2588" + std::string(3000, 'b') + "\U0001F600" + std::string(500, 'c');
    auto strayBytes = std::make_shared<const std::string>(stray);
    const ChunkedText strayText = ChunkedText::sharing(strayBytes, decode, ChunkSizes{4096, 8192, 1024});
    EXPECT_EQ(contents(strayText), QString::fromStdString(stray).toStdU16String());
    std::size_t decoded = 0;
    for (TextOffset offset = 0; offset < strayText.size(); offset += TextOffset(strayText.chunk(offset).size()))
        decoded += strayText.chunk(offset).wide.size();
    EXPECT_GE(decoded, 3u) << "the block, and the emoji's two units, are decoded";
    EXPECT_LE(decoded, 2u * (4096 / 16 + 4)) << "only the parts around them";
    // An ASCII file is held once: every chunk reads the owner's bytes.
    auto ascii = std::make_shared<const std::string>(std::string(1000, 'x') + "\n");
    const ChunkedText text = ChunkedText::sharing(ascii, decode, ChunkSizes{64, 128, 16});
    EXPECT_EQ(ascii.use_count(), 1 + long(text.chunkCount()));
    for (TextOffset offset = 0; offset < text.size(); offset += TextOffset(text.chunk(offset).size()))
        EXPECT_TRUE(text.chunk(offset).wide.empty()) << offset;
}

// The UTF-8 the storage's owner writes of its text: a surrogate pair is one
// sequence, a lone surrogate U+FFFD.
std::string utf8Of(std::u16string_view units)
{
    std::string out;
    const auto put = [&](char32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            put(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            put(0xFFFD);
        } else {
            put(unit);
        }
    }
    return out;
}

// The three kinds of text: copied (0), decoded into one block (1), reading
// shared bytes (2).
ChunkedText ofKind(int kind, const std::u16string &units, const std::shared_ptr<const std::string> &bytes, ChunkSizes sizes)
{
    if (kind == 0)
        return ChunkedText(units, sizes);
    if (kind == 1)
        return ChunkedText::filled(units.size(), [&](char16_t *out) {
            std::copy(units.begin(), units.end(), out);
            return units.size();
        }, sizes);
    return ChunkedText::sharing(bytes, decode, sizes);
}

std::u16string snapshotText(const TextSnapshot &snapshot)
{
    std::u16string text;
    for (const UnitRun &run : snapshot.runs()) {
        EXPECT_FALSE(run.empty());
        text += run.toU16();
    }
    EXPECT_EQ(TextOffset(text.size()), snapshot.length());
    EXPECT_EQ(snapshot.string(), text);
    return text;
}

// The three kinds of text (copied, decoded into one block, reading shared
// bytes) under random edits: every snapshot keeps the text it was taken
// of, however the chunks were edited, split, merged or freed afterwards,
// and after the text itself is gone.
TEST(ChunkedTextTest, ASnapshotKeepsItsTextThroughLaterEdits)
{
    const auto settings = wordloom::testing::randomRunSettings("ChunkedTextSnapshots", 30, 120);
    for (int iteration = 0; iteration < settings.iterations; ++iteration) {
        const std::uint64_t seed = settings.seed + std::uint64_t(iteration);
        wordloom::testing::Random random(seed);
        std::u16string model = wordloom::testing::randomText(random, 200);
        const ChunkSizes sizes{6, 12, 3};
        const int kind = iteration % 3;
        auto bytes = std::make_shared<const std::string>(utf8Of(model));
        ChunkedText text = ofKind(kind, model, bytes, sizes);
        model = contents(text);
        std::vector<std::pair<TextSnapshot, std::u16string>> taken;
        for (int step = 0; step < settings.operations; ++step) {
            if (random.chance(0.2))
                taken.emplace_back(text.snapshot(), model);
            replaceAtRandom(random, model, text, 9, wordloom::testing::randomText(random, random.chance(0.1) ? 30 : 4));
            ASSERT_EQ(contents(text), model) << "seed " << seed << " step " << step;
        }
        for (const auto &[snapshot, then] : taken)
            ASSERT_EQ(snapshotText(snapshot), then) << "seed " << seed;
        text = ChunkedText();
        bytes.reset();
        for (const auto &[snapshot, then] : taken)
            ASSERT_EQ(snapshotText(snapshot), then) << "seed " << seed << ", the text gone";
    }
    EXPECT_EQ(ChunkedText().snapshot().length(), 0);
    EXPECT_TRUE(ChunkedText().snapshot().runs().empty());
}

// A snapshot is taken on every key: it walks the chunks in order, the same
// runs however the edits cut them, and looks none of them up by index (a
// lookup a chunk would cost a descent each, growing with the file).
TEST(ChunkedTextTest, ASnapshotWalksTheChunksWithoutLookingThemUp)
{
    wordloom::testing::Random random(7);
    std::u16string model(2000, u'x');
    ChunkedText text(model, ChunkSizes{4, 8, 2});
    for (int step = 0; step < 200; ++step)
        replaceAtRandom(random, model, text, 6, wordloom::testing::randomText(random, 5));
    ASSERT_GT(text.chunkCount(), 100u);
    const std::size_t before = text.chunkIndexSearches();
    const TextSnapshot snapshot = text.snapshot();
    EXPECT_EQ(text.chunkIndexSearches(), before);
    EXPECT_EQ(snapshotText(snapshot), model);
    std::size_t units = 0;
    for (const UnitRun &run : snapshot.runs()) {
        EXPECT_FALSE(run.empty());
        units += run.size();
    }
    EXPECT_EQ(units, model.size());
}

// Snapshots taken between edits, as a key's reparse takes one: each reads
// what the last one read of the chunks an edit left alone, and the edited
// chunks again. Each must be the text as it is then and stay as it was,
// whether the edit stayed inside one chunk, crossed two, or split, merged,
// added or removed chunks, and after the chunks took over saved bytes.
TEST(ChunkedTextTest, ASnapshotAfterEachEditIsTheTextAsItIs)
{
    const auto settings = wordloom::testing::randomRunSettings("ChunkedTextSnapshotEachEdit", 30, 200);
    for (int iteration = 0; iteration < settings.iterations; ++iteration) {
        const std::uint64_t seed = settings.seed + std::uint64_t(iteration);
        wordloom::testing::Random random(seed);
        std::u16string model = wordloom::testing::randomText(random, 300);
        const ChunkSizes sizes{6, 12, 3};
        auto bytes = std::make_shared<const std::string>(utf8Of(model));
        ChunkedText text = ofKind(iteration % 3, model, bytes, sizes);
        model = contents(text);
        std::vector<std::pair<TextSnapshot, std::u16string>> taken;
        taken.emplace_back(text.snapshot(), model);
        for (int step = 0; step < settings.operations; ++step) {
            if (step == settings.operations / 2) {
                auto saved = std::make_shared<const std::string>(utf8Of(model));
                text.adoptUtf8(saved);
                ASSERT_EQ(contents(text), model) << "seed " << seed;
            }
            // Mostly a key typed or deleted, now and then a larger edit.
            if (random.chance(0.8)) {
                const bool typed = random.chance(0.6) || model.empty();
                replaceAtRandom(random, model, text, typed ? 0 : 1, typed ? std::u16string(1, u'k') : std::u16string());
            } else {
                replaceAtRandom(random, model, text, 9, wordloom::testing::randomText(random, random.chance(0.1) ? 30 : 4));
            }
            if (random.chance(0.6)) {
                taken.emplace_back(text.snapshot(), model);
                ASSERT_EQ(snapshotText(taken.back().first), model) << "seed " << seed << " step " << step;
                ASSERT_EQ(taken.back().first.length(), TextOffset(model.size())) << "seed " << seed;
            }
        }
        for (const auto &[snapshot, then] : taken)
            ASSERT_EQ(snapshotText(snapshot), then) << "seed " << seed;
    }
}

// A snapshot taken before every key (a background parse reads one while
// typing goes on) makes each key copy the chunk it edits, at the room the
// chunk had: the room never doubles key after key until no allocation
// can hold it.
TEST(ChunkedTextTest, KeysEachAfterASnapshotKeepTheChunksRoom)
{
    ChunkedText text(std::u16string(3000, u'a'));
    std::u16string model(3000, u'a');
    std::vector<TextSnapshot> held;
    for (int key = 0; key < 80; ++key) {
        held.push_back(text.snapshot());
        if (held.size() > 2) held.erase(held.begin());
        ASSERT_NO_THROW(text.replace({1500, 0}, u"k")) << "key " << key;
        model.insert(1500, u"k");
    }
    EXPECT_EQ(contents(text), model);
    EXPECT_EQ(held.back().string(), model.substr(0, 1500) + model.substr(1501));
}

// A text made from a snapshot (a document put back from its tab) reads the
// snapshot's units in place, and random edits of it, of the text the
// snapshot was taken of, or of both, never change the other two.
TEST(ChunkedTextTest, ATextFromASnapshotReadsItsUnitsInPlaceAndEditsApart)
{
    const auto settings = wordloom::testing::randomRunSettings("ChunkedTextFromSnapshot", 30, 80);
    for (int iteration = 0; iteration < settings.iterations; ++iteration) {
        const std::uint64_t seed = settings.seed + std::uint64_t(iteration);
        wordloom::testing::Random random(seed);
        std::u16string model = wordloom::testing::randomText(random, 200);
        const ChunkSizes sizes{6, 12, 3};
        auto bytes = std::make_shared<const std::string>(utf8Of(model));
        ChunkedText original = ofKind(iteration % 3, model, bytes, sizes);
        model = contents(original);
        for (int step = random.between(0, 10); step > 0; --step)
            replaceAtRandom(random, model, original, 9, wordloom::testing::randomText(random, 4));
        const TextSnapshot snapshot = original.snapshot();
        ChunkedText restored = ChunkedText::fromSnapshot(snapshot, sizes);
        ASSERT_EQ(contents(restored), model) << "seed " << seed;
        // The same units, not a copy of them.
        TextOffset offset = 0;
        for (const UnitRun &run : snapshot.runs()) {
            const UnitRun mine = restored.chunk(offset);
            ASSERT_EQ(mine.size(), run.size()) << "seed " << seed;
            ASSERT_EQ(mine.wide.data(), run.wide.data()) << "seed " << seed;
            ASSERT_EQ(mine.narrow.data(), run.narrow.data()) << "seed " << seed;
            offset += TextOffset(run.size());
        }
        const std::u16string then = model;
        std::u16string restoredModel = model;
        for (int step = 0; step < settings.operations; ++step) {
            const std::u16string inserted = wordloom::testing::randomText(random, random.chance(0.1) ? 30 : 4);
            if (random.chance(0.5))
                replaceAtRandom(random, restoredModel, restored, 9, inserted);
            else
                replaceAtRandom(random, model, original, 9, inserted);
            ASSERT_EQ(contents(restored), restoredModel) << "seed " << seed << " step " << step;
            ASSERT_EQ(contents(original), model) << "seed " << seed << " step " << step;
            ASSERT_EQ(snapshotText(snapshot), then) << "seed " << seed << " step " << step;
        }
        // The units outlive the text they were taken from.
        original = ChunkedText();
        bytes.reset();
        ASSERT_EQ(contents(restored), restoredModel) << "seed " << seed;
    }
    EXPECT_EQ(ChunkedText::fromSnapshot(TextSnapshot()).size(), 0);
}

// After a save the text's ASCII reads the saved bytes: random edits of the
// three kinds of text, then the text's own UTF-8 adopted. The text is
// unchanged, every ASCII chunk reads the new bytes, the bytes it was
// opened from are let go, and edits afterwards still match. Bytes that
// differ from the text are taken only where they agree.
TEST(ChunkedTextTest, AdoptedBytesOfTheTextReplaceWhatHeldItsAscii)
{
    const auto settings = wordloom::testing::randomRunSettings("ChunkedTextAdopt", 45, 60);
    for (int iteration = 0; iteration < settings.iterations; ++iteration) {
        const std::uint64_t seed = settings.seed + std::uint64_t(iteration);
        wordloom::testing::Random random(seed);
        // Long ASCII stretches, so that whole chunks are ASCII.
        std::u16string model;
        for (int piece = random.between(1, 12); piece > 0; --piece) {
            model += std::u16string(std::size_t(random.between(1, 30)), char16_t('a' + random.between(0, 25)));
            model += wordloom::testing::randomText(random, 6);
        }
        const ChunkSizes sizes{6, 12, 3};
        const int kind = iteration % 3;
        auto opened = std::make_shared<const std::string>(utf8Of(model));
        ChunkedText text = ofKind(kind, model, opened, sizes);
        model = contents(text);
        for (int step = random.between(0, 20); step > 0; --step)
            replaceAtRandom(random, model, text, 9,
                            random.chance(0.5) ? std::u16string(std::size_t(random.between(0, 8)), u'q')
                                               : wordloom::testing::randomText(random, 4));
        std::optional<TextSnapshot> before = text.snapshot();
        const std::u16string savedModel = model;
        auto saved = std::make_shared<const std::string>(utf8Of(model));
        const TextOffset adopted = text.adoptUtf8(saved);
        ASSERT_EQ(contents(text), model) << "seed " << seed;
        ASSERT_EQ(snapshotText(*before), model) << "seed " << seed;
        // What a snapshot holds stays until it goes.
        before.reset();
        // Every ASCII chunk reads the saved bytes, and so does accented text
        // read in place from the opened ones (the rest keeps its units).
        TextOffset ascii = 0;
        for (TextOffset offset = 0; offset < text.size();) {
            const UnitRun run = text.chunk(offset);
            const std::u16string units = run.toU16();
            const bool isAscii = std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit < 0x80; });
            if (isAscii)
                ASSERT_TRUE(run.wide.empty()) << "seed " << seed << " at " << offset;
            if (!run.narrow.empty()) {
                ASSERT_GE(run.narrow.data(), saved->data()) << "seed " << seed;
                ASSERT_LE(run.narrow.data() + run.narrow.size(), saved->data() + saved->size()) << "seed " << seed;
                ascii += TextOffset(run.size());
            }
            offset += TextOffset(run.size());
        }
        ASSERT_EQ(adopted, ascii) << "seed " << seed;
        EXPECT_EQ(opened.use_count(), 1) << "seed " << seed << ": the opened bytes are let go";
        // Taking the same bytes again changes nothing.
        EXPECT_EQ(text.adoptUtf8(saved), ascii) << "seed " << seed;
        for (int step = 0; step < 20; ++step) {
            replaceAtRandom(random, model, text, 9, wordloom::testing::randomText(random, 4));
            ASSERT_EQ(contents(text), model) << "seed " << seed << " step " << step;
        }
        EXPECT_EQ(*saved, utf8Of(savedModel)) << "the saved bytes are only read";
    }
    // Bytes that stop agreeing half-way are taken up to there only.
    ChunkedText text(std::u16string(40, u'a') + std::u16string(40, u'b'), ChunkSizes{8, 16, 2});
    auto other = std::make_shared<const std::string>(std::string(40, 'a') + std::string(40, 'c'));
    EXPECT_EQ(text.adoptUtf8(other), 40);
    EXPECT_EQ(contents(text), std::u16string(40, u'a') + std::u16string(40, u'b'));
    EXPECT_EQ(text.adoptUtf8(std::make_shared<const std::string>("a")), 0) << "bytes shorter than a chunk";
    EXPECT_EQ(text.adoptUtf8(nullptr), 0);
}

} // namespace
} // namespace wordloom::detail
