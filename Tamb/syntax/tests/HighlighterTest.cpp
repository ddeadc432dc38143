/*
 * Runs the highlighter end to end over an in-memory view: a text and a path go in, a parse is made
 * at once or in the background, and the colours written to the view are read back. For background
 * work the tests wait for the parse and then run the main queue until the result is in. Two
 * helpers fix what would otherwise be left to timing or chance: one recycles tree-sitter's memory
 * blocks, the other holds query compiles. Compiled queries are cached for the whole process, so a
 * test that needs an uncompiled language makes the loaders forget it first.
 */
#include "syntax/TreeSitterHighlighter.h"

#include "syntax/QueryLoaders.h"

#include "MemoryHighlightView.h"

#include "look/palette/SyntaxTheme.h"

#include "foundation/Dispatch.h"

#include "WordloomLanguages/TreeSitterModel.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace tamb;
using namespace tamb::syntax;
using namespace tamb::syntax::testing;
using L = wordloom::TreeSitterLanguage;

namespace {

// Starts with a comment, so offset 0 must take the comment colour.
const std::u16string kJs = u"// note\nfunction add(a, b) { return a + b; }\n";

// Adds whole lines, so the result may exceed the minimum by up to a line and ends in a newline. It
// starts with the keyword "function", which gives offset 0 the keyword colour.
std::u16string bigJs(size_t minimum)
{
    std::u16string text;
    int i = 0;
    while (text.size() < minimum) text += u"function f" + u16(std::to_string(i++)) + u"(a) { return a + \"s\"; } // c\n";
    return text;
}

// Tree-sitter's allocations while it lives, handed back last freed first
// for each size and thread: a freed tree's block is what the next tree made
// on that thread gets, whatever the C library's allocator would have done.
// Blocks are kept per thread so a background parse or prewarm allocating
// meanwhile cannot take the main thread's block out of turn. Blocks it did
// not hand out pass through to the C library.
class RecyclingTreeAllocator {
public:
    // The allocator is set for the whole process and the state below is shared, so only one of
    // these may live at a time.
    RecyclingTreeAllocator() { ts_set_allocator(allocate, allocateZeroed, reallocate, release); }
    ~RecyclingTreeAllocator()
    {
        // Null puts the C library's functions back. This comes first, so that nothing is handed
        // out from the lists while they are emptied.
        ts_set_allocator(nullptr, nullptr, nullptr, nullptr);
        std::lock_guard guard(state().lock);
        // Only blocks in the freed lists are released here. A block still in use came from malloc,
        // so the C library's free can take it later.
        for (auto &[thread, bySize] : state().freed)
            for (auto &[size, blocks] : bySize)
                for (void *block : blocks) std::free(block);
        state().freed.clear();
        state().sizes.clear();
    }
    RecyclingTreeAllocator(const RecyclingTreeAllocator &) = delete;
    RecyclingTreeAllocator &operator=(const RecyclingTreeAllocator &) = delete;

private:
    struct State {
        std::mutex lock;
        // An entry stays while its block waits in a freed list, because release looks up there
        // which list a block belongs to.
        std::unordered_map<void *, size_t> sizes; // handed out, live or freed
        // Lists are per exact size, with no rounding: a block of 64 bytes never serves a request
        // for 60.
        std::map<std::thread::id, std::unordered_map<size_t, std::vector<void *>>> freed;
    };
    // Tree-sitter calls plain functions with no context argument, so the state must be reachable
    // without an object.
    static State &state()
    {
        static State shared;
        return shared;
    }
    static void *allocate(size_t size)
    {
        std::lock_guard guard(state().lock);
        std::vector<void *> &blocks = state().freed[std::this_thread::get_id()][size];
        if (!blocks.empty()) {
            // Taking from the back gives the block freed last, which is what makes a freed tree's
            // address return.
            void *block = blocks.back();
            blocks.pop_back();
            return block;
        }
        // malloc(0) may return null, which would look like a failure, so one byte is asked for.
        // The size recorded is still 0, so the block returns to the list for 0.
        void *block = std::malloc(size == 0 ? 1 : size);
        // Ends the process rather than passing a null on, as tree-sitter's default allocator does.
        if (!block) std::abort();
        state().sizes[block] = size;
        return block;
    }
    static void *allocateZeroed(size_t count, size_t size)
    {
        void *block = allocate(count * size);
        // A recycled block still holds what its last user wrote, so it has to be cleared each
        // time.
        std::memset(block, 0, count * size);
        return block;
    }
    static void *reallocate(void *block, size_t size)
    {
        if (!block) return allocate(size);
        size_t old = 0;
        {
            // The lock is given up before allocate and release are called, because both take the
            // same mutex and it is not recursive.
            std::lock_guard guard(state().lock);
            const auto found = state().sizes.find(block);
            // A block made before this allocator was installed has no recorded size. The C library
            // resizes it, and it stays untracked.
            if (found == state().sizes.end()) return std::realloc(block, size);
            old = found->second;
        }
        void *moved = allocate(size);
        // Copies the smaller of the two sizes: growing from 8 to 16 copies 8 bytes, and so does
        // shrinking from 16 to 8. The old block is released only afterwards, so it cannot be the
        // one handed out as the new one.
        std::memcpy(moved, block, std::min(old, size));
        release(block);
        return moved;
    }
    static void release(void *block)
    {
        if (!block) return;
        std::lock_guard guard(state().lock);
        const auto found = state().sizes.find(block);
        if (found == state().sizes.end()) {
            std::free(block);
            return;
        }
        // Filed under the thread that frees it, which need not be the one that allocated it.
        state().freed[std::this_thread::get_id()][found->second].push_back(block);
    }
};

} // namespace

