// The real tamb under an X server (Xvfb), driven by real pointer moves,
// clicks and keys (xdotool), its chat agent the stand-in with a private
// HOME: a reply's code block wider than the column becomes a live cell when
// the pointer rests on it, a double click there selects a word of the code
// and Ctrl+C copies it, and the block is drawn again once the pointer moves
// on or leaves the transcript; a megabyte reply is set in rows of a few
// kilobytes. The rows are read through the running instance's report of its
// front chat.

#include "shell/tests/TambOnDisplay.h"

namespace tamb::shell {
namespace code_row_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::TambOnDisplay;
using on_display::clipboardText;
using on_display::waitFor;

struct Row {
    std::string key, kind;
    int x = 0, y = 0, width = 0, height = 0;
};

std::vector<Row> rowsInView(const TambOnDisplay &session)
{
    std::vector<Row> rows;
    const std::optional<JSONValue> windows = session.windows();
    if (!windows) return rows;
    const JSONValue *report = windows->asArray()->front().find("transcript");
    const JSONValue *list = report && report->isObject() ? report->find("rowsInView") : nullptr;
    if (!list || !list->asArray()) return rows;
    for (const JSONValue &entry : *list->asArray())
        rows.push_back({entry.string("key").value_or(""), entry.string("kind").value_or(""), int(entry.integer("x").value_or(0)),
                        int(entry.integer("y").value_or(0)), int(entry.integer("width").value_or(0)), int(entry.integer("height").value_or(0))});
    return rows;
}

std::optional<Row> rowOf(const TambOnDisplay &session, const std::string &key)
{
    for (const Row &row : rowsInView(session))
        if (row.key == key) return row;
    return std::nullopt;
}

TEST(TambUnderX, AWideCodeBlockUnderThePointerIsLiveSelectsAWordThatCopiesAndIsDrawnAgainAfter)
{
    TambOnDisplay session("code-row-under-x");
    const auto [records, scenarios] = session.installStandInAgent();
    {
        const std::string reply = "Here it is:\\n\\n```python\\ntotal = add(" + std::string(260, '7') + ")\\nprint(total)\\n```\\n\\nThat is the sum.";
        TambOnDisplay::writeOneReplyScenario(scenarios, reply);
    }
    const std::string window = session.startChatAndSend(records, scenarios, "add them up");
    ASSERT_FALSE(window.empty());

    // The reply is in: its code row, and the prose after it.
    std::optional<Row> code, after;
    ASSERT_TRUE(waitFor([&] {
        code.reset();
        after.reset();
        for (const Row &row : rowsInView(session)) {
            if (row.kind == "code") code = row;
            else if (code && row.kind == "prose" && !after) after = row;
        }
        return code && after;
    }, 20s)) << "a code row and the prose after it in view: " << [&] {
        std::string kinds;
        for (const Row &row : rowsInView(session)) kinds += row.kind + " ";
        return kinds;
    }();
    std::this_thread::sleep_for(500ms);
    code = rowOf(session, code->key);
    after = rowOf(session, after->key);
    ASSERT_TRUE(code && after);

    // The pointer rests on the code: the row is hosted by its live cell.
    const auto moveTo = [&](int x, int y) { session.xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)}); };
    moveTo(code->x + 60, code->y + code->height / 2);
    ASSERT_TRUE(waitFor([&] {
        const auto now = rowOf(session, code->key);
        return now && now->kind == "hosted";
    }, 10s)) << "the code went live";

    // A double click on the second line's first word, then Ctrl+C.
    const int secondLine = code->y + code->height - 8 - 9;
    moveTo(code->x + 8 + 12, secondLine);
    session.xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
    std::this_thread::sleep_for(400ms);
    session.xdotool({"key", "--clearmodifiers", "ctrl+c"});
    EXPECT_TRUE(waitFor([&] { return clipboardText(session) == "print"; }, 10s)) << clipboardText(session);

    // The pointer moves on: the block is drawn by the canvas again.
    moveTo(after->x + after->width - 12, after->y + after->height / 2);
    EXPECT_TRUE(waitFor([&] {
        const auto now = rowOf(session, code->key);
        return now && now->kind == "code";
    }, 10s)) << "the code is drawn again";

    // Live again, then the pointer jumps out of the transcript to the
    // window's top edge, crossing no row: the code is drawn again too.
    moveTo(code->x + 60, code->y + code->height / 2);
    ASSERT_TRUE(waitFor([&] {
        const auto now = rowOf(session, code->key);
        return now && now->kind == "hosted";
    }, 10s)) << "the code went live again";
    moveTo(code->x + 60, 2);
    EXPECT_TRUE(waitFor([&] {
        const auto now = rowOf(session, code->key);
        return now && now->kind == "code";
    }, 10s)) << "the pointer left the transcript: the code is drawn again";
    session.quit();
}

// A megabyte reply (a list of file names with their commits) comes in whole:
// the chat shows it set in rows of a few kilobytes, not as one row of the
// whole megabyte.
TEST(TambUnderX, AMegabyteReplyIsSetInRowsOfAFewKilobytes)
{
    TambOnDisplay session("megabyte-reply-under-x");
    const auto [records, scenarios] = session.installStandInAgent();
    {
        std::string reply;
        for (int k = 0; reply.size() < 1024 * 1024; ++k) reply += "src/module" + std::to_string(k) + "/file.ts at 3f9a" + std::to_string(k * 7919) + "\\n";
        reply += "That is the whole list.";
        TambOnDisplay::writeOneReplyScenario(scenarios, reply);
    }
    ASSERT_FALSE(session.startChatAndSend(records, scenarios, "list them").empty());

    // The reply is in view, in prose rows none of which holds more than a
    // few kilobytes of lines (a row of the whole reply stands about half a
    // million pixels tall).
    const auto proseInView = [&] {
        std::vector<Row> prose;
        for (const Row &row : rowsInView(session))
            if (row.kind == "prose") prose.push_back(row);
        return prose;
    };
    ASSERT_TRUE(waitFor([&] { return !proseInView().empty(); }, 30s)) << "the reply shows";
    const std::vector<Row> prose = proseInView();
    for (const Row &row : prose) EXPECT_LT(row.height, 20000) << row.key << " stands " << row.height << " px tall";
    session.quit();
}

} // namespace code_row_under_x
} // namespace tamb::shell
