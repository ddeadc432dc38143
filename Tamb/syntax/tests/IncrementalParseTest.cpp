#include "syntax/TreeSitterHighlighter.h"

#include "MemoryHighlightView.h"
#include "SyntaxFixtures.h"

#include "foundation/testing/RandomSeed.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>

using namespace tamb;
using namespace tamb::syntax;
using namespace tamb::syntax::testing;
using L = wordloom::TreeSitterLanguage;

namespace {

std::string treeString(const TSTree *tree)
{
    char *text = ts_node_string(ts_tree_root_node(tree));
    std::string result(text);
    free(text);
    return result;
}

// Where an offset of UTF-16 text lies for tree-sitter: its row, and its
// column in bytes. Worked out here rather than by the highlighter's own
// arithmetic, so that a slip in that shows.
TSPoint pointAt(std::u16string_view text, size_t offset)
{
    TSPoint point{0, 0};
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == u'\n') point = {point.row + 1, 0};
        else point.column += 2;
    }
    return point;
}

struct TreeDeleter {
    void operator()(TSTree *tree) const { ts_tree_delete(tree); }
};
using OwnedTree = std::unique_ptr<TSTree, TreeDeleter>;

// Tells `tree` of the edit that replaces `range` of `text` with `inserted`.
void tellTree(TSTree *tree, std::u16string_view text, TextRange range, std::u16string_view inserted)
{
    const auto start = static_cast<size_t>(range.location);
    const auto end = static_cast<size_t>(range.end());
    std::u16string after(text.substr(0, start));
    after += inserted;
    const TSInputEdit edit{static_cast<uint32_t>(2 * start),
                           static_cast<uint32_t>(2 * end),
                           static_cast<uint32_t>(2 * (start + inserted.size())),
                           pointAt(text, start),
                           pointAt(text, end),
                           pointAt(after, after.size())};
    ts_tree_edit(tree, &edit);
}

// What tree-sitter itself makes of `text` from `edited`, a tree told of
// the edits since it was parsed.
std::string reparsedString(const TSTree *edited, const std::u16string &text)
{
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, ts_tree_language(edited));
    OwnedTree tree(ts_parser_parse_string_encoding(parser, edited, reinterpret_cast<const char *>(text.data()),
                                                   static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE));
    ts_parser_delete(parser);
    return tree ? treeString(tree.get()) : std::string("no tree");
}

struct Language {
    const char *file;
    std::string source;
    std::vector<std::u16string> pieces;
    // Edits are aimed just after one of these characters half of the
    // time, so that many land inside comments and strings.
    std::u16string aims = u"";
    unsigned iterationsDivisor = 1;
};

// Just at the scope limit of the locals run: one more block puts the text
// over it, one less brings it back.
std::string manyBlocks(int count)
{
    std::string text = "function f(a) { return a; }\n";
    for (int i = 1; i < count; ++i) text += i % 50 == 0 ? "{ let v = f(1); /* c */ }\n" : "{ a; }\n";
    return text;
}

// The sorted view of a carry, so that two carries of the same text compare
// equal whatever order their scopes were found in.
std::string carryString(const LocalsCarry &carry)
{
    // Over the limits the carry holds whatever part of the captures was
    // found before the run was given up.
    if (carry.overLimit) return "over, length " + std::to_string(carry.length) + ", locals " + std::to_string(carry.locals.size());
    std::string out;
    out += "length " + std::to_string(carry.length) + "\nnames";
    for (const TextRange &r : carry.names) out += " " + std::to_string(r.location) + "+" + std::to_string(r.length);
    out += "\ndefinitions";
    for (const TextRange &r : carry.definitions) out += " " + std::to_string(r.location) + "+" + std::to_string(r.length);
    std::vector<std::string> scopes;
    for (const LocalScope &scope : carry.scopes) {
        scopes.push_back(std::to_string(scope.range.location) + "+" + std::to_string(scope.range.length) + (scope.inherits ? "" : "!"));
    }
    std::sort(scopes.begin(), scopes.end());
    out += "\nscopes";
    for (const std::string &scope : scopes) out += " " + scope;
    std::vector<int64_t> locals(carry.locals.begin(), carry.locals.end());
    std::sort(locals.begin(), locals.end());
    out += "\nlocals";
    for (int64_t x : locals) out += " " + std::to_string(x);
    return out;
}

