#include "git/pane/view/CommitTextField.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace tamb {
namespace {

// A paste from a clipboard that holds nothing at all (nothing copied yet,
// or the program that copied has quit) leaves the message as typed;
// something copied is pasted as plain text.
TEST(CommitTextFieldTest, TakesAPasteFromAClipboardThatHoldsNothingOrText)
{
    QWidget window;
    auto *field = new CommitTextField(QStringLiteral("Message"), &window);
    window.resize(320, 120);
    field->setGeometry(10, 10, 300, 60);
    window.show();
    field->setFocus();
    QTest::keyClicks(field, "Fix");
    QApplication::clipboard()->setMimeData(new QMimeData);
    ASSERT_TRUE(QApplication::clipboard()->mimeData()->formats().isEmpty());
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->toPlainText(), "Fix");
    QApplication::clipboard()->setText(QStringLiteral(" the parser"));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->toPlainText(), "Fix the parser");
}

} // namespace
} // namespace tamb
