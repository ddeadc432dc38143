#include "syntax/Locals.h"

#include "syntax/QueryLoaders.h"
#include "syntax/TextPositions.h"
#include "syntax/TreeSitterHighlighter.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <functional>

#include "CountingTextSource.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;
using L = wordloom::TreeSitterLanguage;

namespace {

LocalOccurrence occ(const char16_t *name, int64_t location)
{
    return {name, location};
}

using tamb::syntaxtest::CountingTextSource;

} // namespace

TEST(Locals, ResolutionThroughNestedScopes)
{
    // [0,100) root; [10,50) function; [20,40) block.
    std::vector<LocalScope> scopes{{{0, 100}, true}, {{10, 40}, true}, {{20, 20}, true}};
    std::vector<LocalOccurrence> definitions{occ(u"x", 12)};
    std::vector<LocalOccurrence> references{occ(u"x", 25), occ(u"y", 26), occ(u"x", 60)};
    LocationSet resolved = resolveLocals(scopes, definitions, references);
    EXPECT_EQ(resolved, (LocationSet{12, 25}));

    scopes[2].inherits = false; // the block hides the enclosing names
    EXPECT_EQ(resolveLocals(scopes, definitions, references), (LocationSet{12}));

    // A use before its definition in the same scope still resolves.
    EXPECT_EQ(resolveLocals({{{0, 100}, true}}, {occ(u"z", 50)}, {occ(u"z", 5)}), (LocationSet{5, 50}));
    // No scopes at all: every definition, no reference.
    EXPECT_EQ(resolveLocals({}, {occ(u"a", 3)}, {occ(u"a", 9)}), (LocationSet{3}));
    // Two scopes with identical ranges count as one; the first decides.
    std::vector<LocalScope> twins{{{0, 100}, true}, {{10, 20}, false}, {{10, 20}, true}};
    EXPECT_EQ(resolveLocals(twins, {occ(u"q", 1)}, {occ(u"q", 15)}), (LocationSet{1}));
}

TEST(Locals, RealLocalsQueries)
{
    const auto &language = wordloom::CodeLanguage::of(L::javascript);
    auto query = loadLocalsQuery(language, language.grammar());
    ASSERT_TRUE(query);
    std::u16string text = u"function f(a) { const b = a + 1; return b + c; }\n";
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, language.grammar());
    TSTree *tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                   static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE);
    U16TextSource source(text);
    LocalsResult result = computeLocals(query, tree, source);
    auto at = [&](std::u16string_view needle, size_t from = 0) { return static_cast<int64_t>(text.find(needle, from)); };
    EXPECT_TRUE(result.locations.count(at(u"a)")));        // parameter definition
    EXPECT_TRUE(result.locations.count(at(u"a + 1")));     // its use
    EXPECT_TRUE(result.locations.count(at(u"b + c")));     // use of b
    EXPECT_FALSE(result.locations.count(at(u"c;")));       // nothing defines c
    ASSERT_TRUE(result.carry.has_value());
    EXPECT_EQ(result.carry->length, static_cast<int64_t>(text.size()));
    ts_tree_delete(tree);
    ts_parser_delete(parser);

    // Outside the locals languages nothing is read.
    EXPECT_EQ(loadLocalsQuery(wordloom::CodeLanguage::of(L::python), wordloom::CodeLanguage::grammarFor(L::python)), nullptr);
    // typescript: its own locals file followed by javascript's.
    const auto &ts = wordloom::CodeLanguage::of(L::typescript);
    EXPECT_TRUE(loadLocalsQuery(ts, ts.grammar()));
}