// Many copies of one source, each copy's names a little different, so that
// the window around an edit is only a part of the text.
std::string repeated(const std::string &source, int copies)
{
    std::string text;
    for (int i = 0; i < copies; ++i) {
        std::string copy = source;
        for (size_t at = copy.find("f("); at != std::string::npos; at = copy.find("f(", at + 2)) copy.insert(at + 1, std::to_string(i));
        text += copy;
    }
    return text;
}

const std::string kLocalsJS = "// helpers for the sum\nfunction f(a, b) {\n  /* the sum\n     of both */\n  const c = a + b; // sum\n"
                              "  const s = \"a + b = \" + c;\n  return [1, 2].map((x) => x * c + a);\n}\n\nlet t = `t ${f(1, 2)}`; // end\n";
const std::string kLocalsRuby = "# the sum\ndef f(a)\n  b = a + 1 # sum\n  [1].each { |x| b += x }\n  \"#{b} done\"\nend\nz = f(2)\n";

const Language kLanguages[] = {
    {"a.js",
     "function f(a, b) {\n  const c = a + b; // sum\n  return c * 2;\n}\nlet s = `t ${f(1, 2)}`;\n",
     {u"x", u" ", u"\n", u"{", u"}", u"(", u")", u"\"", u"//", u"let y = 1;", u"a", u"return", u"/* c */"}},
    {"a.py",
     "def f(a, b):\n    c = a + b  # sum\n    return c * 2\n\nprint(f(1, 2))\n",
     {u"x", u" ", u"\n", u"    ", u":", u"(", u")", u"'", u"#", u"if x:", u"pass"}},
    {"a.json", "{\"a\": [1, 2, {\"b\": null}], \"c\": \"d\"}\n", {u"1", u",", u"\"", u"{", u"}", u"[", u"]", u" ", u"true"}},
    {"a.ini", "; c\n[s]\nk = v\nx: y\n", {u"[", u"]", u"=", u":", u"\n", u";", u"#", u"a", u" "}},
    {"Dockerfile", "FROM a AS b\nRUN x \\\n  y \"z\" $V\n# c\n", {u"RUN", u" ", u"\n", u"\\", u"\"", u"$", u"--f=x", u"#", u"["}},
    {".gitignore", "# c\n/a/*.o\n!b\n", {u"!", u"#", u"*", u"/", u"[a]", u"\n", u" ", u"x"}},
    {"a.rb", "class A\n  def f(a)\n    b = a + 1\n    b\n  end\nend\n", {u"x", u" ", u"\n", u"end", u"def", u"(", u")", u"#"}},
    // Locals: edits inside comments and strings, renames, and edits that
    // open or close scopes or turn a use into a definition.
    {"b.js",
     kLocalsJS,
     {u"x", u"a", u" ", u"\n", u"{", u"}", u"(", u")", u"=>", u"\"", u"//", u"let a = 1;", u"const ", u"= ", u"function g(a) {",
      u"/* c */", u"`"},
     u"/\"`*"},
    // Longer than the window, so that most of the text lies outside it.
    {"long.js",
     repeated(kLocalsJS, 40),
     {u"x", u"a", u"c", u" ", u"\n", u"{", u"}", u"(", u")", u"=>", u"\"", u"//", u"let a = 1;", u"const ", u"= ", u"function g(a) {",
      u"/* c */", u"`", u"f1(a, b)"},
     u"/\"`*;ac", 2},
    {"long.rb", repeated(kLocalsRuby, 60),
     {u"x", u"b", u"a", u" ", u"\n", u"=", u"==", u"{", u"}", u"|", u"do", u"end", u"#", u"\"", u"def g(b)\n"}, u"#\"ab=", 2},
    {"c.ts",
     "/** Adds. @param value the input */\nexport function make(value: number, label = \"item\"): number {\n"
     "  // fall back to the plain record\n  const tags: string[] = [`t${value}`, 'x'];\n"
     "  if (value > 10) { return value * 2; }\n  return label.length + tags.length;\n}\n"
     "class Store<T> extends Map<number, T> {\n  private count = 0;\n  add(item: T): void { this.count += 1; }\n}\n",
     {u"x", u"e", u" ", u"\n", u"{", u"}", u"(", u")", u"=>", u"'", u"//", u"let value = 1;", u"?", u": string", u"/*"},
     u"/'\"`"},
    {"a.rb", kLocalsRuby, {u"x", u"b", u" ", u"\n", u"=", u"==", u"{", u"}", u"|", u"do", u"end", u"#", u"\""}, u"#\""},
    {"big.js", manyBlocks(1999), {u"{ b; }", u"{ b; }", u"//", u"x", u" ", u"\n", u"let a = 2;", u"}"}, u"/{;", 5},
    {"far.js", manyBlocks(2600), {u"{ b; }", u"{ b; }", u"//", u"x", u" ", u"\n", u"let a = 2;", u"}"}, u"/{;", 10},
    {"small.js", manyBlocks(1998), {u"{ b; }", u"{ b; }", u"x", u" ", u"\n", u"{"}, u"/{;", 5},
};

} // namespace

