/*
 * Checks that a dragged git change survives encoding and decoding with its path and base intact,
 * and that decode yields nothing for payloads lacking this process's origin mark or a well-typed
 * member.
 */
#include <gtest/gtest.h>

#include "git/diff/DiffBase.h"
#include "git/diff/GitChangeDrag.h"

namespace tamb {
namespace {

TEST(GitChangeDragTest, CarriesThePathAndTheRawBaseOfEachKind)
{
    struct Case {
        DiffBase base;
        const char *raw;
    };
    const Case cases[] = {
        {DiffBase::side(StagingSide::Unstaged), "unstaged"},
        {DiffBase::side(StagingSide::Staged), "staged"},
        {DiffBase::branch(std::nullopt), "branch"},
        {DiffBase::branch("feature/x"), "branch:feature/x"},
        {DiffBase::commit("0123456789abcdef0123456789abcdef01234567"), "commit:0123456789abcdef0123456789abcdef01234567"},
        {DiffBase::head(), "head"},
        {DiffBase::staging(), "staging"},
    };
    for (const Case &row : cases) {
        const GitChangeDrag drag = GitChangeDrag::make("/tmp/project/src/x.c", row.base);
        EXPECT_EQ(drag.base, row.raw);
        // An empty decode result compares unequal to the drag, so this also fails when the payload
        // is rejected.
        EXPECT_EQ(GitChangeDrag::decode(drag.encode()), drag) << row.raw;
    }
}

TEST(GitChangeDragTest, ReadsOnlyWholePayloadsOfThisProcess)
{
    const std::string own = GitChangeDrag{"/a/b.c", "unstaged"}.encode();
    // Members in another order and an unescaped or escaped slash read the same.
    const std::string origin = own.substr(own.find("\"origin\""));
    // The brace is dropped here because more members follow; the two payloads below keep it as
    // their own ending.
    const std::string reordered = "{" + origin.substr(0, origin.size() - 1) + ",\"base\":\"unstaged\",\"path\":\"\\/a\\/b.c\",\"extra\":1}";
    EXPECT_EQ(GitChangeDrag::decode(reordered), (GitChangeDrag{"/a/b.c", "unstaged"}));
    // Another process's mark, no mark, a missing member or a wrong type is
    // no payload at all.
    EXPECT_FALSE(GitChangeDrag::decode(R"({"path":"/a/b.c","base":"unstaged","origin":"elsewhere"})"));
    EXPECT_FALSE(GitChangeDrag::decode(R"({"path":"/a/b.c","base":"unstaged"})"));
    const std::string withoutBase = "{\"path\":\"/a/b.c\"," + origin;
    EXPECT_FALSE(GitChangeDrag::decode(withoutBase));
    const std::string numericBase = "{\"path\":\"/a/b.c\",\"base\":3," + origin;
    EXPECT_FALSE(GitChangeDrag::decode(numericBase));
    EXPECT_FALSE(GitChangeDrag::decode("not json"));
    EXPECT_FALSE(GitChangeDrag::decode("[]"));
}

} // namespace
} // namespace tamb
