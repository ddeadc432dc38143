// The commit header's parts in a real window: a hash whose short part a
// double-click selects and the pointer underlines, the clamps of its
// short length, the selection gone with the keyboard; ref chips that name
// tags and branches and wrap when narrow.

#include "repository/view/HashTextView.h"
#include "repository/view/RefChips.h"

#include <QtGui/QTextCursor>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace tamb {
namespace {

const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

struct HashWindow {
    QWidget window;
    HashTextView *view;
    QLineEdit *other;
    HashWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        view = new HashTextView(&window);
        other = new QLineEdit(&window);
        layout->addWidget(view);
        layout->addWidget(other);
        window.resize(500, 120);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST(HashTextView, ADoubleClickOnTheShortPartSelectsItAndLosingTheKeyboardClearsIt)
{
    HashWindow w;
    w.view->setHash(hash, 8);
    const QFontMetrics metrics(w.view->font());
    QTest::mouseDClick(w.view->viewport(), Qt::LeftButton, {}, QPoint(metrics.horizontalAdvance(QStringLiteral("012")), 6));
    EXPECT_EQ(w.view->textCursor().selectedText(), QStringLiteral("01234567"));
    // Past the short part the whole hash is one word.
    QTest::mouseDClick(w.view->viewport(), Qt::LeftButton, {}, QPoint(metrics.horizontalAdvance(hash.left(20)), 6));
    EXPECT_EQ(w.view->textCursor().selectedText(), hash);
    w.other->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.view->textCursor().hasSelection(); }));
}

TEST(HashTextView, TheShortLengthIsClampedAndUnchangedInputsRestyleNothing)
{
    HashWindow w;
    const struct {
        int asked, used;
    } rows[] = {{8, 8}, {100, 40}, {-3, 0}, {0, 0}};
    for (const auto &row : rows) {
        w.view->setHash(hash, row.asked);
        EXPECT_EQ(w.view->shortLength(), row.used) << row.asked;
    }
    const int before = w.view->restyles();
    w.view->setHash(hash, 0);
    EXPECT_EQ(w.view->restyles(), before);
    // A short length the size of the hash: a double-click is the plain
    // word selection.
    w.view->setHash(hash, 40);
    QTest::mouseDClick(w.view->viewport(), Qt::LeftButton, {}, QPoint(4, 6));
    EXPECT_EQ(w.view->textCursor().selectedText(), hash);

    auto *empty = new HashTextView(&w.window);
    empty->setHash(QString(), 8);
    EXPECT_EQ(empty->restyles(), 0) << "an empty hash is never styled";
}

TEST(HashTextView, ThePointerUnderlinesTheShortPart)
{
    HashWindow w;
    w.view->setHash(hash, 7);
    // Through the window, as the platform delivers the pointer.
    QWindow *handle = w.window.windowHandle();
    const QPoint onHash = w.view->viewport()->mapTo(&w.window, QPoint(5, 6));
    // From outside the hash onto it.
    const QPoint beside = w.other->mapTo(&w.window, QPoint(5, 5));
    // A click beside it first: the platform's pointer state starts clean
    // whatever the tests before left.
    QTest::mouseClick(handle, Qt::LeftButton, {}, beside);
    QTest::mouseMove(handle, beside + QPoint(1, 0));
    QTest::mouseMove(handle, onHash);
    QTest::mouseMove(handle, onHash + QPoint(1, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.view->hovering(); }));
    QTextCursor first(w.view->document());
    first.setPosition(1);
    EXPECT_TRUE(first.charFormat().fontUnderline());
    QTextCursor later(w.view->document());
    later.setPosition(12);
    EXPECT_FALSE(later.charFormat().fontUnderline());
    const QPoint onOther = w.other->mapTo(&w.window, QPoint(5, 5));
    QTest::mouseMove(handle, onOther);
    QTest::mouseMove(handle, onOther + QPoint(1, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.view->hovering(); }));
    EXPECT_FALSE(first.charFormat().fontUnderline());
}

TEST(RefChips, TagsAndBranchesAreNamedAndTintedAndWrapWhenNarrow)
{
    QWidget window;
    auto *chips = new RefChips(&window);
    chips->setRefs({"HEAD -> main", "tag: v1.0", "origin/main", "tag: release-candidate-two"});
    EXPECT_EQ(chips->labels(), (std::vector<std::string>{"main", "v1.0", "origin/main", "release-candidate-two"}));
    window.resize(800, 100);
    chips->setGeometry(0, 0, 800, chips->layout()->heightForWidth(800));
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<QWidget *> shown;
    for (int i = 0; i < chips->layout()->count(); ++i) shown.push_back(chips->layout()->itemAt(i)->widget());
    EXPECT_EQ(shown[3]->y(), shown[0]->y()) << "one row when wide";
    EXPECT_EQ(shown[1]->x(), shown[0]->width() + 4);
    const int narrow = shown[0]->width() + shown[1]->width() + 8;
    chips->setGeometry(0, 0, narrow, chips->layout()->heightForWidth(narrow));
    QCoreApplication::processEvents();
    EXPECT_GT(shown[2]->y(), shown[0]->y()) << "the third wraps";
    EXPECT_EQ(shown[2]->x(), 0);
    EXPECT_NE(RefChips::tagColor(false), RefChips::tagColor(true)) << "light teal is darkened";
}

} // namespace
} // namespace tamb