namespace {

// Random edit sequences: after every reparse the incrementally reparsed
// tree, and the colours it gives, equal those of a fresh full parse of the
// same text. Each reparse follows 1 to `mostEditsPerReparse` edits, as the
// edits of one change or the keys of one turn.
void checkRandomEditsAgainstFreshParses(const char *seedName, std::uint64_t fallbackSeed, unsigned mostEditsPerReparse)
{
    auto [seed, iterations, random] = tamb::syntaxtest::RandomWalk(seedName, fallbackSeed, 60);

    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.file);
        EditedHighlighter edited(u16(language.source.c_str()), std::filesystem::path("/p") / language.file);
        auto &view = edited.view;
        TreeSitterHighlighter &highlighter = *edited.highlighter;
        ASSERT_TRUE(highlighter.tree());

        unsigned diverged = 0;
        for (unsigned step = 0; step < std::max(1u, iterations / language.iterationsDivisor); ++step) {
            const std::u16string before = view->string();
            // The tree held, told of the same edits: what tree-sitter makes
            // of it is the one tree besides a fresh parse's that the
            // reparse may give.
            OwnedTree told(ts_tree_copy(highlighter.tree()));
            const unsigned edits = mostEditsPerReparse > 1 ? 1 + static_cast<unsigned>(random() % mostEditsPerReparse) : 1;
            for (unsigned edit = 0; edit < edits; ++edit) {
                const WalkEdit change = randomWalkEdit(view->string(), random, language.aims, 4, language.pieces);
                tellTree(told.get(), view->string(), change.range, change.inserted);
                edited.edit(change.range, change.inserted);
            }
            view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
            ASSERT_TRUE(highlighter.applyPendingIncrementalEdit()) << "step " << step;

            FreshHighlighter freshlyParsed(*view, std::filesystem::path("/p") / language.file);
            auto &freshView = freshlyParsed.view;
            TreeSitterHighlighter &fresh = *freshlyParsed.highlighter;
            // The locals carried across the edit equal those solved afresh
            // over the same tree, whatever tree the reparse made.
            if (highlighter.localsCarry() && highlighter.localsQuery()) {
                U16TextSource now(view->string());
                LocalsResult direct = computeLocals(highlighter.localsQuery(), highlighter.tree(), now);
                ASSERT_TRUE(direct.carry);
                ASSERT_EQ(carryString(*highlighter.localsCarry()), carryString(*direct.carry))
                    << "seed " << seed << " step " << step << " text:\n" << QString::fromStdU16String(view->string()).toStdString()
                    << "\nbefore:\n" << QString::fromStdU16String(before).toStdString();
            }
            // Error recovery over text garbled by many edits may build a
            // different, equally valid tree than a fresh parse (a comment
            // after a statement without its semicolon kept inside it, say);
            // the rows made for the locals go on from there, and the colours
            // are those of a whole colouring of that tree. Where the edits
            // are not aimed at comments and strings (and so come in few
            // enough for the held tree to be reparsed whole) that tree must
            // be the one tree-sitter makes from the tree held and the edits.
            if (treeString(highlighter.tree()) != treeString(fresh.tree()) &&
                (language.aims.size() > 0 || treeString(highlighter.tree()) == reparsedString(told.get(), view->string()))) {
                ++diverged;
                const auto whole = wholeColouringOfOwnTree(highlighter, view->string(), std::filesystem::path("/p") / language.file);
                for (size_t i = 0; i < view->string().size(); ++i)
                    ASSERT_EQ(view->colorAt(static_cast<int64_t>(i)), whole->colorAt(static_cast<int64_t>(i)))
                        << "seed " << seed << " step " << step << " offset " << i;
                continue;
            }
            ASSERT_EQ(treeString(highlighter.tree()), treeString(fresh.tree()))
                << "seed " << seed << " step " << step << " text:\n" << QString::fromStdU16String(view->string()).toStdString()
                << "\nbefore:\n" << QString::fromStdU16String(before).toStdString();
            for (size_t i = 0; i < view->string().size(); ++i) {
                ASSERT_EQ(view->colorAt(static_cast<int64_t>(i)), freshView->colorAt(static_cast<int64_t>(i)))
                    << "seed " << seed << " step " << step << " offset " << i;
            }
            if (highlighter.localLocations() && fresh.localLocations()) {
                ASSERT_EQ(*highlighter.localLocations(), *fresh.localLocations()) << "seed " << seed << " step " << step;
            }
            // Locals are solved only when a pass needs them, so either side
            // may not have them yet.
            if (highlighter.localsCarry() && fresh.localsCarry()) {
                ASSERT_EQ(carryString(*highlighter.localsCarry()), carryString(*fresh.localsCarry()))
                    << "seed " << seed << " step " << step << " text:\n" << QString::fromStdU16String(view->string()).toStdString()
                    << "\nbefore:\n" << QString::fromStdU16String(before).toStdString();
            }
        }
        if (highlighter.localsQuery()) {
            // The window check must carry the locals across most edits, or
            // this test would only ever see whole-text runs.
            std::printf("%s: locals kept across %llu of %u edits; %u trees unlike a fresh parse\n", language.file,
                        static_cast<unsigned long long>(highlighter.localsKeptAcrossEdits()), iterations / language.iterationsDivisor,
                        diverged);
            // (The texts at the limits see few edits and often lose their
            // braces; IncrementalParse.LocalsWindowCheck covers them.)
            if (language.iterationsDivisor == 1) {
                EXPECT_GT(highlighter.localsKeptAcrossEdits(), 0u);
            }
        }
    }
}

} // namespace

