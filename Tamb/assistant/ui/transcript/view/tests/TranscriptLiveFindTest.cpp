// Find in the live transcript, offscreen: matches counted off the main
// thread, the current match kept and inked, and matches revealed in rows
// not measured or built yet.

#include "assistant/ui/transcript/view/tests/TranscriptLiveTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// A paragraph that settles while the reply streams is searched in the text
// it is drawn with, not in the markdown its tail once showed: a link's
// target is not found there, and a match's place is a place in the row.
TEST_F(TranscriptLiveTest, ASettledParagraphOfAStreamingReplyIsSearchedInTheTextItShows)
{
    std::shared_ptr<ChatMessage> reply;
    auto view = showStreamingReply(1, reply);
    std::string full;
    for (int paragraph = 0; full.size() < 6000; ++paragraph) {
        const std::string text = "Paragraph " + std::to_string(paragraph) + " links [the notes](https://example.com/hidden) in **bold** words.\n\n";
        for (size_t at = 0; at < text.size(); at += 16) {
            streamInNow(*reply, *view, text.substr(at, 16));
            // The reveal catches up with the tail before the next delta,
            // as it does when deltas come slower than its steps.
            for (int tick = 0; tick < 60; ++tick) view->revealTick();
        }
        full += text;
    }
    const std::optional<size_t> tail = tailRow(*view);
    size_t settled = 0;
    for (const auto &[key, segments] : view->findSnapshot()) {
        const auto index = std::find_if(view->rows().begin(), view->rows().end(), [&](const auto &row) { return row.key() == key; });
        ASSERT_NE(index, view->rows().end());
        const size_t row = size_t(index - view->rows().begin());
        if (row == tail || index->messageID != reply->id() || segments.empty()) continue;
        const QString text = QString::fromStdU16String(segments.front().text);
        if (!text.contains(QStringLiteral("Paragraph"))) continue;
        ++settled;
        EXPECT_FALSE(text.contains(QStringLiteral("https://example.com/hidden"))) << key;
        EXPECT_FALSE(text.contains(QStringLiteral("**"))) << key;
        EXPECT_EQ(text.toStdString(), rowText(*view, row).toStdString()) << key;
    }
    EXPECT_GE(settled, 1u) << "the reply's head settled into runs of its own";
}

