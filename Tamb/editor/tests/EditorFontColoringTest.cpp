// Fonts the highlighter writes into an editor's storage: markdown emphasis
// faces and the medium-weight changed words of a patch document.

#include "EditorFixture.h"

#include "editor/host/EditorHighlightView.h"
#include "editor/host/StorageColors.h"

#include "git/diff/DiffLineServices.h"

#include "syntax/PatchColors.h"

#include "WordloomTextView/layout/ShapedLine.h"

#include <QtGui/QFontInfo>

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::editor;
using namespace tamb::editor::testing;

namespace {

// Counts the storage's attribute edits, to tell a pass that wrote from
// one that wrote nothing.
struct FontPassEditCounter final : wordloom::TextStorageDelegate {
    int edits = 0;
    // Adds one for an edit whose mask is not zero, whatever bits are set, because the comparison
    // binds tighter than the addition.
    void textStorageDidProcessEditing(wordloom::TextStorage &, const wordloom::TextStorageEditing &editing) override { edits += editing.mask != 0; }
};

std::optional<wordloom::TextFont> storageFontAt(const EditorFixture &f, int64_t offset)
{
    // Empty where the text has no font of its own and simply follows the base attributes.
    // highlighterFontAt differs: it answers with the base font there, so only this one can tell
    // that a font was written.
    return f.storage.attributes(offset).font;
}

std::optional<preview::TextFont> highlighterFontAt(const EditorFixture &f, int64_t offset)
{
    // Asks for a range of one character, so the front entry is the answer for that offset.
    return f.highlighting->view().fonts({static_cast<std::ptrdiff_t>(offset), 1}).front();
}

// Changes the storage alone. A test that needs emphasis faces from the new family must call
// fontDidChange on the highlighter afterwards.
void setBaseFamily(EditorFixture &f, const std::string &family)
{
    wordloom::BaseTextAttributes base = f.storage.baseAttributes();
    base.fontFamily = family;
    f.storage.setBaseAttributes(base);
}

bool waitForColourAt(EditorFixture &f, int64_t offset)
{
    return runMainQueueUntil([&] { return f.colorAt(offset).has_value(); });
}

} // namespace

TEST(EditorFontColoring, ViewAnswersTheStorageFontAndTheFamilysRealFaces)
{
    EditorFixture f(u"text", "/work/notes.txt");
    setBaseFamily(f, "DejaVu Sans Mono");
    const EditorHighlightView &view = f.highlighting->view();
    ASSERT_TRUE(view.font());
    // The size of 12 is the fixture's default point size, which its constructor puts into the base
    // attributes.
    EXPECT_EQ(*view.font(), (preview::TextFont{"DejaVu Sans Mono", 12, 400, false}));

    struct Row {
        const char *family;
        preview::MarkdownEmphasis traits;
        std::optional<preview::TextFont> face;
    };
    // Each row asks for one family and set of traits at size 12. A trait value of 3 asks for bold
    // and italic together, hence weight 700 with the slant; nullopt means that no real face was
    // found.
    const Row rows[] = {
        {"DejaVu Sans Mono", preview::kEmphasisItalic, preview::TextFont{"DejaVu Sans Mono", 12, 400, true}},
        {"DejaVu Sans Mono", preview::kEmphasisBold, preview::TextFont{"DejaVu Sans Mono", 12, 700, false}},
        {"DejaVu Sans Mono", 3, preview::TextFont{"DejaVu Sans Mono", 12, 700, true}},
        // The generic name, the editor's default, has the faces of the
        // family it stands for, not the ones the font database makes up.
        {"monospace", preview::kEmphasisItalic, preview::TextFont{"monospace", 12, 400, true}},
        {"monospace", preview::kEmphasisBold, preview::TextFont{"monospace", 12, 700, false}},
        {"monospace", 3, preview::TextFont{"monospace", 12, 700, true}},
        // A family with one face has no emphasis faces: never a stand-in.
        {"Noto Color Emoji", preview::kEmphasisItalic, std::nullopt},
        {"Noto Color Emoji", preview::kEmphasisBold, std::nullopt},
        {"No Such Family Anywhere", preview::kEmphasisBold, std::nullopt},
    };
    for (const Row &row : rows) EXPECT_EQ(view.fontFace(row.family, 12, row.traits), row.face) << row.family << " " << int(row.traits);
}

