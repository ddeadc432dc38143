/*
 * Checks how colours found during a live scroll reach the screen without being written to the text
 * storage. Spans recorded in a glide table are laid over a copy of a line when that line is
 * typeset, and the storage keeps its own attributes. The tests go from the delegate's neutral
 * answers on geometry, through the overlay built directly from a hand-filled table, to a whole
 * scroll in a fixture editor. Drawn results are checked by rendering a line to an image and
 * looking for a colour under given characters. Layout has to run before a line is drawn, since the
 * drawing helper uses the fragments already typeset.
 */
#include "EditorFixture.h"

#include "editor/host/EditorHighlightView.h"
#include "editor/host/StorageColors.h"

#include "syntax/GlideColorTable.h"

#include "WordloomTextView/layout/AttributedText.h"
#include "WordloomTextView/layout/LineFragment.h"
#include "WordloomTextView/render/LineFragmentRenderer.h"
#include "WordloomTextView/render/LineFragmentView.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <typeinfo>

using namespace tamb;
using namespace tamb::editor;
using namespace tamb::editor::testing;
using Span = syntax::GlideColorTable::Span;

namespace {

const std::filesystem::path kPython("/work/greeter.py");
const RGBColor kRed{1, 0, 0, 1};
const RGBColor kBlue{0, 0, 1, 1};

// Offsets count from the start of the given text, so for a line's copy they are relative to the
// line. The first span containing the offset decides. An empty result means either that no span
// lies there or that the span sets no foreground.
std::optional<wordloom::Rgba> foregroundAt(const wordloom::AttributedText &text, wordloom::TextOffset offset)
{
    for (const wordloom::AttributeSpan &span : text.spans) {
        if (span.range.contains(offset)) return span.attributes.foreground;
    }
    return std::nullopt;
}

// Same lookup for the font; a span that only sets a colour yields an empty result.
std::optional<wordloom::TextFont> fontAt(const wordloom::AttributedText &text, wordloom::TextOffset offset)
{
    for (const wordloom::AttributeSpan &span : text.spans) {
        if (span.range.contains(offset)) return span.attributes.font;
    }
    return std::nullopt;
}

// Leaves the third member empty, so the span changes the colour and not the face.
Span colorSpan(std::ptrdiff_t location, std::ptrdiff_t length, RGBColor color)
{
    return {{location, length}, color, std::nullopt};
}

// The typeset first row of the line holding `offset`, drawn onto white.
struct DrawnLine {
    QImage image;
    // Shared ownership keeps the fragment's character positions usable even if a later layout
    // replaces the line's fragments.
    std::shared_ptr<wordloom::LineFragment> fragment;
    wordloom::TextRange lineRange;
};

// Does no layout of its own. If no line holds the offset, or the line has no fragments yet, the
// result keeps a null image and a null fragment. Only the first row is drawn, so characters
// wrapped onto later rows do not appear.
DrawnLine drawLine(EditorFixture &f, int64_t offset)
{
    DrawnLine drawn;
    const std::optional<wordloom::TextLinePosition> line = f.manager->textLineForOffset(offset);
    if (!line || line->data->lineFragments().count() == 0) return drawn;
    drawn.lineRange = line->range;
    drawn.fragment = line->data->lineFragments().first()->data;
    drawn.image = QImage(int(drawn.fragment->width) + 4, int(drawn.fragment->scaledHeight) + 4, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the colour search needs a known background.
    drawn.image.fill(Qt::white);
    QPainter painter(&drawn.image);
    f.manager->lineFragmentRenderer().draw(*drawn.fragment, painter, 0);
    return drawn;
}

// Whether some pixel under the characters [start, end) of the line is
// within `tolerance` of `color` in every channel.
bool inkOf(const DrawnLine &drawn, int64_t start, int64_t end, wordloom::Rgba color, int tolerance = 24)
{
    if (drawn.image.isNull()) return false;
    // Document offsets become line offsets here: with a line starting at 100, character 104 is
    // looked up at 4.
    const int x0 = int(drawn.fragment->characterXPosition(start - drawn.lineRange.location));
    const int x1 = int(drawn.fragment->characterXPosition(end - drawn.lineRange.location));
    for (int x = std::max(x0, 0); x < std::min(x1, drawn.image.width()); ++x) {
        for (int y = 0; y < drawn.image.height(); ++y) {
            const QRgb pixel = drawn.image.pixel(x, y);
            // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the alpha byte is
            // ignored. 0xFF00FF00 is therefore pure green.
            if (std::abs(qRed(pixel) - int((color >> 16) & 0xFF)) <= tolerance &&
                std::abs(qGreen(pixel) - int((color >> 8) & 0xFF)) <= tolerance &&
                std::abs(qBlue(pixel) - int(color & 0xFF)) <= tolerance)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(HighlightRenderDelegate, LeavesHeightsViewsAndPositionsToTheEngine)
{
    EditorFixture f(u"alpha beta\ngamma\n", std::filesystem::path("/work/notes.txt"));
    HighlightRenderDelegate &delegate = f.highlighting->renderDelegate();
    // An empty answer leaves the estimate to the layout manager, which is why the estimate must be
    // the same with the delegate removed.
    EXPECT_FALSE(delegate.estimatedLineHeight().has_value());
    const double withDelegate = f.manager->estimateLineHeight();
    f.manager->setRenderDelegate(nullptr);
    f.manager->setNeedsLayout();
    EXPECT_EQ(f.manager->estimateLineHeight(), withDelegate);
    // Put back before layout, so that the fragments examined below were typeset with the delegate
    // in place.
    f.manager->setRenderDelegate(&delegate);

    f.manager->layoutLines();
    const std::optional<wordloom::TextLinePosition> line = f.manager->textLineForOffset(0);
    ASSERT_TRUE(line && line->data->lineFragments().count() > 0);
    const wordloom::LineFragment &fragment = *line->data->lineFragments().first()->data;
    const std::unique_ptr<wordloom::LineFragmentView> view = delegate.lineFragmentView(fragment);
    ASSERT_TRUE(view);
    // typeid compares the exact dynamic type, so a subclass of the view would fail too.
    EXPECT_EQ(typeid(*view), typeid(wordloom::LineFragmentView)) << "a plain fragment view";
    EXPECT_FALSE(view->lineFragment()) << "fresh, not yet given a fragment";
    // "alpha beta" and its terminator take 11 characters, so the loop also covers the position
    // just past the line's end.
    for (wordloom::TextOffset offset = 0; offset <= 11; ++offset) {
        EXPECT_EQ(delegate.characterXPosition(fragment, offset), fragment.characterXPosition(offset)) << offset;
        EXPECT_EQ(f.manager->characterXPosition(fragment, offset), fragment.characterXPosition(offset)) << offset;
    }
    // Rules out the case where the comparisons above agree only because each position is zero.
    EXPECT_GT(fragment.characterXPosition(5), 0);
}

TEST(HighlightRenderDelegate, LaysTheTableSpansOverACopyOfTheLine)
{
    // The lines start at offsets 0, 11 and 23 and have lengths 11, 12 and 8, 31 in all. The ranges
    // passed to glideOverride below are these.
    const std::u16string text = u"alpha beta\ngamma delta\nepsilon\n";
    wordloom::TextStorage storage(text);
    storage.setForegroundColor({0, 5}, 0xFF00FF00u);
    syntax::U16TextSource source(text);
    syntax::GlideColorTable table;
    // One span from the second word of the first line to the middle of the
    // third, and a later one over part of it.
    table.record({colorSpan(6, 21, kRed), colorSpan(12, 3, kBlue), {{17, 5}, std::nullopt, uint8_t(3)}}, {0, 31}, source);
    ASSERT_EQ(table.lineCount(), 3u);

    const auto first = HighlightRenderDelegate::glideOverride(table, storage, {0, 11});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->text, u"alpha beta\n");
    EXPECT_EQ(foregroundAt(*first, 0), 0xFF00FF00u) << "the storage's own colours stay where no span lies";
    EXPECT_EQ(foregroundAt(*first, 6), storageColor(kRed));
    EXPECT_EQ(foregroundAt(*first, 10), storageColor(kRed)) << "up to the line's end, terminator included";

    const auto second = HighlightRenderDelegate::glideOverride(table, storage, {11, 12});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(foregroundAt(*second, 0), storageColor(kRed));
    // Offset 1 in this line is document offset 12, where blue begins; offset 4 is document offset
    // 15, where blue has ended and red shows again.
    EXPECT_EQ(foregroundAt(*second, 1), storageColor(kBlue)) << "the later span wins";
    EXPECT_EQ(foregroundAt(*second, 4), storageColor(kRed));
    const std::optional<wordloom::TextFont> face = fontAt(*second, 7);
    ASSERT_TRUE(face.has_value());
    // The value 3 recorded for this span comes out as both bold and italic.
    EXPECT_TRUE(face->bold && face->italic);
    EXPECT_TRUE(face->family.empty()) << "the run keeps the base family";
    // Offset 5 is the space before "delta": it is red, but the face span starts one character
    // later.
    EXPECT_FALSE(fontAt(*second, 5).has_value());

    const auto third = HighlightRenderDelegate::glideOverride(table, storage, {23, 8});
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(foregroundAt(*third, 3), storageColor(kRed));
    EXPECT_FALSE(foregroundAt(*third, 4).has_value()) << "the span ended at offset 27";

    // A line recorded without spans is typeset from an unchanged copy; a
    // line never recorded is left to the storage.
    syntax::GlideColorTable emptyEntry;
    // Recording an empty list still makes an entry for the line. That is how a line that was
    // examined and has no colours differs from one never reached.
    emptyEntry.record({}, {11, 12}, source);
    const auto unchanged = HighlightRenderDelegate::glideOverride(emptyEntry, storage, {11, 12});
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_EQ(unchanged->text, u"gamma delta\n");
    EXPECT_TRUE(unchanged->spans.empty());
    EXPECT_FALSE(HighlightRenderDelegate::glideOverride(emptyEntry, storage, {0, 11}).has_value());
    // Offset 6 was red in the first override, so this shows that the colour went to the copy
    // alone.
    EXPECT_EQ(storage.attributes(6).foreground, std::nullopt) << "the storage is never changed";
}

TEST(HighlightRenderDelegate, WithoutItsHighlighterLinesComeFromTheStorage)
{
    EditorFixture f(u"def f():\n    return 1\n", kPython);
    ASSERT_TRUE(f.waitForParse());
    auto view = std::make_shared<EditorHighlightView>(f.storage, *f.manager);
    auto other = std::make_shared<syntax::TreeSitterHighlighter>(view, std::filesystem::path("/work/notes.txt"), false, std::nullopt);
    HighlightRenderDelegate delegate;
    delegate.setHighlighter(other);
    // Drops the last owning reference. The delegate does not keep the highlighter alive, so from
    // here it has to cope with having none.
    other.reset();
    EXPECT_FALSE(delegate.highlighter());
    f.manager->setRenderDelegate(&delegate);
    f.manager->setNeedsLayout();
    f.manager->layoutLines();
    EXPECT_EQ(delegate.overlaidLineCount(), 0u);
    // The zero count above would also hold if nothing had been typeset; fragments on the first
    // line show that layout did run.
    EXPECT_GT(f.manager->textLineForOffset(0)->data->lineFragments().count(), 0);
}

// A live scroll: the lines it exposes are coloured into the glide table,
// shown through the render delegate as they are typeset, while the storage
// stays untouched; the pass at the end writes the storage and empties the
// table.
TEST(HighlightRenderDelegate, GlideColoursShowUntilTheNextFullPass)
{
    // The sample is repeated to at least 40000 characters, so that offset 25000 lies far below
    // what the first pass coloured.
    const std::u16string block = readFixture("greeter.py");
    std::u16string text;
    while (text.size() < 40000) text += block;
    EditorFixture f(text, kPython, 28);
    ASSERT_TRUE(f.waitForParse());
    const wordloom::Rgba keyword = themeColor(&SyntaxTheme::keyword);
    const double lineHeight = f.lineHeight();

    // The text view jumps to lines the initial pass never coloured.
    const int64_t anchor = f.offsetOf(u"def greet", 25000);
    const double anchorY = f.manager->textLineForOffset(anchor)->yPos;
    f.setVisibleTop(anchorY);
    f.manager->layoutLines();

    f.highlighting->liveScrollWillStart();
    f.highlighting->viewportChanged(); // the first step only notes what is in view
    EXPECT_TRUE(f.highlighter().glideColors().empty());
    // Taken before the move: the end of this range marks where newly exposed text begins.
    const TextRange before = *f.highlighting->view().visibleTextRange();

    // Ten lines down keeps part of the old view on screen, which lets the test tell lines already
    // seen from exposed ones.
    f.setVisibleTop(anchorY + 10 * lineHeight);
    f.highlighting->viewportChanged();
    const TextRange after = *f.highlighting->view().visibleTextRange();
    ASSERT_GT(after.end(), before.end());
    const syntax::GlideColorTable &table = f.highlighter().glideColors();
    ASSERT_FALSE(table.empty());
    EXPECT_FALSE(table.spansForLine(before.location)) << "lines already in view were not coloured again";
    // The lookup takes the offset where a line starts, so the end of the old range is first mapped
    // to the line that holds it.
    EXPECT_TRUE(table.spansForLine(f.manager->textLineForOffset(before.end())->range.location)) << "the first exposed line";

    // A keyword in the exposed strip: no colour in the storage, yet drawn
    // in the keyword's colour once its line is typeset.
    int64_t exposed = -1;
    int64_t exposedLength = 0;
    for (std::u16string_view word : {u"return", u"def", u"class", u"import"}) {
        const int64_t at = f.offsetOf(word, before.end());
        // Keeps the earliest match of the four words. If "return" is found at 340 and "def" at
        // 300, the result is 300 with length 3. A negative offset means the word was not found.
        if (at >= 0 && (exposed < 0 || at < exposed)) {
            exposed = at;
            exposedLength = int64_t(word.size());
        }
    }
    ASSERT_GE(exposed, 0);
    // The word has to lie wholly inside the exposed strip, otherwise the scroll step would have
    // had no reason to colour it.
    ASSERT_LE(exposed + exposedLength, after.end());
    EXPECT_FALSE(f.colorAt(exposed).has_value());
    // The counter runs on across layouts, so only its change over one layout says whether the
    // overlay was used.
    const size_t overlaidBefore = f.highlighting->renderDelegate().overlaidLineCount();
    f.manager->layoutLines();
    EXPECT_GT(f.highlighting->renderDelegate().overlaidLineCount(), overlaidBefore);
    const DrawnLine glided = drawLine(f, exposed);
    EXPECT_TRUE(inkOf(glided, exposed, exposed + exposedLength, keyword)) << "keyword drawn in its colour";
    EXPECT_FALSE(f.colorAt(exposed).has_value()) << "the storage was not written during the scroll";
    // The name after it is not drawn in the keyword colour.
    const int64_t name = exposed + exposedLength + 1;
    // The same image passed the positive check above, so a false result here is about the colour
    // and not about a missing drawing.
    EXPECT_FALSE(inkOf(glided, name, name + 2, keyword));

    // The scroll ends: the full pass writes the storage and the table is
    // emptied, so lines typeset from now on come from the storage.
    f.highlighting->liveScrollDidEnd();
    EXPECT_TRUE(f.highlighter().glideColors().empty());
    EXPECT_EQ(f.colorAt(exposed), keyword);
    // Read after the final pass, so that overlays counted during the scroll do not blur the
    // comparison below.
    const size_t overlaidAfterPass = f.highlighting->renderDelegate().overlaidLineCount();
    // Forces the lines to be typeset again; without new typesetting an unchanged counter would
    // prove nothing.
    f.manager->setNeedsLayout();
    f.manager->layoutLines();
    EXPECT_EQ(f.highlighting->renderDelegate().overlaidLineCount(), overlaidAfterPass);
    // The keyword looks as it did during the scroll, though its colour now comes from the storage
    // and the table is empty.
    EXPECT_TRUE(inkOf(drawLine(f, exposed), exposed, exposed + exposedLength, keyword));
}