// Find plates hug the capitals of the match's font: padded by up to 4
// points above and below (less where the lines stand closer), a point
// wider than the match on either side, in the find colours on screen.
TEST_F(TranscriptLiveTest, FindPlatesHugTheCapitalsOfTheMatchesFont)
{
    std::string wrapped = "Needle";
    for (int i = 0; i < 40; ++i) wrapped += " words";
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("One line with a needle.")}),
                       chatMessage(Role::Assistant, {ContentBlock::text(wrapped + " and a needle.")})});
    auto view = showView();
    auto *canvas = findChildOfType<TranscriptCanvasView>(view.get());
    ASSERT_TRUE(canvas);
    auto bar = std::make_shared<FindState>();
    chat->proseFindEngine->setFind(bar);
    chat->proseFindEngine->search("needle");
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 3; }));
    ASSERT_TRUE(testing::runUntil([&] { return canvas->findHighlights().size() == 2; }));
    const QImage shown = canvas->grab().toImage();
    int plates = 0;
    for (size_t index = 0; index < canvas->feed().size(); ++index) {
        const CanvasRow &row = canvas->feed()[index];
        const auto found = canvas->findHighlights().find(row.key);
        if (found == canvas->findHighlights().end()) continue;
        const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind);
        ASSERT_TRUE(prose && prose->rich);
        // The distance between the row's lines, from the first two lines' tops.
        const QString text = prose->text;
        const auto glyph = [&](int at) { return canvas->rangeRect(row.key, at, 1).value_or(QRectF()); };
        double gap = std::numeric_limits<double>::infinity();
        for (int at = 1; at < text.size(); ++at)
            if (glyph(at).top() > glyph(0).top() + 1) {
                gap = glyph(at).top() - glyph(0).top();
                break;
            }
        const std::vector<FindChip> chips = canvas->findPlates(index);
        ASSERT_EQ(chips.size(), found->second.size());
        for (size_t k = 0; k < chips.size(); ++k) {
            const TranscriptCanvasView::Highlight &match = found->second[k];
            SCOPED_TRACE(text.mid(match.location, match.length).toStdString() + " at " + std::to_string(match.location));
            const QFont font = *prose->rich->attributesAt(match.location).font;
            const double cap = QFontMetricsF(font).capHeight();
            const double pad = std::clamp((gap - 1 - cap) / 2, 0.0, 4.0);
            // The match's letters on its line, as a selection of it washes them.
            using Position = TranscriptCanvasView::TextPosition;
            canvas->setSelection(Position{index, match.location}, Position{index, match.location + match.length});
            const std::vector<QRectF> lines = canvas->selectionRects(index);
            canvas->setSelection(std::nullopt, std::nullopt);
            ASSERT_EQ(lines.size(), 1u);
            const QRectF word = lines.front();
            EXPECT_EQ(canvas->rangeRect(row.key, match.location, match.length), chips[k].box) << "the match's rectangle is its plate";
            EXPECT_EQ(chips[k].isCurrent, match.current);
            EXPECT_NEAR(chips[k].box.height(), cap + 2 * pad, 0.01);
            EXPECT_NEAR(chips[k].box.left(), word.left() - 1, 0.01);
            EXPECT_NEAR(chips[k].box.width(), word.width() + 2, 0.01);
            EXPECT_GE(chips[k].box.top(), word.top() - 4.01) << "on the match's line";
            EXPECT_LE(chips[k].box.bottom(), word.bottom() + 4.01) << "on the match's line";
            // The current match's colour fills the plate's rows and stops there.
            if (match.current) {
                int rows = 0;
                for (int y = int(word.top()) - 8; y < int(word.bottom()) + 8; ++y) {
                    bool filled = false;
                    for (int x = int(chips[k].box.left()) + 4; x < int(chips[k].box.right()) - 4; ++x)
                        filled = filled || shown.pixelColor(x, y) == EditorPalette::findChipColor();
                    rows += filled;
                }
                EXPECT_NEAR(rows, cap + 2 * pad, 1.01) << "rows in the current match's colour";
            }
            ++plates;
        }
    }
    EXPECT_EQ(plates, 3);
}

