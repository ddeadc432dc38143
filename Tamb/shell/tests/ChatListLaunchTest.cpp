// The real tamb under an X server (Xvfb), driven by real keys and clicks
// (xdotool), its chat agent the stand-in, with a private HOME: chats are
// started from the keyboard and from the Assistant mode's add button, are
// listed in order, renamed in place, asked a side question, deleted (after
// the question), dragged onto the editor, and reopened from the list after
// the application was quit and started anew. The list's rows and the side
// chat are read from the running instance's report of its windows.

#include "shell/tests/TambOnDisplay.h"

namespace tamb::shell {
namespace chatlist_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::recordedInput;
using on_display::TambOnDisplay;
using on_display::TranscriptOnDisplay;
using on_display::waitFor;

TEST(TambUnderX, AChatIsListedReopenedFromTheAssistantModeAndAgainAfterARelaunch)
{
    TambOnDisplay session("chatlist-under-x");
    const auto [records, scenarios] = session.installStandInAgent();
    // Every turn gets the default answer; a side question its own.
    std::ofstream(scenarios + "/default.ndjson")
        << R"({"answer":{"subtype":"side_question","response":{"response":"It is **the parser**."}}})" << "\n";

    // The window's assistant tabs as the running instance reports them.
    const auto assistantTabs = [&] {
        const std::optional<JSONValue> list = session.windows();
        if (!list) return -1;
        int count = 0;
        if (const JSONValue *tabs = list->asArray()->front().find("tabs"); tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray())
                if (tab.string("kind") == "assistant") ++count;
        return count;
    };
    std::string windowID;
    const auto windowWithTheKeys = [&] {
        windowID = session.windowWithTheKeys();
        EXPECT_FALSE(windowID.empty()) << "the window is on the display";
    };
    // The Assistant mode from its key; the list's first chat row (under
    // the "Open" and "Recent" headings, 24 points each) takes a click and
    // opens in a tab.
    const auto listsAStoredChat = [&] {
        const std::optional<JSONValue> list = session.windows();
        const JSONValue *chatList = list ? list->asArray()->front().find("chatList") : nullptr;
        const JSONValue *rows = chatList ? chatList->find("rows") : nullptr;
        if (!rows || !rows->asArray()) return false;
        for (const JSONValue &row : *rows->asArray())
            if (row.string("id").value_or("").starts_with("r:")) return true;
        return false;
    };
    const auto reopenFromTheList = [&](int tabsBefore) {
        session.xdotool({"key", "--clearmodifiers", "ctrl+shift+a"});
        EXPECT_TRUE(waitFor(listsAStoredChat, 10s)) << "the Assistant mode lists the stored chat";
        session.xdotool({"mousemove", "--window", windowID, "60", "179", "click", "1"});
        waitFor([&] { return assistantTabs() > tabsBefore; }, 5s);
        return assistantTabs() == tabsBefore + 1;
    };

    // The front chat's transcript: every row it had, each measured, the
    // typed line's bubble among them, and each at the height it is drawn at.
    TranscriptOnDisplay shown{session};
    int64_t transcriptRows = -1;
    const auto showsItsWholeTranscript = [&] {
        if (!waitFor([&] { return shown.number("rows") == transcriptRows && shown.number("placeholders") == 0; }, 15s)) return false;
        const auto report = shown.transcript();
        if (!report || report->find("heights")->integer("mismatch").value_or(-1) != 0) return false;
        const auto rows = shown.rowsInView();
        return std::any_of(rows.begin(), rows.end(), [](const auto &row) { return row.kind == "bubble"; });
    };

    {
        ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                                  {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
            << "Xvfb and tamb came up";
        windowWithTheKeys();

        // A chat from the keys: its line reaches the agent and is answered.
        session.xdotool({"key", "--clearmodifiers", "ctrl+alt+c"});
        ASSERT_TRUE(waitFor([&] { return assistantTabs() == 1; }, 10s));
        ASSERT_TRUE(session.composerHasTheKeyboard()) << "the new chat's composer takes the keys";
        session.xdotool({"type", "--delay", "20", "remember the parser tables"});
        session.xdotool({"key", "Return"});
        ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("remember the parser tables") != std::string::npos; }, 20s));
        std::this_thread::sleep_for(1500ms);

