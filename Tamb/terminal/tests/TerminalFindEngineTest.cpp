#include "terminal/TerminalFindEngine.h"

#include "foundation/find/FindState.h"
#include "foundation/Clock.h"
#include "terminal/TerminalHandover.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using namespace std::chrono_literals;

class TerminalFindEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = TerminalSession::create(Uuid::random(), &clock, &handover);
        session->terminal().resize(40, 5);
        find = std::make_shared<FindState>();
        find->setPresented(true);
        engine = &session->findEngine(find, 0.12, 0.25);
        engine->beep = [this] { ++beeps; };
    }

    void type(const std::string &query)
    {
        find->setQuery(query);
        engine->search(query);
    }

    ManualClock clock;
    TerminalHandover handover;
    std::shared_ptr<TerminalSession> session;
    std::shared_ptr<FindState> find;
    TerminalFindEngine *engine = nullptr;
    int beeps = 0;
};

TEST_F(TerminalFindEngineTest, CountsAfterAPauseAndStepsWithWrapAround)
{
    session->terminal().feed("apple one\r\npear\r\napple two\r\nplum\r\nApple three\r\nkiwi\r\nfig\r\n");
    type("apple");
    EXPECT_TRUE(engine->anchored());
    EXPECT_TRUE(find->countPending());
    EXPECT_EQ(engine->searchKey(), "false|false|apple");
    clock.advance(110ms);
    EXPECT_TRUE(find->countPending());
    clock.advance(20ms);
    EXPECT_FALSE(find->countPending());
    EXPECT_EQ(find->matchCount(), 3);
    EXPECT_EQ(find->current(), 3); // the first search looks backwards from the end
    // The first match sits in the scrollback already.
    EXPECT_LT(engine->matches().front().row, session->terminal().emulator().screenTopRow());
    engine->step(1);
    EXPECT_EQ(find->current(), 1);
    engine->step(-1);
    EXPECT_EQ(find->current(), 3);
    EXPECT_EQ(session->terminal().searchHighlights().size(), 3u);

    // Hiding the highlights keeps the count.
    find->setEngine(engine);
    find->hideHighlights();
    EXPECT_TRUE(session->terminal().searchHighlights().empty());
    EXPECT_EQ(find->matchCount(), 3);

    // Output while the bar is open recounts a moment after it stops.
    session->terminal().dataReceived("apple four\r\n");
    clock.advance(300ms);
    EXPECT_EQ(find->matchCount(), 4);

    find->setCaseSensitive(true);
    engine->search("apple");
    clock.advance(200ms);
    EXPECT_EQ(find->matchCount(), 3);

    type("");
    EXPECT_EQ(find->matchCount(), 0);
    EXPECT_FALSE(engine->anchored());
    engine->step(1);
    EXPECT_EQ(beeps, 1);
}

TEST_F(TerminalFindEngineTest, CapsTheCountAtAThousand)
{
    std::string lines;
    for (int i = 0; i < 1500; ++i) lines += "match " + std::to_string(i) + "\r\n";
    session->terminal().feed(lines);
    type("match");
    clock.advance(200ms);
    EXPECT_EQ(find->matchCount(), 1000);
    EXPECT_TRUE(find->countCapped());
    type("no such text");
    EXPECT_EQ(find->matchCount(), 0);
    EXPECT_FALSE(engine->anchored());
}

