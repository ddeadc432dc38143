#pragma once

#include "syntax/HighlightView.h"
#include "syntax/Injections.h"
#include "syntax/PatchColors.h"

#include "look/palette/SyntaxTheme.h"

#include "WordloomLanguages/TreeSitterLanguage.h"

#include <tree_sitter/api.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamb::syntax {
class TreeSitterHighlighter;
}

namespace tamb::syntax::testing {

// A text view held in memory: a UTF-16 string, one optional colour per
// unit, a settable visible range; counts writes so tests see what a pass
// changed.
class MemoryHighlightView final : public HighlightView {
public:
    explicit MemoryHighlightView(std::u16string text = {});

    const TextSource &text() const override { return m_source; }
    std::optional<TextRange> visibleTextRange() const override { return visible; }
    std::optional<int64_t> offsetAtVisibleMiddle() const override { return middle; }
    std::optional<Viewport> viewport() const override { return viewportValue; }
    void beginEditing() override { ++editingDepth; }
    void endEditing() override { --editingDepth; }
    std::vector<std::optional<RGBColor>> foregroundColors(TextRange range) const override;
    void setForegroundColor(TextRange range, const RGBColor &color) override;
    void invalidateLayout(TextRange range) override { invalidated.push_back(range); }
    void setNeedsDisplay() override { ++wholeRedraws; }
    std::vector<std::optional<preview::TextFont>> fonts(TextRange range) const override;
    void setFont(TextRange range, const preview::TextFont &font) override;
    std::optional<preview::TextFont> font() const override { return viewFont; }
    // From `families`: a face exists when its (italic, bold) pair is listed.
    std::optional<preview::TextFont> fontFace(const std::string &family, double pointSize,
                                              preview::MarkdownEmphasis traits) const override;

    // Replaces a range as the editor would, keeping colours aligned.
    void replace(TextRange range, std::u16string_view replacement);
    void setText(std::u16string text);
    const std::u16string &string() const { return m_text; }
    std::optional<RGBColor> colorAt(int64_t offset) const { return m_colors[static_cast<size_t>(offset)]; }
    std::optional<preview::TextFont> fontAt(int64_t offset) const { return m_fonts[static_cast<size_t>(offset)]; }

    // No font by default: the view then has no emphasis faces.
    std::optional<preview::TextFont> viewFont;
    std::map<std::string, std::set<std::pair<bool, bool>>> families;
    int fontWrites = 0;

