#include "foundation/ChildSearch.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Declares no meta-object of its own, as most of the application's widgets.
struct Marked : QObject {
    using QObject::QObject;
    int mark = 7;
};

TEST(ChildSearch, MatchesOnlyObjectsOfTheType)
{
    QObject root;
    auto *plain = new QObject(&root);
    auto *nested = new QObject(plain);
    auto *inner = new Marked(nested);
    auto *direct = new Marked(&root);

    // Qt's own lookup matches by meta-object and so takes the plain object
    // for a Marked one.
    EXPECT_EQ(root.findChild<Marked *>(), static_cast<QObject *>(plain));

    EXPECT_EQ(findChildOfType<Marked>(&root), direct) << "the direct children come first";
    EXPECT_EQ(findChildOfType<Marked>(plain), inner);
    EXPECT_EQ(findChildOfType<Marked>(plain, Qt::FindDirectChildrenOnly), nullptr);
    EXPECT_EQ(findChildrenOfType<Marked>(&root), (std::vector<Marked *>{inner, direct}));
    EXPECT_EQ(findChildrenOfType<Marked>(&root, Qt::FindDirectChildrenOnly), (std::vector<Marked *>{direct}));
    EXPECT_EQ(findChildOfType<Marked>(nullptr), nullptr);
}

} // namespace
} // namespace tamb