TEST(Locals, ShiftingTheCarry)
{
    LocalsCarry carry;
    carry.names = {{10, 3}, {30, 3}};
    carry.scopes = {{{5, 40}, true}, {{20, 5}, true}};
    carry.locals = {10, 30};
    carry.length = 100;

    LocalsCarry before = carry;
    ASSERT_TRUE(shiftLocalsCarry(before, 0, 0, 4)); // insert 4 before everything
    EXPECT_EQ(before.names, (std::vector<TextRange>{{14, 3}, {34, 3}}));
    EXPECT_EQ(before.locals, (LocationSet{14, 34}));
    EXPECT_EQ(before.scopes[0].range, (TextRange{9, 40}));
    EXPECT_EQ(before.length, 104);

    LocalsCarry inside = carry;
    EXPECT_FALSE(shiftLocalsCarry(inside, 11, 1, 1)); // touches a name

    LocalsCarry between = carry;
    ASSERT_TRUE(shiftLocalsCarry(between, 18, 0, 2)); // grows the outer scope, moves the inner
    EXPECT_EQ(between.scopes[0].range, (TextRange{5, 42}));
    EXPECT_EQ(between.scopes[1].range, (TextRange{22, 5}));
    EXPECT_EQ(between.names[1], (TextRange{32, 3}));

    LocalsCarry replaced = carry;
    ASSERT_TRUE(shiftLocalsCarry(replaced, 15, 10, 2)); // a scope starting inside the replaced range
    EXPECT_EQ(replaced.scopes[1].range.location, 17);
}

