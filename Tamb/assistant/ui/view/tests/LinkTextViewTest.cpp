// The rendered prose view: clicks on links open them where the modifiers
// say, presses past the slop drag them out, one view in the application
// holds the selection, and every gesture is announced.

#include "assistant/ui/view/LinkTextView.h"
#include "assistant/ui/view/tests/LinkTextRig.h"

#include "assistant/ui/view/AssistantOpenActions.h"
#include "assistant/ui/view/BlockViews.h"
#include "assistant/ui/view/MarkdownProse.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Records the drags the views start instead of running the platform's.
struct DragRecorder {
    // One entry for each drag started, holding the URLs its mime data carried, so an empty list
    // means that no drag began.
    std::vector<QList<QUrl>> urls;
    // The member initializer copies the current starter before the constructor body replaces it,
    // so the destructor has the real one to put back.
    std::function<void(std::unique_ptr<QMimeData>, const QPixmap &, LinkTextView *)> saved = LinkTextView::dragStarter();
    DragRecorder()
    {
        // The replacement returns at once, so a test's mouse release still follows its move. It
        // captures this recorder by address, so the tests declare the recorder before the rig,
        // which is then destroyed first.
        LinkTextView::dragStarter() = [this](std::unique_ptr<QMimeData> data, const QPixmap &, LinkTextView *) {
            urls.push_back(data->urls());
        };
    }
    // The starter is shared by the whole application; left in place, the lambda would point to a
    // destroyed recorder in later tests.
    ~DragRecorder() { LinkTextView::dragStarter() = saved; }
};

TEST(LinkTextView, AClickOpensALinkWhereItsModifiersSay)
{
    LinkRig rig("Read [the site](https://example.com/page) first.");
    const std::optional<QPoint> link = rig.overLink();
    ASSERT_TRUE(link);
    EXPECT_EQ(rig.view->cursorAt(*link), Qt::PointingHandCursor);
    // A point away from the link, where the cursor is the text one.
    EXPECT_EQ(rig.view->cursorAt(QPointF(590, 190)), Qt::IBeamCursor);
    struct Case {
        Qt::KeyboardModifiers modifiers;
        OpenLanding landing;
    };
    // Control and Shift both lead to the other pane; only an unmodified click lands here.
    for (const Case &c : {Case{Qt::NoModifier, OpenLanding::here}, Case{Qt::ControlModifier, OpenLanding::otherPane},
                          Case{Qt::ShiftModifier, OpenLanding::otherPane}}) {
        // Each pass starts empty, otherwise the second click would be counted as two openings.
        rig.opened.clear();
        // The press time is static and outlives a click; reset, it can only have been set by the
        // press of this pass.
        LinkTextView::consumedPressTime().reset();
        QTest::mouseClick(rig.view.get(), Qt::LeftButton, c.modifiers, *link);
        ASSERT_EQ(rig.opened.size(), 1u) << int(c.modifiers);
        EXPECT_EQ(rig.opened[0].first, "https://example.com/page");
        EXPECT_EQ(rig.opened[0].second, c.landing) << int(c.modifiers);
        ASSERT_TRUE(LinkTextView::consumedPressTime()) << "the press on a link is recorded";
        EXPECT_LT(LinkTextView::uptime() - *LinkTextView::consumedPressTime(), 1.0);
    }
}

TEST(LinkTextView, APressMovedMoreThanTheSlopDragsTheLinkAndNoFurtherIsAClick)
{
    DragRecorder drags;
    LinkRig rig("Mail [me](mailto:someone@example.com) or see [the site](https://example.com/page).");
    const std::optional<QPoint> link = rig.overLink();
    ASSERT_TRUE(link);
    // The text holds two links, so the target is read from the point found rather than assumed.
    const std::string target = *rig.view->linkAt(*link);

    // Exactly 4 points away: still a click.
    QTest::mousePress(rig.view.get(), Qt::LeftButton, Qt::NoModifier, *link);
    // The offset is 4 on both axes, about 5.7 in a straight line, and still counts as a click,
    // while (5, 0) below drags. The slop is therefore not measured as straight-line distance.
    QTest::mouseMove(rig.view.get(), *link + QPoint(4, 4));
    QTest::mouseRelease(rig.view.get(), Qt::LeftButton, Qt::NoModifier, *link + QPoint(4, 4));
    EXPECT_EQ(rig.opened.size(), 1u);
    EXPECT_TRUE(drags.urls.empty());

    // 5 points away: a drag of the link, and nothing opens.
    rig.opened.clear();
    // The same link is pressed again, now with the openings cleared, so the release after the drag
    // can be seen to open nothing.
    QTest::mousePress(rig.view.get(), Qt::LeftButton, Qt::NoModifier, *link);
    QTest::mouseMove(rig.view.get(), *link + QPoint(5, 0));
    QTest::mouseRelease(rig.view.get(), Qt::LeftButton, Qt::NoModifier, *link + QPoint(5, 0));
    EXPECT_TRUE(rig.opened.empty());
    ASSERT_EQ(drags.urls.size(), 1u);
    EXPECT_EQ(drags.urls[0], QList<QUrl>{QUrl(QString::fromStdString(target))});
}