TEST(Highlighter, ConfiguresFromTheFileAndColoursInitially)
{
    auto view = std::make_shared<MemoryHighlightView>(kJs);
    bool revealed = false;
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/a.js"), false, std::nullopt);
    // Set after the constructor has begun the parse, yet in time, because the first colouring
    // waits for the main queue to run.
    highlighter.onInitialHighlight = [&] { revealed = true; };
    EXPECT_EQ(highlighter.languageID(), L::javascript);
    EXPECT_TRUE(highlighter.query());
    EXPECT_TRUE(highlighter.localsQuery());
    EXPECT_TRUE(highlighter.injectionQuery());
    EXPECT_EQ(highlighter.parsedLength(), -1) << "the first parse runs in the background";
    highlighter.waitForBackgroundParsesBlocking();
    ASSERT_TRUE(runMainQueueUntil([&] { return highlighter.parsedLength() >= 0; }));
    EXPECT_EQ(highlighter.parsedLength(), static_cast<int64_t>(kJs.size()));
    EXPECT_TRUE(revealed) << "called once the first colouring is done";
    EXPECT_EQ(view->colorAt(0), rgbFromHex(SyntaxTheme::current(false).comment));
    EXPECT_EQ(highlighter.lastFullPassRange(), (TextRange{0, static_cast<std::ptrdiff_t>(kJs.size())}));
}

TEST(Highlighter, LanguagesWithoutQueryFinishAtOnce)
{
    // Four ways to have no query: plain text, two diff suffixes in different case, and Kotlin,
    // which is a known language without one.
    for (const char *name : {"/p/notes.txt", "/p/change.diff", "/p/fix.PATCH", "/p/Main.kt"}) {
        auto view = std::make_shared<MemoryHighlightView>(u"plain text\n");
        TreeSitterHighlighter highlighter(view, std::filesystem::path(name), false, std::nullopt);
        EXPECT_FALSE(highlighter.query()) << name;
        bool completed = false;
        highlighter.prepare(u"plain text\n", std::filesystem::path(name), false, std::nullopt, 0, std::nullopt,
                            [&] { completed = true; });
        // Read without running the main queue: with nothing to parse, prepare calls the completion
        // before it returns.
        EXPECT_TRUE(completed) << name;
        EXPECT_FALSE(highlighter.pendingPrepareGen().has_value());
    }
    auto view = std::make_shared<MemoryHighlightView>(u"x");
    TreeSitterHighlighter diff(view, std::filesystem::path("/p/a.Diff"), false, std::nullopt);
    EXPECT_TRUE(diff.diffMode());
    // A chosen language beats the diff suffix, so the same kind of file is no longer shown as a
    // diff.
    TreeSitterHighlighter overridden(view, std::filesystem::path("/p/a.diff"), false, L::kotlin);
    EXPECT_FALSE(overridden.diffMode());
    EXPECT_EQ(overridden.languageID(), L::kotlin);
    EXPECT_FALSE(overridden.query());
}

TEST(Highlighter, OverlongTextsGetNoLanguage)
{
    auto view = std::make_shared<MemoryHighlightView>(std::u16string(5000001, u'a'));
    // One unit past the limit of 5,000,000, and even a chosen language does not lift it.
    TreeSitterHighlighter over(view, std::filesystem::path("/p/a.js"), false, L::javascript);
    EXPECT_FALSE(over.languageID().has_value());
    view->setText(std::u16string(5000000, u'a'));
    // A new highlighter is built for the shorter text, as the language is settled during
    // construction. Exactly 5,000,000 units are still accepted.
    TreeSitterHighlighter atLimit(view, std::filesystem::path("/p/a.js"), false, L::javascript);
    EXPECT_EQ(atLimit.languageID(), L::javascript);
}

TEST(Highlighter, NginxConfFilesByContent)
{
    auto view = std::make_shared<MemoryHighlightView>(u"# site\nserver {\n  listen 80;\n}\n");
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/etc/site.conf"), false, std::nullopt);
    EXPECT_EQ(highlighter.languageID(), L::nginx);
    // The same path with other content: without a server block the file counts as plain text,
    // which is a language of its own and not an empty result.
    view->setText(u"key=value\n");
    TreeSitterHighlighter other(view, std::filesystem::path("/etc/site.conf"), false, std::nullopt);
    EXPECT_EQ(other.languageID(), std::optional<L>(L::plainText));
}

