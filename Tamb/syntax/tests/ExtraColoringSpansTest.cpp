/*
 * Checks that delimited spans found in a text are searched for once and then kept. The caller's
 * counter goes up with a whole search, so an unchanged counter shows that the answer came from
 * kept, carried, restored or installed spans. Edits must be noted for the kept spans to match the
 * new text.
 */
#include "syntax/ExtraColoringSpans.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;

namespace {

TEST(ExtraColoringSpans, WorkflowExpressionsAreFoundOnceAndCarriedAcrossEdits)
{
    ExtraColoringSpans spans;
    uint64_t searches = 0;
    std::u16string text = u"run: ${{ a }}\nif: ${{ b }}\n";
    {
        const OwnedU16TextSource source(text);
        const std::vector<DelimitedSpan> &found = spans.workflowExpressions(source, searches);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[1].whole.location, 18);
        spans.workflowExpressions(source, searches);
        EXPECT_EQ(searches, 1u) << "found once";
    }
    // Four units typed at the start.
    text.insert(0, u"# x\n");
    // The arguments are the edit's location, the units removed and the units added. With 4 added
    // at 0, the spans at 5 and 18 move to 9 and 22.
    spans.noteEdit(0, 0, 4);
    const OwnedU16TextSource source(text);
    const std::vector<DelimitedSpan> &carried = spans.workflowExpressions(source, searches);
    EXPECT_EQ(searches, 1u) << "carried, not searched over the whole text again";
    ASSERT_EQ(carried.size(), 2u);
    EXPECT_EQ(carried[0].whole.location, 9);
    EXPECT_EQ(carried[1].whole.location, 22);
    // A full search of the new text is the reference: carrying must give exactly the same spans.
    EXPECT_EQ(carried, findDelimitedSpans(source, kWorkflowExpressionDelimiters));
}

TEST(ExtraColoringSpans, ANewTreeOfTheSameTextKeepsThemAndANewTextDoesNot)
{
    ExtraColoringSpans spans;
    uint64_t searches = 0;
    std::u16string text = u"a { b: #{c}; }\n";
    spans.scssInterpolations(OwnedU16TextSource(text), searches);
    text.insert(0, u"  ");
    spans.noteEdit(0, 0, 2);
    // The edit is noted before the spans are taken, so they already stand at 9 instead of 7.
    // Restoring after the reset keeps them without a search; the later reset has no restore and
    // costs a second one.
    ExtraColoringSpans::Kept kept = spans.takeForSameText();
    spans.reset();
    spans.restore(std::move(kept));
    const std::vector<DelimitedSpan> &carried = spans.scssInterpolations(OwnedU16TextSource(text), searches);
    EXPECT_EQ(searches, 1u);
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried[0].whole.location, 9);
    spans.reset();
    spans.scssInterpolations(OwnedU16TextSource(text), searches);
    EXPECT_EQ(searches, 2u);
}

TEST(ExtraColoringSpans, WhatABackgroundParseFoundIsTakenUp)
{
    ExtraColoringSpans spans;
    DocumentFacts facts;
    facts.workflowExpressions = std::vector<DelimitedSpan>{{{0, 7}, {3, 2}}};
    facts.makeDefineExpansions = std::vector<TextRange>{{4, 4}};
    spans.install(facts);
    uint64_t searches = 0;
    EXPECT_EQ(spans.workflowExpressions(OwnedU16TextSource(u"${{ }}x"), searches).size(), 1u);
    // No search has run, so the span returned above is the installed one.
    EXPECT_EQ(searches, 0u);
    ASSERT_TRUE(spans.makeDefineExpansions());
    EXPECT_EQ(spans.makeDefineExpansions()->size(), 1u);
    spans.reset();
    EXPECT_FALSE(spans.makeDefineExpansions());
}

} // namespace
