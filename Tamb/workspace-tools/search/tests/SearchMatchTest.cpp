/*
 * Checks the text side of the workspace search without running ripgrep: its JSON lines parsed into
 * one result per file, previews and literal ranges, searches over buffer text, and the payload of
 * a dragged match. The parser tests feed hand-built JSON through feedAll, which makes a fresh
 * parser for each call, so no state passes from one row to the next. Ranges are half-open byte
 * offsets into the line, except that previews count characters and drags count UTF-16 units.
 */
#include <gtest/gtest.h>

#include "workspace-tools/search/SearchMatch.h"
#include "workspace-tools/search/SearchMatchDrag.h"

using namespace tamb;

namespace {

std::string begin(const std::string &path) { return R"({"type":"begin","data":{"path":{"text":")" + path + R"("}}})"; }
std::string end() { return R"({"type":"end","data":{"path":{"text":"x"},"stats":{}}})"; }
// The text and submatches are pasted in unescaped. Callers therefore write "\\n", which puts the
// JSON escape into the message for the parser to decode into a real line break.
std::string matchLine(int line, const std::string &text, const std::string &submatches)
{
    return R"({"type":"match","data":{"path":{"text":"x"},"lines":{"text":")" + text + R"("},"line_number":)" +
           std::to_string(line) + R"(,"absolute_offset":0,"submatches":)" + submatches + "}}";
}

// A call to feed gives back a result or nothing, and only the results are kept, in order. The
// summary flag is read after the last line, since the message may come anywhere in the stream.
std::vector<SearchFileResult> feedAll(const std::vector<std::string> &lines, bool *summary = nullptr)
{
    RipgrepStreamParser parser;
    std::vector<SearchFileResult> results;
    for (const std::string &line : lines)
        if (auto result = parser.feed(line)) results.push_back(std::move(*result));
    if (summary) *summary = parser.sawSummary();
    return results;
}

} // namespace

TEST(RipgrepStreamParser, MessagesMakeOneResultPerFile)
{
    bool summary = false;
    const auto results = feedAll({
        begin("/w/a.txt"),
        matchLine(3, "one foo\\n", R"([{"match":{"text":"foo"},"start":4,"end":7}])"),
        matchLine(9, "foo foo\\r\\n", R"([{"start":0,"end":3},{"start":4,"end":7}])"),
        end(),
        // A path ripgrep can only give as bytes: the file is not read.
        R"({"type":"begin","data":{"path":{"bytes":"L3cvYv9j"}}})",
        matchLine(1, "foo\\n", R"([{"start":0,"end":3}])"),
        end(),
        begin("/w/empty.txt"),
        end(),
        "not json",
        R"({"type":"summary"})",
        begin("/w/c.txt"),
        matchLine(2, "xfoo\\n", R"([{"start":1,"end":4}])"),
        end(),
    }, &summary);
    // Four files begin but two results come out: the one with a bytes path and the one without
    // matches give none. The line that is not JSON does not stop the files after it.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].url, "/w/a.txt");
    ASSERT_EQ(results[0].matches.size(), 2u);
    EXPECT_EQ(results[0].matches[0], (SearchMatch{3, "one foo", {{4, 7}}}));
    EXPECT_EQ(results[0].matches[1], (SearchMatch{9, "foo foo", {{0, 3}, {4, 7}}}));
    EXPECT_EQ(results[1].url, "/w/c.txt");
    EXPECT_FALSE(summary) << "a summary without data does not count";
    // This second call has its own parser, so the flag can only come from this one line.
    feedAll({R"({"type":"summary","data":{"stats":{}}})"}, &summary);
    EXPECT_TRUE(summary);
}