TEST(Highlighter, NginxConfigurationFilesByTheirPlace)
{
    // Whatever the text says, these are nginx files by where they live.
    auto view = std::make_shared<MemoryHighlightView>(u"key=value\n");
    for (const char *path : {"/etc/nginx/sites-available/default", "/etc/nginx/conf.d/app.conf", "/srv/site.nginx"}) {
        TreeSitterHighlighter highlighter(view, std::filesystem::path(path), false, std::nullopt);
        EXPECT_EQ(highlighter.languageID(), std::optional<L>(L::nginx)) << path;
    }
    // The directory sites-available is not enough by itself; the path has to lie under nginx.
    TreeSitterHighlighter elsewhere(view, std::filesystem::path("/etc/apache/sites-available/default"), false, std::nullopt);
    EXPECT_NE(elsewhere.languageID(), std::optional<L>(L::nginx));
}

TEST(Highlighter, CachedParseIsReusedOnlyForTheSameText)
{
    auto view = std::make_shared<MemoryHighlightView>(kJs);
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/a.js"), false, std::nullopt);
    // Gives a tree before it returns, so cachedParse can be read without running the main queue.
    highlighter.highlight(true, false, true);
    std::optional<CachedParse> cached = highlighter.cachedParse();
    ASSERT_TRUE(cached.has_value());
    ASSERT_NE(cached->tree->get(), highlighter.tree()) << "the stored tree is a copy";

    bool completed = false;
    std::vector<std::string> lines;
    // The sink refers to a local vector, so it is taken out again below before that vector goes
    // away.
    setSyntaxPerfLog([&](const std::string &line) { lines.push_back(line); });
    highlighter.prepare(kJs, std::filesystem::path("/p/a.js"), false, std::nullopt, 0, cached, [&] { completed = true; });
    setSyntaxPerfLog({});
    EXPECT_TRUE(completed) << "reuse completes before prepare returns";
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 is a test for a prefix. The rest of the line varies, so only its start
    // and the language name are compared.
    EXPECT_EQ(lines[0].rfind("[tabswitch]     configureLanguage ", 0), 0u);
    EXPECT_NE(lines[0].find("(js)"), std::string::npos);
    EXPECT_EQ(lines[1], "[tabswitch]     cache hit \u2014 skipped reparse (len=" + std::to_string(kJs.size()) + ")");
    EXPECT_EQ(highlighter.parsedLength(), static_cast<int64_t>(kJs.size()));
    EXPECT_NE(highlighter.tree(), cached->tree->get()) << "the installed tree is a copy too";

    // Edit the installed tree: the cached one stays as it was.
    U16TextSource old(kJs);
    // An insertion at the very start moves everything behind it. Had the cached tree shared its
    // nodes, its root would now start at byte 2, one UTF-16 unit further on.
    highlighter.noteTextEdit({0, 0}, u"x", old);
    EXPECT_EQ(ts_node_start_byte(ts_tree_root_node(cached->tree->get())), 0u);

    std::u16string sameLength = kJs;
    // Index 3 is the "n" of "note". The length stays the same, so only a comparison of the text
    // itself can notice the change.
    sameLength[3] = u'N';
    completed = false;
    highlighter.prepare(sameLength, std::filesystem::path("/p/a.js"), false, std::nullopt, 0, cached, [&] { completed = true; });
    EXPECT_FALSE(completed) << "same length, other text: parses again";
    // Has a value as long as a prepare is waiting for its parse.
    EXPECT_TRUE(highlighter.pendingPrepareGen().has_value());
    highlighter.waitForBackgroundParsesBlocking();
    ASSERT_TRUE(runMainQueueUntil([&] { return completed; }));
}

