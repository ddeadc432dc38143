// The rendered prose view: clicks on links open them where the modifiers
// say, presses past the slop drag them out, one view in the application
// holds the selection, and every gesture is announced.

#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/tests/LinkTextRig.h"

#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/ui/transcript/view/ProseLinkStyle.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "foundation/testing/SolidPng.h"

#include <QtGui/QClipboard>
#include <QtGui/QAction>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace tamb {
namespace {

// Records the drags the views start instead of running the platform's.
struct DragRecorder {
    std::vector<QList<QUrl>> urls;
    // Member initializers run before the constructor's body, so this copies the starter that was
    // there before the recorder replaces it. The destructor puts it back, and later tests find the
    // starter they expect.
    std::function<void(std::unique_ptr<QMimeData>, const QPixmap &, LinkTextView *)> saved = LinkTextView::dragStarter();
    DragRecorder()
    {
        // `dragStarter` gives a reference to one starter shared by the views, so this assignment
        // holds for every view until the recorder is gone. The data is destroyed when the call
        // returns, so its URLs are copied out here. The lambda keeps `this`, so a recorder must
        // not be moved.
        LinkTextView::dragStarter() = [this](std::unique_ptr<QMimeData> data, const QPixmap &, LinkTextView *) {
            urls.push_back(data->urls());
        };
    }
    ~DragRecorder() { LinkTextView::dragStarter() = saved; }
};

// One link is clicked three times, with no modifier, Control and Shift. The landing is checked
// through the rig's recorder and the press through the time the view class keeps for consumed
// presses.
TEST(LinkTextView, AClickOpensALinkWhereItsModifiersSay)
{
    LinkRig rig("Read [the site](https://example.com/page) first.");
    const std::optional<QPoint> link = rig.overLink();
    ASSERT_TRUE(link);
    EXPECT_EQ(rig.view->cursorAt(*link), Qt::PointingHandCursor);
    // The point is inside the 600 by 200 view but far from its one short line, so no link is under
    // it.
    EXPECT_EQ(rig.view->cursorAt(QPointF(590, 190)), Qt::IBeamCursor);
    struct Case {
        Qt::KeyboardModifiers modifiers;
        OpenLanding landing;
    };
    for (const Case &c : {Case{Qt::NoModifier, OpenLanding::here}, Case{Qt::ControlModifier, OpenLanding::otherPane},
                          Case{Qt::ShiftModifier, OpenLanding::otherPane}}) {
        // Both records are emptied in each pass, so what is checked below can only come from this
        // pass's click and not from the modifier before it.
        rig.opened.clear();
        LinkTextView::consumedPressTime().reset();
        QTest::mouseClick(rig.view.get(), Qt::LeftButton, c.modifiers, *link);
        ASSERT_EQ(rig.opened.size(), 1u) << int(c.modifiers);
        EXPECT_EQ(rig.opened[0].first, "https://example.com/page");
        EXPECT_EQ(rig.opened[0].second, c.landing) << int(c.modifiers);
        ASSERT_TRUE(LinkTextView::consumedPressTime()) << "the press on a link is recorded";
        // The press time is on the clock that `uptime` reads, so the difference is the age of the
        // press.
        EXPECT_LT(LinkTextView::uptime() - *LinkTextView::consumedPressTime(), 1.0);
    }
}

TEST(LinkTextView, APressMovedMoreThanTheSlopDragsTheLinkAndNoFurtherIsAClick)
{
    // Declared before the rig, so the recording starter is in place before the view exists and is
    // taken away only after the view is destroyed.
    DragRecorder drags;
    LinkRig rig("Mail [me](mailto:someone@example.com) or see [the site](https://example.com/page).");
    const std::optional<QPoint> link = rig.overLink();
    ASSERT_TRUE(link);
    // The text holds two links and the scan stops at the first it meets. Reading the target from
    // the view lets the last check compare the dragged URL with whichever link that was.
    const std::string target = *rig.view->linkAt(*link);

    // Exactly 4 points away: still a click.
    QTest::mousePress(rig.view.get(), Qt::LeftButton, Qt::NoModifier, *link);
    // The slop is not a straight-line distance: (4, 4) is about 5.7 points away and must stay a
    // click, while (5, 0) is only 5 away and must drag. The 4 counts for each axis.
    QTest::mouseMove(rig.view.get(), *link + QPoint(4, 4));
    QTest::mouseRelease(rig.view.get(), Qt::LeftButton, Qt::NoModifier, *link + QPoint(4, 4));
    EXPECT_EQ(rig.opened.size(), 1u);
    EXPECT_TRUE(drags.urls.empty());

    // 5 points away: a drag of the link, and nothing opens.
    rig.opened.clear();
    QTest::mousePress(rig.view.get(), Qt::LeftButton, Qt::NoModifier, *link);
    QTest::mouseMove(rig.view.get(), *link + QPoint(5, 0));
    QTest::mouseRelease(rig.view.get(), Qt::LeftButton, Qt::NoModifier, *link + QPoint(5, 0));
    EXPECT_TRUE(rig.opened.empty());
    ASSERT_EQ(drags.urls.size(), 1u);
    EXPECT_EQ(drags.urls[0], QList<QUrl>{QUrl(QString::fromStdString(target))});
}

// A table first checks what each kind of link gives as a payload, without any mouse. The end of
// the test then runs the whole gesture on a link whose payload is empty.
TEST(LinkTextView, WhatALinkDragsAs)
{
    const QPalette palette;
    // Knows two files, one link with a line and one without, and answers nothing for the rest. The
    // web, mail and FTP links in the table must therefore get their payload without the resolver's
    // help.
    const auto resolver = [](const std::string &link) -> std::optional<AssistantLinkFile> {
        if (link == "src/main.c#L12") return AssistantLinkFile{"/work/src/main.c", AssistantLinkDrag::make("/work/src/main.c", AssistantLinkDrag::Location{12, std::nullopt, std::nullopt})};
        if (link == "README.md") return AssistantLinkFile{"/work/README.md", std::nullopt};
        return std::nullopt;
    };
    struct Case {
        const char *link;
        // Empty when the link must give no payload at all.
        std::optional<QString> url;
        // Whether a record of the line must travel with the URL. Of the two files only the one
        // linked with a line has it.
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
        // Ends the test on a mismatch, because the lines below read `*c.url` knowing only that the
        // payload is set.
        ASSERT_EQ(payload.has_value(), c.url.has_value()) << c.link;
        if (!payload) continue;
        EXPECT_EQ(payload->url.toString(), *c.url) << c.link;
        EXPECT_EQ(payload->record.has_value(), c.record) << c.link;
        EXPECT_FALSE(payload->image.isNull()) << c.link;
        const std::unique_ptr<QMimeData> data = LinkTextView::linkDragData(*payload);
        ASSERT_FALSE(data->urls().isEmpty()) << c.link;
        EXPECT_EQ(data->urls().front().toString(), *c.url) << c.link;
        if (c.record) {
            // Reads the record back out of the drag data, so writing and reading it are checked
            // together.
            EXPECT_TRUE(AssistantLinkDrag::fromDraggingInfo(data.get())) << "the line travels beside the file";
        }
    }
    // A link that drags as nothing selects text instead.
    DragRecorder drags;
    LinkRig rig("See [the notes](javascript:void(0)) here and more words after it.");
    const std::optional<QPoint> link = rig.overLink();
    ASSERT_TRUE(link);
    QTest::mousePress(rig.view.get(), Qt::LeftButton, Qt::NoModifier, *link);
    // 60 points is far past the slop, where a link with a payload would start a drag. Without one
    // the same movement has to select text, and the release must not open the link either.
    QTest::mouseMove(rig.view.get(), *link + QPoint(60, 0));
    QTest::mouseRelease(rig.view.get(), Qt::LeftButton, Qt::NoModifier, *link + QPoint(60, 0));
    EXPECT_TRUE(drags.urls.empty());
    EXPECT_TRUE(rig.opened.empty());
    EXPECT_TRUE(rig.view->selectedText()) << "the press selected";
}

// The selection passes from the first view to the second by keyboard, is dropped by a click in the
// first, is taken again by the second and ends with a click there. The steps build on each other,
// so their order matters.
TEST(LinkTextView, OneViewHoldsTheSelectionAndEveryGestureIsAnnounced)
{
    LinkRig first("Alpha beta gamma delta epsilon zeta eta theta.");
    LinkRig second("Iota kappa lambda mu nu xi omicron pi.");
    std::vector<std::pair<TranscriptTextGesture::Kind, const QObject *>> gestures;
    // Gestures of both views arrive at this one listener, so the sender is stored beside each
    // kind. `watch` is declared after `gestures` and so is destroyed before the list its callback
    // writes to.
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
    // The least a drag announces is pressed, began, selected and ended. Further moves may add more
    // in between, so the first three are read from the front and the end from the back.
    ASSERT_GE(gestures.size(), 4u);
    EXPECT_EQ(gestures[0], std::make_pair(Kind::pressed, static_cast<const QObject *>(first.view.get())));
    EXPECT_EQ(gestures[1].first, Kind::began);
    EXPECT_EQ(gestures[2].first, Kind::selected);
    EXPECT_EQ(gestures.back().first, Kind::ended);
    ASSERT_TRUE(LinkTextView::selectionClaimedAt()) << "the click left a selection behind";

    // Selecting in the other view empties the first one's.
    gestures.clear();
    // Selecting from the keyboard must claim the selection just as a drag does, though no mouse
    // press comes before it.
    QTest::keyClick(second.view.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(second.view->selectedText());
    EXPECT_FALSE(first.view->selectedText()) << "one selection in the application";
    EXPECT_EQ(LinkTextView::selecting(), second.view.get());
    ASSERT_FALSE(gestures.empty());
    // With no press there is nothing to end, so `selected` is the last gesture here, where the
    // drag above finished with `ended`.
    EXPECT_EQ(gestures.back(), std::make_pair(Kind::selected, static_cast<const QObject *>(second.view.get())));

    // A plain click in a view that holds none lets the other's go.
    const std::optional<QPoint> inFirst = first.overPlainText();
    ASSERT_TRUE(inFirst);
    QTest::mouseClick(first.view.get(), Qt::LeftButton, Qt::NoModifier, *inFirst);
    EXPECT_FALSE(second.view->selectedText()) << "a plain click elsewhere clears the claimed selection";
    EXPECT_EQ(LinkTextView::selecting(), nullptr);
    // The second view takes the selection again, so that the next click falls in the view that
    // holds it and not in the other one.
    QTest::keyClick(second.view.get(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(LinkTextView::selecting(), second.view.get());

    // A plain click ends it: no selection, no claim, the click reported.
    int clicks = 0;
    second.view->onClick = [&] { ++clicks; };
    const std::optional<QPoint> word = second.overPlainText();
    ASSERT_TRUE(word);
    QTest::mouseClick(second.view.get(), Qt::LeftButton, Qt::NoModifier, *word);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(second.view->selectedText());
    // The time of the claim has to go together with the selection and its holder; a time left
    // behind would speak of a selection that no longer exists.
    EXPECT_FALSE(LinkTextView::selectionClaimedAt());
    EXPECT_EQ(LinkTextView::selecting(), nullptr);
}

// A press on plain text is a click until it moves past the slop; a double
// click takes the word, a third click the paragraph.
TEST(LinkTextView, APlainPressSelectsOnlyPastTheSlopAndTwoOrThreeClicksTakeTheWordOrTheParagraph)
{
    // Two paragraphs, so that a third click taking one paragraph can be told from one taking the
    // whole text.
    LinkRig rig("Alpha beta gamma delta epsilon zeta eta theta.\n\nIota kappa lambda.");
    std::vector<TranscriptTextGesture::Kind> gestures;
    Connection watch = TranscriptTextGesture::posted().connect([&](TranscriptTextGesture::Kind kind, const QObject *sender) {
        // `posted` also carries gestures of other views, so only those sent by this one are kept.
        if (sender == rig.view.get()) gestures.push_back(kind);
    });
    using Kind = TranscriptTextGesture::Kind;
    int clicks = 0;
    rig.view->onClick = [&] { ++clicks; };
    // The mouse events below go to the native window instead of the widget, so it has to exist and
    // be exposed before its handle is used.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.view.get()));
    QWindow *window = rig.view->windowHandle();
    // Inside the first word ("Alpha"), clear of the corner (QTest reads a
    // null point as the window's middle).
    const std::optional<QPoint> start = rig.pointWhere([&](QPoint point) {
        const int offset = rig.view->prose()->offsetAt(point);
        return !point.isNull() && rig.view->prose()->characterAt(point) && offset > 1 && offset < 4;
    });
    ASSERT_TRUE(start);
    struct Case {
        const char *name;
        QPoint moved;
        bool selects;
    };
    for (const Case &c : {Case{"still", QPoint(0, 0), false}, Case{"4 points", QPoint(4, 4), false}, Case{"5 points", QPoint(5, 0), true},
                          Case{"a long drag", QPoint(120, 0), true}}) {
        gestures.clear();
        clicks = 0;
        // Clearing comes after the log is emptied, and the log must still start with `pressed`, so
        // `clearSelection` may announce nothing of its own. It also keeps one case's selection
        // from counting in the next.
        rig.view->clearSelection();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, *start);
        QTest::mouseMove(window, *start + c.moved);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, *start + c.moved);
        EXPECT_EQ(clicks, c.selects ? 0 : 1) << c.name;
        // A drag of 5 points may be shorter than one character and leave nothing selected although
        // the gesture began. The selected text is therefore checked only for the clicks and for
        // the drag of 120 points.
        if (!c.selects || c.moved.x() > 100) {
            EXPECT_EQ(rig.view->selectedText().has_value(), c.selects) << c.name;
        }
        ASSERT_FALSE(gestures.empty()) << c.name;
        EXPECT_EQ(gestures.front(), Kind::pressed) << c.name;
        const bool tracked = std::find(gestures.begin(), gestures.end(), Kind::began) != gestures.end();
        EXPECT_EQ(tracked, c.selects) << c.name << ": a click is no selection gesture";
        if (c.selects) {
            EXPECT_EQ(gestures.back(), Kind::ended) << c.name;
        }
    }

    // Shift-click with a selection extends it from its anchor.
    rig.view->select(0, 5);
    // Accepts offsets 21 to 39. "Alpha beta gamma" is 16 characters long, so a selection stretched
    // from 0 to such a point has to begin with those words, wherever exactly the point lies.
    const std::optional<QPoint> further = rig.pointWhere([&](QPoint point) {
        const auto hit = rig.view->prose()->characterAt(point);
        return hit && rig.view->prose()->offsetAt(point) > 20 && rig.view->prose()->offsetAt(point) < 40;
    });
    ASSERT_TRUE(further);
    QTest::mouseClick(window, Qt::LeftButton, Qt::ShiftModifier, *further);
    ASSERT_TRUE(rig.view->selectedText());
    EXPECT_TRUE(rig.view->selectedText()->starts_with("Alpha beta gamma")) << *rig.view->selectedText();

    // Two clicks on "gamma": the word; a third at once: its paragraph.
    const std::optional<QPoint> gamma = rig.pointWhere([&](QPoint point) {
        const int offset = rig.view->prose()->offsetAt(point);
        // "gamma" covers offsets 11 to 15; taking only 12 to 14 keeps the point off the word's
        // edges.
        return rig.view->prose()->characterAt(point) && offset > 11 && offset < 15;
    });
    ASSERT_TRUE(gamma);
    clicks = 0;
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, *gamma);
    EXPECT_EQ(rig.view->selectedText(), std::optional<std::string>("gamma"));
    EXPECT_EQ(LinkTextView::selecting(), rig.view.get());
    ASSERT_TRUE(LinkTextView::selectionClaimedAt()) << "the double click left a selection behind";
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, *gamma);
    // The paragraph stops at the blank line, so "Iota kappa lambda." stays out.
    EXPECT_EQ(rig.view->selectedText(), std::optional<std::string>("Alpha beta gamma delta epsilon zeta eta theta."));
    EXPECT_EQ(clicks, 1) << "only the double click's first press was a click";
}