TEST(EditorFontColoring, FontsRoundTripThroughTheStorageWithTheirWeights)
{
    EditorFixture f(u"abcdefgh", "/work/notes.txt");
    EditorHighlightView &view = f.highlighting->view();
    EXPECT_EQ(view.fonts({0, 8})[0], (preview::TextFont{"DejaVu Sans Mono", 12, 400, false})) << "the base font";
    // The range starts at the end of the eight characters, so entry 1 stands for offset 9. The
    // answer still has an entry for it, but an empty one.
    EXPECT_FALSE(view.fonts({8, 2})[1]) << "past the text";
    const preview::TextFont written[] = {
        {"DejaVu Sans Mono", 12, 400, false},
        {"DejaVu Sans Mono", 12, 700, true},
        {"monospace", 12, 500, false},
        {"DejaVu Sans Mono", 12, 600, false},
    };
    // Each font covers two characters: i = 2 writes offsets 4 and 5. Neighbouring runs differ, so
    // a write that spilled over its range would show up in the checks below.
    for (size_t i = 0; i < std::size(written); ++i) view.setFont({static_cast<std::ptrdiff_t>(i * 2), 2}, written[i]);
    const auto read = view.fonts({0, 8});
    for (size_t i = 0; i < std::size(written); ++i) {
        ASSERT_TRUE(read[i * 2]);
        EXPECT_EQ(*read[i * 2], written[i]) << i;
        EXPECT_EQ(read[i * 2 + 1], read[i * 2]) << i;
    }
    EXPECT_FALSE(f.storage.attributes(0).font) << "the base font is no font of its own";
    // Offset 2 holds written[1], the bold italic one. Its weight of 700 is kept as a flag with a
    // zero in the last field, yet the view read it back as 700 above.
    EXPECT_EQ(f.storage.attributes(2).font, (wordloom::TextFont{"", 0, true, true, 0})) << "the base family and size stay open";
    // The engine draws the medium weight as a weight, bold and regular by
    // their flag.
    const wordloom::BaseTextAttributes &base = f.storage.baseAttributes();
    // Offset 4 holds written[2], the run set at weight 500.
    EXPECT_EQ(wordloom::resolvedFont(base, f.storage.attributes(4)).weight(), QFont::Medium);
    EXPECT_EQ(wordloom::resolvedFont(base, f.storage.attributes(2)).weight(), QFont::Bold);
    EXPECT_TRUE(wordloom::resolvedFont(base, f.storage.attributes(2)).italic());
    EXPECT_EQ(wordloom::resolvedFont(base, f.storage.attributes(0)).weight(), QFont::Normal);
}

// In a named family and in the generic one the editor starts with, `*x*`
// is drawn in the family's real slanted face and `**x**` in its bold one.
class MarkdownEmphasisFaces : public ::testing::TestWithParam<const char *> {};

INSTANTIATE_TEST_SUITE_P(EditorFontColoring, MarkdownEmphasisFaces, ::testing::Values("DejaVu Sans Mono", "monospace"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // Test names may hold only letters, digits and underscores, so a
                             // family name with spaces can't serve as one.
                             return std::string(info.param) == "monospace" ? std::string("TheGenericMonospace") : std::string("ANamedFamily");
                         });

TEST_P(MarkdownEmphasisFaces, MarkdownEmphasisTakesTheFontsFacesAndASecondPassWritesNothing)
{
    EditorFixture f(readFixture("notes.md"), "/work/notes.md");
    setBaseFamily(f, GetParam());
    // The highlighter was built before the family changed, so it has to be told to look up the
    // faces again.
    f.highlighter().fontDidChange();
    ASSERT_TRUE(f.waitForParse());
    // Fonts may land after the parse is done. The storage is polled, not the highlighter's view,
    // because the view would answer with the base font before anything was written.
    ASSERT_TRUE(runMainQueueUntil([&] { return storageFontAt(f, f.offsetOf(u"every")).has_value(); }));

    const auto italic = highlighterFontAt(f, f.offsetOf(u"every") + 1);
    ASSERT_TRUE(italic);
    EXPECT_TRUE(italic->italic);
    EXPECT_EQ(italic->weight, 400);
    const auto strong = highlighterFontAt(f, f.offsetOf(u"unknown") + 1);
    ASSERT_TRUE(strong);
    EXPECT_FALSE(strong->italic);
    EXPECT_EQ(strong->weight, 700);
    const auto plain = highlighterFontAt(f, f.offsetOf(u"Plain closing"));
    // Both outcomes are right for plain text: no font at all, or the regular upright one.
    EXPECT_TRUE(!plain || (plain->weight == 400 && !plain->italic));
    // The faces are what the text is drawn in, the real ones of the family.
    const QFont drawn = wordloom::resolvedFont(f.storage.baseAttributes(), f.storage.attributes(f.offsetOf(u"unknown") + 1));
    EXPECT_EQ(drawn.weight(), QFont::Bold);
    // QFont holds the weight asked for, QFontInfo the one of the font that was matched, so this
    // fails if the family had no bold face to give.
    EXPECT_EQ(QFontInfo(drawn).weight(), QFont::Bold);
    const QFont slanted = wordloom::resolvedFont(f.storage.baseAttributes(), f.storage.attributes(f.offsetOf(u"every") + 1));
    // Compared with normal, not with italic, so that an oblique face passes too.
    EXPECT_NE(QFontInfo(slanted).style(), QFont::StyleNormal);

    // Attached only once the first pass has written its fonts, so the count covers the second pass
    // alone.
    FontPassEditCounter counter;
    f.delegates.addDelegate(&counter);
    f.highlighter().fontDidChange();
    // Lets writes that the second pass may have queued arrive before the count is read.
    drainMainQueue();
    EXPECT_EQ(counter.edits, 0) << "the fonts were already there";
    // The counter is destroyed before the fixture, whose destructor still drains the queue, so it
    // must not stay in the delegate list.
    f.delegates.removeDelegate(&counter);
}

