/*
 * Drives a TreeSitterHighlighter over an in-memory view and checks what it paints for embedded
 * languages and Markdown emphasis, and which blocks it parses ahead of need. Page builds the view
 * and highlighter, puts the prewarm on a manual clock and installs the first parse; tests then
 * read colours, fonts and write counts back from the view. Full passes write to the view, while
 * glides fill a separate colour table. Prewarm steps fall due when the clock is advanced, and
 * their results are waited for by running the main queue, so tests do both in that order.
 */
#include "syntax/TreeSitterHighlighter.h"

#include "MemoryHighlightView.h"

#include "syntax/CaptureColors.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "look/palette/SyntaxTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>

using namespace tamb;
using namespace tamb::syntax;
using namespace tamb::syntax::testing;
using namespace std::chrono_literals;

namespace {

// Holds submitted work until the test runs it: a prewarm parse "in
// flight" for as long as the test wants.
class HeldQueue final : public DispatchQueue {
public:
    ~HeldQueue() override { retire(); }
    void async(std::function<void()> work) override { items.push_back(std::move(work)); }
    const std::string &label() const override { return m_label; }
    void runAll()
    {
        // The items are swapped out first, so work that submits more work neither disturbs the
        // loop nor is run in the same call; it stays in items for the test to see.
        std::vector<std::function<void()>> now;
        now.swap(items);
        for (auto &work : now) work();
    }
    std::vector<std::function<void()>> items;

private:
    std::string m_label = "org.tamb.test.held";
};

// A highlighter over a text, its first parse installed, its prewarm on a
// manual clock (parses inline unless a queue is given).
struct Page {
    // Declared before the highlighter and so destroyed after it, since the highlighter is handed
    // this clock and may still have a step pending on it.
    ManualClock clock;
    std::shared_ptr<MemoryHighlightView> view;
    std::unique_ptr<TreeSitterHighlighter> highlighter;
    Page(std::u16string text, const char *file, const std::function<void(MemoryHighlightView &)> &setUp = {},
         std::shared_ptr<DispatchQueue> queue = std::make_shared<ImmediateQueue>())
        : view(std::make_shared<MemoryHighlightView>(std::move(text)))
    {
        // Fonts and the visible range have to be set before the highlighter is made and its first
        // parse installed, as that already colours the text and may schedule a prewarm.
        if (setUp) setUp(*view);
        highlighter = std::make_unique<TreeSitterHighlighter>(view, std::filesystem::path(file), false, std::nullopt);
        highlighter->setPrewarmEnvironment(clock, std::move(queue));
        installFirstParse(*highlighter);
    }
    int64_t at(std::string_view needle, int64_t plus = 0, size_t from = 0) const { return offsetOf(*view, needle, plus, from); }
    TextRange whole() const { return {0, static_cast<std::ptrdiff_t>(view->string().size())}; }
};

SyntaxTheme theme()
{
    return SyntaxTheme::current(false);
}

RGBColor hex(uint32_t value)
{
    return rgbFromHex(value);
}

// Plain HTML text of at least `length` units, with no embedded language.
std::string filler(size_t length)
{
    std::string text;
    while (text.size() < length) text += "<p>filler paragraph</p>\n";
    return text;
}

// Plain text lines of exactly `length` units, no markup.
std::string plainText(size_t length)
{
    std::string text;
    while (text.size() < length) text += "some filler words\n";
    text.resize(length);
    return text;
}

std::string scriptOf(size_t length)
{
    std::string body;
    while (body.size() < length) body += "let value = 1; // filler line\n";
    // The loop adds whole lines and may overshoot; the cut gives exactly the length asked for,
    // even if it ends in the middle of a line. Tests of size limits depend on that.
    body.resize(length, ' ');
    return body;
}

} // namespace