// The context menu: a link's own items on a link, the selection's menu
// (asking about it first) inside it or on other text, the block's menu or
// the text's on anything else.
TEST(LinkTextView, TheContextMenuIsTheLinksTheSelectionsOrTheBlocks)
{
    LinkRig rig("Read [the site](https://example.com/page) first, then more words.\n\n```\nint main() { return 0; }\n```\n\nAfter the code.");
    std::vector<std::string> linkMenuAskedFor;
    // Gives items for the site's link alone; any other link gets an empty list.
    rig.open->linkMenuItems = [&](const std::string &link) {
        linkMenuAskedFor.push_back(link);
        if (link != "https://example.com/page") return QList<QAction *>();
        return QList<QAction *>{new QAction(QStringLiteral("Open Link")), new QAction(QStringLiteral("Copy Link"))};
    };
    rig.open->selectionAskItems = [] { return QList<QAction *>{new QAction(QStringLiteral("Ask Assistant"))}; };
    rig.view->prose()->height(560);
    // `pointWhere` looks no further than the view's own size, so the view is made taller than the
    // rig's 200 to give the code block and the paragraph after it room.
    rig.view->resize(600, 400);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.view.get()));
    // The titles of the menu a right-click at `point` pops up.
    const auto menuAt = [&](QPoint point) {
        // The titles are read once the click has returned, so the view must pop its menu up
        // without waiting for it to close.
        QTest::mouseClick(rig.view->windowHandle(), Qt::RightButton, Qt::NoModifier, point);
        std::vector<std::string> titles;
        // When no menu popped up the list stays empty, which fails the comparisons below instead
        // of crashing.
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions()) titles.push_back(action->isSeparator() ? std::string("-") : action->text().toStdString());
            menu->close();
        }
        // Runs what closing the menu left in the queue before the next right-click.
        QCoreApplication::processEvents();
        return titles;
    };
    const std::optional<QPoint> link = rig.overLink();
    ASSERT_TRUE(link);
    // Offsets count in the text as shown, not in the markdown source. A missing word gives -1,
    // which the two checks below turn into a failure.
    const auto offsetOf = [&](const char *word) { return int(rig.view->prose()->shownText().indexOf(QString::fromLatin1(word))); };
    const auto pointAt = [&](int from, int to) {
        return rig.pointWhere([&](QPoint point) {
            const int offset = rig.view->prose()->offsetAt(point);
            // Both bounds are exclusive: for "more" the offsets from + 1 to from + 3 pass, so the
            // point is never on the word's first letter. Links are left out because they bring
            // their own menu.
            return rig.view->prose()->characterAt(point) && !rig.view->linkAt(point) && offset > from && offset < to;
        });
    };
    const int more = offsetOf("more");
    const int after = offsetOf("After");
    ASSERT_GT(more, 0);
    ASSERT_GT(after, more);
    const std::optional<QPoint> onMore = pointAt(more, more + 4);
    const std::optional<QPoint> onAfter = pointAt(after, after + 5);
    ASSERT_TRUE(onMore && onAfter);
    std::optional<QPoint> onCode;
    // The fence has no place among the text's offsets, so its point comes from the segment whose
    // id contains "code", at the middle of its rectangle.
    for (const ProseSegment &segment : rig.view->prose()->findSegments())
        if (segment.id.find("code") != std::string::npos)
            if (const auto rect = rig.view->prose()->segmentRect(segment.id)) onCode = rect->center().toPoint();
    ASSERT_TRUE(onCode) << "the fence is laid out";
    const QPoint empty(590, 390);
    ASSERT_FALSE(rig.view->prose()->characterAt(empty));

    // Nothing selected.
    EXPECT_EQ(menuAt(*link), (std::vector<std::string>{"Open Link", "Copy Link"})) << "a link's own menu";
    EXPECT_EQ(menuAt(*onMore), (std::vector<std::string>{"Select All"})) << "plain text: the text's menu";
    // Kept to be compared at the end, when all the text is selected and this menu must come out
    // the same.
    const std::vector<std::string> block = menuAt(*onCode);
    EXPECT_NE(std::find(block.begin(), block.end(), "Wrap Lines"), block.end()) << "the code block's menu";
    EXPECT_EQ(std::find(block.begin(), block.end(), "Select All"), block.end()) << "and only the block's";

    // "more words" selected.
    const auto selectMore = [&] { rig.view->select(more, more + 10); };
    // Ten characters from `more`: the word, a space and "words". The full stop is left out.
    selectMore();
    ASSERT_EQ(rig.view->selectedText(), std::optional<std::string>("more words"));
    const std::vector<std::string> selectionMenu{"Ask Assistant", "-", "Copy", "Select All"};
    EXPECT_EQ(menuAt(*onMore), selectionMenu) << "inside the selection";
    EXPECT_EQ(menuAt(*onAfter), selectionMenu) << "on other text the selection is still offered";
    EXPECT_EQ(rig.view->selectedText(), std::optional<std::string>("more words")) << "and kept";
    EXPECT_EQ(LinkTextView::selecting(), rig.view.get());
    EXPECT_EQ(menuAt(*link), (std::vector<std::string>{"Open Link", "Copy Link"})) << "a link outside the selection";
    // The selection adds "Copy" to the plain text menu seen above, but the ask items stay away
    // because the click was on no text.
    EXPECT_EQ(menuAt(empty), (std::vector<std::string>{"Copy", "Select All"})) << "off the text: the text's menu";
    EXPECT_EQ(rig.view->selectedText(), std::optional<std::string>("more words"));
    // A selection of white space alone is not offered on other text.
    const int space = int(rig.view->prose()->shownText().indexOf(QLatin1Char(' ')));
    rig.view->select(space, space + 1);
    // "Copy" remains since something is selected; only the ask items and their separator are
    // dropped.
    EXPECT_EQ(menuAt(*onMore), (std::vector<std::string>{"Copy", "Select All"}));
    // The code block is a view of its own, outside the text: with all the
    // text selected, a right-click on it still gives the block's menu.
    rig.view->select(0, int(rig.view->prose()->shownText().size()));
    EXPECT_EQ(menuAt(*onCode), block);
    EXPECT_TRUE(rig.view->selectedText()) << "the selection stays";
}

