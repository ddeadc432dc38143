#include "language/view/WorkspaceTrustDialog.h"

#include <gtest/gtest.h>

#include <QPointer>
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

} // namespace workspace_trust_dialog_test

} // namespace tamb
