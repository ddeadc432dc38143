/*
 * Checks the widget that presents one blame commit: which labels it builds, what they say, how
 * wide it stays and how its optional button reports a click. A helper makes the commit, a test
 * constructs the card with or without an action, and the result is read back through child labels
 * and accessors. Tests that measure layout or painting show the widget and process events first,
 * because sizes are not settled before that.
 */
#include "git/view/CommitCard.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tamb {
namespace {

BlameCommit cardCommit(std::string summary, std::string body)
{
    BlameCommit commit;
    // The first eight characters, 01234567, are the short form that the first test looks for among
    // the labels.
    commit.sha = "0123456789abcdef0123456789abcdef01234567";
    commit.author = "Ada Lovelace";
    commit.authorEmail = "ada@example.com";
    commit.date = Date::fromUnix(1'700'000'000);
    commit.summary = std::move(summary);
    commit.body = std::move(body);
    return commit;
}

QStringList labelTexts(const QWidget &card)
{
    QStringList texts;
    // findChildren searches recursively, so a label is found however deeply the card nests it.
    for (const QLabel *label : card.findChildren<QLabel *>()) texts << label->text();
    return texts;
}

TEST(CommitCard, ShowsTitleMetaShortHashAndBody)
{
    CommitCard card(cardCommit("Teach the engine to count", "It counts.\nIt also adds."), nullptr);
    card.show();
    QApplication::processEvents();
    const QStringList texts = labelTexts(card);
    EXPECT_TRUE(texts.contains(QStringLiteral("Teach the engine to count")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Ada Lovelace")));
    EXPECT_TRUE(texts.contains(QStringLiteral("01234567")));
    // The expected text comes from the card's own formatter, so this checks that the date is
    // shown, not how it is written.
    EXPECT_TRUE(texts.contains(CommitCard::dateText(card.commit().date)));
    ASSERT_TRUE(card.bodyLabel());
    EXPECT_EQ(card.bodyLabel()->text(), QStringLiteral("It counts.\nIt also adds."));
    EXPECT_FALSE(card.openDiffButton()) << "no button without an action";
    EXPECT_EQ(card.width(), 380);
}

// The date is drawn beside the author, whole, at the card's right edge.
TEST(CommitCard, DrawsTheDateBesideTheAuthor)
{
    const BlameCommit commit = cardCommit("Short", "");
    QWidget host;
    // The host owns the card through Qt parenthood and deletes it when the test ends.
    auto *card = new CommitCard(commit, nullptr, &host);
    host.resize(card->size());
    host.show();
    QApplication::processEvents();
    const QString text = CommitCard::dateText(commit.date);
    QLabel *date = nullptr;
    for (QLabel *label : card->findChildren<QLabel *>())
        if (label->text() == text) date = label;
    ASSERT_TRUE(date);
    ASSERT_TRUE(date->isVisible());
    const int needed = QFontMetrics(date->font()).horizontalAdvance(text);
    EXPECT_GE(date->width(), needed) << "the date's label gets room for its whole text";
    // Ink where the date's text ends: the card's right part of the row.
    const QRect ends(date->geometry().right() - needed, date->geometry().top(), needed, date->height());
    const QImage picture = card->grab(ends).toImage();
    const QColor background = card->palette().color(QPalette::Window);
    // Counts pixels whose grey level is more than 60 away from the background, which leaves out
    // faint text edges. A date 80 pixels wide needs more than 40 of them.
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ink += std::abs(qGray(picture.pixel(x, y)) - qGray(background.rgb())) > 60;
    EXPECT_GT(ink, needed / 2) << "the date is drawn at the right of the author's row";
}

TEST(CommitCard, EmptyBodyLongSummaryAndManyLines)
{
    CommitCard bare(cardCommit("Short", ""), nullptr);
    EXPECT_FALSE(bare.bodyLabel()) << "no body row for an empty body";

    const std::string longSummary(400, 'w');
    CommitCard wide(cardCommit("A summary " + std::string(30, 'x') + " that goes on and on and on and on and on and on and on", ""),
                    nullptr);
    wide.show();
    QApplication::processEvents();
    EXPECT_EQ(wide.width(), 380) << "a long summary wraps; the card stays 380 wide";
    EXPECT_TRUE(wide.titleLabel()->wordWrap());
    // One and a half line heights separates one line from two: with 16 pixel lines the limit is
    // 24, which a wrapped title of 32 passes.
    EXPECT_GT(wide.titleLabel()->height(), QFontMetrics(wide.titleLabel()->font()).height() * 1.5);

    // Seven lines are cut to the first five, with no trailing newline or ellipsis.
    EXPECT_EQ(CommitCard::shownBody("1\n2\n3\n4\n5\n6\n7"), QStringLiteral("1\n2\n3\n4\n5"));
    EXPECT_EQ(CommitCard::shownBody("one"), QStringLiteral("one"));
}

TEST(CommitCard, OpenDiffButtonCallsItsActionOnce)
{
    int opened = 0;
    // A non-null action is what makes the card create its button; the first test passes nullptr
    // and gets none.
    CommitCard card(cardCommit("Short", ""), [&] { ++opened; });
    ASSERT_TRUE(card.openDiffButton());
    EXPECT_EQ(card.openDiffButton()->text(), QStringLiteral("Open Diff"));
    card.show();
    QTest::mouseClick(card.openDiffButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

} // namespace
} // namespace tamb
