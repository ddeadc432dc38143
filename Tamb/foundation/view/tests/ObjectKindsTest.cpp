#include "foundation/view/ObjectKinds.h"

#include "foundation/testing/ObjectWithoutTypeInfo.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace tamb {
namespace {

// A view with no meta-object of its own, as most of the application's are.
struct PlainButton : QPushButton {
    using QPushButton::QPushButton;
};

// An object of a library built without C++ type information (the web
// engine's render items) is neither a widget nor a window nor any view, and
// the asking leaves it untouched; widgets and windows are found as such.
TEST(ObjectKinds, WidgetsWindowsAndViewsAreFoundByTheirMetaObjects)
{
    // Deleted by its parent, in Qt's code: a delete here would be a member
    // call on it.
    QObject holder;
    QObject *item = testing::makeObjectWithoutTypeInfo(&holder);
    QLabel label;
    PlainButton button;
    QWindow window;
    QObject plain;
    EXPECT_EQ(asWidget(item), nullptr);
    EXPECT_EQ(asWindow(item), nullptr);
    EXPECT_EQ(asWidget(&label), &label);
    EXPECT_EQ(asWidget(&window), nullptr);
    EXPECT_EQ(asWindow(&window), &window);
    EXPECT_EQ(asWidget(&plain), nullptr);
    EXPECT_EQ(asWidget(nullptr), nullptr);

    // An accessibility factory is asked once per class of the object's
    // chain: only under the view's own meta-object's name is it the view.
    struct Ask {
        const char *className;
        QObject *object;
        PlainButton *expected;
    };
    const Ask asks[] = {
        {"QPushButton", &button, &button},
        {"QAbstractButton", &button, nullptr},
        {"QWidget", &button, nullptr},
        {"QPushButton", nullptr, nullptr},
        {"QObject", item, nullptr},
        {"QPushButton", &label, nullptr},
    };
    for (const Ask &ask : asks)
        EXPECT_EQ(accessibleViewOf<PlainButton>(QString::fromLatin1(ask.className), ask.object), ask.expected) << ask.className;
    QPushButton other;
    EXPECT_EQ(accessibleViewOf<PlainButton>(QStringLiteral("QPushButton"), &other), nullptr) << "a button, but not a PlainButton";
}

} // namespace
} // namespace tamb
