#pragma once

// A plain-text field's paste checked as the user makes it. Header only.

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

namespace tamb::testing {

// A field on its own in `window` (320 by 120), 300 wide and `height` tall,
// shown and holding the keyboard.
inline void showFieldAlone(QWidget &window, QWidget &field, int height)
{
    window.resize(320, 120);
    field.setGeometry(10, 10, 300, height);
    window.show();
    field.setFocus();
}

// `typed` typed into `field`, which has the keyboard, then Ctrl+V twice: a
// clipboard that holds nothing at all (nothing copied yet, or the program
// that copied has quit) leaves the field as typed; `copied` on the
// clipboard is pasted after it as plain text.
inline void checkPasteOfNothingThenText(QPlainTextEdit *field, const QString &typed, const QString &copied)
{
    QTest::keyClicks(field, typed);
    QApplication::clipboard()->setMimeData(new QMimeData);
    ASSERT_TRUE(QApplication::clipboard()->mimeData()->formats().isEmpty());
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->toPlainText(), typed);
    QApplication::clipboard()->setText(copied);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->toPlainText(), typed + copied);
}

} // namespace tamb::testing
