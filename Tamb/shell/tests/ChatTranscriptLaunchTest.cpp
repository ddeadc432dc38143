// The real tamb under an X server (Xvfb), driven by real keys and wheel
// turns (xdotool), its chat agent the stand-in with a private HOME: a reply
// streams into a chat tab's transcript, which keeps to the end until the
// reader turns the wheel up; Edit › Find finds a word of it; a row's menu
// copies the message; and the chat restored at the next launch shows its
// whole transcript. The transcript is read through
// the running instance's report of its front chat.

#include "shell/tests/TambOnDisplay.h"

namespace tamb::shell {
namespace transcript_under_x {

using namespace std::chrono_literals;
using on_display::clipboardText;
using on_display::TambOnDisplay;
using on_display::TranscriptOnDisplay;
using on_display::waitFor;

// The paragraphs of the streamed reply: one short line each, so that the
// right half of every row is blank and a secondary click there meets no word.
std::string paragraph(int index)
{
    const std::string number = (index < 10 ? "0" : "") + std::to_string(index);
    return "Paragraph " + number + " names zebra" + number + ".";
}

TEST(TambUnderX, AStreamedReplyIsFollowedUntilTheWheelTurnsUpFoundCopiedAndRestoredWhole)
{
    TambOnDisplay session("transcript-under-x");
    TranscriptOnDisplay shown{session};
    const auto [records, scenarios] = session.installStandInAgent();

    // The agent streams 90 paragraphs a little apart, then ends the turn.
    constexpr int paragraphs = 90;
    std::string reply;
    {
        std::ofstream scenario(scenarios + "/default.ndjson");
        const auto event = [](const std::string &body) { return R"({"send":{"type":"stream_event","event":)" + body + "}}\n"; };
        scenario << R"({"expect":{"type":"user"}})" << "\n";
        scenario << R"({"send":{"type":"system","subtype":"init","session_id":"$uuid","model":"claude-standin"}})" << "\n";
        scenario << event(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
        for (int index = 0; index < paragraphs; ++index) {
            const std::string piece = paragraph(index) + (index + 1 < paragraphs ? "\\n\\n" : "");
            reply += paragraph(index) + (index + 1 < paragraphs ? "\n\n" : "");
            scenario << event(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + piece + R"("}})");
            scenario << R"({"sleep":120})" << "\n";
        }
        std::string escaped;
        for (char c : reply) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        scenario << R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":")" << escaped << R"("}]}}})" << "\n";
        scenario << R"({"send":{"type":"result","subtype":"success","is_error":false,"result":")" << escaped << R"(","duration_ms":5}})" << "\n";
    }
    const std::string window = session.startChatAndSend(records, scenarios, "tell me about the zebras");
    ASSERT_FALSE(window.empty());

    // While the reply streams the view keeps to its end.
    ASSERT_TRUE(waitFor([&] { return shown.number("bottomOrigin") > 0; }, 20s)) << "the reply outgrew the view";
    int64_t firstBottom = shown.number("bottomOrigin");
    for (int sample = 0; sample < 6; ++sample) {
        const auto report = shown.transcript();
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->boolean("following").value_or(false)) << sample;
        EXPECT_NEAR(double(report->integer("clipY").value_or(-1)), double(report->integer("bottomOrigin").value_or(-100)), 1) << sample;
        std::this_thread::sleep_for(150ms);
    }
    EXPECT_GT(shown.number("bottomOrigin"), firstBottom) << "the reply went on growing at the end";

    // The wheel turned up over the transcript: the view stops following,
    // and the reply growing on below does not pull it back.
    const auto [middleX, middleY] = shown.viewportMiddle();
    session.xdotool({"mousemove", "--window", window, std::to_string(middleX), std::to_string(middleY)});
    session.xdotool({"click", "--repeat", "3", "--delay", "40", "4"});
    ASSERT_TRUE(waitFor([&] { return !shown.flag("following"); }, 5s)) << "the reader left the end";
    const int64_t place = shown.number("clipY");
    const int64_t bottom = shown.number("bottomOrigin");
    EXPECT_LT(place, bottom);
    ASSERT_TRUE(waitFor([&] { return shown.number("bottomOrigin") > bottom; }, 10s)) << "the reply still grows";
    EXPECT_EQ(shown.number("clipY"), place) << "the reader's place holds";
    EXPECT_FALSE(shown.flag("following"));

