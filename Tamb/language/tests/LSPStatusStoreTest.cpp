/*
 * Exercises the status store on its own: entries go in by upsert and come out in a fixed order, a
 * callback counts the changes that observers hear, and log text is split into lines and capped.
 * Two helpers keep the tests short, one building an entry and one flattening the store's order
 * into "kind:path" strings. The last test covers static text helpers, which need no store.
 */
#include "language/LSPStatusStore.h"

#include <gtest/gtest.h>
#include <utility>

namespace tamb {

namespace {

LSPStatusStore::Entry entry(const std::string &kindID, const std::string &project)
{
    LSPStatusStore::Entry value;
    // The separator is a NUL built as a one-character string; appending the literal "\0" would add
    // nothing, as a C string ends there.
    value.id = kindID + std::string(1, '\0') + project;
    value.kindID = kindID;
    value.projectPath = project;
    return value;
}

std::vector<std::string> ids(const LSPStatusStore &store)
{
    std::vector<std::string> list;
    for (const auto &value : store.entries()) list.push_back(value.kindID + ":" + value.projectPath);
    return list;
}

TEST(LSPStatusStore, EntriesFollowTheCatalogThenTheProjectPath)
{
    LSPStatusStore store;
    store.upsert(entry("css", "/b"));
    store.upsert(entry("typescript", "/b"));
    store.upsert(entry("typescript", "/a"));
    // Sharing typescript's position, it is placed by path alone: /a, then /aa, then /b.
    store.upsert(entry("unknown", "/aa")); // counts as the first catalog position
    store.upsert(entry("yaml", "/c"));
    EXPECT_EQ(ids(store), (std::vector<std::string>{"typescript:/a", "unknown:/aa", "typescript:/b", "yaml:/c", "css:/b"}));

    // Replacing keeps the place; removing keeps the others' order.
    auto changed = entry("typescript", "/b");
    changed.phase = LSPStatusStore::Phase::Failed;
    store.upsert(changed);
    EXPECT_EQ(store.entries()[2].phase, LSPStatusStore::Phase::Failed);
    store.remove(changed.id);
    EXPECT_EQ(ids(store), (std::vector<std::string>{"typescript:/a", "unknown:/aa", "yaml:/c", "css:/b"}));
    EXPECT_FALSE(store.entry(changed.id));
}

TEST(LSPStatusStore, ObserversHearOnlyRealChanges)
{
    LSPStatusStore store;
    int changes = 0;
    store.setOnChange([&] { ++changes; });
    auto value = entry("yaml", "/p");
    store.upsert(value);
    store.upsert(value);
    EXPECT_EQ(changes, 1);
    value.since = 5;
    store.upsert(value);
    EXPECT_EQ(changes, 2);
    // Writing back equal entries, removing an id that is not there and logging only blanks all
    // leave the count at 2.
    store.setEntries(store.entries());
    store.remove("missing");
    store.appendLog(value.id, " \n\t \n");
    EXPECT_EQ(changes, 2);
    store.setEntries({});
    EXPECT_EQ(changes, 3);
}

TEST(LSPStatusStore, LogKeepsTrimmedLinesUpToTheLimit)
{
    LSPStatusStore store;
    const auto value = entry("yaml", "/p");
    store.appendLog(value.id, "no entry yet\n");
    EXPECT_TRUE(store.entries().empty());

    store.upsert(value);
    store.appendLog(value.id, "a\n\n   b  \n");
    EXPECT_EQ(store.entry(value.id)->log, (std::vector<std::string>{"a", "b"}));
    store.appendLog(value.id, "  \n \n");
    EXPECT_EQ(store.entry(value.id)->log.size(), 2u);

    for (int line = 1; line <= 45; ++line) store.appendLog(value.id, "line " + std::to_string(line));
    const auto log = store.entry(value.id)->log;
    ASSERT_EQ(log.size(), LSPStatusStore::logLimit);
    EXPECT_EQ(log.front(), "line 6");
    EXPECT_EQ(log.back(), "line 45");
}

TEST(LSPStatusStore, StyledRunsMarkCodeSpans)
{
    using Run = LSPStatusStore::Run;
    // A backtick switches between plain and code, an unclosed one runs to the end, and empty runs
    // are dropped, so a bare pair gives none.
    const std::pair<const char *, std::vector<Run>> rows[] = {
        {"`node` not found on PATH", {{"node", true}, {" not found on PATH", false}}},
        {"install `a` and `b`", {{"install ", false}, {"a", true}, {" and ", false}, {"b", true}}},
        {"rest is `code", {{"rest is ", false}, {"code", true}}},
        {"``", {}},
        {"plain", {{"plain", false}}},
    };
    for (const auto &[text, runs] : rows) EXPECT_EQ(LSPStatusStore::styledRuns(text), runs) << text;
    EXPECT_EQ(LSPStatusStore::phaseName(LSPStatusStore::Phase::Failed), "failed");
}

} // namespace

} // namespace tamb
