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

} // namespace
} // namespace tamb