TEST(LinkTextView, WhatALinkDragsAs)
{
    const QPalette palette;
    // Stands in for the lookup of project files: one link resolves to a file with a line, one to a
    // file alone, and everything else to nothing.
    const auto resolver = [](const std::string &link) -> std::optional<AssistantLinkFile> {
        if (link == "src/main.c#L12") return AssistantLinkFile{"/work/src/main.c", AssistantLinkDrag::make("/work/src/main.c", AssistantLinkDrag::Location{12, std::nullopt, std::nullopt})};
        if (link == "README.md") return AssistantLinkFile{"/work/README.md", std::nullopt};
        return std::nullopt;
    };
    struct Case {
        const char *link;
        // Empty when the link must give no payload at all.
        std::optional<QString> url;
        // Whether a record of the place in the file goes along with the URL.
        bool record;
    };
    const Case cases[] = {
        {"https://example.com/a?b=1", QStringLiteral("https://example.com/a?b=1"), false},
        {"http://example.com", QStringLiteral("http://example.com"), false},
        {"mailto:someone@example.com", QStringLiteral("mailto:someone@example.com"), false},
        {"ftp://files.example.com/x", QStringLiteral("ftp://files.example.com/x"), false},
        {"ftps://files.example.com/x", QStringLiteral("ftps://files.example.com/x"), false},
        {"src/main.c#L12", QStringLiteral("file:///work/src/main.c"), true},
        {"README.md", QStringLiteral("file:///work/README.md"), false},
        {"javascript:alert(1)", std::nullopt, false},
        {"file:///etc/passwd", std::nullopt, false},
        {"notes/unknown.md", std::nullopt, false},
    };
    for (const Case &c : cases) {
        const auto payload = LinkTextView::linkDragPayload(QString::fromLatin1(c.link), resolver, palette);
        // Stops the test on a mismatch, so past the next line both the payload and the expected
        // URL hold a value and can be dereferenced.
        ASSERT_EQ(payload.has_value(), c.url.has_value()) << c.link;
        if (!payload) continue;
        EXPECT_EQ(payload->url.toString(), *c.url) << c.link;
        EXPECT_EQ(payload->record.has_value(), c.record) << c.link;
        EXPECT_FALSE(payload->image.isNull()) << c.link;
        // The payload is also turned into mime data, since that is what a drop target reads.
        const std::unique_ptr<QMimeData> data = LinkTextView::linkDragData(*payload);
        ASSERT_FALSE(data->urls().isEmpty()) << c.link;
        EXPECT_EQ(data->urls().front().toString(), *c.url) << c.link;
        if (c.record) {
            EXPECT_TRUE(AssistantLinkDrag::fromDraggingInfo(data.get())) << "the line travels beside the file";
        }
    }
    // A link that drags as nothing selects text instead.
    DragRecorder drags;
    // A javascript link has no payload, as in the table above, so moving 60 points, well past the
    // slop, has nothing to drag.
    LinkRig rig("See [the notes](javascript:void(0)) here and more words after it.");
    const std::optional<QPoint> link = rig.overLink();
    ASSERT_TRUE(link);
    QTest::mousePress(rig.view.get(), Qt::LeftButton, Qt::NoModifier, *link);
    QTest::mouseMove(rig.view.get(), *link + QPoint(60, 0));
    QTest::mouseRelease(rig.view.get(), Qt::LeftButton, Qt::NoModifier, *link + QPoint(60, 0));
    EXPECT_TRUE(drags.urls.empty());
    EXPECT_TRUE(rig.opened.empty());
    EXPECT_TRUE(rig.view->selectedText()) << "the press selected";
}