TEST(InjectionPasses, AFullPassPaintsEmbeddedLanguagesAndExtrasOverTheHost)
{
    Page page(u16("<html><body>\n<script>\nlet a = 1; // note\n</script>\n</body></html>\n"), "/p/page.html");
    EXPECT_EQ(page.view->colorAt(page.at("let")), hex(theme().keyword));
    EXPECT_EQ(page.view->colorAt(page.at("// note")), hex(theme().comment));

    Page workflow(u16("on: push\njobs:\n  a:\n    steps:\n      - run: echo ${{ github.sha }}\n"), "/p/.github/workflows/ci.yml");
    EXPECT_EQ(workflow.view->colorAt(workflow.at("${{")), hex(theme().interpolation)) << "the extra colourings run in the pass";
    EXPECT_EQ(workflow.view->colorAt(workflow.at("}}")), hex(theme().interpolation));
}

TEST(InjectionPasses, AFencedBlockShowsPlainWhereItsLanguageIsSilent)
{
    Page page(u16("# Title\n\n```js\nlet a = b;\n```\n\nText.\n"), "/p/notes.md");
    EXPECT_EQ(page.view->colorAt(page.at("let")), hex(theme().keyword));
    // Three units after "let" is the space behind the keyword, which JavaScript gives no colour.
    // It must be reset to plain, or the Markdown colour for code blocks would show through.
    EXPECT_EQ(page.view->colorAt(page.at("let", 3)), hex(theme().plain)) << "not the host's code-block colour";
}

TEST(InjectionPasses, AnUnchangedSecondPassWritesNothing)
{
    Page page(u16("# T\n\nSome *soft* text.\n\n```js\nlet a = 1;\n```\n"), "/p/notes.md", [](MemoryHighlightView &view) { giveFonts(view); });
    // The first pass has already run in Page, so these counts are the state after it. Font writes
    // must be above zero, or the comparison below would hold even if emphasis were never given a
    // face.
    const int writes = page.view->writes;
    const int fontWrites = page.view->fontWrites;
    EXPECT_GT(fontWrites, 0);
    page.highlighter->colorRange(page.whole(), false);
    EXPECT_EQ(page.view->writes, writes);
    EXPECT_EQ(page.view->fontWrites, fontWrites);
}

TEST(InjectionPasses, GlideColoursEmbeddedTextsOnlyWithinItsLimit)
{
    // The 13,000 units of filler put both scripts beyond the part the first pass colours, so any
    // colour found for them in the glide table comes from the glide itself.
    const std::string head = filler(13000);
    Page page(u16(head + "<script>\nlet small = 1;\n</script>\n<script>\n" + scriptOf(9000) + "</script>\n"), "/p/glide.html");
    TreeSitterHighlighter &h = *page.highlighter;
    page.view->visible = TextRange{0, 200};
    h.collectGlideColors();
    const int64_t small = page.at("let small");
    const int64_t large = page.at("let value");
    // The view now runs from the small script to 40 units into the large one, so both are in reach
    // of the glide and only their lengths decide.
    page.view->visible = TextRange{static_cast<std::ptrdiff_t>(small), static_cast<std::ptrdiff_t>(large + 40 - small)};
    h.collectGlideColors();
    const auto keywordAt = [&](int64_t offset) {
        const auto *spans = h.glideColors().spansForLine(offset);
        if (!spans) return false;
        // A span counts if it covers the offset, end excluded, and has the keyword colour; a line
        // with no spans at all counts as not coloured.
        for (const GlideColorTable::Span &span : *spans) {
            if (span.range.location <= offset && offset < span.range.end() && span.color == hex(theme().keyword)) return true;
        }
        return false;
    };
    EXPECT_TRUE(keywordAt(small)) << "a short block is parsed on the spot";
    EXPECT_FALSE(keywordAt(large)) << "a block over 8,000 units waits for a full pass or the prewarm";
}