// A tab's kept parse comes back only in the language it was made in: the
// same text shown before as another kind of file (an editor built over a
// pane whose opened file was still a Markdown page's) gives a tree whose
// states mean nothing in this grammar's tables, and the next key's reparse
// would read past them.
TEST(Highlighter, ACachedParseOfTheTextAsAnotherLanguageIsNotBuiltOn)
{
    const std::u16string text = u"{\n  \"name\": \"tamb\",\n  \"count\": 12,\n  \"on\": true\n}\n";
    auto markdownView = std::make_shared<MemoryHighlightView>(text);
    TreeSitterHighlighter markdown(markdownView, std::filesystem::path("/p/page.md"), false, std::nullopt);
    markdown.highlight(true, false, true);
    const std::optional<CachedParse> asMarkdown = markdown.cachedParse();
    ASSERT_TRUE(asMarkdown && asMarkdown->tree);

    // The colours a fresh JSON highlighter gives the text, after a key.
    const std::u16string typed = u"x";
    // Returns the colour at every offset, so that two runs differing only in the cached parse can
    // be compared as a whole.
    const auto colouredAfterAKey = [&](const std::optional<CachedParse> &cached) {
        auto view = std::make_shared<MemoryHighlightView>(text);
        view->visible = TextRange{0, static_cast<std::ptrdiff_t>(text.size())};
        TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/data.json"), false, std::nullopt);
        bool completed = false;
        highlighter.prepare(text, std::filesystem::path("/p/data.json"), false, std::nullopt, 0, cached, [&] { completed = true; });
        highlighter.waitForBackgroundParsesBlocking();
        EXPECT_TRUE(runMainQueueUntil([&] { return completed; }));
        // Holds for both runs: the Markdown tree must have been turned down and the text parsed as
        // JSON.
        EXPECT_EQ(ts_tree_language(highlighter.tree()), wordloom::CodeLanguage::of(L::json).grammar());
        // A key typed inside the first value, reparsed at once.
        const U16TextSource before(text);
        // Points at the "t" of "tamb", so the value becomes "xtamb" and the edit stays inside a
        // string.
        const int64_t at = static_cast<int64_t>(text.find(u"tamb"));
        std::u16string after = text;
        after.insert(static_cast<size_t>(at), typed);
        view->setText(after);
        view->visible = TextRange{0, static_cast<std::ptrdiff_t>(after.size())};
        // The edit is given in terms of the text before it, an empty range at the insertion point,
        // although the view already holds the new text.
        highlighter.noteTextEdit({at, 0}, typed, before);
        highlighter.applyPendingEditVisibleFirst();
        highlighter.waitForBackgroundParsesBlocking();
        // The condition is never true, so this simply runs the queue for the given 200
        // milliseconds and lets any late colouring arrive.
        runMainQueueUntil([&] { return false; }, 200);
        highlighter.highlightIfNeeded();
        std::vector<std::optional<RGBColor>> colours;
        for (int64_t offset = 0; offset < static_cast<int64_t>(after.size()); ++offset) colours.push_back(view->colorAt(offset));
        return colours;
    };
    const std::vector<std::optional<RGBColor>> fresh = colouredAfterAKey(std::nullopt);
    EXPECT_TRUE(colouredAfterAKey(asMarkdown) == fresh) << "the JSON text took colours from its Markdown tree";
    // If every offset had the same colour as the first, both runs could agree simply by being
    // blank.
    EXPECT_NE(std::count(fresh.begin(), fresh.end(), fresh.front()), static_cast<std::ptrdiff_t>(fresh.size())) << "the text is coloured";
}

// A pass remembers which tree it coloured. Preparing a new text frees the
// old tree, and the next one installed (here a cached parse's copy) may be
// given the same address: the new text must be coloured all the same. The
// recycling allocator makes the address come back on every round.
TEST(Highlighter, ATreeInstalledByPrepareIsColouredWhateverItsAddress)
{
    // Declared first and so destroyed last: the highlighters below hand their trees back before
    // the lists are emptied.
    const RecyclingTreeAllocator recycling;
    const std::u16string first = u"let first = 1;\nlet second = 2;\n";
    const std::u16string next = u"let n = 3; // a comment\n";
    auto view = std::make_shared<MemoryHighlightView>(first);
    view->visible = TextRange{0, static_cast<std::ptrdiff_t>(first.size())};
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/a.js"), false, std::nullopt);
    highlighter.waitForBackgroundParsesBlocking();
    ASSERT_TRUE(runMainQueueUntil([&] { return highlighter.lastFullPassRange().has_value(); }));

    // The next document's parse, kept from when it was last shown.
    auto nextView = std::make_shared<MemoryHighlightView>(next);
    TreeSitterHighlighter nextHighlighter(nextView, std::filesystem::path("/p/a.js"), false, std::nullopt);
    nextHighlighter.highlight(true, false, true);
    const std::optional<CachedParse> cached = nextHighlighter.cachedParse();
    ASSERT_TRUE(cached);
    // Its own background parse, landing during the rounds, would free and
    // take blocks out of turn: it lands now.
    nextHighlighter.waitForBackgroundParsesBlocking();
    int turns = 0;
    // Becomes true on the sixth check, which gives the queue several turns to deliver what is
    // waiting.
    runMainQueueUntil([&] { return ++turns > 5; });

    // Rounds 0 and 2 install a copy of the cached parse, while round 1 goes back to the first text
    // and parses it in the background. The copy is thus installed over two different earlier
    // trees.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::u16string &text = round % 2 == 0 ? next : first;
        view->setText(text);
        view->visible = TextRange{0, static_cast<std::ptrdiff_t>(text.size())};
        bool completed = false;
        // Kept only to compare addresses. The tree behind it is freed by the prepare below.
        const TSTree *previous = highlighter.tree();
        highlighter.prepare(text, std::filesystem::path("/p/a.js"), false, std::nullopt, 0,
                            round % 2 == 0 ? cached : std::nullopt, [&] { completed = true; });
        highlighter.waitForBackgroundParsesBlocking();
        ASSERT_TRUE(runMainQueueUntil([&] { return completed; }));
        if (round % 2 == 0) {
            // Checks the premise of the test: if the address did not return, the colour checks
            // below would say nothing about trees that share one.
            ASSERT_EQ(highlighter.tree(), previous) << "the cached copy takes the freed tree's block";
        }
        highlighter.highlightIfNeeded();
        const size_t keyword = text.find(u"let");
        EXPECT_EQ(view->colorAt(static_cast<int64_t>(keyword)), rgbFromHex(SyntaxTheme::current(false).keyword));
        // Only the second text has a comment. Three units on, past "// ", lies the first letter of
        // its words.
        if (const size_t comment = text.find(u"//"); comment != std::u16string::npos) {
            EXPECT_EQ(view->colorAt(static_cast<int64_t>(comment) + 3), rgbFromHex(SyntaxTheme::current(false).comment));
        }
    }
}

