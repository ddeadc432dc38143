/*
 * Exercises the sidebar's interaction rules without a window: scrolling a row into view, the
 * selection band, the mode bar, spring loading, list keys, drag payloads and the hold on reloads
 * during a fold. Most tests are tables whose rows carry a name that is printed on failure.
 * Anything that depends on time runs on a ManualClock that moves only when a test advances it, so
 * the order and size of the advances are part of each case. Later steps in the band, spring-load
 * and fold tests build on the state the earlier ones left.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "sidebar/SidebarFoldHold.h"
#include "foundation/DragToken.h"
#include "sidebar/SidebarItemDrag.h"
#include "sidebar/SidebarListKeys.h"
#include "sidebar/SidebarModeBarItems.h"
#include "sidebar/SidebarRowGlide.h"
#include "sidebar/SidebarModeSpringLoad.h"

namespace tamb {
namespace {

// ---- Row glide and band ----

GlideViewport viewport(double offset, double height, double document)
{
    // Builds a viewport with both insets at zero. The visible range runs from offset to offset +
    // height, followed by the insets, the document height and the viewport height.
    return GlideViewport{offset, offset + height, 0, 0, document, height};
}

TEST(SidebarRowGlideTest, ComfortablePartKeepsARowFromTheEdges)
{
    struct Row {
        const char *name;
        GlideViewport view;
        RowSpan row;
        double top, bottom;
    };
    // With room to spare the margin is one row height, so 24 and 240 - 24 = 216. Insets are taken
    // off first: 0 + 20 + 24 = 44 and 240 - 10 - 24 = 206. A height of 40 cannot hold two margins
    // of 24, so the row is centred with (40 - 24) / 2 = 8 on each side. A viewport shorter than
    // the row yields its whole height.
    const std::vector<Row> rows{
        {"room: one row height from each edge", viewport(0, 240, 2400), {48, 72}, 24, 216},
        {"insets move the part", GlideViewport{0, 240, 20, 10, 2400, 240}, {48, 72}, 44, 206},
        {"little room: the row sits centred", viewport(0, 40, 2400), {0, 24}, 8, 32},
        {"no room at all", viewport(0, 20, 2400), {0, 24}, 0, 20},
    };
    for (const Row &row : rows) {
        const auto part = SidebarRowGlide::comfortablePart(row.view, row.row);
        EXPECT_DOUBLE_EQ(part.top, row.top) << row.name;
        EXPECT_DOUBLE_EQ(part.bottom, row.bottom) << row.name;
    }
}

TEST(SidebarRowGlideTest, GlidesJumpsOrStaysAsTheTableSays)
{
    struct Row {
        const char *name;
        GlideViewport view;
        RowSpan row;
        bool reduceMotion;
        bool needsGlide;
        std::optional<double> jump;
        bool gliding;
        double target;
    };
    // Targets are scroll offsets. A row ending at 240 needs 240 + 24 - 240 = 24, and one starting
    // at 456 needs 456 - 24 = 432. The last row would ask for 2400 + 24 - 240 = 2184 but is held
    // to the largest offset, 2400 - 240 = 2160. The first row would ask for -24 and is held to 0.
    // A document of 100 in a viewport of 240 cannot scroll, so its target is 0 as well.
    const std::vector<Row> rows{
        {"inside the comfortable part: nothing", viewport(0, 240, 2400), {96, 120}, false, false, std::nullopt, false, 0},
        {"just below: glides so the row ends a row above the bottom", viewport(0, 240, 2400), {216, 240}, false, true,
         std::nullopt, true, 24},
        {"above: glides so the row starts a row below the top", viewport(480, 240, 2400), {456, 480}, false, true,
         std::nullopt, true, 432},
        {"far away: jumps", viewport(0, 240, 2400), {1200, 1224}, false, true, 1008.0, false, 0},
        {"reduce motion: no glide, a jump", viewport(0, 240, 2400), {216, 240}, true, false, 24.0, false, 0},
        {"the last row never scrolls past the end", viewport(2000, 240, 2400), {2376, 2400}, false, true, std::nullopt, true, 2160},
        {"the first row never above the top", viewport(24, 240, 2400), {0, 24}, false, true, std::nullopt, true, 0},
        {"a short list: the target is the top", viewport(0, 240, 100), {216, 240}, false, true, std::nullopt, true, 0},
    };
    for (const Row &row : rows) {
        // A fresh glide for each row keeps a running animation from one case out of the next.
        SidebarRowGlide glide;
        EXPECT_EQ(glide.needsGlide(row.view, row.row, row.reduceMotion), row.needsGlide) << row.name;
        // The return value is the offset to set at once. It is empty both when nothing has to move
        // and when an animation starts, so gliding() is needed to tell those two apart.
        const auto jump = glide.glide(row.view, row.row, row.view.visibleMinY, row.reduceMotion);
        EXPECT_EQ(jump, row.jump) << row.name;
        EXPECT_EQ(glide.gliding(), row.gliding) << row.name;
        if (row.gliding) {
            EXPECT_DOUBLE_EQ(glide.target(), row.target) << row.name;
        }
    }
}

TEST(SidebarRowGlideTest, FramesEaseByTheRealFrameTimeAndSettleOnPixels)
{
    struct Row {
        double frameSeconds;
        double fraction;
    };
    // A 60 Hz frame covers 0.46 of the remaining distance and leaves 0.54. Half a frame leaves the
    // square root of 0.54, so two 120 Hz frames move as far as one 60 Hz frame. A frame time of
    // zero is treated as a quarter of a 60 Hz frame, so the glide still advances.
    for (const Row &row : std::vector<Row>{{1.0 / 60, 0.46}, {1.0 / 120, 1 - std::sqrt(0.54)}, {0.0, 1 - std::pow(0.54, 0.25)}})
        EXPECT_NEAR(SidebarRowGlide::frameFraction(row.frameSeconds), row.fraction, 1e-9) << row.frameSeconds;

    SidebarRowGlide glide;
    // No immediate jump may come back here, or the steps below would have no animation to advance.
    ASSERT_FALSE(glide.glide(viewport(0, 240, 2400), {216, 240}, 0, false));
    const double f = SidebarRowGlide::frameFraction(1.0 / 60);
    EXPECT_EQ(glide.step(f, 2), std::optional(11.0)); // 24 × 0.46 = 11.04, on the half-point grid
    EXPECT_EQ(glide.step(f, 1), std::optional(17.0)); // 11.04 + 12.96 × 0.46 = 17.00
    // The count starts at two for the steps already taken, and the cap of 100 ends the loop if the
    // glide never settles. Easing alone would still leave 24 × 0.54^11, about 0.03, after eleven
    // frames, so finishing in fewer than twelve requires a final snap onto the target.
    int frames = 2;
    while (glide.gliding() && frames < 100) {
        glide.step(f, 2);
        ++frames;
    }
    EXPECT_FALSE(glide.gliding());
    EXPECT_DOUBLE_EQ(glide.current(), 24);
    EXPECT_LT(frames, 12);
    EXPECT_EQ(glide.step(f, 2), std::nullopt) << "a settled glide moves nothing";
    // A scale of 0 falls back to a grid of two steps per point: 10.25 is 20.5 half points, which
    // rounds up to 21, or 10.5.
    EXPECT_DOUBLE_EQ(SidebarRowGlide::pixelRounded(10.25, 0), 10.5) << "no window: half points";
}

TEST(SidebarSelectionBandTest, ShowsInPlaceGlidesNearbyAndJumpsFar)
{
    SidebarSelectionBand band;
    band.glideTo({48, 72});
    EXPECT_TRUE(band.visible());
    EXPECT_FALSE(band.gliding()) << "a hidden band shows up in place";
    EXPECT_DOUBLE_EQ(band.displayedY(), 48);

    band.glideTo({72, 96});
    EXPECT_TRUE(band.gliding());
    EXPECT_TRUE(band.advance(0.46));
    EXPECT_NEAR(band.displayedY(), 48 + 24 * 0.46, 1e-9);
    // The body is empty because advance does the work, and the loop ends only when it reports that
    // the band has arrived.
    while (band.advance(0.46)) {
    }
    EXPECT_DOUBLE_EQ(band.displayedY(), 72);

    // The distance is 11 × 24 = 264, one row beyond the ten-row limit, so the band is in its new
    // place without a single advance.
    band.glideTo({72 + 11 * 24, 96 + 11 * 24});
    EXPECT_FALSE(band.gliding()) << "more than ten rows: a jump";
    EXPECT_DOUBLE_EQ(band.displayedY(), 72 + 11 * 24);

    // From 336 back to 96 is 240, exactly ten rows and so not over the limit. snapTo must then
    // drop whatever movement this started and place the band at 0 at once.
    band.glideTo({72 + 1 * 24, 96 + 1 * 24});
    band.snapTo({0, 24});
    EXPECT_FALSE(band.gliding());
    EXPECT_DOUBLE_EQ(band.displayedY(), 0);
    band.hide();
    EXPECT_FALSE(band.visible());

    // The row glide carries an attached band on its frames.
    SidebarRowGlide glide;
    SidebarSelectionBand carried;
    // The first call only shows the hidden band at 0; the second starts a glide of 24 points. One
    // step with a fraction of 0.5 therefore puts it at 12, although the row glide has no target of
    // its own.
    carried.glideTo({0, 24});
    carried.glideTo({24, 48});
    glide.band = &carried;
    EXPECT_TRUE(glide.wantsFrames()) << "the band alone keeps the frames running";
    glide.step(0.5, 2);
    EXPECT_DOUBLE_EQ(carried.displayedY(), 12);
}

// ---- Mode bar ----

TEST(SidebarModeBarTest, ButtonsShareTheWidthAndPressesHaveSlack)
{
    // Five slots of 41 take 205 of the 209 points, which leaves one point for each of the four
    // dividers between them.
    const auto slots = SidebarModeBar::slots(209);
    ASSERT_EQ(slots.size(), 5u);
    const std::vector<SidebarMode> order{SidebarMode::Files, SidebarMode::Search, SidebarMode::Git, SidebarMode::Assistant,
                                         SidebarMode::Run};
    for (size_t index = 0; index < slots.size(); ++index) {
        EXPECT_EQ(slots[index].mode, order[index]) << "Assistant comes before Tasks";
        EXPECT_DOUBLE_EQ(slots[index].maxX - slots[index].minX, 41);
    }
    struct Row {
        const char *name;
        double x, y;
        std::optional<SidebarMode> mode;
    };
    // The slack works vertically only: 12 points below the 26-point bar still counts and 13 above
    // does not. Sideways there is none, so 215 misses although it lies just 6 points past the end,
    // and 41.5 falls in the gap between the first two slots.
    const std::vector<Row> rows{
        {"on Files", 10, 13, SidebarMode::Files},
        {"10 points above the bar", 10, -10, SidebarMode::Files},
        {"12 points below the bar", 60, 26 + 12, SidebarMode::Search},
        {"13 points above: nothing", 10, -13, std::nullopt},
        {"on the divider between Files and Search", 41.5, 13, std::nullopt},
        {"past the last slot", 215, 13, std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SidebarModeBar::slotMode(slots, row.x, row.y, SidebarModeBar::trackingSlack), row.mode) << row.name;
}

TEST(SidebarModeBarTest, DividersHideBesideThePillAndPressesAndTooltipsNameShortcuts)
{
    using M = SidebarMode;
    // The index names the button to the right of the divider. A divider disappears when the button
    // on either side of it is selected, pressed or flashing, so index 2 concerns buttons 1 and 2.
    struct Row {
        size_t index;
        M selected;
        std::optional<M> pressed, flashing;
        double opacity;
    };
    const std::vector<Row> rows{
        {1, M::Files, {}, {}, 0},            // beside the pill
        {2, M::Files, {}, {}, 0.35},         // between Search and Source Control
        {2, M::Files, M::Git, {}, 0},        // beside a pressed button
        {4, M::Files, {}, M::Run, 0},        // beside a flashing button
        {3, M::Assistant, {}, {}, 0},        // before the selected Assistant
        {0, M::Files, {}, {}, 0},            // the first button has none
    };
    for (const Row &row : rows)
        EXPECT_DOUBLE_EQ(SidebarModeBar::dividerOpacity(row.index, row.selected, row.pressed, row.flashing), row.opacity) << row.index;
    EXPECT_EQ(SidebarModeBar::items()[4].toolTip(), "Tasks (Ctrl+Shift+R)");
    EXPECT_EQ(SidebarModeBar::items()[0].toolTip(), "Files (Ctrl+Shift+E)");
}

// ---- Spring loading, against an injected clock ----

struct SpringLoadFixture : ::testing::Test {
    ManualClock clock;
    ImmediateQueue queue;
    // Stands in for the sidebar's current mode. The switch callback updates it, so a later hover
    // over the same button finds that mode already shown.
    SidebarMode shown = SidebarMode::Files;
    std::vector<SidebarMode> switched;
    std::vector<std::optional<SidebarMode>> flashes;
    // Declared after the clock, the queue and the containers its callbacks write to, so it is
    // constructed after them and destroyed before them.
    SidebarModeSpringLoad load{clock, queue, [this] { return std::optional(shown); },
                               [this](SidebarMode mode) {
                                   switched.push_back(mode);
                                   shown = mode;
                               }};
    // Stores a flash state only when it differs from the last one recorded, so repeated signals
    // with the same state leave a single entry.
    Connection watch = load.changed.connect([this] {
        if (flashes.empty() || flashes.back() != load.flashing()) flashes.push_back(load.flashing());
    });
    // The cast cuts the time down to whole clock ticks, so the tests step to either side of a
    // threshold instead of landing exactly on it.
    void advance(double seconds)
    {
        clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
    }
};

TEST_F(SpringLoadFixture, RestingOnAModeFlashesTwiceThenSwitchesAtOnePointTwoSeconds)
{
    // The checks bracket the timeline: dark at 0.79 s, lit at 0.81, dark at 0.91, lit at 1.01, not
    // yet switched at 1.19 and switched at 1.21. Every advance adds to the same wait, because
    // hover is called once.
    load.hover(SidebarMode::Git);
    advance(0.79);
    EXPECT_FALSE(load.flashing());
    advance(0.02); // 0.81
    EXPECT_EQ(load.flashing(), SidebarMode::Git);
    advance(0.1); // 0.91
    EXPECT_FALSE(load.flashing());
    advance(0.1); // 1.01
    EXPECT_EQ(load.flashing(), SidebarMode::Git);
    advance(0.18); // 1.19
    EXPECT_TRUE(switched.empty());
    advance(0.02); // 1.21
    EXPECT_EQ(switched, std::vector{SidebarMode::Git});
    // The switch disarms the button and stops the timer, so the two further seconds below cannot
    // switch a second time.
    EXPECT_FALSE(load.armed());
    EXPECT_FALSE(load.running());
    // Still resting on the same button: it is shown now, nothing more.
    load.hover(SidebarMode::Git);
    advance(2);
    EXPECT_EQ(switched.size(), 1u);
}

TEST_F(SpringLoadFixture, MovingOnRestartsAndLeavingCancels)
{
    load.hover(SidebarMode::Git);
    advance(1.0);
    EXPECT_EQ(load.flashing(), SidebarMode::Git);
    load.hover(SidebarMode::Run);
    EXPECT_FALSE(load.flashing()) << "the old flash stops at once";
    // By now 2.19 s have passed since the hover over Git but only 1.19 s since the one over Run.
    // Had the first wait survived the move, a switch would already be recorded.
    advance(1.19);
    EXPECT_TRUE(switched.empty()) << "Tasks starts its own full 1.2 s";
    advance(0.02);
    EXPECT_EQ(switched, std::vector{SidebarMode::Run});

    load.hover(SidebarMode::Search);
    advance(0.5);
    load.hover(std::nullopt); // over a divider
    load.hover(SidebarMode::Search);
    // The two rests on Search add up to 0.5 + 1.1 = 1.6 s, more than the 1.2 s needed, so the
    // absence of a switch shows that the first rest was discarded.
    advance(1.1);
    EXPECT_EQ(switched.size(), 1u) << "crossing a divider restarts the wait";
    load.cancel();
    advance(5);
    EXPECT_EQ(switched.size(), 1u);

    // Hovering the shown mode still arms the button but starts no timer, since there is nothing to
    // switch to.
    load.hover(SidebarMode::Run); // the mode shown now
    EXPECT_EQ(load.armed(), SidebarMode::Run);
    EXPECT_FALSE(load.running());
    advance(5);
    EXPECT_EQ(switched.size(), 1u);
}

// ---- The list keyboard map ----

struct RecordingHandler final : SidebarListHandler {
    // Rows listed here are refused by canSelect, which is how the key map learns what to skip.
    std::vector<int> headings;
    std::vector<std::string> calls;
    std::string filter;
    bool editing = false;
    bool canSelect(int row) override { return std::find(headings.begin(), headings.end(), row) == headings.end(); }
    void stepIn(int row) override { calls.push_back("in " + std::to_string(row)); }
    void stepOut(int row) override { calls.push_back("out " + std::to_string(row)); }
    void activate(int row) override { calls.push_back("activate " + std::to_string(row)); }
    void deleteRow(int row, bool confirm) override { calls.push_back("delete " + std::to_string(row) + (confirm ? " ask" : "")); }
    void escape() override { calls.push_back("escape"); }
    bool isEditing() const override { return editing; }
    std::string filterText() const override { return filter; }
    // Keeps the new text as well as logging the call, so the next Escape sees the changed filter.
    void setFilterText(const std::string &text) override
    {
        filter = text;
        calls.push_back("clear filter");
    }
};

TEST(SidebarListKeysTest, TheSharedMapActsAsItsTableSays)
{
    using K = SidebarListKey;
    const SidebarListModifiers none;
    SidebarListModifiers command;
    command.command = true;
    SidebarListModifiers shift;
    shift.shift = true;
    SidebarListModifiers option;
    option.option = true;
    struct Row {
        const char *name;
        K key;
        SidebarListModifiers modifiers;
        // -1 stands for no selection.
        int selected;
        // Being consumed is separate from having an effect: Down on the last row is swallowed but
        // selects nothing new and calls nothing.
        bool consumed;
        // Empty when the key asks for no change of selection.
        std::optional<int> select;
        std::string call;
    };
    // Rows 0 and 3 are headings; six rows.
    const std::vector<Row> rows{
        {"down from nothing: the first selectable", K::Down, none, -1, true, 1, ""},
        {"up from nothing: the last selectable", K::Up, none, -1, true, 5, ""},
        {"down skips a heading", K::Down, none, 2, true, 4, ""},
        {"down on the last row stays", K::Down, none, 5, true, std::nullopt, ""},
        {"command-up skips the heading at the top", K::Up, command, 4, true, 1, ""},
        {"command-down: the last", K::Down, command, 1, true, 5, ""},
        {"shift-up is not ours", K::Up, shift, 2, false, std::nullopt, ""},
        {"return activates", K::Return, none, 2, true, std::nullopt, "activate 2"},
        {"shift-return passes", K::Return, shift, 2, false, std::nullopt, ""},
        {"right steps in", K::Right, none, 2, true, std::nullopt, "in 2"},
        {"left steps out", K::Left, none, 2, true, std::nullopt, "out 2"},
        {"delete asks", K::Delete, none, 2, true, std::nullopt, "delete 2 ask"},
        {"command-delete does not ask", K::ForwardDelete, command, 2, true, std::nullopt, "delete 2"},
        {"option-delete passes", K::Delete, option, 2, false, std::nullopt, ""},
        {"return without a selection is swallowed", K::Return, none, -1, true, std::nullopt, ""},
        {"escape with no filter escapes", K::Escape, none, 2, true, std::nullopt, "escape"},
        {"other keys pass", K::Other, none, 2, false, std::nullopt, ""},
    };
    for (const Row &row : rows) {
        RecordingHandler handler;
        // With six rows and these headings, rows 1, 2, 4 and 5 can be selected. That is why Down
        // from 2 gives 4, and Command-Up gives 1 instead of 0.
        handler.headings = {0, 3};
        const auto outcome = handleSidebarListKey(row.key, row.modifiers, row.selected, 6, &handler);
        EXPECT_EQ(outcome.consumed, row.consumed) << row.name;
        EXPECT_EQ(outcome.select, row.select) << row.name;
        // An empty expected call means the handler must not have been asked to do anything.
        EXPECT_EQ(handler.calls.empty() ? std::string() : handler.calls.front(), row.call) << row.name;
    }
    RecordingHandler handler;
    // With every row a heading the search runs off the end and must give no selection, not an
    // index outside the list.
    handler.headings = {0, 1, 2};
    EXPECT_EQ(handleSidebarListKey(K::Down, none, -1, 3, &handler).select, std::nullopt) << "only headings: nothing selected";
    // The first Escape finds a filter and clears it; the second finds none and is passed on as a
    // real escape. The order of the two recorded calls is what matters.
    handler.filter = "abc";
    handleSidebarListKey(K::Escape, none, -1, 3, &handler);
    handleSidebarListKey(K::Escape, none, -1, 3, &handler);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"clear filter", "escape"}));
    handler.editing = true;
    EXPECT_FALSE(handleSidebarListKey(K::Down, none, -1, 3, &handler).consumed) << "keys pass while editing";
}

// ---- Drag payloads ----

TEST(SidebarItemDragTest, DecodesTheFirstValidPayloadInOrder)
{
    struct Row {
        const char *name;
        std::map<std::string, std::string> data;
        // The position of the decoded alternative in the payload variant: 0 for a chat, 1 for a
        // task and 2 for a skill.
        std::optional<size_t> kind;
    };
    // A payload this process wrote carries its drag token.
    const auto ours = [](std::string json) {
        // Adds the token as the last member, in front of the closing brace. Text of two characters
        // or fewer is left alone, because a comma straight after the opening brace of an empty
        // object would make it invalid JSON.
        if (json.size() > 2 && json.back() == '}') json.insert(json.size() - 1, ",\"processToken\":\"" + dragProcessToken() + "\"");
        return json;
    };
    // Types are tried in a fixed order with the chat before the task, and a payload that fails to
    // parse, lacks a required string or carries no matching token is passed over without ending
    // the search. Unknown extra members do not matter.
    const std::vector<Row> rows{
        {"a file URL alone", {{"text/uri-list", "file:///a"}}, std::nullopt},
        {"malformed chat, valid task", {{"org.tamb.assistant-session", "{"}, {"org.tamb.run-task", ours(R"({"taskID":"t","title":"Build"})")}}, 1},
        {"skill without provider or account", {{"org.tamb.skill", ours(R"({"name":"review"})")}}, 2},
        {"chat and task: the chat", {{"org.tamb.assistant-session", ours(R"({"conversationID":"c","title":"x"})")},
                                     {"org.tamb.run-task", ours(R"({"taskID":"t","title":"Build"})")}}, 0},
        {"a task without its title", {{"org.tamb.run-task", ours(R"({"taskID":"t"})")}}, std::nullopt},
        {"a chat with more members", {{"org.tamb.assistant-session", ours(R"({"conversationID":"c","title":"x","pane":3})")}}, 0},
        {"a chat without its title", {{"org.tamb.assistant-session", ours(R"({"conversationID":"c"})")}}, std::nullopt},
        {"a chat whose title is no string", {{"org.tamb.assistant-session", ours(R"({"conversationID":"c","title":7})")}}, std::nullopt},
        {"a well-formed chat of another process", {{"org.tamb.assistant-session", R"({"conversationID":"c","title":"x","processToken":"other"})"}}, std::nullopt},
        {"a well-formed chat with no token", {{"org.tamb.assistant-session", R"({"conversationID":"c","title":"x"})"}}, std::nullopt},
        {"a foreign chat, then a task of ours", {{"org.tamb.assistant-session", R"({"conversationID":"c","title":"x"})"},
                                                 {"org.tamb.run-task", ours(R"({"taskID":"t","title":"Build"})")}}, 1},
        {"a skill of another process", {{"org.tamb.skill", R"({"name":"review","processToken":7})"}}, std::nullopt},
    };
    for (const Row &row : rows) {
        // Plays the part of the drag source: it answers with the text stored for a type, or with
        // nothing when the drag does not offer that type.
        const auto drag = SidebarItemDrag::fromDragData([&](std::string_view type) -> std::optional<std::string> {
            auto found = row.data.find(std::string(type));
            return found == row.data.end() ? std::nullopt : std::optional(found->second);
        });
        EXPECT_EQ(drag ? std::optional(drag->payload.index()) : std::nullopt, row.kind) << row.name;
    }
    // The round trip leaves the last member unset, so encoding has to keep an absent value
    // distinguishable from a present one. It must also write the process token, since the table
    // above shows that decoding refuses a payload without it.
    const SidebarItemDrag skill{SkillDrag{"review", "claude", std::nullopt}};
    const std::string encoded = SidebarItemDrag::encode(skill);
    const auto decoded = SidebarItemDrag::fromDragData([&](std::string_view type) -> std::optional<std::string> {
        return type == SidebarItemDrag::typeOf(skill) ? std::optional(encoded) : std::nullopt;
    });
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::get<SkillDrag>(decoded->payload), std::get<SkillDrag>(skill.payload));

    // A dragged chat: compact JSON, the id first, with this process's token;
    // the title comes back as it was whatever it holds.
    const SidebarItemDrag chat{AssistantSessionDrag{"c-1", "Say \"hi\" \\ to Zoë \u2014 ok"}};
    const std::string written = SidebarItemDrag::encode(chat);
    EXPECT_EQ(SidebarItemDrag::typeOf(chat), "org.tamb.assistant-session");
    // Calling rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(written.rfind(R"({"conversationID":"c-1",)", 0), 0u) << written;
    EXPECT_NE(written.find("\"processToken\":\"" + dragProcessToken() + "\""), std::string::npos) << written;
    const auto read = SidebarItemDrag::fromDragData([&](std::string_view type) -> std::optional<std::string> {
        return type == "org.tamb.assistant-session" ? std::optional(written) : std::nullopt;
    });
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<AssistantSessionDrag>(read->payload), std::get<AssistantSessionDrag>(chat.payload));
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

// ---- Holding reloads while a fold runs ----

TEST(SidebarFoldHoldTest, AReloadDuringAFoldWaitsForItsEndPlusTwentyMilliseconds)
{
    // Seen from the first arm, the hold ends at 0.19 s and the check is due 20 ms later, at 0.21
    // s. The second arm comes at 0.205 s and moves the end to 0.395 s, so the repeated check falls
    // at 0.415 s.
    ManualClock clock;
    ImmediateQueue queue;
    SidebarFoldHold hold(clock, queue);
    int applied = 0;
    hold.applyWhenFree([&] { ++applied; });
    EXPECT_EQ(applied, 1) << "nothing holds: at once";

    hold.arm(0.1); // shorter folds hold for 0.19 s
    clock.advance(std::chrono::milliseconds(100));
    hold.applyWhenFree([&] { ++applied; });
    // This closure is dropped, not queued: had it run as well, the final count would be 102 and
    // not 2.
    hold.applyWhenFree([&] { applied += 100; }); // one check is pending: not scheduled again
    EXPECT_TRUE(hold.scheduled());
    clock.advance(std::chrono::milliseconds(105));
    EXPECT_EQ(applied, 1);
    // A second fold during the wait pushes it further.
    hold.arm(0.19);
    clock.advance(std::chrono::milliseconds(10)); // the check at 0.21 s finds 0.185 s left, and waits again
    EXPECT_EQ(applied, 1);
    // Now at 0.405 s, past the end of the hold but still inside the extra 20 ms, so nothing may
    // have been applied. The next advance reaches 0.425 s and passes the check.
    clock.advance(std::chrono::milliseconds(190));
    EXPECT_EQ(applied, 1);
    clock.advance(std::chrono::milliseconds(20));
    EXPECT_EQ(applied, 2);
    EXPECT_FALSE(hold.scheduled());
}

} // namespace
} // namespace tamb
