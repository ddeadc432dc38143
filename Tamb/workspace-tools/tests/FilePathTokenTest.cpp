#include <gtest/gtest.h>

#include <QString>

#include "workspace-tools/FilePathToken.h"

namespace tamb::FilePathToken {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of Parts
// and outside the unnamed one. A missing number prints as -1.
void PrintTo(const Parts &parts, std::ostream *out)
{
    *out << QString::fromStdU16String(parts.path).toStdString() << " line " << parts.line.value_or(-1) << " end "
         << parts.endLine.value_or(-1) << " column " << parts.column.value_or(-1);
}

namespace {

// Location and length count UTF-16 units, so the range must be used with the same text it was
// found in.
std::u16string matched(std::u16string_view text, const Range &range)
{
    return std::u16string(text.substr(range.location, range.length));
}

std::vector<std::u16string> paths(std::u16string_view text)
{
    std::vector<std::u16string> out;
    for (const auto &range : findPaths(text)) out.push_back(matched(text, range));
    return out;
}

const std::optional<int64_t> none;

TEST(FilePathToken, ParseSplitsLinesRangesAndColumns)
{
    struct Row {
        std::u16string text, path;
        std::optional<int64_t> line, endLine, column;
    };
    // A range that runs backwards collapses to its first line: 20-12 gives 20 to 20. At most two
    // numbers are taken from the end, so x:1:2:3 keeps x:1 as its path. An unfinished suffix such
    // as ":12-" stays part of the path.
    const std::vector<Row> rows{
        {u"a.py:12-20", u"a.py", 12, 20, none},   {u"a.py:20-12", u"a.py", 20, 20, none},
        {u"a.py:3:7", u"a.py", 3, none, 7},       {u"a:b.py:3", u"a:b.py", 3, none, none},
        {u"x:1:2:3", u"x:1", 2, none, 3},         {u"a.py:12-", u"a.py:12-", none, none, none},
        {u"a.py:x", u"a.py:x", none, none, none}, {u"plain.md", u"plain.md", none, none, none},
        {u"a.py:12\u201314", u"a.py", 12, 14, none},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Parts::parse(row.text), (Parts{row.path, row.line, row.endLine, row.column}))
            << QString::fromStdU16String(row.text).toStdString();
}

TEST(FilePathToken, SuffixesPhrasesAndAnchors)
{
    EXPECT_EQ(parseLineSuffix(u":12"), (Parts{u"", 12, none, none}));
    EXPECT_EQ(parseLineSuffix(u":12\u201314"), (Parts{u"", 12, 14, none}));
    EXPECT_EQ(parseLineSuffix(u":4:2"), (Parts{u"", 4, none, 2}));
    // Lines count from 1, and a suffix needs its colon.
    EXPECT_EQ(parseLineSuffix(u":0"), std::nullopt);
    EXPECT_EQ(parseLineSuffix(u"12"), std::nullopt);
    EXPECT_EQ(parseLinePhrase(u"lines 12 \u2013 14"), (Parts{u"", 12, 14, none}));
    EXPECT_EQ(parseLinePhrase(u"line 7"), (Parts{u"", 7, none, none}));
    EXPECT_EQ(parseLinePhrase(u"lines"), std::nullopt);

    EXPECT_EQ((Parts{u"a.py", 12, none, none}).lineAnchor(), u"a.py#L12");
    EXPECT_EQ((Parts{u"a.py", 12, 20, none}).lineAnchor(), u"a.py#L12-L20");
    EXPECT_EQ((Parts{u"a.py", 3, none, 7}).lineAnchor(), u"a.py#L3C7");
    // A range of one line is written as a single line, and a column of 0 is dropped.
    EXPECT_EQ((Parts{u"a.py", 12, 12, none}).lineAnchor(), u"a.py#L12");
    EXPECT_EQ((Parts{u"a.py", 12, none, 0}).lineAnchor(), u"a.py#L12");
    EXPECT_EQ((Parts{u"a.py", none, none, none}).lineAnchor(), u"a.py");
}

TEST(FilePathToken, PathsInProse)
{
    // A bare name without an extension isn't taken for a path, even with a line number after it.
    EXPECT_TRUE(paths(u"see Makefile:12").empty());
    EXPECT_EQ(paths(u"open notes/release/readme.markdown:5 now"),
              (std::vector<std::u16string>{u"notes/release/readme.markdown:5"}));
    // A column can't follow a range, so the match ends before ":3".
    EXPECT_EQ(paths(u"in file.py:1-2:3"), (std::vector<std::u16string>{u"file.py:1-2"}));
    // Variables aren't expanded, and the rest, /notes.md, must not be matched as an absolute path
    // either.
    EXPECT_TRUE(paths(u"$HOME/notes.md").empty());
    EXPECT_EQ(paths(u"try ../../lib/u.ts:3"), (std::vector<std::u16string>{u"../../lib/u.ts:3"}));
    EXPECT_EQ(Parts::parse(paths(u"try ../../lib/u.ts:3").front()).line, 3);
    EXPECT_EQ(paths(u"~/x/y.cpp and /abs/z.h"), (std::vector<std::u16string>{u"~/x/y.cpp", u"/abs/z.h"}));

    // Only the suffix set apart by a space after the closing backtick is found; the ":4" directly
    // after the bracket is not.
    const std::u16string code = u"`src/a.ts` :12 and (b.c):4";
    std::vector<std::u16string> suffixes;
    for (const auto &range : findLineSuffixes(code)) suffixes.push_back(matched(code, range));
    EXPECT_EQ(suffixes, (std::vector<std::u16string>{u":12"}));

    EXPECT_TRUE(isExternalScheme(u"HTTPS"));
    EXPECT_TRUE(isExternalScheme(u"mailto"));
    EXPECT_FALSE(isExternalScheme(u"file"));
}

TEST(FilePathToken, LinePhrasesBesideAPath)
{
    struct Row {
        std::u16string text;
        std::optional<int64_t> line;
        std::u16string phrase;
    };
    const std::vector<Row> rows{
        {u"see foo.rb, line 9 for it", 9, u"line 9"},
        {u"at line 9 of foo.rb", 9, u"line 9"},
        {u"line 9 foo.rb", none, u""},
        {u"Lines 3 \u2013 5 in ( foo.rb", 3, u"Lines 3 \u2013 5"},
        {u"foo.rb (around lines 3-5)", 3, u"lines 3-5"},
        {u"foo.rb" + std::u16string(40, u' ') + u"line 9", none, u""},
        {u"line 9 of" + std::u16string(40, u' ') + u"foo.rb", none, u""},
    };
    for (const auto &row : rows) {
        const auto found = findPaths(row.text);
        ASSERT_EQ(found.size(), 1u) << QString::fromStdU16String(row.text).toStdString();
        const auto phrase = at(found.front(), row.text);
        EXPECT_EQ(phrase ? phrase->parts.line : none, row.line) << QString::fromStdU16String(row.text).toStdString();
        if (phrase) {
            EXPECT_EQ(matched(row.text, phrase->range), row.phrase);
        }
    }
}

} // namespace
} // namespace tamb::FilePathToken