// A term the terminal wrapped over rows is found where it starts, counted
// once, and selected whole; a line that merely reached the right edge
// before a line feed is no part of the next. The terminal is 40 columns
// wide and 5 rows high: most of these lines are in the scrollback already.
TEST_F(TerminalFindEngineTest, FindsATermTheTerminalWrappedOverRows)
{
    struct Case {
        const char *name;
        std::string output;
        std::string term;
        bool regularExpression = false;
        // Of the match found, none when there is none: its row (counted
        // from the row the output starts on), column and length.
        std::optional<std::tuple<int, int, int>> found;
        std::string selected;
    };
    const std::string x37(37, 'x'), x39(39, 'x'), a90(90, 'a');
    const std::vector<Case> cases = {
        {"wrapped over two rows", x37 + "needle\r\n", "needle", false, std::tuple(0, 37, 6), "needle"},
        {"case apart, wrapped", x37 + "NeedLE\r\n", "needle", false, std::tuple(0, 37, 6), "NeedLE"},
        // A wide character that did not fit in the last column went on in
        // the next row; the cell it left empty is not in the text.
        {"a wide character carried over", x39 + "\u754cneedle\r\n", "x\u754cne", false, std::tuple(0, 38, 6), "x\u754cne"},
        {"over three rows", a90 + "b\r\n", "a{81}b", true, std::tuple(0, 9, 82), std::string(81, 'a') + "b"},
        {"the second row's own", x37 + "abc needle\r\n", "needle", false, std::tuple(1, 1, 6), "needle"},
        {"a line feed after a full row", x37 + "nee\r\ndle\r\n", "needle", false, std::nullopt, ""},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        auto terminal = std::make_unique<TerminalModel>();
        terminal->resize(40, 5);
        terminal->feed("before\r\n");
        terminal->feed(each.output + "after\r\n");
        // The output's first row: the one below "before".
        const TerminalEmulator &emulator = terminal->emulator();
        int64_t start = emulator.firstRow();
        while (start < emulator.firstRow() + emulator.bufferLineCount() && emulator.lineText(start) != "before") ++start;
        ++start;
        TerminalSearchOptions options;
        options.regularExpression = each.regularExpression;
        const TerminalSearchResult all = terminal->findAll(each.term, options, 1000);
        if (!each.found) {
            EXPECT_TRUE(all.matches.empty());
            EXPECT_FALSE(terminal->findPrevious(each.term, options));
            EXPECT_FALSE(terminal->findNext(each.term, options));
            continue;
        }
        const auto [row, column, length] = *each.found;
        const TerminalSearchMatch expected{start + row, column, length};
        ASSERT_EQ(all.matches.size(), 1u);
        EXPECT_EQ(all.matches[0], expected);
        // Found backwards from the end and forwards from the top, and
        // again after a whole turn from itself.
        ASSERT_TRUE(terminal->findPrevious(each.term, options));
        EXPECT_EQ(terminal->selectedText(), each.selected);
        EXPECT_EQ(terminal->findAll(each.term, options, 1000).index, 1);
        terminal->clearSearch();
        ASSERT_TRUE(terminal->findNext(each.term, options));
        EXPECT_EQ(terminal->selection()->first, (TerminalPosition{expected.row, expected.column}));
        ASSERT_TRUE(terminal->findNext(each.term, options));
        EXPECT_EQ(terminal->selectedText(), each.selected);
        ASSERT_TRUE(terminal->findPrevious(each.term, options));
        EXPECT_EQ(terminal->selection()->first, (TerminalPosition{expected.row, expected.column}));
    }
}

// Matches on both sides of a wrap, several on one wrapped line: counted
// in reading order, and stepped through one by one in both directions.
TEST_F(TerminalFindEngineTest, StepsThroughMatchesOfAWrappedLineInOrder)
{
    session->terminal().feed("pin one\r\n" + std::string(35, '-') + "pin pin pin\r\nlast pin\r\n");
    type("pin");
    clock.advance(200ms);
    ASSERT_EQ(find->matchCount(), 5);
    const auto &matches = engine->matches();
    const int64_t wrapped = matches[1].row;
    EXPECT_EQ(matches[1], (TerminalSearchMatch{wrapped, 35, 3}));
    EXPECT_EQ(matches[2], (TerminalSearchMatch{wrapped, 39, 3})) << "the pin across the wrap";
    EXPECT_EQ(matches[3], (TerminalSearchMatch{wrapped + 1, 3, 3}));
    EXPECT_EQ(matches[4].row, wrapped + 2);
    EXPECT_EQ(find->current(), 5);
    for (int expected : {1, 2, 3, 4, 5, 1}) {
        engine->step(1);
        clock.advance(200ms);
        EXPECT_EQ(find->current(), expected);
        EXPECT_EQ(session->terminal().selectedText(), "pin");
    }
    for (int expected : {5, 4, 3, 2}) {
        engine->step(-1);
        clock.advance(200ms);
        EXPECT_EQ(find->current(), expected);
    }
    session->terminate();
}

} // namespace
} // namespace tamb
