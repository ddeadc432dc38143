#include "foundation/ChildSearch.h"
#include "foundation/testing/ObjectWithoutTypeInfo.h"

#include <QtCore/QTimer>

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

    // Qt's own lookup matches by meta-object (findChild<Marked *> casts
    // what Marked's meta-object passes) and so takes the plain object for a
    // Marked one.
    EXPECT_EQ(Marked::staticMetaObject.cast(plain), plain);

    EXPECT_EQ(findChildOfType<Marked>(&root), direct) << "the direct children come first";
    EXPECT_EQ(findChildOfType<Marked>(plain), inner);
    EXPECT_EQ(findChildOfType<Marked>(plain, Qt::FindDirectChildrenOnly), nullptr);
    EXPECT_EQ(findChildrenOfType<Marked>(&root), (std::vector<Marked *>{inner, direct}));
    EXPECT_EQ(findChildrenOfType<Marked>(&root, Qt::FindDirectChildrenOnly), (std::vector<Marked *>{direct}));
    EXPECT_EQ(findChildOfType<Marked>(nullptr), nullptr);
}

// A timer of a class with no meta-object of its own.
struct MarkedTimer : QTimer {
    using QTimer::QTimer;
};

// Beside them an object of a library built without C++ type information
// (the web engine's render items): it is passed over untouched, as its
// meta-object names no timer.
TEST(ChildSearch, PassesOverObjectsWithoutTypeInformation)
{
    QObject root;
    auto *nested = new QObject(&root);
    testing::makeObjectWithoutTypeInfo(nested);
    auto *timer = new MarkedTimer(nested);
    // After the one that holds the timer: the search for the first one
    // does not go into it (going into an object reads its children, a
    // member call).
    testing::makeObjectWithoutTypeInfo(&root);
    EXPECT_EQ(findChildrenOfType<MarkedTimer>(&root), (std::vector<MarkedTimer *>{timer}));
    EXPECT_EQ(findChildOfType<MarkedTimer>(&root), timer);
}

} // namespace
} // namespace tamb
