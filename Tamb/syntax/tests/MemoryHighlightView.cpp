/*
 * Supplies an in-memory text view that records the colours and fonts written to it, along with the
 * helpers that drive a highlighter over such a view. EditedHighlighter applies edits one at a
 * time, while FreshHighlighter colours a copy of the edited text from nothing, so a test can
 * compare the two views. The own-tree helpers instead hand an existing tree to a second
 * highlighter, which leaves parsing out of the comparison. Throughout, the view holds one colour
 * slot and one font slot for each UTF-16 unit of its text.
 */
#include "MemoryHighlightView.h"

#include "syntax/TreeSitterHighlighter.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <gtest/gtest.h>

#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

#include <algorithm>

#include <QCoreApplication>
#include <QString>

TAMB_TEST_APPLICATION(QCoreApplication)

namespace tamb::syntax::testing {

MemoryHighlightView::MemoryHighlightView(std::u16string text)
{
    setText(std::move(text));
}

// Drops all colours and fonts but leaves the write counters, the visible range and the font
// families as they were.
void MemoryHighlightView::setText(std::u16string text)
{
    m_text = std::move(text);
    // The source is rebuilt after every change to m_text, here and in replace(), so that the two
    // agree.
    m_source = U16TextSource(m_text);
    m_colors.assign(m_text.size(), std::nullopt);
    m_fonts.assign(m_text.size(), std::nullopt);
}

// The range must lie within the text. A unit that was never given a font comes back as nullopt.
std::vector<std::optional<preview::TextFont>> MemoryHighlightView::fonts(TextRange range) const
{
    return {m_fonts.begin() + range.location, m_fonts.begin() + range.end()};
}

void MemoryHighlightView::setFont(TextRange range, const preview::TextFont &font)
{
    // Counts calls, not units, so a test can tell one long write from many short ones.
    ++fontWrites;
    for (std::ptrdiff_t i = range.location; i < range.end(); ++i) m_fonts[static_cast<size_t>(i)] = font;
}

std::optional<preview::TextFont> MemoryHighlightView::fontFace(const std::string &family, double pointSize,
                                                               preview::MarkdownEmphasis traits) const
{
    const auto found = families.find(family);
    const bool italic = traits & preview::kEmphasisItalic;
    const bool bold = traits & preview::kEmphasisBold;
    // The pair is italic first, then bold, in the same order as in giveFonts(). For
    // kNoItalicFamily a request for bold italic looks up {true, true}, finds no such face and
    // gives nullopt; no nearer face is substituted.
    if (found == families.end() || !found->second.count({italic, bold})) return std::nullopt;
    return preview::TextFont{family, pointSize, bold ? 700 : 400, italic};
}

// Replaces whatever families the view had: one with all four faces and one with upright faces
// only. `family` becomes the view's own font at 12 points.
void giveFonts(MemoryHighlightView &view, const char *family)
{
    view.families = {
        {kFullFamily, {{false, false}, {true, false}, {false, true}, {true, true}}},
        {kNoItalicFamily, {{false, false}, {false, true}}},
    };
    view.viewFont = preview::TextFont{family, 12, 400, false};
}

std::vector<std::optional<RGBColor>> MemoryHighlightView::foregroundColors(TextRange range) const
{
    return {m_colors.begin() + range.location, m_colors.begin() + range.end()};
}

void MemoryHighlightView::setForegroundColor(TextRange range, const RGBColor &color)
{
    ++writes;
    for (std::ptrdiff_t i = range.location; i < range.end(); ++i) m_colors[static_cast<size_t>(i)] = color;
}

// Colours and fonts after the edit move with their text, and the inserted units start with none.
// Replacing {2, 3} by five units moves the colour at 5 to 7.
void MemoryHighlightView::replace(TextRange range, std::u16string_view replacement)
{
    m_text.replace(static_cast<size_t>(range.location), static_cast<size_t>(range.length), replacement);
    m_source = U16TextSource(m_text);
    // Erasing comes before inserting because range.end() is a position in the old text.
    m_colors.erase(m_colors.begin() + range.location, m_colors.begin() + range.end());
    m_colors.insert(m_colors.begin() + range.location, replacement.size(), std::nullopt);
    m_fonts.erase(m_fonts.begin() + range.location, m_fonts.begin() + range.end());
    m_fonts.insert(m_fonts.begin() + range.location, replacement.size(), std::nullopt);
}

// Lengths may change: a character outside the basic plane takes four UTF-8 bytes but two units
// here, so offsets into the result are not byte offsets.
std::u16string u16(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
}

bool runMainQueueUntil(const std::function<bool()> &done, int timeoutMs)
{
    return tamb::testing::runUntil(done, std::chrono::milliseconds(timeoutMs));
}

ParsedUtf16::ParsedUtf16(wordloom::TreeSitterLanguage language, std::u16string source) : text(std::move(source))
{
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, wordloom::CodeLanguage::grammarFor(language));
    // `source` has been moved from by now, so the parse reads `text`. The length is in bytes, two
    // for each unit.
    tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                           static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE);
    // A tree does not depend on its parser, so only the tree is kept, until the destructor deletes
    // it.
    ts_parser_delete(parser);
}

