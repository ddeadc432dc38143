/*
 * Tests how links to files, web addresses and mail, and marks on possible commit hashes, are found
 * in text. The fixture builds a temporary folder of real files and hands detectLinks a predicate
 * that answers whether a path exists there, so a file name becomes a link when the file is
 * present. Its links helper prints the result as lines of text and target, which the cases compare
 * whole. Later tests check that a long reply finds what its lines find alone, call the smaller
 * parts directly, and bound the time for hostile input.
 */
#include "assistant/ui/markdown/InlineRenderer.h"
#include "assistant/ui/markdown/LinkDetection.h"
#include "richtext/RichTextFonts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::LinkDetection;

namespace {

// A real workspace folder with the files the texts below name.
class LinkDetectionWorkspace : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fatal asserts stop the setup here: without the folder and its files, the cases that
        // expect no link would pass for the wrong reason.
        ASSERT_TRUE(m_root.isValid());
        for (const char *path : {"notes.md", "src/app.ts", "My Documents/report final.md", "docs/guide.md", "a b c.txt"}) {
            const QString full = m_root.filePath(QString::fromUtf8(path));
            // Opening a file for writing does not create its folders, so the parent path is made
            // first. The files stay empty, since the predicate asks about existence alone.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
            QFile file(full);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Counts each question so a test can check how many guesses were made. isFile is false for
        // folders, so "docs" alone does not resolve.
        m_resolve = [this](const std::string &path) {
            ++m_asked;
            return QFileInfo(m_root.filePath(QString::fromStdString(path))).isFile();
        };
    }

    // Each link as "text -> target", in order.
    std::string links(const std::string &text)
    {
        // The string starts without attributes, so any link or commit mark printed below was set
        // by detectLinks.
        AttrString string(QString::fromStdString(text), {});
        detectLinks(string, m_resolve);
        std::string out;
        string.forEachRun([&](AttrString::Range range, const TextAttributes &a) {
            // Ranges count UTF-16 units, so the piece is cut from the QString and not from the
            // UTF-8 input.
            const std::string piece = string.text().mid(range.location, range.length).toStdString();
            if (a.link) out += piece + " -> " + *a.link + "\n";
            if (a.commitCandidate) out += piece + " commit\n";
        });
        return out;
    }

    QTemporaryDir m_root;
    PathPredicate m_resolve;
    // Questions put to m_resolve so far. It keeps adding up over several calls to links, so a test
    // that checks it sets it to zero first.
    int m_asked = 0;
};

TEST_F(LinkDetectionWorkspace, FilesWithLinesSuffixesAndPhrases)
{
    // A position becomes a fragment of the target: :12 gives #L12, :4:7 gives #L4C7 and :12-14
    // gives #L12-L14. A suffix set apart by a space is linked on its own, and the file before it
    // keeps its plain target.
    EXPECT_EQ(links("Open src/app.ts:12 now"), "src/app.ts:12 -> src/app.ts#L12\n");
    EXPECT_EQ(links("Open src/app.ts:4:7 now"), "src/app.ts:4:7 -> src/app.ts#L4C7\n");
    EXPECT_EQ(links("Edit src/app.ts :12-14 please"), "src/app.ts -> src/app.ts\n:12-14 -> src/app.ts#L12-L14\n");
    // A suffix in the next sentence belongs to no file.
    EXPECT_EQ(links("Edit src/app.ts. Then :12"), "src/app.ts -> src/app.ts\n");
    EXPECT_EQ(links("See lines 3-5 of src/app.ts."), "lines 3-5 -> src/app.ts#L3-L5\nsrc/app.ts -> src/app.ts#L3-L5\n");
    EXPECT_EQ(links("In docs/guide.md, line 9 says so"), "docs/guide.md -> docs/guide.md#L9\nline 9 -> docs/guide.md#L9\n");
    EXPECT_EQ(links("missing/file.ts:3"), "");
}

TEST_F(LinkDetectionWorkspace, NamesWithSpacesAreFoundFromTheirLastWord)
{
    // The match starts at the last word, the one with the extension, and widens to the left over
    // earlier words until the predicate accepts a path. Spaces are percent-encoded in the target
    // but not in the text.
    EXPECT_EQ(links("Read My Documents/report final.md today"),
              "My Documents/report final.md -> My%20Documents/report%20final.md\n");
    EXPECT_EQ(links("open (a b c.txt) now"), "a b c.txt -> a%20b%20c.txt\n");
}