// SEED and ITERATIONS reproduce or lengthen a run.
TEST(IncrementalParse, EqualsAFreshParseAfterRandomEdits)
{
    checkRandomEditsAgainstFreshParses("IncrementalParse", 20240611, 1);
}

// Several edits before one reparse: the locals and injection blocks carried
// across all of them equal those found afresh.
TEST(IncrementalParse, EqualsAFreshParseAfterSeveralEditsPerReparse)
{
    checkRandomEditsAgainstFreshParses("IncrementalParse.SeveralEdits", 20261217, 3);
}

// Two keys typed into one function before the reparse keep the carried
// locals: the window that is solved again spans both.
TEST(IncrementalParse, TwoEditsBeforeOneReparseKeepTheLocals)
{
    const std::string source = repeated(kLocalsJS, 10);
    EditedHighlighter edited(u16(source.c_str()), std::filesystem::path("/p/two.js"));
    auto &view = edited.view;
    TreeSitterHighlighter &highlighter = *edited.highlighter;
    ASSERT_TRUE(highlighter.tree());
    ASSERT_TRUE(highlighter.localLocations());
    ASSERT_TRUE(highlighter.localsCarry());
    const uint64_t kept = highlighter.localsKeptAcrossEdits();
    const size_t middle = source.size() / 2;
    const size_t first = source.find("// sum", middle) + 3;
    const size_t second = source.find("the sum", first) + 4;
    for (size_t at : {second, first}) {
        edited.edit({static_cast<std::ptrdiff_t>(at), 0}, u"x");
    }
    ASSERT_TRUE(highlighter.applyPendingIncrementalEdit());
    EXPECT_EQ(highlighter.localsKeptAcrossEdits(), kept + 1);
    ASSERT_TRUE(highlighter.localsCarry());
    U16TextSource now(view->string());
    LocalsResult direct = computeLocals(highlighter.localsQuery(), highlighter.tree(), now);
    ASSERT_TRUE(direct.carry);
    EXPECT_EQ(carryString(*highlighter.localsCarry()), carryString(*direct.carry));
}