        // A side question from the composer reaches the chat's agent.
        session.xdotool({"type", "--delay", "20", "/btw what is this?"});
        session.xdotool({"key", "Return"});
        EXPECT_TRUE(waitFor([&] {
            const std::string input = recordedInput(records);
            return input.find("side_question") != std::string::npos && input.find("what is this?") != std::string::npos;
        }, 20s)) << "the side chat asked the agent";
        EXPECT_TRUE(waitFor([&] {
            const std::optional<JSONValue> list = session.windows();
            const JSONValue *side = list ? list->asArray()->front().find("sideChat") : nullptr;
            return side && side->boolean("visible") == true;
        }, 10s)) << "the side chat shows";
        // The side chat's panel has the keyboard: Ctrl+W closes the panel,
        // as it would close a tab of the window, and leaves the chat's tab.
        session.xdotool({"key", "--clearmodifiers", "ctrl+w"});
        EXPECT_TRUE(waitFor([&] {
            const std::optional<JSONValue> list = session.windows();
            const JSONValue *side = list ? list->asArray()->front().find("sideChat") : nullptr;
            return side && side->boolean("visible") == false;
        }, 10s)) << "Ctrl+W closed the side chat";
        std::this_thread::sleep_for(1000ms);
        EXPECT_EQ(assistantTabs(), 1) << "the chat's tab stays";
        windowWithTheKeys();

        // The transcript's rows: the line, its reply and the status row.
        ASSERT_TRUE(waitFor([&] { return shown.number("rows") >= 3 && !shown.flag("revealRunning"); }, 10s)) << shown.number("rows");
        transcriptRows = shown.number("rows");

    // Closed, the chat goes to Recent; the list opens it again, with its whole transcript.
        session.xdotool({"key", "--clearmodifiers", "ctrl+w"});
        ASSERT_TRUE(waitFor([&] { return assistantTabs() == 0; }, 10s)) << "the chat tab closed";
        EXPECT_TRUE(reopenFromTheList(0)) << "the stored chat opened from the Assistant mode";
        EXPECT_TRUE(showsItsWholeTranscript()) << shown.number("rows") << " rows, " << transcriptRows << " before";
        session.quit();
    }

    // Started anew (no tabs restored): the chat is still in the list.
    {
        ASSERT_TRUE(session.relaunch()) << "tamb came up again";
        windowWithTheKeys();
        ASSERT_EQ(assistantTabs(), 0);
        EXPECT_TRUE(reopenFromTheList(0)) << "the stored chat opened after the relaunch";
        EXPECT_TRUE(showsItsWholeTranscript()) << shown.number("rows") << " rows, " << transcriptRows << " before";
    }
}

// The Assistant mode's list as the running instance reports it: each row
// as its kind ("h", "o", "r") and its text, with its middle in the window.
struct ListedRow {
    std::string id, kind, title;
    bool working = false;
    int x = 0, y = 0;
    std::optional<std::pair<int, int>> add;
};

std::vector<ListedRow> listedRows(const TambOnDisplay &session)
{
    std::vector<ListedRow> rows;
    const std::optional<JSONValue> windows = session.windows();
    const JSONValue *list = windows ? windows->asArray()->front().find("chatList") : nullptr;
    const JSONValue *entries = list ? list->find("rows") : nullptr;
    if (!entries || !entries->asArray()) return rows;
    for (const JSONValue &entry : *entries->asArray()) {
        ListedRow row;
        row.id = entry.string("id").value_or("");
        row.kind = row.id.substr(0, 1);
        row.title = entry.string("title").value_or("");
        row.working = entry.boolean("working").value_or(false);
        if (const JSONValue *middle = entry.find("middle"); middle && middle->asArray() && middle->asArray()->size() == 2) {
            row.x = int(middle->asArray()->at(0).asInteger().value_or(0));
            row.y = int(middle->asArray()->at(1).asInteger().value_or(0));
        }
        if (const JSONValue *add = entry.find("add"); add && add->asArray() && add->asArray()->size() == 2)
            row.add = std::pair<int, int>(int(add->asArray()->at(0).asInteger().value_or(0)), int(add->asArray()->at(1).asInteger().value_or(0)));
        rows.push_back(std::move(row));
    }
    return rows;
}