// The resolved locations move over an edit as a hashed set of them would:
// those from the edit's end on by its change in length, the rest stay;
// moved back over ones that stayed, they are in order again and two that
// meet are one; many taken out or put in at once leave the others as they
// were.
TEST(Locals, ALocationSetMovesAndChangesAsASetOfLocations)
{
    struct Case {
        const char *name;
        LocationSet locations;
        std::function<void(LocationSet &)> change;
        std::vector<int64_t> after;
    };
    const Case cases[] = {
        {"an insertion moves those from its end on", {3, 10, 30}, [](LocationSet &s) { s.shiftFrom(10, 4); }, {3, 14, 34}},
        {"a removal moves them back", {3, 10, 30}, [](LocationSet &s) { s.shiftFrom(10, -5); }, {3, 5, 25}},
        {"moved back over ones that stayed", {3, 8, 10, 30}, [](LocationSet &s) { s.shiftFrom(10, -7); }, {3, 8, 23}},
        {"an edit past the end moves none", {3, 10}, [](LocationSet &s) { s.shiftFrom(11, 9); }, {3, 10}},
        {"inserted out of order", {}, [](LocationSet &s) { for (int64_t x : {9, 1, 5, 1, 7}) s.insert(x); }, {1, 5, 7, 9}},
        {"erased, one there and one not", {1, 5, 9}, [](LocationSet &s) { EXPECT_EQ(s.erase(5), 1U); EXPECT_EQ(s.erase(6), 0U); }, {1, 9}},
        {"many taken out", {1, 5, 9, 12, 20}, [](LocationSet &s) { s.eraseAll({20, 5, 6, 12}); }, {1, 9}},
        {"many put in", {1, 9}, [](LocationSet &s) { s.insertAll({15, 4, 9, 0}); }, {0, 1, 4, 9, 15}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocationSet locations = c.locations;
        c.change(locations);
        EXPECT_EQ(std::vector<int64_t>(locations.begin(), locations.end()), c.after);
        for (int64_t x : c.after) EXPECT_TRUE(locations.contains(x)) << x;
        EXPECT_EQ(locations.size(), c.after.size());
    }
}

TEST(Locals, UnchangedCompareNamesAndScopesOfARange)
{
    LocalsRun run;
    run.scopes = {{{0, 100}, true}, {{10, 20}, true}};
    run.definitions = {occ(u"ab", 12)};
    run.references = {occ(u"ab", 20)};
    std::vector<TextRange> kept{{12, 2}, {20, 2}};
    std::vector<LocalScope> keptScopes{{{10, 20}, true}};
    EXPECT_TRUE(localsUnchanged(run, {10, 20}, kept, keptScopes));
    run.references[0].name = u"abc"; // renamed occurrence
    EXPECT_FALSE(localsUnchanged(run, {10, 20}, kept, keptScopes));
    run.references[0].name = u"ab";
    run.scopes[1].range.length = 21; // scope extent changed
    EXPECT_FALSE(localsUnchanged(run, {10, 20}, kept, keptScopes));
    LocalsRun empty;
    empty.scopes = {{{0, 100}, true}};
    EXPECT_TRUE(localsUnchanged(empty, {50, 10}, {}, {}));
    EXPECT_EQ(locationsInRange({1, 5, 9}, {5, 4}), (LocationSet{5}));
}

// An edit that changes only uses of names solves those uses alone, against
// the definitions of the whole text; one that changes a definition solves
// every name again. Either way the carry's locals are a whole run's.
TEST(Locals, AnEditOfUsesAloneSolvesTheUsesInItsWindow)
{
    const auto &language = wordloom::CodeLanguage::of(L::javascript);
    auto query = loadLocalsQuery(language, language.grammar());
    ASSERT_TRUE(query);
    std::u16string before = u"const shared = 1;\n";
    for (int n = 0; n < 300; ++n) {
        before += u"function f" + std::u16string(1, static_cast<char16_t>(u'a' + n % 26)) + u"(a) { return a + shared + helper(a); }\n";
    }
    const size_t middle = before.find(u"function", before.size() / 2);
    const struct {
        const char *what;
        std::u16string after; // the edit goes just after the first of these past the middle
        std::u16string typed;
        bool usesAlone;
        int64_t removed = 0;
        bool fromStart = false; // or past the text's start
    } edits[] = {{"a use no definition names", u"helper", u"s", true},
                 {"a parameter's use, which then names none", u"return a", u"x", true},
                 {"a use that comes to name the shared constant", u"+ share", u"d", true},
                 {"a parameter", u"(a", u"b", false},
                 // Its uses, all over the text, name nothing after it.
                 {"the shared constant's declaration, which leaves an assignment", u"", u"", false, 6, true}};
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, language.grammar());
    auto parse = [&](const std::u16string &text, TSTree *old) {
        return ts_parser_parse_string_encoding(parser, old, reinterpret_cast<const char *>(text.data()),
                                               static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE);
    };
    for (const auto &edit : edits) {
        TSTree *oldTree = parse(before, nullptr);
        U16TextSource oldSource(before);
        LocalsResult start = computeLocals(query, oldTree, oldSource);
        ASSERT_TRUE(start.carry);
        const int64_t at = static_cast<int64_t>(before.find(edit.after, edit.fromStart ? 0 : middle) + edit.after.size());
        std::u16string after = before;
        const std::u16string gone = after.substr(static_cast<size_t>(at), static_cast<size_t>(edit.removed));
        after.replace(static_cast<size_t>(at), static_cast<size_t>(edit.removed), edit.typed);
        const TSPoint point = treePoint(at, oldSource);
        const TSInputEdit treeEdit{byteOffset(at),
                                   byteOffset(at + edit.removed),
                                   byteOffset(at + static_cast<int64_t>(edit.typed.size())),
                                   point,
                                   pointAfterInsert(point, gone),
                                   pointAfterInsert(point, edit.typed)};
        ts_tree_edit(oldTree, &treeEdit);
        TSTree *newTree = parse(after, oldTree);
        LocalsCarry carry = *start.carry;
        const int64_t typed = static_cast<int64_t>(edit.typed.size());
        if (!shiftLocalsCarry(carry, at, edit.removed, typed)) shiftLocalsCarryDroppingTouched(carry, at, edit.removed, typed);
        CountingTextSource source(after);
        const std::optional<TextRange> window = localsPatchWindow(oldTree, newTree, source, at, typed);
        ASSERT_TRUE(window) << edit.what;
        source.read = 0;
        const std::optional<LocalsCarry> solved = carryAcrossWindow(query, newTree, source, std::move(carry), *window);
        ASSERT_TRUE(solved) << edit.what;
        U16TextSource freshSource(after);
        LocalsResult fresh = computeLocals(query, newTree, freshSource);
        EXPECT_EQ(solved->locals, fresh.locations) << edit.what;
        EXPECT_EQ(solved->names, fresh.carry->names) << edit.what;
        EXPECT_EQ(solved->definitions, fresh.carry->definitions) << edit.what;
        // The window's names are replaced where they lie in the lists, not
        // merged over the whole of each (the text's names are thousands).
        EXPECT_EQ(solved->listsMerged, start.carry->listsMerged) << edit.what;
        // Every name of the text is read for a whole solve; the window's
        // and the definitions' (a few units a function) for the uses alone.
        const int64_t names = static_cast<int64_t>(fresh.carry->names.size());
        if (edit.usesAlone) EXPECT_LT(source.read, names) << edit.what << ": units read";
        else EXPECT_GT(source.read, names) << edit.what << ": units read";
        ts_tree_delete(newTree);
        ts_tree_delete(oldTree);
    }
    ts_parser_delete(parser);
}