TEST(LinkTextView, CopiedTextLeavesTheWordJoinersBehind)
{
    // U+2060 is the word joiner, which has no width and forbids a line break beside it. Left in a
    // copied path it would name a different file while looking the same.
    LinkRig rig("path\u2060/to\u2060/file and words");
    QTest::keyClick(rig.view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(rig.view.get(), Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_FALSE(copied.contains(QChar(0x2060)));
    EXPECT_TRUE(copied.contains(QStringLiteral("path/to/file"))) << copied.toStdString();
}

// Links are inked once whoever asks: a text already inked comes back as it
// was, and one with a link still in its prose colour has every link inked.
TEST(ProseLinkStyle, LinksAreInkedOnceAndAllOfThem)
{
    TextAttributes prose;
    prose.foreground = QColor(Qt::black);
    TextAttributes linked = prose;
    linked.link = "https://example.com";
    // The runs cover offsets 0 to 3, 4 to 14, 15 to 19 and 20 to 27. The checks at 5 and 21
    // therefore fall in the two links, and the one at 1 in plain prose.
    AttrString text("see ", prose);
    text.append("example.com", linked);
    text.append(" and ", prose);
    text.append("other.io", linked);
    const AttrString inked = withLinksInked(text);
    const RichColor ink(proseLinkColor());
    EXPECT_EQ(inked.attributesAt(5).foreground, ink);
    EXPECT_EQ(inked.attributesAt(21).foreground, ink);
    EXPECT_EQ(inked.attributesAt(1).foreground, prose.foreground);
    EXPECT_TRUE(withLinksInked(inked) == inked);

    // One link inked, the other not: both come out inked.
    AttrString half = inked;
    // Start 20 and length 8 are exactly "other.io", so the first link keeps its ink.
    half.modify({20, 8}, [&](TextAttributes &a) { a.foreground = prose.foreground; });
    // Makes sure the colour really went back; otherwise the last check would pass with nothing
    // left to ink.
    ASSERT_EQ(half.attributesAt(21).foreground, prose.foreground);
    EXPECT_TRUE(withLinksInked(half) == inked);
}

// A reply that also holds an inline image inks its links all the same:
// the image is a run of the text like any other.
TEST(ProseLinkStyle, LinksBesideAnInlineImageAreInked)
{
    const QByteArray png = tamb::testing::solidPngBytes(Qt::blue, QSize(8, 8));
    ASSERT_FALSE(png.isEmpty());
    // The picture is written into the markdown as a data URL, so the test needs no file and no
    // network.
    const std::string markdown = "See [the docs](https://example.com/docs) and this: ![](data:image/png;base64," + png.toBase64().toStdString() + ")";
    auto chunks = std::make_shared<const std::vector<MarkdownChunk>>(AssistantMarkdown::chunks(AssistantMarkdown::lines(markdown)));
    const auto run = ProseRun::text({chunks, 15, 15 * 0.32, std::nullopt, std::nullopt}, *AssistantOpenActions::defaults(), false);
    ASSERT_TRUE(run);
    // U+FFFC is the object replacement character, which holds the image's place in the text; the
    // image itself is the attachment in the attributes there.
    const qsizetype image = run->text().indexOf(QChar(0xFFFC));
    ASSERT_GE(image, 0) << "the image is in the text";
    ASSERT_TRUE(run->attributesAt(image).attachment);
    const qsizetype link = run->text().indexOf(QStringLiteral("the docs"));
    ASSERT_GE(link, 0);
    ASSERT_TRUE(run->attributesAt(link).link);
    EXPECT_EQ(run->attributesAt(link).foreground, RichColor(proseLinkColor())) << "the link is in the accent";
}

// A run rendered again as it grows (a streaming table, a list) inks the
// links of its new part, and of its old part when a link there lost its
// ink: each text as its run alone gives it.
TEST(ProseLinkStyle, ARunRenderedAgainAsItGrowsInksEveryLink)
{
    const AssistantOpenActions &open = *AssistantOpenActions::defaults();
    // Each call parses the whole markdown and renders it with the same settings, so two results
    // differ only by what was added to the text.
    const auto runText = [&](const std::string &markdown) {
        auto chunks = std::make_shared<const std::vector<MarkdownChunk>>(AssistantMarkdown::chunks(AssistantMarkdown::lines(markdown)));
        return ProseRun::text({chunks, 15, 15 * 0.32, std::nullopt, std::nullopt}, open, false);
    };
    const RichColor ink(proseLinkColor());
    std::string markdown = "| file | note |\n|---|---|\n";
    // Forty rows without link markup give the grown versions below a long common start.
    for (int k = 0; k < 40; ++k) markdown += "| src/m" + std::to_string(k) + ".ts | kept |\n";
    const auto plain = runText(markdown);
    EXPECT_TRUE(holdsOnlyInkedLinks(*plain));
    // Grown by a row with a link, then by one more.
    for (const std::string row : {"| [a link](https://example.com/a) | new |\n", "| b | [another](https://example.com/b) |\n"}) {
        markdown += row;
        const auto grown = runText(markdown);
        // Searches from the end, where the new row is, for the label of the link that this row
        // brought.
        const qsizetype at = grown->text().lastIndexOf(QString::fromLatin1(row.find("a link") != std::string::npos ? "a link" : "another"));
        ASSERT_GE(at, 0);
        ASSERT_TRUE(grown->attributesAt(at).link && !grown->attributesAt(at).link->empty());
        EXPECT_EQ(grown->attributesAt(at).foreground, ink) << row;
        EXPECT_TRUE(holdsOnlyInkedLinks(*grown));
    }
    // Only what follows `from` is read.
    AttrString half = *runText(markdown);
    const qsizetype link = half.text().lastIndexOf(QStringLiteral("another"));
    half.modify({link, 7}, [](TextAttributes &a) { a.foreground = RichColor(QColor(Qt::black)); });
    EXPECT_FALSE(holdsOnlyInkedLinks(half));
    // The start is inclusive. The black run covers link to link + 6, so reading from `link` still
    // meets it, and reading from link + 7 begins just behind it.
    EXPECT_FALSE(holdsOnlyInkedLinks(half, link));
    EXPECT_TRUE(holdsOnlyInkedLinks(half, link + 7));

    // A row's text after one that needed no ink: the shared start is not
    // read again, what differs is, before the shared start's end or after.
    const AttrString inked = *runText(markdown);
    // `asIs` says that the text needed no change. A text equal to the one before it, which was
    // fully inked, has nothing to do.
    const InkedText same = inkedAfter(inked, &inked);
    EXPECT_TRUE(same.asIs);
    EXPECT_TRUE(same.text == inked);
    // `half` has the same characters as `inked` and differs only in one link's colour, so the
    // shared start must be measured by attributes as well as by letters.
    const InkedText relinked = inkedAfter(half, &inked);
    EXPECT_FALSE(relinked.asIs);
    EXPECT_TRUE(relinked.text == inked);
    AttrString grown = inked;
    TextAttributes linkedAttributes = grown.attributesAt(link);
    // The appended piece takes over the link but not its ink, so everything up to the old end is
    // shared and the only work left lies behind it.
    linkedAttributes.foreground = RichColor(QColor(Qt::black));
    grown.append(QStringLiteral("more"), linkedAttributes);
    const InkedText grownInked = inkedAfter(grown, &inked);
    EXPECT_FALSE(grownInked.asIs);
    // The last character belongs to the appended "more"; the check after it makes sure that the
    // shared part kept its ink.
    EXPECT_EQ(grownInked.text.attributesAt(grown.length() - 1).foreground, ink);
    EXPECT_EQ(grownInked.text.attributesAt(link).foreground, ink);
}

} // namespace
} // namespace tamb