// "h:Open r:gamma question …": the rows' kinds and texts in order.
std::string outline(const std::vector<ListedRow> &rows)
{
    std::string text;
    for (const ListedRow &row : rows) text += (text.empty() ? "" : " | ") + row.kind + ":" + row.title;
    return text;
}

TEST(TambUnderX, TheAssistantModeListsStartsRenamesDeletesAndDragsChatsAndKeepsThemOverARelaunch)
{
    TambOnDisplay session("chatlist-rows-under-x");
    const auto [records, scenarios] = session.installStandInAgent();
    // No generated titles: a chat is titled by its first line.
    std::ofstream(scenarios + "/default.ndjson")
        << R"({"answer":{"subtype":"side_question","response":{"response":"It is **the parser**."}}})" << "\n"
        << R"({"answer":{"subtype":"generate_session_title","error":"no titles here"}})" << "\n";

    const auto tabTitles = [&] {
        std::vector<std::string> titles;
        const std::optional<JSONValue> list = session.windows();
        if (!list) return titles;
        if (const JSONValue *tabs = list->asArray()->front().find("tabs"); tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray())
                if (tab.string("kind") == "assistant") titles.push_back(tab.string("title").value_or(""));
        return titles;
    };
    const auto rowsRead = [&](const std::string &expected) { return waitFor([&] { return outline(listedRows(session)) == expected; }, 15s); };
    const auto find = [&](const std::string &kind, const std::string &title) -> std::optional<ListedRow> {
        for (const ListedRow &row : listedRows(session))
            if (row.kind == kind && row.title == title) return row;
        return std::nullopt;
    };
    std::string windowID;
    const auto click = [&](const ListedRow &row) {
        session.xdotool({"mousemove", "--window", windowID, std::to_string(row.x), std::to_string(row.y), "click", "1"});
    };
    // A chat's first line reaches the agent, and its turn ends.
    const auto ask = [&](const std::string &text) {
        EXPECT_TRUE(session.composerHasTheKeyboard()) << "the chat's composer takes " << text;
        session.xdotool({"type", "--delay", "20", text});
        session.xdotool({"key", "Return"});
        EXPECT_TRUE(waitFor([&] { return recordedInput(records).find(text) != std::string::npos; }, 20s)) << text;
        EXPECT_TRUE(waitFor([&] {
            const auto open = find("o", text);
            return open && !open->working;
        }, 20s)) << text << " is listed with its line for title, its turn over: " << outline(listedRows(session));
    };
    const auto closeChat = [&](size_t left) {
        session.xdotool({"key", "--clearmodifiers", "ctrl+w"});
        EXPECT_TRUE(waitFor([&] { return tabTitles().size() == left; }, 10s)) << "the chat tab closed";
    };

    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    windowID = session.windowWithTheKeys();
    ASSERT_FALSE(windowID.empty());
    session.xdotool({"key", "--clearmodifiers", "ctrl+shift+a"});
    ASSERT_TRUE(rowsRead("h:Open")) << outline(listedRows(session));

    // New Chat: the Open heading's add button opens a chat tab whose
    // composer takes the keys.
    const std::optional<ListedRow> heading = find("h", "Open");
    ASSERT_TRUE(heading && heading->add);
    session.xdotool({"mousemove", "--window", windowID, std::to_string(heading->add->first), std::to_string(heading->add->second), "click", "1"});
    ASSERT_TRUE(waitFor([&] { return tabTitles().size() == 1; }, 10s))
        << "New Chat opened a tab: " << heading->add->first << "," << heading->add->second << " " << session.windows()->serialize();
    EXPECT_TRUE(rowsRead("h:Open | o:New chat")) << outline(listedRows(session));
    ask("alpha question");
    closeChat(0);
    for (const std::string text : {"beta question", "gamma question"}) {
        session.xdotool({"key", "--clearmodifiers", "ctrl+alt+c"});
        ASSERT_TRUE(waitFor([&] { return tabTitles().size() == 1; }, 10s));
        ask(text);
        closeChat(0);
    }
    // Stored chats under Recent, newest first.
    EXPECT_TRUE(rowsRead("h:Open | h:Recent | r:gamma question | r:beta question | r:alpha question")) << outline(listedRows(session));

    // A click reopens one; Return in the list renames it in place.
    ASSERT_TRUE(find("r", "gamma question"));
    click(*find("r", "gamma question"));
    ASSERT_TRUE(waitFor([&] { return tabTitles() == std::vector<std::string>{"gamma question"}; }, 10s)) << "the stored chat opened";
    // It moves from Recent to Open.
    EXPECT_TRUE(rowsRead("h:Open | o:gamma question | h:Recent | r:beta question | r:alpha question")) << outline(listedRows(session));
    session.xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> list = session.windows();
        const JSONValue *chatList = list ? list->asArray()->front().find("chatList") : nullptr;
        return chatList && chatList->boolean("renaming") == true;
    }, 10s)) << "the rename field is open";
    session.xdotool({"key", "ctrl+a"});
    session.xdotool({"type", "--delay", "20", "renamed chat"});
    session.xdotool({"key", "Return"});
    // The rename saves the chat; it stays under Open alone, and its closing
    // below puts it back under Recent with the new title.
    EXPECT_TRUE(rowsRead("h:Open | o:renamed chat | h:Recent | r:beta question | r:alpha question"))
        << outline(listedRows(session));
    EXPECT_TRUE(waitFor([&] { return tabTitles() == std::vector<std::string>{"renamed chat"}; }, 10s)) << "the tab follows";

    // The side chat: right arrow moves into the chat, whose composer asks a
    // side question; the panel shows the agent's answer.
    session.xdotool({"key", "Right"});
    ASSERT_TRUE(session.composerHasTheKeyboard()) << "right arrow moves into the chat's composer";
    session.xdotool({"type", "--delay", "20", "/btw what is this?"});
    session.xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> list = session.windows();
        const JSONValue *side = list ? list->asArray()->front().find("sideChat") : nullptr;
        const JSONValue *exchanges = side ? side->find("exchanges") : nullptr;
        return side && side->boolean("visible") == true && exchanges && exchanges->asArray() && exchanges->asArray()->size() == 1 &&
               exchanges->asArray()->front().string("question") == "what is this?" &&
               exchanges->asArray()->front().string("answer") == "It is **the parser**.";
    }, 20s)) << "the side chat shows the answer: " << (session.windows() ? session.windows()->serialize() : "");
    // The side chat holds the keys; Ctrl+W closes it and gives them back.
    session.xdotool({"key", "--clearmodifiers", "ctrl+w"});
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> list = session.windows();
        const JSONValue *side = list ? list->asArray()->front().find("sideChat") : nullptr;
        return !side || side->boolean("visible") != true;
    }, 10s)) << "Ctrl+W closed the side chat";
    windowID = session.windowWithTheKeys();
    closeChat(0);
    EXPECT_TRUE(rowsRead("h:Open | h:Recent | r:renamed chat | r:beta question | r:alpha question")) << outline(listedRows(session));

    // Delete asks first: Escape keeps the chat; Ctrl+Delete deletes at once.
    ASSERT_TRUE(find("r", "beta question"));
    click(*find("r", "beta question"));
    ASSERT_TRUE(waitFor([&] { return tabTitles() == std::vector<std::string>{"beta question"}; }, 10s));
    ASSERT_TRUE(rowsRead("h:Open | o:beta question | h:Recent | r:renamed chat | r:alpha question"))
        << outline(listedRows(session));
    session.xdotool({"key", "Delete"});
    std::string alert;
    EXPECT_TRUE(waitFor([&] {
        const std::vector<std::string> alerts = session.windowsNamed("^Delete ");
        if (!alerts.empty()) alert = alerts.front();
        return !alerts.empty();
    }, 10s)) << "the question shows";
    if (!alert.empty()) {
        EXPECT_TRUE(session.keysGoTo(alert)) << "the keys go to " << session.displayKeyboardWindow();
        session.xdotool({"key", "Escape"});
    }
    EXPECT_TRUE(waitFor([&] { return session.windowsNamed("^Delete ").empty(); }, 10s)) << "Escape answers the question";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(tabTitles(), std::vector<std::string>{"beta question"}) << "Cancel keeps the chat";
    windowID = session.windowWithTheKeys();
    const std::optional<ListedRow> open = find("o", "beta question");
    ASSERT_TRUE(open);
    click(*open);
    // The key acts on what the list has selected, and only once the click
    // has given the list the keyboard.
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> list = session.windows();
        const JSONValue *chatList = list ? list->asArray()->front().find("chatList") : nullptr;
        return chatList && chatList->boolean("focused") == true && chatList->boolean("renaming") == false &&
               chatList->string("selected") == open->id;
    }, 10s)) << "the list has the keyboard and the open chat selected; the display gives the keys to " << session.xdotool({"getwindowfocus"})
             << " (the window is " << windowID << "): " << (session.windows() ? session.windows()->serialize() : "");
    session.xdotool({"key", "ctrl+Delete"});
    EXPECT_TRUE(waitFor([&] { return tabTitles().empty(); }, 10s)) << "the chat's tab closed";
    EXPECT_TRUE(rowsRead("h:Open | h:Recent | r:renamed chat | r:alpha question")) << outline(listedRows(session));

    // A stored chat dragged onto the editor opens there.
    const std::optional<ListedRow> alpha = find("r", "alpha question");
    ASSERT_TRUE(alpha);
    session.xdotool({"mousemove", "--window", windowID, std::to_string(alpha->x), std::to_string(alpha->y)});
    session.xdotool({"mousedown", "1"});
    for (int step = 1; step <= 12; ++step) {
        session.xdotool({"mousemove", "--window", windowID, std::to_string(alpha->x + step * 45), std::to_string(alpha->y + step * 12)});
        std::this_thread::sleep_for(60ms);
    }
    session.xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitFor([&] { return tabTitles() == std::vector<std::string>{"alpha question"}; }, 10s)) << "the dragged chat opened";
    session.quit();

    // Started anew: the stored chats are listed again and one reopens.
    ASSERT_TRUE(session.relaunch()) << "tamb came up again";
    windowID = session.windowWithTheKeys();
    session.xdotool({"key", "--clearmodifiers", "ctrl+shift+a"});
    EXPECT_TRUE(waitFor([&] {
        const std::string shown = outline(listedRows(session));
        return shown == "h:Open | h:Recent | r:alpha question | r:renamed chat" || shown == "h:Open | h:Recent | r:renamed chat | r:alpha question";
    }, 15s)) << outline(listedRows(session));
    ASSERT_TRUE(find("r", "renamed chat"));
    click(*find("r", "renamed chat"));
    EXPECT_TRUE(waitFor([&] { return tabTitles() == std::vector<std::string>{"renamed chat"}; }, 10s)) << "reopened after the relaunch";
}

