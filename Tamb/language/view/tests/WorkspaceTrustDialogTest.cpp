#include "language/view/WorkspaceTrustDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <vector>

namespace tamb {

namespace workspace_trust_dialog_test {

TEST(WorkspaceTrustDialog, EachWayOfAnsweringIsReportedOnce)
{
    enum class Answer { Trust, Decline, Escape, Close };
    const struct {
        Answer answer;
        bool trusted;
    } rows[] = {{Answer::Trust, true}, {Answer::Decline, false}, {Answer::Escape, false}, {Answer::Close, false}};
    for (const auto &row : rows) {
        std::vector<bool> answers;
        WorkspaceTrustDialog dialog("/home/u/project", [&](bool trusted) { answers.push_back(trusted); });
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_TRUE(dialog.findChild<QLabel *>("workspaceTrustTitle")->text().contains("/home/u/project"));
        EXPECT_TRUE(dialog.declineButton()->isDefault());
        switch (row.answer) {
        case Answer::Trust: QTest::mouseClick(dialog.trustButton(), Qt::LeftButton); break;
        case Answer::Decline: QTest::mouseClick(dialog.declineButton(), Qt::LeftButton); break;
        case Answer::Escape: QTest::keyClick(&dialog, Qt::Key_Escape); break;
        case Answer::Close: dialog.close(); break;
        }
        dialog.close();
        EXPECT_EQ(answers, std::vector<bool>{row.trusted}) << int(row.answer);
    }
}

TEST(WorkspaceTrustDialog, AskedDialogGoesAwayOnceAnswered)
{
    std::optional<bool> answer;
    QPointer<WorkspaceTrustDialog> dialog = WorkspaceTrustDialog::ask("/w", [&](bool trusted) { answer = trusted; }, nullptr);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->trustButton(), Qt::LeftButton);
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }));
}

// The keyboard starts on the default, safe answer: Space there declines as
// Return does.
TEST(WorkspaceTrustDialog, TheKeyboardStartsOnDontTrustSoSpaceDeclines)
{
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        QWidget window;
        window.setGeometry(100, 100, 500, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        std::optional<bool> answer;
        QPointer<WorkspaceTrustDialog> dialog = WorkspaceTrustDialog::ask("/w", [&](bool trusted) { answer = trusted; }, &window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == dialog->windowHandle(); }));
        EXPECT_EQ(QApplication::focusWidget(), dialog->declineButton());
        QTest::keyClick(dialog->windowHandle(), key);
        EXPECT_EQ(answer, false) << key;
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }));
    }
}

// Answered from the keyboard, the question gives the keyboard back to the
// window it came up over and to the view that held it there; a question
// that came up before its window showed is over it and holds the keyboard
// once the window shows.
TEST(WorkspaceTrustDialog, TheQuestionHoldsTheKeyboardOverItsWindowAndGivesItBackOnceAnswered)
{
    for (const bool shownAfter : {false, true}) {
        QWidget window;
        window.setGeometry(100, 100, 500, 400);
        auto *layout = new QVBoxLayout(&window);
        auto *field = new QLineEdit(&window);
        layout->addWidget(new QLineEdit(&window));
        layout->addWidget(field);
        field->setFocus();
        if (!shownAfter) {
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        }
        std::optional<bool> answer;
        QPointer<WorkspaceTrustDialog> dialog = WorkspaceTrustDialog::ask("/w", [&](bool trusted) { answer = trusted; }, &window);
        if (shownAfter) window.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == dialog->windowHandle(); })) << shownAfter;
        QTest::qWait(50);
        ASSERT_EQ(QGuiApplication::focusWindow(), dialog->windowHandle()) << shownAfter;
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        EXPECT_EQ(answer, false);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return QGuiApplication::focusWindow() == window.windowHandle() && QApplication::focusWidget() == field;
        })) << shownAfter;
    }
}

// A folder's name is anyone's: the question names it as written, markup
// as text and a bidirectional override or a zero width space as its
// escape, so that it reads as the folder it is.
TEST(WorkspaceTrustDialog, TheQuestionNamesTheFolderAsWrittenWithItsControlsVisible)
{
    WorkspaceTrustDialog dialog("/home/u/<b>pro\u202Eject\u200B</b>", [](bool) {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QLabel *title = dialog.findChild<QLabel *>("workspaceTrustTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), QStringLiteral("Run the code that comes with /home/u/<b>pro\\u{202E}ject\\u{200B}</b>?"));
    dialog.close();
}

} // namespace workspace_trust_dialog_test

} // namespace tamb
