// The naming cell on its own: Return hands over the text as it stands,
// Escape and a focus loss cancel once, the field's place beside a symbol
// and a hint, and the flash of a rejected name.

#include "foundation/Clock.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/view/PlainText.h"
#include "git/pane/view/GitBranchNamingCell.h"
#include "git/pane/view/GitChip.h"

#include <QtWidgets/QToolButton>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <map>

namespace tamb {
namespace {

using tamb::testing::runUntil;

struct NamingCellFixture : ::testing::Test {
    QWidget window;
    GitBranchNamingCell *cell = new GitBranchNamingCell(QStringLiteral("Branch name"), &window);
    QLineEdit *elsewhere = new QLineEdit(&window);
    std::vector<std::string> commits;
    int cancels = 0;

    NamingCellFixture()
    {
        window.resize(300, 80);
        cell->setGeometry(0, 0, 300, GitBranchNamingCell::rowHeight);
        elsewhere->setGeometry(0, 40, 100, 20);
        cell->commit = [this](const std::string &name) { commits.push_back(name); };
        cell->cancel = [this] {
            ++cancels;
            // An owner that ends the naming from inside cancel moves focus.
            elsewhere->setFocus();
        };
        window.show();
        cell->field()->setFocus();
        EXPECT_TRUE(runUntil([&] { return cell->field()->hasFocus(); }));
    }
};

TEST_F(NamingCellFixture, ReturnHandsOverTheTextAsItStandsEvenEmpty)
{
    QTest::keyClick(cell->field(), Qt::Key_Return);
    QTest::keyClicks(cell->field(), " feature ");
    QTest::keyClick(cell->field(), Qt::Key_Enter);
    EXPECT_EQ(commits, (std::vector<std::string>{"", " feature "}));
    EXPECT_EQ(cancels, 0) << "Return does not end the editing";
    EXPECT_TRUE(cell->field()->hasFocus());
}

TEST_F(NamingCellFixture, EscapeCancelsOnceThoughCancelTakesTheFocusAway)
{
    QTest::keyClick(cell->field(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(elsewhere->hasFocus());
}

TEST_F(NamingCellFixture, LosingTheFocusCancels)
{
    cell->cancel = [this] { ++cancels; };
    elsewhere->setFocus();
    EXPECT_TRUE(runUntil([&] { return cancels == 1; }));
    EXPECT_TRUE(commits.empty());
}

TEST_F(NamingCellFixture, TheFieldMovesForASymbolAndNeverGetsANegativeWidth)
{
    const int plain = cell->field()->x();
    cell->symbol = "arrow.triangle.branch";
    cell->resize(301, cell->height());
    EXPECT_EQ(cell->field()->x(), plain + 17);
    cell->depth = 1;
    cell->resize(300, cell->height());
    EXPECT_EQ(cell->field()->x(), plain + 17 + 14);
    cell->resize(20, cell->height());
    EXPECT_EQ(cell->field()->width(), 0);
}

TEST_F(NamingCellFixture, ALongHintIsCutAtItsHead)
{
    cell->hint()->setText(QStringLiteral("from a very long source name that cannot fit at all in the row"));
    cell->resize(301, cell->height());
    EXPECT_LE(cell->hint()->width(), 120);
    EXPECT_TRUE(cell->hint()->text().startsWith(QChar(0x2026))) << cell->hint()->text().toStdString();
    EXPECT_TRUE(cell->hint()->text().endsWith(QStringLiteral("in the row")));
}

TEST_F(NamingCellFixture, ARejectedNameFlashesForAWhileAndEditingGoesOn)
{
    ManualClock clock;
    cell->setClock(&clock);
    cell->flashFieldError();
    EXPECT_TRUE(cell->isFlashing());
    EXPECT_TRUE(cell->field()->hasFocus());
    // A second flash 0.3 s later does not extend the first: the tint goes
    // 0.6 s after the first.
    clock.advance(std::chrono::milliseconds(300));
    cell->flashFieldError();
    clock.advance(std::chrono::milliseconds(299));
    EXPECT_TRUE(cell->isFlashing());
    clock.advance(std::chrono::milliseconds(2));
    EXPECT_FALSE(cell->isFlashing());
    EXPECT_TRUE(cell->field()->hasFocus()) << "editing goes on";
    // A cell gone before its flash ends is left alone.
    cell->flashFieldError();
    delete cell;
    clock.advance(std::chrono::seconds(1));
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

// The chip: its label cut in the middle with the dismiss button kept, its
// label's tooltip, and a dismiss cross that shows the chip through it.
TEST(GitChipTest, ARefNameThatLooksLikeMarkupReadsAsTyped)
{
    // A branch may be named "<b>x</b>": the chip and the naming hint show
    // its name, not bold text.
    QWidget window;
    window.resize(300, 80);
    auto *chip = new GitChip(&window);
    chip->setGeometry(0, 10, 300, 20);
    chip->configure({"arrow.triangle.branch", "vs <b>x</b>", std::nullopt, "Back to the working tree", [] {}});
    auto *cell = new GitBranchNamingCell(QStringLiteral("Branch name"), &window);
    cell->setGeometry(0, 40, 300, GitBranchNamingCell::rowHeight);
    cell->hint()->setText(QStringLiteral("from <b>x</b>"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(chip->label()->text(), QStringLiteral("vs <b>x</b>"));
    // Ink: darker than the label's ground by a clear step (the hint's ink
    // is faint, the chip's full).
    const auto inkWidth = [](QLabel *label) {
        const QImage picture = label->grab().toImage();
        std::map<int, int> grays;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) ++grays[qGray(picture.pixel(x, y))];
        const int ground = std::max_element(grays.begin(), grays.end(), [](const auto &a, const auto &b) { return a.second < b.second; })->first;
        int left = picture.width(), right = -1;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) > 0 && qGray(picture.pixel(x, y)) < ground - 30) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left;
    };
    // Drawn as typed, the tags take room of their own.
    const QFontMetrics chipMetrics(chip->label()->font());
    EXPECT_GT(inkWidth(chip->label()), chipMetrics.horizontalAdvance(QStringLiteral("vs x")) + 10);
    const QFontMetrics hintMetrics(cell->hint()->font());
    EXPECT_GT(inkWidth(cell->hint()), hintMetrics.horizontalAdvance(QStringLiteral("from x")) + 10);
}

TEST(GitChipTest, ALongLabelIsCutInTheMiddleAndTheCrossShowsTheChip)
{
    QWidget window;
    window.resize(200, 40);
    QPalette light = window.palette();
    light.setColor(QPalette::Window, Qt::white);
    window.setPalette(light);
    window.setAutoFillBackground(true);
    auto *chip = new GitChip(&window);
    chip->setGeometry(0, 10, 200, 20);
    int dismissed = 0;
    chip->configure({"pencil", "Amending \u201C" + std::string(80, 'x') + " end\u201D", std::nullopt, "Commit normally instead",
                     [&] { ++dismissed; }});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString shown = chip->label()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Amending"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("end\u201D")));
    EXPECT_EQ(chip->label()->toolTip(), plainToolTip(QString::fromStdString(chip->fields().text)))
        << "without help the label is its own tooltip";
    EXPECT_EQ(chip->dismissButton()->toolTip(), QStringLiteral("Commit normally instead"));
    EXPECT_TRUE(chip->dismissButton()->isVisible());
    EXPECT_LE(chip->dismissButton()->geometry().right(), chip->width());
    // The middle of the cross is the chip's own light grey, not a hole.
    const QImage picture = window.grab().toImage();
    const QPoint centre = chip->dismissButton()->geometry().center() + chip->pos();
    EXPECT_GT(qGray(picture.pixel(centre)), 180) << "the cross lets the chip show";
    QTest::mouseClick(chip->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
}

} // namespace
} // namespace tamb