// Two chats open; a click on the one in front in the chat list gives the
// list the keyboard, and Ctrl+Delete deletes that chat: the other chat comes
// to the front, and the letters typed next stay in the list.
// Escape then hands the keyboard to the chat's composer, and what is sent
// from there is only what was typed after it.
TEST(TambUnderX, DeletingTheChatInFrontFromTheListKeepsTheKeysInTheList)
{
    TambOnDisplay session("chatlist-delete-keys-under-x");
    const auto [records, scenarios] = session.installStandInAgent();
    TambOnDisplay::writeOneReplyScenario(scenarios, "noted");
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(session.openChatTab()) << "the first chat's composer has the keys";
    session.xdotool({"key", "--clearmodifiers", "ctrl+alt+c"});
    const auto chats = [&] {
        size_t count = 0;
        const std::optional<JSONValue> front = frontWindow(session);
        const JSONValue *tabs = front ? front->find("tabs") : nullptr;
        if (tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray()) count += tab.string("kind") == "assistant";
        return count;
    };
    ASSERT_TRUE(waitFor([&] { return chats() == 2; }, 10s)) << ::testing::PrintToString(session.frontTabTitles());
    ASSERT_TRUE(session.composerHasTheKeyboard()) << "the second chat's composer has the keys";
    const std::string windowID = session.windowWithTheKeys();
    session.xdotool({"key", "--clearmodifiers", "ctrl+shift+a"});
    std::vector<ListedRow> open;
    ASSERT_TRUE(waitFor([&] {
        open.clear();
        for (const ListedRow &row : listedRows(session))
            if (row.kind == "o") open.push_back(row);
        return open.size() == 2;
    }, 15s)) << outline(listedRows(session));
    const auto selected = [&] {
        const std::optional<JSONValue> list = session.windows();
        const JSONValue *chatList = list ? list->asArray()->front().find("chatList") : nullptr;
        return chatList && chatList->boolean("focused") == true ? chatList->string("selected").value_or("") : std::string();
    };
    // The list takes the keyboard with a click on a chat, which brings that
    // chat to the front.
    session.xdotool({"mousemove", "--window", windowID, std::to_string(open.back().x), std::to_string(open.back().y), "click", "1"});
    ASSERT_TRUE(waitFor([&] { return selected() == open.back().id; }, 10s)) << "the list has the keyboard and the chat selected";
    session.xdotool({"key", "ctrl+Delete"});
    ASSERT_TRUE(waitFor([&] { return chats() == 1; }, 10s)) << "the chat's tab closed";
    EXPECT_TRUE(waitFor([&] { return session.keyboardFocus() == "assistantSessionsList"; }, 10s))
        << "the keyboard stays in the list, not in " << session.keyboardFocus().value_or("(none)");
    session.pressKeys({"x", "y", "Escape"});
    ASSERT_TRUE(session.composerHasTheKeyboard()) << "Escape hands the keyboard to the chat in front";
    session.xdotool({"type", "--delay", "20", "after"});
    session.xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("after") != std::string::npos; }, 20s)) << "the chat sent its line";
    EXPECT_EQ(recordedInput(records).find("xy"), std::string::npos) << "the letters typed into the list went to the chat: " << recordedInput(records);
    EXPECT_TRUE(session.end());
}