ParsedUtf16::~ParsedUtf16()
{
    ts_tree_delete(tree);
}

// Two steps in this order: the background work has to finish, and then the event loop has to run
// until the highlighter reports a parsed length that is not negative.
void installFirstParse(TreeSitterHighlighter &highlighter)
{
    highlighter.waitForBackgroundParsesBlocking();
    EXPECT_TRUE(runMainQueueUntil([&] { return highlighter.parsedLength() >= 0; }));
}

// A needle that is not found fails the test but does not stop it, and the number returned then
// means nothing.
int64_t offsetOf(const MemoryHighlightView &view, std::string_view needle, int64_t plus, size_t from)
{
    const size_t found = view.string().find(u16(needle), from);
    EXPECT_NE(found, std::u16string::npos) << needle;
    return static_cast<int64_t>(found) + plus;
}

ShownHighlighter::ShownHighlighter(std::u16string text, const char *file)
    : view(std::make_shared<MemoryHighlightView>(std::move(text)))
    , highlighter(std::make_unique<TreeSitterHighlighter>(view, std::filesystem::path(file), false, std::nullopt))
{
    if (!highlighter->diffMode()) installFirstParse(*highlighter);
}

// Defined where TreeSitterHighlighter is a complete type, which destroying a unique_ptr to it
// requires.
ShownHighlighter::~ShownHighlighter() = default;

EditedHighlighter::EditedHighlighter(std::u16string text, const std::filesystem::path &url)
    : url(url)
    , view(std::make_shared<MemoryHighlightView>(std::move(text)))
{
    // The visible range and the reparse budget are set before the first highlight, so that it
    // already runs under them. Later edits do not adjust the visible range.
    view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
    highlighter = std::make_unique<TreeSitterHighlighter>(view, url, false, std::nullopt);
    highlighter->editReparseBudget = kWholeReparses;
    highlighter->highlight(true, true, true);
}

EditedHighlighter::~EditedHighlighter() = default;

void EditedHighlighter::edit(TextRange range, std::u16string_view inserted)
{
    // The highlighter is told first, while the view still holds the old text, and it gets a copy
    // of that text to read. The range is in old positions for both calls.
    const std::u16string before = view->string();
    U16TextSource oldText(before);
    highlighter->noteTextEdit(range, inserted, oldText);
    view->replace(range, inserted);
}

// Takes over the visible range as well as the text, so that both highlighters are asked about the
// same stretch.
FreshHighlighter::FreshHighlighter(const MemoryHighlightView &edited, const std::filesystem::path &url, bool dark)
    : view(std::make_shared<MemoryHighlightView>(edited.string()))
{
    view->visible = edited.visible;
    highlighter = std::make_unique<TreeSitterHighlighter>(view, url, dark, std::nullopt);
    highlighter->highlight(true, false, true);
}

FreshHighlighter::~FreshHighlighter() = default;