TEST_F(TranscriptLiveTest, FindCountsCapsAndKeepsTheMainThreadFree)
{
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("aaaa")})});
    auto view = showView();
    // The view as the chat's find engine searches it.
    const auto target = chat->proseFindEngine->target();
    ASSERT_TRUE(target);
    const auto search = [&](ProseQuery query) {
        std::optional<std::vector<ProseMatch>> result;
        target->matches(query, [&](ProseFindAnswer answer) { result = answer.matches; });
        EXPECT_TRUE(testing::runUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
        return result.value_or(std::vector<ProseMatch>{});
    };
    // Plain matches do not overlap.
    EXPECT_EQ(search({"aa", false, false}).size(), 2u);
    EXPECT_EQ(search({"AA", true, false}).size(), 0u);
    EXPECT_EQ(search({"a+", false, true}).size(), 1u);
    // A pattern that can match nothing reports only its real matches; a
    // composed letter finds its decomposed form too, and a bare base letter
    // does not match the accented one.
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("xaax caf\u00e9 cafe\u0301 cafe")})});
    view->reloadNow();
    const auto found = search({"a*", false, true});
    ASSERT_EQ(found.size(), 4u) << "aa and the three single a's, no empty matches";
    for (const auto &match : found) EXPECT_GT(match.range.length, 0u);
    EXPECT_EQ(search({"caf\u00e9", false, false}).size(), 2u);
    EXPECT_EQ(search({"cafe", false, false}).size(), 1u);
    // A findings report reads "Reported N finding", "s" unless N is 1.
    const std::string one = R"([{"file":"a.c","summary":"Leaks","failure_scenario":"On exit"}])";
    const std::string three = R"([{"file":"a.c","summary":"x","failure_scenario":"y"},{"file":"b.c","summary":"x","failure_scenario":"y"},)"
                              R"({"file":"c.c","summary":"x","failure_scenario":"y"}])";
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Review:\n```json\n" + one + "\n```")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("Again:\n```json\n" + three + "\n```")})});
    view->reloadNow();
    EXPECT_EQ(search({"Reported 1 finding", true, false}).size(), 1u);
    EXPECT_EQ(search({"Reported 3 findings", true, false}).size(), 1u);
    // The open card's rows are searched: summary, location and scenario.
    EXPECT_EQ(search({"On exit", true, false}).size(), 1u);
    EXPECT_EQ(search({"c.c", true, false}).size(), 1u);

    // More than 5,000 occurrences give 5,000.
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text(std::string(12000, 'b'))})});
    view->reloadNow();
    EXPECT_EQ(search({"b", false, false}).size(), TranscriptView::findMatchCap);

    // A runaway pattern over 100,000 letters: the main thread keeps turning.
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text(std::string(100000, 'a') + "!")})});
    view->reloadNow();
    std::optional<size_t> count;
    target->matches({"(a+)+$", false, true}, [&](ProseFindAnswer answer) { count = answer.matches.size(); });
    EXPECT_FALSE(count) << "the search answers later, from its worker";
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(5);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(testing::runUntil([&] { return count.has_value(); }, std::chrono::seconds(60)));
    // However long the engine ran, the main thread went on turning meanwhile.
    if (clock.elapsed() > 50) { EXPECT_GT(turns, 0); }
    EXPECT_EQ(*count, 0u);
    // A later query cancels the one before it.
    std::optional<size_t> first, second;
    target->matches({"(a+)+$", false, true}, [&](ProseFindAnswer answer) { first = answer.matches.size(); });
    target->matches({"a!", false, false}, [&](ProseFindAnswer answer) { second = answer.matches.size(); });
    ASSERT_TRUE(testing::runUntil([&] { return second.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*second, 1u);
    EXPECT_FALSE(first);
}

TEST(TranscriptFindCurrent, AfterARefreshTheSameMatchThenItsRowThenWhatFollowsThenTheLast)
{
    using Match = ProseMatch;
    const std::vector<Match> matches{{"a", 0, "", {1, 2}}, {"a", 0, "", {9, 2}}, {"c", 2, "", {0, 2}}, {"d", 3, "", {4, 2}}};
    struct Case {
        const char *name;
        std::optional<Match> previous;
        bool opensOnLast;
        std::optional<size_t> expected;
    };
    const std::vector<Case> cases{
        {"none before: the last", std::nullopt, true, 3},
        {"none before, opening on the first", std::nullopt, false, 0},
        {"the same match", Match{"a", 5, "", {9, 2}}, true, 1},
        {"same row, the match gone: the row's first", Match{"a", 0, "", {4, 2}}, true, 0},
        {"row gone: the first at or below its index", Match{"b", 1, "", {0, 2}}, true, 2},
        {"row gone, nothing below: the last", Match{"z", 9, "", {0, 2}}, true, 3},
    };
    for (const Case &test : cases) EXPECT_EQ(ProseFindEngine::chooseCurrentMatch(matches, test.previous, test.opensOnLast), test.expected) << test.name;
    EXPECT_EQ(ProseFindEngine::chooseCurrentMatch({}, Match{"a", 0, "", {1, 2}}, true), std::nullopt);
}

TEST_F(TranscriptLiveTest, TheFindBarOpensOnTheLastMatchKeepsItAcrossChangesAndBeepsWithNone)
{
    auto messages = exchanges(4);
    chat->setMessages(messages);
    auto view = showView(800, 400);
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    int beeps = 0;
    const std::shared_ptr<ProseFindEngine> prose = chat->proseFindEngine;
    prose->beep = [&] { ++beeps; };
    ASSERT_TRUE(prose->target()) << "the view shows the chat: the engine searches it";
    auto bar = std::make_shared<FindState>();
    prose->setFind(bar);
    FindEngine *engine = prose.get();
    const auto currentText = [&] {
        const auto match = prose->currentMatch();
        if (!match) return std::string();
        for (const auto &[key, segments] : view->findSnapshot())
            if (key == match->rowKey)
                for (const ProseSegment &segment : segments)
                    if (segment.id == match->segment)
                        return QString::fromStdU16String(segment.text).mid(int(match->range.location), 8).toStdString();
        return std::string();
    };
    engine->search("Answer");
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 4; }));
    EXPECT_EQ(bar->current(), 4) << "the last match, the newest reply";
    EXPECT_EQ(currentText(), "Answer 3");
    engine->step(1);
    EXPECT_EQ(bar->current(), 1) << "past the last comes the first";
    engine->step(1);
    EXPECT_EQ(currentText(), "Answer 1");

    // A reply arrives above: the same match stays current, found again
    // 0.2 s after the change, once for a burst, without scrolling.
    auto more = exchanges(1);
    messages.insert(messages.begin(), more.begin(), more.end());
    chat->setMessages(messages);
    view->reloadNow();
    EXPECT_TRUE(prose->refreshScheduled());
    view->reloadNow();
    // The reader is at the end, away from the current match.
    view->scrollToY(view->verticalScrollBar()->maximum());
    const int scrolled = view->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 200);
    EXPECT_EQ(bar->matchCount(), 4) << "not before the pause";
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 5; }));
    EXPECT_FALSE(prose->refreshScheduled());
    EXPECT_EQ(currentText(), "Answer 1");
    EXPECT_EQ(bar->current(), 3);
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);

    // Its reply removed: the first match at or below its row follows.
    ASSERT_EQ(messages[5]->role(), Role::Assistant);
    messages.erase(messages.begin() + 5);
    chat->setMessages(messages);
    view->reloadNow();
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 4; }));
    EXPECT_EQ(currentText(), "Answer 2");

    // No matches: a step beeps and changes nothing.
    engine->search("nowhere to be found");
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 0; }));
    engine->step(1);
    engine->step(-1);
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(bar->current(), 0);
    // A cleared query schedules nothing.
    engine->clear();
    view->reloadNow();
    EXPECT_FALSE(prose->refreshScheduled());
}