TEST(Highlighter, AnOvertakenPrepareNeverCompletes)
{
    auto view = std::make_shared<MemoryHighlightView>(kJs);
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/a.js"), false, std::nullopt);
    int first = 0, second = 0;
    highlighter.prepare(kJs, std::filesystem::path("/p/a.js"), false, std::nullopt, 0, std::nullopt, [&] { ++first; });
    // Begun before the first result could be installed. The text is two units longer, which tells
    // below whose parse was kept.
    highlighter.prepare(kJs + u"//", std::filesystem::path("/p/a.js"), false, std::nullopt, 0, std::nullopt, [&] { ++second; });
    highlighter.waitForBackgroundParsesBlocking();
    ASSERT_TRUE(runMainQueueUntil([&] { return second == 1; }));
    // Runs the queue a little longer, so that a late call of the first completion would still be
    // counted.
    runMainQueueUntil([] { return false; }, 50);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(highlighter.parsedLength(), static_cast<int64_t>(kJs.size() + 2));
}

TEST(Highlighter, ProvisionalPrefixForLargeTexts)
{
    auto view = std::make_shared<MemoryHighlightView>(u"");
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/a.js"), false, std::nullopt);
    // However slowly a loaded machine parses it, the prefix is parsed at once.
    highlighter.provisionalParseBudget = std::chrono::minutes(10);
    // Padded one unit at a time to land exactly on the limit, which whole lines would overshoot.
    std::u16string exact = bigJs(1);
    while (exact.size() < 400000) exact += u"x";
    exact.resize(400000);
    highlighter.prepare(exact, std::filesystem::path("/p/a.js"), false, std::nullopt, 0, std::nullopt, {});
    EXPECT_EQ(highlighter.provisionalTree(), nullptr) << "400,000 units: no provisional parse";

    std::u16string large = bigJs(400001);
    highlighter.prepare(large, std::filesystem::path("/p/a.js"), false, std::nullopt, 0, std::nullopt, {});
    ASSERT_NE(highlighter.provisionalTree(), nullptr);
    // The prefix runs to the end of the line that contains unit 96,000, so no line is cut in two:
    // a newline found at 96,020 gives a length of 96,021.
    const size_t expectedEnd = large.find(u'\n', 96000) + 1;
    EXPECT_EQ(highlighter.provisionalLength(), static_cast<int64_t>(expectedEnd));

    highlighter.prepare(large, std::filesystem::path("/p/a.js"), false, std::nullopt, 3000000, std::nullopt, {});
    EXPECT_EQ(highlighter.provisionalTree(), nullptr) << "aim past 2,000,000: none";

    // Parsing for no view, nothing is coloured meanwhile: no prefix is parsed.
    {
        // An empty weak pointer stands for a view that does not exist.
        TreeSitterHighlighter detached(std::weak_ptr<HighlightView>(), std::filesystem::path("/p/a.js"), false, std::nullopt);
        detached.prepare(large, std::filesystem::path("/p/a.js"), false, std::nullopt, 0, std::nullopt, {});
        EXPECT_EQ(detached.provisionalTree(), nullptr) << "no view: no provisional parse";
        detached.waitForBackgroundParsesBlocking();
    }

    // While only the provisional tree exists, the visible part is coloured.
    view->setText(large);
    highlighter.prepare(large, std::filesystem::path("/p/a.js"), false, std::nullopt, 0, std::nullopt, {});
    // The view was given the text above, and this tells the highlighter so before a pass is asked
    // for.
    highlighter.preparedTextSwapped = true;
    highlighter.highlight(false, false, false);
    EXPECT_EQ(view->colorAt(0), rgbFromHex(SyntaxTheme::current(false).keyword));
    EXPECT_FALSE(view->colorAt(200000).has_value()) << "past the coloured window nothing is written";
    // Lets the whole text's parse finish and land before the highlighter is destroyed.
    highlighter.waitForBackgroundParsesBlocking();
    runMainQueueUntil([&] { return highlighter.tree() != nullptr; });
}