// Which edits keep their locals through the window check, which run the
// whole text again, and that both end where a fresh parse does.
TEST(IncrementalParse, LocalsWindowCheck)
{
    struct Edit {
        const char *name;
        std::u16string needle; // the edit starts this far into the first match
        size_t offset;
        size_t removed;
        std::u16string inserted;
        bool kept;
        bool overLimit;
    };
    struct Case {
        const char *name;
        std::string source;
        std::vector<Edit> edits;
    };
    const std::string plain = "// helpers\nfunction f(a, b) {\n  const c = a + b; // sum\n  const s = \"a + b\";\n  return c;\n}\n";
    const std::vector<Case> cases{
        {"under the limits",
         plain,
         {{"typing in a comment", u"// sum", 5, 0, u"s", true, false},
          {"typing in a string", u"\"a + b\"", 3, 0, u"x", true, false},
          {"a new line between statements", u"  return", 0, 0, u"\n", true, false},
          {"renaming a definition", u"c = a", 1, 0, u"c", true, false},
          {"a use that turns into a definition", u"return c", 0, 7, u"let c = ", true, false},
          {"a paste over the window limit", u"// helpers", 0, 0, std::u16string(5000, u' '), false, false}}},
        {"over the limits",
         manyBlocks(1999),
         {{"typing in a comment", u"/* c */", 3, 0, u"x", true, true},
          {"renaming a definition", u"let v", 5, 0, u"w", true, true},
          {"one block more", u"{ a; }", 0, 0, u"{ b; }\n", true, true},
          {"two blocks less", u"{ a; }\n{ a; }\n", 0, 14, u"", false, false}}},
        {"at the limits", manyBlocks(1998), {{"one block more", u"{ a; }", 0, 0, u"{ b; }\n", true, true}}},
        // The carry holds only the captures found before the run was given
        // up; the edits are near the end of the text, past all of those.
        {"far over the limits",
         manyBlocks(3000) + "{ let last = f(2); /* end */ }\n",
         {{"typing in a comment", u"/* end */", 3, 0, u"x", true, true},
          {"renaming a definition", u"let last", 5, 0, u"s", true, true},
          {"two blocks less", u"{ a; }\n{ a; }\n{ let ", 0, 14, u"", true, true}}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EditedHighlighter edited(u16(row.source.c_str()), std::filesystem::path("/p/a.js"));
        auto &view = edited.view;
        TreeSitterHighlighter &highlighter = *edited.highlighter;
        ASSERT_TRUE(highlighter.localsCarry());
        for (const Edit &edit : row.edits) {
            SCOPED_TRACE(edit.name);
            const size_t at = view->string().find(edit.needle);
            ASSERT_NE(at, std::u16string::npos);
            TextRange range{static_cast<std::ptrdiff_t>(at + edit.offset), static_cast<std::ptrdiff_t>(edit.removed)};
            const uint64_t keptBefore = highlighter.localsKeptAcrossEdits();
            edited.edit(range, edit.inserted);
            view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
            ASSERT_TRUE(highlighter.applyPendingIncrementalEdit());
            EXPECT_EQ(highlighter.localsKeptAcrossEdits() > keptBefore, edit.kept);
            ASSERT_TRUE(highlighter.localsCarry());
            EXPECT_EQ(highlighter.localsCarry()->overLimit, edit.overLimit);

            FreshHighlighter freshlyParsed(*view, std::filesystem::path("/p/a.js"));
            TreeSitterHighlighter &fresh = *freshlyParsed.highlighter;
            ASSERT_TRUE(fresh.localsCarry());
            EXPECT_EQ(carryString(*highlighter.localsCarry()), carryString(*fresh.localsCarry()));
            ASSERT_TRUE(highlighter.localLocations() && fresh.localLocations());
            EXPECT_EQ(*highlighter.localLocations(), *fresh.localLocations());
            EXPECT_EQ(highlighter.localLocations()->empty(), edit.overLimit);
        }
    }
}

// The tree a key's reparse replaces is freed on the parser's queue: the
// nodes only it held (the spine down to the edit, with the children lists
// along it, thousands of entries at a long file's top) are not released on
// the main thread, key after key.
TEST(IncrementalParse, TheTreeAKeyReplacesIsFreedOffTheMainThread)
{
    std::u16string source;
    for (int i = 0; i < 2000; ++i) source += u"value_" + QString::number(i).toStdU16String() + u" = " + QString::number(i).toStdU16String() + u"\n";
    auto view = std::make_shared<MemoryHighlightView>(source);
    view->visible = TextRange{0, 2000};
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/long.py"), false, std::nullopt);
    highlighter.waitForBackgroundParsesBlocking();
    ASSERT_TRUE(runMainQueueUntil([&] { return highlighter.parsedLength() == int64_t(view->string().size()); }));
    const int64_t before = highlighter.treesReleasedInBackground();
    const size_t at = view->string().find(u"= 7") + 2;
    for (int key = 0; key < 5; ++key) {
        const TextRange range{static_cast<std::ptrdiff_t>(at + size_t(key)), 0};
        U16TextSource text(view->string());
        highlighter.noteTextEdit(range, u"1", text);
        view->replace(range, u"1");
        // Under load a key's reparse may go to the background: its tree
        // lands there, in the same way.
        highlighter.applyPendingEditVisibleFirst();
    }
    highlighter.waitForBackgroundParsesBlocking();
    ASSERT_TRUE(runMainQueueUntil([&] { return highlighter.parsedLength() == int64_t(view->string().size()); }));
    highlighter.waitForBackgroundParsesBlocking();
    EXPECT_GE(highlighter.treesReleasedInBackground() - before, 1);
    // Reparsed at each key, each key settles the one before it; the last
    // key's old tree is still to be read when its edit settles.
    if (highlighter.editReparsesHandedOff() == 0) { EXPECT_GE(highlighter.treesReleasedInBackground() - before, 4); }

    // A parse of the text done in the background frees the tree it
    // replaces there too.
    const int64_t beforeLanding = highlighter.treesReleasedInBackground();
    const uint64_t generation = highlighter.treeGeneration();
    highlighter.highlight(true, false, false);
    highlighter.waitForBackgroundParsesBlocking();
    ASSERT_TRUE(runMainQueueUntil([&] { return highlighter.treeGeneration() != generation; }));
    highlighter.waitForBackgroundParsesBlocking();
    EXPECT_EQ(highlighter.treesReleasedInBackground() - beforeLanding, 1);
}

// An unclosed bracket near the top of a long Python file leaves the parser
// recovering everything after it on every reparse: a tenth of a second or
// more a key here, a minute in a file of 100,000 lines. Such a reparse stops
// on the main thread and is done in the background, each later key's parse
// overtaking the last; a key in a sound file still reparses at once.
TEST(IncrementalParse, AReparseTooSlowForAKeyIsFinishedInTheBackground)
{
    std::u16string source;
    for (int i = 0; i < 1000; ++i)
        source += u"def function_" + QString::number(i).toStdU16String() + u"(value):\n    return value * " +
                  QString::number(i).toStdU16String() + u"  # note\n\n";
    auto view = std::make_shared<MemoryHighlightView>(source);
    view->visible = TextRange{0, 2000};
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/long.py"), false, std::nullopt);
    highlighter.waitForBackgroundParsesBlocking();
    ASSERT_TRUE(runMainQueueUntil([&] { return highlighter.parsedLength() == int64_t(view->string().size()); }));

    const auto type = [&](size_t at, std::u16string_view text) {
        const TextRange range{static_cast<std::ptrdiff_t>(at), 0};
        U16TextSource before(view->string());
        highlighter.noteTextEdit(range, text, before);
        view->replace(range, text);
        return highlighter.applyPendingEditVisibleFirst();
    };
    const size_t top = view->string().find(u"value * ") + 8;
    ASSERT_TRUE(type(top, u"x")) << "a key in a sound file reparses at once";
    EXPECT_EQ(highlighter.editReparsesHandedOff(), 0u);

    EXPECT_FALSE(type(top, u"[")) << "recovering the rest of the file is not a key's work";
    EXPECT_TRUE(highlighter.editReparseHandedOff());
    EXPECT_FALSE(type(top + 1, u"a")) << "while the background parses, keys go there too";
    EXPECT_EQ(highlighter.editReparsesHandedOff(), 2u);

    highlighter.waitForBackgroundParsesBlocking();
    ASSERT_TRUE(runMainQueueUntil([&] { return !highlighter.editReparseHandedOff(); }));
    EXPECT_EQ(highlighter.parsedLength(), int64_t(view->string().size())) << "the landed tree is of the text as typed";
    TSParser *parser = ts_parser_new();
    ASSERT_TRUE(ts_parser_set_language(parser, ts_tree_language(highlighter.tree())));
    const std::u16string &text = view->string();
    TSTree *fresh = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                    static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE);
    EXPECT_EQ(treeString(highlighter.tree()), treeString(fresh)) << "the background reparse of the edited tree";
    ts_tree_delete(fresh);

    // The next key on the line whose reparse ran long goes to the
    // background without trying (however long a key may now take); a key
    // on another line reparses at once.
    highlighter.editReparseBudget = std::chrono::seconds(30);
    EXPECT_FALSE(type(top + 2, u"b")) << "the broken line is recovered again in the background";
    EXPECT_EQ(highlighter.editReparsesHandedOff(), 3u);
    highlighter.waitForBackgroundParsesBlocking();
    ASSERT_TRUE(runMainQueueUntil([&] { return !highlighter.editReparseHandedOff(); }));
    EXPECT_TRUE(type(view->string().rfind(u"# note") + 6, u"s")) << "a key elsewhere reparses at once";
    const std::u16string &edited = view->string();
    fresh = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(edited.data()),
                                            static_cast<uint32_t>(edited.size() * 2), TSInputEncodingUTF16LE);
    EXPECT_EQ(treeString(highlighter.tree()), treeString(fresh));
    ts_tree_delete(fresh);
    ts_parser_delete(parser);
}