// Makes one random edit that always fits the text. `pieces` must not be empty, nor aimSpread zero
// when there are aims. The order of the draws matters: the same seed repeats the same walk only
// while it is unchanged.
WalkEdit randomWalkEdit(const std::u16string &text, std::mt19937 &random, std::u16string_view aims, unsigned aimSpread,
                        const std::vector<std::u16string> &pieces)
{
    const size_t length = text.size();
    size_t location = length == 0 ? 0 : random() % (length + 1);
    if (!aims.empty() && random() % 2 == 0) {
        std::vector<size_t> aimed;
        for (size_t i = 0; i < length; ++i) {
            if (aims.find(text[i]) != std::u16string_view::npos) aimed.push_back(i);
        }
        // Lands 1 to aimSpread units past the start of an aimed character, held to the end of the
        // text. With length 10, a hit at 9 and a spread of 3, the sums 10 to 12 all give 10.
        if (!aimed.empty()) location = std::min(length, aimed[random() % aimed.size()] + 1 + random() % aimSpread);
    }
    // Removes at most five units and never more than are left: with two left the divisor is 3,
    // giving 0 to 2.
    const size_t removed = (length - location) == 0 ? 0 : random() % std::min<size_t>(6, length - location + 1);
    // One edit in four inserts nothing, and if it removes nothing either it changes nothing.
    std::u16string inserted = random() % 4 == 0 ? u"" : pieces[random() % pieces.size()];
    return {TextRange{static_cast<std::ptrdiff_t>(location), static_cast<std::ptrdiff_t>(removed)}, std::move(inserted)};
}

// Gives five lines for each item between the two list tags, so two items make twelve lines. The
// directives include an if and its end, which lie in separate tags around the markup.
std::string templateListPage(int items)
{
    std::string page = "<ul>\n";
    for (int n = 0; n < items; ++n) {
        page += "  <%# item %>\n  <li class=\"item-" + std::to_string(n) + "\"><%= link_to \"Item\", item_path(" + std::to_string(n) +
                ") %></li>\n  <% if items[" + std::to_string(n) + "] %>\n    <span><%= items[1].name %></span>\n  <% end %>\n";
    }
    page += "</ul>\n";
    return page;
}

namespace {

// A second highlighter over a view of `text`, handed `highlighter`'s tree
// as its parse, coloured whole; `then` reads what it found.
std::shared_ptr<MemoryHighlightView> wholeOverOwnTree(const TreeSitterHighlighter &highlighter, const std::u16string &text,
                                                      const std::filesystem::path &url,
                                                      const std::function<void(TreeSitterHighlighter &)> &then)
{
    auto view = std::make_shared<MemoryHighlightView>(text);
    view->visible = TextRange{0, static_cast<std::ptrdiff_t>(text.size())};
    TreeSitterHighlighter whole(view, url, false, std::nullopt);
    const std::optional<CachedParse> own = highlighter.cachedParse();
    bool installed = false;
    // `installed` is read just below, so the callback is expected to run before prepare() returns
    // when a parse is handed in.
    whole.prepare(text, url, false, std::nullopt, 0, own, [&] { installed = true; });
    // The same text's tree is taken as it stands, never parsed again.
    EXPECT_TRUE(own && installed && whole.parsedLength() == static_cast<int64_t>(text.size()));
    // The combined groups' trees are handed over before highlighting, so that the groups too are
    // coloured from the first highlighter's trees.
    whole.takeCombinedGroupTrees(highlighter.combinedGroupTrees());
    whole.highlight(false, true, false);
    // Has to run here, since `whole` is destroyed on return and only the view lives on. An empty
    // function is allowed.
    if (then) then(whole);
    return view;
}

} // namespace

std::shared_ptr<MemoryHighlightView> wholeColouringOfOwnTree(const TreeSitterHighlighter &highlighter, const std::u16string &text,
                                                             const std::filesystem::path &url)
{
    return wholeOverOwnTree(highlighter, text, url, nullptr);
}

std::vector<InjectionBlock> injectionBlocksOfOwnTree(const TreeSitterHighlighter &highlighter, const std::u16string &text,
                                                     const std::filesystem::path &url)
{
    std::vector<InjectionBlock> blocks;
    // The blocks are assigned to a local outside the callback, which keeps them after the second
    // highlighter is gone.
    wholeOverOwnTree(highlighter, text, url, [&](TreeSitterHighlighter &whole) { blocks = whole.ensureInjectionBlocks(); });
    return blocks;
}

} // namespace tamb::syntax::testing