// A prefix whose parse runs past its share of the main thread goes on in
// the background (an Elixir file's took a quarter of a second of the open's
// turn): the open does not wait on it, and the prefix's tree comes back
// before the whole text's.
TEST(Highlighter, ASlowProvisionalPrefixIsParsedInTheBackground)
{
    // Many times longer than the prefix, so the prefix's parse has ample time to land before that
    // of the whole text.
    const std::u16string large = bigJs(1600001);
    auto view = std::make_shared<MemoryHighlightView>(u"");
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/a.js"), false, std::nullopt);
    // A budget of nothing is used up at once, which sends the prefix to the background on a
    // machine of any speed.
    highlighter.provisionalParseBudget = std::chrono::microseconds(0);
    view->setText(large);
    highlighter.preparedTextSwapped = true;
    highlighter.prepare(large, std::filesystem::path("/p/a.js"), false, std::nullopt, 0, std::nullopt, {});
    EXPECT_EQ(highlighter.provisionalTree(), nullptr) << "not parsed on the main thread";
    // Stops at whichever tree comes first. Waiting for the prefix's tree alone could not tell
    // whether the whole text's had arrived before it.
    ASSERT_TRUE(runMainQueueUntil([&] { return highlighter.provisionalTree() != nullptr || highlighter.tree() != nullptr; }, 60000));
    ASSERT_EQ(highlighter.tree(), nullptr) << "the prefix's tree came before the whole text's";
    EXPECT_EQ(highlighter.provisionalLength(), static_cast<int64_t>(large.find(u'\n', 96000) + 1));
    highlighter.waitForBackgroundParsesBlocking();
    runMainQueueUntil([&] { return highlighter.tree() != nullptr; });
}

TEST(Highlighter, UnchangedPassesWriteNothing)
{
    auto view = std::make_shared<MemoryHighlightView>(kJs);
    view->visible = TextRange{0, static_cast<std::ptrdiff_t>(kJs.size())};
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/a.js"), false, std::nullopt);
    highlighter.highlight(true, false, true);
    const int writes = view->writes;
    EXPECT_GT(writes, 0);
    // Goes over the same range again. The count must not move, because colours that are already in
    // place are not written a second time.
    highlighter.colorRange({0, static_cast<std::ptrdiff_t>(kJs.size())}, false);
    EXPECT_EQ(view->writes, writes);
    // highlightIfNeeded inside the last pass with the same tree does nothing.
    highlighter.highlightIfNeeded();
    EXPECT_EQ(view->writes, writes);
    // Each begin of an edit on the view must have been matched by an end, or the depth would not
    // be back at zero.
    EXPECT_EQ(view->editingDepth, 0);
}

TEST(Highlighter, SyncedRootNodeOnlyForTheCurrentText)
{
    auto view = std::make_shared<MemoryHighlightView>(kJs);
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/a.js"), false, std::nullopt);
    highlighter.highlight(true, false, true);
    EXPECT_TRUE(highlighter.syncedRootNode().has_value());
    U16TextSource old(kJs);
    // Replaces one unit by one unit. The length stays equal, so the length alone cannot show that
    // the tree is out of date. The edit is noted with the old text before the view changes.
    highlighter.noteTextEdit({3, 1}, u"Z", old);
    view->replace({3, 1}, u"Z");
    EXPECT_FALSE(highlighter.syncedRootNode().has_value()) << "edited but not yet reparsed";
    // Reparses on the spot, after which tree and text agree again and the root node is given out.
    EXPECT_TRUE(highlighter.applyPendingIncrementalEdit());
    EXPECT_TRUE(highlighter.syncedRootNode().has_value());
}

TEST(Highlighter, QueryLoadersCacheSuccesses)
{
    const auto &html = wordloom::CodeLanguage::of(L::html);
    std::vector<std::string> lines;
    setSyntaxPerfLog([&](const std::string &line) { lines.push_back(line); });
    auto first = loadHighlightsQuery(html, html.grammar());
    auto second = loadHighlightsQuery(html, html.grammar());
    setSyntaxPerfLog({});
    EXPECT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    // One line if the query was compiled here, none if something earlier in the same process had
    // already done so. Two would mean that the second call compiled again.
    ASSERT_LE(lines.size(), 1u);
    if (!lines.empty()) {
        EXPECT_EQ(lines[0].rfind("[launch] compile highlights query (html) ", 0), 0u);
    }
    // CSS has no injections query, and the loader answers with an empty handle.
    EXPECT_FALSE(loadInjectionsQuery(L::css, wordloom::CodeLanguage::grammarFor(L::css)));
    EXPECT_TRUE(loadInjectionsQuery(L::html, html.grammar()));
}