// A background parse reads the text as it was when it began; a key typed
// before its tree lands (in the same turn, the key's own reparse still a
// turn away) is an edit that tree never saw. Taken as the tree of the text,
// the key's reparse would build on a tree that lacks the key, and a key
// that keeps the length would leave the old text's colours standing. Either
// way, once the editor's passes have run, tree and colours are a fresh
// parse's.
TEST(IncrementalParse, AParseThatLandsAfterAnEditItNeverSawEndsAsAFreshParse)
{
    struct Case {
        const char *name;
        bool treeHeld;           // a tree was in place, or the first parse is still under way
        std::u16string_view at;  // the edit goes where this first stands
        bool replacesIt;         // and replaces it, or goes before it
        std::u16string_view replacement;
    };
    const Case cases[] = {
        {"a string opened, the tree held", true, u"def function_3(", false, u"s = \"\"\"\n"},
        {"a comment made a string, the tree held", true, u"# note", true, u"'note'"},
        {"a string opened, the first parse under way", false, u"def function_3(", false, u"s = \"\"\"\n"},
        {"a comment made a string, the first parse under way", false, u"# note", true, u"'note'"},
    };
    std::u16string source;
    for (int i = 0; i < 60; ++i)
        source += u"def function_" + QString::number(i).toStdU16String() + u"(value):\n    return value * " +
                  QString::number(i).toStdU16String() + u"  # note\n\n";
    const std::filesystem::path url("/p/landing.py");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto view = std::make_shared<MemoryHighlightView>(source);
        view->visible = TextRange{0, static_cast<std::ptrdiff_t>(source.size())};
        TreeSitterHighlighter highlighter(view, url, false, std::nullopt);
        if (c.treeHeld) {
            highlighter.waitForBackgroundParsesBlocking();
            ASSERT_TRUE(runMainQueueUntil([&] { return highlighter.parsedLength() == int64_t(source.size()); }));
            // A parse of the whole text in the background, as a language
            // change or a reload asks for.
            highlighter.highlight(true, false, false);
        }
        // Its tree is on its way to the main thread, not yet there.
        highlighter.waitForBackgroundParsesBlocking();

        const size_t at = view->string().find(c.at);
        ASSERT_NE(at, std::u16string::npos);
        const TextRange range{static_cast<std::ptrdiff_t>(at), static_cast<std::ptrdiff_t>(c.replacesIt ? c.at.size() : 0)};
        U16TextSource before(view->string());
        highlighter.noteTextEdit(range, c.replacement, before);
        view->replace(range, c.replacement);
        view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};

        // The landing comes first, then the editor's passes for the key.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
        highlighter.applyPendingEditVisibleFirst();
        highlighter.highlight(false, false, false);
        highlighter.waitForBackgroundParsesBlocking();
        ASSERT_TRUE(runMainQueueUntil([&] {
            return highlighter.parsedLength() == int64_t(view->string().size()) && !highlighter.editReparseHandedOff();
        }));
        highlighter.highlight(false, false, false);

        FreshHighlighter freshlyParsed(*view, url);
        auto &freshView = freshlyParsed.view;
        TreeSitterHighlighter &fresh = *freshlyParsed.highlighter;
        ASSERT_TRUE(highlighter.tree());
        EXPECT_EQ(treeString(highlighter.tree()), treeString(fresh.tree()));
        size_t differing = 0;
        while (differing < view->string().size() && view->colorAt(int64_t(differing)) == freshView->colorAt(int64_t(differing)))
            ++differing;
        EXPECT_EQ(differing, view->string().size()) << "the first offset coloured unlike a fresh parse";
    }
}