// The current match's letters are inked black over its plate, in a dark
// appearance too, where the rest of the text is light.
TEST_F(TranscriptLiveTest, TheCurrentMatchIsInkedBlackOverItsPlate)
{
    chat->setMessages(exchanges(2));
    auto view = std::make_unique<TranscriptView>(chat, true);
    hosts.push_back(transcript_testing::hostTranscript(*view, chat));
    view->setClock([this] { return now; });
    view->resize(800, 600);
    view->show();
    view->reloadNow();
    const auto bar = openFind("Answer");
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 2 && !view->canvas()->findHighlights().empty(); }));
    // Each match's letters on their line, as a selection of them washes them.
    std::optional<QRectF> current, other;
    TranscriptCanvasView *canvas = view->canvas();
    for (const auto &[key, highlights] : canvas->findHighlights())
        for (const TranscriptCanvasView::Highlight &highlight : highlights) {
            const size_t row = *canvas->rowIndexOf(key);
            canvas->setSelection(TranscriptCanvasView::TextPosition{row, highlight.location},
                                 TranscriptCanvasView::TextPosition{row, highlight.location + highlight.length});
            const std::vector<QRectF> lines = canvas->selectionRects(row);
            if (!lines.empty()) (highlight.current ? current : other) = lines.front();
        }
    canvas->setSelection(std::nullopt, std::nullopt);
    ASSERT_TRUE(current && other);
    const QImage drawn = view->canvas()->grab().toImage();
    const auto darkInk = [&](const QRectF &area) {
        int count = 0;
        const QRect pixels = area.toAlignedRect().intersected(QRect(QPoint(0, 0), drawn.size() / drawn.devicePixelRatio()));
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                if (QColor(drawn.pixel(QPoint(x, y) * drawn.devicePixelRatio())).lightness() < 60) ++count;
        return count;
    };
    // On the current plate the letters are black; the other plates, faint
    // over the dark ground, have dark pixels only between their light letters.
    const int onCurrent = darkInk(*current), onOther = darkInk(*other);
    EXPECT_GT(onCurrent, 100) << "black letters on the current plate";
    EXPECT_GT(onCurrent, onOther + 30);
}

TEST_F(TranscriptLiveTest, APressInTheTranscriptPutsTheFindHighlightsAwayAndKeepsTheBar)
{
    chat->setMessages(exchanges(2));
    auto view = showView();
    const auto bar = openFind("Answer");
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 2; }));
    EXPECT_TRUE(bar->highlightsVisible());
    const auto painted = [&] { return view->canvas()->grab().toImage(); };
    const QImage with = painted();
    QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, QPoint(int(view->canvas()->textLeft()) + 4, 4));
    EXPECT_FALSE(bar->highlightsVisible());
    EXPECT_TRUE(bar->isPresented());
    EXPECT_EQ(bar->matchCount(), 2);
    EXPECT_NE(painted(), with) << "the plates are gone from the canvas";
}