TEST(MarkdownEmphasis, FacesTakeOverFromColourWhereTheFamilyHasThem)
{
    struct Row {
        const char *name;
        const char *family; // none: a view without fonts
        bool italicFace;
        bool boldFace;
    };
    // The middle row lacks only the italic face, so "soft" must fall back to colour while "loud"
    // keeps its bold face: the choice is made for each style, not for the font as a whole.
    for (const Row &row : {Row{"all faces", kFullFamily, true, true}, Row{"no italic", kNoItalicFamily, false, true},
                           Row{"no fonts", nullptr, false, false}}) {
        SCOPED_TRACE(row.name);
        Page page(u16("Some *soft* and **loud** words.\n"), "/p/notes.md", [&](MemoryHighlightView &view) {
            if (row.family) giveFonts(view, row.family);
        });
        const int64_t soft = page.at("soft");
        const int64_t loud = page.at("loud");
        const RGBColor emphasis = hex(theme().mdEmphasis);
        // Colour and face exclude each other: the emphasis colour is expected exactly where the
        // family has no face for that style.
        EXPECT_EQ(page.view->colorAt(soft) == emphasis, !row.italicFace);
        EXPECT_EQ(page.view->colorAt(loud) == emphasis, !row.boldFace);
        if (!row.family) {
            EXPECT_EQ(page.view->fontWrites, 0);
            continue;
        }
        const preview::TextFont base{row.family, 12, 400, false};
        EXPECT_EQ(page.view->fontAt(0), base);
        const preview::TextFont italic{row.family, 12, 400, true};
        EXPECT_EQ(page.view->fontAt(soft), row.italicFace ? italic : base);
        EXPECT_EQ(page.view->fontAt(loud), (preview::TextFont{row.family, 12, 700, false}));
    }
}

TEST(MarkdownEmphasis, AnotherFontFamilyRebuildsTheFacesAndRestoresThePlainFont)
{
    Page page(u16("Some *soft* words.\n"), "/p/notes.md", [](MemoryHighlightView &view) { giveFonts(view); });
    TreeSitterHighlighter &h = *page.highlighter;
    const int64_t soft = page.at("soft");
    ASSERT_NE(h.emphasisFaces(), nullptr);
    // The value holds one flag for each style the faces can show: 1 for italic and 2 for bold, so
    // 3 is both and 2 is bold alone.
    EXPECT_EQ(h.emphasisFaces()->expresses, 3);
    EXPECT_TRUE(page.view->fontAt(soft)->italic);

    // The font is changed in the view without telling the highlighter, to show that emphasisFaces
    // compares its base with the view's font at each request. The text itself is only repainted
    // after fontDidChange and a new pass.
    page.view->viewFont = preview::TextFont{kNoItalicFamily, 14, 400, false};
    EXPECT_EQ(h.emphasisFaces()->expresses, 2) << "made again for a font other than its base";
    h.fontDidChange();
    h.colorRange(page.whole(), false);
    EXPECT_EQ(page.view->fontAt(soft), page.view->viewFont) << "the italic face is gone with its family";
    EXPECT_EQ(page.view->colorAt(soft), hex(theme().mdEmphasis)) << "the injector was made again: colour marks it now";
}

TEST(MarkdownEmphasis, GlideCarriesTheFlagsOfTheFacesTheFontHas)
{
    // The long fenced block pushes the emphasis line past what the first pass colours, so its
    // flags have to come from the glide.
    std::string code;
    while (code.size() < 13000) code += "plain code line\n";
    for (const char *family : {kFullFamily, kNoItalicFamily}) {
        SCOPED_TRACE(family);
        Page page(u16("```\n" + code + "```\n\nSome *soft* and **loud** words.\n"), "/p/notes.md",
                  [&](MemoryHighlightView &view) { giveFonts(view, family); });
        TreeSitterHighlighter &h = *page.highlighter;
        page.view->visible = TextRange{0, 200};
        h.collectGlideColors();
        const int64_t line = page.at("Some");
        page.view->visible = TextRange{static_cast<std::ptrdiff_t>(line), static_cast<std::ptrdiff_t>(page.view->string().size() - line)};
        h.collectGlideColors();
        const auto *spans = h.glideColors().spansForLine(line);
        ASSERT_NE(spans, nullptr);
        std::vector<uint8_t> flags;
        for (const GlideColorTable::Span &span : *spans) {
            if (span.emphasis) flags.push_back(*span.emphasis);
        }
        const bool italic = std::string(family) == kFullFamily;
        // With both faces the flags come in text order, 1 for "soft" and then 2 for "loud".
        // Without an italic face "soft" carries no flag, and only the 2 is left.
        const std::vector<uint8_t> expected = italic ? std::vector<uint8_t>{1, 2} : std::vector<uint8_t>{2};
        EXPECT_EQ(flags, expected) << "a flag only where a face shows it";
    }
}