// How Tamb ends between a launch and the next.
enum class ChatsEnd { CtrlQ, Crash };

struct NewChatsRestoredUnderX : ::testing::TestWithParam<ChatsEnd> {};

// Two new chats with nothing written in them yet, one in each pane (Ctrl+Alt+C,
// then Ctrl+\ splits it into a new chat beside it), Tamb ends (Ctrl+Q, or a
// crash once the window stored both tabs) and starts again: each tab comes
// back with a chat of its own, so what is typed into the one stays out of
// the other's composer.
TEST_P(NewChatsRestoredUnderX, EachRestoredTabOfANewChatHasAChatOfItsOwn)
{
    const bool crash = GetParam() == ChatsEnd::Crash;
    TambOnDisplay session(crash ? "new-chats-crash" : "new-chats-quit");
    const auto [records, scenarios] = session.installStandInAgent();
    const std::string project = fs::canonical(session.project).string();
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "TAMB_NO_RESTORE"}, std::vector<std::string>{"--folder", project}))
        << "Xvfb and tamb came up";
    // The front window's chat tabs, each by the pane that holds it.
    const auto chatPanes = [&] {
        std::vector<int64_t> panes;
        const std::optional<JSONValue> front = frontWindow(session);
        const JSONValue *tabs = front ? front->find("tabs") : nullptr;
        if (tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray())
                if (tab.string("kind") == "assistant") panes.push_back(tab.integer("pane").value_or(-1));
        return panes;
    };
    // The pane of the chat in front of the active pane, and its draft.
    const auto frontChat = [&]() -> std::pair<int64_t, std::string> {
        const std::optional<JSONValue> front = frontWindow(session);
        const JSONValue *tabs = front ? front->find("tabs") : nullptr;
        if (tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray())
                if (tab.string("kind") == "assistant" && tab.boolean("activeInActivePane") == true)
                    return {tab.integer("pane").value_or(-1), front->string("composerDraft").value_or("?")};
        return {-1, "?"};
    };
    ASSERT_TRUE(session.openChatTab()) << "Ctrl+Alt+C: the new chat's composer has the keys";
    session.pressKeys({"ctrl+backslash"});
    ASSERT_TRUE(waitFor([&] { return chatPanes() == std::vector<int64_t>{0, 1}; }, 10s)) << "Ctrl+\\ split the chat into a new one";
    ASSERT_TRUE(session.composerHasTheKeyboard()) << "the new chat's composer has the keys";

    if (crash) {
        // Once both tabs are stored: then SIGKILL.
        const auto storedChatTabs = [&] {
            std::ifstream in(session.config + "/org.tamb.Tamb/defaults.json");
            const JSONValue defaults = JSONValue::parse(std::string(std::istreambuf_iterator<char>(in), {}));
            const JSONValue *states = defaults.find("workspaceStates");
            const JSONValue *state = states ? states->find(project) : nullptr;
            const JSONValue *groups = state ? state->find("groups") : nullptr;
            int count = 0;
            if (groups && groups->asArray())
                for (const JSONValue &group : *groups->asArray())
                    if (const JSONValue *tabs = group.find("openTabs"); tabs && tabs->asArray())
                        for (const JSONValue &tab : *tabs->asArray()) count += tab.string("kind") == "assistant";
            return count;
        };
        ASSERT_TRUE(waitFor([&] { return storedChatTabs() == 2; }, 20s)) << "the window stored its two chat tabs";
        session.kill();
    } else {
        session.pressKeys({"ctrl+q"});
        ASSERT_TRUE(waitFor([&] { return !session.windows().has_value(); }, 20s)) << "Ctrl+Q did not end Tamb";
        session.quit();
    }

    session.request.arguments = {};
    ASSERT_TRUE(session.relaunch()) << "tamb came up again";
    ASSERT_TRUE(waitFor([&] { return chatPanes() == std::vector<int64_t>{0, 1}; }, 20s)) << "both chat tabs came back";
    session.waitOutLaunchRepairs();
    ASSERT_TRUE(session.composerHasTheKeyboard()) << "a restored chat's composer has the keys";
    const int64_t first = frontChat().first;
    session.xdotool({"type", "--delay", "20", "alpha"});
    ASSERT_TRUE(waitFor([&] { return frontChat().second == "alpha"; }, 10s)) << "the keys reached the chat in front: " << frontChat().second;

    // Into the other pane's chat: its composer is its own, empty.
    session.pressKeys({first == 0 ? "ctrl+alt+Right" : "ctrl+alt+Left"});
    ASSERT_TRUE(waitFor([&] { return frontChat().first == 1 - first; }, 10s)) << "the other pane's chat came to the front";
    ASSERT_TRUE(session.composerHasTheKeyboard()) << "its composer has the keys";
    EXPECT_EQ(frontChat().second, "") << "the other pane's chat shows the first one's draft: one chat in two tabs";
    session.xdotool({"type", "--delay", "20", "beta"});
    EXPECT_TRUE(waitFor([&] { return frontChat().second == "beta"; }, 10s)) << frontChat().second;
    session.pressKeys({first == 0 ? "ctrl+alt+Left" : "ctrl+alt+Right"});
    ASSERT_TRUE(waitFor([&] { return frontChat().first == first; }, 10s));
    EXPECT_EQ(frontChat().second, "alpha") << "the first chat's draft";
    EXPECT_TRUE(session.end());
}

INSTANTIATE_TEST_SUITE_P(Ends, NewChatsRestoredUnderX, ::testing::Values(ChatsEnd::CtrlQ, ChatsEnd::Crash),
                         [](const ::testing::TestParamInfo<ChatsEnd> &end) { return end.param == ChatsEnd::CtrlQ ? "CtrlQ" : "Crash"; });

} // namespace chatlist_under_x
} // namespace tamb::shell