TEST_F(LinkDetectionWorkspace, WideningStopsAfterEightGuesses)
{
    // Four unresolved names with two words before each spend the budget;
    // the fifth could resolve widened but is not tried.
    std::string text;
    // Each name can widen by one word or by two, so four of them use 4 * 2 = 8 guesses; the
    // semicolon keeps a name from reaching into the one before it.
    for (int i = 0; i < 4; ++i) text += "w" + std::to_string(i) + " x" + std::to_string(i) + " nope" + std::to_string(i) + ".md; ";
    m_asked = 0;
    EXPECT_EQ(links(text + "My Documents/report final.md"), "");
    EXPECT_EQ(m_asked, 5 + 8); // five names as matched, eight widened guesses
    // With one guess left only the longest is tried.
    std::string seven;
    // Three names use 3 * 2 = 6 guesses and "solo nope.md" has one word to add, which makes seven
    // and leaves one. Longer candidates come first, so that one goes to the full path and
    // succeeds.
    for (int i = 0; i < 3; ++i) seven += "w" + std::to_string(i) + " x" + std::to_string(i) + " nope" + std::to_string(i) + ".md; ";
    seven += "solo nope.md; ";
    EXPECT_EQ(links(seven + "My Documents/report final.md"), "My Documents/report final.md -> My%20Documents/report%20final.md\n");
    EXPECT_EQ(links(seven + "z Documents/report final.md"), "");
}

TEST_F(LinkDetectionWorkspace, WebLinksAndNamesThatLookLikeHosts)
{
    EXPECT_EQ(links("notes.md vs example.org"), "notes.md -> notes.md\nexample.org -> http://example.org\n");
    EXPECT_EQ(links("readme.md vs example.org"), "example.org -> http://example.org\n");
    EXPECT_EQ(links("setup.py and run.sh"), "");
    EXPECT_EQ(links("Go to https://x.org/a?b=1. Or mail me@x.org"), "https://x.org/a?b=1 -> https://x.org/a?b=1\nme@x.org -> mailto:me@x.org\n");
    EXPECT_EQ(links("(see https://x.org/wiki/A_(b))"), "https://x.org/wiki/A_(b) -> https://x.org/wiki/A_(b)\n");
    EXPECT_EQ(links("mailto:team@x.org"), "mailto:team@x.org -> mailto:team@x.org\n");
}

TEST_F(LinkDetectionWorkspace, CommitCandidates)
{
    // Seven hex digits with a letter among them are enough. Digits alone could be any number, so
    // they need the whole word "commit" before them, and "recommit" does not count. Six digits are
    // too few, as are upper-case letters or a "#" or "-" touching the hash.
    EXPECT_EQ(links("abcdef1 fixed it"), "abcdef1 commit\n");
    EXPECT_EQ(links("in 1234567 ways"), "");
    EXPECT_EQ(links("landed in commit: 1234567 today"), "1234567 commit\n");
    EXPECT_EQ(links("recommit 1234567"), "");
    EXPECT_EQ(links("issue #abcdef12 and abcdef12-x"), "");
    EXPECT_EQ(links("ABCDEF12 upper"), "");
    EXPECT_EQ(links("a1b2c3"), "");
    // Inside a code span digits alone do qualify. "see " takes four units, so offset 5 is within
    // the code.
    const AttrString code = renderInlineMarkdown("see `1234567`", systemFont(14), RichColor(QColor(Qt::black)));
    EXPECT_EQ(code.attributesAt(5).commitCandidate, "1234567");
}

// A reply of many lines finds, line by line, what each line finds alone:
// the links set together, the line suffixes matched to the file before
// them in their sentence, the commit marks laid on at once.
TEST_F(LinkDetectionWorkspace, ManyLinksAndHashesFindWhatEachLineFinds)
{
    // Each piece ends in a line feed, which also ends the sentence, so a suffix like ":3" cannot
    // reach a file in an earlier piece and the pieces can be rendered alone.
    const std::vector<std::string> pieces = {
        "- `src/app.ts` at `1a2b3c4d` (commit 9f8e7d6c5b), see src/app.ts :12; https://x.org/a)], example.org\n",
        "Edit docs/guide.md. Then :3, and `notes.md`:7 with abcdef1\n",
        "a `b` c `d`e, mail me@x.org or (https://y.org/p_(q))]].\n",
    };
    const QFont font = systemFont(14);
    const RichColor ink(QColor(Qt::black));
    std::string whole;
    AttrString expected;
    for (int k = 0; k < 600; ++k) {
        const std::string &piece = pieces[std::size_t(k) % pieces.size()];
        whole += piece;
        expected.append(renderInlineMarkdown(piece, font, ink, m_resolve));
    }
    const AttrString found = renderInlineMarkdown(whole, font, ink, m_resolve);
    EXPECT_EQ(found.text(), expected.text());
    EXPECT_TRUE(found == expected);
    std::size_t links = 0, commits = 0;
    found.forEachRun([&](AttrString::Range, const TextAttributes &a) {
        links += a.link.has_value();
        commits += a.commitCandidate.has_value();
    });
    // Equality alone would also hold if both sides had found nothing, so these floors make sure
    // links and hashes were there.
    EXPECT_GE(links, 600u * 2);
    EXPECT_GE(commits, 200u * 2);
}