// Emphasis a glide brings into view is drawn again only where the storage
// does not already show it in the glide's face: lines coloured whole
// before, with their faces, are neither laid out nor drawn again.
TEST(MarkdownEmphasis, AGlideRedrawsOnlyEmphasisTheStorageDoesNotShowSo)
{
    std::string text = "Some *soft* and **loud** words.\n";
    for (int i = 0; i < 30; ++i) text += "plain line " + std::to_string(i) + "\n";
    Page page(u16(text), "/p/notes.md", [](MemoryHighlightView &view) { giveFonts(view); });
    TreeSitterHighlighter &h = *page.highlighter;
    h.colorRange(page.whole(), false);
    const int64_t soft = page.at("soft");
    const int64_t loud = page.at("loud");
    ASSERT_TRUE(page.view->fontAt(soft) && page.view->fontAt(soft)->italic);
    ASSERT_EQ(page.view->fontAt(loud)->weight, 700);
    const int64_t below = page.at("plain line 0");
    // Glides first over the plain lines below, then widens the view up to offset 0, so that the
    // emphasis line is what newly comes in. The invalidated ranges are cleared between the two,
    // which leaves only those of the second glide to be checked.
    const auto glideOverTheTop = [&] {
        const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(page.at("plain line 20"));
        page.view->visible = TextRange{static_cast<std::ptrdiff_t>(below), end - static_cast<std::ptrdiff_t>(below)};
        h.clearGlideColoredRange();
        h.collectGlideColors();
        page.view->invalidated.clear();
        page.view->visible = TextRange{0, end};
        h.collectGlideColors();
        EXPECT_NE(h.glideColors().spansForLine(0), nullptr) << "the emphasis line is in the table";
    };
    glideOverTheTop();
    EXPECT_TRUE(page.view->invalidated.empty()) << "its faces are the storage's: nothing is laid out again";

    // "soft" set upright in the storage, as if never coloured.
    page.view->setFont({static_cast<std::ptrdiff_t>(soft), 4}, *page.view->fontAt(0));
    glideOverTheTop();
    ASSERT_EQ(page.view->invalidated.size(), 1u);
    // The word covers 6 to 10 with an asterisk on either side, so the bounds of 5 and 11 allow the
    // markers to be redrawn but nothing of "loud".
    EXPECT_GE(page.view->invalidated.front().location, soft - 1);
    EXPECT_LE(page.view->invalidated.front().end(), soft + 5) << "only the word whose face differs";
}

// Three blocks of 200 units centred at base + 100, + 5,000 and + 9,000,
// the view's middle at base + 6,500 and no block in view, past the first
// 12,000 units: neither the first pass nor a visible pass parses them.
struct ThreeBlocks : Page {
    static constexpr int64_t kBase = 20000;
    static std::u16string text()
    {
        std::string page;
        for (int64_t centre : {kBase + 100, kBase + 5000, kBase + 9000}) {
            // Places the opening tag so that its 8 units end 100 before the centre, where the 200
            // units of script begin. For the first block the centre is 20,100, the tag starts at
            // 19,992 and the script at 20,000; the filler is one unit short to leave room for the
            // line break.
            const size_t open = static_cast<size_t>(centre - 100) - std::string("<script>").size();
            page += plainText(open - page.size() - 1) + "\n";
            page += "<script>" + scriptOf(200) + "</script>\n";
        }
        return u16(page);
    }
    explicit ThreeBlocks(std::shared_ptr<DispatchQueue> queue = std::make_shared<ImmediateQueue>())
        : Page(text(), "/p/three.html", [](MemoryHighlightView &view) { view.visible = TextRange{kBase + 6000, 1000}; }, std::move(queue))
    {
    }
    std::vector<InjectionBlock> blocks() { return highlighter->ensureInjectionBlocks(); }
    size_t kept()
    {
        size_t count = 0;
        for (const InjectionBlock &block : blocks()) count += highlighter->hasInjectedTree(block);
        return count;
    }
};