TEST_F(TranscriptLiveTest, AMatchIsRevealedWithItsMargins)
{
    chat->setMessages(exchanges(30));
    auto view = showView(800, 400);
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    std::optional<std::vector<ProseMatch>> result;
    chat->proseFindEngine->target()->matches({"Answer 3:", false, false}, [&](ProseFindAnswer answer) { result = answer.matches; });
    ASSERT_TRUE(testing::runUntil([&] { return result.has_value(); }));
    ASSERT_EQ(result->size(), 1u);
    view->revealMatch(result->front());
    const auto rect = view->canvas()->rangeRect(result->front().rowKey, int(result->front().range.location), int(result->front().range.length));
    ASSERT_TRUE(rect);
    // 30 % of the clip height is 120, under the 140 cap.
    EXPECT_NEAR(rect->top() - view->verticalScrollBar()->value(), 0.3 * view->viewport()->height(), 1);
    // Already in view with room to spare: no scroll.
    const int value = view->verticalScrollBar()->value();
    view->revealMatch(result->front());
    EXPECT_EQ(view->verticalScrollBar()->value(), value);

    QScrollBar *bar = view->verticalScrollBar();
    const auto matchTop = [&] {
        return view->canvas()->rangeRect(result->front().rowKey, int(result->front().range.location), int(result->front().range.length))->top();
    };
    // Within 8 points of the top: scrolled, though it is on screen.
    bar->setValue(int(std::floor(matchTop())) - 5);
    view->revealMatch(result->front());
    EXPECT_NEAR(matchTop() - bar->value(), 0.3 * view->viewport()->height(), 1);

    // The composer's band lies over the view's foot: a match under it is
    // out of sight, and the usable height above it sets the 30 %.
    view->setBottomInset(100);
    const double usable = view->viewport()->height() - 100;
    bar->setValue(int(std::ceil(matchTop())) - view->viewport()->height() + 60);
    ASSERT_GT(matchTop() - bar->value(), usable) << "the match lies under the band";
    view->revealMatch(result->front());
    EXPECT_NEAR(matchTop() - bar->value(), 0.3 * usable, 1);
    view->setBottomInset(0);

    // In a taller view, 30 % would be 180 points: the match lands 140 below the top.
    view->resize(800, 600);
    view->reloadNow();
    ASSERT_EQ(view->viewport()->height(), 600);
    // Scrolled past it, so that it lies above the view whatever the rows' heights.
    bar->setValue(int(std::ceil(matchTop())) + 40);
    ASSERT_LT(matchTop() + 20, bar->value()) << "the match lies above the view";
    view->revealMatch(result->front());
    EXPECT_NEAR(matchTop() - bar->value(), 140, 1);
}

// A match among rows the backfill has not come to is revealed with the
// rows around it measured, a screen's height above it (itself included)
// and below it, so what the reader lands on holds its real heights; rows
// further away wait for the backfill.
TEST_F(TranscriptLiveTest, AMatchAmongRowsNotMeasuredYetIsRevealedWithTheRowsAroundIt)
{
    chat->setMessages(exchanges(300));
    auto view = showView(800, 400);
    ASSERT_GT(view->lazyWindow().boundary, 300u);
    ASSERT_NE(view->lazyWindow().boundary, LazyWindow::none);
    const auto waits = [&](size_t index) { return view->placeholderKeys().count(view->rows()[index].key()) > 0; };
    // An answer's row in the middle of the rows not measured yet.
    size_t row = 201;
    ASSERT_TRUE(view->rowContext(row));
    ASSERT_TRUE(waits(row - 40) && waits(row) && waits(row + 40));
    view->revealMatch(ProseMatch{view->rows()[row].key(), row, "drawn", {0, 6}});
    EXPECT_FALSE(waits(row));
    const double budget = view->viewport()->height();
    const auto heightOf = [&](size_t index) { return view->canvas()->feed()[index].height; };
    // Up from the match's row, until the heights reach the budget.
    double above = 0;
    size_t first = row + 1;
    while (first > 0 && above < budget) above += heightOf(--first);
    for (size_t index = first; index <= row; ++index) EXPECT_FALSE(waits(index)) << index;
    // Down from the row after it, the same.
    double below = 0;
    size_t last = row;
    while (last + 1 < view->rows().size() && below < budget) below += heightOf(++last);
    for (size_t index = row + 1; index <= last; ++index) EXPECT_FALSE(waits(index)) << index;
    EXPECT_GT(last, row + 1);
    EXPECT_LT(first, row - 1);
    // No further.
    EXPECT_TRUE(waits(first - 2));
    EXPECT_TRUE(waits(last + 2));
    // The match is on screen, at its place among the measured rows.
    const auto rect = view->canvas()->rangeRect(view->rows()[row].key(), 0, 6);
    ASSERT_TRUE(rect);
    const double top = view->verticalScrollBar()->value();
    EXPECT_GE(rect->top(), top);
    EXPECT_LE(rect->bottom(), top + view->viewport()->height());
    // The heights measured are kept on the chat, rounded up.
    EXPECT_EQ(chat->presentation().transcriptRowHeights()[view->rows()[row + 1].key()], std::ceil(heightOf(row + 1)));
}

