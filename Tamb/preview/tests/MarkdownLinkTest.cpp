// Links in markdown text and bare URLs, as the editor finds them under the
// pointer.

#include "preview/MarkdownLink.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace tamb {
namespace {

// One text with one offset in it, and the hit expected there. After the destination, a hit holds
// the start and length of the whole link, then those of the part that names the destination,
// counted in UTF-16 units. In the first row the link starts at 4 and is 26 long, and its
// destination starts at 16 and is 13 long.
struct LinkRow {
    const char *name;
    std::u16string text;
    // Signed, so that a row can ask for an offset before the text.
    std::ptrdiff_t offset;
    std::optional<MarkdownLink::Hit> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LinkRow. A failing row then prints its name instead of its raw bytes.
void PrintTo(const LinkRow &row, std::ostream *out)
{
    *out << row.name;
}

class MarkdownLinkTest : public ::testing::TestWithParam<LinkRow> {};

TEST_P(MarkdownLinkTest, FindsTheLinkAtAnOffset)
{
    // The paths that exist as far as the resolver knows. "/notes.txt" and "bob/notes.txt" are here
    // on purpose: the rows with $HOME and ~bob would find a known file if the scan took only the
    // tail of the word, so their empty result comes from the sign in front and not from the
    // resolver.
    const std::set<std::string> files = {"docs/guide.md", "README.md", "guide.md", "notes.txt", "/notes.txt", "bob/notes.txt"};
    const auto resolve = [&](const std::string &path) { return files.count(path) > 0; };
    EXPECT_EQ(MarkdownLink::hitAt(GetParam().text, GetParam().offset, resolve), GetParam().expected);
}

const LinkRow kLinkRows[] = {
    {"InlineLinkOnItsLabel", u"see [the guide](docs/guide.md) now", 6, MarkdownLink::Hit{"docs/guide.md", 4, 26, 16, 13}},
    {"InlineLinkOnItsDestination", u"[a](https://x.io/p)", 6, MarkdownLink::Hit{"https://x.io/p", 0, 19, 4, 14}},
    {"InlineLinkWithATitle", u"[a](b.md \"Title\")", 1, MarkdownLink::Hit{"b.md", 0, 17, 4, 4}},
    {"InlineLinkEndingAtTheOffset", u"[a](b) c", 6, MarkdownLink::Hit{"b", 0, 6, 4, 1}},
    {"Autolink", u"mail <mailto:a@b.c> x", 8, MarkdownLink::Hit{"mailto:a@b.c", 5, 14, 6, 12}},
    {"BareUrlWithoutTrailingPeriod", u"go to https://example.com/a.", 10, MarkdownLink::Hit{"https://example.com/a", 6, 21, 6, 21}},
    {"PlainPathTheResolverAccepts", u"read README.md, then", 7, MarkdownLink::Hit{"README.md", 5, 9, 5, 9}},
    {"PlainPathTheResolverRejects", u"read OTHER.md, then", 7, std::nullopt},
    {"OnlyTheOffsetsLine", u"[a](b)\nplain", 9, std::nullopt},
    {"OffsetBeyondTheText", u"abc", 9, std::nullopt},
    {"EmptyText", u"", 0, std::nullopt},
    {"NegativeOffset", u"[a](b)", -1, std::nullopt},
    {"AngleDestinationWithABlank", u"[x](<a b.md>)", 1, MarkdownLink::Hit{"a b.md", 0, 13, 5, 6}},
    {"EmptyAngleDestination", u"[x](<>)", 1, MarkdownLink::Hit{"", 0, 7, 5, 0}},
    {"ImageReferenceStartsAtTheBracket", u"![shot](pic.png)", 3, MarkdownLink::Hit{"pic.png", 1, 15, 8, 7}},
    {"UrlAutolinkKeepsItsBrackets", u"see <https://a.io/x> ok", 6, MarkdownLink::Hit{"https://a.io/x", 4, 16, 5, 14}},
    {"MailAutolinkIsTheBareAddress", u"to <me@example.com>", 5, MarkdownLink::Hit{"me@example.com", 3, 16, 4, 14}},
    {"OffsetOnTheTrimmedFullStop", u"go to https://example.com/a.", 27, MarkdownLink::Hit{"https://example.com/a", 6, 21, 6, 21}},
    {"QuestionAndExclamationGo", u"is https://a.io/x?!", 8, MarkdownLink::Hit{"https://a.io/x", 3, 14, 3, 14}},
    {"MailtoLosesItsComma", u"mailto:a@b.io, then", 3, MarkdownLink::Hit{"mailto:a@b.io", 0, 13, 0, 13}},
    {"NoParenthesisInABareUrl", u"(https://a.io/x)", 5, MarkdownLink::Hit{"https://a.io/x", 1, 14, 1, 14}},
    {"OffsetAtTheEndOfTheText", u"[a](b)", 6, MarkdownLink::Hit{"b", 0, 6, 4, 1}},
    {"FtpIsNoBareUrl", u"get ftp://h/f now", 6, std::nullopt},
    {"PathWithItsLine", u"Fix docs/guide.md:42 now", 6, MarkdownLink::Hit{"docs/guide.md#L42", 4, 16, 4, 16}},
    {"PathWithItsLineOnTheSuffix", u"Fix docs/guide.md:42 now", 19, MarkdownLink::Hit{"docs/guide.md#L42", 4, 16, 4, 16}},
    {"PathWithALineTheResolverRefuses", u"Fix docs/other.md:42 now", 6, std::nullopt},
    {"PathWithARangeAndAColumn", u"at docs/guide.md:3-5 and README.md:7:2", 30, MarkdownLink::Hit{"README.md#L7C2", 25, 13, 25, 13}},
    {"PathAfterADollarSign", u"cat $HOME/notes.txt", 12, std::nullopt},
    {"PathAfterATildeAndAName", u"cat ~bob/notes.txt", 11, std::nullopt},
    {"TheAbsolutePathOfAFileUrl", u"file:///notes.txt", 10, MarkdownLink::Hit{"/notes.txt", 7, 10, 7, 10}},
    {"LinePhraseBeforeThePath", u"see line 12 of guide.md", 6, MarkdownLink::Hit{"guide.md#L12", 4, 7, 4, 7}},
    {"ThePathOfALinePhrase", u"see line 12 of guide.md", 18, MarkdownLink::Hit{"guide.md#L12", 15, 8, 15, 8}},
    {"LinePhraseAfterThePath", u"in guide.md, lines 3-5", 15, MarkdownLink::Hit{"guide.md#L3-L5", 13, 9, 13, 9}},
    {"LinePhraseOfAnUnknownFile", u"see line 12 of other.md", 6, std::nullopt},
    {"NoPhraseWithoutTheWordLine", u"see row 12 of guide.md", 6, std::nullopt},
};

// GoogleTest takes these names as parts of test names, so each row's name has to be unique and
// made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Rows, MarkdownLinkTest, ::testing::ValuesIn(kLinkRows),
                         [](const ::testing::TestParamInfo<LinkRow> &info) { return std::string(info.param.name); });

TEST(MarkdownLink, UrlHitsHoldTheOffset)
{
    // The https address runs from 3 up to 28, the ftp one starts at 33, and the angle bracket of
    // the autolink stands at 43. The offsets asked for below fall inside these, or right at the
    // end of the first.
    const std::u16string text = u"// https://example.com/x?q=1 and ftp://h/f <mailto:a@b.c>";
    EXPECT_EQ(MarkdownLink::urlHitAt(text, 8), (MarkdownLink::Hit{"https://example.com/x?q=1", 3, 25, 3, 25}));
    EXPECT_EQ(MarkdownLink::urlHitAt(text, 28), (MarkdownLink::Hit{"https://example.com/x?q=1", 3, 25, 3, 25})) << "its end is inside it";
    EXPECT_FALSE(MarkdownLink::urlHitAt(text, 1));
    EXPECT_FALSE(MarkdownLink::urlHitAt(text, 36)) << "ftp is no bare URL";
    EXPECT_EQ(MarkdownLink::urlHitAt(text, 46), (MarkdownLink::Hit{"mailto:a@b.c", 43, 14, 44, 12})) << "autolinks count";
    EXPECT_FALSE(MarkdownLink::urlHitAt(u"[a](https://x.io)", 1)) << "never an inline link";
    EXPECT_FALSE(MarkdownLink::urlHitAt(u"see README.md", 6)) << "never a path";
}

} // namespace
} // namespace tamb
