// Markdown's link reference definitions of a document, their edit since
// they were found and their labels.

#include "syntax/ReferenceDefinitionList.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace tamb::syntax;

namespace {

std::vector<ReferenceDefinition> definitionsOf(std::vector<std::string> labels)
{
    std::vector<ReferenceDefinition> definitions;
    std::ptrdiff_t at = 0;
    for (std::string &label : labels) {
        definitions.push_back({{at, static_cast<std::ptrdiff_t>(label.size())}, std::move(label)});
        at += 40;
    }
    return definitions;
}

} // namespace

// Edits are added up while the list can be carried across them: the first
// when the edit can be carried (a key reparsed visible first, say), any
// after it; an edit the list cannot follow drops it, its edit and labels.
TEST(ReferenceDefinitionList, EditsAddUpWhileTheListCanBeCarriedAndDropItOtherwise)
{
    ReferenceDefinitionList list;
    list.noteEdit(5, 0, 1, true);
    EXPECT_FALSE(list.definitions()) << "no list: nothing to carry";
    EXPECT_FALSE(list.edit());

    list.install(definitionsOf({"a", "b"}));
    list.noteEdit(10, 0, 1, true);
    ASSERT_TRUE(list.edit());
    EXPECT_EQ(*list.edit(), std::make_tuple(int64_t(10), int64_t(0), int64_t(1)));
    list.noteEdit(11, 0, 2, false);
    ASSERT_TRUE(list.edit()) << "an edit since is carried with the next";
    EXPECT_EQ(*list.edit(), std::make_tuple(int64_t(10), int64_t(0), int64_t(3)));
    EXPECT_TRUE(list.definitions());

    ReferenceDefinitionList fresh;
    fresh.install(definitionsOf({"a"}));
    (void)fresh.labels();
    fresh.noteEdit(0, 1, 0, false);
    EXPECT_FALSE(fresh.definitions()) << "a first edit the list cannot follow drops it";
    EXPECT_FALSE(fresh.edit());
}

// The labels are made from the list when asked; a list installed has its
// own made again, one moved across a new tree keeps those made before, and
// a reset drops them with the list.
TEST(ReferenceDefinitionList, LabelsAreMadeFromTheListInstalled)
{
    ReferenceDefinitionList list;
    list.install(definitionsOf({"one", "two"}));
    EXPECT_EQ(list.labels(), (std::set<std::string>{"one", "two"}));
    list.install(definitionsOf({"three"}));
    EXPECT_EQ(list.labels(), (std::set<std::string>{"three"}));
    list.noteEdit(0, 0, 1, true);
    std::optional<std::vector<ReferenceDefinition>> taken = list.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->front().normalized, "three");
    EXPECT_TRUE(list.edit()) << "the edit stays with the list handed over";
    list.moveAcross(definitionsOf({"four"}));
    EXPECT_EQ(list.labels(), (std::set<std::string>{"three"})) << "labels made before stay across the move";
    list.reset();
    EXPECT_FALSE(list.definitions());
    EXPECT_FALSE(list.edit());
    list.install(definitionsOf({}));
    EXPECT_TRUE(list.labels().empty());
}