    // The turn ends and its text has all shown: the content stops growing.
    int64_t lastBottom = -1;
    auto stableSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] {
        const int64_t now = shown.number("bottomOrigin");
        if (now != lastBottom || shown.flag("revealRunning")) {
            lastBottom = now;
            stableSince = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - stableSince > 2s;
    }, 60s));
    const int64_t rows = shown.number("rows");
    ASSERT_GT(rows, 2);

    // Edit › Find › Find… in the chat tab, picked from the window's menu
    // bar with the pointer, finds the word, once. "Edit" is the bar's third
    // title; "Find" the last entry of its menu, whose submenu opens beside
    // it on "Find…".
    session.xdotool({"mousemove", "--window", window, "102", "8"});
    session.xdotool({"click", "1"});
    ASSERT_TRUE(session.popupsReach(1)) << "the Edit menu opened";
    session.xdotool({"mousemove", "--window", window, "127", "255"});
    ASSERT_TRUE(session.popupsReach(2)) << "the Find submenu opened beside it";
    session.xdotool({"mousemove", "--window", window, "515", "255"});
    session.xdotool({"click", "1"});
    ASSERT_TRUE(session.popupsReach(0)) << "Find… closed the menus";
    session.xdotool({"type", "--delay", "20", "zebra37"});
    EXPECT_TRUE(waitFor([&] { return shown.number("findMatches") == 1; }, 10s)) << shown.number("findMatches");
    session.xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return shown.number("findMatches") == 0; }, 10s)) << "Escape closed the find bar";

    // A secondary click beside a paragraph's line opens the row's menu;
    // its one entry, Copy Message, puts the whole reply on the clipboard.
    std::optional<TranscriptOnDisplay::Row> prose;
    for (const auto &row : shown.rowsInView())
        if (row.kind == "prose" && row.height > 20) prose = row;
    ASSERT_TRUE(prose) << "a paragraph in view";
    // Within the part of the row the viewport shows.
    const auto [viewTop, viewBottom] = shown.viewportSpan();
    const int clickY = (std::max(prose->y, viewTop) + std::min(prose->y + prose->height, viewBottom)) / 2;
    session.xdotool({"mousemove", "--window", window, std::to_string(prose->x + prose->width - 12), std::to_string(clickY)});
    session.xdotool({"click", "3"});
    ASSERT_TRUE(session.popupsReach(1)) << "the row's menu opened";
    session.xdotool({"key", "Down"});
    session.xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return clipboardText(session) == reply; }, 10s)) << clipboardText(session);
    const int64_t leftAt = shown.number("clipY");
    ASSERT_LT(leftAt, shown.number("bottomOrigin")) << "the reader is away from the end";
    session.quit();

    // Started anew with its windows restored, the chat's tab shows every
    // row it had, each measured.
    session.request.arguments = {"--folder", session.project};
    ASSERT_TRUE(session.relaunch()) << "tamb came up again";
    ASSERT_TRUE(waitFor([&] { return shown.number("rows") == rows && shown.number("placeholders") == 0; }, 20s))
        << shown.number("rows") << " rows, " << rows << " before";
    const auto report = shown.transcript();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->find("heights")->integer("mismatch").value_or(-1), 0) << "every row at the height it is drawn at";
    // The rows in view ink only within the heights they reserve.
    const JSONValue *ink = report->find("ink");
    ASSERT_TRUE(ink && ink->asArray());
    EXPECT_TRUE(ink->asArray()->empty()) << ink->serialize();
    // It opens where the reader left it.
    EXPECT_NEAR(double(shown.number("clipY")), double(leftAt), 1);
    EXPECT_FALSE(shown.flag("atBottom"));
    EXPECT_FALSE(shown.rowsInView().empty());
}

// A secondary click on a link in a reply opens the link's menu, the
// message's entry above it; its Copy Link puts the address on the clipboard.
TEST(TambUnderX, ALinksMenuInAReplyCopiesTheLink)
{
    TambOnDisplay session("link-menu-under-x");
    TranscriptOnDisplay shown{session};
    const auto [records, scenarios] = session.installStandInAgent();
    // A link long enough to fill the reply's lines, so the row's middle is on it.
    std::string words;
    for (int i = 0; i < 30; ++i) words += "zebra stripes ";
    const std::string text = "[" + words + "](https://example.com/zebras) and the end.";
    std::ofstream(scenarios + "/default.ndjson")
        << R"({"expect":{"type":"user"}})" << "\n"
        << R"({"send":{"type":"system","subtype":"init","session_id":"$uuid","model":"claude-standin"}})" << "\n"
        << R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":)" << JSONValue(text).serialize() << R"(}]}}})" << "\n"
        << R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"done","duration_ms":5}})" << "\n";
    const std::string window = session.startChatAndSend(records, scenarios, "where are the zebras");
    ASSERT_FALSE(window.empty());
    std::optional<TranscriptOnDisplay::Row> prose;
    ASSERT_TRUE(waitFor([&] {
        prose.reset();
        for (const auto &row : shown.rowsInView())
            if (row.kind == "prose" && row.height > 40) prose = row;
        return prose && !shown.flag("revealRunning");
    }, 20s)) << "the reply's lines in view";
    session.xdotool({"mousemove", "--window", window, std::to_string(prose->x + 40), std::to_string(prose->y + prose->height / 2)});
    session.xdotool({"click", "3"});
    ASSERT_TRUE(session.popupsReach(1)) << "the link's menu opened";
    // Copy Message, then the link's Open Link and Copy Link.
    for (int step = 0; step < 3; ++step) session.xdotool({"key", "Down"});
    session.xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return clipboardText(session) == "https://example.com/zebras"; }, 10s)) << clipboardText(session);
    session.quit();
}

} // namespace transcript_under_x
} // namespace tamb::shell