TEST(InjectionPrewarm, NearestTheMiddleOfTheViewFirst)
{
    ThreeBlocks page;
    const std::vector<InjectionBlock> blocks = page.blocks();
    ASSERT_EQ(blocks.size(), 3u);
    for (const InjectionBlock &block : blocks) ASSERT_FALSE(page.highlighter->hasInjectedTree(block)) << "the first pass met none";
    EXPECT_TRUE(page.highlighter->prewarmScheduled()) << "the first full pass starts the chain";
    std::vector<int64_t> order;
    for (size_t step = 1; step <= 3; ++step) {
        // Each pause of 40 ms lets one step fall due, and the main queue is run until one more
        // tree is held. Going on only then means a single new block can appear in each round,
        // which makes the order readable.
        page.clock.advance(40ms);
        ASSERT_TRUE(runMainQueueUntil([&] { return page.kept() == step; })) << "step " << step;
        for (const InjectionBlock &block : blocks) {
            if (page.highlighter->hasInjectedTree(block) &&
                std::find(order.begin(), order.end(), block.range.location) == order.end()) {
                order.push_back(block.range.location);
            }
        }
    }
    ASSERT_EQ(order.size(), 3u);
    const int64_t base = ThreeBlocks::kBase;
    // From the middle at base + 6,500 the centres are 1,500, 2,500 and 6,400 units away for the
    // second, third and first block. The values are the starts of the scripts, 100 before each
    // centre.
    EXPECT_EQ(order, (std::vector<int64_t>{base + 4900, base + 8900, base}));
    EXPECT_FALSE(page.highlighter->prewarmScheduled()) << "nothing left: the chain ends";
    EXPECT_EQ(page.clock.pendingCount(), 0u);
}

TEST(InjectionPrewarm, OnlyTextsOfAtMostAHundredThousandUnits)
{
    // The limit includes its own value: 100,000 units are parsed ahead, while one more neither
    // needs a prewarm nor schedules one.
    for (const size_t length : {size_t(100000), size_t(100001)}) {
        SCOPED_TRACE(length);
        Page page(u16(filler(13000) + "<script>" + scriptOf(length) + "</script>\n"), "/p/big.html");
        const std::vector<InjectionBlock> blocks = page.highlighter->ensureInjectionBlocks();
        ASSERT_EQ(blocks.size(), 1u);
        ASSERT_EQ(blocks[0].range.length, static_cast<std::ptrdiff_t>(length));
        const bool within = length <= 100000;
        EXPECT_EQ(page.highlighter->needsInjectionPrewarm(), within);
        EXPECT_EQ(page.highlighter->prewarmScheduled(), within);
        page.clock.advance(40ms);
        // The wait is long where a tree must arrive and short where none may, since in the second
        // case it always runs to its end.
        runMainQueueUntil([&] { return page.highlighter->hasInjectedTree(blocks[0]); }, within ? 10000 : 50);
        EXPECT_EQ(page.highlighter->hasInjectedTree(blocks[0]), within);
    }
}

TEST(InjectionPrewarm, AParseForAnOlderTextIsDropped)
{
    auto held = std::make_shared<HeldQueue>();
    ThreeBlocks page(held);
    TreeSitterHighlighter &h = *page.highlighter;
    page.clock.advance(40ms);
    ASSERT_EQ(held->items.size(), 1u) << "one parse in flight";

    // An edit far from the blocks: a new parse of the host.
    const std::u16string old = page.view->string();
    U16TextSource oldText(old);
    h.noteTextEdit({0, 0}, u"x", oldText);
    page.view->replace({0, 0}, u"x");
    ASSERT_TRUE(h.applyPendingIncrementalEdit());
    // The parse was submitted before the edit and finishes only now, so its result reaches a
    // highlighter whose text has moved on by one unit.
    held->runAll();
    runMainQueueUntil([&] { return !h.prewarmScheduled(); });
    EXPECT_FALSE(h.prewarmScheduled());
    EXPECT_EQ(page.kept(), 0u) << "the result was for the text before the edit";
    EXPECT_EQ(page.clock.pendingCount(), 0u) << "the chain waits for the next full pass";
    EXPECT_TRUE(held->items.empty());

    // A step that falls due after an edit ends the chain too.
    h.colorRange({0, 100}, false);
    ASSERT_TRUE(h.prewarmScheduled());
    const std::u16string before = page.view->string();
    U16TextSource beforeText(before);
    h.noteTextEdit({0, 0}, u"y", beforeText);
    page.view->replace({0, 0}, u"y");
    ASSERT_TRUE(h.applyPendingIncrementalEdit());
    page.clock.advance(40ms);
    EXPECT_TRUE(held->items.empty());
    EXPECT_FALSE(h.prewarmScheduled());
}