namespace {

// Holds every compile of one language's highlights query made off the main
// thread until released, and notes one made on it. Released and removed
// when it goes, whatever the test found.
class HeldCompiles {
public:
    explicit HeldCompiles(L language) : m_language(language)
    {
        // The hook is one for the whole process and runs on the thread that compiles, so two of
        // these objects must not live at once.
        wordloom::TreeSitterModel::setComputeHookForTesting([this](L id) {
            // Other languages leave before the lock is touched. The member is const, so it can be
            // read without it.
            if (id != m_language) return;
            std::unique_lock<std::mutex> lock(m_lock);
            ++m_compiles;
            // The main thread is noted but never held: it is the one that would call release, so
            // holding it would block the test for good.
            if (isMainThread()) {
                m_onMain = true;
                return;
            }
            ++m_holding;
            m_changed.notify_all();
            // Waiting gives up the mutex, so awaitHeld and release can get in. Once released,
            // later compiles pass straight through.
            m_changed.wait(lock, [this] { return m_released; });
            --m_holding;
            m_changed.notify_all();
        });
    }
    ~HeldCompiles()
    {
        release();
        std::unique_lock<std::mutex> lock(m_lock);
        // The hook uses this object's members, so the object may not go until the last held
        // compile has left the wait.
        m_changed.wait(lock, [this] { return m_holding == 0; });
        // Given up before the model is called, because a compile starting at that moment needs the
        // same mutex inside the hook.
        lock.unlock();
        wordloom::TreeSitterModel::setComputeHookForTesting({});
    }
    HeldCompiles(const HeldCompiles &) = delete;
    HeldCompiles &operator=(const HeldCompiles &) = delete;

    // Whether a compile off the main thread is held now (waits up to 10 s
    // for one to begin).
    bool awaitHeld()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_holding > 0; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Not set back again, so each object can hold compiles only until its first release.
        m_released = true;
        // Wakes all waiters, because held compiles, awaitHeld and the destructor share one
        // condition variable, each with its own condition.
        m_changed.notify_all();
    }
    bool compiledOnMain()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_onMain;
    }
    int compiles()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_compiles;
    }

private:
    const L m_language;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_released = false;
    bool m_onMain = false;
    // Compiles waiting at this moment, whereas the count below takes in each one that began, on
    // the main thread too.
    int m_holding = 0;
    int m_compiles = 0;
};

const std::u16string kRuby = u"# greets\nclass Greeter\n  def hello(name)\n    count = 2\n    puts \"hi #{name}\" * count\n  end\nend\n";

} // namespace

TEST(Highlighter, APrepareOnTheMainThreadShowsTheTextAndColoursItWhenItsQueriesLand)
{
    const auto &ruby = wordloom::CodeLanguage::of(L::ruby);
    const std::filesystem::path file("/p/greeter.rb");
    const TextRange whole{0, static_cast<std::ptrdiff_t>(kRuby.size())};
    // The colours a highlighter whose queries were there from the start
    // gives the same text.
    std::vector<std::optional<RGBColor>> expected;
    {
        auto freshView = std::make_shared<MemoryHighlightView>(kRuby);
        freshView->visible = whole;
        TreeSitterHighlighter fresh(freshView, file, false, std::nullopt);
        // Done before the queries are forgotten further down, so these colours come from queries
        // that were ready when the text was prepared.
        installFirstParse(fresh);
        expected = freshView->foregroundColors(whole);
    }
    // Offset 2 is the "g" of "greets", inside the comment on the first line.
    ASSERT_EQ(expected[2], rgbFromHex(SyntaxTheme::current(false).comment)) << "the fixture is coloured at all";

    // As in a fresh process: no query of the language is compiled yet.
    forgetLanguageQueriesForTesting(L::ruby);
    ASSERT_FALSE(languageQueriesSettled(ruby));
    auto view = std::make_shared<MemoryHighlightView>(kRuby);
    view->visible = whole;
    // Built without a path, so there is no language yet and Ruby's queries are first asked for by
    // the prepare below.
    TreeSitterHighlighter highlighter(view, std::nullopt, false, std::nullopt);
    {
        // The block ends the hold: the destructor releases the compile, so the queries cannot land
        // before the checks in here are done.
        HeldCompiles held(L::ruby);
        bool completed = false;
        highlighter.prepare(kRuby, file, false, std::nullopt, 0, std::nullopt, [&] { completed = true; });
        EXPECT_FALSE(held.compiledOnMain()) << "the prepare compiled the query on the main thread";
        EXPECT_TRUE(completed) << "nothing to parse yet: the prepare is done";
        EXPECT_EQ(highlighter.languageID(), L::ruby);
        EXPECT_TRUE(highlighter.queriesPending());
        EXPECT_TRUE(held.awaitHeld()) << "the query compiles on the compute queue";
        // A vector of that many empty colours, one for each unit of the text.
        EXPECT_EQ(view->foregroundColors(whole), std::vector<std::optional<RGBColor>>(kRuby.size()))
            << "the text is shown, uncoloured";
    }
    ASSERT_TRUE(runMainQueueUntil([&] { return !highlighter.queriesPending(); }));
    EXPECT_TRUE(highlighter.query());
    EXPECT_TRUE(highlighter.localsQuery());
    EXPECT_TRUE(highlighter.injectionQuery());
    // The same step as for the expected colours above, so both views are compared at the same
    // stage.
    installFirstParse(highlighter);
    EXPECT_EQ(view->foregroundColors(whole), expected) << "coloured as a fresh highlighter colours the text";
}