// Closing brackets and punctuation after a URL end the sentence, not the
// URL, unless the URL opened them; a run of thousands of them is dropped
// whole.
TEST(LinkDetectionParts, TrailingBracketsLeaveTheURL)
{
    struct Case {
        std::u16string text;
        std::vector<std::string> urls;
    };
    // Long enough that trimming one bracket at a time, with a fresh count of the pairs each time,
    // would show.
    const std::u16string closers(5000, u']');
    const std::vector<Case> cases = {
        {u"https://x.org/a)", {"https://x.org/a"}},
        {u"(https://x.org/a)", {"https://x.org/a"}},
        {u"https://x.org/wiki/A_(b)", {"https://x.org/wiki/A_(b)"}},
        {u"https://x.org/wiki/A_(b))", {"https://x.org/wiki/A_(b)"}},
        {u"[https://x.org/a]]", {"https://x.org/a"}},
        {u"https://x.org/a[1]].", {"https://x.org/a[1]"}},
        {u"https://x.org/a)]).,", {"https://x.org/a"}},
        {u"https://x.org/(a)]", {"https://x.org/(a)"}},
        {u"https://x.org/a))((", {"https://x.org/a))(("}},
        {u"https://x.org/a_(b)._", {"https://x.org/a_(b)"}},
        {u"https://x.org/a]" + closers, {"https://x.org/a"}},
        {u"[[[[https://x.org/a" + closers, {"https://x.org/a"}},
        {u"https://x.org/" + std::u16string(3000, u'(') + closers, {"https://x.org/" + std::string(3000, '(')}},
        {u"https://" + closers, {}},
        {u"example.org)]", {"http://example.org"}},
        {closers, {}},
    };
    for (const Case &row : cases) {
        std::vector<std::string> urls;
        for (const WebLink &link : findWebLinks(row.text)) urls.push_back(link.url);
        // The message shows the first 40 units, as some rows run to thousands.
        EXPECT_EQ(urls, row.urls) << QString::fromStdU16String(row.text.substr(0, 40)).toStdString();
    }
}

TEST(LinkDetectionParts, SentencesCandidatesAndBareLinks)
{
    const std::u16string text = u"One. Two three";
    // Returns where the sentence around an offset begins: after "One. " that is 5. Within the
    // first sentence there is no earlier end to find, and the result is empty. A line feed ends a
    // sentence too.
    EXPECT_EQ(sentenceStart(14, text), 5);
    EXPECT_EQ(sentenceStart(1, text), std::nullopt);
    EXPECT_EQ(sentenceStart(3, u"ab\ncd"), 3);
    const std::u16string words = u"say (my big file.md";
    // The range {12, 7} is "file.md". The widened candidates come longest first, "my big file.md"
    // from 5 and "big file.md" from 8, and stop at the parenthesis. A word ending in a full stop
    // blocks widening in the same way.
    const auto candidates = pathCandidateRanges({12, 7}, words);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], (AttrString::Range{5, 14}));
    EXPECT_EQ(candidates[1], (AttrString::Range{8, 11}));
    EXPECT_EQ(pathCandidateRanges({6, 7}, u"done. file.md").size(), 0u);
    // The range has to be a whole word: a letter touching it on either side rules it out, as does
    // an ending that reads as a file extension.
    EXPECT_TRUE(isPlausibleBareLink({0, 11}, u"example.org"));
    EXPECT_FALSE(isPlausibleBareLink({0, 8}, u"notes.md"));
    EXPECT_FALSE(isPlausibleBareLink({1, 11}, u"xexample.org"));
    EXPECT_FALSE(isPlausibleBareLink({0, 11}, u"example.orgs"));
    EXPECT_EQ(stripQueryAndFragment("a/b.md#L3?x"), "a/b.md");
    EXPECT_TRUE(isWordCharacter(u'\u00E9'));
    // Half of a surrogate pair is not a word character, so an emoji beyond the 16-bit range ends a
    // word.
    EXPECT_FALSE(isWordCharacter(u'\xD83D'));
}

TEST(LinkDetectionLimits, HostileWordsStayFast)
{
    // One word of 200,000 letters strains the scan backwards for its start, and 20,000 short names
    // strain the work done per match.
    std::string text(200000, 'a');
    text += ".b ";
    for (int i = 0; i < 20000; ++i) text += "x.md ";
    AttrString string(QString::fromStdString(text), {});
    const auto start = std::chrono::steady_clock::now();
    // Refusing every path is the expensive answer, since no name resolves at first try and
    // widening has to be cut off by its limit.
    detectLinks(string, [](const std::string &) { return false; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