// A match in a long reply far from where the reader is, in a row the
// canvas has not built yet, is revealed where the match lies in the reply,
// not at the reply's top.
TEST_F(TranscriptLiveTest, AMatchDeepInAReplyNotBuiltYetIsRevealedAtTheMatch)
{
    auto messages = exchanges(200);
    std::string reply;
    for (int word = 0; word < 700; ++word) reply += "word ";
    messages[41] = chatMessage(Role::Assistant, {ContentBlock::text(reply + "needle at the end.")});
    chat->setMessages(messages);
    auto view = showView(800, 400);
    while (view->backfillPending()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    // A new message reloads the chat at its end; the rows far above are not built.
    messages.push_back(chatMessage(Role::User, {ContentBlock::text("One more question")}));
    chat->setMessages(messages);
    QApplication::processEvents();
    view->reloadNow();
    QApplication::processEvents();
    TranscriptCanvasView *canvas = view->canvas();
    std::optional<size_t> row;
    for (size_t index = 0; index < canvas->feed().size() && !row; ++index)
        if (const auto text = canvas->onHostedCopy(canvas->feed()[index].key); text && text->contains(QStringLiteral("needle"))) row = index;
    ASSERT_TRUE(row);
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Pending>(canvas->feed()[*row].kind)) << "the reply's row is not built yet";
    ASSERT_GT(canvas->feed()[*row].height, 2.0 * view->viewport()->height()) << "a reply taller than the view";
    const std::string key = canvas->feed()[*row].key;
    const int at = int(canvas->onHostedCopy(key)->indexOf(QStringLiteral("needle")));
    view->revealMatch(ProseMatch{key, *row, "", {size_t(at), 6}});
    const auto rect = canvas->rangeRect(key, at, 6);
    ASSERT_TRUE(rect);
    const double top = view->verticalScrollBar()->value();
    EXPECT_GE(rect->top(), top);
    EXPECT_LE(rect->bottom(), top + view->viewport()->height());
}