TEST(RipgrepStreamParser, MatchLinesAndTheirRanges)
{
    struct Row {
        const char *name;
        std::string line;
        std::optional<SearchMatch> expected;
    };
    // With its line break this text is 65536 bytes, the longest line accepted. One more letter
    // makes 65537 and the match is dropped, so the break counts towards the limit.
    const std::string big(65535, 'a');
    // A range that does not fit is dropped, not clipped: "abc" has three bytes, so 1 to 4 goes
    // while 0 to 1 in the same message stays.
    const Row rows[] = {
        {"CR LF", matchLine(1, "abc\\r\\n", "[]"), SearchMatch{1, "abc", {}}},
        {"CR", matchLine(1, "abc\\r", "[]"), SearchMatch{1, "abc", {}}},
        {"two LF keep one", matchLine(1, "abc\\n\\n", "[]"), SearchMatch{1, "abc\n", {}}},
        {"an inner line break stays (a match across lines)", matchLine(4, "a\\nb\\n", R"([{"start":0,"end":3}])"),
         SearchMatch{4, "a\nb", {{0, 3}}}},
        {"range past the text", matchLine(1, "abc\\n", R"([{"start":1,"end":4},{"start":0,"end":1}])"), SearchMatch{1, "abc", {{0, 1}}}},
        {"backwards range", matchLine(1, "abc", R"([{"start":2,"end":1}])"), SearchMatch{1, "abc", {}}},
        {"no submatches", R"({"type":"match","data":{"lines":{"text":"abc"},"line_number":2}})", SearchMatch{2, "abc", {}}},
        {"null line number", R"({"type":"match","data":{"lines":{"text":"abc"},"line_number":null}})", std::nullopt},
        {"line given as bytes", R"({"type":"match","data":{"lines":{"bytes":"/w=="},"line_number":1}})", std::nullopt},
        {"65536 bytes with the break", matchLine(1, big + "\\n", "[]"), SearchMatch{1, big, {}}},
        {"65537 bytes", matchLine(1, big + "a\\n", "[]"), std::nullopt},
    };
    for (const Row &row : rows) {
        const auto results = feedAll({begin("/w/f"), row.line, end()});
        // A dropped match was the file's only one, so the file gives no result at all.
        if (!row.expected) {
            EXPECT_TRUE(results.empty()) << row.name;
            continue;
        }
        // Must be an ASSERT: the next line takes front(), which needs at least one match.
        ASSERT_EQ(results.size(), 1u) << row.name;
        EXPECT_EQ(results[0].matches.front(), *row.expected) << row.name;
    }
}

TEST(SearchMatch, PreviewNearestLineAndLiteralRanges)
{
    // The four leading spaces are cut from the preview, so the range 4 to 7 moves back by four to
    // 0 to 3.
    const MatchPreview indented = matchPreview(SearchMatch{1, "    foo bar", {{4, 7}}});
    EXPECT_EQ(indented.text, "foo bar");
    EXPECT_EQ(indented.characterRanges, (std::vector<ByteRange>{{0, 3}}));
    const std::string letters = "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"; // 40 letters
    // The match starts at 30 and the preview at 22, eight letters before it. The ellipsis counts
    // as one character, so the range starts at 30 - 22 + 1 = 9 and ends at 11.
    const MatchPreview cut = matchPreview(SearchMatch{1, letters, {{30, 32}}});
    EXPECT_EQ(cut.text, "…" + letters.substr(22));
    EXPECT_EQ(cut.characterRanges, (std::vector<ByteRange>{{9, 11}}));
    const MatchPreview plain = matchPreview(SearchMatch{1, "\tno ranges", {}});
    EXPECT_EQ(plain.text, "no ranges");
    EXPECT_TRUE(plain.characterRanges.empty());
    // Ranges count characters: é is one, though two bytes.
    const MatchPreview accented = matchPreview(SearchMatch{1, "é foo", {{3, 6}}});
    EXPECT_EQ(accented.characterRanges, (std::vector<ByteRange>{{2, 5}}));
    EXPECT_TRUE(matchPreview(SearchMatch{1, "é", {{1, 2}}}).characterRanges.empty()) << "off a character boundary";

    const SearchFileResult file{"/w/f", {{8, "x", {}}, {10, "same", {}}, {14, "same", {}}, {16, "same", {}}}};
    EXPECT_EQ(nearestMatchLine(file, 12, "same"), 10) << "a tie goes to the earlier match";
    EXPECT_EQ(nearestMatchLine(file, 15, "same"), 14);
    EXPECT_EQ(nearestMatchLine(file, 12, "other"), std::nullopt);

    EXPECT_EQ(literalMatchRanges("Foo", "foo FOO fo", false), (std::vector<ByteRange>{{0, 3}, {4, 7}}));
    EXPECT_EQ(literalMatchRanges("Foo", "foo FOO Foo", true), (std::vector<ByteRange>{{8, 11}}));
    EXPECT_EQ(literalMatchRanges("aa", "aaaa", false), (std::vector<ByteRange>{{0, 2}, {2, 4}})) << "no overlaps";
    // Each ü takes two bytes: x is byte 0, the first ü is 1 to 3, the space is byte 3 and the
    // second ü is 4 to 6.
    EXPECT_EQ(literalMatchRanges("ü", "xü ü", false), (std::vector<ByteRange>{{1, 3}, {4, 6}})) << "UTF-8 bytes";
    EXPECT_TRUE(literalMatchRanges("", "abc", false).empty());
}

