/*
 * Builds chat messages out of content blocks, turns them into display items and checks what a
 * reader would see. The small helpers are tried first on items made by hand; the table then sends
 * whole messages through displayItems and compares a short string for each item, made by shape.
 * The later tests look at fields that shape leaves out, such as links, subtitles and the to-dos of
 * a plan. The memory tests compare two readings of the heap, so what is built before the first
 * reading is not counted, and moving a statement across a reading changes what is measured.
 */
#include "assistant/model/ChatMessage.h"
#include "foundation/testing/HeapInUse.h"
#include "assistant/ui/transcript/DisplayItems.h"
#include "assistant/ui/transcript/MessageBlock.h"
#include "foundation/JSONValue.h"
#include "assistant/ui/transcript/tests/TranscriptTestSupport.h"

#include <functional>
#include <malloc.h>

#include <gtest/gtest.h>

namespace tamb {
namespace {

using namespace transcript_testing;

// A compact picture of the items: each item's row key, and for tools the
// result, error and running flags.
std::vector<std::string> shape(const std::vector<DisplayItem> &items)
{
    std::vector<std::string> out;
    for (const DisplayItem &item : items) {
        std::string line = item.rowKey();
        if (const auto *tool = item.as<DisplayItem::Tool>()) {
            // A missing result prints as "-" and an empty one as nothing after the equals sign, so
            // the expected shapes can tell the two apart.
            line += " =" + tool->result.value_or("-");
            if (tool->isError) line += " error";
            if (tool->running) line += " running";
        }
        // The text follows its key unchanged, so a text that begins with a space shows two spaces
        // in the shape, as in "text  file".
        if (const auto *value = item.as<DisplayItem::Text>()) line += " " + value->text;
        if (const auto *image = item.as<DisplayItem::Image>()) line += " x" + std::to_string(image->images.size());
        out.push_back(line);
    }
    return out;
}

using Shape = std::vector<std::string>;

TEST(DisplayItemTest, KeysAndBodies)
{
    // The fields in order are name, title, subtitle, result, isError, running and call. With no
    // subtitle the row key still ends in its colon, which gives "tool:Bash:Build:".
    DisplayItem::Tool tool{"Bash", "Build", std::nullopt, "ok", false, false, nullptr};
    EXPECT_EQ(DisplayItem{tool}.rowKey(), "tool:Bash:Build:");
    EXPECT_EQ(DisplayItem{tool}.drawnBody(), DisplayItem::DrawnBody{DisplayItem::DrawnBody::Code{"ok"}});
    // Without output the body says why: still running, or nothing came.
    struct Case {
        std::optional<std::string> result;
        bool running;
        std::string body;
    };
    // A missing and an empty result draw the same words, and the running flag picks which. Output
    // that is already there wins over the flag: "partial" is drawn as it is although the tool
    // still runs.
    for (const Case &c : {Case{"", false, "(no output)"}, Case{std::nullopt, false, "(no output)"}, Case{std::nullopt, true, "Running\u2026"},
                          Case{"", true, "Running\u2026"}, Case{"partial", true, "partial"}}) {
        DisplayItem::Tool changed = tool;
        changed.result = c.result;
        changed.running = c.running;
        EXPECT_EQ(DisplayItem{changed}.drawnBody(), DisplayItem::DrawnBody{DisplayItem::DrawnBody::Code{c.body}}) << c.body;
    }
    // A failed call's output says why it failed.
    DisplayItem::Tool failed = tool;
    failed.isError = true;
    failed.result = "command not found";
    EXPECT_EQ(DisplayItem{failed}.drawnBody(), DisplayItem::DrawnBody{DisplayItem::DrawnBody::Code{"command not found"}});
    EXPECT_EQ(DisplayItem{DisplayItem::Thinking{"short"}}.rowKey(), "thinking:short");
    // The key takes at most 40 characters of the thinking: 50 go in and 40 come out, while "short"
    // above is kept whole.
    EXPECT_EQ(DisplayItem{DisplayItem::Thinking{std::string(50, 'x')}}.rowKey(), "thinking:" + std::string(40, 'x'));
    // An agent with no fields set still gives both separators, so the key keeps its form.
    EXPECT_EQ(DisplayItem{DisplayItem::Agent{}}.rowKey(), "agent::");
    // A sub-agent's body is its report, or the words that stand for one.
    using Report = DisplayItem::DrawnBody::Report;
    EXPECT_EQ((DisplayItem{DisplayItem::Agent{"Review", std::nullopt, "Fine", false}}.drawnBody()), (DisplayItem::DrawnBody{Report{"Fine", false}}));
    EXPECT_EQ((DisplayItem{DisplayItem::Agent{"Review", std::nullopt, std::nullopt, true}}.drawnBody()),
              (DisplayItem::DrawnBody{Report{"Running\u2026", true}}));
    EXPECT_EQ((DisplayItem{DisplayItem::Agent{"Review", std::nullopt, "", false}}.drawnBody()), (DisplayItem::DrawnBody{Report{"(no output)", true}}));
    // An edit without a diff and a read with empty content have nothing to draw, so drawnBody
    // returns no value instead of an empty body.
    EXPECT_FALSE((DisplayItem{DisplayItem::Edit{"Edited", "a.c", std::nullopt, {}, {"a.c"}}}.drawnBody()));
    EXPECT_FALSE((DisplayItem{DisplayItem::Read{"a.c", "file:///a.c", "", "/a.c"}}.drawnBody()));
}

TEST(DisplayItemTest, FlushingPendingRuns)
{
    const DisplayItem toolItem{DisplayItem::Tool{"Bash", "x", {}, {}, false, false, {}}};
    const DisplayItem image{DisplayItem::Image{{"A"}}};
    std::vector<TranscriptEntry> entries;
    // Tools and images alternate here on purpose. The flush gathers each kind: the two tools
    // become one group, and the images A, then B and C, become one image item placed after it, in
    // their old order.
    std::vector<DisplayItem> pending{toolItem, image, toolItem, DisplayItem{DisplayItem::Image{{"B", "C"}}}};
    flushPendingItems(pending, entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].group()->members.size(), 2u);
    EXPECT_EQ(entries[1].item()->as<DisplayItem::Image>()->images, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(pending.empty());
    // One tool alone makes no group: it and the image each become a plain item. The entries from
    // the first flush stay and the new ones are added behind them, so the count goes from 2 to 4.
    pending = {toolItem, image};
    flushPendingItems(pending, entries);
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_TRUE(entries[2].item() && entries[3].item());
}

TEST(DisplayItemTest, SentencesCutByAToolJoinAgain)
{
    const DisplayItem toolItem{DisplayItem::Tool{"Read", "Read", {}, {}, false, false, {}}};
    // Puts one item between two texts and returns the shape after mending. Three lines mean the
    // texts stayed apart, two mean they were joined and the item between now follows them.
    const auto texts = [](const char *a, const char *b, const DisplayItem &between) {
        return shape(mendSplitSentences({DisplayItem{DisplayItem::Text{a}}, between, DisplayItem{DisplayItem::Text{b}}}));
    };
    // The second text starts with a space, not with a letter, so it is not taken as the rest of a
    // cut sentence.
    EXPECT_EQ(texts("Let me check the", " file", toolItem), (Shape{"text Let me check the", "tool:Read:Read: =-", "text  file"}));
    // The join adds no space: "the" and "file now" become "thefile now", and the tool moves behind
    // the whole sentence.
    EXPECT_EQ(texts("Let me check the", "file now", toolItem), (Shape{"text Let me check thefile now", "tool:Read:Read: =-"}));
    // The full stop ends the sentence, so the lower-case "next" stays a text of its own.
    EXPECT_EQ(texts("Done.", "next", toolItem), (Shape{"text Done.", "tool:Read:Read: =-", "text next"}));
    // The second text begins with a curly apostrophe in UTF-8, which also continues a sentence, so
    // two items are left.
    EXPECT_EQ(texts("it's", "\xE2\x80\x99s", toolItem).size(), 2u);
    // A plan between the texts is not stepped over as a tool is: "a" and "b" would join across a
    // tool but stay apart here.
    EXPECT_EQ(texts("a", "b", DisplayItem{DisplayItem::Todos{}}).size(), 3u);
    // The first text ends in a two-byte UTF-8 letter, so its last byte is not ASCII; it must still
    // count as a letter, and a digit may follow it.
    EXPECT_TRUE(continuesSentence("caf\xC3\xA9", "3"));
    // A capital letter starts a new sentence, and an empty first text has no sentence to go on
    // with.
    EXPECT_FALSE(continuesSentence("word", "Word"));
    EXPECT_FALSE(continuesSentence("", "word"));
}

TEST(DisplayItemTest, FindingsSplitOutOfProse)
{
    const std::string report = "```json\n[{\"file\":\"a.c\",\"summary\":\"s\",\"failure_scenario\":\"f\"}]\n```";
    // The text on either side of the findings is trimmed, so "\n After " becomes "After". When
    // nothing stands beside the report, as in the next check, no empty text item is made.
    EXPECT_EQ(shape(splitFindings("Before\n" + report + "\n After ")), (Shape{"text Before", "findings", "text After"}));
    EXPECT_EQ(shape(splitFindings(report)), (Shape{"findings"}));
    // Text without findings passes through untouched, with its outer spaces kept.
    EXPECT_EQ(shape(splitFindings(" plain ")), (Shape{"text  plain "}));
}

// One message and the shape it must give. The streaming flag matters for a tool without a result:
// it shows as running in a streaming message and as merely lacking a result in a finished one.
struct ItemsRow {
    const char *name;
    std::vector<ContentBlock> content;
    bool streaming;
    TranscriptMode mode;
    Shape expected;
};

// Results are matched to their uses by id and not by position, so the Glob result that comes first
// still lands in its tool, and a result whose id has no use becomes a tool titled "Result". Edits
// and reads get their own kind of item only when they worked: a failed edit stays a tool, with the
// error tags stripped from its message, and so does a read that is empty or has a relative path.
TEST(DisplayItemsTest, Table)
{
    // A described Bash command takes the description as title and shows the command over the
    // output, "make\n\ndone". Without a description the command is the title and the output stands
    // alone, unless the command has more lines: "a\nb" is titled with its first line and an
    // ellipsis, and the full command moves into the result. A SendMessage reply is unpacked from
    // its JSON, a reply that merely echoes the message is dropped, and "success":false marks the
    // item as an error though the result block does not.
    const std::vector<ItemsRow> rows = {
        {"an orphan result", {result("gone", "output", true)}, false, TranscriptMode::Normal, {"tool::Result: =output error"}},
        {"a result before its use", {result("1", "a.c\nb.c"), use("1", "Glob", R"({"pattern":"*.c"})")}, false, TranscriptMode::Normal,
         {"tool:Glob:Glob:*.c =a.c\nb.c"}},
        {"a running tool in a finished message", {use("1", "Grep", R"({"pattern":"x"})")}, false, TranscriptMode::Normal,
         {"tool:Grep:Grep:x =-"}},
        {"a running tool in a streaming message", {use("1", "Grep", R"({"pattern":"x"})")}, true, TranscriptMode::Normal,
         {"tool:Grep:Grep:x =- running"}},
        {"an edit", {use("1", "Edit", R"({"file_path":"/src/a.c","old_string":"x","new_string":"y"})"), result("1", "ok")}, false,
         TranscriptMode::Normal, {"edit:Edited:a.c"}},
        {"a write", {use("1", "Write", R"({"file_path":"/src/new.c","content":"y"})"), result("1", "ok")}, false, TranscriptMode::Normal,
         {"edit:Created:new.c"}},
        {"an edit that failed", {use("1", "Edit", R"({"file_path":"/src/a.c","old_string":"x","new_string":"y"})"),
                                 result("1", "<tool_use_error>String not found</tool_use_error>", true)},
         false, TranscriptMode::Normal, {"tool:Edit:Edit:/src/a.c =String not found error"}},
        {"a read", {use("1", "Read", R"({"file_path":"/src/a.c"})"), result("1", "     1\tint x;\n")}, false, TranscriptMode::Normal,
         {"read:a.c"}},
        {"an empty read", {use("1", "Read", R"({"file_path":"/src/a.c"})"), result("1", "")}, false, TranscriptMode::Normal,
         {"tool:Read:Read:a.c =-"}},
        {"a read of a relative path", {use("1", "Read", R"({"file_path":"src/a.c"})"), result("1", "x")}, false, TranscriptMode::Normal,
         {"tool:Read:Read:a.c =x"}},
        {"a described command", {use("1", "Bash", R"({"command":"make","description":"Build"})"), result("1", "done")}, false,
         TranscriptMode::Normal, {"tool:Bash:Build: =make\n\ndone"}},
        {"a plain command", {use("1", "Bash", R"({"command":"make"})"), result("1", "done")}, false, TranscriptMode::Normal,
         {"tool:Bash:make: =done"}},
        {"a two-line command without output", {use("1", "Bash", R"({"command":"a\nb"})"), result("1", "")}, false, TranscriptMode::Normal,
         {"tool:Bash:a \xE2\x80\xA6: =a\nb"}},
        {"a message sent and its reply", {use("1", "SendMessage", R"({"to":"chat","message":"Hi"})"), result("1", R"({"message":"Hello"})")},
         false, TranscriptMode::Normal, {"tool:SendMessage:Messaged chat:Hi =Hi\n\nHello"}},
        {"a message echoed back", {use("1", "SendMessage", R"({"to":"chat","message":"Hi"})"),
                                   result("1", "\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x86\x92 chat")},
         false, TranscriptMode::Normal, {"tool:SendMessage:Messaged chat:Hi =Hi"}},
        {"a message that failed", {use("1", "SendMessage", R"({"to":"chat","message":"Hi"})"), result("1", R"({"success":false})")}, false,
         TranscriptMode::Normal, {"tool:SendMessage:Messaged chat:Hi =Hi\n\n{\"success\":false} error"}},
        {"thinking in normal mode", {ContentBlock::thinking("hmm"), text("A")}, false, TranscriptMode::Normal, {"text A"}},
        {"thinking in summary mode", {ContentBlock::thinking("hmm"), ContentBlock::thinking(" \n"), text("A")}, false,
         TranscriptMode::Summary, {"thinking:hmm", "text A"}},
        {"images", {ContentBlock::image("image/png", "A"), ContentBlock::image("image/png", "B"), text("x"), ContentBlock::image("image/png", "C")},
         false, TranscriptMode::Normal, {"image x2", "text x", "image x1"}},
        {"a sub-agent", {use("1", "Task", R"({"description":"Audit","subagent_type":"general-purpose"})")}, true, TranscriptMode::Normal,
         {"agent:general-purpose:Audit"}},
        {"a failed sub-agent", {use("1", "Task", R"({"description":"Audit"})"), result("1", "boom", true)}, false, TranscriptMode::Normal,
         {"tool:Task:Task:Audit =boom error"}},
        {"a question still open", {use("1", "AskUserQuestion", R"({"questions":[{"question":"Q?","header":"H"}]})")}, true,
         TranscriptMode::Normal, {}},
        {"a question answered", {use("1", "AskUserQuestion", R"({"questions":[{"question":"Q?","header":"H"}]})"), result("1", R"("Q?"="Yes")")},
         false, TranscriptMode::Normal, {"question"}},
        {"a question call that asks nothing", {use("1", "AskUserQuestion", R"({"questions":[]})"), result("1", "No questions.")}, false,
         TranscriptMode::Normal, {"tool:AskUserQuestion:Asking: =No questions."}},
        {"reported findings", {use("1", "ReportFindings", R"({"findings":[{"file":"a","summary":"s","failure_scenario":"f"}]})")}, false,
         TranscriptMode::Normal, {"findings"}},
        {"an accepted plan", {use("1", "ExitPlanMode", R"({"plan":"p"})"), result("1", "User has approved your plan. Go.", true)}, false,
         TranscriptMode::Normal, {"tool:ExitPlanMode:Presented the plan:accepted =User has approved your plan. Go."}},
        {"a plan from TodoWrite", {text("A"), use("1", "TodoWrite", R"({"todos":[{"content":"x"}]})"), use("2", "TodoWrite", R"({"todos":[{"content":"y"}]})")},
         false, TranscriptMode::Normal, {"text A", "todos"}},
    };
    // The trace adds the row's name to a failure, since the lines that fail are the same for every
    // row.
    for (const ItemsRow &row : rows) {
        SCOPED_TRACE(row.name);
        auto chat = message(row.content, row.streaming);
        // The whole list is compared, so an extra, missing or misplaced item fails the row as a
        // wrong one does. An open question expects an empty list: it gives no item until its
        // answer is in.
        EXPECT_EQ(shape(displayItems(*chat, row.mode)), row.expected);
    }
}

// A command of 3 MB and its output of 3 MB: the item shows the command
// over the output, and its copies (the rows, the memo of settled items, a
// group's members) share that text rather than each holding megabytes.
// The text a body or an item holds, held on its own or shared.
const std::string &heldText(const std::string &text) { return text; }
// This overload and the one above let a check read a text the same way whether the field is a
// plain string or a shared one.
const std::string &heldText(const SharedText &text)
{
    // A reference is returned, so the empty string has to outlive the call; a local one would be
    // gone before the caller could read it.
    static const std::string none;
    return text ? *text : none;
}

// A tool's output, a read file's content and a plan's to-dos are held once
// however often the item, or the body it draws, is copied: a reply's rows,
// the memo of settled items and a group's members each copy it.
TEST(DisplayItemsTest, CopiesOfAToolItemShareItsOutput)
{
    // The sizes are far above the limit checked below: 3 << 20 is 3,145,728 bytes, so even one
    // real copy of such a text could not hide within 64 KB.
    const std::string command = "cat > big.txt <<'EOF'\n" + std::string(3 << 20, 'x') + "\nEOF";
    const std::string input = JSONValue::object({{"command", JSONValue(command)}, {"description", JSONValue("Write a big file")}}).serialize();
    const std::string file = std::string(6 << 20, 'z');
    JSONValue::Array todos;
    for (int k = 0; k < 20000; ++k)
        todos.push_back(JSONValue::object({{"content", JSONValue("Check module " + std::to_string(k))}, {"status", JSONValue("pending")}}));
    const std::string plan = JSONValue::object({{"todos", JSONValue(std::move(todos))}}).serialize();
    struct Case {
        const char *name;
        std::vector<ContentBlock> content;
        // The checks return void because the ASSERT macros need it. A failed ASSERT leaves the
        // check alone, and the loop below goes on to measure the copies.
        std::function<void(const DisplayItem &)> check;
    };
    const std::vector<Case> cases{
        {"a Bash command over its output", {use("1", "Bash", input), result("1", std::string(3 << 20, 'y'))},
         [&](const DisplayItem &item) {
             const auto *tool = item.as<DisplayItem::Tool>();
             ASSERT_TRUE(tool && tool->result);
             // The strings are compared inside EXPECT_TRUE, and 40 characters are printed, because
             // EXPECT_EQ would write megabytes into the log on a failure.
             EXPECT_TRUE(tool->result.joined().starts_with(command + "\n\n")) << tool->result.joined().substr(0, 40);
         }},
        {"a read file", {use("1", "Read", R"({"file_path":"/w/big.txt"})"), result("1", file)},
         [&](const DisplayItem &item) {
             const auto *read = item.as<DisplayItem::Read>();
             ASSERT_TRUE(read);
             EXPECT_TRUE(heldText(read->content) == file);
             // The body is checked as well as the item, since it carries the file's content on to
             // the row that draws it.
             const auto body = item.drawnBody();
             const auto *drawn = body ? body->as<DisplayItem::DrawnBody::Read>() : nullptr;
             ASSERT_TRUE(drawn);
             EXPECT_TRUE(heldText(drawn->content) == file);
         }},
        {"a plan of 20,000 to-dos", {use("1", "TodoWrite", plan), result("1", "Todos have been modified successfully.")},
         [&](const DisplayItem &item) {
             const auto *list = item.as<DisplayItem::Todos>();
             ASSERT_TRUE(list);
             ASSERT_EQ(list->items.size(), 20000u);
             EXPECT_EQ(list->items[19999].text, "Check module 19999");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto big = message(c.content);
        const std::vector<DisplayItem> items = displayItems(*big, TranscriptMode::Normal);
        ASSERT_EQ(items.size(), 1u);
        c.check(items[0]);
        // Read after the items are built, so that the copies and their bodies are counted but not
        // the first making of the text.
        const size_t before = testing::heapBytesInUse();
        const std::vector<std::vector<DisplayItem>> copies(10, items);
        std::vector<std::optional<DisplayItem::DrawnBody>> bodies;
        // The bodies stay in the vector until the second reading; if each were dropped at once, a
        // body that copied its text would leave no trace in the figure.
        for (const auto &copy : copies) bodies.push_back(copy[0].drawnBody());
        EXPECT_LT(testing::heapBytesInUse() - before, size_t(64 * 1024)) << "bytes taken by ten copies and their bodies";
        EXPECT_EQ(copies[9], items);
    }
}

// A command, a message or an output of megabytes: the item holds none of
// it again (its header only a line of it). A command or message shown over
// the output is the input's own string, an output shown as it came is the
// message's own result, and the output its menus copy is the one the item
// shows.
TEST(DisplayItemsTest, AToolItemHoldsTheTextItShowsOnce)
{
    // The description makes the item show the command over its output; without one, a command on a
    // single line would become the title and the output would stand alone.
    const auto bash = [](const std::string &command) {
        return JSONValue::object({{"command", JSONValue(command)}, {"description", JSONValue("Write a big file")}}).serialize();
    };
    const std::string command = "cat > big.txt <<'EOF'\n" + std::string(3 << 20, 'x') + "\nEOF";
    const std::string output = std::string(3 << 20, 'y');
    struct Case {
        const char *name;
        std::string tool, input, result, shown;
        size_t made; // the bytes of what the item shows that the message does not hold
    };
    // In the last column, 4 is the length of "done" and 5 that of "Hello", which is taken out of
    // the reply's JSON. Where megabytes of output are shown as they came, nothing may be added, so
    // it is 0.
    const std::vector<Case> cases{
        {"a command of megabytes over a short output", "Bash", bash(command), "done", command + "\n\ndone", 4},
        {"a short command over an output of megabytes", "Bash", bash("cat big.txt"), output, "cat big.txt\n\n" + output, 0},
        {"an output of megabytes alone", "Grep", R"({"pattern":"y"})", output, output, 0},
        {"a message of megabytes on one line over its reply", "SendMessage",
         JSONValue::object({{"to", "chat"}, {"message", JSONValue(output)}}).serialize(), R"({"message":"Hello"})", output + "\n\nHello", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto chat = message({use("1", c.tool, c.input), result("1", c.result)});
        // The message already exists here with its input and result, so the difference is what the
        // items themselves add.
        const size_t before = testing::heapBytesInUse();
        const std::vector<DisplayItem> items = displayItems(*chat, TranscriptMode::Normal);
        const size_t held = testing::heapBytesInUse() - before;
        ASSERT_EQ(items.size(), 1u);
        const auto *tool = items[0].as<DisplayItem::Tool>();
        ASSERT_TRUE(tool && tool->result && tool->call);
        EXPECT_TRUE(tool->result.joined() == c.shown) << tool->result.joined().substr(c.shown.size() - 20);
        // The call keeps the raw result, not the text shown: for the message case this is the
        // whole JSON reply, while the item shows "Hello" under the message.
        EXPECT_TRUE(tool->call->output() == std::string_view(c.result));
        // The 64 KB leave room for the item, its header and its other small parts. For the first
        // case the limit is 4 + 65,536 bytes, against a command of more than 3 MB.
        EXPECT_LT(held, c.made + 64 * 1024) << "bytes held by the item";
    }
}

TEST(DisplayItemsTest, AnEditsDiffIsHeldOnceByItsItemItsBodyAndItsRow)
{
    // An edit of thousands of lines, most of them unchanged: every line is
    // in the diff, as context or as a change.
    constexpr int count = 8000;
    std::string before, after;
    for (int i = 0; i < count; ++i) {
        const std::string line = "    value_" + std::to_string(i) + " = compute(value_" + std::to_string(i) + ");\n";
        before += line;
        after += i % 100 == 0 ? "    // changed\n" + line : line;
    }
    const auto chat = message({use("1", "Edit", JSONValue::object({{"file_path", "/src/big.c"}, {"old_string", JSONValue(before)},
                                                                    {"new_string", JSONValue(after)}})
                                                    .serialize()),
                               result("1", "ok")});
    const std::vector<DisplayItem> items = displayItems(*chat, TranscriptMode::Normal);
    ASSERT_EQ(items.size(), 1u);
    const auto *edit = items[0].as<DisplayItem::Edit>();
    ASSERT_TRUE(edit);
    // The diff has a line for each of the 8000 old lines and the 80 new ones, 8080 in all, so
    // unchanged stretches are not left out.
    ASSERT_EQ(edit->diff->lines.size(), size_t(count + count / 100));
    EXPECT_EQ(edit->diff->added, count / 100);

    // What the chat keeps of it: the memo's copy of the items, the drawn
    // body, the body's row and that row's copy.
    const size_t start = testing::heapBytesInUse();
    const std::vector<DisplayItem> kept = items;
    const std::optional<DisplayItem::DrawnBody> body = kept[0].drawnBody();
    ASSERT_TRUE(body && body->as<DisplayItem::DrawnBody::Diff>());
    const MessageBlock::DiffBody row{body->as<DisplayItem::DrawnBody::Diff>()->diff, body->as<DisplayItem::DrawnBody::Diff>()->url};
    const MessageBlock::DiffBody rowCopy = row;
    const size_t held = testing::heapBytesInUse() - start;
    // The diff's new text has no final line break while the input ends with one, so it is put back
    // before comparing.
    EXPECT_EQ(rowCopy.diff->newText() + "\n", after);
    EXPECT_TRUE(rowCopy.diff == edit->diff);
    EXPECT_EQ(kept[0], items[0]);
    // One diff's lines are over 600 KB; each copy of the diff held them again.
    EXPECT_LT(held, 16 * 1024) << "bytes the copies of the edit's diff hold";
}

TEST(DisplayItemsTest, DeclinedToolsInACutOffTurn)
{
    // The refusal comes as an ordinary error result, so its wording and the state of the turn
    // together have to tell it from a command that failed.
    const std::vector<ContentBlock> content{use("1", "Bash", R"({"command":"rm -rf build","description":"Clean"})"),
                                            result("1", "The user doesn't want to proceed with this tool use. The tool use was rejected.", true)};
    auto stopped = message(content);
    stopped->setStoppedManually(true);
    const auto items = displayItems(*stopped, TranscriptMode::Normal);
    ASSERT_EQ(items.size(), 1u);
    const auto *tool = items[0].as<DisplayItem::Tool>();
    // In a turn that was stopped, the refusal becomes a subtitle, the error flag is cleared and
    // the refusal's wording is dropped from the result.
    EXPECT_EQ(tool->subtitle, "Interrupted");
    EXPECT_FALSE(tool->isError);
    // The command stays in the result even when the use was declined.
    EXPECT_EQ(tool->result, "rm -rf build");
    // The same result in a turn that was not cut off is an ordinary error.
    auto plain = message(content);
    // The pointer from as points into the temporary vector, which lives until the end of this
    // expression, so it is used at once and not kept.
    EXPECT_TRUE(displayItems(*plain, TranscriptMode::Normal)[0].as<DisplayItem::Tool>()->isError);
    // A failure marked interrupted also cuts the turn off.
    auto failed = message(content);
    TurnFailure failure;
    failure.interrupted = true;
    failed->setFailure(failure);
    EXPECT_EQ(displayItems(*failed, TranscriptMode::Normal)[0].as<DisplayItem::Tool>()->subtitle, "Interrupted");
}

TEST(DisplayItemsTest, StoredPlansShowOnceAtTheTop)
{
    auto stored = message({text("A"), use("1", "TodoWrite", R"({"todos":[{"content":"x"}]})")});
    stored->setPlan(std::vector<TodoItem>{{"stored", TodoItem::Status::Pending}});
    const auto items = displayItems(*stored, TranscriptMode::Normal);
    EXPECT_EQ(shape(items), (Shape{"todos", "text A"}));
    EXPECT_EQ(items[0].as<DisplayItem::Todos>()->items[0].text, "stored");
    // A stored empty plan shows at the first plan tool, empty.
    stored->setPlan(std::vector<TodoItem>{});
    const auto empty = displayItems(*stored, TranscriptMode::Normal);
    EXPECT_EQ(shape(empty), (Shape{"text A", "todos"}));
    EXPECT_TRUE(empty[1].as<DisplayItem::Todos>()->items.empty());
    // Nothing at all for an empty message without a plan; one todos item with one.
    auto bare = message({});
    EXPECT_TRUE(displayItems(*bare, TranscriptMode::Normal).empty());
    bare->setPlan(std::vector<TodoItem>{{"x", TodoItem::Status::Completed}});
    EXPECT_EQ(shape(displayItems(*bare, TranscriptMode::Normal)), (Shape{"todos"}));
}

TEST(DisplayItemsTest, EditsLinkOnlyAbsolutePaths)
{
    // Each edit made (its result in), so that its row is an edit's.
    auto absolute = message({use("1", "Edit", R"({"file_path":"/src/a b.c","old_string":"x","new_string":"y"})"), result("1", "ok")});
    ASSERT_TRUE(displayItems(*absolute, TranscriptMode::Normal)[0].as<DisplayItem::Edit>());
    // The space in the path is percent-encoded, so "/src/a b.c" ends up as "a%20b.c" in the link.
    EXPECT_EQ(displayItems(*absolute, TranscriptMode::Normal)[0].as<DisplayItem::Edit>()->url, "file:///src/a%20b.c");
    auto relative = message({use("1", "Edit", R"({"file_path":"../a.c","old_string":"x","new_string":"y"})"), result("1", "ok")});
    ASSERT_TRUE(displayItems(*relative, TranscriptMode::Normal)[0].as<DisplayItem::Edit>());
    // A relative path costs the edit its link but not its kind, unlike a relative read, which
    // falls back to a plain tool.
    EXPECT_EQ(displayItems(*relative, TranscriptMode::Normal)[0].as<DisplayItem::Edit>()->url, std::nullopt);
    // No path is given here, just a ready-made diff. The item is still an edit and takes the name
    // "file".
    auto nameless = message({use("1", "Write", R"({"content":"y","unified_diff":"@@ -1 +1 @@\n-a\n+b\n"})"), result("1", "ok")});
    ASSERT_TRUE(displayItems(*nameless, TranscriptMode::Normal)[0].as<DisplayItem::Edit>());
    EXPECT_EQ(displayItems(*nameless, TranscriptMode::Normal)[0].as<DisplayItem::Edit>()->file, "file");
    // An edit still waiting for its result is a call under way, not an edit made.
    auto waiting = message({use("1", "Edit", R"({"file_path":"/src/a.c","old_string":"x","new_string":"y"})")});
    EXPECT_FALSE(displayItems(*waiting, TranscriptMode::Normal)[0].as<DisplayItem::Edit>());
}

} // namespace
} // namespace tamb