TEST(LinkTextView, OneViewHoldsTheSelectionAndEveryGestureIsAnnounced)
{
    LinkRig first("Alpha beta gamma delta epsilon zeta eta theta.");
    LinkRig second("Iota kappa lambda mu nu xi omicron pi.");
    std::vector<std::pair<TranscriptTextGesture::Kind, const QObject *>> gestures;
    // The signal is static and reports gestures of both views, so the sender is recorded to tell
    // them apart.
    Connection watch = TranscriptTextGesture::posted().connect(
        [&](TranscriptTextGesture::Kind kind, const QObject *sender) { gestures.emplace_back(kind, sender); });
    using Kind = TranscriptTextGesture::Kind;

    const std::optional<QPoint> start = first.overPlainText();
    ASSERT_TRUE(start);
    QTest::mousePress(first.view.get(), Qt::LeftButton, Qt::NoModifier, *start);
    QTest::mouseMove(first.view.get(), *start + QPoint(120, 0));
    QTest::mouseRelease(first.view.get(), Qt::LeftButton, Qt::NoModifier, *start + QPoint(120, 0));
    ASSERT_TRUE(first.view->selectedText());
    EXPECT_EQ(LinkTextView::selecting(), first.view.get());
    // The count is a minimum because a drag may report more than one selected; the first three are
    // checked by index and the end by the last entry.
    ASSERT_GE(gestures.size(), 4u);
    EXPECT_EQ(gestures[0], std::make_pair(Kind::pressed, static_cast<const QObject *>(first.view.get())));
    EXPECT_EQ(gestures[1].first, Kind::began);
    EXPECT_EQ(gestures[2].first, Kind::selected);
    EXPECT_EQ(gestures.back().first, Kind::ended);
    ASSERT_TRUE(LinkTextView::selectionClaimedAt()) << "the click left a selection behind";

    // Selecting in the other view empties the first one's.
    gestures.clear();
    QTest::keyClick(second.view.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(second.view->selectedText());
    EXPECT_FALSE(first.view->selectedText()) << "one selection in the application";
    EXPECT_EQ(LinkTextView::selecting(), second.view.get());
    ASSERT_FALSE(gestures.empty());
    // Only the last gesture is checked, which leaves open what is announced while the first view
    // loses its selection.
    EXPECT_EQ(gestures.back(), std::make_pair(Kind::selected, static_cast<const QObject *>(second.view.get())));

    // A plain click in a view that holds none lets the other's go.
    const std::optional<QPoint> inFirst = first.overPlainText();
    ASSERT_TRUE(inFirst);
    // The first view was emptied by the step above, so this click has no selection of its own to
    // clear and must reach the other view's.
    QTest::mouseClick(first.view.get(), Qt::LeftButton, Qt::NoModifier, *inFirst);
    EXPECT_FALSE(second.view->selectedText()) << "a plain click elsewhere clears the claimed selection";
    EXPECT_EQ(LinkTextView::selecting(), nullptr);
    // Selects again, because the next step needs a click inside the view that holds the selection.
    QTest::keyClick(second.view.get(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(LinkTextView::selecting(), second.view.get());

    // A plain click ends it: no selection, no claim, the click reported.
    int clicks = 0;
    // Set only now, so the earlier presses and key strokes are not in the count.
    second.view->onClick = [&] { ++clicks; };
    const std::optional<QPoint> word = second.overPlainText();
    ASSERT_TRUE(word);
    QTest::mouseClick(second.view.get(), Qt::LeftButton, Qt::NoModifier, *word);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(second.view->selectedText());
    EXPECT_FALSE(LinkTextView::selectionClaimedAt());
    EXPECT_EQ(LinkTextView::selecting(), nullptr);
}

// U+2060 is invisible and forbids a line break where it stands. Pasted into a shell or an editor,
// it would make a path that looks right but does not match.
TEST(LinkTextView, CopiedTextLeavesTheWordJoinersBehind)
{
    LinkRig rig("path\u2060/to\u2060/file and words");
    QTest::keyClick(rig.view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(rig.view.get(), Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_FALSE(copied.contains(QChar(0x2060)));
    // The slashes and names must survive intact, so that only the joiners are dropped.
    EXPECT_TRUE(copied.contains(QStringLiteral("path/to/file"))) << copied.toStdString();
}

} // namespace
} // namespace tamb
