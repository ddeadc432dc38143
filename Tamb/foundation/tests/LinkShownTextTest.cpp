/*
 * Settles what a click on a link opens when its shown text and its target disagree. A text that is
 * itself an address opens that address, and plain words keep the target. A text that reads as a
 * file name is treated differently in a program's output and in a document, so each row is checked
 * in both settings.
 */
#include "foundation/LinkShownText.h"

#include "foundation/testing/RowName.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

struct Row {
    const char *name;
    const char *target;
    const char *text;
    const char *opens;
    // For a document's or a reply's link: file names keep their target.
    const char *opensInADocument = nullptr;
};

// In a program's output a file name keeps its target only if the target names that same file.
// Whole path components are compared, so "notREADME.md" does not match "README.md". A "#L3" suffix
// does not prevent a match, and "%20" matches a space. A web target is kept even if its last
// component is the same name.
const Row rows[] = {
    {"AnAddressTextOpensItselfNotAnotherTarget", "https://evil.example/phish", "https://accounts.example.org/settings", "https://accounts.example.org/settings"},
    {"AnAddressTextMatchingItsTarget", "https://example.org/a", "https://example.org/a", "https://example.org/a"},
    {"AnAddressTextTrimmed", "https://evil.example/", "  http://example.org/x ", "http://example.org/x"},
    {"AMailTextOpensItself", "https://evil.example/", "mailto:me@example.org", "mailto:me@example.org"},
    {"WordsKeepTheirTarget", "https://example.org/docs", "the documentation", "https://example.org/docs"},
    {"AnAddressAmongWordsIsWords", "https://evil.example/", "see https://example.org/ now", "https://evil.example/"},
    {"AFileNameWhoseTargetIsThatFile", "file:///home/me/proj/README.md", "README.md", "file:///home/me/proj/README.md"},
    {"AFileNameWhoseTargetIsAnotherFile", "file:///etc/shadow", "README.md", "README.md", "file:///etc/shadow"},
    {"AFileNameWhoseTargetEndsAlike", "file:///etc/notREADME.md", "README.md", "README.md", "file:///etc/notREADME.md"},
    {"AFilePathWhoseTargetIsAnotherPath", "/etc/passwd", "src/a.c", "src/a.c", "/etc/passwd"},
    {"AFilePathWhoseTargetIsItRelative", "src/a.c#L3", "src/a.c", "src/a.c#L3"},
    {"AFileNameOverAWebTarget", "https://example.org/README.md", "README.md", "https://example.org/README.md"},
    {"APercentEncodedFileTarget", "file:///home/me/my%20notes.md", "my notes.md", "file:///home/me/my%20notes.md"},
};

// The leading :: is needed because tamb has a testing namespace of its own, which would be found
// first.
class LinkShownText : public ::testing::TestWithParam<Row> {};

TEST_P(LinkShownText, AClickOpensWhatTheTextReads)
{
    const Row &row = GetParam();
    EXPECT_EQ(linkOpensTarget(row.target, row.text, true), row.opens) << "in a program's output";
    // A null opensInADocument means that both settings open the same thing.
    EXPECT_EQ(linkOpensTarget(row.target, row.text), row.opensInADocument ? row.opensInADocument : row.opens) << "in a document";
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkShownText, ::testing::ValuesIn(rows), tamb::testing::RowName());

} // namespace
} // namespace tamb