    std::optional<TextRange> visible;
    std::optional<int64_t> middle;
    std::optional<Viewport> viewportValue;
    int editingDepth = 0;
    int writes = 0;
    std::vector<TextRange> invalidated;
    int wholeRedraws = 0;

private:
    std::u16string m_text;
    U16TextSource m_source{m_text};
    std::vector<std::optional<RGBColor>> m_colors;
    std::vector<std::optional<preview::TextFont>> m_fonts;
};

// A monospaced family with every face, one without an italic face.
inline constexpr const char *kFullFamily = "Full Mono";
inline constexpr const char *kNoItalicFamily = "Upright Mono";
void giveFonts(MemoryHighlightView &view, const char *family = kFullFamily);

std::u16string u16(std::string_view utf8);
// Runs the main queue until `done` holds or the deadline passes.
bool runMainQueueUntil(const std::function<bool()> &done, int timeoutMs = 10000);

// A UTF-16 text and its tree, parsed whole in one language.
struct ParsedUtf16 {
    std::u16string text;
    TSTree *tree = nullptr;
    ParsedUtf16(wordloom::TreeSitterLanguage language, std::u16string source);
    ~ParsedUtf16();
    ParsedUtf16(const ParsedUtf16 &) = delete;
    ParsedUtf16 &operator=(const ParsedUtf16 &) = delete;
};

// Waits for `highlighter`'s first parse and installs it; a test fails when
// none comes in time.
void installFirstParse(TreeSitterHighlighter &highlighter);

// Where `needle` stands in `view`'s text at or after `from`, plus `plus`; a
// test fails when it is not there.
int64_t offsetOf(const MemoryHighlightView &view, std::string_view needle, int64_t plus = 0, size_t from = 0);

// A highlighter over a text in memory, its first parse installed (none in
// diff mode, which parses nothing).
struct ShownHighlighter {
    std::shared_ptr<MemoryHighlightView> view;
    std::unique_ptr<TreeSitterHighlighter> highlighter;
    ShownHighlighter(std::u16string text, const char *file);
    ~ShownHighlighter();
    int64_t at(std::string_view needle, int64_t plus = 0, size_t from = 0) const { return offsetOf(*view, needle, plus, from); }
    TextRange whole() const { return {0, static_cast<std::ptrdiff_t>(view->string().size())}; }
};

// The budget of an edit's reparse in the tests that compare each edit's
// own reparse with a fresh parse: none may go to the background however
// long it takes.
inline constexpr std::chrono::microseconds kWholeReparses = std::chrono::minutes(10);

// A highlighter over a text its view shows whole, reparsing every edit
// within `kWholeReparses`, its first pass run.
struct EditedHighlighter {
    std::filesystem::path url;
    std::shared_ptr<MemoryHighlightView> view;
    std::unique_ptr<TreeSitterHighlighter> highlighter;
    EditedHighlighter(std::u16string text, const std::filesystem::path &url);
    ~EditedHighlighter();
    // Tells the highlighter of an edit of the view's text, then makes it.
    void edit(TextRange range, std::u16string_view inserted);
};

// The text of `edited` highlighted by a highlighter of its own from a
// fresh parse, over a view that shows what `edited` shows.
struct FreshHighlighter {
    std::shared_ptr<MemoryHighlightView> view;
    std::unique_ptr<TreeSitterHighlighter> highlighter;
    FreshHighlighter(const MemoryHighlightView &edited, const std::filesystem::path &url, bool dark = false);
    explicit FreshHighlighter(const EditedHighlighter &edited, bool dark = false) : FreshHighlighter(*edited.view, edited.url, dark) {}
    ~FreshHighlighter();
};

// One random edit of a text in the edit walks: at a random place, or half
// of the time (where there are `aims`) just after one of the `aims`
// characters and up to `aimSpread` - 1 units on; up to five units
// removed; one of `pieces` inserted, or nothing a quarter of the time.
struct WalkEdit {
    TextRange range;
    std::u16string inserted;
};
WalkEdit randomWalkEdit(const std::u16string &text, std::mt19937 &random, std::u16string_view aims, unsigned aimSpread,
                        const std::vector<std::u16string> &pieces);

// A template of `items` list items, each with a comment, an output, a
// condition and its end: its HTML and its Ruby are each one group spanning
// the document.
std::string templateListPage(int items);

// A whole colouring of `highlighter`'s own tree over `text` (the text that
// tree was parsed from): a second highlighter over a view of the text,
// handed that tree as its parse, and the trees of its combined groups
// (the code of a template) as theirs. After edits inside broken code an
// incremental parse may recover differently from a fresh one; its colours
// must then still be those of its own tree.
std::shared_ptr<MemoryHighlightView> wholeColouringOfOwnTree(const TreeSitterHighlighter &highlighter, const std::u16string &text,
                                                             const std::filesystem::path &url);
// The injection blocks found over the whole of that same tree: after such
// a recovery the blocks carried across edits must be those of the tree
// held, not of a fresh parse.
std::vector<InjectionBlock> injectionBlocksOfOwnTree(const TreeSitterHighlighter &highlighter, const std::u16string &text,
                                                     const std::filesystem::path &url);

// The light theme the colouring tests read their expected colours from.
inline SyntaxTheme lightTheme()
{
    return SyntaxTheme::current(false);
}

// A patch palette with distinct, easily told colours for each line kind.
inline const PatchPalette kTestPatchPalette{
    {{0.2, 0.7, 0.3, 1}, {0.3, 0.8, 0.4, 1}},
    {{0.8, 0.2, 0.2, 1}, {0.9, 0.3, 0.3, 1}},
    {{0.1, 0.6, 0.2, 0.5}, {0.2, 0.7, 0.3, 0.5}},
    {{0.7, 0.1, 0.1, 0.5}, {0.8, 0.2, 0.2, 0.5}},
};

} // namespace tamb::syntax::testing