TEST(Highlighter, LateQueriesForALanguageLeftMeanwhileAreDropped)
{
    const std::filesystem::path rubyFile("/p/greeter.rb");
    const std::u16string js = u"// hi\nlet a = 1;\n";
    const TextRange whole{0, static_cast<std::ptrdiff_t>(js.size())};
    // JavaScript's three queries are loaded beforehand, so that preparing its text leaves nothing
    // pending while Ruby's compile is held.
    const auto &javascript = wordloom::CodeLanguage::of(L::javascript);
    (void)loadHighlightsQuery(javascript, javascript.grammar());
    (void)loadLocalsQuery(javascript, javascript.grammar());
    (void)loadInjectionsQuery(L::javascript, javascript.grammar());
    ASSERT_TRUE(languageQueriesSettled(javascript));
    forgetLanguageQueriesForTesting(L::ruby);
    auto view = std::make_shared<MemoryHighlightView>(kRuby);
    view->visible = TextRange{0, static_cast<std::ptrdiff_t>(kRuby.size())};
    TreeSitterHighlighter highlighter(view, std::nullopt, false, std::nullopt);
    {
        HeldCompiles held(L::ruby);
        highlighter.prepare(kRuby, rubyFile, false, std::nullopt, 0, std::nullopt, {});
        ASSERT_TRUE(highlighter.queriesPending());
        ASSERT_TRUE(held.awaitHeld());
        // The view moves on to a JavaScript text before Ruby's queries land.
        view->setText(js);
        view->visible = whole;
        bool completed = false;
        highlighter.prepare(js, std::filesystem::path("/p/a.js"), false, std::nullopt, 0, std::nullopt, [&] { completed = true; });
        // Pending belongs to the current language only; the Ruby compile is still held at this
        // point.
        EXPECT_FALSE(highlighter.queriesPending());
        highlighter.waitForBackgroundParsesBlocking();
        ASSERT_TRUE(runMainQueueUntil([&] { return completed; }));
        highlighter.highlightIfNeeded();
    }
    // Ruby's queries land now and find the highlighter on JavaScript.
    ASSERT_TRUE(runMainQueueUntil([&] { return highlighter.queryLandings() == 1; }));
    highlighter.waitForBackgroundParsesBlocking();
    // Lets anything the late delivery may have queued run before the colours are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(highlighter.languageID(), L::javascript);
    // The loader returns its cached handle, so equal pointers mean that JavaScript's query is
    // still in place.
    EXPECT_EQ(highlighter.query().get(), loadHighlightsQuery(javascript, javascript.grammar()).get());
    EXPECT_EQ(view->colorAt(0), rgbFromHex(SyntaxTheme::current(false).comment));
}

TEST(QueryLoaders, ACompiledLanguageIsAnsweredWhileAnotherCompilesAndEachCompilesOnce)
{
    const auto &js = wordloom::CodeLanguage::of(L::javascript);
    const auto &elixir = wordloom::CodeLanguage::of(L::elixir);
    const wordloom::QueryHandle jsQuery = loadHighlightsQuery(js, js.grammar());
    ASSERT_TRUE(jsQuery);
    // Elixir has to compile anew, while JavaScript's query stays cached.
    forgetLanguageQueriesForTesting(L::elixir);

    HeldCompiles held(L::elixir);
    wordloom::QueryHandle first;
    wordloom::QueryHandle second;
    // Runs on a thread of its own because the hook holds only compiles off the main thread.
    std::thread compiling([&] { first = loadHighlightsQuery(elixir, elixir.grammar()); });
    ASSERT_TRUE(held.awaitHeld());
    // A second thread wanting the same language waits for that compile.
    std::thread alsoWanting([&] { second = loadHighlightsQuery(elixir, elixir.grammar()); });

    // The async policy makes sure that the lookup starts now. A deferred one would not run until
    // get is called.
    auto lookup = std::async(std::launch::async, [&] {
        return std::make_pair(loadHighlightsQuery(js, js.grammar()), wordloom::TreeSitterModel::shared().query(L::javascript));
    });
    // A bounded wait, so a lookup that is stuck makes the test fail instead of hang.
    const std::future_status answered = lookup.wait_for(std::chrono::seconds(10));
    held.release();
    // Both threads are joined before any check that may leave the test, since destroying a thread
    // that can still be joined ends the process. The joins also make it correct to read the two
    // results below.
    compiling.join();
    alsoWanting.join();
    ASSERT_TRUE(answered == std::future_status::ready) << "the lookup waited for another language's compile";
    const auto [cached, shared] = lookup.get();
    EXPECT_EQ(cached.get(), jsQuery.get());
    EXPECT_TRUE(shared);

    EXPECT_TRUE(first);
    EXPECT_EQ(first.get(), second.get()) << "one query for everyone";
    // Two threads asked for the query, but only one of them compiled it.
    EXPECT_EQ(held.compiles(), 1);
    EXPECT_EQ(loadHighlightsQuery(elixir, elixir.grammar()).get(), first.get());
    // A later call is answered from the cache and does not reach the hook.
    EXPECT_EQ(held.compiles(), 1);
}