TEST(EditorFontColoring, MarkdownEmphasisWithoutFacesKeepsItsColour)
{
    EditorFixture f(readFixture("notes.md"), "/work/notes.md");
    setBaseFamily(f, "Noto Color Emoji");
    f.highlighter().fontDidChange();
    ASSERT_TRUE(f.waitForParse());
    const int64_t every = f.offsetOf(u"every") + 1;
    // Waits for a colour, as a font may never come: this family has no emphasis faces.
    ASSERT_TRUE(waitForColourAt(f, every));
    const auto font = highlighterFontAt(f, every);
    EXPECT_TRUE(!font || (!font->italic && font->weight == 400)) << "no slanted stand-in";
    EXPECT_NE(f.colorAt(every), f.colorAt(f.offsetOf(u"Plain closing"))) << "emphasis shown by colour";
}

TEST(EditorFontColoring, PatchDocumentsTintLinesAndSetChangedWordsInMediumWeight)
{
    EditorFixture f(readFixture("change.patch"), "/work/change.patch");
    // Holds as soon as the fixture is built, with no wait for a parse.
    ASSERT_TRUE(f.highlighter().diffMode());
    const syntax::PatchPalette palette = diffPatchPalette();
    // Both offsets point at the marker that starts the line. Adding 2 lands on the "e" of
    // "message", a word that is in both lines and so unchanged.
    const int64_t added = f.offsetOf(u"+message");
    const int64_t removed = f.offsetOf(u"-message");
    ASSERT_TRUE(waitForColourAt(f, added));
    drainMainQueue();

    // Line tints lean toward the diff's green and red.
    const auto channels = [](std::optional<wordloom::Rgba> rgba) { return std::pair{int((*rgba >> 16) & 0xFF), int((*rgba >> 8) & 0xFF)}; };
    ASSERT_TRUE(f.colorAt(added + 2) && f.colorAt(removed + 2));
    EXPECT_GT(channels(f.colorAt(added + 2)).second, channels(f.colorAt(added + 2)).first) << "green";
    EXPECT_GT(channels(f.colorAt(removed + 2)).first, channels(f.colorAt(removed + 2)).second) << "red";
    EXPECT_NE(f.colorAt(added + 2), f.colorAt(f.offsetOf(u" import") + 2)) << "context lines stay plain";
    EXPECT_EQ(f.colorAt(f.offsetOf(u"@@ -1")), f.colorAt(f.offsetOf(u"diff --git"))) << "headers share the comment colour";
    EXPECT_NE(f.colorAt(f.offsetOf(u"@@ -1")), f.colorAt(added + 2));

    const int64_t there = f.offsetOf(u"there");
    const int64_t world = f.offsetOf(u"world");
    // Changed words get the palette's own word colours, "there" on the added side and "world" on
    // the removed side.
    EXPECT_EQ(f.colorAt(there), storageColor(syntax::resolvedColor(palette.addedWord, false)));
    EXPECT_EQ(f.colorAt(world), storageColor(syntax::resolvedColor(palette.removedWord, false)));
    for (int64_t word : {there, world}) {
        const auto font = highlighterFontAt(f, word);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->weight, 500);
        // Checks the drawn font as well, since the weight must survive the way from the storage's
        // attributes to the engine.
        EXPECT_EQ(wordloom::resolvedFont(f.storage.baseAttributes(), f.storage.attributes(word)).weight(), QFont::Medium);
    }
    // The same added line outside its changed word stays at the regular weight, so the medium
    // weight marks words and not whole lines.
    const auto unchanged = highlighterFontAt(f, added + 2);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->weight, 400);

    FontPassEditCounter counter;
    f.delegates.addDelegate(&counter);
    f.highlighter().highlightDiffText(false);
    // Read without draining the queue, so it covers what the call writes before it returns.
    EXPECT_EQ(counter.edits, 0) << "a second pass writes nothing";
    f.delegates.removeDelegate(&counter);
}

TEST(EditorFontColoring, PatchWordsTakeTheChosenEditorFamilysBoldFace)
{
    EditorFixture f(readFixture("change.patch"), "/work/change.patch");
    // The family goes to the highlighting and not to the storage's base attributes; fontDidChange
    // then makes it colour again with that family.
    f.highlighting->setEditorFontFamily("DejaVu Sans Mono");
    f.highlighting->fontDidChange();
    const int64_t there = f.offsetOf(u"there");
    ASSERT_TRUE(runMainQueueUntil([&] { return storageFontAt(f, there).has_value(); }));
    const auto font = highlighterFontAt(f, there);
    ASSERT_TRUE(font);
    // With a chosen family the word gets weight 700, where the test above, which chooses none,
    // gets 500.
    EXPECT_EQ(*font, (preview::TextFont{"DejaVu Sans Mono", 12, 700, false}));
}