TEST(SearchMatch, BufferSearchAndMergeByPath)
{
    const auto three = searchBufferText("foo\nbar foo foo\r\nfoo", "foo", false, 10);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[1], (SearchMatch{2, "bar foo foo", {{4, 7}, {8, 11}}})) << "one entry per line, no CR";
    EXPECT_EQ(three[2].lineNumber, 3);
    // The last argument limits the entries, that is lines with a match, so the search stops after
    // the first.
    EXPECT_EQ(searchBufferText("foo\nfoo\nfoo", "foo", false, 1).size(), 1u);
    EXPECT_TRUE(searchBufferText("a\nb", "a\nb", false, 5).empty()) << "a query with a line break never matches";
    EXPECT_TRUE(searchBufferText("abc", "b", false, 0).empty());
    EXPECT_EQ(searchBufferText("xx\n\nAB", "ab", false, 5), (std::vector<SearchMatch>{{3, "AB", {{0, 2}}}}));

    // Both lists come sorted by path and the result is too. A path found in both keeps both
    // entries, the first list's before the second's.
    const auto merged = mergeSearchResultsByPath({{"a", {}}, {"c", {{1, "first", {}}}}}, {{"b", {}}, {"c", {{1, "second", {}}}}});
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[1].url, "b");
    EXPECT_EQ(merged[2].matches.front().lineText, "first");
    EXPECT_EQ(merged[3].matches.front().lineText, "second");
}

TEST(SearchMatchDrag, JsonFormAndLineFunctions)
{
    SearchMatchDrag drag{"/w/a.txt", 12, 4, 3, std::nullopt};
    EXPECT_EQ(drag.encode(), R"({"path":"/w/a.txt","line":12,"column":4,"length":3})");
    EXPECT_EQ(SearchMatchDrag::decode(drag.encode()), drag);
    drag.lineText = "with \"quotes\"";
    EXPECT_EQ(SearchMatchDrag::decode(drag.encode()), drag);
    // Unknown keys are ignored, but a number given as a string or a missing line makes the whole
    // payload fail.
    EXPECT_TRUE(SearchMatchDrag::decode(R"({"path":"p","line":1,"column":0,"length":0,"extra":true})"));
    EXPECT_FALSE(SearchMatchDrag::decode(R"({"path":"p","line":"1","column":0,"length":0})"));
    EXPECT_FALSE(SearchMatchDrag::decode(R"({"path":"p","column":0,"length":0})"));
    EXPECT_FALSE(SearchMatchDrag::decode("junk"));
    // é is two bytes but one UTF-16 unit, and the emoji four bytes but two units, so byte 6
    // becomes column 3.
    const SearchMatchDrag multibyte = SearchMatchDrag::of({"/w/b", {}}, SearchMatch{3, "é😀foo", {{6, 9}}});
    EXPECT_EQ(multibyte.column, 3) << "UTF-16 units, not bytes";
    EXPECT_EQ(multibyte.length, 3);
    EXPECT_EQ(SearchMatchDrag::of({"/w/b", {}}, SearchMatch{3, "abc", {}}).column, 0);

    EXPECT_EQ(utf16OffsetForUTF8Offset(0, "éx"), 0);
    EXPECT_EQ(utf16OffsetForUTF8Offset(2, "éx"), 1);
    // Byte 3 is the end of "éx" and still a valid offset; 1 falls inside é and 4 lies past the
    // end, and both give nothing.
    EXPECT_EQ(utf16OffsetForUTF8Offset(3, "éx"), 2);
    EXPECT_EQ(utf16OffsetForUTF8Offset(1, "éx"), std::nullopt);
    EXPECT_EQ(utf16OffsetForUTF8Offset(4, "éx"), std::nullopt);
}