TEST_F(TranscriptLiveTest, DiffsAndReadsAreSearchedALineEachAndADiffInItsFirst400Lines)
{
    // 250 lines replaced by 250 others: a diff of 500 lines; a read of
    // three numbered lines; a command's output.
    std::string before, after;
    for (int i = 0; i < 250; ++i) {
        before += "o" + std::to_string(i) + ";\n";
        after += "n" + std::to_string(i) + ";\n";
    }
    JSONValue input = JSONValue::object();
    input["file_path"] = JSONValue("/src/long.txt");
    input["old_string"] = JSONValue(before);
    input["new_string"] = JSONValue(after);
    const std::string read = "     1\tfirst r;\n     2\tsecond r;\n     3\tthird r;\n";
    chat->hub().settings().transcriptMode = TranscriptMode::Verbose;
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::thinking("pondering it"), ContentBlock::toolUse("1", "Edit", input),
                                                     ContentBlock::toolResult("1", "Updated.", false),
                                                     ContentBlock::toolUse("2", "Read", JSONValue::parse(R"({"file_path":"/src/r.c"})")),
                                                     ContentBlock::toolResult("2", read, false),
                                                     ContentBlock::toolUse("3", "Bash", JSONValue::parse(R"({"command":"make"})")),
                                                     ContentBlock::toolResult("3", "built b;\nlinked b;", false)})});
    auto view = showView();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    const auto target = chat->proseFindEngine->target();
    ASSERT_TRUE(target);
    const auto find = [&](const std::string &text, bool regex = false) {
        std::optional<std::vector<ProseMatch>> found;
        target->matches({text, true, regex}, [&](ProseFindAnswer answer) { found = answer.matches; });
        EXPECT_TRUE(testing::runUntil([&] { return found.has_value(); }));
        return found.value_or(std::vector<ProseMatch>());
    };
    struct Case {
        const char *query;
        bool regex;
        std::vector<std::pair<std::string, ProseRange>> expected; // segment, range
    };
    const std::vector<Case> cases{
        {"o0;", false, {{"diff0", {2, 3}}}},
        {"n149;", false, {{"diff399", {2, 5}}}}, // line 400, behind its "+ "
        {"n150;", false, {}},                     // line 401
        {"n249;", false, {}},
        {"more lines", false, {}},   // the note of the rest is not searched
        {"0;\\n", true, {}},        // nor across lines
        {"second r;", false, {{"read1", {0, 9}}}}, // its number stripped
        {"r;$", true, {{"read0", {6, 2}}, {"read1", {7, 2}}, {"read2", {6, 2}}}},
        {"linked", false, {{"body", {9, 6}}}},
        {"pondering", false, {{"body", {0, 9}}}},
    };
    for (const Case &test : cases) {
        const std::vector<ProseMatch> matches = find(test.query, test.regex);
        std::vector<std::pair<std::string, ProseRange>> got;
        for (const ProseMatch &match : matches) got.emplace_back(match.segment, match.range);
        EXPECT_EQ(got, test.expected) << test.query;
    }

    // A match in a line is drawn and revealed where that line lies in its row.
    auto bar = std::make_shared<FindState>();
    chat->proseFindEngine->setFind(bar);
    chat->proseFindEngine->search("third r;");
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 1; }));
    const ProseMatch match = chat->proseFindEngine->matches().front();
    std::optional<QString> text;
    for (size_t index = 0; index < view->canvas()->feed().size(); ++index)
        if (view->canvas()->feed()[index].key == match.rowKey) text = view->canvas()->rowText(index);
    ASSERT_TRUE(text);
    const qsizetype at = text->indexOf(QStringLiteral("third r;"));
    ASSERT_GT(at, 0);
    const auto line = view->canvas()->rangeRect(match.rowKey, int(at), 8);
    const auto first = view->canvas()->rangeRect(match.rowKey, 0, 5);
    ASSERT_TRUE(line && first);
    EXPECT_GT(line->top(), first->bottom() - 1) << "the third line, below the first";
    ASSERT_TRUE(view->canvas()->findHighlights().count(match.rowKey));
    EXPECT_EQ(view->canvas()->findHighlights().at(match.rowKey), (std::vector<TranscriptCanvasView::Highlight>{{int(at), 8, true}}));
    chat->hub().settings().transcriptMode = TranscriptMode::Normal;
}

TEST_F(TranscriptLiveTest, AMatchInATallBlockIsRevealedWhereItsPieceLies)
{
    // A findings card far taller than the view, the match in its last finding.
    std::string findings = "[";
    for (int i = 0; i < 40; ++i)
        findings += std::string(i ? "," : "") + R"({"file":"f)" + std::to_string(i) + R"(.c","summary":"Finding )" + std::to_string(i)
            + R"(","failure_scenario":")" + (i == 39 ? "the needle" : "plain") + R"("})";
    findings += "]";
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Review it")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("Review:\n```json\n" + findings + "\n```")})});
    auto view = showView(800, 400);
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    view->scrollToY(0);
    auto bar = std::make_shared<FindState>();
    chat->proseFindEngine->setFind(bar);
    chat->proseFindEngine->search("needle");
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 1; }));
    EXPECT_EQ(chat->proseFindEngine->matches()[0].segment, "f39.scenario");
    // The current chip shows in the view.
    const auto shown = [&] {
        const QImage image = view->viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == EditorPalette::findChipColor();
        return count;
    };
    EXPECT_TRUE(testing::runUntil([&] { return shown() > 20; })) << "scrolled to " << view->verticalScrollBar()->value();
}

} // namespace
} // namespace tamb