TEST(InjectionPrewarm, IdleWhileTheViewScrolls)
{
    auto held = std::make_shared<HeldQueue>();
    ThreeBlocks page(held);
    TreeSitterHighlighter &h = *page.highlighter;
    // Either flag alone must hold the chain back. While one is set, a step that falls due submits
    // nothing and schedules itself again, which is why the chain stays scheduled over three
    // pauses.
    for (bool TreeSitterHighlighter::*flag : {&TreeSitterHighlighter::isLiveColoring, &TreeSitterHighlighter::isSmoothScrolling}) {
        h.*flag = true;
        for (int i = 0; i < 3; ++i) {
            page.clock.advance(40ms);
            EXPECT_TRUE(held->items.empty());
            EXPECT_TRUE(h.prewarmScheduled()) << "waiting, checking again";
        }
        h.*flag = false;
    }
    page.clock.advance(40ms);
    EXPECT_EQ(held->items.size(), 1u) << "within 0.04 s of the scroll's end";
}

TEST(CommentInjections, BlocksHoldingAnOffset)
{
    Page page(u16("<p>x</p>\n<script>\nlet a; // c\n</script>\n<style>\np { color: red; }\n</style>\n"), "/p/page.html");
    TreeSitterHighlighter &h = *page.highlighter;
    const auto index = h.commentInjectionIndex();
    ASSERT_EQ(index.blocks.size(), 2u);
    ASSERT_EQ(index.maxEnd.size(), 2u);
    const TextRange script = index.blocks[0].range;
    EXPECT_EQ(index.blocks[0].language, "javascript");
    EXPECT_EQ(index.blocks[1].language, "css");
    EXPECT_EQ(index.maxEnd[0], script.end());

    struct Row {
        int64_t offset;
        std::vector<std::string> languages;
    };
    // A block holds its start but not its end: the offset just past the script belongs to no
    // embedded language, like the host's own paragraph.
    for (const Row &row : {Row{page.at("let"), {"javascript"}}, Row{script.location, {"javascript"}}, Row{script.end(), {}},
                           Row{page.at("<p>x"), {}}, Row{page.at("color"), {"css"}}}) {
        std::vector<std::string> languages;
        for (const auto &block : h.commentInjectionsAt(row.offset)) languages.push_back(block.language);
        EXPECT_EQ(languages, row.languages) << "offset " << row.offset;
    }
}

TEST(CommentInjections, BlocksNestedInACombinedGroupInDocumentRanges)
{
    Page page(u16("<% if ok %>\n<div><script>let a = 1;</script></div>\n<% end %>\n"), "/p/page.html.erb");
    TreeSitterHighlighter &h = *page.highlighter;
    const auto &nested = h.documentNestedInjections("html");
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0].language, "javascript");
    // The script's 10 units are given at their place in the whole document, offset 25 here: 12
    // units for the first line and 13 for the two opening tags.
    EXPECT_EQ(nested[0].range, (TextRange{static_cast<std::ptrdiff_t>(page.at("let")), 10}));
    // Comparing addresses shows that the second call returns the stored list and does not build
    // another.
    EXPECT_EQ(&h.documentNestedInjections("html"), &nested) << "kept until the next tree";

    std::vector<std::string> languages;
    for (const auto &block : h.commentInjectionsAt(page.at("a = 1"))) languages.push_back(block.language);
    EXPECT_EQ(languages, (std::vector<std::string>{"html", "javascript"})) << "the group's piece, then the block inside it";
    // A group without nested blocks and a name that is no group at all both give an empty list, so
    // callers need no check beforehand.
    EXPECT_TRUE(h.documentNestedInjections("ruby").empty());
    EXPECT_TRUE(h.documentNestedInjections("nosuchgroup").empty());
}
